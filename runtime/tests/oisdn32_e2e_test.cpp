// The line object on the real libzelo32.so over the simulated exchange: the controllers the
// binding reports, and a whole call (answer, wave list, digits, hang-up) whose events reach the
// line in order through the engine loop and through the Qt adapter.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "oisdn32.h"
#include "zelo32_e2e_fixture.h"

#ifdef TAVRIX_E2E_QT
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QMetaObject>
#include <QtCore/QTimer>

#include "QtMessageTarget.h"
#endif

namespace tavrix::runtime::test {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

// Shortens the library's fixed waits (start-up probes) for this process.
const bool kWaitScaleSet = ::setenv("ZELO32_WAIT_SCALE", "0.05", 0) == 0;

class RealLibrary : public zelo32test::ExchangeFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kWaitScaleSet);
        ExchangeFixture::SetUp();
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine,
                                    "Software\\Morvane\\Tavrix\\Libraries", "zelo32.dll",
                                    ZELO32_LIB_PATH)
                        .ok());
    }
    void TearDown() override {
        UnbindTelephonyLibrary();
        ExchangeFixture::TearDown();
    }

    // The exchange reports every release, those of the library's start-up probes too.
    bool Released(int appl) {
        for (int i = 0; i < 20; ++i) {
            const auto ev = sim().WaitFor("released", -1, 500ms);
            if (ev && (*ev)["appl"] == appl) return true;
        }
        return false;
    }

    void Bind(const std::string& trace = {}) {
        int32_t status = -1;
        ASSERT_EQ(BindTelephonyLibrary(trace, 8, status), 0);
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(TelephonyReady);
    }
};

class NullTarget final : public MessageTarget {
public:
    void post(uint32_t, uintptr_t, intptr_t) override {}
};

TEST_F(RealLibrary, BindingReportsTheControllersOfTheExchange) {
    // A basic-rate controller with its default services and a primary-rate one.
    startExchange(json::array(
        {zelo32test::bri(), json{{"preset", "pri"}, {"global_options", 1 | 8}}}));
    const std::string trace = dir_ + "/trace.txt";
    Bind(trace);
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
    NullTarget target;
    tOISDN line;
    ASSERT_EQ(line.Create(target, 1, "tavrix", "e2e"), 0);
    EXPECT_GT(line.Handle, 0);
    const json apps = sim().Request({{"cmd", "apps"}});
    ASSERT_EQ(apps["ok"], true);
    ASSERT_FALSE(apps["apps"].empty());
    const int appl = apps["apps"].back()["appl"].get<int>();
    line.Destroy();
    EXPECT_EQ(line.LastResult, 0);
    EXPECT_TRUE(Released(appl)) << "application " << appl;
}

// ---- A whole call --------------------------------------------------------------------------

// One A-law announcement: RIFF WAVE, 8000 Hz mono, format tag 6.
void WriteAlawWave(const std::string& path, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> b;
    auto id = [&](const char* s) { b.insert(b.end(), s, s + 4); };
    auto le = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    id("RIFF");
    le(static_cast<uint32_t>(36 + samples.size()), 4);
    id("WAVE");
    id("fmt ");
    le(16, 4);
    le(6, 2);     // A-law
    le(1, 2);     // mono
    le(8000, 4);  // samples per second
    le(8000, 4);  // bytes per second
    le(1, 2);     // block
    le(8, 2);     // bits
    id("data");
    le(static_cast<uint32_t>(samples.size()), 4);
    b.insert(b.end(), samples.begin(), samples.end());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

uint8_t Reversed(uint8_t v) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if (v & (1 << i)) r |= static_cast<uint8_t>(0x80 >> i);
    return r;
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// A line driven as the service drives it, on the thread its events arrive on: the offered
// call is answered with digit reporting switched on, the wave list starts when the call is
// active, digits are taken from the buffer. Every handled event is kept with its thread.
class AnsweringLine final : public tOISDN {
public:
    explicit AnsweringLine(std::vector<std::string> waves) : waves_(std::move(waves)) {}
    ~AnsweringLine() override { Destroy(); }

    void HandleEvent(uint16_t Code) override {
        switch (Code) {
        case evIncomingCall:
            dtmfResult_ = ZELO32_ON_DTMF(Handle, DtmfProc, 0);
            acceptResult_ = ZELO32_ACCEPT(Handle, 0, 1, nullptr, nullptr, 0, nullptr);
            break;
        case evActive: {
            int32_t position = 0;
            playCount_ = static_cast<int32_t>(waves_.size());
            playResult_ = SendWaveList(playCount_, waves_, 0, position);
            break;
        }
        case evDTMF:
            for (char c = PopDTMF(); c != '\0'; c = PopDTMF()) digits_ += c;
            break;
        case evProgress:
            progressKinds_.push_back(GetProgressKind());
            break;
        default:
            break;
        }
        std::lock_guard lock(mu_);
        handled_.push_back({Code, std::this_thread::get_id()});
        cv_.notify_all();
    }

    // Waits until `count` events of `code` were handled; the limit only guards a broken run.
    bool Await(uint16_t code, size_t count = 1) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, 20s, [&] {
            size_t n = 0;
            for (const auto& h : handled_) n += h.code == code;
            return n >= count;
        });
    }

    std::vector<uint16_t> Codes() const {
        std::lock_guard lock(mu_);
        std::vector<uint16_t> out;
        for (const auto& h : handled_) out.push_back(h.code);
        return out;
    }
    std::vector<std::thread::id> Threads() const {
        std::lock_guard lock(mu_);
        std::vector<std::thread::id> out;
        for (const auto& h : handled_) out.push_back(h.thread);
        return out;
    }

    // Written on the event thread, read after the events were awaited.
    int32_t dtmfResult_ = -1, acceptResult_ = -1, playResult_ = -1, playCount_ = 0;
    std::string digits_;
    std::vector<int32_t> progressKinds_;

private:
    struct Handled {
        uint16_t code;
        std::thread::id thread;
    };
    std::vector<std::string> waves_;
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<Handled> handled_;
};

class LineCall : public RealLibrary {
protected:
    void SetUp() override {
        RealLibrary::SetUp();
        startExchange(json::array({zelo32test::bri()}));
        Bind();
        for (uint8_t i = 0; i < 200; ++i) first_.push_back(static_cast<uint8_t>(i * 7 + 1));
        for (uint8_t i = 0; i < 120; ++i) second_.push_back(static_cast<uint8_t>(0xF0 - i));
        waves_ = {dir_ + "/first.wav", dir_ + "/second.wav"};
        WriteAlawWave(waves_[0], first_);
        WriteAlawWave(waves_[1], second_);
    }

    // The caller's side, on the test's thread: calls, waits for the announcement, keys "1"
    // and "2", hangs up; each step waits until the line has handled the event it causes.
    void CallerSide(AnsweringLine& line) {
        const int call = sim().Offer({{"ctrl", 1},
                                      {"called", "100"},
                                      {"calling", "301234"},
                                      {"law", "alaw"}});
        ASSERT_GE(call, 0) << sim().LastReply().dump();
        ASSERT_TRUE(line.Await(evComplete));

        // The announcement reached the caller whole, in list order (bit-reversed on the line).
        const json captured = sim().Request({{"cmd", "captured"}, {"call", call}, {"hex", true}});
        const std::vector<uint8_t> heard = FromHex(captured.value("hex", std::string()));
        std::vector<uint8_t> played = first_;
        played.insert(played.end(), second_.begin(), second_.end());
        ASSERT_EQ(heard.size(), played.size());
        for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(Reversed(heard[i]), played[i]) << i;

        // The exchange refuses digits until the controller's DTMF reporting is on.
        bool sent = false;
        for (int i = 0; i < 200 && !(sent = sim().Dtmf(call, "12")); ++i)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(sent) << sim().LastReply().dump();
        ASSERT_TRUE(line.Await(evDTMF, 2));

        ASSERT_TRUE(sim().Hangup(call, 16));
        ASSERT_TRUE(line.Await(evDisconnect));
        EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
    }

    // What the line saw: the events of the call in order, each on the event thread, and the
    // data stored with them.
    void ExpectTheCall(const AnsweringLine& line, std::thread::id eventThread) {
        EXPECT_EQ(line.Codes(),
                  (std::vector<uint16_t>{evIncomingCall, evProgress, evActive, evComplete, evDTMF,
                                         evDTMF, evProgress, evDisconnect}));
        EXPECT_EQ(line.progressKinds_, (std::vector<int32_t>{2, 3}));  // connected, clearing
        for (const auto& t : line.Threads()) EXPECT_EQ(t, eventThread);
        EXPECT_EQ(line.dtmfResult_, 0);
        EXPECT_EQ(line.acceptResult_, 0);
        EXPECT_EQ(line.playResult_, 0);
        EXPECT_EQ(line.playCount_, -1);  // the list started
        EXPECT_EQ(line.digits_, "12");
        EXPECT_EQ(line.GetBearerService(), 2);
        EXPECT_EQ(line.GetCalledNumber(), "100");
        EXPECT_EQ(line.GetActiveBMode(), 1);
        EXPECT_EQ(line.GetCompleteResult(), 0);
        EXPECT_EQ(line.GetCompleteKind(), 0);
        EXPECT_EQ(line.GetDisconnectReason(), 0x3490);  // normal call clearing by the caller
    }

    std::vector<uint8_t> first_, second_;
    std::vector<std::string> waves_;
};

TEST_F(LineCall, EventsArriveInOrderThroughTheEngineLoopOnItsThread) {
    EngineLoop loop;
    AnsweringLine line(waves_);
    loop.SetMessageHandler([&](const Message& m) {
        if (m.id == Zelo32MsgId && m.lParam == line.Handle)
            line.DeliverEvent(m.wParam);
    });
    ASSERT_EQ(line.Create(loop, 1, "tavrix", "e2e"), 0);
    ASSERT_EQ(line.Listen(0x40000002), 0);  // telephony calls
    std::thread engine([&] { loop.Run(); });
    const std::thread::id engineThread = engine.get_id();

    CallerSide(line);
    loop.Quit();
    engine.join();
    ExpectTheCall(line, engineThread);
    line.Destroy();
    EXPECT_EQ(line.LastResult, 0);
}

#ifdef TAVRIX_E2E_QT
TEST_F(LineCall, EventsArriveInOrderThroughTheQtAdapter) {
    int argc = 1;
    char name[] = "runtime_oisdn32_e2e_tests";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QEventLoop loop;
    AnsweringLine* current = nullptr;
    QtMessageTarget target([&](const Message& m) {
        if (current != nullptr && m.id == Zelo32MsgId && m.lParam == current->Handle)
            current->DeliverEvent(m.wParam);
    });
    AnsweringLine line(waves_);  // released before the target goes
    current = &line;
    ASSERT_EQ(line.Create(target, 1, "tavrix", "e2e-qt"), 0);
    ASSERT_EQ(line.Listen(0x40000002), 0);

    // The caller runs beside the Qt loop, which handles the line's events on this thread. The
    // loop is ended by the slot's name, not a functor: a functor's slot object is counted inside
    // the uninstrumented libQt6Core, so ThreadSanitizer takes the caller's free of it for a race
    // with the loop's call.
    std::thread caller([&] {
        CallerSide(line);
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a safety net, not a timing
    loop.exec();
    caller.join();
    ExpectTheCall(line, std::this_thread::get_id());
    line.Destroy();
    EXPECT_EQ(line.LastResult, 0);
}
#endif

}  // namespace
}  // namespace tavrix::runtime::test
