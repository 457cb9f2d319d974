// Faults of the table layer as the record editor and the table definition dialog show them:
// German, one text per kind, with the values of the fault; every kind has its text.
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QTableWidget>

#include "DbTestSupport.h"
#include "TextLists.h"
#include "Txdbchg.h"
#include "Txdbcrea.h"
#include "Txindex.h"

namespace tavrix::designer::db::test {
namespace {

// The cases below are plain functions outside the class, so what they use is made public here,
// including the protected MakeTable of the base.
class DbFaults : public DbTest {
public:
    using DbTest::MakeTable;
    void SetUp() override {
        DbTest::SetUp();
        MakeTable(projectDb + "Kunden.dbf", {{"NAME", 'C', 20}, {"ANZAHL", 'N', 20}}, {{"NAME", "NAME"}},
                  {{"Zander", "3"}, {"Barsch", "1"}});
    }
    // The dialog is shown but not run, so the case drives it directly. The table has been opened
    // when this returns: for a damaged table the warning is already there.
    std::unique_ptr<TDBChangeDlg> Editor(const std::string& table) {
        auto d = std::make_unique<TDBChangeDlg>(env);
        d->DatabaseName = projectDb;
        d->TableName = table;
        d->LayoutFolder = projectDb;
        d->show();
        return d;
    }
    std::unique_ptr<TDBCreateDlg> Definition(const std::string& table) {
        auto d = std::make_unique<TDBCreateDlg>(env);
        d->Folder = projectDb;
        d->FileName = table;
        d->show();
        return d;
    }
    // The path the layer names: the database folder without its trailing "/".
    std::string File(const std::string& name) const { return DatabaseFolder(projectDb) + "/" + name; }
    const std::string& Db() const { return projectDb; }
};

// A plain function pointer is enough because the lambdas capture nothing. The case puts its dialog
// into keep, which the test owns, so it lives until the messages have been checked.
struct FaultCase {
    const char* what;
    // Prepares the fault, drives the dialog up to the warning and returns the expected text.
    std::string (*run)(DbFaults& t, std::unique_ptr<QDialog>& keep);
};

const FaultCase kFaults[] = {
    {"NotANumber",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         auto d = t.Editor("Kunden.dbf");
         EXPECT_FALSE(d->Model()->setData(d->Model()->index(0, 1), QStringLiteral("abc"), Qt::EditRole));
         keep = std::move(d);
         return "\"abc\" ist keine Zahl f\xfcr das Feld ANZAHL.";
     }},
    {"DuplicateTag",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         auto d = t.Definition("Kunden.dbf");
         auto tag = std::make_unique<tIndexObject>();
         // Tag names are compared without regard to case: Name meets the existing NAME, and the
         // warning gives the upper-case form. The fault shows up at OK, not when the tag is added.
         tag->Name = "Name";
         tag->Fields = "ANZAHL";
         d->Indexes.push_back(std::move(tag));
         QTest::mouseClick(d->OKBtn, Qt::LeftButton);
         keep = std::move(d);
         return "Der Index NAME existiert bereits.";
     }},
    {"DamagedHeaderInTheEditor",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         std::string bytes = ReadAll(t.Db() + "Kunden.dbf");
         // Byte 10 is the low byte of the record length in a dBase header. The fields make 41, one
         // byte for the deletion mark and 20 for each field, so 7 cannot be right.
         bytes[10] = 7;  // a record length the fields do not make
         WriteAll(t.Db() + "Kaputt.dbf", bytes);
         keep = t.Editor("Kaputt.dbf");
         return "Der Tabellenkopf von " + t.File("Kaputt.dbf") + " ist besch\xe4" "digt.";
     }},
    {"DamagedHeaderInTheDefinition",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         // Bytes 8 and 9 of a dBase header give its length. Filled with 3 they read as 771, far
         // past the end of these 40 bytes.
         WriteAll(t.Db() + "Kurz.dbf", std::string(40, '\x03'));
         keep = t.Definition("Kurz.dbf");
         return "Der Tabellenkopf von " + t.File("Kurz.dbf") + " ist besch\xe4" "digt.";
     }},
    {"LockedRecord",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         // Another program edits the first record and holds its lock.
         desktopdb::tDbfTable other;
         other.Folder = DatabaseFolder(t.Db());
         other.TableName = "Kunden.dbf";
         other.Open();
         other.First();
         // Edit takes the lock, so the editor's attempt has to come before the Close below. Row 0
         // of the model is record 1 in the message.
         other.Edit();
         auto d = t.Editor("Kunden.dbf");
         EXPECT_FALSE(d->Model()->setData(d->Model()->index(0, 0), QStringLiteral("Aal"), Qt::EditRole));
         other.Close();
         keep = std::move(d);
         return "Der Datensatz 1 ist von einem anderen Benutzer gesperrt.";
     }},
    {"MissingMemo",
     [](DbFaults& t, std::unique_ptr<QDialog>& keep) -> std::string {
         DbFaults::MakeTable(t.Db() + "Notiz.dbf", {{"NAME", 'C', 20}, {"TEXT", 'M', 10}});
         // The table file itself stays whole; its memo field makes opening it need the .dbt, which
         // is gone.
         fs::remove(t.Db() + "Notiz.dbt");
         keep = t.Editor("Notiz.dbf");
         return "Die Memo-Datei " + t.File("Notiz.dbt") +
                " kann nicht ge\xf6" "ffnet werden: Datei oder Ordner nicht vorhanden";
     }},
};

class DbFaultTable : public DbFaults, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(DbFaultTable, TheWarningIsGermanWithTheValues) {
    std::unique_ptr<QDialog> dialog;
    const std::string expected = GetParam().run(*this, dialog);
    ASSERT_FALSE(Shown().empty());
    EXPECT_EQ(Shown().back(), expected);
    EXPECT_EQ(sink.shown().back().caption, "Warnung");
}

// These become part of the test names, so each has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Faults, DbFaultTable, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.what); });

// Every kind the layer raises has a German text, and the list holds nothing beyond them.
TEST(DbFaultTexts, EveryKindHasItsText) {
    // Other has to stay the last kind, as the loop takes its value as the end.
    const int kinds = static_cast<int>(desktopdb::DbErrorKind::Other) + 1;
    for (int k = 0; k < kinds; ++k) {
        // Every value is given, so a brace left in the text means a placeholder that was not
        // filled. Only Other passes on the layer's English message.
        const desktopdb::DbError e({.Kind = static_cast<desktopdb::DbErrorKind>(k), .Field = "F", .Value = "V",
                                    .Table = "T.dbf", .Tag = "X", .File = "/d/T.dbf", .SysError = 13},
                                   "english");
        const std::string text = DbErrorText(e);
        EXPECT_FALSE(text.empty()) << k;
        EXPECT_EQ(text.find('{'), std::string::npos) << k << ": " << text;
        if (k == kinds - 1) EXPECT_EQ(text, "Datenbankfehler: english");
        else EXPECT_EQ(text.find("english"), std::string::npos) << k << ": " << text;
    }
}

}  // namespace
}  // namespace tavrix::designer::db::test
