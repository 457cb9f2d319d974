// The language file against the sources: every number the service's code could read as a text
// index has a wording, and no line reads as a placeholder. The scan does not judge a line by its
// look: every integer literal from 10 to 1220 in the service's sources counts as a text index,
// wherever it stands. Literals in that range that are something else and fall on an empty line
// are listed below by file and value with the reason; indices the code computes are checked over
// the whole range they can take.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::service::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFirstIndex = 10;   // the texts below are the engine's own and always written
constexpr int kLastIndex = 1220;  // the highest index the service reads

// Numbers in the range that are not text indices and whose index has no text (an index stays
// empty only where no text use reaches it).
struct tNotText {
    const char* file;
    int value;
    const char* reason;
};
const tNotText kNotTexts[] = {
    {"txElementsSmtpClient.cpp", 334, "the SMTP server's reply code to AUTH LOGIN"},
    {"txElementsPaging.cpp", 1200, "a modem speed in the baud-rate table"},
    {"txProjektLoader.cpp", 314, "the project file version from which escapes are read"},
    {"txLineVars.cpp", 104, "the code of errIntern in the error-name table"},
};

// Text indices the code computes: the expression as it stands in the file and the indices it
// can give.
struct tComputed {
    const char* file;
    const char* expression;
    int first;
    int last;
};
const tComputed kComputed[] = {
    {"txElementsFile.cpp", "661 + ResultCode", 662, 664},         // template results 1-3
    {"txElementsFile.cpp", "920 + Order", 920, 926},              // list orders 0-6
    {"txElementsTransfer.cpp", "909 + Technique", 910, 911},      // implicit, explicit ECT
    {"txElementsReadOut.cpp", "153 + mode", 154, 158},            // number .. time with seconds
    {"txServel.cpp", "kCommonFolderText + i", 891, 895},          // the five common folders
    {"txLineRun.cpp", "Text(851) + std::to_string(activeStart_.Kind + 1)", 851, 851},  // then kKinds
};

std::vector<std::string> LanguageLines() {
    std::ifstream f(SERVICE_LANGUAGE_FILE, std::ios::binary);
    std::stringstream all;
    all << f.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(all.str()); std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The line without string and character literals and comments; `inComment` carries a block
// comment over to the next line.
std::string CodeOnly(const std::string& line, bool& inComment) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (inComment) {
            if (c == '*' && i + 1 < line.size() && line[i + 1] == '/') {
                inComment = false;
                ++i;
                out += ' ';
            }
            continue;
        }
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '*') {
            inComment = true;
            ++i;
            continue;
        }
        if (c == '"' || c == '\'') {
            for (++i; i < line.size() && line[i] != c; ++i)
                if (line[i] == '\\') ++i;
            out += "\"\"";
            continue;
        }
        out += c;
    }
    return out;
}
std::string CodeOnly(const std::string& line) {
    bool inComment = false;
    return CodeOnly(line, inComment);
}

// Decimal literals standing alone (not part of a name, a hexadecimal, octal or fractional
// number, or a negative number), with or without an integer suffix.
std::vector<int> Literals(const std::string& code) {
    std::vector<int> out;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    for (size_t i = 0; i < code.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(code[i]))) continue;
        const bool standalone = i == 0 || !(word(code[i - 1]) || code[i - 1] == '$' || code[i - 1] == '-');
        size_t j = i;
        while (j < code.size() && std::isdigit(static_cast<unsigned char>(code[j]))) ++j;
        size_t end = j;
        while (end < code.size() && std::string_view("uUlLzZ").find(code[end]) != std::string_view::npos) ++end;
        const bool ends = end == code.size() || !word(code[end]);
        if (standalone && ends && code[i] != '0' && j - i <= 4) out.push_back(std::stoi(code.substr(i, j - i)));
        i = end;
    }
    return out;
}

struct tUse {
    int index;
    std::string file;
    std::string where;
};

std::vector<fs::path> ServiceSources() {
    std::vector<fs::path> out;
    for (const auto& entry : fs::recursive_directory_iterator(SERVICE_SOURCE_DIR)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
        if (p.string().find("/tests/") != std::string::npos) continue;
        out.push_back(p);
    }
    return out;
}

std::vector<tUse> TextIndicesInSources() {
    std::vector<tUse> uses;
    for (const fs::path& p : ServiceSources()) {
        std::ifstream f(p);
        int number = 0;
        bool inComment = false;
        for (std::string line; std::getline(f, line);) {
            ++number;
            for (int n : Literals(CodeOnly(line, inComment)))
                if (n >= kFirstIndex && n <= kLastIndex)
                    uses.push_back({n, p.filename().string(), p.filename().string() + ":" + std::to_string(number) + ": " + line});
        }
    }
    return uses;
}

std::string FileText(const std::string& name) {
    for (const fs::path& p : ServiceSources())
        if (p.filename() == name) {
            std::ifstream f(p);
            std::stringstream all;
            all << f.rdbuf();
            return all.str();
        }
    return {};
}

bool IsNotText(const tUse& u) {
    for (const tNotText& n : kNotTexts)
        if (u.file == n.file && u.index == n.value) return true;
    return false;
}

const std::regex& Placeholder() {
    static const std::regex r(R"(Meldung \d+ \(frei\))");
    return r;
}

TEST(LanguageTexts, NoLineReadsAsAPlaceholder) {
    const std::vector<std::string> texts = LanguageLines();
    ASSERT_GT(texts.size(), static_cast<size_t>(kLastIndex));
    for (size_t i = 0; i < texts.size(); ++i)
        EXPECT_FALSE(std::regex_search(texts[i], Placeholder())) << "text " << i << ": " << texts[i];
}

TEST(LanguageTexts, EveryTextIndexTheCodeUsesHasAWording) {
    const std::vector<std::string> texts = LanguageLines();
    ASSERT_GT(texts.size(), static_cast<size_t>(kLastIndex));
    const std::vector<tUse> uses = TextIndicesInSources();
    ASSERT_GT(uses.size(), 1000u) << "the scan found the sources";
    std::set<int> missing;
    for (const tUse& u : uses) {
        if (IsNotText(u)) continue;
        const std::string& t = texts[static_cast<size_t>(u.index)];
        if ((t.empty() || std::regex_search(t, Placeholder())) && missing.insert(u.index).second)
            ADD_FAILURE() << "text " << u.index << " is \"" << t << "\": " << u.where;
    }
}

TEST(LanguageTexts, ComputedIndicesHaveAWordingOverTheirRange) {
    const std::vector<std::string> texts = LanguageLines();
    ASSERT_GT(texts.size(), static_cast<size_t>(kLastIndex));
    for (const tComputed& c : kComputed) {
        EXPECT_NE(FileText(c.file).find(c.expression), std::string::npos)
            << c.file << " no longer computes " << c.expression << ": update this table";
        for (int i = c.first; i <= c.last; ++i) {
            const std::string& t = texts[static_cast<size_t>(i)];
            EXPECT_FALSE(t.empty() || std::regex_search(t, Placeholder()))
                << "text " << i << " of " << c.expression << " is \"" << t << "\"";
        }
    }
}

// A listed exception that no longer stands in its file would hide the next real use.
TEST(LanguageTexts, EveryListedNonTextStillStandsInItsFile) {
    const std::vector<tUse> uses = TextIndicesInSources();
    for (const tNotText& n : kNotTexts) {
        bool found = false;
        for (const tUse& u : uses) found = found || (u.file == n.file && u.index == n.value);
        EXPECT_TRUE(found) << n.file << " " << n.value << " (" << n.reason << ")";
    }
}

struct tFormCase {
    const char* name;
    const char* line;
    std::vector<int> literals;
};
void PrintTo(const tFormCase& c, std::ostream* os) { *os << c.name; }

class LanguageTextForms : public ::testing::TestWithParam<tFormCase> {};

TEST_P(LanguageTextForms, TheScanSeesEveryLiteral) {
    EXPECT_EQ(Literals(CodeOnly(GetParam().line)), GetParam().literals) << GetParam().line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LanguageTextForms,
    ::testing::Values(
        tFormCase{"Conditional", "kit::StatusText(*this, Files.size() == 1 ? 107 : 108, x);", {1, 107, 108}},
        tFormCase{"Computed", "Fail(e, \"errX 12\", Line->Text(661 + ResultCode)); // 999", {661}},
        tFormCase{"IndexedKeys", "if (!kit::EvalStr(line, *keys[0], r.Url)) return Refuse(\"errWrongExpr\", 512);",
                  {512}},
        tFormCase{"SizeOnTheLine", "char buf[512]; std::snprintf(buf, sizeof buf, \"%s\", Text(88).c_str());",
                  {512, 88}},
        tFormCase{"Table", "static const std::pair<int, int> kKinds[] = {{-1, 849}, {-2, 848}, {-3, 49},", {849, 848, 49}},
        tFormCase{"Suffixed", "x = Text(1200u) + Text(15L);", {1200, 15}},
        tFormCase{"CommentsAndNotDecimal", "x = 0x3301 + 0644 + 1.5 + a12 + -3 + $44; /* 512 */ y = 77;", {77}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::service::test
