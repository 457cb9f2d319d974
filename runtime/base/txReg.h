#pragma once
// Registry reader that never fails and never creates keys: every problem gives the default.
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

private:
    platform::RegRoot root_;
    std::string basePath_;
};

}  // namespace tavrix::runtime
