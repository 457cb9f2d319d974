// Refused callers of the remote interfaces, at a bounded rate.
#include "txServiceCOMRefusals.h"

#include <grpc/support/log.h>

#include <atomic>
#include <cstdio>
#include <cstring>

#include "RunningLog.h"

namespace tavrix::service {

bool tRefusalLog::Write(const std::string& what, Clock::time_point now) {
    uint64_t before = 0;
    {
        std::lock_guard lock(mu_);
        if (written_ == 0 || now - start_ >= window_) {
            start_ = now;
            written_ = 0;
        }
        if (written_ >= limit_) {
            ++leftOut_;
            return false;
        }
        ++written_;
        before = leftOut_;
        leftOut_ = 0;
    }
    std::string line = "rpc: refused " + what;
    if (before > 0) line += " (" + std::to_string(before) + " refusals before it not logged)";
    runtime::RunningLog(line);
    return true;
}

namespace {

std::atomic<tRefusalLog*> handshakeLog{nullptr};

const char* SeverityLetter(gpr_log_severity s) {
    switch (s) {
    case GPR_LOG_SEVERITY_DEBUG: return "D";
    case GPR_LOG_SEVERITY_INFO: return "I";
    default: return "E";
    }
}

void OnGrpcLog(gpr_log_func_args* args) {
    std::fprintf(stderr, "%s %s:%d] %s\n", SeverityLetter(args->severity), args->file, args->line, args->message);
    // The TLS layer reports a handshake it gave up in one message with OpenSSL's reason.
    if (args->severity != GPR_LOG_SEVERITY_ERROR || std::strstr(args->message, "Handshake failed") == nullptr) return;
    if (tRefusalLog* log = handshakeLog.load()) log->Write(std::string("a TLS connection: ") + args->message);
}

}  // namespace

void LogRefusedHandshakes(tRefusalLog* log) {
    static std::once_flag once;
    std::call_once(once, [] { gpr_set_log_function(OnGrpcLog); });
    handshakeLog.store(log);
}

}  // namespace tavrix::service
