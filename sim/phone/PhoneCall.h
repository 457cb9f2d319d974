#pragma once
// One call of the command-line telephone driven by timed actions: offered to the exchange,
// then keys pressed and the call hung up at given times after the answer or once the
// announcement heard so far falls silent; every event printed with its time since the call
// began; what the phone heard optionally written to a WAV file.
#include <ostream>
#include <string>
#include <vector>

#include "tavrix/sim/SimClient.h"

namespace tavrix::sim {

struct PhoneAction {
  enum Kind { Keys, Hangup } kind = Keys;
  std::string digits;      // Keys
  bool onSilence = false;  // else `at` seconds after the answer
  double at = 0;
};

struct PhoneCallPlan {
  int ctrl = 1;
  std::string called, calling;
  std::vector<PhoneAction> actions;
  std::string recordPath;  // empty: nothing written
  int quietMs = 600;       // no audio for this long is silence
  double limitSeconds = 120;
};

// A file the exchange is to read or write, named as the caller names it: relative to the
// caller's working folder (the exchange runs in a folder of its own).
std::string FromHere(const std::string& path);

// args: CTRL CALLED [CALLING] [ACTION...] as the "call" command takes them. False with a
// message in error when they do not make a plan.
bool ParsePhoneCall(const std::vector<std::string>& args, PhoneCallPlan& plan, std::string& error);

// Runs the call to its end. True when it was answered and every action ran.
bool RunPhoneCall(SimClient& client, const PhoneCallPlan& plan, std::ostream& out);

}  // namespace tavrix::sim
