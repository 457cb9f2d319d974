#pragma once
// Start-up probes on short-lived registrations of their own: supplementary services and
// line interconnect per controller.
#include <cstdint>
#include <vector>

#include "capi/CapiMessage.h"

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

struct AudioPort;
// The maker driver's audio ports: 0, 36 without the maker flag, 45 for an answer that is not
// the expected one, or the driver's Info.
uint32_t queryAudioPorts(std::vector<AudioPort>* in, std::vector<AudioPort>* out);
// The manufacturer data of its confirmation: Info, 3, 0, then the input and output lists.
uint32_t parseAudioPortAnswer(CapiIn data, std::vector<AudioPort>* in, std::vector<AudioPort>* out);

}  // namespace zelo32
