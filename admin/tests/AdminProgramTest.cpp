// The administration program with tavrix-service as a process of its own on the simulated
// exchange: logging off, stopping the service, and later starts of the programs (tavrix-admin,
// tavrix-tools, each a process of its own, offscreen) while a first one is busy or ending.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>

#define TAVRIX_SERVICE_E2E 1
#include "AdminHarness.h"
#include "Codec.h"
#include "rpc_fixture.h"
#include "txServerProgram.h"
#include "LoopbackProcess.h"
#include "QtChildProcess.h"

extern char** environ;

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The process that listens on a local socket (as the kernel recorded it); 0 when none does or
// its queue of connections is full. The look never waits: every look is a connection the
// program must accept, and one that is stopped never does, so a look that waited for room
// would wait for ever.
pid_t Listener(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return 0;
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const QByteArray native = QFile::encodeName(path);
    std::strncpy(a.sun_path, native.constData(), sizeof a.sun_path - 1);
    pid_t pid = 0;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        ucred c{};
        socklen_t n = sizeof c;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0) pid = c.pid;
    }
    ::close(fd);
    return pid;
}

// Which socket file is at a path: another program that took the socket over made a new one.
std::pair<dev_t, ino_t> SocketFile(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {0, 0};
    return {st.st_dev, st.st_ino};
}

class AdminProgramTest : public service::test::RpcFixture {
protected:
    void SetUp() override {
        RpcFixture::SetUp();
        App();
        UseExchange(1);
        Setting("controllers", "1");
        Setting("countdown", "1");
        xdg_ = dir_ + "/xdg";
        fs::create_directories(xdg_);
        fs::permissions(xdg_, fs::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", xdg_.c_str(), 1);
    }
    void TearDown() override {
        EndPrograms();
        StopService();
        RpcFixture::TearDown();
    }

    // tavrix-service as its own process (run as a service, as systemd starts it).
    void StartService() {
        const std::string err = dir_ + "/service-stderr.txt";
        const size_t listens = Sim().Log(0, "LISTEN_REQ").size();
        service_ = tavrix::testsupport::SpawnWithErrorFile(TAVRIX_SERVICE_BINARY, err);
        ASSERT_GT(service_, 0);
        // Ready once its socket is there and the line listens for calls.
        ASSERT_TRUE(Eventually([&] { return fs::exists(run_ + "/service.sock") && Sim().Log(0, "LISTEN_REQ").size() > listens; }, 60s))
            << Slurp(err);
    }
    // Whether the service process ended by itself within the limit (it is reaped then, and its
    // end judged: exit 0 and no sanitizer report).
    bool ServiceEnds(std::chrono::seconds limit = 30s) {
        int status = 0;
        if (!Eventually([&] { return ::waitpid(service_, &status, WNOHANG) == service_; }, limit)) return false;
        const pid_t pid = service_;
        service_ = -1;
        return tavrix::testsupport::JudgeChild("tavrix-service", pid, status, 0, dir_ + "/service-stderr.txt");
    }
    void StopService() {
        if (service_ <= 0) return;
        ::kill(service_, SIGTERM);
        if (!ServiceEnds() && service_ > 0) {
            ADD_FAILURE() << "tavrix-service did not end within 30 s of SIGTERM";
            ::kill(service_, SIGKILL);
            ::waitpid(service_, nullptr, 0);
            service_ = -1;
        }
    }
    // The service answers a call of its administration interface.
    bool ServiceAnswers() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Teste_AnmeldungReply r;
        return stub->Teste_Anmeldung(Ctx().get(), {}, &r).ok();
    }

    // An administration program is logged in to the service.
    bool ProgramLoggedIn() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Teste_AnmeldungReply r;
        return stub->Teste_Anmeldung(Ctx().get(), {}, &r).ok() && r.server_angemeldet();
    }
    // A desktop program started as a user would (offscreen), in the test's runtime folder.
    QProcess& Program(const char* binary) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(xdg_));
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(QString::fromStdString(dir_));
        p->start(QString::fromUtf8(binary), {});
        EXPECT_TRUE(p->waitForStarted(30000)) << binary;
        const auto pid = static_cast<pid_t>(p->processId());
        programs_.push_back({std::move(p), pid, fs::path(binary).filename().string()});
        return *programs_.back().process;
    }
    // Every program still running is ended, and each judged.
    void EndPrograms() {
        for (auto& p : programs_) tavrix::testsupport::EndAndJudge(*p.process, p.pid, p.name, p.code);
        programs_.clear();
    }
    // A program that ends with a code of its own: the test judges the code.
    void OwnCode(QProcess& p) {
        for (auto& s : programs_)
            if (s.process.get() == &p) s.code = tavrix::testsupport::ExitCode::kIgnored;
    }
    QString InstanceSocket(const char* name) const { return QString::fromStdString(xdg_ + "/tavrix/") + name; }

    std::string xdg_;
    pid_t service_ = -1;
    struct Started {
        std::unique_ptr<QProcess> process;
        pid_t pid;
        std::string name;
        tavrix::testsupport::ExitCode code = tavrix::testsupport::ExitCode::kCounts;
    };
    std::vector<Started> programs_;
};

// Logging off ends the service's stream to the program, and the service may end: neither is a
// lost connection. With the stop question answered, the service ends or keeps running as told.
TEST_F(AdminProgramTest, LoggingOffShowsNoLostConnectionAndStopsTheServiceOnlyWhenTold) {
    struct Case {
        const char* name;
        bool stopAction;  // "Ende & Service beenden", else "Ende"
        gui::MsgResult answer;
    };
    for (const Case& c : {Case{"Ende, Nein", false, gui::MsgResult::No}, Case{"Ende, Ja", false, gui::MsgResult::Yes},
                          Case{"Ende & Service beenden, Ja", true, gui::MsgResult::Yes},
                          Case{"Ende & Service beenden, Nein", true, gui::MsgResult::No}}) {
        SCOPED_TRACE(c.name);
        // Just started, so the stop question is due on a plain "Ende" as well.
        StartService();
        Harness h;
        ASSERT_TRUE(h.Connect()) << ::testing::PrintToString(h.Texts());
        bool streamEnded = false;
        QObject::connect(h.form->Callback(), &TServerCallback::Ended, h.form.get(), [&] { streamEnded = true; });
        // The question stays open until the service has ended the stream, as a user reads it.
        h.sink.whileOpen = [&](const std::string& text) {
            if (text == h.form->Text(kStopServiceToo)) {
                EXPECT_TRUE(QTest::qWaitFor([&] { return streamEnded; }, 20000));
            }
        };
        h.sink.Answer(c.answer);
        (c.stopAction ? h.form->EndeServicebeenden1 : h.form->EndeAction)->trigger();
        ASSERT_TRUE(h.WaitEnded());
        EXPECT_EQ(h.Texts(), std::vector<std::string>{h.form->Text(kStopServiceToo)});
        if (c.answer == gui::MsgResult::Yes) {
            EXPECT_TRUE(ServiceEnds());
        } else {
            EXPECT_TRUE(ServiceAnswers());
            EXPECT_EQ(::waitpid(service_, nullptr, WNOHANG), 0);
            StopService();
        }
    }
}


// While the first program asks whether it ends (the connection-lost box, the take-over question),
// a start becomes the program, and the first ends once answered: one program, never two. The
// first, answered "Ja" to the take-over, never logs in on its way out (which would take the
// service from the new program).
TEST_F(AdminProgramTest, AStartWhileTheFirstAsksWhetherItEndsBecomesTheOneProgram) {
    const QString socket = InstanceSocket("tavrix-admin");
    for (const bool lost : {true, false}) {
        SCOPED_TRACE(lost ? "connection lost" : "take-over question");
        StartService();
        // Another administration program is logged in: the start asks to take over.
        std::unique_ptr<Harness> other;
        if (!lost) {
            other = std::make_unique<Harness>();
            ASSERT_TRUE(other->Connect()) << ::testing::PrintToString(other->Texts());
        }
        // The program writes its shutdown trace to its current folder.
        const fs::path cwd = fs::current_path();
        fs::current_path(dir_);
        TServerForm* form = nullptr;
        QProcess* second = nullptr;
        bool connected = false, stopped = false, loggedInAtEnd = false;
        pid_t listenerAtBox = 0;
        std::string boxText, expectedText;
        QTimer driver;
        driver.callOnTimeout([&] {
            if (!form) {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (!other || w != other->form.get())
                        if ((form = qobject_cast<TServerForm*>(w))) break;
                if (!form) return;
                QObject::connect(form, &TServerForm::ConnectFinished, form, [&] { connected = true; });
            }
            if (lost && connected && !stopped) {
                stopped = true;
                StopService();
                return;
            }
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || second) return;
            boxText = gui::FromQString(box->text()).bytes;
            expectedText = form->Text(lost ? kConnectionLost : kTakeOver);
            // The other program logs off meanwhile: the start finds the service free and stays.
            if (other) {
                other->form->close();
                EXPECT_TRUE(other->WaitEnded());
                EXPECT_TRUE(QTest::qWaitFor([&] { return !ProgramLoggedIn(); }, 20000));
            }
            second = &Program(TAVRIX_ADMIN_BINARY);
            const auto pid = static_cast<pid_t>(second->processId());
            (void)QTest::qWaitFor([&] { return Listener(socket) == pid || second->state() == QProcess::NotRunning; },
                                  30000);
            listenerAtBox = Listener(socket);
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QStringLiteral("OK") || b->text() == QStringLiteral("&Ja")) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
        });
        driver.start(10);
        const QMetaObject::Connection ending = QObject::connect(
            qApp, &QCoreApplication::aboutToQuit, [&] { loggedInAtEnd = form && form->Callback() != nullptr; });
        // (The form is gone once the program returns.)
        // Bounds the run should the program not end.
        QTimer::singleShot(60000, &driver, [] { QCoreApplication::exit(99); });
        gui::QtMessageSink boxes;
        gui::ScriptedFileChooser chooser;
        const int code = RunServerProgram({QStringLiteral("tavrix-admin")}, boxes, chooser);
        driver.stop();
        QObject::disconnect(ending);
        fs::current_path(cwd);

        EXPECT_EQ(code, 0) << "the first program did not end";
        ASSERT_NE(second, nullptr) << "no box";
        const auto pid = static_cast<pid_t>(second->processId());
        EXPECT_EQ(boxText.substr(0, 30), expectedText.substr(0, 30));
        EXPECT_EQ(listenerAtBox, pid) << "the start was handed to the program that ends";
        EXPECT_EQ(second->state(), QProcess::Running) << second->readAllStandardError().toStdString();
        EXPECT_EQ(Listener(socket), pid);
        // Ending, the first never took the service from the program that is there now.
        if (!lost) {
            EXPECT_FALSE(loggedInAtEnd);
        }
        EndPrograms();
        other.reset();
        StopService();
    }
}

// A first program that does not answer (here: stopped) keeps its socket: a later start of the
// real program takes nothing over, says why and ends with a code of its own; the first gets the
// start's request once it answers again.
TEST_F(AdminProgramTest, AStartTheFirstProgramDoesNotAnswerSaysWhyAndNeverBecomesASecond) {
    struct Case {
        const char* binary;
        const char* name;
    };
    for (const Case& c : {Case{TAVRIX_ADMIN_BINARY, "tavrix-admin"}, Case{TAVRIX_TOOLS_BINARY, "tavrix-tools"}}) {
        SCOPED_TRACE(c.name);
        const QString socket = InstanceSocket(c.name);
        QProcess& first = Program(c.binary);
        const auto firstPid = static_cast<pid_t>(first.processId());
        // Stopped only once its start is over (the start lock released), as a program busy later.
        const auto startOver = [&] {
            const int lock = ::open(QFile::encodeName(socket + QStringLiteral(".lock")).constData(), O_RDWR | O_CLOEXEC);
            const bool free = lock >= 0 && ::flock(lock, LOCK_EX | LOCK_NB) == 0;
            if (lock >= 0) ::close(lock);
            return free;
        };
        ASSERT_TRUE(QTest::qWaitFor([&] { return startOver() && Listener(socket) == firstPid; }, 30000))
            << first.readAllStandardError().toStdString();
        // While it is stopped, the socket file tells that it is still the first's: a look by
        // connecting adds to the queue it does not take, and finds it full.
        const auto firstSocket = SocketFile(socket);
        ASSERT_NE(firstSocket.second, 0u);
        ASSERT_EQ(::kill(firstPid, SIGSTOP), 0);

        QProcess& second = Program(c.binary);
        OwnCode(second);
        QString said;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                said += QString::fromUtf8(second.readAllStandardError());
                return said.contains(QStringLiteral("antwortet aber nicht")) || second.state() == QProcess::NotRunning;
            },
            30000))
            << said.toStdString();
        EXPECT_TRUE(said.contains(QStringLiteral("Das Programm l\u00e4uft bereits, antwortet aber nicht"))) << said.toStdString();
        EXPECT_EQ(SocketFile(socket), firstSocket);

        if (std::string(c.name) == "tavrix-admin") {
            // The same start in this process, its box answered: it ends with its own code.
            std::string boxText;
            QTimer driver;
            driver.callOnTimeout([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!box || !boxText.empty()) return;
                boxText = gui::FromQString(box->text()).bytes;
                QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
            });
            driver.start(10);
            gui::QtMessageSink boxes;
            gui::ScriptedFileChooser chooser;
            EXPECT_EQ(RunServerProgram({QStringLiteral("tavrix-admin")}, boxes, chooser), 1);
            driver.stop();
            EXPECT_TRUE(boxText.starts_with("Das Programm l\xe4uft bereits, antwortet aber nicht")) << boxText;
            EXPECT_EQ(SocketFile(socket), firstSocket);
        }

        // Answering again, the first is still the one program.
        ASSERT_EQ(::kill(firstPid, SIGCONT), 0);
        QProcess& third = Program(c.binary);
        EXPECT_TRUE(third.waitForFinished(30000));
        EXPECT_EQ(third.exitCode(), 0);
        EXPECT_EQ(SocketFile(socket), firstSocket);
        EXPECT_EQ(Listener(socket), firstPid);
        EndPrograms();
    }
}

}  // namespace
}  // namespace tavrix::admin::test
