// Line interconnect and echo canceller exports.
#include <vector>

#include "calls/Handc20Interconnect.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace {


// Joins and separates the active connections of instances and switches the echo canceller. The
// cross exports require the switching capability on the calling instance, resolve each partner
// handle to a slot and then call the line functions. The list forms also write into the caller's
// array, replacing each handle by the low 16 bits of the partner's connection word. Connecting
// marks every partner as pending before the request, disconnecting does not.
uint32_t activePlciOf(int slot) { return instanceAt(slot).connection[0].word.load() & 0xFFFF; }

}  // namespace

extern "C" {

ZELO32_API int32_t ZELO32_CROSS_CONNECT(int32_t handle, int32_t partner, int32_t mainPath, int32_t path) {
    ZELO32_FRAME_INSTANCE("ZELO32_CROSS_CONNECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const auto p = static_cast<uint32_t>(partner), m = static_cast<uint32_t>(mainPath), d = static_cast<uint32_t>(path);
    // Only the controller of the calling instance is asked; the partner's capabilities are not
    // looked at here.
    if (!hasCapability(r, ZELO32_CAP_SWITCH)) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT(0x%02lx,0x%02lx,0x%02lx): 0x%02lx", p, m, d,
               uint32_t{ZELO32_ERR_CAPABILITY});
        return ZELO32_ERR_CAPABILITY;
    }
    // findInstance is used instead of lookupInstance, so that the refusal is traced once, with the
    // partner's handle in it.
    const int partnerSlot = findInstance(partner);
    if (partnerSlot < 0) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT(0x%02lx): 0x%02lx", p, uint32_t{ZELO32_ERR_HANDLE});
        return ZELO32_ERR_HANDLE;
    }
    // Marked before the request goes out, so that the mark is already there while lineConnect
    // works.
    markInterconnectPending(r, partnerSlot, d);
    const uint32_t rc = lineConnect(r, partnerSlot, m, d);
    tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT(0x%x,0x%x,0x%x): 0x%02lx", p, m, d, rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_CROSS_DISCONNECT(int32_t handle, int32_t partner) {
    ZELO32_FRAME_INSTANCE("ZELO32_CROSS_DISCONNECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const auto p = static_cast<uint32_t>(partner);
    if (!hasCapability(r, ZELO32_CAP_SWITCH)) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT(0x%02lx): 0x%02lx", p, uint32_t{ZELO32_ERR_CAPABILITY});
        return ZELO32_ERR_CAPABILITY;
    }
    const int partnerSlot = findInstance(partner);
    if (partnerSlot < 0) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT(0x%02lx): 0x%02lx", p, uint32_t{ZELO32_ERR_HANDLE});
        return ZELO32_ERR_HANDLE;
    }
    // No path values are needed to separate two lines; the partner's slot is enough.
    const uint32_t rc = lineDisconnect(r, partnerSlot);
    tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

// The array holds count pairs of a handle and a path value, so it must have 2 * count elements and
// be writable.
ZELO32_API int32_t ZELO32_CROSS_CONNECT2(int32_t handle, int32_t* participants, int32_t count, int32_t mainPath) {
    ZELO32_FRAME_INSTANCE("ZELO32_CROSS_CONNECT2", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const auto m = static_cast<uint32_t>(mainPath);
    if (!hasCapability(r, ZELO32_CAP_SWITCH)) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT2(0x%02lx): 0x%02lx", m, uint32_t{ZELO32_ERR_CAPABILITY});
        return ZELO32_ERR_CAPABILITY;
    }
    // Limits count to 1 up to kMaxInstances before the array is touched, which also keeps the
    // index 2 * i small.
    if (!participants || count <= 0 || count > kMaxInstances) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT2(0x%x,0x%x): 0x%02lx", static_cast<uint32_t>(count), m,
               uint32_t{ZELO32_ERR_ARGUMENT});
        return ZELO32_ERR_ARGUMENT;
    }
    std::vector<LiParticipant> list;
    for (int32_t i = 0; i < count; ++i) {
        // Pair i starts at element 2 * i, so for i = 2 the handle is element 4 and its path value
        // element 5.
        int32_t* entry = participants + 2 * i;
        const int partnerSlot = findInstance(entry[0]);
        // An unknown handle ends the export before lineConnectList, so no request goes out for a
        // partial list. The trace gives the position, counted from 0, and the count.
        if (partnerSlot < 0) {
            tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT2(0x%x/0x%x): 0x%02lx", static_cast<uint32_t>(i),
                   static_cast<uint32_t>(count), uint32_t{ZELO32_ERR_HANDLE});
            return ZELO32_ERR_HANDLE;
        }
        markInterconnectPending(r, partnerSlot, static_cast<uint32_t>(entry[1]));
        // Must follow the lookup and the marking, since it overwrites the handle. A caller that
        // wants to use the array again has to fill in the handles anew.
        entry[0] = static_cast<int32_t>(activePlciOf(partnerSlot));
        list.push_back({static_cast<uint32_t>(entry[0]), static_cast<uint32_t>(entry[1])});
    }
    const uint32_t rc = lineConnectList(r, list, m);
    tracef(handle, 8, "APPL-> ZELO32_CROSS_CONNECT2(0x%x,0x%x): 0x%02lx", static_cast<uint32_t>(count), m, rc);
    return static_cast<int32_t>(rc);
}

// Unlike the connecting form, the array holds single handles, one per element, without path
// values.
ZELO32_API int32_t ZELO32_CROSS_DISCONNECT2(int32_t handle, int32_t* handles, int32_t count) {
    ZELO32_FRAME_INSTANCE("ZELO32_CROSS_DISCONNECT2", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!hasCapability(r, ZELO32_CAP_SWITCH)) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT2(0x%02lx): 0x%02lx", static_cast<uint32_t>(count),
               uint32_t{ZELO32_ERR_CAPABILITY});
        return ZELO32_ERR_CAPABILITY;
    }
    if (!handles || count <= 0 || count > kMaxInstances) {
        tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT2(0x%x): 0x%02lx", static_cast<uint32_t>(count),
               uint32_t{ZELO32_ERR_ARGUMENT});
        return ZELO32_ERR_ARGUMENT;
    }
    std::vector<uint32_t> plcis;
    for (int32_t i = 0; i < count; ++i) {
        const int partnerSlot = findInstance(handles[i]);
        if (partnerSlot < 0) {
            tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT2(0x%x/0x%x): 0x%02lx", static_cast<uint32_t>(i),
                   static_cast<uint32_t>(count), uint32_t{ZELO32_ERR_HANDLE});
            return ZELO32_ERR_HANDLE;
        }
        // The handle is replaced in the caller's array here too, and the same value goes into the
        // list for the request.
        handles[i] = static_cast<int32_t>(activePlciOf(partnerSlot));
        plcis.push_back(static_cast<uint32_t>(handles[i]));
    }
    const uint32_t rc = lineDisconnectList(r, plcis);
    tracef(handle, 8, "APPL-> ZELO32_CROSS_DISCONNECT2(0x%x): 0x%02lx", static_cast<uint32_t>(count), rc);
    return static_cast<int32_t>(rc);
}

ZELO32_API int32_t ZELO32_ECHO_CANCEL(int32_t handle, uint32_t onOff, uint32_t options, int32_t tailLength,
                                      int32_t preDelay) {
    ZELO32_FRAME_INSTANCE("ZELO32_ECHO_CANCEL", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // These three values are cut to 16 bits, so a tailLength of 0x10080 is used as 0x0080. The
    // trace shows the cut values, while onOff is passed in full.
    const auto o = static_cast<uint16_t>(options), t = static_cast<uint16_t>(tailLength),
               d = static_cast<uint16_t>(preDelay);
    // This needs the echo canceller capability, not the switching one. Without it setEchoCanceller
    // is not called, and the refusal shares the trace line below.
    const uint32_t rc =
        hasCapability(r, ZELO32_CAP_EC) ? setEchoCanceller(r, onOff, o, t, d, false) : uint32_t{ZELO32_ERR_CAPABILITY};
    tracef(handle, 8, "APPL-> ZELO32_ECHO_CANCEL(0x%02lx,0x%02lx,0x%02lx,0x%02lx): 0x%02lx", onOff, uint32_t{o},
           uint32_t{t}, uint32_t{d}, rc);
    return static_cast<int32_t>(rc);
}

}  // extern "C"
