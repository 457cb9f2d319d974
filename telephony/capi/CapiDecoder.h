#pragma once
// Text of a CAPI message for the library trace: a header line with command and subcommand
// names (and a description of FACILITY and INFO IND messages), then the bytes from offset 8
// as a hex dump, 16 per line, each line after the first indented by 12 blanks. Every read is
// bounded by the message's total length and the bytes given.
#include <cstdint>
#include <string>

#include "capi/CapiMessage.h"

namespace zelo32 {

// "ALERT", "CONNECT", ... ("SELECT_B3_PROTOCOL" for 0x41), else "%02X".
std::string CapiCommandName(std::uint8_t command);
// "REQ", "CNF", "IND", "RSP", else "%02X".
std::string CapiSubcommandName(std::uint8_t subcommand);

// FACILITY description by selector ("DTMF", "Supplementary Services: Hold", ...).
std::string FacilityDescription(CapiIn message);
// INFO IND description by info number ("MSG: SETUP", "IE: Cause=\"...\"", ...).
std::string InfoDescription(CapiIn message);
// Q.850 cause text of a cause value, or "unknown (0x%x)".
std::string CauseText(std::uint8_t value);

// The whole decoded text, ending with "\r\n"; "keine Nachricht\r\n" for no message. With
// withData and a DATA_B3 REQ or IND, the data bytes the message points at are dumped too
// (bounded by its data length).
std::string DecodeCapiMessage(CapiIn message, bool withData);

}  // namespace zelo32
