// Event scripts of the play and record elements.
#include "elements_voice_fixture.h"
#include "RunningLog.h"
#include "TestSupport.h"

namespace tavrix::service::testing {
namespace {

using Names = std::vector<std::string>;

TEST_F(VoiceTest, PlayPutsTheFixedAnnouncementAheadOfTheListAndGoesOnAtCompletion) {
    AddList("Menu!", 3);
    auto& e = Make<tWaveOutElement>({"speech = hello 1", "wavefile = Menu! 0", "goto 2"});
    Start(e);
    ASSERT_EQ(Played().size(), 1u);
    // The folder number belongs to the source and not to the entry: hello comes from folder 1, and
    // each list entry takes the 0 given after the list's name.
    EXPECT_EQ(Played()[0], (Names{"/snd/1/hello.wav", "/snd/0/f0.wav", "/snd/0/f1.wav", "/snd/0/f2.wav"}));
    EXPECT_TRUE(StatusHas("E: hello,f0,f1,f2"));
    EXPECT_EQ(line_->CurrentElement, &e);
    // The play element has no use for keys and reports the event as not taken; the announcement
    // runs on.
    EXPECT_FALSE(e.OnLineEvent(runtime::evDTMF));
    EXPECT_TRUE(Complete(e));
    EXPECT_TRUE(HandedTo(Target(1)));
}

// With no source and no goto there is neither something to play nor somewhere to go, so the
// project ends; the reason text tells this apart from other ends.
TEST_F(VoiceTest, PlayWithNothingToPlayGoesOnOrEndsTheProject) {
    auto& e = Make<tWaveOutElement>({});
    Start(e);
    EXPECT_TRUE(Played().empty());
    EXPECT_EQ(line_->ProjectState(), psEnd);
    EXPECT_EQ(line_->ProjectStateReason(), "waveout/nowave/nout");
}

TEST_F(VoiceTest, PlayListsBeyondOneRequestFailWithTheProjectsOwnError) {
    struct Case {
        int entries;
        bool fixed;
        std::string count;
    };
    // One request holds 128 names. The first case is refused by the list's own length before any
    // name is added; in the second the 128 entries pass and the fixed announcement makes it 128 +
    // 1 = 129, which shows only when the whole list is checked.
    for (const Case& c : {Case{129, false, "129"}, Case{128, true, "129"}}) {
        SCOPED_TRACE(c.count + (c.fixed ? " with fixed" : ""));
        fake_->calls.clear();
        list_.FreeAll();
        // Clearing the variables removes the list of the round before, but also the error variable
        // and the error constant. Both must be back before Start, as the expected error is read
        // through them.
        line_->Variables.FreeAll();
        line_->AddInt("QX_Error", 0, false);
        line_->AddInt("errWrongInput", 11, true);
        AddList("Big!", c.entries);
        std::vector<std::string> params{"wavefile = Big! 0"};
        if (c.fixed) params.push_back("speech = intro 0");
        auto& e = Make<tWaveOutElement>(params);
        Start(e);
        EXPECT_TRUE(Played().empty());  // the library never sees it
        EXPECT_EQ(ErrorName(), "errWrongInput");
        EXPECT_TRUE(StatusHas("<66><858>" + c.count));
        EXPECT_EQ(line_->ProjectStateReason(), "error/<858>" + c.count);
    }
}

TEST_F(VoiceTest, PlayFailureNamesTheFailingFileAndAResultOfTenWaitsForTheDisconnect) {
    AddList("L!", 2);
    // On failure the library reports the index of the file it stopped at. Index 1 of the list f0,
    // f1 is f1, which is the name the error text must carry.
    Script([](FakeZelo32& f) { f.sendWaveResult = 28; f.sendWaveCount = 1; });
    auto& e = Make<tWaveOutElement>({"wavefile = L! 0", "goto 2"});
    Start(e);
    EXPECT_EQ(ErrorName(), "errPlayWave");
    // The library could not open it, and it is not there.
    EXPECT_TRUE(StatusHas("<66><74>: f1: ist nicht vorhanden"));
    EXPECT_EQ(line_->CurrentElement, nullptr);

    // The error of the first half is cleared so that the check for 0 below proves something about
    // the second play.
    line_->SetIntValue("QX_Error", 0);
    // A result of 10 is no play error: nothing is set, and the element stays current so that the
    // disconnect can reach it.
    Script([](FakeZelo32& f) { f.sendWaveResult = 10; });
    Start(e);
    EXPECT_EQ(Int("QX_Error"), 0);
    EXPECT_EQ(line_->CurrentElement, &e);
}

// Stop ends the playback at once but only posts a message for the rest. The fixture's engine just
// stores what is posted, so the test makes the tick itself.
TEST_F(VoiceTest, PlayStopPostsAForcedTickThatHandsOver) {
    auto& e = Make<tWaveOutElement>({"speech = a 0", "goto 3"});
    Start(e);
    e.Stop();
    EXPECT_EQ(Stops(), 1);
    ASSERT_FALSE(line_->engine.posted.empty());
    EXPECT_EQ(line_->engine.posted.back().id, runtime::msg::TAVRIXMSG);
    EXPECT_EQ(line_->engine.posted.back().wParam, 7u);
    EXPECT_TRUE(e.TimerTick());
    EXPECT_TRUE(HandedTo(Target(2)));
    // The flag must be cleared on leaving, since the same element can be started again later and
    // would otherwise still carry the old stop.
    EXPECT_FALSE(e.StopRequested);
}

// The start of an announcement read on a worker a moment ago is in memory: the next play of it
// starts in the same step. A file the worker could not read is read on the worker each time.
TEST_F(VoiceTest, PlayOfAnnouncementsReadAMomentAgoStartsWithoutItsWorker) {
    // Real files are needed here, because the worker reads the announcement from disk before the
    // library is asked to play it.
    runtime::test::TempDir dir;
    line_->waveRoot = dir.path().string();
    std::filesystem::create_directories(dir / "1");
    runtime::test::WriteFile(dir / "1/hello.wav", std::string(4096, 'x'));
    struct Case {
        std::string speech;
        bool secondWithWorker;
    };
    for (const Case& c : {Case{"speech = hello 1", false}, Case{"speech = missing 1", true}}) {
        SCOPED_TRACE(c.speech);
        fake_->calls.clear();
        auto& e = Make<tWaveOutElement>({c.speech, "goto 2"});
        // The first play needs the worker in both cases. The second tells them apart: hello is in
        // memory by then, while nothing could be kept of the missing file.
        for (const bool withWorker : {true, c.secondWithWorker}) {
            // Started directly on the element, so that the state before the worker has finished
            // can be seen: while it is active nothing has been played yet.
            e.Start();
            EXPECT_EQ(line_->ThreadActive, withWorker);
            EXPECT_EQ(Played().empty(), withWorker);
            TakeOverWorker(e);
            // Exactly one play, whether it began in Start or after the worker, so the short way
            // must not play a second time.
            ASSERT_EQ(Played().size(), 1u);
            EXPECT_TRUE(Complete(e));
            EXPECT_TRUE(HandedTo(Target(1)));
            // Without this the next round would find the play of this one and its check for an
            // empty list would fail.
            fake_->calls.clear();
        }
    }
}

TEST_F(VoiceTest, PlayOnADisconnectedLineFails) {
    // Disconnected before the start, so the element must notice it by itself; no disconnect event
    // is delivered.
    line_->SetLineState(lsDisconnected, "test");
    auto& e = Make<tWaveOutElement>({"speech = a 0"});
    Start(e);
    EXPECT_EQ(ErrorName(), "errLineStatus");
    EXPECT_TRUE(Played().empty());
}

// ---- Record --------------------------------------------------------------------------------

TEST_F(VoiceTest, RecordWithoutMaxtimeHasNoLimitAndPassesItsFlags) {
    auto& e = Make<tWaveInElement>({"wavefile = \"msg\" 1", "silence", "silence_cut", "append",
                                    "format = 1", "silence_time = 4", "goto 2"});
    Start(e);
    ASSERT_EQ(Recordings().size(), 1u);
    const FakeZelo32Call rec = Recordings()[0];
    EXPECT_EQ(rec.texts[0], "/snd/1/msg.wav");
    EXPECT_EQ(rec.ints[0], 0);               // maximum seconds
    EXPECT_EQ(rec.ints[1], 4);               // silence seconds
    // The sum is 15. Each option sets a bit of its own, so one that got lost or counted twice
    // would change the total.
    EXPECT_EQ(rec.ints[3], 1 + 4 + 8 + 2);  // flags
    EXPECT_EQ(e.Phase, 1);
    EXPECT_EQ(line_->CurrentElement, &e);
    EXPECT_TRUE(DtmfReportingOn());  // the default stop key "#"
}

TEST_F(VoiceTest, RecordEndCausesSetRecordAbortAndLength) {
    struct Case {
        int32_t result;
        int64_t abort;
        bool finishes;
    };
    // The library's result is translated to the script's cause: 26 gives 0, 39 gives 2, 42 gives
    // 3. The last does not go on to goto 2; the element waits in phase 4 for the disconnect.
    for (const Case& c : {Case{26, 0, true}, Case{39, 2, true}, Case{42, 3, false}}) {
        SCOPED_TRACE(c.result);
        // The running log is removed each time, so that a line about the file can only come from
        // the present round.
        std::filesystem::remove(runtime::RunningLogFile());
        list_.FreeAll();
        // The round before handed over and left its target pending. Cleared here, it can neither
        // satisfy nor disturb the check of this round.
        line_->PendingElement = nullptr;
        auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0", "maxtime = 20", "goto 2"});
        Start(e);
        EXPECT_EQ(Recordings().back().ints[0], 20);
        EXPECT_TRUE(Complete(e, 1, c.result, 2600));
        EXPECT_EQ(Int("QX_RecordAbort"), c.abort);
        // Milliseconds are rounded to the nearest second: 2600 gives 3 here, and 1400 gives 1 in
        // the stop key test.
        EXPECT_EQ(Int("QX_RecordLength"), 3);
        // A recording that ended as it should is nobody's business in the running log.
        const std::string log = runtime::test::ReadFile(runtime::RunningLogFile());
        EXPECT_EQ(log.find("/snd/0/m.wav"), std::string::npos) << log;
        if (c.finishes) {
            EXPECT_TRUE(HandedTo(Target(1)));
            EXPECT_FALSE(DtmfReportingOn());
        } else {
            EXPECT_EQ(e.Phase, 4);
            EXPECT_EQ(line_->CurrentElement, &e);
            // The disconnect that phase 4 waits for does the cleaning up: the line state, the
            // script's QX_LineActive and a single hang-up.
            EXPECT_TRUE(e.OnLineEvent(runtime::evDisconnect));
            EXPECT_EQ(line_->LineState(), lsDisconnected);
            EXPECT_EQ(Int("QX_LineActive"), 0);
            EXPECT_EQ(line_->hangUps, 1);
        }
    }
}

// A recording the library could not store whole (a write or its flush failed), however it
// ended: the error exit with the file and why, not the way on; the variables still tell how
// it ended and how long it was.
TEST_F(VoiceTest, ARecordingNotStoredWholeTakesTheErrorExit) {
    // Both rounds end with the same result 33 and must take the same error exit; they differ in
    // whether a stop key came first.
    for (const bool stopKey : {false, true}) {
        SCOPED_TRACE(stopKey ? "stop key" : "write error");
        line_->SetIntValue("QX_Error", 0);
        list_.FreeAll();
        line_->PendingElement = nullptr;
        auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0", "goto 2"});
        Start(e);
        if (stopKey) {
            EXPECT_TRUE(Key(e, '#'));
        }
        EXPECT_TRUE(Complete(e, 1, 33, 2600));
        // The cause noted for the stop key stays 1 even though storing failed; without a key the
        // failure is itself the cause, 4.
        EXPECT_EQ(Int("QX_RecordAbort"), stopKey ? 1 : 4);
        EXPECT_EQ(Int("QX_RecordLength"), 3);
        EXPECT_EQ(ErrorName(), "errRecWave");
        EXPECT_TRUE(StatusHas("<66><1211>m: Ordner ist nicht vorhanden"));
        EXPECT_FALSE(HandedTo(Target(1)));
        EXPECT_FALSE(DtmfReportingOn());
    }
}

TEST_F(VoiceTest, RecordStopKeyEndsWithCauseOne) {
    auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0", "dtmf = *", "dtmf_cut = 250", "goto 2"});
    Start(e);
    EXPECT_TRUE(Key(e, '5'));  // not the stop key: ignored but taken
    EXPECT_EQ(RecordStops(), 0);
    EXPECT_TRUE(Key(e, '*'));
    // Stopping is a call of the same library function as starting, so the last ZELO32_RECWAVE2
    // call is the stop, and its first number is the length to cut, 250.
    EXPECT_EQ(RecordStops(), 1);
    EXPECT_EQ(Calls("ZELO32_RECWAVE2").back().ints[0], 250);
    EXPECT_EQ(e.Phase, 3);
    EXPECT_EQ(Str("QX_RecordAbort$"), "*");
    // The result is 0, so the cause 1 checked next comes from the key noted earlier and not from
    // the library.
    EXPECT_TRUE(Complete(e, 1, 0, 1400));
    EXPECT_EQ(Int("QX_RecordAbort"), 1);
    EXPECT_EQ(Int("QX_RecordLength"), 1);
    EXPECT_TRUE(HandedTo(Target(1)));
}

TEST_F(VoiceTest, RecordAnyKeyStopsWithQuestionMark) {
    auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0", "dtmf = ?"});
    Start(e);
    EXPECT_TRUE(Key(e, 'B'));
    // The variable receives the key that was pressed, not the "?" from the script.
    EXPECT_EQ(Str("QX_RecordAbort$"), "B");
    EXPECT_EQ(e.Phase, 3);
}

TEST_F(VoiceTest, RecordWithoutStopKeyIgnoresKeys) {
    auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0", "dtmf = -"});
    Start(e);
    EXPECT_FALSE(DtmfReportingOn());
    // With "-" no key is reported or taken at all. This differs from a wrong key while a stop key
    // is set, which is taken and ignored.
    EXPECT_FALSE(Key(e, '#'));
    EXPECT_EQ(e.Phase, 1);
}

TEST_F(VoiceTest, RecordPlaysAnnouncementThenSignalThenRecords) {
    auto& e = Make<tWaveInElement>({"speech = please 0", "signal = beep 2", "wavefile = \"m\" 0"});
    Start(e);
    EXPECT_EQ(Played(), (std::vector<Names>{{"/snd/0/please.wav"}}));
    // The phases do not run in numerical order: 0 is the announcement, 2 the signal and 1 the
    // recording.
    EXPECT_EQ(e.Phase, 0);
    EXPECT_FALSE(Key(e, '#'));  // keys do not count before the recording
    EXPECT_TRUE(Recordings().empty());
    Complete(e);
    EXPECT_EQ(e.Phase, 2);
    EXPECT_EQ(Played().back(), Names{"/snd/2/beep.wav"});
    Complete(e);
    // The end of the signal only asks for the recording; its start runs on the worker, so the
    // worker has to finish before phase 1 can be seen.
    TakeOverWorker(e);
    EXPECT_EQ(e.Phase, 1);
    EXPECT_EQ(Recordings().size(), 1u);
}

TEST_F(VoiceTest, EarlyRecordStartsWithTheAnnouncementAndAKeyStopsBoth) {
    auto& e = Make<tWaveInElement>({"speech = please 0", "wavefile = \"m\" 0", "earlyrec"});
    Start(e);
    EXPECT_EQ(Recordings().size(), 1u);
    EXPECT_EQ(e.Phase, 0);
    // In phase 0 the key counts here, because the recording already runs under the announcement.
    // Both have to be stopped, one by each library call.
    EXPECT_TRUE(Key(e, '#'));
    EXPECT_EQ(e.Phase, 3);
    EXPECT_EQ(RecordStops(), 1);
    EXPECT_EQ(Stops(), 1);
}

// The library's start of a recording runs on the element's worker (its file's disk may not
// answer). A stop meanwhile asks the library nothing until the start answered: then the recording
// that began is stopped with the announcement under it, and the element leaves.
TEST_F(VoiceTest, AStopWhileTheRecordingStartsWaitsForTheStartThenEndsIt) {
    auto& e = Make<tWaveInElement>({"speech = please 0", "wavefile = \"m\" 0", "earlyrec", "goto 2"});
    // Started directly on the element, to catch it while the worker still holds the start of the
    // recording.
    e.Start();
    ASSERT_TRUE(line_->ThreadActive);
    e.Stop();
    EXPECT_EQ(RecordStops(), 0);
    EXPECT_EQ(Stops(), 0);
    // The tick that normally takes a stop must decline while the start is unanswered, as it is not
    // yet known whether there is a recording to end.
    EXPECT_FALSE(e.TimerTick());
    TakeOverWorker(e);
    EXPECT_EQ(Recordings().size(), 1u);
    EXPECT_EQ(RecordStops(), 1);
    EXPECT_EQ(Stops(), 1);
    // The hand-over comes with the worker's answer, without another tick and without waiting for a
    // completion.
    EXPECT_TRUE(HandedTo(Target(1)));
    EXPECT_FALSE(DtmfReportingOn());
}

TEST_F(VoiceTest, RecordStartFailureIsErrRecWave) {
    // 28 is the result for a file that cannot be opened, the same one PlayOne gives for a path
    // that is too long.
    Script([](FakeZelo32& f) { f.recWaveResult = 28; });
    auto& e = Make<tWaveInElement>({"wavefile = \"m\" 0"});
    Start(e);
    EXPECT_EQ(ErrorName(), "errRecWave");
    // The library could not create it: its folder is not there.
    EXPECT_TRUE(StatusHas("<66><1211>m: Ordner ist nicht vorhanden"));
    EXPECT_EQ(line_->CurrentElement, nullptr);
}

TEST_F(VoiceTest, RecordExpressionErrors) {
    struct Case {
        std::vector<std::string> params;
        std::string error;
        std::string text;
    };
    // The first two cases share a parameter but not an error: 101 is a good expression with a
    // value out of range, "((" is no expression at all.
    const std::vector<Case> cases{
        {{"wavefile = \"m\" 0", "dtmfsense = 101"}, "errWrongInput", "<836>"},
        {{"wavefile = \"m\" 0", "dtmfsense = (("}, "errWrongExpr", "<834>"},
        {{"wavefile = \"\" 0"}, "errWrongExpr", "<73>"},
        {{"wavefile = \"m\" 0", "maxtime = nosuch"}, "errWrongExpr", "<78>"},
        {{"wavefile = \"m\" 0", "speech2 = nosuch$ 0"}, "errWrongExpr", "<745>nosuch$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        list_.FreeAll();
        line_->SetIntValue("QX_Error", 0);
        auto& e = Make<tWaveInElement>(c.params);
        e.Start();
        EXPECT_EQ(ErrorName(), c.error);
        EXPECT_TRUE(StatusHas("<66>" + c.text));
        // The parameters are evaluated before the library is asked for anything, so a wrong one
        // leaves no recording behind.
        EXPECT_TRUE(Recordings().empty());
    }
}

// This test uses the real tLine, not the fixture's line. Folder numbers 0 to 2 pick from WaveDirs,
// 3 takes the name as a full path, and 4 is unknown and gives an empty name.
TEST_F(VoiceTest, WaveFileNameOfTheLine) {
    tLine line;
    tProjektObj project("p\\p.trx");
    project.WaveDirs = {"C:\\D\\p\\wave\\", "C:\\D\\p\\wavein\\", "C:\\D\\comwave\\"};
    line.Project = &project;
    EXPECT_EQ(line.WaveFileName({"hello", 0}), "C:\\D\\p\\wave\\hello.wav");
    // Another extension is replaced by .wav, not added to. In the next case the dot sits in a
    // folder name and must not be taken for the start of an extension.
    EXPECT_EQ(line.WaveFileName({"hello.al", 2}), "C:\\D\\comwave\\hello.wav");
    EXPECT_EQ(line.WaveFileName({"C:\\x.y\\rec", 3}), "C:\\x.y\\rec.wav");
    EXPECT_EQ(line.WaveFileName({"a", 4}), "");
}

}  // namespace
}  // namespace tavrix::service::testing
