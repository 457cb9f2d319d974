// Loading the speech-recognition engine against the test stand-ins.
#include "speech_fixture.h"

namespace tavrix::runtime::test {
namespace {

class AsrTest : public SpeechFixture {};

TEST_F(AsrTest, AMissingNameFallsBackToTheDefaultEngine) {
    Map("ASR32313.DLL", FAKE_ASR_PATH);
    EXPECT_EQ(LoadAsrEngine("NOSUCH.DLL"), 0);
    EXPECT_TRUE(AsrEngineLoaded());
    for (int i = 0; i < AsrEntryCount(); ++i)
        EXPECT_TRUE(AsrEntryAt(i).bound()) << AsrEntryAt(i).name();
    EXPECT_EQ(asrDbOpen("ASR1500 - Telephone"), 201);
    EXPECT_EQ(asrDbInstall(201, "ctx.stp", 0), 0);
    EXPECT_EQ(asrUsrRegister(201, "tavrix", 1, "ctx"), 0);
    // The failed attempt is in the running log with the loader's text.
    EXPECT_NE(LogText().find("NOSUCH.DLL"), std::string::npos) << LogText();
}

TEST_F(AsrTest, NeitherLibraryLoadsGivesTheFirstCodeAndNothingIsBound) {
    Map("ASR32313.DLL", dir_ / "no-default.so");
    Map("MINE.DLL", dir_ / "no-mine.so");
    EXPECT_EQ(LoadAsrEngine("MINE.DLL"), 126);
    EXPECT_FALSE(AsrEngineLoaded());
    EXPECT_EQ(LoadAsrEngine(""), 126);
    const std::string log = LogText();
    EXPECT_NE(log.find("no-mine.so"), std::string::npos) << log;
    EXPECT_NE(log.find("no-default.so"), std::string::npos) << log;

    // An unbound entry answers instead of crashing, and names itself once.
    EXPECT_EQ(asrDbOpen("db"), kEntryMissing);
    EXPECT_LT(asrDbOpen("db"), 200);  // callers take it as an error code
    const std::string after = LogText();
    const std::string line = "asrapi: entry asrDbOpen not bound";
    const size_t at = after.find(line);
    ASSERT_NE(at, std::string::npos) << after;
    EXPECT_EQ(after.find(line, at + 1), std::string::npos) << after;
}

TEST_F(AsrTest, ASecondLoadKeepsTheFirstEngine) {
    Map("ENGINEA.DLL", FAKE_ASR_PATH);
    Map("ENGINEB.DLL", FAKE_ASR_OTHER_PATH);
    ASSERT_EQ(LoadAsrEngine("ENGINEA.DLL"), 0);
    EXPECT_EQ(LoadAsrEngine("ENGINEB.DLL"), 0);
    EXPECT_EQ(asrDbOpen("db"), 201);

    // After unloading, the entries are empty, and the other engine can be loaded.
    UnloadAsrEngine();
    EXPECT_FALSE(AsrEngineLoaded());
    EXPECT_EQ(asrDbOpen("db"), kEntryMissing);
    ASSERT_EQ(LoadAsrEngine("ENGINEB.DLL"), 0);
    EXPECT_EQ(asrDbOpen("db"), 202);
}

TEST_F(AsrTest, AnEntryTheEngineLacksAnswersWithoutCrashing) {
    Map("ENGINEB.DLL", FAKE_ASR_OTHER_PATH);
    ASSERT_EQ(LoadAsrEngine("ENGINEB.DLL"), 0);
    EXPECT_FALSE(asrUsrRegister.bound());
    EXPECT_TRUE(asrDbInstall.bound());
    EXPECT_EQ(asrUsrRegister(202, "tavrix", 1, "ctx"), kEntryMissing);
    EXPECT_NE(LogText().find("asrapi: entry asrUsrRegister not bound"), std::string::npos);

    char text[254] = {};
    uint32_t length = sizeof text;
    EXPECT_EQ(asrRecGetErrorString(0, 0, 17, text, &length), 0);
    EXPECT_STREQ(text, "fake error 17");
    FakeAsrState* state = Control<FakeAsrState>(FAKE_ASR_OTHER_PATH, "fake_asr_state");
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->id, 2);
}

}  // namespace
}  // namespace tavrix::runtime::test
