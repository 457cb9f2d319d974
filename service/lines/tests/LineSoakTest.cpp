// Thirty lines of one primary-rate controller under a fast stream of calls, the engine on its
// own thread: every call offered leaves one call-log record and is answered once, except the
// calls whose caller gives up while the line still rings.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"

namespace tavrix::service::test {
namespace {

constexpr int kLines = 30;
constexpr int kCalls = 600;
constexpr size_t kInFlight = kLines - 2;  // a line may still be releasing its last call

class LineSoak : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseExchange(1, "pri");
        Setting("controllers", "1");
        Setting("countdown", "1");
        Setting("controller1\\used_bchannels", std::to_string(kLines));
        Setting("protocol\\dir", "calllog");
        fs::create_directories(data_ + "calllog");
        // Answered after a second's ring; one assignment, then the project ends and the line
        // clears the call.
        WriteProject("soak/soak.trx",
                     "voice_version='III/338'\r\nproject 'soak'\r\n\r\n"
                     "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                     "element 2 of assignment_type\r\nname='Merken'\r\nassign Seen = '1'\r\nend\r\n\r\n"
                     "end_project\r\n\r\n");
        Number(1, "100", "soak\\soak.trx", {{"waittime", "1"}, {"stdprotocol", "1"}});
    }
    size_t CallsInExchange() {
        const auto r = Sim().Request({{"cmd", "calls"}});
        return r.contains("calls") ? r["calls"].size() : 0;
    }
    size_t Events(const std::string& type) {
        const auto r = Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", type}});
        return r.contains("events") ? r["events"].size() : 0;
    }
    // The exchange's events of every call that was neither answered nor given up by its caller:
    // what a failure needs to show, as such a call is one in hundreds on a loaded machine.
    std::string Unanswered(const std::set<int>& abandoned) {
        std::set<int> answered;
        const auto r = Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", "answered"}});
        for (const auto& ev : r.value("events", nlohmann::json::array())) answered.insert(ev.value("call", -1));
        std::string out;
        const auto offered = Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", "offered"}});
        for (const auto& ev : offered.value("events", nlohmann::json::array())) {
            const int call = ev.value("call", -1);
            if (answered.count(call) || abandoned.count(call)) continue;
            const auto events = Sim().Request({{"cmd", "events"}, {"since", 0}, {"call", call}});
            out += "call " + std::to_string(call) + ": " + events.dump() + "\n";
            // What each line was offered and answered while the call lasted.
            const auto& list = events.value("events", nlohmann::json::array());
            if (list.empty()) continue;
            const int64_t from = list.front().value("t_ms", int64_t{0}), to = list.back().value("t_ms", int64_t{0});
            for (const char* cmd : {"CONNECT_IND", "CONNECT_RESP"})
                for (const auto& e : Sim().Log(0, cmd)) {
                    const int64_t t = e.value("t_ms", int64_t{-1});
                    if (t < from || t > to) continue;
                    out += fmt::format("  {} appl {} addr {:x} t_ms {} reject {}\n", cmd, e.value("appl", 0),
                                       e.value("addr", 0u), t,
                                       e.contains("fields") ? e["fields"].value("Reject", -1) : -1);
                }
        }
        return out;
    }
    size_t CallLogRecords() {
        size_t n = 0;
        for (const auto& f : fs::directory_iterator(data_ + "calllog")) {
            std::ifstream in(f.path(), std::ios::binary);
            for (std::string l; std::getline(in, l);) n += !l.empty();
        }
        return n;
    }
};

TEST_F(LineSoak, EveryCallLeavesOneCallLogRecordAndOnlyAbandonedOnesGoUnanswered) {
    TTavrixService& e = StartEngineThread();
    auto onEngine = [&](auto fn) {
        decltype(fn()) r{};
        OnEngine([&] { r = fn(); });
        return r;
    };
    ASSERT_TRUE(Eventually([&] { return onEngine([&] { return e.LinesEnabled; }); }));
    ASSERT_EQ(onEngine([&] { return e.Lines.Count(); }), kLines);

    std::mt19937 random(20261214);
    int abandoned = 0;
    std::set<int> abandonedCalls;
    for (int i = 0; i < kCalls; ++i) {
        // A free line for every call: lines that still clear their last call do not count.
        ASSERT_TRUE(Eventually([&] {
            return CallsInExchange() < kInFlight && onEngine([&] {
                       int idle = 0;
                       for (const tLine& line : e.Lines)
                           idle += line.ProjectState() == psIdle && line.LineState() == lsIdle;
                       return idle;
                   }) >= kLines - static_cast<int>(kInFlight);
        }, 60s)) << "call " << i;
        const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "030" + std::to_string(1000 + i)}});
        ASSERT_GE(call, 0) << Sim().LastReply().dump();
        ASSERT_GT(Sim().LastReply()["listeners"].get<int>(), 0) << "call " << i;
        // One caller in ten gives up while the line still rings.
        if (random() % 10 == 0) {
            ASSERT_TRUE(Sim().Hangup(call)) << Sim().LastReply().dump() << " call " << i << "\n"
                                            << Sim().Request({{"cmd", "events"}, {"since", 0}, {"call", call}}).dump();
            ++abandoned;
            abandonedCalls.insert(call);
        }
    }
    ASSERT_TRUE(Eventually([&] { return CallsInExchange() == 0; }, 60s));
    ASSERT_TRUE(Eventually([&] {
        return onEngine([&] {
            for (const tLine& line : e.Lines)
                if (line.ProjectState() != psIdle || line.LineState() != lsIdle) return false;
            return true;
        });
    }));
    // Every call a line took leaves its record, the abandoned ones too; only they go unanswered.
    EXPECT_EQ(Events("offered"), static_cast<size_t>(kCalls));
    EXPECT_EQ(Events("answered"), static_cast<size_t>(kCalls - abandoned)) << abandoned << " abandoned\n"
                                                                      << Unanswered(abandonedCalls);
    // The records are written after their calls, off the engine: the last ones may still come.
    Eventually([&] { return CallLogRecords() >= static_cast<size_t>(kCalls); });
    EXPECT_EQ(CallLogRecords(), static_cast<size_t>(kCalls));
    EXPECT_EQ(onEngine([&] { return e.TotalCalls; }), kCalls);
}

}  // namespace
}  // namespace tavrix::service::test
