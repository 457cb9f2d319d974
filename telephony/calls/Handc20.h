#pragma once
// The call state machine: the handlers the dispatcher runs for each CAPI message, the request
// workers behind the call-control exports, and the pure rules they use (number prefixes,
// call kinds, B protocols, the redirecting number's encodings).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "capi/CapiBuilders.h"
#include "capi/CapiMessage.h"

namespace zelo32 {

struct InstanceRecord;
struct ConnectionRecord;

// Call states of a connection.
namespace state {
inline constexpr uint32_t kIdle = 0;
inline constexpr uint32_t kOutgoing = 1;
inline constexpr uint32_t kOffered = 2;
inline constexpr uint32_t kAlerting = 3;
inline constexpr uint32_t kConnected = 4;
inline constexpr uint32_t kB3Connecting = 5;
inline constexpr uint32_t kActive = 6;
inline constexpr uint32_t kB3Disconnecting = 7;
inline constexpr uint32_t kDisconnecting = 8;
inline constexpr uint32_t kRejecting = 9;
inline constexpr uint32_t kSwitching = 10;
inline constexpr uint32_t kResumePending = 12;
inline constexpr uint32_t kHeld = 13;
}  // namespace state

// ---- Rules --------------------------------------------------------------------------------

// The number prefixes of the options.
struct NumberPrefixes {
    std::string numPlan, unscreened, screenFail, restricted, interworking, national,
        international, subscriber;
};
NumberPrefixes prefixesFromOptions();

// A number element (whole structure) as text: presentation, screening, plan and type
// prefixes, then the digits; connected-number style (allSteps false) only presentation and
// type prefixes.
std::string prefixedNumber(CapiIn whole, const NumberPrefixes& p, bool allSteps);
// The content of a subaddress element as text: after the type octet, and after the authority
// byte that follows a type 0x80.
std::string subaddressText(CapiIn whole);

// Call kind of an offered call by its CIP value (0 for an unknown value).
uint32_t kindOfCip(uint16_t cip);
// CIP value of an outgoing call by service and B-channel mode.
uint16_t cipOfService(uint32_t service, uint32_t mode, uint32_t outFaxType);

// Facility data array (whole structure) carrying the redirecting number in the encoding of
// bits 31-30 of the mode; nullopt when the number is too long for one-byte lengths.
std::optional<CapiBytes> redirectingNumberStruct(std::string_view number, uint32_t mode, uint8_t id);

// Number structures of an outgoing call or an answer: type octet and, for numbers, the
// presentation octet chosen by the restricted/interworking prefix (which is removed).
struct OutgoingTypes {
    uint8_t numType = 0;
    uint8_t restrictType = 0xA0, interworkingType = 0xC0, allowType = 0x80;
    std::string restricted = "@", interworking = "~";
};
CapiBytes callingNumberStruct(std::string_view number, uint8_t type, const OutgoingTypes& t);
CapiBytes subaddressStruct(std::string_view text, uint8_t type);

// What a B protocol is built from.
struct BProtocolInputs {
    uint32_t capabilities = 0;
    uint8_t window = 7;
    bool explicitEft = true;
    uint16_t v110Iso3309 = 0x8001;
    uint16_t textCoding = 5;
    const uint8_t* faxBlock = nullptr;  // 168 bytes, may be null
    uint16_t pagingRate = 0;            // words at offsets 4 and 8 of the paging record
    uint8_t pagingFormat = 0;
    V110Params v110;  // data of the call for mode 11
};
// 0 and the B protocol of the mode, else 11, 12, 13, 14 or 50 for a missing capability or
// an unknown mode.
uint32_t bProtocolForMode(uint32_t mode, const BProtocolInputs& in, CapiBytes* out);
BProtocolInputs bProtocolInputs(const InstanceRecord& r, uint32_t controller);

// ---- Handlers (receive thread) ------------------------------------------------------------

uint32_t onConnectInd(InstanceRecord& r, CapiIn m);
uint32_t onConnectActiveInd(InstanceRecord& r, CapiIn m);
uint32_t onConnectB3Ind(InstanceRecord& r, CapiIn m);
uint32_t onConnectB3Conf(InstanceRecord& r, CapiIn m);
uint32_t onConnectB3ActiveInd(InstanceRecord& r, CapiIn m);
uint32_t onConnectB3T90ActiveInd(InstanceRecord& r, CapiIn m);
uint32_t onSelectBProtocolConf(InstanceRecord& r, CapiIn m);
uint32_t onDisconnectB3Conf(InstanceRecord& r, CapiIn m);
uint32_t onDisconnectB3Ind(InstanceRecord& r, CapiIn m);
uint32_t onDisconnectConf(InstanceRecord& r, CapiIn m);
uint32_t onDisconnectInd(InstanceRecord& r, CapiIn m);
uint32_t onAlertConf(InstanceRecord& r, CapiIn m);
uint32_t onInfoConf(InstanceRecord& r, CapiIn m);
uint32_t onInfoInd(InstanceRecord& r, CapiIn m);
uint32_t onFacilityInd(InstanceRecord& r, CapiIn m);
uint32_t onDataB3Ind(InstanceRecord& r, CapiIn m);
uint32_t onDataB3Conf(InstanceRecord& r, CapiIn m);
uint32_t onResetB3Conf(InstanceRecord& r, CapiIn m);
uint32_t sendResetB3Request(InstanceRecord& r, uint32_t ncci);
uint32_t onResetB3Ind(InstanceRecord& r, CapiIn m);

// ---- Request workers ----------------------------------------------------------------------

struct ConnectRequest {
    uint32_t service = 0;
    uint32_t mode = 0;
    std::string called, calledSub, calling, callingSub, userUser, redirNumber;
    uint32_t redirMode = 0;
    uint32_t lineSelect = 0;
    uint32_t flags = 0;
    uint8_t* parameters = nullptr;  // fax block or paging record, may be null
};
uint32_t connectCall(InstanceRecord& r, const ConnectRequest& q);
uint32_t sendAlert(InstanceRecord& r, bool proceeding);
uint32_t preAcceptCall(InstanceRecord& r);
// The offered call as an answer found it (read under the call lock): the answer goes out
// only for this same call.
struct OfferedCall {
    uint16_t plci = 0;
    uint16_t messageNumber = 0;
    uint32_t serial = 0;
};
OfferedCall offeredCall(InstanceRecord& r);
// Puts the offered call's CONNECT_RESP under the call lock, once: 10 and nothing sent when it
// was answered already or the call is no longer the one offered (cleared, or another call).
// An accepting answer starts the wait for the network's CONNECT_ACTIVE_IND.
uint32_t putAnswer(InstanceRecord& r, const OfferedCall& call, CapiOut resp, bool accepting);
uint32_t acceptCall(InstanceRecord& r, const OfferedCall& offered, uint32_t mode, std::string_view number,
                    std::string_view subaddress, uint32_t numberFlags, uint8_t* faxBlock);
// CONNECT_RESP with a reject value for the offered call; 10 when it was answered already.
uint32_t rejectCall(InstanceRecord& r, const OfferedCall& call, uint16_t reject);
uint32_t sendConnectResp(InstanceRecord& r, uint16_t plci, uint16_t messageNumber, uint16_t reject);
// Steady-clock milliseconds.
int64_t steadyMs();
// Timer steps: the answer time-out ignores the offered call; an accepted call that the
// network never connected is cleared once its wait is over.
void answerTimedOut(InstanceRecord& r);
void followUpStep(InstanceRecord& r);
// Clears the active connection, or with flags bit 0 only the held one. wait: wait for the
// confirmation; stateOut receives the state when it does not allow clearing (may be null).
// With wait, a request that went out leaves its connection in r.clearingToAwait for
// awaitClearing, to be called without the callback lock: 7 on time-out, else the Info.
uint32_t disconnectCall(InstanceRecord& r, uint32_t flags, bool wait, uint32_t* stateOut, uint32_t cause);
uint32_t awaitClearing(ConnectionRecord& c);
uint32_t sendListenReq(InstanceRecord& r, bool on, bool keepInfoMask);

// An instance that starts listening never receives the calls offered before: it counts as
// having read them. Under the global lock.
void offersSeenBy(int slot);

// Index of the connection (0 active, 1 held) whose word matches the address, else -1.
int connectionOf(const InstanceRecord& r, uint32_t address);

// Hook bodies of the instance life cycle.
uint32_t disconnectForRelease(InstanceRecord& r);
void applicationLost(InstanceRecord& r, uint16_t info);
void resetCallData(InstanceRecord& r, bool newRegistration);

}  // namespace zelo32
