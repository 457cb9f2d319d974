/*
 * Plays the server's side of a PostgreSQL login on a loopback port. The constructor opens the
 * listening socket and starts one thread, where Serve accepts connections and Login takes them
 * through the exchange one after another. The sockets then stay in held_, unread, until the
 * destructor has ended the thread and closes them.
 */
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A PostgreSQL server that lets any login in without a password and then never answers: what a
// client sends after the login (QtSql's own statements inside its open() among it) stays
// unanswered, the connection open.
namespace tavrix::service::test {

class SilentAfterLogin {
public:
    SilentAfterLogin() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port is left at 0, so the system picks a free one, and getsockname reads it back.
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // After a failure Port() stays 0 and no thread runs, hence the joinable() test in the
        // destructor.
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~SilentAfterLogin() {
        ::shutdown(fd_, SHUT_RDWR);
        // The shutdown makes the waiting accept4 fail, which ends Serve. Joining comes before the
        // closes because held_ has no lock and the thread may still add to it.
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
        for (int c : held_) ::close(c);
    }
    int Port() const { return port_; }
    // Rises only after the answer is sent, so a client may be connected shortly before it is
    // counted.
    int LoggedIn() const { return loggedIn_.load(); }

private:
    // One recv may return only part of a packet; false means the peer closed or an error occurred.
    static bool ReadFull(int fd, void* buf, size_t n) {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static uint32_t Be32(const unsigned char* p) {
        return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
    }
    static void Message(std::string& out, char type, const std::string& body) {
        // The length counts its own four bytes but not the type byte: a 4-byte body gives 8.
        const uint32_t n = static_cast<uint32_t>(body.size() + 4);
        out += type;
        for (int i = 3; i >= 0; --i) out += static_cast<char>((n >> (8 * i)) & 0xFF);
        out += body;
    }
    // The start-up packets (encryption requests refused) up to the login, then the login's answer.
    bool Login(int c) {
        for (;;) {
            unsigned char head[8];
            // Start-up packets have no type byte, only a length that includes itself and a code.
            if (!ReadFull(c, head, 8)) return false;
            const uint32_t n = Be32(head);
            const uint32_t code = Be32(head + 4);
            if (n < 8 || n > 10000) return false;
            std::string rest(n - 8, '\0');
            if (!rest.empty() && !ReadFull(c, rest.data(), rest.size())) return false;
            if (code == 80877103u || code == 80877104u) {  // SSL or GSS encryption asked: no
                if (::send(c, "N", 1, MSG_NOSIGNAL) != 1) return false;
                // After the "N" the client may go on unencrypted on the same connection with its
                // next start-up packet.
                continue;
            }
            break;
        }
        std::string out;
        Message(out, 'R', std::string(4, '\0'));
        for (const auto& [k, v] : {std::pair<std::string, std::string>{"server_version", "15.0"},
                                   {"client_encoding", "UTF8"}, {"server_encoding", "UTF8"},
                                   {"standard_conforming_strings", "on"}, {"integer_datetimes", "on"},
                                   {"DateStyle", "ISO, DMY"}})
            Message(out, 'S', k + std::string(1, '\0') + v + std::string(1, '\0'));
        // The explicit length keeps the zero bytes, at the first of which a plain C string would
        // end.
        Message(out, 'K', std::string("\0\0\0\1\0\0\0\2", 8));
        Message(out, 'Z', "I");
        return ::send(c, out.data(), out.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(out.size());
    }
    void Serve() {
        for (;;) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            // Kept even when Login fails, so that connection stays open too.
            held_.push_back(c);
            if (Login(c)) ++loggedIn_;
        }
    }
    int fd_ = -1;
    int port_ = 0;
    std::vector<int> held_;
    std::atomic<int> loggedIn_{0};
    std::thread thread_;
};

}  // namespace tavrix::service::test
