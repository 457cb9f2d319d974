// List assignment, template expansion, UTF-8 and the code pages (checked against glibc's iconv).
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "EngineLoop.h"
#include "OffloadedEvaluation.h"
#include "ScriptBudget.h"
#include "ScriptFixture.h"
#include "TestSupport.h"
#include "Txparse.h"
#include "txutf8.h"

namespace tavrix::runtime::test {
namespace {

// Converts with glibc's iconv; false when the input has no mapping.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out) {
    iconv_t cd = ::iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string buf(in.size() * 4 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size(), dstLeft = buf.size();
    char* dst = buf.data();
    const bool ok = ::iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1);
    ::iconv_close(cd);
    out.assign(buf.data(), buf.size() - dstLeft);
    return ok;
}

void Touch(const std::string& path, int secondsAfterEpochBase) {
    WriteFile(path, "x");
    const timespec t[2] = {{1700000000 + secondsAfterEpochBase, 0}, {1700000000 + secondsAfterEpochBase, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), t, 0);
}

class ListAssignTest : public ScriptTest {
protected:
    ListAssignTest() {
        std::filesystem::create_directory(dir.path() / "wav");
        std::filesystem::create_directory(dir.path() / "wav" / "sub.wav");
        const std::string wav = dir / "wav";
        Touch(wav + "/b.wav", 20);
        Touch(wav + "/A.wav", 10);
        Touch(wav + "/c.WAV", 10);  // same stamp as A.wav
        Touch(wav + "/\xC3\xA4.wav", 30);
        Touch(wav + "/d.txt", 5);
        waves = {"", "", wav + "/"};
        SetStr("x$", "abc");
        EXPECT_TRUE(List("src!").Assign({"x", "y\"z", "w"}));
    }
    int Assign(const std::string& expr, int& err, bool checkOnly = false) {
        return EvalStringListAssignment(expr, &vars, FunctionList, target, err, checkOnly, waves, faxes, detail);
    }

    TempDir dir;
    std::vector<std::string> waves, faxes;
    tScriptList target;
    std::string detail;
};

TEST_F(ListAssignTest, FileLists) {
    struct Row {
        const char* expr;
        std::vector<std::string> names;
        int err;
    } rows[] = {
        {"\"*\";comwave,name,up", {"A.wav", "b.wav", "c.WAV", "\xE4.wav"}, 0},
        {"\"*\";comwave,name,down", {"\xE4.wav", "c.WAV", "b.wav", "A.wav"}, 0},
        {"\"*\";comwave,date,up", {"A.wav", "c.WAV", "b.wav", "\xE4.wav"}, 0},
        {"\"*\";comwave,date,down", {"\xE4.wav", "b.wav", "c.WAV", "A.wav"}, 0},
        {"\"?.\" & \"wav\";comwave,name,upwards", {}, 0},  // mask "?.wav.wav": none
        {"\"B*\" ; comwave,name,up", {"b.wav"}, 0},
        {"\"*\";comwave,size,up", {}, 7},
        {"\"*\";video,name,up", {}, 7},
        {"\"*\";comwave,name,sideways", {}, 7},
        {"missing$;comwave,name,up", {}, 3},
        {"\"*\";fax,name,up", {}, 0},  // no fax folder given
    };
    // Whole, and prepared with the folder read later (as a caller that must not wait does).
    for (const bool later : {false, true})
        for (const Row& r : rows) {
            EXPECT_TRUE(target.Assign({"kept"}));
            int err = 0;
            tFolderListing listing;
            EXPECT_EQ(EvalStringListAssignment(r.expr, &vars, FunctionList, target, err, false, waves, faxes, detail,
                                               later ? &listing : nullptr),
                      ListAssignFiles)
                << r.expr;
            if (listing.Pending) {
                EXPECT_EQ(target, std::vector<std::string>{"kept"}) << r.expr;
                listing.Walk();
                listing.Apply(target, err);
                EXPECT_FALSE(listing.Pending);
            }
            EXPECT_EQ(err, r.err) << r.expr;
            std::vector<std::string> expected{"kept"};
            expected.insert(expected.end(), r.names.begin(), r.names.end());
            EXPECT_EQ(target, expected) << r.expr;
        }
}

// A list that grew while its folder was read takes none of the names when they no longer fit.
TEST_F(ListAssignTest, AListThatGrewWhileTheFolderWasReadStaysWithinItsBound) {
    int err = 0;
    tFolderListing listing;
    EXPECT_EQ(EvalStringListAssignment("\"*\";comwave,name,up", &vars, FunctionList, target, err, false, waves,
                                       faxes, detail, &listing),
              ListAssignFiles);
    ASSERT_TRUE(listing.Pending);
    listing.Walk();
    EXPECT_TRUE(target.Assign(std::vector<std::string>(MaxListItems - 3, "x")));
    listing.Apply(target, err);
    EXPECT_EQ(err, 13);
    EXPECT_EQ(target.size(), MaxListItems - 3);
}

TEST_F(ListAssignTest, OtherForms) {
    int err = 0;
    EXPECT_TRUE(target.Assign({"a"}));
    EXPECT_EQ(Assign("x$ & \"!\"", err), ListAssignText);
    EXPECT_EQ(detail, "abc!");
    EXPECT_EQ(Assign(" 0 ", err), ListAssignClear);
    EXPECT_TRUE(target.empty());
    EXPECT_EQ(Assign("\"abc\"", err), ListAssignText);
    EXPECT_EQ(target, std::vector<std::string>{"abc"});

    EXPECT_EQ(Assign("src!", err), ListAssignCopy);  // stops at the item with a double quote
    EXPECT_EQ(err, 2);
    EXPECT_EQ(detail, "3");
    EXPECT_EQ(target, (std::vector<std::string>{"abc", "x"}));
    EXPECT_EQ(Assign("none!\\N", err = 0), ListAssignCopy);
    EXPECT_EQ(detail, "0");

    err = 5;  // an error set before: the copy and text forms change nothing
    EXPECT_EQ(Assign("\"more\"", err), ListAssignText);
    EXPECT_EQ(Assign("src!", err), ListAssignCopy);
    err = 0;
    EXPECT_EQ(Assign("missing$", err), ListAssignText);
    EXPECT_EQ(err, 3);
    err = 0;
    EXPECT_EQ(Assign("0", err, true), ListAssignClear);
    EXPECT_EQ(Assign("\"new\"", err, true), ListAssignText);
    EXPECT_EQ(Assign("\"*\";comwave,name,up", err, true), ListAssignFiles);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(target, (std::vector<std::string>{"abc", "x"}));
}

TEST_F(ListAssignTest, ListCopiesItself) {
    int err = 0;
    EXPECT_TRUE(target.Assign({"p", "q"}));
    EXPECT_TRUE(List("self!").Assign(target));
    tScriptList& self = List("self!");
    EXPECT_EQ(EvalStringListAssignment("self!", &vars, FunctionList, self, err, false, waves, faxes, detail), ListAssignCopy);
    EXPECT_EQ(self, (std::vector<std::string>{"p", "q", "p", "q"}));
}

// A list that takes itself again and again, or one long text after another, stops growing at
// the bound with error 13 and stays as it was.
TEST_F(ListAssignTest, AListThatKeepsTakingItselfStopsAtTheBound) {
    EXPECT_TRUE(List("self!").Assign({"p"}));
    tScriptList& self = List("self!");
    int err = 0;
    int copies = 0;
    for (; copies < 21 && err == 0; ++copies)
        EvalStringListAssignment("self!", &vars, FunctionList, self, err, false, waves, faxes, detail);
    EXPECT_EQ(err, 13);
    EXPECT_EQ(self.size(), MaxListItems);
    SetStr("long$", std::string(size_t{8} << 20, 'x'));
    tScriptList& texts = List("texts!");
    err = 0;
    for (int i = 0; i < 9 && err == 0; ++i)
        EvalStringListAssignment("long$", &vars, FunctionList, texts, err, false, waves, faxes, detail);
    EXPECT_EQ(err, 13);
    EXPECT_EQ(texts.size(), MaxListBytes / (size_t{8} << 20));
}

class TemplateTest : public ScriptTest {
protected:
    TemplateTest() {
        SetStr("name$", "Eva");
        SetStr("inner$", "{name$}");
        SetStr("self$", "{self$}");
        SetStr("double$", "<{double$}{double$}>");
    }
    std::string Expand(const std::string& source, int mode = 0, int* result = nullptr) {
        WriteFile(dir / "in.txt", source);
        const int r = ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, FunctionList, mode);
        if (result) *result = r;
        EXPECT_EQ(r, 0);
        return ReadFile(dir / "out.txt");
    }
    TempDir dir;
};

TEST_F(TemplateTest, Placeholders) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"Hallo {name$}!\r\n", "Hallo Eva!\r\n"},
        {"{missing$} and {", "{missing$} and {"},
        {"{\"a\"}{\"b\"}\n{upper(name$)}", "ab\r\nEVA"},
        {"{inner$}", "Eva"},                      // braces from a value are expanded too
        {"{ {name$}", "{ Eva"},
        {"a\rb\n\nc\r\n", "a\r\nb\r\n\r\nc\r\n"},
        {"", ""},
        {"no line end", "no line end"},
    };
    for (const Row& r : rows) EXPECT_EQ(Expand(r.in), r.out) << r.in;
}

// A "{" is a placeholder only with the text up to its "}" an expression: braces in a value's
// quotes are text, a run of "{" before one "}" is text but its last, whatever its length.
TEST_F(TemplateTest, BracesThatOpenNoExpressionStayText) {
    EXPECT_EQ(Expand("{\"{\"}name$}"), "Eva");  // the value's "{" opens a placeholder in its turn
    EXPECT_EQ(Expand("{{name$}"), "{Eva");
    EXPECT_EQ(Expand("{\"a{b\"}"), "a{b");
    const std::string braces(kEngineTemplateLimit - 16, '{');
    EXPECT_EQ(Expand(braces + "name$}"), braces.substr(1) + "Eva");
    EXPECT_EQ(Expand(braces + "+}"), braces + "+}");
}

// A template stops inside its line as soon as its caller gives it up: no placeholder after
// that is evaluated, and the target stays as it was.
std::atomic<bool> gGiveUp{false};
std::atomic<int> gEvaluatedAfter{0};
void GiveUp(int&, tVarList*, const tFuncArg&, std::string& r) {
    gGiveUp = true;
    r = "x";
}
void Counted(int&, tVarList*, const tFuncArg&, std::string& r) {
    if (gGiveUp) ++gEvaluatedAfter;
    r = "y";
}

TEST_F(TemplateTest, AGivenUpTemplateStopsInsideItsLine) {
    auto table = MakeFunctionTable();
    ASSERT_TRUE(table->Add(tFuncObj::Str("giveup", &GiveUp, ArgStr)));
    ASSERT_TRUE(table->Add(tFuncObj::Str("counted", &Counted, ArgStr)));
    std::string line = "{counted(\"\")}{giveup(\"\")}";
    for (int i = 0; i < 1000; ++i) line += "{counted(\"\")}";
    WriteFile(dir / "in.txt", line + "\r\nnext line\r\n");
    WriteFile(dir / "out.txt", "before");
    gGiveUp = false;
    gEvaluatedAfter = 0;
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, table.get(), 0, kEngineTemplateLimit, &gGiveUp),
              4);
    EXPECT_EQ(gEvaluatedAfter.load(), 0);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "before");
}

// Inside one placeholder, once its caller gave the template up: the evaluation's next charge is
// refused, whatever it was about to do.
std::atomic<int> gChargesAfter{0};
void Charged(int&, tVarList*, const tFuncArg&, std::string& r) {
    if (SpendWork(1, "test")) ++gChargesAfter;
    r = "z";
}

TEST_F(TemplateTest, AGivenUpTemplateStopsInsideItsPlaceholder) {
    auto table = MakeFunctionTable();
    ASSERT_TRUE(table->Add(tFuncObj::Str("giveup", &GiveUp, ArgStr)));
    ASSERT_TRUE(table->Add(tFuncObj::Str("charged", &Charged, ArgStr)));
    WriteFile(dir / "in.txt", "{giveup(\"\") & charged(\"\") & charged(\"\")}\r\n");
    gGiveUp = false;
    gChargesAfter = 0;
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, table.get(), 0, kEngineTemplateLimit, &gGiveUp),
              4);
    EXPECT_EQ(gChargesAfter.load(), 0);
    EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
}

// What a template costs grows with its size and no faster, however its braces stand: the work
// charged for twice the text is about twice that for the text.
std::string Repeated(const std::string& piece, size_t bytes) {
    std::string s;
    while (s.size() + piece.size() <= bytes) s += piece;
    return s;
}
void Left(int&, tVarList*, const tFuncArg&, std::string& r) { r = std::to_string(WorkLeft()); }

TEST_F(TemplateTest, ATemplateCostsWorkInProportionToItsSize) {
    auto table = MakeFunctionTable();
    ASSERT_TRUE(table->Add(tFuncObj::Str("left", &Left, ArgStr)));
    SetStr("Needle$", "b" + std::string(255, 'a'));
    SetStr("Hay$", std::string(4096, 'a'));
    struct Row {
        const char* name;
        std::string piece;
    } rows[] = {
        {"braces", "{"},
        {"placeholders", "Text {name$} und {pos(Needle$, Hay$)} "},
        {"small placeholders", "Text {name$} und {STR(1 + 2)} "},
        {"unclosed", "{ {name$"},
    };
    // The work one line of `bytes` bytes of the piece took (one budget a line), read at its end.
    const auto work = [&](const std::string& piece, size_t bytes) -> uint64_t {
        WriteFile(dir / "in.txt", Repeated(piece, bytes) + "{left(\"\")}");
        EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, table.get(), 0, kEngineTemplateLimit), 0);
        const std::string out = ReadFile(dir / "out.txt");
        const size_t digits = out.find_last_not_of("0123456789");
        return MaxEvaluationWork - std::stoull(out.substr(digits == std::string::npos ? 0 : digits + 1));
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const uint64_t small = work(r.piece, 128 * 1024);
        const uint64_t large = work(r.piece, 256 * 1024);
        EXPECT_GT(small, 0u);
        EXPECT_LT(large, small * 9 / 4) << small << " then " << large;
    }
}

// On the engine a template that outgrows its slice is given up before its copy is written, and
// expanded on a worker with copies of the variables it reads: the same text.
TEST_F(TemplateTest, ATemplateThatOutgrowsItsSliceIsExpandedOffTheEngine) {
    const std::string source = Repeated("Hallo {name$} und {upper(name$)}\r\n", kEngineTemplateLimit);
    const std::string expected = Expand(source);
    for (const std::string& text : {std::string("Hallo {name$}"), source}) {
        WriteFile(dir / "in.txt", text);
        std::filesystem::remove(dir / "out.txt");
        int result = -1;
        bool givenUp = false;
        std::thread([&] {
            EngineLoop loop;
            loop.AttachToCurrentThread();
            const tGiveUpAfterSlice mayGiveUp;
            result = ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, FunctionList, 0, kEngineTemplateLimit);
            givenUp = EvaluationGivenUp();
        }).join();
        EXPECT_EQ(givenUp, text.size() > 100);
        if (!givenUp) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(ReadFile(dir / "out.txt"), "Hallo Eva");
            continue;
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "out.txt"));
        tOffloadedEvaluation job(tOffloadedEvaluation::tTemplate{dir / "in.txt", dir / "out.txt", 0, kEngineTemplateLimit},
                                 &vars, FunctionList);
        std::thread([&] { job.Run(); }).join();
        EXPECT_TRUE(job.Apply(vars));
        EXPECT_EQ(job.TemplateResult, 0);
        EXPECT_TRUE(ReadFile(dir / "out.txt") == expected);
    }
}

TEST_F(TemplateTest, SelfReproducingValuesEnd) {
    EXPECT_EQ(Expand("[{self$}]"), "[{self$}]");
    const std::string doubled = Expand("{double$}");
    EXPECT_LT(doubled.size(), 5000u);
    EXPECT_EQ(doubled.substr(0, 2), "<<");
    EXPECT_EQ(Expand("{self$} {name$}"), "{self$} Eva");  // the rest of the line still expands
}

TEST_F(TemplateTest, ResultCodes) {
    WriteFile(dir / "in.txt", "x");
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "in.txt", &vars, FunctionList, 0), 1);
    ::link((dir / "in.txt").c_str(), (dir / "other.txt").c_str());
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "other.txt", &vars, FunctionList, 0), 1);
    EXPECT_EQ(ReadFile(dir / "in.txt"), "x");
    EXPECT_EQ(ExpandTemplateFile(dir / "none.txt", dir / "out.txt", &vars, FunctionList, 0), 2);
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "no/dir/out.txt", &vars, FunctionList, 0), 3);
    const std::atomic<bool> cancelled{true};
    WriteFile(dir / "out.txt", "before");
    EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, FunctionList, 0, kEngineTemplateLimit,
                                 &cancelled),
              4);
    EXPECT_EQ(ReadFile(dir / "out.txt"), "before");
}

// Where a caller states a limit (the engine thread's expansions), neither the source nor what it
// expands to may pass it: nothing is written.
TEST_F(TemplateTest, ALimitBoundsTheSourceAndTheExpansion) {
    SetStr("k$", std::string(4096, 'k'));
    std::string many, half;
    for (int i = 0; i < 300; ++i) many += "{k$}";
    for (int i = 0; i < 200; ++i) half += "{k$}";
    struct Row {
        std::string source;
        int result;
    } rows[] = {
        {std::string(kEngineTemplateLimit + 1, 'x'), 2},
        {many, 2},
        {half + "\r\n" + half, 2},  // each line within the limit, the two beyond it
        {std::string(kEngineTemplateLimit, 'x'), 0},
    };
    for (const Row& r : rows) {
        std::filesystem::remove(dir / "out.txt");
        WriteFile(dir / "in.txt", r.source);
        EXPECT_EQ(ExpandTemplateFile(dir / "in.txt", dir / "out.txt", &vars, FunctionList, 0, kEngineTemplateLimit),
                  r.result);
        EXPECT_EQ(std::filesystem::exists(dir / "out.txt"), r.result == 0);
    }
}

TEST_F(TemplateTest, OemModesTakeLinesOfAnyLength) {
    std::string ansi;
    for (int b = 0x20; b < 0x100; ++b) ansi.push_back(static_cast<char>(b));
    std::string longLine;
    while (longLine.size() < 10000) longLine += ansi;
    std::string oem;
    ASSERT_FALSE(Iconv("CP850", "CP1252", longLine, oem));  // a few have no OEM form: '?'
    const std::string out = Expand(longLine + "\r\n", 1);
    ASSERT_EQ(out.size(), longLine.size() + 2);
    for (size_t i = 0; i < longLine.size(); ++i) {
        std::string one;
        if (Iconv("CP850", "CP1252", longLine.substr(i, 1), one)) {
            ASSERT_EQ(out[i], one[0]) << "byte " << (static_cast<unsigned char>(longLine[i]) | 0);
        } else if (static_cast<unsigned char>(longLine[i]) < 0x80 || Iconv("UTF-8", "CP1252", longLine.substr(i, 1), one)) {
            ASSERT_EQ(out[i], '?') << "byte " << (static_cast<unsigned char>(longLine[i]) | 0);
        }
    }
    // Back from CP850 to Windows-1252.
    std::string cp850;
    for (int b = 0x80; b < 0x100; ++b) cp850.push_back(static_cast<char>(b));
    const std::string back = Expand(cp850, 2);
    for (size_t i = 0; i < cp850.size(); ++i) {
        std::string one;
        const std::string expected = Iconv("CP1252", "CP850", cp850.substr(i, 1), one) ? one : "?";
        EXPECT_EQ(back.substr(i, 1), expected) << "byte " << (i + 0x80);
    }
}

TEST(Utf8Test, Decoding) {
    struct Row {
        const char* bytes;
        std::u16string units;
        bool ok;
    } rows[] = {
        {"\xC3\xA4", u"\u00E4", true},
        {"\xC3", u"", false},
        {"\xF0\x9F\x98\x80", u"", false},  // F0 9F 98 is one three-byte unit, then 80 is cut off
        {"\xE4\xB8\x80z", u"\u4E00z", true},
        {"\xC0\x80", std::u16string(1, u'\0'), true},  // overlong forms are taken as they are
        {"a\xC3(", u"", false},
        {"\xED\xA0\xBD\xED\xB8\x80", u"\xD83D\xDE00", true},
    };
    for (const Row& r : rows) {
        const std::u16string w = Utf8ToWide(r.bytes);
        EXPECT_EQ(w, r.units) << r.bytes;
        EXPECT_EQ(Utf8ToWideBuffer(nullptr, 0, r.bytes, static_cast<int>(std::strlen(r.bytes))) >= 0, r.ok) << r.bytes;
    }
    char16_t buf[4];
    EXPECT_EQ(Utf8ToWideBuffer(buf, 3, "abc", 3), 3);
    EXPECT_EQ(std::u16string(buf), u"ab");
}

TEST(Utf8Test, EncodingAndTheByteLimit) {
    const std::u16string w = u"a\u00E4\u20AC";  // 1 + 2 + 3 bytes
    EXPECT_EQ(WideToUtf8Buffer(nullptr, 0, w.data(), 3), 7);
    char buf[8];
    EXPECT_EQ(WideToUtf8Buffer(buf, 8, w.data(), 3), 7);
    EXPECT_STREQ(buf, "a\xC3\xA4\xE2\x82\xAC");
    EXPECT_EQ(WideToUtf8Buffer(buf, 6, w.data(), 3), 4);  // the euro sign would reach the limit
    EXPECT_STREQ(buf, "a\xC3\xA4");
    EXPECT_EQ(WideToUtf8Buffer(buf, 3, w.data(), 3), 2);  // so would the a-umlaut: dropped with the rest
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(WideToUtf8(u"\xD83D\xDE00"), "\xED\xA0\xBD\xED\xB8\x80");  // units coded on their own
}

TEST(Utf8Test, SystemCodePageAgainstIconv) {
    for (int b = 1; b < 256; ++b) {
        const std::string byte(1, static_cast<char>(b));
        const std::string utf8 = AnsiToUtf8(byte);
        std::string ref;
        if (Iconv("UTF-8", "CP1252", byte, ref)) {
            EXPECT_EQ(utf8, ref) << b;
        } else {
            EXPECT_TRUE(b == 0x81 || b == 0x8D || b == 0x8F || b == 0x90 || b == 0x9D) << b;
            EXPECT_EQ(utf8, WideToUtf8(std::u16string(1, static_cast<char16_t>(b)))) << b;  // C1 control
        }
        EXPECT_EQ(Utf8ToAnsi(utf8), byte) << b;
    }
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\x80"), "?");
    EXPECT_EQ(Utf8ToAnsi("\xC3"), "");
}

}  // namespace
}  // namespace tavrix::runtime::test
