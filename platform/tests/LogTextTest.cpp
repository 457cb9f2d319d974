/*
 * Checks that log text stays on one line: control characters appear as escapes, while backslashes
 * and bytes above 0x7F pass unchanged.
 */
#include "tavrix/platform/LogText.h"

#include <gtest/gtest.h>

namespace tavrix::platform {
namespace {

TEST(LogText, ControlCharactersAreShownEscapedAndTextIsKept) {
    // The explicit length 8 keeps the text after the zero byte, where a plain literal would end.
    const struct {
        std::string_view in, out;
    } cases[] = {
        {"", ""},
        {"Anhang: a.pdf", "Anhang: a.pdf"},
        {"x\r\n  Zeigen: Statuszeile: y", "x\\r\\n  Zeigen: Statuszeile: y"},
        {std::string_view("a\0b\x1b[2J\x7f", 8), "a\\x00b\\x1B[2J\\x7F"},
        {"C:\\daten\\\tx", "C:\\daten\\\\tx"},
        {"Gr\xFC\xDF" "e \xC3\xBC", "Gr\xFC\xDF" "e \xC3\xBC"},
    };
    for (const auto& c : cases) {
        const std::string shown = OneLogLine(c.in);
        EXPECT_EQ(shown, c.out);
        EXPECT_EQ(shown.find_first_of("\r\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace tavrix::platform
