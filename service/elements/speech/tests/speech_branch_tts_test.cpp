// Event scripts of the word branch, text to speech and the background switch.
#include "speech_fixture.h"

namespace tavrix::service::testing {
namespace {

// ---- Word branch ---------------------------------------------------------------------------

// Branches 0 "ja" -> next, 3 "nein" (keys 7 and 9) -> other, 7 "NEIN" (key 9), 12 "hilfe".
std::vector<std::string> BranchLines(std::vector<std::string> more = {}) {
    // The number after a goto target is a key mask with bit n for key n: 640 = 512 + 128 stands
    // for keys 9 and 7, 512 for key 9 alone. Targets count from 1 in the script and from 0 in
    // Target(), so "goto 3" is Target(2); 0 means no target.
    std::vector<std::string> p = {"on 0 ja goto 2", "on 3 nein goto 3 640", "on 7 NEIN goto 2 512",
                                  "on 12 hilfe goto 0", "context = menu"};
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

TEST_F(SpeechTest, TheFirstMatchingBranchWinsWhateverTheCase) {
    auto& e = Make<tWortVerzweigungElement>(BranchLines());
    e.Start();
    EXPECT_EQ(line_->CurrentElement, &e);
    // "Nein" equals both "nein" (branch 3) and "NEIN" (branch 7) when case is ignored. The lower
    // number has to win, which the shown branch 3 and the target of "goto 3" prove.
    EXPECT_TRUE(Heard(e, "Nein", 700));
    EXPECT_TRUE(StatusHas("E<204>Nein (700)"));
    EXPECT_TRUE(StatusHas("E<205>3"));
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_FALSE(Recognising());
}

TEST_F(SpeechTest, AWordOutsideTheBranchesIsARejection) {
    auto& e = Make<tWortVerzweigungElement>(BranchLines({"maxerror = 2"}));
    e.Start();
    // The high score of 9000 does not help a word that no branch lists: it still costs one of the
    // two tries.
    Heard(e, "vielleicht", 9000);
    EXPECT_TRUE(StatusHas("<1099>vielleicht (9000)"));
    EXPECT_EQ(e.TriesLeft, 1);
    // The reverse case: "ja" is a branch word, but with score 0 it is rejected too and spends the
    // last try, so the element fails.
    Heard(e, "ja", 0);  // at the border
    EXPECT_EQ(ErrorName(), "errSpeechNotRec");
}

TEST_F(SpeechTest, AKeyInTwoMasksChoosesTheLowerBranch) {
    auto& e = Make<tWortVerzweigungElement>(BranchLines());
    e.Start();
    EXPECT_TRUE(DtmfReportingOn());
    EXPECT_TRUE(Key(e, '1'));  // in no mask: ignored
    EXPECT_EQ(line_->CurrentElement, &e);
    // Key 9 is in the masks 640 and 512, so branches 3 and 7 both claim it and the lower one is
    // taken.
    EXPECT_TRUE(Key(e, '9'));
    EXPECT_TRUE(StatusHas("E<804>9"));
    EXPECT_TRUE(StatusHas("E<205>3"));
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_FALSE(DtmfReportingOn());
}

TEST_F(SpeechTest, ABranchWithoutTargetEndsTheProjectAndBranchTwelveShowsAsC) {
    auto& e = Make<tWortVerzweigungElement>(BranchLines());
    e.Start();
    Heard(e, "hilfe", 700);
    // Branch 12 appears in the status as c, its hexadecimal digit.
    EXPECT_TRUE(StatusHas("E<205>c"));
    EXPECT_TRUE(Ended("asr2/msg/asr/noout"));

    Reset();
    // Mask 2 is bit 1, so key 1 chooses this branch. With no target the project ends as above, but
    // the end reason names dtmf where the spoken word gave asr.
    auto& k = Make<tWortVerzweigungElement>({"on 4 x goto 0 2"});
    k.Start();
    Key(k, '1');
    EXPECT_TRUE(Ended("asr2/msg/dtmf/noout"));
}

TEST_F(SpeechTest, IgnoredRejectionsNeverSpendTriesAndTheEndKindLeavesAtTheFirstTimeOut) {
    auto& e = Make<tWortVerzweigungElement>(BranchLines({"error_type = 1", "maxerror = 1"}));
    e.Start();
    // With error_type 1 a rejection costs nothing: even with a single try allowed, five of them
    // leave TriesLeft at 1. The six starts are the one from Start plus one restart after each
    // rejection.
    for (int i = 0; i < 5; ++i) Heard(e, "---", 0);
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_EQ(e.TriesLeft, 1);
    EXPECT_EQ(RecognitionStarts(), 6) << "listening went on without the recogniser";

    Reset();
    // The bare "goto 3" is the element's own target, not that of a branch. With timeout_type 1 the
    // first time-out, after two ticks, leaves through it although maxerror would allow five.
    auto& t = Make<tWortVerzweigungElement>(BranchLines({"timeout_type = 1", "timeout = 2", "maxerror = 5", "goto 3"}));
    t.Start();
    Ticks(t, 2);
    EXPECT_TRUE(StatusHas("E<203>"));
    EXPECT_TRUE(HandedTo(Target(2)));
    EXPECT_FALSE(Recognising());
}

TEST_F(SpeechTest, OnLinesOutsideTheTableOrWithoutAWordAreNotTaken) {
    tWortVerzweigungElement e;
    tParseContext c;
    // Branch numbers run from 0 to 31, so 32 and -1 lie just outside on either side.
    EXPECT_FALSE(e.ParseParam({"on", "32", "x", "goto", "1"}, c));
    EXPECT_FALSE(e.ParseParam({"on", "-1", "x", "goto", "1"}, c));
    EXPECT_FALSE(e.ParseParam({"on", "5", "goto", "1"}, c));
    EXPECT_TRUE(e.ParseParam({"on", "5", "fuenf", "goto", "1"}, c));
    // The wordless form that was refused above is taken here, after branch 5 has been defined. Its
    // word becomes empty and target 3 is kept as the zero-based index 2.
    EXPECT_TRUE(e.ParseParam({"on", "5", "goto", "3"}, c));
    EXPECT_EQ(e.Words[5], "");
    EXPECT_EQ(e.GotoIndexes[5], 2);
    // An empty word that is given explicitly counts as a word, and 31 is the last usable slot.
    // Defined records the branch although its word is empty and its target is 0.
    EXPECT_TRUE(e.ParseParam({"on", "31", "", "goto", "0"}, c));
    EXPECT_TRUE(e.Defined[31]);
}

TEST_F(SpeechTest, ABranchElementWithoutWordsGoesOn) {
    // Without an "on" line there is nothing to listen for, so the element ends inside Start. Echo
    // cancelling must not be left on, although the script asks for it.
    auto& e = Make<tWortVerzweigungElement>({"echo_cancel"});
    e.Start();
    EXPECT_TRUE(Ended("asr2/start/nowords/noout"));
    EXPECT_FALSE(EchoOn());
}

// ---- Text to speech ------------------------------------------------------------------------

const std::vector<std::string> kSpeak = {"src 1", "srcexpr \"Hallo\"", "language \"German\"",
                                         "voice \"Stefan\"", "context \"Standard\"", "goto 2"};

// The extra lines go behind the defaults, so a parameter given again replaces the default: a
// second "language" line is the one the element uses.
std::vector<std::string> Speak(std::vector<std::string> more) {
    std::vector<std::string> p = kSpeak;
    p.insert(p.end(), more.begin(), more.end());
    return p;
}

struct ParamCase {
    const char* line;
    const char* error;
    const char* reason;
};

class TtsParams : public SpeechTest, public ::testing::WithParamInterface<ParamCase> {};

// Each case adds a single bad line to an otherwise valid script, so the reported error can only
// come from that line. The empty call list shows that the check comes before the library is asked
// to speak.
TEST_P(TtsParams, EveryParameterIsCheckedBeforeAnythingIsSpoken) {
    const ParamCase c = GetParam();
    auto& e = Make<tTTSElement>(Speak({c.line}));
    e.Start();
    EXPECT_EQ(ErrorName(), c.error);
    EXPECT_TRUE(StatusHas(std::string("E<66>") + c.reason)) << ::testing::PrintToString(line_->status);
    EXPECT_TRUE(Calls("ZELO32_TTS_LINE").empty());
    EXPECT_EQ(Int("QX_TTSState"), 2);  // the channel stays with the call
}

// The numeric cases sit just outside their ranges: the request test below gets through with pitch
// 9, volume 1 and pause 0, while pitch 10, volume 0 and pause 10 fail here. Names are compared
// with their case, so "german" is refused where "German" is known.
INSTANTIATE_TEST_SUITE_P(
    Table, TtsParams,
    ::testing::Values(ParamCase{"speed 0", "errWrongExpr", "<291>"}, ParamCase{"pitch 10", "errWrongExpr", "<292>"},
                      ParamCase{"volume 0", "errWrongExpr", "<293>"}, ParamCase{"pause 10", "errWrongExpr", "<294>"},
                      ParamCase{"language \"german\"", "errTextToSpeech", "<286>german"},
                      ParamCase{"voice \"Mary\"", "errTextToSpeech", "<288>Mary"},
                      ParamCase{"context \"Text\"", "errTextToSpeech", "<290>Text"},
                      ParamCase{"srcexpr Nix", "errWrongExpr", "<284>"},
                      ParamCase{"dictfile \"fehlt\" 4", "errTextToSpeech", "<301>"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// flags is the value expected as the last number of the request after lines have been added to the
// script.
struct FlagCase {
    std::vector<std::string> lines;
    uint32_t flags;
};

TEST_F(SpeechTest, TheRequestCarriesTheEngineNumbersAndFlags) {
    // The script's dictionary is the second entry of this list, which gives the 2 just before the
    // flags in the expected request.
    tables_.dictionaries = {"/x/a.dcb", dir_ + "/lex.dcb"};
    // The default is 0x22. "format 1" drops 0x02, "generate 1" drops 0x20, and "generate 2" puts
    // 0x10 in the place of 0x20, which gives 0x12.
    for (const FlagCase& c : {FlagCase{{}, 0x22}, FlagCase{{"format 1"}, 0x20}, FlagCase{{"generate 1"}, 0x2},
                              FlagCase{{"generate 2", "pause 0"}, 0x12}}) {
        Reset();
        // Calls of the previous round are dropped, as the test expects exactly one per round.
        Script([](FakeZelo32& f) { f.calls.clear(); });
        std::vector<std::string> lines = Speak({"speed 3", "pitch 9", "volume 1", "dictfile \"" + dir_ + "/lex\" 4"});
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        auto& e = Make<tTTSElement>(lines);
        e.Start();
        const auto calls = Calls("ZELO32_TTS_LINE");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].texts[0], "Hallo");
        // Only the last case has two lines, and its second one sets the pause to 0; the others
        // show the default of 5.
        const int64_t pause = c.lines.size() == 2 ? 0 : 5;
        EXPECT_EQ(calls[0].ints, (std::vector<int64_t>{1, 2, 1, 3, 9, 1, pause, 2, c.flags}));
        EXPECT_EQ(line_->CurrentElement, &e);
    }
}

TEST_F(SpeechTest, TheSpeechEndsWithItsOwnCompletionAndALibraryRefusalIsReported) {
    auto& e = Make<tTTSElement>(kSpeak);
    e.Start();
    EXPECT_TRUE(StatusHas("E<296>"));
    EXPECT_FALSE(Complete(e, 0));  // a wave's completion is not the speech's
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(Complete(e, 7));
    EXPECT_TRUE(HandedTo(Target(1)));

    Reset();
    // The library's result is shown as six hexadecimal digits, so 0xFE00 becomes $00FE00.
    Script([](FakeZelo32& f) { f.ttsLineResult = 0xFE00; });
    auto& refused = Make<tTTSElement>(kSpeak);
    refused.Start();
    EXPECT_EQ(ErrorName(), "errTextToSpeech");
    EXPECT_TRUE(StatusHas("E<66><282>: $00FE00"));
}

// The variable and the line index have to be set before Start, because the template is expanded
// there. The result goes to a file whose extension carries the index, here .t2, so lines that
// speak the same template do not overwrite each other's text.
TEST_F(SpeechTest, ATemplateIsExpandedNextToItsSourceUnderTheLinesIndex) {
    std::ofstream(dir_ + "/gruss.txt") << "Anruf von {QX_CallingNum$}.";
    EXPECT_TRUE(runtime::AsStrVar(line_->Variables.NewVar("QX_CallingNum$", 0, false))->Value.Set("0301234"));
    line_->LineIndex = 2;
    auto& e = Make<tTTSElement>({"src 0", "srcfile \"" + dir_ + "/gruss\" 4", "language \"German\"",
                                 "voice \"Anna\"", "context \"Standard\""});
    e.Start();
    const auto calls = Calls("ZELO32_TTS_LINE");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts[0], dir_ + "/gruss.t2");
    // 0x23 is the default 0x22 plus 0x01, which is not set when the text comes from an expression.
    EXPECT_EQ(calls[0].ints[8], 0x23);
    std::ifstream in(dir_ + "/gruss.t2");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(text, "Anruf von 0301234.");
}

TEST_F(SpeechTest, SpeechIntoAFileRunsOnAWorkerAndTheEngineThreadTakesItsResult) {
    // The worker posts its completion to the line's window. This target stands in for the engine
    // so that the test can wait for the event and then deliver it by hand.
    WaitingTarget target;
    line_->Window = &target;
    for (int32_t result : {0, 0x12}) {
        SCOPED_TRACE(result);
        Reset();
        Script([](FakeZelo32& f) { f.calls.clear(); });
        fake_->ttsFileResult = result;
        auto& e = Make<tTTSElement>(Speak({"stop_on_disconnect", "dst 0", "dstfile \"" + dir_ + "/out\" 3"}));
        EXPECT_FALSE(e.StopOnDisconnect);
        e.Start();
        EXPECT_TRUE(line_->ThreadActive);
        ASSERT_TRUE(target.WaitFor(256));
        const auto calls = Calls("ZELO32_TTS_FILE");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_TRUE(calls[0].texts[1].ends_with(dir_ + "/out.wav")) << calls[0].texts[1];
        EXPECT_TRUE(StatusHas("E<296> : Datei: " + calls[0].texts[1]));
        // The worker's post alone changes nothing on the line: ThreadActive is cleared and the
        // result taken over only when the element handles event 256. Result 0 leads on to the next
        // element, 0x12 is reported as $000012.
        EXPECT_TRUE(e.OnLineEvent(256));
        EXPECT_FALSE(line_->ThreadActive);
        EXPECT_EQ(line_->LastResult, result);
        if (result == 0) EXPECT_TRUE(HandedTo(Target(1)));
        else EXPECT_TRUE(StatusHas("<282>: $000012"));
    }
    // target is local to this test, so the line must not keep pointing at it.
    line_->Window = &line_->engine;
}

// The engine answers a wave file it cannot write with its own code; the operator reads which
// file and why.
TEST_F(SpeechTest, ATargetTheEngineCannotWriteIsNamedWithItsReason) {
    WaitingTarget target;
    line_->Window = &target;
    // Set before Start, since the worker may call the library as soon as it runs.
    fake_->ttsFileResult = ZELO32_ERR_NO_TTS + 2;
    auto& e = Make<tTTSElement>(Speak({"dst 0", "dstfile \"" + dir_ + "/out\" 3"}));
    e.Start();
    ASSERT_TRUE(target.WaitFor(256));
    EXPECT_TRUE(e.OnLineEvent(256));
    EXPECT_EQ(ErrorName(), "errTextToSpeech");
    // The fixture's wave folder is not there.
    EXPECT_TRUE(StatusHas("<66><1211>/snd/3/")) << line_->status.back();
    EXPECT_TRUE(StatusHas("/out.wav: Ordner ist nicht vorhanden")) << line_->status.back();
    line_->Window = &line_->engine;
}

TEST_F(SpeechTest, SpeechOnALineThatIsNotConnectedTakesNoChannel) {
    // The state is changed before Start, so the element has to refuse before it takes a channel:
    // QX_TTSState stays at 1, where a call holding a channel shows 2, and the one free slot is
    // still there.
    line_->SetLineState(lsDisconnected, "test");
    auto& e = Make<tTTSElement>(kSpeak);
    e.Start();
    EXPECT_EQ(ErrorName(), "errLineStatus");
    EXPECT_EQ(Int("QX_TTSState"), 1);
    EXPECT_EQ(speech_->freeSlots, 1);
}

TEST_F(SpeechTest, UnknownSourceOrDestinationKindsFailAsUnknownActions) {
    // The refused kind appears as the number behind "action=", so "dst 4" reads action=4.
    auto& e = Make<tTTSElement>(Speak({"dst 4"}));
    e.Start();
    EXPECT_EQ(ErrorName(), "errWrongInput");
    EXPECT_TRUE(StatusHas("E<66>action=4"));
}

// ---- Background ----------------------------------------------------------------------------

TEST_F(SpeechTest, BackgroundPassesATextPathAndAVolumeStepOfAtMostThree) {
    // A name with kind 4 gets the extension that fits its use: .txt here and for a text source,
    // .dcb for a dictionary.
    auto& e = Make<tHintergrundElement>({"file \"" + dir_ + "/musik\" 4", "volume 7", "goto 2"});
    e.Start();
    const auto calls = Calls("ZELO32_BACKGROUND");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].texts[0], dir_ + "/musik.txt");
    EXPECT_EQ(calls[0].ints[0], 0);
    // The element moves on within Start; unlike speech, it waits for no completion event.
    EXPECT_TRUE(HandedTo(Target(1)));
}

struct BackgroundCase {
    int action;
    int32_t result;
    const char* outcome;  // reason, or the error's text
};

// A library result of 10 fails with <317> for action 0 and <318> for actions 1 and 2. Action 3 is
// refused as unknown input even though the library would answer 0.
TEST_F(SpeechTest, BackgroundActionsEndOrFailAsTheyShould) {
    for (const BackgroundCase c :
         {BackgroundCase{0, 0, "background/start/0/noout"}, BackgroundCase{1, 0, "background/start/1/noout"},
          BackgroundCase{2, 0, "background/start/2/noout"}, BackgroundCase{0, 10, "<317>"},
          BackgroundCase{1, 10, "<318>"}, BackgroundCase{2, 10, "<318>"}, BackgroundCase{3, 0, "action=3"}}) {
        SCOPED_TRACE(std::to_string(c.action) + " " + std::to_string(c.result));
        Reset();
        fake_->backgroundResult = c.result;
        auto& e = Make<tHintergrundElement>({"action " + std::to_string(c.action), "file \"m\" 4"});
        e.Start();
        // End reasons start with "background", error texts with "<" or "action", so the first
        // letter tells which kind of outcome the case expects.
        if (c.outcome[0] == 'b') {
            EXPECT_TRUE(Ended(c.outcome));
        } else {
            EXPECT_EQ(ErrorName(), c.action == 3 ? "errWrongInput" : "errPlayWave");
            EXPECT_TRUE(StatusHas(std::string("E<66>") + c.outcome));
        }
    }
}

TEST_F(SpeechTest, BackgroundDoesNothingAfterTheCallerHungUp) {
    // Set before Start: action 1 would otherwise reach the library, as the table above shows.
    line_->HungUp = true;
    auto& e = Make<tHintergrundElement>({"action 1"});
    e.Start();
    EXPECT_TRUE(Calls("ZELO32_BACKGROUND").empty());
}

}  // namespace
}  // namespace tavrix::service::testing
