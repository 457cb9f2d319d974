// The administration program's callback over the real stream, with a fake program as client.
#include <algorithm>

#include "rpc_admin_program.h"
#include "rpc_fixture.h"

namespace tavrix::service::test {
namespace {

using rpc::ServerCallbackEvent;

std::optional<int32_t> AnswerAll(const ServerCallbackEvent&) { return 0; }

class RpcCallbackTest : public RpcFixture {
protected:
    void SetUp() override {
        RpcFixture::SetUp();
        // The engine's start countdown reports to the program too; on a slow machine they would
        // land among the events these tests count and answer.
        Setting("countdown", "0");
    }
    int LogCount(const std::string& text) {
        int n = 0;
        for (const auto& l : RunningLogLines()) n += l.find(text) != std::string::npos;
        return n;
    }
    // Every wrapper once: how many reported success.
    int CallEveryWrapper() {
        tServerCallback& c = callback_;
        const bool results[] = {
            c.Statusausgabe(0, "a"), c.Statusausgabe2(0, "b"),
            c.Projektausgabe(0, 1, "100", "p", "0815", "", 1), c.Minimieren(), c.Maximieren(),
            c.StatusPanelAusgabe(0, "c"), c.ProjektPanelAusgabe(0, "d"), c.SystemMeldung("e"),
            c.Countdown(3), c.ShowTrace(true), c.ShowListen(false), c.Teste_Callback("x"),
            c.Entkopple_Server("y")};
        int ok = 0;
        for (bool r : results) ok += r;
        return ok;
    }
    void WaitAttached() {
        ASSERT_TRUE(Eventually([&] { return callback_.IsServerCallbackSet(); }));
    }
};

TEST_F(RpcCallbackTest, WithoutAProgramEveryWrapperFailsAndNothingIsLogged) {
    StartService();
    EXPECT_EQ(CallEveryWrapper(), 0);
    EXPECT_FALSE(callback_.IsServerCallbackSet());
    EXPECT_EQ(LogCount("OleSysError"), 0);
}

TEST_F(RpcCallbackTest, LoginResultsComeFirstThenReportsReachTheProgram) {
    StartService();
    FakeAdminProgram program(LocalChannel(), "adminpc", AnswerAll);
    auto events = program.WaitFor(2);
    ASSERT_GE(events.size(), 2u);
    ASSERT_TRUE(events[0].has_login());
    EXPECT_EQ(events[0].login().value(), 0);
    EXPECT_EQ(events[0].login().callbackerror(), 3);
    EXPECT_FALSE(events[0].login().running());
    EXPECT_TRUE(events[1].has_teste_callback());
    WaitAttached();
    EXPECT_EQ(LogCount("Try login server:adminpc"), 1);
    EXPECT_TRUE(callback_.Statusausgabe(1, "Gr\xFC\xDF" "e"));
    events = program.WaitFor(3);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].statusausgabe().index(), 1);
    EXPECT_EQ(events[2].statusausgabe().astr(), "Grüße");
    // The login handler's thread writes this line after the test callback's answer.
    EXPECT_TRUE(Eventually([&] { return LogCount("Login success, server:adminpc") == 1; }));
    // Engine reports go through the same stream.
    OnEngine([&] { engine_->SystemMessage("hallo"); });
    events = program.WaitFor(4);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].systemmeldung().astr(), "hallo");
}

TEST_F(RpcCallbackTest, AnUnansweredCallCostsOneFailureAndDropsTheProgram) {
    StartService(2, std::chrono::milliseconds(300));
    FakeAdminProgram program(LocalChannel(), "slow", [](const ServerCallbackEvent& e) {
        return e.has_teste_callback() ? std::optional<int32_t>(0) : std::nullopt;
    });
    WaitAttached();
    EXPECT_FALSE(callback_.Countdown(5));
    EXPECT_FALSE(callback_.IsServerCallbackSet());
    EXPECT_FALSE(callback_.Countdown(4));
    EXPECT_EQ(LogCount("OleSysError, Class: ERpcTimeout"), 1);
    EXPECT_TRUE(program.WaitEnded());
}

// The engine's reports go out from a sender of their own: a program that never answers costs
// the engine nothing (the fixture fails on a step of a second), its reports arrive in order, a
// flood beyond the queue is left out and said once, and the program is dropped at its deadline.
TEST_F(RpcCallbackTest, AProgramThatDoesNotAnswerNeverHoldsTheEngine) {
    StartService(2, std::chrono::seconds(2));
    FakeAdminProgram program(LocalChannel(), "stuck", [](const ServerCallbackEvent& e) {
        return e.has_teste_callback() ? std::optional<int32_t>(0) : std::nullopt;
    });
    WaitAttached();
    OnEngine([&] {
        rpcAdmin_.Statusausgabe(0, "eins");
        for (size_t i = 0; i < tServerCallbackAdmin::kQueuedReportsBound + 10; ++i) rpcAdmin_.Countdown(1);
        rpcAdmin_.SystemMeldung("zwei");
    });
    // The first report reached the program while the engine went on.
    EXPECT_TRUE(program.WaitEnded());
    const auto events = program.Events();
    EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                            [](const ServerCallbackEvent& e) { return e.statusausgabe().astr() == "eins"; }));
    rpcAdmin_.Flush();
    EXPECT_EQ(LogCount("OleSysError, Class: ERpcTimeout"), 1);
    EXPECT_EQ(LogCount("does not take the service's reports in time"), 1);
    EXPECT_EQ(LogCount("reports were left out"), 1);
}

TEST_F(RpcCallbackTest, AFailingAnswerAndADeadProgramEachCostOneFailure) {
    StartService();
    {
        FakeAdminProgram program(LocalChannel(), "refuses", [](const ServerCallbackEvent& e) {
            return std::optional<int32_t>(e.has_teste_callback() ? 0 : -1);
        });
        WaitAttached();
        EXPECT_FALSE(callback_.Maximieren());
        EXPECT_FALSE(callback_.IsServerCallbackSet());
    }
    FakeAdminProgram program(LocalChannel(), "dies", AnswerAll);
    WaitAttached();
    program.Cancel();
    EXPECT_FALSE(callback_.ShowListen(true));
    EXPECT_FALSE(callback_.IsServerCallbackSet());
    EXPECT_FALSE(callback_.ShowListen(true));
    EXPECT_EQ(LogCount("OleSysError"), 2);
}

// A program that logs in with a folder of the data folder that holds a language file: the
// engine speaks its texts from then on, and the file is read off the engine thread.
TEST_F(RpcCallbackTest, ALoginWithALanguageFolderReplacesTheTexts) {
    fs::create_directories(data_ + "sprache");
    std::ofstream texts(data_ + "sprache/tavrixservice.lng", std::ios::binary);
    for (int i = 0; i < 1300; ++i) texts << "Text " << i << "\r\n";
    texts.close();
    StartService();
    FakeAdminProgram program(LocalChannel(), "adminpc", AnswerAll, "sprache");
    const auto events = program.WaitFor(1);
    ASSERT_FALSE(events.empty());
    ASSERT_TRUE(events[0].has_login());
    EXPECT_EQ(events[0].login().value(), 0);
    std::string spoken;
    OnEngine([&] { spoken = engine_->Text(333); });
    EXPECT_EQ(spoken, "Text 333");
}

TEST_F(RpcCallbackTest, ASecondLoginUncouplesTheFirstProgramEvenWhenItDoesNotAnswer) {
    StartService(2, std::chrono::milliseconds(300));
    FakeAdminProgram first(LocalChannel(), "pc1", [](const ServerCallbackEvent& e) {
        return e.has_entkopple_server() ? std::nullopt : std::optional<int32_t>(0);
    });
    WaitAttached();
    FakeAdminProgram second(LocalChannel(), "pc2", AnswerAll);
    EXPECT_TRUE(first.WaitEnded());
    const auto gone = first.Events();
    ASSERT_EQ(gone.size(), 3u);
    EXPECT_EQ(gone[2].entkopple_server().computername(), "pc2");
    ASSERT_GE(second.WaitFor(2).size(), 2u);
    EXPECT_TRUE(callback_.Minimieren());
    EXPECT_EQ(second.WaitFor(3).size(), 3u);
    EXPECT_EQ(first.Events().size(), 3u);
}

TEST_F(RpcCallbackTest, WrappersFromSeveralThreadsArriveOneAtATimeInEachThreadsOrder) {
    StartService();
    FakeAdminProgram program(LocalChannel(), "pc", AnswerAll);
    WaitAttached();
    program.WaitFor(2);
    constexpr int kThreads = 4, kEach = 15;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) EXPECT_TRUE(callback_.Statusausgabe(t, std::to_string(i)));
        });
    for (auto& t : threads) t.join();
    const auto events = program.WaitFor(2 + kThreads * kEach);
    ASSERT_EQ(events.size(), 2u + kThreads * kEach);
    std::vector<int> next(kThreads, 0);
    for (size_t i = 2; i < events.size(); ++i) {
        const auto& s = events[i].statusausgabe();
        EXPECT_EQ(s.astr(), std::to_string(next[static_cast<size_t>(s.index())]++));
    }
}

// A program whose window stays closed: the write that waits on it holds nobody else. The
// login state and the logout are served meanwhile, the write ends at its deadline, the program
// is dropped and named once in the running log, and the next program gets its reports.
TEST_F(RpcCallbackTest, AProgramThatReadsNothingLosesOnlyItsOwnReports) {
    StartService(2, std::chrono::seconds(4));
    std::optional<StalledAdminProgram> stalled;
    stalled.emplace("unix:" + run_ + "/service.sock", "stall\npc");
    WaitAttached();
    ASSERT_TRUE(Eventually([&] { return LogCount("Login success, server:stall") == 1; }));
    const std::string big(8 << 20, 'x');
    auto stuck = std::async(std::launch::async, [&] { return callback_.Statusausgabe(0, big); });
    auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
    {
        auto c = Ctx(std::chrono::seconds(3));
        rpc::Teste_AnmeldungReply r;
        ASSERT_TRUE(stub->Teste_Anmeldung(c.get(), {}, &r).ok());
        EXPECT_TRUE(r.server_angemeldet());
    }
    EXPECT_FALSE(stuck.get());
    EXPECT_FALSE(callback_.IsServerCallbackSet());
    EXPECT_EQ(LogCount("took no callback in"), 1);
    EXPECT_EQ(LogCount("program: \"stall\\npc\" ("), 1);
    FakeAdminProgram next(LocalChannel(), "pc2", AnswerAll);
    WaitAttached();
    EXPECT_TRUE(callback_.Minimieren());
    stalled.reset();
}

// Logging off, and the server's stop (as on SIGTERM), while a write waits on a program that
// reads nothing: neither waits for the write's deadline.
class RpcStalledEndTest : public RpcCallbackTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RpcStalledEndTest, LogoutAndStopDoNotWaitForAStalledWrite) {
    const bool stop = GetParam();
    StartService(2, std::chrono::seconds(120));
    StalledAdminProgram stalled("unix:" + run_ + "/service.sock", "stall");
    WaitAttached();
    ASSERT_TRUE(Eventually([&] { return LogCount("Login success, server:stall") == 1; }));
    auto stuck = std::async(std::launch::async, [&] { return callback_.Statusausgabe(0, std::string(8 << 20, 'x')); });
    auto ended = std::async(std::launch::async, [&] {
        if (stop) return server_->Stop(), true;
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Server_abmeldenReply r;
        return stub->Server_abmelden(Ctx(std::chrono::seconds(30)).get(), {}, &r).ok();
    });
    ASSERT_EQ(ended.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_TRUE(ended.get());
    ASSERT_EQ(stuck.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_FALSE(stuck.get());
}

INSTANTIATE_TEST_SUITE_P(LogoutOrStop, RpcStalledEndTest, ::testing::Bool());

// A program that ends without logging off (its log-off was not answered, the service being
// stopped then) is no attached program for the next: no take-over to ask about, and the next
// one gets the reports.
TEST_F(RpcCallbackTest, AProgramThatEndedWithoutLoggingOffIsNotReportedAsAttached) {
    StartService();
    auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
    const auto attached = [&] {
        grpc::ClientContext c;
        rpc::Teste_AnmeldungReply r;
        return stub->Teste_Anmeldung(&c, {}, &r).ok() && r.server_angemeldet();
    };
    {
        FakeAdminProgram gone(LocalChannel(), "gone", AnswerAll);
        WaitAttached();
        EXPECT_TRUE(attached());
        gone.Cancel();
        EXPECT_TRUE(gone.WaitEnded());
    }
    EXPECT_TRUE(Eventually([&] { return !attached(); }));
    FakeAdminProgram next(LocalChannel(), "next", AnswerAll);
    WaitAttached();
    EXPECT_TRUE(callback_.Minimieren());
}

TEST_F(RpcCallbackTest, LogoutDetachesAndLoginStateIsReported) {
    StartService();
    FakeAdminProgram program(LocalChannel(), "pc", AnswerAll);
    WaitAttached();
    auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
    {
        grpc::ClientContext c;
        rpc::Teste_AnmeldungReply r;
        ASSERT_TRUE(stub->Teste_Anmeldung(&c, {}, &r).ok());
        EXPECT_TRUE(r.server_angemeldet());
    }
    grpc::ClientContext c;
    rpc::Server_abmeldenReply r;
    ASSERT_TRUE(stub->Server_abmelden(&c, {}, &r).ok());
    EXPECT_TRUE(program.WaitEnded());
    EXPECT_FALSE(callback_.IsServerCallbackSet());
}

}  // namespace
}  // namespace tavrix::service::test
