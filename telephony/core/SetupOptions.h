#pragma once
// The library's options under "Software\Morvane\ZELO32\MISC" and its blacklist.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/SetupSharedBlock.h"

namespace tavrix::platform {
class Registry;
}

namespace zelo32 {

inline constexpr const char* kOptionsKey = "Software\\Morvane\\ZELO32\\MISC";
inline constexpr const char* kBlacklistKey = "Software\\Morvane\\ZELO32\\Blacklist";

// One option that lives in the shared block.
struct OptionSpec {
    enum class Kind { Dword, LowByte, Text, Hex64 };
    const char* name;
    Kind kind;
    size_t offset;
    uint32_t defaultValue;     // Dword, LowByte
    const char* defaultText;   // Text, Hex64
    uint32_t textLimit;        // Text, Hex64: bytes with the terminator; longer = missing
    uint32_t (*adjust)(uint32_t);  // clamps; nullptr = as read
};

const std::vector<OptionSpec>& optionTable();

// Reads every option of the table into the block (defaults for missing values), creating
// the key when it is missing. Also fills the fixed values the first process sets.
void readOptionsIntoBlock(tavrix::platform::Registry& reg, SharedBlock& block);

// Options that every process reads for itself.
struct ProcessOptions {
    uint32_t trace = 0;
    uint32_t probeControllers = 0;
    uint32_t probeTime = 0;
    uint32_t putRetries = 32;  // used only by the process that creates the block
    std::string capiLibrary;   // env TAVRIX_CAPI_LIB, else CAPILIB, else libcapi20.so.3
    std::string watchdogPath;  // WATCHDOGDEVICE, else /dev/watchdog
};
ProcessOptions readProcessOptions(tavrix::platform::Registry& reg);

void writeProbeResult(tavrix::platform::Registry& reg, const std::string& text);

struct BlacklistEntry {
    std::string prefix;
    uint32_t value = 0;
};
// Entries in registry order; names of 200 characters or more and values that are not DWORD
// are left out.
std::vector<BlacklistEntry> readBlacklist(tavrix::platform::Registry& reg);
// Reject value of the first entry whose name begins the number, 0 when none.
uint32_t blacklistRejectValue(const std::vector<BlacklistEntry>& list, const std::string& number);

// A library name ending in "/" names a folder: the default file name is appended.
std::string capiLibraryPath(const std::string& configured);

}  // namespace zelo32
