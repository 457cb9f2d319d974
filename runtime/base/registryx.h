#pragma once
// Registry access on an open key with multi-string (MULTI_SZ) values.
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tavrix/platform/Registry.h"

namespace tavrix::runtime {

class ERegistryException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class TRegistryEx {
public:
    explicit TRegistryEx(platform::RegRoot root = platform::RegRoot::CurrentUser) : root_(root) {}
    // Opens key (creating it when canCreate); false when it does not exist or cannot be created.
    bool OpenKey(std::string_view key, bool canCreate);
    void CloseKey() { key_.clear(); open_ = false; }
    const std::string& CurrentPath() const { return key_; }

    // Adds the strings of the MULTI_SZ value name, in order, up to the first empty one.
    // Throws ERegistryException "Konnte Daten für '<name>' nicht holen" when the value is
    // missing or of another type.
    void ReadMultiSz(std::string_view name, std::vector<std::string>& strings) const;
    // Writes the strings as the MULTI_SZ value name; an empty string ends the list for readers.
    // Throws ERegistryException "Konnte Daten für '<name>' nicht setzen" when refused.
    void WriteMultiSz(std::string_view name, const std::vector<std::string>& strings);

private:
    platform::RegRoot root_;
    std::string key_;
    bool open_ = false;
};

}  // namespace tavrix::runtime
