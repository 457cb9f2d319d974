// The four programs as one system, the way an operator meets them: the designer draws a menu
// project with the mouse and saves it, tavrix-service (a process of its own on the simulated
// exchange) answers calls with it, the administration program binds the number and watches the
// line live, and a change saved in the designer reaches the running service.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include <map>

#include "AdminHarness.h"
#include "SuiteDesigner.h"
#include "DTMFDlg.h"
#include "DiagrammWidget.h"
#include "TxMdi.h"
#include "Txladen.h"
#include "Txneu.h"
#include "Txprot.h"
#include "Txplay.h"
#include "Txprjexp.h"
#include "elements_e2e_fixture.h"
#include "tavrix/platform/PathMap.h"
#include "txProjektDlg.h"
#include "txProjekt.h"
#include "txElementsCore.h"
#include "Txbrowse.h"
#include "txBrowsers.h"
#include "txbrowseCommon.h"
#include "txdeveloForm.h"
#include "txelemenCore.h"
#include "txelemenDTMF.h"
#include "txprojekte.h"
#include "txelemenFax.h"
#include "FaxImage.h"
#include "Pagora.h"
#include "Pamain.h"
#include "sff_test_builder.h"
#include "LoopbackProcess.h"

extern char** environ;

namespace tavrix::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
namespace dz = tavrix::designer;
namespace sv = tavrix::service;
using suite::Canvas;
using suite::Designer;
using suite::Save;

// With TAVRIX_SUITE_SHOTS set (scripts/screenshots.sh suite), a picture of the window as the
// step leaves it, for people to look at.
void Shot(QWidget& w, const QString& name) {
    const QString dir = qEnvironmentVariable("TAVRIX_SUITE_SHOTS");
    if (!dir.isEmpty()) w.grab().save(dir + QStringLiteral("/suite-") + name + QStringLiteral(".png"));
}

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class Suite : public sv::test::ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        admin::test::App();
        RegText("SOFTWARE\\Morvane\\TavrixSDK", "path", data_);
        ASSERT_TRUE(platform::Registry::instance()
                        .setDword(platform::RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK", "tips", 0)
                        .ok());
        // The recordings the user imports; the caller tells them apart by their tone.
        for (const auto& [name, hz, seconds] : kWaves) Recording(dir_ + "/rec/" + name + ".wav", hz, seconds);
    }
    void TearDown() override {
        admin_.reset();
        StopService();
        ElementsE2e::TearDown();
    }

    // tavrix-service as its own process, on the exchange the fixture started.
    void StartService() {
        const std::string err = dir_ + "/service-stderr.txt";
        const size_t listens = Sim().Log(0, "LISTEN_REQ").size();
        service_ = tavrix::testsupport::SpawnWithErrorFile(TAVRIX_SERVICE_BINARY, err);
        ASSERT_GT(service_, 0);
        // Ready once the socket is there and the line listens for calls.
        ASSERT_TRUE(Eventually([&] { return fs::exists(run_ + "/service.sock") && Sim().Log(0, "LISTEN_REQ").size() > listens; }, 60s))
            << Slurp(err);
    }
    // SIGTERM, and the service's end judged: exit 0 and no sanitizer report.
    void StopService() {
        if (service_ <= 0) return;
        ::kill(service_, SIGTERM);
        int status = 0;
        if (!Eventually([&] { return ::waitpid(service_, &status, WNOHANG) == service_; }, 30s)) {
            ADD_FAILURE() << "tavrix-service did not end within 30 s of SIGTERM";
            ::kill(service_, SIGKILL);
            ::waitpid(service_, &status, 0);
        } else {
            (void)tavrix::testsupport::JudgeChild("tavrix-service", service_, status, 0, dir_ + "/service-stderr.txt");
        }
        service_ = -1;
    }

    // A call to number pressing key once the menu listens; the tones the caller heard until
    // the hang-up element ends the call.
    std::vector<int> CallAndPress(const std::string& number, const std::string& key, const std::function<bool()>& played) {
        uint64_t since = 0;
        for (const auto& e : Sim().Log(0)) since = std::max(since, e.value("seq", uint64_t{0}));
        const auto listening = [&] {
            for (const auto& e : Sim().Log(since, "FACILITY_REQ"))
                if (e["fields"].value("FacilitySelector", 0) == 1) return true;
            return false;
        };
        const int call = Sim().Offer({{"ctrl", 1}, {"called", number}, {"calling", "0301234"}});
        EXPECT_GE(call, 0) << Sim().LastReply().dump();
        if (call < 0) return {};
        // The menu listens and the caller heard part of it: 0.6 s greeting + 0.3 s menu.
        EXPECT_TRUE(QTest::qWaitFor([&] { return listening() && CapturedBytes(call) >= 7200; }, 60000));
        EXPECT_TRUE(Sim().Dtmf(call, key));
        // The chosen announcement has played once the next element runs.
        EXPECT_TRUE(QTest::qWaitFor(played, 60000));
        const std::string heard = dir_ + "/heard" + std::to_string(call) + ".wav";
        EXPECT_TRUE(Sim().Captured(call, heard).value("ok", false));
        EXPECT_TRUE(Sim().WaitFor("disconnected", call).has_value());
        return sv::test::TonesHeard(sv::test::WaveSamples(heard), {kGreeting, kMenu, kA, kB, kNewB});
    }

    static constexpr int kGreeting = 440, kMenu = 520, kA = 660, kB = 880, kNewB = 1200;
    struct Wave {
        const char* name;
        int hz;
        double seconds;
    };
    static constexpr Wave kWaves[] = {
        {"gruss", kGreeting, 0.6}, {"menue", kMenu, 3}, {"ansagea", kA, 0.6}, {"ansageb", kB, 0.6}, {"neub", kNewB, 0.6}};
    // A 16-bit PCM wave file as a sound recorder leaves it.
    void Recording(const std::string& file, int hz, double seconds) {
        fs::create_directories(fs::path(file).parent_path());
        const std::string cmd = "sox -D -n -r 8000 -c 1 -b 16 -e signed-integer '" + file + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    pid_t service_ = -1;
    std::unique_ptr<admin::test::Harness> admin_;
};

// The play dialog: the announcement's name typed as the file expression, a name, OK.
void DrivePlay(Designer& d, const QString& name, const QString& wave) {
    d.Drive<dz::dialogs::TPlayDlg>([name, wave](dz::dialogs::TPlayDlg& dlg) {
        dlg.WaveFileEdit->clear();
        QTest::keyClicks(dlg.WaveFileEdit, "\"" + wave + "\"");
        dlg.BezeichnerEdit->clear();
        QTest::keyClicks(dlg.BezeichnerEdit, name);
        Shot(dlg, QStringLiteral("play-") + name);
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    });
}


// Holds once the live view shows the hang-up element running after the menu took key (the
// status lines stand newest first).
std::function<bool()> HangUpRuns(admin::TServerForm& live, const QString& key) {
    return [&live, key] {
        for (const auto& r : live.Rows) {
            int ended = -1;
            for (int i = 0; i < r.window->ProtokollListBox->count(); ++i) {
                const QString t = r.window->ProtokollListBox->item(i)->text();
                if (t == QStringLiteral("Ruf beenden") && ended < 0) ended = i;
                if (t == QStringLiteral("Menue: DTMF = ") + key) return ended >= 0;
            }
        }
        return false;
    };
}

std::string Boxes(const gui::ScriptedMessageSink& sink) {
    std::string out;
    for (const auto& b : sink.shown()) out += " [" + b.caption + ": " + b.text + "]";
    return out;
}

template <class T>
T* Find(dz::TMDIChild& c, const std::string& name) {
    for (dz::tFileElement& e : c.Model().Elements())
        if (e.Name == name) return dynamic_cast<T*>(&e);
    return nullptr;
}

TEST_F(Suite, ADrawnProjectAnswersCallsWhileTheAdministrationProgramWatches) {
    // ---- 1. The designer: a new project drawn with the mouse, dialogs, Ctrl+S ----------------
    Designer d(data_);
    dz::TtxMainForm& f = *d.form;
    d.Drive<dz::TNeuDlg>([](dz::TNeuDlg& n) {
        QTest::keyClicks(n.NameEdit, "Hotline");
        n.OKBtnClick();
    });
    f.Neu1Click();
    dz::TMDIChild* c = f.ActiveChild();
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(d.shown);
    ASSERT_TRUE(fs::exists(data_ + "Hotline/Hotline.trx"));
    f.ZoomComboBoxChange(dz::TtxMainForm::ZoomItem100);
    c->Canvas->resize(1200, 1200);
    // A new project holds the start element and the hang-up entry.
    dz::tFileElement* first = nullptr;
    std::string layout;
    for (dz::tFileElement& e : c->Model().Elements()) {
        if (e.ElementType == 4) first = &e;
        layout += std::to_string(e.ElementType) + "@" + std::to_string(e.XPos) + "," + std::to_string(e.YPos) + " ";
    }
    ASSERT_NE(first, nullptr) << layout;
    dz::tFileElement& start = *first;
    const int x = start.XPos, y = start.YPos;
    Canvas canvas(*c);
    dz::tFileElement& greet = canvas.Place(f, dz::tWaveOutElement::Type, QPoint(x - 200, y + 130));
    dz::tFileElement& menu = canvas.Place(f, dz::tDTMFElement::Type, QPoint(x - 200, y + 280));
    dz::tFileElement& a = canvas.Place(f, dz::tWaveOutElement::Type, QPoint(x - 250, y + 480));
    dz::tFileElement& b = canvas.Place(f, dz::tWaveOutElement::Type, QPoint(x - 80, y + 480));
    dz::tFileElement& bye = canvas.Place(f, dz::tRufBeendenElement::Type, QPoint(x - 200, y + 650));

    DrivePlay(d, "Gruss", "gruss");
    canvas.Open(greet);
    // The menu's announcement and its keys 1 and 2; its outputs show once the keys are on.
    d.Drive<dz::dialogs::TDTMFDlg>([](dz::dialogs::TDTMFDlg& dlg) {
        dlg.AnsageEdit->clear();
        QTest::keyClicks(dlg.AnsageEdit, "\"menue\"");
        dlg.BezeichnerEdit->clear();
        QTest::keyClicks(dlg.BezeichnerEdit, "Menue");
        for (int key : {1, 2})
            if (!dlg.KeyBoxes[static_cast<size_t>(key)]->isChecked())
                dlg.KeyBoxes[static_cast<size_t>(key)]->click();
        Shot(dlg, QStringLiteral("menu"));
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    });
    canvas.Open(menu);
    DrivePlay(d, "AnsageA", "ansagea");
    canvas.Open(a);
    DrivePlay(d, "AnsageB", "ansageb");
    canvas.Open(b);
    ASSERT_EQ(greet.Name, "Gruss") << ::testing::PrintToString(d.shown) << layout << Boxes(d.sink);
    ASSERT_EQ(menu.Name, "Menue") << ::testing::PrintToString(d.shown);
    ASSERT_EQ(a.Name, "AnsageA");
    ASSERT_EQ(b.Name, "AnsageB");

    canvas.Connect(start, greet);
    canvas.Connect(greet, menu);
    canvas.Connect(menu, a, 1);
    canvas.Connect(menu, b, 2);
    canvas.Connect(a, bye);
    canvas.Connect(b, bye);
    auto& m = dynamic_cast<dz::tDTMFElement&>(menu);
    EXPECT_EQ(start.NextElement, &greet);
    EXPECT_EQ(greet.NextElement, &menu);
    EXPECT_EQ(m.Targets[1], &a);
    EXPECT_EQ(m.Targets[2], &b);
    EXPECT_EQ(a.NextElement, &bye);
    EXPECT_EQ(b.NextElement, &bye);

    Save(f, *c);
    if (qEnvironmentVariableIsSet("TAVRIX_SUITE_SHOTS")) {
        f.resize(1000, 900);
        c->showMaximized();
        Shot(f, QStringLiteral("designer"));
    }
    const std::string file = data_ + "Hotline/Hotline.trx";
    ASSERT_NE(Slurp(file).find("Menue"), std::string::npos) << "Ctrl+S did not save";

    // The announcements: imported in the announcement browser into the project's wave folder.
    d.Drive<dz::TWaveFileBrowserDlg>([&](dz::TWaveFileBrowserDlg& w) {
        for (const auto& wave : kWaves) {
            d.chooser.Answer(QString::fromStdString(dir_ + "/rec/" + wave.name + ".wav"));
            QTest::mouseClick(w.Button1, Qt::LeftButton);
        }
        Shot(w, QStringLiteral("announcements"));
        w.reject();
    });
    f.AnsageBrowser1Click();
    for (const auto& wave : kWaves)
        EXPECT_TRUE(fs::exists(data_ + "Hotline/wave/" + wave.name + ".wav")) << wave.name << Boxes(d.sink);

    // ---- 2. Read back by the designer byte for byte, and by the service's reader --------------
    const std::string saved = Slurp(file);
    {
        dz::TtxMain again;
        std::string error;
        ASSERT_TRUE(again.LoadMessages(TAVRIX_DESIGNER_MESSAGES, error)) << error;
        again.DataFolder = f.Model.DataFolder;
        again.Paths = f.Model.Paths;
        dz::tProjectModel* p = again.LoadProject("Hotline\\Hotline.trx", false);
        ASSERT_NE(p, nullptr);
        const std::string copy = dir_ + "/copy.trx";
        fs::copy_file(file, copy);
        ASSERT_TRUE(again.SaveProject(*p));
        EXPECT_EQ(Slurp(file), saved);
        again.Windows.FreeAll();
    }
    {
        // The stored data folder below the mapper's base, as the service sees its projects.
        platform::PathMapper mapper(data_);
        runtime::TAnyLanguage language;
        std::vector<std::string> texts(1300, "-");
        language.SetItems(texts);
        sv::tProjectServices services;
        services.DataDir = "C:\\Tavrix\\Data\\";
        services.Mapper = &mapper;
        services.Language = &language;
        sv::tProjektListe list;
        int32_t count = 0;
        std::string error;
        ASSERT_TRUE(sv::tProjektObj::LoadFromFile(std::make_unique<sv::tProjektObj>("Hotline\\Hotline.trx"), list,
                                                  count, error, services))
            << error;
        const sv::tProjektObj& p = list.Projekte.Items(0);
        ASSERT_EQ(p.Elements.Count(), 7);
        std::map<std::string, const sv::tElement*> by;
        for (int i = 0; i < p.Elements.Count(); ++i) by[p.Elements.Items(i).Name] = &p.Elements.Items(i);
        ASSERT_TRUE(by.count("Gruss") && by.count("Menue") && by.count("AnsageA") && by.count("AnsageB"));
        const auto* sm = dynamic_cast<const sv::tDTMFElement*>(by["Menue"]);
        ASSERT_NE(sm, nullptr);
        EXPECT_EQ(sm->Branch[1], by["AnsageA"]);
        EXPECT_EQ(sm->Branch[2], by["AnsageB"]);
        EXPECT_EQ(sm->Speech.Name, "\"menue\"");
        EXPECT_EQ(dynamic_cast<const sv::tWaveOutElement*>(by["Gruss"])->WaveSource.Name, "\"gruss\"");
        EXPECT_EQ(by["Gruss"]->NextElement, by["Menue"]);
    }

    // ---- 3. The service runs; the admin program binds 700 and watches a call ------------------
    StartService();
    admin_ = std::make_unique<admin::test::Harness>();
    admin::test::Harness& h = *admin_;
    ASSERT_TRUE(h.Connect()) << ::testing::PrintToString(h.Texts());
    h.form->ProjekteAction->trigger();
    admin::TProjekteForm& projects = *h.form->Projekte;
    bool loaded = false;
    QObject::connect(&projects, &admin::TProjekteForm::Loaded, &projects, [&] { loaded = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 20000));
    h.onDialog = [](QDialog& dlg) -> int {
        if (auto* laden = dynamic_cast<gui::TLadenDlg*>(&dlg)) {
            EXPECT_TRUE(laden->Load());
            const auto found = laden->TreeView1->findItems(QStringLiteral("Hotline"), Qt::MatchExactly);
            if (found.isEmpty() || found[0]->childCount() == 0) return QDialog::Rejected;
            laden->TreeView1->setCurrentItem(found[0]->child(0));
            laden->Button2->click();
            return laden->result();
        }
        auto& entry = dynamic_cast<admin::TProjektDlg&>(dlg);
        entry.RufnummerEdit->setText(QStringLiteral("700"));
        entry.AnnehmenZeitEdit->setText(QStringLiteral("0"));
        entry.Button1->click();
        entry.Button3->click();
        return entry.result();
    };
    const int rowsBefore = projects.ListView1->topLevelItemCount();
    projects.Button2->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return projects.ListView1->topLevelItemCount() == rowsBefore + 1; }, 20000))
        << ::testing::PrintToString(h.Texts());
    bool settled = false;
    h.form->Service()->AfterQueued([&] { settled = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return settled; }, 20000));
    ASSERT_FALSE(projects.Entries.empty());
    EXPECT_EQ(projects.Entries.back().project, "Hotline\\Hotline.trx");
    EXPECT_EQ(projects.Entries.back().msn, "700");

    // The live view: the row that shows the call, with its project and caller.
    admin::TServerForm& live = *h.form;
    int row = -1;
    bool sawRow = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (size_t i = 0; i < live.Rows.size(); ++i)
            if (live.Rows[i].child[1]->text() == QStringLiteral("700")) {
                row = static_cast<int>(i);
                const bool busy = live.Rows[i].child[2]->text() == QStringLiteral("Hotline") &&
                                  live.Rows[i].child[3]->text().endsWith(QStringLiteral("0301234"));
                if (busy && !sawRow) Shot(live, QStringLiteral("admin-live"));
                sawRow = sawRow || busy;
            }
    });
    watch.start(1);
    EXPECT_EQ(CallAndPress("700", "1", HangUpRuns(live, "1")), (std::vector<int>{kGreeting, kMenu, kA}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return live.TrayHint == QStringLiteral("Tavrix III (0)") && row >= 0; }, 20000));
    watch.stop();
    EXPECT_TRUE(sawRow);
    const auto& r = live.Rows[static_cast<size_t>(row)];
    EXPECT_TRUE(r.child[4]->text().startsWith(QStringLiteral("[Projektende: "))) << r.child[4]->text().toStdString();
    // The status lines in the order the elements ran.
    QStringList lines;
    for (int i = 0; i < r.window->ProtokollListBox->count(); ++i)
        lines << QString::number(i) + "|" + r.window->ProtokollListBox->item(i)->text();
    // Newest first below the heading line.
    std::reverse(lines.begin(), lines.end());
    const QString all = lines.join('\n');
    const qsizetype g = all.indexOf(QStringLiteral("Gruss")), mm = all.indexOf(QStringLiteral("Menue")),
                    aa = all.indexOf(QStringLiteral("AnsageA"));
    EXPECT_TRUE(g >= 0 && mm > g && aa > mm) << all.toStdString();
    // The call log holds the call.
    ASSERT_TRUE(Eventually([&] { return !CallLog().empty(); })) << all.toStdString();
    EXPECT_NE(CallLog().front().find("0301234;700;Hotline\\Hotline;"), std::string::npos) << CallLog().front();

    // ---- 4. Key 2's announcement changed and saved: the next call hears it ------------------
    d.Drive<dz::dialogs::TPlayDlg>([](dz::dialogs::TPlayDlg& dlg) {
        dlg.WaveFileEdit->clear();
        QTest::keyClicks(dlg.WaveFileEdit, "\"neub\"");
        QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    });
    canvas.Open(b);
    Save(f, *c);
    ASSERT_NE(Slurp(file).find("neub"), std::string::npos);
    f.WaitForReloads();
    // The service answers the reload request at once and reads the projects beside its calls: a
    // call made before the new ones are taken over still hears the old announcement.
    std::vector<int> heard = CallAndPress("700", "2", HangUpRuns(live, "2"));
    for (int call = 1; call < 5 && heard == std::vector<int>{kGreeting, kMenu, kB}; ++call) {
        for (const auto& r : live.Rows) r.window->Clear();  // the last call's lines are no sign of this one
        heard = CallAndPress("700", "2", HangUpRuns(live, "2"));
    }
    EXPECT_EQ(heard, (std::vector<int>{kGreeting, kMenu, kNewB}));

    // ---- 5. Exported by the designer's wizard, imported by the administration program into a
    // second data folder; the service on it answers the same way --------------------------
    const std::string archive = dir_ + "/Hotline.PRJ";
    d.Drive<dz::TExportForm>([&](dz::TExportForm& w) {
        QTreeWidgetItem* folder = nullptr;
        for (int i = 0; i < w.TreeView1->topLevelItemCount(); ++i)
            if (w.TreeView1->topLevelItem(i)->text(0) == QStringLiteral("Hotline")) folder = w.TreeView1->topLevelItem(i);
        if (!folder) return;
        w.TreeView1->setCurrentItem(folder);
        QTest::mouseClick(w.SpeedButton1, Qt::LeftButton);
        QTest::mouseClick(w.WeiterButton, Qt::LeftButton);
        QTest::mouseClick(w.WeiterButton, Qt::LeftButton);
        w.DateiEdit->setText(QString::fromStdString(archive));
        Shot(w, QStringLiteral("export"));
        QTest::mouseClick(w.FertigButton, Qt::LeftButton);
    });
    f.Exportieren1Click();
    ASSERT_TRUE(fs::exists(archive)) << ::testing::PrintToString(d.shown) << Boxes(d.sink);

    admin_.reset();
    StopService();
    const std::string second = dir_ + "/data2/";
    for (const auto& folder : sv::test::kCommonFolders) fs::create_directories(second + folder);
    fs::copy_file(SERVICE_LANGUAGE_FILE, second + "TavrixService.lng");
    ::setenv("TAVRIX_DATA", second.c_str(), 1);
    fs::create_directories(second + "calllog");
    StartService();
    admin_ = std::make_unique<admin::test::Harness>();
    admin::test::Harness& h2 = *admin_;
    ASSERT_TRUE(h2.Connect()) << ::testing::PrintToString(h2.Texts());
    h2.chooser.Answer(QString::fromStdString(archive));
    h2.onDialog = [](QDialog&) { return int(QDialog::Accepted); };
    const size_t boxes = h2.sink.shown().size();
    h2.form->ImportAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return h2.sink.shown().size() > boxes; }, 30000));
    ASSERT_TRUE(fs::exists(second + "Hotline/Hotline.trx")) << ::testing::PrintToString(h2.Texts());
    EXPECT_EQ(Slurp(second + "Hotline/Hotline.trx"), Slurp(file));
    // The import asks for a restart of the service.
    admin_.reset();
    StopService();
    StartService();
    admin_ = std::make_unique<admin::test::Harness>();
    ASSERT_TRUE(admin_->Connect());
    EXPECT_EQ(CallAndPress("700", "1", HangUpRuns(*admin_->form, "1")), (std::vector<int>{kGreeting, kMenu, kA}));
}

// A sent page and the page the viewer shows agree pixel for pixel (index 0 black, 1 white).
std::string PageDifference(const service::tFaxBitmap& sent, const QImage& shown) {
    if (shown.width() != sent.Width || shown.height() != sent.Rows)
        return "size " + std::to_string(shown.width()) + "x" + std::to_string(shown.height()) + " instead of " +
               std::to_string(sent.Width) + "x" + std::to_string(sent.Rows);
    for (int y = 0; y < sent.Rows; ++y)
        for (int x = 0; x < sent.Width; ++x)
            if (shown.pixelIndex(x, y) != (sent.White(x, y) ? 1 : 0))
                return "pixel " + std::to_string(x) + "," + std::to_string(y);
    return "";
}

TEST_F(Suite, AFaxReceivedByTheServiceOpensInTheViewerFromTheDesignersFaxBrowser) {
    // ---- The designer: a variant of the hotline whose caller sends a fax ----------------------
    Designer d(data_);
    dz::TtxMainForm& f = *d.form;
    d.Drive<dz::TNeuDlg>([](dz::TNeuDlg& n) {
        QTest::keyClicks(n.NameEdit, "FaxHotline");
        n.OKBtnClick();
    });
    f.Neu1Click();
    dz::TMDIChild* c = f.ActiveChild();
    ASSERT_NE(c, nullptr) << ::testing::PrintToString(d.shown);
    f.ZoomComboBoxChange(dz::TtxMainForm::ZoomItem100);
    c->Canvas->resize(1200, 1200);
    dz::tFileElement* first = nullptr;
    for (dz::tFileElement& e : c->Model().Elements())
        if (e.ElementType == 4) first = &e;
    ASSERT_NE(first, nullptr);
    dz::tFileElement& start = *first;
    Canvas canvas(*c);
    auto& fax = dynamic_cast<dz::tFaxElement&>(
        canvas.Place(f, dz::tFaxElement::Type, QPoint(start.XPos - 200, start.YPos + 150)));
    dz::tFileElement& bye = canvas.Place(f, dz::tRufBeendenElement::Type, QPoint(start.XPos - 200, start.YPos + 350));
    // Receive only, on the caller's connection, into the project's fax folder.
    fax.Name = "Faxempfang";
    fax.Send = false;
    fax.Rec = true;
    fax.Switch = true;
    fax.RecFile = {"\"eingang\"", 0};
    canvas.Connect(start, fax);
    canvas.Connect(fax, bye);
    EXPECT_EQ(start.NextElement, &fax);
    EXPECT_EQ(fax.NextElement, &bye);
    Save(f, *c);
    const std::string file = data_ + "FaxHotline/FaxHotline.trx";
    ASSERT_NE(Slurp(file).find("Faxempfang"), std::string::npos) << "Ctrl+S did not save";

    // ---- The service answers 701 with it; the caller sends a two-page fax -------------------
    Number(1, "701", "FaxHotline\\FaxHotline.trx", {{"waittime", "0"}});
    StartService();
    std::vector<sfftest::Page> pages;
    for (int i = 0; i < 2; ++i) {
        sfftest::Page p;
        p.vres = 1;
        for (int row = 0; row < 20 + 10 * i; ++row)
            p.records.push_back(sfftest::Coded(sfftest::Code(sfftest::Pattern(1728, 3 * row + i))));
        pages.push_back(p);
    }
    const std::string sent = dir_ + "/sent.sff";
    sfftest::Write(sent, sfftest::Document(pages));
    uint64_t since = 0;
    for (const auto& e : Sim().Log(0)) since = std::max(since, e.value("seq", uint64_t{0}));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "701"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // The fax connection stands once the service switched the call to fax and answered the
    // activation that followed.
    const auto faxActive = [&] {
        for (const auto& sel : Sim().Log(since, "SELECT_B_PROTOCOL_REQ"))
            if (!Sim().Log(sel.value("seq", uint64_t{0}), "CONNECT_B3_ACTIVE_RESP").empty()) return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(faxActive, 60000))
        << Slurp(dir_ + "/service-stderr.txt");
    const auto r = Sim().Request({{"cmd", "fax_send"}, {"call", call}, {"path", sent}, {"rate", 9600}, {"id", "REMOTE 7"}});
    ASSERT_TRUE(r.value("ok", false)) << r.dump();
    EXPECT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    const std::string received = data_ + "FaxHotline/sff/eingang.sff";
    service::tPageList index;
    ASSERT_TRUE(Eventually([&] { return service::ReadSffPageIndex(received, index); }))
        << Slurp(dir_ + "/service-stderr.txt") << Slurp(file) << Sim().Log(since).dump();

    // ---- The designer's fax browser lists it and starts the viewer on it --------------------
    d.Drive<dz::tFaxBrowserDlg>([&](dz::tFaxBrowserDlg& w) {
        const auto found = w.ListBox1->findItems(QStringLiteral("eingang"), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << w.ListBox1->count();
        const QRect at = w.ListBox1->visualItemRect(found[0]);
        QTest::mouseClick(w.ListBox1->viewport(), Qt::LeftButton, {}, at.center());
        EXPECT_EQ(w.NameLabel->text(), QStringLiteral("eingang"));
        Shot(w, QStringLiteral("fax-browser"));
        QTest::mouseClick(w.Button2, Qt::LeftButton);
        w.reject();
    });
    f.Faxe1Click();
    ASSERT_EQ(d.launched.size(), 1u) << ::testing::PrintToString(d.shown);
    const std::vector<std::string>& argv = d.launched[0];
    ASSERT_EQ(argv.size(), 2u);
    // The stored "pagora" is the viewer built beside the programs.
    EXPECT_EQ(argv[0], TAVRIX_PAGORA_BINARY);
    EXPECT_TRUE(fs::equivalent(argv[1], received)) << argv[1];

    // ---- The viewer, on the command line the browser gave it, shows both pages as sent ------
    gui::ScriptedMessageSink sink;
    pagora::MainFormServices services;
    services.Sink = &sink;
    services.Run = [](QDialog&) { return int(QDialog::Rejected); };
    services.Terminate = [] {};
    pagora::TPAMainForm viewer(pagora::ParseCommandLine({argv.begin() + 1, argv.end()}), services);
    viewer.resize(800, 600);
    viewer.show();
    ASSERT_EQ(viewer.ShownFile().toStdString(), argv[1]) << Boxes(sink);
    EXPECT_EQ(viewer.FaxImage->PageCount(), 2);
    EXPECT_EQ(viewer.SeitenComboBox->count(), 2);
    service::tPageList sentIndex;
    ASSERT_TRUE(service::ReadSffPageIndex(sent, sentIndex));
    for (int page = 0; page < 2; ++page) {
        SCOPED_TRACE(page);
        if (page > 0) QTest::mouseClick(viewer.VorSpeedButton, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewer.FaxImage->CurrentPage() == page && !viewer.FaxImage->PageBitmap().isNull(); }, 20000));
        if (page == 0) Shot(viewer, QStringLiteral("pagora"));
        service::tFaxBitmap expected;
        int32_t bad = 0;
        ASSERT_TRUE(service::DecodeSffPage(sent, sentIndex, page, expected, bad));
        EXPECT_EQ(bad, 0);
        EXPECT_EQ(PageDifference(expected, viewer.FaxImage->PageBitmap()), "");
    }
}

}  // namespace
}  // namespace tavrix::test
