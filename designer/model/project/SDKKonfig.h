#pragma once
// The designer's settings, one object for the whole run: defaults for new elements (the part
// the elements see, tElementSettings), the announcement browser's call, the editor and fax
// viewer, the trace, the recent and open projects and the main window's place. The settings
// library (designer/settings) loads it at start and saves it at exit.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ElementHost.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

struct tSDKKonfig : tElementSettings {
    bool operator==(const tSDKKonfig&) const = default;

    static constexpr size_t MaxFaxStationId = 20;
    static constexpr size_t MaxFaxHeadline = 80;
    static constexpr size_t MaxFileName = 255;
    static constexpr size_t MaxHistory = 4;

    int32_t UseController = 1;  // 1-based controller of the announcement browser's line
    std::string DataPath;       // stored form; ends in a backslash once the shell started
    std::string WaveBrowseNumber;
    int32_t WaveBrowseFormat = 0;  // 0 G.711, 1 PCM 16 bit
    bool WaveBrowseViaCapi = false;
    int32_t WaveBrowseChargeTrap = 120;
    int32_t WaveBrowseConnectTimer = 20;
    std::string WaveBrowseMsn;
    bool ReloadServer = true;
    bool AckConnectionDeletion = false;
    // Last folders chosen in the browsers: waves 0-4, faxes 5-9, databases 10-14, texts 15-19.
    std::array<std::string, 20> ExplicitPaths;
    std::string Editor = "write";
    int32_t Trace = 127;
    bool Debug = false;  // the library trace was running at the last exit
    bool Tips = true;
    std::vector<std::string> History;   // newest first, at most 4
    std::vector<std::string> OpenDocs;  // relative to the data folder, "Name\Name.trx"
    int32_t WindowLeft = 0;
    int32_t WindowTop = 0;
    int32_t WindowWidth = 640;
    int32_t WindowHeight = 480;
    int32_t WindowState = 0;  // 0 normal, 1 minimised, 2 maximised
    std::string PagoraPath;
};

}  // namespace tavrix::designer
