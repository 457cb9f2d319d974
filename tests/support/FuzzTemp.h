#pragma once
// A folder of a fuzz target's own under TMPDIR, which scripts/fuzz_target.sh gives each target
// and checks is left empty; removed with everything in it when the target ends normally.
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace tavrix::testsupport {

inline std::string FuzzTempFolder(const std::string& prefix) {
    static std::vector<std::string> folders;
    std::string path = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(path.data())) {
        std::perror(("mkdtemp " + path).c_str());
        std::abort();
    }
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : folders) std::filesystem::remove_all(f, ec);
        });
    });
    folders.push_back(path);
    return path;
}

}  // namespace tavrix::testsupport
