#pragma once
// Key-path helpers shared by the registry sources (internal).
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::platform::detail {

// "Software\\Morvane\\\\X\\" -> {"Software", "Morvane", "X"}: empty components are ignored,
// as the Windows registry functions ignore a leading or trailing backslash.
inline std::vector<std::string_view> splitKey(std::string_view key) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    while (pos <= key.size()) {
        size_t end = key.find('\\', pos);
        if (end == std::string_view::npos) end = key.size();
        if (end > pos) parts.push_back(key.substr(pos, end - pos));
        pos = end + 1;
    }
    return parts;
}

inline char asciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Registry order of names: compared as upper case (ASCII), as the Windows registry sorts.
inline bool nameLess(std::string_view a, std::string_view b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        auto ca = static_cast<unsigned char>(asciiUpper(a[i]));
        auto cb = static_cast<unsigned char>(asciiUpper(b[i]));
        if (ca != cb) return ca < cb;
    }
    return a.size() < b.size();
}

inline bool nameEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace tavrix::platform::detail
