/*
 * Stores events under rising sequence numbers and finds the next one that suits a request without
 * scanning them all. Add files each number under several text keys. Take builds the same kind of
 * keys from a request and picks the lowest untaken number among their lists, while Since walks the
 * events and tests them with Matches. Trim must cut the deque and the lists together, because a
 * listed number is turned into a position by subtracting first_seq_.
 */
#include "EventStore.h"

#include <algorithm>

#include "ControlJson.h"

namespace sim {

namespace {

using json = nlohmann::json;

// Index keys: every event is under "*", its type, its call, and its call and type together.
std::string TypeKey(const json& type) { return "t" + DumpControl(type); }
std::string CallKey(const json& call) { return "c" + DumpControl(call); }
std::string CallTypeKey(const json& call, const json& type) {
  // The separator keeps pairs apart: without it, call 1 with type 23 and call 12 with type 3 could
  // give one key.
  return "ct" + DumpControl(call) + "\x1f" + DumpControl(type);
}

}  // namespace

bool EventStore::Matches(const json& ev, const json& req) {
  if (req.contains("type")) {
    const json& t = req["type"];
    const json& type = ev.contains("type") ? ev["type"] : json();
    bool any = false;
    if (t.is_array()) {
      for (auto& x : t) any = any || x == type;
    } else {
      any = t == type;
    }
    if (!any) return false;
  }
  if (req.contains("call") && (!ev.contains("call") || ev["call"] != req["call"])) return false;
  return true;
}

uint64_t EventStore::Add(json ev) {
  uint64_t seq = next_seq_++;
  ev["seq"] = seq;
  std::vector<std::string> keys{"*"};
  if (ev.contains("type")) keys.push_back(TypeKey(ev["type"]));
  if (ev.contains("call")) {
    keys.push_back(CallKey(ev["call"]));
    if (ev.contains("type")) keys.push_back(CallTypeKey(ev["call"], ev["type"]));
  }
  // Numbers are appended in rising order, so each list stays sorted for the binary searches in
  // Trim and Take.
  for (auto& k : keys) index_[k].push_back(seq);
  events_.push_back(std::move(ev));
  if (events_.size() > keep_) Trim();
  return seq;
}

void EventStore::Trim() {
  size_t n = std::min(drop_, events_.size());
  events_.erase(events_.begin(), events_.begin() + std::ptrdiff_t(n));
  first_seq_ += n;
  for (auto it = index_.begin(); it != index_.end();) {
    auto& seqs = it->second;
    seqs.erase(seqs.begin(), std::lower_bound(seqs.begin(), seqs.end(), first_seq_));
    // Lists left empty are erased, so the keys of long-gone calls do not pile up.
    it = seqs.empty() ? index_.erase(it) : std::next(it);
  }
}

std::vector<std::string> EventStore::KeysOf(const json& req) const {
  bool by_call = req.contains("call");
  if (!req.contains("type")) return {by_call ? CallKey(req["call"]) : "*"};
  std::vector<std::string> keys;
  const json& t = req["type"];
  auto add = [&](const json& type) { keys.push_back(by_call ? CallTypeKey(req["call"], type) : TypeKey(type)); };
  if (t.is_array()) {
    for (auto& x : t) add(x);
  } else {
    add(t);
  }
  return keys;
}

const json* EventStore::Take(Reader& reader, const json& req) {
  // Numbers start at 1, so 0 can mean that nothing was found.
  uint64_t best = 0;
  for (const auto& key : KeysOf(req)) {
    auto it = index_.find(key);
    if (it == index_.end()) continue;
    const auto& seqs = it->second;
    uint64_t& from = reader.from[key];
    auto pos = std::lower_bound(seqs.begin(), seqs.end(), std::max(from, first_seq_));
    while (pos != seqs.end() && reader.taken.count(*pos)) ++pos;  // taken by another wait
    // With 3, 8 and 12 listed and the first two taken, the cursor moves to 12; with all taken it
    // moves to next_seq_, past everything stored so far.
    from = pos == seqs.end() ? next_seq_ : *pos;
    if (pos != seqs.end() && (best == 0 || *pos < best)) best = *pos;
  }
  if (best == 0) return nullptr;
  reader.taken.insert(best);
  return &events_[best - first_seq_];
}

json EventStore::Since(uint64_t since, const json& req) const {
  json out = json::array();
  uint64_t start = std::max(since + 1, first_seq_);
  for (uint64_t seq = start; seq < next_seq_; ++seq) {
    const json& ev = events_[seq - first_seq_];
    if (Matches(ev, req)) out.push_back(ev);
  }
  return out;
}

}  // namespace sim
