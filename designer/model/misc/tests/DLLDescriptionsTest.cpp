// The ".dli" token rule and the loader over temporary data folders (no window).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "DLLDescriptions.h"
#include "tavrix/platform/PathMap.h"
#include "TempPath.h"

namespace tavrix::designer {
namespace {

// One result of the splitter, comparable as a whole so that a row's expected tokens can be checked
// as a vector.
struct Token {
    std::string key, text, size;
    bool operator==(const Token&) const = default;
};
// Lets GoogleTest print readable tokens when a row fails; it is found because it stands in the
// namespace of Token.
std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << "(" << t.key << ", " << t.text << ", " << t.size << ")";
}

// Takes the line by value because the splitter eats it token by token; the loop ends when nothing
// is left.
std::vector<Token> Split(std::string rest) {
    std::vector<Token> out;
    Token t;
    while (SplitDLLDescriptionToken(rest, t.key, t.text, t.size)) out.push_back(t);
    return out;
}

// Brackets after the ":" belong to the text, so "Wert [10]" leaves the size at "0". Blanks before
// a key are kept. An empty token between two semicolons still counts, while an empty line gives no
// token at all.
TEST(DLLDescriptionToken, SplitsKeyTextAndSize) {
    const struct {
        const char* line;
        std::vector<Token> tokens;
    } rows[] = {
        {"cstr_var[256]:Puffer;int:Zahl", {{"cstr_var", "Puffer", "256"}, {"int", "Zahl", "0"}}},
        {"int:Wert [10]", {{"int", "Wert [10]", "0"}}},
        {" int:x", {{" int", "x", "0"}}},
        {"thread", {{"thread", "", "0"}}},
        {"a;;b", {{"a", "", "0"}, {"", "", "0"}, {"b", "", "0"}}},
        {"", {}},
    };
    for (const auto& r : rows) EXPECT_EQ(Split(r.line), r.tokens) << r.line;
}

// Gives each test a fresh folder on disk and a mapper that shows it as drive D, so the loader is
// called with the stored form "D:\" and reads real files.
class DLLFiles : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tavrix-dli-XXXXXX").string();
        // mkdtemp replaces the six X in place, so it needs the string's own writable buffer.
        root_ = ::mkdtemp(tmpl.data());
        paths_.setDriveRoot('D', root_.string());
    }
    void TearDown() override {
        // The error_code forms keep a failed cleanup from throwing out of the teardown.
        std::error_code ec;
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }
    std::string Write(const std::string& rel, const std::string& bytes) {
        const auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        // Binary mode keeps the line ends exactly as the test gives them. The stream is a
        // temporary, so the file is closed before the path is returned and the loader opens it.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
    // Loads one description. An ASSERT cannot be used in a function that returns a value, so a
    // wrong count is only noted and an empty list yields a blank object.
    tDLLBeschreibungObj One(const std::string& bytes) {
        tDLLDescriptionList list;
        LoadDLLDescriptionFile(Write("one.dli", bytes), list);
        EXPECT_EQ(list.size(), 1u);
        return list.empty() ? tDLLBeschreibungObj{} : list.front();
    }
    std::filesystem::path root_;
    platform::PathMapper paths_{"/"};
};

TEST_F(DLLFiles, FunctionLines) {
    // Mixes "\r\n", "\n" and a lone "\r" as line ends. The blank second line makes no function,
    // and the third token of the first line is dropped.
    const auto dll = One(
        "tools.dll:Hilfen;ignored\r\n"
        "\r\n"
        "Rechne:addiert;int:A;cstr_var[64]:B;str_res:Summe;stdcall;thread;int_res:Zahl\r\n"
        "Neun;int;int;int;int;int;int;int;int;str:neun;pascal\n"
        "Blank; int:x;frei:y\r"
        "Zurueck;stdcall;pascal\r\n");
    EXPECT_EQ(dll.Name, "tools.dll");
    EXPECT_EQ(dll.Description, "Hilfen");
    ASSERT_EQ(dll.Functions.size(), 4u);
    EXPECT_EQ(dll.Functions[3].CallType, 0);  // the later convention wins
    const auto& f = dll.Functions[0];
    EXPECT_EQ(f.Name, "Rechne");
    EXPECT_EQ(f.Description, "addiert");
    // "int" is kind 0 and "cstr_var" kind 9. "str_res" describes the result and takes no parameter
    // place, so the third stays -1.
    EXPECT_EQ(f.ParamKinds[0], 0);
    EXPECT_EQ(f.ParamKinds[1], 9);
    EXPECT_EQ(f.ParamKinds[2], -1);
    EXPECT_EQ(f.ParamLabels[1], "B");
    EXPECT_EQ(f.ParamSizes[1], "64");
    EXPECT_EQ(f.ParamSizes[0], "0");
    EXPECT_EQ(f.ResultKind, 0);  // the later result token wins
    EXPECT_EQ(f.ResultLabel, "Zahl");
    EXPECT_EQ(f.CallType, 1);
    EXPECT_TRUE(f.InThread);
    const auto& nine = dll.Functions[1];
    for (int k : nine.ParamKinds) EXPECT_EQ(k, 0);  // the ninth is dropped
    EXPECT_EQ(nine.CallType, 0);
    EXPECT_FALSE(nine.InThread);
    // Neither token fills a place: " int" keeps its leading blank and so is not the word "int",
    // and "frei" is no known word.
    for (int k : dll.Functions[2].ParamKinds) EXPECT_EQ(k, -1);
}

TEST_F(DLLFiles, SkippedFiles) {
    tDLLDescriptionList list;
    // An empty first line rules out the whole file, even though a usable function line follows.
    // The calls pass no list for unreadable files, which the missing file must cope with too.
    LoadDLLDescriptionFile(Write("empty-first.dli", "\r\nF;int:x\r\n"), list);
    LoadDLLDescriptionFile(Write("empty.dli", ""), list);
    LoadDLLDescriptionFile((root_ / "missing.dli").string(), list);
    EXPECT_TRUE(list.empty());
}

TEST_F(DLLFiles, LoaderOrderAndPlaces) {
    // The names tell an order that ignores case from a plain byte order, which would put "Zweites"
    // before "erstes". They also cover ".DLI" and "MISC" in capitals, another extension, and
    // "misc2", which only begins like the right folder.
    Write("commisc/b.dli", "common.dll\r\n");
    Write("commisc/A.DLI", "first.dll\r\n");
    Write("commisc/c.txt", "not.dll\r\n");
    Write("Zweites/misc/x.dli", "same.dll:zwei\r\n");
    Write("erstes/MISC/y.dli", "same.dll:eins\r\n");
    Write("erstes/misc2/z.dli", "elsewhere.dll\r\n");
    const std::string locked = Write("erstes/MISC/z.dli", "locked.dll\r\n");
    ::chmod(locked.c_str(), 0);
    const bool canReadLocked = ::access(locked.c_str(), R_OK) == 0;  // e.g. running as root
    LoadDLLDescriptions("D:\\", paths_);
    std::vector<std::string> names;
    for (const auto& d : DLLDescriptions()) names.push_back(d.Name + ":" + d.Description);
    std::vector<std::string> expected = {"first.dll:", "common.dll:", "same.dll:eins", "same.dll:zwei"};
    // "z.dli" follows "y.dli" within "erstes", so a readable locked file comes after
    // "same.dll:eins" and before "Zweites", at index 3.
    if (canReadLocked) expected.insert(expected.begin() + 3, "locked.dll:");
    EXPECT_EQ(names, expected);
    // The list is shared by the whole process, so it is emptied before other tests run.
    FreeDLLDescriptions();
    EXPECT_TRUE(DLLDescriptions().empty());
}

// A pipe named like a description never holds the designer's start; a description reached by a
// link out of the data folder, or a project folder that is such a link, is not the data folder's.
TEST_F(DLLFiles, PipesAndLinksOutOfTheDataFolderAreNotRead) {
    Write("Kunde/misc/ok.dli", "ok.dll\r\n");
    // Opening a pipe for reading normally waits for a writer, and there is none here: a loader
    // that simply opened it would hang the test.
    ASSERT_EQ(::mkfifo((root_ / "Kunde/misc/pipe.dli").c_str(), 0600), 0);
    std::string tmplPath = tavrix::testsupport::TempPath("tavrix-dli-outside-XXXXXX");
    char* tmpl = tmplPath.data();
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    const std::filesystem::path outside = tmpl;
    // The outside folder has its own "misc" with a description, so following the "Linked" folder
    // would add "foreign.dll" and fail the test.
    std::filesystem::create_directories(outside / "misc");
    std::ofstream(outside / "misc/foreign.dli", std::ios::binary) << "foreign.dll\r\n";
    std::filesystem::create_symlink(outside / "misc/foreign.dli", root_ / "Kunde/misc/link.dli");
    std::filesystem::create_symlink(outside, root_ / "Linked");
    const std::vector<std::string> unreadable = LoadDLLDescriptions("D:\\", paths_);
    std::vector<std::string> names;
    for (const auto& d : DLLDescriptions()) names.push_back(d.Name);
    EXPECT_EQ(names, std::vector<std::string>{"ok.dll"});
    // The pipe is there but gives nothing: named, with why, for the designer's box.
    ASSERT_EQ(unreadable.size(), 1u);
    // rfind with start 0 matches only at the beginning: the entry must start with the native path
    // and ": ", while the reason's wording is left open. The count of one above also shows that
    // the links are not reported.
    EXPECT_EQ(unreadable[0].rfind((root_ / "Kunde/misc/pipe.dli").string() + ": ", 0), 0u) << unreadable[0];
    FreeDLLDescriptions();
    // Lies beside the fixture's folder, not in it, so TearDown does not remove it.
    std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace tavrix::designer
