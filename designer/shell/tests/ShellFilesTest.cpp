// The designer's project files as the program meets them from outside: one file is one window
// however its path is spelled, a save over a file changed since it was read asks with a real
// box, and paths with umlauts (or bytes that are no UTF-8) from the command line and a second
// start.
#include <QtCore/QProcess>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include "Codec.h"
#include "ShellHarness.h"
#include "SingleInstance.h"
#include "TxMdi.h"
#include "tavrix/platform/CodePage.h"

namespace tavrix::designer::test {
namespace {

class ShellFiles : public ShellFixture {
public:
    void OwnRuntime() {
        const std::string run = dir / "run";
        std::filesystem::create_directories(run);
        std::filesystem::permissions(run, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", run.c_str(), 1);
    }
    // A second start of the real program handing path over to the running test window.
    void SecondStart(const QString& path) {
        QProcess p;
        p.start(QStringLiteral(TAVRIX_DESIGNER_PROGRAM), {path});
        ASSERT_TRUE(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 20000));
        ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    }
};

TEST_F(ShellFiles, OneProjectFileIsOneWindowHoweverItsPathIsSpelled) {
    OwnRuntime();
    const std::string file = Project("demo");
    std::filesystem::create_directory_symlink(data, dir / "link");
    std::filesystem::create_directories(data + "dbp");
    std::filesystem::create_hard_link(file, data + "demo/hard.trx");
    TtxMainForm& f = Start();
    f.show();
    gui::SingleInstance first(QStringLiteral("tavrix-designer"));
    ASSERT_EQ(first.Start(QString()), gui::SingleInstance::Role::Primary) << first.error().toStdString();
    int handedOver = 0;
    QObject::connect(&first, &gui::SingleInstance::activationRequested, &f, [&](const QString& p) {
        ++handedOver;
        f.Activate(p);
    });
    const std::string spellings[] = {file, dir / "link/demo/demo.trx", data + "./demo/demo.trx",
                                     data + "dbp/../demo/demo.trx", data + "demo/hard.trx"};
    for (const std::string& s : spellings) {
        SCOPED_TRACE(s);
        f.Activate(QString::fromStdString(s));
        ASSERT_EQ(f.Children().size(), 1u);
    }
    // A second start goes through the same match.
    SecondStart(QString::fromStdString(dir / "link/./demo/demo.trx"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver == 1; }, 10000));
    EXPECT_EQ(f.Children().size(), 1u);
    // And so does a stored path nobody made canonical (a sub-project, the recent files).
    f.LoadProject(StoredPath(dir / "link/demo/demo.trx"), true);
    EXPECT_EQ(f.Children().size(), 1u);
    EXPECT_TRUE(sink.shown().empty()) << sink.shown().front().text;
}

// Another window or program wrote the file after this window read it: the save asks in a real
// box, "Nein" keeps the other change on disk and this window's change unsaved, "Ja" saves.
TEST_F(ShellFiles, ASaveOverAFileChangedSinceItWasReadAsksFirst) {
    gui::QtMessageSink boxes;
    configure = [&](tDesignerEnv& e) { e.sink = &boxes; };
    const std::string file = Project("demo");
    TtxMainForm& f = Start();
    f.show();
    const struct {
        const char* press;
        bool saved;
    } cases[] = {{"&Nein", false}, {"&Ja", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.press);
        TMDIChild* w = f.LoadProject("demo\\demo.trx", false);
        ASSERT_NE(w, nullptr);
        for (tFileElement& e : w->Model().Elements()) e.Selected = e.Name == "Begruessung";
        w->Diagramm().CutSelection();
        ASSERT_TRUE(w->Model().Modified());
        const std::string elsewhere = gui::test::ReadBytes(file) + "\r\n";
        gui::test::WriteBytes(file + ".new", elsewhere);
        std::filesystem::rename(file + ".new", file);  // as another designer's save does

        QString asked;
        QTimer answer;
        answer.callOnTimeout([&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) return;
            asked = box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == QString::fromUtf8(c.press)) QTest::mouseClick(b, Qt::LeftButton);
        });
        answer.start(10);
        EXPECT_EQ(f.Model.SaveProject(w->Model()), c.saved);
        answer.stop();
        EXPECT_TRUE(asked.startsWith(QStringLiteral("Die Projektdatei wurde seit dem Laden von einem anderen Fenster "
                                                    "oder Programm ge\u00e4ndert.")))
            << asked.toStdString();
        EXPECT_TRUE(asked.endsWith(gui::ToQString(w->Model().ProjectFile))) << asked.toStdString();
        EXPECT_EQ(gui::test::ReadBytes(file) == elsewhere, !c.saved);
        EXPECT_EQ(w->Model().Modified(), !c.saved);
        if (!c.saved) continue;
        // What this window wrote is what it knows: the next save asks nothing.
        asked.clear();
        answer.start(10);
        EXPECT_TRUE(f.Model.SaveProject(w->Model()));
        answer.stop();
        EXPECT_TRUE(asked.isEmpty()) << asked.toStdString();
    }
}

// The data folder and the project carry umlauts: a path from the command line and from a second
// start opens the project (not a twice-encoded name), and the window is the same one. A name
// whose bytes are no UTF-8 is refused with a box that shows its bytes.
TEST_F(ShellFiles, PathsWithUmlautsFromOutsideOpenTheirProject) {
    OwnRuntime();
    data = dir / "D\u00e4ten/";
    std::filesystem::create_directories(data);
    MachineSdk("path", platform::fromUtf8(data).bytes);
    const std::string file = Project("M\u00fc\u00dfig");
    TtxMainForm& f = Start({file});
    f.show();
    f.FormShow();
    ASSERT_EQ(f.Children().size(), 1u) << (sink.shown().empty() ? "" : sink.shown().front().text);
    EXPECT_EQ(f.Children()[0]->Model().ProjectName, "M\xfc\xdfig");
    EXPECT_FALSE(f.Children()[0]->Model().OpenedByFullPath);
    EXPECT_EQ(f.Model.DataFolder, StoredPath(platform::fromUtf8(data).bytes));

    gui::SingleInstance first(QStringLiteral("tavrix-designer"));
    ASSERT_EQ(first.Start(QString()), gui::SingleInstance::Role::Primary) << first.error().toStdString();
    int handedOver = 0;
    QObject::connect(&first, &gui::SingleInstance::activationRequested, &f, [&](const QString& p) {
        ++handedOver;
        f.Activate(p);
    });
    const std::string other = Project("\u00c4rger");
    SecondStart(QString::fromStdString(other));
    ASSERT_TRUE(QTest::qWaitFor([&] { return handedOver == 1; }, 10000));
    ASSERT_EQ(f.Children().size(), 2u) << (sink.shown().empty() ? "" : sink.shown().front().text);
    EXPECT_EQ(f.Children()[1]->Model().ProjectName, "\xc4rger");
    EXPECT_TRUE(sink.shown().empty()) << sink.shown().front().text;

    const std::string latin1 = data + "Gr\xfc\xdf.trx";  // the same name in Latin-1 bytes
    gui::test::WriteBytes(latin1, gui::test::ReadBytes(file));
    EXPECT_EQ(f.OpenFromOutside(latin1), nullptr);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(gui::ToQString(sink.shown()[0].text),
              QStringLiteral("Der Pfad \u201e%1Gr\\xfc\\xdf.trx\u201c ist kein g\u00fcltiges UTF-8 und kann nicht "
                             "ge\u00f6ffnet werden.")
                  .arg(QString::fromStdString(dir / "D\\xc3\\xa4ten/")));
    EXPECT_EQ(f.Children().size(), 2u);
}

}  // namespace
}  // namespace tavrix::designer::test
