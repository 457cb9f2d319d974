// The connect sequence and the line view against a scripted service.
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QScreen>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <mutex>
#include <thread>

#include "AdminHarness.h"
#include "Codec.h"
#include "FakeService.h"
#include "TDateTime.h"
#include "TextLists.h"
#include "Txprot.h"
#include "txReg.h"
#include "tavrix/platform/Registry.h"
#include "txServerEinrichten.h"
#include "txServiceClient.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;

// Runs the administration program's main form against a scripted service inside the test process
// and checks what the user sees and which calls the service receives. Each fixture test gets its
// own temporary folder for the socket and both registries, so settings do not leak between tests.
// A test scripts fake_ first, then starts the server and makes or connects the form through h_.
// Message boxes are collected in h_.sink, which also gives the answers queued beforehand, and
// dialogs go to h_.onDialog. Loops over several cases build their own service, server and harness
// instead of the members.
class AdminConnectTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        // mkdtemp replaces the six X in the buffer itself, so it needs a writable string. The
        // pointer it returns points into tmpl, and dir_ takes a copy before tmpl goes out of
        // scope.
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
        // Comes after the variables are set, so that a registry opened from here on belongs to
        // this test's folder and not to the one before.
        platform::Registry::reset();
    }
    void TearDown() override {
        // The form goes first, while its service still stands, so that tearing down does not look
        // like a lost connection. The server and the registry follow, and the folder with their
        // files is removed last.
        h_.form.reset();
        server_.reset();
        platform::Registry::reset();
        std::error_code ec;
        // The overload with an error code does not throw, so a file that cannot be removed does
        // not fail a test that has passed.
        fs::remove_all(dir_, ec);
    }
    void StartFake() { server_ = std::make_unique<FakeServer>(fake_, dir_); }
    bool Connect() {
        StartFake();
        return h_.Connect();
    }
    // rfind with position 0 compares at the very start and does not search the rest of the text.
    // An empty prefix matches any text.
    static bool Starts(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }
    // Reads the expected text from the form itself, so the form must have been made before the
    // call.
    std::string Main(int n) { return h_.form->Text(n); }

    std::string dir_;
    // Declared before server_, which works on it: members are destroyed in reverse order, so the
    // service data outlives the server.
    FakeService fake_;
    std::unique_ptr<FakeServer> server_;
    Harness h_;
};

// A service that takes the connection and never answers (stopped, or hung): closing the program
// gives up the call under way instead of waiting out its deadline.
TEST(ServiceClient, ClosingGivesUpACallTheServiceNeverAnswers) {
    const char* tmp = std::getenv("TMPDIR");
    const fs::path dir = fs::path(tmp && *tmp ? tmp : "/tmp") / ("admin-client-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string path = (dir / "service.sock").string();
    const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // Nothing here ever calls accept. The kernel completes the connection into the listen queue,
    // so the client finds a peer that stays silent instead of getting a refusal at once.
    ASSERT_EQ(::listen(listener, 4), 0);
    // The ten-minute deadline lies far beyond the guard's ten seconds, so a close that waited for
    // the deadline would be caught and could not pass as a quick cancel.
    auto client = std::make_unique<TServiceClient>(
        grpc::CreateChannel("unix:" + path, grpc::InsecureChannelCredentials()), std::chrono::minutes(10));
    client->Call(&TServiceClient::Stub::Projekte_neu_laden, rpc::Projekte_neu_ladenRequest{});
    // The call is under way once its connection waits in the queue.
    pollfd p{listener, POLLIN, 0};
    // A listening socket becomes readable when a connection is queued. Without this wait the
    // client could be closed before its call had reached the socket, and the test would prove
    // nothing.
    ASSERT_EQ(::poll(&p, 1, 60000), 1);
    // Should the close wait after all, the listener goes after a deadline well above a cancel's
    // milliseconds and below the twenty seconds gRPC gives a connection that never answers.
    std::mutex mu;
    std::condition_variable cv;
    bool closed = false, forced = false;
    // No ASSERT may stand between here and the join: a fatal failure returns from the test, and
    // destroying a thread that is still joinable terminates the process.
    std::thread guard([&] {
        std::unique_lock lock(mu);
        // The predicate also covers a close that finishes before this thread starts to wait, when
        // the notification has already gone by. wait_for returns false only if closed is still
        // unset after ten seconds.
        if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return closed; })) {
            forced = true;
            ::shutdown(listener, SHUT_RDWR);
        }
    });
    client.reset();
    {
        // Setting closed under the mutex keeps the change from falling between the guard's check
        // and its going to sleep, where the notification would be lost.
        std::lock_guard lock(mu);
        closed = true;
    }
    cv.notify_all();
    // forced is read after the join, when the guard can no longer write it.
    guard.join();
    EXPECT_FALSE(forced);
    ::close(listener);
    fs::remove_all(dir);
}

// No server is started here, so the first connection attempt fails. The code $0000000E is 14,
// gRPC's UNAVAILABLE, written as eight hexadecimal digits.
TEST_F(AdminConnectTest, NoServiceShowsTheErrorAndCancelEndsWithoutTouchingTheSettings) {
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    ASSERT_EQ(h_.sink.shown().size(), 1u);
    const std::string text = h_.sink.shown()[0].text;
    // The reason in German, not the RPC library's English words.
    EXPECT_EQ(text, Main(kNoConnection) + "\nMessage: " + LocalSocketPath() + ": " + Main(kLostUnreachable) +
                        "\nErrorCode: $0000000E");
    EXPECT_EQ(h_.sink.shown()[0].caption, "Warnung");
    EXPECT_EQ(h_.dialogs, std::vector<std::string>{"tavrix::admin::TServerEinrichtenDlg"});
    const runtime::TRegExt reg(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane");
    // ReadInt gives back its default of -1 when the value is missing, so this shows that
    // cancelling has written no port.
    EXPECT_EQ(reg.ReadInt("\\TavrixServer\\server_config", "RemotePort", -1), -1);
}

TEST_F(AdminConnectTest, OkInTheSettingsDialogRetriesWithTheNewValues) {
    // The server starts inside the dialog hook, that is, after the first attempt has failed. A
    // successful Connect therefore proves that OK leads to another attempt.
    h_.onDialog = [this](QDialog& d) {
        auto& dlg = dynamic_cast<TServerEinrichtenDlg&>(d);
        StartFake();  // the service is there now
        dlg.LokalRadioButton->setChecked(true);
        dlg.ComputerEdit->setText(QStringLiteral("ignored"));
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
        return dlg.result();
    };
    h_.Make();
    ASSERT_TRUE(h_.Connect());
    // The computer name is stored even though the local service is chosen. It has no effect on the
    // connection, as the window title with "[lokal]" shows.
    EXPECT_EQ(tConnectionSettings::Load().RemoteComputer, "ignored");
    EXPECT_EQ(h_.form->windowTitle(), QStringLiteral("Tavrix III Server [lokal]"));
}

TEST_F(AdminConnectTest, InitialisationPoll) {
    struct Case {
        int after;
        bool accepted;
    };
    // Both cases take 122 queries. With 121 the first 121 are answered with no and the 122nd, the
    // last the program sends, succeeds. With -1 the service never becomes ready, so the same 122
    // queries end in the timeout box and no login follows.
    for (const Case c : {Case{121, true}, Case{-1, false}}) {
        SCOPED_TRACE(c.after);
        // The order of these locals matters: the harness is destroyed before the server and the
        // server before its service data, so each round ends its client while the service is still
        // there.
        FakeService fake;
        fake.initialisedAfter = c.after;
        FakeServer server(fake, dir_);
        Harness h;
        h.Make();
        if (c.accepted) {
            ASSERT_TRUE(h.Connect());
            EXPECT_EQ(fake.Count("Teste_Initialisierung"), 122);
            continue;
        }
        h.form->show();
        ASSERT_TRUE(h.WaitEnded());
        EXPECT_EQ(fake.Count("Teste_Initialisierung"), 122);
        EXPECT_EQ(h.Texts(), std::vector<std::string>{h.form->Text(kTimeout)});
        EXPECT_EQ(fake.Count("Server_anmelden"), 0);
    }
}

TEST_F(AdminConnectTest, DecliningTheTakeOverSendsNoLogin) {
    fake_.attached = true;
    // The answer is queued before the form is shown, because the question comes up while WaitEnded
    // is running.
    h_.sink.Answer(gui::MsgResult::No);
    StartFake();
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_EQ(h_.Texts(), std::vector<std::string>{Main(kTakeOver)});
    EXPECT_EQ(h_.sink.shown()[0].buttons, gui::MsgButtons::YesNo);
    EXPECT_FALSE(fake_.loginSeen);
}

TEST_F(AdminConnectTest, LoginErrorEndsTheProgram) {
    fake_.callbackError = 5;
    fake_.callbackMessage = "kein Zugang";
    StartFake();
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_EQ(h_.Texts(), std::vector<std::string>{Main(kCallbackError) +
                                                   "\nMessage: kein Zugang\nErrorCode: $00000005"});
}

// A login that was refused must not be followed by a logoff, so Server_abmelden stays at zero.
// Code 7 is gRPC's PERMISSION_DENIED, which the program words as its own refusal text.
TEST_F(AdminConnectTest, ARefusedLoginEndsWithTheServicesReason) {
    fake_.refuseLogin = true;
    StartFake();
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_EQ(h_.Texts(), std::vector<std::string>{Main(kNoCallback) + "\nMessage: " + Main(kLostRefused) +
                                                   "\nErrorCode: $00000007"});
    EXPECT_EQ(fake_.Count("Server_abmelden"), 0);
}

// Four lines would need four Hole_LineRec calls. The first one fails, and the count of one shows
// that the other three are not sent. Unlike the boxes for a failed login, this one uses the labels
// "Meldung" and "Code" and ends with the restart line.
TEST_F(AdminConnectTest, AFailedCallShowsOneBoxAndNothingMoreReachesTheService) {
    fake_.lines = 4;
    fake_.available = 4;
    fake_.failMethod = "Hole_LineRec";
    StartFake();
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    ASSERT_EQ(h_.sink.shown().size(), 1u);
    EXPECT_EQ(h_.sink.shown()[0].text, Main(kConnectionLost) + "\nMeldung: " + Main(kLostUnreachable) +
                                           "\nCode: $0000000E\n" + Main(kRestartLater));
    EXPECT_EQ(h_.sink.shown()[0].caption, "Warnung");
    // Lets events that are already queued run before the calls are read, so a late call would show
    // up after Hole_LineRec and fail the check.
    QTest::qWait(0);
    const auto calls = fake_.Calls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), "Hole_LineRec");
    EXPECT_EQ(fake_.Count("Hole_LineRec"), 1);
}

// What broke, in German, whatever the transport said; a text of the service's own stays. The
// last line tells what to do; then the program ends.
TEST_F(AdminConnectTest, ALostConnectionIsToldInGermanWithTheRestartLineAndTheProgramEnds) {
    struct Case {
        grpc::StatusCode code;
        std::string sent;
        int reason;  // main message, or -1: the text sent
        const char* hex;
    };
    // hex is the numeric gRPC status, for example UNAUTHENTICATED = 16 = $10. The two refusals
    // share one German text and differ only in this code. The last case has reason -1, since its
    // text comes from the service and must appear unchanged.
    const Case cases[] = {
        {grpc::StatusCode::UNAVAILABLE, "Socket closed", kLostUnreachable, "$0000000E"},
        {grpc::StatusCode::DEADLINE_EXCEEDED, "Deadline Exceeded", kLostNoAnswer, "$00000004"},
        {grpc::StatusCode::PERMISSION_DENIED, "unix:gast may not call Hole_LineRec", kLostRefused, "$00000007"},
        {grpc::StatusCode::UNAUTHENTICATED, "no certificate", kLostRefused, "$00000010"},
        {grpc::StatusCode::FAILED_PRECONDITION, "Leitung 3 gibt es nicht", -1, "$00000009"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        FakeService fake;
        fake.lines = fake.available = 4;
        fake.failMethod = "Hole_LineRec";
        fake.failCode = c.code;
        fake.failText = c.sent;
        FakeServer server(fake, dir_);
        Harness h;
        h.Make().show();
        ASSERT_TRUE(h.WaitEnded());
        ASSERT_EQ(h.sink.shown().size(), 1u);
        const std::string reason = c.reason < 0 ? c.sent : h.form->Text(c.reason);
        EXPECT_EQ(h.sink.shown()[0].text, h.form->Text(kConnectionLost) + "\nMeldung: " + reason + "\nCode: " + c.hex +
                                              "\n" + h.form->Text(kRestartLater));
        EXPECT_EQ(h.sink.shown()[0].caption, "Warnung");
    }
    // The texts are German and say what to do.
    Harness h;
    // The form is only made and not connected, which is enough to read its texts.
    h.Make();
    EXPECT_EQ(h.form->Text(kRestartLater),
              gui::FromQString(QString::fromUtf8("Tavrix Server wird beendet. Starten Sie Tavrix Server erneut, "
                                                 "sobald Tavrix Service wieder läuft.")).bytes);
    // These three look for a fragment only, so the wording around it may change. The restart line
    // above is compared in full.
    EXPECT_NE(h.form->Text(kLostUnreachable).find("nicht erreichbar"), std::string::npos);
    EXPECT_NE(h.form->Text(kLostNoAnswer).find("nicht rechtzeitig"), std::string::npos);
    EXPECT_NE(h.form->Text(kLostRefused).find("abgelehnt"), std::string::npos);
}

TEST_F(AdminConnectTest, ARecordOfTheWrongSizeIsOneClearMessage) {
    fake_.wrongSize = "Hole_DebugRec";
    StartFake();
    h_.Make().show();
    ASSERT_TRUE(h_.WaitEnded());
    ASSERT_EQ(h_.sink.shown().size(), 1u);
    EXPECT_NE(h_.sink.shown()[0].text.find("DebugRec"), std::string::npos) << h_.sink.shown()[0].text;
    // The line count is not asked for after the bad record: the connect sequence stops there. The
    // check relies on Hole_DebugRec coming before Hole_Anzahl_Lines.
    EXPECT_EQ(fake_.Count("Hole_Anzahl_Lines"), 0);
}

TEST_F(AdminConnectTest, ControllersChangedIsShownOnce) {
    service::StartUpRec s;
    s.ControllersChanged = true;
    fake_.startUp = Packed(s);
    ASSERT_TRUE(Connect());
    EXPECT_EQ(h_.Texts(), std::vector<std::string>{Main(kControllersChanged)});
}

TEST_F(AdminConnectTest, RowsDiodesAndHeights) {
    fake_.lines = 4;
    fake_.available = 4;
    ASSERT_TRUE(Connect());
    TServerForm& f = *h_.form;
    ASSERT_EQ(f.Rows.size(), 4u);
    const char* names[] = {"1-1", "1-2", "2-1", "2-2"};
    for (int i = 0; i < 4; ++i) {
        const tLineRow& row = f.Rows[static_cast<size_t>(i)];
        EXPECT_EQ(row.panel->geometry(), QRect(0, i * 38, 632, 38));
        EXPECT_EQ(row.child[0]->text(), QString::fromLatin1(names[i]));
        const int lefts[] = {6, 40, 124, 228, 372};
        for (int c = 0; c < 5; ++c) EXPECT_EQ(row.child[static_cast<size_t>(c)]->x(), lefts[c]);
        EXPECT_EQ(row.abort->x(), 578);
        EXPECT_EQ(row.log->x(), 603);
    }
    const QImage diodes = f.Panel4->grab().toImage();
    // Takes a pixel from the middle of each diode: 30 to a line, 21 pixels apart, starting at 6.
    // Place 3 is read at x = 3 * 21 + 6 + 8 = 77, y = 13. The first four places have a line and
    // are green, the next four have none and are grey.
    for (int i = 0; i < 8; ++i) {
        const QColor c = diodes.pixelColor((i % 30) * 21 + 6 + 8, 5 + 8);
        EXPECT_EQ(c, i < 4 ? QColor(0, 192, 0) : QColor(160, 160, 160)) << i;
    }
    EXPECT_EQ(f.Panel4->height(), 21);
    EXPECT_EQ(f.Client->height(), 4 * 38 + 96);
    EXPECT_EQ(f.pos(), QPoint(10, 20));
    EXPECT_FALSE(f.ScrollMode);
}

TEST_F(AdminConnectTest, ManyLines) {
    struct Case {
        int lines, available;
        bool scroll;
        int places;
    };
    for (const Case c : {Case{20, 20, true, 240}, Case{240, 300, true, 240}}) {
        SCOPED_TRACE(c.lines);
        FakeService fake;
        fake.lines = c.lines;
        fake.available = c.available;
        FakeServer server(fake, dir_);
        Harness h;
        ASSERT_TRUE(h.Connect());
        TServerForm& f = *h.form;
        // The diodes take 16 more pixels for each further line of 30. With 20 lines that is 19 /
        // 30 = 0, so the height stays 400, which is eight rows of 38 plus 96. With 300 available,
        // capped at 240, it is 239 / 30 = 7, so 112 more.
        const int extra = ((std::min(c.available, 240) - 1) / 30) * 16;
        EXPECT_EQ(f.AvailableLines, std::min(c.available, 240));
        EXPECT_EQ(std::count_if(f.Diodes.begin(), f.Diodes.end(), [](QLabel* d) { return d != nullptr; }), c.places);
        EXPECT_EQ(f.Client->height(), extra + 400);
        EXPECT_EQ(f.ScrollMode, c.scroll);
        // Eight rows fit, so the lowest position is minus the number of hidden rows: 8 - 20 = -12
        // and 8 - 240 = -232.
        EXPECT_EQ(f.UpDown1->minimum(), static_cast<int16_t>(8 - c.lines));
        EXPECT_EQ(f.UpDown1->maximum(), 0);
        EXPECT_EQ(f.StatusPanel->width(), 608);
        EXPECT_EQ(f.RunTimePanel->width(), 323);
        EXPECT_EQ(f.Panel4->height(), ((f.AvailableLines - 1) / 30 + 1) * 16 + 5);
    }
}

TEST_F(AdminConnectTest, ScrollingByWheelUpDownAndDiode) {
    fake_.lines = 20;
    fake_.available = 20;
    ASSERT_TRUE(Connect());
    TServerForm& f = *h_.form;
    struct Step {
        std::function<void()> act;
        int top;
    };
    // Each step starts where the one before left the panel, so their order counts. The top is -38
    // times the first row shown and stays between 0 and -(20 - 8) * 38 = -456. Diode 3 gives -114,
    // while diode 18 would give -684 and is held at -456.
    const std::vector<Step> steps = {
        {[&] { f.Wheel(true); }, 0},      // already at the top
        {[&] { f.Wheel(false); }, -38},
        {[&] { f.Wheel(false); }, -76},
        {[&] { f.Wheel(true); }, -38},
        {[&] { f.UpDown1->setValue(-12); }, -456},
        {[&] { f.Wheel(false); }, -456},  // the last eight rows are shown
        {[&] { f.DiodeDoubleClicked(3); }, -114},
        {[&] { f.DiodeDoubleClicked(18); }, -456},
        {[&] { f.DiodeDoubleClicked(0); }, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].act();
        EXPECT_EQ(f.MainPanel->y(), steps[i].top) << "step " << i;
    }
}

TEST_F(AdminConnectTest, LogWindowsComeBackOnScreenAndMinimisedStartHidesThem) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Both stored places lie off the screen, one to the left and one to the right. The first
    // window is moved to 0, the second to 40 pixels before the right edge, so that a part of it
    // can still be grabbed.
    fake_.places[0] = {-5, 30, 300, 150, true};
    fake_.places[1] = {screen.width() + 100, 30, 300, 150, true};
    ASSERT_TRUE(Connect());
    EXPECT_EQ(h_.form->Rows[0].window->x(), 0);
    EXPECT_EQ(h_.form->Rows[1].window->x(), screen.width() - 40);
    EXPECT_TRUE(h_.form->Rows[0].window->isVisible());
    EXPECT_TRUE(h_.form->Rows[0].log->isChecked());
    EXPECT_EQ(fake_.Locked([&] { return fake_.protocolStates; }), (std::vector<std::pair<int, bool>>{{0, false}, {1, false}}));

    FakeService fake;
    fake.places = fake_.places;
    // The first server must be gone before the second starts, because both use the same folder.
    server_.reset();
    FakeServer server(fake, dir_);
    Harness h;
    h.env.startMinimized = true;
    ASSERT_TRUE(h.Connect());
    for (const auto& row : h.form->Rows) {
        EXPECT_FALSE(row.window->isVisible());
        EXPECT_FALSE(row.log->isChecked());
    }
    EXPECT_EQ(fake.Locked([&] { return fake.protocolStates; }), (std::vector<std::pair<int, bool>>{{0, true}, {1, true}}));
}

TEST_F(AdminConnectTest, RunningTimeFollowsTheSteadyClock) {
    platform::ManualClock clock;
    h_.env.clock = &clock;
    service::StartUpRec s;
    // Started counts in days, so the time of day is divided by 86400: one day plus 2 h 3 min 4 s
    // ago gives "1:02:03:04". Setting the wall clock back 30 hours must not change the text, while
    // one second of advance makes it 05. Below one day the day part is left out.
    s.Started = runtime::LocalNow(clock) - (1.0 + (2 * 3600 + 3 * 60 + 4) / 86400.0);
    fake_.startUp = Packed(s);
    ASSERT_TRUE(Connect());
    h_.form->Timer1Tick();
    EXPECT_EQ(h_.form->RunTimeText(), QStringLiteral("1:02:03:04"));
    clock.setUtc(clock.utcNow() - std::chrono::hours(30));  // the wall clock jumps back
    h_.form->Timer1Tick();
    EXPECT_EQ(h_.form->RunTimeText(), QStringLiteral("1:02:03:04"));
    clock.advance(std::chrono::seconds(1));
    h_.form->Timer1Tick();
    EXPECT_EQ(h_.form->RunTimeText(), QStringLiteral("1:02:03:05"));
    EXPECT_EQ(FormatRunTime(std::chrono::seconds(2 * 3600 + 3 * 60 + 4)), QStringLiteral("02:03:04"));
}

TEST_F(AdminConnectTest, AServiceThatGivesNoStartTimeShowsNoRunningTime) {
    fake_.startUp = Packed(service::StartUpRec{});
    ASSERT_TRUE(Connect());
    h_.form->Timer1Tick();
    EXPECT_EQ(h_.form->RunTimeText(), QString());
}

TEST_F(AdminConnectTest, SystemMessagesWaitForTheFirstTickAndComeOneAfterTheOther) {
    fake_.systemMessages = {"eins", "zwei", "drei"};
    ASSERT_TRUE(Connect());
    rpc::ServerCallbackEvent e;
    e.mutable_systemmeldung()->set_astr("x");
    ASSERT_TRUE(fake_.Send(e));
    // Gives the event time to arrive, so that the empty sink shows the message being held back and
    // not merely being late.
    QTest::qWait(50);
    EXPECT_TRUE(h_.sink.shown().empty());
    EXPECT_EQ(fake_.Count("Hole_SystemMeldung"), 0);
    h_.form->Timer1Tick();
    // Three messages take four calls, the last of which finds nothing more and ends the fetching.
    // The "x" sent with the event is never shown: the event only tells that messages are waiting.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Count("Hole_SystemMeldung") == 4; }, 10000));
    QTest::qWait(0);
    EXPECT_EQ(h_.Texts(), (std::vector<std::string>{"eins", "zwei", "drei"}));
}

TEST_F(AdminConnectTest, CloseStoresThePlacesLogsOffAndTraces) {
    const std::string log = dir_ + "/QXshutdown.log";
    h_.env.shutdownLog = log;
    ASSERT_TRUE(Connect());
    h_.form->move(77, 88);
    h_.form->Rows[1].window->move(120, 130);
    h_.form->Rows[1].log->setChecked(true);
    h_.form->close();
    ASSERT_TRUE(h_.WaitEnded());
    // The trace gets its "form destroy" entry when the form is destroyed, so the form must go
    // before the file is read.
    h_.form.reset();
    const auto calls = fake_.Calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"Setze_ProtFormRec", "Setze_ProtFormRec", "Setze_ServerFormPos",
                                        "Server_abmelden"}));
    const auto [formPos, places] = fake_.Locked([&] { return std::make_pair(fake_.formPos, fake_.places); });
    EXPECT_EQ(formPos, (service::ServerFormPos{77, 88}));
    EXPECT_EQ(places.at(1).left, 120);
    EXPECT_TRUE(places.at(1).show);
    EXPECT_FALSE(places.at(0).show);
    std::ifstream f(log);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const auto q = all.find("CloseQuery"), c = all.find("formclose"), d = all.find("form destroy");
    ASSERT_NE(q, std::string::npos);
    ASSERT_NE(c, std::string::npos);
    ASSERT_NE(d, std::string::npos);
    EXPECT_LT(q, c);
    EXPECT_LT(c, d);
}

TEST_F(AdminConnectTest, AStreamThatEndsWithoutHandOverIsALostConnection) {
    ASSERT_TRUE(Connect());
    server_.reset();  // the service goes away
    ASSERT_TRUE(h_.WaitEnded());
    ASSERT_EQ(h_.sink.shown().size(), 1u);
    const std::string& text = h_.sink.shown()[0].text;
    // Only the start and the end are compared. The digits of the code are left open, since they
    // depend on how the stream breaks off.
    EXPECT_TRUE(Starts(text, Main(kConnectionLost) + "\nMeldung: " + Main(kLostUnreachable) + "\nCode: $")) << text;
    EXPECT_TRUE(text.ends_with("\n" + Main(kRestartLater))) << text;
}

TEST_F(AdminConnectTest, LogWindowButtonCloseBoxAndListenIn) {
    ASSERT_TRUE(Connect());
    tLineRow& row = h_.form->Rows[1];
    QTest::mouseClick(row.log, Qt::LeftButton);
    EXPECT_TRUE(row.window->isVisible());
    row.window->close();  // only hides, and releases the button
    EXPECT_FALSE(row.window->isVisible());
    EXPECT_FALSE(row.log->isChecked());
    QTest::mouseDClick(row.child[0], Qt::LeftButton);                       // without Ctrl: nothing
    QTest::mouseDClick(row.child[0], Qt::LeftButton, Qt::ControlModifier);  // listens in
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Count("Abhoeren") == 1; }, 10000));
    const auto states = [&] { return fake_.Locked([&] { return fake_.protocolStates; }); };
    // Connecting has already sent one state for each of the two lines, so opening and closing the
    // window are entries 2 and 3.
    ASSERT_TRUE(QTest::qWaitFor([&] { return states().size() == 4; }, 10000));
    EXPECT_EQ(states()[2], std::make_pair(1, true));
    EXPECT_EQ(states()[3], std::make_pair(1, false));
    EXPECT_EQ(fake_.Locked([&] { return fake_.listenedTo; }), std::vector<int>{1});
}

TEST_F(AdminConnectTest, SettingsDialogEnablesTheRemoteFieldsAndWritesOnlyOnOk) {
    gui::ScriptedFileChooser chooser;
    chooser.Answer(QStringLiteral("/mnt/voice"));
    TServerEinrichtenDlg dlg(chooser, nullptr, QString());
    dlg.show();
    EXPECT_TRUE(dlg.LokalRadioButton->isChecked());
    EXPECT_FALSE(dlg.ComputerEdit->isEnabled());
    EXPECT_FALSE(dlg.CaEdit->isEnabled());
    dlg.RemoteRadioButton->click();
    EXPECT_TRUE(dlg.ComputerEdit->isEnabled());
    EXPECT_TRUE(dlg.KeyEdit->isEnabled());
    dlg.Button1->click();
    // The chooser returned the folder without its final slash, and the dialog adds it. The stored
    // RemoteDir below keeps it.
    EXPECT_EQ(dlg.VoiceEdit->text(), QStringLiteral("/mnt/voice/"));
    dlg.ComputerEdit->setText(QStringLiteral("voice1"));
    QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
    EXPECT_FALSE(tConnectionSettings::Load().Remote);
    // The same dialog is shown again after the cancel and keeps what was entered, so OK now stores
    // values that the cancel had left unwritten.
    dlg.show();
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    const tConnectionSettings s = tConnectionSettings::Load();
    EXPECT_TRUE(s.Remote);
    EXPECT_EQ(s.RemoteComputer, "voice1");
    EXPECT_EQ(s.RemoteDir, "/mnt/voice/");
}

TEST_F(AdminConnectTest, EndAndStopServiceAsksAndStopsTheServiceAfterLoggingOff) {
    ASSERT_TRUE(Connect());
    h_.sink.Answer(gui::MsgResult::Yes);
    h_.form->EndeServicebeenden1->trigger();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_EQ(h_.Texts().back(), Main(kStopServiceToo));
    // The logoff must come before CloseService, because a service that has already stopped could
    // no longer take it.
    const auto calls = fake_.Calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], "Server_abmelden");
    EXPECT_EQ(calls.back(), "CloseService");
}

TEST_F(AdminConnectTest, SessionEndLogsOffAndEndsWithoutAsking) {
    const std::string log = dir_ + "/QXshutdown.log";
    h_.env.shutdownLog = log;
    ASSERT_TRUE(Connect());
    h_.form->EndSession();
    ASSERT_TRUE(h_.WaitEnded());
    EXPECT_TRUE(h_.sink.shown().empty());
    EXPECT_EQ(fake_.Calls().back(), "Server_abmelden");
    std::ifstream f(log);
    std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_LT(all.find("queryendsession"), all.find("after com shutdown"));
    // Needed beside the comparison above: find gives npos, the largest value, for a missing entry,
    // so the comparison alone would pass if "after com shutdown" were never written.
    EXPECT_NE(all.find("after com shutdown"), std::string::npos);
}

TEST_F(AdminConnectTest, AServiceStartedForThisConnectionIsOfferedToStopOnClose) {
    struct Case {
        int32_t demandStarted;  // ms since the service process started, 0 = not under systemd
        bool running;
        bool stopOnExit;
    };
    // A service process half a second old counts as started for this connection and is marked to
    // be stopped on exit. One that is an hour old is not, nor is one with 0. ServerDeactivated and
    // the checked button show the opposite of running.
    for (const Case c : {Case{0, true, false}, Case{500, false, true}, Case{3600000, true, false}}) {
        SCOPED_TRACE(c.demandStarted);
        FakeService fake;
        fake.demandStarted = c.demandStarted;
        fake.running = c.running;
        FakeServer server(fake, dir_);
        Harness h;
        ASSERT_TRUE(h.Connect());
        EXPECT_EQ(h.form->StopServiceOnExit, c.stopOnExit);
        EXPECT_EQ(h.form->ServerDeactivated, !c.running);
        EXPECT_EQ(h.form->ServerAktivButton->isChecked(), !c.running);
    }
}

TEST(AdminTextLists, EveryListLoads) {
    App();
    EXPECT_TRUE(gui::BrokenTextLists().isEmpty()) << gui::BrokenTextLists().join(QLatin1Char('\n')).toStdString();
}

TEST_F(AdminConnectTest, ServerToolsStartFromPathAndAMissingProgramDoesNothing) {
    std::vector<std::vector<std::string>> launched;
    // Records the command line instead of starting a process, so the script written below is never
    // run.
    h_.env.launcher = [&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return gui::LaunchResult{};
    };
    TServerForm& f = h_.Make();
    // A copy beside the test program is found whatever PATH holds, so the expected number of
    // starts depends on whether one was built there.
    const bool beside = QFileInfo(QCoreApplication::applicationDirPath() + "/tavrix-tools").isExecutable();
    // Copied into a string because a later setenv may invalidate the pointer that getenv returned.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", dir_.c_str(), 1);
    f.ServerToolsAction->trigger();
    EXPECT_EQ(launched.size(), beside ? 1u : 0u);
    std::ofstream(dir_ + "/tavrix-tools") << "#!/bin/sh\n";
    fs::permissions(dir_ + "/tavrix-tools", fs::perms::owner_all);
    f.ServerToolsAction->trigger();
    ::setenv("PATH", oldPath.c_str(), 1);
    // PATH is put back before this first ASSERT, so a failure that leaves the test early cannot
    // pass the changed PATH on to later tests.
    ASSERT_EQ(launched.size(), beside ? 2u : 1u);
    EXPECT_EQ(launched.back().size(), 1u);
    EXPECT_TRUE(QString::fromStdString(launched.back()[0]).endsWith(QStringLiteral("/tavrix-tools")));
}

}  // namespace
}  // namespace tavrix::admin::test
