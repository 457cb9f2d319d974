// Request workers: alerting, pre-accepting, accepting and rejecting an offered call, placing
// an outgoing call and switching listening.
#include <chrono>
#include <cstring>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

// Builds and sends the messages that answer an offered call, place an outgoing one and switch
// listening, with defaults from the shared option block. An answer starts from a snapshot of PLCI,
// message number and offer serial; acceptCall and rejectCall build the response from it, and
// putAnswer sends it under callLock if that same call still stands unanswered. Competing answers,
// such as the application's and answerTimedOut's, therefore cannot both go out. An accept also
// arms a deadline, which followUpStep checks later. connectCall marks connection 0 as outgoing
// once its checks have passed, and puts state and address back when the request fails.
SharedBlock& block() { return lib().block(); }

// Options are 32-bit words and the low byte is used, so 0x181 yields 0x81.
uint8_t optionByte(size_t offset) { return static_cast<uint8_t>(block().u32(offset)); }

OutgoingTypes outgoingTypes() {
    OutgoingTypes t;
    t.numType = optionByte(blk::NUMTYPE);
    t.restrictType = optionByte(blk::RESTRICTTYPE);
    t.interworkingType = optionByte(blk::INTERWORKINGTYPE);
    t.allowType = optionByte(blk::ALLOWTYPE);
    const NumberPrefixes p = prefixesFromOptions();
    t.restricted = p.restricted;
    t.interworking = p.interworking;
    return t;
}

// Type octet from a flags byte when its top bit is set, else the option.
uint8_t typeFrom(uint32_t flags, unsigned byte, uint8_t option, bool keepTopBit) {
    // With flags 0x0000A100, byte 1 is 0xA1 and is used as it is or, without its top bit, as 0x21.
    // Byte 0 is 0, so there the option applies.
    const uint8_t v = static_cast<uint8_t>(flags >> (8 * byte));
    if (!(v & 0x80)) return option;
    return keepTopBit ? v : static_cast<uint8_t>(v & 0x7F);
}

// Fills in whichever of the two is 0: service 4 alone gives mode 3, mode 11 alone gives service 4.
// Two nonzero values pass unchecked, and two zeros end in the argument error of the first switch.
uint32_t completeService(uint32_t* service, uint32_t* mode) {
    if (*mode == 0) {
        switch (*service) {
        case 1: case 2: *mode = 1; break;
        case 3: *mode = 2; break;
        case 4: *mode = 3; break;
        case 5: *mode = 5; break;
        default: return ZELO32_ERR_ARGUMENT;
        }
    } else if (*service == 0) {
        switch (*mode) {
        case 1: *service = 2; break;
        case 2: case 4: *service = 3; break;
        case 3: case 11: *service = 4; break;
        case 5: case 6: case 7: case 8: case 9: case 10: *service = 5; break;
        case 12: *service = 2; break;
        default: return ZELO32_ERR_ARGUMENT;
        }
    }
    return 0;
}

uint16_t word16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The paging record: first word, rate and format words at 4 and 8, text at 12.
void takePagingParameters(InstanceRecord& r, const uint8_t* record, BProtocolInputs* in) {
    CallRecord& call = callOf(r);
    // Cleared before the null check, so a call without a record does not inherit the text of an
    // earlier page.
    call.pagingWord = 0;
    call.pagingText.clear();
    if (!record) return;
    // Put together byte by byte, low byte first, so the record needs no alignment. The top byte is
    // widened to unsigned before its shift to stay out of the sign bit.
    call.pagingWord = static_cast<uint32_t>(record[0] | (record[1] << 8) | (record[2] << 16)) |
                      (static_cast<uint32_t>(record[3]) << 24);
    // Stops at the zero or after 63 characters, so a full text needs no terminator, but the record
    // must then be readable up to byte 74.
    size_t n = 0;
    while (n < 63 && record[12 + n]) ++n;
    call.pagingText.assign(reinterpret_cast<const char*>(record + 12), n);
    in->pagingRate = word16(record + 4);
    // Just the low byte of the format word is taken.
    in->pagingFormat = record[8];
}

// B channel information of an outgoing call: the stored channel identification (line
// selection 1), no B channel (2), else empty.
CapiBytes bChannelInformation(InstanceRecord& r, uint32_t lineMode) {
    CallRecord& call = callOf(r);
    std::vector<uint8_t> channelId;
    {
        // The identification is copied under its lock, and the message is then built from the copy
        // without holding it.
        std::lock_guard lk(call.channelMu);
        channelId = call.channelId;
    }
    CapiBytes content;
    // Line selection 1 without a stored identification, or with the option off, is no error: it
    // falls through to the empty structure like an ordinary call.
    if (lineMode == 1 && !channelId.empty() && block().u32(blk::CHANIDSUPPORT) != 0) {
        content = {4, 0};
        AppendStruct(content, channelId);
    } else if (lineMode == 2) {
        content = {2, 0};
    } else {
        return TextStruct({});
    }
    // The content gets its own length byte in front, so the request for no B channel, {2, 0}, goes
    // out as 2, 2, 0.
    CapiBytes whole;
    AppendStruct(whole, content);
    return whole;
}

}  // namespace

// The three values are read under one lock and so belong to the same call. PLCI 0 tells the caller
// that there is nothing to answer, and acceptCall turns it into a state error.
OfferedCall offeredCall(InstanceRecord& r) {
    ZELO32_LOCK(r.callLock);
    const uint32_t s = r.connection[0].callState.load();
    // A call claimed but not yet offered has no message number yet: nothing to answer.
    if (s != state::kOffered && s != state::kAlerting) return {0, 0, r.offerSerial};
    return {static_cast<uint16_t>(r.connection[0].word.load()), r.connectIndMessageNumber, r.offerSerial};
}

// Testing and setting the answered flag happen under one lock, so of two racing answers the second
// gets the state error.
uint32_t putAnswer(InstanceRecord& r, const OfferedCall& call, CapiOut resp, bool accepting) {
    ConnectionRecord& c = r.connection[0];
    ZELO32_LOCK(r.callLock);
    // The PLCI alone would not do, since the network side may reuse it: an answer prepared for
    // serial 7 is refused once serial 8 is on the line, even with an equal PLCI.
    if (c.answered || !c.holdsCall() || r.offerSerial != call.serial || (c.word.load() & 0xFFFF) != call.plci)
        return ZELO32_ERR_STATE;
    c.answered = true;
    if (accepting) {
        c.direction = 1;
        r.toneRole = 2;
        // Armed for an accept only, as a rejected call has no connection to wait for.
        c.followUpDeadline = steadyMs() + waitFor(WaitKind::Confirmation).count();
    }
    return sendMessage(r, resp);
}

// The steady clock keeps deadlines right when the system time is changed. In followUpDeadline the
// value 0 is reserved for no deadline.
int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void answerTimedOut(InstanceRecord& r) {
    {
        // The lock is given up before rejectCall, because offeredCall and putAnswer take it
        // themselves. An answer that slips in between is caught by putAnswer.
        ZELO32_LOCK(r.callLock);
        if (r.connection[0].answered || !r.connection[0].holdsCall()) return;
    }
    tracef(r.handle.load(), 2, "Auto-Connect-Rsp");
    rejectCall(r, offeredCall(r), 1);
}

// An accepted call that the network neither connects nor clears within the confirmation
// wait would hold the line for ever: it is cleared from this side.
void followUpStep(InstanceRecord& r) {
    ConnectionRecord& c = r.connection[0];
    const int64_t due = c.followUpDeadline.load();
    if (due == 0 || steadyMs() < due) return;
    // Reset before anything else, so one deadline clears a call at most once.
    c.followUpDeadline = 0;
    const uint32_t s = c.callState.load();
    // A call that became connected or has left the offered and alerting states needs no clearing.
    if (c.connected.load() != 0 || (s != state::kOffered && s != state::kAlerting)) return;
    tracef(r.handle.load(), 2, "INT-> no CONNECT_ACTIVE_IND (%d)", s);
    ZELO32_LOCK(r.callbackLock);
    disconnectCall(r, 0, false, nullptr, 0);
}

uint32_t sendConnectResp(InstanceRecord& r, uint16_t plci, uint16_t messageNumber, uint16_t reject) {
    // The caller knows only PLCI and message number, so the current serial is filled in below;
    // putAnswer then still compares the PLCI.
    OfferedCall call{plci, messageNumber, 0};
    {
        ZELO32_LOCK(r.callLock);
        call.serial = r.offerSerial;
    }
    return rejectCall(r, call, reject);
}

uint32_t rejectCall(InstanceRecord& r, const OfferedCall& call, uint16_t reject) {
    r.answerCountdown = 0;
    OutMessage resp(capi::kConnect, capi::kResp);
    SetPlci(resp.out(), call.plci);
    SetReject(resp.out(), reject);
    SetMessageNumber(resp.out(), call.messageNumber);
    return putAnswer(r, call, resp.out(), false);
}

uint32_t sendAlert(InstanceRecord& r, bool proceeding) {
    ConnectionRecord& c = r.connection[0];
    OutMessage alert(capi::kAlert, capi::kReq);
    SetPlci(alert.out(), static_cast<uint16_t>(c.word.load()));
    if (proceeding) {
        const uint8_t sendingComplete[] = {2, 1, 0};
        // Four empty structures hold the places before sending complete, which is fifth in the
        // additional info. With the length in front the whole reads 7, 0, 0, 0, 0, 2, 1, 0.
        CapiBytes content = {0, 0, 0, 0};
        content.insert(content.end(), std::begin(sendingComplete), std::end(sendingComplete));
        CapiBytes whole;
        AppendStruct(whole, content);
        SetAdditionalInfo(alert.out(), whole);
    }
    c.proceeding = proceeding ? 1 : 0;
    // The countdown starts with the alert; rejectCall, preAcceptCall and acceptCall set it back to
    // 0. The option is cut to 16 bits.
    r.answerCountdown = static_cast<uint16_t>(block().u32(blk::ALERTTIMEOUT));
    return sendAndWait(r, alert.out(), Confirm::Alert);
}

uint32_t preAcceptCall(InstanceRecord& r) {
    ConnectionRecord& c = r.connection[0];
    const uint16_t plci = static_cast<uint16_t>(c.word.load());
    r.answerCountdown = 0;
    OutMessage info(capi::kInfo, capi::kReq);
    SetPlci(info.out(), plci);
    SetCalledNumber(info.out(), TextStruct({}));
    // The 8 counts three empty structures, the length byte 4 and the four bytes it announces: 3 +
    // 1 + 4.
    const CapiBytes additional = {8, 0, 0, 0, 4, 0x1E, 0x02, 0x80, 0x88};
    SetAdditionalInfo(info.out(), additional);
    // If this message cannot be put, the protocol is not selected and mode and law keep their old
    // values.
    if (uint32_t rc = sendMessage(r, info.out()); rc != 0) return rc;
    OutMessage select(capi::kSelectBProtocol, capi::kReq);
    SetPlci(select.out(), plci);
    SetBProtocol(select.out(), DefaultBProtocol());
    // Mode 1 sends the call's data to the voice workers, so it is set before the protocol is
    // requested.
    r.bMode = 1;
    callOf(r).law = optionByte(blk::CODING);
    return sendMessage(r, select.out());
}

uint32_t acceptCall(InstanceRecord& r, const OfferedCall& offered, uint32_t mode, std::string_view number,
                    std::string_view subaddress, uint32_t numberFlags, uint8_t* faxBlock) {
    // A PLCI has the controller in its low byte and a connection number from 1 in the high byte,
    // so a value below 256 names no call.
    if (offered.plci < 256) return ZELO32_ERR_STATE;  // the call ended before it could be taken
    CallRecord& call = callOf(r);
    r.answerCountdown = 0;
    // Mode 0 follows the kind of the offered call, for example kind 3 gives mode 2. Kind 5 has no
    // entry and is refused, and modes 4, 11 and 12 have to be asked for explicitly.
    if (mode == 0) {
        switch (r.callKind.load()) {
        case 1: case 2: mode = 1; break;
        case 3: mode = 2; break;
        case 4: mode = 3; break;
        default: return ZELO32_ERR_ARGUMENT;
        }
    } else if (!(mode >= 1 && mode <= 4) && mode != 11 && mode != 12) {
        return ZELO32_ERR_ARGUMENT;
    }
    r.bMode = mode;
    // The low seven bits of the PLCI are the controller number: 0x0103 belongs to controller 3.
    BProtocolInputs in = bProtocolInputs(r, offered.plci & 0x7F);
    if (mode == 2 || mode == 4) {
        cutFaxRequestBlock(faxBlock);
        in.faxBlock = faxBlock;
    }
    if (mode == 11 && call.hasV110) {
        in.v110.rate = call.v110[0];
        in.v110.dataBits = call.v110[1];
        in.v110.parity = call.v110[2];
        in.v110.stopBits = 0;  // the B1 configuration codes one stop bit as 0
    }
    CapiBytes bprotocol;
    // Nothing has been sent when this fails, so the call is still unanswered and can be accepted
    // or rejected afterwards.
    if (uint32_t rc = bProtocolForMode(mode, in, &bprotocol); rc != 0) return rc;
    const OutgoingTypes types = outgoingTypes();
    OutMessage resp(capi::kConnect, capi::kResp);
    SetPlci(resp.out(), offered.plci);
    SetReject(resp.out(), 0);
    SetBProtocol(resp.out(), bprotocol);
    // Number and subaddress are optional, each with its type in its own flags byte: 0x8180 gives
    // number type 0, its top bit removed, and subaddress type 0x81.
    if (!number.empty())
        SetConnectedNumber(resp.out(), callingNumberStruct(number, typeFrom(numberFlags, 0, types.numType, false), types));
    if (!subaddress.empty())
        SetConnectedSubaddress(resp.out(), subaddressStruct(subaddress, typeFrom(numberFlags, 1, optionByte(blk::SUBTYPE), true)));
    SetMessageNumber(resp.out(), offered.messageNumber);
    return putAnswer(r, offered, resp.out(), true);
}

uint32_t connectCall(InstanceRecord& r, const ConnectRequest& q) {
    ConnectionRecord& c = r.connection[0];
    uint32_t service = q.service, mode = q.mode;
    // The low half is the line selection and bit 16 asks for early B3, so 0x10001 means selection
    // 1 with early B3.
    const uint32_t lineMode = q.lineSelect & 0xFFFF;
    const bool earlyB3 = (q.lineSelect & 0x10000) != 0;
    // Checked before the mode is completed, so service 1 with early B3 needs mode 1 spelled out;
    // mode 0 is refused.
    if (earlyB3 && service == 1 && mode != 1) return ZELO32_ERR_ARGUMENT;
    if (uint32_t rc = completeService(&service, &mode); rc != 0) return rc;
    // Without a B channel the user-user data is all such a call can carry, so it may not be empty.
    if (lineMode == 2 && q.userUser.empty()) return ZELO32_ERR_ARGUMENT;

    uint32_t controller = r.controller;
    if (lineMode == 3) {
        // The chosen line applies to this call alone: it goes into the request and the
        // connection's address, while r.controller stays as it is.
        controller = selectHuntLine(r.slot, q.lineSelect >> 16);
        if (controller != r.controller)
            tracef(r.handle.load(), 2, "INT-> LineHunt: 0x%x -> 0x%x", r.controller, controller);
    }
    BProtocolInputs in = bProtocolInputs(r, controller);
    CapiBytes bprotocol = TextStruct({});
    if (mode >= 5 && mode <= 10) takePagingParameters(r, q.parameters, &in);
    if (mode == 2 || mode == 4) {
        cutFaxRequestBlock(q.parameters);
        in.faxBlock = q.parameters;
    }
    // Service 5 with a mode outside 5 to 10 gets no protocol built: the structure stays empty and
    // the CIP below is fixed at 2.
    if (!(service == 5 && (mode < 5 || mode > 10)))
        if (uint32_t rc = bProtocolForMode(mode, in, &bprotocol); rc != 0) return rc;
    std::optional<CapiBytes> redirecting;
    if (!q.redirNumber.empty()) {
        redirecting = redirectingNumberStruct(q.redirNumber, q.redirMode, static_cast<uint8_t>(r.slot));
        if (!redirecting) return ZELO32_ERR_ARGUMENT;
    }
    if (q.userUser.size() > 128) return ZELO32_ERR_ARGUMENT;

    const uint16_t cip = service == 5 && (mode < 5 || mode > 10)
                             ? uint16_t{2}
                             : cipOfService(service, mode, block().u32(blk::OUTFAXTYPE));
    const OutgoingTypes types = outgoingTypes();
    OutMessage req(capi::kConnect, capi::kReq);
    CapiOut out = req.out();
    SetController(out, controller);
    SetCipValue(out, cip);
    // The flags hold one type per byte: 0 calling number, 1 calling subaddress, 2 called number, 3
    // called subaddress. With 0x00A10000 the called number gets type 0xA1 and the other three take
    // their options.
    SetCalledNumber(out, NumberStruct(typeFrom(q.flags, 2, optionByte(blk::OUTTYPE), true), q.called));
    if (!q.calling.empty())
        SetCallingNumber(out, callingNumberStruct(q.calling, typeFrom(q.flags, 0, types.numType, false), types));
    SetCalledSubaddress(out, subaddressStruct(q.calledSub, typeFrom(q.flags, 3, optionByte(blk::SUBTYPE), true)));
    SetCallingSubaddress(out, subaddressStruct(q.callingSub, typeFrom(q.flags, 1, optionByte(blk::SUBTYPE), true)));
    SetBProtocol(out, bprotocol);
    const CapiBytes bchannel = bChannelInformation(r, lineMode);
    CapiBytes userUser = TextStruct({});
    if (!q.userUser.empty()) userUser = NumberStruct(0x04, q.userUser);
    const CapiBytes facility = redirecting ? *redirecting : TextStruct({});
    // The order is fixed: B channel information, keypad, user-user data, facility. Unused places
    // need an empty structure, or the later ones would be read as something else.
    SetAdditionalInfo(out, AdditionalInfo(bchannel, TextStruct({}), userUser, facility));

    // The record is filled before the send, because answers can come in on the receive thread
    // while this one still waits. Until the call has a PLCI, its address is the controller.
    c.earlyB3 = earlyB3 ? 1 : 0;
    c.word = controller;
    r.callKind = service;
    r.bMode = mode;
    c.callState = state::kOutgoing;
    const uint32_t rc = sendConnectAndWait(r, out);
    // The address goes back to the instance's own controller, not to a hunted one. Call kind and
    // mode keep the values of the failed attempt.
    if (rc != 0) {
        c.callState = state::kIdle;
        c.word = r.controller;
    }
    return rc;
}

uint32_t sendListenReq(InstanceRecord& r, bool on, bool keepInfoMask) {
    OutMessage req(capi::kListen, capi::kReq);
    SetController(req.out(), r.controller);
    if (on) {
        SetInfoMask(req.out(), block().u32(blk::INFOMASK));
        SetCipMask(req.out(), block().u32(blk::CIPMASK));
    } else {
        // Listening is switched off by the zero CIP mask, which stops call offers. The info mask
        // is chosen apart from it, so a caller can go on receiving the same network information.
        SetInfoMask(req.out(), block().u32(keepInfoMask ? blk::INFOMASK : blk::INFOMASK_OUT));
        SetCipMask(req.out(), 0);
    }
    SetCipMask2(req.out(), 0);
    return sendAndWait(r, req.out(), Confirm::Listen);
}

}  // namespace zelo32
