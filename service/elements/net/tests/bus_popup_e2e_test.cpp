// A call from the exchange's test client through the real telephony library runs a project in
// the designer's text form that sends a bus telegram and pops the caller's number up to a
// group: the simulated bus library receives the exact telegram, and a client of the TCP
// command server logged in to that group receives the message.
#include <gtest/gtest.h>

#include <dlfcn.h>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"
#include "popup_client.h"
#include "tavrix/sim/SimBus.h"
#include "txTcpServer.h"

namespace tavrix::service::test {
namespace {

using Lines = std::vector<std::string>;

class BusPopUpE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        sim_ = ::dlopen(SIMBUS_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sim_, nullptr);
        Bus<sim_bus_reset_fn>("sim_bus_reset")();
        Bus<sim_bus_set_send_fn>("sim_bus_set_send")(0, 1);  // every telegram is confirmed
        UseExchange(1);
        Setting("controllers", "1");
        Setting("countdown", "1");
        Setting("controller1\\used_bchannels", "1");
        Setting("n4h\\enabled", "1");
        Setting("n4h\\moduleaddress", "7");
        Setting("n4h\\objectaddress", "100");
        Setting("popup\\activatepopup", "1");
        RegText("Software\\Morvane\\Tavrix\\Libraries", "n4h2.dll", SIMBUS_PATH);
        ASSERT_TRUE(SetTcpAccount("anna", "pw", "$6$", 1000).ok());
    }
    void TearDown() override {
        client_.reset();
        ServiceFixture::TearDown();
        Bus<sim_bus_reset_fn>("sim_bus_reset")();
        ::dlclose(sim_);
    }
    template <class F>
    F Bus(const char* name) {
        return reinterpret_cast<F>(::dlsym(sim_, name));
    }
    void* sim_ = nullptr;
    std::unique_ptr<PopUpClient> client_;
};

TEST_F(BusPopUpE2e, ACallSetsABusOutputAndPopsTheCallerUpToAGroup) {
    WriteProject("bus/bus.trx",
                 "voice_version='III/338'\r\nproject 'bus'\r\n\r\n"
                 "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                 "element 2 of n4h_type\r\n  name='Licht'\r\n  goto 3\r\n  action 0\r\n"
                 "  address '12'\r\n  byteval1 '200'\r\nend\r\n\r\n"
                 "element 3 of popup_type\r\n  name='Anruf'\r\n  action 2\r\n"
                 "  sendgroup '\"sales\"'\r\n  sendgroupmsg 'QX_CallingNum$'\r\nend\r\n\r\n"
                 "end_project\r\n\r\n");
    Number(1, "100", "bus\\bus.trx", {{"waittime", "0"}});

    tTcpServerOptions o;
    o.BindAddress = "127.0.0.1";
    tTcpCommandServerFactory factory(o, true);
    TTavrixService::tOptions opt;
    opt.Tcp = &factory;
    TTavrixService& e = CreateEngine(std::move(opt));
    ASSERT_NE(factory.Last(), nullptr);
    client_ = std::make_unique<PopUpClient>(factory.Last()->Port());
    ASSERT_TRUE(client_->Read().has_value());
    // Logging in and joining need nothing of the engine.
    ASSERT_EQ(client_->Ask("login anna pw"), Lines{"OK"});
    ASSERT_EQ(client_->Ask("group add sales"), Lines{"OK"});
    ASSERT_EQ(client_->Ask("popup on"), Lines{"OK"});
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);

    ASSERT_GE(Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}}), 0)
        << Sim().LastReply().dump();
    // The engine runs on this thread: it works between the waits for the client's next line.
    std::vector<std::string> got;
    for (int i = 0; i < 2000 && got.size() < 2; ++i) {
        loop_->RunUntilIdle();
        if (auto line = client_->Read(std::chrono::milliseconds(10))) got.push_back(*line);
    }
    // A national number: the library adds its prefix.
    EXPECT_EQ(got, (Lines{"++ 127.0.0.1 1", "00301234"}));

    std::vector<uint8_t> frame(kSimBusTelegramSize);
    ASSERT_EQ(Bus<sim_bus_last_send_fn>("sim_bus_last_send")(frame.data()), 1);
    const std::vector<uint8_t> expected = {0, 0, 7, 0, 12, 0, 100, 0, 2, 0x32, 200};
    EXPECT_EQ(std::vector<uint8_t>(frame.begin(), frame.begin() + 11), expected);
    EXPECT_TRUE(std::all_of(frame.begin() + 11, frame.end(), [](uint8_t b) { return b == 0; }));
}

}  // namespace
}  // namespace tavrix::service::test
