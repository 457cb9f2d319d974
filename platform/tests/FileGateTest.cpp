#include "tavrix/platform/FileGate.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include "TempPath.h"

namespace fs = std::filesystem;
using namespace tavrix::platform;

namespace {

class FileGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmplPath = tavrix::testsupport::TempPath("filegateXXXXXX");
        char* tmpl = tmplPath.data();
        dir_ = ::mkdtemp(tmpl);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string Path(const char* name) const { return (dir_ / name).string(); }
    fs::path dir_;
};

struct SpecialCase {
    const char* what;
    int flags;
};

// Every special file is refused at once, for reading and for writing, whoever is on the other
// end: the call returning at all is what is tested.
TEST_F(FileGateTest, SpecialFilesAreRefusedWithoutWaiting) {
    const std::string fifo = Path("pipe");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const SpecialCase cases[] = {
        {"read", O_RDONLY},
        {"write", O_WRONLY},
        {"append", O_WRONLY | O_APPEND | O_CREAT},
        {"truncate", O_WRONLY | O_TRUNC | O_CREAT},
    };
    for (const auto& c : cases) {
        for (const char* target : {"pipe", "/dev/zero", "/dev/null"}) {
            const std::string path = target[0] == '/' ? std::string(target) : fifo;
            errno = 0;
            EXPECT_EQ(openRegular(path, c.flags, 0600), -1) << c.what << " " << path;
            EXPECT_EQ(errno, kNotRegularFile) << c.what << " " << path;
        }
    }
    // A pipe with a reader waiting is refused for writing too, and the reader sees no data.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(openRegular(fifo, O_WRONLY), -1);
    EXPECT_EQ(errno, kNotRegularFile);
    ::close(reader);
    EXPECT_EQ(fileErrorText(kNotRegularFile, fifo), "a named pipe, not a regular file");
}

TEST_F(FileGateTest, FoldersOnlyWhereAllowed) {
    EXPECT_EQ(openRegular(dir_.string(), O_RDONLY), -1);
    EXPECT_EQ(errno, EISDIR);
    const int fd = openRegular(dir_.string(), O_RDONLY, 0, {.folderAllowed = true});
    EXPECT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(openRegular(dir_.string(), O_WRONLY, 0, {.folderAllowed = true}), -1);
}

TEST_F(FileGateTest, CreatedFilesGetTheirModeAndTruncationWaitsForTheCheck) {
    const std::string file = Path("made");
    const mode_t old = ::umask(0077);
    int fd = openRegular(file, O_WRONLY | O_CREAT, 0640);
    ::umask(old);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // The descriptor handed out blocks again, as callers expect of a file.
    fd = openRegular(file, O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    ::close(fd);
    EXPECT_EQ(fs::file_size(file), 0u);
}

TEST_F(FileGateTest, WholeReadsStopAtTheirLimit) {
    const std::string file = Path("big");
    {
        std::ofstream(file) << std::string(1000, 'x');
    }
    std::string bytes;
    int err = 0;
    EXPECT_TRUE(readWhole(file, bytes, err, 1000));
    EXPECT_EQ(bytes.size(), 1000u);
    EXPECT_FALSE(readWhole(file, bytes, err, 999));
    EXPECT_EQ(err, kFileTooLarge);
    EXPECT_TRUE(bytes.empty());
    // A sparse file of 2 GiB is refused by its size, before any of it is read.
    const std::string sparse = Path("sparse");
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
    ::close(fd);
    EXPECT_FALSE(readWhole(sparse, bytes, err));
    EXPECT_EQ(err, kFileTooLarge);
    EXPECT_FALSE(readWhole("/dev/zero", bytes, err));
    EXPECT_EQ(err, kNotRegularFile);
}

}  // namespace
