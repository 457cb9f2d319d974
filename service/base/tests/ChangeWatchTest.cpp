// The folder watch on inotify: which changes signal, the subtree, and that it stays signalled
// until re-armed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TestSupport.h"
#include "txServelWatch.h"

namespace tavrix::service::test {
namespace {

namespace fs = std::filesystem;
using runtime::test::TempDir;

// Append mode creates a missing file, so an empty text makes a file without writing to it. The
// temporary stream closes at the end of the statement, so the change is complete on return.
void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app | std::ios::binary) << text;
}

struct WatchCase {
    const char* name;
    // The flags stand for name, size, time and subtree, in that order, as the cases below use
    // them.
    tChangeFilter filter;
    const char* change;  // "create", "write", "subdir_create", "mkdir"
    bool signals;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes.
void PrintTo(const WatchCase& c, std::ostream* os) { *os << c.name; }

class ChangeWatch : public ::testing::TestWithParam<WatchCase> {};

TEST_P(ChangeWatch, SignalsTheChangesOfItsFilter) {
    TempDir dir;
    const std::string root = dir.path().string();
    // The file and subfolder exist before the watch opens, so making them can't count as a signal.
    Append(root + "/old.txt", "x");
    fs::create_directories(root + "/sub");
    std::string error;
    auto w = tChangeWatch::Open(root, GetParam().filter, error);
    ASSERT_TRUE(w) << error;
    EXPECT_FALSE(w->IsSignalled());
    const std::string change = GetParam().change;
    // Words that match none of these branches change nothing, so a mistyped one would let a case
    // that expects no signal pass.
    if (change == "create") Append(root + "/new.txt", "");
    if (change == "write") Append(root + "/old.txt", "more");
    if (change == "sub_create") Append(root + "/sub/new.txt", "");
    if (change == "mkdir_then_create") {
        // Both levels are made after Open, so a signal for the file shows that the watch also
        // covers folders that appear later.
        fs::create_directories(root + "/later/deeper");
        EXPECT_FALSE(w->IsSignalled());  // folders alone are not file names
        Append(root + "/later/deeper/new.txt", "");
    }
    EXPECT_EQ(w->IsSignalled(), GetParam().signals);
}

INSTANTIATE_TEST_SUITE_P(
    Filters, ChangeWatch,
    ::testing::Values(
        WatchCase{"NameSeesACreatedFile", {true, false, false, false}, "create", true},
        WatchCase{"NameIgnoresAWrite", {true, false, false, false}, "write", false},
        WatchCase{"SizeSeesAWrite", {false, true, false, false}, "write", true},
        WatchCase{"TimeSeesAWrite", {false, false, true, false}, "write", true},
        WatchCase{"FlatIgnoresASubfolder", {true, false, false, false}, "sub_create", false},
        WatchCase{"SubtreeSeesASubfolder", {true, false, false, true}, "sub_create", true},
        WatchCase{"SubtreeSeesANewSubfolder", {true, false, false, true}, "mkdir_then_create",
                  true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChangeWatchState, StaysSignalledUntilRearmed) {
    TempDir dir;
    const std::string root = dir.path().string();
    std::string error;
    auto w = tChangeWatch::Open(root, {true, false, false, false}, error);
    ASSERT_TRUE(w);
    Append(root + "/a.txt", "");
    EXPECT_TRUE(w->IsSignalled());
    EXPECT_TRUE(w->IsSignalled());  // polling does not consume it
    w->Rearm();
    EXPECT_FALSE(w->IsSignalled());
    // A new file after the re-arm must signal again, which shows that Rearm clears the state
    // without ending the watch.
    Append(root + "/b.txt", "");
    EXPECT_TRUE(w->IsSignalled());
}

TEST(ChangeWatchState, RefusesAMissingFolderOrAnEmptyFilter) {
    TempDir dir;
    std::string error;
    EXPECT_FALSE(tChangeWatch::Open(dir / "missing", {true, false, false, false}, error));
    EXPECT_NE(error.find("missing"), std::string::npos);
    // Cleared so that the text checked below can only come from the second Open.
    error.clear();
    // The folder exists here and every filter flag is false, so the filter alone is the reason for
    // the refusal.
    EXPECT_FALSE(tChangeWatch::Open(dir.path().string(), {}, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tavrix::service::test
