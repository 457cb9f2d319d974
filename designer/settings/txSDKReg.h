#pragma once
// Loading and saving the designer's settings (tSDKKonfig) in the registry store: the current
// layout under HKEY_CURRENT_USER "SOFTWARE\Morvane\TavrixSDK\", and the older layout of one
// machine key per value that is read when no data folder is configured yet. The designer and
// the tools program share this code.
#include <string>
#include <vector>

#include "SDKKonfig.h"

namespace tavrix::designer {

inline constexpr const char* SDKRegistryBase = "SOFTWARE\\Morvane";

// Fills settings from the store; every missing or unreadable value gives its default.
void LoadSDKSettings(tSDKKonfig& settings);
// Writes every value LoadSDKSettings reads from the user's store. False when the store refused
// a value (a store that may only be read); what could be written is written.
bool SaveSDKSettings(const tSDKKonfig& settings);
// Reads the older layout over what LoadSDKSettings set; read-out entries are appended.
void LoadOldSDKSettings(tSDKKonfig& settings);

// The default read-out list of language 0..5 ("0".."9" with the language's suffix, and the
// names of * and # where the language has them), all in the common announcements.
std::vector<tReadCharEntry> DefaultReadChars(int language);

}  // namespace tavrix::designer
