// The table layer against Python's dbf package as an independent reader and writer, a fixture
// checked byte by byte against the dBase III and IV layouts, broken files, record locks
// between table objects, exclusive use and packing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <future>
#include <thread>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DesktopDbTestFiles.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/Blocking.h"

namespace tavrix::desktopdb {
namespace {

using dbtest::ReadFile;
using dbtest::WriteFile;

class DesktopDbTest : public dbtest::TableFolderTest {
protected:

    // Runs a Python script with the dbf package; its standard output.
    std::string Python(const std::string& script) {
        const std::string file = dir_ + "/peer.py";
        WriteFile(file, "import dbf, sys\nimport datetime\n" + script);
        return dbtest::Shell("/usr/bin/python3 '" + file + "'");
    }
    bool HavePeer() { return Python("print('ok')") == "ok\n"; }

};

TEST_F(DesktopDbTest, TablesThePeerWroteReadBackWithTheirValues) {
    if (!HavePeer()) GTEST_SKIP() << "python3-dbf is not installed";
    ASSERT_EQ(Python("t = dbf.Table('" + dir_ + "/kunden.dbf', 'NAME C(12); NR N(6,0); "
                     "BETRAG N(8,2); AKTIV L; SEIT D; NOTIZ M', dbf_type='db3')\n"
                     "t.open(dbf.READ_WRITE)\n"
                     "t.append(('Meier', 4711, 12.5, True, datetime.date(2024,2,29), 'erste Notiz'))\n"
                     "t.append(('Weg', 1, 0, False, None, ''))\n"
                     "t.append(('Schulz', -3, -2.49, False, datetime.date(1999,12,31), 'x' * 700))\n"
                     "dbf.delete(t[1])\n"
                     "t.close()\nprint('done')\n"),
              "done\n");
    auto t = OpenTable("KUNDEN");
    ASSERT_EQ(t->Fields().size(), 6u);
    EXPECT_TRUE(t->Fields()[1].IsInteger());
    EXPECT_TRUE(t->Fields()[2].IsInteger());
    EXPECT_FALSE(t->Fields()[3].IsInteger());
    t->First();
    EXPECT_EQ(t->Text(0), "Meier");
    EXPECT_EQ(t->IntValue(1), 4711);
    EXPECT_EQ(t->IntValue(2), 13);  // 12.50 rounds half away from zero
    EXPECT_EQ(t->Text(3), "T");
    EXPECT_EQ(t->Text(4), "29.02.2024");
    EXPECT_EQ(t->Text(5), "erste Notiz");
    t->Next();  // the deleted record is hidden
    EXPECT_EQ(t->Text(0), "Schulz");
    EXPECT_EQ(t->IntValue(1), -3);
    EXPECT_EQ(t->IntValue(2), -2);
    EXPECT_EQ(t->Text(3), "F");
    EXPECT_EQ(t->Text(5), std::string(700, 'x'));
    t->Next();
    EXPECT_TRUE(t->Eof());
}

TEST_F(DesktopDbTest, WhatTheLayerWritesThePeerReads) {
    if (!HavePeer()) GTEST_SKIP() << "python3-dbf is not installed";
    // The peer reads dBase III memos only; the dBase IV forms are checked byte by byte below.
    for (bool dbase4 : {false}) {
        const std::string name = dbase4 ? "vier" : "drei";
        CreateTable(dir_ + "/" + name + ".dbf",
                    {{"NAME", 'C', 10, 0}, {"ZAHL", 'N', 7, 2}, {"TAG", 'D', 8, 0},
                     {"JA", 'L', 1, 0}, {"TEXT", 'M', 10, 0}},
                    dbase4);
        auto t = OpenTable(name);
        t->Insert();
        t->SetText(0, "Anna");
        t->SetInt(1, 42);
        t->SetText(2, "01.03.2025");
        t->SetText(3, "T");
        t->SetText(4, "memo " + std::string(600, 'm'));
        t->Post();
        t->Insert();
        t->SetText(0, "Bernd");
        t->Post();
        t->First();
        t->Edit();
        t->SetInt(1, -7);
        t->Post();
        EXPECT_EQ(Python("t = dbf.Table('" + dir_ + "/" + name + ".dbf')\nt.open()\n"
                         "for r in t: print(repr(r.name.strip()), r.zahl, r.tag, r.ja, len(r.text or ''))\n"),
                  "'Anna' -7.0 2025-03-01 True 605\n'Bernd' None None None 0\n");
    }
}

// Every byte of a small dBase III table, and of the header, memo block and memo file of a
// dBase IV table with a memo (the date of the last change left out).
TEST_F(DesktopDbTest, FixtureBytesFollowTheDbaseThreeAndFourLayouts) {
    CreateTable(dir_ + "/fix3.dbf", {{"NR", 'N', 4, 0}, {"NAME", 'C', 5, 0}}, false);
    auto t = OpenTable("fix3");
    t->Insert();
    t->SetInt(0, 12);
    t->SetText(1, "Ab");
    t->Post();
    t.reset();
    std::string bytes = ReadFile(dir_ + "/fix3.dbf");
    std::string expected;
    expected += std::string("\x03", 1) + bytes.substr(1, 3);     // version, date YY MM DD
    expected += std::string("\x01\x00\x00\x00", 4);               // one record
    expected += std::string("\x61\x00", 2);                       // header: 32 + 2 * 32 + 1
    expected += std::string("\x0A\x00", 2);                       // record: 1 + 4 + 5
    expected += std::string(20, '\0');
    expected += std::string("NR\0\0\0\0\0\0\0\0\0N\0\0\0\0\x04\0", 18) + std::string(14, '\0');
    expected += std::string("NAME\0\0\0\0\0\0\0C\0\0\0\0\x05\0", 18) + std::string(14, '\0');
    expected += "\x0D";
    expected += "   12Ab   ";
    expected += "\x1A";
    EXPECT_EQ(bytes, expected);

    CreateTable(dir_ + "/fix4.dbf", {{"M", 'M', 10, 0}}, true);
    t = OpenTable("fix4");
    t->Insert();
    t->SetText(0, "hallo");
    t->Post();
    t.reset();
    bytes = ReadFile(dir_ + "/fix4.dbf");
    ASSERT_EQ(bytes.size(), 32u + 32u + 1u + 11u + 1u);
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x8B);
    EXPECT_EQ(bytes.substr(65), std::string(" ") + "         1" + "\x1A");
    const std::string memo = ReadFile(dir_ + "/fix4.dbt");
    ASSERT_EQ(memo.size(), 1024u);
    EXPECT_EQ(memo.substr(0, 4), std::string("\x02\0\0\0", 4));  // next free block
    EXPECT_EQ(memo.substr(20, 2), std::string("\0\x02", 2));     // block size 512
    EXPECT_EQ(memo.substr(512, 13), std::string("\xFF\xFF\x08\0\x0D\0\0\0hallo", 13));
}

TEST_F(DesktopDbTest, BrokenFilesAreRefusedAtOpenAndLeftAsTheyAre) {
    CreateTable(dir_ + "/good.dbf", {{"A", 'C', 3, 0}}, false);
    {
        auto t = OpenTable("good");
        t->Insert();
        t->SetText(0, "xyz");
        t->Post();
    }
    const std::string good = ReadFile(dir_ + "/good.dbf");
    std::string beyond = good;
    beyond[4] = 9;  // nine records claimed
    std::string pastHeader = good;
    pastHeader[32 + 32] = 'X';  // the terminator overwritten: the field table runs on
    const struct {
        const char* name;
        std::string data;
        const char* message;
    } cases[] = {
        {"truncated", good.substr(0, 20), "too short"},
        {"headerless", good.substr(0, 40), "header runs past"},
        {"beyond", beyond, "record count runs beyond"},
        {"pastheader", pastHeader, "field table runs past"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/" + c.name + ".dbf";
        WriteFile(path, c.data);
        tDbfTable t;
        t.Folder = dir_;
        t.TableName = c.name;
        try {
            t.Open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(t.Active());
        EXPECT_EQ(ReadFile(path), c.data);
    }
    tDbfTable paradox;
    paradox.Folder = dir_;
    paradox.TableName = "kunden.db";
    EXPECT_THROW(paradox.Open(), DbError);
}

// A named pipe in a table's place (nobody writes it) never holds the opener, whether the table
// is opened for writing or only for reading; the refusal says what the file is.
TEST_F(DesktopDbTest, ANamedPipeInATablesPlaceIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((dir_ + "/pipe.dbf").c_str(), 0600), 0);
    for (const bool readOnly : {false, true}) {
        SCOPED_TRACE(readOnly ? "read-only" : "read-write");
        tDbfTable t;
        t.Folder = dir_;
        t.TableName = "pipe";
        t.ReadOnly = readOnly;
        try {
            t.Open();
            ADD_FAILURE() << "opened";
        } catch (const DbError& e) {
            EXPECT_NE(std::string(e.what()).find("a named pipe"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(t.Active());
    }
}

TEST_F(DesktopDbTest, ARecordLockHoldsAgainstASecondTableObjectOfTheSameProcess) {
    CreateTable(dir_ + "/lock.dbf", {{"N", 'N', 5, 0}}, false);
    auto a = OpenTable("lock");
    a->Insert();
    a->SetInt(0, 1);
    a->Post();
    auto b = OpenTable("lock");
    auto c = OpenTable("lock");
    a->Edit();
    EXPECT_THROW(b->Edit(), DbError);
    c.reset();  // closing another object of the file keeps a's lock
    EXPECT_THROW(b->Edit(), DbError);
    a->SetInt(0, 2);
    a->Post();
    b->Edit();
    EXPECT_EQ(b->IntValue(0), 2);  // the edit starts from what is in the file
    b->Cancel();
}

// Another program holds the append lock (its own open of the table, a lock on the byte the
// layer uses). A thread that must not block, or a table told not to wait, fails at once, a
// record's append and a memo's alike; any other waits and appends once the lock is free.
TEST_F(DesktopDbTest, AnAppendWaitsForAnotherProgramsAppendLockUnlessItsThreadMustNotBlock) {
    CreateTable(dir_ + "/notes.dbf", {{"NOTE", 'M', 10, 0}}, false);
    auto t = OpenTable("notes");
    t->Insert();
    t->SetText(0, "old");
    t->Post();
    const int other = ::open((dir_ + "/notes.dbf").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(other, 0);
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = 0x7FFFFFE0;
    fl.l_len = 1;
    ASSERT_EQ(::fcntl(other, F_OFD_SETLK, &fl), 0);
    // A thread that must not block, and a table that does not wait for other programs' locks.
    for (const bool marked : {true, false}) {
        SCOPED_TRACE(marked ? "marked thread" : "no waits for other programs");
        const platform::ThreadMustNotBlock engine(marked);
        t->WaitForOthersLocks = marked;
        t->Edit();
        try {
            t->SetText(0, "memo");
            ADD_FAILURE() << "the memo was written";
        } catch (const DbError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::TableLocked) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("The memo file is locked by another program", 0), 0u) << e.what();
        }
        t->Cancel();
        t->Insert();
        try {
            t->Post();
            ADD_FAILURE() << "the record was appended";
        } catch (const DbError& e) {
            EXPECT_EQ(e.Kind(), DbErrorKind::TableLocked) << e.what();
        }
        t->Cancel();
    }
    t->WaitForOthersLocks = true;
    EXPECT_EQ(t->RecordCount(), 1u);

    std::atomic<pid_t> appender{0};
    auto appended = std::async(std::launch::async, [&] {
        appender = static_cast<pid_t>(::syscall(SYS_gettid));
        t->Insert();
        t->Post();
    });
    // Until the appender waits in the lock call.
    const auto inFcntl = [&] {
        std::ifstream in("/proc/self/task/" + std::to_string(appender.load()) + "/syscall");
        long nr = -1;
        in >> nr;
        return nr == SYS_fcntl;
    };
    while (appender == 0 || !inFcntl()) std::this_thread::yield();
    ::close(other);
    appended.get();
    EXPECT_EQ(t->RecordCount(), 2u);
}

TEST_F(DesktopDbTest, PackNeedsExclusiveUseAndRemovesDeletedRecords) {
    if (!HavePeer()) GTEST_SKIP() << "python3-dbf is not installed";
    CreateTable(dir_ + "/pack.dbf", {{"N", 'N', 5, 0}}, false);
    auto t = OpenTable("pack");
    for (int i = 1; i <= 4; ++i) {
        t->Insert();
        t->SetInt(0, i);
        t->Post();
    }
    t->First();
    t->Next();
    t->Delete();
    EXPECT_EQ(t->IntValue(0), 3);
    EXPECT_THROW(t->Pack(), DbError);
    EXPECT_THROW(OpenTable("pack", true), DbError);  // t still has it open
    t->Close();
    auto x = OpenTable("pack", true);
    EXPECT_THROW(OpenTable("pack"), DbError);
    x->Pack();
    EXPECT_EQ(x->RecordCount(), 3u);
    x.reset();
    EXPECT_EQ(Python("t = dbf.Table('" + dir_ + "/pack.dbf')\nt.open()\n"
                     "print(len(t), [int(r.n) for r in t])\n"),
              "3 [1, 3, 4]\n");
}

// A pack copies the records a block at a time: a table of several blocks keeps every live
// record, in order, and the peer reads the result.
TEST_F(DesktopDbTest, APackOfATableOfManyBlocksKeepsEveryLiveRecordInOrder) {
    CreateTable(dir_ + "/big.dbf", {{"NR", 'N', 8, 0}, {"TEXT", 'C', 250, 0}}, false);
    {
        // 6000 records of 259 bytes (1.5 MB), every third deleted, written as another program would.
        std::fstream f(dir_ + "/big.dbf", std::ios::binary | std::ios::in | std::ios::out);
        unsigned char h[12];
        f.read(reinterpret_cast<char*>(h), sizeof h);
        const size_t headerLength = h[8] | (h[9] << 8), recordLength = h[10] | (h[11] << 8);
        ASSERT_EQ(recordLength, 259u);
        constexpr uint32_t kCount = 6000;
        std::string records;
        for (uint32_t i = 0; i < kCount; ++i) {
            std::string nr = std::to_string(i);
            records += (i % 3 == 0 ? '*' : ' ') + std::string(8 - nr.size(), ' ') + nr + std::string(250, 'a' + i % 26);
        }
        records += '\x1A';
        f.seekp(static_cast<std::streamoff>(headerLength));
        f.write(records.data(), static_cast<std::streamsize>(records.size()));
        const unsigned char count[4] = {kCount & 0xFF, (kCount >> 8) & 0xFF, 0, 0};
        f.seekp(4);
        f.write(reinterpret_cast<const char*>(count), 4);
    }
    auto t = OpenTable("big", true);
    t->Pack();
    EXPECT_EQ(t->RecordCount(), 4000u);
    uint32_t expected = 1, seen = 0;
    for (t->First(); !t->Eof(); t->Next(), ++seen) {
        if (t->IntValue(0) != expected || t->Text(1) != std::string(250, 'a' + expected % 26)) {
            ADD_FAILURE() << "record " << seen << " holds " << t->IntValue(0) << ", not " << expected;
            break;
        }
        expected += expected % 3 == 1 ? 1 : 2;
    }
    EXPECT_EQ(seen, 4000u);
    t.reset();
    if (HavePeer()) {
        EXPECT_EQ(Python("t = dbf.Table('" + dir_ + "/big.dbf')\nt.open()\nprint(len(t), int(t[3999].nr))\n"),
                  "4000 5999\n");
    }
}

// An NDX file made here with the key expression a dBase program would store.
void WriteNdx(const std::string& path, const std::string& expression) {
    std::string h(512, '\0');
    h[12] = 10;
    h.replace(24, expression.size(), expression);
    WriteFile(path, h);
}

TEST_F(DesktopDbTest, AnIndexOrdersTheRecordsAndFindsKeysExactAndNearest) {
    CreateTable(dir_ + "/idx.dbf", {{"NR", 'N', 5, 0}, {"NAME", 'C', 6, 0}}, false);
    WriteNdx(dir_ + "/IDXNR.NDX", "NR");
    WriteNdx(dir_ + "/IDXBOTH.NDX", "NAME+NR");
    WriteNdx(dir_ + "/OTHER.NDX", "KUNDE");  // another table's
    auto t = OpenTable("idx");
    for (auto [nr, name] : {std::pair{30, "c"}, {10, "a"}, {20, "b"}}) {
        t->Insert();
        t->SetInt(0, nr);
        t->SetText(1, name);
        t->Post();
    }
    t->RefreshIndexDefs();
    ASSERT_EQ(t->IndexDefs().size(), 2u);
    EXPECT_TRUE(t->IndexDefs()[0].IsExpression);
    t->IndexName = "idxnr";
    t->First();
    EXPECT_EQ(t->IntValue(0), 10);
    t->Last();
    EXPECT_EQ(t->IntValue(0), 30);
    EXPECT_TRUE(t->Eof());
    t->SetKey();
    t->SetInt(0, 20);
    EXPECT_TRUE(t->GotoKey());
    EXPECT_EQ(t->Text(1), "b");
    t->SetKey();
    t->SetInt(0, 21);
    EXPECT_FALSE(t->GotoKey());
    EXPECT_EQ(t->Text(1), "b");
    t->SetKey();
    t->SetInt(0, 21);
    t->GotoNearest();
    EXPECT_EQ(t->IntValue(0), 30);
    t->SetKey();
    t->SetInt(0, 99);
    t->GotoNearest();
    EXPECT_TRUE(t->Eof());
    t->IndexName = "NOSUCH";
    EXPECT_THROW(t->First(), DbError);
}

}  // namespace
}  // namespace tavrix::desktopdb
