#pragma once
// A fake administration program for tests: logs in over the service's callback stream and
// answers each event as its policy says.
#include <grpcpp/grpcpp.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "TavrixService.grpc.pb.h"

namespace tavrix::service::test {

// A fake administration program: logs in and answers each event as its policy says
// (nullopt = no answer at all).
class FakeAdminProgram {
public:
    using Policy = std::function<std::optional<int32_t>(const rpc::ServerCallbackEvent&)>;

    FakeAdminProgram(std::shared_ptr<grpc::Channel> channel, const std::string& name, Policy policy,
                     const std::string& serverPath = "")
        : stub_(rpc::IServiceCOM::NewStub(channel)), policy_(std::move(policy)) {
        stream_ = stub_->Server_anmelden(&ctx_);
        rpc::CallbackAnswer login;
        login.mutable_login()->set_servername(name);
        login.mutable_login()->set_serverpath(serverPath);
        login.mutable_login()->set_callbackerror(3);
        stream_->Write(login);
        reader_ = std::thread([this] { Read(); });
    }
    ~FakeAdminProgram() {
        ctx_.TryCancel();
        reader_.join();
    }
    // Waits until count events arrived (or the stream ended); the events so far.
    std::vector<rpc::ServerCallbackEvent> WaitFor(size_t count) {
        std::unique_lock lock(mu_);
        cv_.wait_for(lock, std::chrono::seconds(20), [&] { return events_.size() >= count || ended_; });
        return events_;
    }
    bool WaitEnded() {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return ended_; });
    }
    std::vector<rpc::ServerCallbackEvent> Events() {
        std::lock_guard lock(mu_);
        return events_;
    }
    void Cancel() { ctx_.TryCancel(); }

private:
    void Read() {
        rpc::ServerCallbackEvent e;
        while (stream_->Read(&e)) {
            std::optional<int32_t> answer;
            if (e.id() != 0) answer = policy_(e);
            {
                std::lock_guard lock(mu_);
                events_.push_back(e);
                cv_.notify_all();
            }
            if (answer) {
                rpc::CallbackAnswer a;
                a.set_id(e.id());
                a.set_value(*answer);
                stream_->Write(a);
            }
        }
        std::lock_guard lock(mu_);
        ended_ = true;
        cv_.notify_all();
    }
    std::unique_ptr<rpc::IServiceCOM::Stub> stub_;
    grpc::ClientContext ctx_;
    std::unique_ptr<grpc::ClientReaderWriter<rpc::CallbackAnswer, rpc::ServerCallbackEvent>> stream_;
    Policy policy_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::vector<rpc::ServerCallbackEvent> events_;
    bool ended_ = false;
    std::thread reader_;
};

// A program that answers its login's test callback and then reads nothing more: once what the
// service sends fills the stream's window, the service's writes wait. The channel takes any
// size of message and keeps the window at its first size.
class StalledAdminProgram {
public:
    StalledAdminProgram(const std::string& target, const std::string& name) {
        grpc::ChannelArguments args;
        args.SetMaxReceiveMessageSize(-1);
        args.SetInt(GRPC_ARG_HTTP2_BDP_PROBE, 0);
        stub_ = rpc::IServiceCOM::NewStub(grpc::CreateCustomChannel(target, grpc::InsecureChannelCredentials(), args));
        stream_ = stub_->Server_anmelden(&ctx_);
        rpc::CallbackAnswer login;
        login.mutable_login()->set_servername(name);
        stream_->Write(login);
        reader_ = std::thread([this] {
            rpc::ServerCallbackEvent e;
            while (stream_->Read(&e)) {
                if (!e.has_teste_callback()) continue;
                rpc::CallbackAnswer a;
                a.set_id(e.id());
                stream_->Write(a);
                break;
            }
            std::unique_lock lock(mu_);
            cv_.wait(lock, [&] { return ending_; });
        });
    }
    ~StalledAdminProgram() {
        {
            std::lock_guard lock(mu_);
            ending_ = true;
        }
        cv_.notify_all();
        ctx_.TryCancel();
        reader_.join();
    }

private:
    std::unique_ptr<rpc::IServiceCOM::Stub> stub_;
    grpc::ClientContext ctx_;
    std::unique_ptr<grpc::ClientReaderWriter<rpc::CallbackAnswer, rpc::ServerCallbackEvent>> stream_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool ending_ = false;
    std::thread reader_;
};

}  // namespace tavrix::service::test
