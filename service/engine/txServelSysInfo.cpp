// The system information the administration program shows: library, CAPI and manufacturer
// versions, controllers, the table layer's name and version and the kernel version.
#include "txServel.h"

#include <array>

#include "oisdn32.h"
#include "txServiceConfig.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// A text the library wrote into a buffer of that size, cut at its NUL and at 80 characters.
template <size_t N>
std::string BufferText(const std::array<char, N>& buffer) {
    std::string s(buffer.data(), N);
    s.resize(std::min(s.find('\0'), size_t{80}));
    return s;
}

}  // namespace

// Without the library only these fields exist; the rest stays as it was.
void TTavrixService::FillDatabaseVersions() {
    CapiSysInfoRec& info = ServiceConfig().SysInfo;
    FillPlatformSysInfo(info);  // kernel version
    info.DbVersion = options_.Databases->Version();
    info.DbInterfaceLevel = options_.Databases->InterfaceLevel();
    // The tables are read by our own dBase layer, which ships with the service.
    info.DbDllVersion = DatabaseLayerText();
}

std::string DatabaseLayerText() {
    return std::string("Tavrix dBase ") + TAVRIX_TABLE_LAYER_VERSION + " (dBase III/IV)";
}

void TTavrixService::FillCapiSystemInfo() {
    CapiSysInfoRec& info = ServiceConfig().SysInfo;
    std::array<char, 16> version{};
    std::array<char, 80> manufacturer{};
    std::array<char, 32> serial{};
    rt::ZELO32_GETVERSION(&info.LibMajor, &info.LibMinor, version.data(), &info.CapiMajor,
                          &info.CapiMinor, &info.ManufacturerMajor, &info.ManufacturerMinor,
                          manufacturer.data(), serial.data());
    info.LibVersion = BufferText(version);
    info.Manufacturer = BufferText(manufacturer);
    info.SerialNumber = BufferText(serial);
    info.ControllerTotal = rt::ControllerList.Count();
    int32_t channels = 0;
    for (const rt::tControllerInfo& c : rt::ControllerList) channels += c.BChannels;
    info.BChannelTotal = channels;
    info.Functions = rt::ControllerList.Count() > 0 ? rt::ControllerList[0].Functions : 0;
    FillDatabaseVersions();
}

}  // namespace tavrix::service
