/*
 * Loads and saves the connection settings, opens a gRPC channel from them and carries out calls to
 * the service one at a time on a worker thread. A task enters queue_ through Post or AfterQueued,
 * and Run takes it out and executes it on the stub. Its result goes through Deliver into
 * delivered_, and RunDelivered picks it up on the thread that owns the object. mu_ guards both
 * queues, stop_ and current_, and is let go before a task or a result runs.
 */
#include "txServiceClient.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "NamedFiles.h"
#include "tavrix/platform/OutsidePath.h"
#include "txReg.h"

namespace tavrix::admin {

namespace {

constexpr const char* kBase = "SOFTWARE\\Morvane";
constexpr const char* kKey = "\\TavrixServer\\server_config";

runtime::TRegExt UserSettings() { return runtime::TRegExt(platform::RegRoot::CurrentUser, kBase); }

bool ReadFile(const std::string& path, std::string& out) {
    std::string why;
    return runtime::ReadNamedFile(path, out, why, runtime::kProjectReadLimit);
}

}  // namespace

tConnectionSettings tConnectionSettings::Load() {
    const auto reg = UserSettings();
    tConnectionSettings s;
    s.Remote = reg.ReadBool(kKey, "Remote", false);
    reg.ReadStr(kKey, "RemoteComputer", s.RemoteComputer, "");
    reg.ReadStr(kKey, "RemoteDir", s.RemoteDir, "");
    s.RemotePort = reg.ReadInt(kKey, "RemotePort", kDefaultPort);
    reg.ReadStr(kKey, "CaFile", s.CaFile, "");
    reg.ReadStr(kKey, "CertFile", s.CertFile, "");
    reg.ReadStr(kKey, "KeyFile", s.KeyFile, "");
    return s;
}

bool tConnectionSettings::Save() const {
    const auto reg = UserSettings();
    bool ok = reg.WriteBool(kKey, "Remote", Remote);
    // The write stands to the left of "&& ok", so one failed value does not keep the following
    // ones from being written.
    ok = reg.WriteStr(kKey, "RemoteComputer", RemoteComputer) && ok;
    ok = reg.WriteStr(kKey, "RemoteDir", RemoteDir) && ok;
    ok = reg.WriteInt(kKey, "RemotePort", RemotePort) && ok;
    ok = reg.WriteStr(kKey, "CaFile", CaFile) && ok;
    ok = reg.WriteStr(kKey, "CertFile", CertFile) && ok;
    ok = reg.WriteStr(kKey, "KeyFile", KeyFile) && ok;
    return ok;
}

std::string DataFolder(std::string folder) {
    for (char& c : folder)
        if (c == '\\') c = '/';
    // The test for empty guards back() and keeps an unset folder from turning into the root "/".
    // "D:\data" becomes "D:/data/".
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string LocalSocketPath() {
    const std::string run = platform::pathFromEnvironment("TAVRIX_RUN");
    return (run.empty() ? std::string("/run/tavrix") : run) + "/service.sock";
}

std::shared_ptr<grpc::Channel> OpenServiceChannel(const tConnectionSettings& settings, std::string& error) {
    grpc::ChannelArguments args;
    // A service that dies or a network that drops ends the callback stream; the interval is the
    // server's smallest accepted one, so its ping policy never closes a healthy connection.
    args.SetInt(GRPC_ARG_KEEPALIVE_TIME_MS, 300000);
    args.SetInt(GRPC_ARG_KEEPALIVE_TIMEOUT_MS, 20000);
    // Pings go out even while no call is open; an idle channel would otherwise not notice a dead
    // peer.
    args.SetInt(GRPC_ARG_KEEPALIVE_PERMIT_WITHOUT_CALLS, 1);
    if (!settings.Remote)
        return grpc::CreateCustomChannel("unix:" + LocalSocketPath(), grpc::InsecureChannelCredentials(), args);

    grpc::SslCredentialsOptions tls;
    const std::pair<const std::string*, std::string*> files[] = {
        {&settings.CaFile, &tls.pem_root_certs},
        {&settings.CertFile, &tls.pem_cert_chain},
        {&settings.KeyFile, &tls.pem_private_key}};
    // The first empty or unreadable path ends the attempt, so TLS credentials are built from three
    // files that were all read.
    for (const auto& [path, out] : files) {
        if (path->empty()) {
            error = "Für die Verbindung zum entfernten Dienst fehlen CA, Zertifikat oder Schlüssel";
            return nullptr;
        }
        if (!ReadFile(*path, *out)) {
            error = "Datei nicht lesbar: " + *path;
            return nullptr;
        }
    }
    return grpc::CreateCustomChannel(settings.RemoteComputer + ":" + std::to_string(settings.RemotePort),
                                     grpc::SslCredentials(tls), args);
}

std::string Hex8(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "$%08X", value);
    return buf;
}

// thread_ is the last member declared, so Run starts only after the mutex, the queues and the
// flags exist.
TServiceClient::TServiceClient(std::shared_ptr<grpc::Channel> channel, std::chrono::milliseconds deadline,
                               QObject* parent)
    : QObject(parent), channel_(std::move(channel)), stub_(rpc::IServiceCOM::NewStub(channel_)),
      deadline_(deadline), thread_([this] { Run(); }) {}

TServiceClient::~TServiceClient() {
    {
        std::lock_guard lock(mu_);
        stop_ = true;
        queue_.clear();
        // Cancelling makes a blocked call return early, so the join below does not have to wait
        // for its deadline.
        if (current_) current_->TryCancel();
    }
    cv_.notify_all();
    thread_.join();
}

grpc::Status TServiceClient::Running(grpc::ClientContext& ctx, const std::function<grpc::Status()>& call) {
    {
        std::lock_guard lock(mu_);
        // The stop_ test and the registration share one lock: either the destructor finds current_
        // and cancels it, or the call is not started.
        if (stop_) return grpc::Status(grpc::StatusCode::CANCELLED, "closing");
        current_ = &ctx;
    }
    const grpc::Status st = call();
    std::lock_guard lock(mu_);
    // ctx is a local of the caller and soon gone, so the destructor must not find it here any
    // more.
    current_ = nullptr;
    return st;
}

void TServiceClient::Post(Task task) {
    if (IsReleased()) return;
    {
        std::lock_guard lock(mu_);
        queue_.push_back(std::move(task));
    }
    cv_.notify_all();
}

void TServiceClient::AfterQueued(std::function<void()> done) {
    {
        std::lock_guard lock(mu_);
        // Queued without the IsReleased check of Post, so done also runs on a lost or released
        // connection.
        queue_.push_back([this, done = std::move(done)](Stub&) { Deliver(done, true); });
    }
    cv_.notify_all();
}

void TServiceClient::Deliver(std::function<void()> fn, bool evenWhenLost) {
    {
        std::lock_guard lock(mu_);
        delivered_.emplace_back(std::move(fn), evenWhenLost);
    }
    // One queued call per reply, in order; none runs after the client is gone.
    QMetaObject::invokeMethod(this, "RunDelivered", Qt::QueuedConnection);
}

void TServiceClient::RunDelivered() {
    std::pair<std::function<void()>, bool> next;
    {
        std::lock_guard lock(mu_);
        if (delivered_.empty()) return;
        next = std::move(delivered_.front());
        delivered_.pop_front();
    }
    // Runs without the lock, because the function may queue another call and Post takes mu_ again.
    // An ordinary reply is dropped if a later call has lost the connection in the meantime.
    if (next.second || !IsLost()) next.first();
}

void TServiceClient::Run() {
    for (;;) {
        Task task;
        {
            std::unique_lock lock(mu_);
            cv_.wait(lock, [this] { return stop_ || !queue_.empty(); });
            // stop_ is tested before the queue, so closing does not work off what is left in it.
            if (stop_) return;
            task = std::move(queue_.front());
            queue_.pop_front();
        }
        task(*stub_);
    }
}

}  // namespace tavrix::admin
