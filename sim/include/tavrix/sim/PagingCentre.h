// A paging centre on the simulated exchange: answers a data call the system placed with TAP
// (prompt, log-on, blocks with three-character checksums) or UCP (operation 30 frames with
// two-digit checksums), as a paging service would. Its framing and checksums are its own.
//
//   tavrix::sim::PagingCentre centre(options);      // protocol, password, answers
//   centre.Start(ex.ControlSocket(), call);         // its own control connection and thread
//   auto msgs = centre.WaitMessages(1);             // what arrived, checked
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tavrix/sim/SimClient.h"

namespace tavrix::sim {

class PagingCentre {
 public:
  enum Protocol { kTap, kUcp };
  // How the centre answers a message (in turn; the last is repeated).
  enum Answer { kAccept, kRefuse, kHangUp };
  struct Options {
    Protocol protocol = kTap;
    std::string password;           // TAP: the log-on it accepts (others get NAK, then EOT)
    int prompt_after_crs = 1;       // TAP: carriage returns heard before "ID=" goes out
    std::vector<Answer> answers = {kAccept};
  };
  struct Message {
    std::string recipient, originator, text;
    int transaction = -1;  // UCP
    int blocks = 0;        // data blocks it came in
    bool checksum_ok = false;
    bool length_ok = true;  // UCP length field
    std::string raw;        // as received, STX to the end
  };

  explicit PagingCentre(Options options);
  ~PagingCentre();
  PagingCentre(const PagingCentre&) = delete;
  PagingCentre& operator=(const PagingCentre&) = delete;

  bool Start(const std::string& control_socket, int call);
  void Stop();

  // Waits until count messages arrived (or the time-out); returns those seen.
  std::vector<Message> WaitMessages(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // TAP: carriage returns heard before the prompt, and the log-on as received.
  int PromptCarriageReturns() const;
  std::string LogOn() const;
  std::string Error() const;

 private:
  void Run();
  void Feed(const std::string& bytes, std::string& reply);
  void TapByte(char c, std::string& reply);
  void UcpByte(char c, std::string& reply);
  Answer NextAnswer();

  Options options_;
  SimClient client_;
  int call_ = -1;
  std::thread thread_;
  bool stop_ = false;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  // Protocol state (peer thread) and what it found (under mu_).
  enum class Phase { kPrompt, kLogOn, kMessages, kDone } phase_ = Phase::kPrompt;
  std::string pending_;
  int block_count_ = 0;
  size_t answered_ = 0;
  int crs_ = 0;
  std::string logon_;
  std::vector<Message> messages_;
  std::string error_;
};

// Checksums as the two protocols define them.
std::string TapChecksum(const std::string& stx_to_etx);
std::string UcpChecksum(const std::string& after_stx);

}  // namespace tavrix::sim
