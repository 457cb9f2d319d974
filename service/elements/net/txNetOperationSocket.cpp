// The line-oriented TCP socket of the protocol clients.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "EngineLoop.h"
#include "txNetOperation.h"

namespace tavrix::service {

namespace {

// Waits until fd is writable (the connect finished) or seconds pass; the errno-style result.
int AwaitConnect(int fd, int seconds) {
    pollfd p{fd, POLLOUT, 0};
    int r = 0;
    do {
        r = ::poll(&p, 1, seconds * 1000);
    } while (r < 0 && errno == EINTR);
    // poll reports an expired wait as 0 and sets no errno for it, so the time-out code is supplied
    // here.
    if (r == 0) return ETIMEDOUT;
    if (r < 0) return errno;
    // A refused connect makes the descriptor writable too, so SO_ERROR has to tell success (0)
    // from a failure such as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
    return err;
}

}  // namespace

tLineSocket::~tLineSocket() {
    if (fd_ >= 0) ::close(fd_);
}

// Tries the resolved addresses in order until one connects. Each attempt waits up to
// connectSeconds of its own, and when all fail the error of the last one is reported.
void tLineSocket::Connect(const std::string& host, int32_t port, int connectSeconds) {
    if (host.empty()) throw tNetError("Kein Servername angegeben");
    if (port <= 0 || port > 65535) throw tNetError("Ung\xFCltiger Port " + std::to_string(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const std::string service = std::to_string(port);
    if (const int r = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &list); r != 0)
        throw tNetError(AddressText(host, r));
    int err = ECONNREFUSED;
    for (addrinfo* a = list; a; a = a->ai_next) {
        // Non-blocking, so that connect returns EINPROGRESS at once and AwaitConnect can bound the
        // wait.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) {
            err = errno;
            continue;
        }
        {
            // The descriptor goes into fd_ before the connect, so that Shutdown can reach a
            // connection still being made. If Shutdown came earlier, for instance during name
            // resolution, the descriptor is not yet in fd_ and is closed here.
            std::lock_guard lock(lock_);
            if (closed_) {
                ::close(fd);
                ::freeaddrinfo(list);
                throw tNetError(ClosedText);
            }
            fd_ = fd;
        }
        err = ::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
        if (err == EINPROGRESS) err = AwaitConnect(fd, connectSeconds);
        if (err == 0) break;
        std::lock_guard lock(lock_);
        // After a Shutdown the descriptor stays in fd_ for the destructor to close, and the check
        // behind the loop reports the closing.
        if (closed_) break;
        ::close(fd);
        fd_ = -1;
    }
    ::freeaddrinfo(list);
    // Shutdown may also come just after a successful connect, so closed_ is tested again before
    // the socket returns to blocking mode, in which ReadLine waits inside recv.
    std::lock_guard lock(lock_);
    if (closed_) throw tNetError(ClosedText);
    if (err != 0 || fd_ < 0) throw tNetError(SystemText(err));
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
}

std::string tLineSocket::ReadLine(size_t maxLength) { return Read(-1, maxLength); }

std::string tLineSocket::ReadLineWithin(int seconds) { return Read(seconds, MaxReplyLine); }

std::string tLineSocket::Read(int seconds, size_t maxLength) {
    // The engine thread (a log-off from an element's start) never waits for a peer: only an
    // answer already there is read.
    if (runtime::OnAnEngineThread()) seconds = 0;
    while (true) {
        // Lines already buffered are served before the network is touched: with "+OK\r\n+OK 2" in
        // the buffer the call returns "+OK" and keeps "+OK 2" for the next one. A bare LF ends a
        // line as well.
        if (const size_t lf = buffer_.find('\n'); lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.size() > maxLength) {
                Shutdown();
                throw tNetError("Eine Antwortzeile des Servers ist zu lang");
            }
            if (Log) Log->Write("Recv", line);
            return line;
        }
        // The extra byte leaves room for a CR whose LF has not arrived: with a limit of 65536,
        // 65537 bytes may still be a legal line, 65538 cannot.
        if (buffer_.size() > maxLength + 1) {
            Shutdown();
            throw tNetError("Eine Antwortzeile des Servers ist zu lang");
        }
        // A negative value (ReadLine) skips the poll and lets recv block; 0 polls without waiting.
        if (seconds >= 0) {
            pollfd p{fd_, POLLIN, 0};
            int r = 0;
            do {
                r = ::poll(&p, 1, seconds * 1000);
            } while (r < 0 && errno == EINTR);
            if (r == 0) throw tNetError("Der Server antwortet nicht in der Wartezeit.");
        }
        char chunk[4096];
        ssize_t n = 0;
        do {
            n = ::recv(fd_, chunk, sizeof chunk, 0);
        } while (n < 0 && errno == EINTR);
        // Also reached when Shutdown wakes the blocked recv. closed_ makes Open false, while fd_
        // stays valid until the destructor.
        if (n <= 0) {
            std::lock_guard lock(lock_);
            closed_ = true;
            throw tNetError(n == 0 ? std::string("Der Server hat die Verbindung geschlossen.") : SystemText(errno));
        }
        buffer_.append(chunk, static_cast<size_t>(n));
        moved_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
}

void tLineSocket::WriteLine(const std::string& text, const std::string& logged) {
    // Logged before sending, so the log also shows a line whose send failed.
    if (Log) Log->Write("Sent", logged.empty() ? text : logged);
    Send(text + "\r\n");
}

void tLineSocket::WriteRaw(const std::string& bytes) {
    if (Log) Log->Write("Sent", bytes);
    Send(bytes);
}

void tLineSocket::Send(const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        // Nor for a peer that stopped reading: on the engine thread the send fails instead.
        const int flags = MSG_NOSIGNAL | (runtime::OnAnEngineThread() ? MSG_DONTWAIT : 0);
        // MSG_NOSIGNAL turns a write to a closed peer into EPIPE; otherwise SIGPIPE would by
        // default end the process. send may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(fd_, p, left, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::lock_guard lock(lock_);
            closed_ = true;
            throw tNetError(SystemText(errno));
        }
        p += n;
        left -= static_cast<size_t>(n);
        moved_.fetch_add(static_cast<uint64_t>(n), std::memory_order_relaxed);
    }
}

void tLineSocket::Shutdown() {
    std::lock_guard lock(lock_);
    closed_ = true;
    if (fd_ >= 0) ::shutdown(fd_, SHUT_RDWR);
}

namespace {

std::string NumericAddress(const sockaddr_storage& a, socklen_t len) {
    // NI_NUMERICHOST formats the address without a name lookup, so the callers do not hold lock_
    // during a DNS query.
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&a), len, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    return host;
}

}  // namespace

std::string tLineSocket::PeerAddress() const {
    std::lock_guard lock(lock_);
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::getpeername(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return NumericAddress(a, len);
}

std::string tLineSocket::LocalAddress() const {
    std::lock_guard lock(lock_);
    sockaddr_storage a{};
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) return {};
    return NumericAddress(a, len);
}

bool tLineSocket::Open() const {
    std::lock_guard lock(lock_);
    return fd_ >= 0 && !closed_;
}

}  // namespace tavrix::service
