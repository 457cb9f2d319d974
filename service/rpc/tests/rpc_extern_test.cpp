// The outside programs' interface: active starts with their end report, variables, events,
// and a client in another language.
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include "rpc_fixture.h"

// POSIX leaves the declaration of environ to the program. The Python test walks it up to its null
// entry to hand this process's environment to the child.
extern char** environ;

namespace tavrix::service::test {
namespace {

// Start, then an outgoing call that the stand-in never connects, so the run stays until it is
// ended.
std::string WaitingProject(const std::string& name) {
    // Lines end in CRLF and element 1 goes to element 2, which places the call to 0815. With both
    // timeouts at 600 the run is still going while a test reads and sets its variables.
    return "voice_version='III/338'\r\nproject '" + name +
           "'\r\n\r\nwidth=800\r\nheight=600\r\n\r\n\r\nelement 1 of start_type\r\n"
           "name='Start'\r\ngoto 2\r\nend\r\n\r\nelement 2 of connect_type\r\nname='Anruf'\r\n"
           "number='\"0815\"'\r\ntimeout='600'\r\nalerttimeout='600'\r\nwaittime='0'\r\n"
           "attempts='1'\r\nend\r\n\r\nend_project\r\n\r\n";
}

// A StartActiveProject client on the local socket, written frame by frame, that gives the service
// no window to send in: the stream's events can never go out. It reads the frames that do come
// (those outside the window) to see the stream end.
class StalledStarter {
public:
    // Connects and sends the whole request as one buffer: the HTTP/2 preface, SETTINGS, one
    // HEADERS and one DATA frame. A failed connect shows only in Connected(), so a test has to ask
    // it before relying on StreamEnded.
    StalledStarter(const std::string& path, int32_t projectId) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        // At most size - 1 bytes are copied into the zeroed structure, so the path stays
        // terminated; a longer one would be cut.
        path.copy(a.sun_path, sizeof a.sun_path - 1);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        std::string out = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
        // The payload is a two-byte setting id and a four-byte value. Its length of 6 is given
        // explicitly because the text holds zero bytes, at which a plain literal would end.
        out += Frame(0x4, 0, 0, std::string("\0\x04\0\0\0\0", 6));  // INITIAL_WINDOW_SIZE 0
        std::string headers;
        // HTTP/2 wants the names that begin with a colon ahead of the ordinary fields, so the
        // order of this list matters.
        for (const auto& [name, value] : {std::pair<std::string, std::string>{":method", "POST"},
                                          {":scheme", "http"},
                                          {":path", "/tavrix.rpc.IExternCOM/StartActiveProject"},
                                          {":authority", "localhost"},
                                          {"content-type", "application/grpc"},
                                          {"te", "trailers"}})
            headers += std::string(1, '\0') + Short(name) + Short(value);  // literal, not indexed
        // Flag 0x4 ends the header block within this one frame, and 1 is the first stream a client
        // may open; StreamEnded looks for that same number.
        out += Frame(0x1, 0x4, 1, headers);
        rpc::StartActiveProjectRequest q;
        q.set_projectid(projectId);
        q.set_externcallbackinterface(true);
        const std::string message = q.SerializeAsString();
        // Flag 0x1 closes the client's side of the stream. A gRPC message is preceded by a zero
        // byte for "not compressed" and its length in four bytes, so one of 4 bytes starts 00 00
        // 00 00 04.
        out += Frame(0x0, 0x1, 1, std::string(1, '\0') + Be(message.size(), 4) + message);
        (void)!::send(fd_, out.data(), out.size(), MSG_NOSIGNAL);
    }
    ~StalledStarter() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // True once the service ends the stream (a reset, or trailers) within wait; false when it
    // does not, or ends the whole connection instead.
    bool StreamEnded(std::chrono::milliseconds wait) {
        // The deadline is a fixed moment, so frames that keep arriving cannot prolong the wait.
        // Each round first uses up the whole frames in in_, then polls for more bytes.
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            while (in_.size() >= 9) {
                // A frame starts with nine bytes: length in three, type, flags, and stream in
                // four. Length bytes 00 01 02 give 258, which does not count the nine themselves.
                const size_t length = (size_t{Byte(0)} << 16) | (size_t{Byte(1)} << 8) | Byte(2);
                // The rest of this frame is still on its way; what is here stays in in_ until the
                // next receive completes it.
                if (in_.size() < 9 + length) break;
                const unsigned type = Byte(3), flags = Byte(4);
                const uint32_t stream = (uint32_t{Byte(5)} << 24 | uint32_t{Byte(6)} << 16 | uint32_t{Byte(7)} << 8 | Byte(8)) & 0x7FFFFFFF;
                // Type, flags and stream are read before this, because Byte() looks into in_ and
                // the erase moves the next frame to its front.
                in_.erase(0, 9 + length);
                // Type 0x3 is a reset. Type 0x1 is a header frame, which counts only with the
                // end-of-stream flag: the response's opening headers come without it.
                if (stream == 1 && (type == 0x3 || (type == 0x1 && (flags & 0x1) != 0))) return true;
                if (type == 0x7) return false;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd p{fd_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            // Zero means the service closed the connection and a negative result is an error;
            // either way the stream's own end was not seen.
            if (n <= 0) return false;
            in_.append(b, static_cast<size_t>(n));
        }
    }

private:
    // Big-endian, as HTTP/2 and gRPC want it: Be(258, 4) gives 00 00 01 02. Higher bytes that do
    // not fit are dropped.
    static std::string Be(size_t v, int bytes) {
        std::string s;
        for (int i = bytes - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    }
    // A length in a single byte holds only for texts under 127 bytes, because HPACK continues
    // longer lengths in further bytes. The longest text here, the path, has 41.
    static std::string Short(const std::string& text) { return static_cast<char>(text.size()) + text; }
    static std::string Frame(unsigned type, unsigned flags, uint32_t stream, const std::string& payload) {
        return Be(payload.size(), 3) + static_cast<char>(type) + static_cast<char>(flags) + Be(stream, 4) + payload;
    }
    // The cast to unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed. The caller has checked that index i exists.
    unsigned Byte(size_t i) const { return static_cast<unsigned char>(in_[i]); }
    int fd_;
    bool connected_ = false;
    std::string in_;
};

// Two active projects serve these tests: id 7 runs to its end by itself, id 8 waits in a call.
// SetUpNumbers has to come before Extern, which needs the port of the running server.
class RpcExternTest : public RpcFixture {
protected:
    void SetUpNumbers() {
        WriteProject("a/a.trx", MinimalProject("a"));
        WriteProject("w/w.trx", WaitingProject("w"));
        Number(1, "", "a\\a.trx", {{"active", "1"}, {"active_id", "7"}});
        Number(2, "", "w\\w.trx", {{"active", "1"}, {"active_id", "8"}});
        Setting("countdown", "0");
        StartService();
        {
            // No call was ever placed, so ending one finds nothing to clear and ends at once.
            std::lock_guard lock(fake_->mu);
            fake_->disconnectResults.assign(64, 0x2001);
        }
        OnEngine([&] {
            engine_->ReloadProjects();
            engine_->EnableLines(true);
        });
    }
    std::unique_ptr<rpc::IExternCOM::Stub> Extern() {
        return rpc::IExternCOM::NewStub(TlsChannel("ext1"));
    }
    // Without the callback flag the stream carries exactly one event, the result, and then ends
    // with an OK status. Refusals come as negative values in that result, not as failed calls.
    int32_t Start(rpc::IExternCOM::Stub& s, int32_t id) {
        grpc::ClientContext c;
        rpc::StartActiveProjectRequest q;
        q.set_projectid(id);
        auto reader = s.StartActiveProject(&c, q);
        rpc::StartActiveProjectEvent e;
        EXPECT_TRUE(reader->Read(&e));
        EXPECT_FALSE(reader->Read(&e));
        EXPECT_TRUE(reader->Finish().ok());
        return e.result().value();
    }
    // Gives the service's code and the variable's text; the gRPC status is checked apart, since a
    // refused variable is still a successful call.
    std::pair<int32_t, std::string> Get(rpc::IExternCOM::Stub& s, int32_t line, const std::string& name) {
        grpc::ClientContext c;
        rpc::GetVarRequest q;
        q.set_line(line);
        q.set_varname(name);
        rpc::GetVarReply r;
        EXPECT_TRUE(s.GetVar(&c, q, &r).ok());
        return {r.value(), r.varvalue()};
    }
    int32_t Set(rpc::IExternCOM::Stub& s, int32_t line, const std::string& name, const std::string& v) {
        grpc::ClientContext c;
        rpc::SetVarRequest q;
        q.set_line(line);
        q.set_varname(name);
        q.set_varvalue(v);
        rpc::SetVarReply r;
        EXPECT_TRUE(s.SetVar(&c, q, &r).ok());
        return r.value();
    }
};

TEST_F(RpcExternTest, ProjectEndedArrivesOnTheStartStream) {
    SetUpNumbers();
    auto stub = Extern();
    grpc::ClientContext c;
    rpc::StartActiveProjectRequest q;
    q.set_projectid(7);
    q.set_externcallbackinterface(true);
    auto reader = stub->StartActiveProject(&c, q);
    rpc::StartActiveProjectEvent e;
    ASSERT_TRUE(reader->Read(&e));
    ASSERT_TRUE(e.has_result());
    const int32_t handle = e.result().value();
    ASSERT_GT(handle, 0);
    // The end report is read on the same stream and into the same event object, so the handle had
    // to be taken out of it beforehand.
    ASSERT_TRUE(reader->Read(&e));
    ASSERT_TRUE(e.has_onprojectended());
    EXPECT_EQ(e.onprojectended().projectid(), 7);
    EXPECT_EQ(e.onprojectended().line(), handle & 0xFFFF);
    EXPECT_FALSE(reader->Read(&e));
    EXPECT_TRUE(reader->Finish().ok());
    EXPECT_EQ(Start(*stub, 99), -13);
}

// A start whose client takes none of the stream's events: the stream ends at the write deadline
// and the running log names the client once; meanwhile other clients start projects.
TEST_F(RpcExternTest, AStartStreamNobodyReadsEndsAtItsWriteDeadline) {
    SetUpNumbers();
    StalledStarter stalled(run_ + "/service.sock", 7);
    ASSERT_TRUE(stalled.Connected());
    auto stub = Extern();
    EXPECT_GT(Start(*stub, 8), 0);
    // The 60 seconds are only an upper limit; the write deadline in force is the fixture's default
    // of two seconds, the 2000 ms the log line speaks of.
    EXPECT_TRUE(stalled.StreamEnded(std::chrono::seconds(60)));
    const auto named = [&] {
        const auto log = RunningLogLines();
        return std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find("StartActiveProject of ") != std::string::npos && l.find("took nothing within 2000 ms") != std::string::npos;
        });
    };
    // The log line may be written a little after the client sees its stream end, hence the
    // repeated look.
    EXPECT_TRUE(Eventually([&] { return named() == 1; })) << ::testing::PrintToString(RunningLogLines());
    EXPECT_EQ(Start(*stub, 99), -13);
}

TEST_F(RpcExternTest, VariablesOfARunningProject) {
    SetUpNumbers();
    auto stub = Extern();
    const int32_t handle = Start(*stub, 8);
    ASSERT_GT(handle, 0);
    const int32_t line = handle & 0xFFFF;
    EXPECT_EQ(Get(*stub, handle, "Fehlt").first, 2);
    // The refused text still leaves the variable defined: the next read gives 0 with the value
    // "0", whereas the unknown name above gave 2.
    EXPECT_EQ(Set(*stub, handle, "Zahl", "abc"), -12);
    EXPECT_EQ(Get(*stub, handle, "Zahl"), std::make_pair(0, std::string("0")));
    // The bare line number is accepted in place of the handle and reaches the same variables.
    EXPECT_EQ(Set(*stub, line, "Zahl", "42"), 0);
    EXPECT_EQ(Get(*stub, line, "Zahl"), std::make_pair(0, std::string("42")));
    EXPECT_EQ(Set(*stub, handle, "Text$", "Grüße"), 0);
    EXPECT_EQ(Get(*stub, handle, "Text$"), std::make_pair(0, std::string("Grüße")));
    EXPECT_EQ(Get(*stub, handle, "QX_RemoteUser$"), std::make_pair(0, std::string("ext1")));
    EXPECT_EQ(Set(*stub, handle, "1abc", "x"), -5);
    // Three ways to miss the run: a line that does not exist, a line without a running project,
    // and a handle with the right line in its low bits but another run above them.
    EXPECT_EQ(Get(*stub, 99, "Zahl").first, -1);
    EXPECT_EQ(Get(*stub, line == 1 ? 2 : 1, "Zahl").first, -3);
    EXPECT_EQ(Get(*stub, handle + 0x10000, "Zahl").first, -2);

    grpc::ClientContext c;
    rpc::EventRequest ev;
    ev.set_line(handle);
    ev.set_id("nichtda");
    rpc::EventReply er;
    ASSERT_TRUE(stub->Event(&c, ev, &er).ok());
    EXPECT_EQ(er.value(), -8);

    // A ClientContext serves one call only, so Disconnect gets its own. It comes last because it
    // ends the run the checks above depend on.
    grpc::ClientContext d;
    rpc::DisconnectRequest dq;
    dq.set_line(handle);
    rpc::DisconnectReply dr;
    ASSERT_TRUE(stub->Disconnect(&d, dq, &dr).ok());
    EXPECT_EQ(dr.value(), 0);
}

TEST_F(RpcExternTest, StartBeforeTheEngineIsReadyIsRefused) {
    SetUpNumbers();
    OnEngine([&] { engine_->Initialized = false; });
    auto stub = Extern();
    EXPECT_EQ(Start(*stub, 7), -11);
    OnEngine([&] { engine_->Initialized = true; });
}

TEST_F(RpcExternTest, APythonClientStartsSetsAndHearsTheEnd) {
    SetUpNumbers();
    const std::string socket = "unix:" + run_ + "/service.sock";
    const std::string out = dir_ + "/python.out";
    const std::string pythonPath = "PYTHONPATH=" + std::string(RPC_PYTHON_STUBS);
    std::vector<std::string> env{pythonPath};
    // An inherited PYTHONPATH is left out, so the child sees only the entry put in front here.
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PYTHONPATH=", 0) != 0) env.emplace_back(*e);
    // These pointers lead into the strings of env, so env must not grow or change until the child
    // is spawned.
    std::vector<char*> envp;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string py = PYTHON3_EXECUTABLE, script = RPC_PYTHON_CLIENT, project = "8";
    std::vector<char*> argv{py.data(), script.data(), const_cast<char*>(socket.c_str()),
                            project.data(), const_cast<char*>(out.c_str()), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, py.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    // Once the client has set its variable, the call is ended here.
    bool set = false;
    int status = 0;
    pid_t done = 0;
    // At most 400 rounds of 50 ms, about 20 seconds, and fewer if the client exits early.
    for (int i = 0; i < 400 && !set && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        OnEngine([&] {
            // The client marks its run with this variable, which tells the right line apart;
            // aborting that line produces the end report the client waits for.
            for (tLine& line : engine_->Lines)
                if (line.ProjectState() == psRunning && line.StrValue("Herkunft$") == "python") {
                    line.Abort();
                    set = true;
                }
        });
        if (!set) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // If the loop already collected the child, status is filled and a second waitpid would fail.
    if (done == 0) {
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    }
    std::ifstream f(out);
    std::string text((std::istreambuf_iterator<char>(f)), {});
    EXPECT_TRUE(set) << text;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
    EXPECT_NE(text.find("SetVar 0"), std::string::npos) << text;
    EXPECT_NE(text.find("OnProjectEnded 8"), std::string::npos) << text;
}

}  // namespace
}  // namespace tavrix::service::test
