#pragma once
// Text from outside (a peer, a file, a caller's input) as a log line or a status line shows it.
#include <string>
#include <string_view>

namespace tavrix::platform {

// Every control character shown as an escape ("\r", "\n", "\t", else "\xHH"), so that one line
// stays one line and nothing a peer sends can start a line of its own in a log. Other bytes
// (Windows-1252 or UTF-8 text) are left as they are.
std::string OneLogLine(std::string_view text);

}  // namespace tavrix::platform
