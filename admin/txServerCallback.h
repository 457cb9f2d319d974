#pragma once
// The administration program's end of the service's callback stream. A thread of its own reads
// the stream: the first event carries the login's results, every later one is answered at once
// with Value 0 (the service drops a program that keeps it waiting) and then handed to the GUI
// thread as a queued signal, unless the gate holds it back: nothing passes before the window is
// ready, and line reports not while the lines are being loaded.
#include <QtCore/QObject>
#include <QtCore/QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <grpcpp/grpcpp.h>

#include "TavrixService.grpc.pb.h"

namespace tavrix::admin {

class TServerCallback : public QObject {
    Q_OBJECT
public:
    explicit TServerCallback(std::shared_ptr<grpc::Channel> channel, QObject* parent = nullptr);
    ~TServerCallback() override;

    // Opens the stream and sends the login, both on the reader thread.
    void Start(const std::string& serverName, const std::string& serverPath);
    // Ends the stream from our side (no Ended signal follows).
    void Stop();

    void SetConnecting(bool on) { connecting_ = on; }
    void SetWindowReady(bool on) { windowReady_ = on; }
    bool TakenOver() const { return takenOver_; }
    // Whether an event of this kind passes the gate now.
    bool Passes(rpc::ServerCallbackEvent::CallCase kind) const;

Q_SIGNALS:
    void LoginAnswered(const tavrix::rpc::Server_anmeldenReply& results);
    // The stream ended before the login's results came: the service refused us.
    void LoginRefused(const std::string& text, uint32_t code);
    void Report(const tavrix::rpc::ServerCallbackEvent& event);
    // The stream ended after the login; takenOver: the service handed us over to another program.
    void Ended(bool takenOver, const std::string& text, uint32_t code);

private:
    void Read();
    void Queue(std::function<void()> fn);

    std::shared_ptr<grpc::Channel> channel_;
    std::unique_ptr<rpc::IServiceCOM::Stub> stub_;
    std::unique_ptr<grpc::ClientContext> ctx_;
    std::unique_ptr<grpc::ClientReaderWriter<rpc::CallbackAnswer, rpc::ServerCallbackEvent>> stream_;
    std::atomic<bool> connecting_{false}, windowReady_{false}, takenOver_{false}, stopped_{false};
    std::thread reader_;
};

}  // namespace tavrix::admin
