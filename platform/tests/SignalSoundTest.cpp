#include "tavrix/platform/SignalSound.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include "TempPath.h"

namespace tavrix::platform {
namespace {

namespace fs = std::filesystem;

class SignalSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string namePath = tavrix::testsupport::TempPath("tavrix-signal-XXXXXX");
        // mkdtemp() replaces the XXXXXX in place, so it needs a writable buffer.
        char* name = namePath.data();
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir_ = name;
        sound_ = dir_ + "/ring.wav";
        std::ofstream(sound_) << "RIFF";
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A stand-in player: notes its process id and the file it got, then plays "for ever".
    std::vector<std::string> Player() const {
        // With sh -c the word after the script becomes $0, so "player" fills that place and the
        // sound file arrives as $1. exec lets sleep take over the shell's process id, so the noted
        // id is the one that must end.
        return {"/bin/sh", "-c", "echo \"$$ $1\" >> '" + dir_ + "/played'; exec sleep 60", "player"};
    }
    // Waits until `count` plays were noted; the "pid file" lines so far.
    std::vector<std::pair<pid_t, std::string>> Played(size_t count) const {
        std::vector<std::pair<pid_t, std::string>> lines;
        // On a time-out the lines found so far are returned, and the caller's size check reports
        // the shortfall.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < until) {
            // The file is read from its start on each round, so lines kept from the last round
            // would count twice.
            lines.clear();
            std::ifstream in(dir_ + "/played");
            pid_t pid;
            std::string file;
            while (in >> pid >> file) lines.emplace_back(pid, file);
            if (lines.size() >= count) break;
            std::this_thread::yield();
        }
        return lines;
    }
    // Signal 0 delivers nothing and just checks that the id exists. A zombie still exists, so
    // false means the process was reaped as well.
    static bool Alive(pid_t pid) { return ::kill(pid, 0) == 0; }

    std::string dir_, sound_;
};

TEST_F(SignalSoundTest, ANewPlayEndsThePreviousPlayerAndStopEndsTheLast) {
    auto player = makeProcessSignalSound(Player());
    ASSERT_TRUE(player->play(sound_).ok());
    // The first player must have written its line before the second play() ends it; otherwise
    // Played(2) might never see two lines.
    auto played = Played(1);
    ASSERT_EQ(played.size(), 1u);
    EXPECT_EQ(played[0].second, sound_);
    ASSERT_TRUE(player->play(sound_).ok());
    played = Played(2);
    ASSERT_EQ(played.size(), 2u);
    // Reaped, not left as a zombie: the id no longer exists.
    EXPECT_FALSE(Alive(played[0].first));
    EXPECT_TRUE(Alive(played[1].first));
    player->stop();
    EXPECT_FALSE(Alive(played[1].first));
}

// A player that ignores SIGTERM is still ended (the service stops its ring on the engine thread).
TEST_F(SignalSoundTest, APlayerThatIgnoresSigtermIsEndedAllTheSame) {
    // An ignored signal stays ignored across exec, so sleep ignores SIGTERM too. The trap comes
    // before the echo: once the line is visible, the trap is in place.
    auto player = makeProcessSignalSound(
        {"/bin/sh", "-c", "trap '' TERM; echo \"$$ $1\" >> '" + dir_ + "/played'; exec sleep 3600", "player"});
    ASSERT_TRUE(player->play(sound_).ok());
    const auto played = Played(1);
    ASSERT_EQ(played.size(), 1u);
    player->stop();
    EXPECT_FALSE(Alive(played[0].first));
}

TEST_F(SignalSoundTest, FailuresAreReportedAndStartNothing) {
    auto player = makeProcessSignalSound(Player());
    const Status missing = player->play(dir_ + "/none.wav");
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("none.wav"), std::string::npos);
    // Creating the player succeeds even though the program does not exist; the error comes from
    // play().
    auto noProgram = makeSignalSound("/nonexistent/tavrix-player -q");
    EXPECT_FALSE(noProgram->play(sound_).ok());
    EXPECT_FALSE(fs::exists(dir_ + "/played"));
}

TEST_F(SignalSoundTest, AnEmptySettingIsSilent) {
    // A setting of blanks counts as empty: play() reports success and no player is started.
    for (const char* setting : {"", "   "}) {
        auto player = makeSignalSound(setting);
        EXPECT_TRUE(player->play(sound_).ok());
        player->stop();
    }
    EXPECT_FALSE(fs::exists(dir_ + "/played"));
}

}  // namespace
}  // namespace tavrix::platform
