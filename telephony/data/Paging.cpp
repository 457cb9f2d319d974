// TAP and UCP on the data slots of a paging call.
#include "data/Paging.h"

#include <array>
#include <cstring>
#include <string>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "capi/CapiBuilders.h"
#include "core/InternalHooks.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "data/PagingFrames.h"
#include "media/HandwaveInstance.h"

namespace zelo32 {

namespace {

// Size of the busy array, and so the upper limit on the slots used even when the instance has a
// larger data window.
constexpr size_t kMaxPagingSlots = 8;
constexpr uint32_t kResendSeconds = 3;
constexpr uint32_t kModeV120 = 7;
constexpr uint32_t kCompletionPaging = 6;

// Everything under the instance's media lock.
struct PagingState {
    uint16_t protocol = 0;  // TAP 0..17 or UCP 0..7
    uint32_t resend = 0;    // seconds until the carriage return goes again; 0 = off
    uint16_t transaction = 0;
    std::array<bool, kMaxPagingSlots> busy{};
};

UnitTable<std::array<PagingState, kMaxInstances>> pagingStates;

PagingState& pagingOf(InstanceRecord& r) { return pagingStates.get()[static_cast<size_t>(r.slot)]; }

// A paging word of 0 selects TAP, any other value UCP; the same test picks the sender and the
// parser, so both follow one protocol.
bool isTap(InstanceRecord& r) { return callOf(r).pagingWord == 0; }

uint32_t slotCount(const InstanceRecord& r) { return std::min<uint32_t>(r.windowCount, kMaxPagingSlots); }

// Gives the lowest free slot, or -1 while all usable slots wait for their confirmation.
int freeSlot(InstanceRecord& r, PagingState& p) {
    for (uint32_t s = 0; s < slotCount(r); ++s)
        if (!p.busy[s]) return static_cast<int>(s);
    return -1;
}

// One block in the first free slot; the slot stays busy until its confirmation.
uint32_t sendBlock(InstanceRecord& r, PagingState& p, std::string_view bytes) {
    // Must come before the copy below, which writes the bytes straight behind the message header
    // in the slot's own buffer.
    if (bytes.size() > r.blockLength) return ZELO32_ERR_ARGUMENT;
    const int slot = freeSlot(r, p);
    if (slot < 0) return ZELO32_ERR_NO_DATA_SLOT;
    uint8_t* m = r.windowMessage(0, static_cast<uint32_t>(slot));
    std::memcpy(m + capi::kDataB3Size, bytes.data(), bytes.size());
    CapiOut out(m, capi::kDataB3Size);
    SetDataLength(out, static_cast<uint16_t>(bytes.size()));
    // The slot number doubles as the data handle, which is how a confirmation can be matched to
    // the slot it frees.
    SetDataHandle(out, static_cast<uint16_t>(slot));
    SetFlags(out, 0);
    const uint32_t rc = sendMessage(r, out);
    // Marked only once the message is accepted: a refused one gets no confirmation, so its slot
    // would stay busy. The caller holds the media lock, which pagingDataConfirmation also takes,
    // so a quick confirmation cannot clear the flag before it is set.
    if (rc == 0) p.busy[static_cast<size_t>(slot)] = true;
    return rc;
}

// The log-on carries the centre's password: the data trace shows "***" in its place.
uint32_t sendLogOn(InstanceRecord& r, PagingState& p) {
    const std::string masked = paging::tapLogOn("***");
    TracedDataStandIn shown(masked);
    return sendBlock(r, p, paging::tapLogOn(callOf(r).pagingText));
}

// The TAP prompt request: a carriage return, again every three seconds until the prompt.
void sendCarriageReturn(InstanceRecord& r, PagingState& p) {
    if (sendBlock(r, p, std::string_view(&paging::kCr, 1)) == 0) p.protocol = 1;
    // A refused put is tried again at the next expiry, so the dialogue does not stall.
    p.resend = kResendSeconds;
}

void complete(InstanceRecord& r, uint32_t result) { reportCompletion(r, voiceOf(r), result, 0, kCompletionPaging); }

// The service took the log-on: the call is reported active now.
void reportReady(InstanceRecord& r) {
    const CallRecord& call = callOf(r);
    const int32_t h = r.handle.load();
    const uint32_t mode = r.bMode.load();
    // Loaded once, so the test and the call below use the same pointer even if the program changes
    // the callback meanwhile.
    auto cb = call.cb.active.load();
    if (!cb) {
        tracef(h, 8, "DLL-> ON_ACTIVE(0x%02lx\"%s\",\"%s\"): not set", mode, call.connectedNumber,
               call.connectedSubaddress);
        return;
    }
    tracef(h, 8, "DLL-> ON_ACTIVE(0x%02lx,\"%s\",\"%s\")", mode, call.connectedNumber, call.connectedSubaddress);
    cb(h, static_cast<int32_t>(mode), call.connectedNumber.c_str(), call.connectedSubaddress.c_str(), nullptr,
       r.userValue);
}

// A null pointer from the program counts as empty text; building a std::string from null is
// undefined.
std::string text(const char* s) { return s ? std::string(s) : std::string(); }

uint32_t sendTap(InstanceRecord& r, PagingState& p, const std::string& recipient, const std::string& message) {
    // The length is worked out from the sizes alone, so an oversized message is turned down before
    // a block is built or the state changes.
    if (paging::tapBlockLength(recipient.size(), message.size()) > r.blockLength) return ZELO32_ERR_ARGUMENT;
    const uint32_t rc = sendBlock(r, p, paging::tapBlock(recipient, message));
    if (rc == 0) p.protocol = 13;
    return rc;
}

uint32_t sendUcpPart(InstanceRecord& r, PagingState& p, std::string_view part) {
    const uint32_t rc = sendBlock(r, p, part);
    if (rc != 0) return rc;
    // Runs through 0 to 98: 97 is followed by 98, and 98 by 0. It moves on for each part accepted,
    // so a frame sent in two parts advances it by two, though both carry the number the frame was
    // built with.
    p.transaction = p.transaction >= 98 ? 0 : p.transaction + 1;
    p.protocol = 1;
    return 0;
}

uint32_t sendUcp(InstanceRecord& r, PagingState& p, const std::string& recipient, const std::string& originator,
                 const std::string& message) {
    const bool split = r.bMode.load() == kModeV120;
    const size_t length = paging::ucpFrameLength(recipient.size(), originator.size(), message.size());
    // Only V.120 mode splits, and only above the limit. Otherwise the first part is the whole
    // frame and the remainder is 0, which passes the size check below and leads to the single
    // send.
    const size_t firstPart = split && length > paging::kUcpSplitAt ? paging::kUcpSplitAt : length;
    // Checked before anything goes out: both parts must fit a block, and two slots be free.
    if (firstPart > r.blockLength || length - firstPart > r.blockLength) return ZELO32_ERR_ARGUMENT;
    const std::string frame = paging::ucpFrame(p.transaction, recipient, originator, message);
    if (firstPart == length) return sendUcpPart(r, p, frame);
    if (uint32_t rc = sendUcpPart(r, p, std::string_view(frame).substr(0, firstPart)); rc != 0) return rc;
    return sendUcpPart(r, p, std::string_view(frame).substr(firstPart));
}

}  // namespace

void pagingStart(InstanceRecord& r) {
    ZELO32_LOCK(r.mediaLock);
    PagingState& p = pagingOf(r);
    // Clears slots and protocol state left from an earlier call before the first carriage return
    // claims a slot.
    p = PagingState{};
    sendCarriageReturn(r, p);
}

uint32_t pagingSend(InstanceRecord& r, const char* originator, const char* recipient, const char* message) {
    ZELO32_LOCK(r.mediaLock);
    PagingState& p = pagingOf(r);
    // TAP has no use for the originator; only the UCP frame carries it.
    if (isTap(r)) return sendTap(r, p, text(recipient), text(message));
    return sendUcp(r, p, text(recipient), text(originator), text(message));
}

void pagingDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t length) {
    bool ready = false;
    {
        ZELO32_LOCK(r.mediaLock);
        PagingState& p = pagingOf(r);
        const bool tap = isTap(r);
        for (uint32_t i = 0; i < length; ++i) {
            // The parser takes one byte at a time and keeps its place in the protocol state, so an
            // answer spread over several indications is still recognised.
            const paging::Step s = tap ? paging::tapStep(&p.protocol, data[i]) : paging::ucpStep(&p.protocol, data[i]);
            if (s.stopResend) p.resend = 0;
            // Replaces the state the parser left: 4 when the log-on went out, 0 when it was
            // refused.
            if (s.sendLogOn) p.protocol = sendLogOn(r, p) == 0 ? 4 : 0;
            // A negative completion means there is nothing to report; 0 is a result and is passed
            // on.
            if (s.completion >= 0) complete(r, static_cast<uint32_t>(s.completion));
            ready = ready || s.ready;
        }
    }
    // Reported after the lock's scope has ended, so the program's callback does not run under the
    // media lock; several ready steps in one indication give one report.
    if (ready) reportReady(r);
}

void pagingDataConfirmation(InstanceRecord& r, int connection, uint16_t slot) {
    if (connection != 0) return;
    ZELO32_LOCK(r.mediaLock);
    // The bound protects the array from a slot number beyond it.
    if (slot < kMaxPagingSlots) pagingOf(r).busy[slot] = false;
}

void pagingTimerStep(InstanceRecord& r) {
    if (r.callKind.load() != 5 || r.connection[0].callState.load() != state::kActive) return;
    ZELO32_LOCK(r.mediaLock);
    PagingState& p = pagingOf(r);
    // The test for 0 comes first because decrementing an unsigned 0 would wrap and start a huge
    // countdown. From 3, the steps leave 2, 1 and 0, and the third one sends the carriage return,
    // which sets 3 again.
    if (p.resend == 0 || --p.resend != 0) return;
    sendCarriageReturn(r, p);
}

void pagingEndConnection(InstanceRecord& r, int connection) {
    if (connection != 0) return;
    ZELO32_LOCK(r.mediaLock);
    // Frees the slots too, so blocks still unconfirmed when the connection ends do not hold them
    // in the next call.
    pagingOf(r) = PagingState{};
}

void pagingReset(InstanceRecord& r) { pagingOf(r) = PagingState{}; }

void freePagingTable() { pagingStates.free(); }

}  // namespace zelo32
