// Exports of the vendor requests and the start-up call.
#include "core/InternalVendor.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

extern "C" {

// Runs each vendor request through its core function, traces the result code and returns it.
// Requests that take a handle resolve it to a slot first, while the sound port enumeration needs
// no instance and traces under handle 0. Starting up and connecting sound ports also depend on the
// call state of connection 0: the first wants no call there, the second wants state 6.
int32_t ZELO32_STARTUP_NULL(int32_t handle, uint32_t, uint32_t, const char* channelMask) {
    ZELO32_FRAME_INSTANCE("ZELO32_STARTUP_NULL", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t rc;
    {
        // The state check and startupNull share one hold of the callback lock, so no other holder
        // of it can change the call between them. The trace line is written after its release.
        ZELO32_LOCK(r.callbackLock);
        rc = r.connection[0].holdsCall() || r.connection[0].callState.load() != 0 ? uint32_t{ZELO32_ERR_STATE}
                                                                                   : startupNull(r, channelMask);
    }
    tracef(handle, 8, "APPL-> ZELO32_STARTUP_NULL(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_SET_NUMBERS(int32_t handle, const char* numbers, uint32_t typeOctet, uint32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SET_NUMBERS", handle, slot);
    std::vector<std::string_view> list;
    // The numbers lie one after another, each ended by a zero byte, and an empty string ends the
    // list. "12", "345", "" moves p by 3, then by 4, and yields two entries. A null pointer or an
    // empty first string yields an empty list. The views point into the caller's buffer.
    for (const char* p = numbers; p && *p; p += list.back().size() + 1) list.emplace_back(p);
    // Only the low byte of typeOctet is passed on: 0x181 arrives as 0x81.
    uint32_t rc = setNumbers(instanceAt(slot), list, static_cast<uint8_t>(typeOctet));
    tracef(handle, 8, "APPL-> ZELO32_SET_NUMBERS(%s): 0x%02lx", tracePointer(numbers), rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_SET_DISPLAY(int32_t handle, const char* text, uint32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SET_DISPLAY", handle, slot);
    uint32_t rc = setDisplayText(instanceAt(slot), text ? text : "");
    tracef(handle, 8, "APPL-> ZELO32_SET_DISPLAY(\"%s\"): 0x%02lx", cleanTraceText(text), rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_CONNECT_SOUNDPORTS(int32_t handle, int32_t port1, int32_t port2, int32_t, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_CONNECT_SOUNDPORTS", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t rc = r.connection[0].callState.load() != 6
                      ? uint32_t{ZELO32_ERR_STATE}
                      : connectSoundPorts(r, static_cast<uint32_t>(port1), static_cast<uint32_t>(port2));
    tracef(handle, 8, "APPL-> ZELO32_CONNECT_SOUNDPORTS(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_ENUM_SOUNDPORTS(ZELO32_SOUNDPORT_PROC callback) {
    ZELO32_FRAME_STARTUP("ZELO32_ENUM_SOUNDPORTS");
    uint32_t rc = enumSoundPorts(callback);
    tracef(0, 8, "APPL-> ZELO32_ENUM_SOUNDPORTS(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

}  // extern "C"
