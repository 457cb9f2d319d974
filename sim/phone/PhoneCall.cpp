/*
 * Turns the words of a telephone command into a plan and plays that plan against the exchange as
 * one call. ParsePhoneCall builds the list of actions; RunPhoneCall hands it to a tCallRun, which
 * offers the call and then polls on the caller's thread until the call ends. Each round first
 * takes in new events, then the amount of audio heard, and then carries out at most one action,
 * because the triggers depend on the answer time and on the last change in audio. Actions run
 * strictly in list order. A recording is refreshed during the call, since it may no longer be
 * obtainable afterwards.
 */
#include "PhoneCall.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace tavrix::sim {

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Tells an optional calling number from the first action, so none of these words can serve as a
// calling number.
bool IsKeyword(const std::string& w) {
  return w == "keys" || w == "hangup" || w == "record" || w == "quiet" || w == "limit";
}

bool Number(const std::string& text, double& value) {
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  // The whole text must be a number: "12s" is refused because strtod stops at the 's'. Negative
  // values and NaN fail the last test.
  return !text.empty() && end && *end == '\0' && value >= 0;
}

// "@silence" or "@SECONDS".
bool Trigger(const std::string& word, PhoneAction& a, std::string& error) {
  if (word == "@silence") {
    a.onSilence = true;
    return true;
  }
  if (word.size() > 1 && word[0] == '@' && Number(word.substr(1), a.at)) return true;
  error = "expected @SECONDS or @silence, not \"" + word + "\"";
  return false;
}

// The events of the call as one line each: its time, its type and what it carries.
std::string Describe(const json& ev) {
  std::string text = ev.value("type", std::string("?"));
  // Keys the event lacks are skipped. Strings are printed without JSON quotes, other values as
  // JSON.
  for (const char* key : {"cause", "by", "digits", "digit", "to"})
    if (ev.contains(key))
      text += std::string(" ") + key + "=" + (ev[key].is_string() ? ev[key].get<std::string>() : ev[key].dump());
  return text;
}

class tCallRun {
 public:
  // Client, plan and stream are held by reference and must outlive the run. Printed times count
  // from this construction.
  tCallRun(SimClient& client, const PhoneCallPlan& plan, std::ostream& out)
      : client_(client), plan_(plan), out_(out), start_(Clock::now()) {}

  bool Run() {
    json offer = {{"ctrl", plan_.ctrl}, {"called", plan_.called}};
    if (!plan_.calling.empty()) offer["calling"] = plan_.calling;
    call_ = client_.Offer(offer);
    if (call_ < 0) {
      Print("offer refused: " + client_.LastReply().dump());
      return false;
    }
    Print("offered call " + std::to_string(call_) + " to " + plan_.called);
    lastAudio_ = Clock::now();
    while (!ended_) {
      Events();
      Audio();
      if (ended_) break;
      // Counted from the start of the run, not from the answer, so it also ends a call nobody
      // answers. The loop still goes on until the disconnected event arrives or the hangup is
      // refused.
      if (Seconds(start_) >= plan_.limitSeconds) {
        Print("limit of " + Format(plan_.limitSeconds) + " s reached");
        HangUp();
      } else if (answered_ && next_ < plan_.actions.size() && Due(plan_.actions[next_])) {
        // One action a round, and later ones wait their turn: with keys at 5 s listed before keys
        // at 3 s, the second goes out about one round after the first.
        if (Fire(plan_.actions[next_])) ++next_;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!plan_.recordPath.empty()) {
      // The exchange forgets a call once it is released: the last copy taken during the call
      // stands when this one comes too late.
      SaveRecording();
      if (recordedBytes_ > 0)
        Print("recorded " + plan_.recordPath + " (" + Format(recordedBytes_ / 8000.0) + " s)");
      else
        Print("nothing recorded in " + plan_.recordPath);
    }
    // Reaching the limit does not by itself make the run fail, as long as the call was answered
    // and no action was left over.
    return answered_ && next_ == plan_.actions.size();
  }

 private:
  static double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }
  static std::string Format(double seconds) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", seconds);
    return buf;
  }
  void Print(const std::string& what) {
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%9.3f ", Seconds(start_));
    out_ << stamp << what << std::endl;
  }

  void Events() {
    // This request does not consume events, so since_ must move forward or each poll would print
    // the old ones again.
    const json r = client_.Request({{"cmd", "events"}, {"since", since_}, {"call", call_}});
    for (const json& ev : r.value("events", json::array())) {
      // The exchange answers with the events after the number it is given.
      since_ = std::max<uint64_t>(since_, ev.value("seq", uint64_t{0}));
      const std::string type = ev.value("type", std::string());
      Print(Describe(ev));
      if (type == "answered" && !answered_) {
        answered_ = true;
        answer_ = Clock::now();
        // Silence is measured from the answer at the earliest, so the ringing time does not count
        // as quiet.
        lastAudio_ = answer_;
      }
      // No break here: the remaining events of the same reply are still printed.
      if (type == "disconnected") ended_ = true;
    }
  }
  // Heard audio only arrives while the other side sends it.
  void Audio() {
    const json r = client_.Request({{"cmd", "captured"}, {"call", call_}});
    const uint64_t bytes = r.value("bytes", uint64_t{0});
    // Only the byte count shows that audio is arriving; a count that stands still is what Due
    // takes for silence.
    if (bytes != heardBytes_) {
      heardBytes_ = bytes;
      lastAudio_ = Clock::now();
      heardSinceAction_ = true;
    }
    // Saves only when there is new audio and at most about every quarter second, because each save
    // writes the recording again.
    if (!plan_.recordPath.empty() && heardBytes_ != recordedBytes_ && Seconds(lastSave_) >= 0.25) SaveRecording();
  }
  void SaveRecording() {
    lastSave_ = Clock::now();
    // The exchange writes the file and runs in another folder, so it needs the absolute path.
    const json r = client_.Captured(call_, FromHere(plan_.recordPath));
    if (r.value("ok", false)) recordedBytes_ = r.value("bytes", recordedBytes_);
  }
  bool Due(const PhoneAction& a) {
    if (!a.onSilence) return Seconds(answer_) >= a.at;
    // Audio must have been heard since the previous action, otherwise two silence actions in a row
    // would fire in the same pause. With quietMs at 600 and the last audio at 4.0 s, the action is
    // due at about 4.6 s.
    if (!heardSinceAction_ || Seconds(lastAudio_) * 1000 < plan_.quietMs) return false;
    // The audio is one byte a sample at 8000 a second, so 12000 bytes print as 1.500.
    Print("silent after " + Format(heardBytes_ / 8000.0) + " s of audio");
    return true;
  }
  // False when the keys are to be pressed again: on silence, while the other side does not
  // listen for them yet (a pause between two announcements before a menu).
  bool Fire(const PhoneAction& a) {
    // Cleared even when the keys are then refused, so a retry waits for fresh audio and the
    // silence after it.
    heardSinceAction_ = false;
    if (a.kind == PhoneAction::Hangup) {
      HangUp();
      return true;
    }
    Print("keys " + a.digits);
    if (client_.Dtmf(call_, a.digits)) return true;
    Print("keys refused: " + client_.LastReply().dump());
    // A refused timed action counts as done. Its time has passed, so returning false would send it
    // again every round.
    if (!a.onSilence) return true;
    Print("keys again at the next silence");
    return false;
  }
  void HangUp() {
    if (!plan_.recordPath.empty()) SaveRecording();
    Print("hangup");
    if (!client_.Hangup(call_)) {
      Print("hangup refused: " + client_.LastReply().dump());
      // After a refusal no disconnected event can be counted on, so the loop is ended here.
      ended_ = true;
    }
  }

  SimClient& client_;
  const PhoneCallPlan& plan_;
  std::ostream& out_;
  const Clock::time_point start_;
  // answer_ has a meaning only once answered_ is true; Run checks that before it calls Due.
  Clock::time_point answer_{}, lastAudio_{}, lastSave_{};
  int call_ = -1;
  uint64_t since_ = 0, heardBytes_ = 0, recordedBytes_ = 0;
  size_t next_ = 0;
  bool answered_ = false, ended_ = false, heardSinceAction_ = false;
};

}  // namespace

std::string FromHere(const std::string& path) {
  // With an error code absolute() reports failure here instead of throwing, and the path is then
  // passed on as given.
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return ec ? path : absolute.string();
}

bool ParsePhoneCall(const std::vector<std::string>& args, PhoneCallPlan& plan, std::string& error) {
  // Starts from the defaults, so nothing of an earlier plan survives in a reused object.
  plan = PhoneCallPlan{};
  if (args.size() < 2) {
    error = "call needs CTRL and CALLED";
    return false;
  }
  plan.ctrl = std::atoi(args[0].c_str());
  plan.called = args[1];
  size_t i = 2;
  if (i < args.size() && !IsKeyword(args[i])) plan.calling = args[i++];
  while (i < args.size()) {
    const std::string& w = args[i++];
    const bool more = i < args.size();
    double n = 0;
    // Keys take two more words, the digits and the trigger, as in "keys 12# @2.5"; the other
    // actions take one.
    if (w == "keys" && i + 1 < args.size()) {
      PhoneAction a;
      a.digits = args[i++];
      if (!Trigger(args[i++], a, error)) return false;
      plan.actions.push_back(a);
    } else if (w == "hangup" && more) {
      PhoneAction a;
      a.kind = PhoneAction::Hangup;
      if (!Trigger(args[i++], a, error)) return false;
      plan.actions.push_back(a);
    } else if (w == "record" && more) {
      plan.recordPath = args[i++];
    } else if (w == "quiet" && more && Number(args[i], n) && n >= 1) {
      // The fraction is dropped, and the test for n >= 1 keeps the result from becoming 0.
      plan.quietMs = static_cast<int>(n);
      ++i;
    } else if (w == "limit" && more && Number(args[i], n) && n > 0) {
      plan.limitSeconds = n;
      ++i;
    } else {
      // A known word whose value is absent or unusable ends up here too, so "limit 0" is reported
      // at "limit".
      error = "cannot read the action at \"" + w + "\"";
      return false;
    }
  }
  return true;
}

bool RunPhoneCall(SimClient& client, const PhoneCallPlan& plan, std::ostream& out) {
  return tCallRun(client, plan, out).Run();
}

}  // namespace tavrix::sim
