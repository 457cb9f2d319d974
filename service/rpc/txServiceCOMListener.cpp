// The remote interfaces' TCP listener: limits at the accept, then the connection to gRPC.
#include "txServiceCOMListener.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "txDescriptors.h"
#include "txTcpServer.h"

namespace tavrix::service {

namespace {

// Gives the numeric address, without a name lookup that could stall the accept thread, or an empty
// text on failure.
std::string PeerText(const sockaddr_storage& ss) {
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(reinterpret_cast<const sockaddr*>(&ss), sizeof ss, host, sizeof host, nullptr, 0,
                      NI_NUMERICHOST) != 0)
        return {};
    std::string text = host;
    // An IPv4 client on a dual-stack socket shows up as "::ffff:a.b.c.d"; cutting the 7 characters
    // gives it the same text as on a plain IPv4 socket. The test for a dot leaves other IPv6 forms
    // alone.
    if (text.rfind("::ffff:", 0) == 0 && text.find('.') != std::string::npos) text.erase(0, 7);
    return text;
}

// Read through the descriptor's name rather than fstat: the number is gRPC's, and once gRPC has
// closed it another thread may be opening or closing that number; the name only tells which
// socket it holds now ("socket:[inode]"), without touching the descriptor itself.
ino_t InodeOf(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[64] = {};
    // readlink adds no terminator; the zeroed buffer and the one byte held back supply it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    if (n <= 0) return 0;
    unsigned long long inode = 0;
    // A number that now names a file or a pipe doesn't match the pattern and yields 0.
    return std::sscanf(target, "socket:[%llu]", &inode) == 1 ? static_cast<ino_t>(inode) : 0;
}

}  // namespace

tRpcTcpListener::~tRpcTcpListener() { Stop(); }

platform::Status tRpcTcpListener::Listen(const std::string& hostPort, int& port) {
    // The last colon separates the port, so "[::]:5000" splits into "[::]" and "5000", and the
    // brackets are then dropped.
    const size_t colon = hostPort.rfind(':');
    if (colon == std::string::npos) return platform::Status::Error(-1, "rpc: no port in " + hostPort);
    std::string host = hostPort.substr(0, colon);
    const std::string service = hostPort.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* list = nullptr;
    const bool every = host.empty() || host == "*";
    if (const int rc = ::getaddrinfo(every ? "::" : host.c_str(), service.c_str(), &hints, &list); rc != 0)
        return platform::Status::Error(-1, "rpc: cannot listen on " + hostPort + ": " + ::gai_strerror(rc));
    std::string error;
    // The first address that binds and listens wins; the rest are not tried.
    for (addrinfo* ai = list; ai != nullptr && listen_ < 0; ai = ai->ai_next) {
        const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
        if (fd < 0) continue;
        const int on = 1, off = 0;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // With V6ONLY off, the one "::" socket takes IPv4 connections as well.
        if (ai->ai_family == AF_INET6 && every) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        if (::bind(fd, ai->ai_addr, ai->ai_addrlen) == 0 && ::listen(fd, 64) == 0) {
            listen_ = fd;
        } else {
            // Taken before close, which may overwrite errno.
            error = std::strerror(errno);
            ::close(fd);
        }
    }
    ::freeaddrinfo(list);
    if (listen_ < 0) return platform::Status::Error(-1, "rpc: cannot listen on " + hostPort + ": " + error);
    // The port is asked of the socket because with port 0 the system has only just chosen it.
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len);
    port = ntohs(ss.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&ss)->sin6_port
                                          : reinterpret_cast<sockaddr_in*>(&ss)->sin_port);
    return platform::Status::Ok();
}

// Needs a successful Listen first; without a listening socket, an acceptor or the wake pipe, no
// thread is started.
void tRpcTcpListener::Start(std::unique_ptr<grpc::experimental::ExternalConnectionAcceptor> acceptor) {
    grpc_ = std::move(acceptor);
    if (listen_ < 0 || !grpc_ || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

// The byte wakes the poll in AcceptLoop, and the join comes before the closes because that thread
// still uses all these descriptors. A second call finds no thread and only -1 values, so it does
// nothing.
void tRpcTcpListener::Stop() {
    if (acceptor_.joinable()) {
        const char c = 1;
        (void)!::write(wake_[1], &c, 1);
        acceptor_.join();
    }
    for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
        if (*fd >= 0) ::close(*fd);
        *fd = -1;
    }
}

size_t tRpcConnectionCount::Connections() {
    std::lock_guard lock(mu_);
    ForgetClosed();
    return held_.size();
}

void tRpcConnectionCount::ForgetClosed() {
    // The number alone proves nothing, as it may have been reused: if 12 was closed and now names
    // another socket, its inode differs and the entry goes.
    std::erase_if(held_, [](const tHeld& h) { return InodeOf(h.Fd) != h.Inode; });
}

// Closed connections are dropped first so they don't use up the bounds. With a MaxPerPeer of 32,
// the 33rd open connection under one key is refused. On refusal fd stays the caller's to close.
bool tRpcConnectionCount::Admit(int fd, const std::string& key, const std::string& peer) {
    std::lock_guard lock(mu_);
    ForgetClosed();
    const char* why = nullptr;
    if (InDescriptorReserve(fd)) {
        why = "the descriptors left are kept for the service's files";
    } else if (held_.size() >= limits_.MaxConnections) {
        why = "all connections in use";
    } else if (static_cast<size_t>(std::count_if(held_.begin(), held_.end(), [&](const tHeld& h) {
                   return h.Key == key;
               })) >= limits_.MaxPerPeer) {
        why = perPeer_.c_str();
    }
    if (why != nullptr) {
        refusedLog_.Write(fmt::format("rpc: {} from {} refused: {}", what_, peer, why));
        return false;
    }
    // The inode is read before gRPC gets the descriptor, while fd is certain to name this socket.
    held_.push_back({fd, InodeOf(fd), key});
    return true;
}

void tRpcTcpListener::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listen_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked ahead of the listener, so Stop takes effect even while connections keep
        // arriving. The byte is left unread, since the loop ends here.
        if (fds[1].revents != 0) return;
        sockaddr_storage ss{};
        socklen_t len = sizeof ss;
        const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&ss), &len, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The pause after running out of descriptors polls the wake pipe, so Stop cuts it short.
        if (fd < 0) {
            // Out of descriptors: the waiting connection stays in the backlog a while rather
            // than this thread spinning on it.
            if (errno == EMFILE || errno == ENFILE) ::poll(&fds[1], 1, 100);
            continue;
        }
        // The shared key is what gets counted, while the full address goes to the log.
        if (const std::string peer = PeerText(ss); !count_.Admit(fd, AddressShareKey(peer), peer)) {
            ::close(fd);
            continue;
        }
        // From the handover on gRPC owns fd, and this loop must not close it.
        grpc::experimental::ExternalConnectionAcceptor::NewConnectionParameters p;
        p.listener_fd = listen_;
        p.fd = fd;
        grpc_->HandleNewConnection(&p);
    }
}

}  // namespace tavrix::service
