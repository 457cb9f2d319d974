// The table browser and the record editor on tables in temporary folders.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>

#include "DbTestSupport.h"
#include "OtherProgramsLock.h"
#include "SmallFileSystem.h"
#include "Txdbbrow.h"
#include "Txdbchg.h"

namespace tavrix::designer::db::test {
namespace {

// Gives the project folder one file of each kind the browser tells apart: a dBase table, the index
// file that MakeTable writes beside it, and a Paradox table. A file kind that filters wrongly
// therefore shows up as an extra or missing list entry.
class DbBrowser : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        MakeTable(projectDb + "Kunden.dbf", {{"NAME", 'C', 20}}, {{"NAME", "NAME"}}, {{"Zander"}});
        // The tests here use this file just as a name in the list and never open it as a table, so
        // it can stay empty.
        WriteAll(projectDb + "Alt.db", "");
    }
    // Sets the reference, the folders and the alias before show(), so the tests get a dialog that
    // has already picked its tab, file kind and file list. The dialog gets a pointer to the
    // project's folder list, so it must not outlive the test object.
    std::unique_ptr<tDBBrowserDlg> Browser(const runtime::tFileRef& ref, const std::string& alias = "") {
        auto b = std::make_unique<tDBBrowserDlg>(env);
        b->FileRef = ref;
        b->Folders = &project.DatabaseFolders;
        b->Alias = alias;
        b->show();
        return b;
    }
};


// The extension of the referenced name picks the file kind regardless of case: "Kunden.DBF" gives
// kind 0 and lists one file. An empty name or an unknown extension such as ".txt" falls back to
// kind 2, which lists everything. The fourth tab comes from the alias set in the first line; the
// other three are fixed.
TEST_F(DbBrowser, TabsAndFileKindFollowTheReference) {
    SetAlias("Kunden", dir);
    const struct {
        const char* name;
        int kind;
        QStringList listed;
    } cases[] = {{"", 2, {"Alt.db", "Kunden.dbf", "Kunden.mdx"}},
                 {"Kunden.DBF", 0, {"Kunden.dbf"}},
                 {"alt.db", 1, {"Alt.db"}},
                 {"liste.txt", 2, {"Alt.db", "Kunden.dbf", "Kunden.mdx"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto b = Browser({c.name, 0});
        ASSERT_EQ(b->TabSet1->count(), 4);
        EXPECT_EQ(b->TabSet1->tabText(0), QStringLiteral("Projekt"));
        EXPECT_EQ(b->TabSet1->tabText(1), QStringLiteral("Allgemein"));
        EXPECT_EQ(b->TabSet1->tabText(2), QStringLiteral("<explizit>"));
        EXPECT_EQ(b->TabSet1->tabText(3), QStringLiteral("Kunden"));
        EXPECT_EQ(b->ComboBox1->currentIndex(), c.kind);
        // The outer parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        EXPECT_EQ(b->ComboBox1->itemText(c.kind),
                  (QStringList{"dBase-Datenbanken (*.dbf)", "Paradox-Datenbanken (*.db)", "alle Dateien (*.*)"}[c.kind]));
        EXPECT_EQ(Items(b->ListBox1), c.listed);
    }
}

// The index file stays on disk when its table is deleted: Kunden.mdx is still there afterwards,
// next to the untouched Alt.db.
TEST_F(DbBrowser, DeleteRemovesOnlyTheTableFile) {
    auto b = Browser({"Kunden.dbf", 0});
    // The answer has to be in place before the click, because the question is asked and answered
    // while the click is being handled.
    sink.Answer(gui::MsgResult::Yes);
    QTest::mouseClick(b->Button7, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 1u);
    // The message text is in a one-byte encoding, where the byte F6 is the o umlaut.
    EXPECT_EQ(sink.shown()[0].text, "Datenbank l\xf6schen: Kunden.dbf");
    EXPECT_EQ(sink.shown()[0].caption, "Achtung");
    EXPECT_EQ(Files(projectDb), (std::vector<std::string>{"Alt.db", "Kunden.mdx"}));
}

// Slot 10 of ExplicitPaths holds the most recent database folder. Choosing another one puts it
// there and moves the former entry down: "alt1" goes from slot 10 to slot 11.
TEST_F(DbBrowser, ExplicitFoldersComeFromAndGoToTheDbdirsHistory) {
    const std::string other = dir + "/other/";
    fs::create_directories(other);
    MakeTable(other + "Lager.dbf", {{"ART", 'C', 5}});
    main.Config.ExplicitPaths[10] = dir + "/alt1/";
    {
        auto b = Browser({"", 2});
        EXPECT_EQ(b->DirComboBox->currentText().toStdString(), dir + "/alt1/");
        EXPECT_TRUE(b->DirButton->isEnabled());
        // The chooser answers without a final slash, but the combo box and the history must show
        // the folder with one.
        chooser.answer = QString::fromStdString(dir + "/other");
        QTest::mouseClick(b->DirButton, Qt::LeftButton);
        EXPECT_EQ(b->DirComboBox->currentText().toStdString(), other);
        EXPECT_EQ(Items(b->ListBox1), QStringList{"Lager.dbf"});
        b->ListBox1->setCurrentRow(0);
        // An item view gets its mouse events through its viewport, so the click is sent there, at
        // the centre of the item in viewport coordinates.
        QTest::mouseClick(b->ListBox1->viewport(), Qt::LeftButton, {}, b->ListBox1->visualItemRect(b->ListBox1->item(0)).center());
        QTest::mouseClick(b->Button3, Qt::LeftButton);
        // A table from an explicit folder is referenced by its full path with folder number 2,
        // unlike a project table, whose bare name goes with folder 0.
        EXPECT_EQ(b->FileRef.Name, other + "Lager.dbf");
        EXPECT_EQ(b->FileRef.Folder, 2);
    }
    EXPECT_EQ(main.Config.ExplicitPaths[10], other);
    EXPECT_EQ(main.Config.ExplicitPaths[11], dir + "/alt1/");
    // Shown again on the chosen table: its folder is selected, the name stands alone.
    auto again = Browser({other + "Lager.dbf", 2});
    EXPECT_EQ(again->DirComboBox->currentText().toStdString(), other);
    EXPECT_EQ(again->NameLabel->text(), QStringLiteral("Lager.dbf"));
}

// The records lie in an order that neither index gives: Zander, Barsch, Hecht in the file, but
// Barsch, Hecht, Zander by NAME and by ANZAHL. A test can thus tell record order from index order.
class DbChange : public DbTest {
protected:
    void SetUp() override {
        DbTest::SetUp();
        MakeTable(projectDb + "Kunden.dbf", {{"NAME", 'C', 20}, {"ANZAHL", 'N', 20}, {"ORT", 'C', 10}},
                  {{"NAME", "UPPER(NAME)"}, {"ANZAHL", "ANZAHL"}},
                  {{"Zander", "3", "Hof"}, {"Barsch", "1", "Ulm"}, {"Hecht", "2", "Kiel"}});
    }
    // Table and folders are set before show(), which opens the table and applies a stored layout,
    // so the tests can check rows, columns and messages right after this returns. The layout file
    // is looked for in the project folder unless a test changes LayoutFolder later.
    std::unique_ptr<TDBChangeDlg> Editor(const std::string& table = "Kunden.dbf") {
        auto d = std::make_unique<TDBChangeDlg>(env);
        d->DatabaseName = projectDb;
        d->TableName = table;
        d->LayoutFolder = projectDb;
        d->show();
        return d;
    }
    // Lists the columns from left to right as "NAME:width". The loop counts visible places, while
    // names and widths are asked for by model column, so logicalIndex has to translate: with ORT
    // moved to the front, place 0 is model column 2.
    static QStringList Columns(const TDBChangeDlg& d) {
        QStringList out;
        const QHeaderView* h = d.DBGrid1->horizontalHeader();
        for (int k = 0; k < h->count(); ++k)
            out << d.Model()->headerData(h->logicalIndex(k), Qt::Horizontal, Qt::DisplayRole).toString() + ":" +
                       QString::number(h->sectionSize(h->logicalIndex(k)));
        return out;
    }
};

TEST_F(DbChange, TheLayoutIsWrittenOnCloseAndRestoredOnOpen) {
    {
        auto d = Editor();
        EXPECT_EQ(d->windowTitle(), QString::fromUtf8("Datensätze bearbeiten"));
        EXPECT_GE(d->Panel1->minimumWidth(), 560);
        EXPECT_GE(d->Panel1->minimumHeight(), 88);
        EXPECT_EQ(d->Model()->rowCount(), 3);
        d->resize(700, 500);
        QHeaderView* h = d->DBGrid1->horizontalHeader();
        // moveSection takes visible places, but resizeSection below takes model columns. After the
        // move, 0 still means NAME (120) and 2 still means ORT (77).
        h->moveSection(2, 0);  // ORT first
        h->resizeSection(0, 120);
        h->resizeSection(2, 77);
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }
    const std::string written = ReadAll(projectDb + "Kunden.dbi");
    // The first line is the window size; then comes one line per column in visible order.
    // "700;500" and its line end make up the nine characters compared.
    EXPECT_EQ(written.substr(0, 9), "700;500\r\n");
    // The width of ANZAHL was not set above, so the comparison stops in front of its number.
    EXPECT_NE(written.find("\r\nORT; 77\r\nNAME; 120\r\nANZAHL; "), std::string::npos) << written;
    auto d = Editor();
    EXPECT_EQ(d->size(), QSize(700, 500));
    const QStringList columns = Columns(*d);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0], QStringLiteral("ORT:77"));
    EXPECT_EQ(columns[1], QStringLiteral("NAME:120"));
}

// A layout that cannot be written (a full disk) is said once with its reason; the old one stays.
TEST_F(DbChange, ALayoutThatCannotBeWrittenIsSaidAndTheOldOneStays) {
    const std::string layouts = dir + "/layouts/";
    fs::create_directories(layouts);
    testsupport::SmallFileSystem disk(layouts, 64);
    // Where the small file system cannot be set up the test is skipped with the reason, not
    // failed.
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    const std::string old = "800;600\r\nORT; 50\r\n";
    // Written before the disk is filled, so the old layout is complete and just the later save
    // runs out of room.
    WriteAll(layouts + "Kunden.dbi", old);
    disk.Fill();
    {
        auto d = Editor();
        // Changed after the editor is open: it has already looked for a layout in the project
        // folder, where there is none, so closing is the first use of the full disk.
        d->LayoutFolder = layouts;
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }
    ASSERT_EQ(sink.shown().size(), 1u);
    // rfind with position 0 tests for a prefix. The reason after "Grund: " comes from the system
    // and is left open.
    EXPECT_EQ(sink.shown()[0].text.rfind("Ansicht der Tabelle nicht gespeichert: " + layouts + "Kunden.dbi\nGrund: ", 0), 0u)
        << sink.shown()[0].text;
    EXPECT_EQ(ReadAll(layouts + "Kunden.dbi"), old);
}

// A layout that is there but cannot be read (here a named pipe, which would never answer) is
// said with its reason, and closing the editor leaves it as it is.
TEST_F(DbChange, ALayoutThatCannotBeReadIsSaidAndNotWrittenOver) {
    const std::string layout = projectDb + "Kunden.dbi";
    ASSERT_EQ(::mkfifo(layout.c_str(), 0600), 0);
    {
        auto d = Editor();
        // The default size shows that nothing was taken from the unreadable layout.
        EXPECT_EQ(d->size(), QSize(640, 480));
        QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    }
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text.rfind("Ansicht der Tabelle kann nicht gelesen werden: " + layout + "\nGrund: ", 0), 0u)
        << sink.shown()[0].text;
    // The pipe must still be a pipe: had closing replaced it with a new layout, an ordinary file
    // would be here.
    EXPECT_TRUE(fs::is_fifo(layout));
    fs::remove(layout);
}

// Each line after the first stands for one place, even if its field is not in the table. ORT goes
// to place 0, WEG uses up place 1 without effect and NAME goes to place 2, which leaves ANZAHL in
// place 1. If the WEG line were not counted, NAME would land in place 1 and ANZAHL would be last.
TEST_F(DbChange, ALayoutLineForAMissingFieldKeepsItsPlace) {
    WriteAll(projectDb + "Kunden.dbi", "800\r\nORT;  50\r\nWEG; 40\r\nNAME; 90\r\n");
    auto d = Editor();
    EXPECT_EQ(d->size(), QSize(640, 480));  // line 1 without ";" keeps the size
    const QStringList columns = Columns(*d);
    ASSERT_EQ(columns.size(), 3);
    EXPECT_EQ(columns[0], QStringLiteral("ORT:50"));
    EXPECT_TRUE(columns[1].startsWith(QStringLiteral("ANZAHL:")));  // swapped out of place 0
    EXPECT_EQ(columns[2], QStringLiteral("NAME:90"));
}

// The empty Alt.db cannot be opened as a table. The editor still comes up, but with the structure
// button off and a single message; that count is checked before the second editor opens.
TEST_F(DbChange, StructureNeedsADbfTable) {
    WriteAll(projectDb + "Alt.db", "");
    auto d = Editor("Alt.db");
    EXPECT_FALSE(d->StrukturBtn->isEnabled());
    ASSERT_EQ(sink.shown().size(), 1u);  // the layer's message
    auto dbf = Editor();
    EXPECT_TRUE(dbf->StrukturBtn->isEnabled());
    EXPECT_TRUE(dbf->PackBtn->isEnabled());
}

TEST_F(DbChange, PackRemovesDeletedRecordsAndRebuildsTheIndexes) {
    auto d = Editor();
    // Row 1 is Barsch, the second record in file order.
    d->DBGrid1->setCurrentIndex(d->Model()->index(1, 0));
    QTest::mouseClick(d->NavDelete, Qt::LeftButton);
    EXPECT_EQ(d->Model()->rowCount(), 2);
    QTest::mouseClick(d->PackBtn, Qt::LeftButton);
    EXPECT_TRUE(sink.shown().empty());
    // A separate table object reads the files themselves. Deleting in a dBase table just marks the
    // record, so a count of 2 shows that the marked one is really gone, and the walk along the
    // NAME index shows that the index no longer leads to it.
    desktopdb::tDbfTable t;
    t.Folder = projectDb;
    t.TableName = "Kunden.dbf";
    t.Open();
    EXPECT_EQ(t.RecordCount(), 2u);
    t.IndexName = "NAME";
    std::vector<std::string> byName;
    for (t.First(); !t.Eof(); t.Next()) byName.push_back(t.Text(0));
    EXPECT_EQ(byName, (std::vector<std::string>{"Hecht", "Zander"}));
}

// The other object deletes Zander and stays open to the end of the test. A marked record is thus
// waiting, and a pack that went ahead would change the file's bytes.
TEST_F(DbChange, PackIsRefusedWhileAnotherTableObjectHoldsTheTable) {
    desktopdb::tDbfTable other;
    other.Folder = projectDb;
    other.TableName = "Kunden.dbf";
    other.Open();
    other.First();
    other.Delete();
    const std::string before = ReadAll(projectDb + "Kunden.dbf");
    auto d = Editor();
    QTest::mouseClick(d->PackBtn, Qt::LeftButton);
    ASSERT_EQ(sink.shown().size(), 1u);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the two letters f after F6 would become part of the number.
    EXPECT_EQ(sink.shown()[0].text, "Die Tabelle Kunden.dbf ist anderswo ge\xf6" "ffnet und kann nicht exklusiv benutzt werden.");
    EXPECT_EQ(ReadAll(projectDb + "Kunden.dbf"), before);
    EXPECT_EQ(d->Model()->rowCount(), 2);  // the editor works on
}

// An insert adds the new record at the end and makes it current, here row 3. Text that is no
// number is refused for ANZAHL with one message and leaves the 42 entered before; OK then posts
// the new record, whose NAME stays empty.
TEST_F(DbChange, EditsAndInsertsArePosted) {
    auto d = Editor();
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(0, 0), QStringLiteral("Aal"), Qt::EditRole));
    QTest::mouseClick(d->NavInsert, Qt::LeftButton);
    EXPECT_EQ(d->Model()->rowCount(), 4);
    EXPECT_EQ(d->DBGrid1->currentIndex().row(), 3);
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(3, 1), QStringLiteral("42"), Qt::EditRole));
    EXPECT_FALSE(d->Model()->setData(d->Model()->index(3, 1), QStringLiteral("viel"), Qt::EditRole));
    EXPECT_EQ(sink.shown().size(), 1u);
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Values(projectDb, "Kunden.dbf"), (std::vector<std::string>{"Aal", "Barsch", "Hecht", ""}));
    EXPECT_EQ(Values(projectDb, "Kunden.dbf", 1), (std::vector<std::string>{"3", "1", "2", "42"}));
}

// Another program holds the table's append lock (its own open, a lock on the byte the layer
// uses): the editor's window does not wait for it; it says so, and appends once it is free. A
// window that waits is released after a minute, so it fails here instead of hanging.
TEST_F(DbChange, AnInsertWhileAnotherProgramAppendsIsRefusedAtOnce) {
    // The lock is taken before the editor opens, so opening and reading the table must work while
    // the append byte is held.
    testsupport::OtherProgramsLock other(projectDb + "Kunden.dbf", F_WRLCK, testsupport::kTableAppendLockByte);
    ASSERT_TRUE(other.Held());
    auto d = Editor();
    QTest::mouseClick(d->NavInsert, Qt::LeftButton);
    other.Release();
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Die Tabelle Kunden.dbf ist gerade von einem anderen Programm gesperrt.");
    EXPECT_EQ(Values(projectDb, "Kunden.dbf").size(), 3u);
    // With the lock gone the same click works: still one message, and four records in the file
    // instead of three. The new record is in the file at once, without OK.
    QTest::mouseClick(d->NavInsert, Qt::LeftButton);
    EXPECT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(Values(projectDb, "Kunden.dbf").size(), 4u);
}

// Prices with two decimals, as other dBase programs write them.
class DbChangeDecimals : public DbChange {
protected:
    void SetUp() override {
        DbChange::SetUp();
        // PREIS is 8 characters wide with 2 decimals, GEWICHT 10 wide with 3. Some values are
        // given with fewer decimals than their field has, so the tests can see them filled up, as
        // 3.5 to 3.50.
        MakeTable(projectDb + "Preise.dbf", {{"ARTIKEL", 'C', 10}, {"PREIS", 'N', 8, 2}, {"GEWICHT", 'F', 10, 3}}, {},
                  {{"Brot", "12.75", "0.5"}, {"Milch", "3.5", "1"}, {"Wein", "99.99", "0.75"}});
    }
    QString Cell(const TDBChangeDlg& d, int row, int column) const {
        return d.Model()->data(d.Model()->index(row, column), Qt::DisplayRole).toString();
    }
    // The whole file with its header, so a comparison notices any write that changes a byte, not
    // just changed values.
    std::string Bytes() const { return ReadAll(projectDb + "Preise.dbf"); }
};

TEST_F(DbChangeDecimals, NumbersAreShownWithTheirDecimals) {
    auto d = Editor("Preise.dbf");
    EXPECT_EQ(Cell(*d, 0, 1), QStringLiteral("12.75"));
    EXPECT_EQ(Cell(*d, 1, 1), QStringLiteral("3.50"));
    EXPECT_EQ(Cell(*d, 2, 1), QStringLiteral("99.99"));
    EXPECT_EQ(Cell(*d, 2, 2), QStringLiteral("0.750"));
    // The cell editor starts from the same text the grid shows, so confirming it hands back an
    // unchanged value.
    EXPECT_EQ(d->Model()->data(d->Model()->index(0, 1), Qt::EditRole).toString(), QStringLiteral("12.75"));
}

// Entering the text a cell already shows counts as success but must not touch the file, even where
// the shown text has added zeros, such as 3.50.
TEST_F(DbChangeDecimals, ConfirmingUnchangedCellsWritesNothing) {
    const std::string before = Bytes();
    auto d = Editor("Preise.dbf");
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_TRUE(d->Model()->setData(d->Model()->index(row, column), Cell(*d, row, column), Qt::EditRole));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_TRUE(sink.shown().empty());
    EXPECT_EQ(Bytes(), before);
}

TEST_F(DbChangeDecimals, ADecimalValueIsStoredAndShownAsTyped) {
    auto d = Editor("Preise.dbf");
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(1, 1), QStringLiteral("3.25"), Qt::EditRole));
    EXPECT_EQ(Cell(*d, 1, 1), QStringLiteral("3.25"));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Values(projectDb, "Preise.dbf", 1), (std::vector<std::string>{"12.75", "3.25", "99.99"}));
}

struct Misfit {
    const char* value;
    const char* message;  // what the user is told
    // GoogleTest uses this to name the parameter when a case fails; without it, it would print the
    // raw bytes of the two pointers.
    friend std::ostream& operator<<(std::ostream& o, const Misfit& m) { return o << '"' << m.value << '"'; }
};
class DbChangeMisfit : public DbChangeDecimals, public ::testing::WithParamInterface<Misfit> {};

// A refused value leaves no trace: the cell shows 12.75 again, and OK afterwards has nothing to
// post, so the file stays the same byte for byte.
TEST_P(DbChangeMisfit, AValueThatDoesNotFitIsRefusedWithAMessage) {
    const std::string before = Bytes();
    auto d = Editor("Preise.dbf");
    EXPECT_FALSE(d->Model()->setData(d->Model()->index(0, 1), QString::fromUtf8(GetParam().value), Qt::EditRole));
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, GetParam().message);
    EXPECT_EQ(Cell(*d, 0, 1), QStringLiteral("12.75"));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Bytes(), before);
}

// 123456.5 has 8 characters as typed, but with the field's two decimals it is 123456.50, 9
// characters for a width of 8. 3.257 has one decimal too many and is refused, not rounded. 1e3x
// begins like a number, but the whole text has to be one. The cases are numbered because test
// names may not contain dots.
INSTANTIATE_TEST_SUITE_P(Values, DbChangeMisfit,
                         ::testing::Values(Misfit{"123456.5", "Der Wert 123456.5 passt nicht in das Feld PREIS."},
                                           Misfit{"3.257", "Der Wert 3.257 passt nicht in das Feld PREIS."},
                                           Misfit{"zwei", "\"zwei\" ist keine Zahl f\xfcr das Feld PREIS."},
                                           Misfit{"1e3x", "\"1e3x\" ist keine Zahl f\xfcr das Feld PREIS."}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// Edits to the current record are held back, two fields of it here, and Cancel drops them
// together. The second half makes the same price edit and ends with OK, so the difference in the
// file comes from the button alone: 12.75 stays after Cancel and becomes 1.50 after OK.
TEST_F(DbChangeDecimals, CancelTakesBackTheCurrentRecordsEdits) {
    const std::string before = Bytes();
    {
        auto d = Editor("Preise.dbf");
        d->DBGrid1->setCurrentIndex(d->Model()->index(0, 1));
        ASSERT_TRUE(d->Model()->setData(d->Model()->index(0, 1), QStringLiteral("1.5"), Qt::EditRole));
        ASSERT_TRUE(d->Model()->setData(d->Model()->index(0, 0), QStringLiteral("Butter"), Qt::EditRole));
        EXPECT_EQ(Cell(*d, 0, 0), QStringLiteral("Butter"));
        EXPECT_EQ(Bytes(), before);  // pending while the record is current
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    }
    EXPECT_EQ(Bytes(), before);
    auto d = Editor("Preise.dbf");
    d->DBGrid1->setCurrentIndex(d->Model()->index(0, 1));
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(0, 1), QStringLiteral("1.5"), Qt::EditRole));
    QTest::mouseClick(d->OKBtn, Qt::LeftButton);
    EXPECT_EQ(Values(projectDb, "Preise.dbf", 1), (std::vector<std::string>{"1.50", "3.50", "99.99"}));
}

// Moving to the next record posts the one being left, so 1.50 is in the file before any button
// closes the editor. Cancel then takes back just the pending 4 in record 1, which stays 3.50; the
// posted record 0 is not undone.
TEST_F(DbChangeDecimals, LeavingTheRecordPostsItsEdits) {
    auto d = Editor("Preise.dbf");
    d->DBGrid1->setCurrentIndex(d->Model()->index(0, 1));
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(0, 1), QStringLiteral("1.5"), Qt::EditRole));
    QTest::mouseClick(d->NavNext, Qt::LeftButton);
    EXPECT_EQ(Values(projectDb, "Preise.dbf", 1), (std::vector<std::string>{"1.50", "3.50", "99.99"}));
    ASSERT_TRUE(d->Model()->setData(d->Model()->index(1, 1), QStringLiteral("4"), Qt::EditRole));
    QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
    EXPECT_EQ(Values(projectDb, "Preise.dbf", 1), (std::vector<std::string>{"1.50", "3.50", "99.99"}));
}

}  // namespace
}  // namespace tavrix::designer::db::test
