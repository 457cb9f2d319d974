// The bus element against the simulated bus library, which confirms and answers on a thread of
// its own; the engine runs on this thread on a manual clock, the element on lines outside it.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "bus_element_fixture.h"
#include "tavrix/sim/SimBus.h"
#include "txElementsN4H.h"
#include "txHomeBus.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;
using Bytes = std::vector<uint8_t>;

class N4HCase : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        sim_ = ::dlopen(SIMBUS_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sim_, nullptr);
        // Clears what an earlier test left in the library, so that the send count starts at zero
        // and the open and send results are the normal ones.
        Sim<sim_bus_reset_fn>("sim_bus_reset")();
        UseFakeLibrary(1, 1);
        Setting("countdown", "0");
        Setting("controller1\\used_bchannels", "1");
        Setting("n4h\\enabled", "1");
        // Module 7 and object 100 come back in the frame checks as the default module and source
        // of a telegram. The settings are written here because the engine is only created later,
        // in Create.
        Setting("n4h\\moduleaddress", "7");
        Setting("n4h\\objectaddress", "100");
        Setting("n4h\\tcpaddress", "10.1.2.3");
        RegText("Software\\Morvane\\Tavrix\\Libraries", "n4h2.dll", SIMBUS_PATH);
    }
    void TearDown() override {
        // The lines go before the base fixture takes its part down. The library is reset and
        // closed last, since Sim still has to find its functions through sim_.
        lines_.clear();
        ServiceFixture::TearDown();
        Sim<sim_bus_reset_fn>("sim_bus_reset")();
        ::dlclose(sim_);
    }
    // Looks the hook up at every call. F has to be the exact type of the exported function, as the
    // cast checks nothing.
    template <class F>
    F Sim(const char* name) {
        return reinterpret_cast<F>(::dlsym(sim_, name));
    }
    // With connected false the library's open result is changed before the engine exists, because
    // the engine may open the connection while it is being created. The binding then stays in its
    // connecting state, and starts are refused with <789>.
    void Create(bool connected = true) {
        if (!connected) Sim<sim_bus_set_open_fn>("sim_bus_set_open")(0, 0);
        CreateEngine();
        Settle();
        for (int i = 0; i < 3; ++i) lines_.push_back(std::make_unique<ElementLine>(i));
    }
    tHomeBusBinding& Bus() { return static_cast<tHomeBusBinding&>(engine_->Bus()); }
    ElementLine& L(int i) { return *lines_[static_cast<size_t>(i)]; }
    // What the library's thread queued has reached the engine, and the engine has done it.
    void Settle() {
        // The order matters: the library's thread has to finish queueing before the loop is
        // drained. Drained first, the loop could miss a notification that arrives a moment later,
        // and the checks would depend on timing.
        Sim<sim_bus_wait_idle_fn>("sim_bus_wait_idle")();
        loop_->RunUntilIdle();
    }
    // Reports info code 1, which the binding takes as the confirmation of the telegram under way,
    // and lets the engine act on it. The ASSERT leaves only this helper, not the calling test.
    void Confirm() {
        ASSERT_EQ(Sim<sim_bus_inject_info_fn>("sim_bus_inject_info")(1, 0), 1);
        Settle();
    }
    // Delivers a telegram from the bus. The destination defaults to the configured object address
    // 100; source is the object that answers.
    void Answer(uint16_t source, const Bytes& data, uint16_t destination = 100) {
        ASSERT_EQ(Sim<sim_bus_inject_telegram_fn>("sim_bus_inject_telegram")(
                      source, destination, data.data(), static_cast<int32_t>(data.size())),
                  1);
        Settle();
    }
    int32_t Sends() { return Sim<sim_bus_count_fn>("sim_bus_count")("send"); }
    Bytes LastFrame() {
        // A frame is 78 bytes: a header of 9, with the data length in byte 8, and room for 69 data
        // bytes.
        Bytes f(78);
        Sim<sim_bus_last_send_fn>("sim_bus_last_send")(f.data());
        return f;
    }
    // The element is named "Bus", which is why expected status lines begin with that word. The
    // caller owns the element and keeps it alive while the line or the queue may still refer to
    // it.
    std::unique_ptr<tN4HElement> Element(int line, const std::vector<std::string>& params) {
        return MakeElement<tN4HElement>(L(line), params, "Bus");
    }
    // Starts the element on its line as the line would, from a fresh run.
    void Run(tN4HElement& e) {
        // The reset drops the outcome of an earlier run, so one element can be started several
        // times and each check sees its latest run only.
        static_cast<ElementLine*>(e.Line)->Reset();
        // Start runs under the script lock, which is released when Run returns and so is not held
        // while a test settles the engine.
        rt::ScriptStateLock lock;
        e.Start();
    }

    void* sim_ = nullptr;
    std::vector<std::unique_ptr<ElementLine>> lines_;
};

// Header fields are stored low byte first: the bytes 05 80 read as 0x8005. Words inside the data
// go the other way round, as the SetWord row shows.
uint16_t At16(const Bytes& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }
// Cuts out the f[8] bytes after the header, so an empty telegram gives an empty vector.
Bytes DataOf(const Bytes& f) { return Bytes(f.begin() + 9, f.begin() + 9 + f[8]); }

TEST_F(N4HCase, ParameterLinesAndCopy) {
    Create();
    auto e = Element(0, {"action 7", "addrtype 1", "address A+1", "textval \"x\"", "textopts 34",
                         "blinkval 9", "result1 R", "type1 T", "freecmd \"0A\"", "useaddress",
                         "module 3", "object 4", "formula F"});
    tN4HElement copy;
    // Every checked field was given a value other than its default, so a field that CopyFrom left
    // out would show up here.
    copy.CopyFrom(e.get());
    EXPECT_EQ(copy.Action, 7);
    EXPECT_EQ(copy.AddrType, 1);
    EXPECT_EQ(copy.Address, "A+1");
    EXPECT_EQ(copy.TextOpts, 34);
    EXPECT_EQ(copy.BlinkVal, "9");
    EXPECT_EQ(copy.Result1, "R");
    EXPECT_EQ(copy.Formula, "F");
    // The quotes are still there because the parameter is kept as an expression, and evaluated
    // when the element runs.
    EXPECT_EQ(copy.FreeCmd, "\"0A\"");
    EXPECT_TRUE(copy.UseAddress);
    EXPECT_EQ(copy.ObjectAddr, "4");
    // The defaults hold for an element that has read no parameter lines. The blink value of 100 is
    // also what the LongTextIsCut row finds in its telegram.
    tN4HElement fresh;
    EXPECT_EQ(fresh.BlinkVal, "100");
    EXPECT_EQ(fresh.Address, "0");
    EXPECT_EQ(fresh.TextVal, "\"\"");
}

// One row: the parameter lines of an element and the telegram they must produce. destination is
// the value as it stands in the header, including the group bit.
struct FrameCase {
    const char* name;
    std::vector<std::string> params;
    uint16_t module, destination, source;
    Bytes data;
    std::string status;  // the line after the element's name
};
// Googletest finds this by argument lookup and prints the row's name; without it a failure would
// show the struct as raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class N4HFrame : public N4HCase, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(N4HFrame, SendsTheTelegramAndGoesOnWhenItIsConfirmed) {
    Create();
    const FrameCase& c = GetParam();
    auto e = Element(0, c.params);
    Run(*e);
    // The send is expected before any Settle, so a start on an idle bus sends within Start itself.
    ASSERT_EQ(Sends(), 1) << L(0).Reason();
    const Bytes f = LastFrame();
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(At16(f, 2), c.module);
    EXPECT_EQ(At16(f, 4), c.destination);
    EXPECT_EQ(At16(f, 6), c.source);
    EXPECT_EQ(DataOf(f), c.data);
    // The rest of the frame has to be zero, so that nothing of an earlier or longer telegram goes
    // out behind the data.
    EXPECT_TRUE(std::all_of(f.begin() + 9 + f[8], f.end(), [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(L(0).status.back(), "Bus" + c.status);
    // State 2 means a telegram is waiting for its confirmation; 1, after Confirm, means idle with
    // no line holding the bus.
    EXPECT_EQ(Bus().BusState(), 2);
    Confirm();
    EXPECT_TRUE(L(0).WentOn());
    EXPECT_TRUE(L(0).HasStatus("Bus<791>"));
    EXPECT_EQ(Bus().BusState(), 1);
    EXPECT_EQ(Bus().CurrentLine(), nullptr);
}

std::string Repeat(char c, size_t n) { return std::string(n, c); }
// Builds the expected text telegram: two fixed bytes, options, blink value, a byte left at zero,
// then the characters. "Hi" with options 34 and blink 20 gives 3B F0 22 14 00 48 69.
Bytes TextData(uint8_t opts, uint8_t blink, const std::string& text) {
    Bytes d(5 + text.size());
    d[0] = 0x3B;
    d[1] = 0xF0;
    d[2] = opts;
    d[3] = blink;
    std::copy(text.begin(), text.end(), d.begin() + 5);
    return d;
}

// Data words go high byte first: 4660 is 0x1234 and is sent as 12 34. Address type 1 sets the top
// bit of the destination, turning 5 into 0x8005. A text of 70 characters is cut to 59, which with
// its 5 leading bytes makes 64, while the status line still shows all 70. With useaddress the
// module value 9 replaces both the module and the destination, so address 5 appears neither in the
// frame nor in the status.
INSTANTIATE_TEST_SUITE_P(
    Table, N4HFrame,
    ::testing::Values(
        FrameCase{"SetByte", {"action 0", "address 12", "byteval1 200"}, 7, 12, 100, {0x32, 200}, "<763>12[200]"},
        FrameCase{"SetWord", {"action 1", "address 5", "wordval1 4660"}, 7, 5, 100, {0x32, 0x12, 0x34}, "<767>5[4660]"},
        FrameCase{"IncToAGroup", {"action 2", "address 5", "addrtype 1"}, 7, 0x8005, 100, {0x33}, "<769>5"},
        FrameCase{"Dec", {"action 3", "address 5"}, 7, 5, 100, {0x34}, "<771>5"},
        FrameCase{"Toggle", {"action 4", "address 5"}, 7, 5, 100, {0x35}, "<759>5"},
        FrameCase{"SetNByte", {"action 5", "address 5", "byteval2 7"}, 7, 5, 100, {0x3B, 7}, "<775>5[7]"},
        FrameCase{"SetNWordToAGroup", {"action 6", "address 5", "addrtype 1", "wordval2 258"}, 7, 0x8005, 100,
                  {0x3B, 1, 2}, "<779>5[258]"},
        FrameCase{"Text", {"action 7", "address 5", "textval \"Hi\"", "textopts 34", "blinkval 20"}, 7, 5, 100,
                  TextData(34, 20, "Hi"), "<784>5[Hi]"},
        FrameCase{"LongTextIsCut", {"action 7", "address 5", "textval \"" + Repeat('x', 70) + "\""}, 7, 5, 100,
                  TextData(0, 100, Repeat('x', 59)), "<784>5[" + Repeat('x', 70) + "]"},
        FrameCase{"EmptyFreeCommand", {"action 10", "address 9"}, 7, 9, 100, {}, "<890>9[]"},
        FrameCase{"FreeCommandToAGroup", {"action 10", "address 5", "addrtype 1", "freecmd \"0aFF\""}, 7, 0x8005,
                  100, {0x0A, 0xFF}, "<890>5[0aFF]"},
        FrameCase{"FreeCommandWithOwnAddresses",
                  {"action 10", "address 5", "useaddress", "module 9", "object 11", "freecmd \"41\""}, 9, 9, 11,
                  {0x41}, "<890>9[41]"}));

TEST_F(N4HCase, ALongTextIsAnnouncedBeforeItIsSent) {
    Create();
    auto e = Element(0, {"action 7", "textval \"" + Repeat('y', 70) + "\""});
    Run(*e);
    ASSERT_EQ(Sends(), 1);
    // 5 leading bytes plus the 59 characters that are kept.
    EXPECT_EQ(LastFrame()[8], 64);
    ASSERT_GE(L(0).status.size(), 2u);
    // The notice about the cut comes directly before the status line of the send, hence the last
    // entry but one.
    EXPECT_EQ(L(0).status[L(0).status.size() - 2], "Bus<799>");
}

TEST_F(N4HCase, RequestsGoToTheObjectEvenForAGroup) {
    Create();
    for (const char* action : {"action 8", "action 9"}) {
        auto e = Element(0, {action, "address 5", "addrtype 1", "result1 R", "result2 R"});
        Run(*e);
        // Address type 1 would give 0x8005 for the sending actions; a request ignores it and asks
        // object 5 itself.
        EXPECT_EQ(At16(LastFrame(), 4), 5) << action;
        // The two requests wait in states of their own, 3 for action 8 and 4 for action 9.
        EXPECT_EQ(Bus().BusState(), std::string(action) == "action 8" ? 3 : 4);
        // The shortest answers accepted: four bytes for action 8, five for action 9. No Confirm
        // comes first, so the answer alone is enough to move the line on.
        Answer(5, std::string(action) == "action 8" ? Bytes{0x37, 0, 0, 0} : Bytes{0x65, 0, 0, 0, 0});
        EXPECT_TRUE(L(0).WentOn()) << action;
    }
}

// One row: parameters that must fail a check, the error's name, and the reason without its
// "error/" prefix.
struct CheckCase {
    const char* name;
    std::vector<std::string> params;
    std::string error, reason;
};
void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.name; }

class N4HCheck : public N4HCase, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(N4HCheck, FailsWithoutSendingAndLeavesTheBusIdle) {
    Create();
    const CheckCase& c = GetParam();
    auto e = Element(0, c.params);
    Run(*e);
    EXPECT_EQ(L(0).Error(), c.error);
    EXPECT_EQ(L(0).Reason(), "error/" + c.reason);
    EXPECT_EQ(Sends(), 0);
    // The check has to give the bus back as well as fail, or every later line would wait for a
    // confirmation that cannot come.
    EXPECT_EQ(Bus().BusState(), 1);
    EXPECT_EQ(Bus().CurrentLine(), nullptr);
}

// The range rows sit just outside the limits: 256 and -1 for a byte, 65536 for a word. The free
// command rows fail for separate reasons: ABCDE has an odd number of digits, ZZ is not
// hexadecimal, and 130 valid digits would make 65 bytes. Rows that name no action but set byteval1
// reach the byte check of action 0.
INSTANTIATE_TEST_SUITE_P(
    Table, N4HCheck,
    ::testing::Values(
        CheckCase{"BadAddress", {"address nosuch+"}, "errWrongExpr", "<757>nosuch+"},
        CheckCase{"ByteExpression", {"byteval1 nosuch+"}, "errWrongExpr", "<760>nosuch+"},
        CheckCase{"ByteRange", {"byteval1 256"}, "errWrongExpr", "<761>256"},
        CheckCase{"NByteRange", {"action 5", "byteval2 -1"}, "errWrongExpr", "<773>-1"},
        CheckCase{"WordRange", {"action 1", "wordval1 65536"}, "errWrongExpr", "<765>65536"},
        CheckCase{"NWordExpression", {"action 6", "wordval2 +"}, "errWrongExpr", "<776>+"},
        CheckCase{"TextExpression", {"action 7", "textval +"}, "errWrongExpr", "<780>+"},
        CheckCase{"BlinkRange", {"action 7", "blinkval 300"}, "errWrongExpr", "<782>300"},
        CheckCase{"RequestWithoutVariables", {"action 8"}, "errWrongExpr", "<793>"},
        CheckCase{"TypeMustBeAnInteger", {"action 8", "type1 T$"}, "errWrongExpr", "<790>T$"},
        CheckCase{"ResultNotAConstant", {"action 9", "result2 Fixed"}, "errOverwriteConst", "Fixed: 10"},
        CheckCase{"OddFreeCommand", {"action 10", "freecmd \"ABCDE\""}, "errN4H", "<888>ABCDE"},
        CheckCase{"NotHexadecimal", {"action 10", "freecmd \"ZZ\""}, "errN4H", "<888>ZZ"},
        CheckCase{"FreeCommandTooLong", {"action 10", "freecmd \"" + std::string(130, 'A') + "\""}, "errN4H",
                  "<888>" + std::string(130, 'A')},
        CheckCase{"FreeResultMustBeText", {"action 10", "freeresult N"}, "errWrongExpr", "<896>N"},
        CheckCase{"ModuleExpression", {"action 10", "useaddress", "module +"}, "errWrongExpr", "<1096>+"}));

TEST_F(N4HCase, AnActionOutsideTheTableGoesOnWithoutTheBus) {
    Create();
    auto e = Element(0, {"action 11"});
    // With no next element the line ends, and its reason tells which way the element went.
    e->NextElement = nullptr;
    Run(*e);
    EXPECT_EQ(L(0).Reason(), "n4h/start/other/noout");
    EXPECT_EQ(Sends(), 0);
    EXPECT_EQ(Bus().BusState(), 1);
}

TEST_F(N4HCase, AReplyWithoutNextElementEndsWithTheActionInTheReason) {
    Create();
    auto e = Element(0, {"action 4"});
    e->NextElement = nullptr;
    Run(*e);
    Confirm();
    // The 4 in the reason is the action number, so the path shows which action was left without a
    // next element.
    EXPECT_EQ(L(0).Reason(), "n4h/msg/4/thread/noout");
}

TEST_F(N4HCase, GetRequestAnswersGoIntoVariables) {
    Create();
    auto e = Element(0, {"action 8", "address 21", "result1 R", "type1 T"});
    Run(*e);
    EXPECT_EQ(LastFrame()[9], 0x36);
    // Not from the object asked, or too short: no answer.
    Answer(22, {0x37, 1, 2, 3});
    // Three bytes are one short of an answer. Neither this nor the telegram from object 22 may end
    // the wait.
    Answer(21, {0x37, 1, 2});
    EXPECT_FALSE(L(0).WentOn());
    Answer(21, {0x37, 1, 2, 3});
    ASSERT_TRUE(L(0).WentOn()) << L(0).Reason();
    // Bytes 1 and 2 hold the value, high byte first: 1 * 256 + 2 = 258. Byte 3 goes into the type
    // variable.
    EXPECT_EQ(L(0).Var<rt::tIntVar>("R")->Value, 258);
    EXPECT_EQ(L(0).Var<rt::tIntVar>("T")->Value, 3);
    EXPECT_EQ(Bus().BusState(), 1);

    auto text = Element(0, {"action 8", "address 21", "result1 R$"});
    Run(*text);
    // A string variable takes the whole data as hexadecimal digits, first byte included. The
    // answer counts although it begins with 0x41 and is addressed to 0x7FFF: what matters here is
    // the source, 21, and the length.
    Answer(21, {0x41, 0xAB, 0x0C, 4}, 0x7FFF);
    ASSERT_TRUE(L(0).WentOn());
    EXPECT_EQ(L(0).Var<rt::tStrVar>("R$")->Value, "41AB0C04");
}

TEST_F(N4HCase, ValueRequestAnswersGoIntoVariables) {
    Create();
    auto e = Element(0, {"action 9", "address 30", "result2 V", "type2 T", "formula F"});
    Run(*e);
    EXPECT_EQ(LastFrame()[9], 0x66);
    // The layout differs from action 8: byte 1 is the type, byte 2 the formula, and the value is
    // in bytes 3 and 4, again 1 * 256 + 2 = 258.
    Answer(30, {0x65, 9, 8, 1, 2});
    ASSERT_TRUE(L(0).WentOn());
    EXPECT_EQ(L(0).Var<rt::tIntVar>("V")->Value, 258);
    EXPECT_EQ(L(0).Var<rt::tIntVar>("T")->Value, 9);
    EXPECT_EQ(L(0).Var<rt::tIntVar>("F")->Value, 8);
}

TEST_F(N4HCase, AFreeCommandWithAResultTakesAnyAnswerIntoAList) {
    Create();
    auto e = Element(0, {"action 10", "address 40", "freecmd \"01\"", "freeresult L!"});
    Run(*e);
    // State 5 is also the state while reconnecting, and a line that starts during it is refused
    // instead of queued.
    EXPECT_EQ(Bus().BusState(), 5);
    Answer(40, {0xDE, 0xAD});
    ASSERT_TRUE(L(0).WentOn());
    // The two bytes become one list entry, not one entry per byte.
    EXPECT_EQ(L(0).Var<rt::tStrLstVar>("L!")->Value, std::vector<std::string>{"DEAD"});
}

TEST_F(N4HCase, AnAnswerThatDoesNotComeEndsAfterEightSeconds) {
    Create();
    auto e = Element(0, {"action 8", "address 21", "result1 R"});
    Run(*e);
    Answer(21, {0x37, 1, 2});  // three data bytes: not the answer
    // The test calls the timer itself: seven ticks leave the element waiting and the eighth ends
    // it. The short telegram before them did not restart or stop the count.
    for (int i = 0; i < 7; ++i) EXPECT_FALSE(e->TimerTick()) << i;
    EXPECT_TRUE(e->TimerTick());
    EXPECT_EQ(L(0).Error(), "errN4H");
    EXPECT_EQ(L(0).Reason(), "error/<867>");
    // The time-out frees the bus too, so the late answer finds no line to go to.
    EXPECT_EQ(Bus().BusState(), 1);
    // A late answer reaches nothing.
    Answer(21, {0x37, 1, 2, 3});
    EXPECT_FALSE(L(0).WentOn());
}

TEST_F(N4HCase, TheSecondLineWaitsAndSendsAfterTheFirstIsConfirmed) {
    Create();
    auto first = Element(0, {"action 2", "address 1"});
    auto second = Element(1, {"action 3", "address 2"});
    Run(*first);
    Run(*second);
    // The bus is held by the first line, so the second is told that it waits and sends nothing
    // yet.
    EXPECT_TRUE(L(1).HasStatus("Bus<794>"));
    EXPECT_EQ(Sends(), 1);
    EXPECT_EQ(Bus().WaitQueue(), std::vector<tElementLine*>{&L(1)});
    Confirm();
    EXPECT_TRUE(L(0).WentOn());
    // One confirmation does two things in the same turn: it moves the first line on and hands the
    // bus to the second, which sends at once.
    EXPECT_EQ(Sends(), 2);
    EXPECT_EQ(LastFrame()[9], 0x34);
    EXPECT_EQ(Bus().CurrentLine(), &L(1));
    Confirm();
    EXPECT_TRUE(L(1).WentOn());
    EXPECT_EQ(Bus().BusState(), 1);
}

TEST_F(N4HCase, AFailedCheckOfAWaitingLineHandsTheBusOnAtOnce) {
    Create();
    auto holder = Element(2, {"action 2"});
    auto bad = Element(0, {"byteval1 999"});
    auto good = Element(1, {"action 4", "address 3"});
    Run(*holder);
    Run(*bad);
    Run(*good);
    // The value 999 is only checked once the line has the bus. Its failure then passes the bus on
    // within the same Settle, so the two sends are those of the holder and the good line.
    Confirm();  // the bus goes to the bad line, which fails its check
    EXPECT_EQ(L(0).Reason(), "error/<761>999");
    EXPECT_EQ(Bus().CurrentLine(), &L(1));
    EXPECT_EQ(Sends(), 2);
    EXPECT_EQ(LastFrame()[9], 0x35);
}

TEST_F(N4HCase, ARefusedSendLeavesTheBusToTheNextLine) {
    Create();
    auto holder = Element(2, {"action 2"});
    auto refused = Element(0, {"action 0", "address 3"});
    auto waiting = Element(1, {"action 4"});
    Run(*holder);
    Run(*refused);
    Run(*waiting);
    // Set after the holder's telegram has gone out, so only the two waiting lines meet the
    // refusal. The -7 returns at the end of both reasons.
    Sim<sim_bus_set_send_fn>("sim_bus_set_send")(-7, 0);
    Confirm();
    EXPECT_EQ(L(0).Error(), "errN4H");
    // The number in angle brackets depends on the action, 762 for action 0 and 758 for action 4.
    EXPECT_EQ(L(0).Reason(), "error/<762>-7");
    // The next line's send is refused too, and the bus ends idle.
    EXPECT_EQ(L(1).Reason(), "error/<758>-7");
    EXPECT_EQ(Bus().BusState(), 1);
}

TEST_F(N4HCase, AWaitingCallerWhoHangsUpLeavesTheQueue) {
    Create();
    auto holder = Element(0, {"action 2"});
    auto waiting = Element(1, {"action 2", "stop_on_disconnect"});
    Run(*holder);
    Run(*waiting);
    {
        rt::ScriptStateLock lock;
        // Event 2 acts as the caller hanging up. It is delivered under the script lock, like a
        // start.
        L(1).HandleEvent(2);
    }
    EXPECT_EQ(L(1).hangUps, 1);
    EXPECT_TRUE(Bus().WaitQueue().empty());
    // The confirmation must find the queue empty: the bus goes idle and the send count stays at
    // one.
    Confirm();
    EXPECT_EQ(Bus().BusState(), 1);
    EXPECT_EQ(Sends(), 1);
}

TEST_F(N4HCase, AStoppedElementLeavesTheQueueOrTheBus) {
    Create();
    auto holder = Element(0, {"action 8", "result1 R"});
    auto waiting = Element(1, {"action 2"});
    auto third = Element(2, {"action 3"});
    Run(*holder);
    Run(*waiting);
    Run(*third);
    waiting->Stop();  // an outside event moves line 2 on
    EXPECT_EQ(Bus().WaitQueue(), std::vector<tElementLine*>{&L(2)});
    // Stopping the holder releases the bus without an answer; the third line gets it and sends its
    // 0x34.
    holder->Stop();  // and line 1, which waited for an answer
    Settle();
    EXPECT_EQ(Bus().CurrentLine(), &L(2));
    EXPECT_EQ(LastFrame()[9], 0x34);
}

TEST_F(N4HCase, ALineHandedTheBusWithNothingWaitingPassesItOn) {
    Create();
    auto holder = Element(0, {"action 2"});
    auto waiting = Element(1, {"action 2"});
    Run(*holder);
    Run(*waiting);
    L(1).CurrentElement = nullptr;  // its project left the element without stopping it
    // The line is still in the queue but has no element to run. The bus must not stay with it, or
    // it would be blocked for everyone.
    Confirm();
    EXPECT_EQ(Bus().BusState(), 1);
    EXPECT_EQ(Bus().CurrentLine(), nullptr);
    EXPECT_EQ(Sends(), 1);
}

TEST_F(N4HCase, TheBusSwitchedOffOrNotConnected) {
    Create(false);
    auto e = Element(0, {"action 2"});
    Run(*e);
    EXPECT_EQ(L(0).Reason(), "error/<789>") << "still connecting";
    // The switch is looked at on every start: the same element now fails with <852> where it
    // failed with <789> before.
    engine_->EditSettings().BusEnabled = false;
    Run(*e);
    EXPECT_EQ(L(0).Error(), "errN4H");
    EXPECT_EQ(L(0).Reason(), "error/<852>");
    EXPECT_EQ(Sends(), 0);
}

TEST_F(N4HCase, ALostConnectionFailsTheTelegramAndLaterStartsAreRefused) {
    Create();
    auto e = Element(0, {"action 2"});
    Run(*e);
    // Code -403 reports the connection as lost. The telegram waiting for its confirmation fails
    // with <792>, and the bus goes to state 6 instead of idle.
    ASSERT_EQ(Sim<sim_bus_inject_info_fn>("sim_bus_inject_info")(-403, 0), 1);
    Settle();
    EXPECT_EQ(L(0).Error(), "errN4H");
    EXPECT_EQ(L(0).Reason(), "error/<792>");
    EXPECT_EQ(Bus().BusState(), 6);
    Run(*e);
    EXPECT_EQ(L(0).Reason(), "error/<789>");
    // Closing the lost connection is left to the next tick, which takes the state from 6 to 5.
    // Starts are refused with <789> in both.
    Tick();  // the lost connection is closed: reconnecting
    EXPECT_EQ(Bus().BusState(), 5);
    Run(*e);
    EXPECT_EQ(L(0).Reason(), "error/<789>");
}

TEST_F(N4HCase, ALineThatStartsWhileAFreeCommandWaitsIsRefused) {
    Create();
    auto free = Element(0, {"action 10", "freecmd \"01\"", "freeresult R$"});
    auto other = Element(1, {"action 2"});
    Run(*free);
    Run(*other);
    // Unlike a line that meets an unconfirmed telegram, this one is refused at once and does not
    // join the queue.
    EXPECT_EQ(L(1).Reason(), "error/<789>");
    EXPECT_TRUE(Bus().WaitQueue().empty());
}

}  // namespace
}  // namespace tavrix::service::test
