// The blocking-call rule: the platform's waiting primitives declare themselves, a marked thread's
// declared calls reach the reporter with their names, and a listed exception or an unmarked
// thread is never reported.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TempStores.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/FolderWalk.h"
#include "tavrix/platform/ReplacingFile.h"
#include "tavrix/platform/SharedLibrary.h"

namespace tavrix::platform {
namespace {

std::mutex gMu;
std::vector<std::string> gReported;

void Record(const char* what) {
    std::lock_guard lock(gMu);
    gReported.emplace_back(what);
}

class BlockingTest : public testing::TempStores {
protected:
    void SetUp() override {
        TempStores::SetUp();
        {
            std::lock_guard lock(gMu);
            gReported.clear();
        }
        SetBlockingReporter(&Record);
        std::ofstream(path("small.txt")) << "text";
    }
    void TearDown() override {
        SetBlockingReporter(nullptr);
        TempStores::TearDown();
    }
    static std::vector<std::string> Reported() {
        std::lock_guard lock(gMu);
        return gReported;
    }
};

struct Primitive {
    const char* what;
    std::function<void(const std::string& dir)> call;
};

// Each waiting primitive, as a caller reaches it.
std::vector<Primitive> Primitives() {
    return {
        {"file read",
         [](const std::string& dir) {
             std::string bytes;
             int err = 0;
             EXPECT_TRUE(readWhole(dir + "/small.txt", bytes, err));
         }},
        {"file flush to disk",
         [](const std::string& dir) {
             ReplacingFile f;
             ASSERT_TRUE(f.open(dir + "/new.txt"));
             ASSERT_TRUE(f.write("x"));
             EXPECT_TRUE(f.commit());
         }},
        {"folder walk", [](const std::string& dir) { (void)ListFolder(dir, WalkKind::File, {}); }},
        {"registry write",
         [](const std::string&) {
             EXPECT_TRUE(Registry::instance().setString(RegRoot::LocalMachine, "Software\\T", "v", "1").ok());
         }},
        {"library load", [](const std::string&) { (void)SharedLibrary::open("libm.so.6"); }},
    };
}

TEST_F(BlockingTest, EachPrimitiveIsReportedByNameOnAMarkedThreadOnly) {
    for (const Primitive& p : Primitives()) {
        SCOPED_TRACE(p.what);
        {
            std::lock_guard lock(gMu);
            gReported.clear();
        }
        p.call(dir_);  // unmarked: the call goes on unreported
        EXPECT_TRUE(Reported().empty());
        {
            const ThreadMustNotBlock mark;
            p.call(dir_);
        }
        const auto got = Reported();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ(got.front(), p.what);
        // The mark ends with its scope.
        const size_t before = got.size();
        p.call(dir_);
        EXPECT_EQ(Reported().size(), before);
    }
}

TEST_F(BlockingTest, AListedExceptionAndAnotherThreadAreNotReported) {
    const ThreadMustNotBlock mark;
    {
        const ScopedAllowBlocking allowed(kRingPlayerEnd);
        std::string bytes;
        int err = 0;
        EXPECT_TRUE(readWhole(path("small.txt"), bytes, err));
    }
    std::thread other([this] {
        std::string bytes;
        int err = 0;
        EXPECT_TRUE(readWhole(path("small.txt"), bytes, err));
    });
    other.join();
    EXPECT_TRUE(Reported().empty());
    // The exception ended with its scope; the mark holds.
    std::string bytes;
    int err = 0;
    EXPECT_TRUE(readWhole(path("small.txt"), bytes, err));
    EXPECT_EQ(Reported(), std::vector<std::string>{"file read"});
}

TEST_F(BlockingTest, MarksNestAndAnUnsetMarkKeepsTheOuterOne) {
    {
        const ThreadMustNotBlock mark;
        {
            const ThreadMustNotBlock notHere(false);
            EXPECT_TRUE(BlockingIsRefusedHere());
        }
        EXPECT_TRUE(BlockingIsRefusedHere());
    }
    EXPECT_FALSE(BlockingIsRefusedHere());
}

// The telephony library and the speech adapters hold copies of this library of their own: a mark,
// a listed exception and the reporter are still one for the process, whichever copy sets them.
TEST_F(BlockingTest, ACopyInsideASharedObjectUsesTheProgramsMarks) {
    // Kept loaded: the object is the same for every test of the program.
    static void* const copy = ::dlopen(BLOCKING_COPY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(copy, nullptr) << ::dlerror();
    const auto read = reinterpret_cast<int (*)(const char*)>(::dlsym(copy, "tavrix_blocking_copy_read"));
    const auto refused = reinterpret_cast<int (*)()>(::dlsym(copy, "tavrix_blocking_copy_refused"));
    const auto allowedIn = reinterpret_cast<void (*)(void (*)())>(::dlsym(copy, "tavrix_blocking_copy_allowed"));
    const auto markedIn = reinterpret_cast<void (*)(void (*)())>(::dlsym(copy, "tavrix_blocking_copy_marked"));
    ASSERT_TRUE(read && refused && allowedIn && markedIn);
    const std::string file = path("small.txt");

    EXPECT_EQ(read(file.c_str()), 1);
    EXPECT_EQ(refused(), 0);
    EXPECT_TRUE(Reported().empty());
    {
        const ThreadMustNotBlock mark;
        EXPECT_EQ(refused(), 1);
        EXPECT_EQ(read(file.c_str()), 1);
        {
            const ScopedAllowBlocking allowed(kRingPlayerEnd);
            EXPECT_EQ(refused(), 0);
            EXPECT_EQ(read(file.c_str()), 1);
        }
        // The copy's own listed exception holds for the program's calls too.
        allowedIn([] { EXPECT_FALSE(BlockingIsRefusedHere()); });
        EXPECT_TRUE(BlockingIsRefusedHere());
    }
    EXPECT_EQ(Reported(), std::vector<std::string>{"file read"});
    // A mark the copy sets is the program's while it lasts, and ends with it.
    markedIn([] { EXPECT_TRUE(BlockingIsRefusedHere()); });
    EXPECT_FALSE(BlockingIsRefusedHere());
    EXPECT_EQ(refused(), 0);
}

}  // namespace
}  // namespace tavrix::platform
