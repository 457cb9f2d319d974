// Supplementary-service exports: hold and retrieve, suspend and resume, transfer, conference,
// deflection, rerouting, malicious-call report, message waiting and the in-call texts.
#include <string>

#include "capi/CapiBuilders.h"
#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "calls/Handc20Message.h"
#include "calls/Handc20Supplementary.h"
#include "core/InternalWaits.h"
#include "exports/Zelo32Frame.h"
#include "tavrix/platform/BlockingAllowances.h"

using namespace zelo32;

namespace {

// Texts of the in-call signalling travel in one-byte structures.
constexpr size_t kMaxText = 255;

// Reads a setting from the shared block on each use, so a changed value applies to the next
// request.
uint32_t option(size_t offset) { return lib().block().u32(offset); }

// In a CAPI address the low byte names the controller and the second byte the call. 0x0001 is a
// controller without a call, while 0x0101 has call 1 on controller 1.
bool callIn(uint32_t word) { return (word & 0xFF00) != 0; }
// Relies on the numeric order of the states: a call counts from alerting upwards, so it need not
// be connected yet.
bool activeCall(const InstanceRecord& r) { return r.connection[0].callState.load() >= state::kAlerting; }
// The second record is judged by its address alone; its state is not looked at.
bool heldCall(const InstanceRecord& r) { return callIn(r.connection[1].word.load()); }
// Drops the upper half, which names the logical connection in CAPI: 0x00010101 becomes 0x0101.
// Requests about the call as a whole need just this part.
uint32_t plciOf(const ConnectionRecord& c) { return c.word.load() & 0xFFFF; }

// The argument part is already formatted (with the caller's texts): it is traced as it stands.

int32_t holdRetrieve(const char* name, int32_t handle, int32_t exchange, bool hold) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // Built before any check, so that each refusal below can trace the same argument text.
    const std::string form = fmt::sprintf("APPL-> %s(0x%02lx)", name, static_cast<uint32_t>(exchange));
    const uint32_t s = r.connection[0].callState.load();
    // Holding needs an active call in the first record. Retrieving needs that record to be idle,
    // so a current call has to be held or ended first.
    if (hold ? s != state::kActive : s != state::kIdle) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // A non-zero exchange works through exchangeRecords and does not ask for the hold capability.
    // Retrieving this way still needs a held call in the second record.
    if (exchange != 0) {
        if (!hold && !heldCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
        exchangeRecords(r, hold);
        return tracedForm(handle, form, 0);
    }
    if (!hasCapability(r, ZELO32_CAP_HOLD)) return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    if (hold) {
        const uint32_t rc = holdCall(r);
        // Traced directly and not through form, to add both call states as they are after the
        // attempt. The argument is printed as 0 because non-zero values have returned above.
        tracef(handle, 8, "APPL-> ZELO32_HOLD(0x%02lx): 0x%02lx (%d %d)", 0u, rc, r.connection[0].callState.load(),
               r.connection[1].callState.load());
        return static_cast<int32_t>(rc);
    }
    if (!heldCall(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // Addressed to the second record, since the first is idle at this point and the held call
    // lives in the other.
    return tracedForm(handle, form, supplementaryRequest(r, plciOf(r.connection[1]), SsRetrieve(), true));
}

// ECT, MCID and 3PTY need the active and the held call.
bool bothCalls(const InstanceRecord& r) { return activeCall(r) && heldCall(r); }

// Sends a text within a call as a CAPI INFO request. The keypad flag decides which field of the
// additional information carries it: the second for keypad, the third for user-user data. No call
// state is tested before sending.
int32_t textInfo(const char* name, int32_t handle, char* textArg, int32_t value, bool keypad) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    // The caller's text is cleaned for the trace only after it went out.
    const auto traced = [&](uint32_t rc) {
        // Works on the caller's own buffer, which is why textArg is not const. The request is
        // built from the copy t and is not affected.
        sanitizeText(textArg);
        const auto form = fmt::sprintf("APPL-> %s(\"%s\",%x)", name, argText(textArg), static_cast<uint32_t>(value));
        return tracedForm(handle, form, rc);
    };
    const std::string t = argText(textArg);
    // A text of 255 characters still fits the one-byte length and 256 is refused. A null or empty
    // text is refused as well.
    if (t.empty() || t.size() > kMaxText) return traced(ZELO32_ERR_ARGUMENT);
    OutMessage req(capi::kInfo, capi::kReq);
    setAddress(req.out(), r.connection[0].word.load());
    // The request has a place for a called number too; an empty structure fills it, as just the
    // text is meant.
    SetCalledNumber(req.out(), TextStruct({}));
    const CapiBytes s = TextStruct(t);
    SetAdditionalInfo(req.out(), keypad ? AdditionalInfo({}, s, {}, {}) : AdditionalInfo({}, {}, s, {}));
    return traced(sendMessage(r, req.out()));
}

}  // namespace

extern "C" {

ZELO32_API int32_t ZELO32_HOLD(int32_t handle, int32_t exchange) {
    return holdRetrieve("ZELO32_HOLD", handle, exchange, true);
}

ZELO32_API int32_t ZELO32_RETRIEVE(int32_t handle, int32_t exchange) {
    return holdRetrieve("ZELO32_RETRIEVE", handle, exchange, false);
}

// Capability, call state and length are checked in that order, and the first failure decides the
// result. An empty identity is accepted.
ZELO32_API int32_t ZELO32_SUSPEND(int32_t handle, const char* callIdentity) {
    ZELO32_FRAME_INSTANCE("ZELO32_SUSPEND", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string id = argText(callIdentity);
    // The trace gets a cleaned copy, while the request below carries the identity as the caller
    // gave it.
    const std::string form = fmt::sprintf("APPL-> ZELO32_SUSPEND(\"%s\")", cleanTraceText(id.c_str()));
    if (!hasCapability(r, ZELO32_CAP_TP)) return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    if (r.connection[0].callState.load() != state::kActive) return tracedForm(handle, form, ZELO32_ERR_STATE);
    if (id.size() > kMaxText) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, supplementaryRequest(r, plciOf(r.connection[0]), SsSuspend(id), true));
}

// Brings back a suspended call. There is no call to address yet, so the request goes to the
// controller, and the first record is claimed beforehand for the call to come.
ZELO32_API int32_t ZELO32_RESUME(int32_t handle, const char* callIdentity) {
    ZELO32_FRAME_INSTANCE("ZELO32_RESUME", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string id = argText(callIdentity);
    const std::string form = fmt::sprintf("APPL-> ZELO32_RESUME(\"%s\")", cleanTraceText(id.c_str()));
    if (!hasCapability(r, ZELO32_CAP_TP)) return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    if (id.size() > kMaxText) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    ConnectionRecord& c = r.connection[0];
    {
        // Under the callback lock, like an outgoing call: the reset that follows the end of
        // the previous call is over, and cannot undo the pending state.
        ZELO32_LOCK(r.callbackLock);
        uint32_t idle = state::kIdle;
        // The exchange makes test and claim one step: of two resumes at the same time one finds
        // the record idle, and the other gets ZELO32_ERR_STATE.
        if (c.holdsCall() || !c.callState.compare_exchange_strong(idle, state::kResumePending))
            return tracedForm(handle, form, ZELO32_ERR_STATE);
    }
    // Sent after the lock scope has closed, so the callback lock taken above is not held during
    // the request.
    const uint32_t rc = supplementaryRequest(r, r.controller, SsResume(id), true);
    if (rc != 0) {
        // Gives the claim back just if the record is still pending. If the state has moved on
        // meanwhile, the exchange fails and the newer state stays.
        uint32_t pending = state::kResumePending;
        c.callState.compare_exchange_strong(pending, state::kIdle);
    }
    return tracedForm(handle, form, rc);
}

ZELO32_API int32_t ZELO32_ECT(int32_t handle, int32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_ECT", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_ECT(%lx)", static_cast<uint32_t>(flags));
    if (!bothCalls(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // Read once, so the request and its partner field use the same held call even if the record
    // changes meanwhile.
    const uint32_t held = plciOf(r.connection[1]);
    if (hasCapability(r, ZELO32_CAP_ECT)) {
        // Sent on one call, the request names the other one as its partner.
        const uint32_t active = plciOf(r.connection[0]);
        // Bit 0 of flags picks the call that carries the request. With 1 it goes out on the active
        // call and names the held one; with 0 it is the other way round.
        const uint32_t on = (flags & 1) ? active : held;
        return tracedForm(handle, form, supplementaryRequest(r, on, SsEct(on == held ? active : held), true));
    }
    // Without the capability the transfer is invoked as operation 0x06 on the held call, and flags
    // has no effect.
    return tracedForm(handle, form, invokeRequest(r, held, invokeOperation(0x06), true));
}

// Transfers between calls of two instances: the request goes out on the call of handle and names
// the call of second as its partner. Each instance offers its first record, then its second.
ZELO32_API int32_t ZELO32_ECT2(int32_t handle, int32_t second) {
    ZELO32_FRAME_INSTANCE("ZELO32_ECT2", handle, slot);
    InstanceRecord& a = instanceAt(slot);
    // The second handle needs its own lookup, as the frame macro has resolved just the first one.
    const int slotB = lookupInstance("ZELO32_ECT2", second);
    if (slotB < 0) return ZELO32_ERR_HANDLE;
    InstanceRecord& b = instanceAt(slotB);
    // The call of each instance: the active one, else the held one.
    auto chosen = [](const InstanceRecord& r, uint32_t* plci, uint32_t* s, uint32_t* word) {
        for (int i = 0; i < 2; ++i) {
            *s = r.connection[i].callState.load();
            *word = r.connection[i].word.load();
            // Both tests are needed: the state must be alerting or later, and the address must
            // name a call. If neither record passes, s and word keep the values of the second
            // record, which the failure trace then shows.
            if (*s >= state::kAlerting && callIn(*word)) {
                *plci = *word & 0xFFFF;
                return true;
            }
        }
        return false;
    };
    uint32_t plciA = 0, plciB = 0, s = 0, w = 0;
    if (!chosen(a, &plciA, &s, &w)) {
        tracef(handle, 8, "APPL-> ZELO32_ECT2(a): 0x%02lx (%d,0x%x)", uint32_t{ZELO32_ERR_STATE}, s, w);
        return ZELO32_ERR_STATE;
    }
    if (!chosen(b, &plciB, &s, &w)) {
        tracef(handle, 8, "APPL-> ZELO32_ECT2(b): 0x%02lx (%d,0x%x)", uint32_t{ZELO32_ERR_STATE}, s, w);
        return ZELO32_ERR_STATE;
    }
    const std::string form = fmt::sprintf("APPL-> ZELO32_ECT2(%lx)", static_cast<uint32_t>(second));
    // Both instances must have the capability. There is no fallback to an invoked operation here,
    // unlike in ZELO32_ECT.
    if (!hasCapability(a, ZELO32_CAP_ECT) || !hasCapability(b, ZELO32_CAP_ECT))
        return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    return tracedForm(handle, form, supplementaryRequest(a, plciA, SsEct(plciB), true));
}

ZELO32_API int32_t ZELO32_MCID(int32_t handle, int32_t value) {
    ZELO32_FRAME_INSTANCE("ZELO32_MCID", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_MCID(%lx)", static_cast<uint32_t>(value));
    // The state is tested before the capability, so a caller without both calls gets
    // ZELO32_ERR_STATE even where the service is not offered.
    if (!bothCalls(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    if (!hasCapability(r, ZELO32_CAP_MCID)) return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    return tracedForm(handle, form, supplementaryRequest(r, plciOf(r.connection[0]), SsMcid(), true));
}

ZELO32_API int32_t ZELO32_3PTY(int32_t handle, int32_t begin) {
    ZELO32_FRAME_INSTANCE("ZELO32_3PTY", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string form = fmt::sprintf("APPL-> ZELO32_3PTY(%lx)", static_cast<uint32_t>(begin));
    if (!bothCalls(r)) return tracedForm(handle, form, ZELO32_ERR_STATE);
    const uint32_t held = plciOf(r.connection[1]);
    // With the capability the request goes out on the active call and names the held one as
    // partner, for the begin as well as for the end.
    if (hasCapability(r, ZELO32_CAP_3PTY))
        return tracedForm(handle, form,
                          supplementaryRequest(r, plciOf(r.connection[0]), begin ? Ss3ptyBegin(held) : Ss3ptyEnd(held),
                                           false));
    // The fallback is sent on the held call instead: begin 1 invokes operation 0x04 and begin 0
    // invokes 0x05.
    return tracedForm(handle, form, invokeRequest(r, held, invokeOperation((begin & 1) ? 0x04 : 0x05), false));
}

// Deflects the call of the first record to another number. textArg goes just into the trace, not
// into the request.
ZELO32_API int32_t ZELO32_CD(int32_t handle, const char* number, const char* subaddress, const char* textArg,
                             uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_CD", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string n = argText(number), sub = argText(subaddress);
    const std::string form = fmt::sprintf("APPL-> ZELO32_CD(\"%s\",->\"%s\",%lx)", cleanTraceText(textArg),
                                          cleanTraceText(n.c_str()), flags);
    // The number is required and the subaddress may be empty; 120 characters are the limit for
    // each. This holds for both ways of sending.
    if (n.empty() || n.size() > 120 || sub.size() > 120) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    const uint32_t plci = plciOf(r.connection[0]);
    if (hasCapability(r, ZELO32_CAP_CD)) {
        // Bit 7 of flags says that the caller supplies the number type in the bits below it, and
        // is itself removed: 0xA1 gives type 0x21. Without it the configured type is used.
        const uint8_t type = (flags & 0x80) ? static_cast<uint8_t>(flags & 0x7F) : static_cast<uint8_t>(option(blk::OUTTYPE));
        // Bit 15 plays the same part for the subaddress type but stays in the value: flags 0xD000
        // gives type 0xD0.
        const uint8_t subType =
            (flags & 0x8000) ? static_cast<uint8_t>((flags >> 8) & 0xFF) : static_cast<uint8_t>(option(blk::SUBTYPE));
        return tracedForm(handle, form, supplementaryRequest(r, plci, SsCallDeflection(1, type, n, subType, sub), true));
    }
    // The fallback takes the number alone; subaddress and types are left out. It yields nothing if
    // no operation can be built from the number.
    const auto invoke = deflectionInvoke(n);
    if (!invoke) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, invokeRequest(r, plci, *invoke, true));
}

ZELO32_API int32_t ZELO32_PR(int32_t handle, const char* number, const char*, const char* lastRerouting,
                             uint32_t value) {
    ZELO32_FRAME_INSTANCE("ZELO32_PR", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string n = argText(number), last = argText(lastRerouting);
    const std::string form = fmt::sprintf("APPL-> ZELO32_PR(\"%s\",->\"%s\",%lx)", cleanTraceText(last.c_str()),
                                          cleanTraceText(n.c_str()), value);
    // Just the new number is required; lastRerouting may be null or empty.
    if (n.empty()) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    ReroutingInvoke pr;
    pr.number = n;
    pr.lastRerouting = last;
    pr.reason = static_cast<uint8_t>(option(blk::REROUTINGREASON));
    // Counts this diversion on top of those already recorded for the call: one earlier diversion
    // gives 2. The recorded counter itself is not changed.
    pr.diversionCounter = static_cast<uint8_t>(infoOf(r).diversionCounter.load() + 1);
    pr.law = callOf(r).law.load();
    // There is no capability test here: rerouting is sent as an invoked operation in each case.
    const auto invoke = reroutingInvoke(pr);
    if (!invoke) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, invokeRequest(r, plciOf(r.connection[0]), *invoke, true));
}

// Activates message waiting in one of two ways: as a supplementary request where the controller
// offers it, else as an invoked operation. Both go to the controller, because the service does not
// belong to a call, and no call state is tested.
ZELO32_API int32_t ZELO32_MWI_ON(int32_t handle, int32_t basicService, int32_t messages, int32_t status,
                                 int32_t reference, int32_t invocationMode, const char* servedUser,
                                 const char* messageCentre, const char* originating, const char* time,
                                 int32_t value) {
    ZELO32_FRAME_INSTANCE("ZELO32_MWI_ON", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string served = argText(servedUser), centre = argText(messageCentre), orig = argText(originating),
                      t = argText(time);
    const std::string form =
        fmt::sprintf("APPL-> ZELO32_MWI_ON(%lx,%lx,%lx,%lx,%lx,%s,%s,%s,%s,%lx)", static_cast<uint32_t>(basicService),
                     static_cast<uint32_t>(messages), static_cast<uint32_t>(status), static_cast<uint32_t>(reference),
                     static_cast<uint32_t>(invocationMode), cleanTraceText(served.c_str()),
                     cleanTraceText(centre.c_str()), cleanTraceText(orig.c_str()), cleanTraceText(t.c_str()),
                     static_cast<uint32_t>(value));
    // Applies to both ways below, so a text of 101 characters is refused whatever the controller
    // offers.
    if (served.size() > 100 || centre.size() > 100 || orig.size() > 100 || t.size() > 100)
        return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    if (hasCapability(r, ZELO32_CAP_MWI)) {
        MwiActivate m;
        // The 16-bit fields keep just the low half of the argument, so 0x10001 would become 1. The
        // number of messages keeps all 32 bits.
        m.basicService = static_cast<uint16_t>(basicService);
        m.numberOfMessages = static_cast<uint32_t>(messages);
        m.messageStatus = static_cast<uint16_t>(status);
        m.messageReference = static_cast<uint16_t>(reference);
        m.invocationMode = static_cast<uint16_t>(invocationMode);
        m.receivingUser = served;
        m.controllingUser = centre;
        m.controllingUserProvided = orig;
        m.time = t;
        return tracedForm(handle, form, supplementaryRequest(r, r.controller, SsMwiActivate(m), true));
    }
    // An empty served user is refused on this path alone; the request above passes it on as it is.
    if (served.empty()) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    MwiInvoke m;
    m.basicService = static_cast<uint32_t>(basicService);
    m.messages = static_cast<uint32_t>(messages);
    m.status = static_cast<uint32_t>(status);
    m.reference = static_cast<uint32_t>(reference);
    m.invocationMode = static_cast<uint32_t>(invocationMode);
    m.served = served;
    m.controlling = centre;
    m.originating = orig;
    m.time = t;
    const auto invoke = mwiInvoke(m);
    if (!invoke) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, invokeRequest(r, r.controller, *invoke, true));
}

// Takes the same two ways as ZELO32_MWI_ON, with the same limit of 100 characters and the same
// demand for a served user on the invoked path.
ZELO32_API int32_t ZELO32_MWI_OFF(int32_t handle, int32_t basicService, int32_t invocationMode,
                                  const char* servedUser, const char* controllingUser, int32_t value) {
    ZELO32_FRAME_INSTANCE("ZELO32_MWI_OFF", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string served = argText(servedUser), ctrl = argText(controllingUser);
    const std::string form = fmt::sprintf("APPL-> ZELO32_MWI_OFF(%lx,%lx,%s,%s,%lx)", static_cast<uint32_t>(basicService),
                                          static_cast<uint32_t>(invocationMode), cleanTraceText(served.c_str()),
                                          cleanTraceText(ctrl.c_str()), static_cast<uint32_t>(value));
    if (served.size() > 100 || ctrl.size() > 100) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    if (hasCapability(r, ZELO32_CAP_MWI))
        return tracedForm(handle, form,
                          supplementaryRequest(r, r.controller,
                                           SsMwiDeactivate(static_cast<uint16_t>(basicService),
                                                           static_cast<uint16_t>(invocationMode), served, ctrl),
                                           true));
    if (served.empty()) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    MwiInvoke m;
    // Separates this operation from an activation, which uses the same structure and leaves this
    // field at its default. Message count, status, reference and time are not set here.
    m.activate = false;
    m.basicService = static_cast<uint32_t>(basicService);
    m.invocationMode = static_cast<uint32_t>(invocationMode);
    m.served = served;
    m.controlling = ctrl;
    const auto invoke = mwiInvoke(m);
    if (!invoke) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    return tracedForm(handle, form, invokeRequest(r, r.controller, *invoke, true));
}

ZELO32_API int32_t ZELO32_MWI_INTERROGATE(int32_t handle, int32_t basicService, const char* servedUser,
                                          const char* controllingUser, int32_t value) {
    ZELO32_FRAME_INSTANCE("ZELO32_MWI_INTERROGATE", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string served = argText(servedUser), ctrl = argText(controllingUser);
    const std::string form =
        fmt::sprintf("APPL-> ZELO32_MWI_INTERROGATE(%lx,served=\"%s\",ctrl=\"%s\",%lx)",
                     static_cast<uint32_t>(basicService), cleanTraceText(served.c_str()), cleanTraceText(ctrl.c_str()),
                     static_cast<uint32_t>(value));
    if (served.size() > 100 || ctrl.size() > 100) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    if (hasCapability(r, ZELO32_CAP_MWI_INTERROGATE))
        return tracedForm(handle, form,
                          supplementaryRequest(r, r.controller,
                                           SsMwiInterrogate(static_cast<uint16_t>(basicService), served, ctrl), true));
    // Nothing to send: the request can only time out.
    r.event(Confirm::Facility).reset();
    // Lives until the return, so the wait below falls within the allowance.
    const tavrix::platform::ScopedAllowBlocking allowedWait(tavrix::platform::kTelephonyRequest);
    const bool woken = r.event(Confirm::Facility).wait(waitFor(WaitKind::Confirmation));
    // The stored information is read just after a wake-up; after a timeout it would not belong to
    // this request.
    return tracedForm(handle, form, woken ? r.info(Confirm::Facility).load() : uint32_t{ZELO32_ERR_TIMEOUT});
}

// The buffer must be writable, since its text is cleaned in place for the trace.
ZELO32_API int32_t ZELO32_KEYPAD(int32_t handle, char* textArg, int32_t value) {
    return textInfo("ZELO32_KEYPAD", handle, textArg, value, true);
}

ZELO32_API int32_t ZELO32_USERUSER(int32_t handle, char* textArg, int32_t value) {
    return textInfo("ZELO32_USERUSER", handle, textArg, value, false);
}

// Sends further digits for the call in the first record. An empty text is allowed and sends an
// empty number, but a null pointer is refused.
ZELO32_API int32_t ZELO32_INFO(int32_t handle, char* digits, uint32_t flags) {
    ZELO32_FRAME_INSTANCE("ZELO32_INFO", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string d = argText(digits);
    // One less than the limit for texts, because the type byte shares the structure with the
    // digits: 1 + 254 = 255.
    if (!digits || d.size() > kMaxText - 1) {
        sanitizeText(digits);
        return tracedForm(handle, fmt::sprintf("APPL-> ZELO32_INFO(\"%s\",0x%02lx)", argText(digits), flags),
                          ZELO32_ERR_ARGUMENT);
    }
    OutMessage req(capi::kInfo, capi::kReq);
    setAddress(req.out(), r.connection[0].word.load());
    // Bit 23 of flags says that the low byte is the number type: 0x800081 gives 0x81. Otherwise
    // the configured type is used.
    const uint8_t type = (flags & (1u << 23)) ? static_cast<uint8_t>(flags) : static_cast<uint8_t>(option(blk::OUTTYPE));
    SetCalledNumber(req.out(), d.empty() ? TextStruct({}) : NumberStruct(type, d));
    SetAdditionalInfo(req.out(), AdditionalInfo({}, {}, {}, {}));
    const uint32_t rc = sendMessage(r, req.out());
    // Comes after sending and changes the caller's buffer; the digits that went out came from the
    // copy d.
    sanitizeText(digits);
    return tracedForm(handle, fmt::sprintf("APPL-> ZELO32_INFO(\"%s\",0x%02lx)", argText(digits), flags), rc);
}

// Passes a transfer number for the current call, if the shared block enables this at all. That
// setting is tested first, then the call, then the number.
ZELO32_API int32_t ZELO32_SET_TRANSFERNUM(int32_t handle, const char* number, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SET_TRANSFERNUM", handle, slot);
    InstanceRecord& r = instanceAt(slot);
    const std::string n = argText(number);
    const std::string form = fmt::sprintf("APPL-> ZELO32_SET_TRANSFERNUM(\"%s\")", cleanTraceText(n.c_str()));
    if (option(blk::EiconFlag) == 0) return tracedForm(handle, form, ZELO32_ERR_CAPABILITY);
    // An address that names a call is enough; the call state is not tested.
    if (!callIn(r.connection[0].word.load())) return tracedForm(handle, form, ZELO32_ERR_STATE);
    // The length is not checked here: a number that cannot be encoded yields no value and is
    // refused as an argument error.
    const auto info = FacilityIeAdditionalInfo(n);
    if (!info) return tracedForm(handle, form, ZELO32_ERR_ARGUMENT);
    OutMessage req(capi::kInfo, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(plciOf(r.connection[0])));
    SetCalledNumber(req.out(), TextStruct({}));
    SetAdditionalInfo(req.out(), *info);
    // Unlike ZELO32_INFO, which uses sendMessage, this names the confirmation to wait for, so the
    // result can reflect the answer.
    return tracedForm(handle, form, sendAndWait(r, req.out(), Confirm::Info));
}

}  // extern "C"
