#pragma once
// Registry keys as text, for tavrix-reg: full key names and the REGEDIT4 file format.
//
// A full key name starts with its root, long or short: "HKEY_LOCAL_MACHINE\\Software\\X" or
// "HKLM\\Software\\X" (also HKEY_CLASSES_ROOT/HKCR, HKEY_CURRENT_USER/HKCU, and SECRETS for
// the service-only store). Root names compare ignoring case.
//
// Export and import use REGEDIT4 text, bytes as stored (Windows-1252, the ANSI form that
// REGEDIT4 files have): "[key]" lines, "[-key]" to delete a key, values as "name"="text",
// @=... for the default value, dword:xxxxxxxx, hex:.. (BINARY), hex(7):.. (MULTI_SZ with the
// final extra terminator), hex(1):.. (an SZ holding control characters), "name"=- to delete.
#include <optional>
#include <string>
#include <string_view>

#include "tavrix/platform/Registry.h"

namespace tavrix::platform {

struct RootedKey {
    RegRoot root;
    std::string key;  // below the root, no leading backslash ("" = the root itself)
};

std::optional<RootedKey> parseRootedKey(std::string_view full);
std::string rootLongName(RegRoot root);  // "HKEY_LOCAL_MACHINE", ..., "SECRETS"

// The key, its values and all its sub-keys (depth first, sub-keys sorted) as REGEDIT4 text.
Status exportRegistryText(Registry& reg, const RootedKey& key, std::string& out);

// Applies REGEDIT4 text. The whole text is checked first (an error names the line, nothing
// is changed), then applied in one transaction per store.
Status importRegistryText(Registry& reg, std::string_view text);

}  // namespace tavrix::platform
