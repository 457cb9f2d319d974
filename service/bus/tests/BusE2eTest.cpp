// The bus queue with real calls: lines on the telephony library over the simulated exchange
// wait for the bus in a test element; a caller who hangs up takes the line off the queue, and
// the bus goes to the next waiting call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"
#include "tavrix/sim/SimBus.h"
#include "txElementFactory.h"
#include "txElementsCore.h"
#include "txHomeBus.h"

namespace tavrix::service::test {
namespace {

class GoOnStart : public tstartelement {
public:
    TX_ELEMENT_CREATE(GoOnStart)
    int32_t Start() override {
        const int32_t r = tElement::Start();
        Line->GotoElement(NextElement);
        return r;
    }
};

// Waits for the bus as the bus element does; counts per line what it got.
class BusWait : public tElement {
public:
    BusWait() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(BusWait)
    int32_t Start() override {
        const int32_t r = tElement::Start();
        Line->CurrentElement = this;
        auto& bus = static_cast<tHomeBusBinding&>(Engine()->Bus());
        if (bus.TakeOrQueue(*Line)) ++Got[Line->LineIndex];
        ++Waiting;
        return r;
    }
    bool OnLineEvent(uint16_t code) override {
        if (code != evBusFree) return false;
        static_cast<tHomeBusBinding&>(Engine()->Bus()).TakeOrQueue(*Line);
        ++Got[Line->LineIndex];
        return true;
    }
    static inline std::atomic<int> Waiting{0};
    static inline std::array<std::atomic<int>, 3> Got{};
};

class BusE2e : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        sim_ = ::dlopen(SIMBUS_PATH, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(sim_, nullptr);
        reinterpret_cast<sim_bus_reset_fn>(::dlsym(sim_, "sim_bus_reset"))();
        SetElementTypeOverride("start_type", [] { return std::unique_ptr<tElement>(new GoOnStart); });
        SetElementTypeOverride("waveout_type", [] { return std::unique_ptr<tElement>(new BusWait); });
        BusWait::Waiting = 0;
        for (auto& g : BusWait::Got) g = 0;
        UseExchange(3);
        Setting("controllers", "3");
        Setting("countdown", "1");
        for (int c = 1; c <= 3; ++c) Setting("controller" + std::to_string(c) + "\\used_bchannels", "1");
        Setting("n4h\\enabled", "1");
        RegText("Software\\Morvane\\Tavrix\\Libraries", "n4h2.dll", SIMBUS_PATH);
        WriteProject("bus/bus.trx",
                     "voice_version='III/338'\r\nproject 'bus'\r\n\r\n"
                     "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                     "element 2 of waveout_type\r\nname='Bus'\r\nend\r\n\r\nend_project\r\n\r\n");
        Number(1, "100", "bus\\bus.trx", {{"waittime", "0"}});
    }
    void TearDown() override {
        for (const char* k : {"start_type", "waveout_type"}) SetElementTypeOverride(k, nullptr);
        ServiceFixture::TearDown();
        reinterpret_cast<sim_bus_reset_fn>(::dlsym(sim_, "sim_bus_reset"))();
        ::dlclose(sim_);
    }
    bool Pump(const std::function<bool()>& pred) {
        for (int i = 0; i < 2000; ++i) {
            reinterpret_cast<sim_bus_wait_idle_fn>(::dlsym(sim_, "sim_bus_wait_idle"))();
            loop_->RunUntilIdle();
            if (pred()) return true;
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }
    int Offer(int ctrl) {
        return Sim().Offer({{"ctrl", ctrl}, {"called", "100"}, {"calling", "0301234"}});
    }
    void* sim_ = nullptr;
};

TEST_F(BusE2e, ACallerWhoHangsUpLeavesTheQueueAndTheNextCallGetsTheBus) {
    TTavrixService& e = CreateEngine();
    Tick(1);
    ASSERT_TRUE(e.LinesEnabled);
    auto& bus = static_cast<tHomeBusBinding&>(e.Bus());
    ASSERT_TRUE(Pump([&] { return bus.BusState() == 1; }));
    // Line 3 holds the bus, as a running bus element would.
    ASSERT_TRUE(bus.TakeOrQueue(e.Lines[2]));

    const int first = Offer(1);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Pump([&] { return BusWait::Waiting.load() == 1; }));
    const int second = Offer(2);
    ASSERT_GE(second, 0);
    ASSERT_TRUE(Pump([&] { return BusWait::Waiting.load() == 2; }));
    EXPECT_EQ(bus.WaitQueue(), (std::vector<tElementLine*>{&e.Lines[0], &e.Lines[1]}));

    ASSERT_TRUE(Sim().Hangup(first));
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle; }));
    EXPECT_EQ(bus.WaitQueue(), std::vector<tElementLine*>{&e.Lines[1]});

    // The holder's telegram is confirmed: the bus goes on to the call still waiting.
    ASSERT_EQ(reinterpret_cast<sim_bus_inject_info_fn>(::dlsym(sim_, "sim_bus_inject_info"))(1, 0), 1);
    ASSERT_TRUE(Pump([&] { return BusWait::Got[1].load() == 1; }));
    EXPECT_EQ(BusWait::Got[0].load(), 0);
    EXPECT_EQ(bus.CurrentLine(), &e.Lines[1]);

    // Its caller hangs up too: the bus is free again, not kept for an ended call.
    ASSERT_TRUE(Sim().Hangup(second));
    ASSERT_TRUE(Pump([&] { return e.Lines[1].ProjectState() == psIdle; }));
    EXPECT_EQ(bus.CurrentLine(), nullptr);
    EXPECT_EQ(bus.BusState(), 1);
}

}  // namespace
}  // namespace tavrix::service::test
