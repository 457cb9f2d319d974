// Call indications and DTMF through libzelo32.so and the simulated exchange: INFO_IND elements
// fire their callbacks with the exact arguments; key presses arrive out of band (FACILITY) and
// in band (spandsp's tones on a controller without DTMF); digits the library sends are heard
// by the exchange's detector and by spandsp.
#include <fmt/format.h>
#include <sndfile.h>
#include <spandsp.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <deque>
#include <mutex>

#include "media/HandwaveDtmf.h"
#include "tavrix/platform/DateTime.h"
#include "handwave_test_support.h"
#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;

using Events = EventRecorder;

Events& ev(uintptr_t user) { return *reinterpret_cast<Events*>(user); }
std::string str(const char* s) { return s ? s : "(null)"; }

int32_t onConnect2(int32_t, int32_t kind, const char*, const char*, const char*, const char*, const char*, const void*,
                   uintptr_t user) {
    ev(user).push(fmt::format("offer {}", kind));
    return 0;
}
int32_t onActive(int32_t, int32_t mode, const char*, const char*, const void*, uintptr_t user) {
    ev(user).push(fmt::format("active {}", mode));
    return 0;
}
int32_t onDisconnect(int32_t, int32_t reason, const void*, int32_t, uintptr_t user) {
    ev(user).push(fmt::format("disconnect {:#x}", reason));
    return 0;
}
int32_t onCharge(int32_t, int32_t type, int32_t amount, uintptr_t user) {
    ev(user).push(fmt::format("charge {} {}", type, amount));
    return 0;
}
int32_t onDisplay(int32_t, const char* t, uintptr_t user) {
    ev(user).push("display " + str(t));
    return 0;
}
int32_t onDdi(int32_t, const char* t, uintptr_t user) {
    ev(user).push("ddi " + str(t));
    return 0;
}
int32_t onKeypad(int32_t, const char* t, uintptr_t user) {
    ev(user).push("keypad " + str(t));
    return 0;
}
int32_t onUserUser(int32_t, const char* t, uintptr_t user) {
    ev(user).push("uu " + str(t));
    return 0;
}
int32_t onChanId(int32_t, int32_t channel, int32_t zero, uintptr_t user) {
    ev(user).push(fmt::format("chanid {} {}", channel, zero));
    return 0;
}
int32_t onTime(int32_t, int64_t t, uintptr_t user) {
    ev(user).push(fmt::format("time {}", t));
    return 0;
}
int32_t onRedir(int32_t, int32_t reason, const char* number, uintptr_t user) {
    ev(user).push(fmt::format("redir {} {}", reason, str(number)));
    return 0;
}
int32_t onName(int32_t, int32_t type, const char* name, uintptr_t user) {
    ev(user).push(fmt::format("name {} {}", type, str(name)));
    return 0;
}
int32_t onHold(int32_t, int32_t state, uintptr_t user) {
    ev(user).push(fmt::format("hold {}", state));
    return 0;
}
int32_t onMwiInterrogate(int32_t, int32_t service, const char* served, const char* ctrl, int32_t, uintptr_t user) {
    ev(user).push(fmt::format("interrogate {} {} {}", service, str(served), str(ctrl)));
    return 5;
}
int32_t onEnergy(int32_t, int32_t level, uintptr_t user) {
    ev(user).push(fmt::format("energy {}", level));
    return 0;
}
int32_t onProgress(int32_t, int32_t kind, int32_t zero, const char* text, uintptr_t user) {
    ev(user).push(fmt::format("progress {} {} {}", kind, zero, str(text)));
    return 0;
}
int32_t onDtmf(int32_t, const char* digits, uintptr_t user) {
    ev(user).push("dtmf [" + str(digits) + "]");
    return 0;
}

int64_t localTime(int year, int month, int day, int hour, int minute, int second) {
    using namespace tavrix::platform;
    const auto utc = localDateTimeToUtc(*encodeDateTime({year, month, day, hour, minute, second}));
    return static_cast<int64_t>(std::chrono::system_clock::to_time_t(*utc));
}

// Digits spandsp's receiver and our detector find in a wave file the exchange wrote.
struct Heard {
    std::string spandsp, ours;
};
Heard decode(const std::string& path) {
    Heard h;
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return h;
    std::vector<int16_t> pcm(static_cast<size_t>(info.frames));
    sf_read_short(f, pcm.data(), info.frames);
    sf_close(f);
    dtmf_rx_state_t* rx = dtmf_rx_init(nullptr, nullptr, nullptr);
    dtmf_rx(rx, pcm.data(), static_cast<int>(pcm.size()));
    char buf[64] = {};
    dtmf_rx_get(rx, buf, sizeof buf - 1);
    dtmf_rx_free(rx);
    h.spandsp = buf;
    zelo32::DtmfDetector d;
    d.Init(0);
    h.ours = std::string(d.Step(pcm.data(), pcm.size()));
    return h;
}

class IndicationTest : public ExchangeFixture {
protected:
    void TearDown() override {
        if (handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(handle);
        zelo.unload();
        ExchangeFixture::TearDown();
    }
    // Exchange with one controller, the library, an instance listening for calls.
    void start(const json& controller) {
        startExchange(json::array({controller}));
        ASSERT_TRUE(zelo.load()) << dlerror();
        const auto user = reinterpret_cast<uintptr_t>(&events);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&handle, 1, "TAVRIX", "", 0, 0, 0, user), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(handle, onActive), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(handle, onDisconnect), 0);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(handle, onConnect2, 0x4000000F), 0);
    }
    // An incoming call offered and, unless told otherwise, accepted up to B3.
    void incoming(bool accept = true) {
        call = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "301234"}});
        ASSERT_GE(call, 0) << sim().LastReply().dump();
        ASSERT_EQ(events.next("offer"), "offer 2");
        if (!accept) return;
        acceptCall();
    }
    void acceptCall() {
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ACCEPT)(handle, 0, 1, nullptr, nullptr, 0, nullptr), 0);
        ASSERT_EQ(events.next("active"), "active 1");
        ASSERT_TRUE(sim().WaitFor("b3_active", call).has_value());
    }
    void info(uint16_t number, const std::string& hex) {
        ASSERT_TRUE(sim().Request({{"cmd", "info"}, {"call", call}, {"number", number}, {"element", hex}})["ok"])
            << sim().LastReply().dump();
    }

    LoadedLibrary zelo;
    Events events;
    int32_t handle = 0;
    int call = -1;
};

TEST_F(IndicationTest, InfoElementsFireTheirCallbacksWithExactArguments) {
    start(bri());
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CHARGE)(handle, onCharge), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISPLAY)(handle, onDisplay), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DDI)(handle, onDdi), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_KEYPAD)(handle, onKeypad), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_USERUSER)(handle, onUserUser), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CHANID)(handle, onChanId), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_TIME)(handle, onTime), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_REDIR)(handle, onRedir), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_NAME)(handle, onName), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_HOLD)(handle, onHold), 0);
    incoming();
    struct Row {
        uint16_t number;
        const char* element;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {0x4000, "", "charge 0 1"},
        {0x4000, "", "charge 0 2"},
        {0x4000, "2a000000", "charge 0 42"},
        {0x4000, "0100", "charge 0 43"},  // not 4 bytes: counts up from the stored total
        {0x4001, "05000000", "charge 1 5"},
        {0x0028, "", "display "},
        {0x0028, "48616c6c6f", "display Hallo"},
        {0x0070, "813537", "ddi 57"},
        {0x0018, "89", "chanid 1 0"},
        {0x0018, "a98391", "chanid 16 0"},
        {0x0018, "a9838c", "chanid 12 0"},
        {0x0018, "e98391", "chanid -1 0"},
        // The year octet counts from 1900; five octets carry no seconds.
        {0x0029, "7e0c0d0e0f10", fmt::format("time {}", localTime(2026, 12, 13, 14, 15, 16))},
        {0x0029, "7e07010203", fmt::format("time {}", localTime(2026, 7, 1, 2, 3, 0))},
        {0x0074, "210381333031323334", "redir 1 0301234"},
        {0x0074, "11", "redir 0 00"},
        {0x4002, "01004d6178", "name 1 Max"},
        {0x002C, "a03132", "keypad 12"},
        {0x007E, "044869", "uu Hi"},
        {0x0027, "f9", "hold 0"},
        {0x0027, "fa", "hold 1"},
        // Diversion invoke: counter 5, reason 2, number "123" as an unknown party number.
        {0x001C, "91a1170201010201" "0f300f020105" "0a0102a107a005" "8003313233", "redir 2 123"},
        // The same with a typed public number, presentation restricted, interworking, and an
        // address that cannot be read (the reason is reported with an empty number).
        {0x001C, "91a11c0201010201" "0f3014020105" "0a0102a10ca00a" "a1080a0102120331" "3233", "redir 2 0123"},
        {0x001C, "91a1120201010201" "0f300a020103" "0a0103a102a100", "redir 3 @"},
        {0x001C, "91a1120201010201" "0f300a020103" "0a0104a102a200", "redir 4 ~"},
        {0x001C, "91a1100201010201" "0f3008020103" "0a010504ff", "redir 5 "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(fmt::format("{:#06x} {}", row.number, row.element));
        info(row.number, row.element);
        const std::string prefix = row.expected.substr(0, row.expected.find(' '));
        EXPECT_EQ(events.next(prefix), row.expected);
    }
    // Elements too short for their case are ignored (no callback, nothing read beyond them).
    for (const auto& [number, hex] : std::vector<std::pair<uint16_t, std::string>>{
             {0x4002, "01"}, {0x0029, "1a0c"}, {0x0027, "8330"}, {0x001C, "91a1"}, {0x0074, ""}}) {
        info(number, hex);
    }
    info(0x0028, "656e6465");
    EXPECT_EQ(events.next("display"), "display ende");
    EXPECT_EQ(events.next("name", 100ms), "");
    EXPECT_EQ(events.next("time", 100ms), "");
    EXPECT_EQ(events.next("redir", 100ms), "");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

TEST_F(IndicationTest, ChargesCountFromZeroForEachCallAndEachRegistration) {
    start(bri());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        if (round == 2) {
            // A new registration, very likely in the freed slot, starts from zero too.
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RELEASE)(handle), 0);
            handle = 0;
            const auto user = reinterpret_cast<uintptr_t>(&events);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_REGISTER)(&handle, 1, "TAVRIX", "", 0, 0, 0, user), 0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_ACTIVE)(handle, onActive), 0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DISCONNECT)(handle, onDisconnect), 0);
            ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CONNECT2)(handle, onConnect2, 0x4000000F), 0);
        }
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_CHARGE)(handle, onCharge), 0);
        incoming();
        info(0x4000, "");
        info(0x4000, "");
        info(0x4001, "");
        EXPECT_EQ(events.take("charge", 3), (std::vector<std::string>{"charge 0 1", "charge 0 2", "charge 1 1"}));
        ASSERT_TRUE(sim().Hangup(call));
        ASSERT_NE(events.next("disconnect"), "");
    }
}

// With ECALWAYSON the controller's echo canceller is switched on when B3 of a voice call
// becomes active, and only on a controller that has one.
TEST_F(IndicationTest, EchoCancellerSwitchedOnAtB3WhenAlwaysOn) {
    for (const bool withCanceller : {true, false}) {
        SCOPED_TRACE(withCanceller);
        if (handle) ZELO32_CALL(zelo, ZELO32_RELEASE)(handle);
        handle = 0;
        zelo.unload();
        newSharedBlock();
        const uint32_t options = 0x1 | 0x8 | 0x10 | 0x40 | 0x80 | (withCanceller ? 0x200 : 0);
        option("ECALWAYSON", 1);
        Registry::reset();
        start(bri({{"global_options", options}}));
        incoming();
        // The request goes out before the active callback; the exchange may take it a moment
        // later (a controller without the canceller is given a short look only).
        bool on = false;
        const auto until = std::chrono::steady_clock::now() + (withCanceller ? 5s : 200ms);
        while (!on && std::chrono::steady_clock::now() < until) on = sim().Captured(call).value("echo_canceller", false);
        EXPECT_EQ(on, withCanceller);
        const json ec = sim().Log(0, "FACILITY_REQ");
        size_t selector8 = 0;
        for (const json& e : ec) selector8 += e["fields"].value("FacilitySelector", 0) == 8;
        EXPECT_EQ(selector8, withCanceller ? 1u : 0u) << ec.dump();
        ASSERT_TRUE(sim().Hangup(call));
        ASSERT_NE(events.next("disconnect"), "");
    }
}

TEST_F(IndicationTest, MessageWaitingInterrogationAnswerGoesBackToTheNetwork) {
    start(bri());
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_MWI_INTERROGATE)(handle, onMwiInterrogate), 0);
    incoming();
    // Basic service 1, served user "777", controlling user "888".
    ASSERT_TRUE(sim().Request({{"cmd", "notify"}, {"call", call}, {"function", 0x8018},
                               {"param", "0100" "050080373737" "050080383838"}})["ok"])
        << sim().LastReply().dump();
    EXPECT_EQ(events.next("interrogate"), "interrogate 1 777 888");
    auto resp = sim().WaitFor("facility_resp");
    ASSERT_TRUE(resp.has_value());
    std::string param = (*resp)["param"].get<std::string>();
    for (char& c : param) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(param.find("0436"), std::string::npos) << param;  // 0x3604 sent
}

TEST_F(IndicationTest, NetworkNotificationsAndVendorIndications) {
    start(bri());
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_HOLD)(handle, onHold), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_REDIR)(handle, onRedir), 0);
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_PROGRESS)(handle, onProgress), 0);
    // Stored even where the controller cannot switch energy detection on (36 here).
    ZELO32_CALL(zelo, ZELO32_ON_ENERGY)(handle, onEnergy, 0);
    incoming();
    auto notify = [&](int function, const std::string& param) {
        ASSERT_TRUE(sim().Request({{"cmd", "notify"}, {"call", call}, {"function", function}, {"param", param}})["ok"])
            << sim().LastReply().dump();
    };
    for (int f = 0x8000; f <= 0x8003; ++f) {
        notify(f, "");
        EXPECT_EQ(events.next("hold"), fmt::format("hold {}", f - 0x8000));
    }
    notify(0x8004, "");
    EXPECT_EQ(events.next("redir"), "redir 0 ");
    // Transferred: the number with all prefix steps (national, screened by the network).
    notify(0x800A, "0721833330313233");
    EXPECT_EQ(events.next("progress 4"), "progress 4 0 030123");
    notify(0x800A, "");
    EXPECT_EQ(events.next("progress 4"), "progress 4 0 ");
    auto vendor = [&](const char* id, const std::string& hex) {
        ASSERT_TRUE(sim().Request({{"cmd", "manufacturer_ind"}, {"call", call}, {"id", id}, {"hex", hex}})["ok"])
            << sim().LastReply().dump();
    };
    vendor("MORV", "060002002a00");
    EXPECT_EQ(events.next("energy"), "energy 42");
    vendor("MORV", "0600");  // too short: nothing
    vendor("DIDD", "0a0005090000000421803132");
    EXPECT_EQ(events.next("progress 4"), "progress 4 0 012");
    EXPECT_EQ(events.next("energy", 100ms), "");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

TEST_F(IndicationTest, FacilityDigitsArriveWithBlanksAndTheStartWaitsForB3) {
    start(bri());
    incoming(false);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "1", 80, 80), 10);  // not connected
    // Registered before the call is connected: the facility start is sent at B3 activation.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DTMF)(handle, onDtmf, 0), 0);
    acceptCall();
    for (int i = 0; i < 100 && !sim().Dtmf(call, "1"); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(sim().Dtmf(call, "2#"));
    EXPECT_EQ(events.take("dtmf", 6),
              (std::vector<std::string>{"dtmf [1]", "dtmf [ ]", "dtmf [2]", "dtmf [ ]", "dtmf [#]", "dtmf [ ]"}));
    // Sending through the facility.
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "*0A", 80, 80), 0);
    auto sent = sim().WaitFor("dtmf_sent", call);
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ((*sent)["digits"], "*0A");
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, std::string(257, '1').c_str(), 80, 80), 14);
    // A confirmation that never comes gives 7, a refused request its Info.
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "FACILITY"}, {"drop", true}})["ok"]);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "1", 80, 80), 7);
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "FACILITY"}, {"info", 0x300B}})["ok"]);
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "1", 80, 80), 0x300B);
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "FACILITY"}, {"clear", true}})["ok"]);
    // Removed: digits within the two ticks are kept for the next registration.
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DTMF)(handle, nullptr, 0), 0);
    const std::size_t answered = sim().Log(0, "FACILITY_RESP").size();
    ASSERT_TRUE(sim().Dtmf(call, "9"));
    ASSERT_TRUE(eventually([&] { return sim().Log(0, "FACILITY_RESP").size() > answered; }));
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DTMF)(handle, onDtmf, 0), 0);
    EXPECT_EQ(events.next("dtmf"), "dtmf [9 ]");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

int32_t onComplete(int32_t, int32_t result, int32_t value, int32_t kind, uintptr_t user) {
    ev(user).push(fmt::format("complete {} {} {}", result, kind, value > 0 ? "ms" : "0"));
    return 0;
}

TEST_F(IndicationTest, RecordingStoppedByAKeyThroughTheApplication) {
    start(bri());
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(handle, onComplete), 0);
    incoming();
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DTMF)(handle, onDtmf, 0), 0);
    const std::string file = dir_ + "/message.wav";
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(handle, file.c_str(), 60, 0, 0, 0, "msg", 0), 0);
    ASSERT_TRUE(sim().Play(call, {{"kind", "sine"}, {"hz", 440}, {"ms", 300}}));
    ASSERT_TRUE(sim().WaitFor("play_done", call).has_value());
    for (int i = 0; i < 100 && !sim().Dtmf(call, "#"); ++i) std::this_thread::sleep_for(10ms);
    // The application ends the recording when the key arrives.
    ASSERT_EQ(events.next("dtmf"), "dtmf [#]");
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_RECWAVE2)(handle, "", 0, 0, 0, 0, nullptr, 0), 0);
    EXPECT_EQ(events.next("complete"), "complete 0 1 ms");
    int32_t ms = 0, rate = 0, format = 0;
    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_WAVEINFO)(handle, file.c_str(), nullptr, nullptr, &ms, &rate, &format, 0), 0);
    EXPECT_GE(ms, 250);
    EXPECT_EQ(rate, 8000);
}

TEST_F(IndicationTest, InBandDigitsBothWaysWithoutTheControllersDtmf) {
    start(bri({{"global_options", 1}}));
    incoming();
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_DTMF)(handle, onDtmf, 0), 0);
    // spandsp's generator in the exchange.
    ASSERT_TRUE(sim().Dtmf(call, "47", true));
    EXPECT_EQ(events.take("dtmf", 4), (std::vector<std::string>{"dtmf [4]", "dtmf [ ]", "dtmf [7]", "dtmf [ ]"}));

    EXPECT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "159", 0, 0), 0);
    // A second string is refused while the first is on its way (10). Only a test thread held
    // off for longer than the whole string (a loaded machine) finds it sent: then the "2" is
    // accepted and heard after it.
    const int32_t second = ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "2", 0, 0);
    if (second != 10) {
        EXPECT_EQ(second, 0);
    }
    const std::string first = second == 10 ? "159" : "1592";
    for (char d : std::string("159")) {
        auto tone = sim().WaitFor("tone", call);
        ASSERT_TRUE(tone.has_value()) << d;
        EXPECT_EQ((*tone)["digit"], std::string(1, d));
    }
    // The library's own full-scale tones, decoded from what the exchange received.
    // The last tone is whole once both decoders find it in what the exchange received.
    const std::string wav = dir_ + "/sent.wav";
    Heard h;
    eventually([&] { return sim().Captured(call, wav)["ok"] == true && (h = decode(wav)).ours == first; });
    EXPECT_EQ(h.spandsp, first);
    EXPECT_EQ(h.ours, first);

    // A key and the fax calling tone: 500 ms of 1100 Hz after the key's pause.
    // Accepted once the library has finished sending the digits before (10 until then).
    int32_t sent = 10;
    eventually([&] { return (sent = ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "1x", 0, 0)) != 10; });
    EXPECT_EQ(sent, 0);
    ASSERT_TRUE(sim().WaitFor("tone", call).has_value());
    const std::string wav2 = dir_ + "/sent2.wav";
    Heard h2;
    eventually([&] { return sim().Captured(call, wav2)["ok"] == true && (h2 = decode(wav2)).ours == first + "1X"; });
    EXPECT_EQ(h2.spandsp, first + "1");
    EXPECT_EQ(h2.ours, first + "1X");
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

// Tones still in flight hold window slots: a wave list started behind them fills only the
// free ones, so the exchange never sees more blocks than the window.
TEST_F(IndicationTest, WaveStartedBehindInBandTonesKeepsToTheWindow) {
    start(bri({{"global_options", 1}}));
    incoming();
    ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_ON_COMPLETE)(handle, onComplete), 0);
    const std::string wave = dir_ + "/quiet.wav";
    handwave_test::writeWave(wave, 6, 8, std::vector<uint8_t>(8000, 0xD5));
    std::vector<char> names(256, 0);
    std::strncpy(names.data(), wave.c_str(), 255);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_DTMF_SEND)(handle, "1", 40, 0), 0);
        int32_t count = 1, position = 0;
        ASSERT_EQ(ZELO32_CALL(zelo, ZELO32_SENDWAVE2)(handle, &count, names.data(), 0, &position), 0);
        EXPECT_EQ(events.next("complete"), "complete 0 0 0");
    }
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
}

}  // namespace
