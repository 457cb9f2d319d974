// tavrix-reg as a user runs it: a separate process on the test's stores.
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <fmt/format.h>

#include "ChildFault.h"
#include "TempStores.h"
#include "tavrix/platform/RegistryText.h"

// Handed to posix_spawn, so the tool sees the store paths that the fixture put in this process's
// environment.
extern char** environ;

namespace tavrix::platform {
namespace {

// What one run of the tool left behind. exitCode stays -1 if the tool could not be started and is
// -1 if a signal ended it, so such a run matches none of the expected codes 0, 1 and 2.
struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

// Reads until end of file and then closes fd, which the caller must not use again. End of file
// comes only once each write end of the pipe is closed.
std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

// Runs the tool with the given arguments and returns its exit code and both outputs. It blocks
// until the tool has ended.
ToolRun tool(std::vector<std::string> args) {
    args.insert(args.begin(), TAVRIX_REG_TOOL);
    std::vector<char*> argv;
    // The pointers refer into args, so the program name is inserted first; a later insertion could
    // move the strings and leave the pointers dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    ToolRun r;
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The child gets the write ends as its standard output and standard error, and closes the read
    // ends, which belong to the parent.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TAVRIX_REG_TOOL, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's copies of the write ends must be closed before draining, or drain() would wait
    // for ever for an end of file.
    close(out[1]);
    close(err[1]);
    if (rc != 0) return r;
    r.out = drain(out[0]);  // outputs here are small: reading one pipe after the other is safe
    r.err = drain(err[0]);
    int status = 0;
    // Waiting comes after draining: a tool blocked on a full pipe could not exit while nobody
    // reads.
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // A sanitizer report on the tool's standard error is passed on with its text, since an exit
    // code alone would not show what happened.
    const std::string report = tavrix::testsupport::SanitizerReport(r.err);
    if (!report.empty()) tavrix_test_child_fault(("tavrix-reg reported:\n" + report).c_str());
    return r;
}

using TavrixRegTest = testing::TempStores;

TEST_F(TavrixRegTest, SetListGetAndDelete) {
    // The three calls spell the root as HKEY_LOCAL_MACHINE, HKLM and hklm, and all must reach the
    // same store.
    ASSERT_EQ(tool({"set", "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\MISC", "CAPILIB", "libcapisim.so"}).exitCode, 0);
    ASSERT_EQ(tool({"set", "-t", "DWORD", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE", "0x1f"}).exitCode, 0);
    // Each argument after the value name is one string of the list. The empty one in the middle
    // must survive, which shows as \0\0 in the listing.
    ASSERT_EQ(tool({"set", "--type=MULTI_SZ", "hklm\\software\\morvane\\zelo32\\Blacklist", "Nummern",
                    "0301234", "", "Grüße"}).exitCode, 0);
    ToolRun list = tool({"list", "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    // Keys come out sorted, Blacklist before MISC although it was written last, and a key without
    // values still gets its line. The path keeps the spelling of its first writing, not the lower
    // case used for Blacklist.
    EXPECT_EQ(list.out,
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\n"
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\Blacklist\n"
              "    Nummern    REG_MULTI_SZ    0301234\\0\\0Grüße\n"
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\MISC\n"
              "    CAPILIB    REG_SZ    libcapisim.so\n"
              "    TRACE    REG_DWORD    0x0000001f (31)\n");
    // The store holds Windows-1252 bytes; the terminal gets UTF-8.
    EXPECT_EQ(reg().getMultiSz(RegRoot::LocalMachine, "Software\\Morvane\\ZELO32\\Blacklist", "Nummern"),
              (std::vector<std::string>{"0301234", "", "Gr\xFC\xDF" "e"}));
    // get prints only the data: the DWORD 0x1f as decimal 31, and a list as one line per string,
    // with an empty line for the empty string. Value names match in any case.
    EXPECT_EQ(tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "trace"}).out, "31\n");
    EXPECT_EQ(tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\Blacklist", "NUMMERN"}).out, "0301234\n\nGrüße\n");

    EXPECT_EQ(tool({"delete", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE"}).exitCode, 0);
    ToolRun gone = tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE"});
    // A well-formed request that finds nothing exits with 1; bad input exits with 2.
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("no value \"TRACE\""), std::string::npos) << gone.err;
    // Without a value name, delete removes the key and its whole subtree, here ZELO32 with MISC
    // and Blacklist.
    EXPECT_EQ(tool({"delete", "HKLM\\Software\\Morvane"}).exitCode, 0);
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\Morvane"));
}

TEST_F(TavrixRegTest, RefusesBadInputWithoutWriting) {
    // Each row breaks one rule. 4294967296 is 2^32, one more than a DWORD can hold; "0g" is not
    // hexadecimal; HKLM alone names a root but no key below it.
    const std::vector<std::vector<std::string>> bad = {
        {"set", "HKLM\\Software\\T", "v", "漢字"},           // not in Windows-1252
        {"set", "-t", "DWORD", "HKLM\\Software\\T", "v", "4294967296"},
        {"set", "-t", "DWORD", "HKLM\\Software\\T", "v", "-1"},
        {"set", "-t", "BINARY", "HKLM\\Software\\T", "v", "0g"},
        {"set", "-t", "QWORD", "HKLM\\Software\\T", "v", "1"},
        {"set", "Software\\T", "v", "1"},                    // no root
        {"set", "HKLM", "v", "1"},
        {"frobnicate"},
    };
    for (const auto& args : bad) {
        ToolRun r = tool(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back();
        EXPECT_NE(r.err.find("tavrix-reg: "), std::string::npos);
    }
    // The rows that name a key under a root use this one, so a partial write by any of them would
    // show here.
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\T"));
}

TEST_F(TavrixRegTest, ExportAndImportFiles) {
    ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK", "Sprache", "Deutsch"));
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK\\Fenster", "Breite", 800));
    ASSERT_EQ(tool({"export", "HKCU\\Software\\Morvane", path("sdk.reg")}).exitCode, 0);
    // The keys are deleted between export and import, so the values read back can only come from
    // the file.
    ASSERT_TRUE(reg().deleteKey(RegRoot::CurrentUser, "Software\\Morvane"));
    ToolRun r = tool({"import", path("sdk.reg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(reg().getString(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK", "Sprache"), "Deutsch");
    EXPECT_EQ(reg().getDword(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK\\Fenster", "Breite"), 800u);
    EXPECT_EQ(tool({"import", path("missing.reg")}).exitCode, 1);
}

// The bytes of a file for comparing before and after. A folder or a missing path gives a fixed
// text, so the folder case can be compared in the same way.
std::string fileBytes(const std::string& p) {
    if (!std::filesystem::is_regular_file(p)) return "(not a file)";
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Another program's SQLite file (rollback journal, one table of its own).
void writeForeignDatabase(const std::string& p) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(p.c_str(), &db), SQLITE_OK);
    // SQLite opens this file without complaint, so the refusal has to come from the store's own
    // check.
    ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(42);", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A store of many keys and values whose pages after the first are overwritten: the file still
// opens, but reading the keys meets a damaged page.
void writeDamagedStore(const std::string& p) {
    {
        Status st;
        auto store = RegistryStore::open(p, &st);
        ASSERT_TRUE(st) << st.message();
        ASSERT_TRUE(store->transaction([](RegistryStore& s) {
            // 400 values of 200 characters make at least 80,000 bytes, so the tree spreads over
            // many pages. The keys run from K000 to K399 and include the K007 that the test reads.
            for (int i = 0; i < 400; ++i) {
                Status w = s.setValue(fmt::format("HKLM\\Software\\Morvane\\K{:03}", i),
                                      {"v", RegType::Sz, std::string(200, 'x')});
                if (!w) return w;
            }
            return Status::Ok();
        }));
    }  // closed: everything is in the main file
    // A log left beside the file could supply intact copies of the pages that are about to be
    // damaged.
    std::filesystem::remove(p + "-wal");
    std::filesystem::remove(p + "-shm");
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    // The first 4096 bytes stay as they are, so the file is still recognised when it is opened.
    // The junk fills exactly the rest and leaves the file's length unchanged.
    f.seekp(4096);
    std::string junk(std::filesystem::file_size(p) - 4096, '\x5a');
    f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
}

// Stores that cannot be read: every command fails with the cause and a non-zero exit, prints
// nothing on standard output, and the file stays exactly as it was.
TEST_F(TavrixRegTest, AStoreThatCannotBeReadIsAnErrorAndStaysUnchanged) {
    struct Case {
        const char* what;
        // Puts the unreadable thing at the given path, where nothing exists when it is called.
        std::function<void(const std::string&)> make;
        const char* cause;  // in the error text
    };
    const Case cases[] = {
        {"a text file", [](const std::string& p) { std::ofstream(p) << "not a database at all, just text\n"; },
         "file is not a database"},
        {"another program's SQLite file", writeForeignDatabase, "is not a registry store"},
        {"a store with damaged pages", writeDamagedStore, "malformed"},
        {"a folder where the store should be", [](const std::string& p) { std::filesystem::create_directory(p); },
         "is not a regular file"},
    };
    const std::vector<std::vector<std::string>> commands = {
        {"list", "HKLM\\Software\\Morvane"},
        {"export", "HKLM\\Software\\Morvane"},
        {"get", "HKLM\\Software\\Morvane\\K007", "v"},
        {"set", "HKLM\\Software\\Morvane\\New", "v", "1"},
    };
    std::string store = path("machine/registry.db");
    // Neither ofstream nor create_directory makes missing parent folders, so this one must exist
    // before a case is set up.
    std::filesystem::create_directories(path("machine"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Comes before the files are swapped, so that this process does not go on using the
        // previous case's store.
        Registry::reset();
        // A log left by the previous case would otherwise lie beside a database it does not belong
        // to.
        for (const char* end : {"", "-wal", "-shm"}) std::filesystem::remove(store + end);
        c.make(store);
        std::string before = fileBytes(store);
        for (const auto& args : commands) {
            ToolRun r = tool(args);
            // The commands themselves are well formed, so the code is 1 for a failed operation and
            // not 2 for bad input.
            EXPECT_EQ(r.exitCode, 1) << args[0];
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_NE(r.err.find(c.cause), std::string::npos) << args[0] << ": " << r.err;
        }
        // The library's own reads give the same error instead of "nothing there".
        std::vector<RegTreeKey> tree;
        // Calls on a store take the root as part of the key path, while calls on reg() take it as
        // a separate argument.
        Status s = reg().store(RegRoot::LocalMachine)->tree("HKLM\\Software\\Morvane", tree);
        EXPECT_FALSE(s);
        EXPECT_NE(s.message().find(c.cause), std::string::npos) << s.message();
        std::optional<RegValue> v;
        // The failure is reported through the Status, so a damaged store cannot be mistaken for a
        // value that is just absent, which an empty v would suggest.
        EXPECT_FALSE(reg().store(RegRoot::LocalMachine)->getValue("HKLM\\Software\\Morvane\\K007", "v", v));
        std::string text;
        EXPECT_FALSE(exportRegistryText(reg(), {RegRoot::LocalMachine, "Software\\Morvane"}, text));
        EXPECT_EQ(text, "");
        Registry::reset();
        // Compared inside EXPECT_TRUE so that a failure does not print the whole binary content.
        EXPECT_TRUE(fileBytes(store) == before) << "the file was changed";
        // The cause text also serves to pick out the damaged store, the one case that was a WAL
        // database from the start and may have a log beside it.
        EXPECT_FALSE(std::filesystem::exists(store + "-wal") && std::string(c.cause) != "malformed")  // a store is WAL already
            << "turned into a WAL database";
    }
}

TEST_F(TavrixRegTest, KeysAreAtMost512LevelsDeepAndDeepTreesListWhole) {
    // chain(3) gives HKEY_CURRENT_USER\L0\L1\L2: the root does not count as a level, and the last
    // key is L(depth-1).
    auto chain = [](size_t depth) {
        std::string key = "HKEY_CURRENT_USER";
        for (size_t i = 0; i < depth; ++i) key += "\\L" + std::to_string(i);
        return key;
    };
    // A value outside the imported files, to show later that the refused import left existing data
    // alone.
    ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, "Keep", "v", "kept"));
    std::string deepest = chain(512);
    // The unnamed stream closes at the end of the statement, so the file is complete before the
    // tool reads it.
    std::ofstream(path("ok.reg")) << "REGEDIT4\r\n\r\n[" << deepest << "]\r\n\"v\"=\"bottom\"\r\n";
    ToolRun ok = tool({"import", path("ok.reg")});
    ASSERT_EQ(ok.exitCode, 0) << ok.err;

    std::ofstream(path("deep.reg")) << "REGEDIT4\r\n\r\n[HKCU\\Other]\r\n\"a\"=\"1\"\r\n\r\n["
                                    << chain(513) << "]\r\n\"v\"=\"x\"\r\n";
    ToolRun deep = tool({"import", path("deep.reg")});
    EXPECT_EQ(deep.exitCode, 1);
    EXPECT_NE(deep.err.find("line 6: a key may be at most 512 levels deep, not 513"), std::string::npos) << deep.err;
    EXPECT_FALSE(reg().keyExists(RegRoot::CurrentUser, "Other")) << "nothing of a refused text is applied";
    EXPECT_EQ(reg().getString(RegRoot::CurrentUser, "Keep", "v"), "kept");
    // "HKEY_CURRENT_USER\" is 18 characters long, so the rest is the bare path of 513 levels. The
    // limit thus holds for direct writes as well as for imports.
    Status s = reg().setString(RegRoot::CurrentUser, chain(513).substr(18), "v", "x");
    EXPECT_EQ(s.code(), EINVAL) << s.message();

    // The whole 512-level chain comes back in list and export, in order.
    ToolRun list = tool({"list", "HKCU\\L0"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    // L0 to L511 give 512 key lines, and the single value at the bottom adds one more.
    EXPECT_EQ(std::count(list.out.begin(), list.out.end(), '\n'), 513);
    EXPECT_NE(list.out.find(deepest + "\n    v    REG_SZ    bottom\n"), std::string::npos);
    // Without a file name, export writes to standard output, with CRLF line ends where list uses
    // plain line feeds.
    ToolRun exported = tool({"export", "HKCU\\L0"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_NE(exported.out.find("[" + deepest + "]\r\n\"v\"=\"bottom\"\r\n"), std::string::npos);
}

}  // namespace
}  // namespace tavrix::platform
