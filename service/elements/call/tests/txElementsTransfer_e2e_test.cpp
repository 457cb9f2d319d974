// The call transfer element end to end: a caller of the simulated exchange is greeted, held,
// numbers are dialled by the real telephony library and the calls are joined the way the
// element is configured; asserted on the exchange's events, what each party heard and the
// line's status lines, traces and variables.
#include "transfer_fixture.h"

#include "RunningLog.h"
#include "txElementsTransfer.h"

namespace tavrix::service::test {
namespace {

using Steps = nlohmann::json;

// These helpers read the running service directly, next to what the fixture offers for events and
// status lines.
class TransferE2e : public TransferFixture {
protected:
    // Gives the line's current element as a transfer element, or null when there is none or it is
    // of another type. The tests therefore check the pointer before they read a timer through it.
    static tVermittelnElement* Element(tLine& line) {
        return dynamic_cast<tVermittelnElement*>(line.CurrentElement.load());
    }
    // Compares whole lines, so asking for "1" is not satisfied by a line such as "1044".
    bool LogHas(const std::string& text) {
        for (const auto& l : RunningLogLines())
            if (l == text) return true;
        return false;
    }
};

// One row of the technique table. The number goes into the project as the technique parameter, and
// afterAnswer chooses between transfer_when_connect and transfer_when_alert.
struct TechniqueCase {
    int technique;
    bool afterAnswer;
};

class TransferTechniques : public TransferE2e, public ::testing::WithParamInterface<TechniqueCase> {};

// Runs one technique from the greeting to the idle line. The branches follow the two ways a
// transfer ends: techniques 3 and 4 keep the caller and go on to the next element, while 0 to 2
// finish the script.
TEST_P(TransferTechniques, CallerIsGreetedHeldAndJoinedWithTheParty) {
    const int technique = GetParam().technique;
    const bool afterAnswer = GetParam().afterAnswer;
    // Greeting and intro get different frequencies, so that a recording of the party shows which
    // of the two was played to it.
    Tone(data_ + "tr/wave/gruss.wav", 440, 0.3);
    Tone(data_ + "tr/wave/intro.wav", 880, 0.4);
    Steps steps = {"proceeding", "alerting", "wait"};
    // The braces build a JSON object here, because each inner pair begins with a string. It is put
    // in front of "proceeding", so the channel is named before any other step of the route.
    if (technique == 4) steps.insert(steps.begin(), Steps{{"step", "channel_id"}, {"channel", 2}});
    ASSERT_TRUE(Sim().Route("200", steps));
    // Decides both what Install is told about a following element and which end the test expects
    // further down.
    const bool goesOn = technique == 3 || technique == 4;
    Install("calltransfer_type",
            "  numbers='Nums!'\r\n  speech='gruss' 0\r\n  intro='\"intro\"' 0\r\n  technique " +
                std::to_string(technique) + "\r\n" +
                (afterAnswer ? "  transfer_when_connect\r\n" : "  transfer_when_alert\r\n"),
            goesOn);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call, {{"Nums!", {"200"}}});

    const auto out = Outgoing();
    ASSERT_FALSE(out.empty()) << Why(line);
    const int party = out.value("call", -1);
    EXPECT_EQ(out.value("called", ""), "200");
    EXPECT_EQ(out["setup"].value("cip", 0), 16) << "the dial after the greeting is a telephony call";
    // The hold must have happened by the time the number is dialled, so the events can be counted
    // here without waiting.
    EXPECT_EQ(Events("held", call).size(), technique == 4 ? 0u : 1u) << "technique 4 only swaps";
    if (afterAnswer) {
        ASSERT_TRUE(Sim().Answer(party));
        // The intro lasts 0.4 s, which is 3200 bytes at 8000 bytes per second. Waiting for that
        // much makes sure the recording read below contains the tone.
        ASSERT_TRUE(Pump([&] { return Events("play_done", party).size() + CapturedBytes(party) >= 3200; }))
            << Why(line);
    }
    // Indexed by the technique: each one shows itself through a different event of the exchange.
    // With technique 0 it is the caller's own call that must be disconnected, so only there is the
    // event tied to a call.
    const char* join[] = {"disconnected", "transferred", "transferred", "conference", "interconnect"};
    const int joined = technique == 0 ? call : -1;
    ASSERT_TRUE(Pump([&] { return !Events(join[technique], joined).empty(); })) << Why(line) << Trace();

    if (afterAnswer) {
        const std::string heard = dir_ + "/party.wav";
        ASSERT_TRUE(Sim().Captured(party, heard).value("ok", false));
        // Both frequencies are searched for, so a result of 880 alone also proves that the 440 Hz
        // greeting did not reach the party.
        EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 880}), std::vector<int>{880})
            << "the answering party hears the intro, not the greeting";
        // These log lines are expected only when the party has answered, since the alerting
        // variant joins the calls without an answer.
        EXPECT_TRUE(LogHas("1"));
        EXPECT_TRUE(LogHas("3"));
    }
    if (goesOn) {
        ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Danach"); })) << Why(line);
        // The comparison works both ways: the line must be there with technique 4 and must be
        // missing with technique 3.
        EXPECT_EQ(LogHas("5"), technique == 4);
        // True for technique 4 as well, although no held event was seen for it above. The flag on
        // the line is thus not the same as a hold at the exchange.
        EXPECT_TRUE(line.HeldCall);
        EXPECT_EQ(line.LineState(), lsConnected);
        // Only technique 4 leaves the dialled number in the variable; after technique 3 it must be
        // empty.
        EXPECT_EQ(line.StrValue("QX_Transferred$"), technique == 4 ? "200" : "");
        // The noout trace belongs to an element without a successor, so it must be absent when the
        // script goes on to Danach.
        EXPECT_TRUE(Traced(technique == 3 ? "ect/ect/3/noout" : "ect/ect/4/noout") == false)
            << "a goto target follows";
        // After techniques 3 and 4 both calls are still up, so the test has to end both before the
        // line can become idle.
        Sim().Hangup(party);
        Sim().Hangup(call);
    } else if (technique == 0) {
        // The held caller is gone; the element waits for the party to finish.
        ASSERT_TRUE(Sim().Hangup(party));
    }
    ASSERT_TRUE(Pump([&] { return Idle(line); })) << Why(line);
    // Checked only after the line is idle, because the closing status line and trace are written
    // when the element ends. Either trace is accepted, as the end can be reached through either of
    // the two messages.
    if (!goesOn) {
        EXPECT_TRUE(Shown(line.Text(173) + "200")) << status_.All();
        EXPECT_TRUE(Traced("ect/on_disc/noout") || Traced("ect/msg/on_disc_hold/noout")) << Trace();
    }
}

// Five techniques, each joined at alerting and after the answer, which gives ten cases.
INSTANTIATE_TEST_SUITE_P(Table, TransferTechniques,
                         ::testing::Values(TechniqueCase{0, false}, TechniqueCase{0, true},
                                           TechniqueCase{1, false}, TechniqueCase{1, true},
                                           TechniqueCase{2, false}, TechniqueCase{2, true},
                                           TechniqueCase{3, false}, TechniqueCase{3, true},
                                           TechniqueCase{4, false}, TechniqueCase{4, true}),
                         [](const auto& info) {
                             // Builds names such as Technique0AtAlerting. GoogleTest needs them to
                             // be unique and made of letters, digits and underscores.
                             return "Technique" + std::to_string(info.param.technique) +
                                    (info.param.afterAnswer ? "AfterAnswer" : "AtAlerting");
                         });

// Each of the three numbers fails in its own way: 201 never alerts, 202 rings without an answer
// and 203 is busy. With attempts='2' the whole list is dialled twice before the element gives up.
TEST_F(TransferE2e, UnansweredRingingAndBusyAttemptsGoOnAndPassesEndWithTheCallerBack) {
    Tone(data_ + "tr/wave/zwischen.wav", 660, 0.3);
    ASSERT_TRUE(Sim().Route("201", Steps{"proceeding", "wait"}));
    ASSERT_TRUE(Sim().Route("202", Steps{"proceeding", "alerting", "wait"}));
    ASSERT_TRUE(Sim().Route("203", Steps{"busy"}));
    // alerttimeout limits the wait for alerting, attempts_time the ringing and attempts_break the
    // pause between passes. The Tick calls below use the same numbers: 2, 2 and 3.
    Install("calltransfer_type",
            "  numbers='Nums!'\r\n  transfer_when_connect\r\n  alerttimeout='2'\r\n  attempts_time='2'\r\n"
            "  attempts='2'\r\n  attempts_break='3'\r\n  attempts_speech='zwischen' 0\r\n",
            false);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call, {{"Nums!", {"201", "202", "203"}}});
    for (int pass = 1; pass <= 2; ++pass) {
        // Outgoing calls are taken in dialling order, so each call to Outgoing must match the next
        // number of the list.
        const auto first = Outgoing();
        ASSERT_EQ(first.value("called", ""), "201") << Why(line);
        EXPECT_EQ(first["setup"].value("cip", 0), pass == 1 ? 4 : 16) << "only Start's dial uses service 1";
        Tick(2);  // no alerting in time
        const auto second = Outgoing();
        ASSERT_EQ(second.value("called", ""), "202") << Why(line);
        // RingTimer above zero shows that the alerting has been handled. Ticks given before that
        // would count against the alert timeout instead of the ringing time.
        ASSERT_TRUE(Pump([&] { return Element(line) && Element(line)->RingTimer > 0; })) << Why(line);
        Tick(2);  // rings too long
        ASSERT_EQ(Outgoing().value("called", ""), "203") << Why(line);
        if (pass == 1) {
            // Between the passes the caller is back and hears the announcement, then is held again.
            ASSERT_TRUE(Await("retrieved", call)) << Why(line);
            // The first hold came before the first dial and the second follows the announcement,
            // hence two events for the same call.
            ASSERT_TRUE(Pump([&] { return Events("held", call).size() == 2; })) << Why(line);
            // The announcement lasts 0.3 s, that is 2400 bytes at 8000 bytes per second, so the
            // caller must have heard all of it.
            EXPECT_GE(CapturedBytes(call), 2400u);
            // Waits until the pause has been set to its full 3. Only then do the three ticks run
            // it down exactly and start the second pass.
            ASSERT_TRUE(Pump([&] { return Element(line) && Element(line)->PauseTimer == 3; })) << Why(line);
            Tick(3);
        }
    }
    ASSERT_TRUE(Pump([&] { return !CurrentIs(line, "Element"); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + "errNoCallTransfer"));
    EXPECT_TRUE(Shown(line.Text(185))) << status_.All();
    // The caller is brought back once between the passes and once after the last one.
    EXPECT_EQ(Events("retrieved", call).size(), 2u);
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));    ExpectStatusLinesReadAsSentences();
}

// attempts='0' still allows the first pass, so exactly one call goes out before the element fails.
TEST_F(TransferE2e, NoFurtherPassFailsOnceTheCallerIsBack) {
    ASSERT_TRUE(Sim().Route("203", Steps{"busy"}));
    Install("calltransfer_type", "  numbers='\"203\"'\r\n  attempts='0'\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    // The retrieve is awaited before the status text, which fixes the order: first the caller is
    // back, then the failure is reported.
    ASSERT_TRUE(Await("retrieved", call)) << Why(line);
    ASSERT_TRUE(Pump([&] { return Shown(line.Text(185)); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + "errNoCallTransfer"));
    EXPECT_EQ(Events("outgoing").size(), 1u);
    EXPECT_FALSE(line.TransferActive);
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// The party never alerts and the alert timeout is 600, so the attempt stays open long enough for
// the music to repeat.
TEST_F(TransferE2e, HeldCallerHearsHoldMusicAgainAndAgainAndHangingUpDropsTheAttempt) {
    Tone(data_ + "tr/wave/musik.wav", 660, 0.2);
    ASSERT_TRUE(Sim().Route("200", Steps{"proceeding", "wait"}));
    Install("calltransfer_type",
            "  numbers='\"200\"'\r\n  technique 4\r\n  useholdmusic\r\n  holdmusic='\"musik\"' 0\r\n"
            "  alerttimeout='600'\r\n",
            false);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    const int party = Outgoing().value("call", -1);
    ASSERT_GE(party, 0) << Why(line);
    // Three times the music's length: it was restarted on its completions.
    ASSERT_TRUE(Pump([&] { return CapturedBytes(call) >= 3 * 1600; })) << Why(line);
    const std::string heard = dir_ + "/caller.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 660}), std::vector<int>{660});
    EXPECT_TRUE(Events("interconnect").empty()) << "with hold music the caller does not hear the ringing";
    // The caller hangs up during the attempt. The element has to drop the call to the party too,
    // which the next wait checks.
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Await("disconnected", party)) << Why(line);
    ASSERT_TRUE(Pump([&] { return Idle(line); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(175)));
    EXPECT_TRUE(Traced("manage_disc 1")) << "the hang-up element ran";
}

// No wave file named "fehlt" is created, so the music cannot be started although the call to the
// party is already on its way.
TEST_F(TransferE2e, MissingHoldMusicDropsTheAttemptAndFailsWithTheCallerBack) {
    ASSERT_TRUE(Sim().Route("200", Steps{"proceeding", "wait"}));
    Install("calltransfer_type",
            "  numbers='\"200\"'\r\n  technique 4\r\n  useholdmusic\r\n  holdmusic='\"fehlt\"' 0\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    const int party = Outgoing().value("call", -1);
    ASSERT_GE(party, 0) << Why(line);
    ASSERT_TRUE(Await("disconnected", party)) << Why(line);
    // Both conditions are awaited together: the element has been left and the error text is shown.
    ASSERT_TRUE(Pump([&] { return !CurrentIs(line, "Element") && Shown(line.Text(186)); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + "errPlayWave"));
    EXPECT_TRUE(Shown("fehlt")) << status_.All();
    EXPECT_FALSE(line.TransferActive) << "the caller is back";
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// The exchange is told to refuse the join. The refusal must undo both halves of the attempt: the
// party is disconnected and the caller retrieved.
TEST_F(TransferE2e, JoinTheNetworkRefusesRetrievesTheCallerAndFails) {
    // Has to be scripted before the call, since the element asks for the join as soon as the party
    // alerts. The reason 0x3601 comes back in the status line as $3601.
    ASSERT_TRUE(Sim().Request({{"cmd", "facility_script"}, {"selector", 3}, {"function", 6}, {"reason", 0x3601}})
                    .value("ok", false));
    ASSERT_TRUE(Sim().Route("200", Steps{"proceeding", "alerting", "wait"}));
    Install("calltransfer_type", "  numbers='\"200\"'\r\n  technique 1\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call);
    const int party = Outgoing().value("call", -1);
    ASSERT_GE(party, 0) << Why(line);
    ASSERT_TRUE(Await("disconnected", party)) << Why(line);
    ASSERT_TRUE(Await("retrieved", call)) << Why(line);
    ASSERT_TRUE(Pump([&] { return Shown(line.Text(323)); })) << Why(line);
    EXPECT_TRUE(Shown("Grund: Vermittlung fehlgeschlagen")) << status_.All();
    EXPECT_FALSE(Shown("aufgelegt")) << "the caller is still on the line: " << status_.All();
    EXPECT_TRUE(Shown(line.Text(910))) << status_.All();
    EXPECT_TRUE(Shown(": Vermittlung (implizit) fehlgeschlagen: $3601")) << status_.All();
    EXPECT_TRUE(Shown(line.Text(65) + "errNoCallTransfer")) << "no stale error value";
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// With exclusiv, only one of the two lines may have its caller on hold. The second line must stay
// in its element without holding or dialling until the first has its caller back.
TEST_F(TransferE2e, SecondLineWaitsForTheFirstHoldOfTheControllerAndGoesOnAfter) {
    UseController("pri", 2);
    ASSERT_TRUE(Sim().Route("203", Steps{"proceeding", "wait"}));
    Install("calltransfer_type", "  numbers='\"203\"'\r\n  exclusiv\r\n  attempts='0'\r\n  alerttimeout='600'\r\n",
            true, 2);
    TTavrixService& e = Start();
    const int first = Call("100");
    ASSERT_GE(first, 0);
    // Either line may take the first call, so the test looks for the one that reached Warte and
    // names it a; b is the other.
    ASSERT_TRUE(Pump([&] { return CurrentIs(e.Lines[0], "Warte") || CurrentIs(e.Lines[1], "Warte"); }));
    tLine& a = CurrentIs(e.Lines[0], "Warte") ? e.Lines[0] : e.Lines[1];
    tLine& b = &a == &e.Lines[0] ? e.Lines[1] : e.Lines[0];
    Release(a, first);
    ASSERT_TRUE(Await("held", first)) << Why(a);
    const int partyA = Outgoing().value("call", -1);
    ASSERT_GE(partyA, 0) << Why(a);

    const int second = Call("101");
    ASSERT_GE(second, 0);
    Release(b, second);
    ASSERT_TRUE(Pump([&] { return CurrentIs(b, "Element"); })) << Why(b);
    // Gives the waiting line time to act, so that the missing hold below means it is waiting and
    // not merely that it has had no turn.
    Tick(2);
    EXPECT_TRUE(Events("held", second).empty()) << "the second line waits";
    EXPECT_EQ(Events("outgoing").size(), 1u);

    // The first attempt ends: the first caller is back and the second line holds its caller.
    ASSERT_TRUE(Sim().Hangup(partyA));
    ASSERT_TRUE(Await("retrieved", first)) << Why(a);
    ASSERT_TRUE(Pump([&] { return !a.TransferActive; }));
    // The second line gets a tick only after the first has given up its transfer; its hold is
    // expected after that.
    Tick(1);
    ASSERT_TRUE(Await("held", second)) << Why(b);
    EXPECT_EQ(Outgoing().value("called", ""), "203");
    Sim().Hangup(first);
    Sim().Hangup(second);
    ASSERT_TRUE(Pump([&] { return Idle(a) && Idle(b); })) << Why(a) << Why(b);
}

// The first attempt is kept open by the timeout of 600, so the second line can leave its wait only
// through its own caller's hang-up.
TEST_F(TransferE2e, HangingUpWhileWaitingForTheHoldEndsTheWait) {
    UseController("pri", 2);
    ASSERT_TRUE(Sim().Route("203", Steps{"proceeding", "wait"}));
    Install("calltransfer_type", "  numbers='\"203\"'\r\n  exclusiv\r\n  alerttimeout='600'\r\n", true, 2);
    TTavrixService& e = Start();
    const int first = Call("100");
    ASSERT_TRUE(Pump([&] { return CurrentIs(e.Lines[0], "Warte") || CurrentIs(e.Lines[1], "Warte"); }));
    tLine& a = CurrentIs(e.Lines[0], "Warte") ? e.Lines[0] : e.Lines[1];
    tLine& b = &a == &e.Lines[0] ? e.Lines[1] : e.Lines[0];
    Release(a, first);
    ASSERT_TRUE(Await("held", first));
    const int second = Call("101");
    Release(b, second);
    ASSERT_TRUE(Pump([&] { return CurrentIs(b, "Element"); })) << Why(b);
    ASSERT_TRUE(Sim().Hangup(second));
    ASSERT_TRUE(Pump([&] { return Idle(b); })) << Why(b);
    EXPECT_TRUE(Events("held", second).empty());
    // Ending the wait on one line must not release the hold that the other line still has.
    EXPECT_TRUE(a.TransferActive) << "the first line is untouched";
    Sim().Hangup(first);
    ASSERT_TRUE(Pump([&] { return Idle(a); })) << Why(a);
}

// One wrong setting and its expected outcome: the project lines to add, the error value and the
// index of the status text.
struct ParameterCase {
    const char* lines;
    const char* error;
    int text;
    const char* value;  // what follows the text
};

class TransferParameters : public TransferE2e, public ::testing::WithParamInterface<ParameterCase> {};

// All of these values are checked before the caller is put on hold, so no held event may appear.
TEST_P(TransferParameters, ABadValueEndsTheElementWithItsText) {
    const ParameterCase& c = GetParam();
    Install("calltransfer_type", std::string("  numbers='\"200\"'\r\n") + c.lines, true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    // 129 entries are one more than the 128 that a list may have; the test below shows that 128
    // are accepted.
    Release(line, call, {{"Viele!", std::vector<std::string>(129, "i")}});
    ASSERT_TRUE(Pump([&] { return Shown(line.Text(c.text) + c.value); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + c.error));
    EXPECT_TRUE(Events("held", call).empty());
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// In the case with two lists the expected number is 129 and not 258, so the lists are not added
// together.
INSTANTIATE_TEST_SUITE_P(
    Table, TransferParameters,
    ::testing::Values(ParameterCase{"  alerttimeout='0'\r\n", "errWrongInput", 1044, ""},
                      ParameterCase{"  attempts_time='0'\r\n", "errWrongInput", 383, ""},
                      ParameterCase{"  attempts_break='-1'\r\n", "errWrongInput", 385, ""},
                      ParameterCase{"  attempts='-1'\r\n", "errWrongInput", 387, ""},
                      ParameterCase{"  transfer_when_connect\r\n  intro='Viele!' 0\r\n", "errWrongInput", 858, "129"},
                      ParameterCase{"  speech='Viele!' 0\r\n  speech2='Viele!' 0\r\n", "errWrongInput", 858, "129"},
                      ParameterCase{"  huntmask='1+'\r\n", "errWrongExpr", 1113, "1+"}));

// The upper limit itself: 128 files must all be played before the calls are joined.
TEST_F(TransferE2e, AHundredAndTwentyEightIntroFilesAllReachTheParty) {
    // 128 times the same short announcement.
    Tone(data_ + "tr/wave/i.wav", 880, 0.05);
    ASSERT_TRUE(Sim().Route("200", Steps{"proceeding", "alerting", "wait"}));
    Install("calltransfer_type", "  numbers='\"200\"'\r\n  transfer_when_connect\r\n  intro='Intros!' 0\r\n  technique 3\r\n",
            true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    Release(line, call, {{"Intros!", std::vector<std::string>(128, "i")}});
    const int party = Outgoing().value("call", -1);
    ASSERT_GE(party, 0) << Why(line);
    ASSERT_TRUE(Sim().Answer(party));
    // The conference event comes after the intro, so the byte count can be read right away. Each
    // file of 0.05 s gives 400 bytes, and 128 of them give 51200.
    ASSERT_TRUE(Await("conference", -1)) << Why(line);
    EXPECT_GE(CapturedBytes(party), 128u * 400u);
    Sim().Hangup(party);
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(line); }));
}

// Technique 3 leaves the caller on the line and goes on, which is what makes a second transfer
// element reachable at all.
TEST_F(TransferE2e, ASecondTransferOnAJoinedLineIsRefused) {
    ASSERT_TRUE(Sim().Route("200", Steps{"proceeding", "alerting", "wait"}));
    // The project is written by hand because this test needs two transfer elements in a row.
    // Zweite has no goto, so the script ends with it.
    WriteProject("tr/tr.trx",
                 "voice_version='III/338'\r\nproject 'tr'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of calltransfer_type\r\n  name='Erste'\r\n  numbers='\"200\"'\r\n  technique 3\r\n"
                 "  goto 3\r\nend\r\n\r\n"
                 "element 3 of calltransfer_type\r\n  name='Zweite'\r\n  numbers='\"201\"'\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    Number(1, "100", "tr\\tr.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Call();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Shown("Zweite" + line.Text(66) + line.Text(320)); })) << Why(line);
    EXPECT_TRUE(Shown(line.Text(65) + "errNoCallTransfer"));
    // Only 200 was dialled; the second element must refuse before it calls 201.
    EXPECT_EQ(Events("outgoing").size(), 1u);
    // The test hangs up neither call: the line must become idle by itself once the script has
    // ended.
    ASSERT_TRUE(Pump([&] { return Idle(line); })) << Why(line);
}

}  // namespace
}  // namespace tavrix::service::test
