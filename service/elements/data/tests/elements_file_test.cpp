// The file element on real temporary files: folder listings in every order, each action's
// results and failures with the file system's state afterwards, and workers whose run is over.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "elements_file_fixture.h"
#include "txElementsFile.h"

namespace tavrix::service::testing {
namespace {

using Items = std::vector<std::string>;

// Runs file elements built from script parameter lines against real files under root_, then checks
// the project's end reason, the error code, the script variables and the files left on disk. A
// test adds an element, links it and runs it: RunAll takes it to its end, while Run only starts
// it, so that a test can stop it or change the line's values while its worker waits. Elements,
// variables, status lines and the project state are shared through main_ and line_, so a test with
// several cases resets what an earlier case could have left. handled_ counts the worker
// completions waited for and may only be raised for a run that posts one; a stopped worker posts
// none.
class FileTest : public FileElementTest {
public:
    // For the case tables' checks.
    int64_t Int(const std::string& name) { return IntAt(name, 2); }
    // The case table's lambdas get the fixture as a FileTest&, and through such a reference they
    // may call public members only, which is why these forwards sit outside the protected part.
    std::string Str(const std::string& name) { return StrAt(name, 2); }
    Items List(const std::string& name) { return ListAt(name); }
    bool Has(const std::string& status) { return line_->HasStatus(status); }
    int Count(const std::string& part) { return line_->CountStatus(part); }
    // Reads with 0 where Int reads with 2: this is where the case that loads a global variable
    // file finds G1.
    int64_t IntAt0(const std::string& name) { return IntAt(name, 0); }

protected:
    // b.txt (30 bytes), A.txt (10), c.txt (20), written 10 s apart in the order c, b, A.
    void ListingFixture() {
        // The three files rank differently by each property: A, b, c by name, A, c, b by size and
        // c, b, A by age. A new file here changes the expected lists of the tests that use this
        // fixture.
        Write(root_ / "d" / "b.txt", std::string(30, 'b'));
        Write(root_ / "d" / "A.txt", std::string(10, 'a'));
        Write(root_ / "d" / "c.txt", std::string(20, 'c'));
        // One reading of the clock serves all three files, so the gaps are exactly 10 s however
        // long the writes took. The times are set after the writes because writing a file sets its
        // time anew.
        const auto base = fs::file_time_type::clock::now() - std::chrono::hours(1);
        fs::last_write_time(root_ / "d" / "c.txt", base);
        fs::last_write_time(root_ / "d" / "b.txt", base + std::chrono::seconds(10));
        fs::last_write_time(root_ / "d" / "A.txt", base + std::chrono::seconds(20));
    }
    // Adds a listing of the mask into l!, with the test's own parameters placed before the common
    // ones. The list is not emptied here: a listing adds to what l! holds, so a test that lists
    // twice clears it in between. The caller still has to link and run the element.
    tDateiElement& Listing(const std::string& mask, std::vector<std::string> extra = {}) {
        extra.push_back(Lit("dirmask", mask));
        extra.push_back("dirresultvar l!");
        extra.push_back("action 7");
        return Add<tDateiElement>(extra);
    }
};

// ---- Listing ----

TEST_F(FileTest, ListingOrders) {
    ListingFixture();
    // The orders come in pairs, with 2, 4 and 6 the exact reverse of 1, 3 and 5. Order 3 follows
    // the times set by the fixture (c at the base, b 10 s and A 20 s later), and order 5 the sizes
    // 10, 20 and 30, which gives A, c, b.
    const struct {
        int order;
        Items expected;
    } cases[] = {
        {0, {"A.txt", "b.txt", "c.txt"}},  // as found: names ignoring case
        {1, {"A.txt", "b.txt", "c.txt"}},  // bytes ascending, case counting
        {2, {"c.txt", "b.txt", "A.txt"}},
        {3, {"c.txt", "b.txt", "A.txt"}},  // oldest first
        {4, {"A.txt", "b.txt", "c.txt"}},
        {5, {"A.txt", "c.txt", "b.txt"}},  // smallest first
        {6, {"b.txt", "c.txt", "A.txt"}},
    };
    for (const auto& c : cases) {
        // Without this the second pass would sort its three names in among the three from the
        // first, and the comparison would fail.
        SetList("l!", {});
        auto& e = Listing("d\\*.txt", {"order " + std::to_string(c.order)});
        Link();
        RunAll(e);
        EXPECT_EQ(ListAt("l!"), c.expected) << "order " << c.order;
        EXPECT_EQ(Reason(), "file/msg/getdir/thread/noout") << "order " << c.order;
    }
    EXPECT_TRUE(line_->HasStatus("E7<511>d\\*.txt[003F,<926>]"));
}

// The folder holds one entry of each sort: a plain file, a name with a leading dot, which counts
// as hidden, and a subfolder. Without dirbits all of them are listed together with "." and "..";
// with dirbits 0 only the plain file is left.
TEST_F(FileTest, AttributeMaskDecidesOnFoldersHiddenEntriesAndDots) {
    Write(root_ / "d" / "x.txt", "x");
    Write(root_ / "d" / ".h", "h");
    fs::create_directories(root_ / "d" / "s");
    auto& all = Listing("d\\*.*");
    Link();
    RunAll(all);
    EXPECT_EQ(ListAt("l!"), (Items{".", "..", ".h", "s", "x.txt"}));
    // The second listing has to start from an empty list, or its result would be mixed with the
    // five names found before.
    SetList("l!", {});
    auto& plain = Listing("d\\*.*", {"dirbits 0"});
    Link();
    RunAll(plain);
    EXPECT_EQ(ListAt("l!"), Items{"x.txt"});
}

// Empty files will do, as only names are compared. With recursedir alone the listing stays in d;
// with prependpath as well it goes down, and each name carries its path from the mask's folder on,
// written with backslashes.
TEST_F(FileTest, RecursionNeedsPrependPathAndGoesDepthFirst) {
    Write(root_ / "d" / "a.txt", "");
    Write(root_ / "d" / "s" / "b.txt", "");
    Write(root_ / "d" / "s" / "t" / "c.txt", "");
    Write(root_ / "d" / "u" / "d.txt", "");
    auto& flat = Listing("d\\*.txt", {"recursedir"});
    Link();
    RunAll(flat);
    EXPECT_EQ(ListAt("l!"), Items{"a.txt"});
    SetList("l!", {});
    auto& deep = Listing("d\\*.txt", {"recursedir", "prependpath"});
    Link();
    RunAll(deep);
    // Depth first means that s is finished, including s\t, before u begins.
    EXPECT_EQ(ListAt("l!"), (Items{"d\\a.txt", "d\\s\\b.txt", "d\\s\\t\\c.txt", "d\\u\\d.txt"}));
}

TEST_F(FileTest, NewEntriesAreSortedInAmongWhatTheListHeld) {
    ListingFixture();
    // With order 1 bytes decide, so "B.old" sorts before "b.txt". A.txt is found first and goes to
    // the end, after z.old. Then b.txt passes B.old and stops before z.old, and c.txt passes B.old
    // and b.txt and stops there too. The list is therefore not sorted as a whole afterwards.
    SetList("l!", {"B.old", "z.old"});
    auto& e = Listing("d\\*.txt", {"order 1"});
    Link();
    RunAll(e);
    // The first entry found is appended; the others go before the first item not below them.
    EXPECT_EQ(ListAt("l!"), (Items{"B.old", "b.txt", "c.txt", "z.old", "A.txt"}));
}

TEST_F(FileTest, AnEmptyListingFails) {
    // The folder itself exists, so the failure comes from the mask matching nothing. A script gets
    // an error here and not an empty list.
    fs::create_directories(root_ / "d");
    auto& e = Listing("d\\*.none");
    Link();
    RunAll(e);
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<508>0001");
}

// Calls the matcher directly, without any files. "*.*" also takes a name without a dot, "*." takes
// only names without an extension, case is ignored, and a pattern has to cover the name to its
// end, so "*.txt" refuses "a.txt.bak".
TEST_F(FileTest, WildcardsMatchAsWindowsDoes) {
    EXPECT_TRUE(WildcardMatch("*.*", "noext"));
    EXPECT_TRUE(WildcardMatch("*.TXT", "a.txt"));
    EXPECT_TRUE(WildcardMatch("a?c.*", "abc"));
    EXPECT_TRUE(WildcardMatch("*.", "noext"));
    EXPECT_FALSE(WildcardMatch("*.", "a.txt"));
    EXPECT_FALSE(WildcardMatch("*.txt", "a.txt.bak"));
}

// ---- Actions ----

struct ActionCase {
    // Shown by SCOPED_TRACE when a check in the shared loop fails, so it has to tell one row from
    // another.
    const char* name;
    // Puts files into the emptied root before the run. nullptr makes an empty std::function, which
    // the loop tests for and skips, so a case that needs no files can leave it out.
    std::function<void(const fs::path&)> before;
    // The element's parameter lines. Their values are script expressions, so a fixed text goes
    // through Lit, while a bare word such as nosuch$ is looked up as a variable.
    std::vector<std::string> params;
    const char* error;   // "" when it goes on
    const char* reason;  // the project's end reason
    // Checks the files and variables once the run is over. It may be nullptr as well when reason
    // and error say enough.
    std::function<void(const fs::path&, FileTest&)> after;
};

TEST_F(FileTest, Actions) {
    // A success that ends at the start has a reason under file/start, one finished by a worker
    // under file/msg. Paths use backslashes and ignore case, so "A.TXT" means a.txt, and such a
    // second spelling of the source must not cost the file its content. The size cases sit on both
    // sides of the bounds: 16 << 20 is 16777216 bytes and loads, one byte more is refused; (1 <<
    // 20) + 1 line feeds make 1048577 empty items, one more than a list may hold.
    const std::vector<ActionCase> cases = {
        {"rename onto an existing name",
         [](const fs::path& r) { Write(r / "a.txt", "A"), Write(r / "b.txt", "B"); },
         {"action 2", Lit("rensrc", "a.txt"), Lit("rentar", "b.txt")}, "errMiscWin32", "error/<432>00B7",
         [](const fs::path& r, FileTest&) {
             // A refused rename must leave both files as they were, so the source has to be there
             // still and the target must not have been overwritten.
             EXPECT_EQ(Bytes(r / "a.txt"), "A");
             EXPECT_EQ(Bytes(r / "b.txt"), "B");
         }},
        {"rename", [](const fs::path& r) { Write(r / "a.txt", "A"); },
         {"action 2", Lit("rensrc", "a.txt"), Lit("rentar", "n.txt")}, "", "file/start/renfile/noout",
         [](const fs::path& r, FileTest&) {
             // The old name has to be gone as well; a copy would pass the check of the new name
             // alone.
             EXPECT_FALSE(fs::exists(r / "a.txt"));
             EXPECT_EQ(Bytes(r / "n.txt"), "A");
         }},
        {"copy onto the same file", [](const fs::path& r) { Write(r / "a.txt", "keep"); },
         {"action 0", Lit("cpysrc", "a.txt"), Lit("cpytar", "A.TXT")}, "errMiscWin32", "error/<425>0020",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "a.txt"), "keep"); }},
        {"copy onto the same file by another path", [](const fs::path& r) { Write(r / "s" / "a.txt", "keep"); },
         {"action 0", Lit("cpysrc", "s\\a.txt"), Lit("cpytar", "s\\.\\..\\s\\a.txt")}, "errMiscWin32",
         "error/<425>0020", [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "s" / "a.txt"), "keep"); }},
        {"copy replaces the target", [](const fs::path& r) { Write(r / "a.txt", std::string("x\0y", 3)), Write(r / "b.txt", "old"); },
         {"action 0", Lit("cpysrc", "a.txt"), Lit("cpytar", "b.txt")}, "", "file/msg/copy/thread/noout",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "b.txt"), std::string("x\0y", 3)); }},
        {"copy of a missing file", nullptr, {"action 0", Lit("cpysrc", "no.txt"), Lit("cpytar", "b.txt")},
         "errMiscWin32", "error/<425>no.txt: ist nicht vorhanden",
         [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "b.txt")); }},
        {"copy of a named pipe", [](const fs::path& r) { ASSERT_EQ(::mkfifo((r / "p").c_str(), 0600), 0); },
         {"action 0", Lit("cpysrc", "p"), Lit("cpytar", "b.txt")}, "errMiscWin32",
         "error/<425>p: ist eine benannte Pipe, keine Datei",
         [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "b.txt")); }},
        {"copy of a folder", [](const fs::path& r) { fs::create_directories(r / "f"); },
         {"action 0", Lit("cpysrc", "f"), Lit("cpytar", "b.txt")}, "errMiscWin32",
         "error/<425>f: ist ein Ordner, keine Datei", nullptr},
        {"delete of a missing file", nullptr, {"action 1", Lit("delfile", "no.txt")}, "", "file/start/delfile/noout",
         [](const fs::path&, FileTest& t) { EXPECT_TRUE(t.Has("E1<797>")); }},
        {"delete", [](const fs::path& r) { Write(r / "a.txt", "A"); }, {"action 1", Lit("delfile", "A.TXT")}, "",
         "file/start/delfile/noout", [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "a.txt")); }},
        {"create an existing folder", [](const fs::path& r) { fs::create_directories(r / "f"); },
         {"action 4", Lit("createdir", "f")}, "", "file/start/mkdir/noout",
         [](const fs::path&, FileTest& t) { EXPECT_TRUE(t.Has("E1<795>")); }},
        {"create a folder without its parent", nullptr, {"action 4", Lit("createdir", "x\\y")}, "errMiscWin32",
         "error/<439>0002", [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "x")); }},
        {"remove a missing folder", nullptr, {"action 5", Lit("removedir", "f")}, "", "file/start/rmdir/noout",
         [](const fs::path&, FileTest& t) { EXPECT_TRUE(t.Has("E1<798>")); }},
        {"remove a folder that is not empty", [](const fs::path& r) { Write(r / "f" / "a", "A"); },
         {"action 5", Lit("removedir", "f")}, "errMiscWin32", "error/<442>0091",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "f" / "a"), "A"); }},
        {"remove a folder with its content", [](const fs::path& r) { Write(r / "f" / "g" / "a", "A"); },
         {"action 5", Lit("removedir", "f\\"), "recurse"}, "", "file/start/rmdir/noout",
         [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "f")); }},
        {"a 3 GB file", [](const fs::path& r) { fs::resize_file((Write(r / "big", ""), r / "big"), 3221225472ULL); },
         {"action 3", Lit("existfile", "big"), "existvar size", "existdatevar stamp$"}, "",
         "file/start/existsfile/noout",
         [](const fs::path&, FileTest& t) {
             // 3221225472 is 3 * 2^30, above the 2147483647 a signed 32-bit integer can hold, so
             // the size has to stay 64 bits wide all the way into the script variable. The file
             // gets this length through resize_file, without data being written.
             EXPECT_EQ(t.Int("size"), 3221225472LL);
             // Only the length is compared, since the file's time is a different one on each run.
             EXPECT_EQ(t.Str("stamp$").size(), 14u);
             EXPECT_EQ(t.Count("= 3221225472 bytes, "), 1);
         }},
        {"exists of a missing file", nullptr, {"action 3", Lit("existfile", "no")}, "errFile", "error/<436>\"no\"",
         nullptr},
        {"exists into a string variable's name", nullptr, {"action 3", Lit("existfile", "no"), "existvar s$"},
         "errWrongExpr", "error/<434>s$", nullptr},
        {"load and save keep every byte", [](const fs::path& r) { Write(r / "in", std::string("a\0b\r\nc", 6)); },
         {"action 8", Lit("loadfile", "in"), "loadvar s$"}, "", "file/msg/readfile/thread/noout",
         [](const fs::path&, FileTest& t) { EXPECT_EQ(t.Str("s$"), std::string("a\0b\r\nc", 6)); }},
        {"load of a missing file", nullptr, {"action 8", Lit("loadfile", "in"), "loadvar s$"}, "errMiscWin32",
         "error/<528>in: ist nicht vorhanden", nullptr},
        {"load of a named pipe", [](const fs::path& r) { ASSERT_EQ(::mkfifo((r / "in").c_str(), 0600), 0); },
         {"action 8", Lit("loadfile", "in"), "loadvar s$"}, "errMiscWin32",
         "error/<528>in: ist eine benannte Pipe, keine Datei", nullptr},
        // A value is made through the variable's type: at its bound it is loaded, past it refused.
        {"load a text at the bound", [](const fs::path& r) { Write(r / "in", std::string(16 << 20, 'x')); },
         {"action 8", Lit("loadfile", "in"), "loadvar s$"}, "", "file/msg/readfile/thread/noout",
         [](const fs::path&, FileTest& t) { EXPECT_EQ(t.Str("s$").size(), size_t{16} << 20); }},
        {"load a text past the bound", [](const fs::path& r) { Write(r / "in", std::string((16 << 20) + 1, 'x')); },
         {"action 8", Lit("loadfile", "in"), "loadvar s$"}, "errWrongExpr",
         "error/Wert zu gro\xDF: Text von 16777217 Bytes (h\xF6" "chstens 16777216) in Variable s$ (E1)",
         [](const fs::path&, FileTest& t) { EXPECT_NE(t.Str("s$").size(), (size_t{16} << 20) + 1); }},
        {"load a list past its items", [](const fs::path& r) { Write(r / "in", std::string((1 << 20) + 1, '\n')); },
         {"action 8", Lit("loadfile", "in"), "loadvar l!"}, "errWrongExpr",
         "error/Wert zu gro\xDF: Liste mit 1048577 Eintr\xE4gen, 0 Bytes (h\xF6" "chstens 1048576 Eintr\xE4ge, "
         "67108864 Bytes) in Variable l! (E1)",
         [](const fs::path&, FileTest& t) { EXPECT_NE(t.List("l!").size(), (size_t{1} << 20) + 1); }},
        {"load into a list", [](const fs::path& r) { Write(r / "in", "a\r\nb\nc\rd"); },
         {"action 8", Lit("loadfile", "in"), "loadvar l!"}, "", "file/msg/readfile/thread/noout",
         [](const fs::path&, FileTest& t) { EXPECT_EQ(t.List("l!"), (Items{"a", "b", "c", "d"})); }},
        {"save a list", [](const fs::path&) {}, {"action 9", Lit("savefile", "out"), "savevar saved!"}, "",
         "file/msg/writefile/thread/noout",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "out"), "x\r\n\r\ny\r\n"); }},
        {"save a string keeps every byte and adds no line end", nullptr,
         {"action 9", Lit("savefile", "out"), "savevar bin$"}, "", "file/msg/writefile/thread/noout",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "out"), std::string("a\0b\r", 4)); }},
        {"save into a missing folder", nullptr, {"action 9", Lit("savefile", "no\\out"), "savevar bin$"},
         "errMiscWin32", "error/<532>no\\out: Ordner ist nicht vorhanden", nullptr},
        {"save a missing variable", nullptr, {"action 9", Lit("savefile", "out"), "savevar none$"}, "errWrongExpr",
         "error/none$: 3", [](const fs::path& r, FileTest&) { EXPECT_FALSE(fs::exists(r / "out")); }},
        {"template onto its source", [](const fs::path& r) { Write(r / "t.txt", "{QX_X$}"); },
         {"action 10", Lit("parsesrc", "t.txt"), Lit("parsedest", "T.TXT")}, "errMiscWin32", "error/<662>",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "t.txt"), "{QX_X$}"); }},
        {"template", [](const fs::path& r) { Write(r / "t.txt", "a {\"b\"} c\r\n"); },
         {"action 10", Lit("parsesrc", "t.txt"), Lit("parsedest", "o.txt")}, "", "file/msg/parse/thread/noout",
         [](const fs::path& r, FileTest&) { EXPECT_EQ(Bytes(r / "o.txt"), "a b c\r\n"); }},
        {"global variable file", [](const fs::path& r) { Write(r / "v.glo", "G1 '7'\r\nG2$ 'x'\r\n"); },
         {"action 12", Lit("deffile", "v.glo")}, "", "file/start/getdefs/noout",
         [](const fs::path&, FileTest& t) {
             // The file defines two variables, G1 and G2$, and the status line carries a 2.
             EXPECT_TRUE(t.Has("E1<886>v.glo (2)"));
             // G1 is written as '7' in the file and arrives as the integer 7. It is read with 0,
             // unlike the variables of the other cases.
             EXPECT_EQ(t.IntAt0("G1"), 7);
         }},
        {"missing global variable file", nullptr, {"action 12", Lit("deffile", "v.glo")}, "errFile",
         "error/<885>\"v.glo\"", nullptr},
        {"an action outside 0-12", nullptr, {"action 13"}, "errWrongInput", "error/action=13", nullptr},
        {"a path that does not evaluate", nullptr, {"action 4", "createdir nosuch$"}, "errWrongExpr",
         "error/<437>(nosuch$)", nullptr},
    };
    for (const ActionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Several cases use the same names, such as a.txt, in and out, and some check that a file
        // is missing, so nothing may survive from the case before. The folder is made again
        // because the cases' relative paths start there.
        fs::remove_all(root_);
        fs::create_directories(root_);
        // Has and Count search the collected status lines, where a line left by an earlier case
        // would count too.
        line_->status.clear();
        {
            runtime::ScriptStateLock lock;
            // Put back to 0 so that an error code checked below comes from this case and not from
            // an earlier failure.
            line_->SetIntValue("QX_Error", 0);
        }
        // The two values the save cases write. The list has an empty item in the middle and comes
        // out as "x", an empty line and "y", each ended by CR LF. The string has a zero byte and a
        // lone CR, so a C string or a line end conversion on the way would show. The loop does not
        // reset s$ and l!, which is why the refused loads only check that the refused size did not
        // arrive.
        SetList("saved!", {"x", "", "y"});
        SetStr("bin$", std::string("a\0b\r", 4));
        if (c.before) c.before(root_);
        // Removes the element of the case before, so references to it must not be used any more.
        // Linking then sees just the one added next.
        main_->Elements.FreeAll();
        auto& e = Add<tDateiElement>(c.params);
        Link();
        RunAll(e);
        EXPECT_EQ(Reason(), c.reason);
        // An empty text stands for a case that goes on. Error() is not looked at then, and the
        // reason alone decides.
        if (*c.error) {
            EXPECT_EQ(Error(), c.error);
        }
        if (c.after) c.after(root_, *this);
        // The run has ended the project, so the line is set back to running for the next case.
        line_->SetProjectState(psRunning, "test");
    }
}

// The template's worker reads the call's variables, each when it first needs it, and only while
// the line runs that call: a value the call holds then is written, and what the line holds once
// the call was given up (the next caller's number) never lands in its file: the worker stops and
// leaves no file.
TEST_F(FileTest, ATemplateWorkerReadsOnlyTheVariablesOfItsOwnCall) {
    // Both cases change the caller's number while the worker waits; only the second changes the
    // call as well. "0302222" in the first shows that the value is read when needed and not copied
    // at the start, which would give "0301111".
    const struct {
        const char* name;
        bool nextCall;
        const char* written;  // nullptr: no file
    } cases[] = {{"the same call", false, "0302222\r\n"}, {"the next call", true, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The template's only expression, Anrufer$, yields the value of QX_CallingNum$, so the
        // output shows which number the worker saw.
        Write(root_ / "t.txt", "{Anrufer$}\r\n");
        // The first case leaves this file behind, and the second checks that there is none.
        fs::remove(root_ / "o.txt");
        SetStr("QX_CallingNum$", "0301111");
        // The handle tells one call from the next. It has to be set before the run, as the worker
        // belongs to the call the line has at that time.
        ASSERT_TRUE(line_->SetIntValue("QX_Handle", 0x30001));
        main_->Elements.FreeAll();
        auto& e = Add<tDateiElement>({"action 10", Lit("parsesrc", "t.txt"), Lit("parsedest", "o.txt")});
        Link();
        {
            // The worker waits for this lock at its first expression while the line's values change.
            runtime::ScriptStateLock lock;
            // Started with the lock held, so the worker cannot evaluate anything until the block
            // ends. Both changes below are thus made before its first read, whatever the thread
            // timing.
            Run(e);
            ASSERT_TRUE(line_->ThreadActive);
            if (c.nextCall) {
                // From here on the line runs another call, and the waiting worker finds this out
                // once it gets the lock.
                ASSERT_TRUE(line_->SetIntValue("QX_Handle", 0x40001));
            }
            ASSERT_TRUE(runtime::AsStrVar(line_->Variables.FindVar("QX_CallingNum$"))->Value.Set("0302222"));
        }
        // Waits outside the lock, since the worker needs that lock to get to its end. Also the
        // worker that gives up posts a completion, so both cases raise handled_.
        ASSERT_TRUE(completions_.Wait(++handled_)) << "no completion";
        {
            runtime::ScriptStateLock lock;
            // Event 256 hands the posted completion to the line, which ends the run.
            line_->HandleEvent(256);
        }
        if (c.written) {
            EXPECT_EQ(Bytes(root_ / "o.txt"), c.written);
        } else {
            EXPECT_FALSE(fs::exists(root_ / "o.txt"));
        }
        line_->SetProjectState(psRunning, "test");
    }
}

// Only text is taken apart, so none of these paths has to exist. The folder part includes the
// drive and the closing separator, the extension includes its dot, and the file name keeps its
// extension. For a network path the server and share together are the drive, and forward slashes
// stay as they are.
TEST_F(FileTest, SplitPath) {
    const struct {
        const char* path;
        tPathParts parts;
    } cases[] = {
        {"C:\\a\\b.txt", {"C:", "C:\\a\\", "b.txt", ".txt"}},
        {"\\\\srv\\sh\\x.y", {"\\\\srv\\sh", "\\\\srv\\sh\\", "x.y", ".y"}},
        {"a/b/c", {"", "a/b/", "c", ""}},
        {"name", {"", "", "name", ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        main_->Elements.FreeAll();
        // All four parts come from one run, each in its own string variable, so an empty part such
        // as the drive of "a/b/c" has to be written as an empty text.
        auto& e = Add<tDateiElement>({"action 6", Lit("extractsource", c.path), "extractdrive d$",
                                      "extractpath p$", "extractfile f$", "extractext x$"});
        Link();
        RunAll(e);
        EXPECT_EQ(Reason(), "file/start/splitpath/noout");
        EXPECT_EQ(StrAt("d$", 2), c.parts.Drive);
        EXPECT_EQ(StrAt("p$", 2), c.parts.Folder);
        EXPECT_EQ(StrAt("f$", 2), c.parts.FileName);
        EXPECT_EQ(StrAt("x$", 2), c.parts.Extension);
        line_->SetProjectState(psRunning, "test");
    }
    main_->Elements.FreeAll();
    // n has no $ and so is no string variable; a path part cannot be put there and the element
    // fails.
    auto& bad = Add<tDateiElement>({"action 6", Lit("extractsource", "a"), "extractpath n"});
    Link();
    RunAll(bad);
    EXPECT_EQ(Reason(), "error/<445>");
}

TEST_F(FileTest, FreeSpaceIsWhatTheFileSystemReports) {
    fs::create_directories(root_ / "f");
    auto& e = Add<tDateiElement>({"action 11", Lit("getsizedir", "f"), "sizevar free", "usersizevar avail"});
    Link();
    // Other programs write meanwhile: the element's values lie between what the file system
    // reported just before and just after (to a megabyte).
    struct statvfs before {}, after {};
    // Taken as close to the run as possible, since the narrower the span between the two readings,
    // the more the check is worth.
    ASSERT_EQ(::statvfs((root_ / "f").c_str(), &before), 0);
    RunAll(e);
    ASSERT_EQ(::statvfs((root_ / "f").c_str(), &after), 0);
    EXPECT_EQ(Reason(), "file/start/getcap/noout");
    // Free space may grow or shrink during the run, so the smaller reading gives the lower limit
    // and the larger one the upper. With 1000000 blocks of 4096 bytes in both readings, the value
    // may lie between 4094951424 and 4097048576. The product is formed as a double, which cannot
    // wrap as a 64-bit integer could.
    const auto between = [](int64_t value, uint64_t a, uint64_t b, uint64_t unit) {
        const double lo = static_cast<double>(std::min(a, b)) * static_cast<double>(unit) - (1 << 20);
        const double hi = static_cast<double>(std::max(a, b)) * static_cast<double>(unit) + (1 << 20);
        return static_cast<double>(value) >= lo && static_cast<double>(value) <= hi;
    };
    // f_bfree counts all free blocks and f_bavail those open to unprivileged users, so the two
    // variables can differ. Both counts are in units of f_frsize, not f_bsize.
    EXPECT_TRUE(between(IntAt("free", 2), before.f_bfree, after.f_bfree, before.f_frsize)) << IntAt("free", 2);
    EXPECT_TRUE(between(IntAt("avail", 2), before.f_bavail, after.f_bavail, before.f_frsize)) << IntAt("avail", 2);
    EXPECT_EQ(line_->CountStatus("E1<866>f\\ ("), 1);
}

TEST_F(FileTest, DeleteWithUndoMovesIntoTheTrash) {
    Write(root_ / "a.txt", "AAA");
    auto& e = Add<tDateiElement>({"action 1", Lit("delfile", "a.txt"), "undofile"});
    Link();
    RunAll(e);
    EXPECT_EQ(Reason(), "file/start/delfile/noout");
    EXPECT_FALSE(fs::exists(root_ / "a.txt"));
    // The trash has two halves that belong together: the file itself under files, and under info a
    // text of the same name plus .trashinfo that says where it came from.
    const fs::path trash = dir_.path() / "xdg" / "Trash";
    EXPECT_EQ(Bytes(trash / "files" / "a.txt"), "AAA");
    const std::string info = Bytes(trash / "info" / "a.txt.trashinfo");
    // rfind with position 0 can match at the very start only, so this is a test for a prefix. It
    // stops before the date, which depends on the time of the run. The path must be the absolute
    // one, or the file could not be put back.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=" + (root_ / "a.txt").string() + "\nDeletionDate=", 0), 0u) << info;
}

// A save's worker copies the variable itself, so what it writes depends on when it comes to it:
// an outside event that stops the element leaves the save to be written with the call's value,
// and a worker that comes to its copy once the line runs the next call writes nothing of that.
TEST_F(FileTest, ASaveWritesItsOwnCallsValueOrNothing) {
    // The call that the first save belongs to; the loop comes back to this handle after each case.
    ASSERT_TRUE(line_->SetIntValue("QX_Handle", 0x10001));
    struct Case {
        // Both kinds of variable are tried. A string is written as it is, while a list item gets a
        // CR LF, hence the different expected bytes.
        const char* var;
        bool stop;       // an outside event stops the element
        bool nextCall;   // the call ends and the next begins before the worker copies
        // The expected bytes, or nullptr when no file may be there.
        const char* file;
    };
    const Case cases[] = {
        {"s$", true, false, "this call"},  {"l!", true, false, "this call\r\n"},
        {"s$", false, true, nullptr},      {"l!", false, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.var) + (c.stop ? " stopped" : " next call"));
        fs::remove(root_ / "out");
        // Set anew in each pass, because a next-call case leaves "next call" in both variables.
        SetStr("s$", "this call");
        SetList("l!", {"this call"});
        main_->Elements.FreeAll();
        auto& save = Add<tDateiElement>({"action 9", Lit("savefile", "out"), std::string("savevar ") + c.var});
        Link();
        // Read before the run starts, so that a worker left behind by this case is seen as a
        // higher count.
        const int before = kit::LeftBehindWorkers().Count();
        {
            // The worker waits for this lock at its copy.
            runtime::ScriptStateLock lock;
            // With the lock held the worker can start but not copy the variable, so what follows
            // in this block happens before its copy in each case.
            Run(save);
            ASSERT_TRUE(line_->ThreadActive);
            // The stop changes neither the handle nor the values. The worker still finds its own
            // call's value and finishes the file, although its element has been left.
            if (c.stop) save.Stop();
            if (c.nextCall) {
                // Handle and values change under the same lock, so the worker cannot see the new
                // value together with the old handle.
                line_->SetIntValue("QX_Handle", 0x20001);
                SetStr("s$", "next call");
                SetList("l!", {"next call"});
            }
        }
        if (c.stop) {
            // A stopped worker posts nothing: its end is seen in the count of workers left behind.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            // Polls every 2 ms for at most 30 s. The check after the loop then tells a worker that
            // has ended from a wait that ran out, and it also makes sure that the file is complete
            // before it is read.
            while (kit::LeftBehindWorkers().Count() > before && std::chrono::steady_clock::now() < end)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_EQ(kit::LeftBehindWorkers().Count(), before);
        } else {
            // Nobody stopped this element, so its worker posts a completion even though it writes
            // nothing. handled_ is raised in this branch only: counting a stopped worker would
            // make the next wait expect a completion that does not come.
            ASSERT_TRUE(completions_.Wait(++handled_)) << "no completion";
            runtime::ScriptStateLock lock;
            line_->HandleEvent(256);
        }
        if (c.file) EXPECT_EQ(Bytes(root_ / "out"), c.file);
        else EXPECT_FALSE(fs::exists(root_ / "out")) << Bytes(root_ / "out");
        // Back to the first call, since the next case starts its save under this handle.
        line_->SetIntValue("QX_Handle", 0x10001);
        line_->SetProjectState(psRunning, "test");
    }
}

// A worker whose element was left (an outside event stops it) writes nothing when it ends: it
// posts no completion, and one arriving anyway is ignored.
TEST_F(FileTest, ACompletionAfterStopReachesNothing) {
    Write(root_ / "in", "data");
    auto& load = Add<tDateiElement>({"action 8", Lit("loadfile", "in"), "loadvar s$"});
    Link();
    Run(load);
    ASSERT_TRUE(line_->ThreadActive);
    // The line lets go of the element at once, as the two checks below show; what the worker does
    // later must not count any more.
    load.Stop();
    EXPECT_FALSE(line_->ThreadActive);
    EXPECT_EQ(line_->CurrentElement.load(), nullptr);
    {
        runtime::ScriptStateLock lock;
        // Makes the case as hard as possible: if the event were refused only because another
        // element is current, this would let it through.
        line_->CurrentElement = &load;  // even the same element ignores the stale completion
        EXPECT_FALSE(load.OnLineEvent(256));
        // Taken back so that the line does not go on with an element that is not running.
        line_->CurrentElement = nullptr;
    }
    // The file's "data" must not have reached the variable, and the project must not have been
    // ended by the refused event.
    EXPECT_EQ(StrAt("s$", 2), "");
    EXPECT_EQ(line_->ProjectState(), psRunning);
}

// The element started again while its earlier worker still runs takes only its own result.
TEST_F(FileTest, ASecondRunIgnoresTheFirstRunsCompletion) {
    Write(root_ / "one", "1");
    Write(root_ / "two", "2");
    auto& load = Add<tDateiElement>({"action 8", Lit("loadfile", "one"), "loadvar s$"});
    Link();
    Run(load);
    load.Stop();
    // The field holds a script expression, so the inner quotes belong to the value; without them
    // two would be taken for a variable.
    load.LoadFile = "\"two\"";
    RunAll(load);
    // "1" here would mean that the first run's result was taken for the second's.
    EXPECT_EQ(StrAt("s$", 2), "2");
    EXPECT_EQ(Reason(), "file/msg/readfile/thread/noout");
    // Only the second run's completion was posted: the stopped worker posts none, before the
    // second or after it.
    EXPECT_EQ(completions_.Count(), 1);
}

// Whatever way a path takes to the secrets store, no action reads, writes, moves or deletes
// it: each fails as it does for a file it cannot use.
TEST_F(FileTest, NoActionReachesTheSecretsStore) {
    const std::vector<std::string> ways = SecretsWaysIn();
    const std::string secrets = SecretsBytes();
    // Makes sure the store holds its known entry, so that the later comparisons of its bytes
    // compare real content and not two empty texts.
    ASSERT_NE(secrets.find("geheim"), std::string::npos);
    Write(root_ / "in.txt", "harmless");
    for (const std::string& way : ways) {
        // For the actions with two files the path is tried on either side: as the source, where
        // content could get out, and as the target, where the store could be overwritten.
        const std::vector<std::vector<std::string>> actions = {
            {"action 0", Lit("cpysrc", way), Lit("cpytar", "out.txt")},
            {"action 0", Lit("cpysrc", "in.txt"), Lit("cpytar", way)},
            {"action 1", Lit("delfile", way)},
            {"action 2", Lit("rensrc", way), Lit("rentar", "moved.db")},
            {"action 2", Lit("rensrc", "in.txt"), Lit("rentar", way)},
            {"action 3", Lit("existfile", way)},
            {"action 8", Lit("loadfile", way), "loadvar s$"},
            {"action 8", Lit("loadfile", way), "loadvar l!"},
            {"action 9", Lit("savefile", way), "savevar bin$"},
            {"action 10", Lit("parsesrc", way), Lit("parsedest", "out.txt")},
            {"action 10", Lit("parsesrc", "in.txt"), Lit("parsedest", way)},
            {"action 12", Lit("deffile", way)},
        };
        for (const auto& params : actions) {
            SCOPED_TRACE(way + " / " + params[0] + " " + params[1]);
            line_->status.clear();
            {
                runtime::ScriptStateLock lock;
                line_->SetIntValue("QX_Error", 0);
            }
            // Emptied before each run so that any content in s$ or l! afterwards comes from this
            // action. bin$ holds the text the save would write.
            SetStr("s$", "");
            SetList("l!", {});
            SetStr("bin$", "overwritten");
            main_->Elements.FreeAll();
            auto& e = Add<tDateiElement>(params);
            Link();
            RunAll(e);
            // Only the start is compared, as the rest of the reason differs from action to action.
            EXPECT_EQ(Reason().rfind("error/", 0), 0u) << Reason();
            EXPECT_NE(Error(), "");
            EXPECT_EQ(SecretsBytes(), secrets);
            // A failing action must not leave a partial result either: no copy and no parsed
            // output in out.txt, and no store moved to moved.db.
            EXPECT_FALSE(fs::exists(root_ / "out.txt"));
            EXPECT_FALSE(fs::exists(root_ / "moved.db"));
            // The rename onto the store has in.txt as its source, so this also shows that the
            // source was not lost when the rename was refused.
            EXPECT_EQ(Bytes(root_ / "in.txt"), "harmless");
            EXPECT_EQ(Str("s$"), "");
            EXPECT_TRUE(List("l!").empty());
            line_->SetProjectState(psRunning, "test");
        }
    }
    // The script's error does not say what was refused, so the running log has to name it.
    EXPECT_NE(RunningLog().find("secrets store"), std::string::npos);
}

}  // namespace
}  // namespace tavrix::service::testing
