// IExternCOM: outside programs start projects, deliver events, end calls and read and set a
// running project's variables. Every method answers kValueError after a failure.
#include <charconv>

#include "ParserVars.h"
#include "txServiceCOMServe.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
using namespace rpcdetail;

namespace {

// The line a LineId names: 0, or -1 no such line, -3 no running project, -2 another run.
int32_t ResolveLine(TTavrixService& e, int32_t lineId, tLine*& line) {
    const auto id = static_cast<uint32_t>(lineId);
    line = e.LineByNumber(id & 0xFFFF);
    if (line == nullptr) return -1;
    // Tested before the handle, so an old handle on a line that has gone idle answers -3, and -2
    // means that a different run is active there.
    if (line->ProjectState() != psRunning) return -3;
    // Both sides are compared as unsigned 32-bit values, so a handle that arrives as a negative
    // int32 still matches.
    if (id > 0xFFFF && static_cast<uint32_t>(line->IntValue("QX_Handle")) != id) return -2;
    return 0;
}

// The whole text has to be one decimal number in range: "12" and "-7" pass, while "", " 12", "+12"
// and "12a" fail. For "12a" out already holds 12, so go by the result and not by out.
bool ParseInt64(const std::string& text, int64_t& out) {
    const char* end = text.data() + text.size();
    const auto r = std::from_chars(text.data(), end, out);
    return !text.empty() && r.ec == std::errc() && r.ptr == end;
}

}  // namespace

grpc::Status TExternCOM::Disconnect(grpc::ServerContext* context,
                                    const rpc::DisconnectRequest* request,
                                    rpc::DisconnectReply* reply) {
    return ServeCall(env_, context, false, "Disconnect", reply, [&](const tRpcCaller&) {
        int32_t v = 0;
        // The lambda writes v by reference, so this relies on RunOnEngine returning only after the
        // lambda has run. The other methods here rely on it too.
        RunOnEngine(env_, [&] { v = env_.Engine->DisconnectLine(request->line()); });
        return v;
    });
}

grpc::Status TExternCOM::Event(grpc::ServerContext* context, const rpc::EventRequest* request,
                               rpc::EventReply* reply) {
    return ServeCall(env_, context, false, "Event", reply, [&](const tRpcCaller& caller) {
        int32_t v = 0;
        RunOnEngine(env_, [&] {
            v = env_.Engine->SendLineEvent(request->line(), FromWire(request->id()),
                                           request->intparam(), FromWire(request->strparam()),
                                           caller.Identity, "", 0);
        });
        return v;
    });
}

// The stream carries one event with the start's result and, if the caller asked for the callback
// and the run started, a second one when the project ends. Until then the call holds its server
// thread in the wait below.
grpc::Status TExternCOM::StartActiveProject(
    grpc::ServerContext* context, const rpc::StartActiveProjectRequest* request,
    grpc::ServerWriter<rpc::StartActiveProjectEvent>* writer) {
    rpc::StartActiveProjectReply result;
    std::shared_ptr<tWaiter> waiter;
    int32_t handle = 0;
    // Copied out of the lambda because both writes name the caller in the log after ServeCall has
    // returned.
    std::string who;
    const grpc::Status status =
        ServeCall(env_, context, false, "StartActiveProject", &result, [&](const tRpcCaller& caller) {
            who = caller.Identity;
            int32_t v = 0;
            RunOnEngine(env_, [&] {
                TTavrixService& e = *env_.Engine;
                if (!e.Initialized) {
                    v = -11;
                    return;
                }
                const tActiveStartRequest r{0, request->projectid(), FromWire(request->paramstr()),
                                            request->paramint(), -1, caller.Identity, "", 0};
                v = e.StartActiveProject(request->projectid(), r);
                // Registered before the engine can end the run.
                if (v > 0 && request->externcallbackinterface()) {
                    // Owned jointly by the map, where CallEnded finds it by handle, and by this
                    // call, which still reads EndedLine after the map entry is erased.
                    waiter = std::make_shared<tWaiter>();
                    waiter->ProjectId = request->projectid();
                    handle = v;
                    std::lock_guard lock(mu_);
                    waiters_[v] = waiter;
                }
            });
            return v;
        });
    if (!status.ok()) return status;
    rpc::StartActiveProjectEvent first;
    *first.mutable_result() = result;
    // Sent without holding mu_, since the write may block and CallEnded needs that lock. A run
    // that ends meanwhile has already set EndedLine, so the loop below doesn't wait at all.
    const bool written = WriteWithin(context, writer, first, who);
    if (!waiter) return grpc::Status::OK;
    // CallEnded and Shutdown notify cv_, but a cancelled call does not; the 200 ms wake-ups are
    // what let the loop notice it.
    std::unique_lock lock(mu_);
    // A caller that is gone loses its callback, as a failed call would.
    while (written && !waiter->EndedLine && !shutdown_ && !context->IsCancelled())
        cv_.wait_for(lock, std::chrono::milliseconds(200));
    waiters_.erase(handle);
    // Tested on EndedLine rather than on what ended the loop, so an end that coincides with a
    // shutdown is still reported.
    if (!waiter->EndedLine) return grpc::Status::OK;
    const int32_t line = *waiter->EndedLine;
    // Released before the second write, or a slow reader would hold up CallEnded and every other
    // waiting stream.
    lock.unlock();
    rpc::StartActiveProjectEvent ended;
    ended.mutable_onprojectended()->set_projectid(waiter->ProjectId);
    ended.mutable_onprojectended()->set_line(line);
    WriteWithin(context, writer, ended, who);
    return grpc::Status::OK;
}

bool TExternCOM::WriteWithin(grpc::ServerContext* context, grpc::ServerWriter<rpc::StartActiveProjectEvent>* writer,
                             const rpc::StartActiveProjectEvent& event, const std::string& caller) {
    bool written = false, late = false;
    {
        // The deadline covers just the write, so late has to be read before this scope destroys
        // it.
        tCallDeadline deadline(context, env_.WriteDeadline);
        written = writer->Write(event);
        late = deadline.Passed();
    }
    if (late)
        stalledLog_.Write(fmt::format("rpc: StartActiveProject of {} ({}) took nothing within {} ms: its stream is ended",
                                      caller, context->peer(), env_.WriteDeadline.count()));
    // A write that finished but overran the deadline counts as failed, so the caller doesn't go on
    // to wait for the project's end.
    return written && !late;
}

void TExternCOM::CallEnded(int32_t lineIndex) {
    TTavrixService* e = env_.Engine;
    if (e == nullptr || lineIndex < 0 || lineIndex >= e->Lines.Count()) return;
    const auto handle = static_cast<int32_t>(e->Lines[lineIndex].IntValue("QX_Handle"));
    std::lock_guard lock(mu_);
    const auto it = waiters_.find(handle);
    if (it == waiters_.end()) return;
    it->second->EndedLine = lineIndex + 1;
    // All streams share cv_, so all are woken and each checks its own EndedLine.
    cv_.notify_all();
}

// Waiting streams leave their loop and finish with OK, without an end event unless their run had
// already ended.
void TExternCOM::Shutdown() {
    std::lock_guard lock(mu_);
    shutdown_ = true;
    cv_.notify_all();
}

grpc::Status TExternCOM::GetVar(grpc::ServerContext* context, const rpc::GetVarRequest* request,
                                rpc::GetVarReply* reply) {
    return ServeCall(env_, context, false, "GetVar", reply, [&](const tRpcCaller&) {
        int32_t v = 0;
        RunOnEngine(env_, [&] {
            tLine* line = nullptr;
            // Any code but 0 becomes the call's value, and the reply's varvalue stays unset.
            if ((v = ResolveLine(*env_.Engine, request->line(), line)) != 0) return;
            rt::tVar* var = line->Variables.FindVar(FromWire(request->varname()));
            if (var == nullptr) {
                v = 2;  // a missing variable is not an error of the call
            } else if (auto* s = rt::AsStrVar(var)) {
                reply->set_varvalue(ToWire(s->Value));
            } else if (auto* i = rt::AsIntVar(var)) {
                // Written as plain decimal text, the form SetVar parses back.
                reply->set_varvalue(std::to_string(i->Value));
            } else {
                v = -5;
            }
        });
        return v;
    });
}

grpc::Status TExternCOM::SetVar(grpc::ServerContext* context, const rpc::SetVarRequest* request,
                                rpc::SetVarReply* reply) {
    return ServeCall(env_, context, false, "SetVar", reply, [&](const tRpcCaller&) {
        int32_t v = 0;
        RunOnEngine(env_, [&] {
            tLine* line = nullptr;
            if ((v = ResolveLine(*env_.Engine, request->line(), line)) != 0) return;
            const std::string name = FromWire(request->varname());
            const std::string value = FromWire(request->varvalue());
            // The name is checked before the variable table is touched, so a malformed one can't
            // reach GetVar.
            const bool isString = rt::IsStrVarName(name);
            if (!isString && !rt::IsIdentifier(name)) {
                v = -5;
                return;
            }
            bool isConst = false;
            rt::tVar* var = line->Variables.GetVar(name, 2, isConst);
            if (var == nullptr) {
                v = -5;
            } else if (isConst) {
                v = -6;
            } else if (auto* s = rt::AsStrVar(var)) {
                if (!rt::WriteText(*s, value, "").empty()) v = -12;  // too large for a text
            } else if (auto* i = rt::AsIntVar(var)) {
                int64_t number = 0;
                // v is still 0 here, so it tells whether the parse worked. A bad number also
                // clears the variable: "abc" sets it to 0 and answers -12.
                if (!ParseInt64(value, number)) v = -12;
                i->Value = v == 0 ? number : 0;
            } else {
                v = -5;
            }
        });
        return v;
    });
}

}  // namespace tavrix::service
