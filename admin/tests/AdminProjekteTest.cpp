// The number table form against the scripted service.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>

#include "AdminHarness.h"
#include "FakeService.h"
#include "tavrix/platform/Registry.h"
#include "txProjektDlg.h"
#include "txprojekte.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;
using service::ProjektEinstellRec;

ProjektEinstellRec Entry(int type, const std::string& project, const std::string& comment = {}) {
    ProjektEinstellRec e;
    e.active = type;
    e.project = project;
    e.comment = comment;
    e.ElementCount = 4;
    return e;
}

TEST(ProjectRowTest, ColumnsAndImagesPerType) {
    struct Case {
        ProjektEinstellRec entry;
        QString caption, number;
        int image;
    };
    auto with = [](ProjektEinstellRec e, auto change) {
        change(e);
        return e;
    };
    const Case cases[] = {
        {with(Entry(0, "demo\\demo.trx"), [](auto& e) { e.msn = "100-199"; }), "demo\\demo (4)", "100-199", 2},
        {with(Entry(1, "a\\b.trx"), [](auto& e) { e.active_id = 7; e.cyclic = true; }), "a\\b (4)", "[7]", 3},
        {with(Entry(1, "a\\b.trx"), [](auto& e) { e.active_id = 7; }), "a\\b (4)", "[7]", 4},
        {with(Entry(2, "bus.trx"), [](auto& e) { e.n4hobjsrc = "src"; e.n4hobjdest = "dest"; e.n4hbroadcast = true; }),
         "bus (4)", "src -> dest+", 5},
        {with(Entry(2, "bus.trx"), [](auto& e) { e.n4hbroadcast = true; }), "bus (4)", "0 -> 0", 5},
        {with(Entry(3, "w\\x.trx"), [](auto& e) { e.notifydir = "/srv/in"; }), "w\\x (4)", "/srv/in", 6},
    };
    for (const Case& c : cases) {
        const tProjectRow row = ProjectRow(c.entry);
        EXPECT_EQ(row.caption, c.caption);
        EXPECT_EQ(row.number, c.number);
        EXPECT_EQ(row.image, c.image);
    }
}

class AdminProjekteTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        platform::Registry::reset();
        auto active = Entry(1, "b\\aktiv.trx", "zwei");
        active.active_id = 7;
        auto incoming = Entry(0, "a\\ruf.trx", "drei");
        incoming.msn = "200";
        fake_.projects = {Entry(3, "c\\datei.trx", "eins"), active, incoming};
        server_ = std::make_unique<FakeServer>(fake_, dir_);
        ASSERT_TRUE(h_.Connect());
    }
    void TearDown() override {
        h_.form.reset();
        server_.reset();
        platform::Registry::reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // Opens the form from the menu and waits until its table is loaded.
    TProjekteForm& Open(TProjekteForm::Editor editor = {}) {
        F().ProjekteAction->trigger();
        EXPECT_NE(F().Projekte, nullptr);
        if (editor) {
            F().Projekte->editor = std::move(editor);
            F().Projekte->UpdateButtons();
        }
        bool loaded = false;
        QObject::connect(F().Projekte, &TProjekteForm::Loaded, [&] { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        return *F().Projekte;
    }
    void Settle() {
        bool done = false;
        F().Service()->AfterQueued([&] { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }
    static QStringList Column(const TProjekteForm& p, int column) {
        QStringList out;
        for (int i = 0; i < p.ListView1->topLevelItemCount(); ++i) out << p.ListView1->topLevelItem(i)->text(column);
        return out;
    }
    static void Select(TProjekteForm& p, int row) { p.ListView1->setCurrentItem(p.ListView1->topLevelItem(row)); }
    TServerForm& F() { return *h_.form; }

    std::string dir_;
    FakeService fake_;
    std::unique_ptr<FakeServer> server_;
    Harness h_;
};

TEST_F(AdminProjekteTest, SortingAndTheStartButton) {
    TProjekteForm& p = Open();
    EXPECT_EQ(Column(p, 0), (QStringList{"a\\ruf (4)", "b\\aktiv (4)", "c\\datei (4)"}));
    EXPECT_FALSE(p.StartButton->isVisibleTo(&p));
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"drei", "eins", "zwei"}));
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"zwei", "eins", "drei"}));
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"drei", "eins", "zwei"}));
    p.SortBy(1);
    EXPECT_EQ(Column(p, 1), (QStringList{"", "200", "[7]"}));
    Select(p, 2);
    EXPECT_TRUE(p.StartButton->isVisibleTo(&p));
    Select(p, 1);
    EXPECT_FALSE(p.StartButton->isVisibleTo(&p));
    // the DDI record as the service holds it: fixed length shows length and timeout
    EXPECT_TRUE(p.DDIFixRadio->isChecked());
    EXPECT_EQ(p.DDiLaengeEdit->text(), QStringLiteral("4"));
    EXPECT_TRUE(p.DDiLaengeEdit->isVisibleTo(&p));
    p.MSNRadio->setChecked(true);
    EXPECT_FALSE(p.DDiLaengeEdit->isVisibleTo(&p));
    EXPECT_FALSE(p.DDITimeoutEdit->isVisibleTo(&p));
}

TEST_F(AdminProjekteTest, RemovingAndStarting) {
    TProjekteForm& p = Open();
    Select(p, 1);  // b\aktiv, entry 1
    h_.sink.Answer(gui::MsgResult::Yes);
    fake_.started = -7;
    p.StartButtonClick();
    Settle();
    EXPECT_EQ(h_.Texts().back(), "Projekt konnte nicht gestartet werden: -7");
    Select(p, 2);  // the last row
    p.LoeschenBtnClick();
    EXPECT_EQ(h_.Texts().back(), "Projekt entfernen:\"c\\datei\"");
    EXPECT_EQ(Column(p, 0), (QStringList{"a\\ruf (4)", "b\\aktiv (4)"}));
    EXPECT_EQ(p.ListView1->currentItem(), p.ListView1->topLevelItem(1));
    h_.sink.Answer(gui::MsgResult::Yes);
    p.LoeschenBtnClick();
    h_.sink.Answer(gui::MsgResult::Yes);
    p.LoeschenBtnClick();
    Settle();
    EXPECT_EQ(p.ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(p.StartButton->isVisibleTo(&p));
    EXPECT_EQ(fake_.removed, (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(fake_.projects.empty());
}

TEST_F(AdminProjekteTest, EditingThroughTheDialog) {
    fake_.projects[1].cycle_starttime = 45000.5;  // a due point with a date
    fake_.projects[1].starttime = 8.0 / 24;
    fake_.projects[1].endtime = 18.0 / 24;
    fake_.projects[1].name = "b\\aktiv";
    const std::string before = Packed(fake_.projects[1]);
    TProjekteForm& p = Open();
    int step = 0;
    h_.onDialog = [&](QDialog& d) {
        auto& dlg = dynamic_cast<TProjektDlg&>(d);
        if (step++ == 1) dlg.AuflegenEdit->setText(QStringLiteral("1x"));
        dlg.Button3->click();
        if (dlg.result() != QDialog::Accepted) dlg.Button4->click();
        return dlg.result();
    };
    Select(p, 1);  // b\aktiv, entry 1
    p.AendernBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Count("Bearbeite_Projekt") == 1; }, 10000));
    Settle();
    ASSERT_EQ(step, 1);
    // what no control shows, the date of the due point included, came back as it was
    service::ProjektEinstellRec sent;
    ASSERT_TRUE(service::DecodeRecord(fake_.Sent()["Bearbeite_Projekt"], sent).ok());
    EXPECT_EQ(Packed(sent), before);

    p.AendernBtnClick();
    Settle();
    EXPECT_EQ(step, 2);
    EXPECT_EQ(fake_.Count("Bearbeite_Projekt"), 1);
    EXPECT_NE(h_.Texts().back().find("Auflegen nach soviel Sekunden"), std::string::npos);
}

TEST_F(AdminProjekteTest, AtMostThreeHundredEntries) {
    fake_.reportedProjects = 320;
    TProjekteForm& p = Open([](ProjektEinstellRec&, int) {
        ADD_FAILURE() << "no dialog with a full table";
        return false;
    });
    EXPECT_EQ(p.ListView1->topLevelItemCount(), 300);
    EXPECT_FALSE(p.Button2->isEnabled());
    p.ListView1->clearSelection();
    p.ListDoubleClicked();
    EXPECT_EQ(h_.Texts().back(), "Maximale Anzahl von Tavrix verwaltbarer Projekte:  300");
}

TEST_F(AdminProjekteTest, NewEntryWithATakenIdAndAFailedLoad) {
    int typed = 7;
    TProjekteForm& p = Open([&](ProjektEinstellRec& e, int index) {
        EXPECT_EQ(index, -1);
        e = Entry(1, "d\\neu.trx");
        e.active_id = typed;
        return true;
    });
    fake_.handback = 3;
    h_.sink.Answer(gui::MsgResult::Yes);
    p.NeuBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Column(p, 0).contains(QStringLiteral("d\\neu (12)")); }, 10000));
    const auto texts = h_.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2],
              "Die ausgew\xe4hlte Projekt-ID wird bereits verwendet.  Neu zugewiesene nutzen? [1]");
    EXPECT_EQ(texts.back(), "Tavrix-Service konnte das neue Projekt nicht anlegen: \nDatei nicht gefunden");
    ASSERT_EQ(p.Entries.size(), 4u);
    EXPECT_EQ(p.Entries[3].active_id, 1);  // 0 is every other entry's id
    EXPECT_TRUE(Column(p, 0).contains(QStringLiteral("d\\neu (12)")));

    h_.sink.Answer(gui::MsgResult::No);
    fake_.handback = 0;
    p.NeuBtnClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.Entries.size() == 5 && p.Entries[4].ElementCount == 12; }, 10000));
    ASSERT_EQ(fake_.projects.size(), 5u);
    EXPECT_EQ(fake_.projects[4].active_id, 7);  // the service holds both
}

TEST_F(AdminProjekteTest, DirectDialInTimeoutAndBadNumbers) {
    TProjekteForm& p = Open();
    p.DDITimeoutEdit->setText(QStringLiteral("x"));
    const size_t shown = h_.sink.shown().size();
    p.Button1->click();
    ASSERT_EQ(h_.sink.shown().size(), shown + 1);
    EXPECT_NE(h_.Texts().back().find("Timeout (Sek.)"), std::string::npos);
    Settle();
    EXPECT_EQ(fake_.Sent().count("DDIRec"), 0u);

    p.DDITimeoutEdit->setText(QStringLiteral("0"));
    p.Button3->click();
    ASSERT_EQ(h_.sink.shown().size(), shown + 2);
    EXPECT_EQ(h_.Texts().back(),
              "Der Timeout f\xfcr DDI wurde kleiner als Eins konfiguriert und daher auf den Standardwert "
              "zur\xfc" "ckgesetzt!");
    EXPECT_EQ(p.DDITimeoutEdit->text(), QStringLiteral("5"));
    Settle();
    EXPECT_EQ(fake_.ddi.dditimeout, 5);
    EXPECT_EQ(fake_.ddi.ddilength, 4);
}

}  // namespace
}  // namespace tavrix::admin::test
