/*
 * Turns a CAPI message into readable text: a header line, a hex dump of the parameters and, on
 * request, a dump of the B3 data. DecodeCapiMessage drives it, adding a bracketed description for
 * facility messages and info indications. Names come from constant tables searched by Find, and a
 * value with no entry is shown as a number, so an unknown message still yields output. Nothing is
 * kept between calls.
 */
#include "capi/CapiDecoder.h"

#include <fmt/format.h>

namespace zelo32 {
namespace {

// Find hands out the text pointer itself, so entries have to point to storage that lasts, as the
// string literals here do.
struct Name {
    unsigned value;
    const char* text;
};

constexpr Name kCommands[] = {
    {0x01, "ALERT"},          {0x02, "CONNECT"},         {0x03, "CONNECT_ACTIVE"},
    {0x04, "DISCONNECT"},     {0x05, "LISTEN"},          {0x08, "INFO"},
    {0x41, "SELECT_B3_PROTOCOL"}, {0x80, "FACILITY"},    {0x82, "CONNECT_B3"},
    {0x83, "CONNECT_B3_ACTIVE"}, {0x84, "DISCONNECT_B3"}, {0x86, "DATA_B3"},
    {0x87, "RESET_B3"},       {0x88, "CONNECT_B3_T90_ACTIVE"}, {0xFF, "MANUFACTURER"},
};

constexpr Name kSubcommands[] = {{0x80, "REQ"}, {0x81, "CNF"}, {0x82, "IND"}, {0x83, "RSP"}};

// Selector 3 has no entry because FacilityDescription handles it before this table is searched.
constexpr Name kSelectors[] = {
    {1, "DTMF"},  {2, "V.42bis"}, {4, "Power Management"}, {5, "Line Interconnect"},
    {6, "Broadband Extensions"}, {7, "Controller Events"}, {8, "Echo Cancelling"},
};

// Function words from 0x8000 up are the ones the controller reports by itself; the lower ones are
// requested by the application.
constexpr Name kSsFunctions[] = {
    {0, "Get Supported Services"}, {1, "Listen"}, {2, "Hold"}, {3, "Retrieve"},
    {4, "Suspend"}, {5, "Resume"}, {6, "ECT"}, {7, "3PTY Begin"}, {8, "3PTY End"},
    {9, "CF Activate"}, {10, "CF Deactivate"}, {11, "CF Interrogate parameters"},
    {12, "CF Interrogate numbers"}, {13, "CD"}, {14, "MCID"}, {15, "CCBS request"},
    {16, "CCBS deactivate"}, {17, "CCBS interrogate"}, {18, "CCBS call"},
    {19, "MWI Activate"}, {20, "MWI Deactivate"}, {21, "CCNR request"},
    {22, "CCNR interrogate"}, {23, "CONF Begin"}, {24, "CONF add"}, {25, "CONF split"},
    {26, "CONF drop"}, {27, "CONF isolate"}, {28, "CONF reattach"},
    {0x8000, "Hold Notification"}, {0x8001, "Retrieve Notification"},
    {0x8002, "Suspend Notification"}, {0x8003, "Resume Notification"},
    {0x8004, "Call is Diverting Notification"}, {0x8005, "Diversion Activated Notification"},
    {0x8006, "CF Activate Notification"}, {0x8007, "CF Deactivate Notification"},
    {0x8008, "Diversion Information"}, {0x8009, "Call Transfer Alerted Notification"},
    {0x800A, "Call Transfer Active Notification"},
    {0x800B, "Conference Established Notification"},
    {0x800C, "Conference Disconnect Notification"}, {0x800D, "CCBS erase call linkage ID"},
    {0x800E, "CCBS Status"}, {0x800F, "CCBS remote user free"}, {0x8010, "CCBS B-free"},
    {0x8011, "CCBS erase"}, {0x8012, "CCBS stop alerting"}, {0x8013, "CCBS info retain"},
    {0x8014, "MWI Indication"}, {0x8015, "CCNR info retain"}, {0x8016, "CCNR partyDISC"},
    {0x8017, "CONF Notifications"},
};

// Keyed by the low byte of an info number whose high byte is 0x80.
constexpr Name kMessageTypes[] = {
    {0x01, "ALERTING"}, {0x02, "CALL PROC"}, {0x03, "PROGRESS"},  {0x05, "SETUP"},
    {0x07, "CONNECT"},  {0x0D, "SETUP ACK"}, {0x0F, "CONNECT ACK"}, {0x45, "DISCONNECT"},
    {0x4D, "RELEASE"},  {0x5A, "RELEASE COMP"}, {0x62, "FACILITY"}, {0x6E, "NOTIFY"},
};

// 0x08 and 0x18 are absent because ElementDescription decodes their content instead of only naming
// them.
constexpr Name kElements[] = {
    {0x1C, "Facility"},   {0x1E, "Progress"}, {0x27, "Notification Indicator"},
    {0x28, "Display"},    {0x29, "Date/Time"}, {0x2C, "Keypad"},
    {0x70, "Called Party Num"}, {0x74, "Redirecting Num"}, {0x76, "Redirection Num"},
    {0x7E, "UserUser"},
};

// The system's own texts (ITU-T Q.850 names), kept as they stand.
constexpr Name kCauses[] = {
    {1, "Unallocated (unassigned) number"},
    {2, "No route to specified transit network"},
    {3, "No route to destination"},
    {6, "Channel unacceptable"},
    {7, "Call awarded and being delivered in established channel"},
    {16, "Normal call clearing"},
    {17, "User busy"},
    {18, "No user responding"},
    {19, "No answer from user (user alerted)"},
    {21, "Call rejected"},
    {22, "Number changed"},
    {26, "Non-selected user clearing"},
    {27, "Destination out of order"},
    {28, "Invalid number format"},
    {29, "Facility rejected"},
    {30, "Response to Status Enquiry"},
    {31, "Normal unspecified"},
    {34, "No circuit/channel available"},
    {38, "Network out of order"},
    {41, "Temporary failure"},
    {42, "Switching equipment congestion"},
    {43, "Access information discarded"},
    {44, "Requested circuit/channel not available"},
    {47, "Resources unavailable, unspecified"},
    {49, "Quality of service unavailable"},
    {50, "Requested facility not subscribed"},
    {57, "Bearer capability not authorized"},
    {58, "Bearer capability not presently available"},
    {63, "Service or option not available, unspecified"},
    {65, "Bearer capability not implemented"},
    {66, "Channel type not implemented"},
    {69, "Requested facility not implemented"},
    {70, "Only restricted digital information bearer capability is available"},
    {79, "Service or option not inmplemented, unspecified"},
    {81, "Invalid call reference value"},
    {82, "Identified channel does not exist"},
    {83, "A suspended call exists, but this call identity does not"},
    {84, "Call identity in use"},
    {85, "No call suspended"},
    {86, "Call having the requested call identity has been cleared"},
    {88, "Incompatible destination"},
    {91, "Invalid transit network selection"},
    {95, "Invalid message, unspecified"},
    {96, "Mandatory information element missing"},
    {97, "Message type non-existent or not implemented"},
    {98, "Message not compatible with call state or message type non-existent or not implemented"},
    {99, "Information element non-existent or not implemented"},
    {100, "Invalid information element contents"},
    {101, "Message not compatible with call state"},
    {102, "Recovery on timer expiry"},
    {111, "Protocol error, unspecified"},
    {127, "Interworking, unspecified"},
};

// Linear search, so tables need no sorting; with duplicate values the first entry wins. The result
// is null when nothing matches, and callers have to supply their own fallback.
template <std::size_t N>
const char* Find(const Name (&table)[N], unsigned value) {
    for (const Name& n : table)
        if (n.value == value) return n.text;
    return nullptr;
}

std::string SupplementaryServices(CapiIn parameter) {
    CapiIn c = StructContent(parameter);
    // Without a complete function word only the general name can be given.
    if (c.size() < 2) return "Supplementary Services";
    // The function word is stored low byte first. Function 29, which has no table entry, is shown
    // as 0x1d.
    const unsigned function = c[0] | (c[1] << 8);
    const char* name = Find(kSsFunctions, function);
    return "Supplementary Services: " + (name ? std::string(name) : fmt::format("0x{:02x}", function));
}

std::string CauseDescription(CapiIn c) {
    std::string text = "IE: Cause=";
    if (c.size() < 2) return text;
    // Bit 7 set in the first octet means no further octet belongs to it, so the cause value comes
    // next; otherwise one more octet is stepped over. Content 80 90 gives 0x90, whose low seven
    // bits are 16, "Normal call clearing".
    const std::size_t at = (c[0] & 0x80) ? 1 : 2;
    // The octet that was stepped over may have been the last; the text then ends behind "Cause=".
    if (at >= c.size()) return text;
    return text + "\"" + CauseText(c[at] & 0x7F) + "\"";
}

std::string ChannelIdDescription(CapiIn c) {
    std::string text = "IE: Chan ID";
    if (c.empty()) return text;
    text += " (";
    const std::uint8_t octet3 = c[0];
    // Bit 0x20 separates the primary rate coding, where the channel number is in a later octet,
    // from basic rate, where the low two bits name the channel.
    if (octet3 & 0x20) {
        text += "PRI";
        if ((octet3 & 0x40) || c.size() < 3 || c[1] != 0x83)
            text += "=??";
        else
            text += fmt::format("={:02x}", c[2] & 0x7F);
    } else {
        text += fmt::format("BRI={:x}", octet3 & 0x03);
    }
    // Bit 0x08 says that only this channel is acceptable, shown by the exclamation mark: 89 gives
    // "IE: Chan ID (BRI=1!)".
    if (octet3 & 0x08) text += "!";
    return text + ")";
}

std::string ElementDescription(unsigned number, CapiIn element) {
    CapiIn c = StructContent(element);
    // These two come before the table search because their content is shown as well.
    if (number == 0x08) return CauseDescription(c);
    if (number == 0x18) return ChannelIdDescription(c);
    const char* name = Find(kElements, number);
    return name ? std::string("IE: ") + name : fmt::format("IE: 0x{:02x}", number);
}

// Bytes as "%02x ", a line break and 12 blanks before every 16 bytes (before the first too
// when breakFirst).
void Dump(std::string& out, CapiIn bytes, bool breakFirst) {
    static constexpr char kHex[] = "0123456789abcdef";
    // Three characters per byte, and 14 for each break: CR, LF and 12 blanks.
    out.reserve(out.size() + bytes.size() * 3 + (bytes.size() / 16 + 1) * 14);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i % 16 == 0 && (i > 0 || breakFirst)) out += "\r\n            ";
        out += kHex[bytes[i] >> 4];
        out += kHex[bytes[i] & 15];
        out += ' ';
    }
}

}  // namespace

std::string CapiCommandName(std::uint8_t command) {
    const char* name = Find(kCommands, command);
    return name ? name : fmt::format("{:02X}", command);
}

std::string CapiSubcommandName(std::uint8_t subcommand) {
    const char* name = Find(kSubcommands, subcommand);
    return name ? name : fmt::format("{:02X}", subcommand);
}

std::string CauseText(std::uint8_t value) {
    const char* text = Find(kCauses, value);
    return text ? text : fmt::format("unknown (0x{:x})", value);
}

std::string FacilityDescription(CapiIn message) {
    std::uint16_t selector = 0;
    // Covers messages from which no selector can be read, which is why the caller may pass any
    // facility message.
    if (!GetFacilitySelector(message, &selector)) return "unknown";
    if (selector == 3) {
        CapiIn parameter;
        // If the parameter cannot be read, an empty span leads to the general name without a
        // function.
        return SupplementaryServices(GetFacilityParameter(message, &parameter) ? parameter : CapiIn{});
    }
    const char* name = Find(kSelectors, selector);
    return name ? name : fmt::format("unknown: 0x{:02x}", selector);
}

std::string InfoDescription(CapiIn message) {
    std::uint16_t number = 0;
    if (!GetInfoNumber(message, &number)) return "unknown";
    // The order of the tests matters: message types have bit 15 set and the charge numbers bit 14,
    // so both must be picked out before the 0xC000 test calls the rest unknown. 0x8005 gives "MSG:
    // SETUP".
    if ((number & 0xFF00) == 0x8000) {
        const char* name = Find(kMessageTypes, number & 0xFF);
        return name ? std::string("MSG: ") + name : fmt::format("MSG: 0x{:02x}", number & 0xFF);
    }
    if (number == 0x4000) return "Charge/Units";
    if (number == 0x4001) return "Charge/Currency";
    if (number & 0xC000) return "unknown";
    CapiIn element;
    // The element is cleared on failure so that the description falls back on the number alone; a
    // cause then reads "IE: Cause=".
    if (!GetInfoElement(message, &element)) element = {};
    return ElementDescription(number, element);
}

std::string DecodeCapiMessage(CapiIn message, bool withData) {
    // The fixed header bytes are read by index below, so anything shorter has to leave here.
    if (message.size() < capi::kHeaderSize) return "keine Nachricht\r\n";
    const std::uint16_t length = MessageLength(message);
    const std::uint8_t command = message[4];
    const std::uint8_t subcommand = message[5];
    // Both header words are put together low byte first, and the line shows them in hexadecimal.
    const unsigned applId = message[2] | (message[3] << 8);
    const unsigned number = message[6] | (message[7] << 8);
    std::string out = fmt::format("CAPI-> Len:{:02x}, Id:{:02x}, Cmd:{}, Sub:{}, MsgNr:{:02x}",
                                  length, applId, CapiCommandName(command),
                                  CapiSubcommandName(subcommand), number);
    if (command == capi::kFacility)
        out += ", [" + FacilityDescription(message) + "]";
    else if (command == capi::kInfo && subcommand == capi::kInd)
        out += ", [" + InfoDescription(message) + "]";
    // The length stated in the message may exceed the span, so the dump stops at the smaller of
    // the two.
    const std::size_t end = std::min<std::size_t>(length, message.size());
    // Without this test a stated length below the header size would make the unsigned subtraction
    // wrap round to a huge count.
    if (end > capi::kHeaderSize) Dump(out, message.subspan(capi::kHeaderSize, end - capi::kHeaderSize), true);
    out += "\r\n";
    const void* data = nullptr;
    std::uint16_t dataLength = 0;
    // The B3 data lies outside the message, behind a pointer carried in it. withData may therefore
    // be set only while that pointer is valid in this process for the stated length, since Dump
    // reads through it. Confirmations and responses are left out.
    if (withData && command == capi::kDataB3 &&
        (subcommand == capi::kReq || subcommand == capi::kInd) &&
        GetDataPointer(message, &data) && GetDataLength(message, &dataLength) && data) {
        out += "\r\ndata:       ";
        // The first row continues behind the label, which is 12 characters wide like the indent of
        // the later rows, so the columns line up.
        Dump(out, CapiIn(static_cast<const std::uint8_t*>(data), dataLength), false);
        out += "\r\n";
    }
    return out;
}

}  // namespace zelo32
