#pragma once
// Inside the remote interfaces: the frame every method runs in (role check, error Value on an
// exception) and the conversions at the boundary.
#include <fmt/format.h>
#include <grpcpp/alarm.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "RunningLog.h"
#include "tavrix/platform/CodePage.h"
#include "txServel.h"
#include "txServiceCOM.h"
#include "txServiceCOMRefusals.h"
#include "txServiceConfig.h"
#include "txServiceRecords.h"

namespace tavrix::service::rpcdetail {

// A refusal that becomes `Value` (kValueBadIndex, kValueBadRecord), not an exception log line.
struct tRefused {
    int32_t Value;
};

// The engine keeps Windows-1252 bytes; the wire carries UTF-8.
inline std::string ToWire(const std::string& text) { return platform::toUtf8(text); }
inline std::string FromWire(const std::string& utf8) { return platform::fromUtf8(utf8).bytes; }

inline void CheckIndex(int32_t index, int32_t count) {
    if (index < 0 || index >= count) throw tRefused{kValueBadIndex};
}

template <typename R>
std::string EncodeOrThrow(const R& rec) {
    std::vector<uint8_t> bytes;
    const platform::Status s = EncodeRecord(rec, bytes);
    if (!s.ok()) throw std::runtime_error(std::string(R::kName) + ": " + s.message());
    return std::string(bytes.begin(), bytes.end());
}

// A caller turned away: the answer it gets, and a running-log line with where it came from.
inline grpc::Status Refuse(tRpcEnvironment& env, grpc::ServerContext* context, grpc::StatusCode code,
                           const std::string& why) {
    if (env.Refusals) env.Refusals->Write(context->peer() + ": " + why);
    return {code, why};
}

template <typename R>
R DecodeOrRefuse(const std::string& bytes) {
    R rec;
    if (!DecodeRecord(std::string_view(bytes), rec).ok()) throw tRefused{kValueBadRecord};
    return rec;
}

// Runs body under the caller check; `Value` is body's result, or the refusal's, or kValueError.
template <typename Reply, typename Body>
grpc::Status ServeCall(tRpcEnvironment& env, grpc::ServerContext* context, bool admin,
                       const char* method, Reply* reply, Body&& body) {
    const auto caller = env.Access ? env.Access->Caller(context) : std::nullopt;
    if (!caller) return Refuse(env, context, grpc::StatusCode::UNAUTHENTICATED, "caller not identified");
    if (!(admin ? caller->Admin : caller->Extern))
        return Refuse(env, context, grpc::StatusCode::PERMISSION_DENIED,
                      fmt::format("{} may not call {}", caller->Identity, method));
    try {
        reply->set_value(body(*caller));
    } catch (const tRefused& r) {
        reply->set_value(r.Value);
    } catch (const std::exception& ex) {
        runtime::ExceptionLog(fmt::format("{}: {}", method, ex.what()));
        reply->set_value(kValueError);
    }
    return grpc::Status::OK;
}

// Ends a call (TryCancel) when what it waits on a peer for (a stream's first message, a write
// the peer does not take) has not come by the deadline: the call would keep its thread for good.
class tCallDeadline {
public:
    tCallDeadline(grpc::ServerContext* context, std::chrono::milliseconds within)
        : state_(std::make_shared<tState>()) {
        state_->Context = context;
        // gRPC hands the callback to its own thread through locks a race checker cannot see; one
        // lock of ours, held while it is handed over and taken first when it runs, orders the two.
        std::lock_guard handOver(HandOverMutex());
        alarm_.emplace();
        alarm_->Set(std::chrono::system_clock::now() + within, [state = state_](bool expired) {
            std::lock_guard handedOver(HandOverMutex());
            std::lock_guard lock(state->Mu);
            if (!expired || state->Context == nullptr) return;
            state->Context->TryCancel();
            state->Expired = true;
        });
    }
    ~tCallDeadline() {
        (void)Passed();
        // The callback may have run on gRPC's thread: the alarm (which holds it) goes under the
        // same lock, after it.
        std::lock_guard handOver(HandOverMutex());
        alarm_.reset();
    }
    tCallDeadline(const tCallDeadline&) = delete;
    tCallDeadline& operator=(const tCallDeadline&) = delete;
    // From here on the deadline leaves the call alone; true when it had ended it.
    bool Passed() {
        std::lock_guard lock(state_->Mu);
        state_->Context = nullptr;
        return state_->Expired;
    }

private:
    static std::mutex& HandOverMutex() {
        static std::mutex mu;
        return mu;
    }
    struct tState {
        std::mutex Mu;
        grpc::ServerContext* Context = nullptr;
        bool Expired = false;
    };
    std::shared_ptr<tState> state_;
    std::optional<grpc::Alarm> alarm_;
};

// Runs fn on the engine thread and waits; throws when it did not run there.
inline void RunOnEngine(tRpcEnvironment& env, const std::function<void()>& fn) {
    if (env.Engine == nullptr) throw std::runtime_error("no engine");
    std::exception_ptr failure;
    const auto r = env.Engine->Loop().InvokeOnEngine(
        [&] {
            try {
                fn();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        env.EngineDeadline);
    if (failure) std::rethrow_exception(failure);
    if (r != runtime::InvokeResult::Ran) throw std::runtime_error("the engine did not take the call");
}

// Writes the settings save the engine's step took, once the step is over: the method answers
// with the save's outcome, a failure as its error.
inline void WriteTakenSave(std::optional<tSettingsSave>& save, const char* saver) {
    if (!save) return;
    const platform::Status s = save->Write();
    if (!s.ok()) throw std::runtime_error(std::string(saver) + ": " + s.message());
}

}  // namespace tavrix::service::rpcdetail

// The frame of an IServiceCOM method: TAVRIX_METHOD(Name) { TAVRIX_SERVE(Name, { ... return v; }); }
#define TAVRIX_METHOD(M)                                                                        \
    grpc::Status TServiceCOM::M(grpc::ServerContext* context, const rpc::M##Request* request, \
                                rpc::M##Reply* reply)
#define TAVRIX_SERVE(M, ...)                                                                    \
    (void)request;                                                                              \
    return ServeCall(env_, context, true, #M, reply, [&](const tRpcCaller&) -> int32_t {      \
        __VA_ARGS__                                                                             \
    })
#define TAVRIX_ON_ENGINE(...) RunOnEngine(env_, [&] { __VA_ARGS__ })

