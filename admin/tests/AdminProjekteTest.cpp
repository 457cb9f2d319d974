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
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>

#include <filesystem>
#include <fstream>

#include "AdminHarness.h"
#include "FakeService.h"
#include "TextLists.h"
#include "tavrix/platform/Registry.h"
#include "Txladen.h"
#include "numtypedlg.h"
#include "txProjektDlg.h"
#include "txprojekte.h"
#include "txServerArtwork.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;
using service::ProjektEinstellRec;

// The fixed ElementCount of 4 is where the "(4)" in the expected captions comes from, and active
// carries the entry type, 0 to 3. An entry made here for "a\b.trx" is thus shown as "a\b (4)": the
// extension goes and the count is added.
ProjektEinstellRec Entry(int type, const std::string& project, const std::string& comment = {}) {
    ProjektEinstellRec e;
    e.active = type;
    e.project = project;
    e.comment = comment;
    e.ElementCount = 4;
    return e;
}

// The number column has a different source per type: the number pattern for 0, the ID in brackets
// for 1, source and destination for 2, the watched folder for 3. For type 2 a missing end reads
// "0" and a trailing "+" marks broadcast, but only in the row that also names its ends. Type 1 has
// two pictures, 3 when cyclic and 4 when not.
TEST(ProjectRowTest, ColumnsAndImagesPerType) {
    struct Case {
        ProjektEinstellRec entry;
        QString caption, number;
        int image;
    };
    // The entry is taken by value and handed back changed, so each case starts from a fresh one
    // and no setting leaks into the next row of the table.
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

// Each entry type has a picture of its own in the first column, one of ours.
TEST(ProjectRowTest, EachEntryTypeShowsItsPicture) {
    App();
    // Creating a gRPC channel does not connect it, so a path without a service will do: the rows
    // come from SetTable and not from a call.
    static TServiceClient client(grpc::CreateChannel("unix:/nonexistent", grpc::InsecureChannelCredentials()));
    gui::ScriptedMessageSink sink;
    const runtime::TAnyLanguage main = gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt"));
    TProjekteForm form(client, sink, main, nullptr);
    ProjektEinstellRec cyclic = Entry(1, "c\\c.trx");
    cyclic.cyclic = true;
    const std::vector<ProjektEinstellRec> entries = {Entry(0, "a\\a.trx"), cyclic, Entry(1, "d\\d.trx"),
                                                     Entry(2, "e\\e.trx"), Entry(3, "f\\f.trx")};
    form.SetTable(entries, service::DDIRec{});
    ASSERT_EQ(form.ListView1->topLevelItemCount(), 5);
    std::vector<QImage> seen;
    for (int i = 0; i < 5; ++i) {
        const QTreeWidgetItem* item = form.ListView1->topLevelItem(i);
        // The form sorts its rows, so row i need not be entries[i]. The first column keeps the
        // index of the entry under Qt::UserRole, and the expected picture has to be looked up
        // through it.
        const int image = ProjectRow(entries[static_cast<size_t>(item->data(0, Qt::UserRole).toInt())]).image;
        SCOPED_TRACE(image);
        const QIcon icon = item->icon(0);
        ASSERT_FALSE(icon.isNull());
        // Two QImages of different pixel formats do not compare equal even when they look alike,
        // so both sides are brought to ARGB32 before they are compared.
        const QImage shown = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        EXPECT_EQ(shown, MakeEntryPicture(image).toImage().convertToFormat(QImage::Format_ARGB32));
        for (const QImage& other : seen) EXPECT_NE(shown, other);  // five different pictures
        seen.push_back(shown);
    }
    EXPECT_TRUE(MakeEntryPicture(1).isNull());  // the sort marks are the header's own
}

// A star counts only when it stands alone; next to digits or doubled it is odd, as are letters and
// blanks. Lists, ranges and an empty pattern pass. The dialog uses such a finding for a warning,
// not for a refusal, as OkRefusesWhatItCannotStore shows with "12*".
TEST(NumberPatternTest, OnlyWhatTheServiceUnderstands) {
    for (const char* plain : {"*", "100-199,205", "", "0301"}) EXPECT_TRUE(PlainNumberPattern(plain)) << plain;
    for (const char* odd : {"12*", "12a", "1 2", "**"}) EXPECT_FALSE(PlainNumberPattern(odd)) << odd;
}

// Drives the entry dialog by itself, with no service behind it: messages land in sink_ and the
// requested help pages in helped_. Members are built in the order they are declared, so sink_ and
// main_ must stay above dlg_, which receives both. helped_ comes after dlg_, so the help callback
// may run only once the constructor is through.
class ProjektDlgTest : public ::testing::Test {
protected:
    // The comma expression runs App() before the text list is read and before dlg_ is built,
    // because Qt allows no widget without an application object.
    ProjektDlgTest() : main_((App(), gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt")))),
                       dlg_(sink_, main_, [this](int id) { helped_.push_back(id); }) {}
    // A valid entry of the given type.
    void LoadValid(int type) {
        ProjektEinstellRec e;
        e.name = "demo\\demo";
        e.project = "demo\\demo.trx";
        e.active = type;
        // The folder watch is refused unless its folder exists and at least one watch option is
        // set. An existing folder and notifyname satisfy both, so the same entry is accepted for
        // type 3 too and a test can then spoil a single field.
        e.notifydir = fs::temp_directory_path().string();
        e.notifyname = true;
        dlg_.Load(e);
    }
    HookSink sink_;
    runtime::TAnyLanguage main_;
    TProjektDlg dlg_;
    std::vector<int> helped_;
};

TEST_F(ProjektDlgTest, DefaultsOfANewEntry) {
    dlg_.LoadDefaults(9);
    EXPECT_EQ(dlg_.ProjektIDEdit->text(), QStringLiteral("9"));
    EXPECT_EQ(dlg_.AnnehmenZeitEdit->text(), QStringLiteral("3"));
    EXPECT_EQ(dlg_.AuflegenEdit->text(), QStringLiteral("240"));
    EXPECT_EQ(dlg_.BeginnMaskEdit->text(), QStringLiteral("08:00"));
    EXPECT_EQ(dlg_.EndeMaskEdit->text(), QStringLiteral("18:00"));
    EXPECT_EQ(dlg_.ZyklusMaskEdit->text(), QStringLiteral("00:00"));
    EXPECT_EQ(dlg_.ZyklusEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg_.ZyklusComboBox->currentText(), QStringLiteral("Sek."));
    EXPECT_EQ(dlg_.InstanzenEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg_.ReserveEdit->text(), QStringLiteral("0"));
    EXPECT_EQ(dlg_.ControllerEdit->text(), QStringLiteral("1"));
    EXPECT_EQ(dlg_.ParamIntEdit->text(), QStringLiteral("0"));
    EXPECT_TRUE(dlg_.StdProtokollCheckBox->isChecked() && dlg_.CountCheckBox->isChecked() &&
                dlg_.TimeCheckBox->isChecked() && dlg_.NoProtRadio->isChecked());
    // Of the seven day boxes the first five start checked and the last two (d = 5 and 6) do not.
    for (size_t d = 0; d < 7; ++d) EXPECT_EQ(dlg_.DayChecks[d]->isChecked(), d < 5) << d;
    EXPECT_TRUE(dlg_.NotifyNameCheckBox->isChecked());
    EXPECT_FALSE(dlg_.NotifysizeCheckBox->isChecked() || dlg_.NotifyTimeCheckBox->isChecked() ||
                 dlg_.NotifySubdirCheckBox->isChecked());
    EXPECT_EQ(dlg_.AktionComboBox->currentIndex(), 0);
    // no project chosen yet
    EXPECT_EQ(dlg_.Validate(), std::vector<std::string>{"W\xe4hlen Sie ein Projekt aus !"});
}

// Changing the type only shows or hides pages and groups; it must not clear what was typed in
// them. The two values are therefore entered under type 0, and the loop then walks through types
// that hide them.
TEST_F(ProjektDlgTest, PartsShownByTypeAndHiddenValuesStored) {
    LoadValid(0);
    dlg_.ParamIntEdit->setText(QStringLiteral("42"));
    dlg_.ZeitCheckBox->setChecked(true);
    struct Case {
        int type;
        bool time, cycle, alert, params;
    };
    const Case cases[] = {{0, true, false, true, true}, {1, false, true, false, true},
                          {2, false, false, false, false}, {3, true, false, true, true}};
    for (const Case& c : cases) {
        dlg_.AktionComboBox->setCurrentIndex(c.type);
        dlg_.ApplyType();
        EXPECT_EQ(dlg_.PageControl1->isTabVisible(2), c.time) << c.type;
        EXPECT_EQ(dlg_.PageControl1->isTabVisible(4), c.cycle) << c.type;
        // The dialog is never shown in this test, so isVisible() would be false for any widget.
        // isHidden() tells whether the widget itself was hidden, which is what ApplyType decides.
        EXPECT_EQ(!dlg_.AlertGroupBox->isHidden(), c.alert) << c.type;
        EXPECT_EQ(!dlg_.DienstGroupBox->isHidden(), c.alert) << c.type;
        EXPECT_EQ(!dlg_.GroupBox11->isHidden(), c.params) << c.type;
        EXPECT_EQ(dlg_.Notebook1->currentIndex(), c.type);
    }
    // The loop ends on type 3, hence active 3. The time flag and the 42 were both hidden under
    // type 2 on the way and still reach the record.
    ProjektEinstellRec e;
    dlg_.Store(e);
    EXPECT_EQ(e.active, 3);
    EXPECT_EQ(e.paramint, 42);
    EXPECT_TRUE(e.time);
}

TEST_F(ProjektDlgTest, OkRefusesWhatItCannotStore) {
    struct Case {
        int type;
        std::function<void(TProjektDlg&)> change;
        std::string message;  // empty: accepted
    };
    // The expected texts are single-byte strings, in which \xdf is the sharp s. A hex escape
    // swallows as many hex digits as follow it, so a literal is split where the next letter is one
    // of a to f, as in "\xdc" "berwachungs".
    const std::vector<Case> cases = {
        {0, [](TProjektDlg&) {}, ""},
        {3, [](TProjektDlg& d) { d.NotifyNameCheckBox->setChecked(false); d.NotifySubdirCheckBox->setChecked(true); },
         "Es mu\xdf mindestens eine der \xdc" "berwachungs-Optionen selektiert sein!"},
        {3, [](TProjektDlg& d) { d.NotifyDirEdit->setText(QStringLiteral("/nicht/da")); },
         "Das ausgew\xe4hlte zu \xfc" "berwachende Verzeichnis existiert nicht!"},
        {1, [](TProjektDlg& d) { d.ProjektIDEdit->setText(QStringLiteral("12a")); },
         "Die Projekt-ID mu\xdf eine Zahl sein !"},
        {0, [](TProjektDlg& d) { d.AuflegenEdit->setText(QStringLiteral("1x")); },
         "Das Feld \"Auflegen nach soviel Sekunden ohne Eingabe\" enth\xe4lt keine g\xfcltige Zahl."},
        {0, [](TProjektDlg& d) { d.EndeMaskEdit->setText(QStringLiteral("25:00")); },
         "Das Feld \"Uhr bis\" enth\xe4lt keine g\xfcltige Uhrzeit."},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        LoadValid(cases[i].type);
        cases[i].change(dlg_);
        // The same dialog serves all rounds, and the first one is accepted. Without this reset its
        // result would still read Accepted after a click that was refused.
        dlg_.setResult(QDialog::Rejected);
        // The sink keeps the messages of earlier rounds, so a round is judged by how far the count
        // grows: not at all when accepted, by exactly one when refused.
        const size_t shown = sink_.shown().size();
        dlg_.Button3->click();
        if (cases[i].message.empty()) {
            EXPECT_EQ(dlg_.result(), QDialog::Accepted);
            EXPECT_EQ(sink_.shown().size(), shown);
        } else {
            EXPECT_NE(dlg_.result(), QDialog::Accepted);
            ASSERT_EQ(sink_.shown().size(), shown + 1);
            EXPECT_EQ(sink_.shown().back().text, cases[i].message);
        }
    }
    // an odd pattern only warns
    LoadValid(0);
    dlg_.RufnummerEdit->setText(QStringLiteral("12*"));
    dlg_.Button3->click();
    // The last round of the loop left the result at Rejected, so Accepted can only come from this
    // click.
    EXPECT_EQ(dlg_.result(), QDialog::Accepted);
    EXPECT_EQ(sink_.shown().back().text, "Die Rufnummer enh\xe4lt vermutlich nicht erlaubt Sonderzeichen!");
}

TEST_F(ProjektDlgTest, FieldsRoundTripAndHelpByPage) {
    ProjektEinstellRec e;
    e.name = "x";
    // Times of day are fractions of a day: 8.0 / 24 is 08:00 and 18.0 / 24 is 18:00. They pass
    // through text fields and must come back as the same doubles, since the records are compared
    // whole.
    e.starttime = 8.0 / 24;
    e.endtime = 18.0 / 24;
    e.notifysize = true;
    e.notifysubdir = true;
    e.protocol = false;
    e.tempprotocol = true;
    // 0x41 sets bits 0 and 6, the two ends of a seven-day mask, so a mask that is shifted or cut
    // short on its way through the boxes does not come back equal.
    e.days = 0x41;
    dlg_.Load(e);
    // Store writes into an existing record. Starting from a copy of e lets the comparison also
    // catch a field that Store changes although the dialog has no control for it.
    ProjektEinstellRec out = e;
    dlg_.Store(out);
    EXPECT_EQ(out, e);
    dlg_.NotifyTimeCheckBox->setChecked(true);
    dlg_.FullProtRadio->setChecked(true);
    dlg_.Store(out);
    EXPECT_TRUE(out.notifytime && out.notifysize && out.notifysubdir && !out.notifyname);
    // The log choice is a group of radio buttons spread over two flags: picking the full log sets
    // protocol and must clear tempprotocol, which the loaded entry had set.
    EXPECT_TRUE(out.protocol && !out.tempprotocol);
    for (int page = 0; page < 6; ++page) {
        dlg_.PageControl1->setCurrentIndex(page);
        dlg_.Button5->click();
    }
    // The help number follows the current page but is not the page index plus a constant: page 0
    // gives 1002, while pages 1 to 5 give 1007 to 1011.
    EXPECT_EQ(helped_, (std::vector<int>{1002, 1007, 1008, 1009, 1010, 1011}));
}

TEST_F(ProjektDlgTest, ProjectChooserNumberTypeAndWatchedFolder) {
    // The process ID in the folder name keeps test processes that run at the same time out of each
    // other's files.
    const fs::path root = fs::temp_directory_path() / ("tavrix-chooser-" + std::to_string(::getpid()));
    for (const char* f : {"demo/misc", "other"}) fs::create_directories(root / f);
    std::ofstream(root / "demo" / "demo.trx") << "x";
    std::ofstream(root / "other" / "other.trx") << "x";
    dlg_.VoiceDir = root.string() + "/";
    dlg_.NumTypeHelp = [this](int id) { helped_.push_back(id); };
    gui::ScriptedFileChooser chooser;
    dlg_.Chooser = &chooser;
    dlg_.LoadDefaults(1);

    // The chooser lists the service's data folder; OK hands back its choice, Cancel nothing.
    std::vector<std::string> inputs;
    QString pick = QStringLiteral("demo");
    bool ok = true;
    // Run takes the place of opening a child dialog modally: it gets the dialog, operates it and
    // returns its result, so nothing waits for a user. The cast to a reference throws if a dialog
    // of another kind arrives.
    dlg_.Run = [&](QDialog& d) {
        auto& laden = dynamic_cast<gui::TLadenDlg&>(d);
        // Noted before anything is picked, so it shows what the dialog handed over: no project the
        // first time, "demo\demo.trx" the second. The cancelled second round must leave that
        // project in place.
        inputs.push_back(laden.Folder.toStdString() + "|" + laden.ProjectFile);
        EXPECT_TRUE(laden.Load());
        EXPECT_EQ(laden.TreeView1->topLevelItemCount(), 2);
        for (int i = 0; i < laden.TreeView1->topLevelItemCount(); ++i)
            if (laden.TreeView1->topLevelItem(i)->text(0) == pick)
                laden.TreeView1->setCurrentItem(laden.TreeView1->topLevelItem(i)->child(0));
        (ok ? laden.Button2 : laden.Button3)->click();
        return laden.result();
    };
    dlg_.Button1->click();
    EXPECT_EQ(dlg_.ProjektLabel->text(), QStringLiteral("demo\\demo"));
    EXPECT_EQ(dlg_.ProjectFile, "demo\\demo.trx");
    EXPECT_TRUE(dlg_.Validate().empty());
    pick = QStringLiteral("other");
    ok = false;
    dlg_.Button1->click();
    EXPECT_EQ(dlg_.ProjektLabel->text(), QStringLiteral("demo\\demo"));
    EXPECT_EQ(dlg_.ProjectFile, "demo\\demo.trx");
    EXPECT_EQ(inputs, (std::vector<std::string>{dlg_.VoiceDir + "|", dlg_.VoiceDir + "|demo\\demo.trx"}));
    ProjektEinstellRec stored;
    dlg_.Store(stored);
    EXPECT_EQ(stored.project, "demo\\demo.trx");
    EXPECT_EQ(stored.name, "demo\\demo");

    // The number type of the entry's number: own values chosen, then a cancelled change.
    std::vector<int32_t> shown;
    // The first round starts from 0 and is confirmed, so the second must open with 0x80000102, the
    // value the first one produced. The second is cancelled and may not change what Store writes.
    dlg_.Run = [&](QDialog& d) {
        auto& form = dynamic_cast<gui::TNumTypeForm&>(d);
        shown.push_back(form.NumberType);
        form.Button5->click();
        form.CheckBox1->click();
        form.ComboBox1->setCurrentIndex(2);
        form.ComboBox2->setCurrentIndex(1);
        (ok ? form.Button3 : form.Button4)->click();
        return form.result();
    };
    ok = true;
    dlg_.SpeedButton3->click();
    ok = false;
    dlg_.SpeedButton3->click();
    EXPECT_EQ(shown, (std::vector<int32_t>{0, static_cast<int32_t>(0x80000102u)}));
    dlg_.Store(stored);
    // The value has its top bit set and is negative as an int32_t, so it is compared as unsigned
    // with the hex constant.
    EXPECT_EQ(static_cast<uint32_t>(stored.nt_called), 0x80000102u);
    EXPECT_EQ(helped_, (std::vector<int>{4010, 4010}));

    // The watched folder: the chooser starts at the typed folder; a long choice is kept whole.
    dlg_.NotifyDirEdit->setText(QStringLiteral("/srv"));
    // This folder is never created. Taking a choice over and storing it do not depend on its
    // existence; that is looked at when OK is pressed, which this test does not do.
    const QString chosen = QString::fromStdString(root.string()) + QStringLiteral("/ein/recht/langer/ordner/name");
    chooser.Answer(chosen);
    dlg_.SpeedButton4->click();
    // An empty answer is a cancelled chooser: the request is counted, but the field keeps the
    // folder chosen before.
    chooser.Answer(std::nullopt);
    dlg_.SpeedButton4->click();
    ASSERT_EQ(chooser.requests().size(), 2u);
    EXPECT_EQ(chooser.requests()[0].kind, gui::ChooserKind::Folder);
    EXPECT_EQ(chooser.requests()[0].initial, QStringLiteral("/srv"));
    EXPECT_EQ(dlg_.NotifyDirEdit->text(), chosen);
    dlg_.Store(stored);
    EXPECT_EQ(stored.notifydir, chosen.toStdString());
    std::error_code ec;
    fs::remove_all(root, ec);
}

// Runs the administration form against an in-process fake service. The three entries are stored in
// the reverse of their order by name, so the row on screen and the index in the service differ:
// row 0 is entry 2, row 1 is entry 1 and row 2 is entry 0. The tests rely on that to tell the two
// apart.
class AdminProjekteTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        // mkdtemp replaces the X characters inside the string it is given, so it needs the
        // writable buffer of tmpl and not a temporary or a constant.
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
        // The reset follows the variables that name this test's registry files. TearDown resets
        // once more before it deletes the folder those files are in.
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
        // The form goes first, while its service is still there to talk to; the server follows,
        // and the folder is deleted last.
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
        // Without an editor the form keeps its own dialog, which a test can then answer through
        // h_.onDialog. A given editor replaces the dialog, and the buttons are updated to match.
        if (editor) {
            F().Projekte->editor = std::move(editor);
            F().Projekte->UpdateButtons();
        }
        bool loaded = false;
        QObject::connect(F().Projekte, &TProjekteForm::Loaded, [&] { loaded = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
        return *F().Projekte;
    }
    // Calls to the service are queued and answered later. This waits until those queued so far are
    // through, so that a test can then look at what the fake received, or be sure that nothing was
    // sent.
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
    // The row is the position on screen under the current sort order, not the index in Entries.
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
    // The first sort by a column is ascending, and repeating it flips the direction each time.
    // Column 1 below starts ascending again, although column 2 was sorted last.
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"drei", "eins", "zwei"}));
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"zwei", "eins", "drei"}));
    p.SortBy(2);
    EXPECT_EQ(Column(p, 2), (QStringList{"drei", "eins", "zwei"}));
    p.SortBy(1);
    // The column sorts as text: the empty folder of c\datei, then "200", then "[7]", as the
    // bracket comes after the digits. Row 2 is therefore b\aktiv, the only type 1 entry, and the
    // start button shows for it alone.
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
    // The fake's fields are shared with the thread that serves the calls, so tests read and change
    // them under its lock. A negative start result is an error, and its number appears in the
    // message.
    fake_.Locked([&] { fake_.started = -7; });
    p.StartButtonClick();
    Settle();
    EXPECT_EQ(h_.Texts().back(), "Projekt konnte nicht gestartet werden: -7");
    Select(p, 2);  // the last row
    p.LoeschenBtnClick();
    EXPECT_EQ(h_.Texts().back(), "Projekt entfernen:\"c\\datei\"");
    EXPECT_EQ(Column(p, 0), (QStringList{"a\\ruf (4)", "b\\aktiv (4)"}));
    // Removing the last row moves the selection to the new last row, which is why the next two
    // removals need no Select.
    EXPECT_EQ(p.ListView1->currentItem(), p.ListView1->topLevelItem(1));
    h_.sink.Answer(gui::MsgResult::Yes);
    p.LoeschenBtnClick();
    h_.sink.Answer(gui::MsgResult::Yes);
    p.LoeschenBtnClick();
    Settle();
    EXPECT_EQ(p.ListView1->topLevelItemCount(), 0);
    EXPECT_FALSE(p.StartButton->isVisibleTo(&p));
    // The service is told the index in its own list, not the row. From c, b, a the index 0 goes
    // first; b, shown in row 1, has then become index 0, and after it so has a. Sending rows would
    // have given 2, 1, 0.
    EXPECT_EQ(fake_.Locked([&] { return fake_.removed; }), (std::vector<int>{0, 0, 0}));
    EXPECT_TRUE(fake_.Locked([&] { return fake_.projects.empty(); }));
}

TEST_F(AdminProjekteTest, EditingThroughTheDialog) {
    // The entry is prepared before the form opens, because the form loads its table from the
    // service then. The packed bytes are kept to compare the whole record later.
    const std::string before = fake_.Locked([&] {
        fake_.projects[1].cycle_starttime = 45000.5;  // a due point with a date
        fake_.projects[1].starttime = 8.0 / 24;
        fake_.projects[1].endtime = 18.0 / 24;
        fake_.projects[1].name = "b\\aktiv";
        return Packed(fake_.projects[1]);
    });
    TProjekteForm& p = Open();
    int step = 0;
    // The first dialog is confirmed untouched. The second gets a bad number, so OK is refused and
    // the dialog stays open; Button4 then cancels it.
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
    // The count is still the one from the first edit: a refused and cancelled dialog sends
    // nothing.
    EXPECT_EQ(fake_.Count("Bearbeite_Projekt"), 1);
    EXPECT_NE(h_.Texts().back().find("Auflegen nach soviel Sekunden"), std::string::npos);
}

TEST_F(AdminProjekteTest, AtMostThreeHundredEntries) {
    // The service reports 320 entries and the form takes 300 of them, so the table counts as full
    // from the start.
    fake_.Locked([&] { fake_.reportedProjects = 320; });
    TProjekteForm& p = Open([](ProjektEinstellRec&, int) {
        ADD_FAILURE() << "no dialog with a full table";
        return false;
    });
    EXPECT_EQ(p.ListView1->topLevelItemCount(), 300);
    EXPECT_FALSE(p.Button2->isEnabled());
    // With nothing selected, a double click asks for a new entry. In a full table that must end in
    // the message, before the editor is called.
    p.ListView1->clearSelection();
    p.ListDoubleClicked();
    EXPECT_EQ(h_.Texts().back(), "Maximale Anzahl von Tavrix verwaltbarer Projekte:  300");
}

TEST_F(AdminProjekteTest, NewEntryWithATakenIdAndAFailedLoad) {
    // 7 is already the ID of b\aktiv, so both new entries below run into the question about a
    // taken ID.
    int typed = 7;
    TProjekteForm& p = Open([&](ProjektEinstellRec& e, int index) {
        EXPECT_EQ(index, -1);
        e = Entry(1, "d\\neu.trx");
        e.active_id = typed;
        return true;
    });
    fake_.Locked([&] { fake_.handback = 3; });
    h_.sink.Answer(gui::MsgResult::Yes);
    p.NeuBtnClick();
    // The editor's entry has a count of 4. The 12 arrives only with the service's answer, so this
    // caption shows that the answer has been taken in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return Column(p, 0).contains(QStringLiteral("d\\neu (12)")); }, 10000));
    const auto texts = h_.Texts();
    ASSERT_GE(texts.size(), 2u);
    EXPECT_EQ(texts[texts.size() - 2],
              "Die ausgew\xe4hlte Projekt-ID wird bereits verwendet.  Neu zugewiesene nutzen? [1]");
    EXPECT_EQ(texts.back(), "Tavrix-Service konnte das neue Projekt nicht anlegen: \nDatei nicht gefunden");
    ASSERT_EQ(p.Entries.size(), 4u);
    // Yes takes the offered ID, the lowest free one here: 0 and 7 are in use, so it is 1. The
    // entry stays in the table even though the service could not load its project.
    EXPECT_EQ(p.Entries[3].active_id, 1);  // 0 is every other entry's id
    EXPECT_TRUE(Column(p, 0).contains(QStringLiteral("d\\neu (12)")));

    h_.sink.Answer(gui::MsgResult::No);
    fake_.Locked([&] { fake_.handback = 0; });
    p.NeuBtnClick();
    // The caption would not do as a sign here, since the entry added before already reads "d\neu
    // (12)". The wait is for the fifth entry to get its count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return p.Entries.size() == 5 && p.Entries[4].ElementCount == 12; }, 10000));
    const auto projects = fake_.Locked([&] { return fake_.projects; });
    ASSERT_EQ(projects.size(), 5u);
    EXPECT_EQ(projects[4].active_id, 7);  // the service holds both
}

TEST_F(AdminProjekteTest, DirectDialInTimeoutAndBadNumbers) {
    TProjekteForm& p = Open();
    p.DDITimeoutEdit->setText(QStringLiteral("x"));
    const size_t shown = h_.sink.shown().size();
    p.Button1->click();
    ASSERT_EQ(h_.sink.shown().size(), shown + 1);
    EXPECT_NE(h_.Texts().back().find("Timeout (Sek.)"), std::string::npos);
    Settle();
    // Text that is no number is refused before anything is sent. A number below 1, as tried next,
    // is instead replaced by 5 with a notice, and the record is sent with the corrected value.
    EXPECT_EQ(fake_.Sent().count("DDIRec"), 0u);

    p.DDITimeoutEdit->setText(QStringLiteral("0"));
    p.Button3->click();
    ASSERT_EQ(h_.sink.shown().size(), shown + 2);
    EXPECT_EQ(h_.Texts().back(),
              "Der Timeout f\xfcr DDI wurde kleiner als Eins konfiguriert und daher auf den Standardwert "
              "zur\xfc" "ckgesetzt!");
    EXPECT_EQ(p.DDITimeoutEdit->text(), QStringLiteral("5"));
    Settle();
    const service::DDIRec ddi = fake_.Locked([&] { return fake_.ddi; });
    EXPECT_EQ(ddi.dditimeout, 5);
    EXPECT_EQ(ddi.ddilength, 4);
}

}  // namespace
}  // namespace tavrix::admin::test

namespace tavrix::admin::test {
namespace {

TEST_F(ProjektDlgTest, ExtendedLogShownAndDeleted) {
    const fs::path root = fs::temp_directory_path() / ("tavrix-extlog-" + std::to_string(::getpid()));
    fs::create_directories(root / "demo" / "misc");
    std::vector<std::vector<std::string>> launched;
    QStringList opened;
    std::string editor = "/usr/bin/mousepad";
    dlg_.VoiceDir = root.string() + "/";
    // The editor's name is delivered through a callback. Calling it at once lets the test check
    // the launch right after the click, and the captured variable lets later steps change the
    // name.
    dlg_.FetchEditor = [&](std::function<void(const std::string&)> done) { done(editor); };
    dlg_.Launch = [&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return gui::LaunchResult{};
    };
    dlg_.OpenDocument = [&](const QString& file) { opened << file; };

    LoadValid(0);  // project "demo\demo.trx"
    const std::string log = (root / "demo" / "misc" / "extprot.txt").string();
    dlg_.DateiBtn->click();
    ASSERT_EQ(launched.size(), 1u);
    EXPECT_EQ(launched[0], (std::vector<std::string>{editor, log}));
    // The log lies in the project's misc folder, here demo/misc. Without a project that part drops
    // out and the path is misc directly below VoiceDir.
    dlg_.LoadDefaults(0);  // no project yet
    dlg_.DateiBtn->click();
    EXPECT_EQ(launched.back()[1], (root / "misc" / "extprot.txt").string());
    // In remote mode the file goes to OpenDocument and the local editor is not started, so the
    // launch count stays at 2.
    dlg_.Remote = true;
    dlg_.DateiBtn->click();
    EXPECT_EQ(launched.size(), 2u);
    EXPECT_EQ(opened, QStringList{QString::fromStdString((root / "misc" / "extprot.txt").string())});
    editor.clear();
    dlg_.Remote = false;
    dlg_.DateiBtn->click();
    EXPECT_EQ(launched.size(), 2u);
    // An editor that does not start is told, naming it.
    editor = "/nonexistent/editor";
    dlg_.Launch = [&](const std::vector<std::string>& argv) {
        launched.push_back(argv);
        return gui::LaunchResult{.pid = -1, .error = "No such file or directory", .errnum = ENOENT};
    };
    const size_t boxes = sink_.shown().size();
    dlg_.DateiBtn->click();
    ASSERT_EQ(sink_.shown().size(), boxes + 1);
    EXPECT_NE(sink_.shown().back().text.find("/nonexistent/editor"), std::string::npos) << sink_.shown().back().text;

    // LoadDefaults had dropped the project. It must be loaded again, or the deletion would look
    // for a different path than the one in log.
    LoadValid(0);
    std::ofstream(log) << "x";
    sink_.Answer(gui::MsgResult::Yes);
    dlg_.BitBtn1->click();
    EXPECT_EQ(sink_.shown().back().text, "Protokoll-Datei wirklich l\xf6schen ?");
    EXPECT_FALSE(fs::exists(log));
    sink_.Answer(gui::MsgResult::Yes);
    dlg_.BitBtn1->click();  // a missing file is no error
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace tavrix::admin::test

namespace tavrix::admin::test {
namespace {

// Notes the calls in place of playing anything. The log is a vector of the test's own, because the
// dialog takes ownership of this object.
class RecordingSound : public platform::SignalSound {
public:
    explicit RecordingSound(std::vector<std::string>& log) : log_(log) {}
    platform::Status play(const std::string& file) override {
        log_.push_back("play " + file);
        return {};
    }
    void stop() override { log_.push_back("stop"); }

private:
    std::vector<std::string>& log_;
};

TEST_F(ProjektDlgTest, SignalWavesListedTakenAndPlayed) {
    const fs::path root = fs::temp_directory_path() / ("tavrix-waves-" + std::to_string(::getpid()));
    fs::create_directories(root / "wav");
    std::ofstream(root / "wav" / "RING.WAV") << "r";
    std::ofstream(root / "wav" / "note.txt") << "n";
    std::ofstream(root / "gong.wav") << "g";
    gui::ScriptedFileChooser chooser;
    chooser.Answer(QString::fromStdString((root / "gong.wav").string()));
    std::vector<std::string> sounds;
    dlg_.WaveDir = (root / "wav").string() + "/";
    dlg_.Chooser = &chooser;
    dlg_.Sound = std::make_unique<RecordingSound>(sounds);
    LoadValid(0);
    dlg_.FillWaves();
    // Of the two files only RING.WAV is listed: the extension is matched without regard to case,
    // and the name is shown without it.
    ASSERT_EQ(dlg_.WaveComboBox->count(), 1);
    EXPECT_EQ(dlg_.WaveComboBox->itemText(0), QStringLiteral("RING"));
    // A wave chosen from elsewhere is copied into WaveDir, added to the list and selected. The
    // entry then stores the bare name "gong", and playing puts the folder and ".wav" back around
    // it.
    dlg_.SpeedButton2->click();
    EXPECT_TRUE(fs::exists(root / "wav" / "gong.wav"));
    EXPECT_EQ(dlg_.WaveComboBox->count(), 2);
    EXPECT_EQ(dlg_.WaveComboBox->currentText(), QStringLiteral("gong"));
    ProjektEinstellRec e;
    dlg_.Store(e);
    EXPECT_EQ(e.signalwave, "gong");
    dlg_.SpeedButton1->click();
    EXPECT_EQ(sounds, (std::vector<std::string>{"stop", "play " + dlg_.WaveDir + "gong.wav"}));
    // Hiding has an effect only on a shown widget, so the dialog is shown first. The last sound
    // noted before was a play, so a "stop" at the end comes from closing the dialog.
    dlg_.show();
    dlg_.hide();
    EXPECT_EQ(sounds.back(), "stop");
    std::error_code ec;
    fs::remove_all(root, ec);
}

}  // namespace
}  // namespace tavrix::admin::test

namespace tavrix::admin::test {
namespace {

TEST_F(ProjektDlgTest, RemoteFolderWatchOnlyWarnsAboutTheFolder) {
    LoadValid(3);
    dlg_.Remote = true;
    dlg_.NotifyDirEdit->setText(QStringLiteral("/nur/auf/dem/dienstrechner"));
    // The watched folder belongs to the service's computer, so in remote mode its absence here
    // proves nothing: the message appears, but the entry is accepted. Locally the same folder is a
    // refusal.
    dlg_.Button3->click();
    EXPECT_EQ(dlg_.result(), QDialog::Accepted);
    ASSERT_EQ(sink_.shown().size(), 1u);
    EXPECT_EQ(sink_.shown().back().text, "Das ausgew\xe4hlte zu \xfc" "berwachende Verzeichnis existiert nicht!");
    dlg_.NotifyNameCheckBox->setChecked(false);  // no option stays a refusal
    // The accepted click above left its result behind; it has to be cleared for the refusal to
    // show.
    dlg_.setResult(QDialog::Rejected);
    dlg_.Button3->click();
    EXPECT_NE(dlg_.result(), QDialog::Accepted);
}

}  // namespace
}  // namespace tavrix::admin::test
