// The pppd dial-up backend against stand-in pon/poff programs. The stand-in pon writes the
// link file pppd would write, naming the loopback interface, so the link is "up" at once.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "moRas.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::runtime::test {
namespace {

// Drives the dial-up calls through the pppd backend, with shell scripts in a temporary directory
// in place of pon and poff. SetUp writes the scripts, two peer files and the settings; a test may
// change the settings and then calls Use to install the backend, which TearDown removes. Dial
// notifications reach gEvents through RecordNotify, and Event waits for them there. The scripts
// log their arguments and create or delete the link file, so a test can check both what was run
// and what the backend made of it.
struct DialEvent {
    HRASCONN connection;
    uint32_t message, state, error;
};

// What the dial notifier saw (a plain function cannot carry a test object).
struct Events {
    std::mutex mu;
    std::condition_variable cv;
    std::vector<DialEvent> seen;
} gEvents;

// May run on another thread than the test, hence the lock and the wake-up for Event. The last
// argument is dropped.
void RecordNotify(HRASCONN connection, uint32_t message, uint32_t state, uint32_t error, uint32_t) {
    std::lock_guard lock(gEvents.mu);
    gEvents.seen.push_back({connection, message, state, error});
    gEvents.cv.notify_all();
}

class PppdTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            std::lock_guard lock(gEvents.mu);
            // gEvents is global and outlives the fixture; without this, Event(0) could return a
            // notification of an earlier test.
            gEvents.seen.clear();
        }
        std::filesystem::create_directories(dir_.path() / "peers");
        std::filesystem::create_directories(dir_.path() / "run");
        WriteFile(dir_ / "peers/isp", "user x\n");
        WriteFile(dir_ / "peers/work-2.line", "user y\n");
        // Logs its arguments, then looks for the marker files: pon.fail makes it exit with 1,
        // pon.silent makes it succeed without a link. Otherwise "isp" creates run/ppp-isp.pid
        // holding a process number and the interface lo. The quotes close around $1 so that the
        // shell expands it.
        Script("pon", "echo \"$@\" >> '" + dir_ / "pon.args" + "'\n" +
                          "[ -e '" + dir_ / "pon.fail" + "' ] && exit 1\n" +
                          "[ -e '" + dir_ / "pon.silent" + "' ] && exit 0\n" +
                          "printf '4242\\nlo\\n' > '" + dir_ / "run" + "/ppp-'\"$1\"'.pid'\n");
        // Deletes the link file, which is how the link goes down here.
        Script("poff", "echo \"$@\" >> '" + dir_ / "poff.args" + "'\n" +
                           "rm -f '" + dir_ / "run" + "/ppp-'\"$1\"'.pid'\n");
        settings_.PonProgram = dir_ / "pon";
        settings_.PoffProgram = dir_ / "poff";
        settings_.PeersDir = dir_ / "peers";
        settings_.RunDir = dir_ / "run";
        // Shorter than the 60 seconds Event waits, so a dial that runs into this limit can still
        // deliver its notification.
        settings_.ConnectTimeout = std::chrono::milliseconds(30000);
    }
    void TearDown() override { SetRasBackend(nullptr); }

    // The execute bit is needed because the backend is given the path of the script as a program.
    void Script(const std::string& name, const std::string& body) {
        WriteFile(dir_ / name, "#!/bin/sh\n" + body);
        ::chmod((dir_ / name).c_str(), 0700);
    }
    // Separate from SetUp so that a test can change settings_ first.
    void Use() { SetRasBackend(MakePppdBackend(settings_)); }

    // Builds a dial record: the size in bytes 0 and 1, low byte first, and the entry name from
    // byte 4, cut at 256 bytes. The rest is zero, which also ends the name.
    static std::array<uint8_t, kRasDialParamsSize> Params(const std::string& entry) {
        std::array<uint8_t, kRasDialParamsSize> p{};
        p[0] = kRasDialParamsSize & 0xFF;
        p[1] = kRasDialParamsSize >> 8;
        std::memcpy(p.data() + 4, entry.data(), std::min<size_t>(entry.size(), 256));
        return p;
    }
    // Waits for the n-th notification.
    DialEvent Event(size_t n) {
        std::unique_lock lock(gEvents.mu);
        // n counts from 0, so Event(1) needs two notifications. On a timeout the test is marked as
        // failed and gets a zeroed event instead of an access past the end.
        const bool got = gEvents.cv.wait_for(lock, std::chrono::seconds(60),
                                             [&] { return gEvents.seen.size() > n; });
        EXPECT_TRUE(got) << "no notification " << n;
        return got ? gEvents.seen[n] : DialEvent{};
    }
    struct Conn {
        HRASCONN handle;
        std::string name, device;
    };
    // Offers room for four records and puts the record size into the first, low byte first. Each
    // record is read at fixed offsets: handle at 4, name at 8, device at 282. An error gives an
    // empty list, with the code in *result if asked for.
    std::vector<Conn> Connections(uint32_t* result = nullptr) {
        std::array<uint8_t, 4 * kRasConnSize> buf{};
        buf[0] = kRasConnSize & 0xFF;
        buf[1] = kRasConnSize >> 8;
        uint32_t size = buf.size(), count = 99;
        const uint32_t r = RasEnumConnections(buf.data(), &size, &count);
        if (result != nullptr) *result = r;
        std::vector<Conn> out;
        if (r != 0) return out;
        EXPECT_EQ(size, count * kRasConnSize);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = buf.data() + i * kRasConnSize;
            HRASCONN h;
            std::memcpy(&h, e + 4, 4);
            out.push_back({h, reinterpret_cast<const char*>(e + 8),
                           reinterpret_cast<const char*>(e + 282)});
        }
        return out;
    }

    TempDir dir_;
    tPppdSettings settings_;
};

TEST_F(PppdTest, DialReportsTheConnectionWhichIsListedProjectedAndHungUp) {
    Use();
    EXPECT_TRUE(RasAvailable());
    auto params = Params("isp");
    HRASCONN conn = 0;
    ASSERT_EQ(RasDial(nullptr, nullptr, params.data(), 1, reinterpret_cast<void*>(&RecordNotify), &conn), 0u);
    EXPECT_NE(conn, 0u);
    EXPECT_EQ(Event(0).state, 0u);
    const DialEvent up = Event(1);
    EXPECT_EQ(up.connection, conn);
    EXPECT_EQ(up.state, kRasConnected);
    EXPECT_EQ(up.error, 0u);
    EXPECT_EQ(ReadFile(dir_ / "pon.args"), "isp linkname isp\n");

    const auto conns = Connections();
    ASSERT_EQ(conns.size(), 1u);
    EXPECT_EQ(conns[0].handle, conn);
    EXPECT_EQ(conns[0].name, "isp");
    EXPECT_EQ(conns[0].device, "lo");

    std::array<uint8_t, kRasPppIpSize> ip{};
    ip[0] = kRasPppIpSize;
    uint32_t size = ip.size();
    ASSERT_EQ(RasGetProjectionInfo(conn, kRasProjectionPppIp, ip.data(), &size), 0u);
    // The address text starts at byte 8; it is that of the loopback interface named in the link
    // file.
    EXPECT_STREQ(reinterpret_cast<const char*>(ip.data() + 8), "127.0.0.1");

    EXPECT_EQ(RasHangUp(conn), 0u);
    EXPECT_EQ(ReadFile(dir_ / "poff.args"), "isp\n");
    EXPECT_TRUE(Connections().empty());
    // The first hang-up ended the handle, so the second one is refused.
    EXPECT_EQ(RasHangUp(conn), 6u);
}

TEST_F(PppdTest, DialWithoutNotifierReturnsOnceTheLinkIsUp) {
    Use();
    auto params = Params("work-2.line");
    HRASCONN conn = 0;
    EXPECT_EQ(RasDial(nullptr, nullptr, params.data(), 0, nullptr, &conn), 0u);
    ASSERT_EQ(Connections().size(), 1u);
    EXPECT_EQ(Connections()[0].handle, conn);
    // Dialling a connected entry again gives the same connection without a second pppd.
    HRASCONN again = 0;
    EXPECT_EQ(RasDial(nullptr, nullptr, params.data(), 0, nullptr, &again), 0u);
    EXPECT_EQ(again, conn);
    // The script appends to this file, so a second run of pon would have added a second line.
    EXPECT_EQ(ReadFile(dir_ / "pon.args"), "work-2.line linkname work-2.line\n");
}

TEST_F(PppdTest, NamesThatAreNotPeerFilesAreNotFoundAndNothingRuns) {
    WriteFile(dir_ / "outside", "");
    WriteFile(dir_ / "peers/.hidden", "");
    std::filesystem::create_directories(dir_.path() / "peers/sub");
    WriteFile(dir_ / "peers/sub/x", "");
    Use();
    // Some of these files do exist, such as ../outside, sub/x and .hidden, so their refusal must
    // come from the form of the name and not from a missing file.
    for (const char* name : {"../outside", "sub/x", ".hidden", "", "nosuch", "a b", "sub",
                             "isp;reboot", "-isp"}) {
        SCOPED_TRACE(name);
        auto params = Params(name);
        HRASCONN conn = 0;
        EXPECT_EQ(RasDial(nullptr, nullptr, params.data(), 0, nullptr, &conn), 623u);
        int32_t password = 7;
        EXPECT_EQ(RasGetEntryDialParams(nullptr, params.data(), &password), 623u);
    }
    // Logging is the first thing the script does, so a missing log proves that pon was never
    // started.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "pon.args"));
}

TEST_F(PppdTest, FailuresOfTheLinkAreReported) {
    struct Case {
        const char* what;
        const char* marker;
        uint32_t error;
    };
    // The silent case waits out the whole limit, once for each dial, so it is kept short.
    settings_.ConnectTimeout = std::chrono::milliseconds(300);
    Use();
    size_t n = 0;
    // n runs on across both cases: the first uses notifications 0 and 1, the second 2 and 3. The
    // dial without a notifier adds none.
    for (const Case& c : {Case{"pon fails", "pon.fail", 633}, Case{"no link", "pon.silent", 678}}) {
        SCOPED_TRACE(c.what);
        WriteFile(dir_ / c.marker, "");
        auto params = Params("isp");
        HRASCONN conn = 0;
        EXPECT_EQ(RasDial(nullptr, nullptr, params.data(), 0, nullptr, &conn), c.error);
        ASSERT_EQ(RasDial(nullptr, nullptr, params.data(), 1, reinterpret_cast<void*>(&RecordNotify), &conn), 0u);
        EXPECT_EQ(Event(n++).state, 0u);
        EXPECT_EQ(Event(n++).error, c.error);
        // A dial that failed after returning its handle still has to be hung up, and that
        // succeeds.
        EXPECT_EQ(RasHangUp(conn), 0u);
        // pon looks for pon.fail first, so leaving it behind would make the second case fail with
        // the wrong error.
        std::filesystem::remove(dir_ / c.marker);
    }
}

TEST_F(PppdTest, RecordSizesAreChecked) {
    Use();
    // The bad size fields.
    std::array<uint8_t, kRasDialParamsSize> params{};
    HRASCONN conn = 0;
    EXPECT_EQ(RasDial(nullptr, nullptr, params.data(), 0, nullptr, &conn), 632u);
    EXPECT_EQ(RasGetEntryDialParams(nullptr, params.data(), nullptr), 632u);
    std::array<uint8_t, 2 * kRasConnSize> conns{};
    uint32_t size = conns.size(), count = 0;
    EXPECT_EQ(RasEnumConnections(conns.data(), &size, &count), 632u);

    // Two links and room for one: the size needed.
    for (const char* entry : {"isp", "work-2.line"}) {
        auto p = Params(entry);
        ASSERT_EQ(RasDial(nullptr, nullptr, p.data(), 0, nullptr, &conn), 0u);
    }
    conns[0] = kRasConnSize & 0xFF;
    conns[1] = kRasConnSize >> 8;
    // Claims room for one record although the buffer holds two. The call puts the needed size into
    // the same variable, so the repeat below succeeds.
    size = kRasConnSize;
    EXPECT_EQ(RasEnumConnections(conns.data(), &size, &count), 603u);
    EXPECT_EQ(size, 2 * kRasConnSize);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(RasEnumConnections(conns.data(), &size, &count), 0u);

    std::array<uint8_t, kRasPppIpSize> ip{};
    size = ip.size();
    EXPECT_EQ(RasGetProjectionInfo(conn, kRasProjectionPppIp, ip.data(), &size), 632u);
    size = 8;
    EXPECT_EQ(RasGetProjectionInfo(conn, kRasProjectionPppIp, ip.data(), &size), 603u);
    EXPECT_EQ(size, kRasPppIpSize);
    EXPECT_EQ(RasGetProjectionInfo(conn, 0x803F, ip.data(), &size), 731u);
    EXPECT_EQ(RasGetProjectionInfo(conn + 100, kRasProjectionPppIp, ip.data(), &size), 6u);

    // Dial parameters carry no password.
    auto p = Params("isp");
    // Fills the password field with junk to prove that the call clears it while the entry name
    // stays.
    std::memset(p.data() + 776, 'p', 10);
    int32_t password = 7;
    EXPECT_EQ(RasGetEntryDialParams(nullptr, p.data(), &password), 0u);
    EXPECT_EQ(password, 0);
    EXPECT_EQ(p[776], 0);
    EXPECT_STREQ(reinterpret_cast<const char*>(p.data() + 4), "isp");
}

TEST_F(PppdTest, ErrorTexts) {
    Use();
    char text[100];
    EXPECT_EQ(RasGetErrorString(623, text, sizeof text), 0u);
    EXPECT_STREQ(text, "The phone-book entry cannot be found.");
    // A number without a text of its own gets a general sentence that contains it.
    EXPECT_EQ(RasGetErrorString(9999, text, sizeof text), 0u);
    EXPECT_STREQ(text, "Dial-up error 9999.");
    EXPECT_EQ(RasGetErrorString(623, text, 5), 603u);
}

TEST_F(PppdTest, TheMachineStoreChoosesTheBackend) {
    ::setenv("TAVRIX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
    ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
    // Drops the current instance so that the next use opens the stores named by the variables
    // above.
    platform::Registry::reset();
    BindRasApi();
    EXPECT_FALSE(RasAvailable());
    ASSERT_TRUE(platform::Registry::instance()
                    .setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\DialUp",
                               "Backend", "pppd")
                    .ok());
    // Storing the value does not switch the backend by itself; the choice is made when BindRasApi
    // runs.
    BindRasApi();
    EXPECT_TRUE(RasAvailable());
    platform::Registry::reset();
}

}  // namespace
}  // namespace tavrix::runtime::test
