// Calls through libzelo32.so and the simulated exchange: incoming calls and their admission,
// answering, placing calls, clearing from either side, confirmations that never come, release
// with a call up and the answer time-out racing the application's answer.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// What the application saw on one instance, in order.
class Line : public EventRecorder {
public:
    // Filled in by the registration. Zero means that there is nothing to release, so a test that
    // releases a line itself sets it back to zero.
    int32_t handle = 0;
    // What the incoming-call callback returns: 0 leaves the call open for ZELO32_ACCEPT, another
    // value rejects it with that value. It is atomic because the test sets it while the library's
    // thread may read it.
    std::atomic<int32_t> offerResult{0};
    std::function<void(Line&)> onOffer;  // runs inside the incoming-call callback
    std::function<void(Line&)> onGone;   // runs inside the disconnect callback

    // Waits for the next recorded event that begins with the prefix. The tests take an empty
    // string to mean that none came in time, and use short time-outs to show that something did
    // not happen.
    std::string waitFor(const std::string& prefix, std::chrono::milliseconds timeout = 5s) {
        return next(prefix, timeout);
    }
};

// The user value is the address of the Line passed at registration. It stays valid while lines_
// grows, because each Line is held by its own unique_ptr.
Line& lineOf(uintptr_t user) { return *reinterpret_cast<Line*>(user); }
// A null pointer becomes "-", so the expected texts tell a missing string from an empty one.
std::string textOf(const char* s) { return s ? s : "-"; }

int32_t onConnect2(int32_t, int32_t kind, const char* called, const char* calledSub, const char* calling,
                   const char* second, const char* callingSub, const void*, uintptr_t user) {
    Line& l = lineOf(user);
    // The event is recorded before the hook runs, so the test thread may already see the offer
    // while the callback is still busy. The result is read after the hook, which can therefore
    // still change it.
    l.push(fmt::format("offer {} {}/{} from {}/{} second {}", kind, textOf(called), textOf(calledSub),
                       textOf(calling), textOf(callingSub), textOf(second)));
    if (l.onOffer) l.onOffer(l);
    return l.offerResult.load();
}
int32_t onDisconnect(int32_t, int32_t reason, const void*, int32_t held, uintptr_t user) {
    Line& l = lineOf(user);
    // Recorded before the hook for the same reason: a test can wait for the disconnect while
    // onGone keeps the library's thread waiting.
    l.push(fmt::format("disconnect {:#06x} held={}", reason, held));
    if (l.onGone) l.onGone(l);
    return 0;
}
int32_t onActive(int32_t, int32_t mode, const char* number, const char*, const void*, uintptr_t user) {
    lineOf(user).push(fmt::format("active mode={} number={}", mode, textOf(number)));
    return 0;
}
int32_t onProgress(int32_t, int32_t kind, int32_t, const char* text, uintptr_t user) {
    // The kinds the tests see are 1 for proceeding, 0 for alerting, 2 for the answer with the
    // connected number, and 3 for a disconnect indication from the network.
    lineOf(user).push(fmt::format("progress {} {}", kind, textOf(text)));
    return 0;
}

// Fixture that owns the loaded library, the registered lines and the current trace file. A test
// calls start() once, then line() for each instance, and makes things happen through the exchange
// or the exports. Events come back through the callbacks into each Line, and the exchange's log
// shows what went over the wire.
class CallTest : public ExchangeFixture {
public:
    void TearDown() override {
        // The lines go first, while the library is still loaded and the exchange can still answer
        // the clearing of calls. The violation check comes after that, so it also covers the
        // messages of the release.
        releaseLines();
        expectExchangeUpWithoutViolations();
        zelo.unload();
        ExchangeFixture::TearDown();
    }
    void loadLibrary() { ASSERT_TRUE(zelo.load()) << dlerror(); }
    // Exchange, options (long answer time-outs unless a case sets them) and the library.
    void start(const json& controllers, const std::map<std::string, uint32_t>& options = {}) {
        startExchange(controllers);
        reload(options);
    }
    void reload(const std::map<std::string, uint32_t>& options = {}) {
        // Handles belong to the loaded library, so the lines are released before it is unloaded.
        // The options are written before the new load, so that the fresh library starts with them.
        releaseLines();
        zelo.unload();
        newSharedBlock();
        std::map<std::string, uint32_t> all = {{"NOALERTTIMEOUT", 1000}, {"ALERTTIMEOUT", 1000}};
        // Options of the case replace the long defaults, so {"NOALERTTIMEOUT", 1} turns the answer
        // time-out back on for a test that wants it to strike.
        for (auto& [k, v] : options) all[k] = v;
        for (auto& [k, v] : all) option(k.c_str(), v);
        Registry::reset();
        loadLibrary();
        // A new file for each load keeps lines traced in an earlier case from satisfying a search
        // in a later one.
        trace_ = dir_ + "/trace" + std::to_string(++traces_) + ".txt";
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_TRACE)(0, 2 | 8, trace_.c_str()), 0);
    }
    // Registers an instance on the controller and connects its callbacks. Mask 0 leaves the
    // incoming-call callback unset, so such a line gets no offers and can only place calls until a
    // test sets one.
    Line& line(int32_t controller, uint32_t mask = 0x4000000F) {
        lines_.push_back(std::make_unique<Line>());
        Line& l = *lines_.back();
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&l.handle, controller, "TAVRIX", "", 0, 0, 0,
                                                     reinterpret_cast<uintptr_t>(&l)),
                  0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(l.handle, onDisconnect), 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(l.handle, onActive), 0);
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_PROGRESS)(l.handle, onProgress), 0);
        if (mask != 0) {
            // Set last: from here on a call can be offered, and the callbacks that report its
            // further course are already in place.
            EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(l.handle, onConnect2, mask), 0);
        }
        return l;
    }
    void releaseLines() {
        // Every release comes before the Line objects are destroyed, because releasing a line with
        // a call up still runs its disconnect callback with the Line's address.
        for (auto& l : lines_)
            if (l->handle != 0) ZELO32_CALL(zelo, ZELO32_RELEASE)(l->handle);
        lines_.clear();
    }
    // The answer is 0 to accept, 1 to ignore and -1 to pre-accept; a cause such as 0x34A2 rejects
    // the call with that value. The result is 0, or 10 when there is no call in a state to be
    // answered.
    int32_t accept(Line& l, int32_t answer, int32_t mode = 1) {
        return ZELO32_CALL(zelo, ZELO32_ACCEPT)(l.handle, answer, mode, nullptr, nullptr, 0, nullptr);
    }
    // The cause is the reject value if the call is not yet answered. Flag 1 asks for hold instead
    // of clearing.
    int32_t disconnect(Line& l, int32_t cause = 0, uint32_t flags = 0) {
        return ZELO32_CALL(zelo, ZELO32_DISCONNECT)(l.handle, cause, flags);
    }
    int32_t call(Line& l, const std::string& number, uint32_t lineSelect = 0) {
        // Places a voice call with only the called number filled in. The line selection is passed
        // through, for the early B3 and line hunt tests.
        return ZELO32_CALL(zelo, ZELO32_CONNECT3)(l.handle, 2, 1, number.c_str(), nullptr, nullptr, nullptr,
                                                  nullptr, nullptr, 0, lineSelect, 0, nullptr);
    }
    int offer(const json& params) {
        json p = {{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}};
        // Values given by the test replace the defaults of the same name, so offer({}) is a plain
        // call from 301234 to 100 on controller 1. The returned id names the call in later
        // requests to the exchange.
        if (params.is_object()) p.update(params);
        int id = sim().Offer(p);
        EXPECT_GE(id, 0) << sim().LastReply().dump();
        return id;
    }
    // Sim log entries of one command that the application with this handle's registration
    // exchanged, in order.
    json log(const std::string& command) { return sim().Log(0, command); }
    std::vector<std::string> commandsOf(int appl) {
        std::vector<std::string> out;
        // Entries without an application number or without a command are skipped, so only the CAPI
        // messages of this one application remain, in the order they were exchanged.
        for (auto& e : sim().Log(0))
            if (e.value("appl", -1) == appl && e.contains("cmd")) out.push_back(e["cmd"].get<std::string>());
        return out;
    }
    int applOf(const Line& l) {
        (void)l;
        // Returns the application number registered last, whatever line is passed. It is therefore
        // right only for the newest line, and must be asked for before that line is released.
        auto apps = sim().Request({{"cmd", "apps"}})["apps"];
        return apps.empty() ? -1 : apps.back()["appl"].get<int>();
    }
    std::vector<std::string> trace() { return traceLines(trace_); }
    // Marks a point in the exchange's log. Passed to Log(), it leaves out everything that earlier
    // steps exchanged. An empty log gives 0, which stands for the beginning.
    uint64_t lastSeq() {
        json all = sim().Log(0);
        return all.empty() ? 0 : all.back()["seq"].get<uint64_t>();
    }
    // The state of the active connection, as the alert export reports it when refusing.
    std::string stateSeenByAlert(Line& l) {
        // Works only where an alert is refused, because the refusal with 10 is what writes the
        // state to the trace. With an unanswered incoming call it would really alert. The states
        // seen in the tests are [0x0] idle, [0x1] call placed and [0x6] connected.
        EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ALERT)(l.handle), 10);
        auto lines = trace();
        // Searches from the end, as earlier refusals are still in the file. The fixed text before
        // the bracket is 28 characters long, so the result begins with "[".
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (it->rfind("APPL-> ZELO32_ALERT(): 0x0a [", 0) == 0) return it->substr(28);
        return "?";
    }

    LoadedLibrary zelo;
    std::vector<std::unique_ptr<Line>> lines_;
    std::string trace_;
    int traces_ = 0;
};

constexpr const char* kBlacklist = "Software\\Morvane\\ZELO32\\Blacklist";

// Reads the reject values of logged CONNECT_RESP messages in order; 0 stands for an accepted call.
std::vector<uint16_t> rejectsOf(const json& entries) {
    std::vector<uint16_t> out;
    for (auto& e : entries) out.push_back(e["fields"]["Reject"].get<uint16_t>());
    return out;
}

// ---- Incoming calls -----------------------------------------------------------------------

TEST_F(CallTest, AcceptedCallBecomesActiveAndEndsWithTheNetworksCause) {
    start(json::array({bri()}));
    Line& a = line(1, 0x40000002);
    int id = offer({{"calling_type", 0x21}, {"called_sub", "7"}});
    EXPECT_EQ(a.waitFor("offer"), "offer 2 100/7 from 0301234/ second ");
    EXPECT_EQ(accept(a, 0), 0);
    EXPECT_EQ(a.waitFor("active"), "active mode=1 number=");
    EXPECT_EQ(stateSeenByAlert(a), "[0x6]");
    // The network's cause arrives as 0x3400 with the cause and its top bit in the low byte: 16 is
    // 0x10, with 0x80 it is 0x90, so the reason is 0x3490.
    ASSERT_TRUE(sim().Hangup(id, 16));
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x3490 held=0");
    EXPECT_EQ(stateSeenByAlert(a), "[0x0]");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

TEST_F(CallTest, CallingNumbersCarryTheirPrefixes) {
    startExchange(json::array({bri()}));
    // The prefix texts go between starting the exchange and reload(), since start() would load the
    // library before they are written.
    optionText("UNSCREENED", "U");
    optionText("SCREENFAIL", "F");
    optionText("NUMPLAN", "P");
    optionText("SUBSCRIBER", "S");
    reload();
    Line& a = line(1);
    // Each call is rejected from the callback, so the line is free again for the next case.
    a.offerResult = 1;
    struct Case {
        int type, presentation, screening;
        const char* digits;
        const char* text;
    };
    // In the type byte, 0x10 is international (prefix 00), 0x20 national (0) and 0x40 subscriber
    // (S), and a low digit other than 1 adds P. Presentation 1 gives "@" and 2 gives "~";
    // screening 0 gives U and 2 gives F. So 0x19 with presentation 1 and screening 0 turns 4930
    // into "@" "U" "P" "00" "4930".
    const Case cases[] = {
        {0x11, 0, 3, "4930123", "004930123"}, {0x21, 0, 3, "301234", "0301234"},
        {0x41, 0, 3, "1234", "S1234"},        {0x01, 0, 3, "1234", "1234"},
        {0x21, 1, 3, "301234", "@0301234"},   {0x21, 2, 3, "301234", "~0301234"},
        {0x21, 0, 0, "301234", "U0301234"},   {0x21, 0, 2, "301234", "F0301234"},
        {0x29, 0, 1, "301234", "P0301234"},   {0x19, 1, 0, "4930", "@UP004930"},
    };
    for (const Case& c : cases) {
        offer({{"calling", c.digits}, {"calling_type", c.type}, {"presentation", c.presentation},
               {"screening", c.screening}, {"second_calling", "55"}, {"calling_sub", "9"}});
        EXPECT_EQ(a.waitFor("offer"), fmt::format("offer 2 100/ from {}/9 second 055", c.text)) << c.text;
        EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0") << c.text;
    }
}

TEST_F(CallTest, LocalDisconnectClearsB3ThenTheCall) {
    start(json::array({bri()}));
    Line& a = line(1);
    offer({});
    ASSERT_FALSE(a.waitFor("offer").empty());
    const int appl = applOf(a);
    ASSERT_EQ(accept(a, 0), 0);
    ASSERT_EQ(a.waitFor("active"), "active mode=1 number=");
    EXPECT_EQ(disconnect(a), 0);
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0");
    auto cmds = commandsOf(appl);
    // Takes the messages from the first clearing request on and drops whatever else was exchanged
    // in between, such as information messages. What remains must be the full clearing of the B3
    // connection before that of the call itself.
    auto from = std::find(cmds.begin(), cmds.end(), "DISCONNECT_B3_REQ");
    ASSERT_NE(from, cmds.end());
    std::vector<std::string> clearing(from, cmds.end());
    std::erase_if(clearing, [](const std::string& c) { return c.rfind("DISCONNECT", 0) != 0; });
    const std::vector<std::string> expected = {"DISCONNECT_B3_REQ", "DISCONNECT_B3_CONF", "DISCONNECT_B3_IND",
                                               "DISCONNECT_B3_RESP", "DISCONNECT_REQ",    "DISCONNECT_CONF",
                                               "DISCONNECT_IND",     "DISCONNECT_RESP"};
    EXPECT_EQ(clearing, expected);
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

TEST_F(CallTest, TwoListenersOnOneControllerOnlyOneClaims) {
    start(json::array({bri()}));
    Line& a = line(1);
    Line& b = line(1);
    for (int i = 0; i < 5; ++i) {
        offer({});
        std::string first = a.waitFor("offer", 2s);
        // If the first line got the offer, a short wait is enough to show that the second did not.
        // Otherwise the second gets the full time. Exactly one of the two strings may be empty.
        std::string second = b.waitFor("offer", first.empty() ? 2s : 200ms);
        EXPECT_NE(first.empty(), second.empty()) << i;
        // The line that claimed the call ignores it, which ends it and frees both lines for the
        // next round.
        Line& owner = first.empty() ? b : a;
        EXPECT_EQ(accept(owner, 1), 0);
        EXPECT_EQ(owner.waitFor("disconnect"), "disconnect 0x0000 held=0");
    }
    auto lines = trace();
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.rfind("INT-> ON_CONNECT(): other line (", 0) == 0; }),
              5);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("): internal rejected") != std::string::npos; }),
              5);
    // Each of the five calls is answered twice with 1: once by the line that ignores it, and once
    // by the line that found it already claimed.
    EXPECT_EQ(rejectsOf(log("CONNECT_RESP")), std::vector<uint16_t>(10, 1));
}

// Each case: what the application or the options do with one offered call, and the
// CONNECT_RESP reject values that go to the network.
TEST_F(CallTest, AdmissionCasesAnswerWithTheirRejectValue) {
    // The options and blacklist are set before the library is loaded, act runs after the offer was
    // checked, and the two last fields say whether the callback may be reached and which trace
    // line must appear.
    struct Case {
        const char* what;
        std::map<std::string, uint32_t> options;
        std::vector<std::pair<std::string, uint32_t>> blacklist;
        uint32_t mask;
        int32_t offerResult;
        std::function<void(CallTest&, Line&)> act;
        std::vector<uint16_t> rejects;
        bool offered;
        const char* traced;
    };
    auto acceptWith = [](int32_t answer) {
        // The answer is captured by value, since the returned function is called long after this
        // one has ended.
        return [answer](CallTest& t, Line& l) { EXPECT_EQ(t.accept(l, answer), 0); };
    };
    auto nothing = [](CallTest&, Line&) {};
    // Blacklist prefixes are compared with the number as shown to the application, 0301234, and
    // the first match decides: "0" with cause 0 lets the call through although "03" would refuse
    // it. In the mask case, 0x40000001 lacks the bit 0x2 that this voice call needs.
    const Case cases[] = {
        {"blacklisted", {}, {{"030", 0x34A9}}, 0x4000000F, 0, nothing, {0x34A9}, false,
         "INT-> ON_CONNECT(0301234): blacklisted"},
        {"first blacklist entry lets through", {}, {{"0", 0}, {"03", 0x34A9}}, 0x4000000F, 1, nothing, {1}, true,
         "DLL-> ON_CONNECT(0x02,D\"100\",\"\",O\"0301234\",\"\"): rejected(0x1)"},
        {"listen mask refuses", {}, {}, 0x40000001, 0, nothing, {1}, false, "INT-> ON_CONNECT(0x02): no listen"},
        {"callback rejects", {}, {}, 0x4000000F, 3, nothing, {3}, true,
         "DLL-> ON_CONNECT(0x02,D\"100\",\"\",O\"0301234\",\"\"): rejected(0x3)"},
        {"application rejects with a cause", {}, {}, 0x4000000F, 0, acceptWith(0x34A2), {0x34A2}, true,
         "APPL-> ZELO32_ACCEPT(reject): 0x00"},
        {"application ignores", {}, {}, 0x4000000F, 0, acceptWith(1), {1}, true, "APPL-> ZELO32_ACCEPT(ignore): 0x00"},
        {"disconnect before answering", {}, {}, 0x4000000F, 0,
         [](CallTest& t, Line& l) { EXPECT_EQ(t.disconnect(l), 0); }, {1}, true,
         "INT-> rejecting active connection (2)"},
        {"answer time-out", {{"NOALERTTIMEOUT", 1}}, {}, 0x4000000F, 0, nothing, {1}, true, "Auto-Connect-Rsp"},
        {"pre-accept, then reject", {}, {}, 0x4000000F, 0,
         [](CallTest& t, Line& l) {
             EXPECT_EQ(t.accept(l, -1), 0);
             EXPECT_EQ(l.waitFor("active"), "active mode=1 number=");
             EXPECT_EQ(t.disconnect(l, 0x34A2), 0);
         },
         {0x34A2}, true, "APPL-> ZELO32_ACCEPT(preaccept): 0x00"},
    };
    startExchange(json::array({bri()}));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        (void)reg().deleteKey(RegRoot::LocalMachine, kBlacklist);
        // The key was deleted just before, so entries of the previous case cannot decide this one.
        for (auto& [prefix, cause] : c.blacklist)
            ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, kBlacklist, prefix, cause).ok());
        reload(c.options);
        Line& l = line(1, c.mask);
        l.offerResult = c.offerResult;
        // The exchange's log runs on through all cases; the mark limits the comparison below to
        // this case's answers.
        const uint64_t since = lastSeq();
        const int id = offer({});
        EXPECT_EQ(!l.waitFor("offer", c.offered ? 5s : 300ms).empty(), c.offered);
        c.act(*this, l);
        // Once the exchange has cleared the call, the line's answer is in the log, so the reject
        // values can be compared without a further wait.
        EXPECT_TRUE(sim().WaitFor("disconnected", id).has_value());
        if (c.offered) {
            // The callback reports an end only for calls it was offered. A call refused earlier
            // leaves no event to wait for.
            EXPECT_EQ(l.waitFor("disconnect").substr(0, 10), "disconnect");
        }
        EXPECT_EQ(rejectsOf(sim().Log(since, "CONNECT_RESP")), c.rejects);
        EXPECT_TRUE(contains(trace(), c.traced)) << ::testing::PrintToString(trace());
    }
}

TEST_F(CallTest, AutoAlertPrecedesAnImmediateRejectWithoutWaiting) {
    start(json::array({bri()}), {{"AUTOALERT", 1}});
    Line& a = line(1);
    a.offerResult = 3;
    offer({});
    EXPECT_FALSE(a.waitFor("offer").empty());
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0");
    // Keeps the logged alert and answer, whose sequence numbers give their order on the wire and
    // whose times show how long the line waited between them.
    json alert, resp;
    for (auto& e : sim().Log(0)) {
        if (e.value("cmd", "") == "ALERT_REQ") alert = e;
        if (e.value("cmd", "") == "CONNECT_RESP") resp = e;
    }
    ASSERT_FALSE(alert.is_null());
    ASSERT_FALSE(resp.is_null());
    EXPECT_LT(alert["seq"].get<uint64_t>(), resp["seq"].get<uint64_t>());
    EXPECT_EQ(resp["fields"]["Reject"], 3);
    // The confirmation wait is 80 ms in this build; the reject follows at once.
    EXPECT_LT(resp["t_ms"].get<int64_t>() - alert["t_ms"].get<int64_t>(), 60);
}

TEST_F(CallTest, ExportsRefuseInTheWrongState) {
    start(json::array({bri()}));
    Line& a = line(1, 0);
    const uint64_t since = lastSeq();
    // The results used here are 10 for a call state that does not allow the request, 14 for an
    // unusable parameter and 1 for an unknown handle.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ALERT)(a.handle), 10);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_PROCEEDING)(a.handle), 10);
    EXPECT_EQ(accept(a, 0), 10);
    EXPECT_EQ(disconnect(a, 0, 1), 10);
    EXPECT_EQ(disconnect(a), 10);
    // The mask 0x2 is refused while 0x40000002 is accepted further down, so the high bit must be
    // present.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0x2), 14);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 0, 0, "1", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                                 0, 0, nullptr),
              14);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ALERT)(-1), 1);
    auto lines = trace();
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_ALERT(): 0x0a [0x0]"));
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_DISCONNECT(HOLD): 0x0a"));
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_DISCONNECT(0x0): 0x0a"));
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_ON_CONNECT2(0x2): 0x0e"));
    EXPECT_TRUE(sim().Log(since, "DISCONNECT").empty());
    EXPECT_TRUE(sim().Log(since, "LISTEN_REQ").empty());
    // Listening follows the mask between zero and non-zero only; with a call it reports 46.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0x40000002), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0x4000000F), 0);
    auto listen = sim().Log(since, "LISTEN_REQ");
    // Two masks were set, but only the change from zero to non-zero sends a LISTEN_REQ.
    ASSERT_EQ(listen.size(), 1u);
    EXPECT_EQ(listen[0]["fields"]["InfoMask"], 0x25FF);
    EXPECT_EQ(listen[0]["fields"]["CIPMask"], 0x04030037);
    offer({});
    ASSERT_FALSE(a.waitFor("offer").empty());
    // The call makes the result 46, yet the listening is switched off all the same: a second
    // LISTEN_REQ with an empty CIP mask goes out.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0), 46);
    listen = sim().Log(since, "LISTEN_REQ");
    ASSERT_EQ(listen.size(), 2u);
    EXPECT_EQ(listen[1]["fields"]["InfoMask"], 0x25FF);
    EXPECT_EQ(listen[1]["fields"]["CIPMask"], 0);
    EXPECT_EQ(accept(a, 1), 0);
    ASSERT_FALSE(a.waitFor("disconnect").empty());
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0x40000002), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(a.handle, onConnect2, 0), 0);
    listen = sim().Log(since, "LISTEN_REQ");
    // Going from zero to non-zero and back adds two requests. The last one, sent with no call
    // present, has InfoMask 0x27FF, where the one sent during the call had 0x25FF, so they differ
    // by 0x200.
    ASSERT_EQ(listen.size(), 4u);
    EXPECT_EQ(listen[3]["fields"]["InfoMask"], 0x27FF);
}

int32_t onConnect(int32_t, int32_t kind, const char* called, const char*, const char* calling, const char*,
                  const void* v110, uintptr_t user) {
    // The first 16-bit word behind the V.110 pointer is the rate, 9600 in the test. A null pointer
    // is recorded as 0.
    lineOf(user).push(fmt::format("offer1 {} {} from {} v110={}", kind, textOf(called), textOf(calling),
                                  v110 ? static_cast<const uint16_t*>(v110)[0] : 0));
    // Rejects the call, so the disconnect event follows without any action by the test.
    return 1;
}

TEST_F(CallTest, RegistrationsStoreTheirCallbacks) {
    start(json::array({bri()}));
    Line& a = line(1, 0);
    const uint64_t since = lastSeq();
    // The eight-argument incoming-call callback, here with a V.110 data call.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT)(a.handle, onConnect, 0x40000008), 0);
    offer({{"cip", 2}, {"bc", "889021480098"}});
    EXPECT_EQ(a.waitFor("offer1"), "offer1 4 100 from 0301234 v110=9600");
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0");
    // Message-waiting interrogation widens the supplementary-services listen.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_MWI_INTERROGATE)(a.handle, nullptr), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_MWI_INTERROGATE)(
                  a.handle, [](int32_t, int32_t, const char*, const char*, int32_t, uintptr_t) { return 0; }),
              0);
    auto ss = sim().Log(since, "FACILITY_REQ");
    // The null callback and the real one each send a request. The last four bytes are the mask,
    // low byte first: 0x0000051F without the callback and 0x00000D1F with it, so setting it adds
    // 0x800.
    ASSERT_EQ(ss.size(), 2u);
    EXPECT_EQ(ss[0]["fields"]["FacilityRequestParameter"], "0100041f050000");
    EXPECT_EQ(ss[1]["fields"]["FacilityRequestParameter"], "0100041f0d0000");
    // Energy detection exists only on the maker's driver.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ENERGY)(a.handle, nullptr, 10), 36);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISPLAY)(a.handle, nullptr), 0);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ON_HOLD)(a.handle, nullptr), 0);
    auto lines = trace();
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_ON_DISPLAY(00000000): 0x00"));
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_ON_HOLD(00000000): 0x0"));
    EXPECT_TRUE(contains(lines, "APPL-> ZELO32_ON_ENERGY(00000000,10): 0x24"));
    EXPECT_TRUE(contains(lines, "DLL-> ON_CONNECT(0x04,D\"100\",\"\",O\"0301234\",\"\",V.110/9600): rejected(0x1)"));
}

// ---- Outgoing calls -----------------------------------------------------------------------

TEST_F(CallTest, PlacedCallReportsProgressThenActiveWithAnExactConnectReq) {
    start(json::array({bri()}));
    // The route makes the exchange proceed, alert and answer by itself, which fixes the order of
    // the progress events.
    ASSERT_TRUE(sim().Route("500", json::array({"proceeding", "alerting", "answer"})));
    Line& a = line(1);
    uint8_t fax[168] = {};
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 1, 0, "500", "77", "@301234", "12", "hi", "12345", 0x0F,
                                                 0, 0x00A100A1, fax),
              0);
    EXPECT_EQ(a.waitFor("progress"), "progress 1 -");
    EXPECT_EQ(a.waitFor("progress"), "progress 0 -");
    EXPECT_EQ(a.waitFor("progress 2"), "progress 2 500");
    // The longer prefix asks for the event with a number field, which here must carry the number
    // of the connected side.
    EXPECT_EQ(a.waitFor("active mode=1 number="), "active mode=1 number=500");
    auto ev = sim().WaitFor("outgoing");
    ASSERT_TRUE(ev.has_value());
    const json& setup = (*ev)["setup"];
    EXPECT_EQ(setup["cip"], 4);
    EXPECT_EQ(setup["called_number"], "a1353030");
    // The upper half of the flags gives the type byte of the called number, a1, followed by the
    // digits as ASCII: 35 30 30 is "500".
    EXPECT_EQ(setup["calling_number"], "21a0333031323334");
    // The "@" before the calling number asks for it to be withheld. The type byte loses its top
    // bit (a1 becomes 21) because a further byte follows, and that byte, a0, marks the number as
    // restricted. The digits then start with 33 30, without the "@".
    EXPECT_EQ(setup["called_subaddress"], "80503737");
    EXPECT_EQ(setup["calling_subaddress"], "80503132");
    EXPECT_EQ(setup["bprotocol"], "010001000000000000");
    EXPECT_EQ(setup["bchannel"], "");
    // 04 announces plain characters, and 68 69 is "hi".
    EXPECT_EQ(setup["useruser"], "046869");
    // A redirecting number element: 74 is its code and 08 its length, three leading bytes plus
    // five digits. The reason 0x0F appears as 8f, with the top bit marking the last byte before
    // the digits 31 to 35.
    EXPECT_EQ(setup["facility"], "740801008f3132333435");
    EXPECT_EQ(stateSeenByAlert(a), "[0x6]");
    EXPECT_EQ(disconnect(a), 0);
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0");
}

// The three placing exports send the same CONNECT_REQ but for what each one takes: flags
// (CONNECT3, CONNECT2) and the redirecting number (CONNECT3 only).
TEST_F(CallTest, EachPlacingExportSendsItsConnectReq) {
    start(json::array({bri()}));
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "wait"})));
    Line& a = line(1, 0);
    struct Case {
        const char* name;
        std::function<int32_t()> place;
        const char* called;
        const char* facility;
        const char* trace;
    };
    // CONNECT takes no flags, so its called number has the default type byte 81 where the others
    // send a1 from 0x00A10000. Only CONNECT3 takes the redirecting number, so the facility field
    // of the other two must be empty.
    const Case cases[] = {
        {"ZELO32_CONNECT3",
         [&] {
             return ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 1, 0, "600", "77", nullptr, nullptr, nullptr, "12345",
                                                       0x0F, 0, 0x00A10000, nullptr);
         },
         "a1363030", "740801008f3132333435", "APPL-> ZELO32_CONNECT3(\"/\"->\"600/77\" r\"12345\",0x0): 0x00 (1 0)"},
        {"ZELO32_CONNECT2",
         [&] {
             return ZELO32_CALL(zelo, ZELO32_CONNECT2)(a.handle, 1, 0, "600", "77", nullptr, nullptr, nullptr, 0,
                                                       0x00A10000, nullptr);
         },
         "a1363030", "", "APPL-> ZELO32_CONNECT2(\"/\"->\"600/77\",0x0): 0x00 (1 0)"},
        {"ZELO32_CONNECT",
         [&] {
             return ZELO32_CALL(zelo, ZELO32_CONNECT)(a.handle, 1, 0, "600", "77", nullptr, nullptr, nullptr, 0,
                                                      nullptr);
         },
         "81363030", "", "APPL-> ZELO32_CONNECT(\"/\"->\"600/77\",0x0): 0x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.place(), 0);
        auto ev = sim().WaitFor("outgoing");
        ASSERT_TRUE(ev.has_value());
        const json& setup = (*ev)["setup"];
        EXPECT_EQ(setup["cip"], 4);
        EXPECT_EQ(setup["called_number"], c.called);
        EXPECT_EQ(setup["called_subaddress"], "80503737");
        EXPECT_EQ(setup["bprotocol"], "010001000000000000");
        EXPECT_EQ(setup["facility"], c.facility);
        // The route stops after proceeding, so the call is still being placed. It is cleared below
        // to leave the line idle for the next export.
        EXPECT_EQ(stateSeenByAlert(a), "[0x1]");
        EXPECT_TRUE(contains(trace(), c.trace)) << fmt::format("{}", fmt::join(trace(), "\n"));
        EXPECT_EQ(disconnect(a), 0);
        EXPECT_FALSE(a.waitFor("disconnect").empty());
    }
}

// Proceeding: an ALERT_REQ whose additional information carries sending complete.
TEST_F(CallTest, ProceedingSendsAlertWithSendingComplete) {
    start(json::array({bri()}));
    Line& a = line(1);
    offer({});
    a.waitFor("offer");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_PROCEEDING)(a.handle), 0);
    const json alerts = log("ALERT_REQ");
    ASSERT_EQ(alerts.size(), 1u) << alerts.dump();
    // The first four bytes are empty structures. The last one has length 02 and the value 0001,
    // low byte first, which is sending complete.
    EXPECT_EQ(alerts[0]["fields"]["AdditionalInfo"], "00000000020100");
    EXPECT_TRUE(contains(trace(), "APPL-> ZELO32_PROCEEDING(): 0x00")) << fmt::format("{}", fmt::join(trace(), "\n"));
    EXPECT_EQ(accept(a, 1), 0);
    a.waitFor("disconnect");
}

TEST_F(CallTest, EarlyB3ComesUpBeforeTheCallIsAnswered) {
    start(json::array({bri()}), {{"EARLYB3_SETUPACK", 1}});
    // Both routes stop short of an answer, so the B channel can only come up early: for 700 on the
    // channel identification, for 701 on the setup acknowledgement that the option above enables.
    ASSERT_TRUE(sim().Route("700", json::array({json{{"step", "channel_id"}, {"channel", 2}}, "wait"})));
    ASSERT_TRUE(sim().Route("701", json::array({"setup_ack", "wait"})));
    Line& a = line(1);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_CONNECT3)(a.handle, 1, 2, "700", nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                                 0x10000, 0, nullptr),
              14);  // early B3 of an audio call needs voice
    for (const char* number : {"700", "701"}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(call(a, number, 0x10000), 0);
        // Active is reported while the exchange still waits. Only then does the test answer, and
        // the progress event for the answer must come after it.
        EXPECT_EQ(a.waitFor("active"), "active mode=1 number=");
        auto ev = sim().WaitFor("outgoing");
        ASSERT_TRUE(ev.has_value());
        ASSERT_TRUE(sim().Answer((*ev)["call"].get<int>()));
        EXPECT_FALSE(a.waitFor("progress 2").empty());
        EXPECT_EQ(stateSeenByAlert(a), "[0x6]");
        EXPECT_EQ(disconnect(a), 0);
        EXPECT_FALSE(a.waitFor("disconnect").empty());
    }
}

TEST_F(CallTest, CauseAnalysisClearsOnTheCauseInsteadOfTheDisconnectIndication) {
    start(json::array({bri()}), {{"ANALYSECAUSE", 1}, {"PROGRESSASALERT", 1}});
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "answer"})));
    Line& a = line(1);
    EXPECT_EQ(call(a, "600"), 0);
    EXPECT_EQ(a.waitFor("progress"), "progress 0 -");  // proceeding reported as alerting
    EXPECT_FALSE(a.waitFor("active").empty());
    auto ev = sim().WaitFor("outgoing");
    ASSERT_TRUE(ev.has_value());
    const int id = (*ev)["call"].get<int>();
    // A status enquiry answer (30) and a disconnect indication alone leave the call up.
    ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", id}, {"number", 0x0008}, {"element", "809e"}})["ok"]);
    ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", id}, {"number", 0x8045}, {"element", ""}})["ok"]);
    EXPECT_EQ(a.waitFor("progress 3"), "progress 3 -");
    EXPECT_EQ(stateSeenByAlert(a), "[0x6]");
    // 91 is cause 17, which does clear it. The same byte reappears in the reason 0x3491.
    ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", id}, {"number", 0x0008}, {"element", "8091"}})["ok"]);
    // The clearing's DISCONNECT_IND carries no reason: the last cause stands in.
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x3491 held=0");
    auto cleared = sim().WaitFor("disconnected", id);
    ASSERT_TRUE(cleared.has_value());
    // The clearing came from the line and not from the network, which shows that the cause alone
    // set it off.
    EXPECT_EQ((*cleared)["by"], "system");
}

TEST_F(CallTest, BusyUnansweredAndCircuitlessCallsEndWithTheNetworksCause) {
    start(json::array({bri()}));
    ASSERT_TRUE(sim().Route("501", json::array({"proceeding", "busy"})));
    ASSERT_TRUE(sim().Route("502", json::array({"alerting", "no_answer"})));
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "wait"})));
    Line& a = line(1);
    EXPECT_EQ(call(a, "501"), 0);
    // The last byte of each reason is the cause with 0x80 added: 17 for busy gives 0x91, 19 for no
    // answer gives 0x93, and 34 for no free circuit gives 0xa2.
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x3491 held=0");
    EXPECT_EQ(call(a, "502"), 0);
    EXPECT_EQ(a.waitFor("progress 0"), "progress 0 -");
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x3493 held=0");
    Line& b = line(1);
    Line& c = line(1);
    EXPECT_EQ(call(a, "600"), 0);
    EXPECT_EQ(call(b, "600"), 0);
    EXPECT_EQ(call(c, "600"), 0);
    // A basic-rate access has two B channels, and the calls of the first two lines hold both, so
    // the third finds none.
    EXPECT_EQ(c.waitFor("disconnect"), "disconnect 0x34a2 held=0");
    // The first line still has its own call waiting, so a second request is refused with 10 and
    // the trace shows state 1.
    EXPECT_EQ(call(a, "600"), 10);
    EXPECT_TRUE(contains(trace(), "APPL-> ZELO32_CONNECT3(): 0x0a [0x1]")) << fmt::format("{}", fmt::join(trace(), "\n"));
}

// A CONNECT_CONF that comes after the request gave up with 7 (placing a call, or the start-up
// call) is cleared at once, and the instance stays idle for the next request.
TEST_F(CallTest, LateConnectConfirmationIsClearedAndTheLineStaysIdle) {
    start(json::array({bri()}));
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "wait"})));
    Line& a = line(1, 0);
    auto disconnectRequests = [&] { return log("DISCONNECT_REQ").size(); };
    // Waits up to ten seconds until the number of clearing requests exceeds the count taken before
    // the call was placed. Taking it beforehand means that a fast clearing cannot be missed.
    auto waitForClearing = [&](size_t before) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (disconnectRequests() == before && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        return disconnectRequests() > before;
    };
    struct Case {
        const char* what;
        std::function<int32_t()> request;
    };
    const Case cases[] = {
        {"ZELO32_CONNECT3", [&] { return call(a, "600"); }},
        {"ZELO32_STARTUP_NULL", [&] { return ZELO32_CALL(zelo, ZELO32_STARTUP_NULL)(a.handle, 0, 0, "01"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The confirmation is held back for 2.5 seconds, longer than the request waits, so the
        // request returns 7 first and the confirmation finds nobody waiting for it.
        ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "CONNECT"}, {"delay_ms", 2500}})["ok"]);
        const size_t before = disconnectRequests();
        EXPECT_EQ(c.request(), 7);
        ASSERT_TRUE(waitForClearing(before)) << "the late call was not cleared";
        // The fault is lifted before the request is repeated, because the second attempt must get
        // its confirmation in time.
        ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "CONNECT"}, {"clear", true}})["ok"]);
        EXPECT_EQ(stateSeenByAlert(a), "[0x0]");
        EXPECT_EQ(disconnect(a), 10);
        // The next request finds the instance idle.
        EXPECT_EQ(c.request(), 0);
        EXPECT_EQ(disconnect(a), 0);
        // Waits for the end of the repeated call, so that the next case starts with an idle line.
        a.waitFor("disconnect");
    }
}

TEST_F(CallTest, LineHuntTakesTheFirstControllerWithAFreeChannel) {
    start(json::array({bri(), bri()}));
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "wait"})));
    Line& a = line(1, 0);
    Line& b = line(1, 0);
    Line& c = line(1, 0);
    Line& d = line(1, 0);
    Line& e = line(1);
    // This line only takes the offered call and rejects it at once, to show that such a call does
    // not disturb the count of free channels.
    e.offerResult = 3;
    EXPECT_EQ(call(a, "600", 3), 0);  // own controller while it has a free channel
    // A call rejected at once never took a channel, so its end gives none back.
    offer({});
    EXPECT_EQ(e.waitFor("disconnect"), "disconnect 0x0000 held=0");
    EXPECT_EQ(call(b, "600", 3), 0);
    // The first two calls hold both channels of controller 1, so the hunt moves on to controller
    // 2.
    EXPECT_EQ(call(c, "600", 3), 0);
    EXPECT_EQ(call(d, "600", 0x00020003), 0);  // controller 2 excluded: the own one is tried
    std::vector<int> controllers;
    for (int i = 0; i < 4; ++i) {
        auto ev = sim().WaitFor("outgoing");
        ASSERT_TRUE(ev.has_value());
        controllers.push_back((*ev)["ctrl"].get<int>());
    }
    // In the order of placing: two on the own controller, one moved to the second, and the last
    // back on the own one. That one has no free channel, so the call ends with cause 34.
    EXPECT_EQ(controllers, (std::vector<int>{1, 1, 2, 1}));
    EXPECT_TRUE(contains(trace(), "INT-> LineHunt: 0x1 -> 0x2"));
    EXPECT_EQ(d.waitFor("disconnect"), "disconnect 0x34a2 held=0");
}

TEST_F(CallTest, TwoInstancesCallEachOtherThroughTheLoopback) {
    start(json::array({bri(), bri({{"numbers", {"200"}}})}));
    Line& a = line(1);
    Line& b = line(2);
    // Answers from inside the callback, which the library must allow while the offer is still
    // being delivered.
    b.onOffer = [this](Line& l) { EXPECT_EQ(accept(l, 0), 0); };
    EXPECT_EQ(call(a, "200"), 0);
    EXPECT_EQ(b.waitFor("offer").substr(0, 12), "offer 2 200/");
    EXPECT_TRUE(a.waitFor("active mode=1 number=").ends_with("200"));
    EXPECT_EQ(b.waitFor("active"), "active mode=1 number=");
    EXPECT_EQ(stateSeenByAlert(a), "[0x6]");
    EXPECT_EQ(stateSeenByAlert(b), "[0x6]");
    EXPECT_EQ(disconnect(a), 0);
    EXPECT_EQ(a.waitFor("disconnect").substr(0, 10), "disconnect");
    // The called side sees the other's hang-up as the network's cause 16, while the side that
    // cleared has no network cause to report.
    EXPECT_EQ(b.waitFor("disconnect"), "disconnect 0x3490 held=0");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

// ---- Confirmations, release and the answer time-out ---------------------------------------

TEST_F(CallTest, EveryWaitForAConfirmationEndsWithSevenWhenItNeverComes) {
    start(json::array({bri()}));
    ASSERT_TRUE(sim().Route("600", json::array({"proceeding", "wait"})));
    ASSERT_TRUE(sim().Route("601", json::array({"wait"})));
    Line& a = line(1);
    // Makes the exchange withhold the confirmations of one command, or lifts that fault again.
    // Each section lifts its fault before the steps that need a working confirmation.
    auto drop = [&](const char* command, bool on) {
        json r = on ? json{{"cmd", "conf_fault"}, {"command", command}, {"drop", true}}
                    : json{{"cmd", "conf_fault"}, {"command", command}, {"clear", true}};
        ASSERT_TRUE(sim().Request(r)["ok"]);
    };
    drop("CONNECT", true);
    EXPECT_EQ(call(a, "601"), 7);
    // The request that got no confirmation must leave no call behind, or the next steps could not
    // use the line.
    EXPECT_EQ(stateSeenByAlert(a), "[0x0]");
    drop("CONNECT", false);

    offer({});
    ASSERT_FALSE(a.waitFor("offer").empty());
    drop("ALERT", true);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_ALERT)(a.handle), 7);
    // Proceeding is also sent as an ALERT_REQ, so the same fault catches both exports.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_PROCEEDING)(a.handle), 7);
    drop("ALERT", false);
    // The offered call has survived the two failed alerts and can still be answered.
    EXPECT_EQ(accept(a, 1), 0);
    ASSERT_FALSE(a.waitFor("disconnect").empty());

    EXPECT_EQ(call(a, "600"), 0);
    ASSERT_FALSE(a.waitFor("progress 1").empty());
    drop("DISCONNECT", true);
    EXPECT_EQ(disconnect(a), 7);
    drop("DISCONNECT", false);
    // Only the confirmation was withheld. The exchange still clears the call, so the disconnect
    // event arrives although the request returned 7.
    EXPECT_FALSE(a.waitFor("disconnect").empty());
}

TEST_F(CallTest, ReleaseWithACallUpClearsItFirst) {
    start(json::array({bri()}));
    Line& a = line(1);
    int id = offer({});
    ASSERT_FALSE(a.waitFor("offer").empty());
    ASSERT_EQ(accept(a, 0), 0);
    ASSERT_FALSE(a.waitFor("active").empty());
    // Asked for now because the registration is gone after the release, while the log keeps its
    // messages.
    const int appl = applOf(a);
    auto t0 = Clock::now();
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RELEASE)(a.handle), 0);
    EXPECT_LT(Clock::now() - t0, 4000ms);
    // Keeps the fixture from releasing the same handle a second time. The Line itself stays in
    // lines_, so the disconnect recorded during the release can still be read below.
    a.handle = 0;
    auto ev = sim().WaitFor("disconnected", id);
    ASSERT_TRUE(ev.has_value());
    EXPECT_EQ((*ev)["by"], "system");
    auto cmds = commandsOf(appl);
    auto req = std::find(cmds.begin(), cmds.end(), "DISCONNECT_REQ");
    auto ind = std::find(cmds.begin(), cmds.end(), "DISCONNECT_IND");
    auto listen = std::find(cmds.begin(), cmds.end(), "LISTEN_REQ");
    // The first LISTEN_REQ switched listening on at registration, so the search goes on behind it.
    // The release must clear the call first and stop listening only after the indication.
    listen = std::find(std::next(listen), cmds.end(), "LISTEN_REQ");  // the release's
    EXPECT_LT(req, ind);
    EXPECT_LT(ind, listen);
    EXPECT_EQ(std::count(cmds.begin(), cmds.end(), "DISCONNECT_REQ"), 1);
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x0000 held=0");
}

TEST_F(CallTest, AnswerTimeOutAndAcceptNeverBothAnswer) {
    start(json::array({bri()}), {{"NOALERTTIMEOUT", 1}});
    Line& a = line(1);
    int accepted = 0, ignored = 0;
    for (int i = 0; i < 20; ++i) {
        offer({});
        ASSERT_FALSE(a.waitFor("offer").empty());
        const int32_t rc = accept(a, 0);
        // Either side may win the race: 0 means that the application answered first, 10 that the
        // time-out had already rejected the call. Both are right as long as only one answer
        // reaches the network.
        ASSERT_TRUE(rc == 0 || rc == 10) << rc;
        if (rc == 0) {
            ++accepted;
            EXPECT_FALSE(a.waitFor("active").empty());
            EXPECT_EQ(disconnect(a), 0);
        } else {
            ++ignored;
        }
        EXPECT_FALSE(a.waitFor("disconnect").empty());
    }
    std::map<int, int> answers;  // CONNECT_RESP per CONNECT_IND message number
    int acceptedOnTheWire = 0;
    for (auto& e : log("CONNECT_RESP")) {
        // A CONNECT_RESP repeats the message number of its CONNECT_IND, so two answers to one call
        // would give a count of 2 here.
        ++answers[e["msgnum"].get<int>()];
        if (e["fields"]["Reject"] == 0) ++acceptedOnTheWire;
    }
    EXPECT_EQ(answers.size(), 20u);
    for (auto& [msgnum, count] : answers) EXPECT_EQ(count, 1) << msgnum;
    // Each call is answered the way its caller was told: accepted ones with reject 0, the
    // others by the time-out's reject.
    EXPECT_EQ(acceptedOnTheWire, accepted);
    EXPECT_EQ(20 - acceptedOnTheWire, ignored);
}


// ---- Several lines on one controller ----------------------------------------------------------

std::string le16(uint32_t v) { return fmt::format("{:02x}{:02x}", v & 0xFF, (v >> 8) & 0xFF); }

// A line whose receive thread lags reads its copy of an offered call only after another line
// answered and ended it: that copy is refused as the other line's call, never offered.
TEST_F(CallTest, ALateCopyOfAnEndedCallIsNeverOffered) {
    start(json::array({bri()}));
    Line& late = line(1);
    Line& first = line(1, 0);
    // The first call goes to the late line alone, because the other one does not listen yet.
    const int own = offer({});
    ASSERT_FALSE(late.waitFor("offer").empty());
    ASSERT_EQ(accept(late, 0), 0);
    ASSERT_FALSE(late.waitFor("active").empty());
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(first.handle, onConnect2, 0x4000000F), 0);

    // The late line's receive thread stays in its disconnect callback meanwhile.
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    // The callback owns its flag: the late line is disconnected again at the test's end,
    // after this frame is gone.
    auto hold = std::make_shared<std::atomic<bool>>(true);
    late.onGone = [gate, hold](Line&) {
        // Only the first disconnect finds the flag set and waits. Later ones pass, so the release
        // at the end of the test is not held up.
        if (hold->exchange(false)) gate.wait();
    };
    ASSERT_TRUE(sim().Hangup(own, 16));
    // Returns although the callback is still blocked, since the event is recorded before the hook
    // runs. From here the late line's thread reads no messages until the promise is fulfilled.
    ASSERT_FALSE(late.waitFor("disconnect").empty());
    const int call = offer({});
    ASSERT_FALSE(first.waitFor("offer").empty());
    ASSERT_EQ(accept(first, 0), 0);
    ASSERT_FALSE(first.waitFor("active").empty());
    ASSERT_TRUE(sim().Hangup(call, 16));
    ASSERT_FALSE(first.waitFor("disconnect").empty());
    // By now the second call has been answered and ended by the other line, so the late line reads
    // its CONNECT_IND only after the fact.
    release.set_value();

    const std::string refused = fmt::format("INT-> ON_CONNECT(): other line ({:x})", first.handle);
    // The refusal leaves no event, only a trace line, so the file is read again every 10 ms for up
    // to five seconds.
    for (int i = 0; i < 500 && !contains(trace(), refused); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(contains(trace(), refused));
    EXPECT_TRUE(late.waitFor("offer", 200ms).empty());
    // Both lines go on taking calls: the next one is offered to exactly one of them.
    offer({});
    const std::string a = first.waitFor("offer", 2s), b = late.waitFor("offer", a.empty() ? 2s : 200ms);
    EXPECT_NE(a.empty(), b.empty());
}

// An accepted call that the network neither connects nor clears is cleared by the line once
// the confirmation wait is over; the line then takes the next call.
TEST_F(CallTest, AnAnswerTheNetworkNeverFollowsUpIsCleared) {
    start(json::array({bri()}));
    Line& a = line(1);
    const int appl = applOf(a);
    // A CONNECT_IND for PLCI 0x7f01, a call the exchange itself knows nothing of.
    const std::string hex = "1d00" + le16(appl) + "0282" + "0100" + "017f0000" + "0100" + "0480313030" + "03218035" +
                            std::string(12, '0');
    ASSERT_EQ(sim().Request({{"cmd", "raw"}, {"appl", appl}, {"hex", hex}})["ok"], true);
    ASSERT_FALSE(a.waitFor("offer").empty());
    ASSERT_EQ(accept(a, 0), 0);
    // No cause came from the network, so the reason 0x2002 is the line's own. The single
    // DISCONNECT_REQ must name the invented PLCI.
    EXPECT_EQ(a.waitFor("disconnect"), "disconnect 0x2002 held=0");
    const json clears = log("DISCONNECT_REQ");
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0]["addr"].get<uint32_t>(), 0x7f01u);
    EXPECT_TRUE(contains(trace(), "INT-> no CONNECT_ACTIVE_IND (2)"));

    // An ordinary call on the same line shows that the abandoned one left nothing behind.
    const int id = offer({});
    ASSERT_FALSE(a.waitFor("offer").empty());
    EXPECT_EQ(accept(a, 0), 0);
    EXPECT_FALSE(a.waitFor("active").empty());
    ASSERT_TRUE(sim().Hangup(id, 16));
    EXPECT_FALSE(a.waitFor("disconnect").empty());
    // The only protocol complaint is the answer to the indication the exchange never sent.
    for (auto& v : sim().Violations())
        EXPECT_NE(v.value("text", std::string()).find("CONNECT_RESP"), std::string::npos) << v.dump();
    // The lines are released while the exchange is still there to answer them; it is stopped only
    // after that.
    releaseLines();
    // The one violation checked above is expected: the end-of-test check must not see it.
    ex_.Stop();
    // The fixture's TearDown still runs after this, and the flag tells it that no exchange is up.
    exchangeStarted_ = false;
}

// A block length CAPI cannot carry gets no memory; a window is never larger than CAPI's seven.
TEST_F(CallTest, RegistrationsTakeOnlyWhatCapiCanCarry) {
    start(json::array({bri()}));
    // Starts as a non-zero value, so that the check below proves that a refused registration sets
    // the handle to 0.
    int32_t h = 5;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&h, 1, "TAVRIX", "", 1 << 30, 1000, 0, 0), 8);
    EXPECT_EQ(h, 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&h, 1, "TAVRIX", "", 65535, 1000, 0, 0), 0);
    const json app = sim().Request({{"cmd", "apps"}})["apps"].back();
    // The requested window of 1000 is cut to seven, while the block length of 65535, the largest a
    // 16-bit field can hold, is kept as asked.
    EXPECT_EQ(app["maxBDataBlocks"], 7);
    EXPECT_EQ(app["maxBDataLen"], 65535);
    // This handle was not made by line(), so the fixture does not know it and the test must
    // release it.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_RELEASE)(h), 0);
}

}  // namespace
