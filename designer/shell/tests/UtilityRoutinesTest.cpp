// The designer's small routines and the script routines as the designer sets them up.
#include <fcntl.h>
#include <sys/stat.h>

#include <fstream>

#include "DesignerUtils.h"
#include "FolderTree.h"
#include "Parser.h"
#include "ShellHarness.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "txRecDef.h"

namespace tavrix::designer::test {
namespace {

namespace fs = std::filesystem;

TEST(DesignerRoutines, StringsAndDatabaseEntries) {
    // An empty result has two sources: the literal `""` really is empty, while `"a"+x$` and a lone
    // quote are not one complete literal. A caller can't tell these apart by the result.
    struct Row {
        const char* in;
        const char* unquoted;
    } rows[] = {{"\"abc\"", "abc"}, {"\"\"", ""}, {"\"a\"+x$", ""}, {"\"", ""}};
    for (const Row& r : rows) EXPECT_EQ(UnquoteStringExpression(r.in), r.unquoted) << r.in;
    // A backslash goes before the quote and before the backslash itself, so the five characters
    // a'b\c become seven.
    EXPECT_EQ(runtime::EscapeProjectString("a'b\\c"), "a\\'b\\\\c");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a"), "C:\\a\\");
    EXPECT_EQ(IncludeTrailingBackslash("C:\\a\\"), "C:\\a\\");
    // An empty path is not left empty: it becomes a lone backslash.
    EXPECT_EQ(IncludeTrailingBackslash(""), "\\");

    runtime::tDBParams params;
    for (const char* n : {"kunden", "Kunden", "kunden"}) {
        auto e = std::make_unique<runtime::tDBParamEntry>();
        e->Name = n;
        e->Valid = true;
        params.Add(std::move(e));
    }
    // The entries start out Valid, so the false values below prove the old marks are cleared.
    // Marking stops at the first match: the exact duplicate in entry 2 stays unmarked.
    ClearDBParamUsed(params);
    MarkDBParamUsed(params, "kunden");
    EXPECT_TRUE(params[0].Valid);
    EXPECT_FALSE(params[1].Valid);
    EXPECT_FALSE(params[2].Valid);
}

// Files lie at two depths, so folders have to be emptied from the inside out before the root
// itself can go.
TEST(DesignerRoutines, DeleteFolderTreeTakesNestedFolders) {
    gui::test::TempFolder dir;
    const fs::path root = dir / "tree";
    fs::create_directories(root / "a" / "b");
    std::ofstream(root / "x.txt") << "x";
    std::ofstream(root / "a" / "b" / "y.txt") << "y";
    gui::DeleteFolderTree(QString::fromStdString(root.string()));
    EXPECT_FALSE(fs::exists(root));
}

class DesignerScripts : public ShellFixture {};

TEST_F(DesignerScripts, LinesRunningIsZeroAndListsUseTheWindowsFolders) {
    TtxMainForm& f = Start();
    int err = 0;
    EXPECT_EQ(runtime::EvalIntExpression("LinesRunning(7)", nullptr, runtime::FunctionList, err, false), 0);
    // With err still 0 the result is an answer of the function, not the leftover of a failed
    // evaluation.
    EXPECT_EQ(err, 0);

    // A project window's folder lists, stored paths as the designer keeps them.
    tProjectModel window;
    // The lists are built before the folders exist on disk; the files must therefore be read when
    // an expression is evaluated.
    window.BuildFolderLists(StoredPath(data + "P\\"), f.Model.DataFolder);
    fs::create_directories(data + "P/wave");
    fs::create_directories(data + "comsff");
    for (const char* n : {"b.wav", "a.wav", "c.txt"}) std::ofstream(data + "P/wave/" + n) << "x";
    int stamp = 0;
    for (const char* n : {"alt.sff", "neu.sff"}) {
        const std::string p = data + "comsff/" + n;
        std::ofstream(p) << "x";
        // Fixed times 100 seconds apart make the date order independent of how fast the files are
        // written: neu.sff is the later one and comes first with "down".
        const timespec t[2] = {{1700000000 + stamp, 0}, {1700000000 + stamp, 0}};
        ::utimensat(AT_FDCWD, p.c_str(), t, 0);
        stamp += 100;
    }
    // c.txt never appears among the wave names. The sort key "size" fails with error 7, and a mere
    // check returns 0 without error and fills no list.
    struct Row {
        const char* expr;
        bool check;
        int result;
        int err;
        std::vector<std::string> names;
    } rows[] = {
        {"\"*\";wave,name,up", false, 1, 0, {"a.wav", "b.wav"}},
        {"\"*\";comfax,date,down", false, 1, 0, {"neu.sff", "alt.sff"}},
        {"\"*\";wave,size,up", false, 0, 7, {}},
        {"\"*\";wave,name,up", true, 0, 0, {}},
    };
    for (const Row& r : rows) {
        runtime::tScriptList target;
        std::string detail;
        int e = 0;
        EXPECT_EQ(designer::EvalStringListAssignment(r.expr, nullptr, runtime::FunctionList, target, e, r.check,
                                           window.WaveFolders, window.FaxFolders, detail),
                  r.result)
            << r.expr;
        EXPECT_EQ(e, r.err) << r.expr;
        EXPECT_EQ(target, r.names) << r.expr;
    }
}

}  // namespace
}  // namespace tavrix::designer::test
