// Admission of an offered call: which listening instance claims it, whether the application
// is asked at all (listen mask, blacklist), the incoming-call callback and its answer.
#include <bitset>
#include <ctime>
#include <unordered_map>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Message.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

std::string cut(std::string text, size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// CONNECT_RESP for a call this instance does not take (no answered flag involved: the call
// is not the instance's).
void refuseOffer(InstanceRecord& r, uint16_t plci, uint16_t messageNumber, uint16_t reject) {
    OutMessage resp(capi::kConnect, capi::kResp);
    SetPlci(resp.out(), plci);
    SetReject(resp.out(), reject);
    SetMessageNumber(resp.out(), messageNumber);
    sendMessage(r, resp.out());
}

// Another registered instance of this process already holds the PLCI; its handle, else 0.
int32_t otherHolder(const InstanceRecord& self, uint16_t plci) {
    for (int i = 0; i < kMaxInstances; ++i) {
        const InstanceRecord& o = instanceAt(i);
        if (&o == &self) continue;
        const int32_t h = o.handle.load();
        if (h != 0 && (o.connection[0].word.load() & 0xFFFF) == plci) return h;
    }
    return 0;
}

// Every listening instance reads its own copy of an offered call, some of them much later
// than others. Per PLCI the process remembers the last call offered on it: which instances
// have read their copy and who claimed it. An instance that reads a PLCI it has not read
// since that call was first seen holds a copy of that call; one that has read it already
// (or none is known) holds a new call on a reused PLCI. Under the global lock.
struct OfferRecord {
    std::bitset<kMaxInstances> seen;
    int32_t holder = 0;  // handle of the claiming instance, 0 while nobody claimed it
};

std::unordered_map<uint16_t, OfferRecord>& offers() {
    static std::unordered_map<uint16_t, OfferRecord> table;
    return table;
}

OfferRecord& offerRead(int slot, uint16_t plci) {
    auto [it, fresh] = offers().try_emplace(plci);
    OfferRecord& o = it->second;
    if (!fresh && !o.seen.test(static_cast<size_t>(slot))) {
        o.seen.set(static_cast<size_t>(slot));
        return o;
    }
    o = OfferRecord{};
    o.seen.set(static_cast<size_t>(slot));
    return o;
}

uint8_t lawOf(CapiIn bearer) {
    CapiIn c = StructContent(bearer);
    if (c.size() > 2) return c[2];
    return static_cast<uint8_t>(lib().block().u32(blk::CODING));
}

// The user information layer 1 group of a bearer capability or low-layer compatibility,
// when it announces V.110 (rate adaption with the low five bits 1).
bool readV110(CapiIn whole, bool lowLayer, std::array<uint16_t, 4>* v) {
    CapiIn c = StructContent(whole);
    for (unsigned g = 0; g < 8; ++g) {
        uint8_t first = 0;
        if (!GetIeOctet(c, g, 0, &first)) return false;
        if ((first & 0x60) != 0x20) continue;
        if ((first & 0x1F) != 1) return false;
        uint8_t rate = 0, format = 0;
        const bool hasRate = GetIeOctet(c, g, 1, &rate);
        const bool hasFormat = GetIeOctet(c, g, 3, &format);
        uint32_t bps = hasRate ? V110UserRate(rate & 0x1F) : 0;
        if (!hasRate && lowLayer) bps = 9600;
        const uint32_t bits = hasFormat ? (format >> 3) & 3 : 0;
        const uint32_t parity = hasFormat ? format & 7 : 1;
        (*v)[0] = static_cast<uint16_t>(bps);
        (*v)[1] = static_cast<uint16_t>(bits == 1 ? 5 : bits == 2 ? 7 : 8);
        (*v)[2] = static_cast<uint16_t>(parity == 0 ? 1 : parity == 2 ? 2 : 0);
        (*v)[3] = 1;
        return true;
    }
    return false;
}

std::string nowText() {
    std::time_t t = std::time(nullptr);
    char buf[32] = {};
    if (!ctime_r(&t, buf)) return {};
    std::string s(buf);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

void traceOffer(InstanceRecord& r, const CallRecord& call, uint32_t kind, int32_t result) {
    const int32_t h = r.handle.load();
    tracef(h, 8, "DLL-> %s", nowText());
    std::string head = fmt::sprintf("DLL-> ON_CONNECT(0x%02x,D\"%s\",\"%s\",O\"%s\",\"%s\"", kind, call.calledNumber,
                                    call.calledSubaddress, call.callingNumber, call.callingSubaddress);
    if (kind == 4) head += call.hasV110 ? fmt::sprintf(",V.110/%hd", call.v110[0]) : std::string(",HDLC");
    if (result != 0)
        tracef(h, 8, "%s): rejected(0x%x)", head, static_cast<uint32_t>(result));
    else
        tracef(h, 8, "%s): waiting", head);
}

enum class Claim { Taken, NotSet, OtherLine, Own };

// Steps 1 to 4: under the global lock, exactly one instance claims the call. The refusal of
// an instance that does not take it is sent after the lock is given back.
Claim decideClaim(InstanceRecord& r, uint16_t plci, int32_t* other) {
    ZELO32_LOCK(lib().globalLock);
    ConnectionRecord& c = r.connection[0];
    const CallRecord& call = callOf(r);
    OfferRecord& offer = offerRead(r.slot, plci);
    const bool unset = !call.cb.connect.load() && !call.cb.connect2.load();
    if (c.callState.load() != state::kIdle || unset || r.listenMask.load() == 0)
        return (c.word.load() & 0xFFFF) == plci ? Claim::Own : Claim::NotSet;
    *other = offer.holder != 0 ? offer.holder : otherHolder(r, plci);
    if (*other != 0) return Claim::OtherLine;
    offer.holder = r.handle.load();
    ZELO32_LOCK(r.callLock);
    c.word = plci;
    c.answered = false;
    c.counted = false;
    ++r.offerSerial;
    return Claim::Taken;
}

// False when this instance does not take the call (answered already where it must be).
bool claimOffer(InstanceRecord& r, uint16_t plci, uint16_t messageNumber) {
    int32_t other = 0;
    const Claim claim = decideClaim(r, plci, &other);
    if (claim == Claim::Taken) return true;
    if (claim == Claim::Own) return false;
    const int32_t h = r.handle.load();
    refuseOffer(r, plci, messageNumber, static_cast<uint16_t>(lib().block().u32(blk::REJECT)));
    if (claim == Claim::NotSet)
        tracef(h, 2, "INT-> ON_CONNECT(): notset/busy");
    else
        tracef(h, 2, "INT-> ON_CONNECT(): other line (%x)", static_cast<uint32_t>(other));
    return false;
}

// A refusal after the claim gives the PLCI back before it answers: another instance that
// reads its copy later may still take the call.
void unclaim(InstanceRecord& r, uint16_t plci, uint16_t messageNumber, uint16_t reject) {
    {
        ZELO32_LOCK(lib().globalLock);
        if (auto it = offers().find(plci); it != offers().end() && it->second.holder == r.handle.load())
            it->second.holder = 0;
        ZELO32_LOCK(r.callLock);
        r.connection[0].word = r.controller;
    }
    refuseOffer(r, plci, messageNumber, reject);
}

int32_t callApplication(InstanceRecord& r, CallRecord& call, uint32_t kind) {
    const int32_t h = r.handle.load();
    const void* v110 = call.hasV110 ? call.v110.data() : nullptr;
    if (auto cb2 = call.cb.connect2.load())
        return cb2(h, static_cast<int32_t>(kind), call.calledNumber.c_str(), call.calledSubaddress.c_str(),
                   call.callingNumber.c_str(), call.secondCallingNumber.c_str(), call.callingSubaddress.c_str(), v110,
                   r.userValue);
    if (auto cb = call.cb.connect.load())
        return cb(h, static_cast<int32_t>(kind), call.calledNumber.c_str(), call.calledSubaddress.c_str(),
                  call.callingNumber.c_str(), call.callingSubaddress.c_str(), v110, r.userValue);
    return 0;
}

// The application rejected at once. The alert goes out without waiting for its confirmation:
// only this very thread could deliver it.
void rejectAtOnce(InstanceRecord& r, uint16_t plci, int32_t result) {
    writeLogFile(fmt::sprintf("[%x/%x] immediate appl. reject (%d)", r.slot, plci, result));
    if (lib().block().u32(blk::AUTOALERT) != 0) {
        OutMessage alert(capi::kAlert, capi::kReq);
        SetPlci(alert.out(), plci);
        r.connection[0].proceeding = 0;
        sendMessage(r, alert.out());
    }
    sendConnectResp(r, plci, r.connectIndMessageNumber, static_cast<uint16_t>(result));
}

}  // namespace

void offersSeenBy(int slot) {
    for (auto& [plci, offer] : offers()) offer.seen.set(static_cast<size_t>(slot));
}

uint32_t onConnectInd(InstanceRecord& r, CapiIn m) {
    uint16_t plci = 0, cip = 0;
    GetPlci(m, &plci);
    GetCipValue(m, &cip);
    const uint16_t messageNumber = messageNumberOf(m);
    if (!claimOffer(r, plci, messageNumber)) return 0;

    const int32_t h = r.handle.load();
    ConnectionRecord& c = r.connection[0];
    CallRecord& call = callOf(r);
    CapiIn bearer, lowLayer, whole;
    GetBearerCapability(m, &bearer);
    GetLowLayerCompat(m, &lowLayer);
    call.law = lawOf(bearer);

    const uint32_t kind = kindOfCip(cip);
    const uint32_t mask = r.listenMask.load();
    if (!(mask & 0x40000000u) || kind == 0 || !(mask & (1u << (kind - 1)))) {
        writeLogFile(fmt::sprintf("[%x/%x] listen reject (%d)", r.slot, plci, kind));
        tracef(h, 2, "INT-> ON_CONNECT(0x%02x): no listen", kind);
        unclaim(r, plci, messageNumber, 1);
        return 0;
    }

    const NumberPrefixes prefixes = prefixesFromOptions();
    call.callingNumber = GetCallingNumber(m, &whole) ? cut(prefixedNumber(whole, prefixes, true), 31) : std::string();
    if (uint32_t cause = blacklistRejectValue(lib().blacklist, call.callingNumber); cause != 0) {
        tracef(h, 2, "INT-> ON_CONNECT(%s): blacklisted", call.callingNumber);
        unclaim(r, plci, messageNumber, static_cast<uint16_t>(cause));
        return 0;
    }
    call.secondCallingNumber.clear();
    if (GetSecondCallingNumber(m, &whole) && !StructContent(whole).empty())
        call.secondCallingNumber = cut(prefixedNumber(whole, prefixes, true), 31);
    call.calledNumber = GetCalledNumber(m, &whole) ? cut(ReadPlainNumber(whole).digits, 95) : std::string();
    call.callingSubaddress = GetCallingSubaddress(m, &whole) ? cut(subaddressText(whole), 31) : std::string();
    call.calledSubaddress = GetCalledSubaddress(m, &whole) ? cut(subaddressText(whole), 31) : std::string();

    r.callKind = kind;
    c.direction = 0;
    {
        // An answer reads the message number and the state together under this lock.
        ZELO32_LOCK(r.callLock);
        r.connectIndMessageNumber = messageNumber;
        c.callState = state::kOffered;
    }
    r.answerCountdown = static_cast<uint16_t>(lib().block().u32(blk::NOALERTTIMEOUT));
    call.hasV110 = kind == 4 && (readV110(bearer, false, &call.v110) || readV110(lowLayer, true, &call.v110));

    writeLogFile(fmt::sprintf("[%x/%x] %s->%s (%d)", r.slot, plci, call.callingNumber, call.calledNumber, kind));
    const int32_t result = callApplication(r, call, kind);
    traceOffer(r, call, kind, result);
    if (result != 0) {
        rejectAtOnce(r, plci, result);
        return 0;
    }
    ZELO32_LOCK(r.callLock);
    if (!c.counted && c.holdsCall()) {
        const uint32_t ctrl = plci & 0x7F;
        if (ctrl >= 1 && ctrl <= blk::MaxControllers) {
            lib().block().bChannelsInUse(ctrl).fetch_add(1);
            c.counted = true;
        }
    }
    return 0;
}

}  // namespace zelo32
