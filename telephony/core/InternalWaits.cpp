/*
 * Turns a kind of wait into its duration: a table lookup by enum value, multiplied by a factor
 * that is 1 outside test builds.
 */
#include "core/InternalWaits.h"

#include <cstdlib>

namespace zelo32 {
namespace {

// Rows are found by position, so they must keep the order of WaitKind.
constexpr long kTableMs[] = {
    4000,   // Confirmation
    5000,   // FileTransferConfirmation
    1000,   // ProbeSleep
    3000,   // ResetWait
    10000,  // LockTrace
    4000,   // ReleaseDisconnect
    1000,   // ThreadEnd
    1000,   // TimerTick
    1,      // PutRetrySleep
};

double scale() {
#ifdef TAVRIX_TEST_HOOKS
    static const double factor = [] {
        const char* text = std::getenv("ZELO32_WAIT_SCALE");
        if (!text || !*text) return 1.0;
        char* end = nullptr;
        double f = std::strtod(text, &end);
        if (end == text || !(f > 0.0) || f > 1.0) return 1.0;
        return f;
    }();
    return factor;
#else
    return 1.0;
#endif
}

}  // namespace

std::chrono::milliseconds waitFor(WaitKind kind) {
    long ms = kTableMs[static_cast<int>(kind)];
    long scaled = static_cast<long>(static_cast<double>(ms) * scale());
    // Casting truncates: PutRetrySleep at factor 0.5 would become 0 and turn its sleep into a busy
    // loop.
    if (scaled < 1) scaled = 1;
    return std::chrono::milliseconds(scaled);
}

}  // namespace zelo32
