// Single instance with two real processes and their own runtime folder.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtCore/QProcess>
#include <QtWidgets/QWidget>

#include <filesystem>

#include "GuiTestApp.h"
#include "QtChildProcess.h"
#include "SingleInstance.h"
#include "TempFolder.h"

namespace tavrix::gui {
namespace {

// children and pids run in parallel: the same index means the same process, and TearDown() relies
// on it. dir is declared first and so destroyed last, after the process objects.
class SingleInstanceTest : public ::testing::Test {
protected:
    test::TempFolder dir;
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<pid_t> pids;

    void SetUp() override { test::App(); }
    // Each child ended and judged: a crash or a sanitizer report fails the test (the codes it
    // ends with are the tests' to judge).
    void TearDown() override {
        for (size_t i = 0; i < children.size(); ++i)
            testsupport::EndAndJudge(*children[i], pids[i], "gui_test_child", testsupport::ExitCode::kIgnored,
                                     testsupport::Term::kKills);
    }
    // The child gets this test's folder as XDG_RUNTIME_DIR, so the instances of one test meet each
    // other and no others. The returned reference stays valid when children grows, because the
    // vector holds pointers; it ends when the entry is erased.
    QProcess& Start(const QStringList& args, int freezeMs = 0) {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QString::fromStdString(dir.path().string()));
        if (freezeMs > 0) env.insert(QStringLiteral("FREEZE_MS"), QString::number(freezeMs));
        p->setProcessEnvironment(env);
        // A working folder of its own gives relative paths a known base. Later starts in the same
        // test find it already there, which is no error.
        std::filesystem::create_directories(dir / "work");
        p->setWorkingDirectory(QString::fromStdString((dir / "work")));
        p->start(QStringLiteral(GUI_TEST_CHILD), QStringList{QStringLiteral("instance"), QStringLiteral("tavrix-test")} + args);
        // EXPECT instead of ASSERT, which can only stand in a function returning void.
        EXPECT_TRUE(p->waitForStarted(10000));
        // Noted while the child runs: QProcess gives 0 as the id once it has ended.
        pids.push_back(static_cast<pid_t>(p->processId()));
        children.push_back(std::move(p));
        return *children.back();
    }
    // Waits up to 10 seconds for each further piece of output. A child that stays silent or ends
    // without a line yields "<nothing>", so the comparison fails instead of the test hanging.
    static QString Line(QProcess& p) {
        while (!p.canReadLine())
            if (!p.waitForReadyRead(10000)) return QStringLiteral("<nothing>");
        return QString::fromUtf8(p.readLine()).trimmed();
    }
};

TEST_F(SingleInstanceTest, SecondStartHandsItsPathToTheFirstAndEnds) {
    QProcess& first = Start({});
    // Waiting for "primary" makes sure the first holds the socket before the next start; otherwise
    // the two would race for it.
    ASSERT_EQ(Line(first), QStringLiteral("primary"));

    const QString path = QString::fromUtf8("Mein Projekt/Ä.trx");
    QProcess& second = Start({path});
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Relative to the second start's working folder, not the first's.
    EXPECT_EQ(Line(first), QStringLiteral("path:") + QString::fromStdString((dir / "work")) + "/" + path);

    // A start without a path has nothing to hand over and asks the first to come forward.
    QProcess& third = Start({});
    ASSERT_TRUE(third.waitForFinished(10000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(Line(first), QStringLiteral("raise"));

    struct stat st {};
    ASSERT_EQ(::stat((dir / "tavrix").c_str(), &st), 0);
    // The mask takes in the set-id and sticky bits too, so the folder must have exactly the
    // owner's rights.
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, ::geteuid());
}

TEST_F(SingleInstanceTest, SocketOfAKilledInstanceIsTakenOver) {
    // SIGKILL leaves the process no chance to tidy up, which is how the stale socket file comes
    // about.
    QProcess& first = Start({});
    ASSERT_EQ(Line(first), QStringLiteral("primary"));
    ::kill(static_cast<pid_t>(first.processId()), SIGKILL);
    ASSERT_TRUE(first.waitForFinished(10000));
    // Killed as the test means to: nothing of it to judge.
    children.erase(children.begin());
    // Dropped from both lists, so that the indices still match in TearDown(). first refers to a
    // destroyed object from here on.
    pids.erase(pids.begin());
    ASSERT_TRUE(std::filesystem::exists(dir / "tavrix/tavrix-test"));  // left behind

    QProcess& next = Start({QStringLiteral("x.trx")});
    EXPECT_EQ(Line(next), QStringLiteral("primary"));
}

// A first instance that does not answer for longer than a start waits: the later start ends
// saying why, the socket stays, and the first opens the path once it answers again.
TEST_F(SingleInstanceTest, ABusyFirstKeepsItsSocketAndGetsThePathLater) {
    // The first freezes for 8 seconds; the waits for the later starts allow 20, so giving up is
    // the second start's own decision.
    QProcess& first = Start({}, 8000);
    ASSERT_EQ(Line(first), QStringLiteral("primary"));
    QProcess& second = Start({QStringLiteral("/tmp/a.trx")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 3);
    const QString said = QString::fromUtf8(second.readAll());
    EXPECT_TRUE(said.startsWith(QStringLiteral("refused:Das Programm l\u00e4uft bereits, antwortet aber nicht."))) << said.toStdString();
    EXPECT_TRUE(std::filesystem::exists(dir / "tavrix/tavrix-test"));
    EXPECT_EQ(Line(first), QStringLiteral("path:/tmp/a.trx"));  // once it is free again
    // A normal hand-over afterwards shows that the socket left in place still works.
    QProcess& third = Start({QStringLiteral("/tmp/b.trx")});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);
    EXPECT_EQ(Line(first), QStringLiteral("path:/tmp/b.trx"));
}

TEST_F(SingleInstanceTest, APathTooLongToHandOverEndsTheStartWithoutTakingOver) {
    QProcess& first = Start({});
    ASSERT_EQ(Line(first), QStringLiteral("primary"));
    // The path has 1 + 70 * 1024 = 71681 characters.
    QProcess& second = Start({QStringLiteral("/") + QString(70 * 1024, QLatin1Char('a'))});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 3);
    QProcess& third = Start({QStringLiteral("/x.trx")});
    ASSERT_TRUE(third.waitForFinished(20000));
    EXPECT_EQ(third.exitCode(), 0);
    // The next line the first prints is the third start's path, so nothing of the long one was
    // taken as a request.
    EXPECT_EQ(Line(first), QStringLiteral("path:/x.trx"));
}

TEST_F(SingleInstanceTest, FolderOfAnotherUserIsRefused) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
    const passwd* nobody = ::getpwnam("nobody");
    ASSERT_NE(nobody, nullptr);
    std::filesystem::create_directories(dir / "tavrix");
    ASSERT_EQ(::chown((dir / "tavrix").c_str(), nobody->pw_uid, nobody->pw_gid), 0);
    QProcess& p = Start({});
    ASSERT_TRUE(p.waitForFinished(10000));
    // The child runs as root here, which file rights would not stop, so the refusal must come from
    // looking at the owner. Code 2 tells this failure from the 3 of a first instance that cannot
    // be handed a path.
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(QString::fromUtf8(p.readAll()).startsWith(QStringLiteral("failed:")));
}

TEST_F(SingleInstanceTest, ActivationRestoresAMinimisedWindow) {
    QWidget window;
    window.showMinimized();
    RestoreAndRaise(&window);
    EXPECT_TRUE(window.isVisible());
    // A minimised window counts as visible in Qt, so this check is the one that proves the
    // restore.
    EXPECT_FALSE(window.isMinimized());
}

}  // namespace
}  // namespace tavrix::gui
