// Connection and B3 set-up, the confirmations of requests and the data path of a call.
#include <algorithm>

#include "calls/Handc20.h"
#include "calls/Handc20Call.h"
#include "calls/Handc20Media.h"
#include "media/Handwave.h"
#include "calls/Handc20Message.h"
#include "core/InternalTrace.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

bool isState(uint32_t s, std::initializer_list<uint32_t> states) {
    for (uint32_t v : states)
        if (s == v) return true;
    return false;
}

// Reads a little-endian word, or 0 when fewer than two bytes remain, so a short NCPI yields zeros
// instead of a read past its end. In a 10-byte structure offset 7 reads bytes 7 and 8, while
// offset 9 returns 0.
uint16_t wordAt(CapiIn whole, size_t offset) {
    return offset + 2 <= whole.size() ? static_cast<uint16_t>(whole[offset] | (whole[offset + 1] << 8)) : 0;
}

// The low byte of the CODING option serves as the law byte when the network has named none.
uint8_t codingOption() { return static_cast<uint8_t>(lib().block().u32(blk::CODING)); }

// Modes 3 and 11 set up B3 with an NCPI from the registration's window count and block size.
uint32_t sendConnectB3Req(InstanceRecord& r, uint16_t plci) {
    OutMessage req(capi::kConnectB3, capi::kReq);
    SetPlci(req.out(), plci);
    const uint32_t mode = r.bMode.load();
    if (mode == 3 || mode == 11) {
        // The window count travels as one byte, so the registration's windowCount has to fit into
        // it.
        const uint8_t window = static_cast<uint8_t>(r.windowCount);
        SetNcpi(req.out(), BuildIso8208Ncpi(0, r.blockLength, r.blockLength, window, window));
    }
    return sendMessage(r, req.out());
}

// The fax values of a B3 NCPI: rate, resolution, pages and the remote station identification.
void readFaxNcpi(CapiIn whole, FaxInfo* fax) {
    *fax = FaxInfo{};
    // The fixed part takes ten bytes, including the identification's length byte at offset 9.
    // Anything shorter leaves all fax values empty.
    if (whole.size() < 10) return;
    fax->rate = wordAt(whole, 1);
    fax->resolution = wordAt(whole, 3);
    fax->pages = wordAt(whole, 7);
    size_t length = whole[9];
    if (length > 31) length = 31;
    // The length byte is bounded by the 31 characters of stationId first and by the bytes really
    // present second. With 20 bytes in all and a length byte of 25, 35 exceeds 20 and 10
    // characters are taken.
    if (10 + length > whole.size()) length = whole.size() - 10;
    fax->stationId.assign(reinterpret_cast<const char*>(whole.data()) + 10, length);
}

// Every window slot's prepared DATA_B3_REQ gets the NCCI and the delivery-confirmation flag.
void prepareWindows(InstanceRecord& r, int connection, uint32_t ncci) {
    // Delivery confirmation is asked for only in mode 1 and only when the CONFIRMB3 option is on;
    // in the other modes the flags are written as 0.
    const bool confirm = lib().block().u32(blk::CONFIRMB3) != 0 && r.bMode.load() == 1;
    for (uint32_t w = 0; w < r.windowCount; ++w) {
        // The view lies over the slot's own message storage, so the NCCI and flags are changed in
        // place. This has to be done again for every new NCCI, since the slot would otherwise
        // still name the former one.
        CapiOut m(r.windowMessage(connection, w), capi::kDataB3Size);
        SetNcci(m, ncci);
        SetFlags(m, confirm ? 4 : 0);
    }
}

// The held connection gets the same callback as the first one but never a fax block. The pointer
// is loaded once, so a registration made meanwhile cannot change it between the test and the call.
void reportHeldActive(InstanceRecord& r) {
    const CallRecord& call = callOf(r);
    const int32_t h = r.handle.load();
    const uint32_t mode = r.bMode.load();
    if (auto cb = call.cb.active.load()) {
        tracef(h, 8, "DLL-> ON_ACTIVE(SECOND:0x%02lx,\"%s\",\"%s\")", mode, call.connectedNumber,
               call.connectedSubaddress);
        cb(h, static_cast<int32_t>(mode), call.connectedNumber.c_str(), call.connectedSubaddress.c_str(), nullptr,
           r.userValue);
    } else {
        tracef(h, 8, "DLL-> ON_ACTIVE(SECOND:0x%02lx\"%s\",\"%s\"): not set", mode, call.connectedNumber,
               call.connectedSubaddress);
    }
}

void reportActive(InstanceRecord& r, const FaxInfo* fax) {
    const CallRecord& call = callOf(r);
    const int32_t h = r.handle.load();
    const uint32_t mode = r.bMode.load();
    auto cb = call.cb.active.load();
    if (!cb) {
        tracef(h, 8, "DLL-> ON_ACTIVE(0x%02lx\"%s\",\"%s\"): not set", mode, call.connectedNumber,
               call.connectedSubaddress);
        return;
    }
    if (fax) {
        // The block lives on this stack frame, so the application may use the pointer only until
        // its callback returns.
        const FaxBlock block = encodeFaxInfo(*fax);
        tracef(h, 8, "DLL-> ON_ACTIVE(0x%02lx,\"%s\",\"%s\", 0x%hx) Fax:\"%s\",%hd", mode, call.connectedNumber,
               call.connectedSubaddress, fax->resolution, fax->stationId, fax->rate);
        cb(h, static_cast<int32_t>(mode), call.connectedNumber.c_str(), call.connectedSubaddress.c_str(), block.data(),
           r.userValue);
        return;
    }
    tracef(h, 8, "DLL-> ON_ACTIVE(0x%02lx,\"%s\",\"%s\")", mode, call.connectedNumber, call.connectedSubaddress);
    cb(h, static_cast<int32_t>(mode), call.connectedNumber.c_str(), call.connectedSubaddress.c_str(), nullptr,
       r.userValue);
}

// Brings connection 0 to kActive: the window messages are prepared first, then the media part for
// the mode is started, and the application is told last. The caller has checked that the state is
// kB3Connecting.
void activateConnection(InstanceRecord& r, CapiIn m, uint32_t ncci) {
    ConnectionRecord& c = r.connection[0];
    CallRecord& call = callOf(r);
    const uint32_t mode = r.bMode.load();
    prepareWindows(r, 0, ncci);
    std::optional<FaxInfo> fax;
    if (mode == 1) {
        mediaVoiceActive(r);
    } else if (mode == 2 || mode == 4) {
        CapiIn ncpi;
        FaxInfo f;
        if (GetNcpi(m, &ncpi)) readFaxNcpi(ncpi, &f);
        call.fax = f;
        const uint32_t caps = lib().block().controllerField(r.controller, blk::CtrlCapabilities);
        // Only the copy for the callback gets this bit; call.fax was stored before and keeps the
        // received value. A received resolution of 1 is reported as 3 here but stays 1 in the
        // record.
        if ((caps & ZELO32_CAP_BCHAN) && r.toneRole == 1 && c.direction.load() == 1) f.resolution |= 2;
        fax = f;
        mediaFaxActive(r);
    } else if (mode == 3 || mode == 11) {
        mediaFileTransferActive(r);
    }
    // The state changes before the callback runs, so a disconnect requested from inside it is
    // handled as one of an active connection.
    c.callState = state::kActive;
    // For call kind 5 with no paging word yet, a successful mediaPagingStart takes the place of
    // ON_ACTIVE; if it returns false, the call is reported like any other.
    if (r.callKind.load() == 5 && call.pagingWord == 0 && mediaPagingStart(r)) return;
    reportActive(r, fax ? &*fax : nullptr);
}

}  // namespace

// Finds the connection by the low 16 bits, so PLCI and NCCI of one call both match: a stored
// 0x00010101 is found by address 0x0101 and the other way round. A word below 256 holds only a
// controller number, which means no call, and is skipped. Returns -1 when neither connection fits.
int connectionOf(const InstanceRecord& r, uint32_t address) {
    for (int i = 0; i < 2; ++i) {
        const uint32_t w = r.connection[i].word.load();
        if (w >= 256 && (w & 0xFFFF) == (address & 0xFFFF)) return i;
    }
    return -1;
}

uint32_t onConnectActiveInd(InstanceRecord& r, CapiIn m) {
    const uint32_t address = addressOf(m);
    respond(r, m, capi::kConnectActive);
    const int index = connectionOf(r, address);
    // disconnectCall reads this mark to tell an answered call from one whose B3 came up early. It
    // is set for the held connection too, although the rest of the state handling concerns
    // connection 0 only.
    if (index >= 0) r.connection[index].connected = 1;
    CallRecord& call = callOf(r);
    // The law is settled once per call: a value already present stays. Otherwise it is the third
    // content byte of the low layer compatibility, or the configured coding when that has two
    // bytes or fewer.
    if (call.law.load() == 0) {
        CapiIn llc;
        const bool hasLaw = GetLowLayerCompat(m, &llc) && StructContent(llc).size() > 2;
        call.law = hasLaw ? StructContent(llc)[2] : codingOption();
    }
    if (index != 0) return 0;
    ConnectionRecord& c = r.connection[0];
    const uint32_t s = c.callState.load();
    const bool early = c.earlyB3.load() != 0;
    // Early B3 can move the state on before the call is connected, so states 5 and 6 are then
    // accepted as well. In other states the stored number and subaddress stay untouched.
    if (isState(s, {1, 2, 3}) || (isState(s, {5, 6}) && early)) {
        const NumberPrefixes prefixes = prefixesFromOptions();
        CapiIn whole;
        std::string number = GetConnectedNumber(m, &whole) ? prefixedNumber(whole, prefixes, false) : std::string();
        if (number.size() > 127) number.resize(127);
        call.connectedNumber = number;
        std::string sub = GetConnectedSubaddress(m, &whole) ? subaddressText(whole) : std::string();
        if (sub.size() > 31) sub.resize(31);
        call.connectedSubaddress = sub;
    }
    if (isState(s, {1, 3}) && c.direction.load() == 2) {
        // Set before the request goes out, because onConnectB3ActiveInd activates the connection
        // only from kB3Connecting.
        c.callState = state::kB3Connecting;
        sendConnectB3Req(r, static_cast<uint16_t>(c.word.load()));
    } else if (isState(s, {1, 2, 3}) && !early) {
        // No CONNECT_B3_REQ is sent in this case; onConnectB3Ind accepts the controller's
        // indication in kConnected. With early B3 the state is left alone, as B3 is already under
        // way.
        c.callState = state::kConnected;
    }
    if (auto cb = call.cb.progress.load()) {
        const int32_t h = r.handle.load();
        tracef(h, 8, "DLL-> ON_PROGRESS(CONNECTED)");
        cb(h, 2, 0, call.connectedNumber.c_str(), r.userValue);
    }
    return 0;
}

uint32_t onConnectB3Ind(InstanceRecord& r, CapiIn m) {
    uint32_t ncci = addressOf(m);
    const int index = connectionOf(r, ncci);
    const uint32_t mode = r.bMode.load();
    OutMessage resp(capi::kConnectB3, capi::kResp);
    SetNcci(resp.out(), ncci);
    SetMessageNumber(resp.out(), messageNumberOf(m));
    const uint32_t s = index >= 0 ? r.connection[index].callState.load() : state::kIdle;
    const bool autoRetrieve = lib().block().u32(blk::AUTORETRIEVECONNECT) != 0;
    // An unknown connection or an unsuitable state is still answered, but with reject value 2.
    // While B3 is already connecting, a further indication is accepted only with the
    // AUTORETRIEVECONNECT option.
    const bool accept = index >= 0 && (s == state::kConnected || s == state::kSwitching ||
                                       (s == state::kB3Connecting && autoRetrieve));
    if (accept && (mode == 3 || mode == 11)) {
        CapiIn ncpi;
        Iso8208Ncpi in;
        if (GetNcpi(m, &ncpi)) ParseIso8208Ncpi(ncpi, &in);
        const uint32_t w = r.windowCount;
        // Each window is the offered value plus one, capped at the registration's count: with a
        // count of 7, an offer of 2 becomes 3 and an offer of 7 stays 7.
        const auto window = [w](uint32_t v) { return static_cast<uint8_t>(std::min(v + 1, w)); };
        SetNcpi(resp.out(), BuildIso8208Ncpi(in.flags, in.packetSize2, in.packetSize1, window(in.window1),
                                             window(in.window2)));
    }
    SetReject(resp.out(), accept ? 0 : 2);
    if (accept) {
        ConnectionRecord& c = r.connection[index];
        // From here the word holds the NCCI, which a later DISCONNECT_B3_REQ needs. Its low 16
        // bits are still the PLCI, so messages addressed by PLCI keep working.
        c.word = ncci;
        c.callState = state::kB3Connecting;
    }
    return sendMessage(r, resp.out());
}

uint32_t onConnectB3Conf(InstanceRecord& r, CapiIn m) {
    const uint32_t ncci = addressOf(m);
    const int index = connectionOf(r, ncci);
    if (index < 0) return 0;
    uint16_t info = 0;
    GetInfo(m, &info);
    ConnectionRecord& c = r.connection[index];
    if (info != 0) {
        // B3 never came up, so the state goes back first: from kConnected disconnectCall sends a
        // plain DISCONNECT_REQ, whereas from kB3Connecting it could try to clear B3. A refused B3
        // on the held connection changes only its state.
        c.callState = state::kConnected;
        if (index == 0) disconnectCall(r, 0, false, nullptr, 0);
        return 0;
    }
    c.word = ncci;
    return 0;
}

uint32_t onConnectB3ActiveInd(InstanceRecord& r, CapiIn m) {
    const uint32_t ncci = addressOf(m);
    respond(r, m, capi::kConnectB3Active);
    CallRecord& call = callOf(r);
    // With early B3 this indication can come before CONNECT_ACTIVE_IND. The configured coding then
    // fills the law, and onConnectActiveInd will not replace it.
    if (call.law.load() == 0) call.law = codingOption();
    const int index = connectionOf(r, ncci);
    // Activation needs kB3Connecting, so a repeated indication is answered but starts and reports
    // nothing twice. The held connection gets its windows and callback, without the media start of
    // connection 0.
    if (index == 1 && r.connection[1].callState.load() == state::kB3Connecting) {
        prepareWindows(r, 1, ncci);
        r.connection[1].callState = state::kActive;
        reportHeldActive(r);
        return 0;
    }
    if (index == 0 && r.connection[0].callState.load() == state::kB3Connecting) activateConnection(r, m, ncci);
    return 0;
}

// This indication is only acknowledged; it changes no state and fires no callback.
uint32_t onConnectB3T90ActiveInd(InstanceRecord& r, CapiIn m) { return respond(r, m, capi::kConnectB3T90Active); }

// ZELO32_RESUME waits on the facility event, like the other supplementary services.
static void wakeResumeWaiter(InstanceRecord& r, uint16_t info) {
    // The result is stored before the event is set, so the woken thread finds it in place.
    r.info(Confirm::Facility) = info;
    r.event(Confirm::Facility).set();
}

uint32_t onSelectBProtocolConf(InstanceRecord& r, CapiIn m) {
    uint16_t info = 0;
    GetInfo(m, &info);
    ConnectionRecord& c = r.connection[0];
    const uint32_t s = c.callState.load();
    const Confirm waiter = s == state::kResumePending ? Confirm::SelectBProtocol : Confirm::Switch;
    if (info != 0) {
        r.info(waiter) = info;
        r.event(waiter).set();
        if (s == state::kResumePending) wakeResumeWaiter(r, info);
        // An idle connection has no call left to clear. Otherwise kConnected makes disconnectCall
        // choose the plain DISCONNECT_REQ.
        if (s != state::kIdle) {
            c.callState = state::kConnected;
            disconnectCall(r, 0, false, nullptr, 0);
        }
        return 0;
    }
    // In these two states the new protocol is the step before B3, so the CONNECT_B3_REQ follows at
    // once. A resume sets two events, SelectBProtocol and Facility.
    if (s == state::kOffered || s == state::kResumePending) {
        c.callState = state::kB3Connecting;
        sendConnectB3Req(r, static_cast<uint16_t>(c.word.load()));
        r.info(Confirm::SelectBProtocol) = 0;
        r.event(Confirm::SelectBProtocol).set();
        if (s == state::kResumePending) wakeResumeWaiter(r, 0);
        return 0;
    }
    r.info(Confirm::Switch) = 0;
    r.event(Confirm::Switch).set();
    return 0;
}

uint32_t onAlertConf(InstanceRecord& r, CapiIn m) {
    uint16_t info = 0;
    GetInfo(m, &info);
    r.info(Confirm::Alert) = info;
    ConnectionRecord& c = r.connection[0];
    uint32_t offered = state::kOffered;
    // The exchange succeeds only from kOffered, so a call that was answered or cleared meanwhile
    // keeps its newer state. It happens before the event, so the woken requester already sees
    // kAlerting.
    if (c.proceeding.load() == 0) c.callState.compare_exchange_strong(offered, state::kAlerting);
    r.event(Confirm::Alert).set();
    return 0;
}

uint32_t onInfoConf(InstanceRecord& r, CapiIn m) {
    uint16_t info = 0;
    GetInfo(m, &info);
    r.info(Confirm::Info) = info;
    r.event(Confirm::Info).set();
    return 0;
}

uint32_t onResetB3Conf(InstanceRecord& r, CapiIn m) {
    uint16_t info = 0;
    // A controller that cannot reset answers with an error and sends no RESET_B3_IND.
    if (GetInfo(m, &info) && info != 0) voiceResetB3Answered(r, addressOf(m));
    return 0;
}

uint32_t onResetB3Ind(InstanceRecord& r, CapiIn m) {
    voiceResetB3Answered(r, addressOf(m));
    return respond(r, m, capi::kResetB3);
}

// A received block is read only when it has data behind its pointer and is no longer than
// the block size the registration announced (the most a controller may deliver).
static bool usableBlock(InstanceRecord& r, CapiIn m) {
    const void* data = nullptr;
    uint16_t length = 0;
    if (!GetDataPointer(m, &data) || !GetDataLength(m, &length)) {
        tracef(r.handle.load(), 2, "INT-> DATA_B3_IND dropped: short message");
        return false;
    }
    // An empty block passes before the pointer is looked at, so a null pointer is accepted with
    // length 0. A length equal to the block size passes too: with 2048, 2048 bytes are taken and
    // 2049 dropped.
    if (length == 0) return true;
    if (data == nullptr || length > r.blockLength) {
        tracef(r.handle.load(), 2, "INT-> DATA_B3_IND dropped: %d bytes at %s (block size %d)", length,
               tracePointer(data), r.blockLength);
        return false;
    }
    return true;
}

// Only sends the request; the outcome reaches voiceResetB3Answered through onResetB3Ind, or
// through onResetB3Conf when the controller refuses.
uint32_t sendResetB3Request(InstanceRecord& r, uint32_t ncci) {
    OutMessage m(capi::kResetB3, capi::kReq);
    SetNcci(m.out(), ncci);
    return sendMessage(r, m.out());
}

// Every block is answered, also one that arrives around a reset: the controller (and libcapi20
// over remote CAPI) frees the block's buffer only on this answer.
uint32_t onDataB3Ind(InstanceRecord& r, CapiIn m) {
    const uint32_t ncci = addressOf(m);
    // The data must be used before the response below gives the buffer back. Blocks of the held or
    // an unknown connection are not passed on, only answered.
    if (connectionOf(r, ncci) == 0 && usableBlock(r, m)) mediaDataIndication(r, m);
    uint16_t dataHandle = 0;
    GetDataHandle(m, &dataHandle);
    OutMessage resp(capi::kDataB3, capi::kResp);
    SetNcci(resp.out(), ncci);
    SetDataHandle(resp.out(), dataHandle);
    SetMessageNumber(resp.out(), messageNumberOf(m));
    return sendMessage(r, resp.out());
}

uint32_t onDataB3Conf(InstanceRecord& r, CapiIn m) {
    const int index = connectionOf(r, addressOf(m));
    // Unlike received data, confirmations are passed on for both connections, with the index
    // telling which one's windows are meant.
    if (index >= 0) mediaDataConfirmation(r, index, m);
    return 0;
}

}  // namespace zelo32
