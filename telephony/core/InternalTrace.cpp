/*
 * Connects the trace to the platform clock, to the instance table for finding a handle's slot, and
 * to the log file named in the shared block when that is valid.
 */
#include "core/InternalTrace.h"

#include "core/InternalInstance.h"
#include "core/SetupLibrary.h"
#include "tavrix/platform/Clock.h"

namespace zelo32 {

namespace {
int slotOfHandle(uint32_t handle) { return findInstance(static_cast<int32_t>(handle)); }
uint32_t tick() { return tavrix::platform::Clock::real().tickCount(); }
}  // namespace

void wireTrace() {
    SetTraceTickSource(tick);
    SetTraceSlotResolver(slotOfHandle);
    SharedBlock& b = lib().block();
    SetLogFile(b.valid() ? b.text(blk::LOGFILE, blk::LOGFILE_SIZE) : std::string());
}

}  // namespace zelo32
