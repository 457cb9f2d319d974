// The simulated paging centre: one call, one thread, its own control connection.
#include "tavrix/sim/PagingCentre.h"

#include <cstdio>

namespace tavrix::sim {

namespace {

constexpr char kStx = 2, kEtx = 3, kEot = 4, kAck = 6, kCr = 13, kNak = 21, kEsc = 27, kRefused = 0x19;

std::string ToHex(const std::string& s) {
  // Holds two digits and the terminating NUL. The loop reads bytes as unsigned char because a
  // negative char would widen to ffffff80 and be cut to "ff" instead of "80".
  std::string h;
  char b[3];
  for (unsigned char c : s) {
    std::snprintf(b, sizeof b, "%02x", c);
    h += b;
  }
  return h;
}

std::string FromHex(const std::string& h, bool* ok) {
  std::string s;
  *ok = h.size() % 2 == 0;
  // Stops at the first pair that does not scan; an odd length never enters the loop and gives an
  // empty string. *ok tells a failure from a text that is really empty.
  for (size_t i = 0; *ok && i + 1 < h.size(); i += 2) {
    unsigned v = 0;
    *ok = std::sscanf(h.substr(i, 2).c_str(), "%2x", &v) == 1;
    s += char(v);
  }
  return s;
}

// Keeps empty fields, so n separators give n + 1 fields and an empty string gives one. UcpByte
// relies on this when it counts fields.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out(1);
  for (char c : s) {
    if (c == sep) out.emplace_back();
    else out.back() += c;
  }
  return out;
}

}  // namespace

// Adds the low seven bits of each byte, keeps twelve bits of the sum and writes them as three
// characters counted up from '0'. These are not hex digits: a sum of 0x17B becomes "17;" because
// 11 above '0' is ';'.
std::string TapChecksum(const std::string& stx_to_etx) {
  unsigned sum = 0;
  for (unsigned char c : stx_to_etx) sum += c & 0x7F;
  sum &= 0xFFF;
  return {char('0' + ((sum >> 8) & 15)), char('0' + ((sum >> 4) & 15)), char('0' + (sum & 15))};
}

// The sum modulo 256 as two upper-case hex digits: 0x1A5 gives "A5". Case matters, since UcpByte
// compares the text.
std::string UcpChecksum(const std::string& after_stx) {
  unsigned sum = 0;
  for (unsigned char c : after_stx) sum += c;
  char b[3];
  std::snprintf(b, sizeof b, "%02X", sum & 0xFF);
  return b;
}

PagingCentre::PagingCentre(Options options) : options_(std::move(options)) {}

PagingCentre::~PagingCentre() { Stop(); }

bool PagingCentre::Start(const std::string& control_socket, int call) {
  if (!client_.Connect(control_socket)) {
    error_ = "cannot reach the exchange";
    return false;
  }
  // Set before the thread starts, because Run reads it without the lock.
  call_ = call;
  thread_ = std::thread([this] { Run(); });
  return true;
}

void PagingCentre::Stop() {
  {
    std::lock_guard lk(mu_);
    stop_ = true;
  }
  // Run notices the flag after at most one short wait and any request in progress. The join comes
  // before Close because the thread is still using client_ until then. A second Stop finds nothing
  // to join, so the destructor may follow an explicit one.
  if (thread_.joinable()) thread_.join();
  client_.Close();
}

void PagingCentre::Run() {
  for (;;) {
    {
      std::lock_guard lk(mu_);
      if (stop_) return;
    }
    // Short waits so a stop is noticed; every block is an event of its own.
    auto ev = client_.WaitFor("data", call_, std::chrono::milliseconds(100));
    if (!ev) continue;
    bool ok = false;
    std::string bytes = FromHex((*ev).value("hex", std::string()), &ok);
    std::string reply;
    // Counted before Feed, so a message's block count includes the block that completes it.
    ++block_count_;
    Feed(bytes, reply);
    // All answers produced by one block go out together in a single data_send. A failed send is
    // only noted in error_, and the loop carries on.
    if (!reply.empty()) {
      auto r = client_.Request({{"cmd", "data_send"}, {"call", call_}, {"hex", ToHex(reply)}});
      if (!r.value("ok", false)) {
        std::lock_guard lk(mu_);
        error_ = r.value("error", std::string("data_send failed"));
      }
    }
  }
}

// Works byte by byte with the partial unit kept in pending_, so a message may be spread over
// several blocks and one block may hold several messages.
void PagingCentre::Feed(const std::string& bytes, std::string& reply) {
  for (char c : bytes) (options_.protocol == kTap ? TapByte(c, reply) : UcpByte(c, reply));
}

PagingCentre::Answer PagingCentre::NextAnswer() {
  if (options_.answers.empty()) return kAccept;
  // The last scripted answer repeats: with {kAccept, kRefuse} the first message is accepted and
  // each later one refused.
  size_t i = std::min(answered_++, options_.answers.size() - 1);
  return options_.answers[i];
}

void PagingCentre::TapByte(char c, std::string& reply) {
  // Phases only move forward: prompt, log-on, messages, done. A wrong log-on or a kHangUp answer
  // leads to kDone, where further bytes are ignored.
  switch (phase_) {
    case Phase::kPrompt:
      if (c != kCr) return;
      {
        std::lock_guard lk(mu_);
        ++crs_;
        // With prompt_after_crs at 2, the first carriage return gets no answer and the second
        // brings the prompt.
        if (crs_ < options_.prompt_after_crs) return;
      }
      reply += "ID=";
      phase_ = Phase::kLogOn;
      pending_.clear();
      return;
    case Phase::kLogOn:
      // A carriage return the caller sent again before it saw the prompt is no log-on: that
      // starts with ESC.
      if (pending_.empty() && c != kEsc) return;
      pending_ += c;
      if (c != kCr) return;
      {
        std::lock_guard lk(mu_);
        logon_ = pending_;
      }
      // The comparison is exact and includes the leading ESC and the closing carriage return, both
      // of which are in pending_.
      if (pending_ == std::string(1, kEsc) + "PG1" + options_.password + "\r") {
        reply += std::string{kCr, kAck, kCr} + "\x1b[p\r";
        phase_ = Phase::kMessages;
      } else {
        reply += std::string{kCr, kNak, kCr, kCr, kEot, kCr};
        phase_ = Phase::kDone;
      }
      pending_.clear();
      // Counting starts afresh so that the blocks of the log-on are not charged to the first
      // message.
      block_count_ = 0;
      return;
    case Phase::kMessages: {
      if (pending_.empty() && c != kStx) return;
      pending_ += c;
      // STX recipient CR text CR ETX c c c CR
      size_t etx = pending_.find(kEtx);
      // After ETX come three checksum characters and a carriage return. With ETX at index 10 they
      // fill 11 to 14, so the message is complete at 15 bytes.
      if (etx == std::string::npos || pending_.size() < etx + 5) return;
      Message m;
      m.raw = pending_;
      m.blocks = block_count_;
      std::string head = pending_.substr(0, etx + 1);
      m.checksum_ok = pending_.substr(etx + 1, 3) == TapChecksum(head) && pending_.back() == kCr;
      // Cuts off STX and ETX before splitting. The carriage return ahead of ETX leaves an empty
      // last field, so a recipient and one text give three fields.
      auto fields = Split(head.substr(1, head.size() - 2), kCr);
      if (fields.size() >= 2) {
        m.recipient = fields[0];
        m.text = fields[1];
      }
      pending_.clear();
      block_count_ = 0;
      // A damaged message is rejected without calling NextAnswer, so the scripted answer stays for
      // the repeat. It is still recorded, with checksum_ok false.
      if (!m.checksum_ok) {
        reply += std::string{kCr, kNak, kCr};
      } else {
        switch (NextAnswer()) {
          case kAccept: reply += std::string{kCr, kAck, kCr}; break;
          case kRefuse: reply += std::string{kCr, kRefused, kCr}; break;
          case kHangUp: reply += std::string{kCr, kEsc, kEot, kEot}; phase_ = Phase::kDone; break;
        }
      }
      // The lock covers just the shared list. A waiter can wake before the reply has gone out,
      // since Run sends it after Feed returns.
      std::lock_guard lk(mu_);
      messages_.push_back(m);
      cv_.notify_all();
      return;
    }
    case Phase::kDone:
      return;
  }
}

void PagingCentre::UcpByte(char c, std::string& reply) {
  if (pending_.empty() && c != kStx) return;
  pending_ += c;
  if (c != kEtx) return;
  Message m;
  m.raw = pending_;
  m.blocks = block_count_;
  block_count_ = 0;
  // STX and ETX are two separate bytes here, so pending_ has at least two and the subtraction
  // cannot wrap.
  std::string body = pending_.substr(1, pending_.size() - 2);  // TRN through the checksum
  pending_.clear();
  m.checksum_ok = body.size() > 2 && UcpChecksum(body.substr(0, body.size() - 2)) == body.substr(body.size() - 2);
  auto f = Split(body, '/');
  // TRN LEN O 30, recipient, originator, seven empty fields, the message in hex, checksum.
  bool ok_form = f.size() == 15 && f[2] == "O" && f[3] == "30";
  if (ok_form) {
    m.transaction = std::atoi(f[0].c_str());
    // The length field must equal the number of characters between STX and ETX, checksum included.
    m.length_ok = std::atoi(f[1].c_str()) == int(body.size());
    m.recipient = f[4];
    m.originator = f[5];
    bool hex_ok = false;
    m.text = FromHex(f[13], &hex_ok);
    ok_form = hex_ok;
  }
  // NextAnswer comes last so that a malformed message uses up no scripted answer. Anything but
  // kAccept, kHangUp included, gives the negative reply.
  bool accept = m.checksum_ok && m.length_ok && ok_form && NextAnswer() == kAccept;
  char trn[3];
  // The remainder keeps the number to the two digits the buffer has room for: 123 is answered as
  // 23.
  std::snprintf(trn, sizeof trn, "%02d", m.transaction < 0 ? 0 : m.transaction % 100);
  std::string tail = accept ? "/R/30/A//" + m.recipient + ":000000/" : std::string("/R/30/N/02//");
  char len[6];
  // Transaction number, slash, length field, tail and checksum. The negative tail has 12
  // characters, so 2 + 1 + 5 + 12 + 2 gives "00022".
  std::snprintf(len, sizeof len, "%05zu", 2 + 1 + 5 + tail.size() + 2);
  std::string answer = std::string(trn) + "/" + len + tail;
  reply += kStx + answer + UcpChecksum(answer) + kEtx;
  std::lock_guard lk(mu_);
  messages_.push_back(m);
  cv_.notify_all();
}

std::vector<PagingCentre::Message> PagingCentre::WaitMessages(size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lk(mu_);
  // Messages are never removed, so count means the total since the start, not new arrivals. On
  // timeout the caller gets whatever has come so far.
  cv_.wait_for(lk, timeout, [&] { return messages_.size() >= count; });
  return messages_;
}

int PagingCentre::PromptCarriageReturns() const {
  std::lock_guard lk(mu_);
  return crs_;
}

std::string PagingCentre::LogOn() const {
  std::lock_guard lk(mu_);
  return logon_;
}

std::string PagingCentre::Error() const {
  std::lock_guard lk(mu_);
  return error_;
}

}  // namespace tavrix::sim
