// Fax printing into real print queues: a CUPS scheduler of the test's own, on a socket in a
// temporary folder, with two queues that write to /dev/null; the second is the default. The
// service's printer choice (a named queue, else the default) and the job reaching that queue
// are checked with lpstat. Its own program: the CUPS library settles on its server at first use.
#include <gtest/gtest.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QPrinter>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "FaxImagePrint.h"
#include "fax_tool_runner.h"
#include "sff_test_builder.h"
#include "TempPath.h"

namespace tavrix::service {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kCupsd = "/usr/sbin/cupsd";

class PrintQueues : public ::testing::Test {
protected:
    // libcups takes its server once per process: the scheduler the first run starts serves every
    // repeat of the suite and ends with the program.
    static void SetUpTestSuite() {
        if (pid_ > 0 || !error_.empty()) return;
        static const struct EndsWithTheProgram {
            ~EndsWithTheProgram() {
                if (pid_ > 0) {
                    ::kill(pid_, SIGTERM);
                    ::waitpid(pid_, nullptr, 0);
                }
                if (!dir_.empty()) fs::remove_all(dir_);
            }
        } ends;
        if (!fs::exists(kCupsd)) {
            error_ = std::string(kCupsd) + " is not installed (scripts/setup.sh installs cups-daemon)";
            return;
        }
        std::string tmplPath = tavrix::testsupport::TempPath("tavrix-cups-XXXXXX");
        char* tmpl = tmplPath.data();
        dir_ = ::mkdtemp(tmpl);
        for (const char* d : {"spool", "cache", "state", "tmp", "log"}) fs::create_directories(dir_ + "/" + d);
        fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        std::ofstream(dir_ + "/cupsd.conf") << "Listen " << dir_ << "/cups.sock\nLogLevel warn\nBrowsing Off\n"
                                            << "DefaultAuthType None\n<Location />\n  Order allow,deny\n"
                                            << "  Allow all\n</Location>\n<Location /admin>\n  Order allow,deny\n"
                                            << "  Allow all\n</Location>\n<Policy default>\n  <Limit All>\n"
                                            << "    Order deny,allow\n  </Limit>\n</Policy>\n";
        std::ofstream files(dir_ + "/cups-files.conf");
        files << "ServerRoot " << dir_ << "\nRequestRoot " << dir_ << "/spool\nCacheDir " << dir_
              << "/cache\nStateDir " << dir_ << "/state\nTempDir " << dir_ << "/tmp\nErrorLog " << dir_
              << "/log/error_log\nAccessLog " << dir_ << "/log/access_log\nPageLog " << dir_
              << "/log/page_log\nFileDevice Yes\n";
        // As root the scheduler runs its filters as lp, which must reach its folders.
        if (::geteuid() == 0) {
            if (const passwd* lp = ::getpwnam("lp")) {
                files << "User lp\nGroup lp\n";
                for (const char* d : {"spool", "cache", "state", "tmp"})
                    (void)::chown((dir_ + "/" + d).c_str(), lp->pw_uid, lp->pw_gid);
            }
        }
        files.close();
        ::setenv("CUPS_SERVER", (dir_ + "/cups.sock").c_str(), 1);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(kCupsd, kCupsd, "-f", "-c", (dir_ + "/cupsd.conf").c_str(), "-s",
                    (dir_ + "/cups-files.conf").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Waits for the scheduler to answer on its socket: as long as it takes on a loaded
        // machine, unless it ended.
        const auto deadline = std::chrono::steady_clock::now() + 120s;
        while (Tool({"lpstat", "-r"}).find("is running") == std::string::npos) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                error_ = "the scheduler ended at start-up (status " + std::to_string(status) + "): " + SchedulerLog();
                return;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                error_ = "the scheduler did not answer within 120 s: " + SchedulerLog();
                return;
            }
            std::this_thread::sleep_for(25ms);
        }
        for (const char* q : {"fax1", "fax2"}) Tool({"lpadmin", "-p", q, "-E", "-v", "file:///dev/null"});
        Tool({"lpadmin", "-d", "fax2"});
        if (const std::string d = Tool({"lpstat", "-d"}); d.find("fax2") == std::string::npos)
            error_ = "the queues were not set up (lpstat -d: " + d + "): " + SchedulerLog();
        EnsurePrintApplication();
    }
    static std::string SchedulerLog() {
        std::ifstream f(dir_ + "/log/error_log");
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The scheduler is part of a machine set up by scripts/setup.sh: without it the tests fail
    // with the reason, never skip.
    void SetUp() override { ASSERT_EQ(error_, "") << "no CUPS scheduler of the test's own"; }

    static std::string Tool(const std::vector<std::string>& args) {
        const std::string out = dir_ + "/tool.txt";
        faxtest::RunTool(args, out);
        std::ifstream f(out);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // The jobs a queue has taken, finished or not.
    static int Jobs(const std::string& queue) {
        const std::string list = Tool({"lpstat", "-W", "all", "-o", queue});
        int n = 0;
        for (size_t at = list.find(queue + "-"); at != std::string::npos; at = list.find(queue + "-", at + 1)) ++n;
        return n;
    }
    std::string Fax() {
        sfftest::Page page;
        const auto line = sfftest::Coded(sfftest::Code(sfftest::Row(1728, false)));
        for (int i = 0; i < 50; ++i) page.records.push_back(line);
        const std::string file = dir_ + "/fax.sff";
        sfftest::Write(file, sfftest::Document({page}));
        return file;
    }

    static inline std::string dir_, error_;
    static inline pid_t pid_ = -1;
};

TEST_F(PrintQueues, AJobGoesToTheNamedQueueElseToTheDefaultOne) {
    const struct {
        const char* asked;
        const char* queue;
    } cases[] = {{"fax1", "fax1"}, {"", "fax2"}, {"nicht-da", "fax2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        const int before1 = Jobs("fax1"), before2 = Jobs("fax2");
        auto printer = SystemPrinter(c.asked);
        ASSERT_EQ(printer->printerName().toStdString(), c.queue);
        tFaxPrint fp(printer.get());
        fp.JobTitle = "TavrixService";
        ASSERT_TRUE(fp.LoadFile(Fax()));
        ASSERT_EQ(fp.PrintAll(), 0);
        printer.reset();  // the job is sent when the printer lets it go
        const bool toFirst = std::string(c.queue) == "fax1";
        bool arrived = false;
        for (int i = 0; i < 200 && !arrived; ++i) {
            arrived = Jobs(c.queue) == (toFirst ? before1 : before2) + 1;
            if (!arrived) std::this_thread::sleep_for(25ms);
        }
        EXPECT_TRUE(arrived) << Tool({"lpstat", "-W", "all", "-o"});
        EXPECT_EQ(Jobs(toFirst ? "fax2" : "fax1"), toFirst ? before2 : before1) << "the other queue got nothing";
    }
}

}  // namespace
}  // namespace tavrix::service
