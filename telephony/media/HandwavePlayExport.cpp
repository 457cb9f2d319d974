// The play exports: start a list, add a file ahead of it, stop or query it.
#include <cstring>

#include "tavrix/platform/BlockingExceptions.h"

#include "calls/Handc20.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveInstance.h"
#include "core/InternalWaits.h"
#include "exports/Zelo32Frame.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace zelo32 {

namespace {

// Three bits of the caller's flags word. kAddFile matters only when names are given, kReport only
// in a stop (count 0), and kHeld picks connection 1 in both cases.
constexpr uint32_t kAddFile = 1;
constexpr uint32_t kReport = 2;
constexpr uint32_t kHeld = 0x80000000u;
constexpr size_t kNameSize = 256;

// Names lie in fixed fields of kNameSize bytes, so name 2 starts at byte 512. A name that fills
// its field needs no terminator, because strnlen stops at the field's end.
std::string nameAt(const char* names, size_t i) {
    const char* p = names + i * kNameSize;
    return std::string(p, strnlen(p, kNameSize));
}

// Waits, outside the media lock, for the controller to answer a reset of the B3 connection
// so blocks still queued there are dropped before the next list starts.
void resetQueuedBlocks(InstanceRecord& r, int connection, Event& answered) {
    // Cleared before the request goes out: clearing it afterwards could wipe an answer that had
    // already come, and the wait would then run to its limit. A request that could not be sent is
    // not waited for.
    answered.reset();
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    if (sendResetB3Request(r, r.connection[connection].word.load()) == 0) answered.wait(waitFor(WaitKind::ResetWait));
}

uint32_t stopList(InstanceRecord& r, int connection, uint32_t flags, int32_t* count, int32_t* position) {
    PlayStop st;
    Event* answered = nullptr;
    {
        ZELO32_LOCK(r.mediaLock);
        VoiceState& v = voiceOf(r);
        answered = &v.resetAnswered[connection];
        InstancePlayPort port(r, v, connection);
        // With kReport the end of an open list is reported from inside this call, under the media
        // lock. If no list file is open, count and position come back 0 instead.
        st = v.pump[connection].stop(port, (flags & kReport) != 0);
    }
    if (st.alreadyClosed) tracef(r.handle.load(), 2, "File-> Already Closed");
    *count = st.count;
    // In samples, less what is still queued: a 16-bit file with 16384 bytes read and three blocks
    // of 2048 samples in flight gives (16384 - 12288) / 2 = 2048.
    if (position) *position = st.position;
    if (lib().block().u32(blk::RESETB3) != 0 && st.inFlight) resetQueuedBlocks(r, connection, *answered);
    return 0;
}

uint32_t startList(InstanceRecord& r, int connection, const char* names, uint32_t flags, int32_t* count,
                   int64_t position) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kWavePlayStart);
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    InstancePlayPort port(r, v, connection);
    const LineCoding line = lineCodingOf(r, v);
    WavePump& pump = v.pump[connection];
    // Sizes are set once, on the first start; the pump's reset keeps them.
    if (pump.windowCount() == 0) pump.configure(r.windowCount, r.blockLength);
    if (flags & kAddFile) return pump.add(port, line, nameAt(names, 0), count);
    std::vector<std::string> list;
    for (int32_t i = 0; i < *count; ++i) list.push_back(nameAt(names, static_cast<size_t>(i)));
    // Count returns as -1 when every file passed its check, otherwise as the index of the refused
    // one.
    return pump.start(port, line, list, position, count);
}

int32_t sendWave(const char* name, int32_t handle, int32_t* count, const char* names, uint32_t flags,
                 int32_t* position) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!count) return refuse(name, handle, voice_code::kArgument);
    const int connection = (flags & kHeld) ? 1 : 0;
    // Kept because the calls below overwrite *count, and the trace needs both values.
    const int32_t countIn = *count;
    if (!voiceCallActive(r, connection)) {
        *count = -1;
        const uint32_t s = r.connection[connection].callState.load();
        const std::string form = fmt::format("APPL-> {}({}): 0x%02lx", name, connection ? "HELD" : "");
        if (position) tracef(handle, 8, (form + " (%d)").c_str(), uint32_t{voice_code::kState}, s);
        else tracef(handle, 8, form.c_str(), uint32_t{voice_code::kState});
        return voice_code::kState;
    }
    uint32_t rc = 0;
    if (countIn == 0) {
        rc = stopList(r, connection, flags, count, position);
    } else if (countIn < 0 || countIn > static_cast<int32_t>(kMaxPlayFiles) || !names) {
        *count = -1;
        rc = voice_code::kArgument;
    } else {
        // The position is in samples and applies to the first file that holds audio; later files
        // play from their start.
        rc = startList(r, connection, names, flags, count, position ? *position : 0);
    }
    // The unsigned compare turns -1 into the largest value, so only a real index counts as
    // smaller. With 5 names and count 2 the trace shows name 2; with count -1 it shows the
    // pointer.
    const bool oneName = static_cast<uint32_t>(*count) < static_cast<uint32_t>(countIn) || countIn == 1;
    if (oneName && names) {
        const size_t i = *count >= 0 && *count < countIn ? static_cast<size_t>(*count) : 0;
        tracef(handle, 8, fmt::format("APPL-> {}(\"%s\",0x%s,0x%lx): 0x%02lx", name).c_str(),
               cleanTraceText(nameAt(names, i).c_str()), tracePointer(count), flags, rc);
    } else {
        tracef(handle, 8, fmt::format("APPL-> {}(0x%s,0x%s,0x%lx): 0x%02lx", name).c_str(), tracePointer(names),
               tracePointer(count), flags, rc);
    }
    return static_cast<int32_t>(rc);
}

}  // namespace

}  // namespace zelo32

using namespace zelo32;

extern "C" {

// Position is read on a start and written on a stop.
ZELO32_API int32_t ZELO32_SENDWAVE2(int32_t handle, int32_t* count, const char* names, uint32_t flags,
                                    int32_t* position) {
    return sendWave("ZELO32_SENDWAVE2", handle, count, names, flags, position);
}

ZELO32_API int32_t ZELO32_SENDWAVE(int32_t handle, int32_t* count, const char* names, uint32_t flags) {
    return sendWave("ZELO32_SENDWAVE", handle, count, names, flags, nullptr);
}

}  // extern "C"
