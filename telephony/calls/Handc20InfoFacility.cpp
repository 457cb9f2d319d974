// Supplementary-service notifications of FACILITY_IND and the FACILITY_CONF answers. Offsets
// count in the whole parameter structure (its length byte at 0); every read is bounded by it.
#include <chrono>
#include <thread>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Info.h"
#include "calls/Handc20Message.h"
#include "calls/Handc20Supplementary.h"
#include "media/HandwaveDtmfLine.h"
#include "core/InternalTrace.h"
#include "core/InternalVendor.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

// A bounded view of a parameter structure.
struct Param {
    CapiIn b;
    bool has(size_t at, size_t n) const { return at + n <= b.size(); }
    // A word that is not fully there reads as 0, so code that must tell a missing word from a zero
    // one has to ask has() first.
    uint16_t word(size_t at) const { return has(at, 2) ? static_cast<uint16_t>(b[at] | (b[at + 1] << 8)) : 0; }
    uint32_t dword(size_t at) const { return static_cast<uint32_t>(word(at)) | (static_cast<uint32_t>(word(at + 2)) << 16); }
    // The structure at `at` (whole, length byte first), cut to what is there; empty when none.
    CapiIn structAt(size_t at) const {
        if (!has(at, 1)) return {};
        // The length byte counts itself in addition to its content. A length of 5 with only three
        // bytes left yields those three.
        return b.subspan(at, std::min<size_t>(size_t{b[at]} + 1, b.size() - at));
    }
    // Text of a structure from its byte `from` on.
    static std::string text(CapiIn s, size_t from) {
        if (s.size() <= from) return {};
        return std::string(reinterpret_cast<const char*>(s.data()) + from, s.size() - from);
    }
};

void wake(InstanceRecord& r, Confirm kind, uint16_t result) {
    // The result must be in place before the event is set, because the waiting thread reads it on
    // waking. Unlike the INFO_IND path, this does not check whether a request is waiting.
    r.info(kind) = result;
    r.event(kind).set();
}

void holdNotice(InstanceRecord& r, int32_t state) {
    static const char* const what[] = {"call held", "call retrieved", "call suspended", "call resumed"};
    auto cb = callOf(r).cb.hold.load();
    if (!cb) return;
    const int32_t h = r.handle.load();
    // The state indexes the table, so it must be 0 to 3.
    tracef(h, 8, "DLL-> ON_HOLD(%s)", what[state]);
    cb(h, state, r.userValue);
}

void transferCompleteNumber(InstanceRecord& r, const std::string& number) {
    auto cb = callOf(r).cb.progress.load();
    if (!cb) return;
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_PROGRESS(TRANSFER_COMPLETE: \"%s\")", number);
    cb(h, 4, 0, number.c_str(), r.userValue);
}

void transferActive(InstanceRecord& r, const Param& p) {
    std::string number;
    const CapiIn s = p.structAt(4);
    // A structure of three bytes or fewer holds no number to report; the transfer is then still
    // announced, with an empty one.
    if (p.b.size() > 4 && s.size() > 3) number = prefixedNumber(s, prefixesFromOptions(), true);
    transferCompleteNumber(r, number);
}

void messageWaiting(InstanceRecord& r, const Param& p) {
    auto cb = callOf(r).cb.mwi.load();
    if (!cb) return;
    const uint16_t service = p.word(4);
    const uint32_t messages = p.dword(6);
    const uint16_t status = p.word(10);
    const uint16_t reference = p.word(12);
    // The fixed fields end here. Four structures follow, and each one's start depends on the
    // lengths before it.
    size_t at = 14;
    const CapiIn ctrlS = p.structAt(at);
    // An empty structure still takes its length byte, and a length of 5 moves on by 6, from 14 to
    // 20. A length reaching past the end makes the later structures empty instead of misread.
    at += ctrlS.empty() ? 0 : size_t{ctrlS[0]} + 1;
    const CapiIn provS = p.structAt(at);
    at += provS.empty() ? 0 : size_t{provS[0]} + 1;
    // Read only for its length, to find the called number behind it.
    const CapiIn timeS = p.structAt(at);
    at += timeS.empty() ? 0 : size_t{timeS[0]} + 1;
    const CapiIn calledS = p.structAt(at);
    // The text starts after the length byte and two more bytes; the called number below has only
    // one such byte.
    const std::string ctrl = ctrlS.size() >= 4 ? Param::text(ctrlS, 3) : "";
    const std::string prov = provS.size() >= 4 ? Param::text(provS, 3) : "";
    const std::string called = calledS.size() > 2 ? Param::text(calledS, 2) : "";
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_MWI(ctrl=\"%s\" prov=\"%s\" called=\"%s\" msgs=%d)", ctrl, prov, called,
           static_cast<int32_t>(messages));
    // The string pointers belong to locals of this function, so they are valid only until the
    // callback returns.
    cb(h, service, static_cast<int32_t>(messages), status, reference, ctrl.c_str(), prov.c_str(), "", called.c_str(),
       r.userValue);
}

int32_t interrogation(InstanceRecord& r, const Param& p) {
    auto cb = callOf(r).cb.mwiInterrogate.load();
    // Without a callback or any content the answer is the same "not available" that onFacilityInd
    // uses when it gets no result.
    if (!cb || p.b.size() <= 1) return 0x3604;
    const uint16_t service = p.word(4);
    const CapiIn servedS = p.structAt(6);
    const CapiIn ctrlS = p.structAt(6 + (servedS.empty() ? 0 : size_t{servedS[0]} + 1));
    const std::string served = Param::text(servedS, 3);
    const std::string ctrl = Param::text(ctrlS, 3);
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> ON_MWI_INTERROGATE(ctrl=\"%s\" served=\"%s\" service=%x)", ctrl, served,
           static_cast<uint32_t>(service));
    const int32_t result = cb(h, service, served.c_str(), ctrl.c_str(), 0, r.userValue);
    // Only 0 and 0x3600 to 0x36FF pass. Another value, negative ones included, becomes 0x3604, so
    // the result cannot be mistaken for the -1 that means no answer.
    if (result == 0 || (static_cast<uint32_t>(result) & 0xFFFFFF00u) == 0x3600) return result;
    return 0x3604;
}

}  // namespace

int32_t onSupplementaryIndication(InstanceRecord& r, int connection, CapiIn parameter) {
    const Param p{parameter};
    // Offset 0 is the length byte, 1 the function word, 3 the inner length and 4 the first word
    // inside, which is the reason for the confirmations.
    const uint16_t function = p.word(1);
    const uint16_t reason = p.word(4);
    switch (function) {
    case 0x0002:
        onHoldIndication(r, reason);
        return -1;
    case 0x0003:
        onRetrieveIndication(r, reason);
        return -1;
    case 0x000E: case 0x001D:
        // The answers of the malicious-call report and the message-waiting interrogation wake
        // their request too, which would otherwise only see the time-out.
        wake(r, Confirm::Facility, reason);
        return -1;
    case 0x0004: case 0x0006: case 0x000D: case 0x0013: case 0x0014:
        // The request is woken before the pause, so it can use those 50 ms to finish while this
        // thread holds back the next message.
        wake(r, Confirm::Facility, reason);
        // The network's next message for this call must not overtake the waiting request.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return -1;
    case 0x8000: case 0x8001: case 0x8002: case 0x8003:
        // Functions 0x8000 to 0x8003 become states 0 to 3, in the order of holdNotice's texts.
        if (connection == 0) holdNotice(r, function - 0x8000);
        return -1;
    case 0x8004:
        if (connection == 0) {
            if (auto cb = callOf(r).cb.redir.load()) {
                // This notification brings neither a number nor a reason, so the callback gets 0
                // and an empty string.
                tracef(r.handle.load(), 8, "DLL-> ON_REDIR(Notification,0)");
                cb(r.handle.load(), 0, "", r.userValue);
            }
        }
        return -1;
    case 0x800A:
        transferActive(r, p);
        return -1;
    case 0x8014:
        messageWaiting(r, p);
        return -1;
    case 0x8018:
        return interrogation(r, p);
    default:
        return -1;
    }
}

uint32_t onFacilityConf(InstanceRecord& r, CapiIn m) {
    uint16_t selector = 0, info = 0;
    CapiIn parameter;
    if (!GetFacilitySelector(m, &selector) || !GetInfo(m, &info)) return 0;
    // A confirmation without a parameter is still handled; its words then read as 0 and info alone
    // decides.
    if (!GetFacilityParameter(m, &parameter)) parameter = {};
    const Param p{parameter};
    switch (selector) {
    case facility::kDtmf:
        dtmfFacilityConfirmation(r, addressOf(m), info, parameter);
        break;
    case facility::kSupplementaryServices: {
        // An error in info takes precedence; only when it is 0 does the reason inside the
        // parameter count.
        const uint16_t result = info != 0 ? info : p.word(4);
        if (result == 0) break;  // the request waits for the indication
        // A hold that fails while its phase is still pending is undone by restoreFailedHold, and
        // the Facility event is not set here.
        if (p.word(1) == 2 && callOf(r).pendingPhase.load() != 0) {
            restoreFailedHold(r, result);
            break;
        }
        // Function 5 is the resume: when it is refused, the active connection goes back to idle
        // before the request is woken.
        if (p.word(1) == 5) r.connection[0].callState = state::kIdle;
        wake(r, Confirm::Facility, result);
        break;
    }
    case facility::kLineInterconnect: {
        uint16_t result;
        if (lib().block().u32(blk::OLDSWITCH) != 0) {
            // A confirmed connect or disconnect of the old form is a success too: its waiter
            // would otherwise only see the time-out.
            result = info != 0 ? info : p.word(8);
        } else {
            // Strips the outer length, skips the function word and opens the structure behind it:
            // 05 01 00 02 03 30 leaves 03 30, so the result is 0x3003.
            const CapiIn first = StructContent(parameter);
            const CapiIn inner = first.size() > 2 ? StructContent(first.subspan(2)) : CapiIn{};
            // An answer too short to hold a result counts as refused, so the request is woken with
            // an error rather than running into its time-out.
            result = info != 0 ? info
                     : inner.size() < 2 ? uint16_t{ZELO32_ERR_VENDOR_REFUSED}
                                        : static_cast<uint16_t>(inner[0] | (inner[1] << 8));
        }
        wake(r, Confirm::Facility, result);
        break;
    }
    case facility::kEchoCancellation: {
        const uint16_t result = info != 0 ? info : p.word(4);
        // The canceller's state changes when the controller confirmed the switch.
        if (result == 0 && (p.word(1) == 1 || p.word(1) == 2)) callOf(r).echoCancellerOn = p.word(1) == 1;
        // Success wakes the request here as well, unlike supplementary services, where it waits
        // for a later indication.
        wake(r, Confirm::Facility, result);
        break;
    }
    default:
        break;
    }
    return 0;
}

uint32_t onManufacturerInd(InstanceRecord& r, CapiIn m) {
    uint32_t id = 0;
    CapiIn data;
    if (connectionOf(r, addressOf(m) & 0xFFFF) < 0 || !GetManufacturerId(m, &id) || !GetManufacturerData(m, &data))
        return 0;
    const Param p{data};
    const int32_t h = r.handle.load();
    // Offsets start at 0 here, since this data is read without a length byte in front. The has()
    // test keeps a missing level from being reported as 0.
    if (id == kManufacturerMorv && p.word(0) == 6 && p.word(2) == 2 && p.has(4, 2)) {
        if (auto cb = callOf(r).cb.energy.load()) {
            const int32_t level = p.word(4);
            tracef(h, 8, "DLL-> ON_ENERGY(%d)", level);
            cb(h, level, r.userValue);
        }
    } else if (id == kManufacturerDidd && p.word(0) == 10) {
        size_t at = 2;
        if (!p.has(at, 1)) return 0;
        // A first byte of 0xFF marks a length of two more bytes, so the content starts at offset 5
        // instead of 3.
        at += p.b[at] == 0xFF ? 3 : 1;
        // Only content that starts with the words 9 and 0 and has at least a length byte after
        // them is read as a transfer number.
        if (p.word(at) != 9 || p.word(at + 2) != 0 || !p.has(at + 4, 1)) return 0;
        const CapiIn number = p.structAt(at + 4);
        transferCompleteNumber(r, prefixedNumber(number, prefixesFromOptions(), false));
    }
    return 0;
}

}  // namespace zelo32
