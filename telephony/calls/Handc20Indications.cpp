// Call progress from INFO_IND (alerting, proceeding, setup acknowledge, disconnect, cause,
// channel identification) and the answer every FACILITY_IND needs.
#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "calls/Handc20Message.h"
#include "calls/Handc20Supplementary.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

// Turns INFO_IND and FACILITY_IND messages into application callbacks and call-state changes, and
// sends the response for both. onInfoInd responds first, then switches on the info number and
// passes numbers it has no case for to onInfoElement. onFacilityInd works the other way round: its
// handlers run before the response goes out, because the answer to a message-waiting interrogation
// travels inside that response. Both map the PLCI to connection 0, 1 or -1, and several branches
// depend on options read from the library block when the indication arrives.
bool optionSet(size_t offset) { return lib().block().u32(offset) != 0; }

// The connection (0 active, 1 held) whose PLCI the indication names, else -1.
int plciConnection(const InstanceRecord& r, uint32_t address) { return connectionOf(r, address & 0xFFFF); }

void progress(InstanceRecord& r, const char* what, int32_t kind, const char* text) {
    // One load serves both the check and the call, so a callback cleared in between cannot turn
    // into a null call.
    auto cb = callOf(r).cb.progress.load();
    if (!cb) return;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_PROGRESS(%s)", what);
    cb(h, kind, 0, text, r.userValue);
}

// The B3 connection of an outgoing call with early B3 goes up before the call is answered.
void earlyB3(InstanceRecord& r) {
    ConnectionRecord& c = r.connection[0];
    const uint32_t s = c.callState.load();
    if (c.earlyB3.load() == 0) return;
    // With direction 2 an alerting call still qualifies; otherwise it must be in the outgoing
    // state.
    if (!(s == state::kOutgoing || (s == state::kAlerting && c.direction.load() == 2))) return;
    // The state moves on before the request is sent, so when a setup acknowledge and a channel
    // identification follow each other, the second finds neither accepted state and sends no
    // second CONNECT_B3_REQ.
    c.callState = state::kB3Connecting;
    OutMessage req(capi::kConnectB3, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(c.word.load()));
    sendMessage(r, req.out());
}

// Clears the active call, or the held one when the indication names it, without waiting.
void clearNamed(InstanceRecord& r, int index) {
    if (index == 1) {
        disconnectCall(r, 1, false, nullptr, 0);
        return;
    }
    // A call that is idle or already disconnecting is left alone, so a late cause does not start a
    // second disconnect.
    const uint32_t s = r.connection[0].callState.load();
    if (s != state::kIdle && s != state::kDisconnecting) disconnectCall(r, 0, false, nullptr, 0);
}

void onCause(InstanceRecord& r, int index, CapiIn content) {
    std::string line = fmt::sprintf("[%x] Cause: ", r.slot);
    for (uint8_t b : content) line += fmt::sprintf("%02hx ", b);
    writeLogFile(line);
    uint32_t value = 0;
    // The high bit of the first byte tells whether another byte precedes the cause. 80 90 gives
    // 0x90 & 0x7F = 16, and 00 80 90 takes the third byte for the same 16. Content that is too
    // short gives 0.
    if (content.size() >= 2) value = (content[0] & 0x80) ? content[1] & 0x7F : (content.size() >= 3 ? content[2] & 0x7F : 0);
    // Cause 16 is stored as 0x3490; the seven-bit value keeps the result within 0x3480 to 0x34FF.
    r.connection[index].networkCause = static_cast<uint16_t>(0x3480 + value);
    // Causes 30 and 43 are recorded but do not end the call.
    if (optionSet(blk::ANALYSECAUSE) && value != 30 && value != 43) clearNamed(r, index);
}

void onChannelId(InstanceRecord& r, int index, CapiIn content) {
    CallRecord& call = callOf(r);
    {
        // The lock covers only the copy and is released before the callback runs. Empty content
        // empties the stored identification, and longer content is cut to 9 bytes.
        std::lock_guard lk(call.channelMu);
        call.channelId.assign(content.begin(), content.begin() + std::min<size_t>(content.size(), 9));
    }
    if (auto cb = call.cb.chanId.load(); cb && !content.empty()) {
        int32_t channel;
        // Without bit 0x20 the channel is in the low two bits: 0x89 gives 1.
        if (!(content[0] & 0x20)) {
            channel = content[0] & 3;
        } else {
            channel = -1;
            // Here the channel number is in the third byte, and numbers above 16 drop by one: A9
            // 83 91 gives 17 and reports 16. Other forms report -1.
            if (!(content[0] & 0x40) && content.size() >= 3 && content[1] == 0x83) {
                channel = content[2] & 0x7F;
                if (channel > 16) --channel;
            }
        }
        const int32_t h = r.handle.load();
        tracef(h, 8, "DLL-> ON_CHANID(0x%02x)", static_cast<uint32_t>(channel));
        cb(h, channel, 0, r.userValue);
    }
    if (index == 0) earlyB3(r);
}

}  // namespace

uint32_t onInfoInd(InstanceRecord& r, CapiIn m) {
    const uint32_t address = addressOf(m);
    uint16_t number = 0;
    CapiIn element;
    const bool parsed = GetInfoNumber(m, &number) && GetInfoElement(m, &element);
    // The response is sent before any callback or disconnect runs, and also for a message that
    // could not be parsed.
    const uint32_t rc = respond(r, m, capi::kInfo);
    if (!parsed) return rc;
    const CapiIn content = StructContent(element);
    const int index = plciConnection(r, address);
    ConnectionRecord& c = r.connection[0];
    switch (number) {
    case 0x800D:
        if (optionSet(blk::EARLYB3_SETUPACK) && index == 0) earlyB3(r);
        break;
    case 0x8045:
        progress(r, "DISCONNECT", 3, nullptr);
        // With ANALYSECAUSE set, clearing is left to the cause element in onCause. The application
        // hears of the disconnect in both cases.
        if (!optionSet(blk::ANALYSECAUSE) && index >= 0) disconnectCall(r, index == 0 ? 0 : 1, false, nullptr, 0);
        break;
    case 0x8001: {
        if (index == 0) {
            uint32_t s = c.callState.load();
            // The exchange succeeds only if the state is still the one just read, so a change made
            // meanwhile by another thread is not overwritten.
            if (s == state::kOutgoing || s == state::kOffered) c.callState.compare_exchange_strong(s, state::kAlerting);
        }
        progress(r, "ALERT", 0, nullptr);
        break;
    }
    case 0x8002:
        if (optionSet(blk::PROGRESSASALERT))
            progress(r, "PROCEEDING->ALERT", 0, nullptr);
        else
            progress(r, "PROCEEDING", 1, nullptr);
        break;
    case 0x0008:
        if (index >= 0) onCause(r, index, content);
        break;
    case 0x0018:
        if (index >= 0) onChannelId(r, index, content);
        break;
    default:
        onInfoElement(r, number, index, content);
        break;
    }
    return rc;
}

uint32_t onFacilityInd(InstanceRecord& r, CapiIn m) {
    uint16_t selector = 0;
    GetFacilitySelector(m, &selector);
    CapiIn parameter;
    const bool hasParameter = GetFacilityParameter(m, &parameter);
    OutMessage resp(capi::kFacility, capi::kResp);
    setAddress(resp.out(), addressOf(m));
    SetMessageNumber(resp.out(), messageNumberOf(m));
    SetFacilitySelector(resp.out(), selector);
    const CapiIn content = hasParameter ? StructContent(parameter) : CapiIn{};
    if (selector == facility::kDtmf) dtmfFacilityIndication(r, content);
    // A resumed call arrives on a PLCI of its own, which only the indication's address gives.
    if (selector == facility::kSupplementaryServices && content.size() >= 2 && (content[0] | (content[1] << 8)) == 5)
        onResumeIndication(r, addressOf(m), content.size() >= 5 ? static_cast<uint16_t>(content[3] | (content[4] << 8)) : 0);
    // The handler gets the whole parameter with its length byte, while content starts after it;
    // the function word is therefore at offset 1 there and at 0 here. A result of -1 means there
    // is nothing to put in the response.
    const int32_t answer =
        selector == facility::kSupplementaryServices && hasParameter
            ? onSupplementaryIndication(r, plciConnection(r, addressOf(m)), parameter)
            : -1;
    if (selector == 3 && content.size() >= 2 && (content[0] | (content[1] << 8)) == 0x8018) {
        // Message-waiting interrogation: the application's answer, "not available" without one.
        const uint16_t result = answer < 0 ? 0x3604 : static_cast<uint16_t>(answer);
        // The outer length 6 covers the function word 0x8018, the inner length 3 and its three
        // bytes. The result goes low byte first, so 0x3604 is written as 04 36.
        const CapiBytes answerStruct = {6, 0x18, 0x80, 3, static_cast<uint8_t>(result), static_cast<uint8_t>(result >> 8), 0};
        SetFacilityParameter(resp.out(), answerStruct);
    } else {
        SetFacilityParameter(resp.out(), TextStruct({}));
    }
    return sendMessage(r, resp.out());
}

}  // namespace zelo32
