#pragma once
// A plain client of the TCP command server on 127.0.0.1 that reads lines with a deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::service::test {

class PopUpClient {
public:
    explicit PopUpClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~PopUpClient() { ::close(fd_); }
    PopUpClient(const PopUpClient&) = delete;
    PopUpClient& operator=(const PopUpClient&) = delete;

    bool Connected() const { return connected_; }
    void SendLine(const std::string& line) {
        const std::string text = line + "\n";
        (void)!::send(fd_, text.data(), text.size(), MSG_NOSIGNAL);
    }
    // The next line without CR LF; nothing when none comes in time or the peer closed.
    std::optional<std::string> Read(std::chrono::milliseconds wait = std::chrono::seconds(20)) {
        const auto until = std::chrono::steady_clock::now() + wait;
        for (;;) {
            if (const auto end = buf_.find("\r\n"); end != std::string::npos) {
                std::string line = buf_.substr(0, end);
                buf_.erase(0, end + 2);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
            char b[4096];
            const ssize_t n = ::recv(fd_, b, sizeof b, 0);
            if (n <= 0) return std::nullopt;
            buf_.append(b, static_cast<size_t>(n));
        }
    }
    // Sends a command and returns its reply up to the closing "OK" or "ERROR - " line.
    std::vector<std::string> Ask(const std::string& line) {
        SendLine(line);
        std::vector<std::string> out;
        while (auto l = Read()) {
            out.push_back(*l);
            if (*l == "OK" || l->rfind("ERROR - ", 0) == 0) break;
        }
        return out;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
    std::string buf_;
};

}  // namespace tavrix::service::test
