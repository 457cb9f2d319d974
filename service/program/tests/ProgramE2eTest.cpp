// tavrix-service as its own process on the simulated exchange, tried as a hostile project
// author and an operator would: special files where the service writes or reads, kill -9 in
// the middle of a call, SIGTERM afterwards.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <ctime>
#include <functional>
#include <future>
#include <iterator>
#include <random>
#include <fstream>
#include <sstream>
#include <set>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <grpcpp/grpcpp.h>
#include <gtest/gtest.h>

#define TAVRIX_SERVICE_E2E 1
#include "LoopbackProcess.h"
#include "ServiceFixture.h"
#include "TavrixService.grpc.pb.h"
#include "TestSupport.h"
#include "elements_e2e_fixture.h"
#include "sff_test_builder.h"
#include "silent_postgres.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "txRecDef.h"
#include "txServiceRecords.h"

extern char** environ;

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;
using tavrix::testsupport::FreePort;

// Start, a recording of the caller until '#' (or 30 s), a hang-up.
const char* const kRecordProject = R"(voice_version='III/338'
project 'rec'

width=800
height=600


element 1 of start_type
  name='Start'
  xpos=40
  ypos=40
  goto 2
  globalvarfile=''
  callcontrolmask -1
end

element 2 of wavein_type
  name='Aufnahme'
  xpos=40
  ypos=140
  goto 3
  wavefile='"nachricht"' 0
  dtmf='#'
  maxtime='30'
end

element 3 of disconnect_type
  name='Auflegen'
  xpos=40
  ypos=240
  timeout=1
end

end_project

)";

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

class ServiceProcess : public ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        WriteProject("rec/rec.trx", WithCrLf(kRecordProject));
        fs::create_directories(data_ + "rec/wave");
        fs::create_directories(data_ + "rec/misc");
        Number(1, "100", "rec\\rec.trx", {{"waittime", "0"}, {"protocol", "1"}});
    }
    // The administration program's active start of the entry at index, on a thread of the
    // test: the line the project started on, else the refusal.
    std::future<int32_t> StartActively(int32_t index = 0, std::chrono::seconds bound = 90s) {
        return std::async(std::launch::async, [this, index, bound] {
            auto stub = rpc::IServiceCOM::NewStub(
                grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + bound);
            rpc::Starte_Aktives_ProjektRequest request;
            request.set_index(index);
            rpc::Starte_Aktives_ProjektReply reply;
            const grpc::Status st = stub->Starte_Aktives_Projekt(&ctx, request, &reply);
            return st.ok() ? reply.gestartet() : -1000 - static_cast<int32_t>(st.error_code());
        });
    }
    void TearDown() override {
        if (service_ > 0) {
            ::kill(service_, SIGKILL);
            ::waitpid(service_, nullptr, 0);
        }
        ElementsE2e::TearDown();
    }
    // The service until its line listens again.
    void StartService() {
        const size_t listens = Sim().Log(0, "LISTEN_REQ").size();
        const std::string err = dir_ + "/service-stderr.txt";
#ifdef TAVRIX_BLOCKING_CHECK_PRELOAD
        // The service finds every wait on its engine thread, declared or not.
        ::setenv("LD_PRELOAD", TAVRIX_BLOCKING_CHECK_PRELOAD, 1);
#endif
        service_ = tavrix::testsupport::SpawnWithErrorFile(TAVRIX_SERVICE_BINARY, err, true);
#ifdef TAVRIX_BLOCKING_CHECK_PRELOAD
        ::unsetenv("LD_PRELOAD");
#endif
        ASSERT_GT(service_, 0);
        ASSERT_TRUE(Eventually([&] { return Sim().Log(0, "LISTEN_REQ").size() > listens; }, 60s))
            << rt::test::ReadFile(err);
    }
    // SIGTERM; whether the service ended within the unit's stop time, cleanly (exit 0, no
    // sanitizer report: a fault fails the test with the report).
    bool StopService() {
        ::kill(service_, SIGTERM);
        int status = 0;
        const bool ended = Eventually([&] { return ::waitpid(service_, &status, WNOHANG) == service_; }, 75s);
        if (!ended) return false;
        const pid_t pid = service_;
        service_ = -1;
        return tavrix::testsupport::JudgeChild("tavrix-service", pid, status, 0, dir_ + "/service-stderr.txt");
    }
    void KillService() {
        ::kill(service_, SIGKILL);
        ::waitpid(service_, nullptr, 0);
        service_ = -1;
    }
    // A call to 100 whose caller speaks two seconds; its id once the service answered it. A
    // caller who stays silent suits a call the service may end before anyone could speak.
    int CallAndSpeak(bool speak = true) {
        const ino_t before = Inode(Recording());
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
        EXPECT_GE(call, 0) << Sim().LastReply().dump();
        if (call < 0) return call;
        EXPECT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
        // The caller speaks once this call's recording runs, in a file of its own (the exchange
        // hands the audio over at once).
        if (!speak) return call;
        EXPECT_TRUE(Eventually([&] {
            const ino_t now = Inode(Recording());
            return now != 0 && now != before;
        }, 30s));
        EXPECT_TRUE(Sim().Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 2000}}));
        return call;
    }
    std::string RunningLog() {
        std::string all;
        for (const std::string& l : RunningLogLines()) all += l + "\n";
        return all;
    }
    // The project "net": start, the element "Holen" that waits (kind "server": an HTTP get from
    // a server on port that never answers; "library": a library call that never returns;
    // "database": a PostgreSQL statement on a server on pgPort that goes silent after the
    // login, with a time-out longer than any test), a hang-up. The other elements at their
    // defaults (no time-out); the database one marked to stop on disconnect, which does not
    // reach inside the driver.
    void WriteWaitingProject(const std::string& kind, const std::string& port, int pgPort) {
        std::string start = "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n";
        std::string element;
        if (kind == "server") {
            element = "element 2 of http_type\r\n  name='Holen'\r\n  goto 3\r\n  action 4\r\n"
                      "  httpgetserver '\"http://127.0.0.1/never\"'\r\n  httpgetport '" + port + "'\r\n"
                      "  httpgetfile '\"" + data_ + "net/got.bin\"'\r\nend\r\n\r\n";
        } else if (kind == "library") {
            RegText("Software\\Morvane\\Tavrix\\Libraries", "STUCK.DLL", DLL_TESTLIB_PATH);
            element = "element 2 of dll_type\r\n  name='Holen'\r\n  goto 3\r\n  dllname='STUCK.DLL'\r\n"
                      "  function='stuck'\r\n  thread_execute\r\nend\r\n\r\n";
        } else {
            start += "  dbparams='Stumm (SQL)' 'tavrix' 'pw' '8' '127.0.0.1," + std::to_string(pgPort) + ":shop'\r\n";
            element = "element 2 of sql_type\r\n  name='Holen'\r\n  goto 3\r\n  errorgoto 3\r\n"
                      "  stop_on_disconnect\r\n  action 0\r\n  sqlcommand '\"SELECT 1\"'\r\n  timeout 600\r\n"
                      "  cmdid0 Stumm\r\nend\r\n\r\n";
        }
        WriteProject("net/net.trx", "voice_version='III/338'\r\nproject 'net'\r\n\r\n" + start + "end\r\n\r\n" +
                                        element +
                                        "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\n"
                                        "end_project\r\n\r\n");
    }
    // The file's inode, 0 when there is none.
    static ino_t Inode(const std::string& path) {
        struct stat st {};
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
    static size_t FileSize(const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<size_t>(st.st_size) : 0;
    }

public:
    std::string Recording() const { return data_ + "rec/wave/nachricht.wav"; }
    std::string TempLog() const { return data_ + "rec/misc/temp0.tmp"; }
    std::string CallLogFile() const {
        const std::time_t now = std::time(nullptr);
        std::tm t {};
        ::localtime_r(&now, &t);
        char name[32];
        std::snprintf(name, sizeof name, "SPM%02d%02d.LOG", t.tm_year % 100, t.tm_mon + 1);
        return data_ + "calllog/" + name;
    }

protected:
    pid_t service_ = -1;
};

// kill -9 while the caller is recorded: the recording reads, with a standard reader, as long
// as what was recorded; the call's extended log joins the project's at the next start, ended
// with a line that says so, and the stray file is gone.
TEST_F(ServiceProcess, AKillInTheMiddleOfACallLosesNothingWritten) {
    StartService();
    const int call = CallAndSpeak();
    ASSERT_GE(call, 0);
    // Two seconds of A-law behind the header, and the call's status lines in its log.
    ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 16000; }, 30s)) << RunningLog();
    ASSERT_TRUE(fs::exists(TempLog()));
    const std::string held = rt::test::ReadFile(TempLog());
    ASSERT_FALSE(held.empty());
    KillService();
    const double seconds = SoxSeconds(Recording());
    EXPECT_GE(seconds, 1.9) << Recording();
    EXPECT_LE(seconds, 2.1);
    (void)Sim().Hangup(call);  // the exchange may have cleared it with the killed application

    StartService();
    EXPECT_FALSE(fs::exists(TempLog()));
    const std::string joined = rt::test::ReadFile(data_ + "rec/misc/extprot.txt");
    EXPECT_EQ(joined.rfind(held, 0), 0u) << joined;
    // The closing line of a call the service did not end.
    ASSERT_GT(joined.size(), held.size());
    const std::string closing = joined.substr(held.size());
    EXPECT_EQ(closing.rfind("Anruf endete mit dem Dienst, letzter Eintrag: ", 0), 0u) << closing;
    EXPECT_NE(RunningLog().find("ended with the service added to " + data_ + "rec/misc/extprot.txt: " + TempLog()),
              std::string::npos)
        << RunningLog();
    EXPECT_TRUE(StopService());
}

// SIGTERM with two calls in progress, in either run mode (application mode ends at once, service
// mode lets the calls end first): each call leaves its call-log record.
class StopWithCalls : public ServiceProcess, public ::testing::WithParamInterface<bool> {};

TEST_P(StopWithCalls, EveryCallInProgressLeavesItsRecord) {
    const bool asService = GetParam();
    ASSERT_TRUE(platform::Registry::instance()
                    .setDword(platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer", "RunAsService",
                              asService ? 1 : 0)
                    .ok());
    Setting("controller1\\used_bchannels", "2");
    StartService();
    ASSERT_GE(CallAndSpeak(false), 0);
    ASSERT_GE(CallAndSpeak(false), 0);
    ASSERT_TRUE(Eventually([&] { return Sim().Log(0, "CONNECT_B3_ACTIVE_IND").size() >= 2; }, 30s));
    EXPECT_TRUE(StopService()) << RunningLog();
    EXPECT_NE(RunningLog().find(asService ? "Run as service" : "Run as application"), std::string::npos)
        << RunningLog();
    const std::string records = fs::exists(CallLogFile()) ? rt::test::ReadFile(CallLogFile()) : "";
    size_t calls = 0;
    for (size_t at = records.find("0301234;100;rec\\rec;"); at != std::string::npos;
         at = records.find("0301234;100;rec\\rec;", at + 1))
        ++calls;
    EXPECT_EQ(calls, 2u) << records << RunningLog();
}

INSTANTIATE_TEST_SUITE_P(RunModes, StopWithCalls, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "Service" : "Application"); });

// A call whose worker waits, on a server that accepts and never answers or in a library call
// that never returns: SIGTERM still ends the service well inside the unit's stop time, and a line
// still waiting is given up with a running-log line that names it and what it waits on.
class StuckWorker : public ServiceProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(StuckWorker, SigtermEndsTheServiceWithinTheStopTime) {
    const std::string kind = GetParam();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const std::string port = std::to_string(ntohs(a.sin_port));
    // Made by the library function once the worker runs it (the service inherits the name).
    const std::string entered = dir_ + "/stuck-entered";
    if (kind == "library") ::setenv("TAVRIX_STUCK_MARKER", entered.c_str(), 1);
    SilentAfterLogin pg;
    ASSERT_NE(pg.Port(), 0);
    WriteWaitingProject(kind, port, pg.Port());
    Number(1, "100", "net\\net.trx", {{"waittime", "0"}, {"protocol", "1"}});
    StartService();
    ::unsetenv("TAVRIX_STUCK_MARKER");
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    int held = -1;
    if (kind == "server") {
        // The request reached the server, which keeps it unanswered.
        pollfd p {server, POLLIN, 0};
        ASSERT_EQ(::poll(&p, 1, 30000), 1) << RunningLog();
        held = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC);
    } else if (kind == "database") {
        ASSERT_TRUE(Eventually([&] { return pg.LoggedIn() > 0; }, 30s)) << RunningLog();
    } else {
        ASSERT_TRUE(Eventually([&] { return fs::exists(entered); }, 30s)) << RunningLog();
    }
    const auto before = std::chrono::steady_clock::now();
    EXPECT_TRUE(StopService()) << RunningLog();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 60s);
    if (kind != "server") {
        EXPECT_NE(RunningLog().find("line 1 given up at the stop"), std::string::npos) << RunningLog();
        EXPECT_NE(RunningLog().find("Holen"), std::string::npos) << RunningLog();
    }
    if (kind == "database") {
        EXPECT_NE(RunningLog().find("line 1: its SQL thread is left behind"), std::string::npos) << RunningLog();
        // Its driver may return during the exit (the server dropping the connection then): the
        // exit handlers that would free QtSql under it are not run.
        EXPECT_NE(RunningLog().find("stop: 1 SQL threads still wait in their database drivers; the process ends "
                                    "without its exit handlers"),
                  std::string::npos)
            << RunningLog();
    }
    if (kind == "library") {
        // The function never returns: the process ends without the exit handlers running under it.
        EXPECT_NE(RunningLog().find("stop: 1 threads of given-up work still run"), std::string::npos)
            << RunningLog();
    }
    // The call's extended log was closed and joined the project's.
    EXPECT_FALSE(fs::exists(data_ + "net/misc/temp0.tmp"));
    if (held >= 0) ::close(held);
    ::close(server);
}

INSTANTIATE_TEST_SUITE_P(Waits, StuckWorker, ::testing::Values("server", "library", "database"));

// A call whose element waits on a peer that never answers (see WriteWaitingProject): once the
// caller hangs up, the line's work is given up within the bound "maxsecondsafterhangup", the
// running log says what it waited on, the line listens again and answers the next call.
class AfterTheCall : public ServiceProcess, public ::testing::WithParamInterface<const char*> {};

TEST_P(AfterTheCall, TheLineIsFreedWithinTheBoundAndAnswersTheNextCall) {
    const std::string kind = GetParam();
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(server, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(server, 4), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(server, reinterpret_cast<sockaddr*>(&a), &len), 0);
    SilentAfterLogin pg;
    ASSERT_NE(pg.Port(), 0);
    WriteWaitingProject(kind, std::to_string(ntohs(a.sin_port)), pg.Port());
    Number(1, "100", "net\\net.trx", {{"waittime", "0"}, {"protocol", "1"}});
    Setting("maxsecondsafterhangup", "2");
    StartService();
    std::vector<int> held;
    // The peer holds the call's element.
    auto reached = [&](int calls) {
        if (kind == "database") return Eventually([&] { return pg.LoggedIn() >= calls; }, 30s);
        pollfd p {server, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return false;
        held.push_back(::accept4(server, nullptr, nullptr, SOCK_CLOEXEC));
        return true;
    };
    // The line's last LISTEN_REQ asked for calls.
    auto listening = [&] {
        const auto masks = ListenMasks();
        return !masks.empty() && masks.begin()->second != 0;
    };
    for (int n = 1; n <= 2; ++n) {
        ASSERT_TRUE(Eventually(listening, 30s)) << "before call " << n << "\n" << RunningLog();
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << "call " << n << "\n" << RunningLog();
        ASSERT_TRUE(reached(n)) << RunningLog();
        ASSERT_FALSE(listening());
        ASSERT_TRUE(Sim().Hangup(call));
    }
    ASSERT_TRUE(Eventually(listening, 30s)) << RunningLog();
    const std::string log = RunningLog();
    EXPECT_NE(log.find("line 1 given up 2 s after its call ended, project net\\net.trx, still waiting on the worker "
                       "of element Holen"),
              std::string::npos)
        << log;
    EXPECT_TRUE(StopService()) << RunningLog();
    for (int c : held) ::close(c);
    ::close(server);
}

INSTANTIATE_TEST_SUITE_P(Peers, AfterTheCall, ::testing::Values("server", "database"));

// SIGTERM while the engine thread itself is held (a library call made on it, here 25 s of
// sleep): the stop request is kept until the engine takes it, and the service ends with 0.
TEST_F(ServiceProcess, AStopRequestWhileTheEngineIsHeldIsKept) {
    RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
    WriteProject("net/net.trx",
                 "voice_version='III/338'\r\nproject 'net'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Schlafen'\r\n  goto 3\r\n  dllname='LIBC.DLL'\r\n"
                 "  function='sleep'\r\n  param1='25' 0\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "net\\net.trx", {{"waittime", "0"}, {"protocol", "1"}});
    StartService();
    ExpectStall();  // the engine is held on purpose
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    // The element's first status line is written before the call into the library.
    ASSERT_TRUE(Eventually([&] { return rt::test::ReadFile(data_ + "net/misc/temp0.tmp").find("Schlafen") != std::string::npos; },
                           30s))
        << RunningLog();
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The resident memory of process pid in kB (-1 when it is gone).
long ResidentKb(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Local senders flood the service's message socket with datagrams, the first seconds while a
// library call holds the engine: the service's memory stays where it was, a call to another
// number is answered meanwhile, and a "reload" sent amid the flood still takes effect.
TEST_F(ServiceProcess, AFloodOfMessagesGrowsNoMemoryAndAnotherNumberIsAnswered) {
    ExpectStall();  // the engine is held on purpose
    RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
    WriteProject("net/net.trx",
                 "voice_version='III/338'\r\nproject 'net'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Schlafen'\r\n  goto 3\r\n  dllname='LIBC.DLL'\r\n"
                 "  function='sleep'\r\n  param1='8' 0\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    Setting("controller1\\used_bchannels", "2");
    Number(2, "200", "net\\net.trx", {{"waittime", "0"}, {"protocol", "1"}});
    StartService();
    sockaddr_un to {};
    to.sun_family = AF_UNIX;
    const std::string path = run_ + "/tavrixservice.sock";
    ASSERT_LT(path.size(), sizeof to.sun_path);
    std::strcpy(to.sun_path, path.c_str());
    const auto send = [&](int fd, const std::string& text) {
        return ::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    };
    const long before = ResidentKb(service_);
    ASSERT_GT(before, 0);

    std::atomic<bool> flooding{true};
    std::atomic<long> peak{before}, sent{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&] {
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            const timeval wait {0, 100'000};  // a full socket: look at the flag again
            ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
            while (flooding)
                if (send(fd, "TAVRIXMSG 99 0") > 0) ++sent;
            ::close(fd);
        });
    std::thread watch([&] {
        while (flooding) {
            peak = std::max(peak.load(), ResidentKb(service_));
            std::this_thread::sleep_for(20ms);
        }
    });
    const auto endFlood = [&] {
        flooding = false;
        for (auto& t : senders) t.join();
        watch.join();
    };

    const int held = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}});
    EXPECT_GE(held, 0) << Sim().LastReply().dump();
    // The element's first status line is written before the call into the library (on either line).
    EXPECT_TRUE(Eventually([&] {
        return (rt::test::ReadFile(data_ + "net/misc/temp0.tmp") + rt::test::ReadFile(data_ + "net/misc/temp1.tmp"))
                   .find("Schlafen") != std::string::npos;
    }, 30s)) << RunningLog();
    // The engine is held now: the socket's queue is full and stays so, a sender that will not
    // wait is refused.
    const int probe = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int taken = 0;
    for (int i = 0; i < 2000; ++i) {
        const std::string text = "TAVRIXMSG 99 0";
        taken += ::sendto(probe, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0;
    }
    ::close(probe);
    EXPECT_LT(taken, 50);
    const int call = CallAndSpeak(false);
    EXPECT_GE(call, 0);
    EXPECT_TRUE(Sim().WaitFor("disconnected", held, 60s).has_value()) << RunningLog();

    // A reload makes the service read the projects again.
    const int opened = ::inotify_init1(IN_CLOEXEC);
    EXPECT_GE(::inotify_add_watch(opened, (data_ + "rec/rec.trx").c_str(), IN_OPEN), 0);
    const int reloader = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    EXPECT_EQ(send(reloader, "reload"), 6);
    ::close(reloader);
    pollfd reloaded {opened, POLLIN, 0};
    EXPECT_EQ(::poll(&reloaded, 1, 60000), 1) << RunningLog();
    ::close(opened);
    endFlood();

    EXPECT_GT(sent.load(), 0);
    EXPECT_LT(peak.load() - before, 32 * 1024) << sent.load() << " datagrams sent";
    if (call >= 0) {
        EXPECT_TRUE(Sim().Hangup(call));
    }
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The SQL element over ODBC (the PostgreSQL ODBC driver, its server refusing the connection):
// the stop afterwards ends the service cleanly, exit code 0.
TEST_F(ServiceProcess, AStopAfterAnOdbcConnectionEndsWithExitCodeZero) {
    const std::string driver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
    ASSERT_TRUE(fs::exists(driver)) << "PostgreSQL ODBC driver not installed (scripts/setup.sh)";
    const std::string odbc = dir_ + "/odbc";
    fs::create_directories(odbc);
    std::ofstream(odbc + "/odbcinst.ini") << "";
    std::ofstream(odbc + "/odbc.ini") << "[Refusing]\nDriver=" << driver
                                      << "\nServername=127.0.0.1\nPort=1\nDatabase=shop\n";
    ::setenv("ODBCSYSINI", odbc.c_str(), 1);
    ::setenv("ODBCINI", (odbc + "/odbc.ini").c_str(), 1);
    WriteProject("net/net.trx",
                 "voice_version='III/338'\r\nproject 'net'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n"
                 "  dbparams='Odbc (SQL)' 'tavrix' 'pw' '1' 'Refusing'\r\nend\r\n\r\n"
                 "element 2 of sql_type\r\n  name='Holen'\r\n  goto 3\r\n  errorgoto 3\r\n  action 0\r\n"
                 "  sqlcommand '\"SELECT 1\"'\r\n  cmdid0 Odbc\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "net\\net.trx", {{"waittime", "0"}, {"protocol", "1"}});
    StartService();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    // The element failed and the project hung up.
    ASSERT_TRUE(Sim().WaitFor("disconnected", call, 60s).has_value()) << RunningLog();
    // The extended log is there before the element's lines reach it: wait for those.
    const std::string extendedLog = data_ + "net/misc/extprot.txt";
    EXPECT_TRUE(Eventually([&] { return rt::test::ReadFile(extendedLog).find("Holen") != std::string::npos; }, 30s))
        << rt::test::ReadFile(extendedLog) << RunningLog();
    EXPECT_TRUE(StopService()) << RunningLog() << rt::test::ReadFile(dir_ + "/service-stderr.txt");
    ::unsetenv("ODBCSYSINI");
    ::unsetenv("ODBCINI");
}

// A project file of 2 GB (sparse) is refused at the start without reading it; the other number
// answers, and the running log names the file.
TEST_F(ServiceProcess, AHugeProjectFileIsRefusedAndTheOtherNumberAnswers) {
    fs::create_directories(data_ + "big");
    const std::string big = data_ + "big/big.trx";
    {
        std::ofstream(big, std::ios::binary) << WithCrLf(kRecordProject);
    }
    fs::resize_file(big, std::uintmax_t{2} << 30);
    Number(2, "200", "big\\big.trx", {{"waittime", "0"}});
    StartService();
    EXPECT_NE(RunningLog().find("path: \"" + big + "\" is larger than"), std::string::npos) << RunningLog();
    const int call = CallAndSpeak();
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 8000; }, 30s)) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The default roles of a local account are stored once, at the start; a request only reads
// them, so one made while another program holds the store is not held up writing them, and an
// operator who deletes the key finds it still gone after the next request.
TEST_F(ServiceProcess, TheLocalRolesDefaultIsStoredAtTheStartAndRequestsOnlyReadIt) {
    StartService();
    EXPECT_EQ(rt::PeekRegString("\\TavrixServer\\rpc\\localroles", ""), "admin,extern");
    ASSERT_TRUE(rt::DeleteRegKeyStatus("\\TavrixServer\\rpc\\localroles").ok());
    auto stub = rpc::IServiceCOM::NewStub(
        grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
    grpc::ClientContext ctx;
    ctx.set_deadline(std::chrono::system_clock::now() + 30s);
    rpc::Teste_AnmeldungReply reply;
    ASSERT_TRUE(stub->Teste_Anmeldung(&ctx, {}, &reply).ok()) << RunningLog();
    EXPECT_FALSE(platform::Registry::instance().keyExists(
        platform::RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\rpc\\localroles"));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The engine never waits: a project that makes its own line wait (on a named pipe for a
// library, a named pipe in the place of the name counter, a mail server that never answers its
// log-off, a text that doubles until it eats the memory) leaves every other number answered; the
// fixture fails the test if the engine's watch tells of a stall.
struct Misbehaviour {
    const char* name;
    const char* element;  // element 2 of the project (and more), each ending where it says
};

class EngineNeverWaits : public ServiceProcess, public ::testing::WithParamInterface<Misbehaviour> {
protected:
    void SetUp() override {
        ServiceProcess::SetUp();
        Setting("controller1\\used_bchannels", "2");
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}});
        Number(2, "200", "rec\\rec.trx", {{"waittime", "0"}});
        fs::create_directories(data_ + "bad/misc");
    }
    void TearDown() override {
        ReleaseTheStore();
        OpenTheGate();
        StopAnsweringTheGates();
        ::unsetenv("TAVRIX_TEST_LIBRARY_GATE");
        ::unsetenv("TAVRIX_TEST_DISK_GATE");
        ::unsetenv("TAVRIX_TEST_FOLDER_READ_GATE");
        ::unsetenv("TAVRIX_TEST_STATUS_GATE");
        ServiceProcess::TearDown();  // the service is gone: the server's connection ends
        if (listener_ >= 0) ::shutdown(listener_, SHUT_RDWR);
        if (server_.joinable()) server_.join();
        if (held_ >= 0) ::close(held_);
        if (listener_ >= 0) ::close(listener_);
    }
    // A server on loopback for one connection, which serve then handles (held_): its port.
    int ServeOneConnection(std::function<void()> serve) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        EXPECT_EQ(::listen(listener_, 1), 0);
        socklen_t len = sizeof a;
        EXPECT_EQ(::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len), 0);
        server_ = std::thread([this, serve = std::move(serve)] {
            pollfd p {listener_, POLLIN, 0};
            if (::poll(&p, 1, 60000) != 1) return;
            held_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (held_ >= 0) serve();
        });
        return ntohs(a.sin_port);
    }
    // A POP3 server on loopback that logs the caller on and never answers "QUIT".
    int Pop3WithoutQuitAnswer() {
        return ServeOneConnection([this] {
            auto say = [this](const char* text) { (void)::send(held_, text, std::strlen(text), MSG_NOSIGNAL); };
            say("+OK ready\r\n");
            std::string got;
            char buf[256];
            for (;;) {
                pollfd q {held_, POLLIN, 0};
                if (::poll(&q, 1, 60000) != 1) return;
                const ssize_t n = ::recv(held_, buf, sizeof buf, 0);
                if (n <= 0) return;
                got.append(buf, static_cast<size_t>(n));
                for (size_t lf; (lf = got.find('\n')) != std::string::npos; got.erase(0, lf + 1)) {
                    if (got.rfind("QUIT", 0) == 0) {
                        quitSeen_ = true;
                        continue;  // and never answered
                    }
                    say("+OK\r\n");
                }
            }
        });
    }
    // An HTTP server on loopback that answers one request with "hallo".
    int HttpServerOfOnePage() {
        return ServeOneConnection([this] {
            std::string got;
            char buf[512];
            while (got.find("\r\n\r\n") == std::string::npos) {
                pollfd q {held_, POLLIN, 0};
                if (::poll(&q, 1, 60000) != 1) return;
                const ssize_t n = ::recv(held_, buf, sizeof buf, 0);
                if (n <= 0) return;
                got.append(buf, static_cast<size_t>(n));
            }
            const char* page = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhallo";
            (void)::send(held_, page, std::strlen(page), MSG_NOSIGNAL);
        });
    }
    // This process takes the machine store's write lock and keeps it until ReleaseTheStore.
    void HoldTheStore() {
        std::promise<void> held;
        holder_ = std::thread([this, &held] {
            (void)platform::Registry::instance().store(platform::RegRoot::LocalMachine)->transaction(
                [&](platform::RegistryStore&) {
                    held.set_value();
                    release_.get_future().wait();
                    return platform::Status::Ok();
                });
        });
        held.get_future().wait();
    }
    void ReleaseTheStore() {
        if (!holder_.joinable()) return;
        release_.set_value();
        holder_.join();
    }
    // An operator's save as the administration program sends it; the answer's value goes to
    // `value`.
    using Save = std::function<grpc::Status(rpc::IServiceCOM::Stub&, grpc::ClientContext&, int32_t& value)>;
    static Save TraceOn() {
        DebugRec debug;
        debug.debug = true;
        debug.trace = 255;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(EncodeRecord(debug, bytes).ok());
        return [record = std::string(bytes.begin(), bytes.end())](rpc::IServiceCOM::Stub& stub,
                                                                 grpc::ClientContext& ctx, int32_t& value) {
            rpc::Setzte_DebugRecRequest request;
            request.set_debugrec(record);
            rpc::Setzte_DebugRecReply reply;
            const grpc::Status st = stub.Setzte_DebugRec(&ctx, request, &reply);
            value = reply.value();
            return st;
        };
    }
    static Save ManagementServerOn(uint16_t port) {
        PopupKonfig popup;
        popup.activatemanagement = true;
        popup.port = port;
        std::vector<uint8_t> bytes;
        EXPECT_TRUE(EncodeRecord(popup, bytes).ok());
        return [record = std::string(bytes.begin(), bytes.end())](rpc::IServiceCOM::Stub& stub,
                                                                 grpc::ClientContext& ctx, int32_t& value) {
            rpc::Setze_Popup_KonfigRequest request;
            request.set_popupkonfig(record);
            rpc::Setze_Popup_KonfigReply reply;
            const grpc::Status st = stub.Setze_Popup_Konfig(&ctx, request, &reply);
            value = reply.value();
            return st;
        };
    }
    // This process holds the store, then the operator saves: the engine applies the record in
    // its step, and the save's write waits for the store on the request's thread. The future
    // gives the answer's value (-1000 less the error code when the request failed).
    std::future<int32_t> SaveWhileTheStoreIsHeld(const Save& save) {
        stub_ = rpc::IServiceCOM::NewStub(
            grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
        HoldTheStore();
        return std::async(std::launch::async, [this, save] {
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + 60s);
            int32_t value = 0;
            const grpc::Status st = save(*stub_, ctx, value);
            return st.ok() ? value : -1000 - static_cast<int32_t>(st.error_code());
        });
    }
    // Number 200 is answered while the save still waits for the store; then the store is let go
    // and the save answers 0. The call stays up for the caller to end.
    void AnswerWhileTheSaveWaits(std::future<int32_t>& saved, int& call) {
        call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0302222"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
        EXPECT_EQ(saved.wait_for(0s), std::future_status::timeout) << "the save did not wait for the store";
        ReleaseTheStore();
        EXPECT_EQ(saved.get(), 0) << RunningLog();
    }
    static bool Listening(uint16_t port) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        const bool ok = ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        ::close(s);
        return ok;
    }
    std::unique_ptr<rpc::IServiceCOM::Stub> stub_;
    // Number 100 misbehaves; meanwhile number 200 is answered and records its caller.
    void CallBothNumbers() {
        StartService();
        if (whileRunning_) whileRunning_();
        const int bad = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
        ASSERT_GE(bad, 0) << Sim().LastReply().dump();
        badCall_ = bad;
        // A call whose project cannot start is refused at once; any other is answered, once
        // what it waits for at its start came.
        if (whileBadStarts_) {
            whileBadStarts_();
        } else {
            ASSERT_TRUE(Sim().WaitFor(badIsRefused_ ? "disconnected" : "b3_active", bad, 30s).has_value()) << RunningLog();
        }
        if (whileBadRuns_) whileBadRuns_();
        const int good = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0302222"}});
        ASSERT_GE(good, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Sim().WaitFor("b3_active", good, 30s).has_value()) << RunningLog();
        ASSERT_TRUE(Eventually([&] { return fs::exists(fs::symlink_status(Recording())); }, 30s)) << RunningLog();
        EXPECT_TRUE(Sim().Play(good, {{"kind", "sine"}, {"hz", 440}, {"ms", 1000}}));
        ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 4000; }, 30s)) << RunningLog();
        ReleaseTheStore();
        OpenTheGate();
        if (afterTheGate_) afterTheGate_();
        if (whileBadStarts_) {
            ASSERT_TRUE(Sim().WaitFor("b3_active", bad, 30s).has_value()) << RunningLog();
        }
        // The misbehaving project came to its end: the service hung up.
        if (!badIsRefused_) {
            ASSERT_TRUE(Sim().WaitFor("disconnected", bad, 60s).has_value()) << RunningLog();
        }
        ASSERT_TRUE(Sim().Hangup(good));
        EXPECT_TRUE(StopService()) << RunningLog();
    }
    std::thread server_;
    int listener_ = -1, held_ = -1;
    std::atomic<bool> quitSeen_{false};
    std::function<void()> whileRunning_;  // once the service listens, before the calls
    // The bad call's start waits on a named pipe (gate_) until OpenTheGate: waits until the
    // service reads it, then holds its writing end.
    std::function<void()> whileBadStarts_;
    std::function<void()> whileBadRuns_;  // once the bad call is answered, before the good one
    std::function<void()> afterTheGate_;  // once the good call recorded and the gate opened
    std::string gate_;
    int gateWriter_ = -1;
    // The service waits at gate_ (it has it open for reading); the test holds its writing end.
    bool ServiceWaitsAtTheGate() {
        return Eventually([&] { return (gateWriter_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30s);
    }
    void GateAtTheStart() {
        gate_ = dir_ + "/gate";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_LIBRARY_GATE", gate_.c_str(), 1);
        whileBadStarts_ = [this] {
            ASSERT_TRUE(Eventually([&] { return (gateWriter_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }, 30s))
                << RunningLog();
        };
    }
    void OpenTheGate() {
        if (gateWriter_ < 0) return;
        (void)::write(gateWriter_, "x", 1);
        ::close(gateWriter_);
        gateWriter_ = -1;
        if (!answerEveryGate_) return;
        // The telephony library holds a gate of its own: the disk answers it from now on too.
        feeding_ = true;
        feeder_ = std::thread([this] {
            // A reader that went before the byte came (the one just let through) is no fault.
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            while (feeding_) {
                const int fd = ::open(gate_.c_str(), O_WRONLY | O_CLOEXEC);
                if (fd < 0) return;
                (void)::write(fd, "x", 1);
                ::close(fd);
            }
        });
    }
    void StopAnsweringTheGates() {
        if (!feeder_.joinable()) return;
        feeding_ = false;
        // A reader of our own lets the feeder's waiting open return.
        const int fd = ::open(gate_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        feeder_.join();
        if (fd >= 0) ::close(fd);
    }
    bool answerEveryGate_ = false;
    std::atomic<bool> feeding_{false};
    std::thread feeder_;
    // No step of the engine was long: its own time, less what it waited for a core.
    void ExpectNoLongEngineStep() {
        const int64_t bound = rt::kStallLogBound.count() * SanitizerSlowness();
        for (const std::string& line : EveryRunsLogLines()) {
            const int64_t wall = rt::StallMilliseconds(line);
            if (wall < 0) continue;
            EXPECT_LT(wall - std::max<int64_t>(rt::StallRunQueueMilliseconds(line), 0), bound) << line;
        }
    }
    bool badIsRefused_ = false;
    int badCall_ = -1;  // the bad call, once offered
    std::thread holder_;
    std::promise<void> release_;
};

TEST_P(EngineNeverWaits, TheOtherNumberIsAnsweredAndTheProjectEnds) {
    const std::string kind = GetParam().name;
    std::string element = GetParam().element;
    std::string startExtra;  // more lines of the start element
    if (kind == "LibraryIsANamedPipe") {
        ASSERT_EQ(::mkfifo((data_ + "bad/misc/libpipe.so").c_str(), 0600), 0);
    } else if (kind == "CounterIsANamedPipe") {
        // A pipe without a writer in the counter's place: opening it for reading would wait.
        fs::create_directories(data_ + "commisc");
        ASSERT_EQ(::mkfifo((data_ + "commisc/tempctr.txt").c_str(), 0600), 0);
    } else if (kind == "ValuesAtTheirBounds" || kind == "QueuesAndTimersPastTheirBounds") {
        Setting("msn1\\protocol", "1");  // the refusals' words go to the extended log
    } else if (kind == "ManyEvaluationsInOneElement") {
        std::string lines;
        for (int i = 0; i < 60; ++i) lines += "  assign P = 'Length(H$ & H$)'\n";
        element.replace(element.find("$MANY"), 5, lines);
    } else if (kind == "ListsAndTextsAtTheirSize") {
        // 100,000 numbers of one city, and 5 MB of text with 73,529 lines to change.
        std::mt19937 random(3);
        std::vector<std::string> numbers;
        for (int i = 0; i < 100000; ++i) numbers.push_back("004930" + std::to_string(10000000 + random() % 90000000));
        std::string list, text;
        for (const std::string& n : numbers) list += n + "\r\n";
        for (int i = 0; i < 73529; ++i) text += "Dies ist die zeile " + std::to_string(i) + " eines Textes\r\n";
        while (text.size() < 5'000'000) text += "und noch mehr\r\n";
        fs::create_directories(data_ + "bad");
        std::ofstream(data_ + "bad/nummern.txt", std::ios::binary) << list;
        std::ofstream(data_ + "bad/text.txt", std::ios::binary) << text;
    } else if (kind == "OneLongEvaluation") {
        // A list at its item bound to sort, and a text at its bound with a word to change.
        std::mt19937 random(5);
        std::string list, text;
        for (size_t i = 0; i < rt::MaxListItems; ++i) list += "004930" + std::to_string(10000000 + random() % 90000000) + "\r\n";
        for (int i = 0; text.size() < rt::MaxStringBytes - 64; ++i) text += "Dies ist die zeile " + std::to_string(i) + " eines Textes\r\n";
        text.resize(rt::MaxStringBytes, 'x');
        fs::create_directories(data_ + "bad");
        std::ofstream(data_ + "bad/nummern.txt", std::ios::binary) << list;
        std::ofstream(data_ + "bad/text.txt", std::ios::binary) << text;
    } else if (kind == "LongParameterEvaluation" || kind == "LongEventEvaluation" || kind == "LongDllErrorExpression") {
        if (kind == "LongDllErrorExpression") RegText("Software\\Morvane\\Tavrix\\Libraries", "STUCK.DLL", DLL_TESTLIB_PATH);
        std::string text;
        for (int i = 0; text.size() < rt::MaxStringBytes - 64; ++i) text += "Dies ist die zeile " + std::to_string(i) + " eines Textes\r\n";
        text.resize(rt::MaxStringBytes, 'x');
        fs::create_directories(data_ + "bad");
        std::ofstream(data_ + "bad/text.txt", std::ios::binary) << text;
        element.replace(element.find("$DATA"), 5, data_);
    } else if (kind == "LongEventListCopy" || kind == "TemplateOverValuesAtTheirBounds" ||
               kind == "LongLibraryListParameters" || kind == "LongRegistryList") {
        if (kind == "LongLibraryListParameters")
            RegText("Software\\Morvane\\Tavrix\\Libraries", "STUCK.DLL", DLL_TESTLIB_PATH);
        // A list at its bounds (2^20 items of 61 bytes each) and a text at its bound.
        std::string list, text;
        list.reserve(rt::MaxListItems * 63);
        for (size_t i = 0; i < rt::MaxListItems; ++i) list += fmt::format("{:061}\r\n", i);
        for (int i = 0; text.size() < rt::MaxStringBytes - 64; ++i) text += "Dies ist die zeile " + std::to_string(i) + " eines Textes\r\n";
        text.resize(rt::MaxStringBytes, 'x');
        fs::create_directories(data_ + "bad");
        std::ofstream(data_ + "bad/breit.txt", std::ios::binary) << list;
        std::ofstream(data_ + "bad/text.txt", std::ios::binary) << text;
        std::ofstream(data_ + "bad/vorlage.txt", std::ios::binary)
            << "Text {STR(Length(S$))} {STR(listcount(L!))} {listitem(L!, 1048575)}\r\n{QX_TempStr$} {QX_TempStr$}";
        if (const size_t at = element.find("$DATA"); at != std::string::npos) element.replace(at, 5, data_);
    } else if (kind == "Pop3QuitUnanswered") {
        const std::string port = std::to_string(Pop3WithoutQuitAnswer());
        element.replace(element.find("$PORT"), 5, port);
    } else if (kind == "IniFileOfManyLines") {
        // About 48 MB of keys, the one asked for last.
        std::ofstream ini(data_ + "bad/big.ini", std::ios::binary);
        ini << "[S]\r\n";
        const std::string filler(12, 'x');
        for (int i = 0; i < 2'000'000; ++i) ini << "k" << i << "=" << filler << "\r\n";
        ini << "last=found\r\n";
    } else if (kind == "RegistryHeldByAnotherProcess" || kind == "SettingsReadWhileTheStoreIsHeld") {
        whileRunning_ = [this] { HoldTheStore(); };
        if (element.find("$PORT") != std::string::npos) {
            // A port nobody listens on: the transfer fails at once, after the element read its settings.
            element.replace(element.find("$PORT"), 5, std::to_string(FreePort()));
            element.replace(element.find("$DATA"), 5, data_);
        }
    } else if (kind == "LibraryLoadWaits") {
        GateAtTheStart();
        element.replace(element.find("$LIB"), 4, DLL_SLOWSTART_PATH);
    } else if (kind == "GlobalVariablesSavedAtTheEnd") {
        fs::create_directories(data_ + "comglobs");
        std::ofstream(data_ + "comglobs/ZAHL.GLO", std::ios::binary) << "Zahl '7'\r\n";
        startExtra = "  globalvarfile='zahl.glo'\r\n";
    } else if (kind.find("NamedPipe") != std::string::npos && element.find("$DATA") != std::string::npos) {
        // A pipe nobody writes (or reads) in the place of the wave file a call plays, records,
        // measures or cuts.
        fs::create_directories(data_ + "bad/wave");
        ASSERT_EQ(::mkfifo((data_ + "bad/wave/pipe.wav").c_str(), 0600), 0);
        element.replace(element.find("$DATA"), 5, data_);
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "GlobalVariablesEditedDuringTheCall") {
        // The operator edits the file while the call waits for a stuck disk, after the call
        // changed its own variables.
        fs::create_directories(data_ + "comglobs");
        std::ofstream(data_ + "comglobs/ZAHL.GLO", std::ios::binary) << "Zahl '7'\r\nKunde$ ''\r\nI_COUNT '500'\r\n";
        startExtra = "  globalvarfile='zahl.glo'\r\n";
        fs::create_directories(data_ + "bad/wave");
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "bad/wave").c_str(), 1);
        whileBadRuns_ = [this] {
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
            std::ofstream(data_ + "comglobs/ZAHL.GLO", std::ios::binary)
                << "Zahl '7'\r\nKunde$ ''\r\nI_COUNT '22'\r\nNeu '3'\r\n";
        };
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "PlayListOnAStuckDisk" || kind == "MenuOnAStuckDisk" || kind == "DigitsOnAStuckDisk") {
        fs::create_directories(data_ + "bad/wave");
        for (const char* name : {"eins", "zwei"}) {
            const std::string cmd = "sox -D -n -r 8000 -c 1 -e a-law '" + data_ + "bad/wave/" + name +
                                    ".wav' synth 0.3 sine 440 vol 0.5";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "bad/wave").c_str(), 1);
        // The caller's keys come while the announcements are read; they count once they play.
        const std::string keys = kind == "MenuOnAStuckDisk" ? "1" : kind == "DigitsOnAStuckDisk" ? "42#" : "";
        whileBadRuns_ = [this, keys] {
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
            for (char key : keys) {
                ASSERT_TRUE(Eventually([&] { return Sim().Dtmf(badCall_, std::string(1, key)); }, 30s)) << RunningLog();
            }
        };
        answerEveryGate_ = true;
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "EventFolderListOfManyFiles") {
        fs::create_directories(data_ + "bad/wave");
        char name[32];
        for (int i = 0; i < 50000; ++i) {
            std::snprintf(name, sizeof name, "bad/wave/n%05d.wav", i);
            std::ofstream(data_ + name);
        }
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "SpeechPromptOnAStuckDisk" || kind == "TransferGreetingOnAStuckDisk" ||
               kind == "ClosingAnnouncementOnAStuckDisk" || kind == "MenuErrorAnnouncementOnAStuckDisk") {
        // The announcement on a disk that does not answer until the good call records; the menu's
        // prompt is on another part of the disk, only its error announcement waits.
        fs::create_directories(data_ + "bad/wave");
        for (const char* name : {"eins", "fehler", "frage", "gruss", "abschied"}) {
            const std::string cmd = "sox -D -n -r 8000 -c 1 -e a-law '" + data_ + "bad/wave/" + name +
                                    ".wav' synth 0.3 sine 440 vol 0.5";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
        if (kind == "SpeechPromptOnAStuckDisk") {
#ifdef ASR_ADAPTER_PATH
            RegText("Software\\Morvane\\Tavrix\\Libraries", "ASR32313.DLL", ASR_ADAPTER_PATH);
#else
            GTEST_SKIP() << "no speech recognition adapter in this build";
#endif
        }
        if (kind == "ClosingAnnouncementOnAStuckDisk") startExtra = "  speech='abschied' 0\r\n";
        const bool midWait = kind == "MenuErrorAnnouncementOnAStuckDisk";
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + (midWait ? "bad/wave/fehler" : "bad/wave")).c_str(), 1);
        whileBadRuns_ = [this, midWait] {
            if (!midWait) {
                ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
                return;
            }
            // A wrong key until its error announcement waits at the gate (one sent before the menu
            // listens is not heard), then the menu's key, taken once the announcement plays.
            ASSERT_TRUE(Eventually([&] {
                (void)Sim().Dtmf(badCall_, "2");
                return Eventually([&] {
                    return (gateWriter_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
                }, 1s);
            }, 60s)) << RunningLog();
            ASSERT_TRUE(Sim().Dtmf(badCall_, "1")) << RunningLog();
        };
        answerEveryGate_ = true;
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "FolderListOnAStuckDisk" || kind.rfind("EventFolder", 0) == 0) {
        // The project's announcement folder on a disk that does not answer until the good call
        // records: the list is read meanwhile.
        fs::create_directories(data_ + "bad/wave");
        for (const char* name : {"a.wav", "B.wav", "c.wav", "d.txt"}) std::ofstream(data_ + "bad/wave/" + name) << "x";
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "bad/wave").c_str(), 1);
        whileBadRuns_ = [this] { ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog(); };
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "CounterOnAStuckDisk" || kind == "ParameterCounterOnAStuckDisk") {
        // The counter of QX_TempStr$ on a disk that does not answer until the good call records:
        // the names are drawn on the elements' worker meanwhile.
        fs::create_directories(data_ + "commisc");
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "commisc").c_str(), 1);
        whileBadRuns_ = [this] { ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog(); };
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
        if (const size_t at = element.find("$DATA"); at != std::string::npos) element.replace(at, 5, data_);
    } else if (kind.find("RefusedOnAStuckDisk") != std::string::npos) {
        // A named pipe where the element reads or writes its file: it is refused, and the look
        // at it that names why waits on a disk that does not answer until the good call records.
        fs::create_directories(data_ + "bad/old");
        ASSERT_EQ(::mkfifo((data_ + "bad/old/p.txt").c_str(), 0600), 0);
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_STATUS_GATE", (gate_ + "|" + data_ + "bad/old/p.txt").c_str(), 1);
        whileBadRuns_ = [this] { ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog(); };
        element.replace(element.find("$DATA"), 5, data_);
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind.find("PathOnAStuckDisk") != std::string::npos) {
        // The element's path names a folder in another case than the disk has it ("OLD" for
        // "old"): the mapping reads the folder above to match the name, and that folder does
        // not answer until the good call records.
        fs::create_directories(data_ + "bad/old");
        std::ofstream(data_ + "bad/old/a.txt") << "a";
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_FOLDER_READ_GATE", (gate_ + "|" + data_ + "bad/OLD").c_str(), 1);
        whileBadRuns_ = [this] { ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog(); };
        for (size_t at; (at = element.find("$DATA")) != std::string::npos;) element.replace(at, 5, data_);
        if (const size_t at = element.find("$PORT"); at != std::string::npos)
            element.replace(at, 5, std::to_string(HttpServerOfOnePage()));
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind.find("OnAStuckDisk") != std::string::npos && element.find("$DATA") != std::string::npos) {
        // The files the element deletes or writes, on a disk that does not answer until the good
        // call records: the element waits for it on its worker.
        fs::create_directories(data_ + "bad/old/sub");
        for (int i = 0; i < 200; ++i) std::ofstream(data_ + "bad/old/sub/f" + std::to_string(i)) << i;
        std::ofstream(data_ + "bad/old/a.txt") << "a";
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "bad/old").c_str(), 1);
        whileBadRuns_ = [this] { ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog(); };
        element.replace(element.find("$DATA"), 5, data_);
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind.rfind("TableOnAStuckDisk", 0) == 0) {
        // The index the search reads, on a disk that does not answer until the good call records.
        // It is made once the call's tables are open and before the caller's key lets the search
        // start, so that only the element meets the gate.
        fs::create_directories(data_ + "bad/db");
        desktopdb::CreateTable(data_ + "bad/db/fische.dbf", {{"NAME", 'C', 10, 0}, {"NR", 'N', 5, 0}}, false);
        {
            desktopdb::tDbfTable t;
            t.Folder = data_ + "bad/db";
            t.TableName = "fische";
            t.Open();
            for (auto [name, nr] : {std::pair{"Barsch", 3}, {"Hecht", 7}}) {
                t.Insert();
                t.SetText(0, name);
                t.SetInt(1, nr);
                t.Post();
            }
        }
        gate_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_DISK_GATE", (gate_ + "|" + data_ + "bad/db/SPAET").c_str(), 1);
        whileBadRuns_ = [this, kind] {
            std::string ndx(512, '\0');
            ndx.replace(24, 4, "NAME");
            std::ofstream(data_ + "bad/db/SPAET.NDX", std::ios::binary) << ndx;
            // The key again until the search waits at the gate (one sent before the digit element
            // listens is not heard).
            ASSERT_TRUE(Eventually([&] {
                (void)Sim().Dtmf(badCall_, "#");
                return Eventually([&] {
                    return (gateWriter_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0;
                }, 1s);
            }, 60s)) << RunningLog();
            // The caller goes while the search waits: the line ends once the worker is done.
            if (kind.find("CallerHangsUp") != std::string::npos) {
                ASSERT_TRUE(Sim().Hangup(badCall_));
            }
        };
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    } else if (kind == "TableIsANamedPipe") {
        fs::create_directories(data_ + "bad/db");
        ASSERT_EQ(::mkfifo((data_ + "bad/db/pipe.dbf").c_str(), 0400), 0);
        badIsRefused_ = true;  // the call's tables open before it is answered
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}});
    }
    // A recording, a fax sent and a fax received on such a disk: the library's request that
    // starts each waits for the disk on the element's worker; the call goes on once it answered.
    const std::string remoteFax = dir_ + "/remote.sff";
    const bool faxReceived = kind == "FaxReceivedOnAStuckDisk" || kind == "FaxOverBeforeItsFileOnAStuckDisk";
    if (kind == "FaxSentOnAStuckDisk" || faxReceived) {
        sfftest::Page page;
        page.vres = 1;
        for (int row = 0; row < 20; ++row) page.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, row))));
        sfftest::Write(kind == "FaxSentOnAStuckDisk" ? data_ + "bad/old/doc.sff" : remoteFax,
                       sfftest::Document({page, page}));
    }
    if (kind == "RecordingOnAStuckDisk") {
        afterTheGate_ = [this] {
            ASSERT_TRUE(Eventually([&] { return fs::exists(data_ + "bad/old/r.wav"); }, 30s)) << RunningLog();
            EXPECT_TRUE(Sim().Play(badCall_, {{"kind", "sine"}, {"hz", 440}, {"ms", 3000}}));
        };
    } else if (kind == "RecordingOnAStuckDiskAborted") {
        whileBadRuns_ = [this] {
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
            auto stub = rpc::IServiceCOM::NewStub(
                grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + 30s);
            // Its line is the only one running a project yet.
            rpc::AlleProjekteAbbrechenReply reply;
            ASSERT_TRUE(stub->AlleProjekteAbbrechen(&ctx, {}, &reply).ok()) << RunningLog();
            // The call is cleared while the recording's start still waits for the disk.
            ASSERT_TRUE(Eventually([&] { return !Sim().Log(0, "DISCONNECT_REQ").empty(); }, 30s)) << RunningLog();
        };
    } else if (kind == "FaxSentOnAStuckDisk") {
        // The document's check on the element's worker meets the gate first and is let through
        // (the caller's machine asks to be sent to); then the library's request to send it.
        whileBadRuns_ = [this] {
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
            ASSERT_TRUE(Sim().Request({{"cmd", "ncpi"}, {"call", badCall_}, {"fax", {{"resolution", 2}}}})["ok"]);
            OpenTheGate();
            // The fax connection is up (the voice connection's came first).
            ASSERT_TRUE(Eventually([&] { return Sim().Log(0, "CONNECT_B3_ACTIVE_RESP").size() >= 2; }, 30s))
                << RunningLog();
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
        };
    } else if (kind == "FaxReceivedOnAStuckDisk") {
        afterTheGate_ = [this, remoteFax] {
            const auto r = Sim().Request({{"cmd", "fax_send"}, {"call", badCall_}, {"path", remoteFax}});
            ASSERT_TRUE(r.value("ok", false)) << r.dump();
        };
    } else if (kind == "FaxOverBeforeItsFileOnAStuckDisk") {
        // The remote machine sends its fax and the call ends while the file to receive it waits
        // for the disk: the element hears of the end once the file took the fax.
        whileBadRuns_ = [this, remoteFax] {
            ASSERT_TRUE(ServiceWaitsAtTheGate()) << RunningLog();
            const auto r = Sim().Request({{"cmd", "fax_send"}, {"call", badCall_}, {"path", remoteFax}});
            ASSERT_TRUE(r.value("ok", false)) << r.dump();
            ASSERT_TRUE(Sim().WaitFor("fax_end", badCall_, 30s).has_value()) << RunningLog();
            // The library took the call's end (its clearing answered).
            ASSERT_TRUE(Eventually([&] {
                int64_t cleared = -1;
                for (const auto& e : Sim().Log(0, "DISCONNECT"))
                    if (e.value("cmd", "") == "DISCONNECT_REQ") cleared = e.value("seq", int64_t{0});
                    else if (e.value("cmd", "") == "DISCONNECT_RESP" && cleared >= 0) return true;
                return false;
            }, 30s)) << RunningLog();
        };
    }
    if (kind == "FaxSentOnAStuckDisk" || faxReceived) {
        // The fax's end clears the call before the project ends: the service stops after that.
        afterTheGate_ = [this, then = afterTheGate_] {
            if (then) then();
            ASSERT_TRUE(Eventually([&] {
                return rt::test::ReadFile(data_ + "bad/misc/extprot.txt").find("Projektende") != std::string::npos;
            }, 60s)) << RunningLog();
        };
    }
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n" + startExtra + "end\r\n\r\n" +
                 WithCrLf(element) +
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\n  timeout=1\r\nend\r\n\r\nend_project\r\n\r\n");
    CallBothNumbers();
    if (kind == "LibraryIsANamedPipe") {
        EXPECT_NE(RunningLog().find("a named pipe"), std::string::npos) << RunningLog();
    }
    if (kind == "Pop3QuitUnanswered") {
        EXPECT_TRUE(quitSeen_.load());
    }
    if (kind == "TableIsANamedPipe" || element.find("pipe.wav") != std::string::npos) {
        // The refusal says what the file is, in the call's extended log.
        const std::string extendedLog = data_ + "bad/misc/extprot.txt";
        EXPECT_TRUE(Eventually([&] { return rt::test::ReadFile(extendedLog).find("ist eine benannte Pipe") != std::string::npos; }, 30s))
            << rt::test::ReadFile(extendedLog) << RunningLog();
    }
    if (kind == "ValuesAtTheirBounds") {
        // The worst search finishes; the list's refusal says which value and where, beside
        // the error's name.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Suchen: P= 0"), std::string::npos) << log;
        EXPECT_EQ(log.find("Auswertung zu aufwendig"), std::string::npos) << log;
        EXPECT_NE(log.find("Liste mit 9 Eintr\xe4gen, 75497472 Bytes"), std::string::npos) << log;
        EXPECT_NE(log.find("in listinsert() in L!"), std::string::npos) << log;
    }
    if (kind == "QueuesAndTimersPastTheirBounds") {
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Zu viele Warteschlangen: 4097 (h\xf6" "chstens 4096) in qxq_add()"), std::string::npos) << log;
        EXPECT_NE(log.find("Zu viele Timer: 257 (h\xf6" "chstens 256)"), std::string::npos) << log;
    }
    if (kind == "ListsAndTextsAtTheirSize" || kind == "OneLongEvaluation") {
        std::string numbers = rt::test::ReadFile(data_ + "bad/nummern.txt");
        std::vector<std::string> items;
        for (size_t at = 0, end; (end = numbers.find("\r\n", at)) != std::string::npos; at = end + 2)
            items.push_back(numbers.substr(at, end - at));
        std::sort(items.begin(), items.end());
        std::string sorted;
        for (const std::string& n : items) sorted += n + "\r\n";
        EXPECT_TRUE(rt::test::ReadFile(data_ + "bad/sortiert.txt") == sorted) << RunningLog();
        std::string text = rt::test::ReadFile(data_ + "bad/text.txt");
        for (size_t at = 0; (at = text.find("zeile", at)) != std::string::npos; at += 5) text[at] = 'Z';
        EXPECT_TRUE(rt::test::ReadFile(data_ + "bad/ersetzt.txt") == text) << RunningLog();
    }
    if (kind == "ListsAndTextsAtTheirSize" || kind == "OneLongEvaluation" || kind.rfind("Long", 0) == 0 ||
        kind == "TemplateOverValuesAtTheirBounds") {
        // What outgrew its slice went on off the engine.
        ExpectNoLongEngineStep();
    }
    if (kind == "LongParameterEvaluation" || kind == "LongEventEvaluation") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/laenge.txt"), "50331648\r\n") << RunningLog();
    }
    if (kind == "LongDllErrorExpression") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/laenge.txt"), "5\r\n") << RunningLog();
    }
    if (kind == "LongEventListCopy") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/laenge.txt"), fmt::format("1048576 {:061}\r\n", 1048575))
            << RunningLog();
    }
    if (kind == "LongLibraryListParameters") {
        // By value: the count and the last item's length; as words: the count; by reference: the
        // list less its first item, and that item again at its end.
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/laenge.txt"),
                  fmt::format("104857661 1048576 1048576 {:061}\r\n", 1)) << RunningLog();
    }
    if (kind == "LongRegistryList") {
        const auto value = platform::Registry::instance().getValue(platform::RegRoot::LocalMachine, "Software\\Liste", "lang");
        ASSERT_TRUE(value.has_value()) << RunningLog();
        EXPECT_EQ(value->data.size(), rt::MaxListItems * 62);
        EXPECT_EQ(value->data.substr(0, 62), fmt::format("{:061}", 0) + '\0');
    }
    if (kind == "TemplateOverValuesAtTheirBounds") {
        // What the template read, as the line held it; each name drawn anew.
        const std::string out = rt::test::ReadFile(data_ + "bad/ergebnis.txt");
        const std::string head = fmt::format("Text 16777216 1048576 {:061}\r\n", 1048575);
        ASSERT_EQ(out.substr(0, head.size()), head) << RunningLog();
        const std::string names = out.substr(head.size());
        ASSERT_EQ(names.size(), 13u) << names;
        EXPECT_NE(names.substr(0, 6), names.substr(7)) << names;
    }
    if (kind == "ParameterCounterOnAStuckDisk") {
        // Each name drawn once, in the order the elements read them; what an element said before
        // it waited for its name is said once.
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/t000000.txt"), "eins\r\n") << RunningLog();
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Projekt 000001"), std::string::npos) << log;
        const size_t said = log.find("vorher");
        EXPECT_NE(said, std::string::npos) << log;
        EXPECT_EQ(log.find("vorher", said + 1), std::string::npos) << log;
        EXPECT_NE(log.find("Weiter: C$= \"000002\""), std::string::npos) << log;
        EXPECT_EQ(rt::test::ReadFile(data_ + "commisc/tempctr.txt"), "TmpInt '2'\r\n");
    }
    if (kind == "CounterIsANamedPipe") {
        EXPECT_NE(RunningLog().find("tempctr.txt cannot be read"), std::string::npos) << RunningLog();
    }
    if (kind == "CounterOnAStuckDisk") {
        // Each name drawn once, in the order the project reads them.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Namen: A$= \"000000\""), std::string::npos) << log;
        EXPECT_NE(log.find("Namen: B$= \"t000001000002\""), std::string::npos) << log;
        EXPECT_NE(log.find("Weiter: C$= \"000004\""), std::string::npos) << log;
        EXPECT_EQ(rt::test::ReadFile(data_ + "commisc/tempctr.txt"), "TmpInt '4'\r\n");
    }
    if (kind == "PlayListOnAStuckDisk") {
        // Both announcements played to their end once the disk answered.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Ansage: eins,"), std::string::npos) << log;
        EXPECT_NE(log.find("Gespielt: N= 1"), std::string::npos) << log;
    }
    if (kind == "SpeechPromptOnAStuckDisk" || kind == "TransferGreetingOnAStuckDisk" ||
        kind == "ClosingAnnouncementOnAStuckDisk" || kind == "MenuErrorAnnouncementOnAStuckDisk") {
        // The announcement played once the disk answered, and the call went on from there.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        const char* played = kind == "SpeechPromptOnAStuckDisk"       ? "Frage: frage"
                              : kind == "TransferGreetingOnAStuckDisk" ? "gruss.wav"
                              : kind == "ClosingAnnouncementOnAStuckDisk" ? "abschied"
                                                                          : "Menue: fehler";
        EXPECT_NE(log.find(played), std::string::npos) << log;
        if (kind != "ClosingAnnouncementOnAStuckDisk") {
            EXPECT_NE(log.find("Weiter: N= 1"), std::string::npos) << log;
        }
    }
    if (kind == "MenuOnAStuckDisk" || kind == "DigitsOnAStuckDisk") {
        // The keys pressed while the disk did not answer chose the way on.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find(kind == "MenuOnAStuckDisk" ? "Gewaehlt: N= 1" : "Gewaehlt: S$= \"42\""), std::string::npos) << log;
    }
    if (kind == "EventFolderListOfManyFiles") {
        // Every name, the last first, read beside the engine.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Zeigen: N= 50000"), std::string::npos) << log;
        EXPECT_NE(log.find("Zeigen: S$= \"n49999.wav\""), std::string::npos) << log;
        ExpectNoLongEngineStep();
    }
    if (kind == "FolderListOnAStuckDisk" || kind == "EventFolderListOnAStuckDisk" ||
        kind == "EventFolderSetOnAStuckDisk") {
        // The list holds the folder's announcements once the disk answered, in byte order.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Zeigen: N= 3"), std::string::npos) << log;
        EXPECT_NE(log.find("Zeigen: S$= \"B.wav,a.wav,c.wav\""), std::string::npos) << log;
    }
    if (kind == "GlobalVariablesEditedDuringTheCall") {
        // What the call changed is saved, a quote whole; what the operator wrote stays.
        EXPECT_EQ(rt::test::ReadFile(data_ + "comglobs/ZAHL.GLO"),
                  "Zahl '8'\r\nKunde$ 'O''Brien & Co'\r\nI_COUNT '22'\r\nNeu '3'\r\n")
            << RunningLog();
    }
    if (kind.rfind("TableOnAStuckDisk", 0) == 0) {
        // The record the search found once the disk answered, loaded into the variables.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Suchen: NR=7"), std::string::npos) << log;
        EXPECT_EQ(log.find("Suchen: Fehler"), std::string::npos) << log;
    }
    if (kind == "RecordingOnAStuckDisk") {
        // The recording ran to its maximum once the disk answered, and reads as long as that.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Aufgenommen: N= 0"), std::string::npos) << log;
        EXPECT_NEAR(SoxSeconds(data_ + "bad/old/r.wav"), 1.0, 0.05);
    }
    if (kind == "FaxSentOnAStuckDisk" || faxReceived) {
        // Both pages went over once the disk answered; a received fax is stored whole.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("Gefaxt: N= 2"), std::string::npos) << log;
        if (faxReceived) {
            EXPECT_TRUE(rt::test::ReadFile(data_ + "bad/old/in.sff") == rt::test::ReadFile(remoteFax)) << RunningLog();
        }
    }
    if (kind == "FolderRemovedOnAStuckDisk") {
        EXPECT_FALSE(fs::exists(data_ + "bad/old")) << RunningLog();
    }
    if (kind == "FileDeletedOnAStuckDisk") {
        EXPECT_FALSE(fs::exists(data_ + "bad/old/a.txt")) << RunningLog();
        EXPECT_TRUE(fs::exists(data_ + "bad/old/sub/f0"));
    }
    if (kind == "FileDeletedByAPathOnAStuckDisk") {
        EXPECT_FALSE(fs::exists(data_ + "bad/old/a.txt")) << RunningLog();
    }
    if (kind == "FileCopiedByAPathOnAStuckDisk") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/old/b.txt"), "a") << RunningLog();
    }
    if (kind == "TextWrittenByAPathOnAStuckDisk") {
        // Written once, into the folder the name matched; the status said once.
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/old/t.txt"), "eins\r\n") << RunningLog();
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        const size_t said = log.find("Schreiben: eins");
        EXPECT_NE(said, std::string::npos) << log;
        EXPECT_EQ(log.find("Schreiben: eins", said + 1), std::string::npos) << log;
    }
    if (kind.find("RefusedOnAStuckDisk") != std::string::npos) {
        // The refusal says what the file is, once the disk answered.
        const std::string log = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
        EXPECT_NE(log.find("ist eine benannte Pipe"), std::string::npos) << log << RunningLog();
    }
    if (kind == "HttpTargetByAPathOnAStuckDisk") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/old/seite.txt"), "hallo") << RunningLog();
    }
    if (kind == "TextWrittenOnAStuckDisk") {
        EXPECT_EQ(rt::test::ReadFile(data_ + "bad/old/t.txt"), "eins\r\nzwei\r\n") << RunningLog();
    }
    if (kind == "GlobalVariablesSavedAtTheEnd") {
        // Written after the call's end, and there before the service ended.
        EXPECT_EQ(rt::test::ReadFile(data_ + "comglobs/ZAHL.GLO"), "Zahl '8'\r\n") << RunningLog();
    }
}

// A caller who hangs up while the call's library still loads frees the line at once; the load
// ends on its own later, and the next call to the number is answered.
TEST_F(EngineNeverWaits, ACallerWhoHangsUpWhileTheLibraryLoadsLeavesTheLineFree) {
    GateAtTheStart();
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Rufen'\r\n  goto 9\r\n  errorgoto 9\r\n  dllname='" DLL_SLOWSTART_PATH
                 "'\r\n  function='f'\r\nend\r\n\r\n"
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\n  timeout=1\r\nend\r\n\r\nend_project\r\n\r\n");
    StartService();
    const int first = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    whileBadStarts_();
    ASSERT_TRUE(Sim().Hangup(first));
    ASSERT_TRUE(Sim().WaitFor("disconnected", first, 30s).has_value()) << RunningLog();
    // While the load still waits, another number is answered on one line and the number's next
    // call taken on the other, the one the caller left; it is answered once the load ends.
    const int second = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0302222"}});
    ASSERT_GE(second, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", second, 30s).has_value()) << RunningLog();
    // The exchange tells the hang-up before the left line has asked for calls again.
    ASSERT_TRUE(Eventually([&] { return ListeningOn({1}); }, 30s)) << RunningLog();
    const int third = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0303333"}});
    ASSERT_GE(third, 0) << Sim().LastReply().dump();
    ASSERT_GT(Sim().LastReply().value("listeners", 0), 0) << Sim().LastReply().dump();
    OpenTheGate();
    ASSERT_TRUE(Sim().WaitFor("b3_active", third, 30s).has_value()) << RunningLog();
    ASSERT_TRUE(Sim().WaitFor("disconnected", third, 60s).has_value()) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(second));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// An operator's settings save while another process holds the machine store: the engine
// applies the record at once (the trace it switches on is there), another number is answered
// while the save still waits for the store, and the administration program gets the save's
// outcome once the store is free.
TEST_F(EngineNeverWaits, ASettingsSaveWaitsForTheStoreWhileAnotherNumberIsAnswered) {
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 9\r\nend\r\n\r\n"
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    StartService();
    auto saved = SaveWhileTheStoreIsHeld(TraceOn());
    ASSERT_TRUE(Eventually([&] { return fs::exists(data_ + "trace.txt"); }, 30s)) << RunningLog();
    int call = -1;
    ASSERT_NO_FATAL_FAILURE(AnswerWhileTheSaveWaits(saved, call));
    EXPECT_EQ(rt::ReadRegString("\\TavrixServer\\debug", ""), "1");
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// An entry the administration program starts actively (index 0) whose library waits for the
// gate to load; the program's request runs on a thread of the test.
class ActiveStartOfASlowLibrary : public EngineNeverWaits {
protected:
    void SetUp() override {
        EngineNeverWaits::SetUp();
        GateAtTheStart();
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"active", "1"}, {"active_id", "5"}});
        WriteProject("bad/bad.trx",
                     "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                     "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                     "element 2 of dll_type\r\n  name='Rufen'\r\n  goto 9\r\n  errorgoto 9\r\n  dllname='" DLL_SLOWSTART_PATH
                     "'\r\n  function='f'\r\nend\r\n\r\n"
                     "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    }
};

// Another number is answered meanwhile, and the program hears that the project started once the
// library is loaded.
TEST_F(ActiveStartOfASlowLibrary, AnotherNumberIsAnsweredAndTheProgramHearsOnceItLoaded) {
    StartService();
    auto started = StartActively();
    whileBadStarts_();  // the library's load waits
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0302222"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
    EXPECT_EQ(started.wait_for(0s), std::future_status::timeout) << "answered before the library was loaded";
    OpenTheGate();
    EXPECT_EQ(started.get(), 2) << RunningLog();  // the highest free line
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// While another process holds the machine store and an operator's save waits for it, a call
// whose project reads the store runs through and another number is answered: the save's wait
// holds up none of the service's reads.
TEST_F(EngineNeverWaits, TheStoreIsReadWhileASettingsSaveWaitsForIt) {
    RegText("Software\\Test", "n", "42");
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of sysfile_type\r\n  name='Lesen'\r\n  goto 9\r\n  errorgoto 9\r\n  action 0\r\n"
                 "  rvrmainkey 2\r\n  rvrsubkey '\"Software\\\\Test\"'\r\n  rvrname '\"n\"'\r\n"
                 "  rvrvar 'reg$'\r\nend\r\n\r\n"
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    StartService();
    auto saved = SaveWhileTheStoreIsHeld(TraceOn());
    ASSERT_TRUE(Eventually([&] { return fs::exists(data_ + "trace.txt"); }, 30s)) << RunningLog();
    const int reads = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
    ASSERT_GE(reads, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("disconnected", reads, 30s).has_value()) << RunningLog();
    int call = -1;
    ASSERT_NO_FATAL_FAILURE(AnswerWhileTheSaveWaits(saved, call));
    EXPECT_EQ(rt::ReadRegString("\\TavrixServer\\debug", ""), "1");
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// SIGTERM while the library still loads: the start did not come about and the program hears
// so at once; the service ends cleanly once the load returns.
TEST_F(ActiveStartOfASlowLibrary, AStopWhileItLoadsAnswersTheProgramAtOnce) {
    StartService();
    auto started = StartActively();
    whileBadStarts_();
    ASSERT_EQ(::kill(service_, SIGTERM), 0);
    EXPECT_EQ(started.get(), -24) << RunningLog();
    EXPECT_EQ(RunningLog().find("given up at the stop"), std::string::npos) << RunningLog();
    OpenTheGate();
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The call log and the project's extended log on a disk that does not answer (its opens wait
// until the test lets them through, TAVRIX_TEST_DISK_GATE): the calls that end meanwhile leave
// their files to the service's writer, and every number is answered meanwhile.
class StuckLogDisk : public EngineNeverWaits {
protected:
    void SetUp() override {
        EngineNeverWaits::SetUp();
        Number(1, "100", "bad\\bad.trx", {{"waittime", "0"}, {"protocol", "1"}, {"stdprotocol", "1"}});
        Number(2, "200", "rec\\rec.trx", {{"waittime", "0"}, {"stdprotocol", "1"}});
        WriteProject("bad/bad.trx",
                     "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                     "element 1 of start_type\r\n  name='Start'\r\n  goto 9\r\nend\r\n\r\n"
                     "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
        disk_ = dir_ + "/disk";
        ASSERT_EQ(::mkfifo(disk_.c_str(), 0600), 0);
    }
    void TearDown() override {
        LetTheDiskAnswer();
        EngineNeverWaits::TearDown();
    }
    // The service with its log folders behind the gate (the test's own reads are not); with
    // `misc`, the whole "misc" folder of the project of 100, where each call's log is made.
    void StartOnTheStuckDisk(bool misc = false) {
        const std::string gate =
            disk_ + "|" + data_ + "calllog/|" + data_ + (misc ? "bad/misc/" : "bad/misc/extprot");
        ::setenv("TAVRIX_TEST_DISK_GATE", gate.c_str(), 1);
        StartService();
        ::unsetenv("TAVRIX_TEST_DISK_GATE");
    }
    // Once the service waits at the gate.
    bool DiskHoldsAWrite() {
        return Eventually([&] { return (diskWriter_ = ::open(disk_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                          30s);
    }
    void LetTheDiskAnswer() {
        if (diskWriter_ < 0) return;
        (void)::write(diskWriter_, "x", 1);
        ::close(diskWriter_);
        diskWriter_ = -1;
    }
    // A call to 100, which the project ends at once; returns once the service ended it too: its
    // log is made and handed over whole, waiting to be joined behind the gate. The log's file is
    // made by the line's own file work, so a missing "temp" name alone does not say it was handed over.
    void CallTheEndingNumber(const char* caller) {
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", caller}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Sim().WaitFor("disconnected", call, 30s).has_value()) << RunningLog();
        const std::string number = std::string(caller).substr(1);
        ASSERT_TRUE(Eventually([&] { return LeftInMisc().find("temp") == std::string::npos && HandedOver(number); }, 30s))
            << LeftInMisc() << RunningLog();
    }
    // A call's log, ended whole, waits in the misc folder to be joined to the project's.
    bool HandedOver(const std::string& number) const {
        for (const auto& f : fs::directory_iterator(data_ + "bad/misc")) {
            const std::string name = f.path().filename().string();
            if (name.rfind("extprot-", 0) != 0) continue;
            const std::string text = rt::test::ReadFile(f.path().string());
            if (text.find(number) != std::string::npos && text.size() >= 4 && text.compare(text.size() - 4, 4, "\r\n\r\n") == 0)
                return true;
        }
        return false;
    }
    // A call to 200, answered and recording, that the caller then ends.
    void CallTheRecordingNumber() {
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0302222"}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
        ASSERT_TRUE(Eventually([&] { return fs::exists(fs::symlink_status(Recording())); }, 30s)) << RunningLog();
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Sim().WaitFor("disconnected", call, 30s).has_value()) << RunningLog();
    }
    std::string CallLogText() const {
        std::string all;
        for (const auto& f : fs::directory_iterator(data_ + "calllog")) all += rt::test::ReadFile(f.path().string());
        return all;
    }
    // The parts in this order.
    static void ExpectInOrder(const std::string& text, const std::vector<std::string>& parts) {
        size_t from = 0;
        for (const std::string& part : parts) {
            const size_t at = text.find(part, from);
            ASSERT_NE(at, std::string::npos) << part << " after " << from << " in\n" << text;
            from = at + part.size();
        }
    }
    // Whole records, one for each call.
    static void ExpectRecords(const std::string& log, const std::vector<std::string>& records) {
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<std::ptrdiff_t>(records.size())) << log;
        ExpectInOrder(log, records);
    }
    // What the calls to 100 left in the project's misc folder besides its extended log.
    std::string LeftInMisc() const {
        std::string left;
        for (const auto& f : fs::directory_iterator(data_ + "bad/misc"))
            if (f.path().filename() != "extprot.txt") left += f.path().filename().string() + " ";
        return left;
    }
    // The service, told to stop earlier, ended cleanly.
    bool StoppedCleanly() {
        int status = 0;
        if (!Eventually([&] { return ::waitpid(service_, &status, WNOHANG) == service_; }, 75s)) return false;
        const pid_t pid = service_;
        service_ = -1;
        return tavrix::testsupport::JudgeChild("tavrix-service", pid, status, 0, dir_ + "/service-stderr.txt");
    }
    std::string disk_;
    int diskWriter_ = -1;
};

TEST_F(StuckLogDisk, CallsEndAndAreAnsweredAndTheirLogsFollowWholeInOrder) {
    StartOnTheStuckDisk();
    CallTheEndingNumber("0301111");
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    // The line's next call writes its temporary log under the same name as the first.
    CallTheEndingNumber("0303333");
    CallTheRecordingNumber();
    EXPECT_EQ(CallLogText(), "");
    LetTheDiskAnswer();
    ASSERT_TRUE(Eventually([&] { return CallLogText().find("302222;200;") != std::string::npos; }, 30s))
        << CallLogText() << RunningLog();
    ExpectRecords(CallLogText(), {"301111;100;bad\\bad;", "303333;100;bad\\bad;", "302222;200;rec\\rec;"});
    const std::string extendedLog = data_ + "bad/misc/extprot.txt";
    ASSERT_TRUE(Eventually([&] { return LeftInMisc().empty(); }, 30s)) << LeftInMisc();
    // Both calls whole: the first line, the caller, the end line and the empty line after it.
    const std::string joined = rt::test::ReadFile(extendedLog);
    ExpectInOrder(joined, {"ZELO32=", "301111", "\r\n\r\n", "ZELO32=", "303333", "\r\n\r\n"});
    EXPECT_TRUE(StopService()) << RunningLog();
}

// SIGTERM while the disk still holds the files of ended calls: the service waits for them and
// says so, and ends cleanly once they are written.
TEST_F(StuckLogDisk, AStopWaitsForTheFilesOfEndedCalls) {
    StartOnTheStuckDisk();
    CallTheEndingNumber("0301111");
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    CallTheRecordingNumber();
    ASSERT_EQ(::kill(service_, SIGTERM), 0);
    ASSERT_TRUE(Eventually([&] { return RunningLog().find("stop: waiting for the call logs") != std::string::npos; }, 60s))
        << RunningLog();
    EXPECT_EQ(::waitpid(service_, nullptr, WNOHANG), 0);
    LetTheDiskAnswer();
    EXPECT_TRUE(StoppedCleanly()) << RunningLog();
    ExpectRecords(CallLogText(), {"301111;100;bad\\bad;", "302222;200;rec\\rec;"});
    EXPECT_NE(rt::test::ReadFile(data_ + "bad/misc/extprot.txt").find("301111"), std::string::npos);
    EXPECT_EQ(LeftInMisc(), "");
}

// kill -9 while the disk still holds the extended logs of ended calls: the next start joins
// them to the project's in the order the calls ended, as they were, and removes them.
TEST_F(StuckLogDisk, AKillLeavesTheEndedCallsLogsForTheNextStart) {
    StartOnTheStuckDisk();
    CallTheEndingNumber("0301111");
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    CallTheEndingNumber("0303333");
    KillService();
    ::close(diskWriter_);  // nobody reads the gate any more
    diskWriter_ = -1;
    StartService();
    EXPECT_EQ(LeftInMisc(), "");
    const std::string joined = rt::test::ReadFile(data_ + "bad/misc/extprot.txt");
    ExpectInOrder(joined, {"ZELO32=", "301111", "\r\n\r\n", "ZELO32=", "303333", "\r\n\r\n"});
    // Ended by the service: no line saying the call ended with it.
    EXPECT_EQ(joined.find("Anruf endete mit dem Dienst"), std::string::npos) << joined;
    EXPECT_NE(RunningLog().find("extended log of a call that had ended before the service added to " + data_ +
                                "bad/misc/extprot.txt"),
              std::string::npos)
        << RunningLog();
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The project's misc folder does not answer when a call begins: the call runs and ends while
// its log's file is being made, another number is answered meanwhile, and once the disk answers
// the call's log is there whole, its lines in the order they were said.
TEST_F(StuckLogDisk, ACallsLogIsMadeOffTheEngineAndGetsEveryLine) {
    StartOnTheStuckDisk(true);
    const int first = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    ASSERT_TRUE(Sim().WaitFor("disconnected", first, 30s).has_value()) << RunningLog();
    CallTheRecordingNumber();
    EXPECT_FALSE(fs::exists(data_ + "bad/misc/temp0.tmp"));
    LetTheDiskAnswer();
    const std::string extendedLog = data_ + "bad/misc/extprot.txt";
    ASSERT_TRUE(Eventually([&] { return fs::exists(extendedLog) && LeftInMisc().empty(); }, 30s))
        << LeftInMisc() << RunningLog();
    // The first line, the call's, the project's status lines, the end line and the empty line,
    // all said before the file was there.
    ExpectInOrder(rt::test::ReadFile(extendedLog),
                  {"ZELO32=", "00301111", "\r\n  Start\r\n", "\r\n  Verbindung getrennt\r\n", "\r\nProjektende: ",
                   "\r\n\r\n"});
    EXPECT_EQ(RunningLog().find("extended log not written"), std::string::npos) << RunningLog();
    EXPECT_TRUE(StopService()) << RunningLog();
}

// A copy of the call's log asked for at once, while its file is still being made on a disk
// that does not answer: the copy waits for the file, another number is answered meanwhile, and
// the copy holds the lines said before it was asked for.
// The project's misc folder does not answer a read when a call begins: the log's name is looked
// for in it beside the engine, another number is answered meanwhile, and once the folder answers
// the call's log is there whole.
TEST_F(StuckLogDisk, TheLogsNameIsLookedForBesideTheEngine) {
    ::setenv("TAVRIX_TEST_FOLDER_READ_GATE", (disk_ + "|" + data_ + "bad/misc/").c_str(), 1);
    StartService();
    ::unsetenv("TAVRIX_TEST_FOLDER_READ_GATE");
    const int first = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    ASSERT_TRUE(Sim().WaitFor("disconnected", first, 30s).has_value()) << RunningLog();
    CallTheRecordingNumber();
    LetTheDiskAnswer();
    const std::string extendedLog = data_ + "bad/misc/extprot.txt";
    ASSERT_TRUE(Eventually([&] { return fs::exists(extendedLog) && LeftInMisc().empty(); }, 30s))
        << LeftInMisc() << RunningLog();
    ExpectInOrder(rt::test::ReadFile(extendedLog), {"ZELO32=", "00301111", "\r\n  Start\r\n", "\r\nProjektende: "});
    EXPECT_TRUE(StopService()) << RunningLog();
}

TEST_F(StuckLogDisk, ACopyOfALogBeingMadeHoldsTheLinesSaidBeforeIt) {
    Number(1, "100", "bad\\bad.trx", {{"tempprotocol", "1"}});
    const std::string copy = data_ + "kopie.txt";
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of misc_type\r\n  name='Kopie'\r\n  goto 9\r\n  errorgoto 9\r\n  action 11\r\n"
                 "  snapshotfile '\"" + copy + "\"'\r\nend\r\n\r\n"
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    StartOnTheStuckDisk(true);
    const int first = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301111"}});
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(DiskHoldsAWrite()) << RunningLog();
    CallTheRecordingNumber();
    EXPECT_FALSE(fs::exists(copy));
    LetTheDiskAnswer();
    ASSERT_TRUE(Sim().WaitFor("disconnected", first, 30s).has_value()) << RunningLog();
    const std::string copied = rt::test::ReadFile(copy);
    ExpectInOrder(copied, {"ZELO32=", "00301111", "\r\n  Start\r\n"});
    // Nothing said after it was asked for, and only whole lines.
    EXPECT_EQ(copied.find("Kopie"), std::string::npos) << copied;
    ASSERT_FALSE(copied.empty());
    EXPECT_EQ(copied.substr(copied.size() - 2), "\r\n");
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The operator switches the management server on while another process holds the machine
// store: the engine starts the server at once, reading its settings without writing them, and
// another number is answered while the save waits for the store.
TEST_F(EngineNeverWaits, TheManagementServerStartsWhileItsSaveWaitsForTheStore) {
    WriteProject("bad/bad.trx",
                 "voice_version='III/338'\r\nproject 'bad'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 9\r\nend\r\n\r\n"
                 "element 9 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n");
    const auto port = static_cast<uint16_t>(FreePort());
    StartService();
    auto saved = SaveWhileTheStoreIsHeld(ManagementServerOn(port));
    ASSERT_TRUE(Eventually([&] { return Listening(port); }, 30s)) << RunningLog();
    int call = -1;
    ASSERT_NO_FATAL_FAILURE(AnswerWhileTheSaveWaits(saved, call));
    EXPECT_EQ(rt::PeekRegString("\\TavrixServer\\popup\\port", ""), std::to_string(port));
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// Five numbers of a project of some 40 MB and a last number of a small one, all small at the
// start. The reload reads the numbers in order and the loader makes a project's folders after
// its parse: the last number's folders show the reload's end.
class BigReload : public ServiceProcess {
protected:
    void StartWithSmallProjects() {
        const std::string small = "voice_version='III/338'\r\nproject 'big'\r\n\r\n"
                                  "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                                  "element 2 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n\r\n";
        WriteProject("big/big.trx", small);
        WriteProject("last/last.trx", small);
        for (int n = 2; n <= 6; ++n) Number(n, std::to_string(200 + n), "big\\big.trx", {{"waittime", "0"}});
        Number(7, "207", "last\\last.trx", {{"waittime", "0"}});
        StartService();
        ASSERT_TRUE(fs::is_directory(data_ + "last/wavein")) << RunningLog();  // the start's load
        fs::remove(data_ + "last/wavein");
    }
    void MakeTheProjectBig() {
        std::ofstream big(data_ + "big/big.trx", std::ios::binary | std::ios::trunc);
        big << "voice_version='III/338'\r\nproject 'big'\r\n\r\n"
               "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n";
        const std::string text(1000, 'x');
        constexpr int kElements = 20'000;
        for (int i = 2; i <= kElements; ++i) {
            big << "element " << i << " of assignment_type\r\n  name='S" << i << "'\r\n  goto " << i + 1
                << "\r\n  assign S$ = '\"" << text << "\"'\r\n";
            for (int k = 0; k < 20; ++k)
                big << "  assign V" << k << " = '(V" << k + 1 << " * 3 + Length(S$) - " << k << ") / 2'\r\n";
            big << "end\r\n\r\n";
        }
        big << "element " << kElements + 1 << " of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\n"
               "end_project\r\n\r\n";
    }
    // "reload" on the service's message socket; returns once the reload has begun to read.
    void ReloadUntilItReads() {
        UntilTheBigProjectOpens([&] {
            const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
            ASSERT_GE(fd, 0);
            sockaddr_un a {};
            a.sun_family = AF_UNIX;
            const std::string path = run_ + "/tavrixservice.sock";
            ASSERT_LT(path.size(), sizeof a.sun_path);
            std::strcpy(a.sun_path, path.c_str());
            const ssize_t sent = ::sendto(fd, "reload", 6, 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
            ::close(fd);
            ASSERT_EQ(sent, 6);
        });
    }
    // Runs start, then waits until the service opens the big project's file.
    template <class Start>
    void UntilTheBigProjectOpens(Start&& start) {
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, (data_ + "big/big.trx").c_str(), IN_OPEN), 0);
        start();
        pollfd opened {watch, POLLIN, 0};
        const int ready = ::poll(&opened, 1, 30000);
        ::close(watch);
        ASSERT_EQ(ready, 1) << RunningLog();
    }
    bool ReloadEnded() const { return fs::is_directory(data_ + "last/wavein"); }

    // What the administration program's edit of a number is answered.
    struct EditAnswer {
        int32_t Value = -1;
        int32_t ElementCount = -1;
        int32_t Handback = -1;
        std::string Error;
    };
    // The operator's edit of entry index (from 0) that sets its project file, as the
    // administration program sends it: the entry's record fetched, changed and sent back.
    EditAnswer EditProject(int index, const std::string& project) {
        auto stub = rpc::IServiceCOM::NewStub(
            grpc::CreateChannel("unix:" + run_ + "/service.sock", grpc::InsecureChannelCredentials()));
        EditAnswer answer;
        rpc::Hole_ProjektRequest get;
        get.set_index(index);
        rpc::Hole_ProjektReply got;
        grpc::ClientContext getting;
        getting.set_deadline(std::chrono::system_clock::now() + 30s);
        if (!stub->Hole_Projekt(&getting, get, &got).ok() || got.value() != 0) return answer;
        ProjektEinstellRec rec;
        std::vector<uint8_t> bytes;
        if (!DecodeRecord(got.projekteinstellrec(), rec).ok()) return answer;
        rec.project = project;
        if (!EncodeRecord(rec, bytes).ok()) return answer;
        rpc::Bearbeite_ProjektRequest edit;
        edit.set_index(index);
        edit.set_projekteinstellrec(std::string(bytes.begin(), bytes.end()));
        rpc::Bearbeite_ProjektReply reply;
        grpc::ClientContext editing;
        editing.set_deadline(std::chrono::system_clock::now() + 120s);
        if (!stub->Bearbeite_Projekt(&editing, edit, &reply).ok()) return answer;
        return {reply.value(), reply.elementcount(), reply.handback(), reply.errstring()};
    }
};

// A call to another number, offered once the reload reads, is answered before it is through.
TEST_F(BigReload, ACallIsAnsweredWhileAReloadParses) {
    StartWithSmallProjects();
    MakeTheProjectBig();
    ReloadUntilItReads();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
    EXPECT_FALSE(ReloadEnded()) << "the call waited for the reload";
    ASSERT_TRUE(Eventually([&] { return ReloadEnded(); }, 150s)) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// An operator edits a number whose project is big: another number's call, offered once the
// edit reads the project, is answered before the edit is, and the edit is answered with the
// project's element count.
TEST_F(BigReload, ACallIsAnsweredWhileAnOperatorsEditParses) {
    StartWithSmallProjects();
    MakeTheProjectBig();
    std::future<EditAnswer> edit;
    UntilTheBigProjectOpens([&] {
        edit = std::async(std::launch::async, [&] { return EditProject(1, "big\\big.trx"); });
    });
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
    EXPECT_EQ(edit.wait_for(0s), std::future_status::timeout) << "the call waited for the edit";
    const EditAnswer answer = edit.get();
    EXPECT_EQ(answer.Value, 0);
    EXPECT_EQ(answer.Handback, 0);
    EXPECT_EQ(answer.Error, "");
    EXPECT_EQ(answer.ElementCount, 20'001);
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// An edit whose project cannot be loaded is answered with the loader's text; the number then
// takes no calls and the other numbers go on.
TEST_F(BigReload, AnEditThatCannotLoadIsAnsweredWithTheLoadersText) {
    StartWithSmallProjects();
    WriteProject("broken/broken.trx", "voice_version='III/338'\r\nproject 'broken'\r\n\r\n"
                                      "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\n");
    const EditAnswer missing = EditProject(1, "gone\\gone.trx");
    EXPECT_EQ(missing.Value, 0);
    EXPECT_EQ(missing.Handback, 1);
    EXPECT_EQ(missing.Error,
              "Datei kann nicht gelesen werden: " + data_ + "gone\\gone.trx (Datei oder Ordner nicht vorhanden)");
    const EditAnswer broken = EditProject(2, "broken\\broken.trx");
    EXPECT_EQ(broken.Value, 0);
    EXPECT_EQ(broken.Handback, 1);
    EXPECT_EQ(broken.Error, "Fehler in der Projektdatei: broken, Zeile 6");
    // One whose last line is "end_project" with a single line end is whole.
    WriteProject("ende/ende.trx", "voice_version='III/338'\r\nproject 'ende'\r\n\r\n"
                                  "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                                  "element 2 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\nend_project\r\n");
    const EditAnswer whole = EditProject(3, "ende\\ende.trx");
    EXPECT_EQ(whole.Handback, 0);
    EXPECT_EQ(whole.Error, "");
    EXPECT_EQ(whole.ElementCount, 2);
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// An operator edits the last number while a reload reads: the edit is answered before the
// reload ends, and once it has the number runs the edited project.
TEST_F(BigReload, AnEditWhileAReloadReadsIsAnsweredAndKept) {
    StartWithSmallProjects();
    MakeTheProjectBig();
    std::string other = WithCrLf(kRecordProject);
    other.replace(other.find("project 'rec'"), 13, "project 'other'");
    WriteProject("other/other.trx", other);
    fs::create_directories(data_ + "other/wave");
    fs::create_directories(data_ + "other/misc");
    ReloadUntilItReads();
    const EditAnswer answer = EditProject(6, "other\\other.trx");
    EXPECT_FALSE(ReloadEnded()) << "the edit waited for the reload";
    EXPECT_EQ(answer.Value, 0);
    EXPECT_EQ(answer.Handback, 0);
    EXPECT_EQ(answer.Error, "");
    EXPECT_EQ(answer.ElementCount, 3);
    ASSERT_TRUE(Eventually([&] { return ReloadEnded(); }, 150s)) << RunningLog();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "207"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, 30s).has_value()) << RunningLog();
    EXPECT_TRUE(Eventually([&] { return fs::exists(fs::symlink_status(data_ + "other/wave/nachricht.wav")); }, 30s))
        << RunningLog();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// SIGTERM while a reload reads: the service ends cleanly within the unit's stop time.
TEST_F(BigReload, AStopWhileAReloadParsesEndsCleanly) {
    StartWithSmallProjects();
    MakeTheProjectBig();
    ReloadUntilItReads();
    EXPECT_TRUE(StopService()) << RunningLog();
}

// Number 300 of a big project (some 55 MB, 400,000 elements) that records its caller into "was"
// and hangs up; the bulk after its hang-up never runs. It is made big by a reload after the
// start, whose own reading would be one long step.
class BigCopy : public BigReload {
protected:
    // The copy is the work of seconds under a sanitizer, and a loaded core gives its thread a
    // share of that: a call to 300 is answered once its copy is made, which may take this long.
    static constexpr auto kCopyBound = 150s;
    void SetUp() override {
        BigReload::SetUp();
        Setting("controller1\\used_bchannels", "2");
        fs::create_directories(data_ + "big/wave");
        fs::create_directories(data_ + "big/misc");
        // The library keeps an offer for the service as long as the copy may take.
        ASSERT_TRUE(platform::Registry::instance()
                        .setDword(platform::RegRoot::LocalMachine, kLibraryOptions, "NOALERTTIMEOUT", 6000)
                        .ok());
    }
    static std::string RecordingProject(const std::string& file, bool big) {
        std::string text = "voice_version='III/338'\r\nproject 'big'\r\n\r\n"
                           "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                           "element 2 of wavein_type\r\n  name='Aufnahme'\r\n  goto 3\r\n  wavefile='\"" + file +
                           "\"' 0\r\n  dtmf='#'\r\n  maxtime='30'\r\nend\r\n\r\n"
                           "element 3 of disconnect_type\r\n  name='Auflegen'\r\nend\r\n\r\n";
        if (big) {
            constexpr int kElements = 400'000;
            for (int i = 4; i <= kElements; ++i) {
                text += "element " + std::to_string(i) + " of assignment_type\r\n  name='S" + std::to_string(i) +
                        "'\r\n  goto " + std::to_string(i + 1 > kElements ? 3 : i + 1) +
                        "\r\n  assign S$ = '\"x\"'\r\n  assign V = '(W * 3 + Length(S$)) / 2'\r\nend\r\n\r\n";
            }
        }
        return text + "end_project\r\n\r\n";
    }
    // The service with number 300 holding the big project (and 207, the reload's end); an
    // active entry (index 1) rather than a number called when `active`.
    void StartWithTheBigProject(bool active = false) {
        WriteProject("big/big.trx", RecordingProject("was", false));
        WriteProject("last/last.trx", MinimalProject("last"));
        if (active)
            Number(2, "300", "big\\big.trx", {{"waittime", "0"}, {"active", "1"}, {"active_id", "7"}});
        else
            Number(2, "300", "big\\big.trx", {{"waittime", "0"}});
        Number(3, "207", "last\\last.trx", {{"waittime", "0"}});
        StartService();
        ASSERT_TRUE(fs::is_directory(data_ + "last/wavein")) << RunningLog();
        fs::remove(data_ + "last/wavein");
        // Put in place whole: a reload that the folder watch starts meanwhile never reads half of it.
        WriteProject("big/big.trx.new", RecordingProject("was", true));
        fs::rename(data_ + "big/big.trx.new", data_ + "big/big.trx");
        const std::set<std::string> before = ServiceThreads();
        ReloadUntilItReads();
        std::set<std::string> readers;
        for (const std::string& t : ServiceThreads())
            if (!before.count(t)) readers.insert(t);
        ASSERT_TRUE(Eventually([&] { return ReloadEnded(); }, 120s)) << RunningLog();
        // The last folders are made while the reader still runs; it hands what it read to the
        // engine before it ends. Only then is a call taken on the big project: one offered before
        // could be copied from the small one, at once.
        ASSERT_TRUE(Eventually([&] {
            for (const std::string& t : readers)
                if (fs::exists("/proc/" + std::to_string(service_) + "/task/" + t)) return false;
            return true;
        }, 120s)) << RunningLog();
        fs::remove(data_ + "last/wavein");
    }
    // The service's threads (their ids) as they are now.
    std::set<std::string> ServiceThreads() const {
        std::set<std::string> ids;
        std::error_code ec;
        for (const auto& t : fs::directory_iterator("/proc/" + std::to_string(service_) + "/task", ec))
            ids.insert(t.path().filename().string());
        return ids;
    }
    // A call to 300, returned once a line has taken it: that line stopped listening, and the
    // copy of the projects begins in the same step.
    int CallTheBigNumber() {
        const size_t listens = Sim().Log(0, "LISTEN_REQ").size();
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0303000"}});
        EXPECT_GE(call, 0) << Sim().LastReply().dump();
        EXPECT_TRUE(Eventually([&] { return Sim().Log(0, "LISTEN_REQ").size() > listens; }, 30s)) << RunningLog();
        return call;
    }
    std::string BigRecording(const std::string& name) const { return data_ + "big/wave/" + name + ".wav"; }

    // The processor time the service has taken so far, all its threads.
    int64_t ServiceCpuMs() const {
        std::ifstream f("/proc/" + std::to_string(service_) + "/stat");
        const std::string stat((std::istreambuf_iterator<char>(f)), {});
        const size_t fields = stat.rfind(") ");
        if (fields == std::string::npos) return -1;
        // After the command: state, ... and as the 12th and 13th the user and system clock ticks.
        std::istringstream rest(stat.substr(fields + 2));
        std::string skipped;
        for (int i = 0; i < 11; ++i) rest >> skipped;
        long long user = 0, system = 0;
        if (!(rest >> user >> system)) return -1;
        return (user + system) * 1000 / ::sysconf(_SC_CLK_TCK);
    }
    // The most processor time one step of the engine took, of the steps the running log names
    // from line `from` on (it names those that took long).
    int64_t MostCpuOfAnEngineStep(size_t from) {
        const std::vector<std::string> lines = RunningLogLines();
        int64_t most = 0;
        for (size_t i = from; i < lines.size(); ++i) most = std::max(most, rt::StallCpuMilliseconds(lines[i]));
        return most;
    }
};

// While the big project is copied for its call, a call to another number is answered: the copy
// is made beside the engine, whose steps meanwhile take a small part of the processor time the
// service took for it (which of the two calls the exchange sees answered first is the
// scheduler's choice). Then the big number's call is answered too and runs its project.
TEST_F(BigCopy, AnotherNumberIsAnsweredWhileACallsProjectIsCopied) {
    StartWithTheBigProject();
    const size_t logBefore = RunningLogLines().size();
    const int64_t cpuBefore = ServiceCpuMs();
    ASSERT_GE(cpuBefore, 0);
    const int big = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0303000"}});
    ASSERT_GE(big, 0) << Sim().LastReply().dump();
    const int other = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301000"}});
    ASSERT_GE(other, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", other, 30s).has_value()) << RunningLog();
    ASSERT_TRUE(Sim().WaitFor("b3_active", big, kCopyBound).has_value()) << RunningLog();
    const int64_t serviceCpu = ServiceCpuMs() - cpuBefore;
    EXPECT_LE(MostCpuOfAnEngineStep(logBefore) * 2, serviceCpu)
        << "the engine made the copy (the service took " << serviceCpu << " ms)\n" << RunningLog();
    EXPECT_TRUE(Eventually([&] { return fs::exists(BigRecording("was")); }, 30s)) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(other));
    ASSERT_TRUE(Sim().Hangup(big));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The administration program starts the big project actively: its copy is made beside the
// engine as a call's is, a call to another number is answered meanwhile, and the program hears
// the line the project started on once it is made.
TEST_F(BigCopy, AnActiveStartsCopyIsMadeBesideTheEngine) {
    StartWithTheBigProject(true);
    const size_t logBefore = RunningLogLines().size();
    const int64_t cpuBefore = ServiceCpuMs();
    ASSERT_GE(cpuBefore, 0);
    auto started = StartActively(1, kCopyBound);
    const int other = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301000"}});
    ASSERT_GE(other, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", other, 30s).has_value()) << RunningLog();
    // Either line: the other number's call may have taken the highest first.
    const int32_t line = started.get();
    EXPECT_TRUE(line == 1 || line == 2) << line << "\n" << RunningLog();
    const int64_t serviceCpu = ServiceCpuMs() - cpuBefore;
    EXPECT_LE(MostCpuOfAnEngineStep(logBefore) * 2, serviceCpu)
        << "the engine made the copy (the service took " << serviceCpu << " ms)\n" << RunningLog();
    ASSERT_TRUE(Sim().Hangup(other));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The caller hangs up while the copy is made: the line is free at once and takes the next
// calls, the big number's among them.
TEST_F(BigCopy, ACallerWhoHangsUpWhileTheProjectIsCopiedLeavesTheLineFree) {
    StartWithTheBigProject();
    const int first = CallTheBigNumber();
    ASSERT_TRUE(Sim().Hangup(first));
    ASSERT_TRUE(Sim().WaitFor("disconnected", first, 30s).has_value()) << RunningLog();
    // Both lines, the one the caller left among them: the other line listening alone proves nothing.
    ASSERT_TRUE(Eventually([&] { return ListenersOn(1) == 2; }, 30s)) << RunningLog();
    const int other = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301000"}});
    ASSERT_GE(other, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", other, 30s).has_value()) << RunningLog();
    const int second = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0303000"}});
    ASSERT_GE(second, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", second, kCopyBound).has_value()) << RunningLog();
    EXPECT_TRUE(Eventually([&] { return fs::exists(BigRecording("was")); }, 30s)) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(other));
    ASSERT_TRUE(Sim().Hangup(second));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// A reload that replaces the number's project while its call's copy is made: the call runs
// the project the reload read, never a copy of the one it replaced.
TEST_F(BigCopy, AReloadDuringTheCopyGivesTheCallTheNewProject) {
    StartWithTheBigProject();
    const int call = CallTheBigNumber();
    WriteProject("big/big.trx", RecordingProject("neu", false));
    ReloadUntilItReads();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, kCopyBound).has_value()) << RunningLog();
    EXPECT_TRUE(Eventually([&] { return fs::exists(BigRecording("neu")); }, 30s)) << RunningLog();
    EXPECT_FALSE(fs::exists(BigRecording("was")));
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The big call's copy freed at its end, then the number's big project replaced by a small one
// in a reload: each is some hundreds of thousands of elements to free, none of it in a step of
// the engine, whose longest step stays below what a caller notices.
TEST_F(BigCopy, TheBigProjectsAreFreedBesideTheEngine) {
    StartWithTheBigProject();
    const int call = CallTheBigNumber();
    ASSERT_TRUE(Sim().WaitFor("b3_active", call, kCopyBound).has_value()) << RunningLog();
    const size_t logBefore = RunningLogLines().size();
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Sim().WaitFor("disconnected", call, 30s).has_value()) << RunningLog();
    ASSERT_TRUE(Eventually([&] { return ListenersOn(1) == 2; }, 30s)) << RunningLog();
    WriteProject("big/big.trx.new", RecordingProject("neu", false));
    fs::rename(data_ + "big/big.trx.new", data_ + "big/big.trx");
    ReloadUntilItReads();
    ASSERT_TRUE(Eventually([&] { return ReloadEnded(); }, 120s)) << RunningLog();
    const int small = Sim().Offer({{"ctrl", 1}, {"called", "300"}, {"calling", "0303000"}});
    ASSERT_GE(small, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Sim().WaitFor("b3_active", small, 30s).has_value()) << RunningLog();
    EXPECT_TRUE(Eventually([&] { return fs::exists(BigRecording("neu")); }, 30s)) << RunningLog();
    EXPECT_LT(MostCpuOfAnEngineStep(logBefore), 50 * SanitizerSlowness()) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(small));
    EXPECT_TRUE(StopService()) << RunningLog();
}

// The caller's key, then a search by an index and the record it finds loaded.
constexpr const char* kTableSearchAfterAKey =
    "element 2 of string_type\n  name='Taste'\n  goto 3\n  variable='Taste$'\n  enddtmf='#'\n"
    "  end_time='60'\n  maxcount='1'\nend\n\n"
    "element 3 of assignment_type\n  name='Name'\n  goto 4\n  assign NAME$ = '\"Hecht\"'\nend\n\n"
    "element 4 of database_type\n  name='Suchen'\n  goto 9\n  errorgoto 9\n  database='fische' 0\n"
    "  navigate=dnGet\n  action=daLoad\n  index='SPAET'\nend\n\n";

// A recording of a second into a folder on a disk that does not answer, then what it ended with.
constexpr const char* kRecordingOnAStuckDisk =
    "element 2 of wavein_type\n  name='Aufnahme'\n  goto 3\n  errorgoto 9\n"
    "  wavefile='\"$DATAbad/old/r.wav\"' 3\n  maxtime='1'\n  dtmf='-'\nend\n\n"
    "element 3 of assignment_type\n  name='Aufgenommen'\n  goto 9\n  errorgoto 9\n"
    "  assign N = 'QX_RecordAbort'\nend\n\n";

// A fax received on the connected call into a folder on a disk that does not answer.
constexpr const char* kFaxReceivedOnAStuckDisk =
    "element 2 of send_fax_type\n  name='Fax'\n  goto 3\n  errorgoto 9\n"
    "  switch=true\n  send=false\n  rec=true\n  recfile='\"$DATAbad/old/in\"' 2\nend\n\n"
    "element 3 of assignment_type\n  name='Gefaxt'\n  goto 9\n  errorgoto 9\n"
    "  assign N = 'QX_FaxPages'\nend\n\n";

INSTANTIATE_TEST_SUITE_P(
    Table, EngineNeverWaits,
    ::testing::Values(
        Misbehaviour{"LibraryIsANamedPipe",
                     "element 2 of dll_type\n  name='Rufen'\n  goto 9\n  errorgoto 9\n  dllname='libpipe.so'\n"
                     "  function='f'\nend\n\n"},
        Misbehaviour{"CounterIsANamedPipe",
                     "element 2 of assignment_type\n  name='Namen'\n  goto 9\n  errorgoto 9\n"
                     "  assign A$ = 'QX_TempStr$'\n  assign B$ = 'QX_TempStr$'\n  assign C$ = 'QX_TempStr$'\nend\n\n"},
        Misbehaviour{"Pop3QuitUnanswered",
                     "element 2 of pop3_type\n  name='Anmelden'\n  goto 3\n  errorgoto 9\n  action 0\n"
                     "  connectserver '\"127.0.0.1\"'\n  connectport '$PORT'\n  connectuser '\"u\"'\n"
                     "  connectpass '\"p\"'\n  connecttimeout '30'\nend\n\n"
                     "element 3 of pop3_type\n  name='Abmelden'\n  goto 9\n  errorgoto 9\n  action 1\nend\n\n"},
        Misbehaviour{"IniFileOfManyLines",
                     "element 2 of sysfile_type\n  name='Lesen'\n  goto 9\n  errorgoto 9\n  action 7\n"
                     "  ivrfile '\"bad\\\\big.ini\"'\n  ivrsection '\"S\"'\n  ivrname '\"last\"'\n  ivrvar 'v$'\nend\n\n"},
        Misbehaviour{"RegistryHeldByAnotherProcess",
                     "element 2 of sysfile_type\n  name='Schreiben'\n  goto 9\n  errorgoto 9\n  action 1\n"
                     "  rvwmainkey 2\n  rvwsubkey '\"Software\\\\Test\"'\n  rvwname '\"n\"'\n  rvwvalue '42'\nend\n\n"},
        // An element whose size bounds are read from settings that do not exist yet.
        Misbehaviour{"SettingsReadWhileTheStoreIsHeld",
                     "element 2 of http_type\n  name='Holen'\n  goto 9\n  errorgoto 9\n  action 4\n"
                     "  httpgetserver '\"http://127.0.0.1/nothing\"'\n  httpgetport '$PORT'\n"
                     "  httpgetfile '\"$DATAbad/got.bin\"'\nend\n\n"},
        // A library whose constructor waits for a server (here: a named pipe's writer).
        Misbehaviour{"LibraryLoadWaits",
                     "element 2 of dll_type\n  name='Rufen'\n  goto 9\n  errorgoto 9\n  dllname='$LIB'\n"
                     "  function='f'\nend\n\n"},
        // The project's global variables, saved at the call's end with a flush to the disk.
        Misbehaviour{"GlobalVariablesSavedAtTheEnd",
                     "element 2 of assignment_type\n  name='Zaehlen'\n  goto 9\n  errorgoto 9\n"
                     "  assign Zahl = 'Zahl + 1'\nend\n\n"},
        // Wave files the telephony library opens for a call: its announcement, its recording,
        // a length and a truncation.
        Misbehaviour{"WaveFileIsANamedPipe",
                     "element 2 of waveout_type\n  name='Ansage'\n  goto 9\n  errorgoto 9\n"
                     "  wavefile='\"$DATAbad/wave/pipe.wav\"' 3\nend\n\n"},
        Misbehaviour{"RecordingIntoANamedPipe",
                     "element 2 of wavein_type\n  name='Aufnahme'\n  goto 9\n  errorgoto 9\n"
                     "  wavefile='\"$DATAbad/wave/pipe.wav\"' 3\n  maxtime='5'\nend\n\n"},
        Misbehaviour{"WaveLengthOfANamedPipe",
                     "element 2 of misc_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n  action 8\n"
                     "  duration'L'\n  wavlenfile='\"$DATAbad/wave/pipe.wav\"' 3\nend\n\n"},
        Misbehaviour{"WaveTruncationOfANamedPipe",
                     "element 2 of misc_type\n  name='Kuerzen'\n  goto 9\n  errorgoto 9\n  action 12\n"
                     "  newduration'500'\n  wavnewlenfile='\"$DATAbad/wave/pipe.wav\"' 3\nend\n\n"},
        // A list of the files of a folder that is slow to read.
        Misbehaviour{"GlobalVariablesEditedDuringTheCall",
                     "element 2 of assignment_type\n  name='Zaehlen'\n  goto 3\n  errorgoto 9\n"
                     "  assign Zahl = 'Zahl + 1'\n  assign Kunde$ = '\"O\\'Brien & Co\"'\nend\n\n"
                     "element 3 of assignment_type\n  name='Liste'\n  goto 9\n  errorgoto 9\n"
                     "  assign L! = '\"*\";wave,name,up'\nend\n\n"},
        Misbehaviour{"CounterOnAStuckDisk",
                     "element 2 of assignment_type\n  name='Namen'\n  goto 3\n  errorgoto 9\n"
                     "  assign A$ = 'QX_TempStr$'\n  assign B$ = '\"t\" & TempStr$ & QX_TempStr$'\nend\n\n"
                     "element 3 of compare_type\n  name='Pruefen'\n  expression = 'Length(QX_TempStr$) == 6'\n"
                     "  if expression then 4\n  if not expression then 9\nend\n\n"
                     "element 4 of assignment_type\n  name='Weiter'\n  goto 9\n  errorgoto 9\n"
                     "  assign C$ = 'QX_TempStr$'\nend\n\n"},
        // A file element's name that reads QX_TempStr$, the counter on such a disk.
        Misbehaviour{"ParameterCounterOnAStuckDisk",
                     "element 2 of text_type\n  name='Schreiben'\n  goto 3\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/t\" & QX_TempStr$' 4\n  expression = '\"eins\"'\nend\n\n"
                     "element 3 of misc_type\n  name='Melden'\n  goto 4\n  errorgoto 9\n  action 0\n"
                     "  extended '\"vorher\"'\n  project '\"Projekt \" & QX_TempStr$'\nend\n\n"
                     "element 4 of assignment_type\n  name='Weiter'\n  goto 9\n  errorgoto 9\n"
                     "  assign C$ = 'QX_TempStr$'\nend\n\n"},
        Misbehaviour{"FolderListOnAStuckDisk",
                     "element 2 of assignment_type\n  name='Liste'\n  goto 3\n  errorgoto 9\n"
                     "  assign L! = '\"*\";wave,name,up'\nend\n\n"
                     "element 3 of assignment_type\n  name='Zeigen'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = 'listcount(L!)'\n"
                     "  assign S$ = 'listitem(L!, 0) & \",\" & listitem(L!, 1) & \",\" & listitem(L!, 2)'\nend\n\n"},
        // A play list whose announcements are on a disk that does not answer; it plays once the
        // disk answered.
        Misbehaviour{"PlayListOnAStuckDisk",
                     "element 2 of waveout_type\n  name='Ansage'\n  goto 3\n  errorgoto 9\n"
                     "  speech='eins' 0\n  wavefile='\"zwei\"' 0\nend\n\n"
                     "element 3 of assignment_type\n  name='Gespielt'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = '1'\nend\n\n"},
        // A menu and a digit string whose announcement is on such a disk; the caller's keys come
        // while it is read, and they are taken once it plays.
        Misbehaviour{"MenuOnAStuckDisk",
                     "element 2 of dtmf_type\n  name='Menue'\n  errorgoto 9\n  speech='\"eins\"' 0\n"
                     "  on 1 goto 3\n  confirmation off\n  end_time='3'\n  maxerror='1'\nend\n\n"
                     "element 3 of assignment_type\n  name='Gewaehlt'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = '1'\nend\n\n"},
        Misbehaviour{"DigitsOnAStuckDisk",
                     "element 2 of string_type\n  name='Ziffern'\n  goto 3\n  errorgoto 9\n"
                     "  speech='\"eins\"' 0\n  variable='Pin$'\n  enddtmf='#'\n  end_time='3'\n"
                     "  maxcount='8'\nend\n\n"
                     "element 3 of assignment_type\n  name='Gewaehlt'\n  goto 9\n  errorgoto 9\n"
                     "  assign S$ = 'Pin$'\nend\n\n"},
        // A recognition prompt, a transfer's greeting, the project's closing announcement and a
        // menu's error announcement, each on a disk that does not answer; each plays once it
        // answered.
        Misbehaviour{"SpeechPromptOnAStuckDisk",
                     "element 2 of assignment_type\n  name='Leeren'\n  goto 3\n  assign A$ = '\"\"'\nend\n\n"
                     "element 3 of word_type\n  name='Frage'\n  goto 4\n  errorgoto 4\n  speech='\"frage\"' 0\n"
                     "  variable='A$'\n  word='ja'\n  context='c0'\n  timeout=1\n  maxerror=1\nend\n\n"
                     "element 4 of assignment_type\n  name='Weiter'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = '1'\nend\n\n"},
        Misbehaviour{"TransferGreetingOnAStuckDisk",
                     "element 2 of calltransfer_type\n  name='Vermitteln'\n  goto 3\n  errorgoto 3\n"
                     "  numbers='\"300\"'\n  speech='gruss' 0\n  attempts='0'\n  alerttimeout='1'\nend\n\n"
                     "element 3 of assignment_type\n  name='Weiter'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = '1'\nend\n\n"},
        Misbehaviour{"ClosingAnnouncementOnAStuckDisk",
                     "element 2 of assignment_type\n  name='Weiter'\n  assign N = '1'\nend\n\n"},
        Misbehaviour{"MenuErrorAnnouncementOnAStuckDisk",
                     "element 2 of dtmf_type\n  name='Menue'\n  errorgoto 9\n  speech='\"eins\"' 0\n"
                     "  error_speech='fehler' 0\n  on 1 goto 3\n  confirmation off\n  end_time='30'\n"
                     "  maxerror='99'\nend\n\n"
                     "element 3 of assignment_type\n  name='Weiter'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = '1'\nend\n\n"},
        // The event element's list of a folder, read from and written to a line's variable, on a
        // disk that does not answer; then one of many files.
        Misbehaviour{"EventFolderListOnAStuckDisk",
                     "element 2 of act_event_type\n  name='Holen'\n  goto 3\n  errorgoto 9\n  action 3\n"
                     "  getvarline '0'\n  getvarevar '\"*\";wave,name,up'\n  getvarlvar 'L!'\nend\n\n"
                     "element 3 of assignment_type\n  name='Zeigen'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = 'listcount(L!)'\n"
                     "  assign S$ = 'listitem(L!, 0) & \",\" & listitem(L!, 1) & \",\" & listitem(L!, 2)'\nend\n\n"},
        Misbehaviour{"EventFolderSetOnAStuckDisk",
                     "element 2 of act_event_type\n  name='Setzen'\n  goto 3\n  errorgoto 9\n  action 4\n"
                     "  setvarline '0'\n  setvarevar 'L!'\n  setvarlexpr '\"*\";wave,name,up'\nend\n\n"
                     "element 3 of assignment_type\n  name='Zeigen'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = 'listcount(L!)'\n"
                     "  assign S$ = 'listitem(L!, 0) & \",\" & listitem(L!, 1) & \",\" & listitem(L!, 2)'\nend\n\n"},
        Misbehaviour{"EventFolderListOfManyFiles",
                     "element 2 of act_event_type\n  name='Holen'\n  goto 3\n  errorgoto 9\n  action 3\n"
                     "  getvarline '0'\n  getvarevar '\"*\";wave,name,down'\n  getvarlvar 'L!'\nend\n\n"
                     "element 3 of assignment_type\n  name='Zeigen'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = 'listcount(L!)'\n  assign S$ = 'listitem(L!, 0)'\nend\n\n"},
        // A folder of many files removed, a file deleted, and a text file written, each on a disk
        // that does not answer.
        Misbehaviour{"FolderRemovedOnAStuckDisk",
                     "element 2 of fileio_type\n  name='Entfernen'\n  goto 9\n  errorgoto 9\n  action 5\n"
                     "  removedir '\"$DATAbad/old\"'\n  recurse\nend\n\n"},
        Misbehaviour{"FileDeletedOnAStuckDisk",
                     "element 2 of fileio_type\n  name='Loeschen'\n  goto 9\n  errorgoto 9\n  action 1\n"
                     "  delfile '\"$DATAbad/old/a.txt\"'\nend\n\n"},
        Misbehaviour{"TextWrittenOnAStuckDisk",
                     "element 2 of text_type\n  name='Schreiben'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/old/t\"' 4\n  expression = '\"eins\"'\n  expression2 = '\"zwei\"'\nend\n\n"},
        // Paths whose folder is named in another case than on the disk, on a disk that does not
        // answer the read that matches the name: the element's worker maps them.
        Misbehaviour{"FileDeletedByAPathOnAStuckDisk",
                     "element 2 of fileio_type\n  name='Loeschen'\n  goto 9\n  errorgoto 9\n  action 1\n"
                     "  delfile '\"$DATAbad/OLD/a.txt\"'\nend\n\n"},
        Misbehaviour{"FileCopiedByAPathOnAStuckDisk",
                     "element 2 of fileio_type\n  name='Kopieren'\n  goto 9\n  errorgoto 9\n  action 0\n"
                     "  cpysrc '\"$DATAbad/OLD/a.txt\"'\n  cpytar '\"$DATAbad/OLD/b.txt\"'\nend\n\n"},
        Misbehaviour{"TextWrittenByAPathOnAStuckDisk",
                     "element 2 of text_type\n  name='Schreiben'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/OLD/t\"' 4\n  expression = '\"eins\"'\nend\n\n"},
        Misbehaviour{"HttpTargetByAPathOnAStuckDisk",
                     "element 2 of http_type\n  name='Holen'\n  goto 9\n  errorgoto 9\n  action 4\n"
                     "  httpgetserver '\"http://127.0.0.1/seite\"'\n  httpgetport '$PORT'\n"
                     "  httpgetfile '\"$DATAbad/OLD/seite.txt\"'\nend\n\n"},
        // A file refused (a named pipe) whose look that names why waits on such a disk.
        Misbehaviour{"TextRefusedOnAStuckDisk",
                     "element 2 of text_type\n  name='Schreiben'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/old/p\"' 4\n  expression = '\"eins\"'\nend\n\n"},
        Misbehaviour{"LoadRefusedOnAStuckDisk",
                     "element 2 of fileio_type\n  name='Laden'\n  goto 9\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"$DATAbad/old/p.txt\"'\n  loadvar 'inhalt$'\nend\n\n"},
        // A fax document on such a disk: its check waits on a worker, then finds it missing.
        Misbehaviour{"FaxDocumentOnAStuckDisk",
                     "element 2 of send_fax_type\n  name='Fax'\n  goto 9\n  errorgoto 9\n"
                     "  faxfile='\"$DATAbad/old/doc\"' 2\n  switch=true\n  send=true\nend\n\n"},
        // A recording into a folder, a fax sent from one and a fax received into one, each on a
        // disk that does not answer.
        Misbehaviour{"RecordingOnAStuckDisk", kRecordingOnAStuckDisk},
        // The operator aborts that call meanwhile: it is cleared at once.
        Misbehaviour{"RecordingOnAStuckDiskAborted", kRecordingOnAStuckDisk},
        Misbehaviour{"FaxSentOnAStuckDisk",
                     "element 2 of send_fax_type\n  name='Fax'\n  goto 3\n  errorgoto 9\n"
                     "  faxfile='\"$DATAbad/old/doc\"' 2\n  switch=true\n  send=true\nend\n\n"
                     "element 3 of assignment_type\n  name='Gefaxt'\n  goto 9\n  errorgoto 9\n"
                     "  assign N = 'QX_FaxPages'\nend\n\n"},
        Misbehaviour{"FaxReceivedOnAStuckDisk", kFaxReceivedOnAStuckDisk},
        Misbehaviour{"FaxOverBeforeItsFileOnAStuckDisk", kFaxReceivedOnAStuckDisk},
        // A search by an index on a disk that does not answer, with the caller there and gone.
        Misbehaviour{"TableOnAStuckDisk", kTableSearchAfterAKey},
        Misbehaviour{"TableOnAStuckDiskWhileTheCallerHangsUp", kTableSearchAfterAKey},
        Misbehaviour{"TableIsANamedPipe",
                     "element 2 of database_type\n  name='Laden'\n  goto 9\n  errorgoto 9\n"
                     "  database='pipe' 0\n  navigate=dnNo\n  action=daLoad\nend\n\n"},
        // Doubles until the value is refused (the engine's work budget stops it at 8 MiB, each
        // step well inside the watch's bound), else until 64 MiB and then waits for ever on its
        // recording.
        Misbehaviour{"DoublingText",
                     "element 2 of assignment_type\n  name='Anfang'\n  goto 3\n  assign S$ = '\"x\"'\nend\n\n"
                     "element 3 of assignment_type\n  name='Verdoppeln'\n  goto 4\n  errorgoto 9\n"
                     "  assign S$ = 'S$ & S$'\nend\n\n"
                     "element 4 of compare_type\n  name='Genug'\n  expression = 'Length(S$) < 67108864'\n"
                     "  if expression then 3\n  if not expression then 5\nend\n\n"
                     "element 5 of wavein_type\n  name='Warten'\n  goto 9\n  wavefile='\"lang\"' 0\n"
                     "  maxtime='600'\nend\n\n"},
        // A search at its worst on an 8 MiB text finishes; a list grown by 8 MiB items in a loop
        // stops at its 64 MiB, takes the error exit and says why.
        Misbehaviour{"ValuesAtTheirBounds",
                     "element 2 of assignment_type\n  name='Anlegen'\n  goto 3\n  errorgoto 9\n"
                     "  assign N$ = '\"b\" & rep(\"a\", 4095)'\n  assign S$ = 'rep(\"a\", 8388608)'\n"
                     "  assign L! = '0'\nend\n\n"
                     "element 3 of assignment_type\n  name='Suchen'\n  goto 4\n  errorgoto 9\n"
                     "  assign P = 'pos(N$, S$)'\nend\n\n"
                     "element 4 of assignment_type\n  name='Einfuegen'\n  goto 4\n  errorgoto 9\n"
                     "  assign C = 'listinsert(L!, 0, S$)'\nend\n\n"},
        // One element of many lines, each copying 16 MiB: its step pauses when it outgrew its
        // slice, and the other lines go on (the fixture's watch: no long step).
        Misbehaviour{"ManyEvaluationsInOneElement",
                     "element 2 of assignment_type\n  name='Anlegen'\n  goto 3\n  errorgoto 9\n"
                     "  assign H$ = 'rep(\"a\", 8388608)'\nend\n\n"
                     "element 3 of assignment_type\n  name='Viele'\n  goto 9\n  errorgoto 9\n$MANYend\n\n"},
        // A list of 100,000 numbers sorted and a word replaced in a 5 MB text, both saved.
        Misbehaviour{"ListsAndTextsAtTheirSize",
                     "element 2 of fileio_type\n  name='Nummern'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\nummern.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of fileio_type\n  name='Text'\n  goto 4\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 4 of assignment_type\n  name='Ordnen'\n  goto 5\n  errorgoto 9\n"
                     "  assign N = 'listsort(L!, 1)'\n  assign S$ = 'replaceall(S$, \"zeile\", \"Zeile\")'\nend\n\n"
                     "element 5 of fileio_type\n  name='Liste'\n  goto 6\n  errorgoto 9\n  action 9\n"
                     "  savefile '\"bad\\\\sortiert.txt\"'\n  savevar 'L!'\nend\n\n"
                     "element 6 of fileio_type\n  name='Ergebnis'\n  goto 9\n  errorgoto 9\n  action 9\n"
                     "  savefile '\"bad\\\\ersetzt.txt\"'\n  savevar 'S$'\nend\n\n"},
        // A list at its item bound sorted and copied and a text at its bound changed, each by
        // one evaluation, both saved.
        Misbehaviour{"OneLongEvaluation",
                     "element 2 of fileio_type\n  name='Nummern'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\nummern.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of fileio_type\n  name='Text'\n  goto 4\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 4 of assignment_type\n  name='Ordnen'\n  goto 5\n  errorgoto 9\n"
                     "  assign N = 'listsort(L!, 1)'\n  assign K! = 'L!'\nend\n\n"
                     "element 5 of compare_type\n  name='Pruefen'\n  errorgoto 9\n"
                     "  expression = 'Length(replaceall(S$, \"zeile\", \"Zeile\")) == 16777216'\n"
                     "  if expression then 6\n  if not expression then 9\nend\n\n"
                     "element 6 of assignment_type\n  name='Aendern'\n  goto 7\n  errorgoto 9\n"
                     "  assign S$ = 'replaceall(S$, \"zeile\", \"Zeile\")'\nend\n\n"
                     "element 7 of fileio_type\n  name='Liste'\n  goto 8\n  errorgoto 9\n  action 9\n"
                     "  savefile '\"bad\\\\sortiert.txt\"'\n  savevar 'K!'\nend\n\n"
                     "element 8 of fileio_type\n  name='Ergebnis'\n  goto 9\n  errorgoto 9\n  action 9\n"
                     "  savefile '\"bad\\\\ersetzt.txt\"'\n  savevar 'S$'\nend\n\n"},
        // A text element's line whose evaluation is long: three changes of a text at its bound.
        Misbehaviour{"LongParameterEvaluation",
                     "element 2 of fileio_type\n  name='Text'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 3 of text_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/laenge\"' 4\n"
                     "  expression = 'STR(Length(replaceall(S$, \"zeile\", \"Zeile\")) + "
                     "Length(replaceall(S$, \"zeile\", \"Zeile\")) + Length(replaceall(S$, \"zeile\", \"Zeile\")))'\nend\n\n"},
        // The same evaluation by the event element over a line's variables, and as the error
        // expression of a library call.
        Misbehaviour{"LongEventEvaluation",
                     "element 2 of fileio_type\n  name='Text'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 3 of act_event_type\n  name='Holen'\n  goto 4\n  errorgoto 9\n  action 3\n"
                     "  getvarline '0'\n  getvarevar 'Length(replaceall(S$, \"zeile\", \"Zeile\")) + "
                     "Length(replaceall(S$, \"zeile\", \"Zeile\")) + Length(replaceall(S$, \"zeile\", \"Zeile\"))'\n"
                     "  getvarlvar 'N'\nend\n\n"
                     "element 4 of text_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/laenge\"' 4\n  expression = 'STR(N)'\nend\n\n"},
        Misbehaviour{"LongDllErrorExpression",
                     "element 2 of fileio_type\n  name='Text'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 3 of dll_type\n  name='Rufen'\n  goto 4\n  errorgoto 9\n  dllname = 'STUCK.DLL'\n"
                     "  function = 'k0'\n  param1 = 4 0\n  return = 'N'\n"
                     "  error = 'N - 5 + Length(replaceall(S$, \"zeile\", \"Zeile\")) + "
                     "Length(replaceall(S$, \"zeile\", \"Zeile\")) + Length(replaceall(S$, \"zeile\", \"Zeile\")) - 50331648'\n"
                     "end\n\n"
                     "element 4 of text_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/laenge\"' 4\n  expression = 'STR(N)'\nend\n\n"},
        // A list at its bounds read from a line's variables into another list by the event
        // element, and written into a third; then counted. The call ends with three such lists.
        Misbehaviour{"LongEventListCopy",
                     "element 2 of fileio_type\n  name='Liste'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\breit.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of act_event_type\n  name='Holen'\n  goto 4\n  errorgoto 9\n  action 3\n"
                     "  getvarline '0'\n  getvarevar 'L!'\n  getvarlvar 'K!'\nend\n\n"
                     "element 4 of act_event_type\n  name='Setzen'\n  goto 5\n  errorgoto 9\n  action 4\n"
                     "  setvarline '0'\n  setvarevar 'M!'\n  setvarlexpr 'K!'\nend\n\n"
                     "element 5 of text_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/laenge\"' 4\n"
                     "  expression = 'STR(listcount(M!)) & \" \" & listitem(M!, 1048575)'\nend\n\n"},
        // A library's list parameters at their bounds, in a thread: read by value, as words and by
        // reference.
        Misbehaviour{"LongLibraryListParameters",
                     "element 2 of fileio_type\n  name='Liste'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\breit.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of dll_type\n  name='Lesen'\n  goto 4\n  errorgoto 9\n  dllname = 'STUCK.DLL'\n"
                     "  thread_execute\n  function = 'k6'\n  param1 = L! 6\n  return = 'A'\nend\n\n"
                     "element 4 of dll_type\n  name='Woerter'\n  goto 5\n  errorgoto 9\n  dllname = 'STUCK.DLL'\n"
                     "  thread_execute\n  function = 'k10'\n  param1 = L! 10\n  return = 'B'\nend\n\n"
                     "element 5 of assignment_type\n  name='Kuerzen'\n  goto 6\n  errorgoto 9\n"
                     "  assign X$ = 'listremove(L!, 0)'\nend\n\n"
                     "element 6 of dll_type\n  name='Aendern'\n  goto 7\n  errorgoto 9\n  dllname = 'STUCK.DLL'\n"
                     "  thread_execute\n  function = 'k7'\n  param1 = L! 7\n  return = 'C'\nend\n\n"
                     "element 7 of text_type\n  name='Laenge'\n  goto 9\n  errorgoto 9\n"
                     "  file = '\"$DATAbad/laenge\"' 4\n"
                     "  expression = 'STR(A) & \" \" & STR(B) & \" \" & STR(C) & \" \" & listitem(L!, 1048575)'\nend\n\n"},
        // A list at its bounds written into the registry by the system-file element.
        Misbehaviour{"LongRegistryList",
                     "element 2 of fileio_type\n  name='Liste'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\breit.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of sysfile_type\n  name='Schreiben'\n  goto 9\n  errorgoto 9\n  action 1\n"
                     "  rvwmainkey 2\n  rvwsubkey '\"Software\\\\Liste\"'\n  rvwname '\"lang\"'\n  rvwvalue L!\nend\n\n"},
        // The file element's template over a call that holds a list and a text at their bounds.
        Misbehaviour{"TemplateOverValuesAtTheirBounds",
                     "element 2 of fileio_type\n  name='Liste'\n  goto 3\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\breit.txt\"'\n  loadvar 'L!'\nend\n\n"
                     "element 3 of fileio_type\n  name='Text'\n  goto 4\n  errorgoto 9\n  action 8\n"
                     "  loadfile '\"bad\\\\text.txt\"'\n  loadvar 'S$'\nend\n\n"
                     "element 4 of fileio_type\n  name='Vorlage'\n  goto 9\n  errorgoto 9\n  action 10\n"
                     "  parsesrc '\"bad\\\\vorlage.txt\"'\n  parsedest '\"bad\\\\ergebnis.txt\"'\nend\n\n"},
        // Queues are joined until their number is refused, then timers set until theirs is.
        Misbehaviour{"QueuesAndTimersPastTheirBounds",
                     "element 2 of assignment_type\n  name='Anstellen'\n  goto 3\n  errorgoto 4\n"
                     "  assign I = 'I + 1'\n  assign Q = 'qxq_add(\"q\" & STR(I), 1)'\nend\n\n"
                     "element 3 of compare_type\n  name='Weiter'\n  expression = 'I < 5000'\n"
                     "  if expression then 2\n  if not expression then 9\nend\n\n"
                     "element 4 of assignment_type\n  name='Neu'\n  goto 5\n  assign I = '0'\nend\n\n"
                     "element 5 of act_event_type\n  name='Wecker'\n  goto 6\n  errorgoto 9\n  action 5\n"
                     "  settimername '\"t\" & STR(I)'\n  settimerevt '\"TICK\"'\n  settimertime '600'\nend\n\n"
                     "element 6 of assignment_type\n  name='Mehr'\n  goto 5\n  assign I = 'I + 1'\nend\n\n"}),
    [](const auto& info) { return std::string(info.param.name); });

#ifdef ASR_ADAPTER_PATH
// The speech engine opens thirty recognisers of sixty-four contexts each (its model loaded first)
// when the projects are loaded; a call to the other number is answered meanwhile and no step of
// the engine is long (the fixture's watch).
TEST_F(ServiceProcess, ACallIsAnsweredWhileTheSpeechContextsAreOpened) {
    RegText("Software\\Morvane\\Tavrix\\Libraries", "ASR32313.DLL", ASR_ADAPTER_PATH);
    exchange_.Stop();
    ASSERT_TRUE(exchange_.Start(nlohmann::json{{"controllers", nlohmann::json::array({{{"preset", "pri"}}})}}))
        << exchange_.Error();
    exchange_.ExportEnvironment();
    Setting("controller1\\used_bchannels", "30");
    std::string elements;
    for (int i = 0; i < 64; ++i)
        elements += "element " + std::to_string(i + 2) + " of word_type\r\n  name='W" + std::to_string(i) +
                    "'\r\n  variable='A$'\r\n  word='yes'\r\n  context='c" + std::to_string(i) + "'\r\nend\r\n\r\n";
    WriteProject("asr/asr.trx", "voice_version='III/338'\r\nproject 'asr'\r\n\r\n"
                                "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n" +
                                    elements + "end_project\r\n\r\n");
    Number(2, "200", "asr\\asr.trx", {{"waittime", "0"}});
    StartService();
    const int call = CallAndSpeak();
    ASSERT_GE(call, 0) << RunningLog();
    ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 8000; }, 30s)) << RunningLog();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_TRUE(StopService()) << RunningLog();
}
#endif

// A step that takes long on the engine thread (here a library function the project calls there
// on purpose) is named in the running log with its line, project, element and time.
TEST_F(ServiceProcess, ASlowStepOfTheEngineIsNamedInTheRunningLog) {
    ExpectStall();
    RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
    WriteProject("stall/stall.trx",
                 "voice_version='III/338'\r\nproject 'stall'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Schlafen'\r\n  goto 3\r\n  dllname='LIBC.DLL'\r\n"
                 "  function='usleep'\r\n  param1 = '1200000' 0\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\n  timeout=1\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "stall\\stall.trx", {{"waittime", "0"}});
    StartService();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Sim().WaitFor("disconnected", call, 60s).has_value()) << RunningLog();
    EXPECT_TRUE(StopService()) << RunningLog();
    bool named = false;
    for (const std::string& l : RunningLogLines()) {
        if (rt::StallMilliseconds(l) < 1200) continue;
        named = named || l.find("stall.trx', element 'Schlafen'") != std::string::npos;
    }
    EXPECT_TRUE(named) << RunningLog();
}

// A step that does not end is named while it runs, with its line, project and element (here a
// library function the project calls on the engine thread that sleeps for a minute).
TEST_F(ServiceProcess, AStepThatDoesNotEndIsNamedWhileItRuns) {
    ExpectStall();
    RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
    WriteProject("stall/stall.trx",
                 "voice_version='III/338'\r\nproject 'stall'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of dll_type\r\n  name='Haengen'\r\n  goto 3\r\n  dllname='LIBC.DLL'\r\n"
                 "  function='sleep'\r\n  param1 = '60' 0\r\nend\r\n\r\n"
                 "element 3 of disconnect_type\r\n  name='Auflegen'\r\n  timeout=1\r\nend\r\n\r\nend_project\r\n\r\n");
    Number(1, "100", "stall\\stall.trx", {{"waittime", "0"}});
    StartService();
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    EXPECT_TRUE(Eventually([&] {
        for (const std::string& l : RunningLogLines())
            if (l.find(rt::kStillRunningLogPrefix) != std::string::npos &&
                l.find("stall.trx', element 'Haengen'") != std::string::npos)
                return true;
        return false;
    }, 30s)) << RunningLog();
    KillService();
}

// Special files where the service writes during a call.
struct OddPlace {
    const char* name;
    std::string (ServiceProcess::*path)() const;
    bool logged;  // the running log names the refused file
};

struct OddKind {
    const char* name;
    const char* said;  // what the running log calls it
};

class OddFiles : public ServiceProcess, public ::testing::WithParamInterface<std::tuple<OddPlace, OddKind>> {
protected:
    // The special file at path; a reader holds a pipe open for the "reader" kind.
    void Make(const std::string& path, const std::string& kind) {
        fs::create_directories(fs::path(path).parent_path());
        if (kind == "pipe" || kind == "reader") {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (kind == "reader") reader_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (kind == "device") fs::create_symlink("/dev/zero", path);
        if (kind == "folder") fs::create_directories(path);
    }
    void TearDown() override {
        if (reader_ >= 0) ::close(reader_);
        ServiceProcess::TearDown();
    }
    int reader_ = -1;
};

// The call is answered and ends, the next one too, the running log names the file, and SIGTERM
// stops the service: nothing waits on the special file.
TEST_P(OddFiles, AreRefusedAndTheCallsGoOn) {
    const auto& [place, kind] = GetParam();
    const std::string path = (this->*place.path)();
    Make(path, kind.name);
    StartService();
    for (int i = 0; i < 2; ++i) {
        // The caller hangs up once heard; a refused recording ends the call by itself, perhaps
        // before the caller could speak.
        const bool refusedRecording = path == Recording();
        const int call = CallAndSpeak(!refusedRecording);
        ASSERT_GE(call, 0);
        if (!refusedRecording) {
            ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 8000; }, 30s)) << RunningLog();
            ASSERT_TRUE(Sim().Hangup(call));
        }
        ASSERT_TRUE(Sim().WaitFor("disconnected", call, 60s).has_value()) << RunningLog();
        // The call log is written as the call ends; the next call waits for its line.
        ASSERT_TRUE(Eventually([&] { return ListeningOn({1}); }, 30s));
    }
    if (place.logged) {
        EXPECT_NE(RunningLog().find("\"" + path + "\" is " + kind.said), std::string::npos) << RunningLog();
    }
    EXPECT_TRUE(StopService()) << RunningLog();
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    EXPECT_FALSE(S_ISREG(st.st_mode));  // left as it was
}

INSTANTIATE_TEST_SUITE_P(
    Table, OddFiles,
    ::testing::Combine(::testing::Values(OddPlace{"ExtendedLog", &ServiceProcess::TempLog, true},
                                         OddPlace{"CallLog", &ServiceProcess::CallLogFile, true},
                                         OddPlace{"Recording", &ServiceProcess::Recording, false}),
                       ::testing::Values(OddKind{"pipe", "a named pipe"}, OddKind{"reader", "a named pipe"},
                                         OddKind{"device", "a character device"}, OddKind{"folder", "a folder"})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    });

// Special files that a project's own elements name: the element fails through its error exit,
// the call goes on to its recording, and the next call is answered.
struct ElementPlace {
    const char* name;
    const char* file;     // under the data folder
    const char* element;  // the element's type and lines; $F is the file as the project names it
    bool publishes;       // writes a whole new file and renames it into place
};

struct ElementKind {
    const char* name;
};

class OddElementFiles : public ServiceProcess,
                        public ::testing::WithParamInterface<std::tuple<ElementPlace, ElementKind>> {
protected:
    void SetUp() override {
        ServiceProcess::SetUp();
        const auto& [place, kind] = GetParam();
        path_ = data_ + place.file;
        std::string element = place.element;
        if (const size_t at = element.find("$F"); at != std::string::npos) element.replace(at, 2, place.file);
        // Start, this element, then the recording and the hang-up, each one further on.
        std::string project = kRecordProject;
        auto swap = [&project](const std::string& from, const std::string& to) {
            project.replace(project.find(from), from.size(), to);
        };
        swap("element 3 of disconnect_type", "element 4 of disconnect_type");
        swap("  goto 3\n", "  goto 4\n");
        swap("element 2 of wavein_type", "element 2 of " + element + "  goto 3\n  errorgoto 3\nend\n\n"
                                         "element 3 of wavein_type");
        WriteProject("rec/rec.trx", WithCrLf(project));
        fs::create_directories(fs::path(path_).parent_path());
        const std::string k = kind.name;
        if (k == "pipe" || k == "reader") {
            ASSERT_EQ(::mkfifo(path_.c_str(), 0600), 0);
        }
        if (k == "reader") reader_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (k == "device") fs::create_symlink("/dev/zero", path_);
        if (k == "folder") fs::create_directories(path_);
        if (k == "huge") {
            std::ofstream(path_, std::ios::binary) << "x";
            fs::resize_file(path_, std::uintmax_t{2} << 30);
        }
    }
    void TearDown() override {
        if (reader_ >= 0) ::close(reader_);
        ServiceProcess::TearDown();
    }
    std::string path_;
    int reader_ = -1;
};

TEST_P(OddElementFiles, FailTheElementAndTheCallsGoOn) {
    struct stat before {};
    ASSERT_EQ(::lstat(path_.c_str(), &before), 0);
    StartService();
    for (int i = 0; i < 2; ++i) {
        const int call = CallAndSpeak();
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Eventually([&] { return FileSize(Recording()) >= 8000; }, 30s)) << RunningLog();
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Sim().WaitFor("disconnected", call, 60s).has_value()) << RunningLog();
        ASSERT_TRUE(Eventually([&] { return ListeningOn({1}); }, 30s));
        fs::remove(Recording());
    }
    // The running log names a special or huge file an element refused, and what it is.
    if (!std::get<0>(GetParam()).publishes && std::string(std::get<1>(GetParam()).name) != "folder") {
        EXPECT_NE(RunningLog().find("\"" + path_ + "\" is "), std::string::npos) << RunningLog();
    }
    EXPECT_TRUE(StopService()) << RunningLog();
    struct stat after {};
    ASSERT_EQ(::lstat(path_.c_str(), &after), 0);
    // A published copy takes the place of a pipe or a link (never written through them); a
    // folder, and every special file an element reads or writes into, is left as it was.
    if (std::get<0>(GetParam()).publishes && !S_ISDIR(before.st_mode)) {
        EXPECT_TRUE(S_ISREG(after.st_mode));
        EXPECT_EQ(rt::test::ReadFile(path_), rt::test::ReadFile(data_ + "rec/rec.trx"));
        return;
    }
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_size, before.st_size);
}

const ElementPlace kTextOutput{"TextOutput", "rec/misc/out.txt",
                               "text_type\n  name='Bericht'\n  file='\"out\"' 0\n  expression='\"x\"'\n", false};
const ElementPlace kCopyTarget{"CopyTarget", "copy.bin",
                               "fileio_type\n  name='Kopie'\n  action 0\n  cpysrc '\"rec\\\\rec.trx\"'\n"
                               "  cpytar '\"$F\"'\n", true};
const ElementPlace kLoadedFile{"LoadedFile", "load.txt",
                               "fileio_type\n  name='Laden'\n  action 8\n  loadfile '\"$F\"'\n  loadvar 'inhalt$'\n", false};

std::string ElementCaseName(const ::testing::TestParamInfo<std::tuple<ElementPlace, ElementKind>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Table, OddElementFiles,
                         ::testing::Combine(::testing::Values(kTextOutput, kCopyTarget, kLoadedFile),
                                            ::testing::Values(ElementKind{"pipe"}, ElementKind{"reader"},
                                                              ElementKind{"device"}, ElementKind{"folder"})),
                         ElementCaseName);
// Read whole, a 2 GB file is refused without being read.
INSTANTIATE_TEST_SUITE_P(Huge, OddElementFiles,
                         ::testing::Combine(::testing::Values(kLoadedFile), ::testing::Values(ElementKind{"huge"})),
                         ElementCaseName);

}  // namespace
}  // namespace tavrix::service::test
