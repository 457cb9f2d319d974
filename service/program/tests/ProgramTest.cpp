// The service program: mode selection, record paths, the unit file, the message socket, and
// tavrix-service itself with a test NOTIFY_SOCKET (READY, STOPPING, exit) and the single
// instance.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <fstream>

#include <grpcpp/grpcpp.h>

#include "ChildFault.h"
#include "ServiceFixture.h"
#include "TestSupport.h"
#include "TavrixService.grpc.pb.h"
#include "TavrixServiceMain.h"
#include "txServelProcess.h"
#include "txTcpServer.h"

extern char** environ;

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;

struct ModeCase {
    std::vector<std::string> args;
    std::optional<bool> runAsService;
    bool underSystemd;
    tRunMode mode;
    bool readsSetting;
};

TEST(RunMode, StoredSettingAsNumberOrTextZeroOrOne) {
    using platform::RegType;
    const struct {
        std::optional<platform::RegValue> value;
        std::optional<bool> setting;
        bool error;
    } cases[] = {
        {std::nullopt, std::nullopt, false},
        {platform::RegValue{"RunAsService", RegType::Dword, std::string("\0\0\0\0", 4)}, false, false},
        {platform::RegValue{"RunAsService", RegType::Dword, std::string("\2\0\0\0", 4)}, true, false},
        {platform::RegValue{"RunAsService", RegType::Sz, "0"}, false, false},
        {platform::RegValue{"RunAsService", RegType::Sz, "1"}, true, false},
        {platform::RegValue{"RunAsService", RegType::Sz, "no"}, std::nullopt, true},
        {platform::RegValue{"RunAsService", RegType::Binary, "\1"}, std::nullopt, true},
    };
    for (const auto& c : cases) {
        std::string error;
        const std::string label = c.value ? c.value->data : "missing";
        EXPECT_EQ(RunAsServiceSetting(c.value, error), c.setting) << label;
        EXPECT_EQ(!error.empty(), c.error) << label;
        if (c.error) {
            EXPECT_NE(error.find("expected"), std::string::npos) << error;
        }
    }
}

TEST(RunMode, SelectionTable) {
    const std::vector<ModeCase> cases = {
        {{"-INSTALL"}, false, false, tRunMode::Install, false},
        {{"/install"}, std::nullopt, false, tRunMode::Install, false},
        {{"-UnInstall"}, true, false, tRunMode::Uninstall, false},
        {{"-regserver"}, false, false, tRunMode::ComServer, true},
        {{"/UNREGSERVER"}, true, false, tRunMode::ComServer, true},
        {{}, std::nullopt, false, tRunMode::Service, true},
        {{}, true, false, tRunMode::Service, true},
        {{}, false, false, tRunMode::Application, true},
        {{}, false, true, tRunMode::Service, true},
        {{"install"}, false, false, tRunMode::Application, true},  // a switch needs - or /
    };
    for (const ModeCase& c : cases) {
        bool read = false;
        const tRunMode mode = SelectRunMode(
            c.args, [&] { read = true; return c.runAsService; }, c.underSystemd);
        const std::string label = (c.args.empty() ? "" : c.args[0]) + " " +
                                  (c.runAsService ? std::to_string(*c.runAsService) : "missing");
        EXPECT_EQ(mode, c.mode) << label;
        if (!c.readsSetting) {
            EXPECT_FALSE(read) << label;
        }
    }
}

TEST(RunMode, RecordPathsGetTheirSeparator) {
    EXPECT_EQ(WithTrailingSeparator("x"), "x/");
    EXPECT_EQ(WithTrailingSeparator("x/"), "x/");
    EXPECT_EQ(WithTrailingSeparator("c:\\rec\\"), "c:\\rec\\");
    EXPECT_EQ(WithTrailingSeparator(""), "");
}

TEST(UnitFile, IsWrittenAndRemoved) {
    rt::test::TempDir dir;
    const std::string d = dir.path().string();
    ASSERT_TRUE(InstallUnit(d, "/usr/sbin/tavrix-service").ok());
    const std::string text = rt::test::ReadFile(d + "/Tavrix_Service.service");
    EXPECT_NE(text.find("Type=notify"), std::string::npos);
    EXPECT_NE(text.find("ExecStart=/usr/sbin/tavrix-service\n"), std::string::npos);
    EXPECT_NE(text.find("Description=TavrixService"), std::string::npos);
    EXPECT_NE(text.find("Restart=on-failure\n"), std::string::npos);
    // Room for every line beside the reserve, far above systemd's 1,024.
    EXPECT_NE(text.find("LimitNOFILE=11776\n"), std::string::npos);
    ASSERT_TRUE(UninstallUnit(d).ok());
    EXPECT_FALSE(fs::exists(d + "/Tavrix_Service.service"));
    EXPECT_TRUE(UninstallUnit(d).ok());  // nothing to remove
    EXPECT_FALSE(InstallUnit(d + "/missing", "x").ok());
}

// What the unit passes on from the temporary folders, which the service systemd starts never
// sees; any other folder, one that merely begins like them included, is not named.
TEST(UnitFile, NamesWhatPrivateTmpHides) {
    tUnitSettings settings;
    settings.WritablePaths = {"/tmp", "/tmp/demo/data", "/var/tmp/x/", "/tmpdata", "/srv/tavrix", "/tmp/../srv/a",
                              "/srv/../tmp/b", "/dev/shm", "/tmp/demo/data"};
    settings.Environment = {"TAVRIX_REGISTRY=/tmp/demo/registry.db", "TAVRIX_CAPI_LIB=libcapisim.so",
                            "TAVRIX_LOG=/var/log/tavrix", "TAVRIX_CAPI_LIB=/var/tmp/lib/libcapisim.so"};
    EXPECT_EQ(HiddenByPrivateTmp(settings),
              (std::vector<std::string>{"/tmp", "/tmp/demo/data", "/var/tmp/x/", "/srv/../tmp/b",
                                        "/tmp/demo/registry.db", "/var/tmp/lib/libcapisim.so"}));
}

// A stop that its deadline cuts short says so in the running log, never as a clean shut-down.
TEST(StopDeadline, AStopCutShortIsNotReportedAsAShutDown) {
    rt::test::TempDir dir;
    const char* before = std::getenv("TAVRIX_LOG");
    const std::string saved = before ? before : "";
    ::setenv("TAVRIX_LOG", dir.path().string().c_str(), 1);
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    {
        tStopDeadline deadline(std::chrono::seconds(0), [&] {
            std::lock_guard lock(mu);
            ended = true;
            cv.notify_all();
        });
        deadline.Arm();
        std::unique_lock lock(mu);
        cv.wait(lock, [&] { return ended; });
    }
    const std::string log = rt::test::ReadFile(rt::RunningLogFile());
    EXPECT_NE(log.find("stop: not ended 0 s after the stop request"), std::string::npos) << log;
    EXPECT_NE(log.find("stop: ended by the stop deadline, not shut down cleanly"), std::string::npos) << log;
    EXPECT_EQ(log.find("shut down successfully"), std::string::npos) << log;
    EXPECT_EQ(log.find("0x60000003"), std::string::npos) << log;
    if (before) ::setenv("TAVRIX_LOG", saved.c_str(), 1);
    else ::unsetenv("TAVRIX_LOG");
}

// The service manager must not record a stop its deadline cut short as a clean one; the unit
// file says so.
TEST(StopDeadlineDeathTest, AStopCutShortExitsWithAFailure) {
    // Forked, not started again: the child's log then lands in this folder, which goes with the test.
    GTEST_FLAG_SET(death_test_style, "fast");
    rt::test::TempDir dir;
    EXPECT_EXIT(
        {
            ::setenv("TAVRIX_LOG", dir.path().string().c_str(), 1);
            tStopDeadline deadline(std::chrono::seconds(0));
            deadline.Arm();
            for (;;) ::pause();
        },
        ::testing::ExitedWithCode(kStopCutShortExitCode), "");
    EXPECT_NE(kStopCutShortExitCode, 0);
    ASSERT_TRUE(InstallUnit(dir.path().string(), "/usr/sbin/tavrix-service").ok());
    EXPECT_NE(rt::test::ReadFile(dir.path().string() + "/Tavrix_Service.service")
                  .find("is cut short: the service exits with 1.\n"),
              std::string::npos);
}

TEST(MessageSocket, ParsesWhatOtherProgramsPost) {
    rt::Message m;
    ASSERT_TRUE(tMessageSocket::Parse("reload", m));
    EXPECT_EQ(m.id, rt::msg::TAVRIXMSG);
    EXPECT_EQ(m.wParam, 1u);
    ASSERT_TRUE(tMessageSocket::Parse("TAVRIXMSG 7 3", m));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.lParam, 3);
    EXPECT_FALSE(tMessageSocket::Parse("TAVRIX_SHUTDOWN", m));
    EXPECT_FALSE(tMessageSocket::Parse("TAVRIXMSG x", m));
    EXPECT_FALSE(tMessageSocket::Parse("", m));
}

// The socket on an engine loop that runs on a thread of its own; the handler may be held.
class MessageSocketOnALoop : public ::testing::Test {
protected:
    void SetUp() override {
        loop_.SetMessageHandler([this](const rt::Message& m) {
            std::unique_lock lock(mu_);
            got_.push_back(m);
            changed_.notify_all();
            changed_.wait(lock, [this] { return !held_; });
        });
        engine_ = std::thread([this] {
            loop_.AttachToCurrentThread();
            loop_.Run();
        });
        ASSERT_TRUE(socket_.Open(path_, loop_).ok());
        sender_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(sender_, 0);
        std::strcpy(to_.sun_path, path_.c_str());
    }
    void TearDown() override {
        Hold(false);
        socket_.Close();
        loop_.Quit();
        engine_.join();
        ::close(sender_);
    }
    ssize_t Send(const std::string& text, int flags = 0) {
        return ::sendto(sender_, text.data(), text.size(), flags, reinterpret_cast<sockaddr*>(&to_), sizeof to_);
    }
    void Hold(bool on) {
        std::lock_guard lock(mu_);
        held_ = on;
        changed_.notify_all();
    }
    // Waits until the handler got count messages; all it got.
    std::vector<rt::Message> Got(size_t count) {
        std::unique_lock lock(mu_);
        changed_.wait_for(lock, 60s, [&] { return got_.size() >= count; });
        return got_;
    }

    rt::test::TempDir dir_;
    const std::string path_ = dir_ / "s.sock";
    platform::ManualClock clock_;  // no deadline passes: only the engine decides
    rt::EngineLoop loop_{clock_};
    tMessageSocket socket_;
    std::thread engine_;
    int sender_ = -1;
    sockaddr_un to_{AF_UNIX, {}};
    std::mutex mu_;
    std::condition_variable changed_;
    std::vector<rt::Message> got_;
    bool held_ = false;
};

TEST_F(MessageSocketOnALoop, DeliversADatagramToTheLoop) {
    ASSERT_EQ(Send("reload"), 6);
    const auto got = Got(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].id, rt::msg::TAVRIXMSG);
    EXPECT_EQ(got[0].wParam, 1u);
    socket_.Close();
    EXPECT_FALSE(fs::exists(path_));
}

// While the engine is held, a flooding sender fills the socket and is refused there; the
// engine's queue holds no more than the one message on its way. Once the engine goes on, every
// datagram the socket took arrives, in the order sent.
TEST_F(MessageSocketOnALoop, AFloodWaitsInTheSocketAndNothingTakenIsLost) {
    Hold(true);
    ASSERT_EQ(Send("TAVRIXMSG 9 0"), 13);
    ASSERT_EQ(Got(1).size(), 1u);
    int sent = 1;
    bool refused = false;
    for (int i = 1; i < 200'000 && !refused; ++i) {
        if (Send("TAVRIXMSG 9 " + std::to_string(i), MSG_DONTWAIT) > 0) ++sent;
        else refused = errno == EAGAIN;
    }
    EXPECT_TRUE(refused) << "the socket took " << sent << " datagrams while the engine was held";
    EXPECT_LE(loop_.Pending(), 2u);
    Hold(false);
    const auto got = Got(static_cast<size_t>(sent));
    ASSERT_EQ(got.size(), static_cast<size_t>(sent));
    for (int i = 0; i < sent; ++i) EXPECT_EQ(got[static_cast<size_t>(i)].lParam, i);
}

// tavrix-service as a process, on the library stand-in.
class Program : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseFakeLibrary(1, 2);
        notifyPath_ = dir_ + "/notify.sock";
        stderr_ = dir_ + "/stderr.txt";
        notify_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, notifyPath_.c_str());
        ASSERT_EQ(::bind(notify_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            CheckReport();
        }
        ::close(notify_);
        ServiceFixture::TearDown();
    }
    // Starts the program, its standard error going to stderr_.
    void Spawn(bool withNotify) {
        if (withNotify) ::setenv("NOTIFY_SOCKET", notifyPath_.c_str(), 1);
        char* argv[] = {const_cast<char*>(TAVRIX_SERVICE_BINARY), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_EQ(::posix_spawn(&pid_, TAVRIX_SERVICE_BINARY, &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("NOTIFY_SOCKET");
    }
    std::string StdErr() const { return rt::test::ReadFile(stderr_); }
    // The exit codes are the tests' own to judge; a sanitizer report in what the program
    // wrote fails the test whatever its code.
    void CheckReport() const {
        const std::string report = tavrix::testsupport::SanitizerReport(StdErr());
        if (!report.empty()) tavrix_test_child_fault(("tavrix-service reported:\n" + report).c_str());
    }
    // tavrix-service -INSTALL writing into the test's folder; its exit code.
    int Install() {
        ::setenv("TAVRIX_UNIT_DIR", dir_.c_str(), 1);
        ::setenv("TAVRIX_SYSUSERS_DIR", dir_.c_str(), 1);
        char* argv[] = {const_cast<char*>(TAVRIX_SERVICE_BINARY), const_cast<char*>("-INSTALL"), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int spawned = ::posix_spawn(&pid_, TAVRIX_SERVICE_BINARY, &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::unsetenv("TAVRIX_UNIT_DIR");
        ::unsetenv("TAVRIX_SYSUSERS_DIR");
        return spawned == 0 ? WaitExit() : -1;
    }
    // The next notification holding text; "" on time-out.
    std::string WaitNotify(const std::string& text) {
        for (;;) {
            pollfd p{notify_, POLLIN, 0};
            if (::poll(&p, 1, 30000) <= 0) return {};
            char buf[512];
            const ssize_t n = ::recv(notify_, buf, sizeof buf, 0);
            if (n <= 0) return {};
            const std::string got(buf, static_cast<size_t>(n));
            if (got.find(text) != std::string::npos) return got;
        }
    }
    int WaitExit() {
        int status = 0;
        for (int i = 0; i < 3000; ++i) {
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                CheckReport();
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        }
        return -1;
    }
    // A program with its arguments and standard input; its exit code.
    int Run(const char* program, const std::vector<std::string>& args, const std::string& input = {}) {
        int in[2];
        if (::pipe(in) != 0) return -1;
        if (::write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return -1;
        ::close(in[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addopen(&fa, 2, stderr_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        std::vector<char*> argv{const_cast<char*>(program)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&pid_, program, &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        return spawned == 0 ? WaitExit() : -1;
    }
    // The service started until it is ready, then stopped.
    void StartAndStop() {
        Setting("countdown", "0");
        Spawn(true);
        ASSERT_NE(WaitNotify("READY=1"), "") << StdErr();
        ::kill(pid_, SIGTERM);
        EXPECT_EQ(WaitExit(), 0) << StdErr();
    }
    std::vector<std::string> Events() {
        std::vector<std::string> out;
        for (const auto& l : RunningLogLines())
            if (l.rfind("event ", 0) == 0) out.push_back(l.substr(6, 10));
        return out;
    }
    std::string notifyPath_;
    std::string stderr_;
    int notify_ = -1;
    pid_t pid_ = -1;
};

TEST_F(Program, ReportsReadyAndStopsOnSigterm) {
    Setting("countdown", "0");
    // Whatever the umask, the running log is not for every local account.
    const mode_t old = ::umask(0);
    Spawn(true);
    ::umask(old);
    ASSERT_NE(WaitNotify("READY=1"), "");
    struct stat st{};
    ASSERT_EQ(::stat(runtime::RunningLogFile().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    EXPECT_TRUE(fs::exists(run_ + "/tavrixservice.sock"));
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_NE(WaitNotify("STOPPING=1"), "");
    EXPECT_EQ(WaitExit(), 0);
    const auto lines = RunningLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "startup");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Run as service"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Service destroyed"), lines.end());
    EXPECT_EQ(Events(), (std::vector<std::string>{"0x60000001", "0x60000002", "0x60000003"}));
}

// An account with the admin role logs programs in again and again, each naming a language
// folder the service refuses and gone before the service could test it: the running log takes a
// few of the lines that causes, and says at the stop how many it left out.
TEST_F(Program, AFloodOfAdministrationLoginsWritesAFewLinesAndCountsTheRest) {
    Setting("countdown", "0");
    Spawn(true);
    ASSERT_NE(WaitNotify("READY=1"), "") << StdErr();
    auto stub = rpc::IServiceCOM::NewStub(
        grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
    constexpr int kLogins = 25;
    for (int i = 0; i < kLogins; ++i) {
        grpc::ClientContext ctx;
        ctx.set_deadline(std::chrono::system_clock::now() + 30s);
        auto stream = stub->Server_anmelden(&ctx);
        rpc::CallbackAnswer login;
        login.mutable_login()->set_servername("flood" + std::to_string(i));
        login.mutable_login()->set_serverpath("/elsewhere/");  // a language folder the service refuses
        ASSERT_TRUE(stream->Write(login));
        rpc::ServerCallbackEvent answer;
        ASSERT_TRUE(stream->Read(&answer)) << i;
        ASSERT_TRUE(answer.has_login()) << i;
        ctx.TryCancel();
        (void)stream->Finish();
    }
    ASSERT_EQ(::kill(pid_, SIGTERM), 0);
    EXPECT_EQ(WaitExit(), 0) << StdErr();
    int logins = 0, drops = 0;
    bool loginsCounted = false, dropsCounted = false;
    for (const std::string& l : RunningLogLines()) {
        logins += l.find("Try login server:flood") != std::string::npos ||
                  l.find("Login success, server:flood") != std::string::npos ||
                  l.find("language folder outside the data folder ignored") != std::string::npos;
        drops += l.find("OleSysError") != std::string::npos;
        loginsCounted = loginsCounted || l.find("administration program login lines left out of the log") != std::string::npos;
        dropsCounted = dropsCounted || l.find("dropped administration programs left out of the log") != std::string::npos;
    }
    EXPECT_GE(logins, 1);
    EXPECT_LE(logins, 10);
    EXPECT_GE(drops, 1);
    EXPECT_LE(drops, 10);
    EXPECT_TRUE(loginsCounted);
    EXPECT_TRUE(dropsCounted);
}

TEST_F(Program, SecondInstanceLeavesTheRunningOnesLogAloneAndFails) {
    const int fd = ::open((run_ + "/tavrixservice.lock").c_str(), O_RDWR | O_CREAT, 0660);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);  // the first service
    std::ofstream(runtime::RunningLogFile(), std::ios::binary) << "[00000000] the first one's line\r\n";
    Spawn(true);
    EXPECT_EQ(WaitExit(), 1);
    ::close(fd);
    EXPECT_NE(StdErr().find("another instance is running"), std::string::npos) << StdErr();
    EXPECT_EQ(RunningLogLines(), std::vector<std::string>{"the first one's line"});
    EXPECT_FALSE(fs::exists(runtime::RunningLogFile() + ".1"));
}

TEST_F(Program, ThePreviousRunsLogIsKeptOneGeneration) {
    Setting("countdown", "0");
    std::ofstream(runtime::RunningLogFile() + ".1", std::ios::binary) << "two runs ago\r\n";
    std::ofstream(runtime::RunningLogFile(), std::ios::binary) << "[00000000] before the crash\r\n";
    Spawn(true);
    ASSERT_NE(WaitNotify("READY=1"), "");
    EXPECT_EQ(rt::test::ReadFile(runtime::RunningLogFile() + ".1"), "[00000000] before the crash\r\n");
    const auto lines = RunningLogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "startup");
}

TEST_F(Program, ARunModeTextThatIsNoNumberStopsTheStartAndNamesIt) {
    ASSERT_TRUE(platform::Registry::instance()
                    .setString(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer",
                               "RunAsService", "nein")
                    .ok());
    Spawn(false);
    EXPECT_EQ(WaitExit(), 1);
    const auto lines = RunningLogLines();
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("\"nein\"") != std::string::npos; }),
              lines.end());
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Create service"), lines.end());
}

TEST_F(Program, InstallWritesTheUnitEvenInApplicationModeAndMakesNoEngine) {
    ASSERT_TRUE(platform::Registry::instance()
                    .setDword(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer",
                              "RunAsService", 0)
                    .ok());
    EXPECT_EQ(Install(), 0);
    EXPECT_TRUE(fs::exists(dir_ + "/Tavrix_Service.service"));
    const auto lines = RunningLogLines();
    EXPECT_EQ(std::find(lines.begin(), lines.end(), "Create service"), lines.end());
}

// The unit runs the service as its own user in systemd's sandbox; the folders it may write are
// those the settings name.
TEST_F(Program, InstallWritesASandboxedUnitWritingOnlyWhereTheSettingsSay) {
    RegText("SOFTWARE\\Morvane\\TavrixServer\\ini", "folder", dir_ + "/ini");
    Setting("protocol\\dir", "calls\\");
    RegText("Software\\Morvane\\Tavrix\\Drives", "D", dir_ + "/drive_d");
    ASSERT_EQ(Install(), 0);
    const std::string unit = rt::test::ReadFile(dir_ + "/Tavrix_Service.service");
    std::string data = data_;
    data.pop_back();
    for (const std::string& line :
         {std::string("User=tavrix-service"), std::string("Group=tavrix"), std::string("ProtectSystem=strict"),
          std::string("PrivateTmp=yes"), std::string("NoNewPrivileges=yes"), std::string("UMask=0027"),
          std::string("StateDirectory=tavrix-secrets tavrix-service"), std::string("StateDirectoryMode=0700"),
          std::string("LogsDirectory=tavrix"), std::string("RuntimeDirectory=tavrix"),
          "ReadWritePaths=-\"" + data + "\"", "ReadWritePaths=-\"" + dir_ + "/ini\"",
          "ReadWritePaths=-\"" + data_ + "calls\"", "ReadWritePaths=-\"" + dir_ + "/drive_d\"",
          "ReadWritePaths=-\"" + dir_ + "\"",  // the machine store's folder
          std::string("ReadWritePaths=-\"/dev/shm\"")})
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
    const std::string users = rt::test::ReadFile(dir_ + "/tavrix.conf");
    EXPECT_NE(users.find("\nu tavrix-service - "), std::string::npos) << users;
    EXPECT_NE(users.find("\nm tavrix-service tavrix\n"), std::string::npos) << users;
}

// The unit gives the service the folders and stores this -INSTALL read its settings from, and
// lets it write the log and run folders it will use.
TEST_F(Program, InstallPassesTheFoldersInEffectToTheService) {
    ASSERT_EQ(Install(), 0);
    const std::string unit = rt::test::ReadFile(dir_ + "/Tavrix_Service.service");
    for (const std::string& line :
         {"Environment=\"TAVRIX_DATA=" + data_ + "\"", "Environment=\"TAVRIX_REGISTRY=" + dir_ + "/registry.db\"",
          "Environment=\"TAVRIX_SECRETS=" + dir_ + "/secrets.db\"", "Environment=\"TAVRIX_LOG=" + log_ + "\"",
          "Environment=\"TAVRIX_RUN=" + run_ + "\"", "ReadWritePaths=-\"" + log_ + "\"",
          "ReadWritePaths=-\"" + run_ + "\""})
        EXPECT_NE(unit.find("\n" + line + "\n"), std::string::npos) << line << "\n" << unit;
}

// A folder of the settings in the temporary folder is named at -INSTALL: the unit's private
// /tmp hides it from the service systemd starts. The unit is written all the same.
TEST_F(Program, InstallWarnsOfAFolderThePrivateTmpHides) {
    const std::string hidden = "/tmp/tavrix-ini-" + std::to_string(::getpid());
    RegText("SOFTWARE\\Morvane\\TavrixServer\\ini", "folder", hidden);
    ASSERT_EQ(Install(), 0) << StdErr();
    EXPECT_TRUE(fs::exists(dir_ + "/Tavrix_Service.service"));
    const std::string err = StdErr();
    EXPECT_NE(err.find("warning: " + hidden + " lies in the temporary folder"), std::string::npos) << err;
    EXPECT_NE(err.find("PrivateTmp=yes"), std::string::npos) << err;
}

// Writing the unit is no start of the service: the log of a running one, or the one a stopped
// one left, stays as it is.
TEST_F(Program, InstallLeavesTheRunningLogAlone) {
    for (const bool running : {false, true}) {
        const int fd = ::open((run_ + "/tavrixservice.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0660);
        if (running) {
            ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
        }
        std::ofstream(runtime::RunningLogFile(), std::ios::binary) << "[00000000] the service's line\r\n";
        fs::remove(runtime::RunningLogFile() + ".1");
        EXPECT_EQ(Install(), 0) << running;
        ::close(fd);
        EXPECT_EQ(RunningLogLines(), std::vector<std::string>{"the service's line"}) << running;
        EXPECT_FALSE(fs::exists(runtime::RunningLogFile() + ".1")) << running;
    }
}

TEST(UnitFile, PassesSystemdAnalyzeVerify) {
    if (::access("/usr/bin/systemd-analyze", X_OK) != 0 && ::access("/bin/systemd-analyze", X_OK) != 0)
        GTEST_SKIP() << "systemd-analyze (Debian package systemd, scripts/setup.sh) is not installed";
    rt::test::TempDir dir;
    const std::string d = dir.path().string();
    tUnitSettings settings;
    settings.WritablePaths = {d + "/data", d + "/with space", d + "/100%", "/dev/shm"};
    settings.DeviceGroup = "dialout";
    settings.Environment = {"TAVRIX_DATA=" + d + "/with space/100%", "TAVRIX_CAPI_LIB=libcapi20.so.3"};
    ASSERT_TRUE(InstallUnit(d, TAVRIX_SERVICE_BINARY, settings, d).ok());
    const std::string command = "systemd-analyze verify '" + d + "/Tavrix_Service.service' 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
    EXPECT_EQ(::pclose(p), 0) << out;
    EXPECT_EQ(out, "") << rt::test::ReadFile(d + "/Tavrix_Service.service");
    EXPECT_NE(rt::test::ReadFile(d + "/Tavrix_Service.service").find("ReadWritePaths=-\"" + d + "/100%%\"\n"),
              std::string::npos);
}

// A store at the old default place (beside the machine store, in a folder the operators may
// change) moves once into its own folder, and the running log says so.
TEST_F(Program, AnOldDefaultSecretsStoreMovesOnceAndIsLogged) {
    const std::string from = dir_ + "/old/secrets.db", to = dir_ + "/own/secrets.db";
    ::setenv("TAVRIX_SECRETS", from.c_str(), 1);
    platform::Registry::reset();
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
    platform::Registry::reset();
    MoveOldSecretsStore(from, to);
    EXPECT_FALSE(fs::exists(from));
    struct stat st {};
    ASSERT_EQ(::stat((dir_ + "/own").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    const auto lines = RunningLogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "secrets store moved from " + from + " to " + to), lines.end());
    ::setenv("TAVRIX_SECRETS", to.c_str(), 1);
    platform::Registry::reset();
    EXPECT_EQ(platform::Registry::instance().getString(platform::RegRoot::Secrets, "Acc", "pw"), "geheim");
    MoveOldSecretsStore(from, to);  // nothing there any more: no second line
    size_t moved = 0;
    for (const std::string& l : RunningLogLines()) moved += l.rfind("secrets store moved", 0) == 0;
    EXPECT_EQ(moved, 1u);
}

mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Whichever program opens the secrets store first, the folders it makes for it (the store's and
// missing ones above) and the file let nobody but their owner in, whatever the umask.
TEST_F(Program, TheFirstOpenerMakesTheSecretsStoreOwnerOnly) {
    const std::string accounts = "SECRETS\\SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";
    const struct {
        const char* opener;  // also the name of the folder above the store's
        std::function<void()> open;
    } cases[] = {
        // No accounts yet: "no key" and exit code 1, but the store is made all the same.
        {"tool_list", [&] { EXPECT_EQ(Run(TAVRIX_REG_BINARY, {"list", accounts}), 1) << StdErr(); }},
        {"tool_set", [&] { EXPECT_EQ(Run(TAVRIX_REG_BINARY, {"set", accounts, "x", "1"}), 0) << StdErr(); }},
        {"set-account", [&] { EXPECT_EQ(Run(TAVRIX_SERVICE_BINARY, {"--set-account", "anna"}, "pw\n"), 0) << StdErr(); }},
        {"service", [&] { StartAndStop(); }},
    };
    const mode_t old = ::umask(0);
    for (const auto& c : cases) {
        const std::string above = dir_ + "/" + c.opener;
        const std::string store = above + "/vault/secrets.db";
        ::setenv("TAVRIX_SECRETS", store.c_str(), 1);
        platform::Registry::reset();
        c.open();
        EXPECT_EQ(ModeOf(above), 0700u) << c.opener;
        EXPECT_EQ(ModeOf(above + "/vault"), 0700u) << c.opener;
        EXPECT_EQ(ModeOf(store), 0600u) << c.opener;
    }
    ::umask(old);
}

// A store named by a relative path is the one below the folder the opener was started in: every
// opener finds it and ends (the walk over the folders above used to go round "." for ever).
TEST_F(Program, EveryOpenerTakesARelativeSecretsStoreFromItsFolder) {
    const std::string accounts = "SECRETS\\SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";
    const struct {
        const char* opener;
        std::function<void()> open;
    } cases[] = {
        {"tool_set", [&] { EXPECT_EQ(Run(TAVRIX_REG_BINARY, {"set", accounts, "x", "1"}), 0) << StdErr(); }},
        {"set-account", [&] { EXPECT_EQ(Run(TAVRIX_SERVICE_BINARY, {"--set-account", "anna"}, "pw\n"), 0) << StdErr(); }},
        {"service", [&] { StartAndStop(); }},
    };
    // Started in a folder like /tmp (everyone may write, sticky): one that does not end the walk.
    const std::string shared = dir_ + "/shared";
    fs::create_directories(shared);
    fs::permissions(shared, static_cast<fs::perms>(01777));
    const fs::path before = fs::current_path();
    fs::current_path(shared);
    for (const auto& c : cases) {
        const std::string relative = std::string(c.opener) + "/vault/secrets.db";
        ::setenv("TAVRIX_SECRETS", relative.c_str(), 1);
        c.open();
        EXPECT_EQ(ModeOf(shared + "/" + relative), 0600u) << c.opener;
    }
    fs::current_path(before);
}

// At its start the service makes its own store owner-only again, and leaves alone a store that
// others may move away; the running log says which and why.
TEST_F(Program, TheServiceRepairsOrRefusesASecretsStoreOthersMayChange) {
    const std::string vault = dir_ + "/vault", keep = vault + "/keep", store = keep + "/secrets.db";
    fs::create_directories(keep);
    ::setenv("TAVRIX_SECRETS", store.c_str(), 1);
    platform::Registry::reset();
    ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
    platform::Registry::reset();

    fs::permissions(keep, static_cast<fs::perms>(02770));
    fs::permissions(store, static_cast<fs::perms>(0660));
    StartAndStop();
    EXPECT_EQ(ModeOf(keep), 0700u);
    EXPECT_EQ(ModeOf(store), 0600u);
    std::string log;
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("secrets store: the folder \"" + keep + "\" let others in (mode 2770); now 0700"), std::string::npos) << log;
    EXPECT_NE(log.find("secrets store: the file \"" + store + "\" let others in (mode 0660); now 0600"), std::string::npos) << log;

    // Anyone who may write the folder above could put a store of their own in its place.
    fs::permissions(vault, static_cast<fs::perms>(0777));
    StartAndStop();
    log.clear();
    for (const auto& l : RunningLogLines()) log += l + "\n";
    EXPECT_NE(log.find("secrets store: the folder above \"" + vault + "\" (owner root (uid 0), mode 0777) may be changed "
                       "by others, who could put another store in its place; the store is not used"),
              std::string::npos)
        << log;
}

// Every program that opens the secrets store checks it the same way before it reads or writes a
// byte: another account's store, one reached through another account's folder, a folder that
// holds other files. Only the program's own store is used. (Run as root: "another account" is a
// uid no account has.)
TEST_F(Program, EveryOpenerRefusesAStoreAnotherAccountCouldChooseOrRead) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
    constexpr uid_t kOther = 4242;
    const std::string accounts = "SECRETS\\SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts";
    struct Layout {
        const char* name;
        std::function<void(const std::string& vault, const std::string& keep, const std::string& store)> make;
        std::string refused;  // "" for a store that is used; {V} {K} {S} stand for the paths
    };
    const Layout layouts[] = {
        {"another owner, owner-only",
         [](const std::string&, const std::string& keep, const std::string& store) {
             ASSERT_EQ(::chown(store.c_str(), kOther, kOther), 0);
             ASSERT_EQ(::chown(keep.c_str(), kOther, kOther), 0);
         },
         "the folder \"{K}\" (owner uid 4242, mode 0700) belongs to another account"},
        {"a folder above owned by another account",
         [](const std::string& vault, const std::string&, const std::string&) {
             ASSERT_EQ(::chown(vault.c_str(), kOther, kOther), 0);
         },
         "the folder above \"{V}\" (owner uid 4242, mode 0755) belongs to another account"},
        {"another account's 0666 store",
         [](const std::string&, const std::string&, const std::string& store) {
             ASSERT_EQ(::chown(store.c_str(), kOther, kOther), 0);
             ASSERT_EQ(::chmod(store.c_str(), 0666), 0);
         },
         "the file \"{S}\" (owner uid 4242, mode 0666) belongs to another account"},
        {"a shared folder",
         [](const std::string&, const std::string& keep, const std::string&) {
             std::ofstream(keep + "/notes.txt") << "x";
             ASSERT_EQ(::chmod(keep.c_str(), 0755), 0);
         },
         "the folder \"{K}\" (owner root (uid 0), mode 0755) may be entered by others and holds other files, so "
         "it is not made owner-only"},
        {"the program's own store", [](const std::string&, const std::string&, const std::string&) {}, ""},
    };
    int n = 0;
    struct Opener {
        const char* name;
        std::function<bool()> open;  // true: it went on as with a usable store
        bool logs;                   // the refusal goes to the running log, not to standard error
    };
    const Opener openers[] = {
        {"tavrix-reg set", [&] { return Run(TAVRIX_REG_BINARY, {"set", accounts, "x", "1"}) == 0; }, false},
        {"tavrix-service --set-account",
         [&] { return Run(TAVRIX_SERVICE_BINARY, {"--set-account", "anna"}, "pw\n") == 0; }, false},
        {"the service",
         [&] {
             StartAndStop();
             // Each case has folders of its own: a refusal of this one names them.
             const std::string vault = "\"" + dir_ + "/v" + std::to_string(n);
             for (const auto& line : RunningLogLines())
                 if ((line.find(vault + "\"") != std::string::npos || line.find(vault + "/") != std::string::npos) &&
                     line.find("the store is not used") != std::string::npos)
                     return false;
             return true;
         },
         true},
    };
    for (const Opener& o : openers) {
        for (const Layout& l : layouts) {
            const std::string vault = dir_ + "/v" + std::to_string(++n), keep = vault + "/keep";
            const std::string store = keep + "/secrets.db";
            fs::create_directories(keep);
            ASSERT_EQ(::chmod(vault.c_str(), 0755), 0);
            ASSERT_EQ(::chmod(keep.c_str(), 0700), 0);
            ::setenv("TAVRIX_SECRETS", store.c_str(), 1);
            platform::Registry::reset();
            ASSERT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
            platform::Registry::reset();
            l.make(vault, keep, store);
            const std::string before = rt::test::ReadFile(store);
            const bool went = o.open();
            const std::string where = std::string(o.name) + " / " + l.name;
            if (l.refused.empty()) {
                EXPECT_TRUE(went) << where << StdErr();
                continue;
            }
            EXPECT_FALSE(went) << where;
            EXPECT_EQ(rt::test::ReadFile(store), before) << where;
            std::string expected = l.refused;
            for (const auto& [key, value] : {std::pair<std::string, std::string>{"{V}", vault}, {"{K}", keep}, {"{S}", store}})
                for (size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, key.size(), value);
            std::string shown = StdErr();
            if (o.logs)
                for (const auto& line : RunningLogLines()) shown += line + "\n";
            EXPECT_NE(shown.find("secrets store: " + expected), std::string::npos) << where << "\n" << shown;
        }
    }
    platform::Registry::reset();
}

// The account command takes the password from standard input, never from the command line.
TEST_F(Program, SetAccountStoresASaltedHashFromStandardInput) {
    struct Case {
        std::vector<std::string> args;
        std::string input;
        int exit;
    } cases[] = {
        {{"--set-account", "anna"}, "s3cret word\n", 0},
        {{"--set-account"}, "x\n", 2},
        {{"--set-account", "bert"}, "\n", 1},
    };
    for (const Case& c : cases) {
        int in[2];
        ASSERT_EQ(::pipe(in), 0);
        ASSERT_EQ(::write(in[1], c.input.data(), c.input.size()), static_cast<ssize_t>(c.input.size()));
        ::close(in[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        std::vector<char*> argv{const_cast<char*>(TAVRIX_SERVICE_BINARY)};
        for (const std::string& a : c.args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid_, TAVRIX_SERVICE_BINARY, &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        EXPECT_EQ(WaitExit(), c.exit) << c.args.size() << " " << c.input;
    }
    EXPECT_TRUE(CheckTcpAccount("anna", "s3cret word"));
    EXPECT_FALSE(CheckTcpAccount("anna", "s3cret"));
    EXPECT_FALSE(CheckTcpAccount("bert", ""));
    const std::string stored = platform::Registry::instance()
                                   .getString(platform::RegRoot::Secrets,
                                              "SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts", "anna")
                                   .value_or("");
    EXPECT_EQ(stored.rfind("$y$", 0), 0u) << stored;
}

}  // namespace
}  // namespace tavrix::service::test
