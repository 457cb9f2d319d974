// Refused callers of the remote interfaces, at a bounded rate.
#include "txServiceCOMRefusals.h"

#include <grpc/grpc.h>
#include <grpc/support/log.h>
#include <strings.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>


namespace tavrix::service {

namespace {

std::atomic<tRefusalLog*> handshakeLog{nullptr};
// gRPC's messages below this go nowhere (GRPC_VERBOSITY, else errors only), as without us.
gpr_log_severity printFrom = GPR_LOG_SEVERITY_ERROR;
// The peer of the connection whose data this thread handed to gRPC last: the TLS layer names
// no peer when it gives up a handshake, but it does so on the thread that read its data.
thread_local std::string lastPeer;

const char* SeverityLetter(gpr_log_severity s) {
    switch (s) {
    case GPR_LOG_SEVERITY_DEBUG: return "D";
    case GPR_LOG_SEVERITY_INFO: return "I";
    default: return "E";
    }
}

void OnGrpcLog(gpr_log_func_args* args) {
    const char* message = args->message;
    // "READ 0x... (peer=ipv4:127.0.0.1:4711) error=OK", written by the TCP trace.
    if (std::strncmp(message, "READ ", 5) == 0)
        if (const char* at = std::strstr(message, "(peer="))
            if (const char* end = std::strchr(at, ')')) lastPeer.assign(at + 6, end);
    const bool handshake =
        args->severity == GPR_LOG_SEVERITY_ERROR && std::strstr(message, "Handshake failed") != nullptr;
    if (handshake) {
        const std::string peer = lastPeer.empty() ? std::string("an unknown peer") : lastPeer;
        tRefusalLog* log = handshakeLog.load();
        // A caller that keeps failing its handshakes fills neither the running log nor the journal.
        if (log && !log->Write("a TLS connection from " + peer + ": " + message)) return;
        std::fprintf(stderr, "%s %s:%d] %s (from %s)\n", SeverityLetter(args->severity), args->file, args->line, message,
                     peer.c_str());
        return;
    }
    if (args->severity < printFrom) return;
    std::fprintf(stderr, "%s %s:%d] %s\n", SeverityLetter(args->severity), args->file, args->line, message);
}

gpr_log_severity VerbosityFromEnvironment() {
    const char* v = std::getenv("GRPC_VERBOSITY");
    if (!v) return GPR_LOG_SEVERITY_ERROR;
    if (strcasecmp(v, "DEBUG") == 0) return GPR_LOG_SEVERITY_DEBUG;
    if (strcasecmp(v, "INFO") == 0) return GPR_LOG_SEVERITY_INFO;
    return GPR_LOG_SEVERITY_ERROR;
}

}  // namespace

void LogRefusedHandshakes(tRefusalLog* log) {
    static std::once_flag once;
    std::call_once(once, [] {
        printFrom = VerbosityFromEnvironment();
        gpr_set_log_function(OnGrpcLog);
        // The TCP trace's read lines carry the peer of each connection (see lastPeer).
        grpc_tracer_set_enabled("tcp", 1);
        if (printFrom > GPR_LOG_SEVERITY_INFO) gpr_set_log_verbosity(GPR_LOG_SEVERITY_INFO);
    });
    handshakeLog.store(log);
}

}  // namespace tavrix::service
