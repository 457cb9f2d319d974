// The table database element on tables and indexes made here: positioning, each action, the
// pairing of fields and variables, and the retry of a record that another table object of the
// same file (another line) holds locked. The element's table work runs on its worker; the
// tests hand its completion back as the engine would.
#include <filesystem>
#include <fstream>

#include "elements_dll_fixture.h"
#include "elements_file_fixture.h"
#include "OtherProgramsLock.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "TempPath.h"

namespace tavrix::service::testing {
namespace {

namespace db = tavrix::desktopdb;

class DatabaseTest : public ElementsDllTest {
protected:
    void SetUp() override {
        ElementsDllTest::SetUp();
        line_->Window = &completions_;
        std::string templPath = tavrix::testsupport::TempPath("elements-db-XXXXXX");
        char* templ = templPath.data();
        ASSERT_NE(::mkdtemp(templ), nullptr);
        dir_ = templ;
        db::CreateTable(dir_ + "/kunden.dbf",
                        {{"NR", 'N', 6, 0}, {"NAME", 'C', 12, 0}, {"ANRUFE", 'N', 5, 0},
                         {"SEIT", 'D', 8, 0}},
                        false);
        std::string ndx(512, '\0');
        ndx.replace(24, 2, "NR");
        std::ofstream(dir_ + "/KUNDNR.NDX", std::ios::binary) << ndx;
        table_ = Open();
        for (auto [nr, name] : {std::pair{30, "Clara"}, {10, "Anton"}, {20, "Berta"}}) {
            table_->Insert();
            table_->SetInt(0, nr);
            table_->SetText(1, name);
            table_->SetInt(2, nr / 10);
            table_->SetText(3, "24.12.2024");
            table_->Post();
        }
    }
    void TearDown() override {
        main_->Elements.FreeAll();
        table_.reset();
        other_.reset();
        line_->Window = nullptr;
        ElementsDllTest::TearDown();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::unique_ptr<db::tDbfTable> Open(const std::string& name = "kunden") {
        auto t = std::make_unique<db::tDbfTable>();
        t->Folder = dir_;
        t->TableName = name;
        t->Open();
        return t;
    }
    // The element under test with a plain next element (unless noNext).
    tDatenbankElement& Element(std::vector<std::string> lines, bool noNext = false) {
        main_->Elements.FreeAll();
        if (!noNext) lines.push_back("goto 2");
        auto& e = Add<tDatenbankElement>(lines);
        Add<tStuetzElement>();
        Link();
        e.Table = table_;
        line_->SetProjectState(psRunning, "test");
        line_->SetIntValue("QX_Error", 0);
        line_->PendingElement = nullptr;
        line_->CurrentElement = nullptr;
        line_->status.clear();
        return e;
    }
    bool WentOn() { return line_->PendingElement == &main_->Elements.Items(1); }
    // The element's start, or a tick, and its turn on the worker to its end.
    void Run(tDatenbankElement& e) {
        e.Start();
        Finish(e);
    }
    bool Tick(tDatenbankElement& e) {
        const bool handled = e.TimerTick();
        Finish(e);
        return handled;
    }
    void Finish(tDatenbankElement& e) {
        while (line_->ThreadActive) {
            ASSERT_TRUE(completions_.Wait(++handled_)) << "no completion";
            EXPECT_TRUE(e.OnLineEvent(256));
        }
    }

    std::string dir_;
    std::shared_ptr<db::tDbfTable> table_;
    std::unique_ptr<db::tDbfTable> other_;
    CompletionTarget completions_;
    int handled_ = 0;
};

TEST_F(DatabaseTest, PositioningFindsOrReportsNoRecord) {
    const struct {
        const char* navigate;
        const char* index;
        int64_t key;
        bool emptyFirst;
        bool startAtEnd;
        const char* found;  // nullptr: errRecordNotFound
    } cases[] = {
        {"dnGet", "KUNDNR", 20, false, false, "Berta"},
        {"dnGet", "KUNDNR", 25, false, false, nullptr},
        {"dnGetNearest", "KUNDNR", 25, false, false, "Clara"},
        {"dnGetNearest", "KUNDNR", 99, false, false, nullptr},
        {"dnFirst", "KUNDNR", 0, false, false, "Anton"},
        {"dnFirst", "Prim\xE4r-Index", 20, false, false, "Clara"},  // natural order, no key
        {"dnLast", "KUNDNR", 0, false, false, "Clara"},
        {"dnFirst", "KUNDNR", 0, true, false, nullptr},
        {"dnPrev", "KUNDNR", 0, false, false, nullptr},  // at the start
        {"dnNext", "KUNDNR", 0, false, true, nullptr},   // at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.navigate) + " " + std::to_string(c.key));
        if (c.emptyFirst) {
            table_->First();
            while (!table_->Eof() && table_->RecNo() != 0) table_->Delete();
        }
        table_->IndexName = "KUNDNR";
        table_->First();
        if (c.startAtEnd) table_->Last();
        SetInt("NR", c.key);
        auto& e = Element({std::string("navigate = ") + c.navigate, std::string("index = ") + c.index,
                           "action = daLoad"});
        Run(e);
        if (c.found) {
            EXPECT_EQ(Error(), "0") << Reason();
            EXPECT_EQ(Value("NAME$"), c.found);
            EXPECT_TRUE(WentOn());
        } else {
            EXPECT_EQ(Error(), "errRecordNotFound");
            EXPECT_EQ(Reason(), "error/");
            EXPECT_EQ(line_->CountStatus("<66>"), 0);  // no reason line
        }
    }
}

TEST_F(DatabaseTest, LoadPairsFieldsWithVariablesAndRespectsConstants) {
    auto& e = Element({"navigate = dnGet", "index = KUNDNR", "action = daLoad"});
    SetInt("NR", 20);
    Run(e);
    EXPECT_EQ(Value("NAME$"), "Berta");
    EXPECT_EQ(Value("ANRUFE"), "2");
    EXPECT_EQ(Value("SEIT$"), "24.12.2024");
    EXPECT_TRUE(line_->HasStatus("E1: NAME$=\"Berta\""));
    EXPECT_TRUE(WentOn());

    // A constant of the same value is passed over; another value stops the load.
    runtime::AsIntVar(line_->Variables.NewVar("ANRUFE", 3, true))->Value = 2;
    line_->CallStack.Add(std::make_unique<tCallFrame>());
    auto& same = Element({"navigate = dnGet", "index = KUNDNR", "action = daLoad"});
    SetInt("NR", 20);
    Run(same);
    EXPECT_EQ(Error(), "0") << Reason();
    SetInt("NR", 30);
    auto& other = Element({"navigate = dnGet", "index = KUNDNR", "action = daLoad"});
    Run(other);
    EXPECT_EQ(Error(), "errOverwriteConst");
    EXPECT_EQ(Reason(), "error/ANRUFE: 10");
    line_->CallStack.FreeAll();
}

TEST_F(DatabaseTest, StoreInsertDeleteAndTheCounters) {
    SetInt("NR", 10);
    SetStr("NAME$", "Anna");
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daStore"}));
    EXPECT_TRUE(WentOn()) << Reason();

    SetInt("NR", 40);
    SetStr("NAME$", "Dora");
    SetInt("ANRUFE", 9);
    Run(Element({"action = daInsert"}));
    EXPECT_TRUE(WentOn()) << Reason();

    SetInt("NR", 30);
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daDelete"}));
    EXPECT_TRUE(WentOn()) << Reason();

    SetInt("NR", 20);
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daInc", "intvar = ANRUFE"}));
    EXPECT_EQ(Value("ANRUFE"), "3");
    SetInt("NR", 40);
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daDec", "intvar = ANRUFE"}));
    EXPECT_EQ(Value("ANRUFE"), "8");
    EXPECT_TRUE(WentOn()) << Reason();

    auto check = Open();
    check->IndexName = "KUNDNR";
    std::vector<std::string> rows;
    for (check->First(); !check->Eof(); check->Next())
        rows.push_back(std::to_string(check->IntValue(0)) + check->Text(1) +
                       std::to_string(check->IntValue(2)));
    EXPECT_EQ(rows, (std::vector<std::string>{"10Anna1", "20Berta3", "40Dora8"}));
}

TEST_F(DatabaseTest, PackRemovesDeletedRecordsAndTheIndexStillFindsEveryKey) {
    SetInt("NR", 20);
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daDelete"}));
    Run(Element({"action = daPack"}));
    EXPECT_TRUE(WentOn()) << Reason();
    EXPECT_EQ(table_->RecordCount(), 2u);
    for (int nr : {10, 30}) {
        SetInt("NR", nr);
        Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daLoad"}));
        EXPECT_TRUE(WentOn()) << nr;
    }
    // Another line's table object on the same file: packing is refused.
    other_ = Open();
    Run(Element({"action = daPack"}));
    EXPECT_EQ(Error(), "errDatabase");
    EXPECT_NE(Reason().find("error/<151>"), std::string::npos);
    EXPECT_TRUE(table_->Active());
}

// A table the line could open only for reading takes no change: the element leaves through its
// error exit and nothing reads as stored or counted.
TEST_F(DatabaseTest, AChangeToAReadOnlyTableLeavesThroughTheErrorExit) {
    table_->Close();
    table_->ReadOnly = true;
    table_->Open();
    SetInt("NR", 10);
    SetStr("NAME$", "Nie");
    for (const char* action : {"daStore", "daInc", "daDec"}) {
        SCOPED_TRACE(action);
        Run(Element({"navigate = dnGet", "index = KUNDNR", std::string("action = ") + action, "intvar = ANRUFE"}));
        EXPECT_FALSE(WentOn());
        EXPECT_EQ(Error(), "errDataChange");
        EXPECT_NE(Reason().find("kunden.dbf"), std::string::npos) << Reason();
        for (const char* success : {"<138>", "<145>", "<148>"}) EXPECT_EQ(line_->CountStatus(success), 0) << success;
    }
    const auto check = Open();
    EXPECT_EQ(check->Text(1), "Clara");
    EXPECT_EQ(check->IntValue(2), 3);
}

// Success is said once the change is in the table.
TEST_F(DatabaseTest, TheStoredTextComesAfterTheValuesWent) {
    SetInt("NR", 10);
    SetStr("NAME$", "Anna");
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daStore"}));
    ASSERT_TRUE(WentOn()) << Reason();
    ASSERT_FALSE(line_->status.empty());
    EXPECT_NE(line_->status.back().find("<138>"), std::string::npos) << line_->status.back();
}

TEST_F(DatabaseTest, ALockedRecordIsRetriedOncePerTickAndGivenUpAfterTheFifthAttempt) {
    other_ = Open();
    other_->IndexName = "KUNDNR";
    other_->First();
    other_->Edit();  // another line holds record "Anton"
    SetInt("NR", 10);
    auto& e = Element({"navigate = dnGet", "index = KUNDNR", "action = daInc", "intvar = ANRUFE"});
    Run(e);
    EXPECT_EQ(line_->CurrentElement, &e);
    for (int tick = 0; tick < 4; ++tick) EXPECT_TRUE(Tick(e));
    EXPECT_EQ(line_->CountStatus("<802>"), 5);
    EXPECT_EQ(Error(), "errDatabase");
    EXPECT_EQ(Reason(), "error/<139>");

    // Released after the second attempt: the change is made and the project ends there.
    auto& late = Element({"navigate = dnGet", "index = KUNDNR", "action = daInc", "intvar = ANRUFE"},
                         true);
    Run(late);
    EXPECT_TRUE(Tick(late));
    other_->Cancel();
    EXPECT_TRUE(Tick(late));
    EXPECT_EQ(line_->CountStatus("<802>"), 2);
    EXPECT_EQ(Value("ANRUFE"), "2");
    EXPECT_EQ(Reason(), "db/timer/noout");
    EXPECT_EQ(line_->CurrentElement, nullptr);

    // A late edit whose counter names no field is a database error like any other.
    other_->Edit();
    auto& bad = Element({"navigate = dnGet", "index = KUNDNR", "action = daInc", "intvar = NOFIELD"});
    Run(bad);
    other_->Cancel();
    EXPECT_TRUE(Tick(bad));
    EXPECT_EQ(Error(), "errDatabase");
    EXPECT_NE(Reason().find("error/<151>"), std::string::npos) << Reason();
    table_->Edit();  // nothing stays locked
    table_->Cancel();
}

// An element that goes while its turn still waits (another program holds the table's append
// lock): the turn keeps the table, ends on its own once the lock is let go, and reaches nothing
// of the element or the line.
TEST_F(DatabaseTest, ATurnLeftBehindKeepsItsTableAndEndsOnItsOwn) {
    testsupport::OtherProgramsLock other(dir_ + "/kunden.dbf", F_WRLCK, testsupport::kTableAppendLockByte);
    ASSERT_TRUE(other.Held());
    const int before = kit::LeftBehindWorkers().Count();
    SetInt("NR", 50);
    Element({"action = daInsert"}).Start();
    ASSERT_TRUE(line_->ThreadActive);
    main_->Elements.FreeAll();
    table_.reset();
    line_->ThreadActive = false;
    line_->CurrentElement = nullptr;
    EXPECT_EQ(kit::LeftBehindWorkers().Count(), before + 1);
    other.Release();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (kit::LeftBehindWorkers().Count() > before && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(kit::LeftBehindWorkers().Count(), before);
    EXPECT_EQ(Open()->RecordCount(), 4u);
    EXPECT_EQ(completions_.Count(), handled_);  // nothing posted for the element that went
}

TEST_F(DatabaseTest, TheLineOpensOneTableObjectPerTableAndRefusesABrokenOne) {
    main_->DbDirs = {dir_ + "/"};
    auto& a = Element({"database = kunden 0"});
    auto& b = Add<tDatenbankElement>({"database = KUNDEN.DBF 2", "goto 1"});
    b.TableFile.Name = dir_ + "/kunden.dbf";
    auto& c = Add<tDatenbankElement>({"database = kunden 0"});
    a.Table.reset();
    ASSERT_TRUE(line_->InitDatabases()) << Reason();
    ASSERT_EQ(line_->DbTables.size(), 2u);  // the full path names another database
    EXPECT_EQ(a.Table.lock(), c.Table.lock());
    EXPECT_NE(a.Table.lock(), b.Table.lock());
    EXPECT_TRUE(b.Table.lock()->Active());
    line_->DbTables.clear();

    std::ofstream(dir_ + "/kaputt.dbf", std::ios::binary) << std::string("\x03\x01\x02", 3);
    auto& broken = Element({"database = kaputt 0", "errorgoto 2"});
    broken.Table.reset();
    line_->SetProjectState(psAccepting, "test");
    EXPECT_FALSE(line_->InitDatabases());
    EXPECT_TRUE(broken.Table.expired());
    EXPECT_TRUE(line_->DbTables.empty());
    EXPECT_EQ(line_->CountStatus(dir_ + "/kaputt.dbf ist keine dBase-III- oder dBase-IV-Tabelle."), 1);
    EXPECT_EQ(line_->PendingElement, nullptr);  // its error element does not start
    EXPECT_EQ(std::filesystem::file_size(dir_ + "/kaputt.dbf"), 3u);
}

// A table the layer cannot open or use: the operator reads in German which file and why, after
// the element's own text.
TEST_F(DatabaseTest, ARefusedTableNamesTheFileAndWhyInGerman) {
    main_->DbDirs = {dir_ + "/"};
    std::filesystem::create_directory(dir_ + "/ordner.dbf");
    std::ofstream(dir_ + "/fremd.dbf", std::ios::binary) << std::string(64, 'x');
    const struct {
        const char* table;
        std::string said;
    } atOpen[] = {
        {"ordner", "Die Tabelle ordner kann nicht ge\xF6" "ffnet werden: ist ein Ordner, keine Datei (" + dir_ +
                       "/ordner.dbf)"},
        {"fehlt", "Die Tabelle fehlt kann nicht ge\xF6" "ffnet werden: ist nicht vorhanden (" + dir_ + "/fehlt.dbf)"},
        {"fremd", dir_ + "/fremd.dbf ist keine dBase-III- oder dBase-IV-Tabelle."},
    };
    for (const auto& c : atOpen) {
        SCOPED_TRACE(c.table);
        auto& e = Element({std::string("database = ") + c.table + " 0", "errorgoto 2"});
        e.Table.reset();
        line_->DbTables.clear();
        line_->SetProjectState(psAccepting, "test");
        EXPECT_FALSE(line_->InitDatabases());
        EXPECT_TRUE(e.Table.expired());
        EXPECT_EQ(line_->CountStatus(c.said), 1) << ::testing::PrintToString(line_->status);
    }

    // An index whose pages are garbage, found while positioning.
    table_.reset();
    {
        std::fstream ndx(dir_ + "/KUNDNR.NDX", std::ios::binary | std::ios::in | std::ios::out);
        ndx.seekp(512);
        ndx << std::string(512, '\xFF');
    }
    table_ = Open();
    SetInt("NR", 20);
    Run(Element({"navigate = dnGet", "index = KUNDNR", "action = daLoad"}));
    EXPECT_EQ(Error(), "errDatabase");
    EXPECT_EQ(Reason(), "error/<151>Ein Index der Tabelle kunden ist besch\xE4" "digt.");
}

TEST_F(DatabaseTest, NoTableIsADatabaseError) {
    auto& e = Element({"action = daLoad"});
    e.Table.reset();
    Run(e);
    EXPECT_EQ(Error(), "errDatabase");
    EXPECT_EQ(Reason(), "error/<152>");
}

}  // namespace
}  // namespace tavrix::service::testing
