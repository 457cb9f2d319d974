// Call-control exports and the registration of the call event callbacks.
#include <utility>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "exports/Zelo32Frame.h"

using namespace zelo32;

namespace {

// Places, answers and clears calls for an instance and stores the application's event callbacks.
// An outgoing call first claims connection 0, then goes through connectCall, and gives the claim
// back if that fails. Alerting and answering test the state of the same connection, while
// connection 1 is the held one that a disconnect can pick by flag. Callback registrations write
// atomic slots, some of them under the callback lock. Registering a connect callback also sets the
// instance's listen mask, which decides whether a LISTEN request goes out.
uint32_t activeState(const InstanceRecord& r) { return r.connection[0].callState.load(); }
uint32_t heldState(const InstanceRecord& r) { return r.connection[1].callState.load(); }

// Checks and reserves the idle active connection for an outgoing call under the callback
// lock, so two application threads cannot both start one; 10 and the state otherwise.
uint32_t reserveForCall(InstanceRecord& r, uint32_t* stateOut) {
    ZELO32_LOCK(r.callbackLock);
    ConnectionRecord& c = r.connection[0];
    uint32_t idle = state::kIdle;
    // Both tests are needed: a connection can still hold a call although its state is idle.
    // holdsCall comes first, so in that case the state is left untouched. The exchange succeeds
    // only from idle.
    if (c.holdsCall() || !c.callState.compare_exchange_strong(idle, state::kOutgoing)) {
        *stateOut = c.callState.load();
        return ZELO32_ERR_STATE;
    }
    return 0;
}

// Undoes reserveForCall after a failed connectCall. It takes no lock, so it first leaves a
// connection alone that holds a call by now.
void releaseReservation(InstanceRecord& r) {
    ConnectionRecord& c = r.connection[0];
    if (c.holdsCall()) return;
    uint32_t outgoing = state::kOutgoing;
    // Only a state that is still outgoing goes back to idle; a state set by another thread in the
    // meantime is not overwritten.
    c.callState.compare_exchange_strong(outgoing, state::kIdle);
}

// The common path of the three outgoing-call exports; 1 (traced) for an unknown handle.
int32_t placeCall(const char* name, int32_t handle, ConnectRequest& q, uint32_t* rcOut, int* slotOut) {
    // The caller must have run ZELO32_FRAME_STARTUP before, as only the handle is checked here. A
    // result of 0 or more is a refusal that is already traced. With -1 the request was tried, its
    // result is in *rcOut and the caller writes the trace.
    const int slot = lookupInstance(name, handle);
    if (slot < 0) return ZELO32_ERR_HANDLE;
    InstanceRecord& r = instanceAt(slot);
    *slotOut = slot;
    uint32_t s = 0;
    if (reserveForCall(r, &s) != 0) {
        tracef(handle, 8, "APPL-> %s(): 0x%02lx [0x%x]", name, uint32_t{ZELO32_ERR_STATE}, s);
        return ZELO32_ERR_STATE;
    }
    *rcOut = connectCall(r, q);
    // connectCall ran without the callback lock; the outgoing state set by the reservation keeps a
    // second call out in that time. A failed request must give it back, or later calls on this
    // instance would be refused with 10.
    if (*rcOut != 0) releaseReservation(r);
    // No refusal above is negative, so -1 cannot be taken for an error code.
    return -1;
}

// Offered-call exports check the state without a lock: 10 (traced) unless it is 2 or 3.
bool offeredOrRefuse(const char* name, int32_t handle, const InstanceRecord& r, bool alertingToo) {
    // The state is read once, so the value tested is also the value traced.
    const uint32_t s = activeState(r);
    if (s == state::kOffered || (alertingToo && s == state::kAlerting)) return true;
    tracef(handle, 8, "APPL-> %s(): 0x%02lx [0x%x]", name, uint32_t{ZELO32_ERR_STATE}, s);
    return false;
}

// Shared by ALERT and PROCEEDING, which differ only in the flag given to sendAlert. Alerting is
// not accepted as a state here, so once the call is in state 3 both are refused with 10.
int32_t alertExport(const char* name, int32_t handle, bool proceeding) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!offeredOrRefuse(name, handle, r, false)) return ZELO32_ERR_STATE;
    const uint32_t rc = sendAlert(r, proceeding);
    tracef(handle, 8, "APPL-> %s(): 0x%02lx", name, rc);
    return static_cast<int32_t>(rc);
}

// Stores the callback without a lock; the atomic slot keeps a reader from seeing half a pointer.
// Fn is deduced from the slot and from the callback, so a callback of another type does not
// compile. A null callback is stored like any other value.
template <class Fn>
int32_t registerPlain(const char* name, int32_t handle, std::atomic<Fn> Callbacks::*slotOf, Fn callback) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    (callOf(instanceAt(slot)).cb.*slotOf) = callback;
    tracef(handle, 8, "APPL-> %s(%s): 0x00", name, tracePointer(reinterpret_cast<const void*>(callback)));
    return 0;
}

// Like registerPlain, but the store waits until the callback lock is free. The callback therefore
// cannot change while other code holds that lock, as ZELO32_DISCONNECT does around disconnectCall.
template <class Fn>
int32_t registerLocked(const char* name, int32_t handle, std::atomic<Fn> Callbacks::*slotOf, Fn callback) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    {
        ZELO32_LOCK(r.callbackLock);
        (callOf(r).cb.*slotOf) = callback;
    }
    tracef(handle, 8, "APPL-> %s(%s): 0x%lx", name, tracePointer(reinterpret_cast<const void*>(callback)), 0u);
    return 0;
}

// A LISTEN is only sent when the mask goes from zero to non-zero or back, not on every change.
// The older ZELO32_ON_CONNECT variant holds the global lock across that request.
template <class Fn>
int32_t registerConnect(const char* name, int32_t handle, std::atomic<Fn> Callbacks::*slotOf, Fn callback,
                        uint32_t mask, bool keepGlobalLock) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    Semaphore& global = lib().globalLock;
    // Taken and released by hand, because the point of release depends on keepGlobalLock. A new
    // early return below must release it too.
    acquireSemaphore(global, __FILE__, __LINE__);
    // A non-zero mask must have bit 30 set: 0x1 is refused and leaves callback and mask as they
    // were, 0x40000001 is taken. Zero is valid and turns listening off.
    if (mask != 0 && !(mask & 0x40000000u)) {
        tracef(handle, 8, "APPL-> %s(0x%lx): 0x%02lx", name, mask, uint32_t{ZELO32_ERR_ARGUMENT});
        global.release();
        return ZELO32_ERR_ARGUMENT;
    }
    // Read before the new mask is stored, since the change between the two decides on the request.
    // Going from 0 to 0x40000001 sends a LISTEN, going on to 0x40000003 sends none, and going back
    // to 0 sends one again.
    const uint32_t previous = r.listenMask.load();
    (callOf(r).cb.*slotOf) = callback;
    r.listenMask = mask;
    // Sampled once under the global lock and used twice, for the switching-off request and for the
    // result.
    const bool busy = r.connection[0].holdsCall();
    // Runs while the global lock is still held and before the LISTEN is sent, in both variants.
    if (previous == 0 && mask != 0) offersSeenBy(slot);
    if (!keepGlobalLock) global.release();
    // The condition is tested again because the newer variant releases the lock between the two
    // steps.
    if (previous == 0 && mask != 0)
        sendListenReq(r, true, false);
    else if (previous != 0 && mask == 0)
        sendListenReq(r, false, busy);
    if (keepGlobalLock) global.release();
    // The busy code does not mean that nothing was done: callback and mask are already stored at
    // this point, and a LISTEN that was due has been sent.
    const uint32_t rc = busy ? uint32_t{ZELO32_ERR_LISTEN_BUSY} : 0;
    tracef(handle, 8, "APPL-> %s(%s,0x%lx): 0x%lx", name, tracePointer(reinterpret_cast<const void*>(callback)), mask,
           rc);
    return static_cast<int32_t>(rc);
}

// The maker's energy detection on the active connection's word: on with a threshold, or off.
uint32_t energyDetection(InstanceRecord& r, bool on, int32_t threshold) {
    if (lib().block().u32(blk::MakerFlag) == 0) return ZELO32_ERR_CAPABILITY;
    OutMessage req(capi::kManufacturer, capi::kReq);
    setAddress(req.out(), r.connection[0].word.load());
    SetManufacturerId(req.out(), 0x4D4F5256);
    // The threshold goes out as 16 bits, low byte first: 300 is 0x012C and becomes 0x2C, 0x01.
    // Higher bits are dropped. The form for off is two bytes shorter, as it has no threshold.
    const uint8_t onData[] = {6, 0, 0, 0, static_cast<uint8_t>(threshold), static_cast<uint8_t>(threshold >> 8)};
    const uint8_t offData[] = {6, 0, 1, 0};
    SetManufacturerData(req.out(), on ? CapiIn(onData, sizeof onData) : CapiIn(offData, sizeof offData));
    const uint32_t rc = sendAndWait(r, req.out(), Confirm::Manufacturer);
    // When the exchange itself worked, the result is the word kept in the instance record, so a
    // non-zero return can come from either source.
    return rc == 0 ? r.manufacturerWord : rc;
}

}  // namespace

extern "C" {

int32_t ZELO32_CONNECT3(int32_t handle, int32_t service, int32_t bMode, const char* called, const char* calledSub,
                        const char* calling, const char* callingSub, const char* userUser, const char* redirNumber,
                        uint32_t redirMode, uint32_t lineSelect, uint32_t flags, void* parameters) {
    ZELO32_FRAME_STARTUP("ZELO32_CONNECT3");
    // The fields are filled by position, so this order must follow the ConnectRequest declaration.
    // argText turns null pointers into empty strings.
    ConnectRequest q{static_cast<uint32_t>(service), static_cast<uint32_t>(bMode), argText(called),
                     argText(calledSub), argText(calling), argText(callingSub), argText(userUser),
                     argText(redirNumber), redirMode, lineSelect, flags, static_cast<uint8_t*>(parameters)};
    uint32_t rc = 0;
    int slot = -1;
    // A refusal has been traced by placeCall, so it is returned as it is. Below this line slot is
    // valid.
    if (int32_t refused = placeCall("ZELO32_CONNECT3", handle, q, &rc, &slot); refused >= 0) return refused;
    const InstanceRecord& r = instanceAt(slot);
    // Both states are read after the attempt, so after a failure the trace shows the active one
    // with the reservation already given back.
    tracef(handle, 8, "APPL-> ZELO32_CONNECT3(\"%s/%s\"->\"%s/%s\" r\"%s\",0x%x): 0x%02lx (%d %d)",
           cleanTraceText(calling), cleanTraceText(callingSub), cleanTraceText(called), cleanTraceText(calledSub),
           cleanTraceText(redirNumber), lineSelect, rc, activeState(r), heldState(r));
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_CONNECT2(int32_t handle, int32_t service, int32_t bMode, const char* called, const char* calledSub,
                        const char* calling, const char* callingSub, const char* userUser, uint32_t lineSelect,
                        uint32_t flags, void* parameters) {
    ZELO32_FRAME_STARTUP("ZELO32_CONNECT2");
    // This variant has no redirection arguments; an empty number and mode 0 stand in their place.
    ConnectRequest q{static_cast<uint32_t>(service), static_cast<uint32_t>(bMode), argText(called),
                     argText(calledSub), argText(calling), argText(callingSub), argText(userUser), {}, 0,
                     lineSelect, flags, static_cast<uint8_t*>(parameters)};
    uint32_t rc = 0;
    int slot = -1;
    if (int32_t refused = placeCall("ZELO32_CONNECT2", handle, q, &rc, &slot); refused >= 0) return refused;
    const InstanceRecord& r = instanceAt(slot);
    tracef(handle, 8, "APPL-> ZELO32_CONNECT2(\"%s/%s\"->\"%s/%s\",0x%x): 0x%02lx (%d %d)", cleanTraceText(calling),
           cleanTraceText(callingSub), cleanTraceText(called), cleanTraceText(calledSub), lineSelect, rc,
           activeState(r), heldState(r));
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_CONNECT(int32_t handle, int32_t service, int32_t bMode, const char* called, const char* calledSub,
                       const char* calling, const char* callingSub, const char* userUser, uint32_t lineSelect,
                       void* parameters) {
    ZELO32_FRAME_STARTUP("ZELO32_CONNECT");
    // As in ZELO32_CONNECT2, and flags, which this oldest form of the arguments lacks, are 0.
    ConnectRequest q{static_cast<uint32_t>(service), static_cast<uint32_t>(bMode), argText(called),
                     argText(calledSub), argText(calling), argText(callingSub), argText(userUser), {}, 0,
                     lineSelect, 0, static_cast<uint8_t*>(parameters)};
    uint32_t rc = 0;
    int slot = -1;
    if (int32_t refused = placeCall("ZELO32_CONNECT", handle, q, &rc, &slot); refused >= 0) return refused;
    tracef(handle, 8, "APPL-> ZELO32_CONNECT(\"%s/%s\"->\"%s/%s\",0x%x): 0x%02lx", cleanTraceText(calling),
           cleanTraceText(callingSub), cleanTraceText(called), cleanTraceText(calledSub), lineSelect, rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_ALERT(int32_t handle) { return alertExport("ZELO32_ALERT", handle, false); }

int32_t ZELO32_PROCEEDING(int32_t handle) { return alertExport("ZELO32_PROCEEDING", handle, true); }

// The answer selects the action: -1 pre-accepts, 0 accepts and other values refuse the call. All
// of them need an active connection in state 2 or 3.
int32_t ZELO32_ACCEPT(int32_t handle, int32_t answer, int32_t bMode, const char* number, const char* subaddress,
                      uint32_t numberFlags, void* faxParameters) {
    ZELO32_FRAME_INSTANCE("ZELO32_ACCEPT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!offeredOrRefuse("ZELO32_ACCEPT", handle, r, true)) return ZELO32_ERR_STATE;
    // The call is taken as it is now; should it end meanwhile, nothing is sent for it.
    const OfferedCall offered = offeredCall(r);
    uint32_t rc;
    if (answer == -1) {
        // Pre-accepting is stricter than the check above: a call in state 3 passed that check but
        // gets 10 here. The state is read again, so a change since then counts.
        rc = activeState(r) == state::kOffered ? preAcceptCall(r) : uint32_t{ZELO32_ERR_STATE};
        tracef(handle, 8, "APPL-> ZELO32_ACCEPT(preaccept): 0x%02lx", rc);
    } else if (answer == 0) {
        rc = acceptCall(r, offered, static_cast<uint32_t>(bMode), argText(number), argText(subaddress), numberFlags,
                        static_cast<uint8_t*>(faxParameters));
        tracef(handle, 8, "APPL-> ZELO32_ACCEPT(accept/0x%02lx): 0x%02lx", static_cast<uint32_t>(bMode), rc);
    } else {
        // Only the low 16 bits of the answer are passed on, so 0x10011 arrives as 0x0011. The
        // value 1 takes the same path and differs only in the trace text.
        rc = rejectCall(r, offered, static_cast<uint16_t>(answer));
        if (answer == 1)
            tracef(handle, 8, "APPL-> ZELO32_ACCEPT(ignore): 0x%02lx", rc);
        else
            tracef(handle, 8, "APPL-> ZELO32_ACCEPT(reject): 0x%02lx", rc);
    }
    return static_cast<int32_t>(rc);
}

// Bit 0 of flags aims at the held connection. The work has two parts: starting the clearing under
// the callback lock, and waiting for it without the lock.
int32_t ZELO32_DISCONNECT(int32_t handle, int32_t cause, uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_DISCONNECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t s = 0;
    uint32_t rc;
    ConnectionRecord* clearing = nullptr;
    {
        ZELO32_LOCK(r.callbackLock);
        // A held connection counts as present only if the second byte of its word is non-zero:
        // 0x0201 passes, 0x0001 is refused with 10.
        if ((flags & 1) && (r.connection[1].word.load() & 0xFF00) == 0) {
            tracef(handle, 8, "APPL-> ZELO32_DISCONNECT(HOLD): 0x%02lx", uint32_t{ZELO32_ERR_STATE});
            return ZELO32_ERR_STATE;
        }
        // Emptied first, so that a connection left from an earlier call is not awaited by this
        // one.
        r.clearingToAwait = nullptr;
        rc = disconnectCall(r, flags, true, &s, static_cast<uint32_t>(cause));
        // Takes the connection to wait for out of the record and leaves null there, still under
        // the lock, so another thread cannot pick it up as well.
        std::swap(clearing, r.clearingToAwait);
    }
    // The wait comes after the lock is released, so that threads needing the callback lock can go
    // on meanwhile. Its result replaces rc; after a failed disconnect there is no wait.
    if (rc == 0 && clearing) rc = awaitClearing(*clearing);
    if (flags & 1)
        tracef(handle, 8, "APPL-> ZELO32_DISCONNECT(HOLD): 0x%02lx", rc);
    else if (rc == ZELO32_ERR_STATE)
        tracef(handle, 8, "APPL-> ZELO32_DISCONNECT(0x%x): 0x%02lx", s, rc);
    else
        tracef(handle, 8, "APPL-> ZELO32_DISCONNECT(): 0x%02lx", rc);
    return static_cast<int32_t>(rc);
}

int32_t ZELO32_ON_CONNECT(int32_t handle, ZELO32_CONNECT_PROC callback, uint32_t mask) {
    return registerConnect("ZELO32_ON_CONNECT", handle, &Callbacks::connect, callback, mask, true);
}

// The callback has its own slot, but the listen mask is shared with ZELO32_ON_CONNECT. The last
// registration of either kind sets it, so a mask of 0 here also ends the listening that the other
// one started.
int32_t ZELO32_ON_CONNECT2(int32_t handle, ZELO32_CONNECT2_PROC callback, uint32_t mask) {
    return registerConnect("ZELO32_ON_CONNECT2", handle, &Callbacks::connect2, callback, mask, false);
}

int32_t ZELO32_ON_DISCONNECT(int32_t handle, ZELO32_DISCONNECT_PROC callback) {
    return registerPlain("ZELO32_ON_DISCONNECT", handle, &Callbacks::disconnect, callback);
}
int32_t ZELO32_ON_ACTIVE(int32_t handle, ZELO32_ACTIVE_PROC callback) {
    return registerPlain("ZELO32_ON_ACTIVE", handle, &Callbacks::active, callback);
}
int32_t ZELO32_ON_PROGRESS(int32_t handle, ZELO32_PROGRESS_PROC callback) {
    return registerPlain("ZELO32_ON_PROGRESS", handle, &Callbacks::progress, callback);
}
int32_t ZELO32_ON_CHARGE(int32_t handle, ZELO32_CHARGE_PROC callback) {
    return registerPlain("ZELO32_ON_CHARGE", handle, &Callbacks::charge, callback);
}
// The display, keypad, user-user and DDI callbacks share one type, so the compiler does not notice
// if two of these slots are swapped.
int32_t ZELO32_ON_DISPLAY(int32_t handle, ZELO32_TEXT_PROC callback) {
    return registerPlain("ZELO32_ON_DISPLAY", handle, &Callbacks::display, callback);
}
int32_t ZELO32_ON_KEYPAD(int32_t handle, ZELO32_TEXT_PROC callback) {
    return registerPlain("ZELO32_ON_KEYPAD", handle, &Callbacks::keypad, callback);
}
int32_t ZELO32_ON_USERUSER(int32_t handle, ZELO32_TEXT_PROC callback) {
    return registerPlain("ZELO32_ON_USERUSER", handle, &Callbacks::userUser, callback);
}
int32_t ZELO32_ON_CHANID(int32_t handle, ZELO32_CHANID_PROC callback) {
    return registerPlain("ZELO32_ON_CHANID", handle, &Callbacks::chanId, callback);
}
int32_t ZELO32_ON_TIME(int32_t handle, ZELO32_TIME_PROC callback) {
    return registerPlain("ZELO32_ON_TIME", handle, &Callbacks::time, callback);
}
int32_t ZELO32_ON_DDI(int32_t handle, ZELO32_TEXT_PROC callback) {
    return registerPlain("ZELO32_ON_DDI", handle, &Callbacks::ddi, callback);
}
int32_t ZELO32_ON_REDIR(int32_t handle, ZELO32_REDIR_PROC callback) {
    return registerPlain("ZELO32_ON_REDIR", handle, &Callbacks::redir, callback);
}

// This and the next two registrations store under the callback lock, unlike the ones above.
int32_t ZELO32_ON_MWI(int32_t handle, ZELO32_MWI_PROC callback) {
    return registerLocked("ZELO32_ON_MWI", handle, &Callbacks::mwi, callback);
}
int32_t ZELO32_ON_NAME(int32_t handle, ZELO32_NAME_PROC callback) {
    return registerLocked("ZELO32_ON_NAME", handle, &Callbacks::name, callback);
}
int32_t ZELO32_ON_HOLD(int32_t handle, ZELO32_HOLD_PROC callback) {
    return registerLocked("ZELO32_ON_HOLD", handle, &Callbacks::hold, callback);
}

int32_t ZELO32_ON_MWI_INTERROGATE(int32_t handle, ZELO32_MWI_INTERROGATE_PROC callback) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_MWI_INTERROGATE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t mask = lib().block().u32(blk::SSLISTENMASK);
    // The configured mask is the base and the callback only adds a bit: 0x10 becomes 0x810. With a
    // null callback the request still goes out, carrying the configured mask alone.
    if (callback) mask |= 0x800;
    OutMessage req(capi::kFacility, capi::kReq);
    // The request is addressed to the controller, not to a connection, so no call is needed.
    SetController(req.out(), r.controller);
    SetFacilitySelector(req.out(), facility::kSupplementaryServices);
    SetFacilityParameter(req.out(), SsListen(mask));
    sendMessage(r, req.out());
    {
        // The lock covers only the store; the request has been handed to sendMessage before it is
        // taken.
        ZELO32_LOCK(r.callbackLock);
        callOf(r).cb.mwiInterrogate = callback;
    }
    tracef(handle, 8, "APPL-> ZELO32_ON_MWI_INTERROGATE(%s): 0x%lx", tracePointer(reinterpret_cast<const void*>(callback)),
           0u);
    return 0;
}

int32_t ZELO32_ON_ENERGY(int32_t handle, ZELO32_ENERGY_PROC callback, int32_t threshold) {
    ZELO32_FRAME_INSTANCE("ZELO32_ON_ENERGY", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    uint32_t rc;
    {
        ZELO32_LOCK(r.callbackLock);
        // Stored before the request, so an event that follows quickly finds the new callback. It
        // stays stored if the request fails.
        callOf(r).cb.energy = callback;
        // A null callback means off, and the threshold is then not used.
        rc = energyDetection(r, callback != nullptr, threshold);
    }
    tracef(handle, 8, "APPL-> ZELO32_ON_ENERGY(%s,%d): 0x%lx", tracePointer(reinterpret_cast<const void*>(callback)),
           threshold, rc);
    return static_cast<int32_t>(rc);
}

}  // extern "C"
