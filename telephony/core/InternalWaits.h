#pragma once
// The library's fixed waits, in one table. A build with TAVRIX_TEST_HOOKS lets the
// environment variable ZELO32_WAIT_SCALE (a factor between 0 and 1) shorten all of them,
// so tests of time-outs finish quickly; other builds always use the table as it stands.
#include <chrono>

namespace zelo32 {

enum class WaitKind {
    Confirmation,              // a request waits for its CONF
    FileTransferConfirmation,  // the same for file transfer requests
    ProbeSleep,                // between two attempts to find the CAPI driver ready
    ResetWait,                 // instance reset
    LockTrace,                 // a lock waiter traces contention this often
    ReleaseDisconnect,         // release of an instance waits for its call to end
    ThreadEnd,                 // release waits for the receive thread to end
    TimerTick,                 // period of the library's one-second timer
    PutRetrySleep,             // between two puts on a full CAPI queue
};

std::chrono::milliseconds waitFor(WaitKind kind);

}  // namespace zelo32
