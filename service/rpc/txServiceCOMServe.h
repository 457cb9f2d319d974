#pragma once
// Inside the remote interfaces: the frame every method runs in (role check, error Value on an
// exception) and the conversions at the boundary.
#include <fmt/format.h>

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

