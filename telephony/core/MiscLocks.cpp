#include "core/MiscLocks.h"

#include <fmt/printf.h>

#include "core/InternalWaits.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/Debug.h"

namespace zelo32 {

void acquireSemaphore(Semaphore& s, const char* module, int line) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyLock);
    while (!s.acquire(waitFor(WaitKind::LockTrace), module, line)) {
        auto holder = s.holder();
        tavrix::platform::debugOutput(fmt::sprintf("Race-Condition: %s (%d) [%s (%d)]", module, line,
                                                   holder ? holder->what : std::string(),
                                                   holder ? holder->where : 0));
    }
}

}  // namespace zelo32
