// The table definition and index dialogs: the grid's checks, a new table with its tags, and
// restructures that keep the old table whenever they do not complete.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTableWidget>

#include <cstring>

#include "DbTestSupport.h"
#include "DesktopDbTestFiles.h"
#include "Txdbcrea.h"
#include "Txindex.h"
#include "Txneu.h"

namespace tavrix::designer::db::test {
namespace {

using gui::MsgResult;

// Fixture for the table dialog. The tests open it through Dialog(), change grid cells directly,
// click real buttons and then compare the message list and the files in projectDb, so a wrong step
// shows up either in what was asked or in what was left on disk.
class DbCreate : public DbTest {
protected:
    // Folder and FileName are set before show(), since the tests read the loaded grid and index
    // list as soon as this returns. An empty table name stands for a new table.
    std::unique_ptr<TDBCreateDlg> Dialog(const std::string& table = "") {
        auto d = std::make_unique<TDBCreateDlg>(env);
        d->Folder = projectDb;
        d->FileName = table;
        d->show();
        return d;
    }
    // Columns 1, 2 and 3 hold name, type and size. setItem hands the new item to the grid, which
    // deletes the one it replaces, so this works on empty and filled cells alike.
    static void Row(TDBCreateDlg& d, int row, const char* name, const char* type, const char* size = "") {
        d.StringGrid1->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(name)));
        d.StringGrid1->setItem(row, 2, new QTableWidgetItem(QString::fromUtf8(type)));
        d.StringGrid1->setItem(row, 3, new QTableWidgetItem(QString::fromUtf8(size)));
    }
    void Kunden() {
        MakeTable(projectDb + "Kunden.dbf", {{"NAME", 'C', 20}, {"ANZAHL", 'N', 20}, {"NOTIZ", 'C', 30}},
                  {{"NAME", "UPPER(NAME)"}}, {{"Zander", "3", "alt"}, {"Barsch", "1", "neu"}});
        // Not a table at all, but a file whose name a conversion could be tempted to use for its
        // work copy; the tests check that it survives byte for byte.
        WriteAll(projectDb + "temp.dbf", "a user's table");
    }
};

// Each case expects the text index of the first failed check, or -1. Sizes are judged by type:
// "abc" gives 10 on a character field but 16 on a number, a character field of 255 is refused with
// 9, and for numbers "10,2" passes while "10,9" and "21" give 16.
TEST_F(DbCreate, TheGridIsCheckedRowByRow) {
    const struct {
        const char* name;
        const char* type;
        const char* size;
        int message;
    } cases[] = {{"NAME", "x", "10", 7},         {"ABCDEFGHIJK", "C", "10", 8}, {"NAME", "c", "255", 9},
                 {"NAME", "C", "abc", 10},       {"NAME", "c", "0", -1},        {"ANZAHL", "n", "", -1},
                 {"ABCDEFGHIJ", "N", "abc", 16},  {"PREIS", "n", "10,2", -1},
                 {"PREIS", "f", "10,9", 16},   {"DATUM", "D", "", -1},         {"AKTIV", "l", "", -1},
                 {"NOTIZ", "m", "", -1},       {"PREIS", "n", "21", 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + std::string("/") + c.type + "/" + c.size);
        auto d = Dialog();
        // A valid row comes first, so the expected result can come from row 1 alone and shows that
        // checking goes on past the first row.
        Row(*d, 0, "OK", "C", "5");
        Row(*d, 1, c.name, c.type, c.size);
        Row(*d, 2, "", "x", "999");  // rows without a name are ignored
        EXPECT_EQ(d->CheckRows(), c.message);
    }
    // The same check through the button: its message appears, the dialog is not accepted and the
    // typed cell stays for correction.
    auto d = Dialog();
    Row(*d, 0, "NAME", "x", "10");
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Falscher Typ. Geben Sie c, n, f, d, l oder m als Typ an."});
    // Rejected is also the result of a dialog that has not finished, so this rules out an accept
    // and does not prove that the dialog closed.
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(d->StringGrid1->item(0, 2)->text(), QStringLiteral("x"));
}

// Follows a table from typed cells to the files on disk: fields in the grid, three indexes through
// the nested dialogs, a name for the file, then a fresh open that reads back what was written.
TEST_F(DbCreate, ANewTableGetsItsFieldsAndTags) {
    auto d = Dialog();
    EXPECT_EQ(d->StringGrid1->rowCount(), 39);
    Row(*d, 0, "name", "c", "20");
    Row(*d, 1, "anzahl", "n");
    // Three indexes through the index dialog.
    const std::vector<std::tuple<QString, bool, QString, bool, bool>> indexes = {
        {"NAME", true, "", false, false}, {"ANZ", false, "anzahl", true, true}, {"BEIDE", true, "", true, false}};
    // Shared by both handlers below. The name dialog opens inside the index dialog's Ok click, so
    // both have to see the same entry.
    size_t next = 0;
    Drive<tIndexNeuDlg>([&](tIndexNeuDlg& n) {
        EXPECT_EQ(n.Edit1->maxLength(), 10);
        n.Edit1->setText(std::get<0>(indexes[next]));
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);
    });
    Drive<TIndexDlg>([&](TIndexDlg& i) {
        // The list offers the names as typed in the grid, in lower case; the finished table has
        // them in upper case.
        EXPECT_EQ(Items(i.FelderListBox), (QStringList{"name", "anzahl"}));
        const auto& [name, expression, field, unique, descending] = indexes[next];
        if (expression) {
            i.AusdruckRadioButton->setChecked(true);
            i.AusdruckEdit->setText(QStringLiteral("UPPER(NAME)"));
            if (name == "BEIDE") {
                i.FelderListBox->setCurrentRow(1);
                QTest::mouseClick(i.SelectButton, Qt::LeftButton);
                // Checks the text that the select button appends, then replaces it, because the
                // index itself needs the number turned into text before it can be joined to a
                // name.
                EXPECT_EQ(i.AusdruckEdit->text(), QStringLiteral("UPPER(NAME)+anzahl"));
                i.AusdruckEdit->setText(QStringLiteral("UPPER(NAME)+STR(ANZAHL,5)"));
            }
        } else {
            i.FelderListBox->setCurrentRow(1);
            QTest::mouseClick(i.SelectButton, Qt::LeftButton);
            EXPECT_EQ(i.FeldLabel->text(), field);
        }
        i.Opt1CheckBox->setChecked(unique);
        i.Opt3CheckBox->setChecked(descending);
        QTest::mouseClick(i.OKBtn, Qt::LeftButton);
        // Moves on after the click has returned, when the name dialog has already used this entry;
        // any earlier and it would take the next index's name.
        ++next;
    });
    for (int i = 0; i < 3; ++i) QTest::mouseClick(d->AddBtn, Qt::LeftButton);
    EXPECT_EQ(Items(d->IndexListBox), (QStringList{"NAME", "ANZ", "BEIDE"}));
    // The name is typed without an extension, and FileName below comes back as "Kunden.dbf".
    Drive<TNeuDlg>([](TNeuDlg& n) {
        EXPECT_EQ(n.windowTitle(), QStringLiteral("neue DBase Datenbank"));
        n.NameEdit->setText(QStringLiteral("Kunden"));
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);
    });
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    // A new table has no old data, so the conversion question must not appear.
    EXPECT_EQ(Shown(), std::vector<std::string>{"Die Datenbank erstellen ?"});
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(d->FileName, "Kunden.dbf");

    // Reads the table back through a separate object, so the checks see the files and not the
    // state of the dialog.
    desktopdb::tDbfTable t;
    t.Folder = DatabaseFolder(projectDb);
    t.TableName = "Kunden.dbf";
    t.Open();
    // dBase IV without memo keeps version byte 03h; its production index is flagged in byte 28.
    EXPECT_EQ(ReadAll(projectDb + "Kunden.dbf")[28], 1);
    EXPECT_TRUE(fs::exists(projectDb + "Kunden.mdx"));
    ASSERT_EQ(t.Fields().size(), 2u);
    EXPECT_EQ(t.Fields()[0].Name, "NAME");
    EXPECT_EQ(t.Fields()[0].Type, 'C');
    EXPECT_EQ(t.Fields()[0].Length, 20);
    EXPECT_EQ(t.Fields()[1].Name, "ANZAHL");
    EXPECT_EQ(t.Fields()[1].Type, 'N');
    std::vector<std::pair<std::string, int>> tags;
    for (const auto& def : t.IndexDefs()) tags.emplace_back(def.Name, def.Options());
    // The options are sums of 2 unique, 4 descending and 16 expression: NAME is 16, ANZ is 2 + 4 =
    // 6 and BEIDE is 16 + 2 = 18.
    EXPECT_EQ(tags, (std::vector<std::pair<std::string, int>>{{"NAME", 16}, {"ANZ", 6}, {"BEIDE", 18}}));
}

// Ok on an unnamed index opens the name dialog; cancelling that must bring the user back to the
// index dialog with the definition still unnamed.
TEST_F(DbCreate, CancelInTheNameDialogKeepsTheIndexDialogOpen) {
    tIndexObject index;
    TIndexDlg dlg(env, index, {"NAME"});
    dlg.show();
    Drive<tIndexNeuDlg>([](tIndexNeuDlg& n) { QTest::mouseClick(n.CancelBtn, Qt::LeftButton); });
    QTest::mouseClick(dlg.OKBtn, Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    EXPECT_TRUE(index.Name.empty());
}

TEST_F(DbCreate, TheFirstNoToADroppedFieldLeavesEverythingAsItWas) {
    Kunden();
    // The list of files is kept as well as the bytes, so that a work file left behind would also
    // fail the test.
    const auto before = Files(projectDb);
    const std::string data = ReadAll(projectDb + "Kunden.dbf");
    auto d = Dialog("Kunden.dbf");
    EXPECT_EQ(d->StringGrid1->item(2, 1)->text(), QStringLiteral("NOTIZ"));
    EXPECT_EQ(d->StringGrid1->item(1, 2)->text(), QStringLiteral("n"));
    EXPECT_EQ(d->StringGrid1->item(2, 2)->text(), QStringLiteral("c"));
    EXPECT_EQ(d->StringGrid1->item(2, 3)->text(), QStringLiteral("30"));
    EXPECT_EQ(Items(d->IndexListBox), QStringList{"NAME"});
    // Rows without a name are ignored, so clearing this cell drops NOTIZ from the new structure.
    d->StringGrid1->item(2, 1)->setText(QString());
    // The answers are used up in the order of the questions, so the No has to be queued third to
    // meet the one about the field.
    sink.Answer(MsgResult::Yes);  // convert
    sink.Answer(MsgResult::Yes);  // create
    sink.Answer(MsgResult::No);   // NOTIZ
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], "Die alten Daten werden konvertiert. Wollen Sie weitermachen ?");
    EXPECT_EQ(shown[2], "Ein Feld kann in der neuen Datenbank nicht zugeordnet werden. Fortfahren ? Feld: NOTIZ");
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_EQ(Files(projectDb), before);
    EXPECT_EQ(ReadAll(projectDb + "Kunden.dbf"), data);
}

// First a conversion that cannot succeed, then on the same untouched table one that does.
TEST_F(DbCreate, RestructureCopiesThroughTheTextAndKeepsTheOldTableOnFailure) {
    Kunden();
    {
        // NOTIZ holds words: as a number field the copy fails and nothing changes.
        const std::string data = ReadAll(projectDb + "Kunden.dbf");
        auto d = Dialog("Kunden.dbf");
        d->StringGrid1->item(2, 2)->setText(QStringLiteral("N"));
        // The old width of 30 would be refused for a number before any copying began; an empty
        // size passes the check, so the failure comes from the data.
        d->StringGrid1->item(2, 3)->setText(QString());
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        // One message more than the two questions of a conversion that goes through.
        ASSERT_EQ(Shown().size(), 3u);
        EXPECT_EQ(d->result(), QDialog::Rejected);
        EXPECT_EQ(ReadAll(projectDb + "Kunden.dbf"), data);
        // No work file remains, and the index file is still there beside the table.
        EXPECT_EQ(Files(projectDb), (std::vector<std::string>{"Kunden.dbf", "Kunden.mdx", "temp.dbf"}));
    }
    // NAME wider and ANZAHL as text: the values come over through their text.
    auto d = Dialog("Kunden.dbf");
    d->StringGrid1->item(0, 3)->setText(QStringLiteral("40"));
    d->StringGrid1->item(1, 2)->setText(QStringLiteral("c"));
    // A number field shows no size in the grid, and item() returns null for a cell that was never
    // set, so a new item is put in instead of changing the old one.
    d->StringGrid1->setItem(1, 3, new QTableWidgetItem(QStringLiteral("5")));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(d->result(), QDialog::Accepted);
    // ANZAHL was 20 wide and is now text of 5: the digits arrive without their padding, otherwise
    // "3" would not fit.
    EXPECT_EQ(Values(DatabaseFolder(projectDb), "Kunden.dbf", 1), (std::vector<std::string>{"3", "1"}));
    EXPECT_EQ(ReadAll(projectDb + "temp.dbf"), "a user's table");
    EXPECT_EQ(Files(projectDb), (std::vector<std::string>{"Kunden.dbf", "Kunden.mdx", "temp.dbf"}));
}

// Two NDX files, as another dBase program keeps them: the first restructure adds a tag of the
// same name and key for each, and later ones list each index once.
TEST_F(DbCreate, RestructuringTwiceKeepsEachIndexOnceAndInKeyOrder) {
    MakeTable(projectDb + "Kunden.dbf", {{"NAME", 'C', 20}, {"NR", 'N', 5}}, {},
              {{"Zander", "3"}, {"Barsch", "1"}, {"Hecht", "2"}, {"Aal", "4"}});
    for (const auto& [file, key] : {std::pair{"name.ndx", "NAME"}, std::pair{"nr.ndx", "NR"}}) {
        // Just a 512-byte header of zeros with the key text at byte 24 and no entries behind it.
        // The reads in key order at the end therefore depend on the indexes having been built
        // since.
        std::string header(512, '\0');
        header.replace(24, std::strlen(key), key);
        WriteAll(projectDb + file, header);
    }
    {
        desktopdb::tDbfTable t;  // another program removed a record: record numbers shift
        t.Folder = DatabaseFolder(projectDb);
        t.TableName = "Kunden.dbf";
        t.Open();
        // With no index chosen the first record is Zander, which is why that name is missing from
        // the lists expected below.
        t.First();
        t.Delete();
    }
    // Shown() returns every message since the test began, so the expected count grows by two per
    // pass: 2, then 4.
    size_t asked = 0;
    for (const char* width : {"30", "40"}) {
        SCOPED_TRACE(width);
        auto d = Dialog("Kunden.dbf");
        QStringList listed = Items(d->IndexListBox);
        // An NDX file brings its name in lower case and a tag may have it in upper case. Folding
        // and sorting make the comparison independent of which one is listed, while a doubled
        // entry would still show as a third or fourth item.
        for (QString& n : listed) n = n.toUpper();
        listed.sort();
        EXPECT_EQ(listed, (QStringList{"NAME", "NR"}));
        d->StringGrid1->item(0, 3)->setText(QString::fromUtf8(width));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        EXPECT_EQ(d->result(), QDialog::Accepted);
        asked += 2;
        EXPECT_EQ(Shown().size(), asked);  // the two questions, no error
    }
    const std::string folder = DatabaseFolder(projectDb);
    // Opens the table anew, counts NDX files and tags separately and reads the names through each
    // given index. The first index has to sort by NAME, the others by NR, where Barsch has 1,
    // Hecht 2 and Aal 4.
    auto inKeyOrder = [&](const std::vector<std::string>& names, int wantNdx, int wantTags) {
        desktopdb::tDbfTable t;
        t.Folder = folder;
        t.TableName = "Kunden.dbf";
        t.Open();
        // The width of the second pass, which proves that both conversions were written.
        EXPECT_EQ(t.Fields()[0].Length, 40);
        t.RefreshIndexDefs();
        int ndx = 0, tags = 0;
        for (const desktopdb::DbfIndexDef& def : t.IndexDefs()) {
            EXPECT_TRUE(def.Error.empty()) << def.Name << ": " << def.Error;
            ++(def.InMdx ? tags : ndx);
        }
        EXPECT_EQ(ndx, wantNdx);
        EXPECT_EQ(tags, wantTags);
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            t.IndexName = name;
            std::vector<std::string> read;
            for (t.First(); !t.Eof(); t.Next()) read.push_back(t.Text(0));
            EXPECT_EQ(read, (name == names.front() ? std::vector<std::string>{"Aal", "Barsch", "Hecht"}
                                                   : std::vector<std::string>{"Barsch", "Hecht", "Aal"}));
        }
    };
    inKeyOrder({"name", "nr"}, 2, 2);  // an NDX file comes before a tag of its name
    fs::create_directories(projectDb + "aside");
    // While the NDX files are present they hide the tags of the same name. Moving them away leaves
    // 0 files and 2 tags, so the second call tests the order of the tags themselves.
    for (const char* file : {"name.ndx", "nr.ndx"}) fs::rename(projectDb + file, projectDb + "aside/" + file);
    inKeyOrder({"NAME", "NR"}, 0, 2);
}

// Prices with two decimals, a quantity kept as text, and a tag on each of the first two: the
// grid shows neither width nor decimals of a number field.
class DbRestructureDigits : public DbCreate {
protected:
    // The base class goes first, since Preise() writes into the projectDb folder that it prepares.
    void SetUp() override {
        DbCreate::SetUp();
        Preise();
    }
    void Preise() {
        // The tests call this repeatedly, so the files of the previous conversion are removed
        // before the table is made again.
        for (const char* ext : {".dbf", ".mdx"}) fs::remove(projectDb + "Preise" + ext);
        MakeTable(projectDb + "Preise.dbf", {{"NAME", 'C', 20}, {"PREIS", 'N', 10, 2}, {"MENGE", 'C', 6}},
                  {{"NAME", "UPPER(NAME)"}, {"PREIS", "PREIS"}},
                  {{"Zander", "12.34", "1.5"}, {"Barsch", "99.99", "2"}, {"Hecht", "-7.25", "3.25"}});
    }
    // The table as Python's dbf package reads it: its structure, then one line per record.
    std::string Peer() {
        // The script is one double-quoted shell argument, so its own strings use single quotes.
        // The line breaks are real ones, because a Python for loop cannot follow another statement
        // on the same line.
        return desktopdb::dbtest::Shell("/usr/bin/python3 -c \"import dbf\nt = dbf.Table('" + projectDb +
                             "Preise.dbf')\nt.open()\nprint(t.structure())\n"
                             "for r in t: print(r.name.strip(), r.preis, repr(r.menge))\"");
    }
    // The record numbers of a tag of the production index in key order, as index_dump lists them.
    std::string Tag(const std::string& tag) {
        std::string recnos;
        std::istringstream lines(desktopdb::dbtest::Shell("index_dump '" + projectDb + "Preise.mdx' " + tag));
        // Keeps what follows the last space of each line. Joining the numbers without a separator
        // stays unambiguous because the table has three records, each with a one-digit number.
        for (std::string line; std::getline(lines, line);) recnos += line.substr(line.find_last_of(' ') + 1);
        return recnos;
    }
};

// Changes NAME alone and checks with outside tools that PREIS is still N(10,2), although the grid
// shows neither figure: both have to come from the old table.
TEST_F(DbRestructureDigits, WideningATextFieldKeepsTheDecimalsOfTheOthers) {
    if (desktopdb::dbtest::Shell("/usr/bin/python3 -c 'import dbf; print(1)'") != "1\n") GTEST_SKIP() << "python3-dbf is not installed";
    if (desktopdb::dbtest::Shell("command -v index_dump").empty()) GTEST_SKIP() << "index_dump is not installed";
    auto d = Dialog("Preise.dbf");
    EXPECT_EQ(d->StringGrid1->item(1, 2)->text(), QStringLiteral("n"));
    d->StringGrid1->item(0, 3)->setText(QStringLiteral("40"));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Shown().size(), 2u);  // converting and creating, nothing about digits
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(Peer(), "['name C(40)', 'preis N(10,2)', 'menge C(6)']\n"
                      "Zander 12.34 '1.5   '\nBarsch 99.99 '2     '\nHecht -7.25 '3.25  '\n");
    // By name the order is Barsch (2), Hecht (3), Zander (1), hence "231"; by price it is -7.25
    // (3), 12.34 (1), 99.99 (2), hence "312".
    EXPECT_EQ(Tag("NAME"), "231");
    EXPECT_EQ(Tag("PREIS"), "312");
}

// A change that would round or cut a value asks for that field; No leaves the table as it was,
// Yes converts.
TEST_F(DbRestructureDigits, AChangeThatLosesDigitsAsksFirst) {
    // PREIS as text of 4 cuts "12.34" to "12.3" and has to ask; at 5 even "-7.25" fits and nothing
    // is asked. MENGE as a number without decimals rounds 1.5 to 2 and 3.25 to 3, so it asks too.
    const struct {
        int row;
        const char* type;
        const char* size;
        const char* asked;  // the field the question names, "" for none
        std::vector<std::string> yes;  // the field's values after Yes
    } cases[] = {
        {1, "c", "4", "PREIS", {"12.3", "99.9", "-7.2"}},
        {1, "c", "5", "", {"12.34", "99.99", "-7.25"}},
        {2, "n", "", "MENGE", {"2", "2", "3"}},
    };
    for (const auto& c : cases) {
        for (MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
            // Where no question about digits is expected there is nothing to refuse, so the case
            // runs once.
            if (!*c.asked && answer == MsgResult::No) continue;
            SCOPED_TRACE(std::string(c.type) + c.size + (answer == MsgResult::No ? " No" : " Yes"));
            // An earlier round may have converted the table, so each one starts from a new copy.
            Preise();
            const std::string data = ReadAll(projectDb + "Preise.dbf");
            auto d = Dialog("Preise.dbf");
            d->StringGrid1->item(c.row, 2)->setText(QString::fromUtf8(c.type));
            d->StringGrid1->setItem(c.row, 3, new QTableWidgetItem(QString::fromUtf8(c.size)));
            sink.Answer(MsgResult::Yes);  // convert
            sink.Answer(MsgResult::Yes);  // create
            // Queued only when the third question is expected, so that no unused answer is left
            // over for the next round.
            if (*c.asked) sink.Answer(answer);
            // The message list keeps growing over all rounds; this marks where the messages of the
            // current one begin.
            const size_t before = Shown().size();
            QTest::mouseClick(d->OKBtn, Qt::LeftButton);
            const std::vector<std::string> all = Shown();
            const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
            if (*c.asked) {
                ASSERT_EQ(shown.size(), 3u);
                // The message is compared as single bytes, with \xfc for ü and \xe4 for ä, not as
                // UTF-8.
                EXPECT_EQ(shown[2], "Werte dieses Feldes werden in der neuen Datenbank gek\xfc" "rzt oder ver\xe4" "ndert. Fortfahren ? Feld: " +
                                        std::string(c.asked));
            } else {
                EXPECT_EQ(shown.size(), 2u);
            }
            if (answer == MsgResult::No) {
                EXPECT_EQ(d->result(), QDialog::Rejected);
                EXPECT_EQ(ReadAll(projectDb + "Preise.dbf"), data);
                continue;
            }
            EXPECT_EQ(d->result(), QDialog::Accepted);
            EXPECT_EQ(Values(DatabaseFolder(projectDb), "Preise.dbf", c.row), c.yes);
        }
    }
}

// With 41 fields, F0 to F40, and 39 rows counted from 0, the last row shows F38; F39 and F40 have
// no row, and opening such a table must still work.
TEST_F(DbCreate, AWideTableShowsItsFirst39Fields) {
    std::vector<DbfFieldSpec> fields;
    for (int i = 0; i < 41; ++i) fields.push_back({"F" + std::to_string(i), 'C', 2});
    MakeTable(projectDb + "Breit.dbf", fields);
    auto d = Dialog("Breit.dbf");
    EXPECT_EQ(d->StringGrid1->rowCount(), 39);
    EXPECT_EQ(d->StringGrid1->item(38, 1)->text(), QStringLiteral("F38"));
}

}  // namespace
}  // namespace tavrix::designer::db::test
