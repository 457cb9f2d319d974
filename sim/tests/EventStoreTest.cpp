// The exchange's event index: a "wait" gets the oldest matching event not yet taken by its
// connection, exactly as a scan of every event would, while events come and old ones go.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ControlJson.h"
#include "EventStore.h"

namespace sim {
namespace {

using nlohmann::json;

// The reference: every stored event read in order.
struct Scan {
  std::vector<json> events;
  std::set<uint64_t> taken;
  // Returns the oldest stored event that matches and has not been taken, and marks it by its
  // sequence number. Numbers are used because positions shift when old events are erased.
  std::optional<json> Take(const json& req) {
    for (auto& ev : events)
      if (!taken.count(ev["seq"]) && EventStore::Matches(ev, req)) {
        taken.insert(ev["seq"].get<uint64_t>());
        return ev;
      }
    return std::nullopt;
  }
};

TEST(EventStore, TakesWhatAFullScanWouldTakeWhileOldEventsAreDropped) {
  // A small limit makes the store drop events many times in 4000 rounds: past 300 events the
  // oldest 100 go, which the reference list repeats below.
  EventStore store(300, 100);
  Scan scan;
  EventStore::Reader reader;
  // The fixed seed makes a failing round reproducible.
  std::mt19937 rng(7);
  const char* types[] = {"offered", "connected", "disconnected", "violation"};
  auto pick = [&](int n) { return int(rng() % unsigned(n)); };
  for (int round = 0; round < 4000; ++round) {
    json ev = {{"type", types[pick(4)]}};
    // About one event in five has no call, so a request for a call must pass over it while a
    // request by type can still find it.
    if (pick(5) != 0) ev["call"] = pick(20);
    uint64_t seq = store.Add(ev);
    // The store assigns the number, so the reference copy needs it for the comparison and for its
    // taken set.
    ev["seq"] = seq;
    scan.events.push_back(ev);
    // The 301st event leaves 201. The reference has to drop events at the same moment as the
    // store, or the two would disagree about which is the oldest.
    if (scan.events.size() > 300) scan.events.erase(scan.events.begin(), scan.events.begin() + 100);
    json req = json::object();
    // Four request shapes: one type, a list of two types that may be equal, a call, and type with
    // call.
    switch (pick(4)) {
      case 0: req["type"] = types[pick(4)]; break;
      case 1: req["type"] = json::array({types[pick(4)], types[pick(4)]}); break;
      case 2: req["call"] = pick(20); break;
      default: req = {{"type", types[pick(4)]}, {"call", pick(20)}};
    }
    const json* got = store.Take(reader, req);
    auto want = scan.Take(req);
    // Presence is compared before content, because a null result must not be dereferenced.
    ASSERT_EQ(got != nullptr, want.has_value()) << "round " << round << " " << req.dump();
    if (got) {
      ASSERT_EQ(*got, *want) << "round " << round << " " << req.dump();
    }
  }
}

TEST(EventStore, EachConnectionTakesAnEventOnce) {
  EventStore store;
  store.Add({{"type", "offered"}, {"call", 1}});
  EventStore::Reader a, b;
  ASSERT_NE(store.Take(a, {{"type", "offered"}}), nullptr);
  // The event was taken through its type, and asking by call must not bring it back for the same
  // reader.
  EXPECT_EQ(store.Take(a, {{"call", 1}}), nullptr);
  EXPECT_NE(store.Take(b, {{"call", 1}}), nullptr);
  // Since only lists events, so it still finds the one that both readers have taken.
  EXPECT_EQ(store.Since(0, {{"type", "offered"}}).size(), 1u);
  EXPECT_EQ(store.Take(a, {{"type", json::array()}}), nullptr);
}

TEST(ControlJson, LinesAreBoundedAndAnswersAlwaysUtf8) {
  json out;
  std::string error;
  // The depth limit is inclusive: exactly kMaxControlDepth levels pass and one more is refused.
  EXPECT_TRUE(ParseControlLine(std::string(kMaxControlDepth, '[') + std::string(kMaxControlDepth, ']'), out, error));
  EXPECT_FALSE(ParseControlLine(std::string(kMaxControlDepth + 1, '[') + std::string(kMaxControlDepth + 1, ']'), out, error));
  EXPECT_NE(error.find("nested deeper"), std::string::npos);
  EXPECT_TRUE(ParseControlLine(R"({"s":"[[[[\"[[["})", out, error)) << "brackets in strings do not count";
  EXPECT_FALSE(ParseControlLine("{\"a\":\"\xff\"}", out, error));
  // Parsing throws on invalid UTF-8, so this fails if the error text for the bad line carried its
  // raw byte into the answer.
  EXPECT_NO_THROW(EXPECT_TRUE(json::parse(DumpControl({{"error", error}})).is_object()));

  struct Case {
    std::string bytes, text;
  };
  // The literal "\xa4" "b" is split because b would otherwise be read as another hex digit. The
  // last case gives its length, as the zero byte would end the string early.
  const Case cases[] = {
      {"plain", "plain"},
      {"\xe4", "\u00e4"},                            // Latin-1 byte
      {"a\xc3\xa4" "b", "a\u00e4b"},                 // already UTF-8: kept
      {"\xed\xa0\x80", "\u00ed\u00a0\u0080"},       // a surrogate is not UTF-8
      {"\xc3", "\u00c3"},                            // cut short
      {std::string("\x00\xff", 2), std::string("\x00", 1) + "\u00ff"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8Text(c.bytes), c.text);
    // The same conversion has to happen to strings inside a reply, and parsing the dumped text
    // again shows it.
    EXPECT_EQ(json::parse(DumpControl({{"n", c.bytes}}))["n"], c.text);
  }
}

TEST(ControlJson, NumbersOutsideTheirRangeAreRefusedByName) {
  struct Case {
    json value;
    bool ok;
  };
  // Both ends of the range are allowed and their outer neighbours are not. A fraction, a string
  // and null are refused instead of converted, and UINT64_MAX is there because it would turn into
  // -1 as a signed number.
  const Case cases[] = {{5, true},   {0, true},        {600000, true}, {-1, false}, {600001, false},
                        {1e300, false}, {2.5, false}, {"5", false},   {nullptr, false}, {UINT64_MAX, false}};
  for (const auto& c : cases) {
    json req = {{"ms", c.value}};
    if (c.ok) {
      EXPECT_EQ(IntArg(req, "ms", 1, 0, 600000), c.value.get<int64_t>());
    } else {
      EXPECT_THROW(IntArg(req, "ms", 1, 0, 600000), std::runtime_error) << c.value.dump();
    }
  }
  // A missing key gives the default as it stands, without a range check: 7 is returned although
  // the range is 0 to 1.
  EXPECT_EQ(IntArg(json::object(), "ms", 7, 0, 1), 7);
  EXPECT_THROW(HexBytes("0g"), std::runtime_error);
  EXPECT_EQ(HexBytes("00fF"), (std::vector<uint8_t>{0, 0xFF}));
}

}  // namespace
}  // namespace sim

namespace sim {
namespace {

TEST(EventStore, ALowerLimitKeepsTheNewestEvents) {
  EventStore store;
  for (int i = 0; i < 300; ++i) store.Add({{"type", "offered"}, {"call", i}});
  // Lowering the limit has to trim what is already stored, not only what is added later; the size
  // is checked before another event comes.
  store.SetLimit(100);
  EXPECT_LE(store.size(), 100u);
  const nlohmann::json kept = store.Since(0, nlohmann::json::object());
  ASSERT_FALSE(kept.empty());
  // The newest event must survive the trimming, so the events dropped are the old ones.
  EXPECT_EQ(kept.back()["call"], 299);
  for (int i = 300; i < 1000; ++i) store.Add({{"type", "offered"}, {"call", i}});
  EXPECT_LE(store.size(), 100u);
  EventStore::Reader reader;
  const nlohmann::json* ev = store.Take(reader, {{"call", 999}});
  ASSERT_NE(ev, nullptr);
  // Event 5 was dropped long ago, so even a reader that has never taken it gets nothing.
  EXPECT_EQ(store.Take(reader, {{"call", 5}}), nullptr);
}

}  // namespace
}  // namespace sim
