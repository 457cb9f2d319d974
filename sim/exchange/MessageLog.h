// The exchange's log of CAPI messages and its own notes ("register", "violation", ...): a ring
// of the most recent entries for the control socket's "log" queries, kept as the raw message
// bytes and decoded only when asked, and, when a file is named, every entry streamed to it as
// one JSON line. Violations are also kept apart, so that a long run still reports them all.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include <nlohmann/json.hpp>

#include "CapiCodec.h"

namespace sim {

class MessageLog {
 public:
  static constexpr size_t kDefaultCapacity = 500000;
  static constexpr size_t kViolationsKept = 10000;

  MessageLog() = default;
  ~MessageLog();
  MessageLog(const MessageLog&) = delete;
  MessageLog& operator=(const MessageLog&) = delete;

  // A note that is already JSON (it carries its "seq").
  void Add(nlohmann::json entry);
  // A message in ("in") or out ("out"), decoded when it is read.
  void AddMessage(uint64_t seq, int64_t t_ms, const char* dir, uint16_t appl, const Bytes& raw, size_t data_len);
  // Entries after `since`, those whose command begins with `only` (when given) and of `appl`
  // (when not null), oldest first.
  nlohmann::json Query(uint64_t since, const std::string& only, const nlohmann::json& appl) const;

  // Fewer entries than held drop the oldest at once; at least 1.
  void SetCapacity(size_t entries);
  size_t Capacity() const { return capacity_; }
  size_t Size() const { return ring_.size(); }
  // Streams every entry from now on to the file (appended); "" stops. False when it cannot
  // be opened (the log goes on in memory only).
  bool StreamTo(const std::string& path, std::string& error);

 private:
  struct Entry {
    uint64_t seq = 0;
    int64_t t_ms = 0;
    const char* dir = nullptr;  // a message's direction; null: `note` holds the whole entry
    uint16_t appl = 0;
    uint32_t data_len = 0;
    Bytes raw;
    nlohmann::json note;
  };
  static nlohmann::json Render(const Entry& e);
  static std::string CommandOf(const Entry& e);
  void Push(Entry e);
  void Trim();

  std::deque<Entry> ring_;
  std::deque<nlohmann::json> violations_;  // those that left the ring stay here
  size_t capacity_ = kDefaultCapacity;
  std::FILE* file_ = nullptr;
};

}  // namespace sim
