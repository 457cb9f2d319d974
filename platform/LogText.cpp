// Text from outside as one log line.
#include "tavrix/platform/LogText.h"

#include <algorithm>

namespace tavrix::platform {

namespace {

bool Shown(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    return c >= 0x20 && c != 0x7F;
}

}  // namespace

std::string OneLogLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Most text has no control character at all: runs of shown bytes are copied whole.
    auto at = text.begin();
    while (at != text.end()) {
        const auto run = std::find_if_not(at, text.end(), Shown);
        out.append(at, run);
        if (run == text.end()) break;
        const auto c = static_cast<unsigned char>(*run);
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            default: {
                static constexpr char kHex[] = "0123456789ABCDEF";
                out += "\\x";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            }
        }
        at = run + 1;
    }
    return out;
}

}  // namespace tavrix::platform
