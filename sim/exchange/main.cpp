// tavrix-exchange [--config FILE] [--capi PATH] [--control PATH] [--rcapi PORT] [--set JSON] [--exit-with-parent]
// Simulated ISDN exchange for tests and the demo. Without --config: two BRI and one PRI.
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "../common/SimWire.h"
#include "Exchange.h"

namespace {
// Signal handlers get no context argument, so the exchange is reached through this pointer. It
// stays null until Start has succeeded.
sim::Exchange* g_exchange = nullptr;

constexpr const char* kUsage =
    "Aufruf: tavrix-exchange [--config DATEI] [--capi PFAD] [--control PFAD] [--rcapi PORT] [--set JSON]\n"
    "                        [--exit-with-parent]\n"
    "Simulierte ISDN-Vermittlung f\u00fcr Tests und die Vorf\u00fchrung: Anwendungen erreichen sie \u00fcber\n"
    "libcapisim.so, Tests und tavrix-phone \u00fcber ihren Steuer-Socket, und mit --rcapi ist sie ein\n"
    "Remote-CAPI-Server f\u00fcr das rcapi-Modul von libcapi20. Ohne --config: zwei BRI und ein PRI.\n"
    "  --config DATEI      Controller und Einstellungen als JSON\n"
    "  --capi PFAD         Socket der CAPI-Anwendungen (Vorgabe $TAVRIX_EXCHANGE oder\n"
    "                      /tmp/tavrix-exchange.sock)\n"
    "  --control PFAD      Steuer-Socket (Vorgabe der CAPI-Socket + \".ctl\")\n"
    "  --rcapi PORT        Remote-CAPI-Zugang auf 127.0.0.1:PORT (0 = irgendein freier Port; das\n"
    "                      Objekt \"rcapi\" der Konfiguration kann eine andere Adresse nennen)\n"
    "  --set JSON          Einstellungen \u00fcber denen der Konfiguration\n"
    "  --exit-with-parent  endet, wenn der startende Prozess endet\n"
    "  --help              dieser Text\n"
    "Umgebung: TAVRIX_EXCHANGE (der CAPI-Socket, wenn --capi fehlt).\n";

void OnSignal(int) {
  if (g_exchange) g_exchange->Stop();
}
}  // namespace

// Settings are layered: the configuration file or the defaults first, then --set, then --rcapi,
// whatever their order on the command line. Returns 2 for a bad command line or configuration, 1
// when the exchange cannot start, and 0 otherwise.
int main(int argc, char** argv) {
  std::string config_path, capi = simwire::SocketPath(), control, rcapi_port;
  nlohmann::json settings;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the option's value and moves `i` past it, so the loop does not read the value as an
    // option. Whatever follows is taken, even if it starts with dashes.
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "tavrix-exchange: %s needs a value\n", a.c_str());
        std::fputs(kUsage, stderr);
        std::exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (a == "--config") config_path = next();
    else if (a == "--capi") capi = next();
    else if (a == "--control") control = next();
    else if (a == "--rcapi") rcapi_port = next();
    else if (a == "--set") settings = nlohmann::json::parse(next(), nullptr, false);
    else if (a == "--exit-with-parent") {
      // A test that dies must not leave its exchange behind.
      pid_t parent = getppid();
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      // If the parent died before prctl took effect, no signal would come; a changed parent id
      // reveals that case.
      if (getppid() != parent) return 0;
    }
    else {
      std::fprintf(stderr, "tavrix-exchange: unknown option %s\n", a.c_str());
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // Done after the loop, so that --capi counts wherever it stands: /tmp/a.sock gives
  // /tmp/a.sock.ctl.
  if (control.empty()) control = capi + ".ctl";
  sim::Config cfg;
  try {
    cfg = config_path.empty() ? sim::DefaultConfig() : sim::LoadConfig(config_path);
    // The parse above runs without exceptions and marks bad input as discarded. Without --set the
    // value stays null and is skipped below.
    if (settings.is_discarded()) throw std::runtime_error("--set is not valid JSON");
    if (!settings.is_null()) sim::ApplySettings(cfg.settings, settings);
    if (!rcapi_port.empty()) {
      size_t end = 0;
      unsigned long port = std::stoul(rcapi_port, &end, 10);
      // stoul stops at the first character that is not a digit: "80x" leaves `end` at 2 of 3 and
      // is refused. The throw ends in the same message as stoul's own for text without digits.
      if (end != rcapi_port.size() || port > 65535) throw std::invalid_argument("");
      cfg.rcapi.port = int(port);
    }
  } catch (const std::invalid_argument&) {
    std::fprintf(stderr, "tavrix-exchange: --rcapi needs a port number 0..65535\n");
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tavrix-exchange: %s\n", e.what());
    return 2;
  }
  // One socket per registration: hundreds of applications need more than the usual soft limit.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    // A process may raise its soft limit up to the hard one without privileges. If that fails, the
    // exchange runs on with the old limit.
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }
  sim::Exchange ex(std::move(cfg), capi, control);
  std::string error;
  if (!ex.Start(error)) {
    std::fprintf(stderr, "tavrix-exchange: %s\n", error.c_str());
    return 1;
  }
  // Set before the handlers are installed, so that a signal finds the exchange. Until then SIGTERM
  // and SIGINT keep the action they had at start.
  g_exchange = &ex;
  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  // Writing to a socket whose peer has gone then fails with EPIPE instead of ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  std::printf("tavrix-exchange: CAPI on %s, control on %s\n", capi.c_str(), control.c_str());
  if (ex.RemotePort() >= 0) std::printf("tavrix-exchange: remote CAPI on port %d\n", ex.RemotePort());
  // Output to a pipe is buffered in blocks, so without the flush a waiting reader might not see
  // these lines while Run is working.
  std::fflush(stdout);
  ex.Run();
  return 0;
}
