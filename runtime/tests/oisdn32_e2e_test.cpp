// Binding the real libzelo32.so over the simulated exchange: the controllers it reports, the
// library trace, and a line registered on it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "TestSupport.h"
#include "oisdn32.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/sim/SimClient.h"

namespace tavrix::runtime::test {
namespace {

using json = nlohmann::json;

class RecordingTargetStub final : public MessageTarget {
public:
    void post(uint32_t, uintptr_t, intptr_t) override {}
};

class BindRealLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "registry.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.path().c_str(), 1);
        ::setenv("TAVRIX_CAPI_LIB", sim::CapiSimLibrary(), 1);
        ::setenv("TAVRIX_SHM_PREFIX", ("oisdn32e2e" + std::to_string(::getpid()) + "_").c_str(), 1);
        ::setenv("ZELO32_WAIT_SCALE", "0.02", 1);
        platform::Registry::reset();
        ASSERT_TRUE(platform::Registry::instance()
                        .setString(platform::RegRoot::LocalMachine,
                                   "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll",
                                   ZELO32_LIB_PATH)
                        .ok());
        // A basic-rate controller with its default services and a primary-rate one.
        const json controllers = json::array(
            {json{{"preset", "bri"}}, json{{"preset", "pri"}, {"global_options", 1 | 8}}});
        ASSERT_TRUE(exchange_.Start(json{{"controllers", controllers}})) << exchange_.Error();
        exchange_.ExportEnvironment();
    }
    void TearDown() override {
        UnbindTelephonyLibrary();
        exchange_.Stop();
        platform::Registry::reset();
    }

    // The exchange reports every release, those of the library's start-up probes too.
    bool Released(int appl) {
        for (int i = 0; i < 20; ++i) {
            const auto ev = exchange_.Client().WaitFor("released", -1, std::chrono::milliseconds(500));
            if (ev && (*ev)["appl"] == appl) return true;
        }
        return false;
    }

    TempDir dir_;
    sim::ExchangeProcess exchange_;
};

TEST_F(BindRealLibrary, ReportsTheControllersOfTheExchange) {
    const std::string trace = dir_ / "trace.txt";
    int32_t status = -1;
    ASSERT_EQ(BindTelephonyLibrary(trace, 8, status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(TelephonyReady);
    ASSERT_EQ(ControllerCount, 2);
    EXPECT_EQ(ControllerList[0].Number, 1);
    EXPECT_EQ(ControllerList[0].BChannels, 2);
    EXPECT_EQ(static_cast<uint32_t>(ControllerList[0].Functions), 0x47DB57EFu);
    EXPECT_EQ(ControllerList[1].Number, 2);
    EXPECT_EQ(ControllerList[1].BChannels, 30);
    EXPECT_EQ(static_cast<uint32_t>(ControllerList[1].Functions), 0x180767u | ZELO32_CAP_DTMF);
    EXPECT_EQ(TotalBChannels, 32);
    EXPECT_GT(std::filesystem::file_size(trace), 0u);  // the library trace was switched on

    // A line registers on the real library and releases its instance again.
    RecordingTargetStub target;
    tOISDN line;
    ASSERT_EQ(line.Create(target, 1, "tavrix", "e2e"), 0);
    EXPECT_GT(line.Handle, 0);
    const json apps = exchange_.Client().Request({{"cmd", "apps"}});
    ASSERT_EQ(apps["ok"], true);
    ASSERT_FALSE(apps["apps"].empty());
    const int appl = apps["apps"].back()["appl"].get<int>();
    line.Destroy();
    EXPECT_EQ(line.LastResult, 0);
    EXPECT_TRUE(Released(appl)) << "application " << appl;
}

}  // namespace
}  // namespace tavrix::runtime::test
