#pragma once
// The listeners of the remote interfaces and who may use them.
//
// Local: a Unix socket (default "$TAVRIX_RUN/service.sock", mode 0660, group "tavrix"): the
// file mode decides who may connect; the peer's account (SO_PEERCRED) is its identity.
// Remote (off unless configured): TCP with TLS 1.2 or later, and a client certificate signed
// by the configured CA is required; the certificate's common name is the identity.
// Roles: registry key "SOFTWARE\Morvane\TavrixServer\rpc\roles", one string value per identity
// ("unix:<account>" or "cert:<common name>") listing "admin" and/or "extern". A local account
// without a value gets "\TavrixServer\rpc\localroles" (default "admin,extern"); a certificate
// without a value gets nothing.
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tavrix/platform/Status.h"
#include "txServiceCOM.h"
#include "txServiceCOMListener.h"
#include "txServiceCOMRefusals.h"

namespace tavrix::service {

struct tRpcSettings {
    std::string SocketPath;  // "" = no local socket
    std::string SocketGroup = "tavrix";
    std::string TcpAddress;  // "" = no TCP listener, else "host:port" (port 0 = any)
    std::string CertFile, KeyFile, CaFile;  // PEM files of the TCP listener
    std::chrono::milliseconds CallbackDeadline{5000};
    std::chrono::milliseconds EngineDeadline{10000};
    // A TCP peer that has not finished its TLS handshake this long after its connect is closed,
    // and so is a local one that has not sent its whole HTTP/2 opening; so is a connection
    // without calls for
    // IdleConnection. A stream's first message has the same deadline.
    std::chrono::milliseconds HandshakeTimeout{10000};
    std::chrono::milliseconds IdleConnection{std::chrono::minutes(5)};
    int MaxStreamsPerConnection = 100;
    int MaxThreads = 512;  // gRPC's threads for calls
    tRpcConnectionLimits Connections;
    tRpcConnectionLimits LocalConnections{128, 32};  // on the local socket, per account

    // From "\TavrixServer\rpc\..." ("tcpaddress", "cert", "key", "ca", "callbacktimeout" in
    // ms); the socket in runDirectory.
    static tRpcSettings Load(const std::string& runDirectory);
};

// The roles of identity from the table (see above).
tRpcCaller RolesOf(const std::string& identity, bool local);

class tServiceRpcServer final : public tRpcAccess {
public:
    tServiceRpcServer(tServerCallback& callback, tServerCallbackAdmin& admin);
    ~tServiceRpcServer() override;

    // Set before Start: the program's orderly stop (CloseService).
    std::function<void()> CloseService;
    std::function<void()> RebuildBusRouting;

    platform::Status Start(TTavrixService& engine, const tRpcSettings& settings);
    // Detaches the administration program, ends waiting streams and the listeners.
    void Stop();
    int TcpPort() const { return tcpPort_; }
    size_t TcpConnections() { return tcp_ ? tcp_->Connections() : 0; }
    size_t LocalConnections() { return local_ ? local_->Connections() : 0; }

    std::optional<tRpcCaller> Caller(grpc::ServerContext* context) override;

private:
    platform::Status OpenSocket(const std::string& path, const std::string& group);
    void AcceptLocal();

    tServerCallback& callback_;
    tServerCallbackAdmin& admin_;
    tRpcEnvironment env_;
    // A caller that keeps trying gets at most 10 lines a minute.
    tRefusalLog refusals_{10, std::chrono::minutes(1)};
    std::unique_ptr<TServiceCOM> serviceCom_;
    std::unique_ptr<TExternCOM> externCom_;
    std::unique_ptr<grpc::Server> server_;
    std::unique_ptr<tRpcTcpListener> tcp_;
    int tcpPort_ = 0;
    std::string socketPath_;
    int listenFd_ = -1;
    std::unique_ptr<tRpcConnectionCount> local_;
    std::chrono::milliseconds firstBytes_{10000};  // a local connection's wait for its first bytes
    int wake_[2] = {-1, -1};
    std::thread acceptor_;
    std::mutex peersMu_;
    std::map<std::string, std::string> localPeers_;  // gRPC's peer text -> local account
};

}  // namespace tavrix::service
