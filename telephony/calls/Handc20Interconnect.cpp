// Line interconnect requests in chunks, the notes of interconnected instances, and the echo
// canceller switch.
#include "calls/Handc20Interconnect.h"

#include <algorithm>

#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalWaits.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

// Joins and parts calls inside the controller by facility requests and keeps, for pairs of
// instances, a note of the data path between them. The connect and disconnect workers build either
// the OLDSWITCH or the regular parameter and pass it to interconnectRequest, which sends it for
// connection 0 and waits. A connect's note has two stages: markInterconnectPending stores the path
// with the pending bit, then success strips the bit and gives the partner the mirrored path, while
// failure clears the note. The mark has to be made before lineConnect or lineConnectList runs, as
// neither makes it.
constexpr size_t kChunk = 20;

bool oldSwitch() { return lib().block().u32(blk::OLDSWITCH) != 0; }

// The low 16 bits of an NCCI are its PLCI, so 0x00010101 yields 0x0101 and the mask works for
// either kind of address.
uint32_t activePlci(InstanceRecord& r) { return r.connection[0].word.load() & 0xFFFF; }

// FACILITY_REQ selector 5 on the active call and its confirmation: 7 when none comes.
uint32_t interconnectRequest(InstanceRecord& r, const CapiBytes& parameter) {
    OutMessage req(capi::kFacility, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(activePlci(r)));
    SetFacilitySelector(req.out(), facility::kLineInterconnect);
    SetFacilityParameter(req.out(), parameter);
    // Cleared before the send, so that the info of an earlier facility request cannot pass for the
    // answer to this one.
    r.info(Confirm::Facility) = 0;
    return sendAndWait(r, req.out(), Confirm::Facility);
}

auto& notes(InstanceRecord& r) { return dtmfOf(r).interconnect; }
// Another instance's notes by its slot: its record's slot field is written when it registers.
auto& notesAt(int slot) { return dtmfAtSlot(slot).interconnect; }

// A pending connect became a connection: both sides note the data path.
void establish(InstanceRecord& r, int partner) {
    auto& mine = notes(r)[static_cast<size_t>(partner)];
    const uint8_t v = mine.load();
    // lineConnectList runs this over all slots, so an empty note or one already established must
    // stay as it is.
    if (!(v & kInterconnectPending)) return;
    // A note of 0x81 becomes 1 here and the partner gets 2; path 3 reads the same from both sides.
    const uint8_t path = v & 3;
    mine = path;
    notesAt(partner)[static_cast<size_t>(r.slot)] = mirrorPath(path);
}

void clearPending(InstanceRecord& r, int partner) {
    auto& mine = notes(r)[static_cast<size_t>(partner)];
    // An established note such as 0x01 lacks bit 7 and survives.
    if (mine.load() & kInterconnectPending) mine = 0;
}

void forEachPartner(InstanceRecord& r, void (*step)(InstanceRecord&, int)) {
    for (int j = 0; j < kMaxInstances; ++j) step(r, j);
}

}  // namespace

void markInterconnectPending(InstanceRecord& r, int partnerSlot, uint32_t path) {
    // Only two path bits are kept: path 1 is stored as 0x81, and establish later reads the 1 back.
    notes(r)[static_cast<size_t>(partnerSlot)] = static_cast<uint8_t>((path & 3) | kInterconnectPending);
}

CapiBytes oldInterconnectConnect(uint32_t plci, uint32_t path) {
    // The leading 11 counts the bytes after it: two for the function, one for the inner length 8,
    // and eight of values, low byte first. PLCI 0x0101 with path 3 gives 11, 1, 0, 8, 1, 1, 0, 0,
    // 3, 0, 0, 0.
    CapiBytes b = {11, 1, 0, 8};
    for (uint32_t v : {plci, path})
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return b;
}

CapiBytes oldInterconnectDisconnect(uint32_t plci) {
    // Same layout with a single value, hence 2 + 1 + 4 = 7.
    CapiBytes b = {7, 2, 0, 4};
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(plci >> (8 * i)));
    return b;
}

void clearInterconnectNotes(InstanceRecord& r) {
    for (int j = 0; j < kMaxInstances; ++j) {
        notes(r)[static_cast<size_t>(j)] = 0;
        // The partner keeps its mirrored note in its own row under this slot; clearing just this
        // instance's row would leave it a path to an ended call.
        notesAt(j)[static_cast<size_t>(r.slot)] = 0;
    }
}

uint32_t partnerPlci(InstanceRecord& r, int partnerSlot) {
    if (partnerSlot == r.slot) return r.connection[1].word.load() & 0xFFFF;
    return instanceAt(partnerSlot).connection[0].word.load() & 0xFFFF;
}

uint32_t lineConnect(InstanceRecord& r, int partnerSlot, uint32_t mainPath, uint32_t path) {
    const uint32_t plci = partnerPlci(r, partnerSlot);
    const LiParticipant one{plci, path};
    const uint32_t rc = interconnectRequest(
        r, oldSwitch() ? oldInterconnectConnect(plci, mainPath) : LineInterconnectConnect(mainPath, {&one, 1}));
    if (rc == 0)
        establish(r, partnerSlot);
    else
        clearPending(r, partnerSlot);
    return rc;
}

uint32_t lineDisconnect(InstanceRecord& r, int partnerSlot) {
    // The regular form takes a span over this one value, so it needs a named local that outlives
    // the request.
    const uint32_t plci = partnerPlci(r, partnerSlot);
    return interconnectRequest(r, oldSwitch() ? oldInterconnectDisconnect(plci)
                                              : LineInterconnectDisconnect(std::span<const uint32_t>(&plci, 1)));
}

uint32_t lineConnectList(InstanceRecord& r, std::span<const LiParticipant> list, uint32_t mainPath) {
    // The old form names one partner, so a longer list is refused before anything is sent. The
    // marks go too, or a later successful list would establish them.
    if (oldSwitch() && list.size() > 1) {
        forEachPartner(r, clearPending);
        return ZELO32_ERR_ARGUMENT;
    }
    // 45 participants go out as 20, 20 and 5. An empty list sends nothing and returns 0.
    for (size_t at = 0; at < list.size(); at += kChunk) {
        const auto chunk = list.subspan(at, std::min(kChunk, list.size() - at));
        const uint32_t rc = interconnectRequest(r, oldSwitch() ? oldInterconnectConnect(chunk[0].plci, chunk[0].dataPath)
                                                               : LineInterconnectConnect(mainPath, chunk));
        if (rc != 0) {
            forEachPartner(r, clearPending);
            return rc;
        }
    }
    // Notes become paths only after the last chunk is confirmed, so a list that fails midway
    // establishes none.
    forEachPartner(r, establish);
    return 0;
}

uint32_t lineDisconnectList(InstanceRecord& r, std::span<const uint32_t> plcis) {
    if (oldSwitch() && plcis.size() > 1) return ZELO32_ERR_ARGUMENT;
    for (size_t at = 0; at < plcis.size(); at += kChunk) {
        const auto chunk = plcis.subspan(at, std::min(kChunk, plcis.size() - at));
        const uint32_t rc =
            interconnectRequest(r, oldSwitch() ? oldInterconnectDisconnect(chunk[0]) : LineInterconnectDisconnect(chunk));
        if (rc != 0) return rc;
    }
    forEachPartner(r, clearPending);
    return 0;
}

uint32_t setEchoCanceller(InstanceRecord& r, uint32_t onOff, uint16_t options, uint16_t tailLength, uint16_t preDelay,
                          bool noWait) {
    // Only bit 0 counts: a value of 2 means off.
    const bool on = (onOff & 1) != 0;
    // The state follows the controller's confirmation (see the FACILITY_CONF handler).
    if (on == callOf(r).echoCancellerOn.load()) return 0;
    OutMessage req(capi::kFacility, capi::kReq);
    SetPlci(req.out(), static_cast<uint16_t>(activePlci(r)));
    SetFacilitySelector(req.out(), facility::kEchoCancellation);
    SetFacilityParameter(req.out(), on ? EchoCancellerFacility(1, options, tailLength, preDelay)
                                       : EchoCancellerFacility(2, 0, 0, 0));
    // Here the result tells just whether the message was put; a refusal by the controller does not
    // reach the caller.
    if (noWait) return sendMessage(r, req.out());
    return sendAndWait(r, req.out(), Confirm::Facility);
}

}  // namespace zelo32
