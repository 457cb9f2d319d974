// Many lines on one primary-rate controller under a stream of calls: every listening line
// reads every offered call, exactly one claims it, and answers never follow the end of the
// call they were meant for. Callers hang up at random moments, some while the line answers.
#include <fmt/format.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "zelo32_e2e_fixture.h"

namespace {

using namespace zelo32test;
using namespace std::chrono_literals;

// Lines that have finished their call and may take another: the caller offers a call only
// while one is free, so every offered call can be answered.
class FreeLines {
public:
    explicit FreeLines(int n) : free_(n) {}
    bool take(std::chrono::milliseconds timeout) {
        std::unique_lock lk(mu_);
        if (!cv_.wait_for(lk, timeout, [&] { return free_ > 0; })) return false;
        --free_;
        return true;
    }
    void give() {
        {
            std::lock_guard lk(mu_);
            ++free_;
        }
        cv_.notify_all();
    }
    bool waitAll(int n, std::chrono::milliseconds timeout) {
        std::unique_lock lk(mu_);
        return cv_.wait_for(lk, timeout, [&] { return free_ == n; });
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int free_;
};

// What the application saw on one line; a worker thread answers, plays and clears like a
// service's line does.
struct SoakLine {
    int32_t handle = 0;
    std::mutex mu;
    std::condition_variable cv;
    std::deque<std::string> events;
    std::vector<std::string> offers;  // calling numbers offered to this line

    void push(std::string e) {
        {
            std::lock_guard lk(mu);
            events.push_back(std::move(e));
        }
        cv.notify_all();
    }
    // The next event, "" on time-out or when stopping.
    std::string next(std::chrono::milliseconds timeout, const std::atomic<bool>& stop) {
        std::unique_lock lk(mu);
        cv.wait_for(lk, timeout, [&] { return !events.empty() || stop.load(); });
        if (events.empty()) return {};
        std::string e = std::move(events.front());
        events.pop_front();
        return e;
    }
};

SoakLine& soakLine(uintptr_t user) { return *reinterpret_cast<SoakLine*>(user); }

int32_t onOffer(int32_t, int32_t, const char*, const char*, const char* calling, const char*, const char*,
                const void*, uintptr_t user) {
    SoakLine& l = soakLine(user);
    {
        std::lock_guard lk(l.mu);
        l.offers.emplace_back(calling ? calling : "");
    }
    l.push("offer");
    return 0;
}
int32_t onActive(int32_t, int32_t, const char*, const char*, const void*, uintptr_t user) {
    soakLine(user).push("active");
    return 0;
}
int32_t onGone(int32_t, int32_t, const void*, int32_t, uintptr_t user) {
    soakLine(user).push("disconnect");
    return 0;
}
int32_t onComplete(int32_t, int32_t, int32_t, int32_t, uintptr_t user) {
    soakLine(user).push("complete");
    return 0;
}

struct Soak {
    int lines;
    int calls;
};

class SoakTest : public ExchangeFixture, public ::testing::WithParamInterface<Soak> {
protected:
    void TearDown() override {
        stop_ = true;
        for (auto& l : lines_) l->cv.notify_all();
        for (auto& w : workers_) w.join();
        for (auto& l : lines_)
            if (l->handle) ZELO32_CALL(zelo_, ZELO32_RELEASE)(l->handle);
        zelo_.unload();
        ExchangeFixture::TearDown();
    }

    void writeAnnouncement() {
        // 20 ms of A-law: one block per call.
        std::vector<uint8_t> b;
        auto put32 = [&](uint32_t v) {
            for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
        };
        auto put16 = [&](uint16_t v) {
            b.push_back(uint8_t(v));
            b.push_back(uint8_t(v >> 8));
        };
        b.insert(b.end(), {'R', 'I', 'F', 'F'});
        put32(36 + 160);
        b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
        put32(16);
        put16(6), put16(1), put32(8000), put32(8000), put16(1), put16(8);
        b.insert(b.end(), {'d', 'a', 't', 'a'});
        put32(160);
        b.insert(b.end(), 160, 0xD5);
        announcement_ = dir_ + "/a.wav";
        std::ofstream(announcement_, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
    }

    // Answers, plays the announcement, clears; a call that ends first is let go.
    void work(SoakLine& l) {
        const auto wait = 30s;  // generous: a loaded CI machine is slow, a lost call still fails
        while (!stop_) {
            std::string e = l.next(200ms, stop_);
            if (e != "offer") continue;
            // What this call saw, for the failure message: events and return codes in order.
            std::string seen = "offer";
            auto note = [&](const std::string& what) { seen += " " + (what.empty() ? std::string("(none)") : what); };
            const int32_t rc = ZELO32_CALL(zelo_, ZELO32_ACCEPT)(l.handle, 0, 1, nullptr, nullptr, 0, nullptr);
            note(fmt::format("accept={}", rc));
            if (rc != 0 && rc != 10) fail(fmt::format("accept gave {}\n", rc));
            bool gone = false;
            if (rc == 0) {
                e = l.next(wait, stop_);
                note(e);
                if (e == "active") {
                    std::vector<char> names(256, 0);
                    std::strncpy(names.data(), announcement_.c_str(), 255);
                    int32_t count = 1, position = 0;
                    const int32_t played =
                        ZELO32_CALL(zelo_, ZELO32_SENDWAVE2)(l.handle, &count, names.data(), 0, &position);
                    note(fmt::format("sendwave={}", played));
                    if (played == 0) {
                        e = l.next(wait, stop_);
                        note(e);
                    }
                    if (e == "complete" || e == "active") {
                        const int32_t d = ZELO32_CALL(zelo_, ZELO32_DISCONNECT)(l.handle, 0, 0);
                        note(fmt::format("disconnect={}", d));
                        if (d != 0 && d != 10 && d != 7) fail(fmt::format("disconnect gave {}\n", d));
                        e = l.next(wait, stop_);
                        note(e);
                    }
                }
                gone = e == "disconnect";
            }
            while (!gone && !stop_) {
                e = l.next(wait, stop_);
                note(e);
                if (e.empty()) break;
                gone = e == "disconnect";
                // A worker that fell behind read an offer whose call had already ended; its
                // accept then took the next call on this line, which connects here: clear it.
                if (e == "active") {
                    const int32_t d = ZELO32_CALL(zelo_, ZELO32_DISCONNECT)(l.handle, 0, 0);
                    note(fmt::format("disconnect={}", d));
                    if (d != 0 && d != 10 && d != 7) fail(fmt::format("disconnect gave {}\n", d));
                }
            }
            if (!gone && !stop_) fail("a call never ended: " + seen + "\n");
            free_->give();
        }
    }

    LoadedLibrary zelo_;
    std::vector<std::unique_ptr<SoakLine>> lines_;
    std::vector<std::thread> workers_;
    std::atomic<bool> stop_{false};
    std::unique_ptr<FreeLines> free_;
    std::string announcement_;
    void fail(const std::string& what) {
        std::lock_guard lk(failMu_);
        failures_ += what;
    }
    std::mutex failMu_;
    std::string failures_;
};

// Per application and PLCI, a CONNECT_RESP must answer a CONNECT_IND that came after the
// application's last DISCONNECT_RESP for that PLCI.
int lateAnswers(tavrix::sim::SimClient& sim) {
    std::map<uint64_t, json> bySeq;
    for (const char* cmd : {"CONNECT_IND", "CONNECT_RESP", "DISCONNECT_RESP"})
        for (auto& e : sim.Log(0, cmd)) bySeq[e["seq"].get<uint64_t>()] = e;
    std::map<std::pair<int, uint32_t>, bool> open;
    int late = 0;
    for (auto& [seq, e] : bySeq) {
        const auto key = std::make_pair(e["appl"].get<int>(), e["addr"].get<uint32_t>() & 0xFFFF);
        const std::string cmd = e["cmd"];
        if (cmd == "CONNECT_IND") open[key] = true;
        else if (cmd == "DISCONNECT_RESP") open[key] = false;
        else if (!open[key]) ++late;
    }
    return late;
}

TEST_P(SoakTest, EveryCallIsAnsweredByExactlyOneLine) {
    const Soak soak = GetParam();
    startExchange(json::array({{{"preset", "pri"}}}), {{"pacing", "fast"}});
    option("NOALERTTIMEOUT", 1000);
    option("ALERTTIMEOUT", 1000);
    Registry::reset();
    ASSERT_TRUE(zelo_.load()) << dlerror();
    // SOAK_TRACE=<file> keeps the library's trace of a run for a look at a failure.
    if (const char* t = getenv("SOAK_TRACE")) ZELO32_CALL(zelo_, ZELO32_TRACE)(0, 2 | 8, t);
    writeAnnouncement();
    free_ = std::make_unique<FreeLines>(soak.lines);
    for (int i = 0; i < soak.lines; ++i) {
        lines_.push_back(std::make_unique<SoakLine>());
        SoakLine& l = *lines_.back();
        const uintptr_t user = reinterpret_cast<uintptr_t>(&l);
        ASSERT_EQ(ZELO32_CALL(zelo_, ZELO32_REGISTER)(&l.handle, 1, "TAVRIX", "", 0, 0, 0, user), 0);
        ZELO32_CALL(zelo_, ZELO32_ON_ACTIVE)(l.handle, onActive);
        ZELO32_CALL(zelo_, ZELO32_ON_DISCONNECT)(l.handle, onGone);
        ZELO32_CALL(zelo_, ZELO32_ON_COMPLETE)(l.handle, onComplete);
        ASSERT_EQ(ZELO32_CALL(zelo_, ZELO32_ON_CONNECT2)(l.handle, onOffer, 0x4000000F), 0);
    }
    for (auto& l : lines_) workers_.emplace_back([this, &l] { work(*l); });

    std::mt19937 random(15);
    int hungUpEarly = 0;
    for (int i = 0; i < soak.calls; ++i) {
        if (!free_->take(60s)) {
            std::string states;
            for (auto& l : lines_) {
                std::lock_guard lk(l->mu);
                states += fmt::format("line {:x}: {} offers, {} events queued\n", l->handle, l->offers.size(),
                                      l->events.size());
            }
            FAIL() << "no line became free after call " << i << "\n" << states
                   << sim().Request({{"cmd", "calls"}}).dump() << "\n" << sim().Pending().dump();
        }
        const int id = sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", std::to_string(10000 + i)}});
        ASSERT_GE(id, 0) << sim().LastReply().dump();
        const unsigned r = random() % 100;
        if (r < 15) {
            hungUpEarly += sim().Hangup(id, 16);  // while a line claims or answers it
        } else if (r < 30) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            sim().Hangup(id, 16);  // during the answer, the B3 set-up or the announcement
        }
    }
    EXPECT_TRUE(free_->waitAll(soak.lines, 90s));
    stop_ = true;
    for (auto& l : lines_) l->cv.notify_all();
    for (auto& w : workers_) w.join();
    workers_.clear();
    EXPECT_EQ(failures_, "");

    std::map<std::string, int> offered;
    for (auto& l : lines_)
        for (auto& n : l->offers) ++offered[n.size() > 5 ? n.substr(n.size() - 5) : n];  // without prefixes
    EXPECT_EQ(offered.size(), size_t(soak.calls));
    std::string missing;
    for (int i = 0; i < soak.calls && missing.size() < 200; ++i)
        if (!offered.count(std::to_string(10000 + i))) missing += std::to_string(10000 + i) + " ";
    EXPECT_EQ(missing, "");
    int twice = 0;
    for (auto& [number, n] : offered) twice += n != 1;
    EXPECT_EQ(twice, 0) << "calls offered to more than one line";
    EXPECT_EQ(lateAnswers(sim()), 0) << "CONNECT_RESP after the application's DISCONNECT_RESP";
    EXPECT_TRUE(sim().Violations().empty()) << sim().Violations().dump();
    RecordProperty("hung_up_early", hungUpEarly);
}

INSTANTIATE_TEST_SUITE_P(PrimaryRate, SoakTest, ::testing::Values(Soak{8, 2000}, Soak{30, 600}),
                         [](const auto& info) {
                             return fmt::format("{}LinesAnd{}Calls", info.param.lines, info.param.calls);
                         });

}  // namespace
