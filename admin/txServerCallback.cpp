/*
 * Logs in over a two-way gRPC stream and turns its events into Qt signals. Start launches the
 * reader thread, which opens the stream, writes the login and stays in Read until the stream ends;
 * Queue carries each signal to the thread this object lives in. The flags are atomic because both
 * threads use them. Start must not be called again before Stop has joined the reader, since
 * assigning to a running std::thread ends the program.
 */
#include "txServerCallback.h"

#include <QtCore/QPointer>

namespace tavrix::admin {

using Kind = rpc::ServerCallbackEvent::CallCase;

TServerCallback::TServerCallback(std::shared_ptr<grpc::Channel> channel, QObject* parent)
    : QObject(parent), channel_(std::move(channel)), stub_(rpc::IServiceCOM::NewStub(channel_)) {}

TServerCallback::~TServerCallback() { Stop(); }

void TServerCallback::Start(const std::string& serverName, const std::string& serverPath) {
    ctx_ = std::make_unique<grpc::ClientContext>();
    reader_ = std::thread([this, serverName, serverPath] {
        stream_ = stub_->Server_anmelden(ctx_.get());
        rpc::CallbackAnswer login;
        login.mutable_login()->set_servername(serverName);
        login.mutable_login()->set_serverpath(serverPath);
        stream_->Write(login);
        Read();
    });
}

// The flag comes first so that calls already queued are dropped. The cancel then makes a blocked
// Read return, without which the join could wait for ever. A second call does no harm.
void TServerCallback::Stop() {
    stopped_ = true;
    if (ctx_) ctx_->TryCancel();
    if (reader_.joinable()) reader_.join();
}

bool TServerCallback::Passes(Kind kind) const {
    if (!windowReady_) return kind == Kind::kTesteCallback;
    const bool lineReport = kind == Kind::kStatusausgabe || kind == Kind::kStatusausgabe2 ||
                            kind == Kind::kProjektausgabe;
    return !(lineReport && connecting_);
}

void TServerCallback::Queue(std::function<void()> fn) {
    QPointer<TServerCallback> self(this);
    QMetaObject::invokeMethod(
        this, [self, fn = std::move(fn)] { if (self && !self->stopped_) fn(); }, Qt::QueuedConnection);
}

void TServerCallback::Read() {
    bool loggedIn = false;
    rpc::ServerCallbackEvent event;
    while (stream_->Read(&event)) {
        if (event.id() == 0) {
            if (event.has_login() && !loggedIn) {
                loggedIn = true;
                Queue([this, results = event.login()] { Q_EMIT LoginAnswered(results); });
            }
            continue;
        }
        rpc::CallbackAnswer answer;
        answer.set_id(event.id());
        answer.set_value(0);
        // The answer goes out before the gate is asked, so an event that is held back is answered
        // too.
        stream_->Write(answer);
        const Kind kind = event.call_case();
        if (kind == Kind::kTesteCallback || !Passes(kind)) continue;
        // Set on the reader thread before the stream ends, so the later Ended signal carries it.
        if (kind == Kind::kEntkoppleServer) takenOver_ = true;
        Queue([this, event] { Q_EMIT Report(event); });
    }
    const grpc::Status st = stream_->Finish();
    const std::string text = st.ok() ? std::string("stream ended") : st.error_message();
    const auto code = static_cast<uint32_t>(st.error_code());
    if (!loggedIn)
        Queue([this, text, code] { Q_EMIT LoginRefused(text, code); });
    else
        Queue([this, text, code] { Q_EMIT Ended(takenOver_, text, code); });
}

}  // namespace tavrix::admin
