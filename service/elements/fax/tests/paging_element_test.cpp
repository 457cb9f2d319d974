// The paging element by event scripts on the library stand-in: loading, the DTMF message and its
// groups, ringing, DTMF messages with pauses, pager messages over a data call, DTMF on the
// connected call, redials, a stop from outside and the kinds that send nothing.
#include <sstream>

#include "elements_call_fixture.h"
#include "txElementKit.h"
#include "txElementsPaging.h"

namespace tavrix::service::testing {
namespace {

namespace rt = tavrix::runtime;

class PagingTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        SetCaps(0);
        // The three names get 70, 71 and 72 in this order, so each error is distinct and a wrong
        // exit cannot pass as the expected one.
        int value = 70;
        for (const char* name : {"errPagingNotFinished", "errNotConnected", "errCapsMissing"})
            line_->AddInt(name, value++, true);
        // Constants that redirection expressions refer to by name. The test without a B channel
        // evaluates QX_CFR_BUSY and QX_CFT_LEG2 through them.
        for (auto [name, v] : {std::pair{"QX_CFR_UNKNOWN", 0}, {"QX_CFR_BUSY", 1}, {"QX_CFT_AUTO", 0}, {"QX_CFT_LEG2", 2}})
            line_->AddInt(name, v, true);
        line_->SetLineState(lsIdle, "test");
    }
    // Replaces the whole controller list, so repeated calls still leave exactly one controller,
    // number 1. SetUp passes 0, so a test that needs a capability has to call this before Start.
    void SetCaps(uint32_t caps) {
        rt::ControllerList.FreeAll();
        auto info = std::make_unique<rt::tControllerInfo>();
        info->Number = 1;
        info->Functions = static_cast<int32_t>(caps);
        rt::ControllerList.Add(std::move(info));
    }
    // Expects an empty element list: "goto 2" counts from one and means Items(1), which is the
    // stub only if the paging element is the first one added. A second Page in the same test
    // therefore needs Fresh before it.
    tPagingElement& Page(std::vector<std::string> params) {
        params.push_back("goto 2");
        auto& p = Add<tPagingElement>(params);
        Add<tStuetzElement>();
        Link();
        return p;
    }
    void Fresh() {
        main_->Elements.FreeAll();
        line_->SetProjectState(psRunning, "test");
        line_->SetLineState(lsIdle, "test");
        line_->SetIntValue("QX_Error", 0);
        line_->PendingElement = nullptr;
        line_->status.clear();
        std::lock_guard lock(fake_->mu);
        fake_->calls.clear();
    }
    // One entry for each send request, in order, so the result shows how a message was split into
    // groups as well as its digits.
    std::vector<std::string> DtmfSent() {
        std::vector<std::string> out;
        for (const auto& c : Requests("ZELO32_DTMF_SEND")) out.push_back(c.texts[0]);
        return out;
    }
    size_t Hangups() { return Requests("ZELO32_DISCONNECT").size(); }
    bool WentOn() { return line_->PendingElement == &main_->Elements.Items(1); }
    // One tick is one step of the element's countdowns: with attempts_time = 3 the third tick is
    // the one that hangs up.
    void Tick(tPagingElement& p, int n) {
        for (int i = 0; i < n; ++i) p.TimerTick();
    }
};

TEST_F(PagingTest, ParameterLinesTakeTheOlderKeysAndStrictNumbers) {
    // The lines mix the accepted forms: the spelling "attemps", a redirreason whose middle token
    // is not "=", a key and number without "=", and a bare flag.
    auto& p = Add<tPagingElement>({"type = 2", "attemps = 5", "attemps_time = 7", "attemps_waittime = 0",
                                   "redirreason x QX_CFR_BUSY", "nt_dest 5", "nobchan", "pag_prot = 3",
                                   "pag_userpassword = 'geheim'", "textvar = V$", "smstype = 2"});
    EXPECT_EQ(p.Kind, 2);
    EXPECT_EQ(p.AttemptsExpr, "5");
    EXPECT_EQ(p.AttemptTimeExpr, "7");
    EXPECT_EQ(p.AttemptWaitExpr, "0");
    EXPECT_EQ(p.RedirReasonExpr, "QX_CFR_BUSY");
    EXPECT_EQ(p.NtDest, 5);
    // No line names StopOnDisconnect, yet it has to be set once these lines are loaded.
    EXPECT_TRUE(p.NoBChannel && p.StopOnDisconnect);
    EXPECT_EQ(p.PagProtocol, 3);
    EXPECT_EQ(p.SmsType, 2);
    // A word in a numeric parameter has to throw instead of being read as some number.
    EXPECT_THROW(p.ParseParam({"pag_max", "=", "viel"}, {}), tFormatError);
    // A copy has to carry expressions, the text variable and flags alike; one field of each kind
    // is compared.
    tPagingElement copy;
    copy.CopyFrom(&p);
    EXPECT_EQ(copy.PagPasswordExpr, "'geheim'");
    EXPECT_EQ(copy.SmsTextVar, "V$");
    EXPECT_TRUE(copy.NoBChannel);
}

TEST_F(PagingTest, DtmfMessagesAreCheckedCutAndSplitIntoGroups) {
    // The limit counts digits only, not the bracketed pauses: "12(2)34" with at most 3 keeps
    // "12(2)3" and counts 3. A message that is too long is cut and still accepted, while a wrong
    // character such as "E" or a lower case "a" refuses it.
    const struct {
        std::string text;
        int32_t max;
        bool ok;
        std::string kept;
        int32_t count;
    } checks[] = {
        {"0123(3)456", 30, true, "0123(3)456", 7},
        {std::string(40, '7'), 30, true, std::string(30, '7'), 30},
        {"12(2)34", 3, true, "12(2)3", 3},
        {"*#ABCD", 30, true, "*#ABCD", 6},
        {"12E", 30, false, "", 0},
        {"12a", 30, false, "", 0},
        {"1(x)2", 30, false, "", 0},
    };
    for (const auto& c : checks) {
        SCOPED_TRACE(c.text);
        std::string t = c.text;
        // Starts at -1, which no row expects, so an accepted message whose count was never written
        // fails the comparison.
        int32_t count = -1;
        EXPECT_EQ(tPagingElement::CheckDtmfMessage(t, c.max, count), c.ok);
        if (c.ok) {
            EXPECT_EQ(t, c.kept);
            EXPECT_EQ(count, c.count);
        }
    }
    // Each call takes the digits up to the next bracket, returns the pause inside it and removes
    // both from rest. Here the calls give "0123" with 3, "456" with 0 because "x" is no number,
    // then "7", and the fourth finds nothing left and returns false.
    std::string rest = "0123(3)456(x)7";
    std::string group;
    int32_t pause = -1;
    ASSERT_TRUE(tPagingElement::SplitDtmfGroup(rest, group, pause));
    EXPECT_EQ(group, "0123");
    EXPECT_EQ(pause, 3);
    ASSERT_TRUE(tPagingElement::SplitDtmfGroup(rest, group, pause));
    EXPECT_EQ(group, "456");
    EXPECT_EQ(pause, 0);
    EXPECT_EQ(rest, "7");
    ASSERT_TRUE(tPagingElement::SplitDtmfGroup(rest, group, pause));
    EXPECT_EQ(group, "7");
    EXPECT_FALSE(tPagingElement::SplitDtmfGroup(rest, group, pause));
}

TEST_F(PagingTest, RingingNeverAnsweredHangsUpAfterTheAttemptTimeAndGoesOn) {
    auto& p = Page({"type = 0", "ring_user = \"0401234\"", "attempts_time = 3", "msn = \"55\""});
    p.Start();
    const auto call = LastCall("ZELO32_CONNECT3");
    EXPECT_EQ(call.ints, (std::vector<int64_t>{2, 0, 0, 0, 0}));
    EXPECT_EQ(call.texts[0], "0401234");
    EXPECT_TRUE(line_->HasStatus("E1<243> 0401234"));
    EXPECT_EQ(line_->reported, (std::vector<std::string>{"6 55"}));
    // This progress event must not end the attempt; the element stays in Ringing and its countdown
    // goes on.
    line_->SetProgressKind(0);
    EXPECT_TRUE(p.OnLineEvent(rt::evProgress));
    EXPECT_EQ(p.State, tPagingElement::Ringing);
    Tick(p, 2);
    EXPECT_EQ(Hangups(), 0u);
    // The third tick uses up attempts_time = 3. Ringing for the full time counts as success, so
    // the disconnect that follows leads to the next element and not to an error or a redial.
    Tick(p, 1);
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));
    EXPECT_TRUE(WentOn());
    EXPECT_EQ(line_->LineState(), lsDisconnected);

    // Answered: hung up at once, and goes on at the disconnect.
    Fresh();
    auto& q = Page({"type = 0", "ring_user = \"0401234\""});
    q.Start();
    // Has to be set before the event, since the element takes the number for QX_ConnectedNum$
    // while it handles evActive.
    line_->SetActiveNumber1("0401234");
    EXPECT_TRUE(q.OnLineEvent(rt::evActive));
    EXPECT_TRUE(line_->HasStatus("E1<227>"));
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_EQ(line_->StrValue("QX_ConnectedNum$"), "0401234");
    EXPECT_TRUE(q.OnLineEvent(rt::evDisconnect));
    EXPECT_TRUE(WentOn());
}

TEST_F(PagingTest, WithoutBChannelTheUserUserTextRingsAndRedialsUseLineSelectionZero) {
    auto& p = Page({"type = 0", "ring_user = \"0401234\"", "nobchan", "useruser = \"Hallo\"", "attempts = 2",
                    "attempts_waittime = 2", "nt_dest -2147483391", "nt_orig -2147483647",
                    "redirnum = \"777\"", "redirreason = QX_CFR_BUSY", "redirtype = QX_CFT_LEG2",
                    "calledsub = \"12\"", "callingsub = \"34\""});
    p.Start();
    EXPECT_TRUE(line_->HasStatus("E1<756> 0401234"));
    auto calls = Requests("ZELO32_CONNECT3");
    ASSERT_EQ(calls.size(), 1u);
    // The third value is expected as the positive number 0x80000001, so it must not arrive
    // sign-extended. The fourth is 2 on this first call and is compared again after the redial.
    EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{2, 0, 0x80000001, 2, 0x910090}));
    // The subaddresses differ, "12" for the called and "34" for the calling side, so a swap would
    // show.
    EXPECT_EQ(calls[0].texts, (std::vector<std::string>{"0401234", "12", "", "34", "Hallo", "777"}));
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));  // busy
    EXPECT_TRUE(line_->HasStatus("E1<226>"));
    // The failed first call starts the pause of attempts_waittime = 2, and the second tick places
    // the next call.
    Tick(p, 2);
    calls = Requests("ZELO32_CONNECT3");
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].ints[3], 0);
    EXPECT_TRUE(line_->HasStatus("E1<218>0401234"));
    // attempts = 2 means two calls in all, not two redials: the second disconnect leaves none and
    // ends in the error exit.
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Error(), "errNotConnected");
    EXPECT_EQ(Reason(), "error/<225>");
}

TEST_F(PagingTest, ADtmfMessageIsSentInGroupsAndTheCallClearedAfterTheLast) {
    auto& p = Page({"type = 1", "dtmf_access = \"0800\"", "dtmf_message = \"12(2)34\""});
    p.Start();
    line_->SetActiveNumber1("0800");
    EXPECT_TRUE(p.OnLineEvent(rt::evActive));
    EXPECT_EQ(line_->LineState(), lsConnected);
    EXPECT_TRUE(line_->OutgoingCall);
    EXPECT_TRUE(line_->HasStatus("E1<221>: 12"));
    EXPECT_EQ(DtmfSent(), (std::vector<std::string>{"12"}));
    // The pause of 2 counts from the sending of "12", so the first tick sends nothing and the
    // second sends "34".
    Tick(p, 1);
    EXPECT_EQ(DtmfSent().size(), 1u);
    Tick(p, 1);
    EXPECT_EQ(DtmfSent(), (std::vector<std::string>{"12", "34"}));
    EXPECT_TRUE(line_->HasStatus("E1<219>34"));
    // The hang-up comes five ticks after the tick that sent "34". Counting that tick as well gives
    // six, which agrees with 2 div 2 + 5 for a group of two digits.
    Tick(p, 4);
    EXPECT_EQ(Hangups(), 0u);
    Tick(p, 1);
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));
    EXPECT_TRUE(WentOn());

    // 40 digits with at most 30: one group of 30, cleared 30 div 2 + 5 ticks later.
    Fresh();
    auto& q = Page({"type = 1", "dtmf_access = \"0800\"", "dtmf_message = \"" + std::string(40, '9') + "\""});
    q.Start();
    EXPECT_TRUE(q.OnLineEvent(rt::evActive));
    EXPECT_EQ(DtmfSent(), (std::vector<std::string>{std::string(30, '9')}));
    Tick(q, 19);
    EXPECT_EQ(Hangups(), 0u);
    Tick(q, 1);
    EXPECT_EQ(Hangups(), 1u);

    // Cleared by the remote before the message ended.
    Fresh();
    // The disconnect arrives during the pause of 9, while "2" is still unsent, so the call counts
    // as unfinished although the first group went out.
    auto& r = Page({"type = 1", "dtmf_access = \"0800\"", "dtmf_message = \"1(9)2\""});
    r.Start();
    EXPECT_TRUE(r.OnLineEvent(rt::evActive));
    EXPECT_TRUE(r.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Error(), "errPagingNotFinished");
    EXPECT_EQ(Reason(), "error/<228>");

    // The message is checked before dialling, so a wrong one costs no call.
    for (const char* bad : {"12E", "12a"}) {
        Fresh();
        Page({"type = 1", "dtmf_access = \"0800\"", std::string("dtmf_message = \"") + bad + "\""}).Start();
        EXPECT_EQ(Error(), "errWrongExpr");
        EXPECT_EQ(Reason(), "error/<235>");
        EXPECT_TRUE(Requests("ZELO32_CONNECT3").empty());
    }
}

TEST_F(PagingTest, APagerMessageGoesOverADataCallAndItsPasswordIsNeverShown) {
    // Needed before Start: with pag_prot = 3 and no modem capability the element fails before it
    // dials, as the table of failing cases shows.
    SetCaps(ZELO32_CAP_MODEM);
    auto& p = Page({"type = 2", "pag_access = \"0190\"", "pag_user = \"4711\"", "pag_username = \"ich\"",
                    "pag_userpassword = \"Geheim99\"", "pag_message = \"" + std::string(50, 'x') + "\"",
                    "pag_service = 1", "pag_prot = 3", "pag_baud = 4", "pag_bits = 0", "pag_parity = 1",
                    "pag_stopbit = 1"});
    p.Start();
    const auto call = LastCall("ZELO32_CONNECT3");
    EXPECT_EQ(call.ints[0], 5);
    EXPECT_EQ(call.ints[1], 5);  // modem
    ASSERT_EQ(call.block.size(), 76u);
    // Reads two bytes, low byte first; the shift binds tighter than the "or".
    auto le = [&call](size_t at) { return call.block[at] | call.block[at + 1] << 8; };
    EXPECT_EQ(le(0), 1);
    EXPECT_EQ(le(4), 9600);
    EXPECT_EQ(le(8), 7 + 64 + 16);
    // The password sits at offset 12 of the block and is read up to its zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(call.block.data()) + 12), "Geheim99");
    EXPECT_TRUE(p.OnLineEvent(rt::evActive));
    const auto page = LastCall("ZELO32_PAGE_SEND");
    // The message of 50 characters reaches the library cut to 30.
    EXPECT_EQ(page.texts, (std::vector<std::string>{"ich", "4711", std::string(30, 'x')}));
    EXPECT_TRUE(line_->HasStatus("E1<224>"));
    // Completion alone does not leave the element. It hangs up, and the disconnect that follows
    // takes the normal exit.
    EXPECT_TRUE(p.OnLineEvent(rt::evComplete));
    EXPECT_TRUE(line_->HasStatus("E1<229>"));
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));
    EXPECT_TRUE(WentOn());
    // Has to run before Fresh, which clears the status lines. It covers every line from the start
    // to the end of this call.
    for (const auto& s : line_->status) EXPECT_EQ(s.find("Geheim99"), std::string::npos) << s;

    // No completion before the end of the call: not sent.
    Fresh();
    auto& q = Page({"type = 2", "pag_access = \"0190\""});
    q.Start();
    EXPECT_EQ(LastCall("ZELO32_CONNECT3").ints[1], 8);  // X.75
    EXPECT_TRUE(q.OnLineEvent(rt::evActive));
    EXPECT_TRUE(q.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Error(), "errPagingNotFinished");
    EXPECT_EQ(Reason(), "error/<230>");

    // A message the centre refused: the call is cleared and its end is the error exit.
    Fresh();
    auto& r = Page({"type = 2", "pag_access = \"0190\""});
    r.Start();
    EXPECT_TRUE(r.OnLineEvent(rt::evActive));
    // The result is set first because the element looks at it while handling evComplete. A refusal
    // still hangs up, but without the status line of a sent message, and the error waits for the
    // disconnect. The code appears as four hex digits, $0029.
    line_->SetCompleteResult(ZELO32_ERR_PAGE_REFUSED);
    EXPECT_TRUE(r.OnLineEvent(rt::evComplete));
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_FALSE(line_->HasStatus("E1<229>"));
    EXPECT_FALSE(WentOn());
    EXPECT_TRUE(r.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Error(), "errPagingNotFinished");
    EXPECT_EQ(Reason(), "error/<230>: Code $0029");
    EXPECT_FALSE(WentOn());

    // The library refused the hand-over itself: its code is the reason.
    Fresh();
    // 30 is $001E in the reason. The refusal already shows at evActive, so the call is cleared
    // without any evComplete.
    fake_->pageSendResult = 30;
    auto& s = Page({"type = 2", "pag_access = \"0190\""});
    s.Start();
    EXPECT_TRUE(s.OnLineEvent(rt::evActive));
    EXPECT_TRUE(line_->HasStatus("E1<223>"));
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_TRUE(s.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Error(), "errPagingNotFinished");
    EXPECT_EQ(Reason(), "error/<230>: Code $001E");
    EXPECT_FALSE(WentOn());
}

TEST_F(PagingTest, MissingCapabilitiesAndBadValuesFailBeforeAnyCall) {
    // connected puts the line into a call before Start. The capabilities are still 0 from SetUp,
    // which is why the three pag_prot rows fail. Each row compares the reason as well as the
    // error, since several rows share errWrongInput or errCapsMissing.
    const struct {
        std::vector<std::string> params;
        bool connected;
        const char* error;
        const char* reason;
    } cases[] = {
        {{"type = 2", "pag_access = \"1\"", "pag_prot = 2"}, false, "errCapsMissing", "error/<240>"},
        {{"type = 2", "pag_access = \"1\"", "pag_prot = 3"}, false, "errCapsMissing", "error/<241>"},
        {{"type = 2", "pag_access = \"1\"", "pag_prot = 4"}, false, "errCapsMissing", "error/<309>"},
        {{"type = 0", "ring_user = \"1\""}, true, "errLineStatus", "error/<231>"},
        {{"type = 0", "ring_user = \"1\"", "attempts_time = 0"}, false, "errWrongInput", "error/<389>"},
        {{"type = 0", "ring_user = \"1\"", "attempts_waittime = -1"}, false, "errWrongInput", "error/<391>"},
        {{"type = 0", "ring_user = \"1\"", "attempts = -1"}, false, "errWrongInput", "error/<393>"},
        {{"type = 0", "ring_user = \"1\"", "callingsub = nix"}, false, "errWrongExpr", "error/<1119>nix"},
        {{"type = 0", "ring_user ="}, false, "errNotConnected", "error/<244>"},
        {{"type = 4"}, false, "errWrongInput", "error/action=4"},
        {{"type = 7"}, false, "errWrongInput", "error/action=7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        Fresh();
        if (c.connected) line_->SetLineState(lsConnected, "test");
        std::vector<std::string> params = c.params;
        // The row is only a marker: its last line is taken out before loading, and the expression
        // is emptied on the loaded element instead.
        const bool noNumber = params.back() == "ring_user =";
        if (noNumber) params.pop_back();
        auto& p = Page(params);
        if (noNumber) p.RingUserExpr.clear();  // a line "ring_user=''"
        p.Start();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Reason(), c.reason);
        EXPECT_TRUE(Requests("ZELO32_CONNECT3").empty());
    }
    // A failed request names the library's result.
    Fresh();
    // The result is preset after Fresh and before Start, since Start itself places the call. The
    // refused request must also leave the line without a current element.
    fake_->connectResults = {0x3301};
    Page({"type = 0", "ring_user = \"1\""}).Start();
    EXPECT_EQ(Error(), "errNotConnected");
    EXPECT_EQ(Reason(), "error/$3301");
    EXPECT_EQ(line_->CurrentElement, nullptr);
}

TEST_F(PagingTest, DtmfOnTheConnectedCallGoesOnOrFails) {
    line_->SetLineState(lsConnected, "test");
    // This kind works on the existing call and finishes within Start, so no event or tick is
    // needed before it goes on.
    Page({"type = 3", "dtmf = \"123#\"", "mark = 80", "space = 60"}).Start();
    const auto sent = LastCall("ZELO32_DTMF_SEND");
    EXPECT_EQ(sent.texts[0], "123#");
    EXPECT_EQ(sent.ints, (std::vector<int64_t>{80, 60}));
    EXPECT_TRUE(line_->HasStatus("E1: <1058>123#"));
    EXPECT_TRUE(WentOn());
    Fresh();
    // Any failure to send gives the same text here; unlike a failed connect, the reason does not
    // carry the result 10.
    fake_->dtmfSendResult = 10;
    Page({"type = 3", "dtmf = \"1\""}).Start();
    EXPECT_EQ(Error(), "errMiscZelo32");
    EXPECT_EQ(Reason(), "error/<1057>");
}

TEST_F(PagingTest, NoAttemptsPlaceOneCallAndAStopDuringARedialPauseLeavesAtTheNextTick) {
    // Zero attempts still place the first call; only redials are ruled out, so its disconnect ends
    // in the error exit.
    auto& p = Page({"type = 0", "ring_user = \"1\"", "attempts = 0"});
    p.Start();
    EXPECT_TRUE(p.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(Requests("ZELO32_CONNECT3").size(), 1u);
    EXPECT_EQ(Reason(), "error/<225>");

    Fresh();
    auto& q = Page({"type = 0", "ring_user = \"1\"", "attempts = 3", "attempts_waittime = 5"});
    q.Start();
    EXPECT_TRUE(q.OnLineEvent(rt::evDisconnect));
    // Set by hand so that the later comparison with nullptr proves that the tick released the
    // line.
    line_->CurrentElement = &q;
    // Stop hangs up at once even though the element is only waiting to redial, but it leaves the
    // element at the next tick.
    q.Stop();
    EXPECT_EQ(Hangups(), 1u);
    EXPECT_TRUE(q.TimerTick());
    EXPECT_TRUE(line_->HasStatus("<350>E1"));
    EXPECT_EQ(line_->CurrentElement, nullptr);
    EXPECT_TRUE(WentOn());
    // Ten ticks go well past the pause of 5, so a redial left over from before the stop would show
    // as a second call.
    Tick(q, 10);
    EXPECT_EQ(Requests("ZELO32_CONNECT3").size(), 1u);
}

}  // namespace
}  // namespace tavrix::service::testing
