// The miscellaneous element on a line over the library stand-in: parameters, the actions that
// finish in Start, the worker protocol (event 256 from the worker's own thread), waits that
// end early, printing into PDF files, text to SFF and the temporary log.
#include <QPageSize>
#include <QPrinter>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FaxImagePrint.h"
#include "tavrix/platform/Debug.h"
#include "TestSupport.h"
#include "elements_call_fixture.h"
#include "fax_tool_runner.h"
#include "sff_test_builder.h"
#include "txElementsMisc.h"

namespace tavrix::service::testing {
namespace {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Keeps the workers' completions (event 256) only; the line's own steps post as well.
class SafeTarget : public rt::MessageTarget {
public:
    // Drops everything but event 256, so the number of stored messages equals the number of worker
    // completions. The lock is needed because workers post from their own threads while the test
    // waits.
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override {
        if (id != rt::msg::ZELO32MSG || wParam != 256) return;
        std::lock_guard lock(mu_);
        posted_.push_back({id, wParam, lParam});
        cv_.notify_all();
    }
    // Counts from the start of the test, since messages are never taken out: after one completed
    // worker, the next one needs a count of 2. Gives false after 20 seconds, so a lost completion
    // fails the test instead of hanging it.
    bool WaitFor(size_t count) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 20s, [&] { return posted_.size() >= count; });
    }
    size_t Count() {
        std::lock_guard lock(mu_);
        return posted_.size();
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<rt::Message> posted_;
};

class MiscTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        // Completions now land in target_ and not in the line's engine, so a test decides itself
        // when the line gets to see them.
        line_->Window = &target_;
        // Gives each error name a number of its own, 60 to 63, so that one error cannot be taken
        // for another.
        for (const char* name : {"errConvert", "errMiscWin32", "errMisc", "errWrongLine"})
            line_->AddInt(name, next_++, true);
        line_->AddInt("QX_Line", 1, true);
        line_->AddInt("Count", 0, false);
        // Fixed is made with true as its last argument and Count with false; the checks for
        // results written to a constant rely on that difference.
        line_->AddInt("Fixed", 9, true);
    }
    void TearDown() override {
        // The sound and printer hooks are set through free functions and not on the line, so they
        // would outlast the fixture and reach the next test.
        misc::SetServerSound(nullptr);
        misc::SetPrinterFactory(nullptr);
        // Points the line back at its own engine before the base class tears down, as target_ goes
        // away with this fixture.
        line_->Window = &line_->engine;
        CallTest::TearDown();
    }
    // Puts the new element in the main project with a supporting element behind it as its
    // successor. The project keeps both; the reference stays usable when later calls add more
    // elements, as several tests do.
    tGemischtElement& Misc(const std::vector<std::string>& params) {
        auto& m = Add<tGemischtElement>(params);
        Add<tStuetzElement>();
        m.NextElement = &main_->Elements.Items(main_->Elements.Count() - 1);
        return m;
    }
    // Waits for the worker's event 256 and hands it to the element as the line would.
    void Complete(tGemischtElement& m, size_t nth = 1) {
        // nth is the number of completions expected since the test began, so a second worker in
        // the same test passes 2. A failed ASSERT leaves only this helper; the test itself runs
        // on.
        ASSERT_TRUE(target_.WaitFor(nth));
        // The event is handled on the test's thread with the script state locked, separate from
        // the worker that posted it.
        rt::ScriptStateLock lock;
        line_->HandleEvent(256);
        (void)m;
    }
    // Looks at the last element of the project, so it answers only for the element most recently
    // made with Misc.
    bool WentOn() { return line_->PendingElement == &main_->Elements.Items(main_->Elements.Count() - 1); }

    SafeTarget target_;
    rt::test::TempDir dir_;
    int next_ = 60;
};

TEST_F(MiscTest, ParameterLines) {
    auto& m = Misc({"action 1", "wait 5", "sff_delete", "multitiff", "waitforresult", "convgetvar",
                    "sffprinter = \"Laser\"", "sffprintfile = \"fax\" 1", "scinaction 3", "pages Count"});
    // The wait is given in seconds and kept as an expression in milliseconds: a plain 5 becomes
    // "5000".
    EXPECT_EQ(m.WaitTime, "5000");
    EXPECT_TRUE(m.StopOnDisconnect) << "a legacy file's wait stops on hang-up";
    EXPECT_TRUE(m.SffDelete && m.MultiTiff && m.WaitForResult && m.ConvGetVar);
    EXPECT_EQ(m.SffPrinter, "\"Laser\"");
    EXPECT_EQ(m.SffPrintFile, (rt::tFileRef{"\"fax\"", 1}));
    EXPECT_EQ(m.SoundInAction, 3);
    auto& w = Misc({"wait x+1"});
    // An expression gets brackets before the factor. With x = 2 this is (2+1)*1000 = 3000; without
    // them x+1*1000 would give 1002.
    EXPECT_EQ(w.WaitTime, "(x+1)*1000");
    EXPECT_EQ(w.TempLogLine, "QX_Line");
    // Starts from a bare element that has read no parameter lines, so the values checked below can
    // come only from CopyFrom.
    tGemischtElement copy;
    copy.CopyFrom(&m);
    EXPECT_EQ(copy.WaitTime, "5000");
    EXPECT_EQ(copy.SffPrintFile, m.SffPrintFile);
    EXPECT_EQ(copy.PagesVar, "Count");
    EXPECT_TRUE(copy.MultiTiff && copy.SffDelete);
}

TEST_F(MiscTest, TextOutputWritesTheCallLogTextStatusAndDebug) {
    auto& quiet = Misc({"action 0"});
    // The status list already has entries, so the check compares growth and not a total.
    const size_t before = line_->status.size();
    quiet.Start();
    EXPECT_TRUE(WentOn());
    EXPECT_EQ(line_->status.size(), before + 1) << "only the start line";

    auto& m = Misc({"action 0", "standard \"paid\"", "extended \"extline\"", "status \"s\"", "project \"p\""});
    m.Start();
    EXPECT_EQ(line_->CallResult, "paid");
    EXPECT_TRUE(line_->HasStatus("extline")) << Reason() << " " << line_->status.back();
    EXPECT_TRUE(line_->HasStatus("E3<1072>s"));
    EXPECT_TRUE(line_->HasStatus("E3<1073>p"));

    setenv("TAVRIX_DEBUG", "stderr", 1);
    // The sink is reset after the variable is set, to have the new target taken up, and again
    // after it is removed, so later tests do not go on writing to stderr.
    platform::resetDebugSink();
    ::testing::internal::CaptureStderr();
    Misc({"action 0", "debug \"to_the_debugger\""}).Start();
    const std::string debug = ::testing::internal::GetCapturedStderr();
    unsetenv("TAVRIX_DEBUG");
    platform::resetDebugSink();
    EXPECT_NE(debug.find("to_the_debugger"), std::string::npos) << debug;

    line_->SetProjectState(psRunning, "test");
    // The trailing plus leaves the expression incomplete. CallResult still holds "paid" from the
    // element before, so the empty value expected below shows that a failed expression clears it.
    auto& bad = Misc({"action 0", "standard nosuchvar$+"});
    bad.Start();
    EXPECT_EQ(line_->CallResult, "");
    EXPECT_EQ(Error(), "errWrongExpr");
    EXPECT_EQ(Reason(), "error/<272>nosuchvar$+");
}

TEST_F(MiscTest, WaitsPassThroughTheWorker) {
    // Even a wait of zero goes through the worker: Start leaves the thread active and no element
    // pending, and only the completion moves the line on.
    auto& zero = Misc({"action 0"});
    zero.Action = 1;
    zero.WaitTime = "0";
    zero.Start();
    EXPECT_TRUE(line_->ThreadActive);
    EXPECT_EQ(line_->PendingElement, nullptr);
    Complete(zero);
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_TRUE(WentOn());
    EXPECT_TRUE(line_->HasStatus("E1<274>0"));

    // A negative wait starts no worker and goes on straight from Start. The count stays at the
    // single completion of the zero wait.
    auto& negative = Misc({"action 1", "wait2 -5"});
    negative.Start();
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_TRUE(WentOn());
    EXPECT_EQ(target_.Count(), 1u);
}

TEST_F(MiscTest, HangUpAndStopEndALongWaitAtOnce) {
    // An hour's wait against the 20 seconds WaitFor allows: Complete can pass only if the wait was
    // really cut short.
    auto& m = Misc({"action 1", "wait 3600", "stop_on_disconnect"});
    ASSERT_TRUE(m.StopOnDisconnect);
    m.Start();
    ASSERT_TRUE(line_->ThreadActive);
    EXPECT_FALSE(m.PreviewLineEvent(2));  // the receive thread sees the caller's disconnect
    Complete(m);
    EXPECT_TRUE(WentOn());

    auto& s = Misc({"action 1", "wait 3600"});
    s.Start();
    s.PreviewLineEvent(2);  // not marked: the wait goes on
    s.Stop();
    // Stopped stays set until the completion has been handled, and the handling clears it. The 2
    // passed to Complete counts the first element's completion as well.
    EXPECT_TRUE(s.Stopped);
    Complete(s, 2);
    EXPECT_FALSE(s.Stopped);
    EXPECT_TRUE(WentOn());
}

TEST_F(MiscTest, TextToSffIsNotSupported) {
    auto& m = Misc({"action 6", "convsrcfile = \"a\" 0", "convtarfile = \"b\" 0", "resolution Count"});
    // The refusal does not come from Start but with the worker's completion, so the error can be
    // read only after Complete.
    m.Start();
    Complete(m);
    EXPECT_EQ(Error(), "errConvert");
    EXPECT_EQ(Reason(), "error/<418>$0032");
}

TEST_F(MiscTest, ChecksFailBeforeAnyWorkerStarts) {
    // Each row holds the parameter lines with the error name and reason they must give. The rows
    // cover unusable result variables, a missing snapshot file, unknown actions at both ends of
    // the range, and wrong line numbers.
    const struct {
        std::vector<std::string> params;
        std::string error, reason;
    } cases[] = {
        {{"action 4", "sffpagesfile = \"f\" 0", "pages Text$"}, "errWrongExpr", "error/<397>"},
        {{"action 4", "sffpagesfile = \"f\" 0", "pages Fixed"}, "errOverwriteConst", "error/Fixed: 10"},
        {{"action 5", "sffresfile = nix$+ 0", "resolution Count"}, "errWrongExpr", "error/<399>"},
        {{"action 8", "wavlenfile = \"w\" 0", "duration Fixed"}, "errOverwriteConst", "error/Fixed: 10"},
        {{"action 8", "wavlenfile = \"w\" 0", "duration Count", "commentvar C"}, "errWrongExpr", "error/<1061>C"},
        {{"action 11"}, "errMisc", "error/<914>"},
        {{"action 14"}, "errWrongInput", "error/action=14"},
        {{"action -1"}, "errWrongInput", "error/action=-1"},
        {{"action 10", "writetempline 2"}, "errWrongLine", "error/<748>2"},
        {{"action 13", "scline 2"}, "errWrongLine", "error/<1107>2"},
        {{"action 13", "scline 65537"}, "errWrongLine", "error/<1109>65537"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.params[0] + " " + c.params.back());
        // Every case begins in the running state with no error, so what is read below belongs to
        // this case and not to the one before.
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        auto& m = Misc(c.params);
        m.Start();
        EXPECT_FALSE(line_->ThreadActive);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Reason(), c.reason);
    }
    // Two rows ask for a wave's length and fail on their variables, which must be found out before
    // the library is called.
    EXPECT_TRUE(Requests("ZELO32_WAVEINFO").empty()) << "the library is not asked";
    EXPECT_EQ(target_.Count(), 0u);
}

TEST_F(MiscTest, SoundPortsOfTheOwnLine) {
    auto& m = Misc({"action 13", "scline 0", "scinport 5", "scoutport 70000"});
    m.Start();
    // The stand-in has no sound ports: its result is reported, after the own line was chosen.
    EXPECT_EQ(Error(), "errMiscZelo32");
    EXPECT_EQ(Reason(), "error/<1112>$0024");
    line_->SetProjectState(psEnd, "test");
    auto& idle = Misc({"action 13", "scline 1"});
    line_->SetIntValue("QX_Error", 0);
    idle.Start();
    EXPECT_EQ(Error(), "errLineStatus");
    EXPECT_EQ(Reason(), "error/<1108>1");
}

TEST_F(MiscTest, PlayingOnTheServerGoesOnAtOnce) {
    std::vector<std::string> played;
    // Stands in for the speaker: true means played, false makes the element fail with the text put
    // into the second argument.
    misc::SetServerSound([&](const std::string& path, std::string&) {
        played.push_back(path);
        return true;
    });
    auto& m = Misc({"action 9", "wavplayfile = \"ding\" 3"});
    m.Start();
    // No Complete is needed here: the element moves on within Start, without a worker.
    EXPECT_TRUE(WentOn());
    ASSERT_EQ(played.size(), 1u);
    EXPECT_NE(played[0].find("ding.wav"), std::string::npos) << played[0];

    misc::SetServerSound([](const std::string&, std::string& error) {
        error = "no device";
        return false;
    });
    line_->SetProjectState(psRunning, "test");
    auto& f = Misc({"action 9", "wavplayfile = \"ding\" 3"});
    f.Start();
    EXPECT_EQ(Error(), "errPlayWave");
    EXPECT_EQ(Reason(), "error/<421> no device");
}

TEST_F(MiscTest, KeepingAndCopyingTheTemporaryLog) {
    // No temporary log is set up yet, so the element only notes that there is nothing to keep and
    // leaves KeepExtendedLog false.
    auto& none = Misc({"action 10"});
    none.Start();
    EXPECT_TRUE(line_->HasStatus("E1<750>1"));
    EXPECT_FALSE(line_->KeepExtendedLog);

    const std::string log = dir_ / "temp0.tmp";
    // The stream is a temporary and closes at the end of this statement, so both lines are in the
    // file before the element looks at it.
    std::ofstream(log, std::ios::binary) << "line one\r\nline two\r\n";
    line_->LogTemp = true;
    line_->ExtLogFileName = log;
    auto& keep = Misc({"action 10"});
    keep.Start();
    EXPECT_TRUE(line_->KeepExtendedLog);
    EXPECT_TRUE(line_->HasStatus("E3<749>1"));

    const std::string copy = dir_ / "snap.txt";
    // Longer than the 20 bytes of the log, so a copy written over the old file without cutting it
    // would leave a tail and fail the comparison.
    std::ofstream(copy) << "old content that is longer than the log itself, to be replaced";
    auto& snap = Misc({"action 11", "snapshotfile \"" + copy + "\""});
    snap.Start();
    ASSERT_TRUE(line_->ThreadActive);
    // The engine goes on writing while the copy is made; the copy holds what was complete.
    std::ofstream(log, std::ios::binary | std::ios::app) << "line three\r\n";
    Complete(snap);
    EXPECT_TRUE(WentOn());
    // The third line was added after Start and must be missing, even if the worker read the file
    // later than that.
    EXPECT_EQ(rt::test::ReadFile(copy), "line one\r\nline two\r\n");
    EXPECT_EQ(rt::test::ReadFile(log), "line one\r\nline two\r\nline three\r\n");

    line_->SetProjectState(psRunning, "test");
    const std::string nowhere = dir_.path().string() + "/no/such/dir/x";
    auto& bad = Misc({"action 11", "snapshotfile \"" + nowhere + "\""});
    bad.Start();
    // The missing folder shows only when the worker writes the copy, so this error too arrives as
    // a completion, the second of this test.
    Complete(bad, 2);
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<1211>" + nowhere + ": Ordner ist nicht vorhanden");
}

// Printing through PDF printers that the test makes in place of the system's queues.
class MiscPrintTest : public MiscTest {
protected:
    void SetUp() override {
        MiscTest::SetUp();
        // Each print asks here for its printer and gets one that writes a PDF numbered by request:
        // job1.pdf, job2.pdf. The requested name is recorded, which shows what the element passed
        // on.
        misc::SetPrinterFactory([this](const std::string& name) {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setPageSize(QPageSize(QPageSize::A4));
            const int n = ++jobs_;
            {
                std::unique_lock lock(mu_);
                names_.push_back(name);
                if (block_) {
                    // Holds the first print until the test lets it go.
                    ++inside_;
                    cv_.notify_all();
                    // Waiting releases mu_, so the test can take the lock, look at names_ and
                    // clear block_ while this print is held.
                    cv_.wait(lock, [&] { return !block_; });
                }
            }
            p->setOutputFileName(QString::fromStdString(dir_ / ("job" + std::to_string(n) + ".pdf")));
            return p;
        });
        sfftest::Page page;
        for (int i = 0; i < 20; ++i) page.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, i))));
        fs::create_directories(dir_ / "sff");
        sfftest::Write(dir_ / "sff/fax1.sff", sfftest::Document({page, page}));
        // The folder is joined to the file name as it stands, hence the slash at its end.
        main_->FaxDirs = {(dir_ / "sff") + "/", "comsff\\"};
    }
    // Reads a job's title from pdfinfo: skips the six characters of "Title:" and the blanks after
    // it, then cuts at the line end. Gives an empty string if there is no title line.
    std::string Title(int job) {
        const auto r = faxtest::RunTool({"pdfinfo", dir_ / ("job" + std::to_string(job) + ".pdf")}, dir_ / "info.txt");
        const size_t at = r.output.find("Title:");
        if (at == std::string::npos) return {};
        const size_t b = r.output.find_first_not_of(' ', at + 6);
        return r.output.substr(b, r.output.find('\n', b) - b);
    }
    std::mutex mu_;
    std::condition_variable cv_;
    // block_, inside_ and names_ are shared with the printing thread and guarded by mu_. jobs_ is
    // atomic because the factory counts it up before taking the lock.
    bool block_ = false;
    int inside_ = 0;
    std::atomic<int> jobs_{0};
    std::vector<std::string> names_;
};

TEST_F(MiscPrintTest, WaitingPrintReportsItsResult) {
    auto& m = Misc({"action 3", "waitforresult", "sffprintfile = \"fax1\" 0", "sffprinter = \"Second\""});
    m.Start();
    ASSERT_TRUE(line_->ThreadActive);
    Complete(m);
    EXPECT_TRUE(WentOn()) << Reason();
    // The printer parameter is evaluated, so the factory gets the name without quotes, while the
    // status line below shows the expression as written.
    EXPECT_EQ(names_, std::vector<std::string>{"Second"});
    EXPECT_EQ(Title(1), "TavrixService (fax1.sff)");
    EXPECT_TRUE(line_->HasStatus("E1<279>\"Second\"<280>fax1"));

    line_->SetProjectState(psRunning, "test");
    auto& missing = Misc({"action 3", "waitforresult", "sffprintfile = \"nofax\" 0"});
    missing.Start();
    // The file is looked for by the worker, so the missing fax is reported with the second
    // completion and not from Start.
    Complete(missing, 2);
    EXPECT_EQ(Error(), "errConvert");
    EXPECT_EQ(Reason(), "error/<841>");
}

TEST_F(MiscPrintTest, PrintsRunOneAfterTheOther) {
    {
        std::lock_guard lock(mu_);
        // Must be set before the first print starts, or that print could pass the factory unheld.
        block_ = true;
    }
    auto& first = Misc({"action 3", "sffprintfile = \"fax1\" 0"});
    first.Start();
    EXPECT_TRUE(WentOn()) << "without waitforresult the element goes on at once";
    {
        std::unique_lock lock(mu_);
        // Makes sure the first print is inside the factory, and so holds the print lock, before
        // the second is started. Otherwise either could come first.
        ASSERT_TRUE(cv_.wait_for(lock, 20s, [&] { return inside_ == 1; }));
    }
    line_->SetProjectState(psRunning, "test");
    auto& second = Misc({"action 3", "waitforresult", "sffprintfile = \"fax1\" 0"});
    second.Start();
    ASSERT_TRUE(line_->ThreadActive);
    // The second print waits for the lock the first holds: its printer is not made yet.
    {
        std::lock_guard lock(mu_);
        EXPECT_EQ(names_.size(), 1u);
        block_ = false;
    }
    // Wakes the held print after block_ is cleared. The first then finishes and frees the print
    // lock, and the second can make its printer, which brings the names to two.
    cv_.notify_all();
    Complete(second);
    EXPECT_TRUE(WentOn());
    std::lock_guard lock(mu_);
    EXPECT_EQ(names_.size(), 2u);
}

}  // namespace
}  // namespace tavrix::service::testing
