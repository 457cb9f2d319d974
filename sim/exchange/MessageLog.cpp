/*
 * Holds log entries in a bounded ring and turns them into JSON when they are read or streamed.
 * Notes and raw messages both pass through Push, which writes the rendered line to the open file
 * before it stores the entry and lets Trim discard from the front. Query reads the violations that
 * have left the ring and then the ring itself. Nothing here locks, so calls must not overlap.
 */
#include "MessageLog.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace sim {

using json = nlohmann::json;

MessageLog::~MessageLog() {
  if (file_) std::fclose(file_);
}

json MessageLog::Render(const Entry& e) {
  if (!e.dir) return e.note;
  json j = {{"seq", e.seq}, {"t_ms", e.t_ms}, {"dir", e.dir}, {"appl", e.appl}};
  Message m;
  if (Parse(e.raw, m) == ParseError::kNone) {
    j["cmd"] = m.Name();
    j["msgnum"] = m.msgnum;
    j["addr"] = m.addr;
    j["fields"] = m.ToJson();
  } else {
    // Bytes 4 and 5 hold command and subcommand, so a message that does not parse still gets a
    // name once it has six bytes.
    j["cmd"] = e.raw.size() > 5 ? CommandName(e.raw[4], e.raw[5]) : "?";
    j["raw"] = Hex(e.raw);
    j["malformed"] = true;
  }
  if (e.data_len) j["data_len"] = e.data_len;
  return j;
}

std::string MessageLog::CommandOf(const Entry& e) {
  if (!e.dir) return e.note.value("cmd", std::string());
  Message m;
  if (Parse(e.raw, m) == ParseError::kNone) return m.Name();
  return e.raw.size() > 5 ? CommandName(e.raw[4], e.raw[5]) : "?";
}

void MessageLog::Push(Entry e) {
  if (file_) {
    const std::string line = Render(e).dump() + "\n";
    std::fwrite(line.data(), 1, line.size(), file_);
  }
  ring_.push_back(std::move(e));
  Trim();
}

void MessageLog::Trim() {
  while (ring_.size() > capacity_) {
    Entry& old = ring_.front();
    // The entry is popped right after this, so its note can be moved out instead of copied.
    if (!old.dir && old.note.value("dir", std::string()) == "violation") {
      violations_.push_back(std::move(old.note));
      if (violations_.size() > kViolationsKept) violations_.pop_front();
    }
    ring_.pop_front();
  }
}

void MessageLog::Add(json entry) {
  Entry e;
  // Read before the move below empties `entry`; value() throws unless the entry is a JSON object.
  e.seq = entry.value("seq", uint64_t(0));
  e.note = std::move(entry);
  Push(std::move(e));
}

void MessageLog::AddMessage(uint64_t seq, int64_t t_ms, const char* dir, uint16_t appl, const Bytes& raw,
                            size_t data_len) {
  Entry e;
  e.seq = seq;
  e.t_ms = t_ms;
  e.dir = dir;
  e.appl = appl;
  e.data_len = uint32_t(data_len);
  // A full ring drops its oldest entry with this one: a message's buffer serves again.
  if (!ring_.empty() && ring_.size() >= capacity_ && ring_.front().dir) e.raw = std::move(ring_.front().raw);
  e.raw.assign(raw.begin(), raw.end());
  Push(std::move(e));
}

json MessageLog::Query(uint64_t since, const std::string& only, const json& appl) const {
  json out = json::array();
  auto wanted = [&](uint64_t seq, uint16_t entry_appl, const json& note, const Entry* e) {
    if (seq <= since) return false;
    // A note without "appl" yields null here and so never matches a given id.
    if (!appl.is_null() && (e ? json(entry_appl) : note.value("appl", json())) != appl) return false;
    if (!only.empty()) {
      std::string cmd = e ? CommandOf(*e) : note.value("cmd", std::string());
      // Searching backwards from position 0 can only match at the start: "AB" accepts "ABC" but
      // not "CAB".
      if (cmd.rfind(only, 0) != 0) return false;
    }
    return true;
  };
  for (auto& v : violations_)
    if (wanted(v.value("seq", uint64_t(0)), 0, v, nullptr)) out.push_back(v);
  for (auto& e : ring_) {
    bool ok = e.dir ? wanted(e.seq, e.appl, e.note, &e) : wanted(e.seq, 0, e.note, nullptr);
    if (ok) out.push_back(Render(e));
  }
  return out;
}

void MessageLog::SetCapacity(size_t entries) {
  // With a capacity of 0, Trim would discard each entry as soon as Push stored it.
  capacity_ = std::max<size_t>(entries, 1);
  Trim();
}

bool MessageLog::StreamTo(const std::string& path, std::string& error) {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  if (path.empty()) return true;
  file_ = std::fopen(path.c_str(), "a");
  if (!file_) {
    error = "cannot open the log file " + path + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace sim
