#pragma once
// Files, outside programs and the table folder of the desktop database tests.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "tavrix/desktopdb/DesktopDb.h"
#include "TempPath.h"

namespace tavrix::desktopdb::dbtest {

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << data;
}

// What a shell command writes to its output and error streams.
inline std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return "<cannot run>";
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    ::pclose(p);
    return out;
}

// A test with a fresh folder for its tables, removed afterwards.
class TableFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string templPath = tavrix::testsupport::TempPath("desktopdb-XXXXXX");
        char* templ = templPath.data();
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::unique_ptr<tDbfTable> OpenTable(const std::string& name, bool exclusive = false) {
        auto t = std::make_unique<tDbfTable>();
        t->Folder = dir_;
        t->TableName = name;
        t->Exclusive = exclusive;
        t->Open();
        return t;
    }

    std::string dir_;
};

}  // namespace tavrix::desktopdb::dbtest
