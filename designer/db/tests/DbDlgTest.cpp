// The database element's dialog: its maps to the element's codes, what it reads from the
// table, the checks of OK, and the alias login.
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>

#include "DbTestSupport.h"
#include "Txdb.h"
#include "Txdbbrow.h"
#include "dblogin.h"
#include "txelemenDatenbank.h"

namespace tavrix::designer::db::test {
namespace {

using gui::MsgResult;


// Fixture whose table has a field of each dBase type and two tags, one of them an expression. With
// these the tests can tell which fields and tags each box of the dialog takes up and which it
// leaves out.
class DbDlg : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        MakeTable(projectDb + "Kunden.dbf",
                  {{"NAME", 'C', 20}, {"ANZAHL", 'N', 20}, {"PREIS", 'F', 12, 2}, {"DATUM", 'D', 8}, {"AKTIV", 'L', 1},
                   {"NOTIZ", 'M', 10}},
                  {{"NAME", "UPPER(NAME)"}, {"ANZAHL", "ANZAHL"}});
    }
    // Folder 0 is the project's own database folder, the first in DatabaseFolders. Tests work on
    // the element Reload returns, not on the one made here, and an empty table name gives an
    // element without a table.
    tDatenbankElement& Element(const std::string& table = "Kunden.dbf") {
        auto& e = New<tDatenbankElement>(tDatenbankElement::Type, 10, 10);
        e.DatabaseRef = {table, 0};
        return Reload(e);
    }
};

TEST_F(DbDlg, NavigationAndActionCodesMapToTheirItemsAndBack) {
    // Indexed by the element's code, giving the row in the combo box. The rows are not in code
    // order: Navigate 5 is row 6 and 6 is row 5, while Action 0 is row 4, 1 to 4 are rows 0 to 3,
    // and 5 to 7 keep their number.
    const int navItems[] = {0, 1, 2, 3, 4, 6, 5};
    const int actItems[] = {4, 0, 1, 2, 3, 5, 6, 7};
    for (int code = 0; code < 8; ++code) {
        SCOPED_TRACE(code);
        auto& e = Element();
        e.Navigate = code % 7;
        e.Action = code;
        // No code maps to -1, so the comparison fails if the script below never runs.
        int shownNav = -1, shownAct = -1;
        // The script has to be set before Edit, which opens the dialog. It reads the rows before
        // clicking OK, so they show what the dialog made of the codes, and the checks after Edit
        // show the way back.
        Drive<db::TDBDlg>([&](db::TDBDlg& d) {
            shownNav = d.NavigatorComboBox->currentIndex();
            shownAct = d.AktionComboBox->currentIndex();
            dialogs::test::ClickOk(d);
        });
        ASSERT_TRUE(e.Edit(11, 11));
        EXPECT_EQ(shownNav, navItems[code % 7]);
        EXPECT_EQ(shownAct, actItems[code]);
        const auto& back = Reload(e);
        EXPECT_EQ(back.Navigate, code % 7);
        EXPECT_EQ(back.Action, code);
    }
}

TEST_F(DbDlg, ListsVariablesIndexesAndShowsBoxesByChoice) {
    auto& e = Element();
    e.IndexName = "NAME";
    e.IntVar = "PREIS";
    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        // Text fields carry a $ after the name; the date, logical and memo fields are not offered.
        // The variable box below takes only the N and F fields.
        EXPECT_EQ(Items(d.FelderListBox), (QStringList{"NAME$", "ANZAHL", "PREIS"}));
        EXPECT_EQ(Items(d.IntVarComboBox), (QStringList{"ANZAHL", "PREIS"}));
        EXPECT_EQ(d.IntVarComboBox->currentText(), QStringLiteral("PREIS"));
        // Each tag takes two rows, its name and the fields it uses; the expression UPPER(NAME) is
        // reduced to the field NAME.
        EXPECT_EQ(Items(d.IndexListBox),
                  (QStringList{"NAME", "  Feld(er) : NAME", "ANZAHL", "  Feld(er) : ANZAHL"}));
        EXPECT_EQ(Items(d.IndexComboBox), (QStringList{"NAME", "ANZAHL"}));
        EXPECT_EQ(d.AktionComboBox->count(), 8);
        EXPECT_EQ(d.AktionComboBox->itemText(7), QString::fromUtf8("packe Datenbank (Entfernen gelöschter Datensätze)"));
        for (int nav = 0; nav < 7; ++nav) {
            d.NavigatorComboBox->setCurrentIndex(nav);
            EXPECT_EQ(d.IndexComboBox->isHidden(), nav == 0) << nav;
        }
        for (int act = 0; act < 8; ++act) {
            d.AktionComboBox->setCurrentIndex(act);
            EXPECT_EQ(d.IntVarComboBox->isHidden(), act != 5 && act != 6) << act;
        }
        // The loop ended on row 7, where the variable box is hidden, so row 5 is picked first to
        // bring it back. Row 5 is also code 5, and row 0 of the variable box is ANZAHL, which are
        // the values expected after Edit.
        d.AktionComboBox->setCurrentIndex(5);
        d.IntVarComboBox->setCurrentIndex(0);
        d.IndexComboBox->setEditText(QStringLiteral("ANZAHL"));
        dialogs::test::ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(e.IntVar, "ANZAHL");
    EXPECT_EQ(e.IndexName, "ANZAHL");
    EXPECT_EQ(e.Action, 5);
    EXPECT_TRUE(sink.shown().empty());
}

TEST_F(DbDlg, ABrokenTagIsListedAndReportedWhileTheOthersAreRead) {
    // A production index written for a table that still had the field ALT.
    const std::string other = dir + "/other/";
    fs::create_directories(other);
    // Both tables are called Alt.dbf, so the index file copied from one fits the other by name.
    // Its tag ALTTAG then refers to a field that the project's table lacks, while its tag NAME
    // still works.
    MakeTable(other + "Alt.dbf", {{"NAME", 'C', 20}, {"ALT", 'C', 5}}, {{"NAME", "NAME"}, {"ALTTAG", "ALT"}});
    MakeTable(projectDb + "Alt.dbf", {{"NAME", 'C', 20}}, {{"NAME", "NAME"}});
    // MakeTable has already written an Alt.mdx for the table's own tag, and copy_file would fail
    // on it without overwrite_existing.
    fs::copy_file(other + "Alt.mdx", projectDb + "Alt.mdx", fs::copy_options::overwrite_existing);
    auto& e = Element("Alt.dbf");
    QStringList lines;
    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        lines = Items(d.IndexListBox);
        d.reject();
    });
    e.Edit(11, 11);
    ASSERT_EQ(lines.size(), 4) << lines.join('|').toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("NAME"));
    EXPECT_EQ(lines[1], QStringLiteral("  Feld(er) : NAME"));
    EXPECT_EQ(lines[2], QStringLiteral("ALTTAG"));
    ASSERT_TRUE(lines[3].startsWith(QStringLiteral("  FEHLER: ")));
    // Cuts off the prefix checked above, ten characters with its two leading blanks and the one
    // after the colon.
    const std::string message = lines[3].mid(10).toStdString();
    EXPECT_EQ(message, "Das Feld ALT im Indexausdruck ALT existiert nicht.");
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "ALTTAG: " + message);
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
}

TEST_F(DbDlg, OkWithoutATableStaysOpen) {
    auto& e = Element("");
    bool stayed = false;
    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        dialogs::test::ClickOk(d);
        // A refused OK leaves the result at its initial Rejected, so anything but Accepted means
        // the dialog is still waiting; reject then ends it so that Edit can return.
        stayed = d.result() != QDialog::Accepted;
        d.reject();
    });
    e.Edit(11, 11);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Keine Datenbank gew\xe4hlt."}));
}

TEST_F(DbDlg, AnAliasTableComesBackWithTheAliasAndAFolderTableClearsIt) {
    const std::string kunden = dir + "/kunden";
    fs::create_directories(kunden);
    MakeTable(kunden + "/Adressen.dbf", {{"ORT", 'C', 20}});
    SetAlias("Kunden", kunden);
    auto& e = Element();
    // First the alias's tab and its table, then back to the project's table.
    const std::vector<std::function<void(tDBBrowserDlg&)>> choices = {
        [](tDBBrowserDlg& b) {
            ASSERT_EQ(b.TabSet1->count(), 4);
            EXPECT_EQ(b.TabSet1->tabText(3), QStringLiteral("Kunden"));
            b.TabSet1->setCurrentIndex(3);
            EXPECT_FALSE(b.Button7->isEnabled());
            EXPECT_FALSE(b.Button8->isEnabled());
            EXPECT_EQ(Items(b.ListBox1), QStringList{"Adressen.dbf"});
            QTest::mouseClick(b.ListBox1->viewport(), Qt::LeftButton, {},
                              b.ListBox1->visualItemRect(b.ListBox1->item(0)).center());
            QTest::mouseClick(b.Button3, Qt::LeftButton);
        },
        [](tDBBrowserDlg& b) {
            EXPECT_EQ(b.TabSet1->currentIndex(), 3);
            b.TabSet1->setCurrentIndex(0);
            EXPECT_TRUE(b.Button7->isEnabled());
            b.ListBox1->setCurrentRow(0);
            QTest::mouseClick(b.ListBox1->viewport(), Qt::LeftButton, {},
                              b.ListBox1->visualItemRect(b.ListBox1->item(0)).center());
            QTest::mouseClick(b.Button3, Qt::LeftButton);
        }};
    size_t step = 0;
    // Each opening of the browser takes the next script. The counter lives outside the lambda and
    // runs on across both calls of Edit, so the second script meets the element as the first one
    // left it.
    Drive<tDBBrowserDlg>([&](tDBBrowserDlg& b) { choices[step++](b); });
    QStringList afterAlias;
    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        afterAlias = Items(d.FelderListBox);
        dialogs::test::ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(afterAlias, QStringList{"ORT$"});
    EXPECT_EQ(e.Alias, "Kunden");
    EXPECT_EQ(e.DatabaseRef.Name, "Adressen.dbf");
    EXPECT_EQ(e.DatabaseRef.Folder, 0);
    // The connection is remembered for the project, as an alias entry.
    std::string user, password, connection;
    int32_t type = 0;
    // Started at 9 so that the zeros below prove that GetParams filled them in.
    uint16_t port = 9, kind = 9;
    ASSERT_TRUE(project.DBParams.GetParams("Kunden (ODBC)", user, password, type, connection, port, kind));
    EXPECT_EQ(type, -1);
    EXPECT_EQ(port, 0);
    EXPECT_EQ(kind, 0);

    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        QTest::mouseClick(d.SpeedButton1, Qt::LeftButton);
        dialogs::test::ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(e.Alias, "");
    EXPECT_EQ(e.DatabaseRef.Name, "Kunden.dbf");
    EXPECT_TRUE(sink.shown().empty());
}

TEST_F(DbDlg, AnAliasWhoseFolderIsMissingAsksForALoginFromTheSecondAttempt) {
    SetAlias("Kunden", dir + "/fehlt");
    // The entry's name is the alias followed by " (ODBC)". Its user is what the login form is
    // expected to offer.
    project.DBParams.SetParams("Kunden (ODBC)", "anna", "geheim", -1, "", 0, 0);
    auto& e = Element("Adressen.dbf");
    e.Alias = "Kunden";
    int logins = 0;
    Drive<TDBLoginForm>([&](TDBLoginForm& f) {
        ++logins;
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Datenbank-Login"));
        EXPECT_EQ(f.DBNameLabel->text(), QStringLiteral("Kunden"));
        EXPECT_EQ(f.DBUserEdit->text(), QStringLiteral("anna"));
        EXPECT_EQ(f.DBPassEdit->echoMode(), QLineEdit::Password);
        // OK tries again with the same missing folder and brings the form up a second time; Cancel
        // ends the attempts, which gives the count of two.
        if (logins == 1) QTest::mouseClick(f.OKBtn, Qt::LeftButton);
        else QTest::mouseClick(f.CancelBtn, Qt::LeftButton);
    });
    Drive<db::TDBDlg>([&](db::TDBDlg& d) { d.reject(); });
    e.Edit(11, 11);
    EXPECT_EQ(logins, 2);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rfind("Kunden: ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[1], "Es konnte keine Verbindung zur Datenbank hergestellt werden!");
}

TEST_F(DbDlg, AStoredLoginIsUsedSilently) {
    const std::string kunden = dir + "/kunden";
    fs::create_directories(kunden);
    MakeTable(kunden + "/Adressen.dbf", {{"ORT", 'C', 20}});
    SetAlias("Kunden", kunden);
    project.DBParams.SetParams("Kunden (ODBC)", "anna", "geheim", -1, "", 0, 0);
    auto& e = Element("Adressen.dbf");
    e.Alias = "Kunden";
    int logins = 0;
    // Should not run. It counts and closes the form, so a login that does appear fails the count
    // instead of leaving the form open.
    Drive<TDBLoginForm>([&](TDBLoginForm& f) {
        ++logins;
        f.reject();
    });
    Drive<db::TDBDlg>([&](db::TDBDlg& d) {
        EXPECT_EQ(Items(d.FelderListBox), QStringList{"ORT$"});
        d.reject();
    });
    e.Edit(11, 11);
    EXPECT_EQ(logins, 0);
    std::string user, password, connection;
    int32_t type = 0;
    uint16_t port = 0, kind = 0;
    ASSERT_TRUE(project.DBParams.GetParams("Kunden (ODBC)", user, password, type, connection, port, kind));
    EXPECT_EQ(user, "anna");
    EXPECT_TRUE(sink.shown().empty());
}

}  // namespace
}  // namespace tavrix::designer::db::test
