// The library callbacks of tOISDN. They run on the library's threads: each stores its data
// through the setters (DataSem), offers the event to EventArrived and otherwise posts
// "ZELO32MSG". They never call the library and never let an exception reach it.
#include <cstring>

#include "oisdn32.h"
#include "tavrix/platform/Debug.h"

namespace tavrix::runtime {

namespace {

std::string Text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

// Reads the full 168 bytes, so the block must be at least that long and not null; the callers
// check for null. The line keeps this copy and not the library's pointer.
tFaxInfo FaxInfo(const void* block) {
    tFaxInfo info{};
    std::memcpy(info.data(), block, info.size());
    return info;
}

// Runs a callback's body and returns 0 to the library whether or not it threw. When the body
// throws half-way, the fields already set keep their new values and the steps after the throw,
// usually the Raise, are left out.
template <class Body>
int32_t Guarded(const char* name, Body body) {
    try {
        body();
    } catch (const std::exception& e) {
        platform::debugf("oisdn32: {}: {}", name, e.what());
    } catch (...) {
        platform::debugf("oisdn32: {}: unknown exception", name);
    }
    return 0;
}

}  // namespace

// Callers store their data first and call this last, because EventArrived runs at once on this
// thread and may read them. No lock is held here, which matters as DataSem is not re-entrant.
void tOISDN::Raise(uint16_t code, int32_t handle, uint16_t detail) {
    bool handled = false;
    try {
        handled = EventArrived(code);
    } catch (...) {
        handled = false;  // a failing override must not swallow the event
    }
    // The low 16 bits carry the code and the next 16 the detail: evProgress (8) with detail 4
    // gives 0x40008. With detail 0 the value is the plain code. Without a Window an event that was
    // not handled is dropped.
    if (!handled && Window != nullptr) Window->post(Zelo32MsgId, code | uintptr_t{detail} << 16, handle);
}

int32_t tOISDN::OnConnect2Proc(int32_t handle, int32_t kind, const char* called,
                               const char* calledSub, const char* calling, const char* calling2,
                               const char* callingSub, const void*, uintptr_t user) {
    return Guarded("OnConnect2Proc", [&] {
        tOISDN* line = From(user);
        // A new call must not show the redirection of an earlier one; OnRedirProc fills these
        // fields when the library reports one.
        line->SetRedirReason(0);
        line->SetRedirNumber(std::string());
        line->SetBearerService(kind);
        line->SetCalledNumber(Text(called));
        line->SetCalledSubaddress(Text(calledSub));
        line->SetCallingNumber(Text(calling));
        line->SetCallingNumber2(Text(calling2));
        line->SetCallingSubaddress(Text(callingSub));
        line->Raise(evIncomingCall, handle);
    });
}

int32_t tOISDN::OnDisconnectProc(int32_t handle, int32_t reason, const void* faxBlock,
                                 int32_t held, uintptr_t user) {
    return Guarded("OnDisconnectProc", [&] {
        tOISDN* line = From(user);
        line->SetDisconnectReason(reason);
        // Without a block the fax data stored before stay in place, so their presence alone does
        // not show that this call was a fax.
        if (faxBlock != nullptr) line->SetDisconnectFaxInfo(FaxInfo(faxBlock));
        line->Raise(held == 1 ? evHeldDisconnect : evDisconnect, handle);
    });
}

int32_t tOISDN::OnActiveProc(int32_t handle, int32_t bMode, const char* number,
                             const char* subaddress, const void* faxBlock, uintptr_t user) {
    return Guarded("OnActiveProc", [&] {
        tOISDN* line = From(user);
        line->SetActiveBMode(bMode);
        line->SetActiveNumber1(Text(number));
        line->SetActiveNumber2(Text(subaddress));
        // The block is taken over just for modes 2 and 4; in other modes ActiveFaxInfo keeps its
        // earlier content.
        if ((bMode == 2 || bMode == 4) && faxBlock != nullptr)
            line->SetActiveFaxInfo(FaxInfo(faxBlock));
        line->Raise(evActive, handle);
    });
}

// Digits are collected silently; the blank that ends a digit announces them, unless an "X"
// (fax tone) is already waiting; an "X" is announced at once.
int32_t tOISDN::OnDtmfProc(int32_t handle, const char* digits, uintptr_t user) {
    return Guarded("OnDtmfProc", [&] {
        tOISDN* line = From(user);
        // "12 " stores both digits but raises a single event at the blank, so one event can stand
        // for several digits. "X " raises its event at the X, and the blank adds none while the X
        // is still waiting. Null digits do nothing.
        for (const char* p = digits; p != nullptr && *p != '\0'; ++p) {
            if (*p == ' ') {
                if (line->PeekDTMF() != 'X') line->Raise(evDTMF, handle);
            } else {
                line->AddDTMF(*p);
                if (*p == 'X') line->Raise(evDTMF, handle);
            }
        }
    });
}

int32_t tOISDN::OnKeypadProc(int32_t handle, const char* text, uintptr_t user) {
    return Guarded("OnKeypadProc", [&] {
        // A null text is stored as an empty one and the event is still raised.
        From(user)->SetKeypad(Text(text));
        From(user)->Raise(evKeypad, handle);
    });
}

int32_t tOISDN::OnDdiProc(int32_t handle, const char* digits, uintptr_t user) {
    return Guarded("OnDdiProc", [&] {
        From(user)->AppendDDI(Text(digits));
        From(user)->Raise(evDDI, handle);
    });
}

int32_t tOISDN::OnCompleteProc(int32_t handle, int32_t result, int32_t value, int32_t kind,
                               uintptr_t user) {
    return Guarded("OnCompleteProc", [&] {
        tOISDN* line = From(user);
        line->SetCompleteResult(result);
        line->SetCompleteValue(value);
        line->SetCompleteKind(kind);
        // The top bit of kind marks a completion on a held call: 0x80000003 raises evHeldComplete,
        // 3 raises evComplete. The cast makes the test work on plain bits, as such a kind is
        // negative when signed. CompleteKind keeps the bit, so its readers must allow for it.
        const bool held = (static_cast<uint32_t>(kind) & 0x80000000u) != 0;
        line->Raise(held ? evHeldComplete : evComplete, handle);
    });
}

int32_t tOISDN::OnChargeProc(int32_t handle, int32_t, int32_t amount, uintptr_t user) {
    return Guarded("OnChargeProc", [&] {
        // Each report replaces the amount before it; nothing is added up here.
        From(user)->SetCharges(amount);
        From(user)->Raise(evCharge, handle);
    });
}

int32_t tOISDN::OnProgressProc(int32_t handle, int32_t kind, int32_t, const char* text,
                               uintptr_t user) {
    return Guarded("OnProgressProc", [&] {
        tOISDN* line = From(user);
        line->SetProgressKind(kind);
        // Text is taken over for kind 4 alone; after another kind ProgressText still holds the
        // earlier one.
        if (kind == 4) line->SetProgressText(Text(text));
        // The kind also travels in the message, because a second progress report may overwrite
        // ProgressKind before the first message is handled. Only its low 16 bits fit there.
        line->Raise(evProgress, handle, static_cast<uint16_t>(kind));
    });
}

int32_t tOISDN::OnRedirProc(int32_t handle, int32_t reason, const char* number, uintptr_t user) {
    return Guarded("OnRedirProc", [&] {
        From(user)->SetRedirReason(reason);
        From(user)->SetRedirNumber(Text(number));
        From(user)->Raise(evRedirection, handle);
    });
}

int32_t tOISDN::OnNameProc(int32_t handle, int32_t type, const char* name, uintptr_t user) {
    return Guarded("OnNameProc", [&] {
        tOISDN* line = From(user);
        const std::string text = Text(name);
        // Each name type has its own field and its own event, so names that arrive close together
        // do not overwrite each other. An unknown type stores nothing and raises nothing.
        switch (type) {
        case 0: line->SetCallingName(text); line->Raise(evCallingName, handle); break;
        case 1: line->SetConnectedName(text); line->Raise(evConnectedName, handle); break;
        case 2: line->SetCalledName(text); line->Raise(evCalledName, handle); break;
        case 3: line->SetBusyName(text); line->Raise(evBusyName, handle); break;
        default: break;  // other name types are not used
        }
    });
}

int32_t tOISDN::OnUserUserProc(int32_t handle, const char* text, uintptr_t user) {
    return Guarded("OnUserUserProc", [&] {
        From(user)->SetUserUser(Text(text));
        From(user)->Raise(evUserUser, handle);
    });
}

// Stores no data: state 0 raises evHeld and state 1 evRetrieved, and the code alone tells the
// receiver what happened.
int32_t tOISDN::OnHoldProc(int32_t handle, int32_t state, uintptr_t user) {
    return Guarded("OnHoldProc", [&] {
        // States 2 and 3 (suspended, resumed) are not line events.
        if (state == 0) From(user)->Raise(evHeld, handle);
        if (state == 1) From(user)->Raise(evRetrieved, handle);
    });
}

int32_t tOISDN::OnEnergyProc(int32_t handle, int32_t level, uintptr_t user) {
    return Guarded("OnEnergyProc", [&] {
        // There is one field for the level, so when messages queue up, a late reader finds the
        // newest level and not the one that raised its event.
        From(user)->SetEnergy(level);
        From(user)->Raise(evEnergy, handle);
    });
}

int32_t tOISDN::OnDisplayProc(int32_t handle, const char* text, uintptr_t user) {
    return Guarded("OnDisplayProc", [&] {
        From(user)->SetDisplay(Text(text));
        From(user)->Raise(evDisplay, handle);
    });
}

int32_t tOISDN::OnAsrProc(int32_t handle, const char* word, int32_t score, int32_t value,
                          const char* text, uintptr_t user) {
    return Guarded("OnAsrProc", [&] {
        tOISDN* line = From(user);
        // Each setter takes DataSem for itself, so the four values do not change as one unit.
        // Raising the event after the last of them lets its receiver find the complete result.
        line->SetAsrWord(Text(word));
        line->SetAsrScore(score);
        line->SetAsrValue(value);
        line->SetAsrText(Text(text));
        line->Raise(evAsrResult, handle);
    });
}

// The library passes no second value, so the channel text stays empty.
int32_t tOISDN::OnChanIdProc(int32_t handle, int32_t channel, int32_t, uintptr_t user) {
    return Guarded("OnChanIdProc", [&] {
        // Both fields are written before the event, so EventArrived already sees the new channel.
        From(user)->SetChannelID(channel);
        From(user)->SetChannelText(std::string());
        From(user)->Raise(evChannelID, handle);
    });
}

}  // namespace tavrix::runtime
