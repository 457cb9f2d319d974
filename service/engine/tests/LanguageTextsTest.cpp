// The language file against the sources: every number the service's code could read as a text
// index has a wording. The scan is deliberately wide (any integer literal from 10 to 1220 in the
// service's sources outside the tables of other numbers), so a new text use without a wording
// fails here; the few literals in that range that are known not to be texts are listed.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace tavrix::service::test {
namespace {

namespace fs = std::filesystem;

constexpr int kFirstIndex = 10;   // the texts below are the engine's own and always written
constexpr int kLastIndex = 1220;  // the highest index the service reads

// Files whose numbers are record layouts, element type ids, variable defaults, dialog
// geometry, codec tables or library layouts, never text indices.
const std::set<std::string> kOtherNumbers = {
    "txServiceRecordFields.h", "txServiceRecords.h", "txServiceConfig.h", "txServiceConfig.cpp",
    "txElementFactory.cpp",    "txLineVars.cpp",     "Abortdlg.cpp",      "FaxImage.cpp",
    "txElementsDllAbi.h",
};
// Literals in the range that are protocol codes or rates.
const std::set<int> kNotTexts = {334 /* SMTP reply */, 1200 /* baud rate */};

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

// The line without string and character literals and without a trailing comment.
std::string CodeOnly(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') break;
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

// Decimal literals standing alone (not part of a name, a hexadecimal, octal or fractional
// number, or a negative number).
std::vector<int> Literals(const std::string& code) {
    std::vector<int> out;
    const auto word = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
    for (size_t i = 0; i < code.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(code[i]))) continue;
        const bool standalone = i == 0 || !(word(code[i - 1]) || code[i - 1] == '$' || code[i - 1] == '-');
        size_t j = i;
        while (j < code.size() && std::isdigit(static_cast<unsigned char>(code[j]))) ++j;
        const bool ends = j == code.size() || !word(code[j]);
        if (standalone && ends && code[i] != '0' && j - i <= 4) out.push_back(std::stoi(code.substr(i, j - i)));
        i = j;
    }
    return out;
}

struct tUse {
    int index;
    std::string where;
};

std::vector<tUse> TextIndicesInSources() {
    // Sizes, modes, shifts and buffer bounds are numbers of another kind unless the line reads
    // a text as well.
    static const std::regex kOtherContext(R"(\b(size|::open|chmod|fchmod)\b|<<|>>|\[\d+\])");
    std::vector<tUse> uses;
    for (const auto& entry : fs::recursive_directory_iterator(SERVICE_SOURCE_DIR)) {
        const fs::path& p = entry.path();
        if (!entry.is_regular_file() || (p.extension() != ".cpp" && p.extension() != ".h")) continue;
        if (p.string().find("/tests/") != std::string::npos) continue;
        if (kOtherNumbers.count(p.filename().string())) continue;
        std::ifstream f(p);
        int number = 0;
        for (std::string line; std::getline(f, line);) {
            ++number;
            const std::string code = CodeOnly(line);
            if (code.find("Text") == std::string::npos && std::regex_search(code, kOtherContext)) continue;
            for (int n : Literals(code))
                if (n >= kFirstIndex && n <= kLastIndex && !kNotTexts.count(n))
                    uses.push_back({n, p.filename().string() + ":" + std::to_string(number) + ": " + line});
        }
    }
    return uses;
}

TEST(LanguageTexts, EveryTextIndexTheCodeUsesHasAWording) {
    const std::vector<std::string> texts = LanguageLines();
    ASSERT_GT(texts.size(), static_cast<size_t>(kLastIndex));
    const std::regex placeholder(R"(Meldung \d+ \(frei\))");
    const std::vector<tUse> uses = TextIndicesInSources();
    ASSERT_GT(uses.size(), 1000u) << "the scan found the sources";
    std::set<int> missing;
    for (const tUse& u : uses) {
        const std::string& t = texts[static_cast<size_t>(u.index)];
        if (t.empty() || std::regex_match(t, placeholder)) {
            if (missing.insert(u.index).second) {
                ADD_FAILURE() << "text " << u.index << " is \"" << t << "\": " << u.where;
            }
        }
    }
}

TEST(LanguageTexts, TheScanSeesTheFormsTheCodeReadsTextsThrough) {
    EXPECT_EQ(Literals(CodeOnly("kit::StatusText(*this, Files.size() == 1 ? 107 : 108, x);")),
              (std::vector<int>{1, 107, 108}));
    EXPECT_EQ(Literals(CodeOnly("Fail(e, \"errX 12\", Line->Text(661 + ResultCode)); // 999")),
              std::vector<int>{661});
    EXPECT_EQ(Literals(CodeOnly("x = 0x3301 + 0644 + 1.5 + a12 + -3 + $44;")), std::vector<int>{});
}

}  // namespace
}  // namespace tavrix::service::test
