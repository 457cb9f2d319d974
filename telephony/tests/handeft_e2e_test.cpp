// File transfer between two instances of the library over a loopback data call of the
// simulated exchange: one is the client, the other answers as server through its callbacks.
#include <fmt/format.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>

#include "SmallFileSystem.h"
#include "core/SetupLibrary.h"
#include "zelo32_inprocess_fixture.h"

namespace {

using namespace zelo32test;

// Two registrations in one process play client and server, and their callbacks push text lines
// into a recorder that the tests wait on with next. SetUp registers both, installs the callbacks
// and brings up the call; most tests then run associate before asking for files. A file request
// returns as soon as it is accepted or refused, while the end of a transfer arrives later through
// onComplete. The callbacks are free functions, so they share the globals below, which SetUp
// resets for each test. The last test puts ScriptedPeer in the server's place.
constexpr uintptr_t kClient = 1, kServer = 2;
// Points at the running test's events. It must be set before any handle is registered, since the
// callbacks use it without a check.
EventRecorder* recorder = nullptr;
// Written in SetUp before the handles exist; the callbacks only read it, so it needs no lock.
std::string serverDir;
std::atomic<int32_t> serverAnswer{0};      // what the server's request callbacks return
std::atomic<int> dirCalls{0};
// The pointer is atomic because a test sets it while callbacks on another thread may read it. Null
// lets requests through at once.
std::atomic<const std::shared_future<void>*> gate{nullptr};  // holds the server's get callback when set

const char* who(uintptr_t user) { return user == kClient ? "c" : "s"; }

// The offer is only noted here; SetUp accepts the call afterwards from the test's own thread.
int32_t onOffer(int32_t, int32_t, const char*, const char*, const char*, const char*, const char*, const void*,
                uintptr_t) {
    recorder->push("s offer");
    return 0;
}
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t user) {
    recorder->push(fmt::format("{} active mode={}", who(user), mode));
    return 0;
}
// In these transfers kind 5 is reported on the side that receives the file and kind 4 on the side
// that sends it.
int32_t onComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t user) {
    recorder->push(fmt::format("{} complete {} kind={}", who(user), result, kind));
    return 0;
}
int32_t onDisconnect(int32_t, int32_t reason, const void*, int32_t, uintptr_t user) {
    recorder->push(fmt::format("{} disconnect {}", who(user), reason));
    return 0;
}
int32_t onConnect(int32_t, int32_t* flags, char* a, char* b, char* k, uintptr_t) {
    // The buffers carry the caller's texts in and the server's answers out, so they are recorded
    // before being overwritten.
    recorder->push(fmt::format("s connect {} {} {} {}", a, b, k, *flags));
    std::strcpy(a, "SERVER-A");
    std::strcpy(k, "SERVER-K");
    *flags |= 4;
    return 0;
}
// The server serves its own folder: names are taken there.
void inFolder(char* name) {
    // The full path is built in a separate string first, because name is both source and
    // destination and snprintf must not read what it is writing.
    const std::string local = serverDir + "/" + name;
    std::snprintf(name, ZELO32_EFT_NAME_SIZE, "%s", local.c_str());
}
int32_t onGetFile(int32_t, char* name, int32_t*, uintptr_t) {
    // A copy of the gate is taken before the test hears of this request, so it may end then.
    std::shared_future<void> held;
    if (const std::shared_future<void>* g = gate.load()) held = *g;
    recorder->push(fmt::format("s get {}", name));
    // The wait comes after the request is recorded, so a test can see that the callback was
    // entered while it is still held.
    if (held.valid()) held.wait();
    inFolder(name);
    // The path is rewritten even for a refusal; a nonzero answer is what reaches the client as its
    // diagnostic.
    return serverAnswer;
}
int32_t onSendFile(int32_t, char* name, int32_t*, uintptr_t) {
    recorder->push(fmt::format("s send {}", name));
    inFolder(name);
    return serverAnswer;
}
// The callback only maps the name and decides. The library deletes the file itself once this
// returns 0, and renaming works the same way.
int32_t onDelete(int32_t, char* name, int32_t*, uintptr_t) {
    recorder->push(fmt::format("s delete {}", name));
    inFolder(name);
    return serverAnswer;
}
int32_t onRename(int32_t, char* from, char* to, int32_t*, uintptr_t) {
    recorder->push(fmt::format("s rename {} {}", from, to));
    inFolder(from);
    inFolder(to);
    return serverAnswer;
}
int32_t onGetDir(int32_t, char* pattern, int32_t* extended, uintptr_t) {
    ++dirCalls;
    recorder->push(fmt::format("s dir {} {}", pattern, *extended));
    // The pattern is replaced by the path of a prepared listing, whose rows the library then
    // converts to the form the client asked for.
    std::snprintf(pattern, ZELO32_EFT_NAME_SIZE, "%s/listing.txt", serverDir.c_str());
    return serverAnswer;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
void writeFile(const std::string& path, const std::string& data) {
    // The temporary stream is closed at the end of the statement. The data is therefore on disk
    // before a test sets the file's time, which a later write would change.
    std::ofstream(path, std::ios::binary) << data;
}

class EftTest : public ::testing::Test {
public:
    static void SetUpTestSuite() {
        // The second line has the number 200, which SetUp dials to reach the server.
        StartInProcessLibrary("eft", json::array({bri(), bri({{"numbers", {"200"}}})}), dir, exchange);
        const char* before = std::getenv("TMPDIR");
        // The value is copied because setenv may invalidate the pointer getenv returned; an unset
        // variable is remembered as such.
        tmpdirBefore = before ? std::optional<std::string>(before) : std::nullopt;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    static void TearDownTestSuite() {
        // The folder goes with the suite: a repeated run makes its own in the one before.
        if (tmpdirBefore) setenv("TMPDIR", tmpdirBefore->c_str(), 1);
        else unsetenv("TMPDIR");
        StopInProcessLibrary(dir, exchange);
    }
    void SetUp() override {
        // The suite set-up may have failed to start the exchange; each test then stops here
        // instead of using a null pointer.
        ASSERT_NE(exchange, nullptr);
        recorder = &events;
        serverAnswer = 0;
        dirCalls = 0;
        gate = nullptr;
        work = dir + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        serverDir = work + "/server";
        fs::create_directories(serverDir);
        ASSERT_EQ(ZELO32_REGISTER(&client, 1, "TAVRIX", "", 2048, 7, 0, kClient), 0);
        ASSERT_EQ(ZELO32_REGISTER(&server, 2, "TAVRIX", "", 2048, 7, 0, kServer), 0);
        for (int32_t h : {client, server}) {
            ZELO32_ON_ACTIVE(h, onActive);
            ZELO32_ON_COMPLETE(h, onComplete);
            ZELO32_ON_DISCONNECT(h, onDisconnect);
        }
        // The server's callbacks are in place before the call is made, so no request can find one
        // missing. Tests that want it missing pass null later.
        ZELO32_ON_CONNECT2(server, onOffer, 0x4000000F);
        ZELO32_ON_EFTCONNECT(server, onConnect);
        ZELO32_ON_EFTGETFILE(server, onGetFile);
        ZELO32_ON_EFTSENDFILE(server, onSendFile);
        ZELO32_ON_EFTDELETEFILE(server, onDelete);
        ZELO32_ON_EFTRENAMEFILE(server, onRename);
        ZELO32_ON_EFTGETDIR(server, onGetDir);
        ASSERT_EQ(ZELO32_CONNECT3(client, 4, 3, "200", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr),
                  0);
        ASSERT_EQ(events.next("s offer"), "s offer");
        ASSERT_EQ(ZELO32_ACCEPT(server, 0, 3, nullptr, nullptr, 0, nullptr), 0);
        // Both sides must be active before a test goes on, because file requests without an active
        // call are refused with 10.
        ASSERT_EQ(events.next("s active"), "s active mode=3");
        ASSERT_EQ(events.next("c active"), "c active mode=3");
    }
    void TearDown() override {
        if (client) ZELO32_RELEASE(client);
        if (server) ZELO32_RELEASE(server);
        // The exchange collects protocol violations during the call, so even a test whose own
        // checks pass fails if either side broke the rules.
        EXPECT_TRUE(exchange->Client().Violations().empty()) << exchange->Client().Violations().dump();
        recorder = nullptr;
    }
    void associate() {
        char a[ZELO32_EFT_TEXT_SIZE] = "CLIENT-A", b[ZELO32_EFT_TEXT_SIZE] = "CLIENT-B", k[ZELO32_EFT_TEXT_SIZE] = "";
        int32_t flags = 1;
        // The call takes b before a, while the server's callback receives a before b. A failed
        // ASSERT here ends only this helper, not the calling test.
        ASSERT_EQ(ZELO32_EFTCONNECT(client, b, a, k, &flags), 0);
    }

    static inline std::string dir;
    static inline std::optional<std::string> tmpdirBefore;
    static inline tavrix::sim::ExchangeProcess* exchange = nullptr;
    EventRecorder events;
    std::string work;
    int32_t client = 0, server = 0;
};

TEST_F(EftTest, ConnectExchangesTextsAndNegotiates) {
    char a[ZELO32_EFT_TEXT_SIZE] = "CLIENT-A", b[ZELO32_EFT_TEXT_SIZE] = "CLIENT-B", k[ZELO32_EFT_TEXT_SIZE] = "";
    int32_t flags = 1;
    ASSERT_EQ(ZELO32_EFTCONNECT(client, b, a, k, &flags), 0);
    // The third text is empty, hence the two spaces. The flags arrive as 0 although the client
    // passed 1.
    EXPECT_EQ(events.next("s connect"), "s connect CLIENT-A CLIENT-B  0");  // the server's own options
    EXPECT_STREQ(a, "SERVER-A");
    EXPECT_STREQ(k, "SERVER-K");
    EXPECT_STREQ(b, "");
    EXPECT_EQ(flags & 4, 4);  // the server's option came back through the negotiation
    // The packet layer's NCPIs crossed the loopback call: packet sizes (0x42) and windows
    // (0x43) of the caller's request, answered by the other library.
    const json calls = exchange->Client().Request({{"cmd", "calls"}})["calls"];
    // The exchange lives as long as the suite, so the list may also hold legs of earlier tests.
    for (const auto& leg : calls) {
        const json setup = exchange->Client().Request({{"cmd", "call"}, {"call", leg["call"]}})["setup"];
        // The calling side's parameters are in its request and the called side's in its response.
        const char* key = leg["incoming"].get<bool>() ? "connect_b3_resp" : "connect_b3_req";
        if (!setup.contains(key) || leg["state"].get<int>() == 4) continue;
        const std::string ncpi = setup[key]["ncpi"].get<std::string>();
        // Two hex digits make a byte, so 22 digits are 11 bytes: 0x42 is looked for at byte 5 and
        // 0x43 at byte 8. The length check keeps substr within the string.
        ASSERT_GE(ncpi.size(), 22u) << key;
        EXPECT_EQ(ncpi.substr(8, 4), "0642") << key << " " << ncpi;
        EXPECT_EQ(ncpi.substr(16, 2), "43") << key << " " << ncpi;
    }
}

TEST_F(EftTest, ConnectRefusedWithoutCallbackGives8192Plus72) {
    ZELO32_ON_EFTCONNECT(server, nullptr);
    char a[ZELO32_EFT_TEXT_SIZE] = "", b[ZELO32_EFT_TEXT_SIZE] = "", k[ZELO32_EFT_TEXT_SIZE] = "";
    // The result is 8264. Null is accepted for the flags.
    EXPECT_EQ(ZELO32_EFTCONNECT(client, b, a, k, nullptr), 8192 + 72);
}

TEST_F(EftTest, GetFileOfSeveralBlocksKeepsBytesAndTime) {
    associate();
    std::string data;
    // At 2048 bytes a block, 9000 bytes need at least five. Since 7 and 256 share no factor, every
    // byte value occurs, zero and line ends included.
    for (int i = 0; i < 9000; ++i) data += static_cast<char>(i * 7);
    writeFile(serverDir + "/remote.bin", data);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // an even second
    ASSERT_EQ(utimensat(AT_FDCWD, (serverDir + "/remote.bin").c_str(), times, 0), 0);
    const std::string local = work + "/got.bin";
    int32_t unused = 0;
    // Zero means only that the server agreed; the local file is complete once the client's
    // completion has been seen.
    ASSERT_EQ(ZELO32_EFTGETFILE(client, &unused, "remote.bin", local.c_str()), 0);
    EXPECT_EQ(events.next("s get"), "s get remote.bin");
    EXPECT_EQ(events.next("c complete"), "c complete 0 kind=5");
    EXPECT_EQ(events.next("s complete"), "s complete 0 kind=4");
    EXPECT_EQ(readFile(local), data);
    struct stat st {};
    ASSERT_EQ(stat(local.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1700000000);
}

// A received file the disk takes but cannot hold once flushed (a thin disk out of space): the
// transfer ends with the write error, not as a file received.
TEST_F(EftTest, AFileTheDiskCannotHoldEndsWithWriteError) {
    const std::string folder = work + "/thin";
    fs::create_directories(folder);
    tavrix::testsupport::ThinFileSystem disk(folder);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    associate();
    writeFile(serverDir + "/remote.bin", std::string(9000, 'x'));
    // The space goes only after the source is written, and the source lies outside the thin
    // folder, so just the receiving side runs out.
    disk.Exhaust();
    int32_t unused = 0;
    // The request itself still succeeds, because the failure appears only while the data is being
    // stored; the completion carries it as 33.
    ASSERT_EQ(ZELO32_EFTGETFILE(client, &unused, "remote.bin", (folder + "/got.bin").c_str()), 0);
    EXPECT_EQ(events.next("c complete"), "c complete 33 kind=5");
    (void)events.next("s complete");
}

TEST_F(EftTest, RefusedAndMissingFilesGiveTheServersDiagnostic) {
    associate();
    const std::string local = work + "/never.bin";
    int32_t unused = 0;
    serverAnswer = 99;
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "remote.bin", local.c_str()), 99);
    EXPECT_FALSE(fs::exists(local));  // the local file goes again
    serverAnswer = 0;
    // The server's callback accepts, but there is no file at the mapped path, and the client gets
    // 73. The next name maps to the parent folder, where there is none either.
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "missing.bin", local.c_str()), 73);
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "../escape", local.c_str()), 73);
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "", local.c_str()), 14);
    ZELO32_ON_EFTGETFILE(server, nullptr);
    // Without a callback a file request gives 118, unlike the connect, which gives 8192 + 72.
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "remote.bin", local.c_str()), 118);
}

TEST_F(EftTest, SendFileArrivesWithTheSendersTime) {
    associate();
    const std::string local = work + "/out.txt", data(5000, 'x');
    writeFile(local, data);
    struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, local.c_str(), times, 0), 0);
    int32_t typeD = -1;
    ASSERT_EQ(ZELO32_EFTSENDFILE(client, &typeD, "in.txt", local.c_str()), 0);
    EXPECT_EQ(events.next("s send"), "s send in.txt");
    // The server's completion is awaited before its copy is read, since the sending call may
    // return while blocks are still on their way.
    EXPECT_EQ(events.next("s complete"), "s complete 0 kind=5");
    EXPECT_EQ(events.next("c complete"), "c complete 0 kind=4");
    EXPECT_EQ(readFile(serverDir + "/in.txt"), data);
    struct stat st {};
    ASSERT_EQ(stat((serverDir + "/in.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1600000000);
    EXPECT_EQ(ZELO32_EFTSENDFILE(client, &typeD, "in.txt", (work + "/none").c_str()), 28);
}

TEST_F(EftTest, DeleteAndRenameAcceptedAndRefused) {
    associate();
    writeFile(serverDir + "/a.txt", "a");
    EXPECT_EQ(ZELO32_EFTRENAMEFILE(client, "a.txt", "b.txt"), 0);
    EXPECT_TRUE(fs::exists(serverDir + "/b.txt"));
    EXPECT_EQ(ZELO32_EFTDELETEFILE(client, "b.txt"), 0);
    EXPECT_FALSE(fs::exists(serverDir + "/b.txt"));
    serverAnswer = 55;
    // The file is already gone, yet the answer is the callback's 55: a refusal comes before the
    // file is touched.
    EXPECT_EQ(ZELO32_EFTDELETEFILE(client, "b.txt"), 55);
    EXPECT_EQ(ZELO32_EFTRENAMEFILE(client, "x", "y"), 55);
    EXPECT_EQ(ZELO32_EFTRENAMEFILE(client, "x", nullptr), 14);
    ZELO32_ON_EFTDELETEFILE(server, nullptr);
    EXPECT_EQ(ZELO32_EFTDELETEFILE(client, "b.txt"), 118);
}

TEST_F(EftTest, ListingsInBothFormsAndTheFallback) {
    associate();
    writeFile(serverDir + "/listing.txt", "a.txt,Text,1234,2612140315\r\nsub,Folder,0,261201000000\r\n");
    const std::string local = work + "/dir.txt";
    int32_t extended = 1;
    ASSERT_EQ(ZELO32_EFTGETDIR(client, &extended, "*.txt", local.c_str()), 0);
    EXPECT_EQ(events.next("s dir"), "s dir *.txt 1");
    EXPECT_EQ(events.next("c complete"), "c complete 0 kind=5");
    // The ten-digit time gains "00" for seconds, 2612140315 becoming 261214031500, while the
    // twelve-digit one stays. Each row is filled up with empty fields.
    EXPECT_EQ(readFile(local), "a.txt,Text,1234,261214031500,,,\r\nsub,Folder,0,261201000000,,,\r\n");
    int32_t simple = 0;
    ASSERT_EQ(ZELO32_EFTGETDIR(client, &simple, nullptr, local.c_str()), 0);
    // A null pattern reaches the server as "*".
    EXPECT_EQ(events.next("s dir"), "s dir * 0");
    EXPECT_EQ(events.next("c complete"), "c complete 0 kind=5");
    // The simple form empties type and time but keeps their commas, so the fields stay in the same
    // places.
    EXPECT_EQ(readFile(local), "a.txt,,1234,,,,\r\nsub,,0,,,,\r\n");
    // The two listings above were counted as well, so the counter starts again before the refusal
    // is measured.
    dirCalls = 0;
    serverAnswer = 24674;
    EXPECT_EQ(ZELO32_EFTGETDIR(client, &simple, nullptr, local.c_str()), 24674);
    EXPECT_EQ(dirCalls.load(), 2);  // asked once more in the older form, then reported
    EXPECT_FALSE(fs::exists(local));
}

TEST_F(EftTest, NoAnswerInTimeGives7AndDropsTheLocalFile) {
    associate();
    writeFile(serverDir + "/slow.bin", "slow");
    std::promise<void> held;
    const std::shared_future<void> released = held.get_future().share();
    gate = &released;
    const std::string local = work + "/slow.bin";
    int32_t unused = 0;
    // The server's callback is blocked on another thread, so the client's own wait has to run out.
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "slow.bin", local.c_str()), 7);
    EXPECT_FALSE(fs::exists(local));
    held.set_value();
    // Once this line is seen the callback holds its own copy of the future, so the gate can be
    // cleared and the local future may end.
    EXPECT_EQ(events.next("s get"), "s get slow.bin");
    gate = nullptr;
    // The timeout ended only the request; the call is still up, so the abort is accepted, unlike
    // after a disconnect.
    EXPECT_EQ(ZELO32_EFTABORT(client, 0), 0);
}

TEST_F(EftTest, RequestsOutsideATransferCallGive10) {
    EXPECT_EQ(ZELO32_DISCONNECT(client, 0, 0), 0);
    // The disconnect is awaited because the call may still count as active when the request
    // returns.
    ASSERT_NE(events.next("c disconnect"), "");
    int32_t unused = 0;
    EXPECT_EQ(ZELO32_EFTGETFILE(client, &unused, "a", "b"), 10);
    EXPECT_EQ(ZELO32_EFTDELETEFILE(client, "a"), 10);
    EXPECT_EQ(ZELO32_EFTABORT(client, 0), 10);
}

// The other side played by the test through the exchange: the bytes the library sends are
// checked as they stand, and the peer's units reach it in any state the test chooses.
class ScriptedPeer {
public:
    ScriptedPeer(tavrix::sim::SimClient& sim, int call) : sim_(sim), call_(call) {}
    // The next block the library sent, as hex, and its flags.
    std::pair<std::string, int> next() {
        auto ev = sim_.WaitFor("data", call_);
        // No block within the wait gives an empty text and -1, which matches no expected block, so
        // the comparison fails instead of the test hanging.
        if (!ev) return {"", -1};
        return {(*ev)["hex"].get<std::string>(), (*ev)["flags"].get<int>()};
    }
    bool send(const std::string& hex, int flags = 0) {
        return sim_.Request({{"cmd", "data_send"}, {"call", call_}, {"hex", hex}, {"flags", flags}})["ok"] == true;
    }

private:
    tavrix::sim::SimClient& sim_;
    int call_;
};

TEST_F(EftTest, AgainstAScriptedPeerAnAbortEndsAReceivedFile) {
    int32_t h = 0;
    // A third registration, beside the fixture's two. It uses the client's user value, so its
    // events start with "c".
    ASSERT_EQ(ZELO32_REGISTER(&h, 1, "TAVRIX", "", 2048, 7, 0, kClient), 0);
    ZELO32_ON_ACTIVE(h, onActive);
    ZELO32_ON_COMPLETE(h, onComplete);
    tavrix::sim::SimClient& sim = exchange->Client();
    // The exchange answers this number itself, so no library instance is at the far end.
    ASSERT_TRUE(sim.Route("555", json::array({"answer"})));
    ASSERT_EQ(ZELO32_CONNECT3(h, 4, 3, "555", nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, nullptr), 0);
    ASSERT_EQ(events.next("c active"), "c active mode=3");
    // The newest call is last in the list, and it is the one just placed.
    ScriptedPeer peer(sim, sim.Request({{"cmd", "calls"}})["calls"].back()["call"].get<int>());
    // The connect blocks until the peer has answered, so it runs on its own thread while the test
    // plays the peer. A deferred launch would not start before get and no block would arrive.
    auto connected = std::async(std::launch::async, [&] {
        char a[ZELO32_EFT_TEXT_SIZE] = "", b[ZELO32_EFT_TEXT_SIZE] = "B1", k[ZELO32_EFT_TEXT_SIZE] = "";
        return ZELO32_EFTCONNECT(h, b, a, k, nullptr);
    });
    EXPECT_EQ(peer.next(), std::make_pair(std::string("409e0800"), 1));  // transport connect, Q bit
    ASSERT_TRUE(peer.send("409e0802d100", 1));
    // Connect request: Q [2], B "B1", E [33 75], L [8], J [0], F [30].
    EXPECT_EQ(peer.next(), std::make_pair(std::string("2014510102420242314502214b4c01084a010046011e"), 0));
    // The reply's parameter 0x43 names the block being answered by its first byte, here 0x20; the
    // later replies carry 0x22 and 0x25 in the same way.
    ASSERT_TRUE(peer.send("3203430120"));
    // Negotiation: D [1], G [window 7, size code 2 for 2048], M [0].
    EXPECT_EQ(peer.next(), std::make_pair(std::string("22094401014701c44d0100"), 0));
    ASSERT_TRUE(peer.send("3209430122" "4701c4" "440100"));
    EXPECT_EQ(connected.get(), 0);

    const std::string local = work + "/partial.bin";
    auto got = std::async(std::launch::async, [&] {
        int32_t unused = 0;
        return ZELO32_EFTGETFILE(h, &unused, "f", local.c_str());
    });
    EXPECT_EQ(peer.next(), std::make_pair(std::string("250740023140" "480166"), 0));  // 64 ["1", 64], H "f"
    ASSERT_TRUE(peer.send("3203430125"));
    // The request returns on the positive reply, before any file data has been sent.
    EXPECT_EQ(got.get(), 0);
    // One block with the header record and "hi", not the last: it is written and acknowledged.
    const std::string header = "3017" "200142" "240c323631323134303331353030" "250400000002";
    // A length byte of 0xff means that two more bytes hold the length: 0x001f is 31, made of 4
    // bytes of parameter, 25 of header record and 2 of text. The header record is not part of the
    // file.
    ASSERT_TRUE(peer.send("2fff001f" "4c020900" + header + "6869"));
    EXPECT_EQ(peer.next(), std::make_pair(std::string("320443022f00"), 0));
    // The peer aborts: the file is closed and the application told.
    ASSERT_TRUE(peer.send("360343016f"));
    // The reason in the abort, 0x6f, is the 111 the application receives.
    EXPECT_EQ(events.next("c complete"), "c complete 111 kind=5");
    // What arrived before the abort stays on disk, unlike after a refusal or a timeout, where the
    // local file is removed.
    EXPECT_EQ(readFile(local), "hi");
    // TearDown releases only client and server, so this handle has to go here, while the recorder
    // is still set.
    ZELO32_RELEASE(h);
}

}  // namespace
