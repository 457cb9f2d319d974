#pragma once
// Refused callers of the remote interfaces in the running log: a caller without the role, one
// that is not identified, and a TLS connection refused in its handshake (no certificate, one of
// another CA). A caller that keeps trying must not fill the log: at most a few lines a minute,
// and the number of those left out follows with the next line written.
#include <chrono>
#include <string>

#include "RunningLog.h"

namespace tavrix::service {

// The bound is the running log's rule for lines outsiders cause (tRunningLogRate).
class tRefusalLog {
public:
    using Clock = runtime::tRunningLogRate::Clock;
    tRefusalLog(int linesPerWindow, Clock::duration window) : rate_("refusals", linesPerWindow, window) {}
    // Writes "rpc: refused ..." unless the window's lines are used up; false when left out.
    bool Write(const std::string& what, Clock::time_point now = Clock::now()) {
        return rate_.Write("rpc: refused " + what, now);
    }

private:
    runtime::tRunningLogRate rate_;
};

// Routes gRPC's own messages through here so that a TLS handshake a client failed is written
// to log (nullptr: to none) with the peer it came from. Standard error gets what gRPC would
// write there, the failed handshakes only as far as log takes them (the same bound).
void LogRefusedHandshakes(tRefusalLog* log);

}  // namespace tavrix::service
