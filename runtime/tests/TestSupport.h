#pragma once
// Helpers shared by the runtime tests: local times in the test zone and temporary directories.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tavrix/platform/Clock.h"
#include "tavrix/platform/DateTime.h"

namespace tavrix::runtime::test {

// A wall-clock moment given as local time in the process's zone (tests run in Europe/Berlin).
inline platform::Clock::SystemTime LocalTime(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return *platform::localDateTimeToUtc(*platform::encodeDateTime({y, mo, d, h, mi, s, ms}));
}

class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "rtbase-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

}  // namespace tavrix::runtime::test
