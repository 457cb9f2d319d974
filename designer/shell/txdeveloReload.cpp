// After saving, a running service is asked to load the projects again: through its local RPC
// socket when that accepts a connection, else through its message socket. Nothing is
// reported either way; the service keeps what it has when it cannot be reached. The window
// thread never waits for the service: the probe does not block on a full listen queue, and the
// call itself runs beside the window under a short deadline.
#include <grpcpp/grpcpp.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "TavrixService.grpc.pb.h"
#include "tavrix/platform/OutsidePath.h"
#include "txdeveloForm.h"

namespace tavrix::designer {

namespace {

constexpr auto kReloadDeadline = std::chrono::seconds(3);

bool Address(const std::string& path, sockaddr_un& a) {
    std::memset(&a, 0, sizeof a);
    a.sun_family = AF_UNIX;
    if (path.size() >= sizeof a.sun_path) return false;
    std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// A service that is stopped or busy lets its listen queue fill; a blocking connect would then
// hold the window until it accepts again. Not accepting at once counts as not reachable.
bool SocketAccepts(const std::string& path) {
    sockaddr_un a;
    if (!Address(path, a)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

void PostDatagram(const std::string& path, const std::string& text) {
    sockaddr_un a;
    if (!Address(path, a)) return;
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, text.data(), text.size(), MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    ::close(fd);
}

void CallReload(const std::string& socket, grpc::ClientContext& ctx) {
    auto stub = rpc::IServiceCOM::NewStub(grpc::CreateChannel("unix:" + socket, grpc::InsecureChannelCredentials()));
    rpc::Projekte_neu_ladenRequest request;
    rpc::Projekte_neu_ladenReply reply;
    (void)stub->Projekte_neu_laden(&ctx, request, &reply);  // a failure changes nothing here
}

}  // namespace

struct TtxMainForm::ReloadCall {
    grpc::ClientContext ctx;
    std::future<void> done;  // declared after ctx, so destroyed first
};

std::string ServiceRunFolder(const std::string& configured) {
    if (!configured.empty()) return configured;
    const std::string run = platform::pathFromEnvironment("TAVRIX_RUN");
    return run.empty() ? std::string("/run/tavrix") : run;
}

void TtxMainForm::ReloadServerProjects() {
    if (!Config().ReloadServer) return;
    std::erase_if(reloads_, [](const std::shared_ptr<ReloadCall>& c) {
        return c->done.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    const std::string run = ServiceRunFolder(env_.runFolder);
    const std::string rpcSocket = run + "/service.sock";
    if (SocketAccepts(rpcSocket)) {
        auto call = std::make_shared<ReloadCall>();
        call->ctx.set_deadline(std::chrono::system_clock::now() + kReloadDeadline);
        // done is the last member: dropping a call waits for its thread before ctx goes.
        call->done = std::async(std::launch::async, [rpcSocket, ctx = &call->ctx] { CallReload(rpcSocket, *ctx); });
        reloads_.push_back(std::move(call));
        return;
    }
    const std::string messages = run + "/tavrixservice.sock";
    std::error_code ec;
    if (std::filesystem::exists(messages, ec)) PostDatagram(messages, "TAVRIXMSG 1 0");
}

void TtxMainForm::WaitForReloads(bool cancel) {
    if (cancel)
        for (const std::shared_ptr<ReloadCall>& c : reloads_) c->ctx.TryCancel();
    for (const std::shared_ptr<ReloadCall>& c : reloads_) c->done.wait();
    reloads_.clear();
}

}  // namespace tavrix::designer
