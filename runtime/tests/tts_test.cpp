// Loading the text-to-speech engine and building its tables against the test stand-ins.
#include "speech_fixture.h"

namespace tavrix::runtime::test {
namespace {

class TtsTest : public SpeechFixture {
protected:
    void SetUp() override {
        SpeechFixture::SetUp();
        Map("RSMGR10.DLL", FAKE_TTS_PATH);
        // Resets the script to its defaults, because the library's data can outlive a single test.
        // Each test then changes just the values it needs before loading.
        script_ = Tts();
        ASSERT_NE(script_, nullptr);
    }
    // Counts up to the first empty name, so a gap would hide the entries behind it. The bound is
    // tested before the table is read, which lets a full row end the loop.
    size_t FilledVoices(size_t row) {
        size_t n = 0;
        while (n < kTtsMaxVoices && !TtsVoiceNames[row][n].empty()) ++n;
        return n;
    }
    size_t FilledModes(size_t row) {
        size_t n = 0;
        while (n < kTtsMaxModes && !TtsModeNames[row][n].empty()) ++n;
        return n;
    }
    FakeTtsScript* script_ = nullptr;
};

TEST_F(TtsTest, AMissingNameFallsBackToTheDefaultEngine) {
    EXPECT_EQ(LoadTtsEngine("NOSUCH.DLL"), 0);
    EXPECT_EQ(TtsHandle, 77);
    ASSERT_EQ(TtsEngines().size(), 1u);
    EXPECT_EQ(TtsEngines()[0].Name, "Engine1");
}

TEST_F(TtsTest, NeitherLibraryLoadsGivesTheFirstCode) {
    // Replaces the working mapping from SetUp with a file that does not exist, so the fallback
    // fails as well. No entry is bound then, and a call through one returns kEntryMissing.
    Map("RSMGR10.DLL", dir_ / "no-default.so");
    EXPECT_EQ(LoadTtsEngine("NOSUCH.DLL"), 126);
    EXPECT_EQ(TtsHandle, 0);
    EXPECT_EQ(TtsSelectEngine(77, 1, 0), kEntryMissing);
}

TEST_F(TtsTest, FailingInitialisationLeavesTheHandle0) {
    script_->initResult = -1;  // the engine writes its handle before it fails
    EXPECT_EQ(LoadTtsEngine("RSMGR10.DLL"), -1);
    EXPECT_EQ(TtsHandle, 0);
    EXPECT_EQ(script_->selects, 0);
    UnloadTtsEngine();
    EXPECT_EQ(script_->uninitializes, 0);  // nothing to uninitialise
}

TEST_F(TtsTest, ALibraryWithoutTtsInitializeCountsAsAFailedInitialisation) {
    // This library does load, so no fallback to the default engine takes place. The result is the
    // same -1 as for a failing initialisation, and the log line is what tells the two apart.
    Map("TTSMGR60.DLL", FAKE_TTS_LACKING_PATH);
    EXPECT_EQ(LoadTtsEngine("TTSMGR60.DLL"), -1);
    EXPECT_EQ(TtsHandle, 0);
    EXPECT_NE(LogText().find("tts: entry TtsInitialize not bound"), std::string::npos);
}

TEST_F(TtsTest, TheSecondEngineFailingToSelectKeepsTheFirstEnginesTables) {
    script_->engineCount = 2;
    script_->voiceCount = 2;
    script_->modeCount = 3;
    // The second select call fails, yet the load as a whole returns 0 and the code ends up in
    // TtsLastError. Voices are read for one engine only, and row 1 stays empty.
    script_->selectFailAt = 2;
    script_->selectFailCode = 0x1234;
    EXPECT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    EXPECT_EQ(TtsLastError, 0x1234);
    EXPECT_EQ(script_->selects, 2);
    EXPECT_EQ(script_->voiceInfos, 1);
    EXPECT_EQ(script_->wrongHandles, 0);
    EXPECT_EQ(TtsVoiceNames[0][0], "E1Voice0");
    EXPECT_EQ(TtsVoiceNames[0][1], "E1Voice1");
    EXPECT_EQ(TtsVoiceIds[0][1], 101);
    EXPECT_EQ(FilledVoices(0), 2u);
    EXPECT_EQ(TtsModeNames[0][2], "E1Mode2");
    EXPECT_EQ(TtsModeIds[0][2], 1002);
    EXPECT_EQ(FilledModes(0), 3u);
    EXPECT_EQ(FilledVoices(1), 0u);
    EXPECT_EQ(FilledModes(1), 0u);
}

TEST_F(TtsTest, RecordsAreReadAtTheirOffsets) {
    // Every byte outside the fields is 'Z' and the first names fill their fields completely.
    script_->engineCount = 2;
    script_->voiceCount = 2;
    script_->modeCount = 2;
    script_->longNames = true;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    EXPECT_EQ(TtsLastError, 0);
    const auto engines = TtsEngines();
    ASSERT_EQ(engines.size(), 2u);
    EXPECT_EQ(engines[0].Id, 1001);
    // "Engine1-" and 32 letters make 40 characters with no room for a zero, so the reader has to
    // stop at the field's width. The first voice names are also 40 long (4 + 36) and the first
    // mode names 20 (4 + 16).
    EXPECT_EQ(engines[0].Name, "Engine1-" + std::string(32, 'x'));
    EXPECT_EQ(engines[1].Id, 1002);
    EXPECT_EQ(engines[1].Name, "Engine2");
    for (size_t row = 0; row < 2; ++row) {
        const std::string e = std::to_string(row + 1);
        EXPECT_EQ(TtsVoiceNames[row][0], "E" + e + "V-" + std::string(36, 'v'));
        EXPECT_EQ(TtsVoiceIds[row][0], static_cast<int32_t>(100 * (row + 1)));
        EXPECT_EQ(TtsVoiceNames[row][1], "E" + e + "Voice1");
        EXPECT_EQ(TtsVoiceIds[row][1], static_cast<int32_t>(100 * (row + 1) + 1));
        EXPECT_EQ(TtsModeNames[row][0], "E" + e + "M-" + std::string(16, 'm'));
        EXPECT_EQ(TtsModeIds[row][0], static_cast<int32_t>(1000 * (row + 1)));
        EXPECT_EQ(TtsModeNames[row][1], "E" + e + "Mode1");
        EXPECT_EQ(FilledVoices(row), 2u);
        EXPECT_EQ(FilledModes(row), 2u);
    }
}

TEST_F(TtsTest, CountsAboveTheTablesFillExactlyTheTables) {
    script_->engineCount = 30;
    script_->voiceCount = 27;
    script_->modeCount = 40;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    EXPECT_EQ(TtsLastError, 0);
    EXPECT_EQ(TtsEngines().size(), kTtsMaxEngines);
    // Of the 30 engines offered, 25 are selected. The ids below follow from row and column: 100 *
    // 25 + 19 = 2519 for the voice and 1000 * 25 + 31 = 25031 for the mode.
    EXPECT_EQ(script_->selects, 25);
    EXPECT_EQ(script_->modeInfos, 25);
    EXPECT_EQ(TtsVoiceNames[24][19], "E25Voice19");
    EXPECT_EQ(TtsVoiceIds[24][19], 2519);
    EXPECT_EQ(TtsModeNames[24][31], "E25Mode31");
    EXPECT_EQ(TtsModeIds[24][31], 25031);
}

TEST_F(TtsTest, NegativeCountsGiveEmptyLists) {
    script_->engineCount = 1;
    script_->voiceCount = -3;
    script_->modeCount = 0;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    EXPECT_EQ(FilledVoices(0), 0u);
    EXPECT_EQ(FilledModes(0), 0u);
    script_->engineCount = -1;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    EXPECT_TRUE(TtsEngines().empty());
    // The counter spans both loads. It still shows the one selection of the first, so the load
    // with -1 engines selected nothing.
    EXPECT_EQ(script_->selects, 1);
}

TEST_F(TtsTest, UnloadKeepsTheHandleAndTheTables) {
    script_->engineCount = 1;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    // script_ stays readable after the unload because the fixture's own dlopen handle keeps the
    // library in memory.
    UnloadTtsEngine();
    EXPECT_EQ(script_->uninitializes, 1);
    EXPECT_EQ(script_->uninitializedHandle, 77);
    EXPECT_EQ(TtsHandle, 77);
    EXPECT_EQ(TtsVoiceNames[0][0], "E1Voice0");
    EXPECT_EQ(TtsEngines()[0].Name, "Engine1");
    // The entries went with the library.
    EXPECT_EQ(TtsSelectEngine(77, 1, 0), kEntryMissing);
    // A second unload must not reach the engine, although TtsHandle still holds 77. The handle's
    // value therefore does not tell whether an engine is loaded.
    UnloadTtsEngine();
    EXPECT_EQ(script_->uninitializes, 1);
}

TEST_F(TtsTest, LoadingAgainReplacesTheFirstEngine) {
    script_->engineCount = 2;
    script_->voiceCount = 3;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    script_->engineCount = 1;
    script_->voiceCount = 1;
    script_->handle = 78;
    ASSERT_EQ(LoadTtsEngine("RSMGR10.DLL"), 0);
    // The second load shuts the first engine down with its old handle, 77, before TtsHandle
    // becomes 78. The tables are cleared too: row 0 shrinks from three voices to one and row 1
    // becomes empty.
    EXPECT_EQ(script_->uninitializes, 1);
    EXPECT_EQ(script_->uninitializedHandle, 77);
    EXPECT_EQ(TtsHandle, 78);
    EXPECT_EQ(FilledVoices(0), 1u);  // nothing left of the first engine's tables
    EXPECT_EQ(FilledVoices(1), 0u);
}

}  // namespace
}  // namespace tavrix::runtime::test
