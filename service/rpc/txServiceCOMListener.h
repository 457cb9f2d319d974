#pragma once
// The TCP listener of the remote interfaces. The service accepts the connections itself and
// hands each to gRPC (which makes the TLS handshake), so that a connection is counted before a
// descriptor is kept: at most MaxConnections in all and MaxPerPeer from one address (an IPv6
// one with its /64), and none while the descriptors in use reach the reserve kept for the
// service's own files. gRPC closes a connection without telling: one is counted until its
// descriptor no longer names its socket.
#include <grpcpp/server_builder.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "RunningLog.h"
#include "tavrix/platform/Status.h"

namespace tavrix::service {

struct tRpcConnectionLimits {
    size_t MaxConnections = 256;
    size_t MaxPerPeer = 32;  // per address (TCP) or per account (local socket)
};

// The connections handed to gRPC, counted until gRPC closes them, with the bounds at the accept.
class tRpcConnectionCount {
public:
    // what: how the running log names a connection ("connection", "local connection"); perPeer:
    // why one past MaxPerPeer is refused.
    tRpcConnectionCount(tRpcConnectionLimits limits, std::string what, std::string perPeer)
        : limits_(limits), what_(std::move(what)), perPeer_(std::move(perPeer)) {}
    // Counts fd under the peer's key, or refuses it (said in the running log): past a bound, or
    // when it falls in the descriptors kept for the service's own files.
    [[nodiscard]] bool Admit(int fd, const std::string& key, const std::string& peer);
    size_t Connections();  // counted now (those gRPC closed since the last accept included)

private:
    struct tHeld {
        int Fd;
        ino_t Inode;
        std::string Key;
    };
    void ForgetClosed();  // under mu_

    const tRpcConnectionLimits limits_;
    const std::string what_, perPeer_;
    std::mutex mu_;
    std::vector<tHeld> held_;
    runtime::tRunningLogRate refusedLog_{"refused remote connections", 10, std::chrono::minutes(1)};
};

class tRpcTcpListener {
public:
    explicit tRpcTcpListener(tRpcConnectionLimits limits)
        : count_(limits, "connection", "too many connections from that address") {}
    ~tRpcTcpListener();
    tRpcTcpListener(const tRpcTcpListener&) = delete;
    tRpcTcpListener& operator=(const tRpcTcpListener&) = delete;

    // Binds "host:port" (a host in brackets for IPv6, "" or "*" for every interface; port 0 =
    // any free one) and listens; port is the one taken.
    platform::Status Listen(const std::string& hostPort, int& port);
    // Hands each connection to gRPC until Stop.
    void Start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor);
    void Stop();
    size_t Connections() { return count_.Connections(); }

private:
    void AcceptLoop();

    tRpcConnectionCount count_;
    int listen_ = -1;
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> grpc_;
};

}  // namespace tavrix::service
