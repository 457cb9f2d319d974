// Parts of libzelo32.so that work without a CAPI driver: options, shared block, capability
// word, probe answers, export frame, watchdog commands, blink thread.
#include <gtest/gtest.h>

#include <grp.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/MiscTrace.h"
#include "core/SetupCapiDriver.h"
#include "core/SetupLibrary.h"
#include "core/SetupOptions.h"
#include "core/SetupProbes.h"
#include "core/SetupSharedBlock.h"
#include "core/SetupWatchdog.h"
#include "core/InternalInstance.h"
#include "core/MiscLocks.h"
#include "exports/Zelo32Frame.h"
#include "exports/Zelo32Led.h"
#include "tavrix/platform/Debug.h"
#include "trace_lines.h"
#include "tavrix/platform/Registry.h"
#include "zelo32.h"
#include "TempPath.h"

using namespace zelo32;
using tavrix::platform::RegRoot;
using tavrix::platform::Registry;
namespace fs = std::filesystem;

namespace zelo32 {
// Declared here so that the Watchdog CommandTable test can call the command function directly with
// a fake device. The parameter types have to match the definition exactly: a mismatch would
// declare another overload and only show up when linking.
uint32_t watchdogCommand(WatchdogDevice* device, bool present, uint32_t command);
}

namespace {

// The library's fixed waits, shortened (builds with test hooks only); set before anything
// reads them. An outer setting wins.
const bool kWaitScaleSet = setenv("ZELO32_WAIT_SCALE", "0.01", 0) == 0;


// Owns one freshly made directory for the lifetime of the object; the destructor removes it with
// everything in it. Fixtures hold it as a member, so it outlives their TearDown and files in it
// can still be closed there.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer. The finished name
        // is copied into path_ before this local string goes away.
        std::string tmplPath = tavrix::testsupport::TempPath("zelo32-unit-XXXXXX");
        char* tmpl = tmplPath.data();
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// A private registry store for each test.
class RegistryFixture : public ::testing::Test {
protected:
    // The path goes into the environment before the reset, so that the store opened by the next
    // instance() is the one in dir_. Swapping the two lines could leave a test working on a store
    // opened under an earlier path.
    void SetUp() override {
        setenv("TAVRIX_REGISTRY", dir_.file("registry.db").c_str(), 1);
        Registry::reset();
    }
    // Runs before dir_ is destroyed, so the store is let go before its directory is deleted.
    void TearDown() override { Registry::reset(); }
    Registry& reg() { return Registry::instance(); }
    // An ASSERT inside a helper ends only the helper. The failure is recorded, but the calling
    // test carries on with its next line.
    void setDword(const char* name, uint32_t v) { ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, kOptionsKey, name, v).ok()); }
    void setString(const char* name, const std::string& v) {
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kOptionsKey, name, v).ok());
    }
    TempDir dir_;
};

// Stands in for the shared memory with ordinary heap bytes. The 0xEE filling makes a field that
// the reader forgets to write differ from its default, even where that default is 0 or an empty
// text. bytes must stay declared before block, because members are initialised in that order and
// block takes its pointer from bytes.
struct BlockBuffer {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(blk::kSize, 0xEE);
    SharedBlock block{bytes.data()};
};

// ---- Options ----------------------------------------------------------------------------

using OptionsTest = RegistryFixture;

// With nothing stored, reading has to write each listed default into the block and create the
// options key, but must not write the defaults back as values. A later change of a default would
// otherwise be hidden by values saved earlier.
TEST_F(OptionsTest, EmptyStoreGivesTheDefaultsAndCreatesTheKeyEmpty) {
    BlockBuffer b;
    readOptionsIntoBlock(reg(), b.block);
    EXPECT_TRUE(reg().keyExists(RegRoot::LocalMachine, kOptionsKey));
    EXPECT_TRUE(reg().values(RegRoot::LocalMachine, kOptionsKey).empty());
    struct { size_t off; uint32_t v; } dwords[] = {
        {blk::BUFFERDTMF, 1}, {blk::DELIVERYCONFIRM, 1}, {blk::SSLISTENMASK, 0x51F}, {blk::REROUTINGREASON, 4},
        {blk::CLAMPTIME, 250}, {blk::DTMFCLAMPING, 1}, {blk::V110_ISO3309, 0x8001}, {blk::RESETB3, 1},
        {blk::REJECT, 1}, {blk::SILENCEDEFAULT, 2}, {blk::OUTFAXTYPE, 4}, {blk::CIPMASK, 0x04030037},
        {blk::INFOMASK, 0x25FF}, {blk::INFOMASK_OUT, 0x27FF}, {blk::CHANIDSUPPORT, 1}, {blk::CODING, 0xA3},
        {blk::PagingInterval, 3}, {blk::MESSAGESIZE, 4096}, {blk::WINDOWSIZE, 7}, {blk::PACKETSIZE, 1024},
        {blk::SOUNDWINDOWSIZE, 7}, {blk::LOGICALCONNECTIONS, 2}, {blk::NOALERTTIMEOUT, 6},
        {blk::ALERTTIMEOUT, 120}, {blk::ANALYSESFF, 1}, {blk::EXPLICITEFT, 1}, {blk::MAPCED, 1},
        {blk::OUTTYPE, 0x81}, {blk::SUBTYPE, 0x80}, {blk::NUMTYPE, 0}, {blk::RESTRICTTYPE, 0xA0},
        {blk::ALLOWTYPE, 0x80}, {blk::INTERWORKINGTYPE, 0xC0}, {blk::TEXTCODING, 5}, {blk::AUTOALERT, 0},
        {blk::DTMFALWAYSON, 0}, {blk::WRONGDTMF, 0},
    };
    // The table holds only offsets, so a failure reports the offset as a decimal number that has
    // to be looked up among the blk constants.
    for (auto& d : dwords) EXPECT_EQ(b.block.u32(d.off), d.v) << "offset " << d.off;
    EXPECT_EQ(b.block.u64(blk::HUNTLOCK), 0u);
    EXPECT_EQ(b.block.text(blk::LOGFILE, blk::LOGFILE_SIZE), "");
    EXPECT_EQ(b.block.text(blk::TTSDLL, 128), "TTSMGR60.DLL");
    EXPECT_EQ(b.block.text(blk::ASRDB, 128), "ASR1500 - Telephone");
    EXPECT_EQ(b.block.text(blk::ASRDLL, 128), "ASR32313.DLL");
    // The prefixes lie in one array of equally long slots, with the enum value as index, so the
    // text of prefix p starts p * PrefixSize bytes after Prefixes.
    auto prefix = [&](blk::Prefix p) { return b.block.text(blk::Prefixes + p * blk::PrefixSize, blk::PrefixSize); };
    EXPECT_EQ(prefix(blk::RESTRICTED), "@");
    EXPECT_EQ(prefix(blk::INTERWORKING), "~");
    EXPECT_EQ(prefix(blk::NATIONAL), "0");
    EXPECT_EQ(prefix(blk::INTERNATIONAL), "00");
    EXPECT_EQ(prefix(blk::SUBSCRIBER), "");
    EXPECT_EQ(b.block.u32(blk::SilenceProfiles), 256u);
    // The silence profiles are consecutive 32-bit values, so 4 * 23 bytes reaches the 24th of
    // them. In the same way the + 12 below reaches the fourth tone length.
    EXPECT_EQ(b.block.u32(blk::SilenceProfiles + 4 * 23), 22528u);
    EXPECT_EQ(b.block.u32(blk::DtmfToneLengths), 6000u);
    EXPECT_EQ(b.block.u32(blk::DtmfToneLengths + 12), 800u);

    // These options are returned by value and are not looked up in the block, so they are checked
    // separately from the fields above.
    ProcessOptions p = readProcessOptions(reg());
    EXPECT_EQ(p.trace, 0u);
    EXPECT_EQ(p.probeControllers, 0u);
    EXPECT_EQ(p.probeTime, 0u);
    EXPECT_EQ(p.putRetries, 32u);
}

// Most rows store a number outside the accepted range and expect the nearest limit, for example
// MESSAGESIZE 100 gives 2048 and 70000 gives 65535. OUTFAXTYPE differs: 0 becomes 17, while 29
// falls back to the default 4 and 28 is still kept. CODING and OUTTYPE keep only their low byte,
// so 0x1A2 becomes 0xA2.
TEST_F(OptionsTest, NumbersAreClampedAndAdjusted) {
    struct Case { const char* name; uint32_t stored; size_t off; uint32_t expected; };
    const Case cases[] = {
        {"MESSAGESIZE", 100, blk::MESSAGESIZE, 2048},    {"MESSAGESIZE", 70000, blk::MESSAGESIZE, 65535},
        {"MESSAGESIZE", 3000, blk::MESSAGESIZE, 3000},   {"WINDOWSIZE", 9, blk::WINDOWSIZE, 7},
        {"WINDOWSIZE", 1, blk::WINDOWSIZE, 3},           {"PACKETSIZE", 10, blk::PACKETSIZE, 64},
        {"PACKETSIZE", 20000, blk::PACKETSIZE, 16384},   {"SOUNDWINDOWSIZE", 2, blk::SOUNDWINDOWSIZE, 3},
        {"SOUNDWINDOWSIZE", 8, blk::SOUNDWINDOWSIZE, 7}, {"OUTFAXTYPE", 0, blk::OUTFAXTYPE, 17},
        {"OUTFAXTYPE", 29, blk::OUTFAXTYPE, 4},          {"OUTFAXTYPE", 28, blk::OUTFAXTYPE, 28},
        {"CODING", 0x1A2, blk::CODING, 0xA2},            {"OUTTYPE", 0xFF91, blk::OUTTYPE, 0x91},
        {"NOALERTTIMEOUT", 1, blk::NOALERTTIMEOUT, 1},
    };
    // Values stay in the store from one row to the next, so a repeated name overwrites its earlier
    // number. Each row compares only its own offset, and the new buffer keeps a result of the
    // previous row from passing as this one's.
    for (const Case& c : cases) {
        setDword(c.name, c.stored);
        BlockBuffer b;
        readOptionsIntoBlock(reg(), b.block);
        EXPECT_EQ(b.block.u32(c.off), c.expected) << c.name << " = " << c.stored;
    }
}

// A text that does not fit is replaced by the default as a whole and never cut to length. A
// shortened dialling prefix would still look valid and change numbers silently.
TEST_F(OptionsTest, TextsOverTheirLimitTakeTheDefault) {
    setString("NATIONAL", std::string(18, '9'));     // fits: 18 + terminator = 19
    setString("INTERNATIONAL", std::string(19, '9'));  // one too many
    setString("LOGFILE", std::string(259, 'x'));     // 259 + terminator > 259
    setString("TTSDLL", "mytts.so");
    // The lock mask is stored as hexadecimal text, not as a DWORD, because it has 64 bits. This
    // value sets the top bit, which a conversion through a signed 64-bit number would refuse or
    // clip.
    setString("HUNTLOCK", "8000000000000005");
    setDword("ASRDLL", 5);  // a number where a text belongs counts as missing
    BlockBuffer b;
    readOptionsIntoBlock(reg(), b.block);
    EXPECT_EQ(b.block.text(blk::Prefixes + blk::NATIONAL * blk::PrefixSize, 20), std::string(18, '9'));
    EXPECT_EQ(b.block.text(blk::Prefixes + blk::INTERNATIONAL * blk::PrefixSize, 20), "00");
    EXPECT_EQ(b.block.text(blk::LOGFILE, blk::LOGFILE_SIZE), "");
    EXPECT_EQ(b.block.text(blk::TTSDLL, 128), "mytts.so");
    EXPECT_EQ(b.block.text(blk::ASRDLL, 128), "ASR32313.DLL");
    EXPECT_EQ(b.block.u64(blk::HUNTLOCK), 0x8000000000000005ull);
    // Neighbours of a full-length text are untouched.
    EXPECT_EQ(b.block.text(blk::Prefixes + blk::SUBSCRIBER * blk::PrefixSize, 20), "");
}

// A text is not converted even when it looks like a number: PROBECONTROLLERS "3" counts as missing
// and gives 0, while the two DWORDs next to it are taken as stored.
TEST_F(OptionsTest, ProbeOptionsMustBeDwords) {
    setString("PROBECONTROLLERS", "3");
    setDword("PROBETIME", 7);
    setDword("PUTRETRIES", 5);
    ProcessOptions p = readProcessOptions(reg());
    EXPECT_EQ(p.probeControllers, 0u);
    EXPECT_EQ(p.probeTime, 7u);
    EXPECT_EQ(p.putRetries, 5u);
}

// Checks the order of the three sources: the environment variable wins and is used as a complete
// path, then the CAPILIB directory with the standard file name appended, then the bare file name.
// The variable is cleared first because a value set outside the test would hide the other two.
TEST_F(OptionsTest, CapiLibraryFromEnvironmentThenStore) {
    unsetenv("TAVRIX_CAPI_LIB");
    EXPECT_EQ(readProcessOptions(reg()).capiLibrary, "libcapi20.so.3");
    setString("CAPILIB", "/opt/capi/");
    EXPECT_EQ(readProcessOptions(reg()).capiLibrary, "/opt/capi/libcapi20.so.3");
    setenv("TAVRIX_CAPI_LIB", "/x/libcapisim.so", 1);
    EXPECT_EQ(readProcessOptions(reg()).capiLibrary, "/x/libcapisim.so");
    unsetenv("TAVRIX_CAPI_LIB");
}

// Each value name is a number prefix and its DWORD the value to reject with. 03012345 matches both
// 0301 and 030, and the earlier entry decides, so a 0 there works as an exception to the broader
// 030. The text value "0" is left out of the list, which is why 089 finds no match and gives 0.
TEST_F(OptionsTest, BlacklistKeepsRegistryOrderAndFirstMatchWins) {
    ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, kBlacklistKey, "0301", 0).ok());
    ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, kBlacklistKey, "030", 0x34A2).ok());
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kBlacklistKey, "0", "x").ok());
    auto list = readBlacklist(reg());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].prefix, "0301");
    EXPECT_EQ(blacklistRejectValue(list, "03012345"), 0u);  // first match has value 0: not rejected
    EXPECT_EQ(blacklistRejectValue(list, "0309"), 0x34A2u);
    EXPECT_EQ(blacklistRejectValue(list, "089"), 0u);
}

// ---- Shared block -------------------------------------------------------------------------

class SharedBlockTest : public ::testing::Test {
protected:
    // The process id in the prefix keeps test runs at the same time from sharing one block, which
    // would upset the process counts and the fill counts checked below.
    void SetUp() override {
        prefix_ = "zelo32unit" + std::to_string(getpid()) + "_";
        setenv("TAVRIX_SHM_PREFIX", prefix_.c_str(), 1);
    }
    // Removes what a test leaves behind when an ASSERT ends it before its detach. After a normal
    // run the names are already gone and the failing unlinks are ignored. The variable must be
    // cleared last, because sharedBlockName() builds both names from it.
    void TearDown() override {
        shm_unlink(sharedBlockName().c_str());
        shm_unlink((sharedBlockName() + ".lock").c_str());
        unsetenv("TAVRIX_SHM_PREFIX");
    }
    // On Linux a POSIX shared memory object shows up as a file under /dev/shm. The name already
    // begins with a slash, so none is added.
    static bool exists(const std::string& name) { return fs::exists("/dev/shm" + name); }
    std::string prefix_;
};

// A shared memory name may have no slash after the first one, so the slash and the space of the
// prefix each turn into an underscore: "a/b c" gives a_b_c.
TEST_F(SharedBlockTest, NameTakesTheSanitisedPrefix) {
    setenv("TAVRIX_SHM_PREFIX", "a/b c", 1);
    EXPECT_EQ(sharedBlockName(), "/a_b_cZELO32MEM");
    // Back to the test's own prefix, from which TearDown derives the names to unlink.
    setenv("TAVRIX_SHM_PREFIX", prefix_.c_str(), 1);
}

TEST_F(SharedBlockTest, FirstFillsLaterSharesLastRemoves) {
    int fills = 0;
    // The callback fills a new block with options; 0 means success and another value makes the
    // attach fail, as FailedFillLeavesNoBlock shows. It counts its runs so that the test can tell
    // a fresh block from a shared one.
    auto fill = [&](SharedBlock& b) {
        ++fills;
        b.setU32(blk::WINDOWSIZE, 5);
        return 0u;
    };
    // Two mappings in one process play the part of two processes: each successful attach raises
    // ProcessCount by one and each detach lowers it.
    SharedBlockMapping a, b;
    ASSERT_EQ(attachSharedBlock(a, fill, nullptr), 0u);
    ASSERT_EQ(attachSharedBlock(b, fill, nullptr), 0u);
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(a.created);
    EXPECT_FALSE(b.created);
    EXPECT_EQ(b.block.u32(blk::WINDOWSIZE), 5u);
    EXPECT_EQ(b.block.counter(blk::ProcessCount).load(), 2u);
    // The fill callback sets only WINDOWSIZE, so the 1 comes from the attach itself. Handles
    // therefore start at 1 in a new block.
    EXPECT_EQ(b.block.counter(blk::NextHandle).load(), 1u);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm" + sharedBlockName()).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0660u);  // the group shares it, others never
    // The creator leaves first on purpose. The block has to survive this, since its removal
    // depends on the last user leaving and not on who created it.
    detachSharedBlock(a);
    EXPECT_TRUE(exists(sharedBlockName()));
    EXPECT_EQ(b.block.counter(blk::ProcessCount).load(), 1u);
    detachSharedBlock(b);
    EXPECT_FALSE(exists(sharedBlockName()));
    EXPECT_FALSE(exists(sharedBlockName() + ".lock"));
    SharedBlockMapping c;
    ASSERT_EQ(attachSharedBlock(c, fill, nullptr), 0u);
    EXPECT_EQ(fills, 2);  // options are read again after the last process left
    detachSharedBlock(c);
}

TEST_F(SharedBlockTest, BlockLeftByEndedProcessesIsRebuilt) {
    // What a crashed process leaves: the block with its count, but nobody holding it.
    int fd = shm_open(sharedBlockName().c_str(), O_CREAT | O_RDWR, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, blk::kSize), 0);
    // The block is built by hand, without attachSharedBlock, so nothing marks it as being in use.
    // Closing the descriptor and unmapping below leave the named object in place, just as the end
    // of a process does.
    void* p = mmap(nullptr, blk::kSize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    SharedBlock stale(static_cast<uint8_t*>(p));
    // The count claims three users although none is alive. An attach that relied on the count
    // alone would share this block, leaving the count at 4 and WINDOWSIZE at 4. The rebuilt block
    // shows 1 and 7 instead.
    stale.counter(blk::ProcessCount).store(3);
    stale.setU32(blk::WINDOWSIZE, 4);
    munmap(p, blk::kSize);
    close(fd);
    int fills = 0;
    SharedBlockMapping m;
    ASSERT_EQ(attachSharedBlock(m, [&](SharedBlock& b) { ++fills; b.setU32(blk::WINDOWSIZE, 7); return 0u; }, nullptr), 0u);
    EXPECT_EQ(fills, 1);
    EXPECT_TRUE(m.created);
    EXPECT_EQ(m.block.counter(blk::ProcessCount).load(), 1u);
    EXPECT_EQ(m.block.u32(blk::WINDOWSIZE), 7u);
    detachSharedBlock(m);
}

// A process of another account in the creator's group (or in "tavrix" where that group
// exists) attaches to the block and its lock; others get no access.
TEST_F(SharedBlockTest, AnotherAccountOfTheGroupAttaches) {
    // Only root may replace the group list and switch to another user, which the child below has
    // to do.
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as a second account";
    SharedBlockMapping m;
    ASSERT_EQ(attachSharedBlock(m, [](SharedBlock&) { return 0u; }, nullptr), 0u);
    // The expected group follows the rule for creating the block: tavrix if the system has that
    // group, otherwise the effective group of this process. Both names are checked, because a
    // second account that can open the block but not its lock could not attach.
    group* tavrix = getgrnam("tavrix");
    const gid_t gid = tavrix ? tavrix->gr_gid : getegid();
    for (const std::string& name : {sharedBlockName(), sharedBlockName() + ".lock"}) {
        struct stat st{};
        ASSERT_EQ(stat(("/dev/shm" + name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_mode & 0777, 0660u) << name;
        EXPECT_EQ(st.st_gid, gid) << name;
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child gives up its groups before its user id, since after setuid it would no longer be
    // allowed to change them. It leaves through _exit so that neither the test framework's exit
    // handling nor the destructors of the parent's objects run a second time.
    if (child == 0) {
        // nobody, with the block's group as its only group.
        if (setgroups(1, &gid) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
        SharedBlockMapping other;
        const uint32_t rc = attachSharedBlock(other, [](SharedBlock&) { return 0u; }, nullptr);
        // Exit code 101 means that the child made a block of its own instead of joining the
        // parent's, and 100 that it could not change account. Otherwise the attach result is the
        // exit code, of which the parent sees only the low 8 bits.
        if (rc == 0 && other.created) _exit(101);
        if (rc == 0) detachSharedBlock(other);
        _exit(static_cast<int>(rc));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "start-up error of the second account";
    // The child's detach has lowered the shared count again, from 2 to 1, which also shows that
    // both processes worked on the same memory.
    EXPECT_EQ(m.block.counter(blk::ProcessCount).load(), 1u);
    detachSharedBlock(m);
}

// The callback's error 9 becomes the result of the attach. The caller then holds no mapping and
// has nothing to detach, and the name is gone, so the next process starts with a fresh block and
// not a half-filled one.
TEST_F(SharedBlockTest, FailedFillLeavesNoBlock) {
    SharedBlockMapping m;
    EXPECT_EQ(attachSharedBlock(m, [](SharedBlock&) { return 9u; }, nullptr), 9u);
    EXPECT_FALSE(m.block.valid());
    EXPECT_FALSE(exists(sharedBlockName()));
}

// ---- Capability word ----------------------------------------------------------------------

// The system's libcapi20, without a configuration file, prints its own debug lines on stderr
// as the driver is probed; they follow the library trace.
TEST(CapiDriverLoad, TheDriversDebugOutputFollowsTheLibraryTrace) {
    // Opened only to find out whether the library is installed, then closed at once so that
    // loadCapi does its own loading.
    if (void* h = ::dlopen("libcapi20.so.3", RTLD_NOW | RTLD_LOCAL)) ::dlclose(h);
    else GTEST_SKIP() << "libcapi20 is not installed";
    if (fs::exists("/etc/capi20.conf")) GTEST_SKIP() << "/etc/capi20.conf sets the driver's own level";
    // HOME points to an empty directory for the test, so that settings in the user's real home
    // cannot change what the driver prints or whether it finds a configuration.
    const fs::path home = fs::temp_directory_path() / ("capi-home-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const char* oldHome = std::getenv("HOME");
    // The text is copied because the pointer from getenv may no longer be valid after setenv.
    // Further down oldHome is only compared with null, to choose between restoring the variable
    // and removing it.
    const std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    for (const bool traced : {true, false}) {
        SCOPED_TRACE(traced ? "traced" : "quiet");
        SetGlobalTrace(traced ? kTraceInternal : 0, nullptr);
        const fs::path captured = home / "stderr.txt";
        // Text already waiting in the stream belongs to the real stderr. Without this flush it
        // would end up in the captured file.
        std::fflush(stderr);
        // The redirection works on descriptor 2, not on the C stream, so that output from the
        // loaded driver is caught as well. The saved duplicate is the only way back to the
        // original stderr. O_TRUNC on the next line lets the second round start with an empty
        // file.
        const int saved = ::dup(2);
        const int fd = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        ::dup2(fd, 2);
        ::close(fd);
        CapiDriver d;
        std::string probeResult;
        const uint32_t rc = loadCapi(d, ProbeSettings{"libcapi20.so.3", 0, 0}, probeResult);
        unloadCapi(d);
        // Writes out what the driver has printed while descriptor 2 still leads to the file; later
        // it would go to the real stderr and be missing from the comparison.
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        EXPECT_NE(rc, 0u);  // no driver configured
        std::ifstream in(captured);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        // Compares presence with the expected state, so one line covers both rounds: the driver's
        // text has to appear when tracing is on and has to be absent when it is off.
        EXPECT_EQ(text.find("CapiDebug") != std::string::npos, traced) << text;
    }
    SetGlobalTrace(0, nullptr);
    if (oldHome) ::setenv("HOME", savedHome.c_str(), 1);
    else ::unsetenv("HOME");
    fs::remove_all(home);
}

// Each row gives profile bits and the exact word they must produce, so an extra bit fails as well
// as a missing one. Speech, for example, needs bit 1 in b1, bit 1 in b2 and bit 0 in b3, and the
// second row drops only the last of these and expects 0.
TEST(CapabilityWord, ProfilesGiveTheirBits) {
    const uint32_t kAllSs = 0xFFFFFFFF;
    struct Case {
        const char* what;
        uint32_t g, b1, b2, b3, ssMask, wrongDtmf, wrongEct, wrongBchan;
        uint32_t expected;
    };
    // Terms multiplied by 0 add nothing and only name a capability that must stay clear. In the
    // modem row b2 and b3 would allow speech, but b1 lacks bit 1. The rows with a "wrong" input
    // show that such a setting removes a capability the profile offers, and the last row that the
    // service mask counts only with global option bit 4.
    const Case cases[] = {
        {"speech", 0, 1u << 1, 1u << 1, 1u << 0, 0, 0, 0, 0, ZELO32_CAP_SPEECH},
        {"speech needs B3 transparent", 0, 1u << 1, 1u << 1, 0, 0, 0, 0, 0, 0},
        {"fax and fax extended", 0, 1u << 4, 1u << 4, (1u << 4) | (1u << 5), 0, 0, 0, 0,
         ZELO32_CAP_FAX | ZELO32_CAP_FAXG3PLUS},
        {"hdlc family", 0, 1u << 0, 1u << 0, (1u << 1) | (1u << 2), 0, 0, 0, 0,
         ZELO32_CAP_ISO8208 | ZELO32_CAP_T90 | ZELO32_CAP_X75},
        {"v120", 0, 1u << 0, 1u << 9, 1u << 0, 0, 0, 0, 0, ZELO32_CAP_V120 | ZELO32_CAP_X75 * 0},
        {"modem, modem2, v110", 0, (1u << 7) | (1u << 8) | (1u << 2), (1u << 7) | (1u << 1), (1u << 7) | 1u, 0, 0, 0, 0,
         ZELO32_CAP_MODEM | ZELO32_CAP_MODEM2 | ZELO32_CAP_V110 | ZELO32_CAP_SPEECH * 0},
        {"global options", (1u << 1) | (1u << 3) | (1u << 6) | (1u << 7) | (1u << 9), 0, 0, 0, 0, 0, 0, 0,
         ZELO32_CAP_HANDSET | ZELO32_CAP_DTMF | ZELO32_CAP_BCHAN | ZELO32_CAP_SWITCH | ZELO32_CAP_EC},
        {"wrong dtmf and bchan", (1u << 3) | (1u << 6), 0, 0, 0, 0, 1, 0, 1, 0},
        {"supplementary services", 1u << 4, 0, 0, 0, kAllSs, 0, 0, 0,
         ZELO32_CAP_HOLD | ZELO32_CAP_TP | ZELO32_CAP_ECT | ZELO32_CAP_3PTY | ZELO32_CAP_CD | ZELO32_CAP_MCID |
             ZELO32_CAP_CCBS | ZELO32_CAP_MWI | ZELO32_CAP_MWI_INTERROGATE},
        {"wrong ect", 1u << 4, 0, 0, 0, 1u << 2, 0, 1, 0, 0},
        {"mask without the option", 0, 0, 0, 0, kAllSs, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CapabilityInputs in;
        in.profile.globalOptions = c.g;
        in.profile.b1 = c.b1;
        in.profile.b2 = c.b2;
        in.profile.b3 = c.b3;
        in.supplementaryMask = c.ssMask;
        in.wrongDtmf = c.wrongDtmf;
        in.wrongEct = c.wrongEct;
        in.wrongBChanMode = c.wrongBchan;
        EXPECT_EQ(buildCapabilityWord(in), c.expected) << c.what;
    }
}

// Offers every profile bit and every supplementary service at once. The capabilities listed below,
// and bit 31, must still be clear, so no driver answer can switch them on.
TEST(CapabilityWord, NeverSetBitsStayClear) {
    CapabilityInputs in;
    in.profile.globalOptions = 0xFFFFFFFF;
    in.profile.b1 = in.profile.b2 = in.profile.b3 = 0xFFFFFFFF;
    in.supplementaryMask = 0xFFFFFFFF;
    const uint32_t never = ZELO32_CAP_V42BIS | ZELO32_CAP_CF | ZELO32_CAP_EXTERNAL | ZELO32_CAP_MOFAX |
                           ZELO32_CAP_WATCHDOG | ZELO32_CAP_ASR | ZELO32_CAP_TTS | (1u << 31);
    EXPECT_EQ(buildCapabilityWord(in) & never, 0u);
}

// ---- Probe answers ------------------------------------------------------------------------

TEST(ProbeAnswers, SupplementaryMaskNeedsAWellFormedZeroResult) {
    uint32_t mask = 0;
    // Byte 0 is the length of what follows, bytes 1 and 2 the function, byte 3 the parameter
    // length, bytes 4 and 5 the result, and from byte 6 on the mask with its lowest byte first. EF
    // 09 00 00 therefore reads as 0x09EF.
    const std::vector<uint8_t> good = {9, 0, 0, 6, 0, 0, 0xEF, 0x09, 0, 0};
    ASSERT_TRUE(parseSupplementaryAnswer(good, &mask));
    EXPECT_EQ(mask, 0x09EFu);
    struct Case { const char* what; std::vector<uint8_t> bytes; };
    const Case bad[] = {
        {"short", {8, 0, 0, 6, 0, 0, 1, 0, 0}},
        {"function 1", {9, 1, 0, 6, 0, 0, 1, 0, 0, 0}},
        {"parameter length 5", {9, 0, 0, 5, 0, 0, 1, 0, 0, 0}},
        {"result not 0", {9, 0, 0, 6, 1, 0, 1, 0, 0, 0}},
        {"cut off", {9, 0, 0, 6, 0, 0}},
        {"empty", {}},
    };
    for (const Case& c : bad) {
        // A recognisable old value shows that a refused answer leaves the caller's mask alone.
        // Writing 0 there would pass unnoticed if the variable started at 0.
        mask = 0x55;
        EXPECT_FALSE(parseSupplementaryAnswer(c.bytes, &mask)) << c.what;
        EXPECT_EQ(mask, 0x55u) << c.what;
    }
}

TEST(ProbeAnswers, SwitchAnswerInBothLengths) {
    SwitchProbe p;
    // Three 32-bit values follow the 6 header bytes: services at 6, the first maximum at 10 and
    // the second at 14.
    std::vector<uint8_t> narrow = {17, 0, 0, 14, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0, 0};
    ASSERT_TRUE(parseSwitchAnswer(narrow, &p));
    EXPECT_EQ(p.services, 3u);
    EXPECT_EQ(p.max1, 2u);
    EXPECT_EQ(p.max2, 30u);
    // The longer form has 22 parameter bytes. Services stay at byte 6, but the two maxima move to
    // 18 and 22, so the length has to be checked before they are read. With the short offsets both
    // would come out as 0 here.
    std::vector<uint8_t> wide(26, 0);
    wide[0] = 25;
    wide[3] = 22;
    wide[6] = 7;
    wide[18] = 4;
    wide[22] = 5;
    ASSERT_TRUE(parseSwitchAnswer(wide, &p));
    EXPECT_EQ(p.services, 7u);
    EXPECT_EQ(p.max1, 4u);
    EXPECT_EQ(p.max2, 5u);
    // One byte less than the short form, with a length byte that agrees. The last value would be
    // incomplete, so the whole answer is refused.
    std::vector<uint8_t> tooShort = {16, 0, 0, 14, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 30, 0, 0};
    EXPECT_FALSE(parseSwitchAnswer(tooShort, &p));
}

TEST(ProbeAnswers, AudioPortListsAreReadWithinTheirBounds) {
    // Info 0, 3, 0; inputs: port 1 "Mic" "a" 0x10; outputs: port 2 "Spk" "" 0x20.
    const std::vector<uint8_t> good = {0, 0, 3, 0, 0, 0,
                                       12, 1, 0, 3, 'M', 'i', 'c', 1, 'a', 0x10, 0, 0, 0,
                                       11, 2, 0, 3, 'S', 'p', 'k', 0, 0x20, 0, 0, 0};
    // Each entry begins with its own length, not counting that byte. For Mic this is 2 for the
    // port number, 1 + 3 for the name, 1 + 1 for the text and 4 for the value, which makes 12; Spk
    // has an empty text and needs 11.
    std::vector<AudioPort> in, out;
    ASSERT_EQ(parseAudioPortAnswer(good, &in, &out), 0u);
    ASSERT_EQ(in.size(), 1u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(in[0].id, 1);
    EXPECT_EQ(in[0].name, "Mic");
    EXPECT_EQ(in[0].text, "a");
    EXPECT_EQ(in[0].value, 0x10u);
    EXPECT_EQ(out[0].name, "Spk");
    EXPECT_EQ(out[0].value, 0x20u);
    struct Case { const char* what; std::vector<uint8_t> bytes; uint32_t rc; };
    // Drops the last two bytes, so the output entry ends inside its value while the input entry
    // before it is still complete.
    std::vector<uint8_t> cut(good.begin(), good.end() - 2);
    std::vector<uint8_t> overlong = good;
    // Only 24 bytes follow this length byte, so 40 points past the end of the answer.
    overlong[6] = 40;  // the first list claims more than there is
    // An info other than 0 is returned unchanged, low byte first: 0B 30 gives 0x300B. Answers
    // whose form is wrong give 45.
    const Case bad[] = {
        {"info", {0x0B, 0x30, 3, 0, 0, 0, 0, 0}, 0x300B},
        {"other function", {0, 0, 4, 0, 0, 0, 0, 0}, 45},
        {"short", {0, 0, 3}, 45},
        {"cut", cut, 45},
        {"overlong", overlong, 45},
    };
    for (const Case& c : bad) {
        std::vector<AudioPort> i2, o2;
        EXPECT_EQ(parseAudioPortAnswer(c.bytes, &i2, &o2), c.rc) << c.what;
        // Both lists must stay empty after a failure. In the "cut" row the Mic entry could be read
        // without trouble, yet it must not be handed out on its own.
        EXPECT_TRUE(i2.empty() && o2.empty()) << c.what;
    }
}

// ---- Locks --------------------------------------------------------------------------------

#ifdef TAVRIX_TEST_HOOKS
// Needs the shortened waits: ZELO32_WAIT_SCALE (set for this test) makes the 10 s contention
// wait 100 ms.
TEST(Locks, ContentionWritesTheRaceLineAndKeepsWaiting) {
    // This thread takes the semaphore first, under an invented file name and line number, so that
    // the waiter is certain to find it taken and the message has a holder to name.
    Semaphore s;
    ASSERT_TRUE(s.acquire(std::chrono::milliseconds(0), "holder.cpp", 7));
    // stderr into a pipe, read until the line comes.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // Keeps the real stderr for later. Once the pipe's original write end is closed, descriptor 2
    // is its only writer in this process.
    const int savedStderr = dup(2);
    dup2(fds[1], 2);
    close(fds[1]);
    setenv("TAVRIX_DEBUG", "stderr", 1);
    // The sink has to be chosen anew after the variable has changed, otherwise the message might
    // go to a target picked earlier and never reach the pipe.
    tavrix::platform::resetDebugSink();
    std::atomic<bool> acquired{false};
    std::thread waiter([&] {
        acquireSemaphore(s, "waiter.cpp", 42);
        acquired = true;
        s.release();
    });
    const std::string line = "Race-Condition: waiter.cpp (42) [holder.cpp (7)]";
    std::string err;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The line may arrive in several pieces and between other output, so everything is collected
    // and searched again each time. The 100 ms poll limit returns control to the loop, and a
    // missing message ends the test after 10 s instead of blocking it in read.
    while (err.find(line) == std::string::npos && std::chrono::steady_clock::now() < until) {
        pollfd p{fds[0], POLLIN, 0};
        char buf[256];
        if (poll(&p, 1, 100) <= 0) continue;
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        err.append(buf, static_cast<std::size_t>(n));
    }
    // Must be read before the release below. At this point the waiter has written its line and
    // should still be waiting; after the release this could no longer be told.
    const bool waitingAfterTheLine = !acquired;
    s.release();
    // The thread uses s and acquired by reference, so it has to end before they do. The checks
    // stand after the join and after stderr is restored, because leaving the test early with a
    // running thread object would terminate the program.
    waiter.join();
    dup2(savedStderr, 2);
    close(savedStderr);
    close(fds[0]);
    unsetenv("TAVRIX_DEBUG");
    tavrix::platform::resetDebugSink();
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_TRUE(waitingAfterTheLine);
    EXPECT_TRUE(acquired);
}
#endif

// ---- Export frame -------------------------------------------------------------------------

class FrameTest : public ::testing::Test {
protected:
    // Lets the exports run without a real start: the library's block refers to the bytes of b_, so
    // values set here are what the exports read. Clearing the bytes after the assignment works
    // because a SharedBlock is only a view of memory. Controller 1 gets channels and capabilities,
    // controller 2 exists with everything 0.
    void SetUp() override {
        lib().shm.block = b_.block;
        std::fill(b_.bytes.begin(), b_.bytes.end(), 0);
        b_.block.setU32(blk::ControllerCount, 2);
        b_.block.setU32(SharedBlock::controllerOffset(1) + blk::CtrlBChannels, 2);
        b_.block.setU32(SharedBlock::controllerOffset(1) + blk::CtrlCapabilities, 0x1234);
        b_.block.setU32(SharedBlock::controllerOffset(1) + blk::CtrlManufacturerByte, 0xFFFFFFFF);
        traceFile_ = dir_.file("trace.txt");
        SetGlobalTrace(8, traceFile_.c_str());
    }
    // The library state is global and outlives the fixture. Tracing stops before the directory
    // with the trace file is removed, and the block is replaced by an empty one before the bytes
    // of b_ are freed.
    void TearDown() override {
        SetGlobalTrace(0, nullptr);
        lib().startupError = kNotStarted;
        lib().shm.block = SharedBlock();
    }
    std::vector<std::string> traceLines() { return zelo32test::TraceLines(traceFile_); }
    // Every export that takes part in the frame, called with handle h.
    struct Export {
        const char* name;
        int32_t (*call)(int32_t h);
    };
    // The position in this table matters: the start-up error test calls the entries in order and
    // compares trace line i with entry i. Exports without a handle parameter ignore h.
    static std::vector<Export> exports() {
        // Static, so that the lambda can use it without a capture; a lambda with a capture would
        // not convert to the plain function pointer in Export.
        static uint16_t led[] = {10, 0};
        return {
            {"ZELO32_GETVERSION", [](int32_t) { return ZELO32_GETVERSION(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }},
            {"ZELO32_INIT", [](int32_t) { return ZELO32_INIT(nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0); }},
            {"ZELO32_FREE", [](int32_t) { return ZELO32_FREE(); }},
            {"ZELO32_REGISTER", [](int32_t) { int32_t h = 0; return ZELO32_REGISTER(&h, 1, "x", "y", 0, 0, 0, 0); }},
            {"ZELO32_RELEASE", [](int32_t h) { return ZELO32_RELEASE(h); }},
            {"ZELO32_GETCAPS", [](int32_t) { return ZELO32_GETCAPS(1, nullptr, nullptr, nullptr); }},
            {"ZELO32_GETCAPS2", [](int32_t) { return ZELO32_GETCAPS2(1, nullptr, nullptr, nullptr, nullptr); }},
            {"ZELO32_TRACE", [](int32_t h) { return ZELO32_TRACE(h, 8, nullptr); }},
            {"ZELO32_STARTUP_NULL", [](int32_t h) { return ZELO32_STARTUP_NULL(h, 0, 0, "01"); }},
            {"ZELO32_SET_NUMBERS", [](int32_t h) { return ZELO32_SET_NUMBERS(h, "1\0", 0x81, 0); }},
            {"ZELO32_SET_DISPLAY", [](int32_t h) { return ZELO32_SET_DISPLAY(h, "x", 0); }},
            {"ZELO32_CONNECT_SOUNDPORTS", [](int32_t h) { return ZELO32_CONNECT_SOUNDPORTS(h, 1, 2, 0, 0); }},
            {"ZELO32_ENUM_SOUNDPORTS", [](int32_t) { return ZELO32_ENUM_SOUNDPORTS(nullptr); }},
            {"ZELO32_WATCHDOG", [](int32_t) { return ZELO32_WATCHDOG(0); }},
            {"ZELO32_WATCHDOG2", [](int32_t) { return ZELO32_WATCHDOG2(0); }},
            {"ZELO32_TRIGGER_LED", [](int32_t) { return ZELO32_TRIGGER_LED(led, 0); }},
        };
    }
    BlockBuffer b_;
    TempDir dir_;
    std::string traceFile_;
};

// The start-up check has to come before any use of the arguments, since many of them are null
// here. The trace line shows empty parentheses and the error as two hexadecimal digits.
TEST_F(FrameTest, EveryExportReturnsTheStartupErrorTracedWithoutHandle) {
    lib().startupError = 9;
    for (const Export& e : exports()) EXPECT_EQ(e.call(7), 9) << e.name;
    EXPECT_EQ(ZELO32_TRACELINE(7, 8, nullptr), 9);
    EXPECT_EQ(ZELO32_COMMENT(7, "hi"), 9);
    auto lines = traceLines();
    // One line for each table entry and two more for the separate calls to TRACELINE and COMMENT.
    // Of these two only the last is compared, and it keeps its text even on an error.
    ASSERT_EQ(lines.size(), exports().size() + 2);
    for (size_t i = 0; i < exports().size(); ++i)
        EXPECT_EQ(lines[i], std::string("APPL-> ") + exports()[i].name + "(): 0x09");
    EXPECT_EQ(lines.back(), "APPL-> ZELO32_COMMENT(hi): 0x09");
    // The binding checks and the kind check run without start-up.
    int32_t out = 0;
    EXPECT_EQ(ZELO32_TEST32(-5, &out), -5);
    EXPECT_EQ(out, -5);
    uint32_t words[2] = {};
    // The first argument is the low half and the second the high half: 1 and 2 give 2 * 2^32 + 1.
    // The words come back in the same order.
    EXPECT_EQ(ZELO32_TEST64(1, 2, words), 2 * (int64_t{1} << 32) + 1);
    EXPECT_EQ(words[0], 1u);
    EXPECT_EQ(words[1], 2u);
    EXPECT_EQ(ZELO32_VERSION_CAN_RUN("Tavrix"), 0);
    // The count has not changed, so the calls since the last reading wrote no trace lines.
    EXPECT_EQ(traceLines().size(), lines.size());
}

TEST_F(FrameTest, HandlesOfNoInstanceGiveOne) {
    lib().startupError = 0;
    const std::vector<std::string> withHandle = {"ZELO32_RELEASE", "ZELO32_STARTUP_NULL",
                                                 "ZELO32_SET_NUMBERS", "ZELO32_SET_DISPLAY",
                                                 "ZELO32_CONNECT_SOUNDPORTS"};
    // One negative handle and one positive handle that belongs to no instance. Both have to be
    // refused with 1 before a record is looked at.
    for (int32_t h : {-1, 0x7777}) {
        for (const Export& e : exports()) {
            if (std::find(withHandle.begin(), withHandle.end(), e.name) == withHandle.end()) continue;
            EXPECT_EQ(e.call(h), 1) << e.name << " " << h;
        }
    }
    auto lines = traceLines();
    // Five exports with two handles each give ten lines, so each refusal is traced exactly once.
    EXPECT_EQ(lines.size(), 2 * withHandle.size());
    EXPECT_EQ(lines[0], "APPL-> ZELO32_RELEASE(): 0x01");
    // TRACELINE refuses silently; COMMENT does not look the handle up.
    EXPECT_EQ(ZELO32_TRACELINE(0x7777, 8, nullptr), 1);
    // The character 0x01 cannot be printed and appears as a dot in the trace, which keeps a
    // comment on one readable line.
    EXPECT_EQ(ZELO32_COMMENT(0x7777, "a\x01z"), 0);
    lines = traceLines();
    EXPECT_EQ(lines.back(), "APPL-> ZELO32_COMMENT(a.z): 0x00");
}

TEST_F(FrameTest, TraceWithAHandleOfNoInstanceStillSetsTheTrace) {
    lib().startupError = 0;
    for (int32_t h : {-1, 0x7777}) {
        // Clears the mask before each round, so the 8 found afterwards must come from this call
        // and not from SetUp or the previous handle.
        SetGlobalTrace(0, nullptr);
        EXPECT_EQ(ZELO32_TRACE(h, 8, traceFile_.c_str()), 0) << h;
        EXPECT_EQ(GlobalTraceMask(), 8u) << h;
    }
    auto lines = traceLines();
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 tests only whether the line begins this way; what follows the bracket
    // is left open.
    EXPECT_EQ(lines.back().rfind("APPL-> ZELO32_TRACE(8): 0x00   [", 0), 0u) << lines.back();
}

TEST(ListTexts, EachTextUpToTheMaximumAndTheFirstRefusal) {
    struct Seen {
        std::vector<std::string> texts;
        int32_t refuseAt = -1;
    };
    // The visitor records index and text, then accepts with 0 or refuses with 40 plus the index.
    // Adding the index shows that the refusal value itself is passed back to the caller.
    auto visit = [](void* context, uint32_t index, const char* text) -> int32_t {
        Seen& s = *static_cast<Seen*>(context);
        s.texts.push_back(std::to_string(index) + ":" + text);
        return static_cast<int32_t>(index) == s.refuseAt ? 40 + static_cast<int32_t>(index) : 0;
    };
    struct Row {
        std::string list;  // texts separated by '|', the end marker added
        uint32_t max;
        int32_t refuseAt;
        int32_t result;
        uint32_t index;
        std::vector<std::string> seen;
    };
    // The index reported depends on why the walk ends. At the end of the list it is that of the
    // last text, 2 for three texts; at the maximum it is the maximum itself, so a limit of 2 gives
    // 2 though only texts 0 and 1 were visited; after a refusal it is that of the refused text. An
    // empty list gives 0.
    const Row rows[] = {
        {"", 5, -1, 0, 0, {}},
        {"a", 5, -1, 0, 0, {"0:a"}},
        {"a|bb|c", 5, -1, 0, 2, {"0:a", "1:bb", "2:c"}},
        {"a|bb|c", 3, -1, 0, 2, {"0:a", "1:bb", "2:c"}},
        {"a|bb|c", 2, -1, 0, 2, {"0:a", "1:bb"}},
        {"a|bb|c", 0, -1, 0, 0, {}},
        {"a|bb|c", 5, 1, 41, 1, {"0:a", "1:bb"}},
        {"a|bb|c", 5, 0, 40, 0, {"0:a"}},
    };
    for (const Row& r : rows) {
        std::string list = r.list;
        for (char& c : list)
            if (c == '|') c = '\0';
        // The first zero ends the last text and the second forms the empty text that ends the
        // list. For an empty row the list consists of these two zeros alone.
        list.push_back('\0');
        list.push_back('\0');
        Seen seen;
        seen.refuseAt = r.refuseAt;
        uint32_t index = 99;
        EXPECT_EQ(ForEachListText(&seen, list.data(), visit, r.max, &index), r.result) << r.list << " " << r.max;
        EXPECT_EQ(index, r.index) << r.list << " " << r.max;
        EXPECT_EQ(seen.texts, r.seen) << r.list << " " << r.max;
    }
}

TEST_F(FrameTest, RangeChecks) {
    lib().startupError = 0;
    int32_t count = -1, channels = -1, manu = 0;
    uint32_t caps = 99;
    // Controller 0 asks only for the number of controllers, so the other outputs may be null.
    EXPECT_EQ(ZELO32_GETCAPS(0, &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ZELO32_GETCAPS2(1, &count, &channels, &caps, &manu), 0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(caps, 0x1234u);
    // The block holds 0xFFFFFFFF, which comes out as -1 in the signed result.
    EXPECT_EQ(manu, -1);
    // With two controllers, 3 is the first number past the end. The outputs are set to 7 before
    // each call to show that a refusal clears them, so a caller who ignores the 15 does not go on
    // with old values.
    for (int32_t c : {3, 33, -1}) {
        channels = caps = 7;
        EXPECT_EQ(ZELO32_GETCAPS(c, &count, &channels, &caps), 15) << c;
        EXPECT_EQ(channels, 0);
        EXPECT_EQ(caps, 0u);
    }
    int32_t handle = 5;
    EXPECT_EQ(ZELO32_REGISTER(&handle, 33, "x", nullptr, 0, 0, 0, 0), 15);
    EXPECT_EQ(ZELO32_REGISTER(&handle, 3, "x", nullptr, 0, 0, 0, 0), 15);
    int32_t channelCounts[33] = {};
    EXPECT_EQ(ZELO32_INIT(channelCounts, 33, "Tavrix", "", 0, 0, 0, 0, 4, 0, 4), 15);
    // Slot counts out of range are corrected without an error: -4 becomes 0 and 9999 becomes 512.
    // The trace line expected below shows the corrected counts, 0x0 and 0x200.
    EXPECT_EQ(ZELO32_INIT(channelCounts, 2, "Tavrix", "", 0, 0, 0, 0, -4, 0, 9999), 0);
    EXPECT_EQ(lib().asrSlotCount, 0u);
    EXPECT_EQ(lib().ttsSlotCount, 512u);
    auto lines = traceLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "APPL-> ZELO32_GETCAPS(0 -> 2): 0x00"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "APPL-> ZELO32_GETCAPS2(1 -> 2 1234): 0x00"), lines.end());
    // Controller numbers are traced in hexadecimal, so 33 appears as 21.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "APPL-> ZELO32_GETCAPS(21): 0x0f"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "APPL-> ZELO32_REGISTER(0x21): 0x0f"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "APPL-> ZELO32_INIT(2,0,\"Tavrix\",\"\",0x0,0x0,0x0,0x200): 0"),
              lines.end());
}

TEST_F(FrameTest, HuntLineTakesTheOwnControllerThenTheFirstFree) {
    b_.block.setU32(blk::ControllerCount, 3);
    struct Case {
        const char* what;
        uint32_t own;
        uint32_t inUse[3];
        uint32_t channels[3];
        uint32_t excluded;
        const char* huntlock;
        uint32_t expected;
    };
    // Bit n - 1 of a mask stands for controller n: excluded 0x2 rules out controller 2, and hunt
    // lock 3 rules out 1 and 2 and leaves 3. Bits above the existing controllers have no effect.
    // If no controller has a free channel, the instance keeps its own, as "all full" shows. A
    // controller without channels counts as full.
    const Case cases[] = {
        {"own has room", 2, {0, 0, 0}, {2, 2, 2}, 0, "", 2},
        {"own full", 2, {0, 2, 0}, {2, 2, 2}, 0, "", 1},
        {"own excluded", 2, {0, 0, 0}, {2, 2, 2}, 0x2, "", 1},
        {"hunt lock", 1, {0, 0, 0}, {2, 2, 2}, 0, "3", 3},
        {"locked high bits ignored", 1, {0, 0, 0}, {2, 2, 2}, 0x10000, "100000000", 1},
        {"all full", 3, {2, 2, 2}, {2, 2, 2}, 0, "", 3},
        {"no channels", 1, {0, 0, 0}, {0, 0, 1}, 0, "", 3},
    };
    // Slot 0 is used directly, without registering an instance, because only its controller field
    // matters here. The field is set back to 0 at the end, since the record outlives the test.
    InstanceRecord& r = instanceAt(0);
    for (const Case& c : cases) {
        for (uint32_t n = 1; n <= 3; ++n) {
            b_.block.setU32(SharedBlock::controllerOffset(n) + blk::CtrlBChannels, c.channels[n - 1]);
            b_.block.bChannelsInUse(n).store(c.inUse[n - 1]);
        }
        // The leading zero lets an empty text parse as 0; stoull throws when it finds no digits.
        b_.block.setU64(blk::HUNTLOCK, std::stoull(std::string("0") + c.huntlock, nullptr, 16));
        r.controller = c.own;
        EXPECT_EQ(selectHuntLine(0, c.excluded), c.expected) << c.what;
    }
    r.controller = 0;
}

// ---- Watchdog -----------------------------------------------------------------------------

class FakeWatchdog : public WatchdogDevice {
public:
    bool exists() override { return true; }
    uint32_t arm(uint32_t t) override { calls.push_back("arm " + std::to_string(t)); armed = true; return 0; }
    // Fails like a write to a closed descriptor until arm has been called, which lets the command
    // test see whether the order of commands matters.
    uint32_t keepAlive() override { calls.push_back("keepalive"); return armed ? 0 : EBADF; }
    uint32_t stop() override { calls.push_back("stop"); armed = false; return 0; }
    std::vector<std::string> calls;
    bool armed = false;
};

// Command 0 only asks whether a device is present, 1 arms it with 20, 2 keeps it alive and 3 stops
// it. Without a device the answer is 36, whatever the command, and the device is not touched. An
// unknown command such as 9 gives 0 and also leaves it alone, so the eight calls reach the device
// only four times.
TEST(Watchdog, CommandTable) {
    FakeWatchdog w;
    EXPECT_EQ(watchdogCommand(nullptr, false, 0), 36u);
    EXPECT_EQ(watchdogCommand(&w, false, 2), 36u);
    EXPECT_EQ(watchdogCommand(&w, true, 0), 0u);
    EXPECT_EQ(watchdogCommand(&w, true, 2), static_cast<uint32_t>(EBADF));  // not armed yet
    EXPECT_EQ(watchdogCommand(&w, true, 1), 0u);
    EXPECT_EQ(watchdogCommand(&w, true, 2), 0u);
    EXPECT_EQ(watchdogCommand(&w, true, 3), 0u);
    EXPECT_EQ(watchdogCommand(&w, true, 9), 0u);
    EXPECT_EQ(w.calls, (std::vector<std::string>{"keepalive", "arm 20", "keepalive", "stop"}));
}

TEST(Watchdog, StartupOnlyLooksForTheDevice) {
    TempDir dir;
    auto missing = makeLinuxWatchdog(dir.file("none"));
    EXPECT_FALSE(missing->exists());
    std::ofstream(dir.file("plain")) << "x";
    EXPECT_FALSE(makeLinuxWatchdog(dir.file("plain"))->exists());  // not a device
    EXPECT_TRUE(makeLinuxWatchdog("/dev/null")->exists());
}

TEST_F(FrameTest, SoundPortsAreEnumeratedInputsFirst) {
    lib().startupError = 0;
    lib().audioIn = {{1, "Mic", "a", 0x10}};
    lib().audioOut = {{2, "Spk", "", 0x20}, {3, "Line", "", 0x30}};
    // Static because the callback is a plain function pointer and cannot capture. For the same
    // reason it is cleared first, as it would keep its entries if the test were repeated in one
    // process.
    static std::vector<std::string> seen;
    seen.clear();
    EXPECT_EQ(ZELO32_ENUM_SOUNDPORTS([](int32_t id, int32_t dir, const char* name, const char*, int32_t value) {
                  seen.push_back(std::to_string(id) + "/" + std::to_string(dir) + "/" + name + "/" + std::to_string(value));
                  return 0;
              }),
              0);
    // The second number is the direction, 0 for inputs and 1 for outputs. Within each direction
    // the order of the library's list is kept.
    EXPECT_EQ(seen, (std::vector<std::string>{"1/0/Mic/16", "2/1/Spk/32", "3/1/Line/48"}));
    lib().audioIn.clear();
    lib().audioOut.clear();
}

TEST_F(FrameTest, Watchdog2WithoutDeviceIs36AndTraced) {
    lib().startupError = 0;
    lib().watchdogPresent = false;
    EXPECT_EQ(ZELO32_WATCHDOG2(0), 36);
    // The library takes ownership of the fake, and the presence flag is set separately because the
    // command looks at both. Both are undone at the end so that later tests find no device.
    lib().watchdog = std::make_unique<FakeWatchdog>();
    lib().watchdogPresent = true;
    EXPECT_EQ(ZELO32_WATCHDOG2(1), 0);
    EXPECT_EQ(ZELO32_WATCHDOG2(2), 0);  // a successful trigger writes no line
    EXPECT_EQ(ZELO32_WATCHDOG2(3), 0);
    lib().watchdog.reset();
    lib().watchdogPresent = false;
    EXPECT_EQ(traceLines(), (std::vector<std::string>{"APPL-> ZELO32_WATCHDOG2(0): 0x24",
                                                      "APPL-> ZELO32_WATCHDOG2(1): 0x00",
                                                      "APPL-> ZELO32_WATCHDOG2(3): 0x00"}));
}

// ---- Blink thread -------------------------------------------------------------------------

TEST(LedBlinker, OneThreadAndANewListReplacesTheOld) {
    LedBlinker led;
    // 80 entries before the terminating 0 are more than the blinker takes: start returns the
    // number accepted, here 65.
    std::vector<uint16_t> longList(80, 1);
    longList.push_back(0);
    EXPECT_EQ(led.start(longList.data()), 65);
    const uint16_t shorter[] = {2, 3, 0};
    EXPECT_EQ(led.start(shorter), 2);
    // The new list replaces the old one completely, and the thread that is already running goes on
    // with it, so the thread count stays at 1.
    EXPECT_EQ(led.durations(), (std::vector<uint16_t>{2, 3}));
    EXPECT_EQ(led.threadsStarted(), 1);
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Waits for actual progress instead of a fixed time, so a slow machine does not fail the test;
    // the 5 s limit only ends the wait if the thread does not move.
    while (led.stepsTaken() < 3 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(led.stepsTaken(), 3u);
    // stop ends the blinking but keeps the thread for the next list, which is why the count is
    // still 1 after the start below. Only shutdown is meant to finish it, so it comes last, before
    // led is destroyed.
    led.stop();
    const uint16_t again[] = {1, 0};
    EXPECT_EQ(led.start(again), 1);
    EXPECT_EQ(led.threadsStarted(), 1);
    led.shutdown();
}

}  // namespace
