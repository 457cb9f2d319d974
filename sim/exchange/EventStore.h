// What the exchange reports to control clients ("offered", "b3_active", ...), in order, with an
// index by call and type so that a waiting client finds its event without reading the others.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace sim {

class EventStore {
 public:
  // What one control connection has taken already: each event is returned once to it.
  struct Reader {
    std::unordered_set<uint64_t> taken;
    std::unordered_map<std::string, uint64_t> from;  // per index list: nothing before is left
  };

  // Keeps at most `keep` events; when more come, the oldest `drop` go.
  explicit EventStore(size_t keep = 200000, size_t drop = 50000) : keep_(keep), drop_(drop) {}

  // Stores the event with the next "seq" (and whatever else it carries); returns that seq.
  uint64_t Add(nlohmann::json ev);
  // The oldest event that matches the request ({type: name or list of names, call}) and that
  // the reader has not taken yet; null if there is none. The event counts as taken.
  const nlohmann::json* Take(Reader& reader, const nlohmann::json& req);
  // Every stored event after `since` that matches (nothing is taken).
  nlohmann::json Since(uint64_t since, const nlohmann::json& req) const;
  size_t size() const { return events_.size(); }
  // Keeps at most `keep` events from now on, dropping a quarter of them when more come.
  void SetLimit(size_t keep) {
    keep_ = std::max<size_t>(keep, 1);
    drop_ = std::max<size_t>(keep_ / 4, 1);
    while (events_.size() > keep_) Trim();
  }

  static bool Matches(const nlohmann::json& ev, const nlohmann::json& req);

 private:
  std::vector<std::string> KeysOf(const nlohmann::json& req) const;
  void Trim();

  size_t keep_, drop_;
  std::deque<nlohmann::json> events_;
  uint64_t first_seq_ = 1;  // seq of events_.front()
  uint64_t next_seq_ = 1;
  std::unordered_map<std::string, std::vector<uint64_t>> index_;  // key -> seqs, ascending
};

}  // namespace sim
