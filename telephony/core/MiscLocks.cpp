#include "core/MiscLocks.h"

#include <fmt/printf.h>

#include "core/InternalWaits.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/Debug.h"

namespace zelo32 {

void acquireSemaphore(Semaphore& s, const char* module, int line) {
    // A free lock is taken without a wait; only a wait is the allowed one (every data block
    // takes these locks, and marking the wait costs more than the taking).
    if (s.tryAcquire(module, line)) return;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyLock);
    while (!s.acquire(waitFor(WaitKind::LockTrace), module, line)) {
        auto holder = s.holder();
        tavrix::platform::debugOutput(fmt::sprintf("Race-Condition: %s (%d) [%s (%d)]", module, line,
                                                   holder ? holder->what : std::string(),
                                                   holder ? holder->where : 0));
    }
}

}  // namespace zelo32
