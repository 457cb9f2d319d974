#pragma once
// Start-up probes on short-lived registrations of their own: supplementary services and
// line interconnect per controller.
#include <cstdint>

#include "CapiMessage.h"

namespace zelo32 {

struct SwitchProbe {
    uint32_t services = 0;
    uint32_t max1 = 0;
    uint32_t max2 = 0;
};

// Answers of the probes (whole facility parameter structures of a FACILITY_CONF with Info 0);
// a malformed or refusing answer gives nothing.
bool parseSupplementaryAnswer(CapiIn parameter, uint32_t* mask);
bool parseSwitchAnswer(CapiIn parameter, SwitchProbe* out);

// 0 when the controller answered; its mask or services are filled in.
uint32_t probeSupplementaryServices(uint32_t controller, uint32_t* mask);
uint32_t probeLineInterconnect(uint32_t controller, SwitchProbe* out);

}  // namespace zelo32
