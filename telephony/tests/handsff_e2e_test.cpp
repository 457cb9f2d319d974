// Fax calls through libzelo32.so and the simulated exchange: two instances fax to each other,
// a scripted remote sender, the sender's errors and checks, page skipping on receive, and the
// SFF file exports. sfftobmp reads what is received, libtiff what is converted.
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>

#include "SmallFileSystem.h"
#include "handsff_test_support.h"
#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace sfftest;
using namespace std::chrono_literals;

// The fax block of a callback, decoded.
struct FaxBlock {
    // Text fields are held without their padding. The four words keep the raw bits, so a test
    // masks `resolution` itself: bit 0 for fine, bit 1 for polling.
    std::string stationId, headLine;
    uint16_t resolution = 0, rate = 0, pages = 0, reasonB3 = 0;
};

// The block is 32 bytes of station id, 128 of head line, then 16-bit words from offset 160.
// strnlen stops at the field's end, so an id that fills all 32 bytes does not run on into the head
// line. A null pointer gives an empty block.
FaxBlock decodeBlock(const void* p) {
    FaxBlock f;
    if (!p) return f;
    const auto* b = static_cast<const uint8_t*>(p);
    f.stationId = std::string(reinterpret_cast<const char*>(b), strnlen(reinterpret_cast<const char*>(b), 32));
    f.headLine = std::string(reinterpret_cast<const char*>(b + 32), strnlen(reinterpret_cast<const char*>(b + 32), 128));
    // Low byte first, whatever the host's order: bytes 0x01, 0x0C at offset 160 read as 0x0C01.
    auto w = [b](int at) { return uint16_t(b[at] | (b[at + 1] << 8)); };
    f.resolution = w(160), f.rate = w(162), f.pages = w(164), f.reasonB3 = w(166);
    return f;
}

// Copies at most 31 and 127 characters into the zeroed array, so both texts keep a terminating
// zero. The page count and the reason stay 0; decodeBlock reads them from blocks that the library
// hands to a callback.
std::array<uint8_t, ZELO32_FAXINFO_SIZE> encodeBlock(const std::string& id, const std::string& head,
                                                     uint16_t resolution, uint16_t rate) {
    std::array<uint8_t, ZELO32_FAXINFO_SIZE> b{};
    std::memcpy(b.data(), id.data(), std::min<size_t>(id.size(), 31));
    std::memcpy(b.data() + 32, head.data(), std::min<size_t>(head.size(), 127));
    b[160] = uint8_t(resolution), b[161] = uint8_t(resolution >> 8);
    b[162] = uint8_t(rate), b[163] = uint8_t(rate >> 8);
    return b;
}

// Declared ahead because ActiveHook takes a Line& while Line itself holds an ActiveHook.
class Line;
using ActiveHook = std::function<void(Line&)>;

// What one registration has seen. Its address is the user value of the registration, so a Line
// must neither move nor go away while its handle is registered. `mu` guards the two fax blocks,
// which callbacks write and tests read. The hook and the accept settings are not guarded: set them
// before the call that can trigger the callback using them.
class Line : public EventRecorder {
public:
    int32_t handle = 0;
    std::mutex mu;
    std::optional<FaxBlock> activeFax, disconnectFax;
    ActiveHook onActive;
    std::array<uint8_t, ZELO32_FAXINFO_SIZE> acceptBlock{};
    bool acceptFax = false;
};

Line& lineOf(uintptr_t user) { return *reinterpret_cast<Line*>(user); }

// The callbacks are plain functions and cannot reach the fixture, so the loaded library is kept
// here. start() sets it after a successful load and TearDown clears it.
LoadedLibrary* gLib = nullptr;

int32_t onConnect2(int32_t handle, int32_t kind, const char*, const char*, const char*, const char*, const char*,
                   const void*, uintptr_t user) {
    // The offer is recorded before it is answered, so "offer" stands ahead of the events that the
    // accept brings. Without `acceptFax` the callback only records, and the test accepts from its
    // own thread, which lets it prepare the exchange in between.
    Line& l = lineOf(user);
    l.push(fmt::format("offer {}", kind));
    if (l.acceptFax)
        (*gLib->get<decltype(::ZELO32_ACCEPT)>("ZELO32_ACCEPT"))(handle, 0, 2, nullptr, nullptr, 0,
                                                                 l.acceptBlock.data());
    return 0;
}
// The order matters: store the block, run the hook, then push "active". A test that has seen
// "active" can count on the block being there and the hook being done. It also means that "recfax
// 0" is recorded before "active 2", although the tests ask for "active" first.
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void* fax, uintptr_t user) {
    Line& l = lineOf(user);
    {
        std::lock_guard lk(l.mu);
        if (fax) l.activeFax = decodeBlock(fax);
    }
    // Runs after the lock is released, because a hook may lock `mu` itself, as the polling test
    // does; std::mutex is not recursive, so calling it under the lock would deadlock.
    if (l.onActive) l.onActive(l);
    l.push(fmt::format("active {}", mode));
    return 0;
}
// The block is stored before "gone" is pushed, so waiting for "gone" is enough before reading
// `disconnectFax`. A call that ends without a fax block leaves the field empty.
int32_t onDisconnect(int32_t, int32_t reason, const void* fax, int32_t, uintptr_t user) {
    Line& l = lineOf(user);
    {
        std::lock_guard lk(l.mu);
        if (fax) l.disconnectFax = decodeBlock(fax);
    }
    l.push(fmt::format("gone {:#x}", reason));
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t user) {
    // The kind comes first and the result second, the reverse of the callback's arguments:
    // "complete 3 42" is kind 3 (a reception) with result 42, and "complete 2 0" is a send that
    // ended well.
    lineOf(user).push(fmt::format("complete {} {}", kind, result));
    return 0;
}

std::vector<char> names(const std::vector<std::string>& list) {
    // One 256-byte slot per name, so the second name starts at byte 256. The buffer is zeroed and
    // at most 255 characters are copied, which leaves every slot terminated; a longer name is cut.
    std::vector<char> b(256 * list.size(), 0);
    for (size_t i = 0; i < list.size(); ++i) std::strncpy(b.data() + 256 * i, list[i].c_str(), 255);
    return b;
}

class FaxTest : public ExchangeFixture {
protected:
    // Handles are released while the library is still loaded, since the release function lives in
    // it, and while the Lines that the callbacks write to still exist. A handle of 0 means that
    // the registration gave none. The exchange goes down last, after the library that uses it.
    void TearDown() override {
        for (auto& l : lines_)
            if (l->handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(l->handle);
        zelo.unload();
        gLib = nullptr;
        ExchangeFixture::TearDown();
    }
    void start(const std::map<std::string, uint32_t>& options = {}) {
        // The second controller has the number 200, which tests with two lines dial from the
        // first.
        startExchange(json::array({bri(), bri({{"numbers", {"200"}}})}));
        newSharedBlock();
        // Options go into the new shared block before the library is loaded, so they are in place
        // for everything it does afterwards.
        for (auto& [k, v] : options) option(k.c_str(), v);
        Registry::reset();
        ASSERT_TRUE(zelo.load()) << dlerror();
        gLib = &zelo;
        trace_ = dir_ + "/trace.txt";
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TRACE)(0, 2 | 8, trace_.c_str()), 0);
    }
    Line& line(int controller) {
        // The vector holds pointers, so its growth for a second line does not move the first one.
        // The reference returned and the address registered as user value both depend on that.
        lines_.push_back(std::make_unique<Line>());
        Line& l = *lines_.back();
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&l.handle, controller, "TAVRIX", "", 0, 0, 0,
                                                     reinterpret_cast<uintptr_t>(&l)),
                  0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(l.handle, onActive), 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(l.handle, onDisconnect), 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(l.handle, onComplete), 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(l.handle, onConnect2, 0x4000000F), 0);
        return l;
    }
    // Line a places a fax call (mode 2) to number.
    int32_t faxCall(Line& a, const char* number, std::array<uint8_t, ZELO32_FAXINFO_SIZE> block) {
        // The block is a by-value parameter, so its address is good until this returns. The kind 3
        // shows up at the called side as "offer 3", and the mode 2 in "active 2" at both ends.
        return ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 3, 2, number, nullptr, "100", nullptr, nullptr, nullptr,
                                                  0, 0, 0, block.data());
    }
    // The receiver starts writing as soon as its fax connection is up (before any data).
    void receiveOnActive(Line& l, const std::string& file, int32_t skip) {
        // File and skip are captured by value because the hook runs later, when the caller's
        // arguments may be gone. The result is pushed as an event, so that the test checks it in
        // its own thread.
        l.onActive = [this, file, skip](Line& self) {
            const int32_t rc = ZELO32_CALL(zelo, ZELO32_RECFAX2)(self.handle, file.c_str(), skip);
            self.push(fmt::format("recfax {}", rc));
        };
    }
    // `count` goes both ways. On entry it is the number of names; afterwards it is -1, or the
    // index of the name that was refused. The name buffer ends with this function, while the
    // transfer goes on after it.
    int32_t sendFax(Line& l, const std::vector<std::string>& list, int32_t* count) {
        auto b = names(list);
        *count = int32_t(list.size());
        return ZELO32_CALL(zelo, ZELO32_SENDFAX)(l.handle, count, b.data());
    }
    std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
        writeFile(dir_ + "/" + name, bytes);
        return dir_ + "/" + name;
    }
    // sfftobmp's pages of an SFF file as bitmaps (no line doubling).
    std::vector<Bitmap> sfftobmp(const std::string& sff) {
        // The directory is used for one conversion and removed at the end; pages left from an
        // earlier call would otherwise be counted as pages of this file.
        const std::string out = dir_ + "/pbm";
        fs::create_directories(out);
        const std::string cmd = fmt::format("cd '{}' && sfftobmp -q -p -r '{}' -o page >/dev/null 2>&1", out, sff);
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path().string());
        // A directory is listed in no particular order, so the names are sorted to bring the
        // bitmaps into page order.
        std::sort(files.begin(), files.end());
        std::vector<Bitmap> pages;
        for (const auto& f : files) pages.push_back(readPbm(f));
        fs::remove_all(out);
        return pages;
    }
    std::vector<std::string> trace() { return traceLines(trace_); }

    LoadedLibrary zelo;
    std::vector<std::unique_ptr<Line>> lines_;
    std::string trace_;
};

// Pages 1 and 2 are fine (second argument true), page 3 is standard. Their heights of 60, 50 and
// 40 rows differ, so swapped or missing pages cannot compare equal.
const Page kPage1 = patternPage(1728, true, 60, 1);
const Page kPage2 = patternPage(1728, true, 50, 2);
const Page kPage3 = patternPage(1728, false, 40, 3);
// The library's bound of fax data kept before a reception starts.
constexpr size_t kEarlyBound = size_t{1} << 20;

TEST_F(FaxTest, TwoInstancesFaxTwoFilesAsOneDocument) {
    start();
    Line& a = line(1);
    Line& b = line(2);
    const std::string received = dir_ + "/received.sff";
    b.acceptFax = true;
    b.acceptBlock = encodeBlock("RECEIVER 2", "", 0, 0);
    receiveOnActive(b, received, 0);
    // The second name ends in capitals, so the check of the extension has to ignore case.
    const std::string f1 = file("one.sff", buildSff({kPage1, kPage2})), f2 = file("two.SFF", buildSff({kPage3}));

    ASSERT_EQ(faxCall(a, "200", encodeBlock("SENDER 1", "Tavrix test head line", 1, 9600)), 0);
    // The receiver is waited for first. Once "recfax 0" is seen its file is open for the document,
    // and only then does the sender start.
    ASSERT_EQ(b.next("active", 10s), "active 2");
    EXPECT_EQ(b.next("recfax"), "recfax 0");
    ASSERT_EQ(a.next("active", 10s), "active 2");
    int32_t count = 0;
    ASSERT_EQ(sendFax(a, {f1, f2}, &count), 0);
    // -1 says that no name was refused.
    EXPECT_EQ(count, -1);

    EXPECT_EQ(a.next("complete", 10s), "complete 2 0");
    EXPECT_EQ(b.next("complete", 10s), "complete 3 42");
    EXPECT_FALSE(a.next("gone", 10s).empty());
    EXPECT_FALSE(b.next("gone", 10s).empty());
    {
        std::lock_guard lk(b.mu);
        ASSERT_TRUE(b.activeFax && b.disconnectFax);
        EXPECT_EQ(b.activeFax->stationId, "SENDER 1");
        EXPECT_EQ(b.activeFax->resolution & 1, 1);  // the sender's fine resolution
        EXPECT_EQ(b.activeFax->rate, 9600);
        EXPECT_EQ(b.disconnectFax->pages, 3);
        EXPECT_EQ(b.disconnectFax->stationId, "SENDER 1");
        EXPECT_EQ(b.disconnectFax->reasonB3, 0);
    }
    {
        std::lock_guard lk(a.mu);
        ASSERT_TRUE(a.disconnectFax);
        EXPECT_EQ(a.disconnectFax->pages, 3);
        EXPECT_EQ(a.disconnectFax->stationId, "RECEIVER 2");
    }
    // The head line of the sender reached the receiver's NCPI.
    bool headLine = false;
    // The exchange logs the block as hex digits. "Tavrix" is 54 61 76 72 69 78, so the search is
    // for 54 followed by 6176726978.
    for (const auto& e : sim().Log(0, "CONNECT_B3_ACTIVE_IND"))
        headLine = headLine || e.dump().find(fmt::format("{:02X}", 'T') + "6176726978") != std::string::npos;
    EXPECT_TRUE(headLine);

    // One document: the first file's end marker did not go out.
    const auto got = readFile(received);
    auto expected = buildSff({kPage1, kPage2});
    // The expected file is the first document without its two-byte end marker, then the second
    // without its 20-byte document header. A marker left in the middle would make a reader stop
    // after page 2.
    expected.resize(expected.size() - 2);
    const auto second = buildSff({kPage3});
    expected.insert(expected.end(), second.begin() + 20, second.end());
    EXPECT_EQ(got, expected);

    int32_t pages = 0;
    uint32_t mask = 0;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFFINFO)(a.handle, received.c_str(), &pages, &mask, 0), 0);
    EXPECT_EQ(pages, 3);
    EXPECT_EQ(mask, 0b011u);
    const auto bitmaps = sfftobmp(received);
    ASSERT_EQ(bitmaps.size(), 3u);
    EXPECT_EQ(bitmaps[0], kPage1.rows);
    EXPECT_EQ(bitmaps[1], kPage2.rows);
    EXPECT_EQ(bitmaps[2], kPage3.rows);
    expectExchangeUpWithoutViolations();
}

TEST_F(FaxTest, APollingCallerReceivesFromTheCalledParty) {
    start();
    Line& a = line(1);
    Line& b = line(2);
    const std::string received = dir_ + "/polled.sff";
    const std::string doc = file("offer.sff", buildSff({kPage3}));
    // The caller asks to be sent to (option bit 1); the called party sees it in its block.
    receiveOnActive(a, received, 0);
    b.acceptFax = true;
    b.acceptBlock = encodeBlock("POLLED", "", 0, 0);
    // Reads the caller's block inside the callback, where onActive has just stored it, and reports
    // the polling bit as an event. The lock is dropped before the push.
    b.onActive = [](Line& self) {
        bool polled;
        {
            std::lock_guard lk(self.mu);
            polled = self.activeFax && (self.activeFax->resolution & 2) != 0;
        }
        self.push(fmt::format("polled {}", polled));
    };
    // The resolution word 2 sets the polling bit alone, so fine resolution (bit 0) is not asked
    // for.
    ASSERT_EQ(faxCall(a, "200", encodeBlock("POLLER", "", 2, 0)), 0);
    EXPECT_EQ(b.next("polled", 10s), "polled true");
    // The polled side sends only once the poller receives: pages sent before would be lost.
    ASSERT_EQ(a.next("recfax", 10s), "recfax 0");
    int32_t count = 0;
    ASSERT_EQ(sendFax(b, {doc}, &count), 0);
    EXPECT_EQ(b.next("complete", 10s), "complete 2 0");
    EXPECT_EQ(a.next("complete", 10s), "complete 3 42");
    // With a single file nothing is joined, so header and end marker both arrive and the files
    // match byte for byte.
    EXPECT_EQ(readFile(received), readFile(doc));
    EXPECT_FALSE(a.next("gone", 10s).empty());
    std::lock_guard lk(a.mu);
    ASSERT_TRUE(a.disconnectFax);
    EXPECT_EQ(a.disconnectFax->stationId, "POLLED");
    EXPECT_EQ(a.disconnectFax->pages, 1);
}

TEST_F(FaxTest, DocumentOfTheScriptedSenderIsReceivedWhole) {
    start();
    Line& a = line(1);
    const std::string received = dir_ + "/in.sff";
    receiveOnActive(a, received, 0);
    const auto doc = buildSff({kPage1, kPage2});
    const std::string sent = file("remote.sff", doc);
    // CIP 17 is the CAPI value for a group 2/3 fax call, which the library reports as kind 3.
    const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
    ASSERT_GE(id, 0);
    ASSERT_EQ(a.next("offer", 10s), "offer 3");
    // The remote's fax parameters are set before the call is accepted, because they arrive with
    // the connection and are read from the block of "active". The word 0x0C01 has bits in both
    // bytes and has to come through whole.
    ASSERT_TRUE(sim().Request({{"cmd", "ncpi"}, {"call", id},
                               {"fax", {{"rate", 9600}, {"resolution", 0x0C01}, {"format", 0}, {"id", "REMOTE 7"}}}})["ok"]);
    auto block = encodeBlock("LOCAL", "", 0, 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, block.data()), 0);
    ASSERT_EQ(a.next("active", 10s), "active 2");
    EXPECT_EQ(a.next("recfax"), "recfax 0");
    // Sent only after "recfax 0", so this covers a reception that is ready in time; EarlyFaxTest
    // covers data that come first.
    const json r = sim().Request({{"cmd", "fax_send"}, {"call", id}, {"path", sent}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(r["pages"], 2);
    EXPECT_EQ(a.next("complete", 10s), "complete 3 42");
    EXPECT_FALSE(a.next("gone", 10s).empty());
    {
        std::lock_guard lk(a.mu);
        ASSERT_TRUE(a.activeFax && a.disconnectFax);
        EXPECT_EQ(a.activeFax->stationId, "REMOTE 7");
        EXPECT_EQ(a.activeFax->rate, 9600);
        EXPECT_EQ(a.activeFax->resolution, 0x0C01);
        EXPECT_EQ(a.disconnectFax->pages, 2);
        EXPECT_EQ(a.disconnectFax->reasonB3, 0);
    }
    EXPECT_EQ(readFile(received), doc);
    expectExchangeUpWithoutViolations();
}

// The sender's data come before the application asks to receive (it starts late on a busy
// engine): they were acknowledged, so the file holds them ahead of the rest. More than the
// bound of such data fails the reception instead of storing a document without its start.
class EarlyFaxTest : public FaxTest {
protected:
    // Answers a fax call and has the remote send `document` (keeping B3 up) before anyone
    // receives; returns once the library answered every block.
    int sentBeforeReceiving(Line& a, const std::string& document, bool end = false) {
        // The line has no active hook, so nothing starts a reception here. The caller does that
        // later, at a moment it chooses.
        const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
        EXPECT_GE(id, 0);
        EXPECT_EQ(a.next("offer", 10s), "offer 3");
        auto block = encodeBlock("LOCAL", "", 0, 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, block.data()), 0);
        EXPECT_EQ(a.next("active", 10s), "active 2");
        const json r = sim().Request({{"cmd", "fax_send"}, {"call", id}, {"path", document}, {"end", end}});
        EXPECT_EQ(r["ok"], true) << r.dump();
        // "play_done" tells that the exchange has handed out its data, not that the library has
        // answered. The loop below therefore waits until no DATA_B3 message is pending. Without it
        // a test could start receiving with blocks still on their way and would not test the early
        // data.
        EXPECT_TRUE(sim().WaitFor("play_done", id).has_value());
        EXPECT_TRUE(eventually([&] {
            const json pending = sim().Request({{"cmd", "pending"}});
            for (const auto& p : pending["pending"])
                if (p.value("cmd", "").starts_with("DATA_B3")) return false;
            return true;
        }));
        return id;
    }
    // The same, the remote then ending the fax connection; returns once the library took its end.
    int overBeforeReceiving(Line& a, const std::string& document) {
        // Two waits are needed: "fax_end" is the exchange's side of the end, and the
        // DISCONNECT_B3_RESP in the log shows that the library has taken it. Only then is a
        // request certain to come after the fax.
        const int id = sentBeforeReceiving(a, document, true);
        EXPECT_TRUE(sim().WaitFor("fax_end", id).has_value());
        EXPECT_TRUE(eventually([&] { return !sim().Log(0, "DISCONNECT_B3_RESP").empty(); }));
        return id;
    }
};

TEST_F(EarlyFaxTest, DataBeforeTheReceptionStartsAreStoredAheadOfTheRest) {
    start();
    Line& a = line(1);
    const auto doc = buildSff({kPage1, kPage2});
    const int id = sentBeforeReceiving(a, file("remote.sff", doc));
    const std::string received = dir_ + "/in.sff";
    // The fax connection is still up here, so the reception starts normally with data already
    // waiting. The hangup below then ends it and brings the completion 42.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX)(a.handle, received.c_str()), 0);
    ASSERT_TRUE(sim().Hangup(id, 16));
    EXPECT_EQ(a.next("complete", 10s), "complete 3 42");
    EXPECT_FALSE(a.next("gone", 10s).empty());
    EXPECT_EQ(readFile(received), doc);
    const auto pages = sfftobmp(received);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], kPage1.rows);
    EXPECT_EQ(pages[1], kPage2.rows);
}

// The fax is over (its connection ended after both pages) before the application asks to
// receive it: the late request stores it whole and answers only once it is stored; the data
// serve that one request.
TEST_F(EarlyFaxTest, AFaxOverBeforeTheRequestIsStoredByTheLateRequest) {
    start();
    Line& a = line(1);
    const auto doc = buildSff({kPage1, kPage2});
    const int id = overBeforeReceiving(a, file("remote.sff", doc));
    const std::string received = dir_ + "/late.sff";
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX2)(a.handle, received.c_str(), 0), 0);
    // Read straight after the call without waiting for a "complete" event, which holds only
    // because the late request returns after storing.
    EXPECT_EQ(readFile(received), doc);
    const auto pages = sfftobmp(received);
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0], kPage1.rows);
    EXPECT_EQ(pages[1], kPage2.rows);
    // Stored once: a second request finds no fax to take.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX2)(a.handle, (dir_ + "/again.sff").c_str(), 0), 10);
    EXPECT_FALSE(fs::exists(dir_ + "/again.sff"));
    (void)sim().Hangup(id, 16);
    EXPECT_FALSE(a.next("gone", 10s).empty());
}

// The same late request onto a file system that cannot take the fax: 33, said at once.
TEST_F(EarlyFaxTest, ALateRequestOntoAFullDiskAnswersWriteError) {
    tavrix::testsupport::SmallFileSystem disk(64);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    start();
    Line& a = line(1);
    const int id = overBeforeReceiving(a, file("remote.sff", buildSff({kPage1, kPage2})));
    // Filled only after the fax has come in and ended, so the one write that meets the full disk
    // is that of the late request.
    disk.Fill();
    const std::string received = (disk.path / "late.sff").string();
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX2)(a.handle, received.c_str(), 0), 33);
    (void)sim().Hangup(id, 16);
    EXPECT_FALSE(a.next("gone", 10s).empty());
}

TEST_F(EarlyFaxTest, MoreDataBeforeTheReceptionThanItsBoundFailTheReception) {
    start();
    Line& a = line(1);
    // One bound plus 4096 bytes, 1048576 + 4096 = 1052672 in all. The content is no SFF document,
    // which does not matter: the amount alone makes the request fail.
    std::vector<uint8_t> bulk(kEarlyBound + 4096, 0x5A);
    const int id = sentBeforeReceiving(a, file("bulk.bin", bulk));
    const std::string received = dir_ + "/in.sff";
    // 33 is the write error that a full disk gives too. No file may appear, as a document without
    // its beginning would look like a complete reception.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX)(a.handle, received.c_str()), 33);
    EXPECT_FALSE(fs::exists(received));
    // What comes after the failed start is not taken for the document either.
    ASSERT_TRUE(sim().Hangup(id, 16));
    EXPECT_FALSE(a.next("gone", 10s).empty());
    EXPECT_FALSE(fs::exists(received));
}

// A reception on a disk that takes the fax's writes but cannot hold them when they are flushed
// (a thin disk out of space): the connection's end reports the write error 33, not 42.
TEST_F(FaxTest, AReceptionTheDiskCannotHoldEndsWithWriteError) {
    const std::string folder = dir_ + "/thin";
    // The folder has to exist before the file system is set up on it. It lies below the test's
    // directory, and where the system does not allow this the test is skipped.
    fs::create_directories(folder);
    tavrix::testsupport::ThinFileSystem disk(folder);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    start();
    Line& a = line(1);
    receiveOnActive(a, folder + "/in.sff", 0);
    const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
    ASSERT_GE(id, 0);
    ASSERT_EQ(a.next("offer", 10s), "offer 3");
    auto block = encodeBlock("LOCAL", "", 0, 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, block.data()), 0);
    ASSERT_EQ(a.next("active", 10s), "active 2");
    ASSERT_EQ(a.next("recfax"), "recfax 0");
    // Space runs out only after "recfax 0", so that creating the file succeeds and the failure is
    // left to the end of the reception.
    disk.Exhaust();
    const json r = sim().Request({{"cmd", "fax_send"}, {"call", id}, {"path", file("remote.sff", buildSff({kPage1, kPage2}))}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    EXPECT_EQ(a.next("complete", 10s), "complete 3 33");
    // 28 is ENOSPC on Linux, no space left on the device. The application gets 33, and the trace
    // keeps the cause.
    EXPECT_TRUE(contains(trace(), "INT-> fax reception: file not stored at its end (28)"));
    EXPECT_FALSE(a.next("gone", 10s).empty());
}

// A received fax is the owner's and its group's (the operators open it), whatever the umask of
// the process that receives.
class FaxModeTest : public FaxTest, public ::testing::WithParamInterface<mode_t> {};

TEST_P(FaxModeTest, AReceivedFaxIsReadableByTheGroupOnly) {
    start();
    Line& a = line(1);
    const std::string received = dir_ + "/in.sff";
    receiveOnActive(a, received, 0);
    const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
    ASSERT_GE(id, 0);
    ASSERT_EQ(a.next("offer", 10s), "offer 3");
    auto block = encodeBlock("LOCAL", "", 0, 0);
    // The umask belongs to the whole process and has to be in force before the accept, since the
    // file is created in the active callback that follows. The three results are only collected
    // until it is restored: an ASSERT in between would leave the test and pass the changed umask
    // on to later tests.
    const mode_t old = ::umask(GetParam());
    const int32_t rc = ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, block.data());
    const std::string active = a.next("active", 10s);
    const std::string recfax = a.next("recfax");
    ::umask(old);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(active, "active 2");
    ASSERT_EQ(recfax, "recfax 0");
    struct stat st {};
    ASSERT_EQ(::stat(received.c_str(), &st), 0);
    // The mask drops the file type and keeps all permission bits. Umask 077 would cut an ordinary
    // create to 0600 and umask 0 would leave it wider than asked, so both runs reaching 0640 shows
    // that the mode does not depend on the umask.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_TRUE(sim().Hangup(id, 16));
    EXPECT_FALSE(a.next("gone", 10s).empty());
}

// The two extremes, one taking everything from group and others, the other taking nothing. They
// are named in octal, Umask077 and Umask000.
INSTANTIATE_TEST_SUITE_P(Umasks, FaxModeTest, ::testing::Values(mode_t{077}, mode_t{0}),
                         [](const auto& info) { return fmt::format("Umask{:03o}", unsigned(info.param)); });

TEST_F(FaxTest, AT30FailureEndsTheReceptionWithItsReason) {
    start();
    Line& a = line(1);
    receiveOnActive(a, dir_ + "/failed.sff", 0);
    const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
    ASSERT_EQ(a.next("offer", 10s), "offer 3");
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(a.next("active", 10s), "active 2");
    ASSERT_TRUE(sim().Request({{"cmd", "fax_fail"}, {"call", id}})["ok"]);
    // The completion is 42 as after a good fax, so it does not tell a failure. What went wrong is
    // in the disconnect block, which is why the test goes on to wait for "gone".
    EXPECT_EQ(a.next("complete", 10s), "complete 3 42");
    EXPECT_FALSE(a.next("gone", 10s).empty());
    std::lock_guard lk(a.mu);
    ASSERT_TRUE(a.disconnectFax);
    EXPECT_EQ(a.disconnectFax->reasonB3, 0x3311);
}

// The library sends to a remote fax machine that answers a placed call.
class FaxSenderTest : public FaxTest {
protected:
    // Returns the exchange's id for the call, or -1 if the call never showed up there. The checks
    // are EXPECT because ASSERT can only be used in functions returning void.
    int placed(Line& a) {
        EXPECT_TRUE(sim().Route("600", json::array({"answer"})));
        EXPECT_EQ(faxCall(a, "600", encodeBlock("SENDER", "", 0, 0)), 0);
        auto ev = sim().WaitFor("outgoing");
        EXPECT_TRUE(ev.has_value());
        EXPECT_EQ(a.next("active", 10s), "active 2");
        return ev ? (*ev)["call"].get<int>() : -1;
    }
    std::vector<uint8_t> captured(int id) {
        std::string hex = sim().Request({{"cmd", "captured"}, {"call", id}, {"hex", true}}).value("hex", std::string());
        std::vector<uint8_t> b;
        // Two hex digits make one byte: "4F0A" becomes 0x4F, 0x0A. The bound i + 1 leaves out a
        // single digit at the end.
        for (size_t i = 0; i + 1 < hex.size(); i += 2) b.push_back(uint8_t(std::stoul(hex.substr(i, 2), nullptr, 16)));
        return b;
    }
};

TEST_F(FaxSenderTest, NamesAndStateAreCheckedBeforeAnythingIsSent) {
    start();
    Line& a = line(1);
    int32_t count = 0;
    EXPECT_EQ(sendFax(a, {"x.sff"}, &count), 10);  // no call
    const int id = placed(a);
    const std::string good = file("good.sff", buildSff({kPage3}));
    // Each row gives the count on entry, the result and the count afterwards. A bad name returns
    // its index: "notes.txt" is refused with 14 at index 1, the missing file with 28 at index 0.
    // The counts 0 and 129 are wrong in themselves, so no name is to blame and -1 comes back.
    const struct {
        std::vector<std::string> list;
        int32_t count;  // on entry
        int32_t rc, countOut;
    } cases[] = {
        {{good, dir_ + "/notes.txt"}, 2, 14, 1},
        {{good}, 0, 14, -1},
        {{good}, 129, 14, -1},
        {{dir_ + "/missing.sff", good}, 2, 28, 0},
        {{std::string(300, 'a') + ".sff"}, 1, 14, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list[0]);
        auto b = names(c.list);
        // Grown to 130 slots, so a library that did read 129 names would still stay inside the
        // buffer.
        b.resize(256 * 130, 0);
        // names() cuts the long name to 255 characters and ends it with a zero. Filling all 256
        // bytes removes that zero, so the refusal has to come from the library's own bound and not
        // from the file's absence.
        if (c.list[0].size() > 255) std::memset(b.data(), 'a', 256);  // no terminator in the name
        count = c.count;
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SENDFAX)(a.handle, &count, b.data()), c.rc);
        EXPECT_EQ(count, c.countOut);
    }
    // Not one byte has gone out, not even from the valid file that stands ahead of a bad name.
    EXPECT_EQ(captured(id).size(), 0u);
    // A reception refuses while sending runs, and the other way round.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX2)(a.handle, (dir_ + "/r.sff").c_str(), 0), 0);
    count = 1;
    auto b = names({good});
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SENDFAX)(a.handle, &count, b.data()), 10);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RECFAX)(a.handle, (dir_ + "/r2.sff").c_str()), 10);
    // Preset to -1, so that the zeros below show the values were written. With a reception running
    // there is no send to report on.
    int32_t size = -1, done = -1, index = -1, pages = -1;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_GETPROGRESS)(a.handle, &size, &done, &index, &pages), 0);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(done, 0);
    // The trace names the file that was refused, the second in its list, and gives the result in
    // hex: 0x0e is 14.
    EXPECT_TRUE(contains(trace(), fmt::format("APPL-> ZELO32_SENDFAX(\"{}/notes.txt\"): 0x0e", dir_)));
}

TEST_F(FaxSenderTest, ASecondFileThatIsNotSffEndsTheTransferWith34) {
    start();
    Line& a = line(1);
    const int id = placed(a);
    const auto doc = buildSff({kPage1});
    int32_t count = 0;
    // The second file passes the checks made at the request, as it exists and has the right
    // extension. Its content is found out only when its turn comes, so the request answers 0 and
    // the 34 arrives with the completion.
    ASSERT_EQ(sendFax(a, {file("good.sff", doc), file("bad.sff", std::vector<uint8_t>(64, 'x'))}, &count), 0);
    EXPECT_EQ(a.next("complete", 10s), "complete 2 34");
    // The B3 connection is cleared, as for a missing file, and the call ends.
    auto ev = sim().WaitFor("disconnected", id);
    EXPECT_TRUE(ev.has_value());
    EXPECT_EQ(sim().Log(0, "DISCONNECT_B3_REQ").size(), 1u);
    // The first document went out whole, with its end marker (the call may be gone already,
    // so the message log tells).
    size_t sent = 0;
    // Adds up the data lengths of all blocks sent. The sum equals the whole first document
    // including its end marker, unlike two good files, where the first one's marker is left out.
    for (const auto& e : sim().Log(0, "DATA_B3_REQ")) sent += e["fields"].value("DataLength", 0u);
    EXPECT_EQ(sent, doc.size());
    EXPECT_FALSE(a.next("gone", 10s).empty());
    expectExchangeUpWithoutViolations();
}

TEST_F(FaxSenderTest, ProgressCountsTheBytesAndPagesSent) {
    start();
    // Without the line's pace the transfer might be over before the progress is read. Ten pages at
    // that pace leave `done` strictly between 0 and the file size.
    ASSERT_TRUE(sim().Set({{"pacing", "realtime"}}));  // blocks confirmed at the line's speed
    Line& a = line(1);
    placed(a);
    std::vector<Page> many;
    for (int i = 0; i < 10; ++i) many.push_back(patternPage(1728, true, 60, i));
    const auto doc = buildSff(many);  // more than the window holds
    int32_t count = 0;
    ASSERT_EQ(sendFax(a, {file("p.sff", doc)}, &count), 0);
    int32_t size = -1, done = -1, index = -1, pages = -1;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_GETPROGRESS)(a.handle, &size, &done, &index, &pages), 0);
    EXPECT_EQ(size, int32_t(doc.size()));
    EXPECT_GT(done, 0);
    EXPECT_LT(done, size);
    // The index counts from 0, so the single file of the list is 0.
    EXPECT_EQ(index, 0);
    EXPECT_EQ(a.next("complete", 10s), "complete 2 0");
    size_t sent = 0;
    for (const auto& e : sim().Log(0, "DATA_B3_REQ")) sent += e["fields"].value("DataLength", 0u);
    EXPECT_EQ(sent, doc.size());
}

TEST_F(FaxTest, SkippedLinesOfTheOptionAreMissingFromEveryPage) {
    start({{"FAXSKIPLINES", 3}});
    Line& a = line(1);
    const std::string received = dir_ + "/skip.sff";
    a.onActive = [this, received](Line& self) {
        // ZELO32_RECFAX takes no line count of its own, so the lines skipped come from the
        // FAXSKIPLINES option. That is why receiveOnActive, which calls ZELO32_RECFAX2 with a
        // count, is not used here.
        self.push(fmt::format("recfax {}", ZELO32_CALL(zelo, ZELO32_RECFAX)(self.handle, received.c_str())));
    };
    const std::string sent = file("remote.sff", buildSff({kPage1, kPage3}));
    const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}, {"cip", 17}});
    ASSERT_EQ(a.next("offer", 10s), "offer 3");
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(a.handle, 0, 2, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(a.next("active", 10s), "active 2");
    ASSERT_TRUE(sim().Request({{"cmd", "fax_send"}, {"call", id}, {"path", sent}})["ok"]);
    EXPECT_EQ(a.next("complete", 10s), "complete 3 42");
    const auto bitmaps = sfftobmp(received);
    ASSERT_EQ(bitmaps.size(), 2u);
    // The option counts standard lines, and a fine page has two for each of them: 2 * 3 = 6,
    // leaving 54 of 60 rows. The standard page loses 3 and keeps 37 of 40.
    EXPECT_EQ(bitmaps[0], Bitmap(kPage1.rows.begin() + 6, kPage1.rows.end()));  // fine: 6 lines
    EXPECT_EQ(bitmaps[1], Bitmap(kPage3.rows.begin() + 3, kPage3.rows.end()));
}

TEST_F(FaxTest, FileExportsConvertAndCount) {
    start({{"TIFFDOUBLELINES", 1}});
    Line& a = line(1);
    const std::string sff = file("doc.sff", buildSff({kPage1, kPage3}));
    int32_t flags = 0;
    const std::string tif = dir_ + "/doc.tif";
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFF2TIFF)(a.handle, sff.c_str(), tif.c_str(), 0, &flags), 0);
    // `flags` is read on entry and written on return. Entered as 0 it comes back as 1; entered as
    // 1 further down, with doc.tif already there, the output goes to doc_2.tif and 2 comes back.
    EXPECT_EQ(flags, 1);
    TIFF* t = TIFFOpen(tif.c_str(), "r");
    ASSERT_NE(t, nullptr);
    int dirs = 0;
    uint32_t rows = 0;
    // TIFFOpen has already read the first directory, so it is counted before moving on. `rows`
    // ends up with the height of the last page, 40 rows doubled to 80.
    do {
        ++dirs;
        TIFFGetField(t, TIFFTAG_IMAGELENGTH, &rows);
    } while (TIFFReadDirectory(t));
    TIFFClose(t);
    EXPECT_EQ(dirs, 2);
    EXPECT_EQ(rows, 80u);  // the standard page doubled by the option
    // The flags pointer may be null, and the target from the first conversion already exists; the
    // answer is still 0.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFF2TIFF)(a.handle, sff.c_str(), tif.c_str(), 0, nullptr), 0);
    flags = 1;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFF2TIFF)(a.handle, sff.c_str(), tif.c_str(), 0, &flags), 0);
    EXPECT_EQ(flags, 2);
    EXPECT_TRUE(fs::exists(dir_ + "/doc_2.tif"));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFF2PDF)(a.handle, sff.c_str(), "x.pdf", 0, 0, 0, 0, &flags), 0);
    EXPECT_FALSE(fs::exists("x.pdf"));
    int32_t pages = 0;
    uint32_t mask = 0;
    // The two failures stay apart: 28 for a file that does not exist, 34 for one that exists but
    // is a TIFF. The trace below shows the latter in hex, 0x22.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFFINFO)(a.handle, (dir_ + "/none.sff").c_str(), &pages, &mask, 0), 28);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SFFINFO)(a.handle, tif.c_str(), &pages, &mask, 0), 34);
    // This line has no call, so there is nothing to switch, and both requests answer 10.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SWITCHFAX)(a.handle, 0, 0, 0, 0, 0, 0, 0, 0), 10);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SWITCHT30)(a.handle, "", "", 0, 0, 0), 10);
    const auto lines = trace();
    EXPECT_TRUE(contains(lines, fmt::format("APPL-> ZELO32_SFF2TIFF(\"{}\"->\"{}\",0x01): 0x00", sff, tif)));
    EXPECT_TRUE(contains(lines, fmt::format("APPL-> ZELO32_SFFINFO(\"{}\",0,0): 0x22", tif)));
}

TEST_F(FaxTest, AVoiceCallSwitchedToFaxCarriesADocument) {
    start();
    Line& a = line(1);
    Line& b = line(2);
    const std::string received = dir_ + "/switched.sff";
    // Kind 2 and mode 1 make this a voice call, seen as "offer 2" and "active 1", and no fax block
    // is given.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 2, 1, "200", nullptr, "100", nullptr, nullptr, nullptr, 0,
                                                 0, 0, nullptr),
              0);
    ASSERT_EQ(b.next("offer", 10s), "offer 2");
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(b.handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
    ASSERT_EQ(a.next("active", 10s), "active 1");
    ASSERT_EQ(b.next("active", 10s), "active 1");
    // Set only after both "active 1" events. The hook runs at every activation, so setting it
    // earlier would ask for a fax reception while the call is still voice.
    receiveOnActive(b, received, 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SWITCHFAX)(a.handle, 0, 0, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SWITCHT30)(b.handle, "head", "SWITCHED B", 0, 0, 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SWITCHT30)(a.handle, "head", "SWITCHED A", 1, 0, 0), 0);
    // The switch brings a second activation on the same call, now with mode 2. For the receiver it
    // also runs the hook, and "recfax 0" is awaited before anything is sent.
    ASSERT_EQ(a.next("active", 10s), "active 2");
    ASSERT_EQ(b.next("active", 10s), "active 2");
    EXPECT_EQ(b.next("recfax"), "recfax 0");
    const auto doc = buildSff({kPage3});
    int32_t count = 0;
    ASSERT_EQ(sendFax(a, {file("s.sff", doc)}, &count), 0);
    EXPECT_EQ(a.next("complete", 10s), "complete 2 0");
    EXPECT_EQ(b.next("complete", 10s), "complete 3 42");
    EXPECT_EQ(readFile(received), doc);
    std::lock_guard lk(b.mu);
    ASSERT_TRUE(b.activeFax);
    // The id comes from the sender's ZELO32_SWITCHT30, since neither the connect nor the accept
    // carried a fax block.
    EXPECT_EQ(b.activeFax->stationId, "SWITCHED A");
}

}  // namespace
