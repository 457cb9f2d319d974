#pragma once
// A temporary data directory with the project fixtures, the path mapper over it, texts that
// name their own number ("<42>") and the system messages collected.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txProjekt.h"
#include "TempPath.h"

namespace tavrix::service::testing {

class ProjectsTest : public ::testing::Test {
protected:
    // The stored form of the data directory; a different case than the mapper's base on
    // purpose: stored paths begin with it.
    static constexpr const char* kDataDir = "C:\\Tavrix\\Data\\";

    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-projects-XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        data_ = dir_ + "/data";
        std::filesystem::create_directories(data_);
        setenv("TAVRIX_REGISTRY", (dir_ + "/registry.db").c_str(), 1);
        setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        setenv("TAVRIX_SECRETS", (dir_ + "/secrets.db").c_str(), 1);
        setenv("TAVRIX_LOG", dir_.c_str(), 1);
        platform::Registry::reset();
        mapper_ = std::make_unique<platform::PathMapper>(data_);
        std::vector<std::string> texts;
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        services.DataDir = kDataDir;
        services.Mapper = mapper_.get();
        services.Language = &language_;
        services.SystemMessage = [this](const std::string& text) { messages.push_back(text); };
    }

    void TearDown() override {
        platform::Registry::reset();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Copies a fixture to data/<relative path> (native form).
    void Install(const std::string& fixture, const std::string& relative) {
        const std::filesystem::path to = data_ + "/" + relative;
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(std::string(PROJECTS_FIXTURES) + "/" + fixture, to,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Installs fixture as <name>/<name>.trx and loads it into list.
    bool LoadFixture(const std::string& fixture, tProjektListe& list, std::string& error,
                     int32_t* count = nullptr) {
        const std::string name = fixture.substr(0, fixture.rfind('.'));
        Install(fixture, name + "/" + fixture);
        int32_t elements = 0;
        const bool ok = tProjektObj::LoadFromFile(std::make_unique<tProjektObj>(name + "\\" + fixture), list,
                                                  elements, error, services);
        if (count) *count = elements;
        return ok;
    }

    void WriteFile(const std::string& relative, const std::string& text) {
        const std::filesystem::path to = data_ + "/" + relative;
        std::filesystem::create_directories(to.parent_path());
        std::ofstream(to, std::ios::binary) << text;
    }

    std::string dir_;
    std::string data_;
    std::unique_ptr<platform::PathMapper> mapper_;
    runtime::TAnyLanguage language_;
    tProjectServices services;
    std::vector<std::string> messages;
};

}  // namespace tavrix::service::testing
