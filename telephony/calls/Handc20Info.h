#pragma once
// Call indications beyond call progress: charges, names, notifications, facility elements,
// display, date and time, keypad, DDI, redirecting number and user-user data from INFO_IND;
// the network's supplementary-service notifications in FACILITY_IND; FACILITY_CONF.
#include <atomic>
#include <cstdint>

#include "capi/CapiMessage.h"

namespace zelo32 {

struct InstanceRecord;

// One information element of an INFO_IND (content without its length byte); connection is
// 0 or 1 when the PLCI names the active or held connection, else -1.
void onInfoElement(InstanceRecord& r, uint16_t number, int connection, CapiIn content);

// The diversion invoke's argument bytes (after the operation value).
void decodeRedirectionFacility(InstanceRecord& r, CapiIn bytes);

// FACILITY_IND selector 3 (the whole parameter structure): notifications, the answers to
// suspend, transfer, deflection and message-waiting requests, and the message-waiting
// interrogation, whose result for the response (0 or 0x36nn) is returned; -1 for the others.
int32_t onSupplementaryIndication(InstanceRecord& r, int connection, CapiIn parameter);

uint32_t onFacilityConf(InstanceRecord& r, CapiIn m);
// MANUFACTURER_IND of the active or held connection: the maker driver's energy report and the
// transfer-complete number of "DIDD" controllers. No response.
uint32_t onManufacturerInd(InstanceRecord& r, CapiIn m);

// Charges and the wait of a request for a facility element in an INFO_IND.
struct InfoState {
    uint32_t chargeUnits = 0;
    uint32_t chargeCurrency = 0;
    std::atomic<uint16_t> diversionCounter{0};  // read by ZELO32_PR on the application's thread
    std::atomic<uint32_t> facilityInfoWait{0};  // set by a requester, cleared by the receive thread
};
InfoState& infoOf(InstanceRecord& r);
void freeInfoTable();

}  // namespace zelo32
