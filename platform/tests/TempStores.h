/*
 * Points the registry and secrets stores at files in a folder made for one test. The paths travel
 * through environment variables, so a child process started by the test uses the same stores.
 */
#pragma once
// A fixture that points the registry at stores in a fresh temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "tavrix/platform/Registry.h"
#include "TempPath.h"

namespace tavrix::platform::testing {

class TempStores : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-platform-XXXXXX");
        char* tmpl = tmplPath.data();
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        setenv("TAVRIX_REGISTRY", (dir_ + "/machine/registry.db").c_str(), 1);
        setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user/registry.db").c_str(), 1);
        setenv("TAVRIX_SECRETS", (dir_ + "/machine/secrets.db").c_str(), 1);
        // Must follow the setenv calls, so that the next reg() call works with the new paths.
        Registry::reset();
    }
    void TearDown() override {
        // Let go of the stores before their folder is deleted.
        Registry::reset();
        // With an error code, a failed removal does not throw out of TearDown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    Registry& reg() { return Registry::instance(); }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

    std::string dir_;
};

}  // namespace tavrix::platform::testing
