/*
 * Checks the numbered text lists and the string and number forms of the project script. A list is
 * parsed into a table reached by index, and a parse error leaves the earlier table in place. A
 * project string passes through escaping and the tokenizer and must come out byte for byte
 * unchanged.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "txRecDef.h"

namespace tavrix::runtime {
namespace {

TEST(TextList, TextsByNumberWithBlanksGapsAndBreaks) {
    TAnyLanguage list;
    std::string error;
    ASSERT_TRUE(ParseTextList("# comment\r\n0=Datei\r\n\r\n3=Ende \r\n5=a\\nb\\\\c\\x\n7=\n", list, error)) << error;
    EXPECT_EQ(list.Text(0), "Datei");
    EXPECT_EQ(list.Text(1), "");
    EXPECT_EQ(list.Text(3), "Ende ");  // trailing blank kept
    EXPECT_EQ(list.Text(5), "a\nb\\c\\x");
    EXPECT_EQ(list.Text(7), "");
    EXPECT_EQ(list.Text(8), "");
    // Highest index plus one, gaps included: index 7 gives 8.
    EXPECT_EQ(list.Count(), 8);
}

TEST(TextList, CP1252BytesPassUnchanged) {
    TAnyLanguage list;
    std::string error;
    ASSERT_TRUE(ParseTextList("1=L\xF6schen \x80", list, error)) << error;  // last line without end
    EXPECT_EQ(list.Text(1), "L\xF6schen \x80");
}

TEST(TextList, MalformedListsFailWholeAndNameTheLine) {
    struct Case {
        const char* bytes;
        const char* error;
    } cases[] = {
        {"1=a\r\n1=b\r\n", "line 2: index 1 given twice"},
        {"1=a\r\nx=b\r\n", "line 2: not of the form <index>=<text>"},
        {"=a\r\n", "line 1: not of the form <index>=<text>"},
        {"1 a\r\n", "line 1: not of the form <index>=<text>"},
        {"-1=a\r\n", "line 1: not of the form <index>=<text>"},
        {"1234567890=a\r\n", "line 1: not of the form <index>=<text>"},
    };
    for (const Case& c : cases) {
        TAnyLanguage list;
        // Loaded beforehand to show that a failed parse, even after a valid first line, replaces
        // nothing.
        list.SetItems({"kept"});
        std::string error;
        EXPECT_FALSE(ParseTextList(c.bytes, list, error)) << c.bytes;
        EXPECT_EQ(error, c.error) << c.bytes;
        EXPECT_EQ(list.Text(0), "kept") << c.bytes;
    }
}

TEST(TextList, MissingFileNamesPathAndReason) {
    TAnyLanguage list;
    std::string error;
    EXPECT_FALSE(LoadTextListFile("/nonexistent/list.txt", list, error));
    EXPECT_EQ(error, "/nonexistent/list.txt: No such file or directory");
}

TEST(ProjectStrings, EscapeIsTheTokenizersInverse) {
    EXPECT_EQ(EscapeProjectString("It's"), "It\\'s");
    EXPECT_EQ(EscapeProjectString("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeProjectString("a =\"\xFC"), "a =\"\xFC");
    for (const std::string v : {"It's", "a\\b", "x = y", "''", "\xE4\xF6\xFC", "end\\", "\\'\\'", ""}) {
        std::istringstream in("  key='" + EscapeProjectString(v) + "'\r\nend\r\n");
        std::vector<std::string> tokens;
        int line = 0;
        ASSERT_TRUE(TokenizeScriptLine(in, tokens, line, true)) << v;
        // The tokens are key, the equals sign and the value without its quotes.
        ASSERT_EQ(tokens.size(), 3u) << v;
        EXPECT_EQ(tokens[2], v);
    }
}

TEST(ProjectStrings, ParseIntForms) {
    EXPECT_EQ(ParseInt("42"), 42);
    EXPECT_EQ(ParseInt("-7"), -7);
    EXPECT_EQ(ParseInt("$7F"), 127);
    EXPECT_EQ(ParseInt("0x10"), 16);
    // Hex covers all 32 bits and is read as signed, so $FFFFFFFF is -1, while a decimal too large
    // for the type is refused.
    EXPECT_EQ(ParseInt("$FFFFFFFF"), -1);
    for (const char* bad : {"", "abc", "1.5", "99999999999", "$", "12 "})
        EXPECT_THROW(ParseInt(bad), tFormatError) << bad;
    // Bytes outside ASCII stay as they are.
    EXPECT_EQ(LowerAscii("GoTo\xC4"), "goto\xC4");
}

}  // namespace
}  // namespace tavrix::runtime
