#pragma once
// A name in the temporary folder the test runs with (TMPDIR, which scripts/run_test.sh gives
// each run of its own and checks is left empty), for mkdtemp/mkstemp templates.
#include <filesystem>
#include <string>

namespace tavrix::testsupport {

inline std::string TempPath(const std::string& name) { return (std::filesystem::temp_directory_path() / name).string(); }

}  // namespace tavrix::testsupport
