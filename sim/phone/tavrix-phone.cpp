// tavrix-phone: command-line softphone on the exchange's control socket.
//
//   tavrix-phone [--control PATH] COMMAND [ARGS...]
//   tavrix-phone [--control PATH]            (reads commands line by line from stdin)
//
// Commands: dial CTRL CALLED [CALLING] | answer CALL | hangup CALL [CAUSE] | keys CALL DIGITS
// | tones CALL DIGITS (in band) | play CALL FILE.wav | record CALL FILE.wav | wait TYPE [CALL]
// [TIMEOUT_MS] | calls | log | json {...} (any control request as it stands)
// | call CTRL CALLED [CALLING] [ACTION...]: one whole call driven by timed actions (PhoneCall.h).
// The control socket: --control, else $TAVRIX_EXCHANGE_CONTROL, else $TAVRIX_EXCHANGE + ".ctl".
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "PhoneCall.h"
#include "tavrix/sim/SimClient.h"

using nlohmann::json;

namespace {

// Runs one command from the argument list, or one per line from standard input, against an
// exchange's control socket. main strips the options, chooses the socket path, connects a single
// client and passes the words of a command to RunOne. RunOne either plays out a whole timed call
// through ParsePhoneCall and RunPhoneCall, or has ToRequest build one JSON request and prints the
// reply as one line. The result becomes the exit status: 0 for success, 1 for a refusal, a failed
// call or no connection, 2 for a command that was not understood. Commands read from standard
// input share the connection.
constexpr const char* kUsage =
    "Aufruf: tavrix-phone [--control PFAD] [BEFEHL [ARGUMENTE...]]\n"
    "Telefon der simulierten Vermittlung f\u00fcr die Befehlszeile: jeder Befehl wird eine Anfrage an den\n"
    "Steuer-Socket der Vermittlung, deren Antwort als JSON ausgegeben wird. Ohne Befehl werden die\n"
    "Befehle zeilenweise von der Standardeingabe gelesen (\"quit\" endet).\n"
    "Befehle: dial CTRL CALLED [CALLING] | answer CALL | hangup CALL [CAUSE] | keys CALL DIGITS\n"
    "         | tones CALL DIGITS (im Band) | play CALL FILE.wav | record CALL FILE.wav\n"
    "         | wait TYPE [CALL] [TIMEOUT_MS] | calls | log | json REQUEST\n"
    "         | call CTRL CALLED [CALLING] [ACTION...]   (ein ganzer Anruf, siehe unten)\n"
    "Optionen: --control PFAD  der Steuer-Socket\n"
    "          --help          dieser Text\n"
    "Umgebung: TAVRIX_EXCHANGE_CONTROL (der Steuer-Socket), sonst TAVRIX_EXCHANGE + \".ctl\",\n"
    "sonst /tmp/tavrix-exchange.sock.ctl.\n"
    "\n"
    "call: bietet einen Anruf an, f\u00fchrt dann seine Aktionen der Reihe nach aus und gibt jedes Ereignis\n"
    "mit den Sekunden seit Beginn des Anrufs aus; er endet, wenn eine der Seiten auflegt (Ende 0, wenn\n"
    "der Anruf angenommen wurde und jede Aktion lief, sonst 1). Aktionen:\n"
    "  keys DIGITS @SECONDS   dr\u00fcckt die Tasten SECONDS Sekunden nach der Annahme\n"
    "  keys DIGITS @silence   dr\u00fcckt die Tasten, sobald die bis dahin geh\u00f6rte Ansage verstummt;\n"
    "                         abgewiesen (noch wartet niemand auf Tasten): erneut bei der n\u00e4chsten Stille\n"
    "  hangup @SECONDS        legt SECONDS Sekunden nach der Annahme auf\n"
    "  hangup @silence        legt auf, sobald die Ansage verstummt\n"
    "  record FILE.wav        schreibt bei Anrufende, was das Telefon geh\u00f6rt hat, nach FILE.wav\n"
    "  quiet MS               was als still gilt: MS Millisekunden ohne Ton (Vorgabe 600)\n"
    "  limit SECONDS          legt nach insgesamt SECONDS Sekunden auf (Vorgabe 120)\n"
    "Die Stille wird an dem Ton gemessen, den die Vermittlung liefert; in ihrem vorgegebenen Takt kommt\n"
    "eine Ansage sofort ganz an, daher zuerst den Echtzeit-Takt setzen, um einen Anruf wie ein Anrufer\n"
    "zu h\u00f6ren.\n"
    "Beispiel, gegen das Projekt der Vorf\u00fchrung auf Nummer 100, das scripts/demo.sh --keep laufen l\u00e4sst\n"
    "(zuerst die dabei geschriebene build/demo.env mit source einlesen): 1 dr\u00fccken, sobald das Men\u00fc zu\n"
    "h\u00f6ren war, die Nachricht mit '#' beenden; quiet 1500 ist l\u00e4nger als die Pause, die der Dienst\n"
    "zwischen einem Element und dem n\u00e4chsten macht:\n"
    "  tavrix-phone json '{\"cmd\":\"set\",\"pacing\":\"realtime\"}'\n"
    "  tavrix-phone call 1 100 0301234 quiet 1500 keys 1 @silence keys '#' @silence record heard.wav\n";

// Writes to stderr so that stdout carries only replies and events, which a script may parse. The 2
// keeps a mistyped command apart from one the exchange refused, which gives 1.
int Usage() {
  std::fputs(kUsage, stderr);
  return 2;
}

// Turns one command into a control request; null when the command is not understood.
json ToRequest(const std::vector<std::string>& a) {
  // A missing argument takes the default. One that is present is read with base 0, so "0x10" gives
  // 16 and "010" gives 8, and a word that does not start with a number gives 0.
  auto num = [&](size_t i, long def) { return i < a.size() ? std::strtol(a[i].c_str(), nullptr, 0) : def; };
  if (a.empty()) return nullptr;
  const std::string& c = a[0];
  // Each branch checks the number of words before it indexes them; a known command with too few
  // falls through to the null at the end, just like an unknown one.
  if (c == "dial" && a.size() >= 3) {
    // The called number stays a string, so leading zeros and characters such as '*' survive; only
    // the controller becomes a number.
    json r = {{"cmd", "offer"}, {"ctrl", num(1, 1)}, {"called", a[2]}};
    if (a.size() >= 4) r["calling"] = a[3];
    return r;
  }
  if (c == "answer" && a.size() >= 2) return {{"cmd", "answer"}, {"call", num(1, 0)}};
  // Without a second argument the cause is 16: "hangup 3" sends call 3, cause 16.
  if (c == "hangup" && a.size() >= 2) return {{"cmd", "hangup"}, {"call", num(1, 0)}, {"cause", num(2, 16)}};
  if (c == "keys" && a.size() >= 3) return {{"cmd", "dtmf"}, {"call", num(1, 0)}, {"digits", a[2]}};
  if (c == "tones" && a.size() >= 3) return {{"cmd", "dtmf"}, {"call", num(1, 0)}, {"digits", a[2]}, {"mode", "inband"}};
  // Only the path travels in the request and the exchange opens the file itself, so the name typed
  // here goes through FromHere first.
  if (c == "play" && a.size() >= 3) return {{"cmd", "play"}, {"call", num(1, 0)}, {"kind", "wave"}, {"path", tavrix::sim::FromHere(a[2])}};
  if (c == "record" && a.size() >= 3) return {{"cmd", "captured"}, {"call", num(1, 0)}, {"path", tavrix::sim::FromHere(a[2])}};
  if (c == "wait" && a.size() >= 2) {
    // The timeout is the third argument, so it can only be given together with a call: "wait
    // offered 3 500" waits 500 ms for call 3, while "wait offered 500" waits 10000 ms for call
    // 500.
    json r = {{"cmd", "wait"}, {"type", a[1]}, {"timeout_ms", num(3, 10000)}};
    // The key is left out when no call was named, because sending 0 would ask for call 0 instead
    // of leaving the call open.
    if (a.size() >= 3) r["call"] = num(2, 0);
    return r;
  }
  if (c == "calls") return {{"cmd", "calls"}};
  if (c == "log") return {{"cmd", "log"}};
  if (c == "json" && a.size() >= 2) {
    std::string rest;
    // The words are joined again with single spaces, since the shell or the line reader has split
    // the JSON at its blanks. A run of blanks inside a JSON string therefore shrinks to one.
    for (size_t i = 1; i < a.size(); ++i) rest += (i > 1 ? " " : "") + a[i];
    // With exceptions off, bad JSON yields a discarded value, which is not null by itself; turning
    // it into null lets RunOne test for one thing only.
    json r = json::parse(rest, nullptr, false);
    return r.is_discarded() ? json(nullptr) : r;
  }
  return nullptr;
}

int RunOne(tavrix::sim::SimClient& client, const std::vector<std::string>& args) {
  if (!args.empty() && args[0] == "call") {
    tavrix::sim::PhoneCallPlan plan;
    std::string error;
    // The word "call" is dropped, so the parser sees the controller first. A plan that does not
    // parse never reaches the exchange.
    if (!tavrix::sim::ParsePhoneCall(std::vector<std::string>(args.begin() + 1, args.end()), plan, error)) {
      std::fprintf(stderr, "tavrix-phone: %s\n", error.c_str());
      return Usage();
    }
    return tavrix::sim::RunPhoneCall(client, plan, std::cout) ? 0 : 1;
  }
  json req = ToRequest(args);
  if (req.is_null()) return Usage();
  json reply = client.Request(req);
  // std::endl flushes, so a program that feeds commands through a pipe can read each reply before
  // it sends the next.
  std::cout << reply.dump() << std::endl;
  // A reply without an "ok" field counts as a failure.
  return reply.value("ok", false) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string control;
  // The option is recognised only as the first word and only with a path after it; both words are
  // then removed so that the command starts at index 0.
  if (args.size() >= 2 && args[0] == "--control") {
    control = args[1];
    args.erase(args.begin(), args.begin() + 2);
  }
  // An option it does not know (or --control without its path) is a usage error before any
  // connection is tried.
  if (!args.empty() && args[0].size() > 1 && args[0][0] == '-') {
    std::fprintf(stderr, "tavrix-phone: unknown option %s\n", args[0].c_str());
    return Usage();
  }
  // An empty path after --control counts as none given. With TAVRIX_EXCHANGE set to /run/x and no
  // control variable, the result is /run/x.ctl.
  if (control.empty()) {
    if (const char* c = std::getenv("TAVRIX_EXCHANGE_CONTROL")) control = c;
    else if (const char* e = std::getenv("TAVRIX_EXCHANGE")) control = std::string(e) + ".ctl";
    else control = "/tmp/tavrix-exchange.sock.ctl";
  }
  tavrix::sim::SimClient client;
  if (!client.Connect(control, std::chrono::seconds(2))) {
    std::fprintf(stderr, "tavrix-phone: cannot reach the exchange at %s\n", control.c_str());
    return 1;
  }
  if (!args.empty()) return RunOne(client, args);
  std::string line;
  // Holds the status of the latest command, so the program's own status is that of the last one
  // run, or 0 if there was none.
  int rc = 0;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::vector<std::string> words;
    // Words are split at white space only; quotes have no special meaning here and stay part of
    // the word.
    for (std::string w; in >> w;) words.push_back(w);
    // The empty test has to come first, as words[0] does not exist on a blank line. Only the first
    // word is tested for '#', so "keys 1 #" is still a command.
    if (words.empty() || words[0][0] == '#') continue;
    if (words[0] == "quit") break;
    rc = RunOne(client, words);
  }
  return rc;
}
