// Event scripts of the DTMF menu and the digit string.
#include "elements_voice_fixture.h"

namespace tavrix::service::testing {
namespace {

using Names = std::vector<std::string>;

// ---- DTMF menu -----------------------------------------------------------------------------

TEST_F(VoiceTest, MenuKeyDuringAnnouncementTakesItsBranchAndNotesThePosition) {
    // The scripted stop position is in samples while the script variables count milliseconds, at 8
    // samples each: the stop at 16000 comes back as QX_WavePos 2000, and waveoffset 1500 goes out
    // as start sample 12000.
    Script([](FakeZelo32& f) { f.stopCount = 1; f.stopPosition = 16000; });
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "on 2 goto 3", "waveoffset = 1500",
                                  "dtmfsense = 40"});
    e.Start();
    ASSERT_EQ(Calls("ZELO32_SENDWAVE2").size(), 1u);
    EXPECT_EQ(Calls("ZELO32_SENDWAVE2")[0].ints[2], 12000);  // start sample
    EXPECT_EQ(Played()[0], Names{"/snd/0/menu.wav"});
    EXPECT_TRUE(DtmfReportingOn());
    EXPECT_EQ(DtmfMode(), 40u);
    EXPECT_TRUE(Key(e, '2'));
    EXPECT_EQ(Stops(), 1);
    EXPECT_EQ(Int("QX_WavePos"), 2000);
    EXPECT_EQ(Int("QX_WaveIndex"), 1);
    // The script counts elements from one and Target from zero, so "on 2 goto 3" lands on
    // Target(2).
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_TRUE(StatusHas("E: DTMF = 2"));
    // Key input has to be off once the branch is taken, or later keys would still be reported for
    // an element that has left.
    EXPECT_FALSE(DtmfReportingOn());
}

// With no announcement and an end time of 0 there is nothing to play and nothing to wait for, so
// Start itself decides. Without end_out the element fails at once, although it has a goto; with
// end_out the same situation counts as a regular exit through goto.
TEST_F(VoiceTest, MenuWithEmptyListAndNoWaitingDependsOnEndMode) {
    auto& help = Make<tDTMFElement>({"end_time = 0", "goto 2"});
    help.Start();
    EXPECT_EQ(ErrorName(), "errDTMFCancel");
    // The fixture's line returns its texts as the number in angle brackets, so the expectations
    // pin which text was used and not its wording.
    EXPECT_TRUE(StatusHas("<66><80>"));

    // The second half starts afresh: the first menu took the error exit, so the project must be
    // set running again before another element can be tried. The reference help is not used after
    // this.
    list_.FreeAll();
    line_->SetProjectState(psRunning, "again");
    auto& out = Make<tDTMFElement>({"end_time = 0", "end_out", "goto 2"});
    out.Start();
    EXPECT_TRUE(HandedTo(Target(1)));
}

// Each time-out costs one of the two errors. The first, after 2 ticks, still leaves one and plays
// the help speech (phase 2); its completion returns to waiting (phase 1) with the full 2 seconds
// again, so one tick changes nothing and the second spends the last error. That one cancels
// without playing the help again.
TEST_F(VoiceTest, MenuTimeOutsSpendTheErrorBudgetWithHelp) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "end_time = 2", "maxerror = 2",
                                  "end_speech = help 0"});
    e.Start();
    Complete(e);
    EXPECT_EQ(e.Phase, 1);
    Ticks(e, 2);
    EXPECT_EQ(e.Phase, 2);
    EXPECT_EQ(Played().back(), Names{"/snd/0/help.wav"});
    Complete(e);
    EXPECT_EQ(e.Phase, 1);
    Ticks(e, 1);
    EXPECT_EQ(line_->CurrentElement, &e);
    Ticks(e, 1);
    EXPECT_EQ(ErrorName(), "errDTMFCancel");
    EXPECT_EQ(line_->CurrentElement, nullptr);
    EXPECT_FALSE(DtmfReportingOn());
}

TEST_F(VoiceTest, MenuEndOutTimeOutLeavesThroughGoto) {
    auto& e = Make<tDTMFElement>({"end_time = 1", "end_out", "goto 3"});
    e.Start();
    // Without a speech the wait begins in Start, so no Complete is needed before the ticks.
    EXPECT_TRUE(StatusHas("E<81>"));
    Ticks(e, 1);
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_TRUE(StatusHas("<800>"));
    EXPECT_FALSE(DtmfReportingOn());
}

// A budget of 1 is used up by the first wrong key, and 0 behaves the same rather than meaning no
// limit. The error announcement is configured to show that the last error goes to the error exit
// instead of playing it.
TEST_F(VoiceTest, MenuErrorBudgetOfZeroOrOneEndsAtTheFirstError) {
    for (const char* budget : {"0", "1"}) {
        SCOPED_TRACE(budget);
        list_.FreeAll();
        // Put back to 0 so that the second round cannot pass on the error the first one left
        // behind.
        line_->SetIntValue("QX_Error", 0);
        auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "error_speech = wrong 0",
                                      std::string("maxerror = ") + budget});
        e.Start();
        EXPECT_TRUE(Key(e, '9'));
        EXPECT_EQ(ErrorName(), "errDTMFCancel");
        EXPECT_FALSE(DtmfReportingOn());
    }
}

TEST_F(VoiceTest, MenuKeyWithoutBranchPlaysTheErrorAnnouncementOrIsIgnored) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "error_speech = wrong 0"});
    e.Start();
    EXPECT_TRUE(Key(e, '9'));
    EXPECT_EQ(e.Phase, 3);
    EXPECT_EQ(Played().back(), Names{"/snd/0/wrong.wav"});
    // No maxerror is given, so the budget starts at its default of 3 and one wrong key leaves 2.
    EXPECT_EQ(e.ErrorsLeft, 2);

    list_.FreeAll();
    auto& quiet = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "notinputerror"});
    quiet.Start();
    // The key is still taken from the line, hence true, but with notinputerror it neither leaves
    // phase 0 nor costs an error.
    EXPECT_TRUE(Key(quiet, '9'));
    EXPECT_EQ(quiet.Phase, 0);
    EXPECT_EQ(quiet.ErrorsLeft, 3);
    EXPECT_EQ(line_->CurrentElement, &quiet);
}

TEST_F(VoiceTest, MenuConfirmationPlaysBeforeTheBranch) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 3", "1 with one 0", "confirmation on"});
    e.Start();
    EXPECT_TRUE(Key(e, '1'));
    EXPECT_EQ(e.Phase, 4);
    EXPECT_EQ(Played().back(), Names{"/snd/0/one.wav"});
    // The branch is chosen when the key arrives but handed over only at the end of the
    // confirmation; until then no next element may be pending.
    EXPECT_EQ(line_->PendingElement, nullptr);
    Complete(e);
    EXPECT_TRUE(HandedTo(Target(2)));
}

TEST_F(VoiceTest, MenuSwitchesKeyInputOffWhenAnAnnouncementFails) {
    // Every failure, not only the help announcement's, ends key input and its recording.
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 1 goto 2", "error_speech = wrong 0"});
    // A real folder is needed because StartKeyInput creates the trace file itself before it asks
    // the library to record. The slash at the end matters: the file name is appended to the folder
    // as it stands.
    line_->recordPath = std::string(dir_.path()) + "/";
    e.Start();
    ASSERT_EQ(Recordings().size(), 1u);
    // The six characters before ".tmp" are replaced to make the name unique, which leaves the
    // leading "QX" to look for.
    EXPECT_NE(Recordings()[0].texts[0].find("/QX"), std::string::npos);
    EXPECT_EQ(Calls("ZELO32_COMMENT").back().texts[0], "DTMFTrace: " + Recordings()[0].texts[0]);
    // Set after Start, so the menu itself plays and the failure hits the error announcement that
    // the wrong key asks for.
    Script([](FakeZelo32& f) { f.sendWaveResult = 28; });
    EXPECT_TRUE(Key(e, '9'));
    EXPECT_EQ(ErrorName(), "errPlayWave");
    EXPECT_FALSE(DtmfReportingOn());
    // One stop exactly: StopKeyTrace clears its flag before it stops, so a second call on the way
    // out does not reach the library.
    EXPECT_EQ(RecordStops(), 1);
    EXPECT_EQ(line_->CurrentElement, nullptr);
}

TEST_F(VoiceTest, MenuStopEndsKeyInputAndHandsOverOnTheForcedTick) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "goto 2"});
    e.Start();
    // Stop switches key input off right away but leaves the element in place; the hand-over
    // belongs to the tick that follows.
    e.Stop();
    EXPECT_FALSE(DtmfReportingOn());
    EXPECT_TRUE(e.TimerTick());
    EXPECT_TRUE(HandedTo(Target(1)));
}

// A stop while the error announcement is read: it does not start, and the stop is taken once
// the read is done.
TEST_F(VoiceTest, MenuStopWhileAnAnnouncementIsReadIsTakenInsteadOfIt) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "goto 2", "error_speech = wrong 0"});
    e.Start();
    // The key is queued and its event delivered by hand, to catch the element while the step still
    // waits for its worker. TakeOverWorker below then lets the read finish.
    line_->AddDTMF('9');
    EXPECT_TRUE(e.OnLineEvent(runtime::evDTMF));
    ASSERT_TRUE(kit::StepWaits(e));
    e.Stop();
    TakeOverWorker(e);
    // The last thing played is still the menu: wrong.wav was read but not sent, because the stop
    // came first.
    EXPECT_EQ(Played().back(), Names{"/snd/0/menu.wav"});
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(e.TimerTick());
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(VoiceTest, MenuKeypadAndDialledDigitsCountOnlyWhenConfigured) {
    auto& e = Make<tDTMFElement>({"speech = \"menu\" 0", "on 3 goto 2"});
    e.Start();
    line_->SetKeypad("3");
    // ReadKey refuses keypad and dialled digits unless the line is set to count them as DTMF, and
    // the event is then reported as not taken, even though 3 has a branch.
    EXPECT_FALSE(e.OnLineEvent(runtime::evKeypad));
    line_->AppendDDI("37");
    EXPECT_FALSE(e.OnLineEvent(runtime::evDDI));
    line_->dialInfoAsDtmf = true;
    line_->AppendDDI("37");
    // Of the dialled digits the first one counts as the key. That is 3, so the branch "on 3" is
    // taken and the 7 is dropped.
    EXPECT_TRUE(e.OnLineEvent(runtime::evDDI));
    EXPECT_TRUE(HandedTo(Target(1)));
}

// ---- Digit string --------------------------------------------------------------------------

class DigitStringTest : public VoiceTest {
protected:
    // The targets differ by the ending of their name: Pin is read back as an integer, Pin$ as a
    // string and Pins! as a list. Fixed is created as a constant, for the test that must not
    // overwrite it.
    void SetUp() override {
        VoiceTest::SetUp();
        line_->Variables.NewVar("Pin", 2, false);
        line_->Variables.NewVar("Pin$", 2, false);
        line_->Variables.NewVar("Pins!", 2, false);
        line_->AddInt("Fixed", 5, true);
    }
};

TEST_F(DigitStringTest, DigitsWithDeleteAndEndKeyFillAnIntegerTarget) {
    auto& e = Make<tKetteElement>({"variable = Pin", "speech = \"enter\" 0", "goto 2"});
    e.Start();
    EXPECT_TRUE(DtmfReportingOn());
    // A collected digit answers false, since the element stays where it is; true comes with the
    // key that completes the input. The digits go 1, 12, 1, 13.
    EXPECT_FALSE(Key(e, '1'));
    EXPECT_FALSE(Key(e, '2'));
    EXPECT_FALSE(Key(e, '*'));  // deletes the 2
    EXPECT_FALSE(Key(e, '3'));
    EXPECT_TRUE(Key(e, '#'));
    EXPECT_EQ(Int("Pin"), 13);
    EXPECT_TRUE(StatusHas("E: Pin= 13"));
    EXPECT_TRUE(HandedTo(Target(1)));
    EXPECT_FALSE(DtmfReportingOn());
}

// The end key with no digit before it leaves an empty string, which is no integer. The element
// fails instead of storing a 0 that nobody typed.
TEST_F(DigitStringTest, IntegerTargetWithTheEndKeyFirstFails) {
    auto& e = Make<tKetteElement>({"variable = Pin"});
    e.Start();
    EXPECT_TRUE(Key(e, '#'));
    EXPECT_EQ(ErrorName(), "errNoIntegerInput");
    EXPECT_FALSE(DtmfReportingOn());
}

TEST_F(DigitStringTest, MaxEndCompletesOnTheLastDigit) {
    auto& e = Make<tKetteElement>({"variable = Pin$", "maxcount = 4", "maxend = true", "goto 2"});
    e.Start();
    for (char k : std::string("123")) EXPECT_FALSE(Key(e, k));
    // With maxend the digit that reaches maxcount completes the input by itself, so no "#"
    // follows.
    EXPECT_TRUE(Key(e, '4'));
    EXPECT_EQ(Str("Pin$"), "1234");
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(DigitStringTest, CancelKeyOnlyWhenConfigured) {
    auto& e = Make<tKetteElement>({"variable = Pin$"});
    e.Start();
    EXPECT_FALSE(Key(e, 'A'));  // the default "a" matches no key: A is a digit here
    EXPECT_EQ(e.Digits, "A");

    list_.FreeAll();
    auto& c = Make<tKetteElement>({"variable = Pin$", "cancel_dtmf A"});
    c.Start();
    // Once configured, the same key that was a digit above cancels the input, and it takes the
    // error exit rather than a goto.
    EXPECT_TRUE(Key(c, 'A'));
    EXPECT_EQ(ErrorName(), "errUserCancel");
    EXPECT_TRUE(StatusHas("<66><337>"));
    EXPECT_FALSE(DtmfReportingOn());
}

TEST_F(DigitStringTest, EndOutOnTimeOutStoresZeroAndLeavesThroughItsElement) {
    // The old 77 and the typed 5 are both there to be ruled out: on the time-out the target must
    // become 0, neither keeping its value nor taking the unfinished input.
    line_->SetIntValue("Pin", 77);
    auto& e = Make<tKetteElement>({"variable = Pin", "end_time = 2", "end_out 3", "goto 2"});
    e.Start();
    Key(e, '5');
    Ticks(e, 2);
    EXPECT_EQ(Int("Pin"), 0);
    // The element named by end_out wins over goto on a time-out: end_out 3 is Target(2), goto 2
    // would have been Target(1).
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_TRUE(StatusHas("<336>"));
}

TEST_F(DigitStringTest, WrongLengthsPlayTheirSpeechAndRestartTheTimeOut) {
    auto& e = Make<tKetteElement>({"variable = Pins!", "mincount = 2", "maxcount = 3", "end_time = 5",
                                   "minspeech = short 0", "maxspeech = long 0", "goto 2"});
    e.Start();
    EXPECT_EQ(e.Phase, 1);
    Key(e, '1');
    // One digit is below mincount 2, so the end key does not complete but plays the speech for
    // short input (phase 4). Afterwards the wait starts again with the full 5 seconds.
    EXPECT_TRUE(Key(e, '#'));
    EXPECT_TRUE(StatusHas("<325>"));
    EXPECT_EQ(e.Phase, 4);
    EXPECT_EQ(Played().back(), Names{"/snd/0/short.wav"});
    Complete(e);
    EXPECT_EQ(e.Phase, 1);
    EXPECT_EQ(e.Countdown, 5);
    // Without maxend the digits beyond maxcount are still accepted; the 4 digits are refused only
    // when "#" asks for completion, with the speech for long input (phase 3).
    for (char k : std::string("1234")) Key(e, k);
    EXPECT_TRUE(Key(e, '#'));
    EXPECT_TRUE(StatusHas("<326>"));
    EXPECT_EQ(e.Phase, 3);
    // The refused digits must be gone before the next try, or the "12" typed next would be
    // appended to them and be too long again.
    EXPECT_EQ(e.Digits, "");
    Complete(e);
    for (char k : std::string("12")) Key(e, k);
    EXPECT_TRUE(Key(e, '#'));
    auto* list = runtime::AsListVar(line_->Variables.FindVar("Pins!"));
    // A list target receives the digits as one entry, not one entry per digit.
    EXPECT_EQ(list->Value, Names{"12"});
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(DigitStringTest, TimeOutsSpendTheBudget) {
    auto& e = Make<tKetteElement>({"variable = Pin$", "end_time = 1", "maxerror = 2"});
    e.Start();
    // With no speech to play, the element waits again straight after the first time-out; the
    // second uses up the budget of 2 and cancels.
    Ticks(e, 1);
    EXPECT_TRUE(StatusHas("<324>"));
    EXPECT_EQ(line_->CurrentElement, &e);
    Ticks(e, 1);
    EXPECT_EQ(ErrorName(), "errDTMFCancel");
}

TEST_F(DigitStringTest, DialledDigitsCountOneDigitPerEvent) {
    line_->dialInfoAsDtmf = true;
    auto& e = Make<tKetteElement>({"variable = Pin$", "maxcount = 2", "maxend = true", "goto 2"});
    e.Start();
    // ReadKey takes all the dialled digits of an event and uses the first: "98" gives 9 and "76"
    // gives 7, which makes 97 and reaches maxcount.
    line_->AppendDDI("98");
    EXPECT_FALSE(e.OnLineEvent(runtime::evDDI));
    line_->AppendDDI("76");
    EXPECT_TRUE(e.OnLineEvent(runtime::evDDI));
    EXPECT_EQ(Str("Pin$"), "97");
}

TEST_F(DigitStringTest, ConfirmationOfTheCompletingKeyPlaysBeforeHandOver) {
    auto& e = Make<tKetteElement>({"variable = Pin$", "confirmation on", "# with done 0", "goto 2"});
    e.Start();
    Key(e, '4');
    EXPECT_TRUE(Key(e, '#'));
    // The input is complete here, but the element stays in phase 6 until the confirmation ends,
    // and only then hands over.
    EXPECT_EQ(e.Phase, 6);
    EXPECT_EQ(Played().back(), Names{"/snd/0/done.wav"});
    EXPECT_FALSE(Key(e, '1'));  // ignored while it plays
    Complete(e);
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(DigitStringTest, TargetErrors) {
    struct Case {
        std::string param;
        std::string error;
        std::string text;
    };
    // The second case names no variable at all, so the error text shows empty brackets where the
    // first shows the constant's name.
    for (const Case& c : {Case{"variable = Fixed", "errOverwriteConst", "<501>(Fixed):10"},
                          Case{"end_time = 3", "errVariableNotFound", "<501>():3"}}) {
        SCOPED_TRACE(c.error);
        list_.FreeAll();
        auto& e = Make<tKetteElement>({c.param});
        e.Start();
        EXPECT_EQ(ErrorName(), c.error);
        EXPECT_TRUE(StatusHas("<66>" + c.text));
        EXPECT_FALSE(DtmfReportingOn());
    }
}

}  // namespace
}  // namespace tavrix::service::testing
