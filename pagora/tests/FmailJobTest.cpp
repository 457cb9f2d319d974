// The job's values and lines, the deferred send time, the histories and the job file pair.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <regex>

#include "FmailJob.h"
#include "SmallFileSystem.h"
#include "TestSupport.h"

using namespace tavrix;
using namespace tavrix::pagora;
namespace fs = std::filesystem;

namespace {

// Each reading of the tick is one millisecond later than the one before.
class SteppingClock final : public platform::Clock {
public:
    // The wall clock stands still. The tests tell job names apart by the tick, which comes from
    // steadyNow.
    SystemTime utcNow() const override { return SystemTime{}; }
    // The first reading is 5000 ms and the next 5001 ms, because the counter goes up after its
    // value is used. Two fresh clocks therefore give the same series of ticks.
    SteadyTime steadyNow() const override { return SteadyTime{} + std::chrono::milliseconds(5000 + ms_++); }

private:
    // Mutable because the const steadyNow counts its own calls.
    mutable std::atomic<int64_t> ms_{0};
};

// Deferred stays unset, so a test that wants the deferred line sets it itself.
FaxJob Job() {
    FaxJob j;
    j.Number = "0301234";
    j.Headline = "Firma";
    j.StationId = "+49 30 1";
    j.Retries = 4;
    j.Computer = "pc1";
    j.User = "anna";
    return j;
}

// Gives bare file names, hidden ones included. They are sorted because a directory is listed in no
// fixed order and the tests compare whole lists.
std::vector<fs::path> Files(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

// Gives each test a small fax and an empty directory in the gateway's place, into which
// WriteFaxJob puts a job as two files with one base name. clock_ supplies the ticks the names are
// made of, so a test can foresee them.
class JobFile : public ::testing::Test {
protected:
    void SetUp() override {
        fax_ = dir_ / "in.sff";
        // The 15 bytes include a NUL and a control byte, so a copy that handled the fax as text
        // would be noticed.
        runtime::test::WriteFile(fax_, std::string("Sfff\0\1fax bytes", 15));
        fs::create_directory(out_);
    }
    runtime::test::TempDir dir_;
    std::string fax_;
    fs::path out_ = dir_ / "gateway";
    SteppingClock clock_;
};

TEST_F(JobFile, PairHoldsTheFaxAndTheControlLines) {
    FaxJob job = Job();
    job.Deferred = PickerTime{2025, 12, 24, 14, 30, 0};
    // The result is the path without an extension. The tests add .ini and .sff to it themselves.
    const auto base = WriteFaxJob(out_.string(), fax_, job, clock_);
    ASSERT_TRUE(base);
    const std::string name = fs::path(*base).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("fax[0-9A-F]{8}"))) << name;
    // The whole directory is compared, so a temporary file left behind would fail here as well.
    EXPECT_EQ(Files(out_), (std::vector<fs::path>{name + ".ini", name + ".sff"}));
    EXPECT_EQ(runtime::test::ReadFile(*base + ".sff"), runtime::test::ReadFile(fax_));
    EXPECT_EQ(runtime::test::ReadFile(*base + ".ini"),
              "[faxcontrol]\r\nnumber=0301234\r\nheadline=Firma\r\nstationid=+49 30 1\r\nretries=4\r\n"
              "computer=pc1\r\nuser=anna\r\ndeferred=20251224143000\r\n");
}

TEST_F(JobFile, TakenNameGivesANewOneOnALaterTick) {
    SteppingClock again;  // starts at the same tick as clock_
    // Both clocks start at the same tick, so the second job meets the first one's name and has to
    // go on to a later tick. The slash added to the second directory must not matter.
    const auto first = WriteFaxJob(out_.string(), fax_, Job(), clock_);
    const auto second = WriteFaxJob(out_.string() + "/", fax_, Job(), again);
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    // Four files prove two separate pairs, however the two paths are spelled.
    EXPECT_EQ(Files(out_).size(), 4u);
}

TEST_F(JobFile, FailuresLeaveNothingBehind) {
    EXPECT_FALSE(WriteFaxJob((out_ / "missing").string(), fax_, Job(), clock_)) << "no name can be created";
    EXPECT_FALSE(WriteFaxJob(out_.string(), dir_ / "gone.sff", Job(), clock_)) << "the copy fails";
    // Files lists hidden names too, so neither a reserved name nor a partly copied fax may remain.
    EXPECT_TRUE(Files(out_).empty());
}

// The gateway takes up names "fax" + the tick; hidden files are not its.
std::vector<fs::path> Published(const fs::path& dir) {
    std::vector<fs::path> out;
    for (const fs::path& f : Files(dir))
        if (f.string().rfind("fax", 0) == 0) out.push_back(f);
    return out;
}

// Killed while the fax is copied (the file size limit's signal, as abrupt as kill -9), the
// job leaves the gateway neither a control file nor a cut fax.
TEST_F(JobFile, AKilledJobLeavesTheGatewayNothingToTakeUp) {
    // 1 MiB is four times the file size limit set in the child, so the signal arrives in the
    // middle of the copy.
    runtime::test::WriteFile(fax_, std::string(1 << 20, 'f'));
    // The job runs in a child process, so the signal ends the child and the test goes on.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_DFL);
        // SIGXFSZ normally writes a core file as well, and this limit prevents that.
        rlimit none{0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        rlimit small{256 * 1024, 256 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The call is not expected to return. If it does, the child ends normally and the parent's
        // WIFSIGNALED check fails.
        WriteFaxJob(out_.string(), fax_, Job(), clock_);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the copy was not cut";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    // A killed process cannot tidy up, so a leftover under another name is allowed here.
    // Files(out_)[0] is evaluated when the expectation fails, and then there is at least one file.
    EXPECT_TRUE(Published(out_).empty()) << Files(out_).size() << " files, the first " << Files(out_)[0];
}

// On a full disk the job fails and leaves nothing the gateway would take up.
TEST_F(JobFile, AFullDiskLeavesTheGatewayNothing) {
    testsupport::SmallFileSystem disk(256);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    runtime::test::WriteFile(fax_, std::string(512 * 1024, 'f'));
    EXPECT_FALSE(WriteFaxJob(disk.path.string(), fax_, Job(), clock_));
    EXPECT_TRUE(Published(disk.path).empty());
    // Stricter than after a kill: this job lives on after the failed write, so it must also remove
    // what the gateway would ignore.
    EXPECT_TRUE(Files(disk.path).empty());
}

TEST_F(JobFile, FiftyOneTakenNamesGiveUp) {
    // This works as long as a job reads the tick once for each name it tries. A second reading per
    // attempt would skip some of the planted names.
    SteppingClock probe;  // reads the same ticks the job will
    for (int i = 0; i < JobNameAttempts; ++i) {
        char name[32];
        // A tick of 5000, for example, gives fax00001388.ini. The control file alone is enough to
        // make a name count as taken.
        std::snprintf(name, sizeof name, "fax%08X.ini", probe.tickCount());
        runtime::test::WriteFile((out_ / name).string(), "taken");
    }
    EXPECT_FALSE(WriteFaxJob(out_.string(), fax_, Job(), clock_));
    EXPECT_EQ(Files(out_).size(), static_cast<size_t>(JobNameAttempts)) << "no copy, no further name";
    // The failed call used up 51 ticks of clock_, so this one begins right after the last planted
    // name.
    EXPECT_TRUE(WriteFaxJob(out_.string(), fax_, Job(), clock_)) << "the 52nd tick is free";
}

TEST_F(JobFile, ValuesCannotStartControlLines) {
    FaxJob job = Job();
    // Dropping the line break joins the two pieces to "anumber=666" inside the headline, so the
    // gateway sees no second number line.
    job.Headline = "a\r\nnumber=666";
    // The UTF-8 letter and the percent sign stay, while the tab at the end is dropped as a control
    // character.
    job.User = "J\xc3\xb6rg 100%\t";
    const auto base = WriteFaxJob(out_.string(), fax_, job, clock_);
    ASSERT_TRUE(base);
    const std::string ini = runtime::test::ReadFile(*base + ".ini");
    EXPECT_NE(ini.find("\r\nheadline=anumber=666\r\n"), std::string::npos) << ini;
    EXPECT_EQ(ini.find("\r\nnumber=666"), std::string::npos);
    EXPECT_NE(ini.find("\r\nuser=J\xc3\xb6rg 100%\r\n"), std::string::npos) << ini;
}

TEST(JobValues, NamesAreCut) {
    // size() counts bytes, so a name with umlauts may keep fewer letters than the limit.
    EXPECT_LE(JobComputerName().size(), 15u);
    EXPECT_LE(JobUserName().size(), 39u);
    EXPECT_FALSE(JobUserName().empty());
}

struct DeferredCase {
    const char* date;
    const char* time;
    bool ticked;
    PickerTime when;
};

TEST(Deferred, FromTheCommandLineAtTen) {
    const PickerTime now{2026, 3, 5, 10, 0, 0};
    // A time alone is ticked when it is still ahead: at ten, 1130 is ticked and 0900 is not,
    // though 09:00 is kept as the value. A date without a year takes the current one, and a date
    // without a time takes the current time. A valid date is ticked even when it has passed. Hour
    // 25, 30 February and the time 000000 give the present moment without a tick.
    const DeferredCase cases[] = {
        {"", "0900", false, {2026, 3, 5, 9, 0, 0}},
        {"1224", "0900", true, {2026, 12, 24, 9, 0, 0}},
        {"", "1130", true, {2026, 3, 5, 11, 30, 0}},
        {"", "000000", false, now},
        {"20251224", "143000", true, {2025, 12, 24, 14, 30, 0}},
        {"", "2512", false, now},
        {"0230", "", false, now},
        {"20260230", "", false, now},
        {"1224", "", true, {2026, 12, 24, 10, 0, 0}},
        {"", "", false, now},
    };
    for (const DeferredCase& c : cases) {
        const DeferredStart d = ParseDeferred(c.date, c.time, now);
        EXPECT_EQ(d.Ticked, c.ticked) << c.date << " " << c.time;
        EXPECT_EQ(d.When, c.when) << c.date << " " << c.time << " -> " << DeferredText(d.When);
    }
}

TEST(History, MovesToTheTopAndKeepsTen) {
    std::vector<std::string> h{"a", "b", "c"};
    PushHistory(h, "c");
    EXPECT_EQ(h, (std::vector<std::string>{"c", "a", "b"}));
    // An empty entry is ignored, so it neither takes a place nor moves the others.
    PushHistory(h, "");
    EXPECT_EQ(h.size(), 3u);
    // Eight new entries on top of c, a, b make eleven, so one must go. The last in the list is b.
    for (int i = 0; i < 8; ++i) PushHistory(h, "n" + std::to_string(i));
    EXPECT_EQ(h.size(), 10u);
    EXPECT_EQ(h.back(), "a") << "the oldest, b, dropped";
    EXPECT_EQ(h.front(), "n7");
}

}  // namespace
