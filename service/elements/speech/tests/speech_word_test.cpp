// Event scripts of word recognition: the recognition cycle with results, keys, completions and
// ticks handed in as the line hands them over.
#include "speech_fixture.h"

namespace tavrix::service::testing {
namespace {

using Names = std::vector<std::string>;

// The element that "goto 2" leads to is Target(1) in the tests, which count from 0.
const std::vector<std::string> kYesNo = {"context = yesno", "word = yes", "word = no",
                                         "variable = Answer$", "goto 2"};

// Works on its own copy of params, so kYesNo stays unchanged. The extra lines go to the end, after
// any line of the same name.
std::vector<std::string> With(std::vector<std::string> params, const std::vector<std::string>& more) {
    params.insert(params.end(), more.begin(), more.end());
    return params;
}

// One heard word with its score, the element's border, and whether the element should take it.
struct ScoreCase {
    const char* word;
    int32_t score;
    int32_t border;
    bool accepted;
};

class WordScores : public SpeechTest, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(WordScores, AWordCountsOnlyAboveTheBorderAndTheVariableHoldsWhatWasHeard) {
    const ScoreCase c = GetParam();
    // With a budget of 2, one rejection leaves TriesLeft at 1, which shows that it was counted
    // exactly once and that the element goes on.
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"border = " + std::to_string(c.border), "maxerror = 2"}));
    e.Start();
    ASSERT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(Heard(e, c.word, c.score));
    // Checked before the two outcomes part: a rejected word is stored in the variable as well.
    EXPECT_EQ(Str("Answer$"), c.word);
    if (c.accepted) {
        EXPECT_TRUE(HandedTo(Target(1)));
        EXPECT_TRUE(StatusHas(std::string("E: Answer$= \"") + c.word + "\" (" + std::to_string(c.score) + ")"));
        EXPECT_FALSE(Recognising());
    } else {
        EXPECT_EQ(line_->CurrentElement, &e);
        EXPECT_TRUE(StatusHas(std::string("<1099>") + c.word + " (" + std::to_string(c.score) + ")"));
        EXPECT_EQ(e.TriesLeft, 1);
    }
}

// The pairs sit right at the border: 501 against 500 is taken, 500 against 500 is not, and the
// same holds for 1 and 0 against 0. "###" and "---" are refused even at 9000, so for them the
// score does not matter.
INSTANTIATE_TEST_SUITE_P(
    Table, WordScores,
    ::testing::Values(ScoreCase{"yes", 501, 500, true}, ScoreCase{"yes", 500, 500, false},
                      ScoreCase{"no", 1, 0, true}, ScoreCase{"no", 0, 0, false},
                      ScoreCase{"###", 9000, 0, false}, ScoreCase{"---", 9000, 0, false}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so the two marker words are
        // spelt out: "###" with 9000 and 0 becomes "hash_9000_0".
        std::string w = info.param.word[0] == '#' ? "hash" : info.param.word[0] == '-' ? "dash" : info.param.word;
        return w + "_" + std::to_string(info.param.score) + "_" + std::to_string(info.param.border);
    });

TEST_F(SpeechTest, ThePromptPlaysFromTheOffsetAndRecognitionFollowsWithTheWordsAndContext) {
    auto& e = Make<tWortErkennenElement>(
        With(kYesNo, {"speech = \"frage\" 0", "waveoffset = 250", "reacttime = 700", "context = YESNO"}));
    e.Start();
    EXPECT_EQ(Played(), (std::vector<Names>{{"/snd/0/frage.wav"}}));
    // The offset reaches the library in bytes, eight for each unit of the parameter: 250 * 8 =
    // 2000.
    EXPECT_EQ(Calls("ZELO32_SENDWAVE2")[0].ints[2], 2000);
    ASSERT_EQ(Calls("ZELO32_ASR_PARAM").size(), 1u);
    EXPECT_EQ(Calls("ZELO32_ASR_PARAM")[0].ints, (std::vector<int64_t>{4, 700, 4}));
    // Without barge-in the recogniser stays off while the prompt plays, yet the channel is already
    // taken: the state is 2 and no slot is left.
    EXPECT_EQ(e.Phase, 0);
    EXPECT_EQ(RecognitionStarts(), 0);
    EXPECT_EQ(Int("QX_ASRState"), 2);
    EXPECT_EQ(speech_->freeSlots, 0);
    EXPECT_TRUE(StatusHas("E<872>"));
    // False because this element never reports a completion as consumed, although it acts on it
    // and starts to listen.
    EXPECT_FALSE(Complete(e));
    const auto asr = Calls("ZELO32_ON_ASR");
    ASSERT_EQ(asr.size(), 1u);
    EXPECT_EQ(asr[0].ints, (std::vector<int64_t>{1, 1, 3}));  // context "yesno" is the second installed
    // Each word ends with a zero byte and one more closes the list: 4 + 3 + 1 = 8 bytes. The
    // length is given because the string would otherwise end at the first zero.
    EXPECT_EQ(std::string(asr[0].block.begin(), asr[0].block.end()), std::string("yes\0no\0\0", 8));
    EXPECT_EQ(e.Phase, 1);
    // No timeout line was given, so the counter starts at the default of 5.
    EXPECT_EQ(e.TimeoutCounter, 5);
}

// Four starts on one line: engine not ready, no free channel, channel already held, and line not
// connected. Reset keeps the channel fields, so each step sets those it depends on.
TEST_F(SpeechTest, ACallHoldsOneRecognitionChannelAndRefusalsFollowTheEngine) {
    speech_->ready = false;
    auto& refused = Make<tWortErkennenElement>(kYesNo);
    refused.Start();
    EXPECT_EQ(ErrorName(), "errSpeech");
    EXPECT_TRUE(StatusHas("<66>1<878>"));

    Reset();
    speech_->ready = true;
    speech_->freeSlots = 0;
    auto& busy = Make<tWortErkennenElement>(kYesNo);
    busy.Start();
    EXPECT_TRUE(StatusHas("<66><876>"));

    // A call that holds one already takes no second.
    Reset();
    line_->SetIntValue("QX_ASRState", 2);
    auto& held = Make<tWortErkennenElement>(kYesNo);
    held.Start();
    EXPECT_EQ(line_->CurrentElement, &held);
    // Still 0 and not -1: the channel the call already held was used without counting it again.
    EXPECT_EQ(speech_->freeSlots, 0);

    // Not connected: refused before any channel is looked at.
    Reset();
    // Gives the call no channel and leaves one free, so an unchanged slot count afterwards proves
    // that the refusal came first.
    line_->SetIntValue("QX_ASRState", 1);
    speech_->freeSlots = 1;
    line_->SetLineState(lsDisconnected, "test");
    auto& gone = Make<tWortErkennenElement>(kYesNo);
    gone.Start();
    EXPECT_EQ(ErrorName(), "errLineStatus");
    EXPECT_EQ(speech_->freeSlots, 1);
}

// Walks the phases in order: prompt 0, listening 1, time-out help 2, signal 4, listening 1, error
// help 3, signal 4, listening 1, success tone 5. Each Complete ends one playback and moves the
// cycle on.
TEST_F(SpeechTest, TheCycleRunsThroughHelpSignalRejectionAndSuccessTone) {
    auto& e = Make<tWortErkennenElement>(
        With(kYesNo, {"speech = \"frage\" 0", "signal = piep 0", "signal2 = ok 0", "timeout = 2",
                      "timeout_help = zeit 0", "error_help = falsch 0", "maxerror = 4"}));
    e.Start();
    // The signal goes out in the same request as the prompt, so a single completion leads straight
    // to listening.
    EXPECT_EQ(Played()[0], (Names{"/snd/0/frage.wav", "/snd/0/piep.wav"}));
    Complete(e);
    EXPECT_EQ(e.Phase, 1);
    Ticks(e, 2);
    EXPECT_EQ(e.Phase, 2);
    EXPECT_EQ(Played().back(), Names{"/snd/0/zeit.wav"});
    // Recognition is off while help or signal plays and comes back only after the signal has
    // ended.
    EXPECT_FALSE(Recognising());
    Complete(e);
    EXPECT_EQ(e.Phase, 4);
    EXPECT_EQ(Played().back(), Names{"/snd/0/piep.wav"});
    Complete(e);
    EXPECT_EQ(e.Phase, 1);
    EXPECT_TRUE(Recognising());
    Heard(e, "###", 0);
    EXPECT_EQ(e.Phase, 3);
    EXPECT_EQ(Played().back(), Names{"/snd/0/falsch.wav"});
    Complete(e);
    EXPECT_EQ(e.Phase, 4);
    Complete(e);
    Heard(e, "yes", 900);
    EXPECT_EQ(e.Phase, 5);
    EXPECT_EQ(Played().back(), Names{"/snd/0/ok.wav"});
    // The word is accepted, but the element stays current until the tone has finished; only that
    // completion hands over to the target.
    EXPECT_EQ(line_->CurrentElement, &e);
    Complete(e);
    EXPECT_TRUE(HandedTo(Target(1)));
    // From a budget of 4 the time-out and the rejection each took one try; the success took none.
    EXPECT_EQ(e.TriesLeft, 2);
}

// The recogniser ends with each result: a rejected word with no prompt after it starts it again
// at once, so the caller's next try is heard (before, the element listened on a stopped
// recogniser until the time-out).
TEST_F(SpeechTest, ARejectedWordStartsTheRecogniserAgainForTheNextTry) {
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"maxerror = 3"}));
    e.Start();
    EXPECT_EQ(RecognitionStarts(), 1);
    // No border line is given, so the default of 0 applies, and a score of 0 is not above it.
    Heard(e, "no", 0);
    EXPECT_EQ(RecognitionStarts(), 2);
    EXPECT_TRUE(Recognising());
    EXPECT_EQ(e.Phase, 1);
    Heard(e, "yes", 900);
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(SpeechTest, ASuccessToneThatCannotStartGoesOnAsWithoutOne) {
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"signal2 = ok 0"}));
    e.Start();
    // Set after Start so that only the success tone meets the failing result. The accepted word
    // must not be lost: the element goes on to its target without an error.
    Script([](FakeZelo32& f) { f.sendWaveResult = 28; });
    Heard(e, "no", 700);
    EXPECT_TRUE(HandedTo(Target(1)));
}

// A budget of 0 acts like 1: the first miss ends the element with its error, even though a
// time-out help is configured. The error name tells a time-out from a rejection.
TEST_F(SpeechTest, ABudgetOfZeroOrOneEndsAtTheFirstTimeOutOrRejection) {
    for (const char* budget : {"0", "1"}) {
        for (bool timeOut : {true, false}) {
            SCOPED_TRACE(std::string(budget) + (timeOut ? " time-out" : " rejection"));
            Reset();
            auto& e = Make<tWortErkennenElement>(
                With(kYesNo, {std::string("maxerror = ") + budget, "timeout = 1", "timeout_help = h 0"}));
            e.Start();
            if (timeOut) Ticks(e, 1);
            else Heard(e, "###", 0);
            EXPECT_EQ(ErrorName(), timeOut ? "errSpeechTimeout" : "errSpeechNotRec");
            EXPECT_EQ(line_->CurrentElement, nullptr);
            EXPECT_FALSE(Recognising());
        }
    }
}

TEST_F(SpeechTest, AnImmediateTimeOutComesWithTheNextTickOrAtTheEndOfTheAnnouncement) {
    auto& quiet = Make<tWortErkennenElement>(With(kYesNo, {"timeout = 0", "maxerror = 3"}));
    quiet.Start();
    // Start itself takes no try even though the time is already up; the first tick does, leaving 2
    // of 3.
    EXPECT_EQ(quiet.TriesLeft, 3);
    Ticks(quiet, 1);
    EXPECT_EQ(quiet.TriesLeft, 2);
    // Without help or signal the counter stays at 0: no further time-out.
    Ticks(quiet, 5);
    EXPECT_EQ(quiet.TriesLeft, 2);
    EXPECT_EQ(line_->CurrentElement, &quiet);

    Reset();
    auto& spoken = Make<tWortErkennenElement>(With(kYesNo, {"timeout = 0", "speech = \"frage\" 0"}));
    spoken.Start();
    // Here the end of the prompt brings the time-out at once, without a tick: the default budget
    // of 3 falls to 2.
    Complete(spoken);
    EXPECT_EQ(spoken.TriesLeft, 2);
}

TEST_F(SpeechTest, BlanksAndHyphensCanBeRemovedFromTheWord) {
    auto& e = Make<tWortErkennenElement>({"word = digits", "variable = Pin$", "del_space", "goto 2"});
    e.Start();
    // The result is stored although the word list holds only "digits": the element does not
    // compare what was heard with its list.
    Heard(e, "1 2-3", 800);
    EXPECT_EQ(Str("Pin$"), "123");
}

TEST_F(SpeechTest, KeysCountOnlyWithADynamicVocabularyAndTheirBitInTheMask) {
    auto* words = runtime::AsListVar(line_->Variables.NewVar("W!", 2, false));
    EXPECT_TRUE(words->Value.Assign({"yes", "no"}));
    // Bit n stands for key n, so 1 << 5 = 32 admits only the key 5. The first element gives the
    // mask as a number, the second through this variable.
    line_->AddInt("Mask", 1 << 5, false);
    auto& fixed = Make<tWortErkennenElement>(With(kYesNo, {"dtmf = 32"}));
    fixed.Start();
    EXPECT_FALSE(DtmfReportingOn());
    // The key is reported as taken but has no effect, because this element has a fixed word list.
    EXPECT_TRUE(Key(fixed, '5'));
    EXPECT_EQ(line_->CurrentElement, &fixed);

    Reset();
    auto& e = Make<tWortErkennenElement>(
        {"dynamic_words", "wordlistvar = W!", "dtmf = Mask", "dtmfsense = 30", "variable = Answer$", "goto 2"});
    e.Start();
    EXPECT_TRUE(DtmfReportingOn());
    EXPECT_EQ(DtmfMode(), 30u);
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(Key(e, '4'));  // outside the mask: consumed, nothing else
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(Key(e, '5'));
    EXPECT_EQ(Str("Answer$"), "5");
    // A key has no score, so the status line says DTMF in its place.
    EXPECT_TRUE(StatusHas("E: Answer$= \"5\" (DTMF)"));
    EXPECT_TRUE(HandedTo(Target(1)));
    // Leaving through a key must switch key reporting off again, or it would stay on for the
    // elements that follow.
    EXPECT_FALSE(DtmfReportingOn());
}

// Mask 8 is bit 3, so the digit 3 would count as a key. Both events are consumed in either case;
// only the line's two settings decide whether the digit becomes the result.
TEST_F(SpeechTest, DiallingInformationAndKeypadCountOnlyWhenTheSettingsSaySo) {
    auto* words = runtime::AsListVar(line_->Variables.NewVar("W!", 2, false));
    EXPECT_TRUE(words->Value.Assign({"yes"}));
    const std::vector<std::string> params = {"dynamic_words", "wordlistvar = W!", "dtmf = 8",
                                             "variable = Answer$", "goto 2"};
    auto& e = Make<tWortErkennenElement>(params);
    e.Start();
    line_->AppendDDI("3");
    EXPECT_TRUE(e.OnLineEvent(runtime::evDDI));
    line_->SetKeypad("3");
    EXPECT_TRUE(e.OnLineEvent(runtime::evKeypad));
    EXPECT_EQ(line_->CurrentElement, &e);
    speech_->dialInfoAsDtmf = true;
    line_->AppendDDI("3");
    EXPECT_TRUE(e.OnLineEvent(runtime::evDDI));
    EXPECT_EQ(Str("Answer$"), "3");

    Reset();
    // dialInfoAsDtmf is still on from the first half, as Reset does not touch it; the keypad event
    // depends on its own setting.
    speech_->keypadAsDtmf = true;
    auto& k = Make<tWortErkennenElement>(params);
    k.Start();
    line_->SetKeypad("3");
    EXPECT_TRUE(k.OnLineEvent(runtime::evKeypad));
    EXPECT_TRUE(HandedTo(Target(1)));
}

// One variable line and the status texts expected behind the "E" when Start refuses it.
struct VarCase {
    const char* params;
    const char* reason;
};

// Start already refuses the variable, before any word is heard. Count is no string variable and
// gives text 199; Konst$, created with its last flag true, and 1x, which is no valid name, give
// text 200.
TEST_F(SpeechTest, TheResultMustGoToAStringVariable) {
    runtime::AsStrVar(line_->Variables.NewVar("Konst$", 2, true));
    for (const VarCase c : {VarCase{"variable = Count", "<66><199>"}, VarCase{"variable = Konst$", "<66><200>"},
                            VarCase{"variable = 1x", "<66><200>"}}) {
        SCOPED_TRACE(c.params);
        Reset();
        auto& e = Make<tWortErkennenElement>({"word = yes", c.params});
        e.Start();
        EXPECT_EQ(ErrorName(), "errWrongExpr");
        EXPECT_TRUE(StatusHas(std::string("E") + c.reason)) << ::testing::PrintToString(line_->status);
    }
}

TEST_F(SpeechTest, MoreAnnouncementsThanOneRequestTakesAreRefused) {
    // One request takes 128 files, so 129 is the smallest list that must be refused; the status
    // line names the count.
    AddList("Many!", 129);
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"speech = Many! 0"}));
    e.Start();
    EXPECT_EQ(ErrorName(), "errWrongInput");
    EXPECT_TRUE(StatusHas("<858>129"));

    // 128 items fit, but not with the signal behind them.
    Reset();
    AddList("Full!", 128);
    auto& full = Make<tWortErkennenElement>(With(kYesNo, {"speech = Full! 0", "signal = piep 0"}));
    full.Start();
    // 128 prompts and one signal make 129. The sum is checked before playback, so nothing has been
    // played.
    EXPECT_TRUE(StatusHas("<858>129"));
    EXPECT_TRUE(Played().empty());
}

TEST_F(SpeechTest, BargeInStopsThePromptAndNotesWhereItStood) {
    Script([](FakeZelo32& f) { f.stopCount = 1; f.stopPosition = 8000; });
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"speech = \"frage\" 0", "bark_in", "echo_cancel"}));
    e.Start();
    // With bark_in, recognition and the echo canceller are already on while the prompt is still
    // playing.
    EXPECT_TRUE(Recognising());
    EXPECT_TRUE(EchoOn());
    EXPECT_EQ(Calls("ZELO32_ECHO_CANCEL")[0].ints, (std::vector<int64_t>{1, 8, 0, 0}));
    Heard(e, "yes", 800);
    EXPECT_EQ(Stops(), 1);
    EXPECT_EQ(Int("QX_WaveIndex"), 1);
    // The byte position is turned back into the unit of waveoffset: 8000 / 8 = 1000.
    EXPECT_EQ(Int("QX_WavePos"), 1000);
    EXPECT_FALSE(EchoOn());
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(SpeechTest, StopEndsThroughTheForcedTick) {
    auto& e = Make<tWortErkennenElement>(With(kYesNo, {"speech = \"frage\" 0"}));
    e.Start();
    // Drops what Start posted, so that the one message counted below comes from Stop.
    line_->engine.posted.clear();
    e.Stop();
    ASSERT_EQ(line_->engine.posted.size(), 1u);
    EXPECT_EQ(line_->engine.posted[0].wParam, 7u);
    // Stop only posts a message; the element really ends in the tick that follows and then goes to
    // its target.
    EXPECT_TRUE(e.TimerTick());
    EXPECT_TRUE(StatusHas("<350>E"));
    EXPECT_TRUE(HandedTo(Target(1)));

    Reset();
    // Without a goto there is nowhere to go, so the same tick ends the project, and the reason
    // says so.
    auto& last = Make<tWortErkennenElement>({"word = yes", "variable = A$"});
    last.Start();
    last.Stop();
    last.TimerTick();
    EXPECT_TRUE(Ended("asr/timer/noout"));
}

// Runs one element for each way out and expects exactly one recording started and one stopped. A
// new exit from the cycle belongs in the table below.
TEST_F(SpeechTest, EveryExitStopsTheDiagnosticRecording) {
    ServiceProcess().AsrRecordPath = dir_;
    auto* words = runtime::AsListVar(line_->Variables.NewVar("W!", 2, false));
    EXPECT_TRUE(words->Value.Assign({"yes"}));
    struct Exit {
        const char* name;
        std::vector<std::string> extra;
        std::function<void(tElement&)> run;
    };
    const std::vector<Exit> exits = {
        {"word", {}, [this](tElement& e) { Heard(e, "yes", 900); }},
        {"key", {}, [this](tElement& e) { Key(e, '1'); }},
        {"time-out", {"maxerror = 1", "timeout = 1"}, [this](tElement& e) { Ticks(e, 1); }},
        {"failing help", {"timeout = 1", "timeout_help = h 0"},
         [this](tElement& e) {
             // Set after Start, so the failure hits the help announcement and not the beginning of
             // the run.
             Script([](FakeZelo32& f) { f.sendWaveResult = 28; });
             Ticks(e, 1);
         }},
    };
    for (const Exit& x : exits) {
        SCOPED_TRACE(x.name);
        Reset();
        line_->status.clear();
        // Takes back a playback failure scripted by an earlier exit, since Reset clears only the
        // recorded calls; the table can then be in any order.
        Script([](FakeZelo32& f) { f.sendWaveResult = 0; f.calls.clear(); });
        auto& e = Make<tWortErkennenElement>(
            With({"dynamic_words", "wordlistvar = W!", "dtmf = 2", "variable = A$", "goto 2"}, x.extra));
        e.Start();
        const auto rec = Recordings();
        ASSERT_EQ(rec.size(), 1u);
        const std::string file = rec[0].texts[0];
        EXPECT_EQ(std::filesystem::path(file).parent_path(), std::filesystem::path(dir_));
        EXPECT_TRUE(std::filesystem::path(file).filename().string().starts_with("QX"));
        // The file must exist by now and be readable and writable by its owner alone, as it holds
        // a caller's voice.
        EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        const auto notes = Calls("ZELO32_COMMENT");
        ASSERT_EQ(notes.size(), 1u);
        // The path is noted in a library comment as well as in the status line, and both must name
        // the file being recorded.
        EXPECT_EQ(notes[0].texts[0], "ASRTrace: " + file);
        EXPECT_TRUE(StatusHas("[" + file + "]"));
        x.run(e);
        EXPECT_EQ(RecordStops(), 1);
    }
}

}  // namespace
}  // namespace tavrix::service::testing
