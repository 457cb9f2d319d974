// The call log settings and the log viewer: the evaluation rules, the viewer over fixture files
// and the settings through the main window.
#include <gtest/gtest.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>

#include <filesystem>
#include <fstream>

#include "AdminHarness.h"
#include "FakeService.h"
#include "TextLists.h"
#include "Txprotan.h"
#include "tavrix/platform/Registry.h"
#include "txprots.h"
#include "txServiceClient.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;

// Builds one log record of seven fields split by semicolons. The evaluation expectations below
// depend on the project being the third field and the duration the sixth.
std::string Line(const std::string& project, const std::string& duration) {
    return "0301;100;" + project + ";15.03.04;10:00:00;" + duration + ";ok\r\n";
}

TEST(LogRulesTest, EvaluationSumsPerProjectIgnoringCase) {
    // Demo and demo add up to 00:59:30 + 00:01:00 = 1:00:30 over two calls, under the spelling met
    // first. Faxabruf's 23:00:00 + 04:05:00 must give 27:05:00, so the hours run on past 24
    // instead of wrapping into days.
    const std::string text = Line("Demo", "00:59:30") + Line("demo", "00:01:00") + "nur;zwei\r\n" +
                             Line("Faxabruf", "23:00:00") + Line("Faxabruf", "04:05:00") + Line("Demo", "kaputt");
    const tLogEvaluation r = EvaluateLog(text);
    ASSERT_EQ(r.projects.size(), 2u);
    EXPECT_EQ(r.projects[0].name, "Demo");
    EXPECT_EQ(r.projects[0].calls, 2);
    EXPECT_EQ(FormatOnlineTime(r.projects[0].online), "1:00:30");
    EXPECT_EQ(FormatOnlineTime(r.projects[1].online), "27:05:00");
    // Only the line with the duration "kaputt" counts as left out. "nur;zwei" has too few fields
    // to hold a duration and is passed over without being counted, and neither line adds to a
    // project's calls.
    EXPECT_EQ(r.leftOut, 1);
    // a duration at the end of a line without a text field
    EXPECT_EQ(EvaluateLog("a;b;p;d;t;00:00:07").projects.at(0).online * 86400, 7);
}

TEST(LogRulesTest, TitlesAndFormats) {
    // The comma operator runs App() first and discards its result, so the application is set up
    // before the text list is loaded from the Qt resource.
    const runtime::TAnyLanguage texts = (App(), gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/protan.txt")));
    // The digits in the file name run from year to day and the title turns them round: 0403 is
    // year 04, month 03, and becomes 03.04. For a week, 0412 becomes 12/04.
    EXPECT_EQ(LogTitle("SPM0403.log", texts), "Monat 03.04");
    EXPECT_EQ(LogTitle("SPW0412.log", texts), "Woche 12/04");
    EXPECT_EQ(LogTitle("SPNR7.LOG", texts), "Nummer 7");
    EXPECT_EQ(LogTitle("SP040315.log", texts), "15.03.04");
    EXPECT_EQ(LogFormatText(true, 0), QStringLiteral("SP<yymmdd>.log"));
    EXPECT_EQ(LogFormatText(true, 1), QStringLiteral("SPW<yyww>.log"));
    EXPECT_EQ(LogFormatText(true, 2), QStringLiteral("SPM<yymm>.log"));
    EXPECT_EQ(LogFormatText(true, 3), QStringLiteral("SPNR<n>.LOG"));
    // With false as the first argument the period index no longer matters: 0 gives the numbered
    // name here, but the daily one above.
    EXPECT_EQ(LogFormatText(false, 0), QStringLiteral("SPNR<n>.LOG"));
}

class LogViewerTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // mkdtemp overwrites the X characters in place, so the template has to be a writable
        // string of its own.
        std::string tmpl = (fs::temp_directory_path() / "tavrix-log-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The temporary stream is closed at the end of the statement, so the text is on disk before a
    // dialog reads it.
    void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ + "/" + name) << text; }
    // Looks the row up by file name, so the tests don't depend on the order in which the dialog
    // lists the files.
    int Row(TProtAnzeigenDlg& dlg, const QString& name) {
        return dlg.ListBox1->row(dlg.ListBox1->findItems(name, Qt::MatchExactly).value(0));
    }
    // A cell without an item and a cell with empty text both read as an empty string, so the
    // checks for blank cells accept either.
    QString Cell(TProtAnzeigenDlg& dlg, int r, int c) {
        const QTableWidgetItem* item = dlg.StringGrid1->item(r, c);
        return item ? item->text() : QString();
    }
    std::string dir_;
    HookSink sink_;
};

TEST_F(LogViewerTest, GridRowsTotalsAndTitles) {
    std::string many;
    for (int i = 0; i < 25; ++i) many += Line("P" + std::to_string(i), "00:00:10");
    Write("SPNR7.LOG", many);
    Write("SPM0403.log", Line("a", "00:59:30") + Line("A", "00:01:00") + Line("b", "01:00:00") + Line("c", "x"));
    // This name doesn't fit the log patterns and must stay out of the list, which is why the count
    // below is 2.
    Write("notes.txt", "");
    TProtAnzeigenDlg dlg(QString::fromStdString(dir_), sink_, "Warnung", {});
    EXPECT_EQ(dlg.ListBox1->count(), 2);
    EXPECT_EQ(Cell(dlg, 0, 0), QStringLiteral("Projekt"));

    dlg.Evaluate(Row(dlg, QStringLiteral("SPNR7.LOG")));
    EXPECT_EQ(dlg.GroupBox2->title(), QStringLiteral("Nummer 7"));
    // One heading row, 25 projects, one blank row and the total make 28 rows, with the total in
    // row 27.
    EXPECT_EQ(dlg.StringGrid1->rowCount(), 28);
    EXPECT_EQ(Cell(dlg, 27, 0), QStringLiteral("gesamt"));
    EXPECT_EQ(Cell(dlg, 27, 1), QStringLiteral("25"));
    EXPECT_TRUE(sink_.shown().empty());

    dlg.Evaluate(Row(dlg, QStringLiteral("SPM0403.log")));
    EXPECT_EQ(dlg.GroupBox2->title(), QStringLiteral("Monat 03.04"));
    // This file needs only five rows, but the grid doesn't shrink below 20. Rows 5 to 19 held
    // projects of the earlier file and must now be blank.
    EXPECT_EQ(dlg.StringGrid1->rowCount(), 20);
    EXPECT_EQ(Cell(dlg, 1, 0), QStringLiteral("a"));
    EXPECT_EQ(Cell(dlg, 1, 1), QStringLiteral("2"));
    EXPECT_EQ(Cell(dlg, 1, 2), QStringLiteral("1:00:30"));
    EXPECT_EQ(Cell(dlg, 3, 0), QString());
    EXPECT_EQ(Cell(dlg, 4, 0), QStringLiteral("gesamt"));
    EXPECT_EQ(Cell(dlg, 4, 1), QStringLiteral("3"));  // the earlier file's totals are gone
    EXPECT_EQ(Cell(dlg, 4, 2), QStringLiteral("2:00:30"));
    for (int r = 5; r < 20; ++r) EXPECT_EQ(Cell(dlg, r, 0), QString()) << r;
    ASSERT_EQ(sink_.shown().size(), 1u);
    // The message is expected in a single-byte encoding, where \xfc and \xe4 are the two umlauts.
    EXPECT_EQ(sink_.shown().back().text, "Zeilen ohne g\xfcltige Dauer wurden nicht mitgez\xe4hlt: 1");
}

// The grid's rows are 16 pixels and take most of the window: a usual file's totals show at once.
TEST_F(LogViewerTest, TheTotalRowShowsWithoutScrolling) {
    std::string day;
    for (int i = 0; i < 8; ++i) day += Line("P" + std::to_string(i), "00:01:00");
    Write("SP260315.log", day);
    TProtAnzeigenDlg dlg(QString::fromStdString(dir_), sink_, "Warnung", {});
    dlg.show();
    // The row positions measured below depend on the layout, which is settled only once the window
    // is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    dlg.Evaluate(0);
    for (int r = 0; r < dlg.StringGrid1->rowCount(); ++r) EXPECT_EQ(dlg.StringGrid1->rowHeight(r), 16) << r;
    // Heading in row 0, eight projects in rows 1 to 8, a blank row 9, then the total in row 10.
    ASSERT_EQ(Cell(dlg, 10, 0), QStringLiteral("gesamt"));
    // visualItemRect is in viewport coordinates, so lying inside the viewport's rectangle means
    // the whole row is visible without scrolling.
    const QRect total = dlg.StringGrid1->visualItemRect(dlg.StringGrid1->item(10, 0));
    EXPECT_TRUE(dlg.StringGrid1->viewport()->rect().contains(total)) << total.y();
    EXPECT_GT(dlg.GroupBox2->height(), 2 * dlg.ListBox1->height());
}

// The folder as the service holds it is opened below the data folder when it is not absolute.
TEST_F(LogViewerTest, ARelativeOrStoredFolderLiesBelowTheDataFolder) {
    const std::string voice = dir_ + "/data/";
    fs::create_directories(voice + "commisc");
    fs::create_directories(voice + "Kunde/logs");
    fs::create_directories(dir_ + "/laufwerk/logs");
    ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
    // Drops the current registry instance after the variable is set, so that the drive entry below
    // goes to this test's own database.
    platform::Registry::reset();
    ASSERT_TRUE(platform::Registry::instance()
                    .setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives", "L",
                               dir_ + "/laufwerk")
                    .ok());
    // A drive letter is replaced by its entry under Drives, a relative name is looked up below the
    // data folder whatever its case, and absolute or empty input comes back unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"L:\\logs", dir_ + "/laufwerk/logs"},
        {"commisc", voice + "commisc"},
        {"COMMISC", voice + "commisc"},  // the service finds it whatever the case
        {"kunde\\logs", voice + "Kunde/logs"},
        {"/var/log/tavrix", "/var/log/tavrix"},
        {"", ""},
    };
    for (const auto& [given, opened] : cases) {
        EXPECT_EQ(LogFolder(QString::fromStdString(given), QString::fromStdString(voice)).toStdString(), opened)
            << given;
    }
    EXPECT_EQ(LogFolder(QStringLiteral("commisc"), QString()), QStringLiteral("commisc"));  // no data folder yet
    platform::Registry::reset();
}

// What the service answers, or a typed remote folder, as a folder of this computer.
TEST(DataFolderTest, SeparatorsMappedAndTheLastOneAdded) {
    // Backslashes become slashes and exactly one ends the result. Empty input stays empty, since
    // adding a slash would turn it into the root folder.
    const std::pair<std::string, std::string> cases[] = {
        {"/x/data", "/x/data/"},
        {"/x/data/", "/x/data/"},
        {"/x/data\\", "/x/data/"},
        {"\\mnt\\voice1\\tavrix", "/mnt/voice1/tavrix/"},
        {"", ""},
    };
    for (const auto& [given, folder] : cases) EXPECT_EQ(DataFolder(given), folder) << given;
}

class AdminLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
        // The registry is reset after the variables point into the temporary folder and before the
        // server and the form start.
        platform::Registry::reset();
        server_ = std::make_unique<FakeServer>(fake_, dir_);
        ASSERT_TRUE(h_.Connect());
    }
    void TearDown() override {
        // The form goes before the server it is connected to, and the folder is deleted last, once
        // the registry instance is gone too.
        h_.form.reset();
        server_.reset();
        platform::Registry::reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string dir_;
    FakeService fake_;
    std::unique_ptr<FakeServer> server_;
    Harness h_;
};

TEST_F(AdminLogTest, SettingsRoundTripAndChanges) {
    // The hook drives the dialog in place of a user and hands back its result. It must be set
    // before the action is triggered.
    h_.onDialog = [](QDialog& d) {
        // Casting to a reference throws if another kind of dialog opens, so the test can't go on
        // with the wrong one.
        auto& dlg = dynamic_cast<TProtStellForm&>(d);
        EXPECT_TRUE(dlg.WoechentlichRadioButton->isChecked());
        EXPECT_EQ(dlg.FormatLabel->text(), QStringLiteral("SPW<yyww>.log"));
        dlg.AutoCheckBox->click();
        EXPECT_EQ(dlg.FormatLabel->text(), QStringLiteral("SPNR<n>.LOG"));
        EXPECT_FALSE(dlg.MonatlichRadioButton->isEnabled());
        // The second click undoes the first, so the dialog is saved with the settings it was
        // opened with.
        dlg.AutoCheckBox->click();
        dlg.Button3->click();
        return dlg.result();
    };
    h_.form->ProtokolleAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Sent().count("ProtRec") == 1; }, 10000));
    // Saving without changes must send back the very bytes of the record the service holds.
    EXPECT_EQ(fake_.Sent()["ProtRec"], Packed(fake_.prot));

    h_.onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TProtStellForm&>(d);
        // A size that isn't a number is refused: the dialog isn't accepted, and the same dialog
        // can then be corrected and saved.
        dlg.MBEdit->setText(QStringLiteral("viel"));
        dlg.Button3->click();
        EXPECT_NE(dlg.result(), QDialog::Accepted);
        dlg.MBRadioButton->click();
        dlg.MBEdit->setText(QStringLiteral("7"));
        dlg.DirEdit->setText(QStringLiteral("/srv/log"));
        dlg.Button3->click();
        return dlg.result();
    };
    h_.form->ProtokolleAction->trigger();
    // The entry already exists from the first save, so waiting for a count would succeed at once.
    // The wait is for the content to differ instead.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fake_.Sent()["ProtRec"] != Packed(fake_.prot); }, 10000));
    const std::string sent = fake_.Sent()["ProtRec"];
    // The size is asserted first because the checks below read fixed offsets in the record.
    ASSERT_EQ(sent.size(), service::ProtRec::kSize);
    EXPECT_EQ(sent[0], 1);
    EXPECT_EQ(sent[1], 3);
    EXPECT_EQ(sent[5], 7);
    // The folder is stored with a leading length byte: 8 for "/srv/log", so nine bytes are
    // compared from offset 9.
    EXPECT_EQ(sent.substr(9, 9), std::string("\x08/srv/log"));
}

}  // namespace
}  // namespace tavrix::admin::test
