// Call acceptance and hang-up, sub-project call and return, external events, groups and the
// placeholders on a line over the library stand-in.
#include <thread>

#include "EngineLoop.h"
#include "elements_call_fixture.h"
#include "txElementFactory.h"
#include "tavrix/platform/Clock.h"

namespace tavrix::service::testing {
namespace {

namespace rt = tavrix::runtime;

// ---- Call acceptance ----

class AcceptTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        // The base fixture leaves the line connected, but accepting a call needs one that is still
        // offered.
        line_->SetLineState(lsOffered, "test");
    }
    // The accept element comes first and a support point second, so "goto 2" in the parameters
    // leads to the support point when the list was empty before.
    tAnnehmenElement& Accept(const std::vector<std::string>& params) {
        auto& a = Add<tAnnehmenElement>(params);
        Add<tStuetzElement>();
        Link();
        return a;
    }
};

TEST_F(AcceptTest, AnswerSendsTheConnectedNumberWithItsTypeOctetAndGoesOnWhenActive) {
    // -2147483391 is 0x80000101 as a 32-bit value. It is expected to go out as the type octet
    // 0x91.
    auto& a = Accept({"accepting", "connectednum = \"4711\"", "nt_called -2147483391", "goto 2"});
    a.Start();
    const auto sent = Requests("ZELO32_ACCEPT");
    ASSERT_EQ(sent.size(), 1u);
    // The first number tells the kind of request: 0 for an answer, -1 for an early connect, and
    // the cause for a reject.
    EXPECT_EQ(sent[0].ints, (std::vector<int64_t>{0, 1, 0x91, 0}));
    EXPECT_EQ(sent[0].texts, (std::vector<std::string>{"4711", ""}));
    // Sending the request does not finish the element. It stays current until the line reports the
    // call as active.
    EXPECT_EQ(line_->CurrentElement, &a);
    EXPECT_TRUE(line_->HasStatus("E1<262>"));
    // An accepting element does not take the disconnect as its own event. A rejecting one does the
    // reverse: it ignores the active event and goes on at the disconnect.
    EXPECT_FALSE(a.OnLineEvent(rt::evDisconnect));
    line_->SetActiveNumber1("0301234");
    EXPECT_TRUE(a.OnLineEvent(rt::evActive));
    // The number the line reports on activation ends up in the variable, not the 4711 that was
    // sent.
    EXPECT_EQ(line_->StrValue("QX_ConnectedNum$"), "0301234");
    EXPECT_EQ(line_->LineState(), lsConnected);
    EXPECT_EQ(line_->Variables.LineActive, 1);
    EXPECT_EQ(line_->status.back(), "<259>");
    EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(1));
}

TEST_F(AcceptTest, OnlyDeflectionIsTriedOnACallThatIsNotOffered) {
    for (const char* mode : {"accepting", "rejecting", "alerting", "earlyconnect", "deflecting"}) {
        SCOPED_TRACE(mode);
        // Freeing the list makes the next element E1 again and the support point number 2,
        // whatever the pass before had added.
        main_->Elements.FreeAll();
        auto& a = Accept({mode, "number = \"123\""});
        // Set anew in each pass, together with state and error, so that no mode inherits the
        // outcome of the one before it.
        line_->SetLineState(lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        a.Start();
        // Deflection is not held up by the line state and its request goes out. The other four
        // modes stop with <260> before sending anything.
        if (std::string(mode) == "deflecting") {
            EXPECT_EQ(Error(), "0");
            EXPECT_EQ(Requests("ZELO32_CD").size(), 1u);
        } else {
            EXPECT_EQ(Error(), "errLineStatus");
            EXPECT_EQ(Reason(), "error/<260>");
        }
    }
    EXPECT_TRUE(Requests("ZELO32_ACCEPT").empty());
    EXPECT_TRUE(Requests("ZELO32_ALERT").empty());
}

TEST_F(AcceptTest, RejectValuesOutsideTheCapiRangesAreRefusedAndNothingIsSent) {
    // 1 to 8 and 0x3400 to 0x34FF are the ranges. 0, 9, 0x33FF and 0x3500 lie just outside a
    // border. -1 matters because an early connect sends that value, so it must not slip through as
    // a reject cause.
    const struct {
        int64_t value;
        bool sent;
    } cases[] = {{1, true},      {2, true},       {8, true},       {0x3400, true}, {0x34FF, true},
                 {0x34A2, true}, {0, false},      {9, false},      {0x33FF, false}, {0x3500, false},
                 {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        main_->Elements.FreeAll();
        {
            std::lock_guard lock(fake_->mu);
            fake_->calls.clear();
        }
        auto& a = Accept({"rejecting", "cause = " + std::to_string(c.value)});
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        a.Start();
        const auto sent = Requests("ZELO32_ACCEPT");
        if (c.sent) {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0].ints, (std::vector<int64_t>{c.value, 0, 0, 0}));
            // The requests may hold other comments as well, so the loop counts this one text
            // instead of the number of requests.
            int comments = 0;
            for (const auto& call : Requests("ZELO32_COMMENT"))
                comments += call.texts[0] == "main: user project rejected call";
            EXPECT_EQ(comments, 1);
            EXPECT_TRUE(line_->HasStatus("E1<265>"));
            // A reject that was sent waits as well: the element stays current until the disconnect
            // arrives.
            EXPECT_EQ(line_->CurrentElement, &a);
        } else {
            EXPECT_TRUE(sent.empty());
            EXPECT_EQ(Error(), "errWrongInput");
            EXPECT_EQ(Reason(), "error/<505>");
        }
    }
}

TEST_F(AcceptTest, ARejectedCallGoesOnAtItsDisconnect) {
    auto& a = Accept({"rejecting"});
    a.Start();
    EXPECT_FALSE(a.OnLineEvent(rt::evActive));
    EXPECT_TRUE(a.OnLineEvent(rt::evDisconnect));
    EXPECT_EQ(line_->LineState(), lsDisconnected);
    // The element has no goto, so the disconnect ends the project, and the reason records the path
    // taken with "noout" at its end.
    EXPECT_EQ(Reason(), "accept/msg/reject/on_disc/noout");
}

TEST_F(AcceptTest, ADataCallIsRejectedFirstAndLeavesThroughOneErrorExit) {
    // The line starts with 1 here. With 4 the accepting element sends a reject in place of the
    // answer and then fails with errLineStatus.
    line_->SetIntValue("QX_BearerService", 4);
    auto& a = Accept({"accepting"});
    a.Start();
    auto sent = Requests("ZELO32_ACCEPT");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ints[0], 3);  // the reject cause for refused calls
    EXPECT_EQ(Error(), "errLineStatus");
    EXPECT_EQ(Reason(), "error/<752>");
    // An error exit writes <65> to the status, so a single match means the exit was taken once.
    EXPECT_EQ(line_->CountStatus("<65>"), 1);

    // The reject fails as well: still one exit, the failure in its reason.
    line_->status.clear();
    line_->SetProjectState(psRunning, "test");
    fake_->acceptResults = {0x3301};
    a.Start();
    // The reason keeps the first text and adds the failed reject, with the library's 0x3301 in hex
    // as 003301.
    EXPECT_EQ(Reason(), "error/<752> <264>003301");
    EXPECT_EQ(line_->CountStatus("<65>"), 1);
}

TEST_F(AcceptTest, FailuresOfAGoneCallTakeNoExit) {
    const struct {
        int32_t result;
        bool disconnected;
        const char* error;
    } cases[] = {{10, false, "0"}, {0x3301, true, "0"}, {0x3301, false, "errNoCallTransfer"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        auto& a = Accept({"accepting"});
        line_->SetIntValue("QX_Error", 0);
        line_->SetProjectState(psRunning, "test");
        line_->status.clear();
        fake_->acceptResults = {c.result};
        line_->DisconnectArrived = c.disconnected;
        a.Start();
        line_->DisconnectArrived = false;
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(line_->CurrentElement, nullptr);
        if (std::string(c.error) == "0") {
            // Only the separator line is written and the project stays in the running state: no
            // error is set and no exit is taken.
            EXPECT_EQ(line_->status, std::vector<std::string>{"---"});
            EXPECT_EQ(line_->ProjectState(), psRunning);
        } else {
            EXPECT_EQ(Reason(), "error/<261>003301");
        }
    }
}

TEST_F(AcceptTest, DeflectionOrReroutingFollowTheTypeAndTheDirectDialInSetting) {
    const struct {
        bool ddi;
        int type;
        const char* request;
        int64_t flags;
    } cases[] = {{false, 0, "ZELO32_CD", 0x92},
                 {true, 0, "ZELO32_PR", 0x920091},
                 {true, 1, "ZELO32_CD", 0x92},
                 {false, 2, "ZELO32_PR", 0x920091}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        {
            std::lock_guard lock(fake_->mu);
            fake_->calls.clear();
        }
        main_->Elements.FreeAll();
        line_->ddi = c.ddi;
        line_->SetLineState(lsOffered, "test");
        line_->SetProjectState(psRunning, "test");
        // A marker value: a successful deflection must leave LastResult as it was.
        line_->LastResult = 77;
        // The number has 25 digits and only the first 20 are sent. The casts further down give the
        // negative decimals that a parameter line uses for values with the top bit set.
        auto& a = Accept({"deflecting", "number = \"1234567890123456789012345\"", "msn = \"55\"",
                          "deflecttype " + std::to_string(c.type),
                          "nt_dest " + std::to_string(static_cast<int32_t>(0x80000201u)),
                          "nt_orig " + std::to_string(static_cast<int32_t>(0x80000101u))});
        a.Start();
        const auto sent = Requests(c.request);
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].texts, (std::vector<std::string>{"12345678901234567890", "", "55"}));
        EXPECT_EQ(sent[0].ints[0], c.flags);
        // A successful deflection finishes at once. The line counts as disconnected and no element
        // waits for an event.
        EXPECT_EQ(line_->LineState(), lsDisconnected);
        EXPECT_EQ(line_->CurrentElement, nullptr);
        EXPECT_EQ(Reason(), "accept/start/deflect/zelo/noout");
        EXPECT_TRUE(line_->HasStatus("E1<269>"));
        EXPECT_EQ(line_->LastResult, 77);
    }
}

TEST_F(AcceptTest, ARefusedDeflectionAndAnUnknownTypeFail) {
    auto& a = Accept({"deflecting", "number = \"12\""});
    fake_->deflectResults = {0x3B};
    a.Start();
    EXPECT_EQ(Error(), "errNoCallTransfer");
    EXPECT_EQ(Reason(), "error/<268>003B");

    // The first failure set the project state and its reason, so the state is put back before the
    // second start.
    line_->SetProjectState(psRunning, "test");
    // Types 0 to 2 are the ones used above. 5 is turned down before a request goes out, so the
    // count below stays at the one from the first start.
    a.DeflectType = 5;
    a.Start();
    EXPECT_EQ(Error(), "errWrongInput");
    EXPECT_EQ(Reason(), "error/<268> deflecttype=5");
    EXPECT_EQ(Requests("ZELO32_CD").size(), 1u);  // only the first
}

TEST_F(AcceptTest, AlertAndProceedingLeaveTheCallOffered) {
    const struct {
        int info;
        int32_t result;
        const char* request;
        const char* reason;
    } cases[] = {{0, 0, "ZELO32_ALERT", "accept/start/alert/zelo/noout"},
                 {1, 0, "ZELO32_PROCEEDING", "accept/start/alert/zelo/noout"},
                 {3, 0x0FFF, "ZELO32_ALERT", "accept/start/alert/zelo/noout"},
                 {0, 0x1000, "ZELO32_ALERT", "error/<395>"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.info);
        main_->Elements.FreeAll();
        {
            std::lock_guard lock(fake_->mu);
            fake_->calls.clear();
        }
        line_->SetProjectState(psRunning, "test");
        auto& a = Accept({"alerting", "infotype " + std::to_string(c.info)});
        fake_->alertResults = {c.result};
        a.Start();
        EXPECT_EQ(Requests(c.request).size(), 1u);
        EXPECT_EQ(Reason(), c.reason);
        // Checked for the failing case too: neither outcome moves the line out of the offered
        // state.
        EXPECT_EQ(line_->LineState(), lsOffered);
        EXPECT_TRUE(line_->HasStatus("E1<394>"));
    }
}

TEST_F(AcceptTest, EarlyConnectCountsAsConnectedSoALaterAnswerIsRefused) {
    auto& early = Accept({"earlyconnect", "goto 2"});
    auto& later = Add<tAnnehmenElement>({"accepting"});
    // Accept has linked its own two elements already. This second call takes in the third one.
    Link();
    early.Start();
    ASSERT_EQ(Requests("ZELO32_ACCEPT").size(), 1u);
    EXPECT_EQ(Requests("ZELO32_ACCEPT")[0].ints, (std::vector<int64_t>{-1, 1, 0, 0}));
    EXPECT_TRUE(line_->HasStatus("E1<918>"));
    EXPECT_TRUE(early.OnLineEvent(rt::evActive));
    EXPECT_EQ(line_->LineState(), lsConnected);
    // The active event has made the line connected, so this answer fails the check for an offered
    // call, and the request count stays at one.
    later.Start();
    EXPECT_EQ(Error(), "errLineStatus");
    EXPECT_EQ(Reason(), "error/<260>");
    EXPECT_EQ(Requests("ZELO32_ACCEPT").size(), 1u);
}

TEST_F(AcceptTest, NothingHappensAfterTheCallerHungUp) {
    auto& a = Accept({"accepting"});
    line_->HungUp = true;
    a.Start();
    // Not even the separator and name lines appear, so the element stops before it shows itself.
    EXPECT_TRUE(line_->status.empty());
    EXPECT_TRUE(Requests("ZELO32_ACCEPT").empty());
    line_->HungUp = false;
}

TEST_F(CallTest, TheHangUpElementCommentsShowsItsNameAndGoesOn) {
    auto& h = Add<tAufgelegtElement>();
    Link();
    h.Start();
    ASSERT_FALSE(Requests("ZELO32_COMMENT").empty());
    EXPECT_EQ(Requests("ZELO32_COMMENT")[0].texts[0], "aufgelegt element");  // before any trace
    EXPECT_EQ(line_->status, (std::vector<std::string>{"---", "E1"}));
    EXPECT_EQ(Reason(), "ondisc/start/noout");
}

TEST_F(CallTest, AHangUpRunsTheFirstHangUpElementOfTheMainListNeverOneInAGroup) {
    // Add returns the index of the new group. Its hang-up element is created before those of the
    // main list, so a search that included groups could come upon it first.
    auto& group = main_->Groups.Items(main_->Groups.Add(std::make_unique<tElementList>()));
    Add<tAufgelegtElement>(group);
    Add<tStuetzElement>();
    auto& first = Add<tAufgelegtElement>();
    Add<tAufgelegtElement>();
    Link();
    line_->HandleHangUp();
    // Two hang-up elements stand in the main list, and the one at the lower position is taken.
    EXPECT_EQ(line_->PendingElement, &first);
    EXPECT_EQ(Reason(), "manage_disc 1");
}

// ---- Sub-projects ----

class SubProjectTest : public CallTest {
protected:
    // A project whose start element takes the two parameters into P$ and N, then plays
    // through a support point and returns.
    tProjektObj* Callee(const std::string& file, bool disableEvents = false) {
        // "goto 2" names an element that the test adds after this call, so the test has to call
        // Link on the project once its list is complete.
        tProjektObj* p = AddProject(file);
        auto& s = Add<tstartelement>(p->Elements, {"goto 2"});
        s.StrVar = "P$";
        s.IntVar = "N";
        p->StartElement = &s;
        p->DisableEvents = disableEvents;
        return p;
    }
};

TEST_F(SubProjectTest, NestedCallsKeepTheirLevelsAndEachReturnRestoresTheCaller) {
    // main: project(B) -> after -> end.   B: start -> project(C) -> return.   C: start -> return.
    auto& callB = Add<tProjektElement>({"projectfile = P\\B.TRX", "strparam \"b\"", "intparam 2", "goto 2"});
    auto& after = Add<tStuetzElement>();
    tProjektObj* b = Callee("p\\b.trx");
    // In B, P$ is "b" and N is 2, so C receives "b" & "c" = "bc" and 2 + 1 = 3. Goto 3 is B's
    // return element.
    Add<tProjektElement>(b->Elements, {"projectfile = q\\c.trx", "strparam P$&\"c\"",
                                                     "intparam N+1", "goto 3"});
    auto& returnB = Add<tRuecksprungElement>(b->Elements);
    tProjektObj* c = Callee("q\\c.trx", true);
    auto& returnC = Add<tRuecksprungElement>(c->Elements);
    Link();
    Link(b);
    Link(c);
    (void)after;

    line_->GotoElement(&callB);
    line_->ExecuteNextElement(0);  // the call
    EXPECT_EQ(line_->CallStack.Count(), 1);
    EXPECT_EQ(line_->Project, b);
    // Each call puts the parameters one level deeper: 3 in B, 4 in C. The folder variables are
    // created at that level too, from the called project's own folders.
    EXPECT_EQ(StrAt("P$", 3), "b");
    EXPECT_EQ(IntAt("N", 3), 2);
    EXPECT_EQ(StrAt("QX_WAVEDIR$", 3), "p\\wav\\");
    // The prefix grows by two blanks per call: two in the main project, four in B, six in C.
    EXPECT_EQ(line_->StatusPrefix, "    ");
    EXPECT_TRUE(line_->HasStatus("E1<255>b"));
    line_->ExecuteNextElement(0);  // B's start
    line_->ExecuteNextElement(0);  // the call of C
    EXPECT_EQ(line_->Project, c);
    EXPECT_EQ(line_->CallStack.Count(), 2);
    EXPECT_EQ(StrAt("P$", 4), "bc");
    EXPECT_EQ(IntAt("N", 4), 3);
    EXPECT_EQ(StrAt("QX_TEXTDIR$", 4), "q\\misc\\");
    EXPECT_EQ(StrAt("QX_ProjectDir$", 4), "q\\");
    EXPECT_EQ(line_->EventsDisabled, 1);
    EXPECT_EQ(line_->StatusPrefix, "      ");
    line_->ExecuteNextElement(0);  // C's start
    EXPECT_EQ(line_->PendingElement, &returnC);
    line_->ExecuteNextElement(0);  // return from C
    EXPECT_EQ(line_->Project, b);
    // The return goes on at the goto of the project element that made the call, here number 3 in
    // B.
    EXPECT_EQ(line_->PendingElement, &returnB);
    // Level 4 is gone after the return, so a plain lookup of P$ finds B's own value again.
    EXPECT_EQ(StrAt("P$", 4), "<none>");
    EXPECT_EQ(StrAt("P$", 3), "b");
    EXPECT_EQ(line_->StrValue("P$"), "b");
    EXPECT_EQ(line_->StatusPrefix, "    ");
    EXPECT_EQ(line_->EventsDisabled, 1);  // not restored
    line_->ExecuteNextElement(0);  // return from B
    EXPECT_EQ(line_->Project, main_);
    EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(1));
    EXPECT_EQ(line_->CallStack.Count(), 0);
    EXPECT_EQ(StrAt("P$", 3), "<none>");
    EXPECT_EQ(line_->StatusPrefix, "  ");
    // Kind 3 is reported at a call and kind 4 at a return, with the project that runs from then
    // on. The arrow marks a called project, so the main project appears without it.
    EXPECT_EQ(line_->reported,
              (std::vector<std::string>{"3 ->b", "3 ->c", "4 ->b", "4 main"}));
    EXPECT_TRUE(line_->HasStatus("c<258>"));
}

TEST_F(SubProjectTest, AReturnToACallerWithoutNextElementPopsFurtherOrEnds) {
    auto& callB = Add<tProjektElement>({"projectfile = p\\b.trx"});
    tProjektObj* b = Callee("p\\b.trx");
    Add<tRuecksprungElement>(b->Elements);
    Link();
    Link(b);
    // The call element has no goto. The return takes its entry off the stack, finds no element to
    // go on with and no further caller, and ends the project with "noreturn" in the reason.
    Run(callB);
    EXPECT_EQ(line_->CallStack.Count(), 0);
    EXPECT_EQ(line_->Project, main_);
    EXPECT_EQ(Reason(), "return/start/noreturn/noout");
    EXPECT_EQ(line_->StatusPrefix, "  ");
}

TEST_F(SubProjectTest, TheFolderEntriesOfTheCallerAreWrittenBack) {
    auto& callB = Add<tProjektElement>({"projectfile = p\\b.trx", "goto 2"});
    Add<tStuetzElement>();
    tProjektObj* b = Callee("p\\b.trx");
    auto& ret = Add<tRuecksprungElement>(b->Elements);
    Link();
    Link(b);
    line_->GotoElement(&callB);
    line_->ExecuteNextElement(0);
    main_->WaveDirs[0] = "changed\\";  // as an assignment to QX_WAVEDIR$ in the caller would
    // Goes straight to the return without running B's start element, which plays no part in
    // restoring the folders.
    line_->GotoElement(&ret);
    line_->ExecuteNextElement(0);
    // The call had kept the caller's folders, and the return writes them back over the change made
    // in between.
    EXPECT_EQ(main_->WaveDirs[0], "p\\wav\\");
}

TEST_F(SubProjectTest, ABadParameterLeavesOneEntryThatALaterReturnPops) {
    // "(" is no complete expression. The stack entry is made before the parameters are evaluated,
    // so the failure leaves it behind while the project stays main_.
    auto& callB = Add<tProjektElement>({"projectfile = p\\b.trx", "strparam (", "goto 2", "errorgoto 3"});
    auto& after = Add<tStuetzElement>();
    auto& ret = Add<tRuecksprungElement>();
    Callee("p\\b.trx");
    Link();
    line_->GotoElement(&callB);
    line_->ExecuteNextElement(0);
    EXPECT_EQ(Error(), "errWrongExpr");
    EXPECT_EQ(line_->CallStack.Count(), 1);
    EXPECT_EQ(line_->Project, main_);
    EXPECT_EQ(line_->PendingElement, &ret);
    // The return reached through errorgoto 3 pops the leftover entry and goes on at goto 2 of the
    // failed call, which is the support point.
    line_->ExecuteNextElement(0);
    EXPECT_EQ(line_->CallStack.Count(), 0);
    EXPECT_EQ(line_->PendingElement, &after);
}

TEST_F(SubProjectTest, UnknownProjectsAndAReturnWithoutCallFail) {
    auto& call = Add<tProjektElement>({"projectfile = p\\none.trx"});
    auto& ret = Add<tRuecksprungElement>();
    Link();
    call.Start();
    EXPECT_EQ(Error(), "errProject");
    EXPECT_EQ(Reason(), "error/<256>");
    line_->SetProjectState(psRunning, "test");
    // The stack is empty here, because the failed call above found no project and made no entry.
    ret.Start();
    EXPECT_EQ(Reason(), "error/<257>");
}

// ---- External events ----

TEST_F(CallTest, AnEventStopsTheWaitingElementAndItsElementTakesValueAndText) {
    auto& waiting = Add<tStuetzElement>();
    auto& ev = Add<tExtEventElement>({"id Alarm", "intvar V", "strvar T$", "disableevents", "goto 3"});
    Add<tStuetzElement>();
    Link();
    line_->CurrentElement = &waiting;
    // 0 means the event was taken. Its element is only made pending by this call; Steps then runs
    // it and fills the variables.
    EXPECT_EQ(line_->LineEvent("Alarm", -5, "Feuer", "", "", 0), 0);
    Steps();
    EXPECT_EQ(line_->IntValue("V"), -5);
    EXPECT_EQ(line_->StrValue("T$"), "Feuer");
    EXPECT_TRUE(line_->HasStatus("E2: <338>: Alarm"));
    EXPECT_TRUE(line_->HasStatus("E2: V= -5"));
    EXPECT_TRUE(line_->HasStatus("E2: T$= \"Feuer\""));
    (void)ev;
    // The element held further events back.
    line_->SetProjectState(psRunning, "test");
    // -9 comes back for the known and the unknown id alike, so the block applies before the id is
    // looked at. An id that no element has gives -8 otherwise, as the next test shows.
    EXPECT_EQ(line_->LineEvent("Alarm", 1, "", "", "", 0), -9);
    EXPECT_EQ(line_->LineEvent("Other", 1, "", "", "", 0), -9);
}

TEST_F(CallTest, AnEventElementInTheRunningGroupIsFoundFirst) {
    auto& group = main_->Groups.Items(main_->Groups.Add(std::make_unique<tElementList>()));
    Add<tExtEventElement>({"id X"});
    auto& inGroup = Add<tExtEventElement>(group, {"id X"});
    Link();
    line_->CurrentGroup = &group;
    EXPECT_EQ(line_->LineEvent("X", 1, "", "", "", 0), 0);
    // Neither the running group nor the main list has an element for Y.
    EXPECT_EQ(line_->LineEvent("Y", 1, "", "", "", 0), -8);
    (void)inGroup;
}

TEST_F(CallTest, AnEventFromAnotherThreadIsDeliveredOnTheEngineThread) {
    platform::ManualClock clock;
    rt::EngineLoop loop(clock);
    // The test's own thread plays the engine thread, so the sender's request runs inside
    // RunUntilIdle below.
    loop.AttachToCurrentThread();
    Add<tExtEventElement>({"id Go", "intvar V"});
    Link();
    // 99 means no answer yet, as LineEvent returns 0 or a negative number in these tests. The loop
    // below has to keep running until then, because it is what carries out the request.
    std::atomic<int32_t> result{99};
    std::thread sender([&] {
        loop.InvokeOnEngine([&] { result = line_->LineEvent("Go", 12, "", "", "", 0); }, std::chrono::seconds(10));
    });
    while (result == 99) loop.RunUntilIdle();
    // The sender uses loop and result by reference, so it has to end before they go out of scope.
    sender.join();
    EXPECT_EQ(result, 0);
    Steps();
    EXPECT_EQ(line_->IntValue("V"), 12);
}

TEST_F(CallTest, AnEventVariableOfTheOtherKindOrAConstantIsRefused) {
    rt::AsStrVar(line_->Variables.NewVar("S$", 2, false));
    const struct {
        const char* param;
        const char* error;
        // The number after the name tells the cause: 11 for a variable of the other kind, 10 for a
        // constant, 3 for a name that begins with a digit.
        const char* reason;
    } cases[] = {{"intvar S$", "errWrongExpr", "error/S$: 11"},
                 {"strvar N", "errWrongExpr", "error/N: 11"},
                 {"intvar C", "errOverwriteConst", "error/C: 10"},
                 {"intvar 9x", "errWrongExpr", "error/9x: 3"}};
    // Added before the loop, so that "strvar N" meets an existing integer variable.
    line_->AddInt("N", 1, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.param);
        main_->Elements.FreeAll();
        auto& ev = Add<tExtEventElement>({"id A", c.param});
        line_->SetProjectState(psRunning, "test");
        ev.Start();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Reason(), c.reason);
    }
    EXPECT_EQ(line_->IntValue("C"), 5);
}

// ---- Groups ----

class GroupTest : public CallTest {
protected:
    // main: start(error 5) -> group 0 -> after -> fail -> (5) project error.
    // group 0: begin(error 3) -> fail -> (3) group error -> end.
    void SetUp() override {
        CallTest::SetUp();
        Add<tstartelement>({"goto 2", "errorgoto 5"});
        // The group number is an index from 0 into Groups, while goto counts elements from 1. The
        // group itself is added further down, before Link.
        group_ = &Add<tGruppeElement>({"number = 0", "goto 3"});
        Add<tStuetzElement>({"goto 4"});
        // No project is called "none", so this element fails each time it runs and serves as the
        // source of errors.
        failAfter_ = &Add<tProjektElement>({"projectfile = none"});
        projectError_ = &Add<tStuetzElement>();
        auto& g = main_->Groups.Items(main_->Groups.Add(std::make_unique<tElementList>()));
        // Targets inside a group count within the group's own list: errorgoto 3 is groupError_,
        // not the third element of the main list.
        Add<tGruppenAnfangElement>(g, {"goto 2", "errorgoto 3"});
        failInside_ = &Add<tProjektElement>(g, {"projectfile = none"});
        groupError_ = &Add<tStuetzElement>(g, {"goto 4"});
        end_ = &Add<tGruppenEndeElement>(g);
        Link();
    }
    tGruppeElement* group_ = nullptr;
    tElement* failAfter_ = nullptr;
    tElement* projectError_ = nullptr;
    tElement* failInside_ = nullptr;
    tElement* groupError_ = nullptr;
    tElement* end_ = nullptr;
};

TEST_F(GroupTest, AnErrorInsideGoesToTheGroupsErrorElementAndAfterTheEndToTheProjects) {
    line_->GotoElement(&main_->Elements.Items(0));
    line_->ExecuteNextElement(0);  // start
    line_->ExecuteNextElement(0);  // group
    EXPECT_EQ(line_->CurrentGroup, &main_->Groups.Items(0));
    line_->ExecuteNextElement(0);  // begin
    line_->ExecuteNextElement(0);  // failing inside
    // The begin element's errorgoto applies while the group runs, ahead of the errorgoto of the
    // start element.
    EXPECT_EQ(line_->PendingElement, groupError_);
    EXPECT_EQ(line_->IntValue("QX_GlobalErrors"), 1);
    line_->ExecuteNextElement(0);  // group error element
    line_->ExecuteNextElement(0);  // end
    EXPECT_EQ(line_->CurrentGroup, nullptr);
    // The end element clears the group's error target. Without that, the later failure would lead
    // back into the finished group and not to projectError_.
    EXPECT_EQ(line_->GroupErrorElement, nullptr);
    EXPECT_EQ(line_->PendingElement, &main_->Elements.Items(2));
    line_->ExecuteNextElement(0);
    line_->ExecuteNextElement(0);  // failing after the group
    EXPECT_EQ(line_->PendingElement, projectError_);
}

TEST_F(GroupTest, ABadGroupNumberOrAGroupWithoutEndIsAnInternalError) {
    group_->GroupNumber = -1;
    group_->Start();
    EXPECT_EQ(Error(), "errIntern");
    EXPECT_TRUE(line_->HasStatus("E2<66><902>"));
    // Cleared so that the second check cannot pass on the error left by the first.
    line_->SetIntValue("QX_Error", 0);
    group_->GroupNumber = 0;
    // Frees the fourth element of the group, its end. end_ points to freed memory from here on and
    // must not be used.
    main_->Groups.Items(0).AtFree(3);
    group_->Start();
    EXPECT_EQ(Error(), "errIntern");
}

TEST_F(GroupTest, AGroupWhoseBeginLeadsNowhereEndsTheProjectAndNothingElse) {
    // Done after Link, which has already set this target from "goto 2".
    main_->Groups.Items(0).Items(0).NextElement = nullptr;
    group_->Start();
    EXPECT_EQ(line_->ProjectState(), psEnd);
    EXPECT_EQ(Reason(), "group/start/noout");
    EXPECT_EQ(Error(), "0");
    // The project ends in the normal way: no error number is set and no error exit is written to
    // the status.
    EXPECT_EQ(line_->CountStatus("<65>"), 0);
}

// ---- Placeholders ----

TEST_F(CallTest, PlaceholdersPassControlOnOrEndWithTheirReason) {
    const struct {
        const char* keyword;
        std::vector<std::string> params;
        const char* reason;
    } cases[] = {{"exchange_type", {"action 3"}, "exch/start/0/noout"},
                 {"notes_type", {"action 1"}, "notes/start/0/noout"},
                 {"acd_type", {"action 2"}, "acd/start/noout"},
                 {"comment_type", {}, "comment/start/noout"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyword);
        main_->Elements.FreeAll();
        // The type is known only by its keyword at run time, so the template Add cannot be used,
        // and line and list are set by hand.
        std::unique_ptr<tElement> e = FindElementType(c.keyword)->Create();
        tElement& ref = *e;
        main_->Elements.Add(std::move(e));
        ref.Line = line_.get();
        ref.Elements = &main_->Elements;
        tParseContext context;
        for (const std::string& p : c.params) {
            std::istringstream in(p);
            tTokens t;
            for (std::string s; in >> s;) t.push_back(s);
            // The result is not checked. The next test shows the exchange element turning down an
            // action line, which fits the 0 in its expected reason.
            ref.ParseParam(t, context);
        }
        line_->SetProjectState(psRunning, "test");
        ref.Start();
        EXPECT_EQ(Reason(), c.reason);
        // With a target they only go on.
        auto& next = Add<tStuetzElement>();
        // Set directly, in place of a goto and a call of Link.
        ref.NextElement = &next;
        line_->SetProjectState(psRunning, "test");
        ref.Start();
        EXPECT_EQ(line_->PendingElement, &next);
        // After the caller hung up, a stop_on_disconnect one does nothing.
        line_->PendingElement = nullptr;
        ref.StopOnDisconnect = true;
        line_->HungUp = true;
        ref.Start();
        EXPECT_EQ(line_->PendingElement, nullptr);
        line_->HungUp = false;
    }
}

TEST_F(CallTest, TheExchangeActionOnlyCountsWhenSet) {
    tExchangeElement e;
    e.Line = line_.get();
    // Set on the field itself, since ParseParam does not take an action for this type. A value of
    // 4 gives the "other" reason instead of the "0" one.
    e.Action = 4;
    e.Start();
    EXPECT_EQ(Reason(), "exch/start/other/noout");
    tACDElement a;
    // The keyword is recognised in capitals as well. Parsing needs neither a line nor a list, so
    // the element can stand alone.
    EXPECT_TRUE(a.ParseParam({"ACTION", "7"}, tParseContext{}));
    EXPECT_EQ(a.Action, 7);
    tExchangeElement x;
    EXPECT_FALSE(x.ParseParam({"action", "7"}, tParseContext{}));
}

}  // namespace
}  // namespace tavrix::service::testing
