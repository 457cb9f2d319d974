// The command server's sockets: listening, one thread per connection, line reading and the
// outbound queues.
#include "txTcpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <tuple>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/Debug.h"
#include "txDescriptors.h"
#include "txRecDef.h"
#include "txServel.h"

namespace tavrix::service {

namespace {

using SteadyClock = std::chrono::steady_clock;

bool NoCaseLess(std::string_view a, std::string_view b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) < std::tolower(static_cast<unsigned char>(y));
    });
}
bool NoCaseEqual(std::string_view a, std::string_view b) {
    return !NoCaseLess(a, b) && !NoCaseLess(b, a);
}

// The numeric text of an address; IPv4 inside IPv6 prints as plain IPv4.
std::string AddressText(const sockaddr_storage& ss) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (ss.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&ss);
        inet_ntop(AF_INET, &a->sin_addr, buf, sizeof buf);
    } else if (ss.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&ss);
        if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr))
            inet_ntop(AF_INET, &a->sin6_addr.s6_addr[12], buf, sizeof buf);
        else
            inet_ntop(AF_INET6, &a->sin6_addr, buf, sizeof buf);
    }
    return buf;
}

std::string SocketAddress(int fd, bool peer) {
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    const int r = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                       : getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    return r == 0 ? AddressText(ss) : std::string();
}

void Wake(int fd) {
    const uint64_t one = 1;
    (void)!write(fd, &one, sizeof one);
}
void Drain(int fd) {
    uint64_t v;
    (void)!read(fd, &v, sizeof v);
}

// Connections the kernel holds for the acceptor: with a short queue a flood's connects fill it and
// an operator's connect is dropped, to be tried again by its system only a second later. A held
// connect costs kernel memory, no descriptor or thread of ours.
constexpr int kBacklog = SOMAXCONN;

// A peer's text as the running log may show it: one line, printable, bounded.
std::string LogSafe(std::string_view text) {
    std::string out(text.substr(0, 64));
    for (char& ch : out)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
    return out;
}

}  // namespace

std::string AddressShareKey(const std::string& peer) {
    in6_addr a{};
    if (peer.find(':') == std::string::npos || inet_pton(AF_INET6, peer.c_str(), &a) != 1) return peer;
    std::fill(a.s6_addr + 8, a.s6_addr + 16, 0);
    char buf[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a, buf, sizeof buf);
    return std::string(buf) + "/64";
}

// ---- Client state -------------------------------------------------------------------------

bool tTCPUser::InGroup(std::string_view group) const {
    const auto it = std::lower_bound(Groups.begin(), Groups.end(), group, NoCaseLess);
    return it != Groups.end() && NoCaseEqual(*it, group);
}

void tTCPUser::SetLoggedIn(bool on) {
    if (LoggedIn && !on) NotLoggedInSince = SteadyClock::now();
    LoggedIn = on;
}

void tTCPUser::AddGroup(const std::string& group) {
    const auto it = std::lower_bound(Groups.begin(), Groups.end(), group, NoCaseLess);
    if (it == Groups.end() || !NoCaseEqual(*it, group)) Groups.insert(it, group);
}

void tTCPUser::RemoveGroup(std::string_view group) {
    const auto it = std::lower_bound(Groups.begin(), Groups.end(), group, NoCaseLess);
    if (it != Groups.end() && NoCaseEqual(*it, group)) Groups.erase(it);
}

// ---- Line budget --------------------------------------------------------------------------

void tLineBudget::Refill(SteadyClock::time_point now) {
    if (now <= Last) return;
    Tokens = std::min(Burst, Tokens + std::chrono::duration<double>(now - Last).count() * PerSecond);
    Last = now;
}

bool tLineBudget::Take(SteadyClock::time_point now) {
    Refill(now);
    if (Tokens < 1) return false;
    Tokens -= 1;
    return true;
}

std::chrono::milliseconds tLineBudget::Wait(SteadyClock::time_point now) {
    Refill(now);
    if (Tokens >= 1) return std::chrono::milliseconds(0);
    if (PerSecond <= 0) return std::chrono::milliseconds(1000);
    return std::chrono::ceil<std::chrono::milliseconds>(std::chrono::duration<double>((1 - Tokens) / PerSecond));
}

// ---- Connection ---------------------------------------------------------------------------

tTcpConnection::tTcpConnection(int fd, uint64_t id, std::string peer, std::string local)
    : ClientId(id), fd_(fd), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      peer_(std::move(peer)), local_(std::move(local)) {}

tTcpConnection::~tTcpConnection() {
    ::close(fd_);
    if (wake_ >= 0) ::close(wake_);
}

bool tTcpConnection::WriteLine(const std::string& text) { return WriteLines({text}); }

bool tTcpConnection::WriteLines(const std::vector<std::string>& lines) {
    std::string line;
    for (const std::string& text : lines) {
        const size_t at = line.size();
        line += text;
        std::replace(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), '\r', ' ');
        std::replace(line.begin() + static_cast<std::ptrdiff_t>(at), line.end(), '\n', ' ');
        line += "\r\n";
    }
    bool queued = false;
    {
        std::lock_guard lock(outLock_);
        if (closed_ || overflow_) return false;
        if (out_.size() + line.size() > maxQueued_) {
            overflow_ = true;
        } else {
            if (out_.empty()) stalledSince_ = SteadyClock::now();
            out_ += line;
            queued = true;
        }
    }
    Wake(wake_);
    return queued;
}

void tTcpConnection::Close() {
    {
        std::lock_guard lock(outLock_);
        closed_ = true;
    }
    Wake(wake_);
    WakePasswordChecks();
}

bool tTcpConnection::IsClosed() const {
    std::lock_guard lock(outLock_);
    return closed_;
}

bool tTcpConnection::PeerHungUp() const {
    pollfd p{fd_, POLLRDHUP, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool tTcpConnection::HasOutput() const {
    std::lock_guard lock(outLock_);
    return !out_.empty();
}

bool tTcpConnection::Flush() {
    std::lock_guard lock(outLock_);
    if (overflow_) return false;
    while (!out_.empty()) {
        const ssize_t n = ::send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            out_.erase(0, static_cast<size_t>(n));
            stalledSince_ = SteadyClock::now();
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return SteadyClock::now() - stalledSince_ < sendTimeout_;
        return false;
    }
    return true;
}

// ---- Server -------------------------------------------------------------------------------

tTcpCommandServer::tTcpCommandServer(TTavrixService& engine, tTcpServerOptions options)
    : engine_(engine), options_(std::move(options)) {}

tTcpCommandServer::~tTcpCommandServer() { Deactivate(); }

bool tTcpCommandServer::Listen(std::string& error) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = options_.BindAddress.empty() ? AF_INET6 : AF_UNSPEC;
    const std::string port = std::to_string(options_.Port);
    addrinfo* list = nullptr;
    const char* host = options_.BindAddress.empty() ? nullptr : options_.BindAddress.c_str();
    if (const int rc = getaddrinfo(host, port.c_str(), &hints, &list); rc != 0) {
        error = gai_strerror(rc);
        return false;
    }
    for (addrinfo* ai = list; ai != nullptr && listen_ < 0; ai = ai->ai_next) {
        const int fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        const int on = 1, off = 0;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (ai->ai_family == AF_INET6) setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && listen(fd, kBacklog) == 0) {
            listen_ = fd;
        } else {
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    freeaddrinfo(list);
    if (listen_ < 0 && options_.BindAddress.empty()) {
        // No IPv6 on this machine: IPv4 on every interface.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(options_.Port));
        const int on = 1;
        if (fd >= 0) setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && listen(fd, kBacklog) == 0)
            listen_ = fd;
        else if (fd >= 0) {
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    if (listen_ < 0) return false;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len);
    port_ = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                           : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    acceptor_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void tTcpCommandServer::AcceptLoop() {
    while (!stopping_) {
        pollfd p[2] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (poll(p, 2, 1000) < 0 && errno != EINTR) break;
        ReapFinished();
        if (stopping_) break;
        if ((p[0].revents & POLLIN) == 0) continue;
        const int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // Out of descriptors: the waiting connection stays in the backlog a while rather
            // than this thread spinning on it.
            if (errno == EMFILE || errno == ENFILE) poll(&p[1], 1, 100);
            continue;
        }
        const std::string peer = SocketAddress(fd, true);
        if (InDescriptorReserve(fd)) {
            refusedLog_.Write("tcp server: the descriptors left are kept for the service's files: refusing " + peer);
            ::close(fd);
            continue;
        }
        if (const size_t threads = ConnectionThreads();
            threads >= options_.MaxThreads &&
            (threads >= options_.MaxThreads + options_.TrustedThreadReserve || !Trusted(AddressShareKey(peer)))) {
            // Closed connections still ending hold every thread left: no newcomer until they are gone.
            refusedLog_.Write(fmt::format("tcp server: {} connection threads still running: refusing {}",
                                       options_.MaxThreads, peer));
            ::close(fd);
            continue;
        }
        std::shared_ptr<tTcpConnection> c;
        {
            std::lock_guard lock(listLock_);
            std::string refusal = Refused(peer);
            if (refusal.empty() && connections_.size() >= options_.MaxClients && !MakeRoom(peer))
                refusal = "ERROR - too many connections";
            if (!refusal.empty()) {
                // A word before the close, so that a client knows why; the socket is new and
                // its buffer empty, so this never waits.
                refusal += "\r\n";
                (void)!::send(fd, refusal.data(), refusal.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
                ::close(fd);
                continue;
            }
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            c = std::make_shared<tTcpConnection>(fd, ++nextId_, peer, SocketAddress(fd, false));
            c->maxQueued_ = options_.MaxQueuedBytes;
            c->sendTimeout_ = options_.SendTimeout;
            connections_[c->ClientId] = c;
        }
        c->WriteLine(options_.Greeting);
        std::lock_guard lock(threadsLock_);
        threads_[c->ClientId] = std::thread([this, c] { Serve(c); });
    }
}

std::string tTcpCommandServer::Refused(const std::string& peer) {
    const std::string key = AddressShareKey(peer);
    {
        std::lock_guard lock(failLock_);
        const auto it = blockedUntil_.find(key);
        if (it != blockedUntil_.end()) {
            if (SteadyClock::now() < it->second) return "ERROR - too many failed logins from your address";
            blockedUntil_.erase(it);
        }
    }
    // Only clients that have not logged in count: the users of a terminal server share one
    // address, and each that logged in has shown its password.
    const auto held = std::count_if(connections_.begin(), connections_.end(), [&](const auto& e) {
        if (AddressShareKey(e.second->PeerAddress()) != key) return false;
        std::lock_guard lock(e.second->User.Lock);
        return !e.second->User.LoggedIn;
    });
    if (static_cast<size_t>(held) >= options_.MaxClientsPerAddress) {
        platform::debugOutput("socket exception: too many connections from " + peer + "\n");
        return "ERROR - too many connections from your address that have not logged in";
    }
    // Past the mark, places not logged in are kept for addresses that have not just failed or have
    // logged in before, so that guessing from many addresses cannot crowd out an operator.
    if (RecentFailures(key) == 0 || Trusted(key)) return {};
    const auto waiting = std::count_if(connections_.begin(), connections_.end(), [](const auto& e) {
        std::lock_guard lock(e.second->User.Lock);
        return !e.second->User.LoggedIn;
    });
    return static_cast<size_t>(waiting) >= options_.FailingAddressesMark ? "ERROR - too many connections" : "";
}

int tTcpCommandServer::RecentFailures(const std::string& key) {
    std::lock_guard lock(failLock_);
    const auto it = failures_.find(key);
    if (it == failures_.end()) return 0;
    const auto now = SteadyClock::now();
    return static_cast<int>(std::count_if(it->second.begin(), it->second.end(),
                                          [&](SteadyClock::time_point t) { return now - t < options_.FailureWindow; }));
}

bool tTcpCommandServer::Trusted(const std::string& key) {
    std::lock_guard lock(failLock_);
    return trusted_.contains(key);
}

int tTcpCommandServer::CheckRank(const std::string& peer) {
    const std::string key = AddressShareKey(peer);
    return Trusted(key) ? -1 : RecentFailures(key);
}

void tTcpCommandServer::LoginSucceeded(const std::string& peer) {
    const std::string key = AddressShareKey(peer);
    std::lock_guard lock(failLock_);
    trusted_[key] = SteadyClock::now();
    if (trusted_.size() <= options_.MaxTrustedAddresses) return;
    trusted_.erase(std::min_element(trusted_.begin(), trusted_.end(),
                                    [](const auto& x, const auto& y) { return x.second < y.second; }));
}

size_t tTcpCommandServer::ConnectionThreads() {
    std::lock_guard lock(threadsLock_);
    return threads_.size() - finished_.size();
}

// Clients that never log in must not lock everyone out: the newcomer takes the place of one
// that has had its chance longest, from whichever address holds most places. An address that
// has logged in before gives its places up last.
bool tTcpCommandServer::MakeRoom(const std::string& peer) {
    // Per address: not trusted (1) or trusted (0), then its recent failures.
    using tStanding = std::pair<int, int>;
    const auto standing = [&](const std::string& key) { return tStanding{Trusted(key) ? 0 : 1, RecentFailures(key)}; };
    std::map<std::string, size_t> held;
    std::map<std::string, tStanding> standings;
    for (const auto& [id, c] : connections_) {
        const std::string key = AddressShareKey(c->PeerAddress());
        if (++held[key] == 1) standings[key] = standing(key);
    }
    // The victim: of an address not trusted before one trusted, then of the one with most recent
    // failures, one whose peer has hung up, then of the address holding most places, the one that
    // has waited longest. A newcomer never displaces an address standing better than its own.
    std::shared_ptr<tTcpConnection> victim;
    std::tuple<tStanding, bool, size_t, SteadyClock::time_point> victimRank{};
    for (const auto& [id, c] : connections_) {
        SteadyClock::time_point since;
        {
            std::lock_guard lock(c->User.Lock);
            if (c->User.LoggedIn) continue;
            since = c->User.NotLoggedInSince;
        }
        const std::string key = AddressShareKey(c->PeerAddress());
        // Older ranks higher: compared as the negated age.
        const std::tuple<tStanding, bool, size_t, SteadyClock::time_point> rank{
            standings[key], c->PeerHungUp(), held[key], SteadyClock::time_point{} - since.time_since_epoch()};
        if (victim && rank <= victimRank) continue;
        victim = c;
        victimRank = rank;
    }
    if (!victim || std::get<0>(victimRank) < standing(AddressShareKey(peer))) {
        platform::debugOutput("socket exception: too many connections\n");
        return false;
    }
    roomLog_.Write(fmt::format("tcp server: all {} connections in use: closing one from {} that has not "
                               "logged in, for one from {}",
                               options_.MaxClients, victim->PeerAddress(), peer));
    // Off the list now, so the newcomer has its place; its thread ends it.
    connections_.erase(victim->ClientId);
    ::shutdown(victim->fd_, SHUT_RDWR);
    victim->Close();
    return true;
}

// Records whose window or block is over say nothing any more.
void tTcpCommandServer::ForgetOldFailures(SteadyClock::time_point now) {
    std::erase_if(failures_, [&](const auto& e) { return e.second.empty() || now - e.second.back() >= options_.FailureWindow; });
    std::erase_if(blockedUntil_, [&](const auto& e) { return now >= e.second; });
}

size_t tTcpCommandServer::FailureRecords() {
    std::lock_guard lock(failLock_);
    ForgetOldFailures(SteadyClock::now());
    return failures_.size() + blockedUntil_.size();
}

// Each failure is logged with the peer (at a bounded rate); a connection that keeps guessing is
// closed, and an address (an IPv6 one by its /64) that keeps guessing over several connections is
// shut out for a while.
void tTcpCommandServer::LoginFailed(tSession& s, const std::string& user) {
    const std::string& peer = s.Conn->PeerAddress();
    const std::string key = AddressShareKey(peer);
    failedLog_.Write(fmt::format("tcp server: failed login as \"{}\" from {}", LogSafe(user), peer));
    if (++s.LoginFailures >= options_.MaxLoginFailures) s.Exit = true;
    const auto now = SteadyClock::now();
    {
        std::lock_guard lock(failLock_);
        ForgetOldFailures(now);
        auto& times = failures_[key];
        times.push_back(now);
        std::erase_if(times, [&](SteadyClock::time_point t) { return now - t >= options_.FailureWindow; });
        if (failures_.size() > options_.MaxFailureRecords) {
            // The address whose last failure is oldest goes first.
            auto oldest = failures_.end();
            for (auto it = failures_.begin(); it != failures_.end(); ++it)
                if (it->first != key && (oldest == failures_.end() || it->second.back() < oldest->second.back()))
                    oldest = it;
            if (oldest != failures_.end()) failures_.erase(oldest);
        }
        if (static_cast<int>(times.size()) < options_.AddressFailureLimit) return;
        failures_.erase(key);
        if (blockedUntil_.size() >= options_.MaxFailureRecords && !blockedUntil_.contains(key)) {
            const auto first = std::min_element(blockedUntil_.begin(), blockedUntil_.end(),
                                                [](const auto& x, const auto& y) { return x.second < y.second; });
            blockedUntil_.erase(first);
        }
        blockedUntil_[key] = now + options_.AddressBlockTime;
    }
    blockLog_.Write(fmt::format("tcp server: {} refused for {} s after {} failed logins", key,
                                std::chrono::duration_cast<std::chrono::seconds>(options_.AddressBlockTime).count(),
                                options_.AddressFailureLimit));
    // Its other connections that have not logged in go too; a logged-in one keeps its session.
    s.Exit = true;
    std::lock_guard list(listLock_);
    for (auto& [id, other] : connections_) {
        if (other == s.Conn || AddressShareKey(other->PeerAddress()) != key) continue;
        std::lock_guard lock(other->User.Lock);
        if (!other->User.LoggedIn) other->Close();
    }
}

// Counted from the accept, not from the last byte: a client trickling input must not keep a
// place it never logs in with.
bool tTcpCommandServer::LoginDeadlinePassed(tTcpConnection& c) const {
    if (options_.LoginIdleTimeout.count() <= 0) return false;
    std::lock_guard lock(c.User.Lock);
    return !c.User.LoggedIn && SteadyClock::now() - c.User.NotLoggedInSince >= options_.LoginIdleTimeout;
}

void tTcpCommandServer::Finished(uint64_t id) {
    std::lock_guard lock(threadsLock_);
    finished_.push_back(id);
    threadsDone_.notify_all();
}

void tTcpCommandServer::ReapFinished() {
    std::vector<std::thread> done;
    {
        std::lock_guard lock(threadsLock_);
        for (uint64_t id : finished_) {
            auto it = threads_.find(id);
            if (it == threads_.end()) continue;
            done.push_back(std::move(it->second));
            threads_.erase(it);
        }
        finished_.clear();
    }
    for (auto& t : done) t.join();
}

// Lines of a client logged in run as they come. One not logged in has its own budget; past its
// first line it also draws on the budget all share, unless its address logged in before.
bool tTcpCommandServer::TakeLine(tSession& s, std::chrono::milliseconds& wait) {
    {
        std::lock_guard lock(s.Conn->User.Lock);
        if (s.Conn->User.LoggedIn) return true;
    }
    const auto now = SteadyClock::now();
    const bool shared = s.LinesRun > 0 && !Trusted(AddressShareKey(s.Conn->PeerAddress()));
    std::unique_lock lock(budgetLock_, std::defer_lock);
    if (shared) lock.lock();
    wait = std::max(s.Lines.Wait(now), shared ? allPreLogin_.Wait(now) : std::chrono::milliseconds(0));
    if (wait.count() > 0) {
        ++heldBack_;
        return false;
    }
    (void)s.Lines.Take(now);
    if (shared) (void)allPreLogin_.Take(now);
    return true;
}

// The connection's thread: reads lines and runs them, sends queued output. While a line waits
// for its budget nothing more is read, so the peer's sending stalls, not this process.
void tTcpCommandServer::Serve(std::shared_ptr<tTcpConnection> c) {
    tSession s{c, false, 0, tLineBudget(options_.PreLoginLineBurst, options_.PreLoginLinesPerSecond)};
    std::string in;
    char buf[4096];
    bool alive = true;
    const int64_t idle = options_.LoginIdleTimeout.count();
    const int pollWait = idle > 0 ? static_cast<int>(std::clamp<int64_t>(idle / 4, 10, 500)) : 500;
    std::chrono::milliseconds lineWait{0};
    while (alive && !stopping_ && !s.Exit) {
        const bool pending = in.find('\n') != std::string::npos;
        const bool output = c->HasOutput();
        // With a line waiting and nothing to send the socket is not watched: a peer that reset
        // would wake the wait again and again.
        pollfd p[2] = {{pending && !output ? -1 : c->fd_, static_cast<short>((pending ? 0 : POLLIN) | (output ? POLLOUT : 0)), 0},
                       {c->wake_, POLLIN, 0}};
        const int timeout = pending ? static_cast<int>(std::clamp<int64_t>(lineWait.count(), 1, pollWait)) : pollWait;
        if (poll(p, 2, timeout) < 0 && errno != EINTR) break;
        if (LoginDeadlinePassed(*c)) break;
        if (p[1].revents & POLLIN) Drain(c->wake_);
        {
            std::lock_guard lock(c->outLock_);
            if (c->closed_) break;
        }
        if (!c->Flush()) break;
        if (!pending) {
            if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            const ssize_t n = ::recv(c->fd_, buf, sizeof buf, 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
            if (n < 0) continue;
            in.append(buf, static_cast<size_t>(n));
        }
        for (size_t lf; alive && !s.Exit && (lf = in.find('\n')) != std::string::npos;) {
            if (!TakeLine(s, lineWait)) break;
            ++s.LinesRun;
            std::string line = in.substr(0, lf);
            in.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            HandleLine(s, line);
            alive = c->Flush();
        }
        if (in.find('\n') == std::string::npos && in.size() > options_.MaxLineLength) {
            c->WriteLine("ERROR - line too long");
            c->Flush();
            break;
        }
    }
    if (c->PeerAddress().empty()) platform::debugOutput("socket disconnect with no peer\n");
    // Off the list before the peer sees the end, so its place is free by then.
    {
        std::lock_guard lock(listLock_);
        connections_.erase(c->ClientId);
    }
    ::shutdown(c->fd_, SHUT_RDWR);
    c->Close();
    Finished(c->ClientId);
}

bool tTcpCommandServer::OnEngine(const std::function<void()>& fn) {
    if (stopping_) return false;
    const auto r = engine_.Loop().InvokeOnEngine(
        [&] {
            if (!stopping_) fn();
        },
        options_.EngineTimeout);
    return r == runtime::InvokeResult::Ran && !stopping_;
}

void tTcpCommandServer::WalkClients(const std::function<void(tTcpConnection&)>& fn) {
    std::lock_guard lock(listLock_);
    for (auto& [id, c] : connections_) fn(*c);
}

namespace {

// A connection as the pop-up element sees it; its record's Lock is held while one exists.
class tPopUpClientOf : public kit::tPopUpClient {
public:
    explicit tPopUpClientOf(tTcpConnection& c) : c_(c) {}
    bool LoggedIn() const override { return c_.User.LoggedIn; }
    bool PopupEnabled() const override { return c_.User.PopupEnabled; }
    uint64_t ClientId() const override { return c_.ClientId; }
    std::string PeerAddress() const override { return c_.PeerAddress(); }
    std::string LocalAddress() const override { return c_.LocalAddress(); }
    std::string UserName() const override { return c_.User.UserName; }
    bool InGroup(const std::string& group) const override { return c_.User.InGroup(group); }
    const std::vector<std::string>& Groups() const override { return c_.User.Groups; }
    void WriteLines(const std::vector<std::string>& lines) override { c_.WriteLines(lines); }

private:
    tTcpConnection& c_;
};

}  // namespace

void tTcpCommandServer::WalkPopUpClients(const std::function<void(kit::tPopUpClient&)>& fn) {
    WalkClients([&](tTcpConnection& c) {
        std::lock_guard lock(c.User.Lock);
        tPopUpClientOf client(c);
        fn(client);
    });
}

void tTcpCommandServer::Deactivate() {
    if (stopping_.exchange(true)) return;
    if (wake_ >= 0) Wake(wake_);
    if (acceptor_.joinable()) acceptor_.join();
    // Newcomers are refused at once rather than left in the backlog while the others end.
    if (listen_ >= 0) ::close(listen_);
    listen_ = -1;
    {
        std::lock_guard lock(listLock_);
        for (auto& [id, c] : connections_) {
            ::shutdown(c->fd_, SHUT_RDWR);
            c->Close();
        }
    }
    // A connection may wait for the engine: when this is the engine thread, keep it running.
    runtime::EngineLoop& loop = engine_.Loop();
    for (;;) {
        {
            std::unique_lock lock(threadsLock_);
            if (threads_.size() == finished_.size()) break;
            if (!loop.IsEngineThread()) {
                threadsDone_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
        }
        loop.RunUntilIdle();
        std::unique_lock lock(threadsLock_);
        threadsDone_.wait_for(lock, std::chrono::milliseconds(5));
    }
    ReapFinished();
    if (wake_ >= 0) ::close(wake_);
    wake_ = -1;
}

namespace {
constexpr const char* kBindAddressKey = "\\TavrixServer\\popup\\bindaddress";
constexpr const char* kLoginIdleKey = "\\TavrixServer\\popup\\loginidle";
constexpr const char* kLoginIdleDefault = "60";
}  // namespace

void StoreTcpServerSettingDefaults() {
    (void)runtime::ReadRegString(kBindAddressKey, "");
    (void)runtime::ReadRegString(kLoginIdleKey, kLoginIdleDefault);
}

tTcpServerOptions TcpServerOptionsFromSettings() {
    tTcpServerOptions o;
    o.BindAddress = runtime::PeekRegString(kBindAddressKey, "");
    const std::string idle = runtime::PeekRegString(kLoginIdleKey, kLoginIdleDefault);
    try {
        o.LoginIdleTimeout = std::chrono::seconds(std::max(0, std::stoi(idle)));
    } catch (const std::exception&) {
        runtime::RunningLog("tcp server: popup\\loginidle is not a number: " + LogSafe(idle));
    }
    return o;
}

std::unique_ptr<tTcpServer> tTcpCommandServerFactory::Start(int32_t port, const std::string& greeting) {
    TTavrixService* engine = Engine();
    if (engine == nullptr) return nullptr;
    tTcpServerOptions o = fromSettings_ ? TcpServerOptionsFromSettings() : defaults_;
    o.Port = anyPort_ ? 0 : port;
    o.Greeting = greeting;
    auto server = std::make_unique<tTcpCommandServer>(*engine, o);
    std::string error;
    if (!server->Listen(error)) {
        platform::debugOutput("socket listen exception: " + error + "\n");
        runtime::RunningLog(fmt::format("tcp server: port {}: {}", port, error));
        return nullptr;
    }
    last_ = server.get();
    return server;
}

}  // namespace tavrix::service
