// What the benchmarks that flood the service's TCP command server share: a free loopback port,
// connections from many loopback addresses (127.x.y.z, one per client), and the client that
// sends "help" lines before any login.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <fmt/format.h>

namespace peerflood {

inline int FreePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// The i-th client's own loopback address.
inline std::string Address(int i) { return fmt::format("127.{}.{}.{}", 1 + i / 62500, 1 + i / 250 % 250, 1 + i % 250); }

// A socket bound to `from` and connected to the service's port; -1 when the connect fails.
inline int ConnectFrom(int port, const std::string& from) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &a.sin_addr);
    (void)!::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
    ::close(fd);
    return -1;
}

// A connection from `from`, non-blocking once the greeting is read (or, when readGreeting is
// off, at once); -1 when it is refused.
inline int Open(int port, const std::string& from, bool readGreeting) {
    const int fd = ConnectFrom(port, from);
    if (fd < 0) return -1;
    if (readGreeting) {
        pollfd p{fd, POLLIN, 0};
        char buf[512];
        if (::poll(&p, 1, 30000) <= 0 || ::recv(fd, buf, sizeof buf, 0) <= 0) {
            ::close(fd);
            return -1;
        }
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

// A client that sends 200 "help" lines at once, then reads until all are answered, the service
// closes, or three seconds pass; the answers it got.
inline int AskForHelp(int port, const std::string& from) {
    const int fd = Open(port, from, true);
    if (fd < 0) return 0;
    std::string lines;
    for (int i = 0; i < 200; ++i) lines += "help\n";
    (void)!::send(fd, lines.data(), lines.size(), MSG_NOSIGNAL);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    char buf[16384];
    int oks = 0;
    while (oks < 200) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        pollfd p{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (ssize_t i = 0; i + 3 < n; ++i) oks += buf[i] == 'O' && buf[i + 1] == 'K' && buf[i + 2] == '\r';
    }
    ::close(fd);
    return oks;
}

}  // namespace peerflood
