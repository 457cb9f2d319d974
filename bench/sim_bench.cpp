// Wait latency of the simulated exchange against the number of stored events.
//
// EventIndex: EventStore::Take for the newest call's event among N stored ones.
// EventScan: the same answer found by reading every stored event, the way "wait" worked before
//   the index (the reference: it grows with N).
// ControlWait: a whole call offer and "wait" for its end over the control socket of a running
//   tavrix-exchange that has already reported N events.
#include <benchmark/benchmark.h>

#include <set>
#include <vector>

#include "EventStore.h"
#include "tavrix/sim/SimClient.h"

namespace {

using nlohmann::json;

const char* const kTypes[] = {"offered", "ringing", "connected", "b3_active", "dtmf_sent", "play_done", "disconnected"};

json Event(int call, const char* type) { return {{"type", type}, {"call", call}, {"t_ms", 0}}; }

void Fill(sim::EventStore& store, std::vector<json>* plain, int n) {
  for (int i = 0; i < n; ++i) {
    json ev = Event(i / 7, kTypes[i % 7]);
    if (plain) {
      ev["seq"] = plain->size() + 1;
      plain->push_back(ev);
    } else {
      store.Add(ev);
    }
  }
}

void EventIndex(benchmark::State& state) {
  sim::EventStore store(10'000'000, 1);
  Fill(store, nullptr, int(state.range(0)));
  sim::EventStore::Reader reader;
  int call = 1'000'000;
  for (auto _ : state) {
    store.Add(Event(++call, "disconnected"));
    benchmark::DoNotOptimize(store.Take(reader, {{"type", "disconnected"}, {"call", call}}));
  }
}

void EventScan(benchmark::State& state) {
  sim::EventStore unused;
  std::vector<json> events;
  Fill(unused, &events, int(state.range(0)));
  std::set<uint64_t> consumed;
  int call = 1'000'000;
  for (auto _ : state) {
    json ev = Event(++call, "disconnected");
    ev["seq"] = events.size() + 1;
    events.push_back(std::move(ev));
    json req = {{"type", "disconnected"}, {"call", call}};
    for (auto& e : events) {
      uint64_t seq = e["seq"].get<uint64_t>();
      if (consumed.count(seq) || !sim::EventStore::Matches(e, req)) continue;
      consumed.insert(seq);
      break;
    }
  }
}

void ControlWait(benchmark::State& state) {
  tavrix::sim::ExchangeProcess ex;
  if (!ex.Start()) {
    state.SkipWithError(ex.Error().c_str());
    return;
  }
  auto& sim = ex.Client();
  // Nobody listens: each offer is reported as offered and disconnected.
  for (int64_t i = 0; i < state.range(0) / 2; ++i) sim.Offer({{"ctrl", 3}, {"called", "300"}});
  for (auto _ : state) {
    int call = sim.Offer({{"ctrl", 3}, {"called", "300"}});
    if (!sim.WaitFor("disconnected", call)) {
      state.SkipWithError("no disconnected event");
      break;
    }
  }
}

}  // namespace

BENCHMARK(EventIndex)->Arg(1000)->Arg(10'000)->Arg(100'000);
BENCHMARK(EventScan)->Arg(1000)->Arg(10'000)->Arg(100'000);
BENCHMARK(ControlWait)->Arg(0)->Arg(8000)->Arg(32'000)->Unit(benchmark::kMicrosecond);
