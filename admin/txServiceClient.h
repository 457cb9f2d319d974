#pragma once
// The administration program's side of the service's interface: the connection settings, the
// channel (local socket, or TLS with a verified server and a client certificate) and the calls.
// Every call runs on one I/O thread in the order it was made; its reply comes back to the GUI
// thread as a queued call. After the first failed call the connection counts as lost: calls
// still queued and every later one are dropped, so the service sees nothing more from us.
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "TavrixService.grpc.pb.h"

namespace tavrix::admin {

// "\TavrixServer\server_config" of the user's settings.
struct tConnectionSettings {
    static constexpr int32_t kDefaultPort = 50051;
    bool Remote = false;
    std::string RemoteComputer, RemoteDir;
    int32_t RemotePort = kDefaultPort;
    std::string CaFile, CertFile, KeyFile;  // PEM files for the remote connection

    static tConnectionSettings Load();
    bool Save() const;
    bool operator==(const tConnectionSettings&) const = default;
};

// The service's data folder as this computer opens it, from what the service answers or what
// was typed as RemoteDir: "\" becomes "/", a missing final "/" is added; empty stays empty.
std::string DataFolder(std::string folder);

// The local socket: "$TAVRIX_RUN/service.sock", default "/run/tavrix/service.sock".
std::string LocalSocketPath();

// A channel to the service; null with the reason in error when a certificate file cannot be read.
std::shared_ptr<grpc::Channel> OpenServiceChannel(const tConnectionSettings& settings, std::string& error);

// A failed call: what the user is told.
struct tCallError {
    std::string text;  // the status message
    uint32_t code = 0; // the status code
};

class TServiceClient : public QObject {
    Q_OBJECT
public:
    using Stub = rpc::IServiceCOM::Stub;
    template <class Req, class Rep>
    using Method = grpc::Status (Stub::*)(grpc::ClientContext*, const Req&, Rep*);
    using Failure = std::function<void(const tCallError&)>;

    explicit TServiceClient(std::shared_ptr<grpc::Channel> channel,
                            std::chrono::milliseconds deadline = std::chrono::seconds(15),
                            QObject* parent = nullptr);
    ~TServiceClient() override;

    // Queues the call; done(reply) runs on the GUI thread. A failure goes to failed when given
    // (the connection stays usable), else the connection is lost and Lost is emitted once.
    template <class Req, class Rep>
    void Call(Method<Req, Rep> method, Req request, std::function<void(const Rep&)> done = {},
              Failure failed = {}) {
        Post([this, method, request = std::move(request), done = std::move(done),
              failed = std::move(failed)](Stub& stub) {
            if (lost_) return;
            auto reply = std::make_shared<Rep>();
            grpc::ClientContext ctx;
            ctx.set_deadline(std::chrono::system_clock::now() + deadline_);
            const grpc::Status st = Running(ctx, [&] { return (stub.*method)(&ctx, request, reply.get()); });
            if (st.ok()) {
                Deliver([done, reply] { if (done) done(*reply); });
                return;
            }
            const tCallError error{st.error_message(), static_cast<uint32_t>(st.error_code())};
            if (failed) {
                Deliver([failed, error] { failed(error); }, true);
            } else {
                lost_ = true;
                Deliver([this, error] { Q_EMIT Lost(error.text, error.code); }, true);
            }
        });
    }
    // done runs on the GUI thread once every call queued before it has finished (or was dropped).
    void AfterQueued(std::function<void()> done);

    bool IsLost() const { return lost_; }
    // Refuses later calls; those already queued still run (the connection is being released).
    void Release() { released_ = true; }
    bool IsReleased() const { return released_ || lost_; }
    const std::shared_ptr<grpc::Channel>& Channel() const { return channel_; }

Q_SIGNALS:
    void Lost(const std::string& text, uint32_t code);

private:
    using Task = std::function<void(Stub&)>;
    void Post(Task task);
    void Deliver(std::function<void()> fn, bool evenWhenLost = false);
    Q_INVOKABLE void RunDelivered();
    void Run();
    // Makes the call under ctx, which the destructor gives up: closing the program never waits
    // for a service that does not answer.
    grpc::Status Running(grpc::ClientContext& ctx, const std::function<grpc::Status()>& call);

    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<Stub> stub_;
    std::chrono::milliseconds deadline_;
    std::atomic<bool> lost_{false}, released_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> queue_;
    // Replies for the GUI thread, which takes, runs and frees each: the hand-over is under mu_,
    // not inside the queued call.
    std::deque<std::pair<std::function<void()>, bool>> delivered_;
    bool stop_ = false;
    grpc::ClientContext* current_ = nullptr;  // the call under way, under mu_
    std::thread thread_;
};

// "$" + 8 upper-case hexadecimal digits.
std::string Hex8(uint32_t value);

}  // namespace tavrix::admin
