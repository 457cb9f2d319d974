// The system information from the real telephony library over the simulated exchange: the
// versions, manufacturer and serial number as the exchange's controllers are configured.
#include <gtest/gtest.h>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"
#include "txServiceConfig.h"

namespace tavrix::service::test {
namespace {

class SysInfoE2e : public ServiceFixture {
protected:
    void StartExchange(const nlohmann::json& controllers) {
        ::setenv("ZELO32_WAIT_SCALE", "0.05", 0);
        ASSERT_TRUE(exchange_.Start(nlohmann::json{{"controllers", controllers}})) << exchange_.Error();
        exchange_.ExportEnvironment();
        ::setenv("TAVRIX_CAPI_LIB", sim::CapiSimLibrary(), 1);
        MapLibrary(ZELO32_LIB_PATH);
    }
};

TEST_F(SysInfoE2e, FilledFromTheLibraryAndTheExchangesControllers) {
    nlohmann::json first{{"preset", "bri"},
                         {"manufacturer", "Morvane Sim Controller"},
                         {"version", {2, 1, 7, 42}},
                         {"serial", "SN12345"}};
    StartExchange(nlohmann::json::array({first, {{"preset", "pri"}}}));
    Setting("controllers", "2");
    CreateEngine();
    const CapiSysInfoRec& info = ServiceConfig().SysInfo;
    EXPECT_EQ(info.Manufacturer, "Morvane Sim Controller");
    EXPECT_EQ(info.CapiMajor, 2);
    EXPECT_EQ(info.CapiMinor, 1);
    EXPECT_EQ(info.ManufacturerMajor, 7);
    EXPECT_EQ(info.ManufacturerMinor, 42);
    EXPECT_EQ(info.SerialNumber, "SN12345");
    EXPECT_EQ(info.LibVersion, std::to_string(info.LibMajor) + "." + std::to_string(info.LibMinor));
    EXPECT_GT(info.LibMajor + info.LibMinor, 0);
    EXPECT_EQ(info.ControllerTotal, 2);
    EXPECT_EQ(info.BChannelTotal, 2 + 30);
    EXPECT_EQ(info.Functions, runtime::ControllerList[0].Functions);
    EXPECT_NE(info.Functions, 0);
    // The table layer's name and version stand where the database engine's version stood.
    EXPECT_EQ(info.DbDllVersion, DatabaseLayerText());
    EXPECT_EQ(info.DbDllVersion.rfind("Tavrix dBase ", 0), 0u);
    EXPECT_NE(info.WindowsVersion, 0);  // the kernel's major and minor
}

TEST_F(SysInfoE2e, WithoutTheLibraryOnlyTheSystemFieldsAreSet) {
    MapLibrary(dir_ + "/no-such-library.so");
    ServiceConfig().SysInfo = CapiSysInfoRec{};
    TTavrixService& e = CreateEngine();
    EXPECT_EQ(e.Lines.Count(), 0);
    const CapiSysInfoRec& info = ServiceConfig().SysInfo;
    EXPECT_NE(info.WindowsVersion, 0);
    EXPECT_EQ(info.Manufacturer, "");
    EXPECT_EQ(info.ControllerTotal, 0);
    EXPECT_EQ(info.DbDllVersion, DatabaseLayerText());  // the tables do not need the library
}

}  // namespace
}  // namespace tavrix::service::test
