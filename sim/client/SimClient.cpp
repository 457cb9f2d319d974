/*
 * Runs a simulated exchange as a child process and controls it with JSON lines over a Unix stream
 * socket. Starting makes a private temporary folder, spawns the binary with its socket paths
 * inside that folder and retries the control connection until the child accepts or ends. The
 * command methods then build an object with a "cmd" key and pass it through one blocking request
 * and reply exchange, where a lost connection comes back as an ordinary reply with "ok" false.
 * Restarting reuses the folder, paths and stored configuration; stopping reaps the child and only
 * then deletes the folder.
 */
#include "tavrix/sim/SimClient.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "ChildFault.h"

// Defined by the test programs (tests/support/TestProgramEnd.cpp); a program without it (the
// simulator's own tools) gets the fault on its standard error only.
extern "C" __attribute__((weak)) void tavrix_test_child_fault(const char* text);

extern char** environ;

namespace tavrix::sim {

using nlohmann::json;

const char* ExchangeBinary() { return TAVRIX_EXCHANGE_BIN; }
const char* CapiSimLibrary() { return TAVRIX_CAPISIM_LIB; }
const char* CapiSimNoProfileLibrary() { return TAVRIX_CAPISIM_NOPROFILE_LIB; }

// An unset variable, or a value other than exactly "rcapi", selects the socket transport.
Transport TransportFromEnvironment() {
  const char* t = std::getenv("TAVRIX_SIM_TRANSPORT");
  return t && std::strcmp(t, "rcapi") == 0 ? Transport::kRemoteCapi : Transport::kSocket;
}

SimClient::~SimClient() { Close(); }

void SimClient::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  // Bytes left from the old connection would otherwise be taken as the reply to the first request
  // on the next one.
  inbuf_.clear();
}

// The deadline is checked only after a failed attempt, so even a zero timeout tries once. An
// existing connection is dropped first, also when the path is then refused.
bool SimClient::Connect(const std::string& path, std::chrono::milliseconds timeout) {
  Close();
  auto deadline = std::chrono::steady_clock::now() + timeout;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // The copy below includes the terminating NUL, so the path must be shorter than sun_path: with
  // Linux's 108 bytes, 107 characters fit and 108 do not.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      fd_ = fd;
      return true;
    }
    if (fd >= 0) ::close(fd);
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// There is no timeout here: recv blocks until the exchange answers or the connection ends. After a
// send or receive failure the client stays closed, and further requests get the "not connected"
// reply until Connect succeeds again.
json SimClient::Request(const json& request) {
  std::string line = request.dump() + "\n";
  size_t off = 0;
  while (fd_ >= 0 && off < line.size()) {
    // MSG_NOSIGNAL turns a vanished peer into an error return instead of a SIGPIPE that would end
    // the test program. A send may take only part of the line, hence the offset.
    ssize_t w = ::send(fd_, line.data() + off, line.size() - off, MSG_NOSIGNAL);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      Close();
      break;
    }
    off += size_t(w);
  }
  while (fd_ >= 0) {
    // A reply may arrive in pieces or together with later bytes. If the buffer holds {"ok":true},
    // a newline and one more byte, pos is 11, 12 bytes are erased and the last byte stays for the
    // next reply.
    size_t pos = inbuf_.find('\n');
    if (pos != std::string::npos) {
      std::string reply = inbuf_.substr(0, pos);
      inbuf_.erase(0, pos + 1);
      // With exceptions turned off, bad JSON gives a discarded value, which becomes an error
      // reply; the connection stays open.
      last_ = json::parse(reply, nullptr, false);
      if (last_.is_discarded()) last_ = {{"ok", false}, {"error", "unreadable reply"}};
      return last_;
    }
    char buf[65536];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      Close();
      break;
    }
    inbuf_.append(buf, size_t(n));
  }
  last_ = {{"ok", false}, {"error", "not connected to the exchange"}};
  return last_;
}

namespace {
bool Ok(const json& j) { return j.value("ok", false); }
}  // namespace

int SimClient::Offer(const json& params) {
  json req = params;
  req["cmd"] = "offer";
  json r = Request(req);
  return Ok(r) ? r["call"].get<int>() : -1;
}

bool SimClient::Answer(int call) { return Ok(Request({{"cmd", "answer"}, {"call", call}})); }

bool SimClient::Hangup(int call, int cause, bool info_cause) {
  return Ok(Request({{"cmd", "hangup"}, {"call", call}, {"cause", cause}, {"info_cause", info_cause}}));
}

bool SimClient::Dtmf(int call, const std::string& digits, bool inband) {
  return Ok(Request({{"cmd", "dtmf"}, {"call", call}, {"digits", digits}, {"mode", inband ? "inband" : "facility"}}));
}

bool SimClient::Play(int call, json params) {
  params["cmd"] = "play";
  params["call"] = call;
  return Ok(Request(params));
}

// Returns the whole reply, so the caller has to check "ok" itself.
json SimClient::Captured(int call, const std::string& wav_path) {
  json req = {{"cmd", "captured"}, {"call", call}};
  if (!wav_path.empty()) req["path"] = wav_path;
  return Request(req);
}

bool SimClient::Route(const std::string& number, const json& steps) {
  json req = {{"cmd", "route"}, {"steps", steps}};
  if (!number.empty()) req["number"] = number;
  return Ok(Request(req));
}

bool SimClient::Set(const json& settings) {
  json req = settings;
  req["cmd"] = "set";
  return Ok(Request(req));
}

// The exchange does the timing; this side just waits for its reply. A negative call leaves the key
// out, so the request names no call. An empty result covers every reply without "ok", a lost
// connection included.
std::optional<json> SimClient::WaitFor(const std::string& type, int call, std::chrono::milliseconds timeout) {
  json req = {{"cmd", "wait"}, {"type", type}, {"timeout_ms", timeout.count()}};
  if (call >= 0) req["call"] = call;
  json r = Request(req);
  if (!Ok(r)) return std::nullopt;
  return r["event"];
}

json SimClient::Log(uint64_t since, const std::string& only) {
  json req = {{"cmd", "log"}, {"since", since}};
  if (!only.empty()) req["only"] = only;
  json r = Request(req);
  return Ok(r) ? r["entries"] : json::array();
}

// A failed log request also yields an empty array here.
json SimClient::Violations() {
  json out = json::array();
  for (auto& e : Log())
    if (e.value("dir", std::string()) == "violation") out.push_back(e);
  return out;
}

json SimClient::Pending() {
  json r = Request({{"cmd", "pending"}});
  return Ok(r) ? r["pending"] : json::array();
}

ExchangeProcess::~ExchangeProcess() { Stop(); }

bool ExchangeProcess::Start(const json& config, const json& settings, const std::string& binary) {
  // In the run's own temporary folder (TMPDIR), which the test launcher removes however the run
  // ended and checks for what a test left behind.
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  // mkdtemp replaces the X characters in place without changing the length, so the length can be
  // checked before the folder exists. The longest suffix is 14 characters: with a 108-byte
  // sun_path, a 93-character folder name still fits.
  std::string tmpl = ((ec ? std::filesystem::path("/tmp") : base) / "tavrix-sim-XXXXXX").string();
  // The sockets' names must fit a socket address.
  if (tmpl.size() + std::strlen("/capi.sock.ctl") >= sizeof(sockaddr_un::sun_path)) {
    error_ = "the temporary folder's name is too long for the exchange's sockets: " + tmpl;
    return false;
  }
  if (!::mkdtemp(tmpl.data())) {
    error_ = "mkdtemp " + tmpl + ": " + std::strerror(errno);
    return false;
  }
  dir_ = tmpl;
  capi_ = dir_ + "/capi.sock";
  control_ = capi_ + ".ctl";  // where tavrix-phone looks when only TAVRIX_EXCHANGE is set
  config_ = config;
  settings_ = settings;
  binary_ = binary;
  return Spawn();
}

// Keeps the folder and the stored configuration, which Restart needs.
void ExchangeProcess::Kill() {
  client_.Close();
  if (pid_ > 0) Reap(SIGKILL);
}

// The exchange's output is the only copy of its sanitizers' reports: they, like an exit
// status other than the end the test asked for, fail the test that ran it.
void ExchangeProcess::Reap(int sent) {
  const testsupport::ChildEnd end = testsupport::EndChild(pid_, sent);
  const pid_t pid = pid_;
  // Cleared so that a later Kill or Stop cannot signal a process number the system has since
  // reused.
  pid_ = -1;
  // Must be read before the next Spawn truncates this file or Stop removes the folder.
  std::ifstream f(dir_ + "/exchange.out", std::ios::binary);
  const std::string said((std::istreambuf_iterator<char>(f)), {});
  const std::string fault = testsupport::EndedChildFault(binary_, pid, end, sent, said);
  if (fault.empty()) return;
  error_ = fault;
  // A weak function that no linked object defines has a null address, so it is tested before the
  // call.
  if (tavrix_test_child_fault) {
    tavrix_test_child_fault(fault.c_str());
  } else {
    std::fprintf(stderr, "%s\n", fault.c_str());
  }
}

// Socket paths stay the same across a restart, so an environment exported earlier still points at
// them. Refused before Start and after Stop, when there is no folder.
bool ExchangeProcess::Restart() {
  if (dir_.empty()) return false;
  Kill();
  return Spawn();
}

bool ExchangeProcess::Spawn() {
  const json& config = config_;
  const json& settings = settings_;
  const std::string& binary = binary_;
  std::vector<std::string> args = {binary, "--capi", capi_, "--control", control_, "--exit-with-parent"};
  if (!config.is_null()) {
    std::string path = dir_ + "/exchange.json";
    // The temporary stream closes at the end of this statement, so the file is written out before
    // the child starts.
    std::ofstream(path) << config.dump(2);
    args.insert(args.end(), {"--config", path});
  }
  if (!settings.is_null()) args.insert(args.end(), {"--set", settings.dump()});
  rcapi_port_ = -1;
  if (transport_ == Transport::kRemoteCapi) args.insert(args.end(), {"--rcapi", "0"});
  std::vector<char*> argv;
  // These pointers borrow the strings in args, which must not change from here until the spawn.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Its output goes to a file: an exchange must never hold the test runner's pipes open.
  std::string out = dir_ + "/exchange.out";
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // The order matters: descriptor 1 is already the file, so standard error joins it and shares its
  // write position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  int rc = posix_spawn(&pid_, binary.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn returns the error number itself rather than setting errno.
  if (rc != 0) {
    pid_ = -1;
    error_ = "cannot start " + binary + ": " + std::strerror(rc);
    return false;
  }
  // An exchange that ends at its start is seen at once; one that is only slow to start (a
  // sanitized build, a runner whose cores other jobs hold: a Python stand-in once took over
  // 10 s there) gets a minute.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!client_.Connect(control_, std::chrono::milliseconds(100))) {
    int status;
    // This call also reaps a child that has ended, so pid_ is cleared below once its sanitizer log
    // has been looked up by that number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      std::ifstream f(out);
      std::string said((std::istreambuf_iterator<char>(f)), {});
      error_ = binary + " ended at start-up: " + said + testsupport::SanitizerLog(pid_);
      pid_ = -1;
      return false;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      // The child is still running here and pid_ is kept, so Stop or Kill can end it.
      error_ = "the exchange did not open its control socket within 60 s";
      return false;
    }
  }
  return transport_ == Transport::kSocket || StartRemoteCapi();
}

// libcapi20 reads its driver and the server's address from ~/.capi20rc.
bool ExchangeProcess::StartRemoteCapi() {
  json reply = client_.Request({{"cmd", "rcapi"}});
  if (reply.value("ok", false) != true || !reply.contains("port")) {
    error_ = "the exchange has no remote-CAPI listener: " + reply.dump();
    return false;
  }
  // The listener was requested with port 0, so the actual number is known only from this reply and
  // may differ after a restart.
  rcapi_port_ = reply["port"].get<int>();
  std::ofstream rc(dir_ + "/.capi20rc");
  rc << "REMOTE rcapi 127.0.0.1 " << rcapi_port_ << "\nTRACELEVEL 0\n";
  // Flushing now brings out a failed open or write while it can still be reported.
  if (!rc.flush()) {
    error_ = "cannot write " + dir_ + "/.capi20rc";
    return false;
  }
  return true;
}

void ExchangeProcess::Stop() {
  client_.Close();
  // Reap reads the output file, so it has to come before the folder is removed.
  if (pid_ > 0) Reap(SIGTERM);
  if (!dir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }
}

// Changes the calling process's own environment, and needs the paths that Start sets.
void ExchangeProcess::ExportEnvironment() const {
  ::setenv("TAVRIX_EXCHANGE", capi_.c_str(), 1);
  ::setenv("TAVRIX_EXCHANGE_CONTROL", control_.c_str(), 1);
  // HOME becomes the exchange's folder because that is where StartRemoteCapi wrote .capi20rc.
  if (transport_ == Transport::kRemoteCapi) {
    ::setenv("HOME", dir_.c_str(), 1);
    ::unsetenv("TAVRIX_CAPI_LIB");
  }
}

}  // namespace tavrix::sim
