// The listeners of the remote interfaces, the identity of each caller and its roles.
#include "txServiceCOMServer.h"

#include <fcntl.h>
#include <grp.h>
#include <grpcpp/grpcpp.h>
#include <grpcpp/server_posix.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#include "ProjectFiles.h"
#include "RunningLog.h"
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"
#include "txServel.h"
#include "txServiceCOMRefusals.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// Serves the two remote services over gRPC and decides who each caller is and which roles it has.
// Start fills the environment the services share, prepares the TLS listener if one is configured,
// starts gRPC and opens the Unix socket last. The socket's accept thread holds a connection until
// its HTTP/2 opening is complete, then records the peer's account and passes the descriptor to
// gRPC. Caller turns that record, or else the client certificate's common name, into roles from
// the registry. The accept thread and Caller share localPeers_ under peersMu_. Stop ends the
// accept thread first, because that thread uses the server.
constexpr const char* kRolesKey = "SOFTWARE\\Morvane\\TavrixServer\\rpc\\roles";

bool ReadFileText(const std::string& path, std::string& out) {
    int err = 0;
    return rt::ReadProjectFile(path, out, err);
}

// Only sets flags and never clears one, so names it does not know are ignored and duplicates do no
// harm. " admin , Extern" sets both.
void ApplyRoles(const std::string& list, tRpcCaller& c) {
    std::stringstream s(list);
    for (std::string role; std::getline(s, role, ',');) {
        role.erase(0, role.find_first_not_of(" \t"));
        // For a blank item both searches give npos: the first erase empties the string, and npos +
        // 1 wraps to 0, a valid position in an empty string.
        role.erase(role.find_last_not_of(" \t") + 1);
        if (rt::EqualsIgnoringCase(role, "admin")) c.Admin = true;
        if (rt::EqualsIgnoringCase(role, "extern")) c.Extern = true;
    }
}

// The strings in pw point into buffer, so the name is copied out on return. An account without an
// entry, or a failed lookup, gives the number as text, and its roles key is then for example
// "unix:1001".
std::string AccountName(uid_t uid) {
    std::vector<char> buffer(4096);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) == 0 && found != nullptr)
        return found->pw_name;
    return std::to_string(uid);
}

constexpr const char* kLocalRolesDefault = "admin,extern";

// How far a local connection has come with its HTTP/2 opening (the fixed client bytes, then a
// SETTINGS frame), read without taking it from the socket.
enum class tOpening { Nothing, Partial, Whole, Wrong, Closed };

// Peeks, so gRPC later reads the same bytes from the start. Whole needs the 24 magic bytes, a
// 9-byte frame header and the frame's payload: with two settings (12 bytes) that is 45 bytes.
tOpening PeekOpening(int fd) {
    static constexpr std::string_view kMagic = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
    constexpr size_t kHeader = 9, kMaxSettings = 16384;
    // Must hold the longest opening accepted below, 24 + 9 + 16384 bytes; with less room such an
    // opening would stay Partial until its deadline.
    static thread_local char buf[kMagic.size() + kHeader + kMaxSettings];
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
    if (n == 0) return tOpening::Closed;
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ? tOpening::Nothing : tOpening::Closed;
    const auto got = static_cast<size_t>(n);
    const size_t magic = std::min(got, kMagic.size());
    // Compares only what has arrived: "PRI" passes and ends as Partial, while a first byte other
    // than "P" is Wrong at once.
    if (std::string_view(buf, magic) != kMagic.substr(0, magic)) return tOpening::Wrong;
    if (got < kMagic.size() + kHeader) return tOpening::Partial;
    const auto* h = reinterpret_cast<const unsigned char*>(buf + kMagic.size());
    // The length is 24 bits, high byte first: 0, 0, 18 means 18 bytes, which is three settings of
    // 6 bytes each. An empty SETTINGS frame passes too.
    const size_t length = (size_t{h[0]} << 16) | (size_t{h[1]} << 8) | h[2];
    if (h[3] != 0x4 || length > kMaxSettings || length % 6 != 0) return tOpening::Wrong;
    // Bytes after the frame do not matter here; they stay in the socket for gRPC.
    return got >= kMagic.size() + kHeader + length ? tOpening::Whole : tOpening::Partial;
}

// A connection with part of its opening is looked at again this often (it stays readable, so
// waiting for it to become so would spin).
constexpr std::chrono::milliseconds kOpeningRecheck{20};

}  // namespace

tRpcSettings tRpcSettings::Load(const std::string& runDirectory) {
    tRpcSettings s;
    s.SocketPath = runDirectory + "/service.sock";
    const std::string base = "\\TavrixServer\\rpc\\";
    // Stored here, once a start, so that each request only reads it.
    (void)rt::ReadRegString(base + "localroles", kLocalRolesDefault);
    s.TcpAddress = rt::ReadRegString(base + "tcpaddress", "");
    s.CertFile = rt::ReadRegString(base + "cert", "");
    s.KeyFile = rt::ReadRegString(base + "key", "");
    s.CaFile = rt::ReadRegString(base + "ca", "");
    // stoi throws for text that is no number and for one too large for an int. The assignment is
    // then skipped and the member's initial 5000 ms stays.
    try {
        s.CallbackDeadline =
            std::chrono::milliseconds(std::stoi(rt::ReadRegString(base + "callbacktimeout", "5000")));
    } catch (const std::exception&) {
        rt::RunningLog("rpc: callbacktimeout is no number, 5000 ms used");
    }
    return s;
}

// The prefix keeps an account and a certificate of the same name apart: "unix:backup" and
// "cert:backup" are separate entries. An entry replaces the local default rather than adding to
// it, so one that names neither role leaves a local account with none.
tRpcCaller RolesOf(const std::string& identity, bool local) {
    tRpcCaller c;
    c.Identity = identity;
    const std::string key = (local ? "unix:" : "cert:") + identity;
    const auto listed = platform::Registry::instance().getString(platform::RegRoot::LocalMachine,
                                                                  kRolesKey, key);
    if (listed) {
        ApplyRoles(*listed, c);
    } else if (local) {
        ApplyRoles(rt::PeekRegString("\\TavrixServer\\rpc\\localroles", kLocalRolesDefault), c);
    }
    return c;
}

tServiceRpcServer::tServiceRpcServer(tServerCallback& callback, tServerCallbackAdmin& admin)
    : callback_(callback), admin_(admin) {}

// Destroying a thread that is still joinable ends the program, so Stop has to join acceptor_
// before the members go.
tServiceRpcServer::~tServiceRpcServer() { Stop(); }

// Looks for a local peer first, then for a TLS one. No value means that the caller has no
// identity, which is different from an identity without roles.
std::optional<tRpcCaller> tServiceRpcServer::Caller(grpc::ServerContext* context) {
    const std::string peer = context->peer();
    {
        std::lock_guard lock(peersMu_);
        const auto it = localPeers_.find(peer);
        // The lock is held until RolesOf returns, because the identity is passed as a reference
        // into the map.
        if (it != localPeers_.end()) return RolesOf(it->second, true);
    }
    const auto auth = context->auth_context();
    if (!auth || !auth->IsPeerAuthenticated()) return std::nullopt;
    const auto names = auth->FindPropertyValues("x509_common_name");
    if (names.empty()) return std::nullopt;
    // The property is not a terminated string, so its length is given. With several common names
    // the first one counts.
    return RolesOf(std::string(names.front().data(), names.front().size()), false);
}

// After an error, parts already set up may remain; Stop, at the latest from the destructor,
// releases them.
platform::Status tServiceRpcServer::Start(TTavrixService& engine, const tRpcSettings& settings) {
    env_.Engine = &engine;
    env_.Callback = &callback_;
    env_.Access = this;
    env_.EngineDeadline = settings.EngineDeadline;
    env_.FirstMessageDeadline = settings.HandshakeTimeout;
    env_.WriteDeadline = settings.CallbackDeadline;
    firstBytes_ = settings.HandshakeTimeout;
    env_.Refusals = &refusals_;
    env_.CloseService = CloseService;
    env_.RebuildBusRouting = RebuildBusRouting;
    callback_.SetDeadline(settings.CallbackDeadline);
    // Undoes the SetClosed(true) of an earlier Stop.
    callback_.SetClosed(false);
    serviceCom_ = std::make_unique<TServiceCOM>(env_);
    externCom_ = std::make_unique<TExternCOM>(env_);
    admin_.SetOnCallEnded([this](int32_t line) { externCom_->CallEnded(line); });

    grpc::ServerBuilder builder;
    builder.RegisterService(serviceCom_.get());
    builder.RegisterService(externCom_.get());
    // What one peer may hold: a handshake and an idle connection end in time, streams and call
    // threads are bounded.
    builder.AddChannelArgument(GRPC_ARG_SERVER_HANDSHAKE_TIMEOUT_MS, static_cast<int>(settings.HandshakeTimeout.count()));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONNECTION_IDLE_MS, static_cast<int>(settings.IdleConnection.count()));
    builder.AddChannelArgument(GRPC_ARG_MAX_CONCURRENT_STREAMS, settings.MaxStreamsPerConnection);
    grpc::ResourceQuota quota("tavrix-rpc");
    quota.SetMaxThreads(settings.MaxThreads);
    builder.SetResourceQuota(quota);
    std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> tcpAcceptor;
    if (!settings.TcpAddress.empty()) {
        // Set before the listener exists, so no handshake goes unlogged; Stop takes the pointer
        // back because refusals_ belongs to this object.
        LogRefusedHandshakes(&refusals_);
        grpc::SslServerCredentialsOptions tls(
            GRPC_SSL_REQUEST_AND_REQUIRE_CLIENT_CERTIFICATE_AND_VERIFY);
        grpc::SslServerCredentialsOptions::PemKeyCertPair pair;
        if (!ReadFileText(settings.CaFile, tls.pem_root_certs) ||
            !ReadFileText(settings.KeyFile, pair.private_key) ||
            !ReadFileText(settings.CertFile, pair.cert_chain))
            return platform::Status::Error(-1, 
                "rpc: the TCP listener needs readable cert, key and ca files");
        tls.pem_key_cert_pairs.push_back(std::move(pair));
        tcp_ = std::make_unique<tRpcTcpListener>(settings.Connections);
        if (auto st = tcp_->Listen(settings.TcpAddress, tcpPort_); !st.ok()) {
            // Back to unset, so TcpPort and TcpConnections both report 0.
            tcp_.reset();
            tcpPort_ = 0;
            return st;
        }
        // Has to be requested before BuildAndStart. The builder gets no listening port of its own:
        // connections reach the server as descriptors, from here or from AcceptLocal.
        tcpAcceptor = builder.experimental().AddExternalConnectionAcceptor(
            grpc::ServerBuilder::experimental_type::ExternalConnectionType::FROM_FD, grpc::SslServerCredentials(tls));
    }
    server_ = builder.BuildAndStart();
    if (!server_) return platform::Status::Error(-1, "rpc: the server did not start");
    if (tcp_) tcp_->Start(std::move(tcpAcceptor));
    if (!settings.SocketPath.empty()) {
        // Must exist before OpenSocket, whose thread calls Admit on it.
        local_ = std::make_unique<tRpcConnectionCount>(settings.LocalConnections, "local connection",
                                                       "too many connections from that account");
        if (auto st = OpenSocket(settings.SocketPath, settings.SocketGroup); !st.ok()) {
            // The server is already running here, so a failed socket has to take it down again.
            Stop();
            return st;
        }
    }
    return platform::Status::Ok();
}

// On failure the descriptors stay in the members for Stop to close. The thread starts last, as it
// uses the listening socket and the wake pipe from its first round.
platform::Status tServiceRpcServer::OpenSocket(const std::string& path, const std::string& group) {
    sockaddr_un addr{};
    // The >= keeps room for the terminating zero, which the zeroed addr supplies.
    if (path.size() >= sizeof(addr.sun_path))
        return platform::Status::Error(-1, "rpc: socket path too long: " + path);
    addr.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), addr.sun_path);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return platform::Status::Error(-1, "rpc: socket: " + std::string(strerror(errno)));
    ::unlink(path.c_str());
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
        return platform::Status::Error(-1, "rpc: bind " + path + ": " + strerror(errno));
    // Set only after a successful bind, so Stop removes just a path that this object has bound.
    socketPath_ = path;
    // Nobody can connect before listen(), so the mode is right before the first caller.
    if (::chmod(path.c_str(), 0660) != 0)
        return platform::Status::Error(-1, "rpc: chmod " + path + ": " + strerror(errno));
    if (const ::group* g = ::getgrnam(group.c_str())) {
        // A uid of -1 leaves the owner as it is; only the group changes.
        if (::chown(path.c_str(), static_cast<uid_t>(-1), g->gr_gid) != 0)
            rt::RunningLog("rpc: cannot give " + path + " to group " + group);
    }
    if (::listen(listenFd_, 64) != 0)
        return platform::Status::Error(-1, "rpc: listen " + path + ": " + strerror(errno));
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        return platform::Status::Error(-1, "rpc: pipe: " + std::string(strerror(errno)));
    acceptor_ = std::thread([this] { AcceptLocal(); });
    return platform::Status::Ok();
}

void tServiceRpcServer::AcceptLocal() {
    // Connections wait here until their HTTP/2 opening is whole, not in gRPC, which would keep
    // them for the idle time: one that has not sent it by the deadline is closed, and so is one
    // that sends something else.
    struct tWaiting {
        // Owned by this thread until it is closed or handed to gRPC.
        int Fd;
        // Fixed at the accept; bytes that arrive later do not extend it.
        std::chrono::steady_clock::time_point Until;
        std::string Account;
        bool Started = false;  // part of the opening is there
    };
    std::vector<tWaiting> waiting;
    for (;;) {
        std::vector<pollfd> fds = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // Entry i + 2 belongs to waiting[i]. With events 0, poll still reports a hang-up or an
        // error.
        for (const tWaiting& w : waiting) fds.push_back({w.Fd, static_cast<short>(w.Started ? 0 : POLLIN), 0});
        int timeout = -1;  // until the first waiting connection's deadline or look again
        const auto now = std::chrono::steady_clock::now();
        for (const tWaiting& w : waiting) {
            // Rounded up: with 0.4 ms left, a timeout of 0 would make the loop spin until the
            // deadline.
            long long left = std::max<long long>(0, std::chrono::ceil<std::chrono::milliseconds>(w.Until - now).count());
            if (w.Started) left = std::min<long long>(left, kOpeningRecheck.count());
            if (timeout < 0 || left < timeout) timeout = static_cast<int>(std::min<long long>(left, INT32_MAX));
        }
        if (::poll(fds.data(), fds.size(), timeout) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The byte is never read; any event on the pipe ends the loop.
        if (fds[1].revents != 0) break;
        const auto after = std::chrono::steady_clock::now();
        std::vector<tWaiting> still;
        for (size_t i = 0; i < waiting.size(); ++i) {
            tWaiting& w = waiting[i];
            // A started connection is peeked at each round, since poll no longer reports its new
            // bytes.
            const tOpening opening = fds[i + 2].revents != 0 || w.Started ? PeekOpening(w.Fd) : tOpening::Nothing;
            // Tested before the deadline, so an opening that is complete just as time runs out is
            // still accepted.
            if (opening == tOpening::Whole) {
                {
                    // gRPC names a connection handed over by its descriptor; a number used
                    // again belongs to the newest connection, registered before gRPC sees it.
                    std::lock_guard lock(peersMu_);
                    localPeers_["fd:" + std::to_string(w.Fd)] = w.Account;
                }
                // From here on gRPC owns the descriptor, so it must not be closed here.
                grpc::AddInsecureChannelFromFd(server_.get(), w.Fd);
            } else if (opening == tOpening::Wrong || opening == tOpening::Closed || after >= w.Until ||
                       (fds[i + 2].revents & (POLLHUP | POLLERR)) != 0) {
                ::close(w.Fd);
            } else {
                // Stays set once true, even if a later peek is interrupted and gives Nothing.
                w.Started = w.Started || opening == tOpening::Partial;
                still.push_back(std::move(w));
            }
        }
        waiting = std::move(still);
        // One accept a round is enough: further callers keep the listening socket readable, so the
        // next poll returns at once.
        if (fds[0].revents == 0) continue;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            // With no descriptor free the caller stays in the queue and poll would return at once
            // again. This waits 100 ms on the wake pipe alone, so Stop still gets through.
            if (errno == EMFILE || errno == ENFILE) ::poll(&fds[1], 1, 100);
            continue;
        }
        ucred cred{};
        socklen_t len = sizeof(cred);
        // The kernel supplies these credentials, so the identity does not rest on anything the
        // peer sends.
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) {
            ::close(fd);
            continue;
        }
        const std::string account = AccountName(cred.uid);
        if (!local_->Admit(fd, "uid:" + std::to_string(cred.uid), account)) {
            ::close(fd);
            continue;
        }
        waiting.push_back({fd, after + firstBytes_, account});
    }
    // These never reached gRPC, so nothing else would close them.
    for (const tWaiting& w : waiting) ::close(w.Fd);
}

void tServiceRpcServer::Stop() {
    if (acceptor_.joinable()) {
        const char c = 1;
        (void)!::write(wake_[1], &c, 1);
        acceptor_.join();
    }
    // Only after the join, because the thread polls these descriptors. The -1 keeps a second Stop
    // from closing a number that has since been reused.
    for (int* fd : {&listenFd_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
    if (!socketPath_.empty()) ::unlink(socketPath_.c_str());
    socketPath_.clear();
    if (tcp_) tcp_->Stop();
    // Waiting streams end first, so the handlers can return.
    callback_.SetClosed(true);
    callback_.ClearServerCallback();
    if (externCom_) externCom_->Shutdown();
    if (server_) {
        // Calls get two seconds to finish and are then cancelled; Wait returns once their handlers
        // are done.
        server_->Shutdown(std::chrono::system_clock::now() + std::chrono::seconds(2));
        server_->Wait();
        server_.reset();
    }
    tcp_.reset();
    LogRefusedHandshakes(nullptr);
    // The callback set in Start captures this, and admin_ is only a reference, so it may outlive
    // this object.
    admin_.SetOnCallEnded(nullptr);
}

}  // namespace tavrix::service
