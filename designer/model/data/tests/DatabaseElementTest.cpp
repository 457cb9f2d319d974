// The database element's block and dialog tables, and which database entries the SQL and
// database elements of a project keep in its file.
#include <unistd.h>

#include <algorithm>

#include "ProjectFileSupport.h"
#include "txelemenDatenbank.h"
#include "txelemenSQL.h"

namespace tavrix::designer::test {
namespace {

class DatabaseDialogs : public ScriptedDialogs {
public:
    using ScriptedDialogs::Execute;
    Script<TDBDlg> db;
    tDialogResult Execute(TDBDlg& d) override {
        // Counts every showing, also when no script is set; the dialog then answers Cancel.
        ++shown;
        return db ? db(d) : tDialogResult::Cancel;
    }
};

class DatabaseElement : public ProjectFileTest {
protected:
    void SetUp() override {
        ProjectFileTest::SetUp();
        main.Dialogs = &db;
    }
    // Wraps the lines in a block and loads it into a new element. The type word in the header may
    // be anything, as the element already exists. The check is an EXPECT because a gtest ASSERT
    // cannot be used in a function that returns a value.
    tDatenbankElement& ReadDb(std::initializer_list<std::string_view> lines) {
        auto& e = New<tDatenbankElement>(tDatenbankElement::Type);
        std::string block = "element 1 of x\r\n";
        for (std::string_view l : lines) block += std::string(l) + "\r\n";
        EXPECT_EQ(Load(e, block + "end\r\n"), 0);
        return e;
    }
    DatabaseDialogs db;
};

TEST_F(DatabaseElement, NewElementAndWords) {
    auto& e = New<tDatenbankElement>(tDatenbankElement::Type);
    EXPECT_EQ(OwnLines(e), Lines({"  navigate=dnNo", "  action=daLoad"}));
    // The words are matched with their case: dnprev is not known, yet the line is not refused, and
    // the value 1 from dnGet before it stays.
    EXPECT_EQ(ReadDb({"  navigate=dnGet", "  navigate=dnprev"}).Navigate, 1);
    auto& prev = ReadDb({"  navigate=dnPrev", "  action=daNo"});
    EXPECT_EQ(prev.Navigate, 5);
    EXPECT_EQ(prev.Action, 0);
    EXPECT_EQ(OwnLines(prev), Lines({"  navigate=dnPrev", "  action=daNo"}));
    int navigator = -1, action = -1;
    db.db = [&](TDBDlg& d) {
        navigator = d.NavigatorComboBox;
        action = d.AktionComboBox;
        return tDialogResult::OK;
    };
    ASSERT_TRUE(prev.Edit(prev.XPos + 1, prev.YPos + 1));
    // Codes and combo box items are numbered differently: navigation code 5 is item 6, and action
    // code 0 is item 4. OK must map both back to the same codes, or the unchanged dialog would
    // leave an undo record.
    EXPECT_EQ(navigator, 6);
    EXPECT_EQ(action, 4);
    EXPECT_TRUE(undo.elements.empty());
}

TEST_F(DatabaseElement, ItemTablesMapBothWays) {
    // The position is the stored code and the value the item shown: 5 and 6 change places.
    const int navigateItems[] = {0, 1, 2, 3, 4, 6, 5};
    for (int code = 0; code < 7; ++code) {
        EXPECT_EQ(tDatenbankElement::NavigateItem(code), navigateItems[code]);
        EXPECT_EQ(tDatenbankElement::NavigateCode(navigateItems[code]), code);
    }
    // Action code 0 sits at item 4, which moves codes 1 to 4 up by one item; from 5 on both
    // numbers agree.
    const int actionItems[] = {4, 0, 1, 2, 3, 5, 6, 7};
    for (int code = 0; code < 8; ++code) {
        EXPECT_EQ(tDatenbankElement::ActionItem(code), actionItems[code]);
        EXPECT_EQ(tDatenbankElement::ActionCode(actionItems[code]), code);
    }
    // One past the last valid number gives -1 in either direction, the value that stands for no
    // selection in the dialog record.
    EXPECT_EQ(tDatenbankElement::NavigateItem(7), -1);
    EXPECT_EQ(tDatenbankElement::ActionCode(8), -1);
}

TEST_F(DatabaseElement, IndexIsCutAndEscaped) {
    // The index name has 25 letters and is cut after the 20th, the letter t. In the other value
    // the backslash keeps the quote from ending the string.
    auto& e = ReadDb({"  index='abcdefghijklmnopqrstuvwxy'", "  intvar='i\\'x'"});
    EXPECT_EQ(e.IndexName, "abcdefghijklmnopqrst");
    e.IndexName = "a'b";
    e.IntVar = "c\\d";
    // A bare block supplies a second element, which then loads the first one's block; quote and
    // backslash must return without their escapes.
    auto& back = ReadDb({});
    ASSERT_EQ(Load(back, Block(e)), 0);
    EXPECT_EQ(back.IndexName, "a'b");
    EXPECT_EQ(back.IntVar, "c\\d");
    EXPECT_TRUE(back.IsEqual(&e));
}

TEST_F(DatabaseElement, EveryFieldTakesPartInIsEqual) {
    const std::vector<std::function<void(tDatenbankElement&)>> changes = {
        [](auto& e) { e.DatabaseRef.Name = "t"; }, [](auto& e) { e.DatabaseRef.Folder = 2; },
        [](auto& e) { e.Alias = "a"; },            [](auto& e) { e.Navigate = 3; },
        [](auto& e) { e.Action = 7; },             [](auto& e) { e.IndexName = "i"; },
        [](auto& e) { e.IntVar = "v"; },
    };
    for (size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        auto& e = New<tDatenbankElement>(tDatenbankElement::Type);
        auto copy = e.Create();
        copy->Assign(&e, true);
        // Each value must differ from that of a new element, otherwise the change would be none
        // and the next check would fail.
        changes[i](e);
        EXPECT_FALSE(copy->IsEqual(&e));
        copy->Assign(&e, true);
        EXPECT_TRUE(copy->IsEqual(&e));
    }
}

// Only the entries some SQL or database element of the main list or of a group names are
// written; names compare exactly.
TEST_F(DatabaseElement, UsedEntriesMarkedOnSave) {
    // Shop is named by an SQL element with action 0, Lager by one in the group with action 2, and
    // Kunden by the alias of element 4. Alt stands in cmdid1 while the action is 0, and Kasse in
    // cmdid0 while the action is 7, so neither counts. The alias kunden differs in case and
    // matches nothing.
    const std::string text =
        Lines({"voice_version='III/338'", "project 'p'", "element 1 of start_type",
               "  dbparams='Shop (SQL)' 'u' 'p' '3' 'c'", "  dbparams='Lager (SQL)' 'u' 'p' '3' 'c' '5432'",
               "  dbparams='Alt (SQL)' 'u' 'p' '3' 'c'", "  dbparams='Kunden (ODBC)' 'u' 'p' '-1' '' '0' '2'",
               "  dbparams='Kasse (ODBC)' 'u' 'p' '-1' ''", "end", "element 2 of sql_type", "  action 0",
               "  cmdid0 'Shop'", "end", "element 3 of sql_type", "  action 0", "  cmdid1 'Alt'", "end",
               "element 4 of database_type", "  alias='Kunden'", "end", "element 5 of database_type",
               "  alias='kunden'", "end", "element 6 of group_type", "  number=0", "end", "group 0 'G'",
               "element 1 of sql_type", "  action 2", "  cmdid2 'Lager'", "end", "element 2 of sql_type", "  action 7",
               "  cmdid0 'Kasse'", "end", "element 3 of database_type", "end", "group_end", "end_project", ""});
    tProjectModel* w = LoadText(text);
    ASSERT_NE(w, nullptr);
    // Any prompt during loading means the project text was not taken as written. The message reads
    // shown[0] only on failure, when there is at least one entry.
    ASSERT_TRUE(prompts.shown.empty()) << prompts.shown[0].text;
    ASSERT_TRUE(main.SaveProject(*w));
    const std::string saved = ReadFile("p/p.trx");
    // The lines are compared whole, because entries with five, six and seven values must each keep
    // their number of values.
    EXPECT_NE(saved.find("  dbparams='Shop (SQL)' 'u' 'p' '3' 'c'\r\n"), std::string::npos);
    EXPECT_NE(saved.find("  dbparams='Lager (SQL)' 'u' 'p' '3' 'c' '5432'\r\n"), std::string::npos);
    EXPECT_NE(saved.find("  dbparams='Kunden (ODBC)' 'u' 'p' '-1' '' '0' '2'\r\n"), std::string::npos);
    EXPECT_EQ(saved.find("Alt (SQL)"), std::string::npos);
    EXPECT_EQ(saved.find("Kasse (ODBC)"), std::string::npos);
    EXPECT_NE(saved.find("  action 7\r\n"), std::string::npos);
    // Closing the project first makes the second load build its model from the saved file. The old
    // pointer is replaced before its next use.
    main.Windows.FreeAll();
    w = main.LoadProject("p\\p.trx", false);
    ASSERT_NE(w, nullptr);
    // The count is asserted before the entries are indexed; they keep the order of the original
    // file, without the two unused ones.
    ASSERT_EQ(w->DBParams.Count(), 3);
    EXPECT_EQ(w->DBParams[0].Name, "Shop (SQL)");
    EXPECT_EQ(w->DBParams[1].Name, "Lager (SQL)");
    EXPECT_EQ(w->DBParams[2].Name, "Kunden (ODBC)");
}

// Pasting a database element into another project takes the table's files along.
class DatabasePaste : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        // Process id and test name keep runs side by side out of each other's folders; removing
        // the folder first clears what an aborted run may have left.
        root = std::filesystem::path(::testing::TempDir()) /
               ("designer_dbpaste_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root);
        // kunden.old is a folder that shares the table's base name, so the copying has to tell it
        // from a file.
        for (const char* dir : {"a/db/kunden.old", "b/db", "comdb"}) std::filesystem::create_directories(root / dir);
        paths = std::make_unique<platform::PathMapper>(root.string());
        source.BuildFolderLists("a\\", "");
        source.Paths = paths.get();
        target.BuildFolderLists("b\\", "");
        target.Paths = paths.get();
        // Besides the table's own files there are near misses: kundenalt.dbf only begins with the
        // same letters, comdb holds a table of the same name, and secret.dbf lies above the db
        // folder. KUNDEN.DBT tests that case is ignored.
        for (const char* f : {"a/db/kunden.dbf", "a/db/kunden.mdx", "a/db/KUNDEN.DBT", "a/db/kundenalt.dbf",
                              "comdb/kunden.dbf", "a/secret.dbf"})
            std::ofstream(root / f) << f;
    }
    void TearDown() override { std::filesystem::remove_all(root); }

    void Paste(const tFileRef& table) {
        tElementList sourceList;
        tFileElement* from = main.CreateElement(tDatenbankElement::Type, false, &sourceList, &source);
        static_cast<tDatenbankElement*>(from)->DatabaseRef = table;
        tFileElement* to = main.CreateElement(tDatenbankElement::Type, false, &list, &target);
        to->Assign(from, false);
        // The reference is taken over unchanged in every case, whether or not files are copied
        // with it.
        EXPECT_EQ(static_cast<tDatenbankElement*>(to)->DatabaseRef, table);
    }
    std::vector<std::string> Files(const char* dir) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(root / dir))
            names.push_back(entry.path().filename().string());
        // The directory iterator gives no fixed order. Sorting is by byte, which puts kunden.DBT
        // before kunden.dbf.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path root;
    std::unique_ptr<platform::PathMapper> paths;
    // Both projects hold a plain pointer to the path mapper. Being declared after it, they are
    // destroyed before it.
    tProjectModel source, target;
};

TEST_F(DatabasePaste, TheTablesFilesFollow) {
    Paste({"kunden.dbf", 0});
    // The copies take their base name from the reference and the extension from the source file,
    // so KUNDEN.DBT arrives as kunden.DBT.
    EXPECT_EQ(Files("b/db"), (std::vector<std::string>{"kunden.DBT", "kunden.dbf", "kunden.mdx"}));
}

TEST_F(DatabasePaste, NothingIsCopiedWhereThePathsAgreeOrTheNameLeadsOutside) {
    // Common folder and explicit path lead both projects to the same existing file, so there is
    // nothing to bring along.
    Paste({"kunden.dbf", 1});          // the same common folder
    Paste({"a\\db\\kunden.dbf", 2});  // explicit path
    Paste({"*", 0});                   // no wildcards
    Paste({"..\\secret.dbf", 0});      // climbs out of the folder
    EXPECT_TRUE(Files("b/db").empty());
}

}  // namespace
}  // namespace tavrix::designer::test
