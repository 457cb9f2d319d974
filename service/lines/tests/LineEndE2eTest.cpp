// The end of a call on the real telephony library over the simulated exchange: however the call
// ended (the caller in each kind of wait, the project, the bound after the call), the exchange
// holds nothing of it afterwards and the next call on the line starts clean: its first key is
// heard.
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include "elements_e2e_fixture.h"
#include "txElementKit.h"
#include "txElementStart.h"

namespace tavrix::service::test {
namespace {

// A key wait without an announcement chooses where the call goes: 1 a menu with an
// announcement, 2 a digit string, 3 a recording with a stop key, 4 the project hangs up,
// 5 a worker that never returns, 6 an element with no way on (the project ends).
std::string EndingsProject() {
    return "voice_version='III/338'\r\nproject 'ends'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of dtmf_type\r\nname='Wahl'\r\nerrorgoto 9\r\nspeech='' 0\r\n"
           "on 1 goto 3\r\non 2 goto 4\r\non 3 goto 5\r\non 4 goto 6\r\non 5 goto 7\r\non 6 goto 8\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 3 of dtmf_type\r\nname='Menue'\r\nerrorgoto 9\r\nspeech='\"menue.wav\"' 0\r\n"
           "on 1 goto 9\r\nconfirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 4 of string_type\r\nname='Ziffern'\r\ngoto 9\r\nvariable='Pin$'\r\n"
           "enddtmf='#'\r\nend_time='999'\r\nmaxcount='8'\r\nend\r\n\r\n"
           "element 5 of wavein_type\r\nname='Aufnahme'\r\ngoto 9\r\n"
           "wavefile='\"nachricht\"' 0\r\ndtmf='#'\r\nmaxtime='999'\r\nend\r\n\r\n"
           "element 6 of disconnect_type\r\nname='Auflegen'\r\ntimeout=0\r\nend\r\n\r\n"
           "element 7 of dll_type\r\nname='Pause'\r\ngoto 9\r\ndllname='LIBC.DLL'\r\n"
           "function='pause'\r\nthread_execute\r\nend\r\n\r\n"
           "element 8 of hold_type\r\nname='Schluss'\r\nend\r\n\r\n"
           "element 9 of hold_type\r\nname='Fehler'\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

enum class Ender { Caller, Project, Bound };

struct EndCase {
    const char* name;
    const char* key;      // the first call's key in the first wait; empty: none
    const char* element;  // where the first call ends
    Ender ender;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LineEndBase : public ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        Setting("maxsecondsafterhangup", "3");
        RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
        WriteProject("ends/ends.trx", EndingsProject());
        Tone(data_ + "ends/wave/menue.wav", 520, 3);
        Number(1, "200", "ends\\ends.trx", {{"waittime", "0"}});
    }
    int Offer() { return Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}}); }
    // The exchange's own view: calls it still has up.
    size_t CallsUp() {
        const auto r = Sim().Request({{"cmd", "calls"}});
        return r.value("calls", nlohmann::json::array()).size();
    }
    // A key reaches the service only while the exchange has a listen request for the call.
    bool Press(int call, const std::string& key) {
        return Eventually([&] {
            loop_->RunUntilIdle();
            return Sim().Dtmf(call, key);
        }, 20s);
    }
    // The exchange reported an event of the type for the call.
    bool Seen(const std::string& type, int call) {
        return !Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", type}, {"call", call}})
                    .value("events", nlohmann::json::array())
                    .empty();
    }
    bool LineFree(TTavrixService& e) {
        const tLine& line = e.Lines[0];
        return line.ProjectState() == psIdle && line.LineState() == lsIdle && CallsUp() == 0;
    }
};

class LineEnd : public LineEndBase, public ::testing::WithParamInterface<EndCase> {};

TEST_P(LineEnd, TheNextCallHearsItsFirstKeyAndTheExchangeHoldsNothing) {
    const EndCase& c = GetParam();
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];

    const int first = Offer();
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    if (*c.key != 0) {
        ASSERT_TRUE(Press(first, c.key)) << status_.All();
    }
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, c.element) || line.ProjectState() == psIdle; }))
        << status_.All();
    switch (c.ender) {
    case Ender::Caller:
        ASSERT_TRUE(Sim().Hangup(first));
        break;
    case Ender::Project:
        break;
    case Ender::Bound:
        ASSERT_TRUE(Pump([&] { return line.ThreadActive; })) << status_.All();
        ASSERT_TRUE(Sim().Hangup(first));
        ASSERT_TRUE(Pump([&] { return line.LineState() == lsDisconnected || line.LineState() == lsIdle; }));
        Tick(3);
        break;
    }
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All() << Sim().Request({{"cmd", "calls"}}).dump();

    // The next call: its first key is heard and the project hangs up on it.
    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    ASSERT_TRUE(Press(next, "4")) << "the next call listens for no key\n" << status_.All();
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    ASSERT_TRUE(Sim().WaitFor("disconnected", next).has_value());
    EXPECT_EQ(e.TotalCalls, 2);
}

// An operator's abort while the line waits for a worker that does not return ends the call at
// once: the exchange clears it, the line is free without a tick, the worker is left behind and
// said so, and the next call runs as always.
TEST_F(LineEnd, AnAbortDuringAWorkerEndsTheCallAtOnce) {
    const kit::tLeftBehind& leftBehind = kit::LeftBehindDllCalls();
    const int before = leftBehind.Count();  // other tests' workers that never return
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int first = Offer();
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    ASSERT_TRUE(Press(first, "5")) << status_.All();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause") && line.ThreadActive; })) << status_.All();
    line.Abort();
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_TRUE(Seen("disconnected", first));
    EXPECT_EQ(leftBehind.Count(), before + 1);
    const auto log = RunningLogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.find("line 1 given up at the abort, project ends\\ends.trx, "
                                              "still waiting on the worker of element Pause") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);

    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    ASSERT_TRUE(Press(next, "4")) << status_.All();
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(e.TotalCalls, 2);
}

// A stop that cannot wait for the engine any more writes the record of the call in progress; the
// call's own end then writes none, and the next call has its record as always.
TEST_F(LineEnd, AStopThatCannotWaitWritesTheRecordOfACallInProgressOnce) {
    Number(1, "200", "ends\\ends.trx", {{"waittime", "0"}, {"stdprotocol", "1"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int first = Offer();
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    Tick(5);
    EXPECT_EQ(WriteCallLogsOfCallsInProgress(), 1);
    EXPECT_EQ(WriteCallLogsOfCallsInProgress(), 0);
    auto log = CallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("0301234;200;ends\\ends;"), std::string::npos) << log[0];
    EXPECT_NE(log[0].find(";00:00:05;"), std::string::npos) << log[0];

    ASSERT_TRUE(Sim().Hangup(first));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(CallLog().size(), 1u);

    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(next));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(CallLog().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LineEnd,
    ::testing::Values(EndCase{"CallerInAKeyWaitWithoutAnnouncement", "", "Wahl", Ender::Caller},
                      EndCase{"CallerDuringAMenuAnnouncement", "1", "Menue", Ender::Caller},
                      EndCase{"CallerInADigitString", "2", "Ziffern", Ender::Caller},
                      EndCase{"CallerDuringARecording", "3", "Aufnahme", Ender::Caller},
                      EndCase{"ProjectHangsUp", "4", "Auflegen", Ender::Project},
                      EndCase{"GivenUpAfterTheCall", "5", "Pause", Ender::Bound},
                      EndCase{"ProjectRunsOutOfElements", "6", "Schluss", Ender::Project}),
    [](const auto& info) { return std::string(info.param.name); });

// The caller waits in a key wait; its hang-up entry either calls 555 back and then runs a
// worker that never returns, or runs a worker that sleeps 6 s.
std::string HangUpEntryProject(bool callBack) {
    std::string text = "voice_version='III/338'\r\nproject 'back'\r\n\r\n"
                       "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                       "element 2 of dtmf_type\r\nname='Warten'\r\nerrorgoto 6\r\nspeech='' 0\r\n"
                       "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
                       "element 3 of disconn_type\r\nname='Aufgelegt'\r\ngoto 4\r\nend\r\n\r\n";
    if (callBack)
        text += "element 4 of connect_type\r\nname='Rueckruf'\r\ngoto 5\r\nerrorgoto 6\r\n"
                "number='\"555\"'\r\nmsn='\"100\"'\r\ntimeout='20'\r\nattempts='1'\r\nend\r\n\r\n"
                "element 5 of dll_type\r\nname='Pause'\r\ngoto 6\r\ndllname='LIBC.DLL'\r\n"
                "function='pause'\r\nthread_execute\r\nend\r\n\r\n";
    else
        text += "element 4 of dll_type\r\nname='Schlafen'\r\ngoto 6\r\ndllname='LIBC.DLL'\r\n"
                "function='sleep'\r\nparam1='6' 0\r\nthread_execute\r\nend\r\n\r\n";
    return text + "element 6 of hold_type\r\nname='Fehler'\r\nend\r\n\r\nend_project\r\n\r\n";
}

// A project-file value in quotes, backslashes escaped.
std::string Quoted(const std::string& v) {
    std::string out = "'\"";
    for (char c : v) {
        if (c == '\\' || c == '\'') out += '\\';
        out += c;
    }
    return out + "\"'";
}

// The hang-up entry runs element 4 'Holen' of the given type and lines against a server.
std::string HangUpTransferProject(const std::string& type, const std::string& lines) {
    return "voice_version='III/338'\r\nproject 'back'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of dtmf_type\r\nname='Warten'\r\nerrorgoto 6\r\nspeech='' 0\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 3 of disconn_type\r\nname='Aufgelegt'\r\ngoto 4\r\nend\r\n\r\n"
           "element 4 of " + type + "\r\nname='Holen'\r\ngoto 5\r\nerrorgoto 6\r\n" + lines +
           "end\r\n\r\n"
           "element 5 of hold_type\r\nname='Fertig'\r\nend\r\n\r\n"
           "element 6 of hold_type\r\nname='Fehler'\r\nend\r\n\r\nend_project\r\n\r\n";
}

// The hang-up entry downloads a file the server sends piece by piece.
std::string DownloadProject(int port, const std::string& file) {
    return HangUpTransferProject("http_type", "action 4\r\nhttpgetserver " + Quoted("http://127.0.0.1/f.bin") +
                                                  "\r\nhttpgetport '" + std::to_string(port) +
                                                  "'\r\nhttpgetfile " + Quoted(file) +
                                                  "\r\nhttpgettimeout '300'\r\n");
}

// An HTTP server on loopback that answers one request with a body of `size` bytes, sent in
// pieces when the test asks.
class TrickleServer {
public:
    TrickleServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(listener_, 2) == 0 &&
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~TrickleServer() {
        if (peer_ >= 0) ::close(peer_);
        if (listener_ >= 0) ::close(listener_);
    }
    int Port() const { return port_; }
    // Takes the next connection.
    bool Accept() {
        pollfd p{listener_, POLLIN, 0};
        if (::poll(&p, 1, 30000) != 1) return false;
        if (peer_ >= 0) ::close(peer_);
        peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        return peer_ >= 0;
    }
    // Takes the request and sends the header.
    bool Answer(size_t size) {
        if (!Accept()) return false;
        std::string request;
        char buf[1024];
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(peer_, buf, sizeof buf, 0);
            if (n <= 0) return false;
            request.append(buf, static_cast<size_t>(n));
        }
        return Send("HTTP/1.0 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    }
    bool Send(const std::string& bytes) {
        return ::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

private:
    int listener_ = -1, peer_ = -1, port_ = 0;
};

class LineBound : public LineEndBase {
protected:
    // The transfer "Holen" runs on its worker: its start no longer waits for the worker that maps
    // its file's path first.
    static bool Transferring(tLine& line) {
        const tElement* current = line.CurrentElement.load();
        return CurrentIs(line, "Holen") && line.ThreadActive && !kit::StartWaits(*current);
    }
    size_t GivenUpLines() {
        const auto log = RunningLogLines();
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
            return l.find("given up") != std::string::npos;
        }));
    }
    // The caller reaches the key wait and hangs up.
    void CallerHangsUp(tLine& line) {
        const int caller = Offer();
        ASSERT_GE(caller, 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
        ASSERT_TRUE(Sim().Hangup(caller));
    }
};

// A call the project places after the caller's is a call: while it is up the line is not
// given up, and the bound counts from its end.
TEST_F(LineBound, ACallBackKeepsTheLineUntilTheBoundAfterItsOwnEnd) {
    WriteProject("back/back.trx", HangUpEntryProject(true));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause") && line.ThreadActive; })) << status_.All();
    const auto placed = Sim().WaitFor("outgoing", -1);
    ASSERT_TRUE(placed.has_value()) << status_.All();
    const int callee = placed->value("call", -1);

    Tick(6);  // twice the bound after the caller's hang-up, the callee still on the line
    EXPECT_NE(line.ProjectState(), psIdle);
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_EQ(CallsUp(), 1u) << Sim().Request({{"cmd", "calls"}}).dump();

    ASSERT_TRUE(Sim().Hangup(callee));
    ASSERT_TRUE(Pump([&] { return line.LineState() == lsDisconnected; })) << status_.All();
    Tick(2);
    EXPECT_EQ(GivenUpLines(), 0u);
    Tick(1);
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 1u);
    const auto log = RunningLogLines();
    EXPECT_NE(std::find(log.begin(), log.end(),
                        "line 1 given up 3 s after its call ended, project back\\back.trx, still waiting on the "
                        "worker of element Pause"),
              log.end());
    // The call's own status lines, which its extended log keeps, say so too.
    EXPECT_NE(status_.All().find("line 1 given up 3 s after its call ended"), std::string::npos) << status_.All();
}

// A call the project places is a call from the moment the library takes it, before anyone
// answers: while it rings past the bound after the caller's hang-up the line is kept, and the
// project ends the call once the callee refuses it.
TEST_F(LineBound, ACallBackThatRingsKeepsTheLineUntilTheBoundAfterItsOwnEnd) {
    WriteProject("back/back.trx", HangUpEntryProject(true));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Rueckruf"); })) << status_.All();
    const auto placed = Sim().WaitFor("outgoing", -1);
    ASSERT_TRUE(placed.has_value()) << status_.All();
    const int callee = placed->value("call", -1);
    ASSERT_TRUE(Sim().WaitFor("ringing", callee).has_value());

    Tick(6);  // twice the bound after the caller's hang-up, the callee's phone still ringing
    EXPECT_TRUE(CurrentIs(line, "Rueckruf")) << status_.All();
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_EQ(CallsUp(), 1u) << Sim().Request({{"cmd", "calls"}}).dump();

    ASSERT_TRUE(Sim().Hangup(callee));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_NE(status_.All().find("Rueckruf: Fehler errNotConnected"), std::string::npos) << status_.All();
}

// An alarm that calls after the caller hung up, attempt after attempt (each busy): every attempt
// is a call and every pause between them the project's own time, so the line is not given up
// while the attempts go on, however long the pause, and the element's error exit runs.
struct AlarmCase {
    const char* name;
    int attempts, pause;  // the pause against a bound of 3 s
};
void PrintTo(const AlarmCase& c, std::ostream* os) { *os << c.name; }

class LineAlarm : public LineBound, public ::testing::WithParamInterface<AlarmCase> {};

TEST_P(LineAlarm, EveryAttemptIsMadeAndTheErrorExitRuns) {
    const AlarmCase& c = GetParam();
    std::string text = HangUpEntryProject(true);
    const std::string once = "attempts='1'";
    text.replace(text.find(once), once.size(),
                 fmt::format("attempts='{}'\r\nwaittime='{}'", c.attempts, c.pause));
    WriteProject("back/back.trx", text);
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    for (size_t attempt = 1; attempt <= static_cast<size_t>(c.attempts); ++attempt) {
        ASSERT_TRUE(Pump([&] { return Sim().Log(0, "CONNECT_REQ").size() >= attempt; }))
            << "attempt " << attempt << "\n" << status_.All();
        ASSERT_TRUE(Pump([&] { return CallsUp() == 0; }));
        if (attempt == static_cast<size_t>(c.attempts)) break;
        // The wait starts once the service has taken the busy attempt, which may come after the
        // exchange has cleared it: ticking before that would tick past nothing.
        const auto retries = [&] {
            const std::string all = status_.All();
            size_t n = 0;
            for (size_t at = all.find("neuer Versuch nach der Wartezeit"); at != std::string::npos;
                 at = all.find("neuer Versuch nach der Wartezeit", at + 1))
                ++n;
            return n;
        };
        ASSERT_TRUE(Pump([&] { return retries() >= attempt; })) << status_.All();
        Tick(c.pause);
    }
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_NE(status_.All().find("Rueckruf: Fehler errNotConnected"), std::string::npos) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(Pauses, LineAlarm,
                         ::testing::Values(AlarmCase{"ShortPauses", 6, 2}, AlarmCase{"PausesThriceTheBound", 3, 9}),
                         [](const auto& info) { return std::string(info.param.name); });

// A pause the project set after the hang-up is its own work: the line is kept through it, and
// the bound counts from its end (here a worker that never returns follows).
TEST_F(LineBound, AWaitTheProjectSetKeepsTheLineAndTheBoundCountsFromItsEnd) {
    std::string text = HangUpEntryProject(true);
    const size_t from = text.find("element 4 of connect_type"), to = text.find("element 5 of");
    text.replace(from, to - from, "element 4 of misc_type\r\nname='Ruhe'\r\ngoto 5\r\naction 1\r\nwait 4\r\nend\r\n\r\n");
    WriteProject("back/back.trx", text);
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ruhe") && line.ThreadActive; })) << status_.All();
    Tick(6);  // twice the bound, the pause (4 s) still running
    EXPECT_EQ(GivenUpLines(), 0u);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause") && line.ThreadActive; })) << status_.All();
    Tick(2);
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_NE(line.ProjectState(), psIdle);
    Tick(1);
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 1u);
}

// The caller parked by the project, which then works longer than the bound: the parked call is
// the line's, so the line is kept. Taken back, it is the project's call again; a line the
// operator aborts or the stop gives up takes it back itself and clears it.
std::string ParkProject(const std::string& work) {
    return "voice_version='III/338'\r\nproject 'park'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of parking_type\r\nname='Parken'\r\nparking\r\nsuspendnumber='\"P1\"'\r\n"
           "goto 3\r\nend\r\n\r\n"
           "element 3 of dll_type\r\nname='Arbeit'\r\ngoto 4\r\ndllname='LIBC.DLL'\r\n" + work +
           "thread_execute\r\nend\r\n\r\n"
           "element 4 of parking_type\r\nname='Holen'\r\ndeparking\r\nresumenumber='\"P1\"'\r\n"
           "goto 5\r\nend\r\n\r\n"
           "element 5 of dtmf_type\r\nname='Danach'\r\nerrorgoto 6\r\nspeech='' 0\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 6 of hold_type\r\nname='Fehler'\r\nend\r\n\r\nend_project\r\n\r\n";
}

class LinePark : public LineBound {
protected:
    // The caller is parked and the project's work runs.
    int Parked(tLine& line) {
        const int caller = Offer();
        EXPECT_GE(caller, 0) << Sim().LastReply().dump();
        EXPECT_TRUE(Pump([&] { return Seen("suspended", caller); })) << status_.All();
        EXPECT_TRUE(Pump([&] { return CurrentIs(line, "Arbeit") && line.ThreadActive; })) << status_.All();
        Tick(6);  // twice the bound after the park
        EXPECT_EQ(GivenUpLines(), 0u);
        EXPECT_NE(line.ProjectState(), psIdle);
        EXPECT_EQ(CallsUp(), 1u) << Sim().Request({{"cmd", "calls"}}).dump();
        return caller;
    }
};

TEST_F(LinePark, AParkedCallKeepsTheLineUntilTheProjectTakesItBack) {
    WriteProject("park/park.trx", ParkProject("function='sleep'\r\nparam1='4' 0\r\n"));
    Number(1, "200", "park\\park.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int caller = Parked(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Danach"); })) << status_.All();
    EXPECT_TRUE(Seen("resumed", caller));
    EXPECT_EQ(line.LineState(), lsConnected);
    EXPECT_TRUE(line.ParkedCalls.empty());
    Tick(6);  // the caller is on the line again
    EXPECT_EQ(GivenUpLines(), 0u);
    ASSERT_TRUE(Sim().Hangup(caller));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All() << Sim().Request({{"cmd", "calls"}}).dump();
    EXPECT_EQ(GivenUpLines(), 0u);
}

TEST_F(LinePark, AParkedCallIsClearedWhenTheOperatorAbortsAndTheLineEndsWithoutItsWorker) {
    WriteProject("park/park.trx", ParkProject("function='pause'\r\n"));
    Number(1, "200", "park\\park.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int caller = Parked(line);
    line.Abort();
    ASSERT_TRUE(Pump([&] { return CallsUp() == 0 && LineFree(e); }))
        << status_.All() << Sim().Request({{"cmd", "calls"}}).dump();
    EXPECT_TRUE(Seen("resumed", caller));
    EXPECT_TRUE(Seen("disconnected", caller));
    EXPECT_TRUE(line.ParkedCalls.empty());
    // The worker does not return: it is left behind, and the stop has no line to wait for.
    const auto log = RunningLogLines();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [](const std::string& l) {
                               return l.find("line 1 given up at the abort, project park\\park.trx, "
                                             "still waiting on the worker of element Arbeit") != std::string::npos;
                           }),
              log.end())
        << ::testing::PrintToString(log);
    EXPECT_TRUE(e.StopEngine());
}

// Work that moves on is no stuck work: a download after the hang-up that keeps receiving runs
// past the bound and is written whole; once it stands still the line is given up.
TEST_F(LineBound, ATransferThatMovesRunsPastTheBoundAndOneThatStandsIsGivenUp) {
    TrickleServer server;
    ASSERT_NE(server.Port(), 0);
    const std::string file = data_ + "f.bin";
    WriteProject("back/back.trx", DownloadProject(server.Port(), file));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    for (const bool moving : {true, false}) {
        CallerHangsUp(line);
        ASSERT_TRUE(Pump([&] { return Transferring(line); })) << status_.All();
        const size_t pieces = 8, piece = 1000;
        ASSERT_TRUE(server.Answer(pieces * piece));
        if (!moving) {
            Tick(4);
            ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
            EXPECT_EQ(GivenUpLines(), 1u);
            break;
        }
        for (size_t i = 0; i < pieces; ++i) {  // one piece a second: past twice the bound
            const uint64_t before = line.Net ? line.Net->Progress() : 0;
            ASSERT_TRUE(server.Send(std::string(piece, 'x')));
            // The last piece ends the download, and with the call the line's clients go.
            ASSERT_TRUE(Pump([&] {
                return !CurrentIs(line, "Holen") || (line.Net && line.Net->Progress() >= before + piece);
            }));
            Tick(1);
            if (i + 1 < pieces) {
                ASSERT_TRUE(CurrentIs(line, "Holen")) << "given up after " << i + 1 << " s\n" << status_.All();
            }
        }
        ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
        EXPECT_EQ(GivenUpLines(), 0u);
        EXPECT_EQ(status_.All().find("Holen: Fehler"), std::string::npos) << status_.All();
        EXPECT_EQ(fs::file_size(file), pieces * piece);
    }
}

// A peer that trickles (a byte a second, far below the minimum rate) makes no progress, whatever
// the protocol: the line is given up at the bound as if the peer stood still.
struct TrickleCase {
    const char* name;
    const char* type;
    std::string (*lines)(int port, const std::string& dir);
    bool http;  // the server answers a request; else it speaks first
};
void PrintTo(const TrickleCase& c, std::ostream* os) { *os << c.name; }

class LineTrickle : public LineBound, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(LineTrickle, APeerBelowTheMinimumRateIsGivenUpAtTheBound) {
    const TrickleCase& c = GetParam();
    TrickleServer server;
    ASSERT_NE(server.Port(), 0);
    WriteProject("back/back.trx", HangUpTransferProject(c.type, c.lines(server.Port(), data_)));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return Transferring(line); })) << status_.All();
    ASSERT_TRUE(c.http ? server.Answer(100000) : server.Accept());
    int seconds = 0;
    for (; seconds < 10 && !LineFree(e); ++seconds) {
        // Each byte has arrived before the second passes.
        const uint64_t before = line.Net ? line.Net->Progress() : 0;
        ASSERT_TRUE(server.Send(c.http ? "x" : "2"));
        ASSERT_TRUE(Pump([&] { return line.Net && line.Net->Progress() > before; })) << status_.All();
        Tick(1);
    }
    ASSERT_LE(seconds, 4) << status_.All();
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 1u);
}

std::string HttpLines(int port, const std::string& dir) {
    return "action 4\r\nhttpgetserver " + Quoted("http://127.0.0.1/f.bin") + "\r\nhttpgetport '" +
           std::to_string(port) + "'\r\nhttpgetfile " + Quoted(dir + "f.bin") + "\r\nhttpgettimeout '300'\r\n";
}
std::string FtpLines(int port, const std::string&) {
    return "action 0\r\nhostname " + Quoted("127.0.0.1") + "\r\nportnum '" + std::to_string(port) +
           "'\r\nusername " + Quoted("carol") + "\r\npassword " + Quoted("pw") + "\r\npassive\r\n";
}
std::string Pop3Lines(int port, const std::string&) {
    return "action 0\r\nconnectserver " + Quoted("127.0.0.1") + "\r\nconnectport '" + std::to_string(port) +
           "'\r\nconnectuser " + Quoted("carol") + "\r\nconnectpass " + Quoted("pw") + "\r\n";
}

INSTANTIATE_TEST_SUITE_P(Protocols, LineTrickle,
                         ::testing::Values(TrickleCase{"Http", "http_type", HttpLines, true},
                                           TrickleCase{"Ftp", "ftp_type", FtpLines, false},
                                           TrickleCase{"Pop3", "pop3_type", Pop3Lines, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 0 switches the bound off: the hang-up path's worker ends when its own work is done.
TEST_F(LineBound, ZeroLeavesTheLineToItsElements) {
    Setting("maxsecondsafterhangup", "0");
    WriteProject("back/back.trx", HangUpEntryProject(false));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Schlafen") && line.ThreadActive; })) << status_.All();
    Tick(61);  // past the default bound too
    EXPECT_EQ(GivenUpLines(), 0u);
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 0u);
}

// A worker that never returns: after the caller's hang-up, or right at the start with the call up
// until the idle cut ends it.
std::string NeverReturnsProject(bool afterTheCall) {
    std::string text = HangUpEntryProject(false);
    const std::string sleep = "function='sleep'\r\nparam1='6' 0";
    text.replace(text.find(sleep), sleep.size(), "function='pause'");
    if (!afterTheCall) text.replace(text.find("name='Start'\r\ngoto 2"), 20, "name='Start'\r\ngoto 4");
    return text;
}

// Places of a bound on threads left behind taken by work outside the test, given back at its
// end whatever happens.
struct HeldPlaces {
    kit::tLeftBehind& Bound;
    int Count = 0;
    void TakeUpTo(int count) {
        for (; Bound.Count() < count; ++Count) Bound.Leave();
    }
    void GiveBack() {
        for (; Count > 0; --Count) Bound.Ended();
    }
    ~HeldPlaces() { GiveBack(); }
};

struct KeptCase {
    const char* name;
    bool afterTheCall;  // else at the idle cut
    bool stop;          // the stop frees the kept line, else a place that frees
};
void PrintTo(const KeptCase& c, std::ostream* os) { *os << c.name; }
class LineKept : public LineBound, public ::testing::WithParamInterface<KeptCase> {};

// Two lines whose work is due to be given up (after the caller's hang-up, or after the idle cut
// ended the call) while the threads left behind stand one place short of their bound: one line
// takes the place, the other is kept (its call cleared at the exchange) and said once in the
// running log; the count never passes the bound. The kept line is freed on the first tick after a place frees, and both lines then
// listen for calls again; a stop gives it up in its own time whatever the bound.
TEST_P(LineKept, PastTheBoundOnThreadsLeftBehindALineIsKeptUntilFreed) {
    const KeptCase& c = GetParam();
    WriteProject("back/back.trx", NeverReturnsProject(c.afterTheCall));
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}, {"disc", c.afterTheCall ? "0" : "1"}, {"disctime", "3"}});
    Setting("controller1\\used_bchannels", "2");
    kit::tLeftBehind& bound = kit::LeftBehindDllCalls();
    const int before = bound.Count();  // other tests' workers that never return
    ASSERT_LT(before, bound.Limit() - 1);
    HeldPlaces held{bound};
    held.TakeUpTo(bound.Limit() - 1);

    TTavrixService& e = Start();
    ASSERT_EQ(e.Lines.Count(), 2);
    auto bothAt = [&](const char* name) { return CurrentIs(e.Lines[0], name) && CurrentIs(e.Lines[1], name); };
    const char* first = c.afterTheCall ? "Warten" : "Schlafen";
    std::vector<int> callers;
    for (int i = 0; i < 2; ++i) {
        callers.push_back(Offer());
        ASSERT_GE(callers.back(), 0) << Sim().LastReply().dump();
        ASSERT_TRUE(Pump([&] { return CurrentIs(e.Lines[0], first) + CurrentIs(e.Lines[1], first) == i + 1; }))
            << status_.All();
    }
    if (c.afterTheCall) {
        for (int caller : callers) ASSERT_TRUE(Sim().Hangup(caller));
    }
    ASSERT_TRUE(Pump([&] { return bothAt("Schlafen") && e.Lines[0].ThreadActive && e.Lines[1].ThreadActive; }))
        << status_.All();

    auto keptLines = [&] {
        const auto log = RunningLogLines();
        return std::count_if(log.begin(), log.end(),
                             [](const std::string& l) { return l.find(" kept ") != std::string::npos; });
    };
    for (int second = 0; second < 8; ++second) {
        Tick(1);
        ASSERT_LE(bound.Count(), bound.Limit()) << "after " << second + 1 << " s";
        // The idle cut's clearing is confirmed at one second for both lines.
        if (!c.afterTheCall && second == 2) {
            ASSERT_TRUE(Pump([&] { return e.Lines[0].CallEnded && e.Lines[1].CallEnded; })) << status_.All();
        }
    }
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle && CallsUp() == 0; }))
        << status_.All() << Sim().Request({{"cmd", "calls"}}).dump();
    tLine& kept = e.Lines[1];
    EXPECT_FALSE(kept.KeptAtBound.empty());
    EXPECT_TRUE(CurrentIs(kept, "Schlafen"));
    EXPECT_EQ(bound.Count(), bound.Limit());
    EXPECT_EQ(GivenUpLines(), 1u);
    EXPECT_EQ(keptLines(), 1);
    // The idle cut clears the call and waits for the exchange's confirmation; the line then ends
    // its work like any other after its call.
    const std::string when = "3 s after its call ended";
    const auto log = RunningLogLines();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                           [&](const std::string& l) {
                               return l.rfind("line 2 kept " + when + ", project back\\back.trx", 0) == 0 &&
                                      l.find("DLL-Aufrufe nicht zur") != std::string::npos &&
                                      l.find(" 64 von h") != std::string::npos;
                           }),
              log.end())
        << ::testing::PrintToString(log);
    if (!c.afterTheCall) {
        EXPECT_TRUE(Sim().WaitFor("disconnected", callers[1]).has_value());
    }

    if (c.stop) {
        EXPECT_FALSE(e.StopEngine());
        Tick(30);
        ASSERT_TRUE(Pump([&] { return LineFree(e) && e.Lines[1].ProjectState() == psIdle; })) << status_.All();
        EXPECT_EQ(GivenUpLines(), 2u);
        EXPECT_EQ(bound.Count(), bound.Limit() + 1);  // the process ends with them
        held.GiveBack();
        EXPECT_EQ(bound.Count(), before + 2);
        return;
    }
    bound.Ended();  // a place frees
    --held.Count;
    Tick(1);
    ASSERT_TRUE(Pump([&] { return LineFree(e) && e.Lines[1].ProjectState() == psIdle; })) << status_.All();
    EXPECT_TRUE(kept.KeptAtBound.empty());
    EXPECT_EQ(bound.Count(), bound.Limit());
    EXPECT_EQ(GivenUpLines(), 2u);
    EXPECT_EQ(keptLines(), 1);
    const auto freed = RunningLogLines();
    EXPECT_NE(std::find_if(freed.begin(), freed.end(),
                           [&](const std::string& l) { return l.rfind("line 2 given up " + when, 0) == 0; }),
              freed.end());

    // Both lines take calls again.
    ASSERT_TRUE(Pump([&] { return ListenersOn(1) == 2; })) << status_.All();
    held.GiveBack();
    EXPECT_EQ(bound.Count(), before + 2);
}

INSTANTIATE_TEST_SUITE_P(Occasions, LineKept,
                         ::testing::Values(KeptCase{"AfterTheCallUntilAPlaceFrees", true, false},
                                           KeptCase{"AfterTheCallUntilTheStop", true, true},
                                           KeptCase{"AtTheIdleCutUntilAPlaceFrees", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The hang-up entry takes events again (they are held back there), sets an 8 s timer whose event
// calls 555 back, then runs `work` (element 5).
std::string TimerProject(const std::string& work) {
    return "voice_version='III/338'\r\nproject 'timer'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of dtmf_type\r\nname='Warten'\r\nerrorgoto 9\r\nspeech='' 0\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 3 of disconn_type\r\nname='Aufgelegt'\r\ngoto 10\r\nend\r\n\r\n"
           "element 4 of act_event_type\r\nname='Wecker'\r\ngoto 5\r\nerrorgoto 9\r\naction 5\r\n"
           "settimerevt '\"RUF\"'\r\nsettimername '\"T\"'\r\nsettimertime '8'\r\nend\r\n\r\n" +
           work +
           "element 6 of ext_event_type\r\nname='Ereignis'\r\ngoto 7\r\nid RUF\r\nend\r\n\r\n"
           "element 7 of connect_type\r\nname='Rueckruf'\r\ngoto 8\r\nerrorgoto 9\r\n"
           "number='\"555\"'\r\nmsn='\"100\"'\r\ntimeout='20'\r\nattempts='1'\r\nend\r\n\r\n"
           "element 8 of hold_type\r\nname='Fertig'\r\nend\r\n\r\n"
           "element 9 of hold_type\r\nname='Fehler'\r\nend\r\n\r\n"
           "element 10 of act_event_type\r\nname='Freigabe'\r\ngoto 4\r\nerrorgoto 9\r\naction 9\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

class LineTimer : public LineBound {
protected:
    size_t OutgoingCalls() {
        return Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", "outgoing"}})
            .value("events", nlohmann::json::array())
            .size();
    }
};

// A timer the project waits for is its own timed work: the wait its event ends keeps the line
// past the bound, the event comes at its time and the call-back it places is made; the bound
// then counts from the end of that call.
TEST_F(LineTimer, TheWaitATimerEndsKeepsTheLineAndTheTimersEventRuns) {
    WriteProject("timer/timer.trx", TimerProject("element 5 of misc_type\r\nname='Ruhe'\r\ngoto 9\r\n"
                                                 "action 1\r\nwait 60\r\nend\r\n\r\n"));
    Number(1, "200", "timer\\timer.trx", {{"waittime", "0"}});
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Ruhe") && line.ThreadActive; })) << status_.All();
    Tick(7);  // more than twice the bound, the timer not yet due
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_EQ(OutgoingCalls(), 0u);
    Tick(1);
    ASSERT_TRUE(Pump([&] { return OutgoingCalls() == 1; })) << status_.All();
    // The call-back is answered; the project then ends and clears it.
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_NE(status_.All().find("Rueckruf" + line.Text(93)), std::string::npos) << status_.All();
    EXPECT_EQ(GivenUpLines(), 0u);
    EXPECT_EQ(OutgoingCalls(), 1u);
}

// A timer's event cannot end work that waits on an outside peer (the element runs to its end
// first), so a pending timer does not keep such a line: it is given up at the bound, the timer
// goes with its call, and nothing of it reaches the exchange afterwards.
TEST_F(LineTimer, APendingTimerDoesNotKeepALineWaitingOnAnOutsidePeer) {
    WriteProject("timer/timer.trx", TimerProject("element 5 of dll_type\r\nname='Pause'\r\ngoto 9\r\n"
                                                 "dllname='LIBC.DLL'\r\nfunction='pause'\r\nthread_execute\r\n"
                                                 "end\r\n\r\n"));
    Number(1, "200", "timer\\timer.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Pause") && line.ThreadActive; })) << status_.All();
    EXPECT_EQ(line.EventTimers.Count(), 1);
    Tick(4);
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(GivenUpLines(), 1u);
    EXPECT_EQ(line.EventTimers.Count(), 0);
    Tick(6);  // past the timer's time
    loop_->RunUntilIdle();
    EXPECT_EQ(OutgoingCalls(), 0u);
    EXPECT_TRUE(LineFree(e));
}

// The call's library loads on a thread of its own and waits at a gate (a named pipe) until the
// test lets it go; then the caller waits for keys.
std::string SlowLibraryProject() {
    return "voice_version='III/338'\r\nproject 'slow'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of dll_type\r\nname='Laden'\r\ngoto 3\r\nerrorgoto 3\r\ndllname='SLOW.DLL'\r\n"
           "function='f'\r\nend\r\n\r\n"
           "element 3 of dtmf_type\r\nname='Warten'\r\nerrorgoto 4\r\nspeech='' 0\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 4 of hold_type\r\nname='Fehler'\r\nend\r\n\r\nend_project\r\n\r\n";
}

class LinePreparing : public LineBound, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        LineBound::SetUp();
        RegText("Software\\Morvane\\Tavrix\\Libraries", "SLOW.DLL", DLL_SLOWSTART_PATH);
        WriteProject("slow/slow.trx", SlowLibraryProject());
        Number(1, "200", "slow\\slow.trx", {{"waittime", "0"}});
        gate_ = dir_ + "/gate";
        ASSERT_EQ(::mkfifo(gate_.c_str(), 0600), 0);
        ::setenv("TAVRIX_TEST_LIBRARY_GATE", gate_.c_str(), 1);
    }
    void TearDown() override {
        OpenGate();
        ::unsetenv("TAVRIX_TEST_LIBRARY_GATE");
        LineBound::TearDown();
    }
    // The library's load waits at the gate.
    bool LoadWaits() {
        return Pump([&] { return (writer_ = ::open(gate_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; });
    }
    void OpenGate() {
        if (writer_ < 0) return;
        (void)::write(writer_, "x", 1);
        ::close(writer_);
        writer_ = -1;
    }
    std::string gate_;
    int writer_ = -1;
};

// The caller hangs up while the call's library still loads, with the threads left behind at
// their bound: the loading thread is not left past it. The line is kept (said once, not
// listening, nothing up at the exchange) until the load ends or a place frees, then takes calls
// again; the count never passes the bound.
TEST_P(LinePreparing, ACallEndedWhileItsFilesOpenKeepsTheLineAtTheBound) {
    const bool placeFrees = GetParam();
    kit::tLeftBehind& bound = kit::LeftBehindWorkers();
    const int before = bound.Count();
    ASSERT_LT(before, bound.Limit());
    HeldPlaces held{bound};
    // One place short: the load starts (work of a call in progress does not count), then the
    // bound fills while it waits.
    held.TakeUpTo(bound.Limit() - 1);

    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int caller = Offer();
    ASSERT_GE(caller, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(LoadWaits()) << status_.All();
    held.TakeUpTo(bound.Limit());
    ASSERT_TRUE(Sim().Hangup(caller));
    ASSERT_TRUE(Pump([&] { return !line.KeptAtBound.empty(); })) << status_.All();
    Tick(5);
    EXPECT_EQ(bound.Count(), bound.Limit());
    EXPECT_NE(line.ProjectState(), psIdle);
    EXPECT_EQ(CallsUp(), 0u);
    EXPECT_EQ(ListenersOn(1), 0u);
    const auto log = RunningLogLines();
    EXPECT_EQ(std::count_if(log.begin(), log.end(),
                            [](const std::string& l) {
                                return l.rfind("line 1 kept when its caller hung up while its files were opened", 0) == 0 &&
                                       l.find("Hintergrundarbeiten nicht zur") != std::string::npos;
                            }),
              1)
        << ::testing::PrintToString(log);

    if (placeFrees) {
        bound.Ended();
        --held.Count;
        Tick(1);
        ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
        EXPECT_EQ(bound.Count(), bound.Limit());  // the load now takes the place
        EXPECT_EQ(GivenUpLines(), 1u);
        OpenGate();
        ASSERT_TRUE(Pump([&] { return bound.Count() == bound.Limit() - 1; })) << status_.All();
    } else {
        OpenGate();
        ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
        EXPECT_EQ(bound.Count(), bound.Limit());
        EXPECT_EQ(GivenUpLines(), 0u);
    }
    EXPECT_TRUE(line.KeptAtBound.empty());
    held.GiveBack();
    EXPECT_EQ(bound.Count(), before);

    // The line takes the next call, which loads its library at once.
    ASSERT_TRUE(Pump([&] { return ListenersOn(1) == 1; })) << status_.All();
    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
    ASSERT_TRUE(Sim().Hangup(next));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(Frees, LinePreparing, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WhenAPlaceFrees" : "WhenTheLoadEnds"); });

// A worker given up with its call returns while the next call is on the line: nothing of it
// reaches that call (no completion, no status line, no error exit), and only then does it stop
// counting as left behind.
TEST_F(LineBound, AGivenUpWorkerThatReturnsDuringTheNextCallChangesNothingOfIt) {
    std::string text = HangUpEntryProject(false);
    const std::string six = "param1='6'";
    text.replace(text.find(six), six.size(), "param1='2'");
    WriteProject("back/back.trx", text);
    Number(1, "200", "back\\back.trx", {{"waittime", "0"}});
    const kit::tLeftBehind& leftBehind = kit::LeftBehindDllCalls();
    const int before = leftBehind.Count();  // other tests' workers that never return
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    CallerHangsUp(line);
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Schlafen") && line.ThreadActive; })) << status_.All();
    Tick(4);
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    ASSERT_EQ(GivenUpLines(), 1u);
    ASSERT_EQ(leftBehind.Count(), before + 1);

    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warten"); })) << status_.All();
    const size_t shown = status_.All().size();
    ASSERT_TRUE(Pump([&] { return leftBehind.Count() == before; })) << status_.All();
    loop_->RunUntilIdle();
    EXPECT_TRUE(CurrentIs(line, "Warten")) << status_.All();
    EXPECT_FALSE(line.ThreadActive);
    EXPECT_EQ(line.ProjectState(), psRunning);
    EXPECT_EQ(status_.All().find("Schlafen", shown), std::string::npos) << status_.All();
    EXPECT_EQ(CallsUp(), 1u);

    ASSERT_TRUE(Sim().Hangup(next));
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    EXPECT_EQ(e.TotalCalls, 2);
}

}  // namespace
}  // namespace tavrix::service::test
