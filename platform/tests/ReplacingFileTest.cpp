// Files written whole or not at all: the old file survives a full disk, a kill and an
// abandoned write, and every failure keeps its reason.
#include "tavrix/platform/ReplacingFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "SmallFileSystem.h"
#include "tavrix/platform/FileGate.h"
#include "TempPath.h"

namespace fs = std::filesystem;
using tavrix::platform::ReplacingFile;
using tavrix::platform::writeWhole;

namespace {

// A file that cannot be opened reads as an empty string, so the tests compare with text that is
// not empty.
std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Sorted, because a folder is listed in no fixed order. Names starting with a dot are included, so
// a temporary file left behind shows up.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ReplacingFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the real name over the X's in place, so it needs a string of its own that
        // may be changed.
        std::string basePath = tavrix::testsupport::TempPath("tavrix-replacing-XXXXXX");
        char* base = basePath.data();
        ASSERT_TRUE(::mkdtemp(base));
        dir_ = base;
        target_ = (dir_ / "page.sff").string();
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
    std::string target_;
};

TEST_F(ReplacingFileTest, ReplacesTheTargetOnlyAtCommitAndKeepsItsMode) {
    // Starts at -1 so that the 0 checked below must have been set by the successful write.
    int err = -1;
    // A new file gets the mode asked for less the umask; an old one keeps its own.
    const mode_t old = ::umask(027);
    ASSERT_TRUE(writeWhole(target_, "first", err, 0666));
    ::umask(old);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(Read(target_), "first");
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0640));
    ::chmod(target_.c_str(), 0600);
    {
        ReplacingFile f;
        ASSERT_TRUE(f.open(target_));
        ASSERT_TRUE(f.write("second"));
        // Until the commit the old content is what others read.
        EXPECT_EQ(Read(target_), "first");
        // The target and the unfinished file beside it.
        EXPECT_EQ(Names(dir_).size(), 2u);
        ASSERT_TRUE(f.commit()) << f.errorText();
    }
    EXPECT_EQ(Read(target_), "second");
    // The new content arrives in another file, which has to take over the 0600 set on the old one;
    // 0640 was only the mode at creation.
    EXPECT_EQ(fs::status(target_).permissions(), fs::perms(0600));
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"page.sff"});
    // Not committed: the target as it was, nothing beside it.
    {
        // Leaves the block without a commit, so the destructor has to remove the unfinished file.
        ReplacingFile f;
        ASSERT_TRUE(f.open(target_));
        ASSERT_TRUE(f.write("third"));
    }
    EXPECT_EQ(Read(target_), "second");
    EXPECT_EQ(Names(dir_), std::vector<std::string>{"page.sff"});
}

TEST_F(ReplacingFileTest, RefusesWhatIsNoRegularFileAndAFolderThatIsNotThere) {
    struct Case {
        const char* what;
        std::string path;
        int err;
    };
    // Nobody reads from this pipe, so an ordinary open for writing would block here instead of
    // failing.
    ASSERT_EQ(::mkfifo((dir_ / "pipe").c_str(), 0600), 0);
    fs::create_directories(dir_ / "folder");
    const Case cases[] = {{"a named pipe", (dir_ / "pipe").string(), tavrix::platform::kNotRegularFile},
                          {"a device", "/dev/null", tavrix::platform::kNotRegularFile},
                          {"a folder", (dir_ / "folder").string(), EISDIR},
                          {"a missing folder", (dir_ / "none" / "x").string(), ENOENT}};
    for (const Case& c : cases) {
        ReplacingFile f;
        EXPECT_FALSE(f.open(c.path)) << c.what;
        EXPECT_EQ(f.error(), c.err) << c.what;
        EXPECT_FALSE(f.errorText().empty()) << c.what;
        // After a refused open the object stays unusable: write and commit fail as well, even if
        // the caller ignored the first error.
        EXPECT_FALSE(f.write("x")) << c.what;
        EXPECT_FALSE(f.commit()) << c.what;
    }
    // The refused opens left no temporary file, and the pipe and the folder are still in place.
    EXPECT_EQ(Names(dir_), (std::vector<std::string>{"folder", "pipe"}));
}

TEST_F(ReplacingFileTest, AFullDiskLeavesTheOldFileAndSaysSo) {
    tavrix::testsupport::SmallFileSystem disk(256);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    const std::string target = (disk.path / "page.sff").string();
    int err = 0;
    ASSERT_TRUE(writeWhole(target, std::string(20000, 'o'), err));
    disk.Fill(8192);
    ReplacingFile f;
    ASSERT_TRUE(f.open(target));
    const std::string block(4096, 'n');
    bool written = true;
    // Up to 16 blocks of 4096 bytes, 65536 in all, stopping at the first that fails. Lack of space
    // may show in a write or only at the commit, so either may fail; after a failed write the
    // commit is not tried.
    for (int i = 0; i < 16 && written; ++i) written = f.write(block);
    EXPECT_FALSE(written && f.commit());
    EXPECT_EQ(f.error(), ENOSPC);
    EXPECT_EQ(f.errorText(), "No space left on device");
    // Gives up the unfinished file before the target is read and the next write starts. The error
    // is checked before this call.
    f.abandon();
    EXPECT_EQ(Read(target), std::string(20000, 'o'));
    EXPECT_FALSE(writeWhole(target, std::string(65536, 'n'), err));
    EXPECT_EQ(err, ENOSPC);
    EXPECT_EQ(Read(target), std::string(20000, 'o'));
    // Apart from the ballast that fills the disk only the target is left, so neither failed write
    // leaves a partial file.
    EXPECT_EQ(Names(disk.path), (std::vector<std::string>{".ballast", ".ballast2", "page.sff"}));
    // With room again the same write goes through.
    disk.Empty();
    EXPECT_TRUE(writeWhole(target, std::string(65536, 'n'), err)) << err;
    EXPECT_EQ(Read(target).size(), 65536u);
}

TEST_F(ReplacingFileTest, AKilledWriteLeavesTheOldFile) {
    int err = 0;
    ASSERT_TRUE(writeWhole(target_, "old", err));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ReplacingFile f;
        // A failed write ends the child through _exit, which WIFSIGNALED below tells apart from
        // the kill. SIGKILL cannot be caught and no destructor runs, so the old file must be
        // intact without any cleanup by the writer.
        if (f.open(target_) && !f.write(std::string(1 << 20, 'n'))) ::_exit(1);
        ::kill(::getpid(), SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Only the target is checked here, not what else the killed child may have left in the folder.
    EXPECT_EQ(Read(target_), "old");
}

}  // namespace
