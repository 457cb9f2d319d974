// The TCP command server over real sockets on 127.0.0.1, with the engine on its own thread.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <optional>
#include <thread>
#include <iostream>

#include "ParserVars.h"
#include "ServiceFixture.h"
#include "txTcpServer.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;
using Lines = std::vector<std::string>;

// A line whose project state the test sets (on the engine thread) and whose aborts it counts.
class TcpLine : public tLine {
public:
    using tLine::tLine;
    tProjectState ProjectState() const override { return state; }
    void Abort() override { ++aborts; }
    int32_t LineEvent(const std::string& name, int32_t value, const std::string& text,
                      const std::string& user, const std::string& source, int32_t id) override {
        events.push_back(name + "|" + std::to_string(value) + "|" + text + "|" + user + "|" +
                         source + "|" + std::to_string(id));
        return eventResult;
    }
    tProjectState state = psIdle;
    int aborts = 0;
    int32_t eventResult = 0;
    std::vector<std::string> events;
};

// A plain blocking client with a line reader that gives up after a while.
class Client {
public:
    // To 127.0.0.1 (or to), from the address from when one is given (any 127/8 address).
    explicit Client(int port, const char* from = nullptr, const char* to = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        if (from != nullptr) {
            inet_pton(AF_INET, from, &a.sin_addr);
            (void)!::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        a.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, to, &a.sin_addr);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Client() { ::close(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& text) { (void)!::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }
    void SendLine(const std::string& line) { Send(line + "\n"); }
    void ShutdownWrite() { ::shutdown(fd_, SHUT_WR); }  // as nc -N after its last line
    // The next line without CR LF; nothing when none comes in time or the peer closed.
    std::optional<std::string> Read(std::chrono::milliseconds wait = 10s) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const auto lf = buf_.find("\r\n"); lf != std::string::npos) {
                std::string line = buf_.substr(0, lf);
                buf_.erase(0, lf + 2);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) {
                closed_ = true;
                return std::nullopt;
            }
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    Lines Read(size_t n) {
        Lines out;
        for (size_t i = 0; i < n; ++i)
            if (auto l = Read()) out.push_back(*l);
        return out;
    }
    // Sends one command and reads replies up to and including the closing "OK" or "ERROR - ".
    Lines Ask(const std::string& line) {
        SendLine(line);
        Lines out;
        while (auto l = Read()) {
            out.push_back(*l);
            if (*l == "OK" || l->rfind("OK - ", 0) == 0 || l->rfind("ERROR - ", 0) == 0) break;
        }
        return out;
    }
    bool ClosedByPeer() {
        while (Read(5s)) {}
        return closed_;
    }
    bool Closed() const { return closed_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    bool closed_ = false;
    std::string buf_;
};

class TcpServerCase : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseFakeLibrary(1, 4);
        Setting("countdown", "0");
        Setting("controller1\\used_bchannels", "4");
        Setting("popup\\activatemanagement", "1");
        // A cheap hash method keeps the tests quick; the check reads any crypt(3) hash.
        ASSERT_TRUE(SetTcpAccount("a", "b", "$6$", 1000).ok());
        ASSERT_TRUE(SetTcpAccount("Bob", "pw2", "$6$", 1000).ok());
    }
    void Start(tTcpServerOptions o = {}, bool fromSettings = false) {
        if (o.BindAddress.empty()) o.BindAddress = "127.0.0.1";
        factory_ = std::make_unique<tTcpCommandServerFactory>(o, true, fromSettings);
        TTavrixService::tOptions opt;
        opt.Tcp = factory_.get();
        opt.MakeLine = [](int32_t i, const platform::Clock& c) { return std::make_unique<TcpLine>(i, c); };
        StartEngineThread(std::move(opt));
        ASSERT_NE(factory_->Last(), nullptr);
        port_ = factory_->Last()->Port();
    }
    // A connected client past the greeting, logged in as a when login says so.
    std::unique_ptr<Client> Connect(bool login = false, const std::string& user = "a",
                                    const std::string& pass = "b") {
        auto c = std::make_unique<Client>(port_);
        EXPECT_TRUE(c->Connected());
        greeting_ = c->Read().value_or("");
        if (login) {
            EXPECT_EQ(c->Ask("login " + user + " " + pass), Lines{"OK"});
        }
        return c;
    }
    TcpLine& Line(int i) { return static_cast<TcpLine&>(engine_->Lines[i]); }
    // Ten connections from new addresses, each sending a wrong login to the slow account; hangUp
    // closes each right after its line. Returns once six of them wait for their checks.
    std::vector<std::unique_ptr<Client>> QueueSlowGuesses(const std::string& net, bool hangUp) {
        std::vector<std::unique_ptr<Client>> flood;
        for (int n = 0; n < 10; ++n) {
            const std::string from = net + std::to_string(1 + n);
            auto c = std::make_unique<Client>(port_, from.c_str());
            EXPECT_TRUE(c->Read().value_or("").rfind("Tavrix III (", 0) == 0) << from;
            c->SendLine("login slow wrong");
            if (!hangUp) flood.push_back(std::move(c));
        }
        EXPECT_TRUE(Eventually([] { return PasswordChecksWaiting() >= 6; }));
        return flood;
    }
    std::unique_ptr<tTcpCommandServerFactory> factory_;
    int port_ = 0;
    std::string greeting_;
};

TEST_F(TcpServerCase, GreetsWithTheBuildNumber) {
    Start();
    auto c = Connect();
    EXPECT_EQ(greeting_.rfind("Tavrix III (", 0), 0u) << greeting_;
    EXPECT_EQ(greeting_.back(), ')');
}

struct Exchange {
    std::string send;
    Lines replies;
};
struct SessionCase {
    const char* name;
    bool login;
    std::vector<Exchange> steps;
};
void PrintTo(const SessionCase& c, std::ostream* os) { *os << c.name; }

class TcpSession : public TcpServerCase, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(TcpSession, RepliesAsTheProtocolSays) {
    Start();
    auto c = Connect(GetParam().login);
    for (const auto& step : GetParam().steps) EXPECT_EQ(c->Ask(step.send), step.replies) << step.send;
}

const char* const kOnOff = "ERROR - you must specify \"on\" or \"off\" as subcommand";

INSTANTIATE_TEST_SUITE_P(
    Table, TcpSession,
    ::testing::Values(
        SessionCase{"LoginThenClients", false,
                    {{"LOGIN a b", {"OK"}}, {"popup on", {"OK"}}, {"clients", {"127.0.0.1 a", "OK"}}}},
        SessionCase{"WithoutLogin", false,
                    {{"stopall", {"ERROR - you must login first"}},
                     {"restart 1", {"ERROR - you must login first"}},
                     {"shutdown", {"ERROR - you must login first"}},
                     {"getvar 1 x", {"ERROR - you must login first"}},
                     {"clients", {"OK"}},
                     {"message all hi", {"ERROR - no destination found"}},
                     {"logout", {"OK"}}}},
        SessionCase{"BadLogin", false,
                    {{"login a wrong", {"ERROR - login failed"}},
                     {"login", {"ERROR - login failed"}},
                     {"callers", {"ERROR - you must login first"}},
                     {"login Bob pw2", {"OK"}},
                     {"callers", {"callers: 0", "OK"}},
                     {"logout", {"OK"}},
                     {"callers", {"ERROR - you must login first"}}}},
        SessionCase{"LineArguments", true,
                    {{"stop 0", {"ERROR - line too small"}},
                     {"stop 99", {"ERROR - line too big"}},
                     {"stop x", {"ERROR - line must be numeric"}},
                     {"stop", {"ERROR - please specify line"}},
                     {"stop -1", {"ERROR - line too big"}},
                     {"stop 65536", {"ERROR - line too small"}},
                     {"stop 2", {"ERROR - line not active"}},
                     {"event 2 ev", {"ERROR - line not active"}},
                     {"getvar 9 x", {"ERROR - line too big"}},
                     {"setvar 0 x", {"ERROR - line too small"}}}},
        SessionCase{"Help", false,
                    {{"help start", {"OK"}},
                     {"help foo", {"ERROR - no help for this command"}},
                     {"HELP stopall", {"OK"}}}},
        SessionCase{"StartArguments", true,
                    {{"restart", {"ERROR - please specify project-id"}},
                     {"start x", {"ERROR - project-id must be numeric"}},
                     {"start 5 s y", {"ERROR - paramint must be numeric"}},
                     {"start 77", {"ERROR - project-startup failed: -13"}}}},
        SessionCase{"Trace", true,
                    {{"trace", {"trace deactivated", "OK"}},
                     {"trace on 255", {"OK"}},
                     {"trace on 255", {"ERROR - trace already running"}},
                     {"trace", {"trace activated", "OK"}},
                     {"trace off", {"OK"}},
                     {"trace on x", {"ERROR - tracemask must be numeric"}},
                     {"trace on 1 ../evil.txt", {"ERROR - trace file must be a plain file name"}},
                     {"trace on 1 /tmp/evil.txt", {"ERROR - trace file must be a plain file name"}},
                     {"trace on 1 sub\\evil.txt", {"ERROR - trace file must be a plain file name"}},
                     {"trace on 1 mytrace.txt", {"OK"}},
                     {"trace off", {"OK"}},
                     {"trace maybe", {kOnOff}}}},
        SessionCase{"Groups", true,
                    {{"group", {"member of no group", "OK"}},
                     {"group add", {"ERROR - no group specified"}},
                     {"group x", {"ERROR - no group specified"}},
                     {"group add Kitchen hall kitchen", {"OK"}},
                     {"group", {"hall", "Kitchen", "OK"}},
                     {"group remove KITCHEN", {"OK"}},
                     {"group", {"hall", "OK"}},
                     {"group join x", {"ERROR - you must specify \"add\" or \"remove\" as subcommand"}}}},
        SessionCase{"Unknown", false,
                    {{"Frobnicate x", {"ERROR - unknown command (Frobnicate)"}}}},
        SessionCase{"Information", true,
                    {{"usetime", {"usetime: 00:00:00", "OK"}},
                     {"controllers", {"controller: 1 -> 4", "OK"}},
                     {"active", {"no active projects", "OK"}},
                     {"projects", {"no projects", "OK"}},
                     {"server", {"server deactivated", "OK"}},
                     {"server on", {"OK"}},
                     {"server", {"server activated", "OK"}},
                     {"server up", {kOnOff}},
                     {"popup", {"popups deactivated", "OK"}},
                     {"popup on", {"OK"}},
                     {"popup", {"popups activated", "OK"}},
                     {"popup x", {kOnOff}},
                     {"message", {"ERROR - you must specify \"group\" or \"user\" or \"all\" as subcommand"}},
                     {"message group", {"ERROR - you must specify a group-name as param"}},
                     {"message user", {"ERROR - you must specify a user-name as param"}},
                     {"reload", {"OK"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TcpServerCase, AccountsHoldSaltedHashesOnly) {
    const std::string h1 = MakeTcpAccountHash("secret"), h2 = MakeTcpAccountHash("secret");
    EXPECT_EQ(h1.rfind("$y$", 0), 0u);
    EXPECT_NE(h1, h2);
    EXPECT_EQ(h1.find("secret"), std::string::npos);
    ASSERT_TRUE(platform::Registry::instance()
                    .setString(platform::RegRoot::Secrets, "SOFTWARE\\Morvane\\TavrixServer\\popup\\accounts", "plain", "secret")
                    .ok());
    EXPECT_FALSE(CheckTcpAccount("plain", "secret"));
    ASSERT_TRUE(SetTcpAccount("yes", "secret").ok());
    EXPECT_TRUE(CheckTcpAccount("yes", "secret"));
    EXPECT_FALSE(CheckTcpAccount("yes", "Secret"));
    EXPECT_FALSE(CheckTcpAccount("", ""));
}

TEST_F(TcpServerCase, EmptyLinesAndEmptyCommandsGetNoReply) {
    Start();
    auto c = Connect(true);
    c->Send("\n  \n,callers\n");
    EXPECT_EQ(c->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

TEST_F(TcpServerCase, IPv4PeersOfAnIPv6SocketShowAsPlainIPv4) {
    tTcpServerOptions o;
    o.BindAddress = "::ffff:127.0.0.1";
    Start(o);
    auto c = Connect(true);
    ASSERT_EQ(c->Ask("popup on"), Lines{"OK"});
    EXPECT_EQ(c->Ask("clients"), (Lines{"127.0.0.1 a", "OK"}));
}

TEST_F(TcpServerCase, HelpListsTwentyFourCommandsKeepingTrailingBlanks) {
    Start();
    auto c = Connect();
    const Lines r = c->Ask("help");
    ASSERT_EQ(r.size(), 25u);
    EXPECT_EQ(r[16], "server        enables or disables the function of Tavrix ");
    EXPECT_EQ(r[20], "stopall       stops all running projects ");
    EXPECT_EQ(r.back(), "OK");
}

TEST_F(TcpServerCase, ControllersNameTheLinesThatLostTheirDriver) {
    Start();
    auto c = Connect(true);
    EXPECT_EQ(c->Ask("controllers"), (Lines{"controller: 1 -> 4", "OK"}));
    OnEngine([&] { Line(0).CapiLost = Line(2).CapiLost = true; });
    EXPECT_EQ(c->Ask("controllers"), (Lines{"controller: 1 -> 4, 2 not listening", "OK"}));
}

TEST_F(TcpServerCase, ControllersNameTheLinesWaitingForTheDriver) {
    fake_->countResult = 0x1009;  // no driver yet
    Start();
    auto c = Connect(true);
    EXPECT_EQ(c->Ask("controllers"), (Lines{"controller: 1 -> 4, 4 not listening", "OK"}));
}

TEST_F(TcpServerCase, UptimeCountsFromTheStart) {
    Start();
    auto c = Connect(true);
    const Lines r = c->Ask("uptime");
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rfind("uptime: 00:00:", 0), 0u) << r[0];
}

TEST_F(TcpServerCase, RunningLinesAreStoppedReadAndWritten) {
    Start();
    OnEngine([&] {
        Line(1).state = psRunning;
        bool isConst = false;
        Line(1).Variables.GetVar("Name$", 2, isConst);
        Line(1).Variables.GetVar("Count", 2, isConst);
        Line(1).Variables.GetVar("Items!", 2, isConst);
        isConst = true;
        Line(1).Variables.GetVar("Fixed", 2, isConst);
        isConst = false;
        if (auto* h = rt::AsIntVar(Line(1).Variables.GetVar("QX_Handle", 0, isConst))) h->Value = 0x30002;
    });
    auto c = Connect(true);
    const std::vector<Exchange> steps = {
        {"setvar 2 Name$ \"hello, world\"", {"OK"}},
        {"getvar 2 name$", {"hello, world", "OK"}},
        {"setvar 2 Count", {"ERROR - please specify integer value"}},
        {"setvar 2 Count x", {"ERROR - value must be numeric"}},
        {"setvar 2 Count 42", {"OK"}},
        {"getvar 196610 Count", {"42", "OK"}},
        {"getvar 131074 Count", {"ERROR - instance no longer valid"}},
        {"setvar 2 Name$", {"ERROR - please specify string value"}},
        {"setvar 2 Items! a b", {"OK"}},
        {"setvar 2 Items! c", {"OK"}},
        {"getvar 2 Items!", {"a", "b", "c", "OK"}},
        {"setvar 2 Items!", {"OK"}},
        {"getvar 2 Items!", {"OK"}},
        {"setvar 2 Fixed 1", {"ERROR - variable is constant"}},
        {"setvar 2", {"ERROR - please specify varname"}},
        {"getvar 2 Missing", {"ERROR - variable not found"}},
        {"event 2", {"ERROR - please specify event"}},
        {"event 2 Ring text x", {"ERROR - paramint must be numeric"}},
        {"event 196610 Ring text 7", {"OK"}},
        {"stop 2", {"OK"}},
        {"stopall", {"OK"}},
    };
    for (const auto& step : steps) EXPECT_EQ(c->Ask(step.send), step.replies) << step.send;
    OnEngine([&] {
        EXPECT_EQ(Line(1).aborts, 2);
        ASSERT_EQ(Line(1).events.size(), 1u);
        // The engine takes event ids upper-cased.
        EXPECT_EQ(Line(1).events[0].substr(0, 22), "RING|7|text|a|127.0.0.");
        Line(1).eventResult = -9;
    });
    EXPECT_EQ(c->Ask("event 2 Ring"), Lines{"OK - Event was stored"});
    OnEngine([&] { Line(1).eventResult = -8; });
    EXPECT_EQ(c->Ask("event 2 Ring"), Lines{"ERROR - event could not be triggered: -8"});
}

TEST_F(TcpServerCase, MessageToAllReachesTheOtherLoggedInPopups) {
    Start();
    std::vector<std::unique_ptr<Client>> c;
    for (int i = 0; i < 3; ++i) {
        c.push_back(Connect(true));
        ASSERT_EQ(c.back()->Ask("popup on"), Lines{"OK"});
    }
    EXPECT_EQ(c[0]->Ask("message all hello world"), (Lines{"message sent to 2 clients", "OK"}));
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(c[static_cast<size_t>(i)]->Read(3), (Lines{"++ 127.0.0.1 2", "hello", "world"}));
    EXPECT_EQ(c[1]->Ask("message all \"hello, world\""), (Lines{"message sent to 2 clients", "OK"}));
    for (size_t i : {0u, 2u}) EXPECT_EQ(c[i]->Read(2), (Lines{"++ 127.0.0.1 1", "hello, world"}));
    ASSERT_EQ(c[2]->Ask("group add desk"), Lines{"OK"});
    EXPECT_EQ(c[0]->Ask("message group DESK x"), (Lines{"message sent to 1 client", "OK"}));
    EXPECT_EQ(c[2]->Read(2), (Lines{"++ 127.0.0.1 1", "x"}));
    EXPECT_EQ(c[0]->Ask("message user A y"), Lines{"ERROR - no destination found"});
    // The listing by group names each connection by its id.
    const Lines byGroup = c[0]->Ask("clients desk");
    ASSERT_EQ(byGroup.size(), 2u);
    EXPECT_NE(byGroup[0].find(" 127.0.0.1 a"), std::string::npos);
}

TEST_F(TcpServerCase, ExitClosesAndCrLfIsAccepted) {
    Start();
    auto c = Connect(true);
    c->Send("callers\r\n");
    EXPECT_EQ(c->Read(2), (Lines{"callers: 0", "OK"}));
    c->SendLine("quit");
    EXPECT_TRUE(c->ClosedByPeer());
    auto d = Connect();
    d->SendLine("exit");
    EXPECT_TRUE(d->ClosedByPeer());
}

TEST_F(TcpServerCase, AnOverlongLineEndsTheConnection) {
    tTcpServerOptions o;
    o.MaxLineLength = 64;
    Start(o);
    auto c = Connect();
    c->Send(std::string(200, 'x'));
    EXPECT_EQ(c->Read().value_or(""), "ERROR - line too long");
    EXPECT_TRUE(c->ClosedByPeer());
}

TEST_F(TcpServerCase, ConnectionsAboveTheLimitAreRefused) {
    tTcpServerOptions o;
    o.MaxClients = 2;
    Start(o);
    // Logged-in sessions are never closed to make room.
    auto a = Connect(true);
    auto b = Connect(true);
    Client third(port_);
    EXPECT_TRUE(third.ClosedByPeer());
    b->SendLine("exit");
    EXPECT_TRUE(b->ClosedByPeer());
    // A place is free again once the connection is gone.
    Client again(port_);
    EXPECT_EQ(again.Read().value_or("").rfind("Tavrix III (", 0), 0u);
}

TEST_F(TcpServerCase, AClientThatDoesNotReadIsDroppedAndTheOthersGoOn) {
    tTcpServerOptions o;
    o.MaxQueuedBytes = 16 * 1024;
    o.SendTimeout = 1s;
    Start(o);
    auto sender = Connect(true);
    auto sleeper = Connect(true, "Bob", "pw2");
    ASSERT_EQ(sleeper->Ask("popup on"), Lines{"OK"});
    const std::string text(3000, 'z');
    Lines last;
    for (int i = 0; i < 20000; ++i) {
        last = sender->Ask("message user Bob " + text);
        if (last.size() == 1) break;
    }
    EXPECT_EQ(last, Lines{"ERROR - no destination found"});
    EXPECT_EQ(sender->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

TEST_F(TcpServerCase, ClientsMessagingEachOtherWhilePopupsAreWrittenNeverDeadlock) {
    Start();
    auto a = Connect(true);
    auto b = Connect(true, "Bob", "pw2");
    ASSERT_EQ(a->Ask("popup on"), Lines{"OK"});
    ASSERT_EQ(b->Ask("popup on"), Lines{"OK"});
    constexpr int kRounds = 200;
    std::atomic<bool> done{false};
    // The pop-up element's way: on the engine thread, through the connection list.
    std::thread popups([&] {
        while (!done) {
            loop_->InvokeOnEngine([&] {
                factory_->Last()->WalkClients([](tTcpConnection& c) {
                    std::lock_guard lock(c.User.Lock);
                    if (c.User.PopupEnabled) c.WriteLine("popup");
                });
            });
        }
    });
    auto talk = [](Client& me, const std::string& to) {
        int ok = 0;
        for (int i = 0; i < kRounds; ++i) me.SendLine("message user " + to + " hi");
        // Replies and the other side's messages and pop-ups arrive mixed.
        while (ok < kRounds) {
            const auto l = me.Read();
            if (!l) break;
            if (*l == "OK") ++ok;
        }
        return ok;
    };
    int okA = 0, okB = 0;
    std::thread ta([&] { okA = talk(*a, "Bob"); });
    std::thread tb([&] { okB = talk(*b, "a"); });
    ta.join();
    tb.join();
    done = true;
    popups.join();
    EXPECT_EQ(okA, kRounds);
    EXPECT_EQ(okB, kRounds);
}

TEST_F(TcpServerCase, StoppingTheEngineEndsEveryConnection) {
    Start();
    auto a = Connect(true);
    StopEngine();
    EXPECT_TRUE(a->ClosedByPeer());
}

// ---- Guards against hostile peers ------------------------------------------------------

bool Greeted(Client& c) { return c.Read().value_or("").rfind("Tavrix III (", 0) == 0; }

size_t CountContaining(const Lines& lines, const std::string& part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(),
                                             [&](const std::string& l) { return l.find(part) != std::string::npos; }));
}

TEST_F(TcpServerCase, FailedLoginsAreLoggedWithThePeerAndTheThirdClosesTheConnection) {
    Start();
    auto c = Connect();
    EXPECT_EQ(c->Ask("login a wrong1"), Lines{"ERROR - login failed"});
    EXPECT_EQ(c->Ask("login \"a\rb\" wrong2"), Lines{"ERROR - login failed"});
    EXPECT_EQ(c->Ask("login nobody wrong3"), Lines{"ERROR - login failed"});
    EXPECT_TRUE(c->ClosedByPeer());
    const Lines log = RunningLogLines();
    EXPECT_EQ(CountContaining(log, "tcp server: failed login as \"a\" from 127.0.0.1"), 1u);
    EXPECT_EQ(CountContaining(log, "tcp server: failed login as \"a?b\" from 127.0.0.1"), 1u);
    EXPECT_EQ(CountContaining(log, "tcp server: failed login as \"nobody\" from 127.0.0.1"), 1u);
    EXPECT_EQ(CountContaining(log, "wrong"), 0u) << "passwords never reach the log";
    // A good login after failures on another connection still works.
    auto d = Connect(true);
    EXPECT_EQ(d->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

TEST_F(TcpServerCase, AnAddressThatKeepsGuessingIsRefusedForTheBlockTime) {
    tTcpServerOptions o;
    o.AddressBlockTime = 500ms;
    Start(o);
    Client waiting(port_, "127.0.0.2");
    ASSERT_TRUE(Greeted(waiting));
    // Ten failures over four connections of one address.
    for (int failures = 0; failures < 10;) {
        Client c(port_, "127.0.0.2");
        ASSERT_TRUE(Greeted(c));
        for (int i = 0; i < 3 && failures < 10; ++i, ++failures)
            EXPECT_EQ(c.Ask("login a nope"), Lines{"ERROR - login failed"});
    }
    EXPECT_TRUE(waiting.ClosedByPeer()) << "its idle connection goes too";
    Client refused(port_, "127.0.0.2");
    EXPECT_FALSE(Greeted(refused));
    EXPECT_TRUE(refused.ClosedByPeer());
    Client other(port_, "127.0.0.3");
    EXPECT_TRUE(Greeted(other));
    EXPECT_EQ(CountContaining(RunningLogLines(), "tcp server: 127.0.0.2 refused for 0 s after 10 failed logins"), 1u);
    // Once the block time is over the address is let in again.
    bool back = false;
    for (auto until = std::chrono::steady_clock::now() + 10s; !back && std::chrono::steady_clock::now() < until;) {
        Client again(port_, "127.0.0.2");
        back = Greeted(again);
    }
    EXPECT_TRUE(back);
}

// One failed login from each of many addresses, as a flood from a botnet comes.
void FailFromManyAddresses(int port, int count, int first = 0) {
    for (int i = first; i < first + count; ++i) {
        const std::string from = "127.0." + std::to_string(1 + i / 250) + "." + std::to_string(1 + i % 250);
        Client c(port, from.c_str());
        ASSERT_TRUE(Greeted(c)) << from;
        ASSERT_EQ(c.Ask("login a nope"), Lines{"ERROR - login failed"}) << from;
    }
}

// A flood of wrong logins from many addresses leaves a bounded trace: a few log lines a minute
// with the count of those left out, and no more records than the limit, each gone once its
// window is over.
TEST_F(TcpServerCase, AFloodOfFailedLoginsFromManyAddressesStaysBounded) {
    tTcpServerOptions o;
    o.MaxFailureRecords = 40;
    Start(o);
    tTcpCommandServer& server = *factory_->Last();
    FailFromManyAddresses(port_, 300);
    EXPECT_LE(server.FailureRecords(), 40u);
    const Lines log = RunningLogLines();
    EXPECT_EQ(CountContaining(log, "tcp server: failed login as \"a\" from "), 10u);
    // The count of what was left out goes with the next line, or its own at the server's end.
    StopEngine();
    EXPECT_EQ(CountContaining(RunningLogLines(), "290 failed logins left out of the log"), 1u)
        << ::testing::PrintToString(RunningLogLines());
}

// Guessers from 24 addresses that send one wrong login and hang up, again and again, against an
// account made as --set-account makes it (a hash costs tens of milliseconds): more connections
// come than there are places, and those closed to make room leave the line for a hash at once,
// so the operator with the right password is answered, not queued behind every guess; a stop in
// the middle of the flood ends every connection.
TEST_F(TcpServerCase, AnOperatorGetsInDuringAFloodOfWrongLoginsFromManyAddresses) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    tTcpServerOptions o;
    o.AddressFailureLimit = 1000000;  // no address is shut out: the flood goes on
    Start(o);
    tTcpCommandServer& server = *factory_->Last();
    std::atomic<bool> flooding{true};
    std::vector<std::thread> flood;
    for (int t = 0; t < 48; ++t)
        flood.emplace_back([&, t] {
            const std::string from = "127.1.0." + std::to_string(1 + t % 24);
            while (flooding) {
                Client c(port_, from.c_str());
                if (Greeted(c)) c.SendLine("login carla wrong");
            }
        });
    // Every flooding address has failed once: the line is as long as the flood makes it.
    ASSERT_TRUE(Eventually([&] { return server.FailureRecords() >= 24; }));
    Client op(port_, "127.0.9.9");
    ASSERT_TRUE(Greeted(op));
    EXPECT_EQ(op.Ask("login carla right"), Lines{"OK"});
    EXPECT_EQ(op.Ask("callers"), (Lines{"callers: 0", "OK"}));
    StopEngine();
    EXPECT_TRUE(op.ClosedByPeer());
    flooding = false;
    for (auto& f : flood) f.join();
}

// Peers of a flood from ever new addresses, each kind as it holds a place: one that trickles a
// byte and never ends its line, one that sends commands and never reads the answers, one that
// sends a wrong login and hangs up.
std::unique_ptr<Client> FloodPeer(int port, int n) {
    const std::string from = "127.2." + std::to_string(n / 250) + "." + std::to_string(1 + n % 250);
    auto c = std::make_unique<Client>(port, from.c_str());
    if (!Greeted(*c)) return nullptr;
    switch (n % 3) {
    case 0: c->Send("l"); break;
    case 1: for (int i = 0; i < 50; ++i) c->SendLine("help"); break;
    default: c->SendLine("login carla wrong"); c.reset(); break;
    }
    return c;
}

// An operator who has logged in from an address before, and types the next login while a flood
// from addresses never seen takes every place many times over, is not the one closed to make
// room, and is let in.
TEST_F(TcpServerCase, AnOperatorKeepsItsPlaceWhileAFloodFromNewAddressesTakesEveryOther) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    tTcpServerOptions o;
    o.MaxClients = 8;
    Start(o);
    {
        Client earlier(port_, "127.0.9.9");
        ASSERT_TRUE(Greeted(earlier));
        ASSERT_EQ(earlier.Ask("login carla right"), Lines{"OK"});
    }
    Client op(port_, "127.0.9.9");
    ASSERT_TRUE(Greeted(op));
    std::vector<std::unique_ptr<Client>> flood;
    for (int n = 0; n < 4 * 8; ++n) flood.push_back(FloodPeer(port_, n));
    EXPECT_EQ(op.Ask("login carla right"), Lines{"OK"});
    EXPECT_EQ(op.Ask("callers"), (Lines{"callers: 0", "OK"}));
    EXPECT_GT(CountContaining(RunningLogLines(), "tcp server: all 8 connections in use: closing one from 127.2."), 0u);
}

// An account whose hash takes about half a second to check (SHA-512 crypt at a million rounds):
// logins to it queue for their checks long enough for a test to see the line.
void MakeSlowAccount() { ASSERT_TRUE(SetTcpAccount("slow", "x", "$6$", 1000000).ok()); }

// Wrong logins from new addresses queue for their password checks; the login of an address that
// has logged in before is checked ahead of them, not after the whole line, also when it comes
// from a script that closes its side after the line (nc -N).
TEST_F(TcpServerCase, AnOperatorsLoginIsCheckedAheadOfAQueuedFlood) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    MakeSlowAccount();
    Start();
    {
        Client earlier(port_, "127.0.9.9");
        ASSERT_TRUE(Greeted(earlier));
        ASSERT_EQ(earlier.Ask("login carla right"), Lines{"OK"});
    }
    for (const bool halfClosed : {false, true}) {
        SCOPED_TRACE(halfClosed ? "half-closed" : "reading");
        Client op(port_, "127.0.9.9");
        ASSERT_TRUE(Greeted(op));
        const auto flood = QueueSlowGuesses(halfClosed ? "127.3.1." : "127.3.0.", false);
        op.SendLine("login carla right");
        if (halfClosed) op.ShutdownWrite();
        EXPECT_EQ(op.Read().value_or(""), "OK");
        EXPECT_GE(PasswordChecksWaiting(), 2u) << "the operator waited for the flood";
    }
}

// Guessers from new addresses that send a wrong login and hang up leave their checks waiting
// (a peer that closes its side may still read, so they are not dropped); a first login that
// waits for its answer goes ahead of them.
TEST_F(TcpServerCase, LoginsOfPeersThatHungUpWaitBehindOneThatWaitsForItsAnswer) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    MakeSlowAccount();
    Start();
    Client op(port_, "127.0.9.9");
    ASSERT_TRUE(Greeted(op));
    QueueSlowGuesses("127.4.0.", true);
    EXPECT_EQ(op.Ask("login carla right"), Lines{"OK"});
    EXPECT_GE(PasswordChecksWaiting(), 2u) << "the operator waited for the flood";
}

// A script that closes its side after its login (nc -N) from an address never seen before looks
// like a guesser that hung up; it still goes ahead of a flood from addresses that have failed.
TEST_F(TcpServerCase, AHalfClosedFirstLoginGoesAheadOfAddressesThatFailed) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    MakeSlowAccount();
    Start();
    for (int n = 0; n < 10; ++n) {
        const std::string from = "127.6.0." + std::to_string(1 + n);
        Client c(port_, from.c_str());
        ASSERT_TRUE(Greeted(c));
        ASSERT_EQ(c.Ask("login a nope"), Lines{"ERROR - login failed"});
    }
    const auto flood = QueueSlowGuesses("127.6.0.", false);
    Client op(port_, "127.0.9.8");
    ASSERT_TRUE(Greeted(op));
    op.SendLine("login carla right");
    op.ShutdownWrite();
    EXPECT_EQ(op.Read().value_or(""), "OK");
    EXPECT_GE(PasswordChecksWaiting(), 2u) << "the script waited for the flood";
}

// Lines sent before a login are rationed: a client that sends many gets every answer, paced
// (nothing it sent is lost, and a login after them still counts); meanwhile an operator whose
// address logged in before, and one from a new address whose login is its first line, get in
// and are served.
TEST_F(TcpServerCase, LinesBeforeTheLoginAreRationedPerClientAndInAll) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    tTcpServerOptions o;
    o.PreLoginLineBurst = 4;
    o.PreLoginLinesPerSecond = 40;
    o.AllPreLoginLineBurst = 4;
    o.AllPreLoginLinesPerSecond = 40;
    Start(o);
    tTcpCommandServer& server = *factory_->Last();
    {
        Client earlier(port_, "127.0.9.9");
        ASSERT_TRUE(Greeted(earlier));
        ASSERT_EQ(earlier.Ask("login carla right"), Lines{"OK"});
    }
    constexpr int kPeers = 6, kHelps = 12;
    std::vector<std::unique_ptr<Client>> flood;
    for (int n = 0; n < kPeers; ++n) {
        const std::string from = "127.7.0." + std::to_string(1 + n);
        flood.push_back(std::make_unique<Client>(port_, from.c_str()));
        ASSERT_TRUE(Greeted(*flood.back()));
        std::string lines;
        for (int i = 0; i < kHelps; ++i) lines += "help\n";
        flood.back()->Send(lines + "login a b\n");
    }
    ASSERT_TRUE(Eventually([&] { return server.PreLoginLinesHeldBack() >= kPeers; }));
    for (const char* from : {"127.0.9.9", "127.0.9.7"}) {
        SCOPED_TRACE(from);
        Client op(port_, from);
        ASSERT_TRUE(Greeted(op));
        EXPECT_EQ(op.Ask("login carla right"), Lines{"OK"});
        EXPECT_EQ(op.Ask("callers"), (Lines{"callers: 0", "OK"}));
    }
    for (auto& c : flood) {
        for (int i = 0; i < kHelps; ++i) {
            const Lines help = c->Read(25);
            ASSERT_EQ(help.size(), 25u) << i;
            ASSERT_EQ(help.back(), "OK");
        }
        EXPECT_EQ(c->Read().value_or(""), "OK") << "the login after the helps";
        EXPECT_EQ(c->Ask("callers"), (Lines{"callers: 0", "OK"}));
    }
}

// The groups one client joins are bounded: a line that would pass the bound adds none of its
// groups; those already joined do not count again.
TEST_F(TcpServerCase, AClientJoinsAtMostItsShareOfGroups) {
    tTcpServerOptions o;
    o.MaxGroupsPerClient = 3;
    Start(o);
    auto c = Connect(true);
    EXPECT_EQ(c->Ask("group add a b"), Lines{"OK"});
    EXPECT_EQ(c->Ask("group add c d"), Lines{"ERROR - too many groups"});
    EXPECT_EQ(c->Ask("group"), (Lines{"a", "b", "OK"}));
    EXPECT_EQ(c->Ask("group add B c A"), Lines{"OK"});
    EXPECT_EQ(c->Ask("group"), (Lines{"a", "b", "c", "OK"}));
}

TEST_F(TcpServerCase, FailureRecordsGoWhenTheirWindowIsOver) {
    tTcpServerOptions o;
    o.FailureWindow = 300ms;
    o.AddressBlockTime = 300ms;
    Start(o);
    tTcpCommandServer& server = *factory_->Last();
    FailFromManyAddresses(port_, 30);
    // One address guessing until it is refused: its block is a record too.
    for (int i = 0; i < 4; ++i) {
        Client c(port_, "127.0.3.1");
        ASSERT_TRUE(Greeted(c));
        for (int k = 0; k < 3 && !c.Closed(); ++k) c.Ask("login a nope");
    }
    EXPECT_GE(server.FailureRecords(), 2u);
    EXPECT_TRUE(Eventually([&] { return server.FailureRecords() == 0; }, 10s)) << server.FailureRecords() << " records";
}

// A name without an account costs what a wrong password of a real one costs, so timing tells no
// names. (The accounts --set-account makes: yescrypt at its default cost.)
TEST_F(TcpServerCase, AnUnknownNameTakesAsLongAsAWrongPassword) {
    ASSERT_TRUE(SetTcpAccount("carla", "right").ok());
    Start();
    const auto timed = [&](const std::string& line) {
        auto c = Connect();
        const auto from = std::chrono::steady_clock::now();
        EXPECT_EQ(c->Ask(line), Lines{"ERROR - login failed"});
        return std::chrono::steady_clock::now() - from;
    };
    // The least of three of each, so a busy machine slows both alike.
    auto known = timed("login carla wrong"), unknown = timed("login nobody wrong");
    for (int i = 0; i < 2; ++i) {
        known = std::min(known, timed("login carla wrong"));
        unknown = std::min(unknown, timed("login nobody wrong"));
    }
    EXPECT_GT(unknown * 3, known) << "unknown " << std::chrono::duration_cast<std::chrono::microseconds>(unknown).count()
                                  << " us, known " << std::chrono::duration_cast<std::chrono::microseconds>(known).count()
                                  << " us";
}

// One address holds its share of the places not logged in; past it a newcomer is told why. The
// users of a terminal server behind one address who log in are not held to that share.
TEST_F(TcpServerCase, OneAddressHoldsOnlyItsShareOfTheSlots) {
    tTcpServerOptions o;
    o.MaxClientsPerAddress = 2;
    Start(o);
    Client a(port_, "127.0.0.2"), b(port_, "127.0.0.2");
    ASSERT_TRUE(Greeted(a));
    ASSERT_TRUE(Greeted(b));
    Client third(port_, "127.0.0.2");
    EXPECT_EQ(third.Read().value_or(""), "ERROR - too many connections from your address that have not logged in");
    EXPECT_TRUE(third.ClosedByPeer());
    Client elsewhere(port_, "127.0.0.3");
    EXPECT_TRUE(Greeted(elsewhere));
    a.SendLine("exit");
    EXPECT_TRUE(a.ClosedByPeer());
    Client again(port_, "127.0.0.2");
    EXPECT_TRUE(Greeted(again));
    ASSERT_EQ(b.Ask("login a b"), Lines{"OK"});
    ASSERT_EQ(again.Ask("login a b"), Lines{"OK"});
    std::vector<std::unique_ptr<Client>> users;
    for (int i = 0; i < 6; ++i) {
        users.push_back(std::make_unique<Client>(port_, "127.0.0.2"));
        ASSERT_TRUE(Greeted(*users.back())) << "user " << i;
        ASSERT_EQ(users.back()->Ask("login a b"), Lines{"OK"}) << "user " << i;
    }
    EXPECT_EQ(users.back()->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

// 64 connections that never log in, 8 from each of 8 addresses, take every place: a ninth
// address still gets in, in place of the oldest of them, and a logged-in session is untouched.
TEST_F(TcpServerCase, IdleConnectionsFillingEverySlotMakeRoomForANewcomer) {
    Start();
    std::vector<std::unique_ptr<Client>> idle;
    for (int address = 2; address <= 9; ++address) {
        const std::string from = "127.0.0." + std::to_string(address);
        for (int i = 0; i < 8; ++i) {
            idle.push_back(std::make_unique<Client>(port_, from.c_str()));
            ASSERT_TRUE(Greeted(*idle.back())) << from << " #" << i;
        }
    }
    Client newcomer(port_, "127.0.0.10");
    ASSERT_TRUE(Greeted(newcomer));
    EXPECT_TRUE(idle.front()->ClosedByPeer()) << "the oldest one not logged in";
    EXPECT_EQ(newcomer.Ask("login a b"), Lines{"OK"});
    EXPECT_EQ(newcomer.Ask("controllers"), (Lines{"controller: 1 -> 4", "OK"}));
    EXPECT_EQ(CountContaining(RunningLogLines(), "tcp server: all 64 connections in use: closing one from "
                                                 "127.0.0.2 that has not logged in, for one from 127.0.0.10"),
              1u);
    // Another newcomer takes an idle place of an address still holding eight (the first of
    // 127.0.0.3), never the logged-in session.
    Client another(port_, "127.0.0.11");
    ASSERT_TRUE(Greeted(another));
    EXPECT_TRUE(idle[8]->ClosedByPeer());
    EXPECT_EQ(newcomer.Ask("callers"), (Lines{"callers: 0", "OK"}));
}

// The address holding most places gives one up, even when another's client waited longer.
TEST_F(TcpServerCase, TheAddressHoldingMostSlotsGivesOneUp) {
    tTcpServerOptions o;
    o.MaxClients = 4;
    o.MaxClientsPerAddress = 3;
    Start(o);
    Client lone(port_, "127.0.0.2");
    ASSERT_TRUE(Greeted(lone));
    std::vector<std::unique_ptr<Client>> crowd;
    for (int i = 0; i < 3; ++i) {
        crowd.push_back(std::make_unique<Client>(port_, "127.0.0.3"));
        ASSERT_TRUE(Greeted(*crowd.back()));
    }
    Client newcomer(port_, "127.0.0.4");
    ASSERT_TRUE(Greeted(newcomer));
    EXPECT_TRUE(crowd.front()->ClosedByPeer());
    EXPECT_EQ(lone.Ask("help x"), Lines{"ERROR - no help for this command"});
}

// Bytes that never make a login do not keep the place: the deadline counts from the accept.
TEST_F(TcpServerCase, AClientTricklingBytesIsClosedAtItsLoginDeadline) {
    tTcpServerOptions o;
    o.LoginIdleTimeout = 1s;
    Start(o);
    auto member = Connect(true);
    // Taken before the connect: the server may accept (and start its deadline) before the
    // client's connect returns.
    const auto accepted = std::chrono::steady_clock::now();
    Client trickler(port_);
    ASSERT_TRUE(Greeted(trickler));
    // A bound on the behaviour, not a timing goal: every trickled byte re-arming the 1 s
    // deadline would keep the client far longer.
    const auto limit = accepted + 5s;
    while (!trickler.Closed() && std::chrono::steady_clock::now() < limit) {
        trickler.Send("x");
        trickler.Read(50ms);
    }
    EXPECT_TRUE(trickler.Closed()) << "still open after 5 s of trickling";
    EXPECT_GE(std::chrono::steady_clock::now() - accepted, 1s);
    EXPECT_EQ(member->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

TEST(TcpAddressShare, IPv6CountsByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:db8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"::1", "::/64"},
        {"fe80::1", "fe80::/64"},
        {"", ""},
    };
    for (const auto& [peer, key] : cases) EXPECT_EQ(AddressShareKey(peer), key) << peer;
}

TEST_F(TcpServerCase, AClientThatNeverLogsInIsClosedWhenIdleALoggedInOneStays) {
    tTcpServerOptions o;
    o.LoginIdleTimeout = 300ms;
    Start(o);
    auto member = Connect(true);
    auto anonymous = Connect();
    EXPECT_EQ(anonymous->Ask("clients"), Lines{"OK"});
    EXPECT_TRUE(anonymous->ClosedByPeer());
    EXPECT_EQ(member->Ask("callers"), (Lines{"callers: 0", "OK"}));
}

TEST_F(TcpServerCase, TheConfigurationNamesTheAddressToListenOn) {
    Setting("popup\\bindaddress", "127.0.0.2");
    Start({}, true);
    Client wrongAddress(port_);
    EXPECT_FALSE(wrongAddress.Connected());
    Client right(port_, nullptr, "127.0.0.2");
    EXPECT_TRUE(Greeted(right));
}

}  // namespace
}  // namespace tavrix::service::test
