#pragma once
// Registry access with a base path: reads never fail and never create keys (every problem gives
// the default); writes create the key and say whether the store took the value, so a program
// whose store may only be read goes on without it.
#include <cstdint>
#include <string>
#include <string_view>

#include "tavrix/platform/Registry.h"

namespace tavrix::runtime {

class TRegExt {
public:
    TRegExt(platform::RegRoot rootKey, std::string basePath);
    // The string value name of key basePath + subKey; defaultValue when the key, the value or a
    // string of that name is missing.
    void ReadStr(std::string_view subKey, std::string_view name, std::string& value,
                 std::string_view defaultValue) const;
    // A DWORD value (non-zero = true); defaultValue when missing or of another type.
    bool ReadBool(std::string_view subKey, std::string_view name, bool defaultValue) const;
    // A DWORD value as a signed number; defaultValue when missing or of another type.
    int32_t ReadInt(std::string_view subKey, std::string_view name, int32_t defaultValue) const;
    // A setting the service documents as a DWORD: as ReadInt, and a value of that name of another
    // type is said in the running log (it would otherwise be ignored without a word).
    int32_t ReadIntSetting(std::string_view subKey, std::string_view name, int32_t defaultValue) const;
    // The running-log text for such a value ("" when the value is missing or a DWORD).
    std::string NotDwordNote(std::string_view subKey, std::string_view name, int32_t defaultValue) const;

    // Writes create basePath + subKey. False when the store refused the value (nothing written).
    [[nodiscard]] bool WriteStr(std::string_view subKey, std::string_view name, std::string_view value) const;
    [[nodiscard]] bool WriteInt(std::string_view subKey, std::string_view name, int32_t value) const;
    [[nodiscard]] bool WriteBool(std::string_view subKey, std::string_view name, bool value) const;  // 0 or 1

private:
    std::string Key(std::string_view subKey) const { return basePath_ + std::string(subKey); }
    platform::RegRoot root_;
    std::string basePath_;
};

// The unnamed string value of HKEY_LOCAL_MACHINE "SOFTWARE\Morvane" + subKey, read without
// creating the key. defaultValue when the key or value is missing, not a string, empty, or longer
// than the older layout's 79 characters.
std::string ReadHKLMDefault(std::string_view subKey, std::string_view defaultValue);

}  // namespace tavrix::runtime
