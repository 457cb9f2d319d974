// Indexes kept on every write, checked with an independent reader (index_dump of Perl's XBase
// modules) and from a second process; key expressions; MDX tags with options; restructuring
// that never loses the old table; aliases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DesktopDbTestFiles.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/desktopdb/DesktopDb.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::desktopdb::indextest {
namespace {

using dbtest::ReadFile;
using dbtest::Shell;
using dbtest::WriteFile;

// The shell's command -v prints the program's path when it is found and nothing otherwise, so
// looking for the name in the output is enough. Tests that need the independent reader skip
// themselves when this is false.
bool HaveIndexDump() { return Shell("command -v index_dump") .find("index_dump") != std::string::npos; }

// An NDX header as another dBase tool leaves it before building: the expression, no tree yet.
void WriteNdxHeader(const std::string& path, const std::string& expression) {
    // The zero fill also ends the expression, since the byte after it stays '\0'. The header keeps
    // its 512 bytes as long as the expression fits in the 488 bytes from offset 24 on.
    std::string h(512, '\0');
    h.replace(24, expression.size(), expression);
    WriteFile(path, h);
}

// Two parallel lists: Keys[i] and RecNos[i] come from the same index entry, and their position is
// the entry's place in the index order.
struct Listed {
    std::vector<std::string> Keys;
    std::vector<uint32_t> RecNos;
};

// index_dump's listing: one "key recno" line per entry, in the index's order. For an NDX file
// the tool wants some tag argument, else it lists an empty tag list.
Listed IndexDump(const std::string& file, const std::string& tag = {}) {
    Listed out;
    std::istringstream lines(Shell("index_dump '" + file + "' " + (tag.empty() ? "NDX" : tag)));
    for (std::string line; std::getline(lines, line);) {
        // A key may itself contain blanks, so the record number is split off at the last one:
        // "Zander  Eva 1" gives the key "Zander  Eva" and record 1.
        const auto space = line.find_last_of(' ');
        if (space == std::string::npos) {
            // A non-fatal failure, because this function returns a value and the ASSERT macros
            // need a void one. The other lines are still collected, so the caller's comparison
            // shows more than the first bad line.
            ADD_FAILURE() << "index_dump: " << line;
            continue;
        }
        // Padding at the end is dropped, so expected keys can be written without it. Blanks at the
        // front stay, because they are part of keys such as "   42".
        std::string key = line.substr(0, space);
        while (!key.empty() && (key.back() == ' ' || key.back() == '\0')) key.pop_back();
        out.Keys.push_back(key);
        out.RecNos.push_back(static_cast<uint32_t>(std::stoul(line.substr(space + 1))));
    }
    return out;
}

class IndexTest : public dbtest::TableFolderTest {
protected:

    // The live records in an index's order, as another process running this layer sees them.
    std::vector<uint32_t> OrderInOtherProcess(const std::string& table, const std::string& index) {
        // After the fork the two processes no longer share memory, so the child sends its order
        // back as text through this pipe.
        int fds[2];
        if (::pipe(fds) != 0) return {};
        // The child opens the table afresh instead of using an inherited object, so what it sees
        // comes from the files. It leaves by _exit, which keeps it from running the rest of the
        // test program or the cleanup that belongs to the parent.
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(fds[0]);
            std::string out;
            // An exception cannot cross to the parent, so a DbError becomes text starting with
            // "error", which the parent checks for.
            try {
                tDbfTable t;
                t.Folder = dir_;
                t.TableName = table;
                t.Open();
                t.IndexName = index;
                for (t.First(); !t.Eof(); t.Next()) {
                    out += std::to_string(t.RecNo()) + " ";
                    // If damaged links made the walk run in a circle, Eof would never come. The
                    // cap ends it, and the parent's comparison then fails instead of the test
                    // hanging.
                    if (out.size() > 100000) break;
                }
            } catch (const DbError& e) {
                out = std::string("error ") + e.what();
            }
            const ssize_t put = ::write(fds[1], out.data(), out.size());
            ::_exit(put == static_cast<ssize_t>(out.size()) ? 0 : 1);
        }
        ::close(fds[1]);
        // The pipe is read to its end before waitpid. The text can be larger than a pipe holds,
        // and a child still blocked in write would never exit if the parent waited for it first.
        // The end is only seen because the parent has closed its own writing end.
        std::string text;
        char buf[4096];
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // rfind with position 0 tests only the start of the text. An error text also holds no
        // leading number, so the order returned below is then empty.
        EXPECT_EQ(text.rfind("error", 0), std::string::npos) << text;
        std::vector<uint32_t> order;
        std::istringstream in(text);
        for (uint32_t n; in >> n;) order.push_back(n);
        return order;
    }
};

// ---- Every write keeps NDX files and MDX tags current ----

struct Rec {
    std::string Name;
    int Anzahl;
    std::string Datum;  // YYYYMMDD
    // A deleted record stays in the model, because its index entries stay too and later record
    // numbers must not shift. The record at position i of the model is record i + 1 of the table.
    bool Deleted = false;
};

// One index to test. Mdx decides where it lives: as a tag given to CreateTable, or as an NDX file
// whose header is written beside the table. Key repeats the expression in C++ and so gives an
// expectation independent of the layer's evaluator.
struct IndexCase {
    const char* Label;
    bool Mdx;
    const char* Expression;
    std::function<std::string(const Rec&)> Key;  // the key as index_dump shows it (character keys)
};

std::string Upper(std::string s) {
    // toupper is only defined for unsigned char values and EOF, so a char that may be negative is
    // converted first.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Appends n blanks and cuts at n, so short text is filled up and longer text is shortened: "Bode"
// with 10 gives "Bode" and six blanks.
std::string Padded(const std::string& s, size_t n) { return (s + std::string(n, ' ')).substr(0, n); }

// Each case changes the table and a small model of it side by side. After every step the index
// file must match the model, both as index_dump lists it and as a second process walks it.
TEST_F(IndexTest, EveryWriteLeavesEachIndexInKeyOrderForOtherReaders) {
    if (!HaveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
    const IndexCase cases[] = {
        {"ndx field", false, "NAME", [](const Rec& r) { return r.Name; }},
        {"ndx upper", false, "UPPER(NAME)", [](const Rec& r) { return Upper(r.Name); }},
        {"ndx name+str", false, "NAME+STR(ANZAHL,5)",
         [](const Rec& r) {
             // A field enters the key at its full width, and STR right-aligns the number. For
             // "meier" and 7 the key is "meier", five blanks, then "    7". Without the padding a
             // short name would run into the number and sort wrongly.
             char b[16];
             std::snprintf(b, sizeof b, "%5d", r.Anzahl);
             return Padded(r.Name, 10) + b;
         }},
        {"ndx dtos", false, "DTOS(DATUM)", [](const Rec& r) { return r.Datum; }},
        {"mdx upper", true, "UPPER(NAME)", [](const Rec& r) { return Upper(r.Name); }},
        {"mdx name+str", true, "NAME+STR(ANZAHL,5)",
         [](const Rec& r) {
             char b[16];
             std::snprintf(b, sizeof b, "%5d", r.Anzahl);
             return Padded(r.Name, 10) + b;
         }},
        {"mdx dtos", true, "DTOS(DATUM)", [](const Rec& r) { return r.Datum; }},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.Label);
        // Each case starts in an empty folder, so an NDX file of the case before cannot be picked
        // up for the new table. The star stands outside the quotes because the shell would not
        // expand it inside them.
        std::system(("rm -f '" + dir_ + "'/*").c_str());
        const std::vector<DbfFieldSpec> fields = {{"NAME", 'C', 10, 0}, {"ANZAHL", 'N', 5, 0}, {"DATUM", 'D', 8, 0}};
        std::vector<DbfTagSpec> tags;
        // The two flags are unique and descending, in that order.
        if (c.Mdx) tags.push_back({"KEY", c.Expression, false, false});
        CreateTable(dir_ + "/kunden.dbf", fields, true, tags);
        // The header has to be in the folder before the table is opened. The inserts below then
        // build the tree from nothing.
        if (!c.Mdx) WriteNdxHeader(dir_ + "/key.ndx", c.Expression);
        const std::string file = dir_ + (c.Mdx ? "/kunden.mdx" : "/key.ndx");
        const std::string tag = c.Mdx ? "KEY" : "";

        // Upper and lower case are mixed so that NAME and UPPER(NAME) give different orders. By
        // plain bytes the records come as 2, 4, 5, 3, 1, since "Xaver" sorts before "meier"; in
        // upper case they come as 2, 4, 3, 5, 1.
        std::vector<Rec> model = {{"zander", 3, "20240301"}, {"Albers", 12, "19991231"}, {"meier", 7, "20010101"},
                                  {"Bode", 1, "20240229"}, {"Xaver", 40, "19800615"}};
        auto t = OpenTable("kunden");
        for (const Rec& r : model) {
            t->Insert();
            t->SetText(0, r.Name);
            t->SetInt(1, r.Anzahl);
            t->SetText(2, r.Datum);
            t->Post();
        }
        // Works out the expected listing from the model, which it captures by reference, so each
        // call sees the changes made since the last one.
        auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            std::vector<uint32_t> all, live;
            for (uint32_t i = 0; i < model.size(); ++i) all.push_back(i + 1);
            // The sort is stable and starts from ascending record numbers, so records with equal
            // keys would be expected in record order.
            std::stable_sort(all.begin(), all.end(),
                             [&](uint32_t a, uint32_t b) { return c.Key(model[a - 1]) < c.Key(model[b - 1]); });
            std::vector<std::string> keys;
            for (uint32_t n : all) {
                std::string k = c.Key(model[n - 1]);
                while (!k.empty() && k.back() == ' ') k.pop_back();
                keys.push_back(k);
                // Two expectations are needed: index_dump lists the entries of deleted records
                // too, while walking the table skips those records.
                if (!model[n - 1].Deleted) live.push_back(n);
            }
            const Listed listed = IndexDump(file, tag);
            EXPECT_EQ(listed.RecNos, all);  // deleted records keep their entries until a pack
            EXPECT_EQ(listed.Keys, keys);
            // The name "KEY" serves both kinds of index: it is the MDX tag, and it also has to
            // find the file key.ndx, whatever the case of its letters.
            EXPECT_EQ(OrderInOtherProcess("kunden", "KEY"), live);
        };
        // The table object is still open here, so this also checks that Post has already brought
        // table and index to the files where others can read them.
        check("insert");
        // A key-changing edit through a second table object.
        auto other = OpenTable("kunden");
        ASSERT_TRUE(other->GotoRecNo(3));
        other->Edit();
        other->SetText(0, "Anton");
        other->SetInt(1, 99);
        other->SetText(2, "19700101");
        other->Post();
        model[2] = {"Anton", 99, "19700101"};
        check("edit");
        // The first table object goes on working after the other one has changed the tree, so it
        // must not rely on index pages it read earlier.
        ASSERT_TRUE(t->GotoRecNo(1));
        t->Delete();
        model[0].Deleted = true;
        check("delete");
        // Both objects let go of the table first, because the opening for Pack below is exclusive.
        t.reset();
        other.reset();
        auto x = OpenTable("kunden", true);
        x->Pack();
        x.reset();
        // Packing renumbers the records: old record 2 becomes 1, and so on. Erasing the first
        // model entry shifts the positions in the same way, so entries with old record numbers
        // would show up in the check.
        model.erase(model.begin());
        check("pack");
    }
}

TEST_F(IndexTest, KeyExpressionsGiveTheKeysDbaseGives) {
    if (!HaveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
    // Some less obvious results: RIGHT must count back from the last character that is not blank,
    // or the padded NAME would give only blanks. The minus sign moves the blanks at the end of
    // NAME behind VORNAME. STR without a width uses 10 places. DATUM+30 counts days, from 1 March
    // to 31 March. The IIF with .AND. gives "klein" although 42 is above 40, because AKTIV is
    // true. VAL reads digits up to the first other character, so '12x' gives 12.
    const std::pair<const char*, const char*> cases[] = {
        {"LOWER(NAME)", "zander"},
        {"SUBSTR(NAME,2,3)", "and"},
        {"SUBSTR(NAME,4)", "der"},
        {"LEFT(NAME,3)", "Zan"},
        {"RIGHT(NAME,3)", "der"},
        {"TRIM(NAME)+VORNAME", "Zander  Eva"},
        {"LTRIM(RTRIM(VORNAME))+'!'", "Eva!"},
        {"NAME-VORNAME", "Zander  Eva"},
        {"STR(ANZAHL,5)", "   42"},
        {"STR(ANZAHL,6,1)+STR(ANZAHL)", "  42.0        42"},
        {"DTOS(DATUM)", "20240301"},
        {"DTOC(DATUM)", "03/01/24"},
        {"DTOS(DATUM+30)", "20240331"},
        {"IIF(AKTIV,NAME,VORNAME)", "Zander"},
        {"IIF(ANZAHL>40 .AND. .NOT. AKTIV,'gross','klein')", "klein"},
        {"STR(VAL('12x')+1,3)", " 13"},
        {"kunden->NAME", "Zander"},
    };
    std::vector<DbfTagSpec> tags;
    // Tag "T" plus i belongs to cases[i]. The checks below rely on that, and on IndexDefs keeping
    // the order in which the tags were given.
    for (size_t i = 0; i < std::size(cases); ++i) tags.push_back({"T" + std::to_string(i), cases[i].first});
    CreateTable(dir_ + "/kunden.dbf",
                {{"NAME", 'C', 10, 0}, {"VORNAME", 'C', 8, 0}, {"ANZAHL", 'N', 5, 0}, {"DATUM", 'D', 8, 0},
                 {"AKTIV", 'L', 1, 0}},
                true, tags);
    auto t = OpenTable("kunden");
    t->Insert();
    t->SetText(0, "Zander");
    t->SetText(1, "  Eva");
    t->SetInt(2, 42);
    // The date goes in with the day first, and DTOC gives the same day with the month first,
    // "03/01/24".
    t->SetText(3, "01.03.2024");
    t->SetText(4, "T");
    t->Post();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_TRUE(t->IndexDefs()[i].Error.empty()) << t->IndexDefs()[i].Error;
        const Listed listed = IndexDump(dir_ + "/kunden.mdx", "T" + std::to_string(i));
        // The table has one record, so one key is due. The ASSERT stops the test before Keys[0] is
        // read from an empty list.
        ASSERT_EQ(listed.Keys.size(), 1u);
        EXPECT_EQ(listed.Keys[0], cases[i].second);
    }
}

// As the service's table element searches: every field of the key buffer set from its
// variable, the key computed by the tag's expression.
TEST_F(IndexTest, AKeyBufferFindsTheRecordThroughAnExpressionTag) {
    CreateTable(dir_ + "/fisch.dbf", {{"NAME", 'C', 10, 0}, {"ANZAHL", 'N', 0, 0}}, true, {{"NAME", "UPPER(NAME)"}});
    auto writer = OpenTable("fisch");
    for (const char* n : {"Hecht", "Zander", "Barsch"}) {
        writer->Insert();
        writer->SetText(0, n);
        writer->SetInt(1, 5);
        writer->Post();
    }
    auto t = OpenTable("fisch");
    t->IndexName = "NAME";
    ASSERT_NE(t->CurrentIndex(), nullptr);
    EXPECT_TRUE(t->CurrentIndex()->IsExpression);
    t->SetKey();
    t->SetText(0, "zander");
    // The records hold 5 here, not 0. The search must still succeed, because only fields used in
    // the tag's expression count for the key.
    t->SetInt(1, 0);
    ASSERT_TRUE(t->GotoKey());
    EXPECT_EQ(t->Text(0), "Zander");
    t->SetKey();
    // The expression turns "i" into "I", which lies between "HECHT" and "ZANDER", so the nearest
    // record is Zander. Compared as a small letter it would sort after all three keys.
    t->SetText(0, "i");
    t->GotoNearest();
    EXPECT_EQ(t->Text(0), "Zander");
    t->Prior();
    EXPECT_EQ(t->Text(0), "Hecht");
    t->SetKey();
    t->SetText(0, "karpfen");
    // "KARPFEN" has a place between two keys but no entry of its own, so an exact search must
    // fail.
    EXPECT_FALSE(t->GotoKey());
    EXPECT_EQ(t->Text(0), "Hecht");  // the cursor stays where it was
}

// Another program's own open of an index file, holding its lock byte shared (while it searches)
// or exclusively (while it changes the tree).
int HoldIndexLock(const std::string& path, short type) {
    // The caller owns the returned descriptor, and closing it releases the lock. Opening for
    // reading and writing allows both lock types, since a shared lock needs read access and an
    // exclusive one write access.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return -1;
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    // A lock may cover bytes beyond the end of the file, so this one overlaps no index data and
    // the file does not grow.
    fl.l_start = 0x7FFFFFF0;
    fl.l_len = 1;
    // An F_OFD lock belongs to this open of the file, not to the process. It therefore conflicts
    // with locks taken through other opens in the same process, which lets the test play the other
    // program itself. F_OFD_SETLK does not wait; it fails at once if the byte is taken.
    if (::fcntl(fd, F_OFD_SETLK, &fl) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Global because the blocking reporter is a plain function pointer and cannot capture a local
// list.
std::vector<std::string> gDeclared;
void NoteDeclared(const char* what) { gDeclared.emplace_back(what); }

// A thread that must not block never waits for an index lock another program holds: a search
// fails at once while the other program changes the index, a write fails at once while it
// searches or changes it, and the failed write leaves table and index as they were. Nothing
// is declared, since nothing waited.
TEST_F(IndexTest, AThreadThatMustNotBlockFailsAtOnceOnAnIndexAnotherProgramHolds) {
    // A search is compatible with another shared lock but not with an exclusive one, hence
    // searchFails. A write is refused in both cases, so it needs no field.
    struct Case {
        const char* name;
        short held;
        bool searchFails;
    };
    for (const Case& c : {Case{"changing", F_WRLCK, true}, Case{"searching", F_RDLCK, false}}) {
        SCOPED_TRACE(c.name);
        std::system(("rm -f '" + dir_ + "'/*").c_str());
        CreateTable(dir_ + "/fisch.dbf", {{"NAME", 'C', 10, 0}}, true, {{"NAME", "UPPER(NAME)"}});
        auto t = OpenTable("fisch");
        for (const char* n : {"Hecht", "Zander"}) {
            t->Insert();
            t->SetText(0, n);
            t->Post();
        }
        t->IndexName = "NAME";
        // The state to compare with, byte for byte, after the refused writes.
        const std::string table = ReadFile(dir_ + "/fisch.dbf"), index = ReadFile(dir_ + "/fisch.mdx");
        const int other = HoldIndexLock(dir_ + "/fisch.mdx", c.held);
        ASSERT_GE(other, 0);
        gDeclared.clear();
        {
            // The destructor takes the reporter away even if an exception leaves the block. It is
            // declared before the object that marks the thread, so it is destroyed after it and
            // stays installed for as long as the thread may not block.
            struct Reporter {
                Reporter() { platform::SetBlockingReporter(&NoteDeclared); }
                ~Reporter() { platform::SetBlockingReporter(nullptr); }
            } reporter;
            const platform::ThreadMustNotBlock engine;
            // Returns true only if the step threw a DbError, and then also checks its kind and the
            // start of its text. A step that succeeds gives false, so the caller decides which
            // outcome is right.
            const auto failsLocked = [](const std::function<void()>& step) {
                try {
                    step();
                } catch (const DbError& e) {
                    EXPECT_EQ(e.Kind(), DbErrorKind::TableLocked) << e.what();
                    EXPECT_EQ(std::string(e.what()).rfind("The index is locked by another program", 0), 0u) << e.what();
                    return true;
                }
                return false;
            };
            t->SetKey();
            t->SetText(0, "zander");
            bool found = false;
            // If the search throws, the assignment does not happen and found stays false. That is
            // what the next line expects for the exclusive lock.
            EXPECT_EQ(failsLocked([&] { found = t->GotoKey(); }), c.searchFails);
            EXPECT_EQ(found, !c.searchFails);
            // Going to a record by its number has to work even while the index is held
            // exclusively.
            EXPECT_TRUE(t->GotoRecNo(1));
            t->Edit();
            t->SetText(0, "Aal");
            EXPECT_TRUE(failsLocked([&] { t->Post(); }));
            // After the refused Post the change is still pending. Cancel drops it, so that the
            // insert below starts from a clean state.
            t->Cancel();
            t->Insert();
            t->SetText(0, "Barsch");
            EXPECT_TRUE(failsLocked([&] { t->Post(); }));
            t->Cancel();
        }
        EXPECT_TRUE(gDeclared.empty());
        // Compared inside EXPECT_TRUE rather than with EXPECT_EQ, so that a failure does not print
        // the binary contents of both files.
        EXPECT_TRUE(ReadFile(dir_ + "/fisch.dbf") == table) << "the table changed";
        EXPECT_TRUE(ReadFile(dir_ + "/fisch.mdx") == index) << "the index changed";
        ::close(other);
        // Once the other program lets go, the same table object writes and finds.
        t->Insert();
        t->SetText(0, "Barsch");
        t->Post();
        t->SetKey();
        t->SetText(0, "barsch");
        EXPECT_TRUE(t->GotoKey());
        // The two records from the start are followed directly by this one. A number above 3 would
        // mean that a refused insert had left a record behind.
        EXPECT_EQ(t->RecNo(), 3u);
    }
}

// Any other thread waits its turn: a search while another program changes the index, and an
// insert while it searches, go on once the lock is free, and the index holds the new record.
TEST_F(IndexTest, AnyOtherThreadWaitsForAnIndexAnotherProgramHolds) {
    CreateTable(dir_ + "/fisch.dbf", {{"NAME", 'C', 10, 0}}, true, {{"NAME", "UPPER(NAME)"}});
    auto t = OpenTable("fisch");
    t->IndexName = "NAME";
    t->Insert();
    t->SetText(0, "Hecht");
    t->Post();
    // The order matters to the result: the first pass only searches for "hecht", and the second
    // inserts "Zander" and then searches for it, which makes two records in the end.
    for (const short held : {F_WRLCK, F_RDLCK}) {
        SCOPED_TRACE(held == F_WRLCK ? "changing" : "searching");
        const int other = HoldIndexLock(dir_ + "/fisch.mdx", held);
        ASSERT_GE(other, 0);
        // Set by the worker and read by the test thread, so it is atomic. Zero means that the
        // worker has not started yet.
        std::atomic<pid_t> waiter{0};
        // launch::async forces a real thread. With the default policy the work could be put off
        // until get(), and the loop that waits for the thread below would never end.
        auto done = std::async(std::launch::async, [&] {
            waiter = static_cast<pid_t>(::syscall(SYS_gettid));
            if (held == F_RDLCK) {
                t->Insert();
                t->SetText(0, "Zander");
                t->Post();
            }
            t->SetKey();
            t->SetText(0, held == F_RDLCK ? "zander" : "hecht");
            return t->GotoKey();
        });
        // Until the thread waits in the lock call.
        const auto inFcntl = [&] {
            // For a thread blocked in a system call this file begins with the call's number. A
            // running thread shows a word instead, so the result is then not SYS_fcntl.
            std::ifstream in("/proc/self/task/" + std::to_string(waiter.load()) + "/syscall");
            long nr = -1;
            in >> nr;
            return nr == SYS_fcntl;
        };
        while (waiter == 0 || !inFcntl()) std::this_thread::yield();
        ::close(other);
        // get() waits for the worker and passes on any exception it threw. It comes after the lock
        // is released, since the worker cannot finish before that. The test thread leaves the
        // table object alone until then.
        EXPECT_TRUE(done.get());
    }
    EXPECT_EQ(t->RecordCount(), 2u);
    EXPECT_EQ(OrderInOtherProcess("fisch", "NAME"), (std::vector<uint32_t>{1, 2}));
}

// Runs the same changes once on an NDX file and once on an MDX tag, with enough records to make
// trees of many pages.
TEST_F(IndexTest, ManyChangesKeepTheTreeWholeAndMovesReadFewPages) {
    if (!HaveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
    for (bool mdx : {false, true}) {
        SCOPED_TRACE(mdx ? "mdx" : "ndx");
        std::system(("rm -f '" + dir_ + "'/*").c_str());
        std::vector<DbfTagSpec> tags;
        if (mdx) tags.push_back({"NR", "NR", false, false});
        CreateTable(dir_ + "/viel.dbf", {{"NR", 'C', 6, 0}}, true, tags);
        if (!mdx) WriteNdxHeader(dir_ + "/nr.ndx", "NR");
        auto t = OpenTable("viel");
        // The fixed seed is set anew in each pass, so both index kinds get the same keys and a
        // failure can be repeated.
        std::mt19937 random(7);
        std::vector<std::string> keys;
        auto key = [&]() {
            char b[8];
            // Leading zeros fill the six places of the field, so the order of the text is also the
            // order of the numbers.
            std::snprintf(b, sizeof b, "%06u", static_cast<unsigned>(random() % 1000000));
            return std::string(b);
        };
        for (int i = 0; i < 3000; ++i) {
            keys.push_back(key());
            t->Insert();
            t->SetText(0, keys.back());
            t->Post();
        }
        // Edits move entries around the tree, emptying some pages and splitting others.
        for (int i = 0; i < 1500; ++i) {
            const uint32_t n = static_cast<uint32_t>(random() % keys.size()) + 1;
            ASSERT_TRUE(t->GotoRecNo(n));
            t->Edit();
            // Every third edit uses the same key, which creates long runs of equal entries. An
            // edit must then remove the entry of its own record out of many that look alike.
            keys[n - 1] = i % 3 == 0 ? "000000" : key();
            t->SetText(0, keys[n - 1]);
            t->Post();
        }
        // Checks three things that hold for any order among equal keys: no entry is missing or
        // extra, the keys ascend, and every entry carries the key its record has now.
        auto checkTree = [&](const char* step) {
            SCOPED_TRACE(step);
            const Listed listed = IndexDump(dir_ + (mdx ? "/viel.mdx" : "/nr.ndx"), mdx ? "NR" : "");
            ASSERT_EQ(listed.Keys.size(), keys.size());
            EXPECT_TRUE(std::is_sorted(listed.Keys.begin(), listed.Keys.end()));
            for (size_t i = 0; i < listed.Keys.size(); ++i) EXPECT_EQ(listed.Keys[i], keys[listed.RecNos[i] - 1]);
        };
        checkTree("random edits");
        // Moving the lower half of the keys to the top empties pages on the left of the tree.
        for (uint32_t n = 1; n <= keys.size(); ++n) {
            if (keys[n - 1] >= "500000") continue;
            ASSERT_TRUE(t->GotoRecNo(n));
            t->Edit();
            // Only the first digit changes: "123456" becomes "923456". All keys have six digits,
            // so the text comparison with "500000" above picks exactly the lower half of the
            // range.
            keys[n - 1] = "9" + keys[n - 1].substr(1);
            t->SetText(0, keys[n - 1]);
            t->Post();
        }
        checkTree("left half emptied");
        t->IndexName = "NR";
        t->First();
        const uint64_t before = t->PagesRead();
        // Counts the steps and later divides the pages read. The division drops the remainder, so
        // the limit of 8 lets an average of just under 9 pass.
        size_t moves = 0;
        std::string last;
        for (; !t->Eof() && moves < 1000; ++moves) {
            // Equal neighbours are allowed, since many records share a key. The first comparison
            // is with the empty string and passes.
            EXPECT_LE(last, t->Text(0));
            last = t->Text(0);
            t->Next();
        }
        // A move descends from the root to the entry it leaves: a handful of pages, never the tree.
        EXPECT_LE((t->PagesRead() - before) / moves, 8u);
    }
}

TEST_F(IndexTest, DescendingAndUniqueTagsKeepTheirOrderAndFirstRecords) {
    if (!HaveIndexDump()) GTEST_SKIP() << "index_dump (libdbd-xbase-perl) is not installed";
    CreateTable(dir_ + "/opt.dbf", {{"NAME", 'C', 8, 0}, {"WERT", 'N', 6, 2}}, true,
                {{"ABST", "NAME", false, true}, {"EINDEUTIG", "NAME", true, false}, {"WERT", "WERT", false, true}});
    auto t = OpenTable("opt");
    for (auto [name, wert] : {std::pair{"Anna", 1.5}, {"Bert", -20.25}, {"Anna", 300.0}, {"Carl", 0.0}}) {
        t->Insert();
        t->SetText(0, name);
        // to_string writes six decimals, such as "300.000000", which is longer than the field.
        // SetText has to bring the number to the field's two decimals; "-20.25" then fills all six
        // places.
        t->SetText(1, std::to_string(wert));
        t->Post();
    }
    // Records 1 and 3 are both "Anna". The descending tag turns the order of the keys around but
    // leaves equal keys in record order, so 1 still comes before 3. The unique tag below keeps
    // only record 1 of the two.
    EXPECT_EQ(IndexDump(dir_ + "/opt.mdx", "ABST").RecNos, (std::vector<uint32_t>{4, 2, 1, 3}));
    EXPECT_EQ(IndexDump(dir_ + "/opt.mdx", "EINDEUTIG").RecNos, (std::vector<uint32_t>{1, 2, 4}));
    EXPECT_EQ(IndexDump(dir_ + "/opt.mdx", "WERT").RecNos, (std::vector<uint32_t>{3, 1, 4, 2}));  // BCD keys
    t->RefreshIndexDefs();
    ASSERT_EQ(t->IndexDefs().size(), 3u);
    EXPECT_EQ(t->IndexDefs()[0].Options(), kIndexDescending);
    EXPECT_EQ(t->IndexDefs()[1].Options(), kIndexUnique);
    t->IndexName = "WERT";
    t->SetKey();
    t->SetInt(1, 0);
    t->GotoNearest();  // descending: the first key not above 0
    EXPECT_EQ(t->RecNo(), 4u);
    t->IndexName = "EINDEUTIG";
    t->SetKey();
    t->SetText(0, "Anna");
    ASSERT_TRUE(t->GotoKey());
    EXPECT_EQ(t->RecNo(), 1u);
    // With record 1 gone, Pack renumbers the rest: Bert becomes 1, the second Anna 2 and Carl 3.
    // The unique tag in key order is therefore 2, 1, 3.
    t->Delete();
    t.reset();
    auto x = OpenTable("opt", true);
    x->Pack();  // the rebuilt unique tag takes the remaining "Anna"
    EXPECT_EQ(IndexDump(dir_ + "/opt.mdx", "EINDEUTIG").RecNos, (std::vector<uint32_t>{2, 1, 3}));
    // Called without a tag, index_dump lists the names of the tags in the file.
    EXPECT_EQ(Shell("index_dump '" + dir_ + "/opt.mdx'"), "ABST\nEINDEUTIG\nWERT\n");
    // The header and tag table as dBase IV lays them out.
    const std::string m = ReadFile(dir_ + "/opt.mdx");
    ASSERT_GE(m.size(), 2048u);
    EXPECT_EQ(m[0], 2);
    EXPECT_EQ(m.substr(4, 4), "OPT" + std::string(1, '\0'));
    // The length is given explicitly because the bytes contain zeros, which would otherwise end
    // the string early. Numbers are stored low byte first, so the count of 3 tags below reads 03
    // 00.
    EXPECT_EQ(m.substr(20, 8), std::string("\x02\x00\x00\x04\x01\x30\x20\x00", 8));  // blocks, production
    EXPECT_EQ(m.substr(28, 2), std::string("\x03\x00", 2));                            // tags in use
    EXPECT_EQ(m.substr(544 + 4, 5), std::string("ABST\0", 5));
    // The tag entries start at offset 544 and take 32 bytes each; the name is at 4 and the key
    // type at 20. The third entry, WERT, is thus at 544 + 2 * 32 and has a numeric key.
    EXPECT_EQ(m[544 + 20], 'C');
    EXPECT_EQ(m[544 + 2 * 32 + 20], 'N');
}

TEST_F(IndexTest, ATableWithThreeTagsOpensInThePeerWithItsFieldsAndRecords) {
    if (Shell("/usr/bin/python3 -c 'import dbf; print(1)'") != "1\n") GTEST_SKIP() << "python3-dbf is not installed";
    CreateTable(dir_ + "/drei.dbf", {{"NAME", 'C', 10, 0}, {"ANZAHL", 'N', 0, 0}, {"DATUM", 'D', 0, 0}}, true,
                {{"NAME", "UPPER(NAME)"}, {"NAMNR", "NAME+STR(ANZAHL,5)"}, {"TAG", "DTOS(DATUM)"}});
    auto t = OpenTable("drei");
    EXPECT_EQ(t->Fields()[1].Length, 20);  // a number field holds every 64-bit integer
    // The first number is the largest 64-bit integer. Passed through a double it would come back
    // as 9223372036854775808, so the comparison below also shows that every digit survives. It
    // does not fit the five places of STR in the tag NAMNR either, and Post must still succeed.
    for (auto [name, n] : {std::pair{"Zander", 9223372036854775807LL}, {"Albers", -5LL}}) {
        t->Insert();
        t->SetText(0, name);
        t->SetInt(1, n);
        t->SetText(2, "24.12.2025");
        t->Post();
    }
    // Byte 28 of a DBF header tells other programs that a production MDX belongs to the table.
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir_ + "/drei.dbf")[28]), 1);
    EXPECT_EQ(Shell("/usr/bin/python3 -c \"import dbf\nt = dbf.Table('" + dir_ + "/drei.dbf')\nt.open()\n"
                  "print(t.field_names)\nfor r in t: print(r.name.strip(), int(r.anzahl), r.datum)\""),
              "['name', 'anzahl', 'datum']\nZander 9223372036854775807 2025-12-24\nAlbers -5 2025-12-24\n");
}

TEST_F(IndexTest, AKeyTheLayerCannotEvaluateIsListedWhileTheOtherIndexesWork) {
    CreateTable(dir_ + "/k.dbf", {{"NAME", 'C', 6, 0}}, false);
    WriteNdxHeader(dir_ + "/bad.ndx", "SOUNDEX(NAME)");
    WriteNdxHeader(dir_ + "/good.ndx", "NAME");
    // KUNDE is not a field of this table, so the file is taken as belonging to another one and is
    // missing from the two definitions expected below.
    WriteNdxHeader(dir_ + "/foreign.ndx", "KUNDE");  // another table's
    auto t = OpenTable("k");
    for (const char* n : {"b", "a"}) {
        // These writes must go through although bad.ndx cannot be kept current.
        t->Insert();
        t->SetText(0, n);
        t->Post();
    }
    ASSERT_EQ(t->IndexDefs().size(), 2u);
    EXPECT_NE(t->IndexDefs()[0].Error.find("SOUNDEX"), std::string::npos) << t->IndexDefs()[0].Error;
    EXPECT_TRUE(t->IndexDefs()[1].Error.empty());
    t->IndexName = "bad";
    try {
        // Moving by the broken index must throw; silently falling back to record order would hide
        // the problem from the caller.
        t->First();
        ADD_FAILURE() << "moved by a broken index";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("SOUNDEX"), std::string::npos) << e.what();
    }
    t->IndexName = "good";
    t->First();
    EXPECT_EQ(t->Text(0), "a");
    // In turn: an unknown function, a missing operand, a missing bracket, an unknown field, and
    // text added to a number.
    for (const char* bad : {"FOO(NAME)", "NAME+", "UPPER(NAME", "NOSUCH", "NAME+1"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(CreateTable(dir_ + "/x.dbf", {{"NAME", 'C', 6, 0}}, true, {{"T", bad}}), DbError);
        EXPECT_FALSE(std::ifstream(dir_ + "/x.dbf").good());  // nothing left behind
    }
}

TEST_F(IndexTest, ANewTableNeverAdoptsFilesLeftBehindUnderItsName) {
    // The leftovers are filled with letters that form no valid index or memo file, so any use of
    // them would show.
    WriteFile(dir_ + "/neu.mdx", std::string(4096, 'x'));
    WriteFile(dir_ + "/neu.dbt", std::string(1024, 'y'));
    CreateTable(dir_ + "/neu.dbf", {{"NAME", 'C', 6, 0}, {"NOTIZ", 'M', 10, 0}}, true);
    auto t = OpenTable("neu");
    EXPECT_TRUE(t->IndexDefs().empty());
    t->Insert();
    // The memo text has to land in a new memo file and be read back from there, not from the old
    // one.
    t->SetText(1, "frisch");
    t->Post();
    t->First();
    EXPECT_EQ(t->Text(1), "frisch");
    t->Close();
    // Set while the table is closed, so that it applies to the Open below. Adding and deleting
    // tags is done with the table held exclusively.
    t->Exclusive = true;
    t->Open();
    t->AddTag({"NAME", "NAME"});
    ASSERT_EQ(t->IndexDefs().size(), 1u);
    EXPECT_TRUE(t->IndexDefs()[0].InMdx);
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir_ + "/neu.dbf")[28]), 1);
    // This is the only tag, so the MDX file has to go with it and the header mark has to be
    // cleared. A mark left at 1 would name a file that no longer exists.
    t->DeleteTag("NAME");
    EXPECT_TRUE(t->IndexDefs().empty());
    EXPECT_FALSE(std::ifstream(dir_ + "/neu.mdx").good());
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir_ + "/neu.dbf")[28]), 0);
}

TEST_F(IndexTest, ReadersNeverSeeAHalfWrittenTreeWhileAnotherProcessWrites) {
    CreateTable(dir_ + "/live.dbf", {{"NAME", 'C', 8, 0}}, true, {{"NAME", "NAME"}, {"DESC", "NAME", false, true}});
    WriteNdxHeader(dir_ + "/live.ndx", "UPPER(NAME)");
    auto reader = OpenTable("live");
    // The child writes through a table object of its own and reports through its exit code. It
    // ends with _exit, so the reader it inherited is not destroyed a second time.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int rc = 0;
        try {
            tDbfTable w;
            w.Folder = dir_;
            w.TableName = "live";
            w.Open();
            std::mt19937 random(3);
            for (int i = 0; i < 1500; ++i) {
                char b[16];
                // Eight digits fill the field exactly, so text order is number order and the UPPER
                // key equals the plain one.
                std::snprintf(b, sizeof b, "%08u", static_cast<unsigned>(random() % 100000000));
                w.Insert();
                w.SetText(0, b);
                w.Post();
            }
        } catch (const DbError&) {
            rc = 1;
        }
        ::_exit(rc);
    }
    int status = 0;
    int passes = 0;
    for (bool done = false; !done; ++passes) {
        // WNOHANG returns 0 while the writer runs and its pid once it has ended. The loop stops
        // after that, so waitpid is not called again for a child already collected.
        done = ::waitpid(pid, &status, WNOHANG) == pid;  // one more pass after the writer ended
        for (const char* index : {"NAME", "DESC", "live"}) {
            SCOPED_TRACE(index);
            reader->IndexName = index;
            std::string last;
            size_t seen = 0;
            for (reader->First(); !reader->Eof(); reader->Next(), ++seen) {
                const std::string name = reader->Text(0);
                // Only DESC starts with 'D', so that letter selects the direction. The empty check
                // lets the first record through, which in the descending walk would otherwise fail
                // against the empty string.
                ASSERT_TRUE(last.empty() || (index[0] == 'D' ? last >= name : last <= name)) << last << " " << name;
                last = name;
            }
            // While the writer runs the number of records seen is open and only their order is
            // checked. All 1500 are required once it has ended.
            EXPECT_TRUE(!done || seen == 1500u) << seen;
        }
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(IndexTest, TagsThatDbaseWouldRefuseLeaveNoTableBehind) {
    std::vector<DbfTagSpec> many;
    // One tag more than an MDX file may hold. The same list with one taken away is used below to
    // show that 47 are accepted.
    for (int i = 0; i < 48; ++i) many.push_back({"T" + std::to_string(i), "NAME"});
    const struct {
        const char* label;
        std::vector<DbfTagSpec> tags;
        bool dbase4;
    } cases[] = {
        {"name of eleven", {{"ABCDEFGHIJK", "NAME"}}, true},
        {"name twice", {{"A", "NAME"}, {"a", "UPPER(NAME)"}}, true},
        {"48 tags", many, true},
        {"dBase III", {{"A", "NAME"}}, false},
        {"memo key", {{"A", "NOTIZ"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_THROW(CreateTable(dir_ + "/t.dbf", {{"NAME", 'C', 6, 0}, {"NOTIZ", 'M', 10, 0}}, c.dbase4, c.tags),
                     DbError);
        // Nothing at all may remain: neither the table nor its memo or index file.
        EXPECT_TRUE(TableNames(dir_, "*.*").empty());
    }
    many.pop_back();
    CreateTable(dir_ + "/t.dbf", {{"NAME", 'C', 6, 0}}, true, many);
    EXPECT_EQ(OpenTable("t")->IndexDefs().size(), 47u);
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir_ + "/t.dbf")[28]), 1);
    CreateTable(dir_ + "/ohne.dbf", {{"NAME", 'C', 6, 0}}, true);
    EXPECT_EQ(static_cast<unsigned char>(ReadFile(dir_ + "/ohne.dbf")[28]), 0);
}

// ---- Restructuring ----

class RestructureTest : public IndexTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the tables below are created in its folder.
        IndexTest::SetUp();
        CreateTable(dir_ + "/kunden.dbf", {{"NAME", 'C', 10, 0}, {"WERT", 'C', 8, 0}, {"NOTIZ", 'M', 10, 0}}, true,
                    {{"NAME", "NAME"}});
        auto t = OpenTable("kunden");
        // "12" can be turned into a number and "x7" cannot. The bad value is in the second record,
        // so a conversion fails only after the first record has been copied.
        for (auto [name, wert] : {std::pair{"Meier", "12"}, {"Otto", "x7"}}) {
            t->Insert();
            t->SetText(0, name);
            t->SetText(1, wert);
            t->SetText(2, std::string("Notiz ") + name);
            t->Post();
        }
        CreateTable(dir_ + "/temp.dbf", {{"EIGEN", 'C', 4, 0}}, false);  // a user's own table
    }
    // File names with their full contents. Comparing two such maps finds files that were added,
    // removed or changed.
    std::map<std::string, std::string> Files() {
        std::map<std::string, std::string> out;
        for (const std::string& n : TableNames(dir_, "*.*")) out[n] = ReadFile(dir_ + "/" + n);
        return out;
    }
};

TEST_F(RestructureTest, AFailedCopyLeavesTheOldTableAndNoTemporaryFiles) {
    const auto before = Files();
    try {
        RestructureTable(dir_, "kunden", {{"NAME", 'C', 10, 0}, {"WERT", 'N', 0, 0}}, {});
        ADD_FAILURE() << "restructured";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("x7"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("kunden.dbf"), std::string::npos) << e.what();
    }
    EXPECT_EQ(Files(), before);
    // Even a valid new structure must be refused here, again without touching a file.
    auto other = OpenTable("kunden");  // refused while another table object holds it
    EXPECT_THROW(RestructureTable(dir_, "kunden", {{"NAME", 'C', 10, 0}}, {}), DbError);
    EXPECT_EQ(Files(), before);
}

// The records keep their bytes, so the header keeps naming their code page (dBase IV and III).
TEST_F(RestructureTest, TheTableKeepsTheCodePageOfItsTexts) {
    for (auto [table, page] : {std::pair{"kunden", '\x03'}, {"temp", '\x64'}}) {
        SCOPED_TRACE(table);
        const std::string path = dir_ + "/" + table + ".dbf";
        std::string bytes = ReadFile(path);
        // Sets the code page byte straight in the header. The stream below is a temporary that
        // closes at the end of its statement, so the change is on disk before the restructuring
        // reads it.
        bytes[29] = page;
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        RestructureTable(dir_, table, {{"NAME", 'C', 12, 0}}, {});
        const std::string after = ReadFile(path);
        ASSERT_GT(after.size(), 29u);
        EXPECT_EQ(after[29], page);
    }
}

TEST_F(RestructureTest, TheNewTableReplacesTheOldOnlyWithEveryRecordCopied) {
    const std::string userTable = ReadFile(dir_ + "/temp.dbf");
    RestructureTable(dir_, "kunden", {{"NAME", 'C', 12, 0}, {"WERT", 'C', 8, 0}, {"NEU", 'N', 0, 0}},
                     {{"WERT", "UPPER(WERT)", false, true}});
    // The new structure has no memo field, so kunden.dbt must be gone as well. No working file may
    // remain, and the user's temp.dbf must still be there.
    EXPECT_EQ(TableNames(dir_, "*.*"), (std::vector<std::string>{"kunden.dbf", "kunden.mdx", "temp.dbf"}));
    EXPECT_EQ(ReadFile(dir_ + "/temp.dbf"), userTable);
    auto t = OpenTable("kunden");
    ASSERT_EQ(t->IndexDefs().size(), 1u);
    EXPECT_EQ(t->IndexDefs()[0].Name, "WERT");
    t->IndexName = "WERT";
    t->First();
    EXPECT_EQ(t->Text(0), "Otto");  // "X7" before "12" descending
    EXPECT_EQ(t->Text(1), "x7");
    t->Next();
    EXPECT_EQ(t->Text(0), "Meier");
    EXPECT_EQ(t->Fields()[0].Length, 12);
    if (HaveIndexDump()) {
        EXPECT_EQ(IndexDump(dir_ + "/kunden.mdx", "WERT").RecNos, (std::vector<uint32_t>{2, 1}));
    }
}

// ---- Aliases ----

TEST_F(IndexTest, AliasesNameFoldersOfTables) {
    ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
    // The reset stands between setting the variable and the first instance() call, so that the
    // test works on the registry file in its own folder.
    platform::Registry::reset();
    auto& reg = platform::Registry::instance();
    const char* key = "Software\\Morvane\\TavrixServer\\Aliases";
    ASSERT_TRUE(reg.setString(platform::RegRoot::LocalMachine, key, "Kunden", dir_).ok());
    // An alias whose folder does not exist is still listed. The names are expected sorted,
    // although "Kunden" was stored first.
    ASSERT_TRUE(reg.setString(platform::RegRoot::LocalMachine, key, "Archiv", "/nirgends").ok());
    EXPECT_EQ(AliasNames(), (std::vector<std::string>{"Archiv", "Kunden"}));
    EXPECT_EQ(AliasFolder("Kunden"), dir_);
    EXPECT_EQ(AliasFolder("Fehlt"), "");
    CreateTable(dir_ + "/b.dbf", {{"A", 'C', 1, 0}}, false);
    // An empty file is enough, because the listing goes by name and not by content. The pattern
    // must match whatever the case, and the name keeps its spelling.
    WriteFile(dir_ + "/a.DBF", "");
    WriteFile(dir_ + "/c.db", "");
    EXPECT_EQ(TableNames(AliasFolder("Kunden"), "*.dbf"), (std::vector<std::string>{"a.DBF", "b.dbf"}));
    ::unsetenv("TAVRIX_REGISTRY");
    // Reset once more after the variable is removed, so that later tests do not go on using the
    // registry of this test's folder.
    platform::Registry::reset();
}

}  // namespace
}  // namespace tavrix::desktopdb::indextest
