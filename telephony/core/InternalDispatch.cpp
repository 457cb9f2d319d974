// Per-message routing on the receive thread: a table indexed by command/subcommand pair picks the
// handler; the call state machine fills the table.
#include <array>
#include <cstring>

#include "calls/Handc20.h"
#include "calls/Handc20Info.h"
#include "core/InternalInstance.h"
#include "core/InternalTrace.h"
#include "core/InternalVendor.h"
#include "core/SetupLibrary.h"

namespace zelo32 {

namespace {

using Handler = uint32_t (*)(InstanceRecord& r, CapiIn message);

// Shared ending for confirmations that carry only a result. The info is stored before the event is
// set, so a thread woken by the event finds the result of this message.
uint32_t storeConfirm(InstanceRecord& r, CapiIn m, Confirm kind) {
    uint16_t info = 0;
    GetInfo(m, &info);
    r.info(kind) = info;
    r.event(kind).set();
    return 0;
}

uint32_t onListenConf(InstanceRecord& r, CapiIn m) { return storeConfirm(r, m, Confirm::Listen); }

// CONNECT_CONF: the PLCI of a confirmed outgoing call takes connection 0 and one B channel
// of its controller is counted as in use.
uint32_t onConnectConf(InstanceRecord& r, CapiIn m) {
    uint16_t info = 0;
    GetInfo(m, &info);
    // Reading and clearing in one step means the mark applies to this confirmation only. On this
    // path neither the stored info, connection 0 nor the event is touched.
    if (r.connectWait.exchange(0) == 2) {
        // The requester gave up and reported the failure: the call it did not get is cleared
        // and the instance stays idle.
        if (info == 0) {
            uint16_t plci = 0;
            GetPlci(m, &plci);
            tracef(r.handle.load(), 2, "INT-> late CONNECT_CONF (0x%x): disconnecting", plci);
            std::array<uint8_t, kMessageBufferSize> buf{};
            CapiOut out(buf);
            InitMessage(out, capi::kDisconnect, capi::kReq);
            SetPlci(out, plci);
            sendMessage(r, out);
        }
        return 0;
    }
    r.info(Confirm::Connect) = info;
    if (info == 0) {
        uint16_t plci = 0;
        GetPlci(m, &plci);
        ConnectionRecord& c = r.connection[0];
        {
            ZELO32_LOCK(r.callLock);
            // The low seven bits of a PLCI are the controller number: PLCI 0x0102 belongs to
            // controller 2. A number outside the range is not counted, and counted is then left as
            // it was.
            uint32_t ctrl = plci & 0x7F;
            if (ctrl >= 1 && ctrl <= blk::MaxControllers) {
                lib().block().bChannelsInUse(ctrl).fetch_add(1);
                c.counted = true;
            }
            c.word = plci;
        }
        c.direction = 2;
        r.toneRole = 1;
    }
    // Set last, and on failure too: the waiting side must find the info, and for a successful call
    // the connection fields, already in place.
    r.event(Confirm::Connect).set();
    return 0;
}

// MANUFACTURER_CONF for the active or held connection: MORV answers carry the result in
// their first data word, DIDD answers with a first word 10 in the word after it.
uint32_t onManufacturerConf(InstanceRecord& r, CapiIn m) {
    uint32_t address = 0;
    GetNcci(m, &address);
    const uint32_t w0 = r.connection[0].word.load(), w1 = r.connection[1].word.load();
    // A connection's word may be a full NCCI, whose low 16 bits are the PLCI, so an answer
    // addressed to either form matches: with word 0x00010101, both that value and 0x0101 are
    // accepted. Answers for other addresses are dropped without waking the waiter.
    if (address != w0 && address != w1 && address != (w0 & 0xFFFF) && address != (w1 & 0xFFFF))
        return 0;
    uint32_t id = 0;
    CapiIn data;
    if (!GetManufacturerId(m, &id) || !GetManufacturerData(m, &data)) return 0;
    // Reads a little-endian word, or 0 when the data is too short. A DIDD answer with bytes 0A 00
    // 05 00 has first word 10, so the 5 after it is stored.
    auto word = [&](size_t off) -> uint32_t {
        return off + 2 <= data.size() ? static_cast<uint32_t>(data[off] | (data[off + 1] << 8)) : 0;
    };
    if (id == kManufacturerMorv)
        r.manufacturerWord = word(0);
    else if (id == kManufacturerDidd && word(0) == 10)
        r.manufacturerWord = word(2);
    // Set for other ids and other first words as well; manufacturerWord then keeps its earlier
    // value.
    r.event(Confirm::Manufacturer).set();
    return 0;
}

struct Entry {
    uint8_t command;
    uint8_t subcommand;
    Handler handler;
};

// Searched from the top by command and subcommand, so row order does not affect the result while
// each pair appears once. A new message needs a row here and a handler with the common signature.
constexpr Entry kHandlers[] = {
    {capi::kConnect, capi::kConf, onConnectConf},
    {capi::kListen, capi::kConf, onListenConf},
    {capi::kManufacturer, capi::kConf, onManufacturerConf},
    {capi::kAlert, capi::kConf, onAlertConf},
    {capi::kConnect, capi::kInd, onConnectInd},
    {capi::kConnectActive, capi::kInd, onConnectActiveInd},
    {capi::kDisconnect, capi::kConf, onDisconnectConf},
    {capi::kDisconnect, capi::kInd, onDisconnectInd},
    {capi::kInfo, capi::kConf, onInfoConf},
    {capi::kInfo, capi::kInd, onInfoInd},
    {capi::kSelectBProtocol, capi::kConf, onSelectBProtocolConf},
    {capi::kFacility, capi::kInd, onFacilityInd},
    {capi::kFacility, capi::kConf, onFacilityConf},
    {capi::kManufacturer, capi::kInd, onManufacturerInd},
    {capi::kConnectB3, capi::kConf, onConnectB3Conf},
    {capi::kConnectB3, capi::kInd, onConnectB3Ind},
    {capi::kConnectB3Active, capi::kInd, onConnectB3ActiveInd},
    {capi::kDisconnectB3, capi::kConf, onDisconnectB3Conf},
    {capi::kDisconnectB3, capi::kInd, onDisconnectB3Ind},
    {capi::kDataB3, capi::kConf, onDataB3Conf},
    {capi::kDataB3, capi::kInd, onDataB3Ind},
    {capi::kResetB3, capi::kConf, onResetB3Conf},
    {capi::kResetB3, capi::kInd, onResetB3Ind},
    {capi::kConnectB3T90Active, capi::kInd, onConnectB3T90ActiveInd},
};

// Data blocks get levels of their own, apart from the signalling messages, with received data
// (128) separate from its confirmations (256).
uint32_t traceLevelOf(uint8_t command, uint8_t sub) {
    if (command == capi::kDataB3) return sub == capi::kInd ? 128 : 256;
    return 16;
}

}  // namespace

// Fetches one message for the instance in this slot and runs its handler on the calling thread.
// The result is the driver's own code when fetching fails, otherwise what the handler returns; a
// message without a handler gives 0, or 1 for the FACILITY case at the end.
uint32_t dispatchCapiMessage(int slot) {
    InstanceRecord& r = instanceAt(slot);
    unsigned char* raw = nullptr;
    uint32_t rc = lib().driver.getMessage(r.applId, &raw);
    if (rc != 0) return rc;
    if (!raw) return 0;
    // A CAPI message starts with its total length, low byte first: 1E 00 means 30 bytes.
    uint16_t length = static_cast<uint16_t>(raw[0] | (raw[1] << 8));
    CapiIn m = MessageBytes(CapiIn(raw, length));
    r.lastMessage = m;
    uint8_t command = 0, sub = 0;
    if (!GetCommand(m, &command) || !GetSubcommand(m, &sub)) return 0;
    const int32_t handle = r.handle.load();
    uint32_t level = traceLevelOf(command, sub);
    // Traced before the search, so messages without a handler show up too, and ahead of anything
    // their handler traces.
    if (traceWanted(level)) traceCapiMessage(handle, level, m);
    for (const Entry& e : kHandlers)
        if (e.command == command && e.subcommand == sub) return e.handler(r, m);
    if (command == capi::kFacility && sub != capi::kConf && sub != capi::kInd) return 1;
    return 0;
}

}  // namespace zelo32
