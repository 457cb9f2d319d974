#pragma once
// The frame every export follows: a start-up error is returned at once, a handle that names
// no instance gives 1, each traced "APPL-> " + name + "(): " + code.
#include <cstdint>
#include <string>

#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"
#include "zelo32.h"

namespace zelo32 {

// Result for the caller when start-up failed (traced without a handle), else 0.
inline uint32_t startupRefusal(const char* name) {
    uint32_t e = lib().startupError.load();
    if (e != 0) tracef(0, 8, "APPL-> %s(): 0x%02lx", name, e);
    return e;
}

// Traced refusal under the handle.
inline int32_t refuse(const char* name, int32_t handle, uint32_t code) {
    tracef(handle, 8, "APPL-> %s(): 0x%02lx", name, code);
    return static_cast<int32_t>(code);
}

// The instance slot of a handle, or -1 after tracing the refusal with 1.
inline int lookupInstance(const char* name, int32_t handle) {
    int slot = findInstance(handle);
    if (slot < 0) refuse(name, handle, ZELO32_ERR_HANDLE);
    return slot;
}

// A C string argument, a null pointer taken as empty.
inline std::string argText(const char* s) { return s ? std::string(s) : std::string(); }

// Traces an export whose argument part is already formatted, and returns its result.
inline int32_t tracedForm(int32_t handle, const std::string& form, uint32_t rc) {
    tracef(handle, 8, "%s: 0x%02lx", form, rc);
    return static_cast<int32_t>(rc);
}

// Whether the instance's controller offers a capability bit.
inline bool hasCapability(const InstanceRecord& r, uint32_t cap) {
    return (lib().block().controllerField(r.controller, blk::CtrlCapabilities) & cap) != 0;
}

// Application texts keep only bytes 32 to 127 in trace lines.
std::string cleanTraceText(const char* text, char replacement = '.');

// Walks a double-NUL-terminated string list (at most maxCount entries), handing each entry to
// callback. Stops at the first non-zero callback result and returns it, with the entry's
// position in *index. On a full walk returns 0; *index is the last position visited (0 when
// the list is empty) or maxCount if the list was longer than allowed.
using ListTextProc = int32_t (*)(void* context, uint32_t index, const char* text);
int32_t ForEachListText(void* context, const char* list, ListTextProc callback, uint32_t maxCount,
                        uint32_t* index);

}  // namespace zelo32

#define ZELO32_FRAME_STARTUP(name)                                         \
    if (uint32_t zelo32StartupError = ::zelo32::startupRefusal(name))      \
        return static_cast<int32_t>(zelo32StartupError)

#define ZELO32_FRAME_INSTANCE(name, handle, slotVar)                       \
    ZELO32_FRAME_STARTUP(name);                                            \
    const int slotVar = ::zelo32::lookupInstance(name, handle);            \
    if (slotVar < 0) return ZELO32_ERR_HANDLE
