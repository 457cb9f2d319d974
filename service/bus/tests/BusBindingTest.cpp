// The home-automation bus binding against the simulated bus library, which calls back on a
// thread of its own; the engine runs on this thread on a manual clock.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "ParserVars.h"
#include "ServiceFixture.h"
#include "tavrix/sim/SimBus.h"
#include "txHomeBus.h"
#include "txServelProcess.h"
#include "txServiceDaten.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;
using Bytes = std::vector<uint8_t>;

// A line that records the bus events it gets (and whether ThreadActive was clear by then) and
// the active starts asked of it.
class BusLine : public tLine {
public:
    using tLine::tLine;
    // Overrides the real project state, so a test decides which lines look free for a bus start
    // without running a project.
    tProjectState ProjectState() const override { return state; }
    void HandleEvent(uint16_t code) override {
        events.push_back(code);
        // The tests set ThreadActive to true beforehand, so a false here proves the binding
        // cleared the flag before it delivered the event.
        threadActiveAtEvent = ThreadActive;
        // A waiting bus element takes the bus it is handed.
        if (code == evBusFree) static_cast<tHomeBusBinding&>(Engine()->Bus()).TakeOrQueue(*this);
    }
    int32_t ActiveStart(const tActiveStartRequest& r) override {
        starts.push_back(r);
        return startResult;
    }
    // Lines start out as running and are therefore passed over by bus routing; the routing tests
    // set psIdle to make them eligible.
    tProjectState state = psRunning;
    std::vector<uint16_t> events;
    // Starts as true so that a check for false cannot pass when no event arrived at all.
    bool threadActiveAtEvent = true;
    std::vector<tActiveStartRequest> starts;
    // Result handed back to the router: 0 ends its search, while -17 makes it go on to a lower
    // line.
    int32_t startResult = 0;
};

// Fixture for the bus tests. It loads the simulator itself to drive and inspect it, and points the
// engine at the same file; loading one shared object twice yields one image, so what the engine
// does in the library shows up in the test's calls. Settings have to be written before Create(),
// which opens the bus.
class BusCase : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        sim_ = ::dlopen(SIMBUS_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sim_, nullptr);
        // Open counts and the scripted open result live in the library, so each test starts from a
        // reset; checks such as one "open" after Create() depend on it.
        Sim<sim_bus_reset_fn>("sim_bus_reset")();
        UseFakeLibrary(1, 3);
        Setting("countdown", "0");
        Setting("controller1\\used_bchannels", "3");
        Setting("n4h\\enabled", "1");
        // This is the engine's own bus address: the telegram tests send to 100 to be heard and to
        // 101 to be ignored.
        Setting("n4h\\objectaddress", "100");
        Setting("n4h\\tcpaddress", "10.1.2.3");
        Secret("n4h\\clientpass", "client-pw");
        // The library name is mapped to the simulator's path here; a test can override the entry
        // as long as it does so before Create().
        RegText("Software\\Morvane\\Tavrix\\Libraries", "n4h2.dll", SIMBUS_PATH);
    }
    void TearDown() override {
        ServiceFixture::TearDown();
        // The reset runs inside the simulator, so it has to come before dlclose, after which no
        // function looked up through sim_ may be called.
        Sim<sim_bus_reset_fn>("sim_bus_reset")();
        ::dlclose(sim_);
    }
    template <class F>
    F Sim(const char* name) {
        // The cast cannot check anything: F has to be the pointer type that belongs to the
        // function called name.
        return reinterpret_cast<F>(::dlsym(sim_, name));
    }
    // Writes below the Secrets root instead of the ordinary settings. The function returns void
    // because ASSERT_TRUE needs that, and a failure leaves only this helper, not the calling test.
    static void Secret(const std::string& rel, const std::string& v) {
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::Secrets, "SOFTWARE\\Morvane\\TavrixServer\\" + rel, "", v)
                        .ok());
    }
    // Builds the engine with BusLine objects, which is what makes the cast in Line() valid, then
    // settles so that the library's "connected" report is already handled when the test goes on.
    TTavrixService& Create() {
        TTavrixService::tOptions o;
        o.MakeLine = [](int32_t i, const platform::Clock& c) { return std::make_unique<BusLine>(i, c); };
        TTavrixService& e = CreateEngine(std::move(o));
        Settle();
        return e;
    }
    tHomeBusBinding& Bus() { return static_cast<tHomeBusBinding&>(engine_->Bus()); }
    BusLine& Line(int i) { return static_cast<BusLine&>(engine_->Lines[i]); }
    // Everything the library queued is delivered, and what it handed the engine is done.
    void Settle() {
        // The order matters: the library's thread first finishes its callbacks, which hand work to
        // the loop, and then the loop does that work. The other way round, late callbacks would
        // stay unprocessed.
        Sim<sim_bus_wait_idle_fn>("sim_bus_wait_idle")();
        loop_->RunUntilIdle();
    }
    // Injects one telegram and waits until the engine has dealt with it. A length of -1 means the
    // size of data; another value is passed on as it is, so a test can claim more bytes than the
    // data holds.
    void Telegram(uint16_t source, uint16_t destination, const Bytes& data, int length = -1) {
        ASSERT_EQ(Sim<sim_bus_inject_telegram_fn>("sim_bus_inject_telegram")(
                      source, destination, data.data(), length < 0 ? static_cast<int32_t>(data.size()) : length),
                  1);
        Settle();
    }
    void Info(int32_t code, int32_t value) {
        ASSERT_EQ(Sim<sim_bus_inject_info_fn>("sim_bus_inject_info")(code, value), 1);
        Settle();
    }
    int32_t Count(const char* what) { return Sim<sim_bus_count_fn>("sim_bus_count")(what); }
    // The name's ending selects the kind of variable in these tests: V is an integer, T$ a string
    // and L! a list.
    rt::tVar* Var(int line, const std::string& name) {
        bool isConst = false;
        return Line(line).Variables.GetVar(name, 2, isConst);
    }
    void* sim_ = nullptr;
};

TEST_F(BusCase, OpensWithTheConfiguredServerOnTheFixedPortAndAHashedPassword) {
    Create();
    char address[256] = {}, hash[256] = {};
    int32_t port = 0, flags = 0, param = 0;
    // Reads back the arguments of the latest open call. No port is configured in this fixture, so
    // 3478 comes from the binding itself.
    EXPECT_EQ(Sim<sim_bus_last_open_fn>("sim_bus_last_open")(address, &port, hash, &flags, &param), 1);
    EXPECT_STREQ(address, "10.1.2.3");
    EXPECT_EQ(port, 3478);
    EXPECT_EQ(flags, 0x4000);
    EXPECT_EQ(param, 10);
    EXPECT_NE(std::string(hash), "");
    // The password must not appear in what goes to the library, not even as part of a longer text;
    // the check before it rules out an empty hash, which would pass this one trivially.
    EXPECT_EQ(std::string(hash).find("client-pw"), std::string::npos);
    EXPECT_EQ(Bus().BusState(), 1);  // the library reported "connected"
    EXPECT_EQ(ServiceConfig().Bus.DllVersion, "4321");
    EXPECT_EQ(GetBusDllVersion(), "4321");
}

TEST_F(BusCase, AMissingLibraryIsReportedAndRetried) {
    // Replaces the mapping from SetUp, so it has to stand before Create(), where the library is
    // first loaded.
    RegText("Software\\Morvane\\Tavrix\\Libraries", "n4h2.dll", dir_ + "/no-such-bus.so");
    TTavrixService& e = Create();
    EXPECT_EQ(GetBusDllVersion(), "???");
    EXPECT_EQ(Bus().OpenBus("x", 3478, "", 10), platform::kLibraryLoadError);
    EXPECT_TRUE(admin_.HasMessage(e.Text(1053) + "126"));
    // A failed load ends in the same waiting state 5 as a failed open, with the full ten seconds
    // to go until the next try.
    EXPECT_EQ(Bus().BusState(), 5);
    EXPECT_EQ(Bus().ReconnectCountdown(), 10);
}

TEST_F(BusCase, AFailedOpenKeepsTheLibraryBitAndCountsDownToTheNextTry) {
    // The first argument is the result of open, the second tells whether the simulator reports
    // "connected" afterwards.
    Sim<sim_bus_set_open_fn>("sim_bus_set_open")(-5, 1);
    TTavrixService& e = Create();
    // As 32 bits -5 is 0xFFFFFFFB, in which bit 0x20000000 is already set, so the OR changes
    // nothing and the message ends in "-5".
    EXPECT_TRUE(admin_.HasMessage(e.Text(881) + std::to_string(static_cast<int32_t>(0xFFFFFFFBu | 0x20000000u))));
    EXPECT_EQ(Bus().BusState(), 5);
    Sim<sim_bus_set_open_fn>("sim_bus_set_open")(0, 1);
    // The failed open in Create() is the first one counted. After nine of the ten seconds the
    // count is still 1, and the tenth second brings the second open.
    Tick(9);
    EXPECT_EQ(Count("open"), 1);
    Tick(1);
    Settle();
    EXPECT_EQ(Count("open"), 2);
    EXPECT_EQ(Bus().BusState(), 1);
}

// The loss is handled in two steps. The report itself fails the holder, clears it and sets state
// 6; the next tick closes the library and moves to state 5, from where ten more ticks lead to the
// reopening.
TEST_F(BusCase, ALostConnectionIsClosedAndReopenedTenSecondsLater) {
    Create();
    ASSERT_TRUE(Bus().TakeOrQueue(Line(2)));
    Info(-403, 0);
    EXPECT_EQ(Line(2).events, std::vector<uint16_t>{evBusFailed});
    EXPECT_EQ(Bus().BusState(), 6);
    EXPECT_EQ(Bus().CurrentLine(), nullptr);
    Tick(1);
    EXPECT_EQ(Count("close"), 1);
    EXPECT_EQ(Bus().BusState(), 5);
    Tick(9);
    EXPECT_EQ(Count("open"), 1);
    // Nine ticks after the close one second is left, which shows that the tick that closed did not
    // count towards the ten.
    EXPECT_EQ(Bus().ReconnectCountdown(), 1);
    Tick(1);
    Settle();
    EXPECT_EQ(Count("open"), 2);
    EXPECT_EQ(Bus().BusState(), 1);
}

// One telegram sent to a line waiting in a given state, with the expected outcome. When delivered
// is false, value, byte1 and byte2 are not compared.
struct TelegramCase {
    const char* name;
    int32_t state;
    uint16_t source, destination;
    Bytes data;
    int length;  // -1: the data's size
    const char* target;
    bool delivered;
    std::string value;  // the target's value afterwards ("" untouched)
    int64_t byte1, byte2;
};
// GoogleTest finds this by its name and prints the case name in failure messages instead of the
// raw bytes of the struct.
void PrintTo(const TelegramCase& c, std::ostream* os) { *os << c.name; }
class BusTelegram : public BusCase, public ::testing::WithParamInterface<TelegramCase> {};

TEST_P(BusTelegram, ReachesTheWaitingLineOnlyWhenItFitsTheState) {
    const TelegramCase& c = GetParam();
    Create();
    BusLine& l = Line(1);
    ASSERT_TRUE(Bus().TakeOrQueue(l));
    rt::tVar* target = Var(1, c.target);
    rt::tVar* b1 = Var(1, "B1");
    rt::tVar* b2 = Var(1, "B2");
    // From here the line waits in the case's state for object 0x1234, and a fitting reply is to
    // fill these three variables.
    Bus().Expect(c.state, 0x1234, target, b1, b2);
    l.ThreadActive = true;
    Telegram(c.source, c.destination, c.data, c.length);
    // A telegram that does not fit must leave everything as it was: the line keeps the bus and
    // goes on waiting for the right reply.
    if (!c.delivered) {
        EXPECT_TRUE(l.events.empty());
        EXPECT_EQ(Bus().BusState(), c.state);
        EXPECT_EQ(Bus().CurrentLine(), &l);
        return;
    }
    EXPECT_EQ(l.events, std::vector<uint16_t>{evBusReply});
    EXPECT_FALSE(l.threadActiveAtEvent);
    EXPECT_EQ(Bus().BusState(), 1);
    std::string got;
    // The target is of one kind, so just one of these three conversions yields a variable; for a
    // list the newest entry counts.
    if (auto* s = rt::AsStrVar(target)) got = s->Value;
    if (auto* i = rt::AsIntVar(target)) got = std::to_string(i->Value);
    if (auto* li = rt::AsListVar(target)) got = li->Value.empty() ? "" : li->Value.Get().back();
    EXPECT_EQ(got, c.value);
    EXPECT_EQ(rt::AsIntVar(b1)->Value, c.byte1);
    EXPECT_EQ(rt::AsIntVar(b2)->Value, c.byte2);
}

// In state 3, 37 01 02 03 gives 1 * 256 + 2 = 258 and puts the last byte, 3, into B2. In state 4,
// 65 01 02 03 04 gives 3 * 256 + 4 = 772, with 1 in B1 and 2 in B2. A text target takes the whole
// telegram as hex digits instead. State 5 accepts any first byte and leaves B1 and B2 alone; an
// integer target then stays 0, yet the line still gets its event. Destination 0x7FFF is heard as
// well as the own address 100.
INSTANTIATE_TEST_SUITE_P(
    Table, BusTelegram,
    ::testing::Values(
        TelegramCase{"ValueReply", 3, 0x1234, 100, {0x37, 1, 2, 3}, -1, "V", true, "258", 0, 3},
        TelegramCase{"ValueReplyA", 3, 0x1234, 100, {0x41, 0, 9, 4}, -1, "V", true, "9", 0, 4},
        TelegramCase{"ValueReplyAsText", 3, 0x1234, 100, {0x37, 1, 2, 3}, -1, "T$", true, "37010203", 0, 3},
        TelegramCase{"ThreeBytesAreTooFew", 3, 0x1234, 100, {0x37, 1, 2}, -1, "V", false, "", 0, 0},
        TelegramCase{"OtherCommand", 3, 0x1234, 100, {0x38, 1, 2, 3}, -1, "V", false, "", 0, 0},
        TelegramCase{"OtherSource", 3, 0x1235, 100, {0x37, 1, 2, 3}, -1, "V", false, "", 0, 0},
        TelegramCase{"OtherDestination", 3, 0x1234, 101, {0x37, 1, 2, 3}, -1, "V", false, "", 0, 0},
        TelegramCase{"BroadcastReply", 3, 0x1234, 0x7FFF, {0x37, 1, 2, 3}, -1, "V", true, "258", 0, 3},
        TelegramCase{"EReply", 4, 0x1234, 100, {0x65, 1, 2, 3, 4}, -1, "V", true, "772", 1, 2},
        TelegramCase{"EReplyTooShort", 4, 0x1234, 100, {0x65, 1, 2, 3}, -1, "V", false, "", 0, 0},
        TelegramCase{"AnyIntoText", 5, 0x1234, 100, {0x01, 0x02, 0x0A}, -1, "T$", true, "01020A", 0, 0},
        TelegramCase{"AnyIntoList", 5, 0x1234, 0x7FFF, {0xFF}, -1, "L!", true, "FF", 0, 0},
        TelegramCase{"AnyNotIntoInteger", 5, 0x1234, 100, {0x01}, -1, "V", true, "0", 0, 0},
        // A length beyond the data field is cut to the field's 69 bytes.
        TelegramCase{"LengthIsClamped", 5, 0x1234, 100, Bytes(69, 0xAB), 255, "T$", true,
                     [] { std::string s; for (int i = 0; i < 69; ++i) s += "AB"; return s; }(), 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusCase, TheBusGoesToTheQueuedLinesInArrivalOrderSkippingOnesThatLeft) {
    Create();
    ASSERT_TRUE(Bus().TakeOrQueue(Line(0)));
    EXPECT_FALSE(Bus().TakeOrQueue(Line(2)));
    EXPECT_FALSE(Bus().TakeOrQueue(Line(1)));
    EXPECT_FALSE(Bus().TakeOrQueue(Line(2)));  // already waiting: once only
    EXPECT_EQ(Bus().WaitQueue(), (std::vector<tElementLine*>{&Line(2), &Line(1)}));
    Bus().Leave(Line(2));
    Line(1).ThreadActive = true;
    Info(1, 0);  // the telegram of line 0 went out
    EXPECT_EQ(Line(0).events, std::vector<uint16_t>{evBusReply});
    EXPECT_TRUE(Line(2).events.empty());
    EXPECT_EQ(Line(1).events, std::vector<uint16_t>{evBusFree});
    EXPECT_FALSE(Line(1).threadActiveAtEvent);
    EXPECT_EQ(Bus().CurrentLine(), &Line(1));
    EXPECT_EQ(Bus().BusState(), 2);
    // Moves the new holder on to waiting for a reply, so that the following code -1 has a pending
    // request to fail.
    Bus().Expect(3, 7, nullptr, nullptr, nullptr);
    Info(-1, 0);  // its request failed
    EXPECT_EQ(Line(1).events, (std::vector<uint16_t>{evBusFree, evBusFailed}));
    // Nobody is queued any more, so the bus falls back to connected and idle.
    EXPECT_EQ(Bus().BusState(), 1);
    EXPECT_EQ(Bus().CurrentLine(), nullptr);
}

TEST_F(BusCase, AHolderThatLeavesHandsTheBusOnAndGetsNothingMore) {
    Create();
    ASSERT_TRUE(Bus().TakeOrQueue(Line(0)));
    EXPECT_FALSE(Bus().TakeOrQueue(Line(1)));
    Bus().Expect(5, 0x1234, Var(0, "T$"), nullptr, nullptr);
    Bus().Leave(Line(0));
    // The event for the next line is delivered through the loop, so it has to run before the
    // check.
    loop_->RunUntilIdle();
    EXPECT_EQ(Line(1).events, std::vector<uint16_t>{evBusFree});
    EXPECT_EQ(Bus().CurrentLine(), &Line(1));
    Telegram(0x1234, 100, {1});
    EXPECT_TRUE(Line(0).events.empty());
    EXPECT_EQ(rt::AsStrVar(Var(0, "T$"))->Value, "");
}

TEST_F(BusCase, AReplyDecidedBeforeTheLineLeftIsNeverDelivered) {
    Create();
    ASSERT_TRUE(Bus().TakeOrQueue(Line(0)));
    Bus().Expect(5, 0x1234, Var(0, "T$"), nullptr, nullptr);
    // Telegram() is not used because it would also run the loop and deliver the reply. Waiting for
    // the library alone leaves the reply accepted but not yet delivered, the gap in which the line
    // leaves.
    Sim<sim_bus_inject_telegram_fn>("sim_bus_inject_telegram")(0x1234, 100, Bytes{7}.data(), 1);
    Sim<sim_bus_wait_idle_fn>("sim_bus_wait_idle")();
    Bus().Leave(Line(0));  // the call ended before the engine got to the reply
    loop_->RunUntilIdle();
    EXPECT_TRUE(Line(0).events.empty());
    EXPECT_EQ(rt::AsStrVar(Var(0, "T$"))->Value, "");
    EXPECT_EQ(Bus().BusState(), 1);
}

TEST_F(BusCase, AnEndingCallTakesItsLineOffTheQueue) {
    // No MakeLine is set, so these lines are not BusLine objects: Line() must not be used here and
    // the test goes through e.Lines. It shows that the ordinary end of a call leaves the bus by
    // itself.
    TTavrixService::tOptions o;
    TTavrixService& e = CreateEngine(std::move(o));  // plain lines
    Settle();
    ASSERT_TRUE(Bus().TakeOrQueue(e.Lines[0]));
    EXPECT_FALSE(Bus().TakeOrQueue(e.Lines[1]));
    EXPECT_FALSE(Bus().TakeOrQueue(e.Lines[2]));
    e.Lines[1].EndLine("test");
    EXPECT_EQ(Bus().WaitQueue(), std::vector<tElementLine*>{&e.Lines[2]});
    e.Lines[0].EndLine("test");
    EXPECT_EQ(Bus().CurrentLine(), &e.Lines[2]);
    EXPECT_TRUE(Bus().WaitQueue().empty());
}

// One library report with the situation before it and the expected state, events and system
// message after it.
struct InfoCase {
    const char* name;
    int32_t startState;  // -1: not connected yet (no "connected" report)
    bool holder;         // line 0 holds the bus
    bool queued;         // line 1 waits for it
    int32_t code, value;
    int32_t state;
    std::vector<uint16_t> events0, events1;
    int text;  // the system message's text number, 0 none
    std::string suffix;
};
void PrintTo(const InfoCase& c, std::ostream* os) { *os << c.name; }
class BusInfo : public BusCase, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(BusInfo, ChangesStateReportsAndPosts) {
    const InfoCase& c = GetParam();
    // Open succeeds but "connected" is withheld, so the binding stays in the connecting phase.
    if (c.startState < 0) Sim<sim_bus_set_open_fn>("sim_bus_set_open")(0, 0);
    TTavrixService& e = Create();
    if (c.holder) {
        ASSERT_TRUE(Bus().TakeOrQueue(Line(0)));
        // Taking the bus already gives state 2; higher states are reached by announcing the
        // expected reply.
        if (c.startState > 2) Bus().Expect(c.startState, 1, nullptr, nullptr, nullptr);
    }
    if (c.queued) Bus().TakeOrQueue(Line(1));
    // Drops whatever starting up reported, since the whole message list is compared below.
    admin_.messages.clear();
    Info(c.code, c.value);
    EXPECT_EQ(Bus().BusState(), c.state);
    EXPECT_EQ(Line(0).events, c.events0);
    EXPECT_EQ(Line(1).events, c.events1);
    if (c.text != 0) {
        EXPECT_EQ(admin_.messages, std::vector<std::string>{e.Text(c.text) + c.suffix});
    } else {
        EXPECT_TRUE(admin_.messages.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, BusInfo,
    ::testing::Values(
        InfoCase{"ConnectedIdle", -1, false, false, 701, 0, 1, {}, {}, 0, ""},
        InfoCase{"ConnectedHandsToTheFirstWaiting", -1, false, true, 701, 0, 2, {}, {evBusFree}, 0, ""},
        InfoCase{"ConnectedAgainChangesNothing", 2, true, false, 701, 0, 2, {}, {}, 0, ""},
        InfoCase{"SentConfirmed", 2, true, true, 1, 0, 2, {evBusReply}, {evBusFree}, 0, ""},
        InfoCase{"ConfirmationOutsideStateTwo", 3, true, false, 1, 0, 3, {}, {}, 0, ""},
        InfoCase{"RequestFailed", 4, true, false, -1, 0, 1, {evBusFailed}, {}, 0, ""},
        InfoCase{"LostWhileHeld", 2, true, true, -403, 0, 6, {evBusFailed}, {}, 880, ""},
        InfoCase{"LostWhileIdle", 1, false, false, -404, 0, 6, {}, {}, 880, ""},
        InfoCase{"LostWhileConnecting", -1, false, false, -404, 0, 6, {}, {}, 881, "-404"},
        InfoCase{"SystemMessage702", 1, false, false, -700, -702, 1, {}, {}, 1218, ""},
        InfoCase{"SystemMessage703", 1, false, false, -700, -703, 1, {}, {}, 1219, ""},
        InfoCase{"SystemMessageOther", 1, false, false, -700, 5, 1, {}, {}, 1220, "5"}),
    [](const auto& info) { return std::string(info.param.name); });

// A bus library that reports without end: the system messages kept stay bounded, the oldest
// give way and that is said, and the running log takes them at a bounded rate.
TEST_F(BusCase, AFloodOfInfoMessagesKeepsTheMessageListAndTheLogBounded) {
    TTavrixService& e = Create();
    // The list is shared by the whole process, so messages from earlier work would upset the exact
    // counts below.
    rt::SystemMessages().Clear();
    const auto inject = Sim<sim_bus_inject_info_fn>("sim_bus_inject_info");
    // Going 500 over the bound makes the number of dropped messages known: the notice must say
    // exactly 500.
    constexpr size_t kFlood = rt::SystemMessageList::kBound + 500;
    for (size_t i = 0; i < kFlood; ++i) ASSERT_EQ(inject(-700, -709), 1);
    Settle();
    EXPECT_EQ(rt::SystemMessages().Count(), rt::SystemMessageList::kBound);
    // The notice about dropped messages is fetched ahead of the ones that were kept.
    EXPECT_EQ(rt::SystemMessages().TakeFirst(), "500 older system messages were left out");
    EXPECT_EQ(rt::SystemMessages().TakeFirst(), e.Text(1220) + "-709");
    const std::string said = e.Text(1220) + "-709";
    size_t logged = 0, leftOut = 0;
    for (const std::string& l : RunningLogLines()) {
        // The comparison adds 0 or 1 per log line, so this counts the lines that contain the text.
        logged += l.find(said) != std::string::npos;
        leftOut += l.find("system messages wait to be fetched; the oldest are left out") != std::string::npos;
    }
    EXPECT_GE(logged, 1u);
    EXPECT_LE(logged, 30u);
    // However many messages are dropped, the log mentions it once.
    EXPECT_EQ(leftOut, 1u);
    rt::SystemMessages().Clear();
}

TEST_F(BusCase, ThePeerPasswordIsASettingThatDefaultsToEmpty) {
    Create();
    const auto check = Sim<sim_bus_check_password_fn>("sim_bus_check_password");
    // The simulator answers 700 for the password the engine accepts and -700 for any other; with
    // nothing configured only the empty one fits.
    EXPECT_EQ(check(""), 700);
    EXPECT_EQ(check("x"), -700);
    Secret("n4h\\peerpass", "peer-1");
    Info(-403, 0);
    // One tick closes the lost connection and ten more lead to the reopening, hence 11.
    Tick(11);  // reopened: the setting is read again
    Settle();
    EXPECT_EQ(check("peer-1"), 700);
    EXPECT_EQ(check(""), -700);
}

struct RouteCase {
    const char* name;
    uint16_t source, destination;
    // Counted from 0, while Number() counts from 1: entry 1 is the one written as Number(2, ...).
    int entry;  // the number entry started, -1 none
};
void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }
class BusRouting : public BusCase, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(BusRouting, StartsTheEntryOfSourceAndDestination) {
    const RouteCase& c = GetParam();
    // Not a bus entry, so it must never be picked, but it still takes index 0 and shifts the
    // others.
    Number(1, "", "a.trx", {{"active", "0"}});
    Number(2, "", "b.trx", {{"active", "2"}, {"n4hobjsrc", "5"}, {"n4hobjdest", "6"}, {"n4hbroadcast", "1"}});
    Number(3, "", "c.trx", {{"active", "2"}, {"n4hobjsrc", "*"}, {"n4hobjdest", "8"}});
    // 36864 is 0x9000, which is negative as a signed 16-bit value; the entry is found only if
    // source addresses are compared unsigned.
    Number(4, "", "d.trx", {{"active", "2"}, {"n4hobjsrc", "36864"}, {"n4hobjdest", "*"}});
    TTavrixService& e = Create();
    e.EnableLines(true);
    for (int i = 0; i < 3; ++i) Line(i).state = psIdle;
    Telegram(c.source, c.destination, {0x01, 0x02, 0x0A});
    const auto& starts = Line(2).starts;
    if (c.entry < 0) {
        EXPECT_TRUE(starts.empty());
        return;
    }
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].NumberIndex, c.entry);
    EXPECT_EQ(starts[0].ProjectId, 0);
    EXPECT_EQ(starts[0].Kind, -4);
    EXPECT_EQ(starts[0].ParamStr, "01020A");
    // Source in the upper half, destination in the lower: 5 and 6 give 5 * 65536 + 6 = 327686.
    // Shifting as unsigned keeps a source such as 0x9000 from overflowing a signed int.
    EXPECT_EQ(starts[0].ParamInt, static_cast<int32_t>(uint32_t{c.source} << 16 | c.destination));
    EXPECT_TRUE(Line(1).starts.empty());
}

// Source 5 reaches entry 1 by broadcast because that entry has n4hbroadcast set. Source 7 to
// 0x7FFF starts nothing: the entry for any source wants destination 8, and the entry for any
// destination wants source 0x9000.
INSTANTIATE_TEST_SUITE_P(
    Table, BusRouting,
    ::testing::Values(RouteCase{"SourceAndDestination", 5, 6, 1},
                      RouteCase{"BroadcastOfTheSource", 5, 0x7FFF, 1},
                      RouteCase{"BroadcastOfAnotherSourceStartsNothing", 7, 0x7FFF, -1},
                      RouteCase{"AnySource", 9, 8, 2},
                      RouteCase{"HighSourceComputedUnsigned", 0x9000, 0x1234, 3},
                      RouteCase{"NoEntry", 5, 7, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BusCase, RoutingTriesLowerLinesOnlyAfterTheResultsThatAskForIt) {
    Number(1, "", "b.trx", {{"active", "2"}, {"n4hobjsrc", "5"}, {"n4hobjdest", "6"}});
    TTavrixService& e = Create();
    for (int i = 0; i < 3; ++i) Line(i).state = psIdle;
    Telegram(5, 6, {1});  // lines not enabled: nothing starts
    EXPECT_TRUE(Line(2).starts.empty());
    e.EnableLines(true);
    Line(2).startResult = -17;
    Line(1).state = psRunning;
    Line(0).startResult = -5;
    Telegram(5, 6, {1});
    // Exactly one start also shows that the telegram sent before the lines were enabled was
    // dropped, not kept for later.
    EXPECT_EQ(Line(2).starts.size(), 1u);
    EXPECT_TRUE(Line(1).starts.empty());
    EXPECT_EQ(Line(0).starts.size(), 1u);
}

TEST_F(BusCase, RoutingFollowsTheNumberTableWhenItIsRebuilt) {
    Number(1, "", "b.trx", {{"active", "2"}, {"n4hobjsrc", "5"}, {"n4hobjdest", "6"}});
    TTavrixService& e = Create();
    EXPECT_EQ(ServiceProcess().N4HProjects.FindEntry(5, 6), 0);
    // Changing active from 2 to 1 makes this an ordinary entry; after the rebuild the lookup for 5
    // and 6 finds nothing and returns -1.
    e.Numbers[0].Settings.active = 1;
    e.RebuildBusRouting();
    EXPECT_EQ(ServiceProcess().N4HProjects.FindEntry(5, 6), -1);
}

}  // namespace
}  // namespace tavrix::service::test
