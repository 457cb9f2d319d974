// Supplementary services, line interconnect and the echo canceller through libzelo32.so and the
// simulated exchange: hold and retrieve in both orders of the network's answers and refused,
// suspend and resume, transfer, conference, deflection and message waiting in the facility and
// the INFO forms, joined calls heard by each remote party, vendor indications.
#include <fmt/format.h>

#include <cmath>
#include <fstream>
#include <map>
#include <memory>

#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;

// One registered application line: its recorded events plus the handle the library gave it. The
// object's address is the user value of the registration, so it must neither move nor be destroyed
// while the library can still call back.
class Line : public EventRecorder {
public:
    int32_t handle = 0;
};

// Undoes the cast made in line(). It is valid as long as the Line still sits in lines_, which is
// why fresh() releases the handles before it clears that list.
Line& lineOf(uintptr_t user) { return *reinterpret_cast<Line*>(user); }
// A null pointer becomes "-", because building a std::string from null is undefined.
std::string textOf(const char* s) { return s ? s : "-"; }

// The word "offer" at the start is what activeCall() waits for. The callbacks turn their arguments
// into one line of text, so a test can wait by prefix and compare the whole event with one string.
int32_t onConnect2(int32_t, int32_t kind, const char*, const char*, const char* calling, const char*, const char*,
                   const void*, uintptr_t user) {
    lineOf(user).push(fmt::format("offer {} from {}", kind, textOf(calling)));
    return 0;
}
int32_t onDisconnect(int32_t, int32_t reason, const void*, int32_t held, uintptr_t user) {
    // The width of 6 includes the "0x", so reason 0 is recorded as "0x0000" and 0x3304 as
    // "0x3304". Expected strings have to use the same padding.
    lineOf(user).push(fmt::format("disconnect {:#06x} held={}", reason, held));
    return 0;
}
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t user) {
    lineOf(user).push(fmt::format("active mode={}", mode));
    return 0;
}
int32_t onProgress(int32_t, int32_t kind, int32_t, const char* text, uintptr_t user) {
    lineOf(user).push(fmt::format("progress {} {}", kind, textOf(text)));
    return 0;
}
int32_t onComplete(int32_t, int32_t result, int32_t, int32_t kind, uintptr_t user) {
    // The cast to unsigned lets a kind with bit 31 set print as 0x80000000 instead of a negative
    // number; kind 0 prints as 0x0.
    lineOf(user).push(fmt::format("complete {} kind={:#x}", result, static_cast<uint32_t>(kind)));
    return 0;
}
int32_t onEnergy(int32_t, int32_t level, uintptr_t user) {
    lineOf(user).push(fmt::format("energy {}", level));
    return 0;
}

// Controllers: every supplementary service, or none of them (the INFO forms).
json allServices(json extra = json::object()) { return bri(extra); }
json noServices(json extra = json::object()) {
    json c = bri({{"supplementary_services", 0}});
    // Merged last, so a key in extra replaces the one set here, even supplementary_services.
    c.update(extra);
    return c;
}

// Strength of one frequency in a block of samples (Goertzel), relative to the block's energy.
double toneShare(const std::vector<int16_t>& pcm, double hz) {
    // The 8000 is the sampling rate, so blocks recorded at another rate would be measured at the
    // wrong frequency. For 1000 Hz, k is 2*cos(pi/4), about 1.414.
    const double k = 2 * std::cos(2 * M_PI * hz / 8000);
    double s1 = 0, s2 = 0, energy = 0;
    for (int16_t x : pcm) {
        const double s = x + k * s1 - s2;
        s2 = s1;
        s1 = s;
        energy += double(x) * x;
    }
    // The scaling makes a pure tone come out near 1: amplitude A over N samples gives a power of
    // (A*N/2)^2 and an energy of N*A*A/2, and energy*N/2 is the same number. Two equally loud
    // tones give about 0.5 each. An empty or silent block gives 0 rather than a division by zero.
    const double power = s1 * s1 + s2 * s2 - k * s1 * s2;
    return energy > 0 ? power / (energy * pcm.size() / 2) : 0;
}

std::vector<int16_t> readPcmWave(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::vector<char> all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string bytes(all.begin(), all.end());
    // Takes the first "data" in the file as the start of the sample chunk. The samples begin 8
    // bytes on, after the four letters and the four length bytes; the length itself is not read,
    // so everything up to the end of the file counts as samples. Without the tag, as with a file
    // that cannot be opened, the result is empty.
    const size_t at = bytes.find("data");
    std::vector<int16_t> pcm;
    if (at == std::string::npos) return pcm;
    // Samples are little-endian pairs and an odd last byte is dropped. The uint8_t casts matter
    // where char is signed: a low byte of 0xFF would otherwise widen to -1 and wipe out the high
    // byte.
    for (size_t i = at + 8; i + 1 < bytes.size(); i += 2)
        pcm.push_back(static_cast<int16_t>(uint8_t(bytes[i]) | (uint8_t(bytes[i + 1]) << 8)));
    return pcm;
}

// Runs the library against the exchange. A test calls start(), then line() for its lines, then
// activeCall() or twoCalls() to bring up calls. Afterwards it checks three sources: events
// recorded by a Line, the exchange's logs, and the library's trace file.
class ServiceTest : public ExchangeFixture {
public:
    // fresh() comes first because it still asks the exchange for its state. Tests that loop over
    // cases have already called fresh() after the last case, so it has to work twice in a row,
    // with no lines left the second time.
    void TearDown() override {
        fresh();
        ExchangeFixture::TearDown();
    }
    // Lines released and the library unloaded, so a case of a table starts anew.
    void fresh() {
        // Every indication answered first: a receive thread still handling one would outlive
        // the library's unloading (the release's wait for it is scaled down in these tests).
        if (exchangeStarted_) eventually([&] { return sim().Pending().empty(); }, 2s);
        // A handle of 0 means the registration did not yield one, so there is nothing to release.
        for (auto& l : lines_)
            if (l->handle != 0) ZELO32_CALL(zelo, ZELO32_RELEASE)(l->handle);
        // The Line objects go after the releases, since their addresses are what the callbacks
        // receive.
        lines_.clear();
        expectExchangeUpWithoutViolations();
        zelo.unload();
        newSharedBlock();
        // SUPPLEMENTARY_KEEP=file keeps the library's trace of the last case.
        if (const char* keep = std::getenv("SUPPLEMENTARY_KEEP"); keep && !trace_.empty())
            fs::copy_file(trace_, keep, fs::copy_options::overwrite_existing);
    }
    // Brings up the exchange, sets the options and then loads the library, in that order, so the
    // options are in place before any of its code runs. The ASSERT macros return from this
    // function alone: a test carries on after a failure here unless it checks for it.
    void start(const json& controllers, const std::map<std::string, uint32_t>& options = {},
               const json& settings = json::object()) {
        startExchange(controllers, settings);
        for (auto& [k, v] : options) option(k.c_str(), v);
        Registry::reset();
        ASSERT_TRUE(zelo.load()) << dlerror();
        trace_ = dir_ + "/trace.txt";
        // Tracing starts before any line is registered, and lastTrace() reads this file. Setting
        // SUPPLEMENTARY_TRACE_ALL widens the mask from 2 | 8 to 0xFFFF.
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TRACE)(0, std::getenv("SUPPLEMENTARY_TRACE_ALL") ? 0xFFFF : 2 | 8,
                                                  trace_.c_str()),
                  0);

    }
    // Registers a new line and attaches the callbacks. The returned reference survives later
    // calls, because the vector holds pointers and its growth does not move the Line objects;
    // fresh() ends its life. With listen false no offer callback is set, so the line records no
    // incoming calls.
    Line& line(int32_t controller, bool listen = true) {
        lines_.push_back(std::make_unique<Line>());
        Line& l = *lines_.back();
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&l.handle, controller, "TAVRIX", "", 0, 0, 0,
                                                     reinterpret_cast<uintptr_t>(&l)),
                  0);
        ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(l.handle, onDisconnect);
        ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(l.handle, onActive);
        ZELO32_CALL(zelo, ZELO32_ON_PROGRESS)(l.handle, onProgress);
        ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(l.handle, onComplete);
        if (listen) {
            EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(l.handle, onConnect2, 0x4000000F), 0);
        }
        return l;
    }
    // An incoming call the line accepts; the exchange's call id.
    int activeCall(Line& l, int ctrl = 1, const std::string& calling = "301234") {
        // The steps depend on each other: the offer must have reached the line before it can be
        // accepted, and waiting for "active" means callers start from an established connection.
        // EXPECT is used since ASSERT cannot return from a function with a result, so after a
        // failure the id may be negative.
        const int id = sim().Offer({{"ctrl", ctrl}, {"called", "100"}, {"calling", calling}});
        EXPECT_GE(id, 0) << sim().LastReply().dump();
        EXPECT_FALSE(l.next("offer").empty());
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(l.handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
        EXPECT_EQ(l.next("active"), "active mode=1");
        return id;
    }
    // Sets how the exchange answers one facility function, so it has to run before the call under
    // test. In selector 3 the tests use function 2 for hold, 3 for retrieve and 5 for resume. The
    // answer is a copy, and the three keys added here replace any of the same name.
    void script(int selector, int function, json answer) {
        answer["cmd"] = "facility_script";
        answer["selector"] = selector;
        answer["function"] = function;
        ASSERT_EQ(sim().Request(answer)["ok"], true);
    }
    // The facility parameter (hex) of the requests of one selector the application sent.
    std::vector<std::string> facilityRequests(int selector) {
        // The list covers the whole log from its start, oldest first, so counts include the
        // requests of earlier steps such as a hold made by twoCalls().
        std::vector<std::string> out;
        for (auto& e : sim().Log(0, "FACILITY_REQ"))
            if (e["fields"].value("FacilitySelector", -1) == selector) {
                // The parameter starts with the function number as two bytes, low byte first:
                // "020000" is function 2 followed by a zero length. The filter below drops "0100"
                // for selector 3 alone, because in selectors 5 and 8 function 1 is a request the
                // tests look for.
                const std::string p = e["fields"].value("FacilityRequestParameter", std::string());
                // Not the start-up probes (function 0) nor the notifications listen (1).
                if (!p.starts_with("0000") && !(selector == 3 && p.starts_with("0100"))) out.push_back(p);
            }
        return out;
    }
    // Reads from the first event on, so back() is the latest one and a test that wants to see that
    // nothing was sent must compare sizes.
    std::vector<json> events(const std::string& type) {
        std::vector<json> out;
        const json reply = sim().Request({{"cmd", "events"}, {"since", 0}, {"type", type}});
        for (auto& e : reply["events"]) out.push_back(e);
        return out;
    }
    // The last trace line of an export.
    std::string lastTrace(const std::string& prefix) {
        // Searches from the end, so after repeated calls the latest wins. Callers include the
        // opening bracket in the prefix so that a longer export name does not match; with no match
        // the result is empty.
        const auto lines = traceLines(trace_);
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind(prefix, 0) == 0) return *it;
        return {};
    }
    // With exchange 0 the hold is a request to the network and needs the controller's service.
    // With 1 the call moves to the held record, which also works without that service.
    int32_t hold(Line& l, int32_t exchange = 0) { return ZELO32_CALL(zelo, ZELO32_HOLD)(l.handle, exchange); }
    int32_t retrieve(Line& l, int32_t exchange = 0) { return ZELO32_CALL(zelo, ZELO32_RETRIEVE)(l.handle, exchange); }
    // Active call and held call on one line: the first call parked, a second one accepted.
    std::pair<int, int> twoCalls(Line& l, int32_t exchange) {
        // The order matters: the first call has to be parked before the same line can take the
        // second. The pair is therefore {held, active}. Pass exchange 1 on controllers made with
        // noServices(), where a network hold returns 36.
        const int first = activeCall(l);
        EXPECT_EQ(hold(l, exchange), 0);
        const int second = activeCall(l, 1, "309999");
        return {first, second};
    }

    LoadedLibrary zelo;
    std::vector<std::unique_ptr<Line>> lines_;
    // Empty until start() has loaded the library; fresh() tests for that before copying the file.
    std::string trace_;
};

// ---- Hold and retrieve ----------------------------------------------------------------------

TEST_F(ServiceTest, HoldAndRetrieveInBothOrdersOfTheNetworksAnswers) {
    for (const char* order : {"b3_first", "ind_first"}) {
        SCOPED_TRACE(order);
        start(json::array({allServices()}));
        // Picks whether the hold indication or the loss of B3 reaches the library first; the
        // result has to be the same.
        script(3, 2, {{"order", order}});
        Line& a = line(1);
        const int call = activeCall(a);
        EXPECT_EQ(hold(a), 0);
        EXPECT_EQ(lastTrace("APPL-> ZELO32_HOLD("), "APPL-> ZELO32_HOLD(0x00): 0x00 (0 13)");
        EXPECT_TRUE(sim().WaitFor("held", call));
        EXPECT_EQ(retrieve(a), 0);
        EXPECT_EQ(a.next("active"), "active mode=1");  // B3 set up again from this side
        // One hold and one retrieve; the start-up requests are already filtered out.
        EXPECT_EQ(facilityRequests(3).size(), 2u);
        EXPECT_EQ(facilityRequests(3)[0], "020000");
        // Accepting an incoming call sends no CONNECT_B3_REQ, so the single one in the log belongs
        // to the retrieve.
        EXPECT_EQ(sim().Log(0, "CONNECT_B3_REQ").size(), 1u);
        fresh();
    }
}

TEST_F(ServiceTest, ARefusedHoldLeavesTheCallActive) {
    struct Case {
        const char* name;
        json answer;
        int32_t result;
        bool b3Again;  // the B3 connection was gone and is set up again
    };
    // A refusal can come at once in the confirmation (info) or later in the indication
    // (ind_reason); both must come back as the result of the hold. In the last case B3 has already
    // gone when the refusal arrives, so the library must restore it.
    const Case cases[] = {
        {"confirmation error", {{"info", 0x300E}}, 0x300E, false},
        {"indication reason", {{"ind_reason", 0x3303}}, 0x3303, false},
        {"reason after B3", {{"ind_reason", 0x3303}, {"order", "b3_first"}}, 0x3303, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start(json::array({allServices()}));
        script(3, 2, c.answer);
        Line& a = line(1);
        activeCall(a);
        EXPECT_EQ(hold(a), c.result);
        if (c.b3Again) {
            // State 5 with CONNECT_B3_REQ, which may have become 6 by the time of the trace.
            EXPECT_EQ(a.next("active"), "active mode=1");
            // The one request is the repair after the refused hold, as the accepted call itself
            // causes none.
            EXPECT_EQ(sim().Log(0, "CONNECT_B3_REQ").size(), 1u);
            EXPECT_TRUE(lastTrace("APPL-> ZELO32_HOLD(").ends_with(" 0)"));
        } else {
            EXPECT_EQ(lastTrace("APPL-> ZELO32_HOLD("), fmt::format("APPL-> ZELO32_HOLD(0x00): {:#06x} (6 0)", c.result));
        }
        // Active again: a second hold is possible (and answered the same way).
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RETRIEVE)(a.handle, 0), 10);
        fresh();
    }
}

TEST_F(ServiceTest, HoldNeedsTheCapabilityUnlessTheRecordsAreExchanged) {
    start(json::array({noServices()}));
    Line& a = line(1);
    // The state is checked before the capability: without a call the result is 10, and with one it
    // becomes 36. The request log then confirms that the refused hold sent nothing.
    EXPECT_EQ(hold(a), 10);  // no call
    const int call = activeCall(a);
    EXPECT_EQ(hold(a), 36);
    EXPECT_TRUE(facilityRequests(3).empty());
    EXPECT_EQ(hold(a, 1), 0);
    EXPECT_EQ(lastTrace("APPL-> ZELO32_HOLD("), "APPL-> ZELO32_HOLD(0x01): 0x00");
    // The call is in the held record: a wave list plays on it with bit 31, and completes so.
    const std::string wave = dir_ + "/tone.wav";
    {
        // 1600 samples of two bytes make the 3200 data bytes, 200 ms at 8000 samples a second. The
        // enclosing block closes the stream, so the file is complete on disk before the library
        // opens it.
        std::vector<int16_t> pcm(1600, 1000);
        std::ofstream f(wave, std::ios::binary);
        auto u32 = [&](uint32_t v) { f.write(reinterpret_cast<const char*>(&v), 4); };
        auto u16 = [&](uint16_t v) { f.write(reinterpret_cast<const char*>(&v), 2); };
        f.write("RIFF", 4);
        // The RIFF size counts everything after itself: 4 bytes for "WAVE", 24 for the format
        // chunk with its header, 8 for the data header and then the 3200 samples. The integers are
        // written as they lie in memory, which suits the format on a little-endian machine.
        u32(36 + 3200);
        f.write("WAVEfmt ", 8);
        u32(16);
        u16(1);
        u16(1);
        u32(8000);
        u32(16000);
        u16(2);
        u16(16);
        f.write("data", 4);
        u32(3200);
        f.write(reinterpret_cast<const char*>(pcm.data()), 3200);
    }
    // The list is a buffer of names ended by zeros. The copy checks no bounds, so the path must be
    // shorter than the 256 bytes for a terminator to remain.
    std::vector<char> names(256, 0);
    std::copy(wave.begin(), wave.end(), names.begin());
    int32_t count = 1, position = 0;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(a.handle, &count, names.data(), 0x80000000u, &position), 0);
    EXPECT_EQ(a.next("complete"), "complete 0 kind=0x80000000");
    // The tone has 1600 samples, so at least one byte for each must have reached the remote party
    // of the held call.
    EXPECT_GE(sim().Captured(call)["bytes"].get<int>(), 1600);
    // Back on the active connection, the list plays there.
    EXPECT_EQ(retrieve(a, 1), 0);
    // The count is passed by address, so it is set again before the second call.
    count = 1;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(a.handle, &count, names.data(), 0, &position), 0);
    EXPECT_EQ(a.next("complete"), "complete 0 kind=0x0");
}

TEST_F(ServiceTest, RetrieveWaitsForTheNetworksB3WithAutoRetrieveConnect) {
    start(json::array({allServices()}), {{"AUTORETRIEVECONNECT", 1}});
    // Here the exchange sets up B3 itself after the retrieve. The library must wait for that, and
    // the empty CONNECT_B3_REQ log below shows that it did not open a second connection of its
    // own.
    script(3, 3, {{"connect_b3", true}});
    Line& a = line(1);
    activeCall(a);
    ASSERT_EQ(hold(a), 0);
    EXPECT_EQ(retrieve(a), 0);
    EXPECT_EQ(a.next("active"), "active mode=1");
    EXPECT_TRUE(sim().Log(0, "CONNECT_B3_REQ").empty());  // the network set it up
}

TEST_F(ServiceTest, SuspendAndResumeAndARefusedResume) {
    start(json::array({allServices()}));
    Line& a = line(1);
    const int call = activeCall(a);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SUSPEND)(a.handle, "park1"), 0);
    // A successful suspend reaches the application as a disconnect with reason 0.
    EXPECT_EQ(a.next("disconnect"), "disconnect 0x0000 held=0");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RESUME)(a.handle, "park1"), 0);
    EXPECT_EQ(a.next("active"), "active mode=1");
    // The same call id is back, so the parked call was resumed and no new one was made.
    EXPECT_TRUE(sim().WaitFor("resumed", call));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RESUME)(a.handle, "park1"), 10);  // a call is up
    // The call has to be gone, and its disconnect seen, before the next resumes: while one is up
    // they would return 10 whatever the exchange answers.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_DISCONNECT)(a.handle, 0, 0), 0);
    ASSERT_FALSE(a.next("disconnect").empty());
    // Nothing parked under that identity; then a controller that refuses the request.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RESUME)(a.handle, "none"), 0x3304);
    // The same identity now gives another result, which shows that the code comes from the
    // confirmation and not from a check in the library.
    script(3, 5, {{"info", 0x300B}});
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RESUME)(a.handle, "none"), 0x300B);
    // State 0 again each time: a new call is taken.
    activeCall(a);
}

// ---- Transfer, conference, deflection, message waiting ---------------------------------------

TEST_F(ServiceTest, TransferAndConferenceNeedTheHeldCall) {
    start(json::array({allServices()}));
    Line& a = line(1);
    // One active call and nothing held, so conference, MCID and transfer all end with 10.
    activeCall(a);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_3PTY)(a.handle, 1), 10);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MCID)(a.handle, 0), 10);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECT)(a.handle, 1), 10);
}

TEST_F(ServiceTest, FacilityFormsCarryTheHeldPlci) {
    start(json::array({allServices()}));
    Line& a = line(1);
    auto [first, second] = twoCalls(a, 0);
    const uint32_t heldPlci = sim().Request({{"cmd", "call"}, {"call", first}})["plci"].get<uint32_t>();
    // The PLCI goes out as four bytes, low byte first, with the upper two taken as zero: 0x0201
    // becomes "01020000".
    const std::string plci = fmt::format("{:02x}{:02x}0000", heldPlci & 0xFF, (heldPlci >> 8) & 0xFF);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MCID)(a.handle, 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_3PTY)(a.handle, 1), 0);
    // Waiting for the exchange's event before ending the conference, and again before the
    // transfer, keeps the requests from overtaking the state they depend on.
    ASSERT_TRUE(sim().WaitFor("conference", second));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_3PTY)(a.handle, 0), 0);
    ASSERT_TRUE(sim().WaitFor("conference_end", second));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECT)(a.handle, 1), 0);
    auto ev = sim().WaitFor("transferred", second);
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["with"], first);
    const auto requests = facilityRequests(3);
    // The hold in twoCalls() is the first of the five, so only the last four are compared. Three
    // of them carry the length 04 and the PLCI of the held call; 0e has no parameter.
    ASSERT_GE(requests.size(), 5u);
    const std::vector<std::string> tail(requests.end() - 4, requests.end());
    const std::vector<std::string> expected = {"0e0000", "070004" + plci, "080004" + plci, "060004" + plci};
    EXPECT_EQ(tail, expected);
}

TEST_F(ServiceTest, InfoFormsCarryTheInvokesAndReturnTheNetworksAnswer) {
    start(json::array({noServices()}));
    Line& a = line(1);
    twoCalls(a, 1);
    // Reads the log anew at each call, so the text in f is stale after another request until it is
    // assigned again.
    auto lastFacility = [&] {
        auto evs = events("info_req");
        return evs.empty() ? std::string() : evs.back()["facility"].get<std::string>();
    };
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECT)(a.handle, 0), 0);
    std::string f = lastFacility();
    ASSERT_EQ(f.size(), 22u) << f;
    // The 22 digits are 11 bytes: 1c, length 09, 91, then a1 with length 06 holding two integers.
    // Digits 14 and 15 are the value of the first integer, the invoke id, which is skipped because
    // it may vary; the second integer is the operation, 6 for this transfer.
    EXPECT_EQ(f.substr(0, 14), "1c0991a1060201");
    EXPECT_EQ(f.substr(16), "020106") << f;
    // The network's error and reject come back as 0x36nn and 0x37nn.
    ASSERT_EQ(sim().Request({{"cmd", "info_facility"}, {"answer", {{"kind", "error"}, {"value", 5}}}})["ok"], true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECT)(a.handle, 0), 0x3605);
    // This reject ends in the value 02, which becomes the low byte of 0x3702, just as the error
    // value 5 above gave 0x3605.
    ASSERT_EQ(sim().Request({{"cmd", "info_facility"}, {"answer", {{"element", "91a40702010081020102"}}}})["ok"], true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CD)(a.handle, "123", nullptr, "x", 0), 0x3702);
    f = lastFacility();
    // Twelve bytes from the end: operation 0d, then nested lengths that must agree. Three digits
    // give 80 03, with its header that is 5 bytes (30 05), and with the next header 7 (30 07).
    EXPECT_EQ(f.substr(f.size() - 24), "02010d300730058003313233") << f;
    // Conference begin without a wait: the put result.
    ASSERT_EQ(sim().Request({{"cmd", "info_facility"}, {"answer", "none"}})["ok"], true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_3PTY)(a.handle, 1), 0);
    // The 3PTY call returned without an answer from the network, so the request may be logged a
    // moment later; hence the polling.
    EXPECT_TRUE(eventually([&] { return lastFacility().ends_with("020104"); }));
}

TEST_F(ServiceTest, DeflectionAndMessageWaitingCheckTheirArguments) {
    start(json::array({noServices()}), {}, json::object());
    Line& a = line(1);
    // Baseline for the refusals. An empty number, a count of 0x10000 and an empty receiving number
    // must give 14 before anything is sent.
    const size_t before = events("info_req").size();
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CD)(a.handle, "", nullptr, nullptr, 0), 14);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_ON)(a.handle, 1, 0x10000, 0xFFFF, 0, 0xFFFF, "555", "", "", "", 0), 14);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_ON)(a.handle, 1, 3, 0xFFFF, 0, 0xFFFF, "", "", "", "", 0), 14);
    EXPECT_EQ(events("info_req").size(), before);
    // To the controller: message-waiting activation with a count of 300.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_ON)(a.handle, 1, 300, 0xFFFF, 0, 0xFFFF, "555", "", "", "", 0), 0);
    const std::string f = events("info_req").back()["facility"].get<std::string>();
    // The three checks pick out the activation's object identifier, ending in 01, the number "555"
    // with its nested lengths, and the count: 300 is 0x012C, written high byte first in two bytes
    // as 02 02 01 2c.
    EXPECT_NE(f.find("0606040085690101"), std::string::npos) << f;
    EXPECT_NE(f.find("a1080a0100120335353"), std::string::npos) << f;
    EXPECT_TRUE(f.ends_with("0a0101a2040202012c")) << f;
    // Deactivation uses the identifier ending in 02. The length 16 (hex) is 22 bytes: 10 for the
    // element with "555", 3 for 0a 01 01 and 9 for the one with "77".
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_OFF)(a.handle, 1, 0xFFFF, "555", "77", 0), 0);
    EXPECT_TRUE(events("info_req").back()["facility"].get<std::string>().ends_with(
        "06060400856901023016a1080a01001203353535" "0a0101a1070a010012023737"));
    // No interrogation capability: nothing to send, the wait runs out.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_INTERROGATE)(a.handle, 1, "555", "", 0), 7);
}

TEST_F(ServiceTest, MessageWaitingInTheFacilityForm) {
    start(json::array({allServices()}));
    Line& a = line(1);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_ON)(a.handle, 1, 300, 0xFFFF, 0, 0xFFFF, "555", "", "", "", 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_OFF)(a.handle, 1, 0xFFFF, "555", "", 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_MWI_INTERROGATE)(a.handle, 1, "555", "", 0), 0);
    const auto requests = facilityRequests(3);
    ASSERT_EQ(requests.size(), 3u);
    // Function 0x13 with 0x16, so 22 bytes, of parameters. The count 300 is a four-byte number
    // with the low byte first here, 2c 01 00 00, unlike in the INFO form. The number has length 6:
    // three leading bytes and "555". That makes 19 bytes; the three empty strings add one zero
    // byte each.
    EXPECT_TRUE(requests[0].starts_with("130016" "0100" "2c010000" "ffff" "0000" "ffff" "0601" "00" "80" "353535"))
        << requests[0];
    EXPECT_TRUE(requests[2].starts_with("1d00")) << requests[2];
}

TEST_F(ServiceTest, KeypadTextIsSentAndLeftSanitisedInTheCallersBuffer) {
    start(json::array({allServices()}));
    Line& a = line(1);
    const int call = activeCall(a);
    // A writable array, because the library changes the text in place. The network still receives
    // the tab (31 09 32), while the buffer and the trace show a dot instead.
    char text[] = "1\t2";
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_KEYPAD)(a.handle, text, 0), 0);
    EXPECT_STREQ(text, "1.2");
    auto ev = sim().WaitFor("info_req", call);
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["keypad"], "310932");
    EXPECT_EQ(lastTrace("APPL-> ZELO32_KEYPAD("), "APPL-> ZELO32_KEYPAD(\"1.2\",0): 0x00");
    char digits[] = "45";
    // With these flags the digits travel as a called number and not as keypad text, so the next
    // event is checked under another key.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_INFO)(a.handle, digits, (1u << 23) | 0x81), 0);
    ev = sim().WaitFor("info_req", call);
    ASSERT_TRUE(ev);
    EXPECT_EQ((*ev)["called"], "45");
    char empty[] = "";
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_USERUSER)(a.handle, empty, 0), 14);
}

// ---- Vendor indications ----------------------------------------------------------------------

TEST_F(ServiceTest, TransferOnAnEiconControllerReportsTheVendorsTransferComplete) {
    start(json::array({allServices({{"manufacturer", "EICON DIVA SIM"}})}));
    Line& a = line(1);
    // On this manufacturer's controller the missing call is what counts, giving 10;
    // SwitchingNeedsTheControllersCapability gets 36 from another one even with a call.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SET_TRANSFERNUM)(a.handle, "123", 0), 10);  // no call
    twoCalls(a, 0);
    // The transfer number goes in a facility element of an INFO_REQ, confirmed by the controller.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SET_TRANSFERNUM)(a.handle, "123", 0), 0);
    // The lengths nest around the digits: 04 covers 80 and "123", 06 adds 83 and its length, 08
    // adds a1 and its length, and 0b counts all 11 bytes after itself.
    EXPECT_EQ(events("info_req").back()["facility"], "1c0b91e108a106830480313233");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECT)(a.handle, 1), 0);
    // The number is that of the first, held call; the active one came from 309999.
    EXPECT_EQ(a.next("progress 4"), "progress 4 301234");
}

TEST_F(ServiceTest, EnergyReportsArriveUntilSwitchedOff) {
    start(json::array({bri({{"manufacturer", "MORVANE IP CAPI"}})}));
    Line& a = line(1);
    const int call = activeCall(a);
    ASSERT_EQ(sim().Request({{"cmd", "energy"}, {"call", call}, {"level", 700}})["ok"], true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ENERGY)(a.handle, onEnergy, 50), 0);
    // Three equal events show that the reports repeat and are not a single answer to switching on.
    EXPECT_EQ(a.take("energy", 3), (std::vector<std::string>{"energy 700", "energy 700", "energy 700"}));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ENERGY)(a.handle, nullptr, 0), 0);
    // The exchange stopped its reports.
    EXPECT_EQ(sim().Request({{"cmd", "energy"}, {"call", call}, {"level", 700}})["on"], false);
}

// ---- Line interconnect and echo canceller ----------------------------------------------------

TEST_F(ServiceTest, CrossConnectLetsEachRemoteHearTheOtherSummedWithTheSystemsAudio) {
    start(json::array({bri({{"global_options", "0x2D9"}})}));
    Line& a = line(1);
    const int callA = activeCall(a);
    Line& b = line(1);  // listens once a has its call
    const int callB = activeCall(b, 1, "309999");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT)(a.handle, b.handle, 3, 3), 0);
    ASSERT_TRUE(sim().WaitFor("interconnect", callA));
    ASSERT_TRUE(sim().Play(callA, {{"kind", "sine"}, {"hz", 1000}, {"ms", 400}, {"level", -10}}));
    ASSERT_TRUE(sim().Play(callB, {{"kind", "sine"}, {"hz", 600}, {"ms", 400}, {"level", -10}}));
    // The tones last 400 ms, 3200 samples at 8000 a second. Both directions must have passed that
    // many bytes before the captures are written, or the files would be too short to compare.
    ASSERT_TRUE(eventually([&] {
        return sim().Captured(callB)["interconnect_bytes"].get<int>() >= 3200 &&
               sim().Captured(callA)["interconnect_bytes"].get<int>() >= 3200;
    }));
    const std::string wavA = dir_ + "/a.wav", wavB = dir_ + "/b.wav";
    sim().Captured(callA, wavA);
    sim().Captured(callB, wavB);
    const auto heardByA = readPcmWave(wavA), heardByB = readPcmWave(wavB);
    ASSERT_GE(heardByB.size(), 3200u);
    // Only the length of the tone is measured. Silence behind it adds no energy but raises the
    // sample count in toneShare(): 3200 samples of tone followed by 3200 of silence would halve
    // the share to 0.5 and fail the check.
    std::vector<int16_t> partB(heardByB.begin(), heardByB.begin() + 3200);
    std::vector<int16_t> partA(heardByA.begin(), heardByA.begin() + 3200);
    EXPECT_GT(toneShare(partB, 1000), 0.5);  // B's remote hears A's remote
    EXPECT_GT(toneShare(partA, 600), 0.5);   // and the other way round
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_DISCONNECT)(a.handle, b.handle), 0);
    EXPECT_TRUE(sim().WaitFor("interconnect_end", callA));
    // No line has this handle, so the result is 1.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT)(a.handle, 0x7FFF0000, 3, 3), 1);
}

TEST_F(ServiceTest, TwentyFiveParticipantsGoOutAsTwentyAndFive) {
    start(json::array({json{{"preset", "pri"}, {"numbers", {"300"}}}}));
    Line& a = line(1);
    activeCall(a, 1);
    std::vector<int32_t> list;
    for (int i = 0; i < 25; ++i) {
        // These lines do not listen and stay idle. The list holds a pair for each of them, the
        // handle and then a data path word alternating between 3 and 1, so 25 participants take 50
        // entries.
        Line& p = line(1, false);
        list.push_back(p.handle);
        list.push_back(i % 2 ? 1 : 3);
    }
    const int32_t firstHandle = list[0];
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT2)(a.handle, list.data(), 25, 3), 0);
    EXPECT_NE(list[0], firstHandle);
    EXPECT_EQ(list[0], 1);  // rewritten with the partner's word (its controller while idle)
    const auto requests = facilityRequests(5);
    ASSERT_EQ(requests.size(), 2u);
    // Function, length, main data path, then the participants (9 bytes each).
    EXPECT_EQ(requests[0].size() / 2, 2u + 1 + 4 + 1 + 20 * 9);
    EXPECT_EQ(requests[1].size() / 2, 2u + 1 + 4 + 1 + 5 * 9);
    std::vector<int32_t> handles;
    // The handles are taken from lines_ because the list was rewritten by the connect. Index 0 is
    // line a itself, so the participants start at 1.
    for (size_t i = 0; i < 3; ++i) handles.push_back(lines_[1 + i]->handle);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_DISCONNECT2)(a.handle, handles.data(), 3), 0);
    EXPECT_EQ(facilityRequests(5).size(), 3u);
}

TEST_F(ServiceTest, OldSwitchFormTakesOneParticipant) {
    start(json::array({bri()}), {{"OLDSWITCH", 1}});
    Line& a = line(1);
    activeCall(a);
    Line& b = line(1);
    const int callB = activeCall(b, 1, "309999");
    std::vector<int32_t> two = {b.handle, 3, a.handle, 3};
    // Two participants do not fit this form; the call returns 14 and the empty log shows that
    // nothing went out.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT2)(a.handle, two.data(), 2, 3), 14);
    EXPECT_TRUE(facilityRequests(5).empty());
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT)(a.handle, b.handle, 3, 1), 0);
    const uint32_t plci = sim().Request({{"cmd", "call"}, {"call", callB}})["plci"].get<uint32_t>();
    // Function 1, length 8, the PLCI of the partner b and not of a, then the data path 3 as four
    // bytes. The last argument, 1, does not appear in this form.
    EXPECT_EQ(facilityRequests(5).at(0),
              fmt::format("010008{:02x}{:02x}000003000000", plci & 0xFF, (plci >> 8) & 0xFF));
}

TEST_F(ServiceTest, SwitchingNeedsTheControllersCapability) {
    // This value is the 0x2D9 of the neighbouring tests without the bits 0x80 and 0x200.
    // Connecting, disconnecting and echo cancelling must then return 36 without sending a request.
    start(json::array({bri({{"global_options", "0x59"}})}));
    Line& a = line(1);
    Line& b = line(1, false);
    activeCall(a);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_CONNECT)(a.handle, b.handle, 3, 3), 36);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CROSS_DISCONNECT)(a.handle, b.handle), 36);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECHO_CANCEL)(a.handle, 1, 0, 0, 0), 36);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_SET_TRANSFERNUM)(a.handle, "123", 0), 36);  // not an EICON controller
    EXPECT_TRUE(facilityRequests(5).empty());
    EXPECT_TRUE(facilityRequests(8).empty());
}

TEST_F(ServiceTest, EchoCancellerSwitchesOnlyWhenItsStateChanges) {
    start(json::array({bri({{"global_options", "0x2D9"}})}));
    Line& a = line(1);
    const int call = activeCall(a);
    // The canceller is already off, so the call succeeds without a request. The second switching
    // on further down is skipped in the same way, which is why four calls leave two entries in the
    // log.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECHO_CANCEL)(a.handle, 0, 0, 0, 0), 0);
    EXPECT_TRUE(facilityRequests(8).empty());
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECHO_CANCEL)(a.handle, 1, 3, 64, 0), 0);
    EXPECT_EQ(sim().Captured(call)["echo_canceller"], true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECHO_CANCEL)(a.handle, 1, 3, 64, 0), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ECHO_CANCEL)(a.handle, 0, 0, 0, 0), 0);
    EXPECT_EQ(sim().Captured(call)["echo_canceller"], false);
    // After the function and the length 06 come three words, low byte first: 3, 64 (40 00) and 0
    // as passed in. Switching off sends zeros.
    EXPECT_EQ(facilityRequests(8), (std::vector<std::string>{"010006030040000000", "020006000000000000"}));
}

TEST_F(ServiceTest, EchoCancellerAlwaysOnComesUpWithTheB3Connection) {
    start(json::array({bri({{"global_options", "0x2D9"}})}), {{"ECALWAYSON", 1}});
    Line& a = line(1);
    const int call = activeCall(a);
    // Polled, because the canceller is switched on by the library itself and may follow a little
    // after the active event that activeCall() waited for.
    EXPECT_TRUE(eventually([&] { return sim().Captured(call)["echo_canceller"] == true; }));
    EXPECT_EQ(facilityRequests(8), (std::vector<std::string>{"010006000000000000"}));
}

// ---- Placing a call on the held call's channel ------------------------------------------------

TEST_F(ServiceTest, LineSelectionOneUsesTheHeldCallsChannel) {
    start(json::array({allServices()}), {{"CHANIDSUPPORT", 1}});
    Line& a = line(1);
    const int call = activeCall(a);
    // Gives the first call the channel element 89. The new call has to carry the same value, so it
    // must be sent before the hold and the connect.
    ASSERT_EQ(sim().Request({{"cmd", "info"}, {"call", call}, {"number", 0x18}, {"element", "89"}})["ok"], true);
    ASSERT_EQ(hold(a), 0);
    ASSERT_TRUE(sim().Route("777", json::array({"answer"})));
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 2, 1, "777", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                                 1, 0, nullptr),
              0);
    EXPECT_EQ(a.next("active"), "active mode=1");
    const auto reqs = sim().Log(0, "CONNECT_REQ");
    // The first call was an incoming one, so the only CONNECT_REQ is that of the second call.
    ASSERT_EQ(reqs.size(), 1u);
    // The first 04 is the length of what follows, 04 00 is a word with the value 4, and 01 89 is
    // one byte of data: the channel element of the held call.
    EXPECT_TRUE(reqs[0]["fields"].value("AdditionalInfo", std::string()).starts_with("0404000189")) << reqs[0].dump();
}

}  // namespace
