// The event element end to end on four lines: a caller's project starts a project on the
// highest free line, sends it events, reads and sets its variables, sets its timers and cuts
// other calls; the exchange shows the calls and what each line played.
#include <cstdio>
#include <fstream>
#include <functional>

#include "event_elements_fixture.h"
#include "txElementsCore.h"

namespace tavrix::service::test {
namespace {

std::string Hex5(int64_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%05X", static_cast<uint32_t>(v));
    return buf;
}

std::string Action(int n, const std::string& name, int action, std::vector<std::string> lines,
                   int back = 3) {
    lines.insert(lines.begin(), {"goto " + std::to_string(back), "errorgoto " + std::to_string(back),
                                 "action " + std::to_string(action)});
    return Block(n, "act_event_type", name, lines);
}

// Line 1: starts project 7 at once, then waits; the test runs its other elements by name.
std::string CallerProject() {
    return ProjectText(
        "caller",
        {Block(1, "start_type", "Start", {"goto 2"}),
         Action(2, "Starten", 0,
                {"aktproid '7'", "aktprostr '\"hallo\"'", "aktproint '42'", "aktprolinevar 'Linie'"}),
         Block(3, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"}),
         Action(4, "Senden", 1,
                {"evtline 'Ziel'", "evtid 'Ereignis$'", "evtint 'Zahl1'", "evtstr 'Text1$'", "immediate"}),
         Action(5, "Trennen", 2, {"discline 'Ziel'"}),
         Action(6, "HolenText", 3, {"getvarline 'Ziel'", "getvarevar 'Was$'", "getvarlvar'Geholt$'"}),
         Action(7, "HolenZahl", 3, {"getvarline 'Ziel'", "getvarevar 'Gross'", "getvarlvar 'GeholtZahl'"}),
         Action(8, "HolenListe0", 3, {"getvarline 'Ziel'", "getvarevar '0'", "getvarlvar 'Liste!'"}),
         Action(9, "HolenListe1", 3,
                {"getvarline 'Ziel'", "getvarevar '\"*\";wave,name,up'", "getvarlvar 'Liste!'"}),
         Action(10, "HolenListe2", 3, {"getvarline 'Ziel'", "getvarevar 'Was$'", "getvarlvar 'Liste!'"}),
         Action(11, "HolenListe4", 3, {"getvarline 'Ziel'", "getvarevar 'Namen!'", "getvarlvar 'Liste!'"}),
         Action(12, "Setzen", 4, {"setvarline 'Ziel'", "setvarevar 'Was$'", "setvarlexpr 'Text1$'"}),
         Action(13, "SetzenDir", 4, {"setvarline 'Ziel'", "setvarevar 'QX_WAVEDIR$'", "setvarlexpr 'Neu$'"}),
         Action(14, "SetzenListe", 4, {"setvarline 'Ziel'", "setvarevar 'Namen!'", "setvarlexpr 'Text1$'"}),
         Action(15, "Timer", 5,
                {"settimerline 'Ziel'", "settimerevt '\"TICK\"'", "settimername '\"t1\"'",
                 "settimertime 'Sekunden'", "settimerint '7'", "single", "cyclic"}),
         Action(16, "TimerWeg", 6, {"resettimerline 'Ziel'", "resettimername '\"t1\"'"}),
         Action(17, "AlleWeg", 7, {"killalltimersline 'Ziel'"}),
         Block(18, "ext_event_type", "Ping", {"goto 3", "id PING"}),
         Action(19, "Aktion12", 12, {}),
         Action(20, "HolenGross", 3, {"getvarline 'Ziel'", "getvarevar 'Gross'", "getvarlvar 'Text1$'"}),
         Action(21, "SetzenDateien", 4,
                {"setvarline 'Ziel'", "setvarevar 'Namen!'", "setvarlexpr '\"*\";wave,name,down'"}),
         Action(22, "HolenLang", 3,
                {"getvarline 'Ziel'", "getvarevar 'Length(replaceall(Lang$, \"a\", \"bb\"))'",
                 "getvarlvar 'GeholtZahl'"}),
         Action(23, "SetzenKopie", 4, {"setvarline 'Ziel'", "setvarevar 'Namen!'", "setvarlexpr 'Viele!'"})});
}

// Project 7: dials out, waits; events ORDER (then an announcement) and TICK; holds back and
// releases its own events.
std::string TargetProject() {
    return ProjectText(
        "target",
        {Block(1, "start_type", "Start", {"goto 2", "intvar Zahl", "strvar Text$"}),
         Block(2, "connect_type", "Waehlen",
               {"goto 3", "number='\"555\"'", "msn='\"100\"'", "timeout='999'", "attempts='1'"}),
         Block(3, "dtmf_type", "Warten4", {"speech='' 0", "end_time='999'"}),
         Block(4, "ext_event_type", "Order", {"goto 5", "id ORDER", "intvar Wert", "strvar Was$"}),
         Block(5, "waveout_type", "Ansage", {"goto 3", "speech='gruss' 0"}),
         Block(6, "ext_event_type", "TickEv", {"goto 3", "id TICK", "intvar Wert"}),
         Action(7, "Sperren", 8, {}),
         Action(8, "Frei", 9, {"eventexecute"}),
         Action(9, "FreiAlle", 9, {})});
}

std::string WaitProject() {
    return ProjectText("wait", {Block(1, "start_type", "Start", {"goto 2"}),
                                Block(2, "dtmf_type", "Warten2", {"speech='' 0", "end_time='999'"})});
}

class EventE2e : public FourLines {
protected:
    void SetUp() override {
        FourLines::SetUp();
        WriteProject("c/caller.trx", CallerProject());
        WriteProject("t/target.trx", TargetProject());
        WriteProject("w/wait.trx", WaitProject());
        Tone(data_ + "t/wave/gruss.wav", 440, 0.4);
        Tone(data_ + "t/neu/gruss.wav", 880, 0.4);
        Number(1, "100", "c\\caller.trx", {{"waittime", "0"}});
        Number(2, "", "t\\target.trx", {{"active", "1"}, {"active_id", "7"}});
        Number(3, "101", "w\\wait.trx", {{"waittime", "0"}});
        ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    }

    // The caller on line 1, project 7 connected on line 4.
    void Begin() {
        e_ = &Start();
        call_ = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
        ASSERT_GE(call_, 0);
        // Either line of the first controller may take the call; project 7 then runs on line 4.
        caller_ = LineRunning(*e_, "caller");
        ASSERT_NE(caller_, nullptr) << status_.All();
        ASSERT_LT(caller_->LineIndex, 2);
        target_ = &e_->Lines[3];
        ASSERT_TRUE(Pump([&] { return CurrentIs(*caller_, "Warten") && CurrentIs(*target_, "Warten4"); }))
            << status_.All();
        const auto placed = Sim().WaitFor("outgoing", -1);
        ASSERT_TRUE(placed.has_value());
        outgoing_ = placed->value("call", -1);
        SetInt(*caller_, "Ziel", 4);
        SetStr(*caller_, "Ereignis$", "ORDER");
        SetInt(*caller_, "Zahl1", 42);
        SetStr(*caller_, "Text1$", "x");
        SetInt(*caller_, "Sekunden", 3);
        SetStr(*caller_, "Was$", "own");
    }
    // Sends Ereignis$ with value to line Ziel and waits until line 4 waits again.
    void Send(int64_t value) {
        SetInt(*caller_, "Zahl1", value);
        ASSERT_TRUE(Run(*caller_, "Senden", "Warten")) << status_.All();
        ASSERT_TRUE(Pump([&] { return CurrentIs(*target_, "Warten4"); })) << status_.All();
    }
    std::string T(int n) { return caller_->Text(n); }
    // Runs the caller's element e until the caller waits at "Warten" again; with newCall, line 4
    // moves to another call (its handle changes, meanwhile changes what it holds) as soon as the
    // caller waits for its worker. Whether the caller waited for a worker.
    bool RunAcrossACall(tElement& e, bool newCall, const std::function<void()>& meanwhile) {
        caller_->GotoElement(&e);
        bool waited = false;
        EXPECT_TRUE(Pump([&] {
            if (caller_->ThreadActive && !waited && newCall) {
                target_->SetIntValue("QX_Handle", target_->IntValue("QX_Handle") + 65536);
                meanwhile();
            }
            waited = waited || caller_->ThreadActive;
            return CurrentIs(*caller_, "Warten");
        })) << status_.All();
        return waited;
    }

    TTavrixService* e_ = nullptr;
    tLine* caller_ = nullptr;
    tLine* target_ = nullptr;
    int call_ = -1;
    int outgoing_ = -1;
};

TEST_F(EventE2e, StartedProjectRunsOnTheHighestFreeLineAndReceivesEvents) {
    Begin();
    const int64_t handle = target_->IntValue("QX_Handle");
    EXPECT_EQ(handle & 0xFFFF, 4);
    EXPECT_EQ(caller_->IntValue("Linie"), handle);
    EXPECT_EQ(target_->IntValue("Zahl"), 42);
    EXPECT_EQ(target_->StrValue("Text$"), "hallo");
    EXPECT_EQ(target_->StrValue("QX_RemoteUser$"), "#" + std::to_string(caller_->LineIndex));
    EXPECT_EQ(target_->StrValue("QX_RemoteSource$"), "");

    Send(42);
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    EXPECT_TRUE(status_.Has("Senden" + T(460) + "00004(ORDER)")) << status_.All();
    EXPECT_EQ(target_->IntValue("Wert"), 42);
    EXPECT_EQ(target_->StrValue("Was$"), "x");

    // Held back: the send goes on, the events wait on line 4.
    ASSERT_TRUE(Run(*target_, "Sperren", "Warten4"));
    EXPECT_EQ(target_->EventsDisabled, 1);
    Send(1);
    EXPECT_TRUE(status_.Has("Senden" + T(847) + "00004(ORDER): " + T(744))) << status_.All();
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    Send(2);
    EXPECT_EQ(target_->Events.Count(), 2);
    EXPECT_EQ(target_->IntValue("Wert"), 42);

    // Released with "eventexecute": only the oldest is delivered.
    ASSERT_TRUE(Run(*target_, "Frei", "Warten4"));
    EXPECT_EQ(target_->IntValue("Wert"), 1);
    EXPECT_EQ(target_->Events.Count(), 1);
    EXPECT_EQ(target_->EventsDisabled, 0);

    // Released without it: all are dropped.
    ASSERT_TRUE(Run(*target_, "Sperren", "Warten4"));
    Send(3);
    EXPECT_EQ(target_->Events.Count(), 2);
    ASSERT_TRUE(Run(*target_, "FreiAlle", "Warten4"));
    EXPECT_EQ(target_->Events.Count(), 0);
    EXPECT_EQ(target_->EventsDisabled, 0);
    EXPECT_EQ(target_->IntValue("Wert"), 1);
    Send(5);
    EXPECT_EQ(target_->IntValue("Wert"), 5);
}

TEST_F(EventE2e, DisconnectCutsThePresentCallButNotByAnEarlierCallsHandle) {
    Begin();
    int second = Sim().Offer({{"ctrl", 1}, {"called", "101"}, {"calling", "0307777"}});
    ASSERT_GE(second, 0);
    tLine& line2 = e_->Lines[1 - caller_->LineIndex];  // the other line of the first controller
    ASSERT_TRUE(Pump([&] { return CurrentIs(line2, "Warten2"); })) << status_.All();
    const int64_t earlier = line2.IntValue("QX_Handle");
    ASSERT_TRUE(Sim().Hangup(second));
    ASSERT_TRUE(Pump([&] { return line2.ProjectState() == psIdle; }));
    second = Sim().Offer({{"ctrl", 1}, {"called", "101"}, {"calling", "0307777"}});
    ASSERT_GE(second, 0);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line2, "Warten2"); })) << status_.All();
    ASSERT_NE(line2.IntValue("QX_Handle"), earlier);

    SetInt(*caller_, "Ziel", earlier);
    ASSERT_TRUE(Run(*caller_, "Trennen", "Warten"));
    EXPECT_EQ(Error(*caller_), "errWrongLine");
    EXPECT_EQ(ReasonOf(*caller_, "Trennen"), T(462) + Hex5(earlier) + "():" + T(854));
    EXPECT_TRUE(CurrentIs(line2, "Warten2"));
    EXPECT_EQ(line2.ProjectState(), psRunning);
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_REQ").empty());  // nothing was cleared

    const std::string number = std::to_string(line2.LineIndex + 1);
    SetInt(*caller_, "Ziel", line2.LineIndex + 1);
    ASSERT_TRUE(Run(*caller_, "Trennen", "Warten"));
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0) << status_.All();
    EXPECT_TRUE(status_.Has("Trennen" + T(463) + number));
    EXPECT_TRUE(Sim().WaitFor("disconnected", second).has_value());
    ASSERT_TRUE(Pump([&] { return line2.ProjectState() == psIdle; }));
    EXPECT_EQ(caller_->ProjectState(), psRunning);
}

TEST_F(EventE2e, VariablesOfAnotherLineAreReadAndSet) {
    Begin();
    SetStr(*target_, "Was$", "abc");
    SetInt(*target_, "Gross", (int64_t{1} << 32) + 5);
    auto* names = runtime::AsListVar(target_->Variables.NewVar("Namen!", target_->VariableLevel(), false));
    ASSERT_NE(names, nullptr);
    EXPECT_TRUE(names->Value.Assign({"n1", "n2"}));

    ASSERT_TRUE(Run(*caller_, "HolenText", "Warten"));
    EXPECT_EQ(caller_->StrValue("Geholt$"), "abc");
    EXPECT_TRUE(status_.Has("HolenText: Geholt$= \"abc\" [Was$(4)]")) << status_.All();
    ASSERT_TRUE(Run(*caller_, "HolenZahl", "Warten"));
    EXPECT_EQ(caller_->IntValue("GeholtZahl"), 5);
    EXPECT_TRUE(status_.Has("HolenZahl: GeholtZahl= 5 [Gross(4)]")) << status_.All();

    ASSERT_TRUE(Run(*caller_, "HolenListe2", "Warten"));
    EXPECT_TRUE(status_.Has("HolenListe2: \"abc\" [Was$(4)]" + T(84))) << status_.All();
    ASSERT_TRUE(Run(*caller_, "HolenListe4", "Warten"));
    EXPECT_TRUE(status_.Has("HolenListe4: 2" + T(464))) << status_.All();
    EXPECT_EQ(List(*caller_, "Liste!"), (std::vector<std::string>{"abc", "n1", "n2"}));
    ASSERT_TRUE(Run(*caller_, "HolenListe1", "Warten"));
    EXPECT_TRUE(status_.Has("HolenListe1: Liste!" + T(83))) << status_.All();
    EXPECT_EQ(List(*caller_, "Liste!").size(), 4u);  // line 4's one announcement
    ASSERT_TRUE(Run(*caller_, "HolenListe0", "Warten"));
    EXPECT_TRUE(status_.Has("HolenListe0: Liste!" + T(85))) << status_.All();
    EXPECT_TRUE(List(*caller_, "Liste!").empty());
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);

    SetStr(*caller_, "Text1$", "neu");
    ASSERT_TRUE(Run(*caller_, "Setzen", "Warten"));
    EXPECT_EQ(target_->StrValue("Was$"), "neu");
    EXPECT_TRUE(status_.Has("Setzen: Was$(4)= \"neu\"")) << status_.All();
    ASSERT_TRUE(Run(*caller_, "SetzenListe", "Warten"));
    EXPECT_EQ(List(*target_, "Namen!"), (std::vector<std::string>{"n1", "n2", "neu"}));
    // A folder of this line's announcements, read on the worker, appended to line 4's list.
    fs::create_directories(data_ + "c/wave");
    for (const char* name : {"a.wav", "b.wav", "c.txt"}) std::ofstream(data_ + "c/wave/" + name) << "x";
    ASSERT_TRUE(Run(*caller_, "SetzenDateien", "Warten"));
    EXPECT_TRUE(status_.Has("SetzenDateien: Namen!" + T(83) + " [Namen!(4)]")) << status_.All();
    EXPECT_EQ(List(*target_, "Namen!"), (std::vector<std::string>{"n1", "n2", "neu", "b.wav", "a.wav"}));
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);

    // A number into a string variable: the evaluation fails, the text is kept, the error shown.
    ASSERT_TRUE(Run(*caller_, "HolenGross", "Warten"));
    EXPECT_EQ(Error(*caller_), "errWrongExpr");
    EXPECT_EQ(ReasonOf(*caller_, "HolenGross"), T(86) + ": Gross(4)");
}

// An evaluation over another line's variables that outgrows the engine's slice goes on on the
// caller's worker over copies of that line's variables, the caller waiting. Its value counts
// only while that line runs the call it ran: when the line's handle changes (as with a new call)
// while the worker evaluates, the evaluation is made anew over what the line holds now.
TEST_F(EventE2e, ALongEvaluationOverAnotherLinesVariablesGoesOnOnTheWorker) {
    Begin();
    SetStr(*caller_, "Lang$", "a");  // the caller's own is not read
    const struct {
        const char* name;
        bool newCall;
        int64_t length;
    } cases[] = {{"the same call", false, 16777216}, {"another call meanwhile", true, 8388608}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetStr(*target_, "Lang$", std::string(size_t{8} << 20, 'a'));
        tElement* e = Find(*caller_, "HolenLang");
        ASSERT_NE(e, nullptr);
        caller_->SetIntValue("QX_Error", 0);
        caller_->SetIntValue("GeholtZahl", 0);
        status_.Clear();
        EXPECT_TRUE(RunAcrossACall(*e, c.newCall, [&] { SetStr(*target_, "Lang$", std::string(size_t{4} << 20, 'a')); }))
            << "evaluated whole on the engine";
        EXPECT_EQ(caller_->IntValue("GeholtZahl"), c.length);
        EXPECT_EQ(status_.Count("HolenLang: GeholtZahl= " + std::to_string(c.length) + " [Length("), 1)
            << status_.All();
        EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    }
}

// A list copy across lines that outgrows the engine's slice is made on the caller's worker, on
// copies of both lists; the copy takes the list's place only while both lines run the calls they
// ran. When the other line's handle changes meanwhile (as with a new call), the copy is made anew
// into what that line holds now.
TEST_F(EventE2e, ALongListCopyAcrossLinesGoesOnOnTheWorker) {
    Begin();
    std::vector<std::string> many;
    for (int i = 0; i < (1 << 19); ++i) many.push_back("n" + std::to_string(i));
    const std::string count = std::to_string(many.size());
    const struct {
        const char* element;
        bool newCall;
        const char* shown;  // after the count
        tLine* holder;      // of the list written
        const char* list;
        size_t items;  // in the list written
        const char* last;
    } cases[] = {
        {"HolenListe4", false, "Liste! [Namen!(4)]", caller_, "Liste!", many.size(), "n524287"},
        {"HolenListe4", true, "Liste! [Namen!(4)]", caller_, "Liste!", 1, "neu"},
        {"SetzenKopie", false, "Namen!(4)", target_, "Namen!", many.size(), "n524287"},
        {"SetzenKopie", true, "Namen!(4)", target_, "Namen!", many.size() + 1, "n524287"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.element) + (c.newCall ? ", another call meanwhile" : ""));
        SetList(*caller_, "Liste!", {});
        SetList(*caller_, "Viele!", many);
        SetList(*target_, "Namen!", c.element == std::string("HolenListe4") ? many : std::vector<std::string>{});
        tElement* e = Find(*caller_, c.element);
        ASSERT_NE(e, nullptr);
        caller_->SetIntValue("QX_Error", 0);
        status_.Clear();
        EXPECT_TRUE(RunAcrossACall(*e, c.newCall, [&] { SetList(*target_, "Namen!", {"neu"}); })) << "copied on the engine";
        const std::vector<std::string> written = List(*c.holder, c.list);
        EXPECT_EQ(written.size(), c.items);
        EXPECT_EQ(written.empty() ? "" : written.back(), c.last);
        const std::string shown = std::to_string(c.items == 1 ? 1 : many.size());
        EXPECT_EQ(status_.Count(std::string(c.element) + ": " + shown + T(464) + c.shown), 1) << status_.All();
        EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    }
}

TEST_F(EventE2e, SettingAnotherLinesWaveFolderChangesWhereItsNextAnnouncementPlaysFrom) {
    Begin();
    Send(1);  // line 4 plays gruss from its own folder
    std::string folder = target_->Project->WaveDirs[0];
    folder.replace(folder.rfind("wave\\"), 5, "neu\\");
    SetStr(*caller_, "Neu$", folder);
    ASSERT_TRUE(Run(*caller_, "SetzenDir", "Warten"));
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0) << status_.All();
    EXPECT_EQ(target_->StrValue("QX_WAVEDIR$"), folder);
    EXPECT_EQ(target_->Project->WaveDirs[0], folder);
    Send(2);  // and now from the new one

    const std::string heard = dir_ + "/heard4.wav";
    ASSERT_TRUE(Sim().Captured(outgoing_, heard).value("ok", false));
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 880}), (std::vector<int>{440, 880}));
}

TEST_F(EventE2e, TimerEventsComeEveryThreeTicksAndEndWithTheCall) {
    Begin();
    auto ticks = [&] { return status_.Count("TickEv: " + T(338)); };
    ASSERT_TRUE(Run(*caller_, "Timer", "Warten"));
    EXPECT_TRUE(status_.Has("Timer" + T(730) + "t1[4]->TICK(3)")) << status_.All();
    std::vector<int> seen;
    for (int i = 1; i <= 6; ++i) {
        Tick(1);
        ASSERT_TRUE(Pump([&] { return CurrentIs(*target_, "Warten4"); }));
        seen.push_back(ticks());
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 0, 1, 1, 1, 2}));
    EXPECT_EQ(target_->IntValue("Wert"), 7);

    // Setting it again restarts it.
    Tick(1);
    ASSERT_TRUE(Run(*caller_, "Timer", "Warten"));
    Tick(2);
    EXPECT_EQ(ticks(), 0);
    Tick(1);
    ASSERT_TRUE(Pump([&] { return ticks() == 1; }));
    EXPECT_EQ(target_->EventTimers.Count(), 1);

    SetInt(*caller_, "Sekunden", 0);
    ASSERT_TRUE(Run(*caller_, "Timer", "Warten"));
    EXPECT_EQ(Error(*caller_), "errWrongExpr");
    EXPECT_EQ(ReasonOf(*caller_, "Timer"), T(727));
    ASSERT_TRUE(Run(*caller_, "TimerWeg", "Warten"));
    EXPECT_EQ(target_->EventTimers.Count(), 0);
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    ASSERT_TRUE(Run(*caller_, "TimerWeg", "Warten"));  // none left: still no error
    EXPECT_EQ(caller_->IntValue("QX_Error"), 0);
    SetInt(*caller_, "Sekunden", 5);
    ASSERT_TRUE(Run(*caller_, "Timer", "Warten"));
    ASSERT_TRUE(Run(*caller_, "AlleWeg", "Warten"));
    EXPECT_EQ(target_->EventTimers.Count(), 0);

    // Timers and held events go with the call.
    ASSERT_TRUE(Run(*caller_, "Timer", "Warten"));
    ASSERT_TRUE(Run(*target_, "Sperren", "Warten4"));
    Send(9);
    ASSERT_EQ(target_->Events.Count(), 1);
    ASSERT_TRUE(Sim().Hangup(outgoing_));
    ASSERT_TRUE(Pump([&] { return target_->ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(target_->EventTimers.Count(), 0);
    EXPECT_EQ(target_->Events.Count(), 0);
    EXPECT_EQ(target_->EventsDisabled, 0);
}

// ---- Line ids ----

struct Expect {
    const char* error;  // "" = no error
    std::string reason;
};

TEST_F(EventE2e, LineIdsAreCheckedTheSameWayByEveryAction) {
    Begin();
    SetStr(*caller_, "Ereignis$", "PING");
    const int64_t own = caller_->IntValue("QX_Handle");
    const int64_t stale = own + 0x10000;
    const char* names[] = {"", "Senden", "Trennen", "HolenText", "Setzen", "Timer", "TimerWeg", "AlleWeg"};
    struct Row {
        const char* title;
        int64_t id;
        std::array<std::optional<Expect>, 8> expect;  // by action; none: not run
    };
    const Expect ok{"", ""};
    auto wrong = [&](int64_t id, int sendText) {
        const std::string h = Hex5(id);
        return std::array<std::optional<Expect>, 8>{
            std::nullopt,
            Expect{"errWrongLine", T(459) + h + "(PING):" + T(sendText)},
            Expect{"errWrongLine", T(462) + h + "():" + T(sendText)},
            Expect{"errWrongLine", T(466)},
            Expect{"errWrongLine", T(469)},
            Expect{"errWrongLine", T(722) + std::to_string(id)},
            Expect{"errWrongLine", T(732) + std::to_string(id)},
            Expect{"errWrongLine", T(737) + std::to_string(id)}};
    };
    auto staleRow = [&](int64_t id) {
        const std::string h = Hex5(id), d = std::to_string(id), t = T(854);
        return std::array<std::optional<Expect>, 8>{
            std::nullopt,
            Expect{"errWrongLine", T(459) + h + "(PING):" + t},
            Expect{"errWrongLine", T(462) + h + "():" + t},
            Expect{"errWrongLine", t + d}, Expect{"errWrongLine", t + d},
            Expect{"errWrongLine", t + d}, Expect{"errWrongLine", t + d},
            Expect{"errWrongLine", t + d}};
    };
    auto idle = [&](int64_t id) {
        const std::string h = Hex5(id), t = T(863) + std::to_string(id);
        return std::array<std::optional<Expect>, 8>{
            std::nullopt,
            Expect{"errWrongLine", T(459) + h + "(PING):" + T(829)},
            Expect{"errWrongLine", T(462) + h + "():" + T(829)},
            Expect{"errLineStatus", t}, Expect{"errLineStatus", t}, Expect{"errLineStatus", t},
            Expect{"errLineStatus", t}, Expect{"errLineStatus", t}};
    };
    const std::array<std::optional<Expect>, 8> own8{std::nullopt, ok, std::nullopt, ok, ok, ok, ok, ok};
    const Row rows[] = {
        {"zero", 0, own8},
        {"own number", caller_->LineIndex + 1, own8},
        {"own handle", own, own8},
        {"stale handle", stale, staleRow(stale)},
        {"65536", 65536, wrong(65536, 753)},
        {"above the line count", 5, wrong(5, 753)},
        {"idle line", 3, idle(3)},
    };
    for (const Row& row : rows) {
        for (int action = 1; action <= 7; ++action) {
            if (!row.expect[action]) continue;
            SCOPED_TRACE(std::string(row.title) + ", action " + std::to_string(action));
            SetInt(*caller_, "Ziel", row.id);
            ASSERT_TRUE(Run(*caller_, names[action], "Warten")) << status_.All();
            const Expect& x = *row.expect[action];
            if (*x.error == '\0') {
                EXPECT_EQ(caller_->IntValue("QX_Error"), 0) << status_.All();
            } else {
                EXPECT_EQ(Error(*caller_), x.error) << status_.All();
                EXPECT_EQ(ReasonOf(*caller_, names[action]), x.reason);
            }
        }
    }
    // The send results the engine gives for an event nobody takes, and an action no rule knows.
    SetInt(*caller_, "Ziel", 4);
    SetStr(*caller_, "Ereignis$", "NOPE");
    ASSERT_TRUE(Run(*caller_, "Senden", "Warten"));
    EXPECT_EQ(Error(*caller_), "errMisc");
    EXPECT_EQ(ReasonOf(*caller_, "Senden"), T(459) + "00004(NOPE): " + T(743));
    ASSERT_TRUE(Run(*caller_, "Aktion12", "Warten"));
    EXPECT_EQ(Error(*caller_), "errWrongInput");
    EXPECT_EQ(ReasonOf(*caller_, "Aktion12"), "action=12");
    EXPECT_EQ(caller_->ProjectState(), psRunning);
}

}  // namespace
}  // namespace tavrix::service::test

namespace tavrix::service::test {
namespace {

// A project that asked for call-progress events dials out; the connection it saw comes to
// its event element as an event of its own once the outgoing call's B channel is up.
class CallControlE2e : public FourLines {};

TEST_F(CallControlE2e, TheConnectedProgressComesAsAnEventOnceTheBChannelIsUp) {
    const std::string project =
        "voice_version='III/338'\r\nproject 'cc'\r\n\r\n" +
        Block(1, "start_type", "Start", {"goto 2", "callcontrol", "callcontrolevent CC", "callcontrolmask 1"}) +
        Block(2, "connect_type", "Waehlen",
              {"goto 3", "number='\"556\"'", "msn='\"100\"'", "timeout='999'", "attempts='1'"}) +
        Block(3, "dtmf_type", "Warten", {"speech='' 0", "end_time='999'"}) +
        Block(4, "ext_event_type", "Fortschritt", {"goto 3", "id CC", "intvar Wert"}) +
        "end_project\r\n\r\n";
    WriteProject("cc/cc.trx", project);
    Number(1, "", "cc\\cc.trx", {{"active", "1"}, {"active_id", "8"}});
    ASSERT_TRUE(Sim().Route("556", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    EXPECT_GT(e.StartActiveProject(8, {}), 0);
    tLine* line = LineRunning(e, "cc");
    ASSERT_NE(line, nullptr) << status_.All();
    // The event element creates Wert when the event reaches it: connected is value 0.
    const auto arrived = [&] {
        runtime::ScriptStateLock lock;
        runtime::tIntVar* v = runtime::AsIntVar(line->Variables.FindVar("Wert"));
        return v != nullptr && v->Value == 0;
    };
    ASSERT_TRUE(Pump([&] { return arrived() && CurrentIs(*line, "Warten"); })) << status_.All();
    EXPECT_TRUE(line->ConnectedSeen && line->BActive);
}

}  // namespace
}  // namespace tavrix::service::test
