// Binding of the telephony library against the test stand-in.
#include <regex>

#include "oisdn32_fixture.h"

namespace tavrix::runtime::test {
namespace {

// The binding's results are globals such as `ControllerCount` and `ControllerList`, so these tests
// call `Bind()` first and then read the globals together with `status_`.
class BindTest : public BindingFixture {
protected:
    // Resets `status_` to -1, a value no test expects, so a status left from an earlier call
    // cannot pass for a new one. The return value is the result code, which is separate from the
    // status.
    int32_t Bind(const std::string& trace = "", int32_t mask = 0) {
        status_ = -1;
        return BindTelephonyLibrary(trace, mask, status_);
    }
    void Controllers(std::vector<FakeZelo32Controller> list, int32_t countResult = 0) {
        std::lock_guard lock(fake_->mu);
        fake_->controllers = std::move(list);
        fake_->countResult = countResult;
    }
    std::string RunningLog() { return RunningLogFile(); }
    int32_t status_ = -1;
};

TEST_F(BindTest, MissingLibraryGivesStatus1AndTheLoaderTextInTheRunningLog) {
    UseLibrary((dir_ / "no-such-libzelo32.so"));
    EXPECT_EQ(Bind(), 126);
    EXPECT_EQ(status_, 1);
    EXPECT_FALSE(TelephonyReady);
    EXPECT_EQ(ControllerCount, 0);
    EXPECT_EQ(ControllerList.Count(), 0);
    EXPECT_EQ(Zelo32MsgId, msg::ZELO32MSG);

    const auto lines = LogLines(RunningLog());
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[[0-9A-F]{8}\] vor zelo32 loadlibrary)")));
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[[0-9A-F]{8}\] done)")));
    // The wording of the loader's message is not fixed, so only the library's name is looked for.
    EXPECT_NE(lines[2].find("no-such-libzelo32.so"), std::string::npos) << lines[2];
    // No entry was resolved, so there is no address to log and the file is not even created.
    EXPECT_FALSE(std::filesystem::exists(CrashAddressLogFile()));

    // Nothing is bound: an entry reports itself instead of crashing.
    int32_t count = 0, channels = 0;
    uint32_t caps = 0;
    EXPECT_EQ(ZELO32_GETCAPS(0, &count, &channels, &caps), ZELO32_ERR_CAPABILITY);
    EXPECT_NE(ReadFile(RunningLog()).find("ZELO32_GETCAPS"), std::string::npos);
}

TEST_F(BindTest, ControllersAreListedInOrderWithTheirChannelsAndCapabilities) {
    Controllers({{0, 2, 0x1234}, {0, 30, 0x80000009u}});
    EXPECT_EQ(Bind(), 0);
    EXPECT_EQ(status_, 0);
    EXPECT_TRUE(TelephonyReady);
    ASSERT_EQ(ControllerCount, 2);
    EXPECT_EQ(TotalBChannels, 32);
    EXPECT_EQ(ControllerList[0].Number, 1);
    EXPECT_EQ(ControllerList[0].BChannels, 2);
    EXPECT_EQ(ControllerList[0].Functions, 0x1234);
    EXPECT_FALSE(ControllerList[0].Used);
    EXPECT_EQ(ControllerList[1].Number, 2);
    EXPECT_EQ(ControllerList[1].BChannels, 30);
    // The top bit is set, so the mask is compared as unsigned.
    EXPECT_EQ(static_cast<uint32_t>(ControllerList[1].Functions), 0x80000009u);
    EXPECT_TRUE(ZELO32_REGISTER.bound());
    EXPECT_FALSE(ZELO32_HOLD.bound());  // the stand-in does not export it

    // Many entries are bound, but just these two have their addresses logged.
    const auto lines = LogLines(CrashAddressLogFile());
    ASSERT_EQ(lines.size(), 2u);
    const std::regex line(R"(\[[0-9A-F]{8}\] \d\d-\d\d-\d\d \d\d:\d\d:\d\d (ZELO32_\w+)=0x[0-9A-F]{4,})");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[1], "ZELO32_GETCAPS");
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ(m[1], "ZELO32_GETVERSION");

    // A second binding starts a fresh list and logs the two addresses again.
    EXPECT_EQ(Bind(), 0);
    // Had the second binding appended to the list, this would be 4 and the channel total 64. The
    // address log does grow, from 2 lines to 4.
    EXPECT_EQ(ControllerCount, 2);
    EXPECT_EQ(TotalBChannels, 32);
    EXPECT_EQ(LogLines(CrashAddressLogFile()).size(), 4u);
}

TEST_F(BindTest, StatusCasesOfTheControllerQuery) {
    struct Case {
        const char* what;
        int32_t countResult;
        std::vector<FakeZelo32Controller> controllers;
        int32_t result, status, count, channels;
        bool ready;
        // Channel counts of the controllers expected in the list, in order; a controller whose
        // query fails is left out.
        std::vector<int32_t> numbersOfChannels;
    };
    // In the middle case the second of three queries fails: the list keeps 2 + 30 = 32 channels,
    // the third controller moves up to Number 2, and the result is 0 because the last query
    // succeeded. Only a failing count query gives status 2 and leaves the library not ready.
    const Case cases[] = {
        {"count query fails", 9, {{0, 2, 0}}, 9, 2, 0, 0, false, {}},
        {"no controller", 0, {}, 0, 0, 0, 0, true, {}},
        {"middle controller fails", 0, {{0, 2, 1}, {0x2001, 30, 2}, {0, 30, 3}}, 0, 0, 2, 32, true,
         {2, 30}},
        // Only the last query's result is reported: Status 0 with a failing code.
        {"last controller fails", 0, {{0, 2, 1}, {0x1001, 30, 2}}, 0x1001, 0, 1, 2, true, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Controllers(c.controllers, c.countResult);
        EXPECT_EQ(Bind(), c.result);
        EXPECT_EQ(status_, c.status);
        EXPECT_EQ(TelephonyReady, c.ready);
        EXPECT_EQ(ControllerCount, c.count);
        EXPECT_EQ(TotalBChannels, c.channels);
        // Must stop the test on a mismatch, since the loop below indexes the expected channels by
        // list position.
        ASSERT_EQ(ControllerList.Count(), static_cast<int>(c.numbersOfChannels.size()));
        for (int i = 0; i < ControllerList.Count(); ++i) {
            EXPECT_EQ(ControllerList[i].Number, i + 1);
            EXPECT_EQ(ControllerList[i].BChannels, c.numbersOfChannels[static_cast<size_t>(i)]);
        }
        EXPECT_TRUE(ZELO32_CONNECT3.bound());  // the entries stay bound in every case
        // Empties the entries and globals so that the next case starts unbound.
        UnbindTelephonyLibrary();
    }
}

TEST_F(BindTest, TraceIsSwitchedOnlyWithATraceFile) {
    // A mask without a file name must not reach the library at all.
    EXPECT_EQ(Bind("", 0x1FF), 0);
    EXPECT_TRUE(Calls("ZELO32_TRACE").empty());
    EXPECT_EQ(Bind("/tmp/x/trace.txt", 0x18), 0);
    const FakeZelo32Call trace = LastCall("ZELO32_TRACE");
    EXPECT_EQ(trace.handle, 0);
    EXPECT_EQ(trace.ints, std::vector<int64_t>{0x18});
    EXPECT_EQ(trace.texts, std::vector<std::string>{"/tmp/x/trace.txt"});
    // The trace is switched before the controllers are asked for.
    std::lock_guard lock(fake_->mu);
    // Guards the subtraction below, which would wrap around with fewer than two calls.
    ASSERT_GE(fake_->calls.size(), 2u);
    // Counted from the end because the first `Bind()` left calls of its own; exactly one recorded
    // call follows the trace.
    EXPECT_EQ(fake_->calls[fake_->calls.size() - 2].name, "ZELO32_TRACE");
}

TEST_F(BindTest, UnbindingEmptiesEveryEntry) {
    ASSERT_EQ(Bind(), 0);
    int bound = 0;
    for (int i = 0; i < Zelo32EntryCount(); ++i) bound += Zelo32EntryAt(i).bound();
    EXPECT_GT(bound, 20);
    UnbindTelephonyLibrary();
    for (int i = 0; i < Zelo32EntryCount(); ++i)
        EXPECT_FALSE(Zelo32EntryAt(i).bound()) << Zelo32EntryAt(i).name();
    EXPECT_FALSE(TelephonyReady);
    EXPECT_EQ(ControllerCount, 0);
    // An emptied entry answers with the error code instead of jumping through a pointer into the
    // unbound library.
    EXPECT_EQ(ZELO32_RELEASE(0x101), ZELO32_ERR_CAPABILITY);
}

TEST_F(BindTest, EntriesAreBoundInTheirFixedOrder) {
    // Checked first because the indexes below run up to 94, the last of 95.
    ASSERT_EQ(Zelo32EntryCount(), 95);
    EXPECT_STREQ(Zelo32EntryAt(0).name(), "ZELO32_GETCAPS");
    EXPECT_STREQ(Zelo32EntryAt(1).name(), "ZELO32_GETVERSION");
    EXPECT_STREQ(Zelo32EntryAt(44).name(), "ZELO32_TRACE");
    EXPECT_STREQ(Zelo32EntryAt(94).name(), "ZELO32_CONNECT_SOUNDPORTS");
}

TEST_F(BindTest, ALibraryLackingOneExportLeavesOnlyThatEntryEmpty) {
    ASSERT_EQ(Bind(), 0);
    std::vector<std::string> boundWithAll;
    for (int i = 0; i < Zelo32EntryCount(); ++i)
        if (Zelo32EntryAt(i).bound()) boundWithAll.push_back(Zelo32EntryAt(i).name());
    UnbindTelephonyLibrary();

    UseLibrary(FAKE_ZELO32_LACKING_PATH);
    ASSERT_EQ(Bind(), 0);
    EXPECT_EQ(status_, 0);
    std::vector<std::string> boundLacking;
    for (int i = 0; i < Zelo32EntryCount(); ++i)
        if (Zelo32EntryAt(i).bound()) boundLacking.push_back(Zelo32EntryAt(i).name());
    // With this one name removed, the lists must match exactly, which also shows that the lack of
    // one export does not stop the entries after it from being bound.
    std::erase(boundWithAll, "ZELO32_SENDWAVE2");
    EXPECT_EQ(boundLacking, boundWithAll);

    // A line that uses the missing entry gets 36 and the running log names the entry, once.
    RecordingTarget target;
    // Declared after `target`, so it is destroyed first and never outlives the object it posts to.
    tOISDN line;
    ASSERT_EQ(line.Create(target, 1, "tavrix", "test"), 0);
    int32_t position = 0;
    EXPECT_EQ(line.SendWave("/tmp/a.wav", 0, position), ZELO32_ERR_CAPABILITY);
    EXPECT_EQ(line.LastResult, ZELO32_ERR_CAPABILITY);
    EXPECT_EQ(line.SendWave("/tmp/a.wav", 0, position), ZELO32_ERR_CAPABILITY);
    // Both `SendWave` calls fail alike, yet only one log line may name the entry, so a repeated
    // failure does not flood the log.
    size_t named = 0;
    for (const std::string& l : LogLines(RunningLog()))
        named += l.find("ZELO32_SENDWAVE2") != std::string::npos;
    EXPECT_EQ(named, 1u);
    line.Destroy();
}

}  // namespace
}  // namespace tavrix::runtime::test
