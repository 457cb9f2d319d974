// The outside programs' interface: active starts with their end report, variables, events,
// and a client in another language.
#include <spawn.h>
#include <sys/wait.h>

#include "rpc_fixture.h"

extern char** environ;

namespace tavrix::service::test {
namespace {

// Start, then an outgoing call that the stand-in never connects, so the run stays until it is
// ended.
std::string WaitingProject(const std::string& name) {
    return "voice_version='III/338'\r\nproject '" + name +
           "'\r\n\r\nwidth=800\r\nheight=600\r\n\r\n\r\nelement 1 of start_type\r\n"
           "name='Start'\r\ngoto 2\r\nend\r\n\r\nelement 2 of connect_type\r\nname='Anruf'\r\n"
           "number='\"0815\"'\r\ntimeout='600'\r\nalerttimeout='600'\r\nwaittime='0'\r\n"
           "attempts='1'\r\nend\r\n\r\nend_project\r\n\r\n";
}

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
    ASSERT_TRUE(reader->Read(&e));
    ASSERT_TRUE(e.has_onprojectended());
    EXPECT_EQ(e.onprojectended().projectid(), 7);
    EXPECT_EQ(e.onprojectended().line(), handle & 0xFFFF);
    EXPECT_FALSE(reader->Read(&e));
    EXPECT_TRUE(reader->Finish().ok());
    EXPECT_EQ(Start(*stub, 99), -13);
}

TEST_F(RpcExternTest, VariablesOfARunningProject) {
    SetUpNumbers();
    auto stub = Extern();
    const int32_t handle = Start(*stub, 8);
    ASSERT_GT(handle, 0);
    const int32_t line = handle & 0xFFFF;
    EXPECT_EQ(Get(*stub, handle, "Fehlt").first, 2);
    EXPECT_EQ(Set(*stub, handle, "Zahl", "abc"), -12);
    EXPECT_EQ(Get(*stub, handle, "Zahl"), std::make_pair(0, std::string("0")));
    EXPECT_EQ(Set(*stub, line, "Zahl", "42"), 0);
    EXPECT_EQ(Get(*stub, line, "Zahl"), std::make_pair(0, std::string("42")));
    EXPECT_EQ(Set(*stub, handle, "Text$", "Grüße"), 0);
    EXPECT_EQ(Get(*stub, handle, "Text$"), std::make_pair(0, std::string("Grüße")));
    EXPECT_EQ(Get(*stub, handle, "QX_RemoteUser$"), std::make_pair(0, std::string("ext1")));
    EXPECT_EQ(Set(*stub, handle, "1abc", "x"), -5);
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
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("PYTHONPATH=", 0) != 0) env.emplace_back(*e);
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
    for (int i = 0; i < 400 && !set && done == 0; ++i) {
        done = ::waitpid(pid, &status, WNOHANG);
        OnEngine([&] {
            for (tLine& line : engine_->Lines)
                if (line.ProjectState() == psRunning && line.StrValue("Herkunft$") == "python") {
                    line.Abort();
                    set = true;
                }
        });
        if (!set) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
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
