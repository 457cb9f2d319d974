#pragma once
// The mail elements on a line of their own, against real servers started on loopback in a
// temporary folder (aiosmtpd for SMTP, dovecot for POP3) and a scripted socket peer for what a
// real server will not do (silence, stalls). The line's completions arrive through a message
// target that wakes the test; ticks are the line's one-second timer called by hand.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tavrix/platform/PathMap.h"
#include "COLanguage.h"
#include "EngineLoop.h"
#include "DovecotPop3.h"
#include "LoopbackProcess.h"
#include "ScriptState.h"
#include "tavrix/platform/Registry.h"
#include "projects_line_standin.h"
#include "txElementsPop3.h"
#include "txElementsSmtp.h"
#include "txNetOperation.h"
#include "txServiceConfig.h"

namespace tavrix::service::mailtest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

inline std::string ReadAll(const fs::path& p) { return ::tavrix::testsupport::ReadText(p); }

inline bool Contains(const std::string& hay, const std::string& needle) {
    return hay.find(needle) != std::string::npos;
}

// A temporary folder, removed at the end.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "tavrix-mail-XXXXXX").string();
        path_ = ::mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Posts of the workers, waited for by the test.
class WakingTarget : public runtime::MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t) override {
        std::lock_guard lock(mu_);
        if (id == runtime::msg::ZELO32MSG && wParam == 256) ++done_;
        cv_.notify_all();
    }
    // Waits for the next completion (generous deadline); false when none came.
    bool WaitDone(std::chrono::seconds deadline = 20s) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_for(lock, deadline, [&] { return done_ > taken_; })) return false;
        ++taken_;
        return true;
    }
    int Posted() {
        std::lock_guard lock(mu_);
        return done_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int done_ = 0, taken_ = 0;
};

using Child = ::tavrix::testsupport::ChildProcess;
using ::tavrix::testsupport::FreePort;
// Waits until something listens on the port (the server's own start-up, at most 20 s).
inline bool Listening(int port) { return ::tavrix::testsupport::WaitListening(port); }

inline bool Installed(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// aiosmtpd with LOGIN authentication (alice / secret), "550" for recipients starting with
// "refuse", every message saved as msg<N>.eml with its envelope in msg<N>.env, and delivered
// into a maildir when one is given.
class SmtpServer {
public:
    SmtpServer(const fs::path& dir, const fs::path& maildir = {}) : dir_(dir / "smtp") {
        fs::create_directories(dir_);
        port = FreePort();
        const fs::path script = dir_ / "server.py";
        std::ofstream(script) << R"(import os, sys, signal, threading
from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword
port, out, maildir = int(sys.argv[1]), sys.argv[2], sys.argv[3]
count = [0]
def auth(server, session, envelope, mechanism, data):
    ok = isinstance(data, LoginPassword) and data.login == b"alice" and data.password == b"secret"
    return AuthResult(success=ok, handled=False)
class Handler:
    async def handle_RCPT(self, server, session, envelope, address, options):
        if address.startswith("refuse"):
            return "550 5.1.1 Mailbox unavailable"
        envelope.rcpt_tos.append(address)
        return "250 OK"
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        n = count[0]
        with open(os.path.join(out, "msg%d.env" % n), "w") as f:
            f.write("from:%s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("rcpt:%s\n" % r)
        with open(os.path.join(out, "msg%d.tmp" % n), "wb") as f:
            f.write(envelope.original_content)
        os.rename(os.path.join(out, "msg%d.tmp" % n), os.path.join(out, "msg%d.eml" % n))
        if maildir:
            st = os.stat(maildir)
            tmp = os.path.join(maildir, "tmp", "m%d" % n)
            with open(tmp, "wb") as f:
                f.write(envelope.original_content)
            os.chown(tmp, st.st_uid, st.st_gid)
            os.rename(tmp, os.path.join(maildir, "new", "m%d" % n))
        return "250 Message accepted for delivery"
c = Controller(Handler(), hostname="127.0.0.1", port=port, authenticator=auth,
               auth_require_tls=False, auth_required=False)
c.start()
stop = threading.Event()
signal.signal(signal.SIGTERM, lambda *a: stop.set())
stop.wait()
c.stop()
)";
        // Debian's interpreter, which has the Debian module (not one of another python first
        // on the path).
        const std::string python = fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        child_ = std::make_unique<Child>(
            std::vector<std::string>{python, script.string(), std::to_string(port), dir_.string(),
                                     maildir.string()},
            dir_ / "server.log");
    }
    bool Up() { return child_->ok() && Listening(port); }
    // The saved messages and envelopes, by number from 1.
    std::string Message(int n) const { return ReadAll(dir_ / ("msg" + std::to_string(n) + ".eml")); }
    std::string Envelope(int n) const { return ReadAll(dir_ / ("msg" + std::to_string(n) + ".env")); }
    int Count() const {
        int n = 0;
        while (fs::exists(dir_ / ("msg" + std::to_string(n + 1) + ".eml"))) ++n;
        return n;
    }
    int port = 0;

private:
    fs::path dir_;
    std::unique_ptr<Child> child_;
};

// dovecot's POP3 service in the foreground: plain-text login of "bob" / "pw" from a passwd
// file, the mailbox a maildir in the temporary folder.
class Pop3Server : public ::tavrix::testsupport::DovecotPop3 {
public:
    explicit Pop3Server(const fs::path& dir) : DovecotPop3(dir / "pop3", "pop3_uidl_format = %08Xu%08Xv\n") {}
    // Places a message into the mailbox (as the delivery would).
    void Deliver(const std::string& name, const std::string& text) {
        const fs::path tmp = maildir / "tmp" / name;
        std::ofstream(tmp, std::ios::binary) << text;
        struct stat st{};
        ::stat(maildir.c_str(), &st);
        [[maybe_unused]] int r = ::chown(tmp.c_str(), st.st_uid, st.st_gid);
        fs::rename(tmp, maildir / "new" / name);
    }
    int Stored() const {
        int n = 0;
        for (const char* sub : {"new", "cur"})
            for ([[maybe_unused]] const auto& e : fs::directory_iterator(maildir / sub)) ++n;
        return n;
    }
};

// A peer that accepts connections on loopback and runs a script per connection.
class ScriptedPeer {
public:
    struct Conn {
        int fd;
        std::string buf;
        bool ReadLine(std::string& line) {
            while (true) {
                if (const size_t lf = buf.find('\n'); lf != std::string::npos) {
                    line = buf.substr(0, lf);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    buf.erase(0, lf + 1);
                    return true;
                }
                char c[1024];
                const ssize_t n = ::recv(fd, c, sizeof c, 0);
                if (n <= 0) return false;
                buf.append(c, static_cast<size_t>(n));
            }
        }
        void Send(const std::string& line) {
            const std::string s = line + "\r\n";
            [[maybe_unused]] ssize_t n = ::send(fd, s.data(), s.size(), MSG_NOSIGNAL);
        }
        // Reads until the client closes.
        void Silent() {
            std::string l;
            while (ReadLine(l)) {
            }
        }
    };
    using Script = std::function<void(Conn&, ScriptedPeer&)>;

    explicit ScriptedPeer(Script script) : script_(std::move(script)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            while (true) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0) return;
                {
                    std::lock_guard lock(mu_);
                    conns_.push_back(c);
                }
                workers_.emplace_back([this, c] {
                    Conn conn{c, {}};
                    script_(conn, *this);
                    Mark("closed");
                });
            }
        });
    }
    ~ScriptedPeer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
        {
            // Connections a client still holds open end here.
            std::lock_guard lock(mu_);
            for (int c : conns_) ::shutdown(c, SHUT_RDWR);
        }
        for (auto& w : workers_) w.join();
        for (int c : conns_) ::close(c);
        workers_.clear();
        for (auto& w : workers_) w.join();
    }
    // Events of the script ("stalled", "closed"), waited for by the test.
    void Mark(const std::string& what) {
        std::lock_guard lock(mu_);
        marks_.push_back(what);
        cv_.notify_all();
    }
    bool WaitFor(const std::string& what, int count = 1) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 20s, [&] {
            int n = 0;
            for (const auto& m : marks_) n += m == what;
            return n >= count;
        });
    }
    int port = 0;

private:
    Script script_;
    int fd_ = -1;
    std::thread thread_;
    std::vector<std::thread> workers_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<std::string> marks_;
    std::vector<int> conns_;
};

// A line with error constants and language texts "<n>", running elements of one project.
class MailTest : public ::testing::Test {
protected:
    void SetUp() override {
        line_ = std::make_unique<testing::TestLine>();
        line_->Window = &target_;
        int value = 40;
        for (const char* name : {"errMiscSocket", "errAuthentication", "errOverwriteConst", "errWrongInput"})
            line_->AddInt(name, value++, true);
        std::vector<std::string> texts;
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        line_->Language = &language_;
        auto p = std::make_unique<tProjektObj>("p\\main.trx");
        project_ = line_->Projects.Enter(std::move(p));
        line_->Project = project_;
        line_->SetLineState(lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        ServiceConfig().Ip = {};
        ServiceConfig().DataPath = (dir_.path() / "").string();
        fs::create_directories(dir_.path() / "commisc");
    }
    void TearDown() override {
        // The line's clients close with it; workers still blocked end on their own.
        line_->Window = nullptr;
        line_.reset();
        ServiceConfig().Ip = {};
        if (secrets_) {
            platform::releaseSecretsStoreFolder();
            ::unsetenv("TAVRIX_SECRETS");
            ::unsetenv("TAVRIX_LOG");
            platform::Registry::reset();
        }
    }
    // The secrets store in a folder of its own ("vault") with one secret, the running log in
    // the test's folder; the store's path.
    std::string UseSecretsStore() {
        const std::string store = (dir_.path() / "vault" / "secrets.db").string();
        ::setenv("TAVRIX_SECRETS", store.c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.path().c_str(), 1);  // the refusals' running-log lines
        platform::Registry::reset();
        secrets_ = true;
        EXPECT_TRUE(platform::Registry::instance().setString(platform::RegRoot::Secrets, "Acc", "pw", "geheim").ok());
        return store;
    }
    // As the service does at its start, then the operator renames the vault to "moved": the
    // store's path through the new name.
    std::string HoldSecretsStoreThenMoveIt() {
        UseSecretsStore();
        EXPECT_TRUE(platform::holdSecretsStoreFolder());
        fs::rename(dir_.path() / "vault", dir_.path() / "moved");
        return (dir_.path() / "moved" / "secrets.db").string();
    }
    // The store's bytes with its write-ahead log.
    std::string SecretsBytes() {
        return ReadAll(dir_.path() / "vault" / "secrets.db") + ReadAll(dir_.path() / "vault" / "secrets.db-wal");
    }
    bool secrets_ = false;

    template <class T>
    T& Add(const std::vector<std::pair<std::string, std::string>>& params,
           const std::vector<std::string>& flags = {}) {
        auto e = std::make_unique<T>();
        T& ref = *e;
        project_->Elements.Add(std::move(e));
        ref.Name = "E" + std::to_string(project_->Elements.Count());
        tParseContext context;
        for (const auto& [k, v] : params) EXPECT_TRUE(ref.ParseParam({k, v}, context)) << k;
        for (const auto& f : flags) EXPECT_TRUE(ref.ParseParam({f}, context)) << f;
        ref.Elements = &project_->Elements;
        ref.Line = line_.get();
        ref.OnStatus = [this](const std::string& t) { line_->StatusOutput(t); };
        return ref;
    }

    // Starts the element as the line would (psRunning again after an earlier end).
    void Begin(tElement& e) {
        runtime::ScriptStateLock lock;
        if (line_->ProjectState() != psRunning) line_->SetProjectState(psRunning, "test");
        line_->PendingElement = nullptr;
        line_->GotoElement(&e);
        line_->ExecuteNextElement(0);
    }
    // Waits for the worker's completion and hands it to the line.
    bool Complete(std::chrono::seconds deadline = 20s) {
        if (!target_.WaitDone(deadline)) return false;
        runtime::ScriptStateLock lock;
        line_->HandleEvent(256);
        return true;
    }
    // Starts e and completes its worker when it started one.
    void Run(tElement& e, std::chrono::seconds deadline = 20s) {
        Begin(e);
        if (line_->ThreadActive) {
            ASSERT_TRUE(Complete(deadline)) << "no completion of " << e.Name;
        }
    }
    void Tick() {
        runtime::ScriptStateLock lock;
        line_->TimerTick(false);
    }
    bool Waiting() const { return line_->ThreadActive; }
    std::string Error() { return line_->ErrorName(line_->IntValue("QX_Error")); }
    std::string Reason() { return line_->ProjectStateReason(); }
    bool Ended(const std::string& reason) { return Reason() == reason; }
    void SetStr(const std::string& name, const std::string& value) {
        runtime::ScriptStateLock lock;
        bool c = false;
        EXPECT_TRUE(runtime::AsStrVar(line_->Variables.GetVar(name, line_->VariableLevel(), c))->Value.Set(value));
    }
    tavrix::runtime::tScriptList& List(const std::string& name) {
        runtime::ScriptStateLock lock;
        bool c = false;
        return runtime::AsListVar(line_->Variables.GetVar(name, line_->VariableLevel(), c))->Value;
    }
    std::string Str(const std::string& name) {
        runtime::ScriptStateLock lock;
        auto* v = runtime::AsStrVar(line_->Variables.FindVar(name));
        return v ? v->Value.Str() : "<none>";
    }
    int64_t Int(const std::string& name) {
        runtime::ScriptStateLock lock;
        auto* v = runtime::AsIntVar(line_->Variables.FindVar(name));
        return v ? v->Value : -999;
    }
    std::shared_ptr<tNetClient> Client(tNetProtocol p) { return LineClient(*line_, p); }
    static std::string Q(const std::string& s) { return "\"" + s + "\""; }

    TempDir dir_;
    WakingTarget target_;
    runtime::TAnyLanguage language_;
    std::unique_ptr<testing::TestLine> line_;
    tProjektObj* project_ = nullptr;
};

}  // namespace tavrix::service::mailtest
