// Every field type a dBase table has (text, number, float, date, logical, memo) through the
// database tools: the table definition grid, restructures, the record editor and pack, each
// result read back by two independent readers, Python's dbf package and Perl's XBase.
#include <QtWidgets/QTableWidget>

#include "DbTestSupport.h"
#include "DesktopDbTestFiles.h"
#include "Txdbchg.h"
#include "Txdbcrea.h"

namespace tavrix::designer::db::test {
namespace {

using desktopdb::dbtest::Shell;
using gui::MsgResult;

const std::string kLongMemo = std::string(300, 'x') + "\nzweite Zeile " + std::string(200, 'y');

class DbFieldTypes : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        if (Shell("/usr/bin/python3 -c 'import dbf; print(1)'") != "1\n") GTEST_SKIP() << "python3-dbf is not installed";
        if (Shell("perl -MXBase -e 'print 1'") != "1") GTEST_SKIP() << "Perl's XBase is not installed";
        Artikel();
    }
    // A dBase III table with its memo file, as other dBase programs write it.
    void Artikel() {
        for (const char* ext : {".dbf", ".dbt", ".mdx"}) fs::remove(projectDb + "Artikel" + ext);
        desktopdb::CreateTable(projectDb + "Artikel.dbf",
                               {{"NAME", 'C', 30}, {"PREIS", 'N', 10, 2}, {"GEWICHT", 'F', 9, 3}, {"DATUM", 'D'},
                                {"AKTIV", 'L'}, {"NOTIZ", 'M'}},
                               false);
        desktopdb::tDbfTable t;
        t.Folder = projectDb;
        t.TableName = "Artikel.dbf";
        t.Open();
        for (const std::vector<std::string>& r :
             {std::vector<std::string>{"Zander", "12.34", "1.250", "15.12.2026", "T", kLongMemo},
              std::vector<std::string>{"Barsch aus dem Bodensee", "-7.25", "0.5", "29.02.2024", "F", "kurz"}}) {
            t.Insert();
            for (size_t i = 0; i < r.size(); ++i) t.SetText(static_cast<int>(i), r[i]);
            t.Post();
        }
    }
    // The structure and the records as Python's dbf package reads them.
    std::string Python() {
        return Shell("/usr/bin/python3 -c \"import dbf\nt = dbf.Table('" + projectDb +
                     "Artikel.dbf')\nt.open()\nprint(t.structure())\n"
                     "for r in t: print(r.name.strip(), r.preis, r.gewicht, r.datum, r.aktiv, len(r.notiz), r.notiz[-5:])\"");
    }
    // The same as Perl's XBase reads them: types and sizes, then the live records.
    std::string Perl() {
        return Shell("perl -MXBase -e '$t = XBase->new(\"" + projectDb +
                     "Artikel.dbf\") or die XBase->errstr; "
                     "print join(\" \", map { $_ . \":\" . $t->field_type($_) . $t->field_length($_) . \",\" . "
                     "$t->field_decimal($_) } $t->field_names), \"\\n\"; "
                     "for $i (0 .. $t->last_record) { my @r = $t->get_record($i); next if $r[0]; "
                     "$r[6] = length($r[6]) . \" \" . substr($r[6], -5); print join(\"|\", @r[1 .. 6]), \"\\n\" }'");
    }
    std::unique_ptr<TDBCreateDlg> Definition() {
        auto d = std::make_unique<TDBCreateDlg>(env);
        d->Folder = projectDb;
        d->FileName = "Artikel.dbf";
        d->show();
        return d;
    }
    std::string Cell(const TDBCreateDlg& d, int row, int column) {
        const QTableWidgetItem* i = d.StringGrid1->item(row, column);
        return i ? i->text().toStdString() : std::string();
    }
    // Both readers' view of the table as it was made.
    const std::string pythonBefore =
        "['name C(30)', 'preis N(10,2)', 'gewicht F(9,3)', 'datum D', 'aktiv L', 'notiz M']\n"
        "Zander 12.34 1.25 2026-12-15 True 514 yyyyy\n"
        "Barsch aus dem Bodensee -7.25 0.5 2024-02-29 False 4 kurz\n";
    const std::string perlBefore =
        "NAME:C30,0 PREIS:N10,2 GEWICHT:F9,3 DATUM:D8,0 AKTIV:L1,0 NOTIZ:M10,0\n"
        "Zander|12.34|1.25|20261215|1|514 yyyyy\n"
        "Barsch aus dem Bodensee|-7.25|0.5|20240229|0|4 kurz\n";
};

TEST_F(DbFieldTypes, TheReadersSeeTheTableAsMade) {
    EXPECT_EQ(Python(), pythonBefore);
    EXPECT_EQ(Perl(), perlBefore);
}

// The grid shows each field's own type and size; a restructure that changes nothing keeps every
// value and type, and one that only adds an index keeps them too (in the dBase IV table a tag
// needs, which only Perl's reader reads with its memos).
TEST_F(DbFieldTypes, ARestructureKeepsEveryTypeAndValue) {
    auto d = Definition();
    const std::vector<std::vector<std::string>> grid = {{"NAME", "c", "30"}, {"PREIS", "n", "10,2"},
                                                        {"GEWICHT", "f", "9,3"}, {"DATUM", "d", ""},
                                                        {"AKTIV", "l", ""},  {"NOTIZ", "m", ""}};
    for (size_t r = 0; r < grid.size(); ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Cell(*d, static_cast<int>(r), c + 1), grid[r][static_cast<size_t>(c)]) << r;
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Shown().size(), 2u);  // converting and creating, no loss
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(Python(), pythonBefore);
    EXPECT_EQ(Perl(), perlBefore);

    auto withIndex = Definition();
    auto index = std::make_unique<tIndexObject>();
    index->Name = "NAME";
    index->Fields = "NAME";
    withIndex->Indexes.push_back(std::move(index));
    QTest::mouseClick(withIndex->OKBtn, Qt::LeftButton);
    EXPECT_EQ(withIndex->result(), QDialog::Accepted);
    EXPECT_EQ(Perl(), perlBefore);
    EXPECT_TRUE(fs::exists(projectDb + "Artikel.dbt"));
}

// A change that would cut, round or recast a value asks for that field first; No leaves every
// file as it was. A change that keeps every value asks nothing.
TEST_F(DbFieldTypes, AChangeThatLosesDataAsksFirst) {
    const struct {
        int row;
        const char* type;
        const char* size;
        const char* asked;  // "" for none
    } cases[] = {
        {0, "c", "5", "NAME"},      {1, "n", "10,1", "PREIS"}, {1, "n", "12,3", ""},      {3, "c", "8", "DATUM"},
        {3, "c", "10", ""},         {4, "c", "1", ""},         {5, "c", "254", "NOTIZ"}, {2, "n", "9,1", "GEWICHT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + c.type + c.size);
        Artikel();
        const std::string dbf = ReadAll(projectDb + "Artikel.dbf"), dbt = ReadAll(projectDb + "Artikel.dbt");
        auto d = Definition();
        d->StringGrid1->setItem(c.row, 2, new QTableWidgetItem(QString::fromUtf8(c.type)));
        d->StringGrid1->setItem(c.row, 3, new QTableWidgetItem(QString::fromUtf8(c.size)));
        sink.Answer(MsgResult::Yes);
        sink.Answer(MsgResult::Yes);
        if (*c.asked) sink.Answer(MsgResult::No);
        const size_t before = Shown().size();
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
        const std::vector<std::string> all = Shown();
        const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        if (*c.asked) {
            ASSERT_EQ(shown.size(), 3u);
            EXPECT_EQ(shown[2], "Werte dieses Feldes werden in der neuen Datenbank gek\xfc" "rzt oder ver\xe4" "ndert. "
                                "Fortfahren ? Feld: " + std::string(c.asked));
            EXPECT_EQ(d->result(), QDialog::Rejected);
            EXPECT_EQ(ReadAll(projectDb + "Artikel.dbf"), dbf);
            EXPECT_EQ(ReadAll(projectDb + "Artikel.dbt"), dbt);
        } else {
            EXPECT_EQ(shown.size(), 2u);
            EXPECT_EQ(d->result(), QDialog::Accepted);
        }
    }
    // A date made a text field of its reading form's size keeps the century.
    EXPECT_EQ(Values(projectDb, "Artikel.dbf", 3), (std::vector<std::string>{"15.12.2026", "29.02.2024"}));
}

// The record editor writes each type as typed and refuses a text longer than its field; pack
// keeps the memos of the records it keeps.
TEST_F(DbFieldTypes, TheRecordEditorAndPackKeepEveryType) {
    {
        auto d = std::make_unique<TDBChangeDlg>(env);
        d->DatabaseName = projectDb;
        d->TableName = "Artikel.dbf";
        d->LayoutFolder = projectDb;
        d->show();
        auto* m = d->Model();
        EXPECT_FALSE(m->setData(m->index(0, 0), QString(31, QLatin1Char('a')), Qt::EditRole));
        EXPECT_EQ(Shown().size(), 1u);
        for (const auto& [column, value] : std::vector<std::pair<int, const char*>>{
                 {1, "99.5"}, {2, "2.125"}, {3, "01.03.2027"}, {4, "F"}, {5, "neu\nzweite"}})
            ASSERT_TRUE(m->setData(m->index(1, column), QString::fromUtf8(value), Qt::EditRole)) << column;
        d->DBGrid1->setCurrentIndex(m->index(0, 0));
        QTest::mouseClick(d->NavDelete, Qt::LeftButton);
        QTest::mouseClick(d->PackBtn, Qt::LeftButton);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }
    EXPECT_EQ(Python(), "['name C(30)', 'preis N(10,2)', 'gewicht F(9,3)', 'datum D', 'aktiv L', 'notiz M']\n"
                        "Barsch aus dem Bodensee 99.5 2.125 2027-03-01 False 10 weite\n");
    EXPECT_EQ(Perl(), "NAME:C30,0 PREIS:N10,2 GEWICHT:F9,3 DATUM:D8,0 AKTIV:L1,0 NOTIZ:M10,0\n"
                      "Barsch aus dem Bodensee|99.5|2.125|20270301|0|10 weite\n");
}

}  // namespace
}  // namespace tavrix::designer::db::test
