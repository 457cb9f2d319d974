// The pppd dial-up backend and the choice of backend at start.
#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "moRas.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/Registry.h"

// Passed to posix_spawn so that pon and poff run with this process's environment; POSIX leaves the
// declaration to the program.
extern char** environ;

namespace tavrix::runtime {

namespace {

// Windows' codes for what can go wrong here.
constexpr uint32_t kErrInvalidHandle = 6;
constexpr uint32_t kErrInvalidParameter = 87;
constexpr uint32_t kErrBufferTooSmall = 603;
constexpr uint32_t kErrCannotFindEntry = 623;
constexpr uint32_t kErrUserDisconnection = 631;
constexpr uint32_t kErrInvalidSize = 632;
constexpr uint32_t kErrPortNotAvailable = 633;
constexpr uint32_t kErrNoAnswer = 678;
constexpr uint32_t kErrProjectionNotComplete = 730;
constexpr uint32_t kErrProtocolNotConfigured = 731;
constexpr uint32_t kDialEventMessage = 0xCCCD;  // what Windows passes as the message
// Also the state sent with a failure: the notifier tells a failed dial from the opening report by
// a non-zero error, not by the state.
constexpr uint32_t kOpenPort = 0;

struct ErrorText {
    uint32_t code;
    const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {kErrInvalidHandle, "The connection handle is not valid."},
    {kErrInvalidParameter, "A parameter is not valid."},
    {kRasNotAvailable, "Dial-up networking is not available."},
    {kErrBufferTooSmall, "The buffer is too small."},
    {kErrCannotFindEntry, "The phone-book entry cannot be found."},
    {kErrUserDisconnection, "The connection was hung up."},
    {kErrInvalidSize, "The record size is not valid."},
    {kErrPortNotAvailable, "The dial-up program could not be started or failed."},
    {kErrNoAnswer, "The remote side did not answer in time."},
    {kErrProjectionNotComplete, "The connection has no IP address yet."},
    {kErrProtocolNotConfigured, "The protocol is not available on this connection."},
};

// Reads byte by byte, so neither the alignment of the record nor the byte order of the machine
// matters. Bytes 1C 04 00 00 give 0x041C = 1052, the size of a dial-parameter record.
uint32_t Get32(const uint8_t* at) {
    return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
           static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

void Put32(uint8_t* at, uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// strnlen stops at the field's end, so a text without a NUL yields at most width characters and
// does not run into the next field.
std::string GetText(const uint8_t* at, size_t width) {
    const auto* p = reinterpret_cast<const char*>(at);
    return std::string(p, ::strnlen(p, width));
}

// NUL-terminated, cut to the field.
void PutEntryText(uint8_t* at, size_t width, std::string_view text) {
    // Clearing the whole field first supplies the NUL and leaves no old bytes behind the text;
    // copying at most width - 1 bytes keeps the last one zero.
    std::memset(at, 0, width);
    std::memcpy(at, text.data(), std::min(text.size(), width - 1));
}

// A name that can only mean a file directly in the peers folder and one pppd argument.
bool ValidEntryName(std::string_view name) {
    auto alnum = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // 256 characters plus the NUL fill the 257-byte name field. The rule for the first character
    // rules out "..", hidden files and a name such as "-x" that a program would take for an
    // option.
    if (name.empty() || name.size() > 256 || !alnum(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [&](char c) { return alnum(c) || c == '.' || c == '_' || c == '-'; });
}

// Runs program with args (no shell, no output) and waits for it; its exit code, -1 when it
// could not be started or did not exit normally.
int RunProgram(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> strings{program};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // argv points into the buffers of strings, so strings must not grow or change from here until
    // the spawn.
    for (auto& s : strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Comes after descriptor 1 is opened, because it copies whatever 1 refers to at that point;
    // this sends error output to /dev/null as well.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait while the child still runs; waiting again collects its exit
    // status and leaves no zombie.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Addresses {
    std::string local;
    std::string remote;
};

// IPv4 addresses of the interfaces, by interface name.
std::map<std::string, Addresses> Ipv4Interfaces() {
    std::map<std::string, Addresses> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    auto text = [](const sockaddr* sa) {
        char buf[INET_ADDRSTRLEN] = {};
        if (sa == nullptr || sa->sa_family != AF_INET) return std::string();
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, buf, sizeof buf);
        return std::string(buf);
    };
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // Interfaces without an address have a null ifa_addr, and one interface can be listed once
        // per address family.
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        Addresses& entry = out[a->ifa_name];
        entry.local = text(a->ifa_addr);
        // The same field holds the broadcast address on other kinds of interface, so it is read as
        // the remote end only with this flag set.
        if ((a->ifa_flags & IFF_POINTOPOINT) != 0) entry.remote = text(a->ifa_dstaddr);
    }
    ::freeifaddrs(list);
    return out;
}

class PppdBackend final : public RasBackend {
public:
    explicit PppdBackend(tPppdSettings settings) : s_(std::move(settings)) {}
    // Sets stopping_ and wakes the dial threads, then joins them, since they use this object. The
    // lock must be released before the join: Connect takes mu_ again to see the flag. A thread
    // still inside pon is waited for, as the flag is checked only afterwards.
    ~PppdBackend() override {
        {
            std::lock_guard lock(mu_);
            stopping_ = true;
        }
        cv_.notify_all();
        for (Dialler& d : diallers_) d.thread.join();
    }

    uint32_t Dial(const void*, const char*, const uint8_t* params, uint32_t notifierType,
                  void* notifier, HRASCONN* connection) override {
        if (params == nullptr || connection == nullptr) return kErrInvalidParameter;
        if (notifier != nullptr && notifierType != 1) return kErrInvalidParameter;
        // The size field is checked before any other field is read, as it is the only sign that
        // the caller's buffer has the expected layout.
        if (Get32(params) != kRasDialParamsSize) return kErrInvalidSize;
        const std::string entry = GetText(params + 4, 257);
        if (!EntryExists(entry)) return kErrCannotFindEntry;
        const auto notify = reinterpret_cast<RasDialFunc1>(notifier);
        std::unique_lock lock(mu_);
        const HRASCONN handle = HandleFor(entry);
        *connection = handle;
        if (notify == nullptr) {
            // Connect locks mu_ itself and the mutex is not recursive, so it must be free here.
            // This form blocks until the link is up, fails or is hung up.
            lock.unlock();
            return Connect(handle, entry, nullptr);
        }
        // Finished threads are collected only when another asynchronous dial starts, or in the
        // destructor.
        ReapDiallers();
        auto done = std::make_shared<std::atomic<bool>>(false);
        diallers_.push_back(Dialler{std::thread([this, handle, entry, notify, done] {
                                        Connect(handle, entry, notify);
                                        done->store(true);
                                    }),
                                    done});
        // Means only that the dial has started; its outcome reaches the caller through notify,
        // possibly before this return.
        return 0;
    }

    uint32_t EnumConnections(uint8_t* buffer, uint32_t* size, uint32_t* count) override {
        if (buffer == nullptr || size == nullptr || count == nullptr) return kErrInvalidParameter;
        // Room for one record is required even when no link is up, because the size field of the
        // first record is read.
        if (*size < kRasConnSize || Get32(buffer) != kRasConnSize) return kErrInvalidSize;
        // Done before taking mu_, as it reads the run folder and the interface list.
        const auto links = Links();
        const auto needed = static_cast<uint32_t>(links.size() * kRasConnSize);
        *count = static_cast<uint32_t>(links.size());
        // Three links need 3 * 412 = 1236 bytes. With a smaller buffer the caller gets the count
        // and the needed size, but no records.
        if (*size < needed) {
            *size = needed;
            return kErrBufferTooSmall;
        }
        std::lock_guard lock(mu_);
        uint8_t* at = buffer;
        for (const auto& [entry, ifname] : links) {
            std::memset(at, 0, kRasConnSize);
            Put32(at, kRasConnSize);
            // A link that was not dialled through this object gets a handle here, so the caller
            // can hang it up or ask for its addresses.
            Put32(at + 4, HandleFor(entry));
            PutEntryText(at + 8, 257, entry);
            PutEntryText(at + 265, 17, "ppp");
            PutEntryText(at + 282, 129, ifname);
            at += kRasConnSize;
        }
        *size = needed;
        return 0;
    }

    uint32_t GetErrorString(uint32_t error, char* buffer, uint32_t size) override {
        if (buffer == nullptr || size == 0) return kErrInvalidParameter;
        std::string text = fmt::format("Dial-up error {}.", error);
        for (const ErrorText& t : kErrorTexts)
            if (t.code == error) text = t.text;
        // Equal length is too small as well, because the NUL needs a byte: "Dial-up error 700."
        // has 18 characters and needs a size of 19.
        if (text.size() >= size) return kErrBufferTooSmall;
        std::memcpy(buffer, text.c_str(), text.size() + 1);
        return 0;
    }

    // Removing the handle is what cancels a waiting Connect, so it happens before the wake-up and
    // before poff. The handle stays invalid even when poff fails.
    uint32_t HangUp(HRASCONN connection) override {
        std::string entry;
        {
            std::lock_guard lock(mu_);
            const auto it = conns_.find(connection);
            if (it == conns_.end()) return kErrInvalidHandle;
            entry = it->second;
            conns_.erase(it);  // a dial still waiting for it gives up
        }
        cv_.notify_all();
        return RunProgram(s_.PoffProgram, {entry}) == 0 ? 0 : kErrPortNotAvailable;
    }

    uint32_t GetProjectionInfo(HRASCONN connection, uint32_t projection, void* buffer,
                               uint32_t* size) override {
        if (projection != kRasProjectionPppIp) return kErrProtocolNotConfigured;
        if (buffer == nullptr || size == nullptr) return kErrInvalidParameter;
        const std::string entry = EntryOf(connection);
        if (entry.empty()) return kErrInvalidHandle;
        // The buffer length is tested before the record's own size field is read from it.
        if (*size < kRasPppIpSize) {
            *size = kRasPppIpSize;
            return kErrBufferTooSmall;
        }
        auto* record = static_cast<uint8_t*>(buffer);
        if (Get32(record) != kRasPppIpSize) return kErrInvalidSize;
        const auto address = LinkAddresses(entry);
        if (!address) return kErrProjectionNotComplete;
        Put32(record + 4, 0);
        // 16 bytes hold the longest IPv4 text, 15 characters, with its NUL. The server address is
        // empty when the interface is not point-to-point.
        PutEntryText(record + 8, 16, address->local);
        PutEntryText(record + 24, 16, address->remote);
        *size = kRasPppIpSize;
        return 0;
    }

    // Keeps the size and entry name and clears the 791 bytes from offset 261 to the end, the
    // password field among them.
    uint32_t GetEntryDialParams(const char*, uint8_t* params, int32_t* passwordReturned) override {
        if (params == nullptr) return kErrInvalidParameter;
        if (Get32(params) != kRasDialParamsSize) return kErrInvalidSize;
        if (!EntryExists(GetText(params + 4, 257))) return kErrCannotFindEntry;
        // Number, user and password are the peer file's business.
        std::memset(params + 261, 0, kRasDialParamsSize - 261);
        if (passwordReturned != nullptr) *passwordReturned = 0;
        return 0;
    }

private:
    struct Dialler {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };

    bool EntryExists(const std::string& entry) const {
        std::error_code ec;
        // The name is checked before it becomes part of a path. With ec a missing or unreadable
        // folder counts as no such entry instead of throwing.
        return ValidEntryName(entry) &&
               std::filesystem::is_regular_file(std::filesystem::path(s_.PeersDir) / entry, ec);
    }

    // Under mu_: the handle of the entry's connection, a new one when it has none.
    HRASCONN HandleFor(const std::string& entry) {
        // An entry has at most one handle, so dialling it again while it is held returns the same
        // one.
        for (const auto& [handle, name] : conns_)
            if (name == entry) return handle;
        // Numbers count up and are not taken again after a hang-up, so a dial waiting on the old
        // handle still sees it gone when the entry is dialled anew.
        const HRASCONN handle = nextHandle_++;
        conns_[handle] = entry;
        return handle;
    }

    std::string EntryOf(HRASCONN connection) {
        std::lock_guard lock(mu_);
        const auto it = conns_.find(connection);
        return it == conns_.end() ? std::string() : it->second;
    }

    // The interface pppd named in the entry's link file.
    std::optional<std::string> LinkInterface(const std::string& entry) const {
        std::string held;
        int err = 0;
        (void)platform::readWhole((std::filesystem::path(s_.RunDir) / ("ppp-" + entry + ".pid")).string(), held, err,
                                  4096);
        std::istringstream f(held);
        std::string pid, ifname;
        // The first line is the process id and the second the interface; a file without the second
        // line counts as no link yet.
        if (!std::getline(f, pid) || !std::getline(f, ifname) || ifname.empty())
            return std::nullopt;
        return ifname;
    }

    std::optional<Addresses> LinkAddresses(const std::string& entry) const {
        const auto ifname = LinkInterface(entry);
        if (!ifname) return std::nullopt;
        const auto all = Ipv4Interfaces();
        const auto it = all.find(*ifname);
        // pppd can name its interface before that has an IPv4 address; such a link is not up yet.
        if (it == all.end()) return std::nullopt;
        return it->second;
    }

    // The entries whose link is up, with their interface, in name order.
    std::vector<std::pair<std::string, std::string>> Links() const {
        std::vector<std::pair<std::string, std::string>> out;
        std::error_code ec;
        // Taken once, so all entries are compared with the same state of the interfaces.
        const auto interfaces = Ipv4Interfaces();
        for (const auto& file : std::filesystem::directory_iterator(s_.RunDir, ec)) {
            const std::string name = file.path().filename().string();
            // "ppp-" and ".pid" take 8 characters, so a name of that length has no entry in it.
            // "ppp-office.pid" has 14, and the 6 from position 4 give "office".
            if (name.size() <= 8 || !name.starts_with("ppp-") || !name.ends_with(".pid")) continue;
            const std::string entry = name.substr(4, name.size() - 8);
            if (!ValidEntryName(entry)) continue;
            const auto ifname = LinkInterface(entry);
            // A link file can outlive its pppd, so it counts only while its interface has an IPv4
            // address.
            if (ifname && interfaces.contains(*ifname)) out.emplace_back(entry, *ifname);
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Call under mu_. Joining there cannot deadlock: done is set after Connect has returned, so
    // such a thread no longer needs the lock.
    void ReapDiallers() {
        for (auto it = diallers_.begin(); it != diallers_.end();) {
            if (it->done->load()) {
                it->thread.join();
                it = diallers_.erase(it);
            } else {
                ++it;
            }
        }
    }

    // Starts pppd for the entry and waits until its link has an address; the result, also
    // reported to notify (none after a hang-up).
    uint32_t Connect(HRASCONN handle, const std::string& entry, RasDialFunc1 notify) {
        // Each report is made with mu_ free, so the notifier may itself call HangUp or another
        // operation that locks it.
        auto report = [&](uint32_t state, uint32_t error) {
            if (notify != nullptr) notify(handle, kDialEventMessage, state, error, 0);
            return error;
        };
        report(kOpenPort, 0);
        // An entry that is connected already is not dialled a second time.
        if (!LinkAddresses(entry) && RunProgram(s_.PonProgram, {entry, "linkname", entry}) != 0)
            return report(kOpenPort, kErrPortNotAvailable);
        // The time allowed starts when pon has returned, so its own running time is not counted.
        const auto deadline = std::chrono::steady_clock::now() + s_.ConnectTimeout;
        std::unique_lock lock(mu_);
        // Each pass checks for shutdown and hang-up first, then for the link, then for the
        // deadline, so a link that is up at the last look still succeeds. An early wake-up only
        // causes one more pass.
        for (;;) {
            if (stopping_) return kErrUserDisconnection;
            if (!conns_.contains(handle)) {
                // Hung up while pppd started: it may have come up after poff ran.
                lock.unlock();
                RunProgram(s_.PoffProgram, {entry});
                return kErrUserDisconnection;
            }
            // Reading the link file and the interfaces is done without the lock, so HangUp can get
            // in; the next pass sees its effect.
            lock.unlock();
            const bool up = LinkAddresses(entry).has_value();
            lock.lock();
            if (up) break;
            if (std::chrono::steady_clock::now() >= deadline) {
                lock.unlock();
                // The handle stays in conns_, so the caller can still use it to hang up and have
                // poff run.
                return report(kOpenPort, kErrNoAnswer);
            }
            // pppd tells nobody when its link is up: look again shortly.
            cv_.wait_for(lock, std::chrono::milliseconds(200));
        }
        lock.unlock();
        report(kRasConnected, 0);
        return 0;
    }

    // Constant after construction, so it is read without mu_; conns_, nextHandle_, diallers_ and
    // stopping_ are the state that calls and dial threads share.
    const tPppdSettings s_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::map<HRASCONN, std::string> conns_;  // handle -> entry
    // Starts at 1 because 0 means no connection.
    HRASCONN nextHandle_ = 1;
    std::vector<Dialler> diallers_;
    bool stopping_ = false;
};

}  // namespace

std::shared_ptr<RasBackend> MakePppdBackend(tPppdSettings settings) {
    return std::make_shared<PppdBackend>(std::move(settings));
}

void BindRasApi() {
    const auto backend = platform::Registry::instance().getString(
        platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\DialUp", "Backend");
    // A missing value, or one spelled differently such as "PPPD", installs no backend and also
    // removes one that was set before.
    SetRasBackend(backend && *backend == "pppd" ? MakePppdBackend({}) : nullptr);
}

}  // namespace tavrix::runtime
