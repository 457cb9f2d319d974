// The administration program against the real service answering calls on the simulated
// exchange (two basic-rate controllers, number 100 bound to the demo project).
#include <gtest/gtest.h>

#include <QtCore/QTimer>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QToolButton>

#include <filesystem>
#include <fstream>
#include <sstream>

#define TAVRIX_SERVICE_E2E 1
#include "AdminHarness.h"
#include "Codec.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "txServerProgram.h"
#include "Txladen.h"
#include "Txprot.h"
#include "Txprotan.h"
#include "txprots.h"
#include "txProjektDlg.h"
#include "txprojekte.h"
#include "rpc_fixture.h"
#include "tavrix/platform/Archive.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;

class AdminExchangeTest : public service::test::RpcFixture {
protected:
    // Answers the call-log dialogs: "&Anzeigen" on the folder as the service holds it, then the
    // first log's four rows (its folder into *folder when asked).
    static std::function<int(QDialog&)> ViewCallLog(std::vector<QStringList>& rows, QString* folder = nullptr) {
        return [&rows, folder](QDialog& d) -> int {
            if (auto* viewer = dynamic_cast<TProtAnzeigenDlg*>(&d)) {
                if (folder) *folder = viewer->LogDir;
                EXPECT_EQ(viewer->ListBox1->count(), 1);
                viewer->Evaluate(0);
                for (int r = 0; r < 4; ++r) {
                    QStringList row;
                    for (int c = 0; c < 3; ++c) row << viewer->StringGrid1->item(r, c)->text();
                    rows.push_back(row);
                }
                return QDialog::Accepted;
            }
            auto& dlg = dynamic_cast<TProtStellForm&>(d);
            dlg.Button1->click();  // "&Anzeigen"
            dlg.Button4->click();
            return dlg.result();
        };
    }
    void SetUp() override {
        RpcFixture::SetUp();
        App();
        // The data folder as people give it (scripts/demo.sh too): without its final "/".
        ::setenv("TAVRIX_DATA", (dir_ + "/data").c_str(), 1);
        UseExchange(2);
        Setting("controllers", "2");
        Setting("countdown", "1");
        fs::create_directories(data_ + "demo/wave");
        fs::copy_file(DEMO_PROJECT_FILE, data_ + "demo/demo.trx");
        // Long announcements keep a call in the project until the caller hangs up.
        for (const char* wave : {"begruessung.wav", "menue.wav"})
            service::test::WriteWave(data_ + "demo/wave/" + wave, 8000 * 60, 0x55);
        Number(1, "100", "demo\\demo.trx");
        MoreNumbers();
        Setting("reject\\WrongNumRej", std::to_string(kWrongNumber));
        service::TTavrixService::tOptions options;
        options.Admin = &rpcAdmin_;
        StartEngineThread(std::move(options));
        service::tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        s.CallbackDeadline = std::chrono::seconds(5);
        MoreRpcSettings(s);
        server_ = std::make_unique<service::tServiceRpcServer>(callback_, rpcAdmin_);
        const auto st = server_->Start(*engine_, s);
        ASSERT_TRUE(st.ok()) << st.message();
        h_ = std::make_unique<Harness>();
    }
    void TearDown() override {
        h_.reset();
        RpcFixture::TearDown();
    }
    virtual void MoreNumbers() {}
    virtual void MoreRpcSettings(service::tRpcSettings&) {}
    bool LinesEnabled() {
        bool on = false;
        OnEngine([&] { on = engine_->LinesEnabled; });
        return on;
    }
    // The row whose number panel shows the call, -1 when none.
    int BusyRow() {
        for (size_t i = 0; i < h_->form->Rows.size(); ++i)
            if (h_->form->Rows[i].child[1]->text() == QStringLiteral("100")) return static_cast<int>(i);
        return -1;
    }
    QColor DiodeColour(int place) {
        return h_->form->Panel4->grab().toImage().pixelColor((place % 30) * 21 + 6 + 8, (place / 30) * 16 + 5 + 8);
    }
    static constexpr int kWrongNumber = 0x3481;
    // The number table, loaded from the service.
    TProjekteForm& Projects() {
        h_->form->ProjekteAction->trigger();
        TProjekteForm* p = h_->form->Projekte;
        bool loaded = false;
        QObject::connect(p, &TProjekteForm::Loaded, p, [&] { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
        return *p;
    }
    // Until every call sent so far has been answered.
    void Settle() {
        bool done = false;
        h_->form->Service()->AfterQueued([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 20000));
    }
    // Drives the settings dialog of an entry: fill, the project (when given) through the chooser, OK.
    void DriveEntry(const QString& project, std::function<void(TProjektDlg&)> fill) {
        h_->onDialog = [project, fill](QDialog& d) -> int {
            if (auto* laden = dynamic_cast<gui::TLadenDlg*>(&d)) {
                EXPECT_TRUE(laden->Load());
                const auto found = laden->TreeView1->findItems(project, Qt::MatchExactly);
                if (found.isEmpty() || found[0]->childCount() == 0) return QDialog::Rejected;
                laden->TreeView1->setCurrentItem(found[0]->child(0));
                laden->Button2->click();
                return laden->result();
            }
            auto& dlg = dynamic_cast<TProjektDlg&>(d);
            fill(dlg);
            if (!project.isEmpty()) dlg.Button1->click();
            dlg.Button3->click();
            return dlg.result();
        };
    }
    int Row(TProjekteForm& p, const QString& caption) {
        for (int i = 0; i < p.ListView1->topLevelItemCount(); ++i)
            if (p.ListView1->topLevelItem(i)->text(0).startsWith(caption)) return i;
        return -1;
    }
    void Select(TProjekteForm& p, const QString& caption) {
        const int row = Row(p, caption);
        ASSERT_GE(row, 0) << caption.toStdString();
        p.ListView1->setCurrentItem(p.ListView1->topLevelItem(row));
    }
    void SelectNumber(TProjekteForm& p, const QString& number) {
        const auto found = p.ListView1->findItems(number, Qt::MatchExactly, 1);
        ASSERT_EQ(found.size(), 1) << number.toStdString();
        p.ListView1->setCurrentItem(found[0]);
    }
    // The service's answer to the one call offered after log entry `since`: Reject of the
    // CONNECT_RESP that does not just leave the call to another of its applications (-1 while
    // there is none). A refused call is gone at once, so the log is all that tells.
    int Reject(uint64_t since) {
        for (const auto& e : Sim().Log(since, "CONNECT_RESP"))
            if (e["fields"].value("Reject", 1) != 1) return e["fields"].value("Reject", 1);
        return -1;
    }
    // Offers a call to number and waits for the service's answer: 0 taken, else the cause.
    int Call(const std::string& number, int& call) {
        uint64_t since = 0;
        for (const auto& e : Sim().Log(0)) since = std::max(since, e.value("seq", uint64_t{0}));
        call = Sim().Offer({{"ctrl", 1}, {"called", number}, {"calling", "0301234"}});
        if (call < 0) return -1;
        int reject = -1;
        (void)QTest::qWaitFor([&] { return (reject = Reject(since)) >= 0; }, 20000);
        return reject;
    }
    // A call the project took: it hears the greeting, then the caller hangs up.
    void Answered(const std::string& number) {
        int call = -1;
        ASSERT_EQ(Call(number, call), 0) << number;
        EXPECT_TRUE(QTest::qWaitFor([&] { return Sim().Captured(call).value("bytes", size_t{0}) >= 800; }, 20000))
            << number;
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(QTest::qWaitFor([&] { return h_->form->TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
    }
    std::unique_ptr<Harness> h_;
};

TEST_F(AdminExchangeTest, ACallOnTheExchangeShowsOnItsRowUntilTheCallerHangsUp) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
    TServerForm& f = *h_->form;
    ASSERT_EQ(f.Rows.size(), 4u);
    EXPECT_EQ(f.Rows[2].child[0]->text(), QStringLiteral("2-1"));

    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 0; }, 20000));
    const int row = BusyRow();
    EXPECT_LT(row, 2);  // a line of controller 1
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].child[2]->text(), QStringLiteral("demo"));
    // The service shows a national number with its prefix.
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].child[3]->text(), QStringLiteral("00301234"));
    EXPECT_TRUE(f.Rows[static_cast<size_t>(row)].child[4]->text().startsWith(QStringLiteral("[Projektstart: ")));
    EXPECT_EQ(DiodeColour(row), QColor(224, 0, 0));
    EXPECT_EQ(f.TrayHint, QStringLiteral("Tavrix III (1)"));
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].window->StatusLabel->text(), QStringLiteral("demo:  00301234 -> 100"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Rows[static_cast<size_t>(row)].window->ProtokollListBox->count() > 0; },
                                20000));

    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
    EXPECT_TRUE(f.Rows[static_cast<size_t>(row)].child[4]->text().startsWith(QStringLiteral("[Projektende: ")));
    EXPECT_EQ(DiodeColour(row), QColor(0, 192, 0));
    EXPECT_FALSE(f.AnrufePanel->text().isEmpty());

    // A second call ended from the row's abort button.
    for (auto& r : f.Rows) r.child[1]->clear();
    const int second = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(second, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 0; }, 20000));
    f.Rows[static_cast<size_t>(BusyRow())].abort->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
    EXPECT_TRUE(Sim().WaitFor("disconnected", second).has_value());

    // "Alle Leitungen beenden" ends every busy line once the question is answered Yes.
    const int a = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    const int b = Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (2)"); }, 20000));
    h_->sink.Answer(gui::MsgResult::Yes);
    f.DisconnectAllButton->click();
    EXPECT_EQ(h_->Texts().back(), f.Text(kEndAllLines));
    EXPECT_TRUE(Sim().WaitFor("disconnected", a).has_value());
    EXPECT_TRUE(Sim().WaitFor("disconnected", b).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));

    // Deactivated, the service refuses calls; activated again it takes them.
    auto listening = [&](bool on) {
        const auto masks = ListenMasks();
        return masks.size() == 4 &&
               std::all_of(masks.begin(), masks.end(), [on](const auto& m) { return (m.second != 0) == on; });
    };
    f.ServerAktivButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LinesEnabled() && listening(false); }, 20000));
    EXPECT_EQ(f.Serverdeaktivieren1->text(), QStringLiteral("Server aktivieren"));
    EXPECT_TRUE(f.ServerAktivButton->isChecked());
    Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 0);  // no line takes the call
    f.ServerAktivButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinesEnabled() && listening(true); }, 20000));
    for (auto& r : f.Rows) r.child[1]->clear();
    ASSERT_GE(Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}}), 0);
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 2; }, 20000));
}

TEST_F(AdminExchangeTest, ReloadedProjectsAnswerTheNextCall) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    // The project now ends at once after its start: the next call is over without a hang-up.
    WriteProject("demo/demo.trx", service::test::MinimalProject("demo"));
    h_->form->SpeedButton2->click();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 20000));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    EXPECT_TRUE(Sim().WaitFor("disconnected", call, std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h_->form->TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
}

TEST_F(AdminExchangeTest, TheNumberTableDecidesWhichCallsTheProjectAnswers) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    TProjekteForm& p = Projects();
    ASSERT_EQ(p.Entries.size(), 1u);
    int call = -1;
    ASSERT_EQ(Call("200", call), kWrongNumber);

    // A new entry for 200, its project taken from the chooser.
    DriveEntry(QStringLiteral("demo"), [](TProjektDlg& d) {
        d.RufnummerEdit->setText(QStringLiteral("200"));
        d.AnnehmenZeitEdit->setText(QStringLiteral("0"));
    });
    p.Button2->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.ListView1->topLevelItemCount() == 2; }, 20000));
    Settle();
    ASSERT_EQ(p.Entries.size(), 2u);
    EXPECT_EQ(p.Entries[1].project, "demo\\demo.trx");
    EXPECT_EQ(p.Entries[1].msn, "200");
    EXPECT_GT(p.Entries[1].ElementCount, 0);
    Answered("200");

    // The pattern becomes a range: 350 is answered, 200 refused as a wrong number.
    SelectNumber(p, QStringLiteral("200"));
    DriveEntry(QString(), [](TProjektDlg& d) { d.RufnummerEdit->setText(QStringLiteral("300-399")); });
    p.Button4->click();
    // The edit's second call (the entry itself) goes out once its id is confirmed: wait for it
    // to be sent, then for its reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.Entries[1].msn == "300-399"; }, 20000));
    Settle();
    Answered("350");
    ASSERT_EQ(Call("200", call), kWrongNumber);

    // Removed after the question, the entry no longer answers.
    SelectNumber(p, QStringLiteral("300-399"));
    h_->sink.Answer(gui::MsgResult::Yes);
    p.Button6->click();
    EXPECT_EQ(h_->Texts().back(), "Projekt entfernen:\"demo\\demo\"");
    Settle();
    EXPECT_EQ(p.Entries.size(), 1u);
    ASSERT_EQ(Call("350", call), kWrongNumber);
}

TEST_F(AdminExchangeTest, AnActiveEntryStartsOnALineAndABrokenProjectIsReported) {
    WriteProject("aktiv/aktiv.trx",
                 "voice_version='III/338'\r\nproject 'aktiv'\r\n\r\nwidth=800\r\nheight=600\r\n\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of misc_type\r\n  name='Warten'\r\n  action 1\r\n  wait2 '60000'\r\n"
                 "  volume'100'\r\nend\r\n\r\nend_project\r\n\r\n");
    WriteProject("kaputt/kaputt.trx", "das ist kein Projekt\r\n");
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    TProjekteForm& p = Projects();

    DriveEntry(QStringLiteral("aktiv"), [](TProjektDlg& d) {
        d.AktionComboBox->setCurrentIndex(1);
        d.ApplyType();
        d.ProjektIDEdit->setText(QStringLiteral("7"));
    });
    p.Button2->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(p, QStringLiteral("aktiv\\aktiv")) >= 0; }, 20000));
    Settle();
    Select(p, QStringLiteral("aktiv\\aktiv"));
    EXPECT_EQ(p.ListView1->currentItem()->text(1), QStringLiteral("[7]"));
    ASSERT_TRUE(p.StartButton->isVisibleTo(&p));
    const size_t shown = h_->sink.shown().size();
    p.StartButton->click();
    TServerForm& f = *h_->form;
    auto started = [&] {
        for (size_t i = 0; i < f.Rows.size(); ++i)
            if (f.Rows[i].child[2]->text() == QStringLiteral("aktiv") &&
                f.Rows[i].child[1]->styleSheet().contains(QStringLiteral("yellow")))
                return static_cast<int>(i);
        return -1;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return started() >= 0; }, 20000));
    EXPECT_TRUE(f.Rows[static_cast<size_t>(started())].child[4]->text().startsWith(QStringLiteral("[Projektstart: ")));
    EXPECT_EQ(DiodeColour(started()), QColor(240, 220, 0));
    EXPECT_EQ(h_->sink.shown().size(), shown);  // the start was not refused

    // A project file the service cannot load: its reason, and the entry stays listed.
    DriveEntry(QStringLiteral("kaputt"), [](TProjektDlg& d) { d.RufnummerEdit->setText(QStringLiteral("500")); });
    p.Button2->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Row(p, QStringLiteral("kaputt\\kaputt")) >= 0; }, 20000));
    const std::string text = h_->Texts().back();
    const std::string head = "Tavrix-Service konnte das neue Projekt nicht anlegen: \n";
    ASSERT_EQ(text.substr(0, head.size()), head);
    EXPECT_GT(text.size(), head.size());  // the service's reason
    const int row = Row(p, QStringLiteral("kaputt\\kaputt"));
    EXPECT_EQ(p.ListView1->topLevelItem(row)->text(0),
              QStringLiteral("kaputt\\kaputt (%1)").arg(p.Entries.back().ElementCount));
}

TEST_F(AdminExchangeTest, ACallGivesACallLogLineThatTheViewerCounts) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    const std::string logDir = data_ + "calllog";
    fs::create_directories(logDir);
    // A new log every day, in a folder this computer reaches.
    h_->onDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TProtStellForm&>(d);
        if (!dlg.AutoCheckBox->isChecked()) dlg.AutoCheckBox->click();
        dlg.TaeglichRadioButton->click();
        dlg.DirEdit->setText(QString::fromStdString(logDir));
        dlg.Button3->click();
        return dlg.result();
    };
    h_->form->ProtokolleAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h_->dialogs.size() == 1; }, 20000));
    Settle();

    int call = -1;
    ASSERT_EQ(Call("100", call), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sim().Captured(call).value("bytes", size_t{0}) >= 8000; }, 20000));
    ASSERT_TRUE(Sim().Hangup(call));
    auto logLine = [&] {
        for (const auto& f : fs::directory_iterator(logDir)) {
            std::ifstream in(f.path(), std::ios::binary);
            std::string line;
            if (std::getline(in, line)) return f.path().filename().string() + "|" + line;
        }
        return std::string();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !logLine().empty(); }, 20000));
    const std::string found = logLine();
    const std::string file = found.substr(0, found.find('|'));
    EXPECT_EQ(file.substr(0, 2), "SP");
    std::vector<std::string> fields;
    std::stringstream fieldsIn(found.substr(found.find('|') + 1));
    for (std::string f; std::getline(fieldsIn, f, ';');) fields.push_back(f);
    ASSERT_GE(fields.size(), 6u);
    // "hh:nn:ss" as the viewer totals it: hours without leading zeros
    const std::string duration = std::to_string(std::stoi(fields[5].substr(0, 2))) + fields[5].substr(2);

    std::vector<QStringList> rows;
    h_->onDialog = ViewCallLog(rows);
    h_->form->ProtokolleAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.size() == 4; }, 20000));
    EXPECT_EQ(rows[1], (QStringList{"demo\\demo", "1", QString::fromStdString(duration)}));
    EXPECT_EQ(rows[3][1], QStringLiteral("1"));
    EXPECT_EQ(rows[3][2], QString::fromStdString(duration));
}

// Every path the program builds on the data folder holds when the folder was given without "/".
TEST_F(AdminExchangeTest, TheDataFolderWithoutItsSlashGivesTheTraceFileAndARunningTime) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    TServerForm& f = *h_->form;
    EXPECT_EQ(f.VoiceDir, data_);

    QString traceFile;
    h_->onDialog = [&](QDialog& d) {
        traceFile = dynamic_cast<gui::TTraceStartDlg&>(d).TraceLabel->text();
        return static_cast<int>(QDialog::Rejected);
    };
    f.TraceAction->trigger();  // F5
    ASSERT_TRUE(QTest::qWaitFor([&] { return !traceFile.isEmpty(); }, 20000));
    EXPECT_EQ(traceFile, QString::fromStdString(dir_ + "/data/trace.txt"));

    // The service started moments ago: hours, minutes and seconds, no days.
    f.Timer1Tick();
    const QString running = f.RunTimeText();
    EXPECT_EQ(running.count(QLatin1Char(':')), 2) << running.toStdString();
    EXPECT_TRUE(running.startsWith(QStringLiteral("00:0"))) << running.toStdString();
}

// Without a folder of their own the call logs go to the data folder's "commisc", where the
// viewer finds them.
TEST_F(AdminExchangeTest, TheViewersDefaultFolderListsAndTotalsACall) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    const std::string logDir = data_ + "commisc";
    int call = -1;
    ASSERT_EQ(Call("100", call), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Sim().Captured(call).value("bytes", size_t{0}) >= 8000; }, 20000));
    ASSERT_TRUE(Sim().Hangup(call));
    auto logged = [&] {
        for (const auto& e : fs::directory_iterator(logDir))
            if (fs::file_size(e.path()) > 0) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(logged, 20000));

    QString folder;
    std::vector<QStringList> rows;
    h_->onDialog = ViewCallLog(rows, &folder);
    h_->form->ProtokolleAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.size() == 4; }, 20000));
    EXPECT_EQ(folder, QString::fromStdString(logDir));
    EXPECT_EQ(rows[1][0], QStringLiteral("demo\\demo"));
    EXPECT_EQ(rows[1][1], QStringLiteral("1"));
    EXPECT_EQ(rows[3][0], QStringLiteral("gesamt"));
    EXPECT_EQ(rows[3][1], QStringLiteral("1"));
}

// The editor "write" of the service's settings is the desktop's editor, as in the other programs:
// "anzeigen" of the extended log and "Ansehen" after "Trace beenden" hand the file to the
// desktop's opener (here Qt's handler for files) and start no program of that name.
class FileOpener : public QObject {
    Q_OBJECT
public:
    FileOpener() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileOpener() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QStringList opened;
public Q_SLOTS:
    void open(const QUrl& url) { opened << url.toLocalFile(); }
};

TEST_F(AdminExchangeTest, TheEditorWriteOpensTheFileOnTheDesktop) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    FileOpener desktop;
    ASSERT_TRUE(h_->Connect());
    TServerForm& f = *h_->form;

    TProjekteForm& p = Projects();
    SelectNumber(p, QStringLiteral("100"));
    h_->onDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TProjektDlg&>(d);
        dlg.DateiBtn->click();  // "anzeigen"
        EXPECT_TRUE(QTest::qWaitFor([&] { return !desktop.opened.isEmpty(); }, 20000));
        dlg.Button4->click();
        return dlg.result();
    };
    p.Button4->click();
    ASSERT_EQ(desktop.opened.join(QLatin1Char('|')).toStdString(), data_ + "demo/misc/extprot.txt");

    // A trace started with a new file, then ended: "Ansehen" shows the trace file.
    QString traceFile;
    h_->onDialog = [&](QDialog& d) {
        if (auto* start = dynamic_cast<gui::TTraceStartDlg*>(&d)) {
            traceFile = start->TraceLabel->text();
            start->Button3->click();  // "&Neue Datei"
            return start->result();
        }
        auto& stop = dynamic_cast<gui::TTraceStopDlg&>(d);
        stop.Button2->click();  // "&Ansehen"
        stop.Button1->click();
        return stop.result();
    };
    f.TraceAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !traceFile.isEmpty(); }, 20000));
    Settle();
    f.TraceAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return desktop.opened.size() == 2; }, 20000));
    EXPECT_EQ(desktop.opened[1].toStdString(), traceFile.toStdString());
    EXPECT_TRUE(h_->Texts().empty()) << h_->Texts().front();
}

// The service's editor setting names a program that leaves a mark when it runs.
class AdminExchangeEditorTest : public AdminExchangeTest {
protected:
    void MoreNumbers() override {
        editor_ = dir_ + "/editor.sh";
        mark_ = dir_ + "/editor-ran";
        std::ofstream(editor_) << "#!/bin/sh\necho \"$@\" > '" << mark_ << "'\n";
        fs::permissions(editor_, fs::perms::owner_all);
        Setting("editor", editor_);
    }
    // "anzeigen" of the number 100's extended log in its settings dialog.
    void ShowExtendedLog(const std::function<bool()>& shown) {
        TProjekteForm& p = Projects();
        SelectNumber(p, QStringLiteral("100"));
        h_->onDialog = [&](QDialog& d) {
            auto& dlg = dynamic_cast<TProjektDlg&>(d);
            dlg.DateiBtn->click();
            EXPECT_TRUE(QTest::qWaitFor(shown, 20000));
            dlg.Button4->click();
            return dlg.result();
        };
        p.Button4->click();
    }
    std::string editor_, mark_;
};

// A program named there that does not start is told, naming it.
TEST_F(AdminExchangeEditorTest, AnEditorThatDoesNotStartIsToldByTheProjectDialog) {
    fs::remove(editor_);
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    ShowExtendedLog([&] { return !h_->sink.shown().empty(); });
    ASSERT_EQ(h_->Texts().size(), 1u);
    EXPECT_NE(h_->Texts()[0].find(editor_), std::string::npos) << h_->Texts()[0];
    EXPECT_EQ(h_->sink.shown()[0].icon, gui::MsgIcon::Warning);
}

// Over TLS the settings are a remote service's: they never choose a program to run on this
// computer. The trace file ("Ansehen") and the extended log ("anzeigen") go to the desktop's
// opener, and the editor named there never runs.
class AdminExchangeTlsTest : public AdminExchangeEditorTest {
protected:
    void MoreRpcSettings(service::tRpcSettings& s) override {
        const service::test::tPem server = ca_.Issue("localhost", true);
        Write("ca.pem", ca_.Ca.Cert);
        Write("server.pem", server.Cert);
        Write("server.key", server.Key);
        const service::test::tPem admin = ca_.Issue("admin1", false);
        Write("admin.pem", admin.Cert);
        Write("admin.key", admin.Key);
        s.TcpAddress = "127.0.0.1:0";
        s.CaFile = dir_ + "/ca.pem";
        s.CertFile = dir_ + "/server.pem";
        s.KeyFile = dir_ + "/server.key";
    }
    void ConnectOverTls() {
        tConnectionSettings c;
        c.Remote = true;
        c.RemoteComputer = "localhost";
        c.RemotePort = server_->TcpPort();
        c.RemoteDir = data_;
        c.CaFile = dir_ + "/ca.pem";
        c.CertFile = dir_ + "/admin.pem";
        c.KeyFile = dir_ + "/admin.key";
        ASSERT_TRUE(c.Save());
        ASSERT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
        ASSERT_EQ(h_->form->windowTitle(), QStringLiteral("Tavrix III Server [remote: localhost]"));
    }
};

TEST_F(AdminExchangeTlsTest, TheRemoteEditorSettingNeverRunsHere) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    FileOpener desktop;
    ConnectOverTls();
    TServerForm& f = *h_->form;

    QString traceFile;
    h_->onDialog = [&](QDialog& d) {
        if (auto* start = dynamic_cast<gui::TTraceStartDlg*>(&d)) {
            traceFile = start->TraceLabel->text();
            start->Button3->click();  // "&Neue Datei"
            return start->result();
        }
        auto& stop = dynamic_cast<gui::TTraceStopDlg&>(d);
        EXPECT_EQ(stop.EditorProgram.toStdString(), editor_);  // what the service holds
        stop.Button2->click();  // "&Ansehen"
        stop.Button1->click();
        return stop.result();
    };
    f.TraceAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !traceFile.isEmpty(); }, 20000));
    Settle();
    f.TraceAction->trigger();
    const bool opened = QTest::qWaitFor([&] { return desktop.opened.size() == 1; }, 20000);
    EXPECT_FALSE(fs::exists(mark_)) << "the remote setting's editor ran";
    ASSERT_TRUE(opened) << ::testing::PrintToString(h_->Texts());
    EXPECT_EQ(desktop.opened[0], traceFile);

    ShowExtendedLog([&] { return desktop.opened.size() == 2; });
    ASSERT_EQ(desktop.opened.size(), 2u);
    EXPECT_EQ(desktop.opened[1].toStdString(), data_ + "demo/misc/extprot.txt");
    EXPECT_TRUE(h_->Texts().empty()) << h_->Texts().front();
    EXPECT_FALSE(fs::exists(mark_)) << "the remote setting's editor ran";
}

// The real program with a line's log window open loses the real service: the German box tells
// why and what to do; OK ends the program although the log window stands, and from its ending
// on a new start finds no program to hand over to.
TEST_F(AdminExchangeTest, ALostServiceEndsTheProgramWithALogWindowOpen) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    const std::string xdg = dir_ + "/xdg";
    fs::create_directories(xdg);
    fs::permissions(xdg, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    const QString instanceSocket = QString::fromStdString(xdg + "/tavrix/tavrix-admin");
    // The program writes its shutdown trace to its current folder.
    const fs::path cwd = fs::current_path();
    fs::current_path(dir_);

    TServerForm* form = nullptr;
    bool connected = false, stopped = false, logShownAtBox = false, socketAtEnd = true, socketAtBox = true;
    std::string boxText, expectedStart, expectedEnd;
    QTimer driver;
    driver.callOnTimeout([&] {
        if (!form) {
            for (QWidget* w : QApplication::topLevelWidgets())
                if ((form = qobject_cast<TServerForm*>(w))) break;
            if (!form) return;
            QObject::connect(form, &TServerForm::ConnectFinished, form, [&] { connected = true; });
            QObject::connect(form, &TServerForm::ProgramEnding, form,
                             [&] { socketAtEnd = QFile::exists(instanceSocket); });
        }
        if (connected && !stopped) {
            QTest::mouseClick(form->Rows[0].log, Qt::LeftButton);
            if (!form->Rows[0].window->isVisible()) return;
            stopped = true;
            server_->Stop();
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!stopped || !box || !boxText.empty()) return;
        boxText = gui::FromQString(box->text()).bytes;
        expectedStart = form->Text(kConnectionLost) + "\nMeldung: " + form->Text(kLostUnreachable) + "\nCode: $";
        expectedEnd = "\n" + form->Text(kRestartLater);
        logShownAtBox = form->Rows[0].window->isVisible();
        socketAtBox = QFile::exists(instanceSocket);  // a start now becomes the new program
        QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    driver.start(10);
    // Bounds the run should the program not end.
    QTimer::singleShot(60000, &driver, [] { QCoreApplication::exit(99); });
    gui::QtMessageSink boxes;
    gui::ScriptedFileChooser chooser;
    const int code = RunServerProgram({QStringLiteral("tavrix-admin")}, boxes, chooser);
    fs::current_path(cwd);

    EXPECT_EQ(code, 0) << "the program did not end";
    ASSERT_TRUE(stopped);
    EXPECT_TRUE(logShownAtBox);
    EXPECT_TRUE(boxText.starts_with(expectedStart)) << boxText;
    EXPECT_TRUE(boxText.ends_with(expectedEnd)) << boxText;
    EXPECT_FALSE(socketAtEnd);
    EXPECT_FALSE(socketAtBox);
}

// A project that arrives by import answers the calls of the number bound to it.
class AdminExchangeImportTest : public AdminExchangeTest {
protected:
    void MoreNumbers() override { Number(2, "300", "Kunde\\Kunde.trx"); }
};

TEST_F(AdminExchangeImportTest, AnImportedProjectAnswersItsNumber) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    // The export archive of a designer elsewhere: the demo project as Kunde\Kunde.trx.
    const std::string source = dir_ + "/export/";
    fs::create_directories(source + "Kunde/wave");
    fs::copy_file(DEMO_PROJECT_FILE, source + "Kunde/Kunde.trx");
    for (const char* wave : {"begruessung.wav", "menue.wav"})
        service::test::WriteWave(source + "Kunde/wave/" + wave, 8000 * 60, 0x55);
    std::ofstream(source + "projects.dat", std::ios::binary) << "[dirs]\r\nKunde\r\n[contexts]\r\n";
    platform::ArchiveWriter w;
    ASSERT_FALSE(w.open(dir_ + "/Kunde.PRJ", true));
    w.setBaseFolder(source);
    ASSERT_TRUE(w.addFile("Kunde/Kunde.trx"));
    ASSERT_GT(w.addMask("Kunde/wave/*.*"), 0);
    ASSERT_TRUE(w.addFile("projects.dat"));
    ASSERT_FALSE(w.write());

    h_->chooser.Answer(QString::fromStdString(dir_ + "/Kunde.PRJ"));
    h_->form->ImportAction->trigger();
    ASSERT_EQ(h_->Texts().back(), h_->form->Text(kRestartNeeded));
    EXPECT_TRUE(fs::is_directory(data_ + "Kunde/misc"));
    EXPECT_FALSE(fs::exists(data_ + "projects.dat"));
    h_->form->SpeedButton2->click();  // "Projekte neu laden"
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 20000));
    Answered("300");
}

}  // namespace
}  // namespace tavrix::admin::test

#include "AdminExchangeTest.moc"
