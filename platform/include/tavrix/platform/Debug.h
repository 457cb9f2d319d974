#pragma once
// The debug sink that stands in for OutputDebugString: silent unless env TAVRIX_DEBUG asks
// for "stderr" or "journal" (sd_journal_send). "off", unset or an unknown word: silent.
// The setting is read on first use; resetDebugSink() re-reads it (tests).
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace tavrix::platform {

enum class DebugMode { Off, Stderr, Journal };

DebugMode debugMode();
void resetDebugSink();

// One line of debug output (no trailing newline needed). Thread-safe; a line is never torn.
void debugOutput(std::string_view text);

template <class... Args>
void debugf(fmt::format_string<Args...> format, Args&&... args) {
    if (debugMode() == DebugMode::Off) return;
    debugOutput(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tavrix::platform
