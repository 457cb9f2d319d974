#pragma once
// Supplementary services of a call: the network's answers that move a call between the
// active and the held connection (hold, retrieve, resume), the record exchange that parks a
// call without the network, and the ETSI invokes sent inside an INFO_REQ where the controller
// lacks the CAPI facility.
#include <cstdint>
#include <optional>
#include <string_view>

#include "capi/CapiMessage.h"

namespace zelo32 {

struct InstanceRecord;

// ---- Network answers (receive thread) ------------------------------------------------------

// FACILITY_IND selector 3 function 2: completes or refuses a hold in progress.
void onHoldIndication(InstanceRecord& r, uint16_t reason);
// Function 3: the held call back on the active connection.
void onRetrieveIndication(InstanceRecord& r, uint16_t reason);
// Function 5: the resumed call on the PLCI the indication names.
void onResumeIndication(InstanceRecord& r, uint32_t plci, uint16_t reason);
// A hold the network refused: the call is active again (its B3 set up again when it was
// cleared already). The waiter gets the result.
void restoreFailedHold(InstanceRecord& r, uint16_t result);
// The B3 connection went while a hold was confirmed: the call is held now.
void holdCompleted(InstanceRecord& r);

// ---- Requests (application thread) ---------------------------------------------------------

// FACILITY_REQ selector 3 hold on the active call; waits for the network.
uint32_t holdCall(InstanceRecord& r);
// Moves the active connection's records to the held connection (toHeld) or back, without a
// message: window slots, last-block marker, word, state and direction.
void exchangeRecords(InstanceRecord& r, bool toHeld);
// FACILITY_REQ selector 3 on an address; waits for the network's answer when wait is set.
uint32_t supplementaryRequest(InstanceRecord& r, uint32_t address, CapiIn parameter, bool wait);
// INFO_REQ on an address carrying an invoke (operation value and argument bytes); waits for
// the answer in an INFO_IND facility element when wait is set. 14 when it does not fit.
uint32_t invokeRequest(InstanceRecord& r, uint32_t address, CapiIn operationAndArgument, bool wait);

// ---- Invoke forms (pure) -------------------------------------------------------------------

// The facility data array (whole structure): 0x1C element, profile 0x91, invoke component with
// the invoke id and the operation with its argument. nullopt when a length overflows a byte.
std::optional<CapiBytes> invokeFacilityArray(uint8_t invokeId, CapiIn operationAndArgument);

// Operation value and argument of each invoke.
CapiBytes invokeOperation(uint8_t operation);  // 0x02 0x01 operation, no argument
std::optional<CapiBytes> deflectionInvoke(std::string_view number);
struct ReroutingInvoke {
    std::string_view number;
    std::string_view lastRerouting;
    uint8_t reason = 4;
    uint8_t diversionCounter = 1;  // already incremented
    uint8_t law = 0;
};
std::optional<CapiBytes> reroutingInvoke(const ReroutingInvoke& pr);
struct MwiInvoke {
    bool activate = true;
    uint32_t basicService = 0;
    uint32_t messages = 0xFFFFFFFFu;  // -1 = none
    uint32_t status = 0xFFFF;         // 0xFFFF = no message identity
    uint32_t reference = 0;
    uint32_t invocationMode = 0xFFFF;  // 0xFFFF = none
    std::string_view served;
    std::string_view controlling;  // message centre (activate) or controlling user
    std::string_view originating;
    std::string_view time;
};
// nullopt for a count or reference above 0xFFFF (the caller answers 14) or an overflow.
std::optional<CapiBytes> mwiInvoke(const MwiInvoke& mwi);
// An integer of the invoke forms: 1 byte up to 254, 2 up to 0xFFFE, 0xFFFF as 0x00 0xFF 0xFF.
CapiBytes invokeInteger(uint32_t value);

// Bytes below 32 or above 127 of an application's text become "." (in place).
void sanitizeText(char* text);

}  // namespace zelo32
