// The flow and outgoing-call elements run on a line registered with the telephony stand-in:
// the test starts an element, feeds it line events and ticks, and reads back the library's
// requests, the variables and where the line goes next.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "COLanguage.h"
#include "oisdn32_fixture.h"
#include "projects_line_standin.h"
#include "tavrix/platform/PathMap.h"
#include "ScriptState.h"
#include "TxparseVars.h"
#include "txElementsCore.h"

namespace tavrix::service {
namespace {

// A line whose surroundings the test controls: number prefix, speech slots and dial-in mode come
// from here, and what the elements report is kept for the checks.
class FlowLine : public testing::TestLine {
public:
    FlowLine() {
        // These are constants, so a script assignment to one of them is refused. The error codes
        // are distinct, which lets a test tell from QX_Error alone which failure happened.
        for (auto [name, value] : {std::pair<const char*, int64_t>{"errLineStatus", 21}, {"errNotConnected", 22},
                                   {"errSpeech", 23}, {"errUser", 24}, {"errOverwriteConst", 25},
                                   {"errVariableNotFound", 26}, {"errWrongInput", 27}, {"errMiscZelo32", 28},
                                   {"errDivisionByZero", 29}, {"QX_CFR_UNKNOWN", 0}, {"QX_CFT_AUTO", 0}})
            AddInt(name, value, true);
        AddInt("QX_LineActive", 0, false);
        // Recognition starts at 1, the state from which a request for 2 takes a slot.
        AddInt("QX_ASRState", 1, false);
        AddInt("QX_TTSState", 0, false);
        Variables.NewVar("QX_ConnectedNum$", 0, false);
        Variables.NewVar("QX_WAVEDIR$", 0, false);
    }
    bool DdiMode() const override { return ddi; }
    bool SpeechEngineReady(bool) const override { return true; }
    // Recognition and synthesis draw on the same counter here; the flag that separates them is
    // ignored.
    int32_t FreeSpeechSlots(bool) const override { return freeSlots; }
    void ChangeSpeechSlots(bool, int32_t delta) override { freeSlots += delta; }
    // The visible 0 shows in the checks whether a number went through the prefix step: 301234 is
    // dialled as 0301234.
    std::string AddExchangePrefix(const std::string& number) const override { return "0" + number; }
    void ReportCallState(int32_t kind, const std::string& number, int32_t, const std::string& caller,
                         const std::string&) override {
        reported.push_back(std::to_string(kind) + " " + number + " " + caller);
    }
    // Gives a marker instead of an empty string when the variable is missing or is no string, so
    // the two cases stay distinct in a failed check.
    std::string Str(const std::string& name) {
        auto* v = runtime::AsStrVar(Variables.FindVar(name));
        return v ? v->Value.Str() : "<none>";
    }
    bool HasStatus(const std::string& text) const {
        for (const auto& s : status)
            if (s == text) return true;
        return false;
    }

    bool ddi = false;
    int32_t freeSlots = 0;
    std::vector<std::string> reported;
};

// Counts the completions an element's worker posts from its own thread.
class CompletionTarget : public runtime::MessageTarget {
public:
    // Runs on the worker's thread, so the count changes only under the lock. Other messages wake
    // the waiter too, but its condition sends it back to sleep.
    void post(uint32_t id, uintptr_t wParam, intptr_t) override {
        std::lock_guard lock(mu_);
        if (id == runtime::msg::ZELO32MSG && wParam == 256) ++count_;
        cv_.notify_all();
    }
    // The argument is the total since the fixture began, not a number of new completions. One that
    // was posted before the call therefore still counts, and the time limit keeps a lost one from
    // hanging the run.
    bool Wait(int n) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= n; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
};

// Tests add elements, link them, start one and then drive it by hand with ticks and line events;
// no real clock is involved except in waiting for a worker.
class FlowTest : public runtime::test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = -1;
        ASSERT_EQ(runtime::BindTelephonyLibrary("", 0, status), 0);
        line_ = std::make_unique<FlowLine>();
        ASSERT_EQ(line_->Create(line_->engine, 1, "tavrix", "Line 1"), 0);
        std::vector<std::string> texts;
        // Each language text is its own number in angle brackets, so a check such as "<82>" names
        // the text the element chose without depending on wording. The count must stay above the
        // highest number used below, 1104.
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        line_->Language = &language_;
        // The position in the list is the folder number of an announcement, so {"hallo", 1} is
        // looked up in /p/wavein/.
        project_.WaveDirs = {"/p/wav/", "/p/wavein/", "/common/wav/"};
        project_.FaxDirs = {"/p/sff/", "/common/sff/"};
        line_->Project = &project_;
        // Elements start on a connected line unless a test sets another state.
        line_->SetLineState(lsConnected, "test");
        line_->Window = &completions_;
    }
    void TearDown() override {
        // The line goes before the base fixture is torn down and while the project, language and
        // completion target it points to still exist.
        line_.reset();
        BindingFixture::TearDown();
    }

    template <class T>
    T& Add() {
        auto e = std::make_unique<T>();
        T& ref = *e;
        // Names follow the position from one while goto indexes count from zero: the second
        // element is E2 and is reached with index 1.
        ref.Name = "E" + std::to_string(list_.Count() + 1);
        ref.Line = line_.get();
        ref.Elements = &list_;
        ref.OnStatus = [this](const std::string& t) { line_->StatusOutput(t); };
        // The list takes over ownership; the reference stays usable because only the pointer
        // moves, not the element.
        list_.Add(std::move(e));
        return ref;
    }
    void Link() {
        // Indexes become element links here, so this must run after the last element is added, and
        // again for an element whose index changes later.
        for (tElement& e : list_) e.ResolveLinks();
    }
    int64_t Error() { return line_->IntValue("QX_Error"); }
    // Waits for the next completion of a worker and hands it to the line as the engine would.
    void Complete() {
        // The count goes up before the wait, so each call asks for one completion more than the
        // last. A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(completions_.Wait(++completed_)) << "no completion";
        // The event is handled under the script state lock, since it continues the element on the
        // test's thread.
        runtime::ScriptStateLock lock;
        line_->HandleEvent(256);
    }

    runtime::TAnyLanguage language_;
    tProjektObj project_{"p\\p.trx"};
    std::unique_ptr<FlowLine> line_;
    tElementList list_;
    CompletionTarget completions_;
    int completed_ = 0;
};

// ---- Hang-up element ----

TEST_F(FlowTest, HangUpWithTimeoutDisconnectsAtTheFifthTickAndGoesOnAtTheDisconnect) {
    auto& hang = Add<tRufBeendenElement>();
    Add<tStuetzElement>();
    hang.Timeout = 5;
    hang.GotoIndex = 1;
    Link();
    hang.Start();
    EXPECT_EQ(line_->CurrentElement, &hang);
    // Ticks one to four only count down; the fifth sends the request.
    for (int i = 1; i < 5; ++i) EXPECT_FALSE(hang.TimerTick()) << i;
    EXPECT_TRUE(Calls("ZELO32_DISCONNECT").empty());
    EXPECT_TRUE(hang.TimerTick());
    EXPECT_EQ(Calls("ZELO32_DISCONNECT").size(), 1u);
    EXPECT_EQ(line_->CurrentElement, &hang);  // waits for the disconnect
    EXPECT_EQ(line_->PendingElement, nullptr);
    EXPECT_FALSE(hang.TimerTick());
    // Raised first because QX_LineActive starts at 0, and the check below would otherwise pass
    // without the disconnect clearing it.
    line_->Variables.LineActive = 1;
    EXPECT_TRUE(hang.OnLineEvent(runtime::evDisconnect));
    EXPECT_EQ(line_->PendingElement, &list_.Items(1));
    EXPECT_EQ(line_->LineState(), lsDisconnected);
    EXPECT_EQ(line_->IntValue("QX_LineActive"), 0);
    EXPECT_TRUE(line_->HasStatus("E1<82>"));
}

TEST_F(FlowTest, HangUpAfterTheCallerHungUpGoesOnAndClearsHungUp) {
    auto& hang = Add<tRufBeendenElement>();
    Link();
    // With the caller already gone there is nothing to disconnect: the element uses up the flag,
    // sends no request and finishes within Start. It has no goto target, so the project ends.
    line_->HungUp = true;
    hang.Start();
    EXPECT_FALSE(line_->HungUp);
    EXPECT_TRUE(Calls("ZELO32_DISCONNECT").empty());
    EXPECT_EQ(line_->ProjectState(), psEnd);
    EXPECT_EQ(line_->ProjectStateReason(), "disc/start/on_disc/noout");
}

TEST_F(FlowTest, HangUpThatTheLibraryRefusesIsNoError) {
    auto& hang = Add<tRufBeendenElement>();
    // The results are handed out one per call. After a refusal no disconnect event is awaited; the
    // element moves on at once.
    fake_->disconnectResults = {0x3400};
    Link();
    hang.Start();
    EXPECT_EQ(line_->ProjectStateReason(), "disc/start/disc_wrong_state/noout");
    EXPECT_EQ(Error(), 0);
}

TEST_F(FlowTest, HangUpWithoutAConnectionFailsWithLineStatus) {
    auto& hang = Add<tRufBeendenElement>();
    Link();
    // Overrides the connected state from SetUp, which would let the hang-up go ahead.
    line_->SetLineState(lsIdle, "test");
    hang.Start();
    EXPECT_EQ(Error(), 21);
    EXPECT_EQ(line_->ProjectStateReason(), "error/<72>");
}

// ---- Assignment element ----

TEST_F(FlowTest, AssignmentToTheWaveFolderMovesWhereFolderZeroAnnouncementsAreFound) {
    auto& a = Add<tZuweisungElement>();
    a.VarNames = {"QX_WAVEDIR$"};
    // Expressions are script source, so a string needs its own quotes inside the C++ literal.
    a.Expressions = {"\"/other/\""};
    Link();
    EXPECT_EQ(line_->WaveFileName({"hallo", 0}), "/p/wav/hallo.wav");
    a.Start();
    EXPECT_EQ(line_->WaveFileName({"hallo", 0}), "/other/hallo.wav");
    // Folder 1 keeps its place, and an extension already present is not doubled but comes out in
    // lower case.
    EXPECT_EQ(line_->WaveFileName({"hallo.WAV", 1}), "/p/wavein/hallo.wav");
    EXPECT_EQ(line_->ProjectStateReason(), "assign/start/noout");
    EXPECT_TRUE(line_->HasStatus("E1: QX_WAVEDIR$= \"/other/\""));
}

TEST_F(FlowTest, StringListAssignmentReportsEachResultCode) {
    auto& a = Add<tZuweisungElement>();
    // The pairs run in order and build on each other: M! receives two entries, copying it to L!
    // reports 2, assigning 0 gives text 85, and the file listing gives text 83.
    a.VarNames = {"M!", "M!", "L!", "L!", "L!"};
    a.Expressions = {"\"eins\"", "\"zwei\"", "M!", "0", "\"*.wav\";wave,name,up"};
    Link();
    a.Start();
    // The last pair is a file listing, which finishes on the worker; the end reason is set only
    // after its completion is handled.
    Complete();
    EXPECT_EQ(line_->ProjectStateReason(), "assign/start/noout") << ::testing::PrintToString(line_->status);
    EXPECT_TRUE(line_->HasStatus("E1: \"eins\"<84>M!"));
    EXPECT_TRUE(line_->HasStatus("E1: 2<464>L!"));
    EXPECT_TRUE(line_->HasStatus("E1: L!<85>"));
    EXPECT_TRUE(line_->HasStatus("E1: L!<83>"));
    auto* l = runtime::AsListVar(line_->Variables.FindVar("L!"));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Level, 2);  // created at the main project's level
}

TEST_F(FlowTest, FileListAssignmentSearchesTheProjectsOwnWaveFolder) {
    platform::PathMapper mapper(dir_.path().string());
    // The mapper is set globally but lives on this test's stack, so it has to be taken out again
    // before the test returns, and only after the worker has finished with it.
    runtime::SetScriptPathMapper(&mapper);
    std::filesystem::create_directories(dir_.path() / "wav");
    for (const char* f : {"b.wav", "a.wav", "notes.txt"}) std::ofstream(dir_.path() / "wav" / f) << "x";
    project_.WaveDirs[0] = "wav\\";
    auto& a = Add<tZuweisungElement>();
    // The pairs after the listing go on once the list is filled.
    a.VarNames = {"L!", "N"};
    a.Expressions = {"\"*\";wave,name,down", "2"};
    Link();
    a.Start();
    EXPECT_TRUE(line_->ThreadActive);  // the folder is read on the element's worker
    // No end reason yet: the second pair has not run, because it waits for the listing.
    EXPECT_EQ(line_->ProjectStateReason(), "");
    Complete();
    runtime::SetScriptPathMapper(nullptr);
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_EQ(line_->ProjectStateReason(), "assign/start/noout");
    auto* l = runtime::AsListVar(line_->Variables.FindVar("L!"));
    ASSERT_NE(l, nullptr);
    // Sorted by name downwards, and notes.txt is left out because the listing is for wave files.
    EXPECT_EQ(l->Value, (std::vector<std::string>{"b.wav", "a.wav"}));
    EXPECT_EQ(line_->IntValue("N"), 2);
    EXPECT_TRUE(line_->HasStatus("E1: N= 2"));
}

TEST_F(FlowTest, AssignmentDeletesTheAnnouncementThroughThePathMapper) {
    platform::PathMapper mapper(dir_.path().string());
    runtime::SetScriptPathMapper(&mapper);
    std::filesystem::create_directories(dir_.path() / "wav");
    std::ofstream(dir_.path() / "wav" / "alt.wav") << "x";
    std::ofstream(dir_.path() / "wav" / "a.wav") << "x";
    project_.WaveDirs[0] = "wav\\";
    auto& a = Add<tZuweisungElement>();
    a.DeleteSpeech = true;
    // The name is an expression and carries no extension; folder 0 turns it into alt.wav below the
    // mapped wav folder.
    a.SpeechFile = {"\"alt\"", 0};
    Link();
    a.Start();  // the file goes on the worker
    Complete();
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "wav" / "alt.wav"));
    EXPECT_TRUE(line_->HasStatus("E1<87>alt"));
    EXPECT_EQ(line_->ProjectStateReason(), "assign/start/noout");
    // The same element can be started again. Deleting a file that is no longer there still
    // completes, but with text 88 instead of 87.
    a.Start();  // the file is gone now
    Complete();
    runtime::SetScriptPathMapper(nullptr);
    EXPECT_TRUE(line_->HasStatus("E1<88>alt"));
}

TEST_F(FlowTest, AssignmentErrors) {
    struct Case { std::string name, expr; int64_t error; std::string reason; };
    const Case cases[] = {
        {"QX_CFT_AUTO", "1", 25, "error/<796>(QX_CFT_AUTO):10"},
        {"1abc", "1", 26, "error/<796>(1abc):3"},
        {"N", "1/0", 29, "error/1<86>: 1/0"},
        {"S$", "\"a\" + Missing$", 7, "error/1<86>: \"a\" + Missing$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built outside the list and never linked, which is enough because every case fails before
        // a next element is needed.
        tZuweisungElement a;
        a.Line = line_.get();
        a.Elements = &list_;
        a.VarNames = {c.name};
        a.Expressions = {c.expr};
        // Cleared so that a case that sets no error cannot pass on the code left by the one
        // before.
        line_->SetIntValue("QX_Error", 0);
        a.Start();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(line_->ProjectStateReason(), c.reason);
    }
}

TEST_F(FlowTest, SpeechSlotIsTakenOnlyWhenFreeAndGivenBack) {
    auto& a = Add<tZuweisungElement>();
    a.VarNames = {"QX_ASRState"};
    a.Expressions = {"2"};
    Link();
    // With no slot free the request for 2 fails and the state stays 1. With one free the counter
    // goes from 1 to 0, and the later return to 1 brings it back to 1.
    line_->freeSlots = 0;
    a.Start();
    EXPECT_EQ(Error(), 23);
    EXPECT_EQ(line_->ProjectStateReason(), "error/1<876>");
    EXPECT_EQ(line_->IntValue("QX_ASRState"), 1);

    line_->freeSlots = 1;
    a.Start();
    EXPECT_EQ(line_->IntValue("QX_ASRState"), 2);
    EXPECT_EQ(line_->freeSlots, 0);
    EXPECT_TRUE(line_->HasStatus("E1<872>"));

    a.Expressions = {"1"};
    a.Start();
    EXPECT_EQ(line_->IntValue("QX_ASRState"), 1);
    EXPECT_EQ(line_->freeSlots, 1);
}

// ---- Compare element ----

TEST_F(FlowTest, CompareTakesTheFirstConditionWhoseLow32BitsArePositive) {
    auto& c = Add<tVergleichElement>();
    auto& target = Add<tStuetzElement>();
    // This is 2^32, whose low half is 0, so the first case does not hold although its link leads
    // to the target. The second holds but has index -1, so the element ends in a case without a
    // way out.
    c.Conditions[0] = "4294967296";
    c.Conditions[1] = "1";
    c.CaseIndex.fill(-1);
    c.CaseIndex[0] = 1;
    Link();
    c.Start();
    EXPECT_NE(line_->PendingElement, &target);
    EXPECT_EQ(line_->ProjectStateReason(), "compare/start/case/noout");

    c.CaseIndex[1] = 1;
    // The index was changed after Link, so the stored link must be resolved again.
    c.ResolveLinks();
    c.Start();
    EXPECT_EQ(line_->PendingElement, &target);
    EXPECT_TRUE(line_->HasStatus("E1: 1<89>"));

    // Now no condition holds and the default branch is taken, which has no target either.
    c.Conditions[1] = "0";
    c.Start();
    EXPECT_EQ(line_->ProjectStateReason(), "compare/start/default/noout");

    // A condition that cannot be evaluated raises an error instead of counting as false and
    // falling through to the default.
    c.Conditions[1] = "1/0";
    c.Start();
    EXPECT_EQ(Error(), 29);
    EXPECT_EQ(line_->ProjectStateReason(), "error/<807>1/0");
}

// ---- Start element ----

TEST_F(FlowTest, StartElementSetsTheProjectErrorTargetAndStatusMode) {
    auto& s = Add<tstartelement>();
    auto& err = Add<tStuetzElement>();
    s.ErrorGotoIndex = 1;
    s.ShowProject = 1;
    Link();
    s.Start();
    EXPECT_EQ(line_->ProjectErrorElement, &err);
    EXPECT_EQ(line_->StatusMode, 1);
    EXPECT_EQ(line_->ProjectStateReason(), "start/start/noout");
}

// ---- Outgoing call element ----

class CallTest : public FlowTest {
protected:
    void SetUp() override {
        FlowTest::SetUp();
        // Dialling is refused on a connected line, the state the base fixture leaves behind.
        line_->SetLineState(lsIdle, "test");
        call_ = &Add<tRufElement>();
        // Added second, so it has index 1, the goto target set below.
        next_ = &Add<tStuetzElement>();
        call_->GotoIndex = 1;
        call_->Number = "\"301234\"";
        call_->Msn = "\"55\"";
        Link();
    }
    void Tick(int n) {
        // The tick's return value is dropped here; a test that needs it calls TimerTick itself.
        for (int i = 0; i < n; ++i) call_->TimerTick();
    }
    tRufElement* call_ = nullptr;
    tStuetzElement* next_ = nullptr;
};

TEST_F(CallTest, NoAlertingWithinTheAlertTimeoutFailsAfterTheLastAttempt) {
    call_->Attempts = "1";
    call_->AlertTimeout = "3";
    call_->EarlyB3 = true;
    call_->NtDest = static_cast<int32_t>(0x80000000u | 1 | (2 << 8));
    call_->RedirReason = "3";
    call_->RedirType = "2";
    call_->RedirNum = "\"77\"";
    call_->Start();
    ASSERT_EQ(Calls("ZELO32_CONNECT3").size(), 1u);
    const auto c = Calls("ZELO32_CONNECT3")[0];
    EXPECT_EQ(c.texts[0], "0301234");
    EXPECT_EQ(c.texts[2], "55");
    EXPECT_EQ(c.texts[5], "77");
    // The third value joins reason 3 (0x0F) with type 2 (0x80000000). The fourth is the early B3
    // request, and the last is the destination's 0x92 shifted up by 16.
    EXPECT_EQ(c.ints, (std::vector<int64_t>{2, 0, 0x8000000F, 0x10000, 0x920000}));
    EXPECT_EQ(line_->reported, std::vector<std::string>{"6 55 0301234"});
    EXPECT_EQ(line_->CurrentElement, call_);
    Tick(2);
    EXPECT_TRUE(Calls("ZELO32_DISCONNECT").empty());
    // The third tick uses up the alert time-out and only requests the disconnect. The failure is
    // reported when the disconnect event arrives, since a single attempt leaves no redial.
    Tick(1);
    EXPECT_EQ(Calls("ZELO32_DISCONNECT").size(), 1u);
    EXPECT_TRUE(call_->OnLineEvent(runtime::evDisconnect));
    EXPECT_EQ(Error(), 22);
    EXPECT_EQ(line_->ProjectStateReason(), "error/<94>");
    EXPECT_EQ(line_->LineState(), lsDisconnected);
}

TEST_F(CallTest, AlertingWithoutAnswerRedialsAfterTheWaitTimeThenConnects) {
    call_->Attempts = "2";
    call_->Timeout = "2";
    call_->WaitTime = "3";
    call_->EarlyB3 = true;
    call_->Start();
    line_->SetProgressKind(0);
    // Progress of this kind counts as alerting and switches from the alert time-out to the answer
    // time-out.
    EXPECT_TRUE(call_->OnLineEvent(runtime::evProgress));
    Tick(1);
    EXPECT_TRUE(Calls("ZELO32_DISCONNECT").empty());
    Tick(1);  // the answer time-out of 2 runs out (the alert time-out of 20 no longer runs)
    EXPECT_EQ(Calls("ZELO32_DISCONNECT").size(), 1u);
    EXPECT_TRUE(line_->HasStatus("E1<91>"));
    EXPECT_TRUE(call_->OnLineEvent(runtime::evDisconnect));
    EXPECT_TRUE(line_->HasStatus("E1<95>"));
    // The pause runs from the disconnect event: two ticks pass without a call and the third dials
    // again.
    Tick(2);
    EXPECT_EQ(Calls("ZELO32_CONNECT3").size(), 1u);
    Tick(1);
    ASSERT_EQ(Calls("ZELO32_CONNECT3").size(), 2u);
    EXPECT_EQ(Calls("ZELO32_CONNECT3")[1].ints[3], 0);  // no early B3 on a redial
    EXPECT_TRUE(line_->HasStatus("E1<92>0301234"));
    // Must be set before the event, whose handling copies it into QX_ConnectedNum$.
    line_->SetActiveNumber1("4711");
    EXPECT_TRUE(call_->OnLineEvent(runtime::evActive));
    EXPECT_EQ(line_->PendingElement, next_);
    EXPECT_EQ(line_->Str("QX_ConnectedNum$"), "4711");
    EXPECT_EQ(line_->IntValue("QX_LineActive"), 1);
    EXPECT_TRUE(line_->OutgoingCall);
    EXPECT_EQ(line_->LineState(), lsConnected);
}

TEST_F(CallTest, ARedialTheLibraryRefusesFailsTheElement) {
    call_->Attempts = "2";
    call_->AlertTimeout = "1";
    call_->WaitTime = "1";
    // The first dial is accepted and the second refused, so the failure comes from the tick that
    // redials and not from Start.
    fake_->connectResults = {0, 0x2001};
    call_->Start();
    Tick(1);
    EXPECT_TRUE(call_->OnLineEvent(runtime::evDisconnect));
    Tick(1);
    EXPECT_EQ(Calls("ZELO32_CONNECT3").size(), 2u);
    EXPECT_EQ(Error(), 22);
    EXPECT_EQ(line_->ProjectStateReason(), "error/$2001");
    EXPECT_EQ(line_->CurrentElement, nullptr);
}

TEST_F(CallTest, AFirstDialTheLibraryRefusesFailsTheElement) {
    fake_->connectResults = {0x3301};
    // The refusal is known at once, so Start itself fails the element without any tick or event.
    call_->Start();
    EXPECT_EQ(Error(), 22);
    EXPECT_EQ(line_->ProjectStateReason(), "error/$3301");
}

TEST_F(CallTest, OfferedOrConnectedLineRefusesToDial) {
    for (tLineState state : {lsOffered, lsConnected}) {
        line_->SetLineState(state, "test");
        line_->SetIntValue("QX_Error", 0);
        call_->Start();
        EXPECT_EQ(Error(), 21);
        EXPECT_EQ(line_->ProjectStateReason(), "error/<96>");
    }
    // The state is checked before the library is asked, so neither round leaves a request behind.
    EXPECT_TRUE(Calls("ZELO32_CONNECT3").empty());
}

TEST_F(CallTest, StopDuringThePauseEndsAtTheNextTick) {
    call_->Attempts = "3";
    call_->AlertTimeout = "1";
    call_->WaitTime = "5";
    call_->Start();
    Tick(1);
    EXPECT_TRUE(call_->OnLineEvent(runtime::evDisconnect));
    // During the pause the call is already disconnected, so there is no event to wait for and the
    // next tick goes straight to the next element.
    call_->Stop();
    EXPECT_TRUE(call_->TimerTick());
    EXPECT_EQ(line_->PendingElement, next_);
    EXPECT_TRUE(line_->HasStatus("<350>E1"));
    EXPECT_EQ(line_->LineState(), lsDisconnected);
    // Ten ticks are more than the pause of 5, so the single request proves that the redial was
    // cancelled.
    Tick(10);
    EXPECT_EQ(Calls("ZELO32_CONNECT3").size(), 1u);
}

TEST_F(CallTest, RedirectionWithNoDivertIsAnErrorAndHangsUp) {
    call_->NoDivert = true;
    call_->Start();
    // The event returns false even though it sets the error and requests the hang-up.
    EXPECT_FALSE(call_->OnLineEvent(runtime::evRedirection));
    EXPECT_EQ(Error(), 24);
    EXPECT_EQ(line_->ProjectStateReason(), "error/<917>");
    EXPECT_EQ(Calls("ZELO32_DISCONNECT").size(), 1u);
}

TEST_F(CallTest, RangeAndExpressionErrors) {
    // The member pointer lets each row replace exactly one setting of a fresh element.
    struct Case { std::string tRufElement::*field; std::string value; int64_t error; std::string reason; };
    const Case cases[] = {
        {&tRufElement::Timeout, "0", 27, "error/<358>"},
        {&tRufElement::AlertTimeout, "-1", 27, "error/<1044>"},
        {&tRufElement::WaitTime, "-1", 27, "error/<360>"},
        {&tRufElement::Attempts, "-2", 27, "error/<362>"},
        {&tRufElement::Msn, "Missing$", 7, "error/<97>Missing$"},
        {&tRufElement::Number, "", 22, "error/<101>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        tRufElement e;
        e.Line = line_.get();
        // A valid number, so that only the field under test can fail; the last row overwrites it
        // with an empty one.
        e.Number = "\"1\"";
        e.*c.field = c.value;
        line_->SetIntValue("QX_Error", 0);
        e.Start();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(line_->ProjectStateReason(), c.reason);
    }
    EXPECT_TRUE(Calls("ZELO32_CONNECT3").empty());
}

TEST_F(CallTest, TimeSlotStartUpCarriesTheChannelMask) {
    // This action goes through the start-up request instead of a connect, and the element stays
    // current after the library accepts it.
    call_->Action = 1;
    call_->TimeSlot = "\"0F\"";
    call_->Start();
    ASSERT_EQ(Calls("ZELO32_STARTUP_NULL").size(), 1u);
    const auto c = Calls("ZELO32_STARTUP_NULL")[0];
    EXPECT_EQ(c.ints, (std::vector<int64_t>{1, 0}));
    EXPECT_EQ(c.texts[0], "0F");
    EXPECT_TRUE(line_->HasStatus("E1<1103>0F (1)"));
    EXPECT_EQ(line_->CurrentElement, call_);

    // The refused start-up ends in errMiscZelo32 rather than errNotConnected, and its result
    // appears as four hex digits without the dollar sign that the dial errors carry.
    fake_->startupResults = {0x24};
    call_->Start();
    EXPECT_EQ(Error(), 28);
    EXPECT_EQ(line_->ProjectStateReason(), "error/<1104>0024");
}

}  // namespace
}  // namespace tavrix::service
