#pragma once
// The protocol units of the file transfer: code, parameter part (identifier, length, value),
// the data block header, the file header record, the option and window codings, and the two
// directory listing forms. Pure functions, no instance state; every reader bounds what it
// takes from the peer.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zelo32::eft {

using Bytes = std::vector<uint8_t>;

enum Code : uint8_t {
    kConnect = 32, kRelease = 33, kNegotiate = 34, kEnd = 35, kDirectory = 36, kGet = 37, kSend = 38,
    kRename = 39, kDelete = 40, kResult = 46, kData = 47, kPositive = 50, kNegative = 51, kAbort = 54,
    kError = 56
};
enum Param : uint8_t {
    kOptions = 64, kTextA = 'A', kTextB = 'B', kResultParam = 'C', kFlags = 'D', kParamE = 'E', kParamF = 'F',
    kWindow = 'G', kName = 'H', kNewName = 'I', kParamJ = 'J', kTextK = 'K', kBlock = 'L', kParamM = 'M',
    kParamQ = 'Q'
};
// Diagnostics the library gives itself.
inline constexpr uint32_t kDiagGeneral = 111, kDiagNotSet = 118, kDiagConnectNotSet = 72, kDiagNoFile = 73,
                          kDiagWrite = 34, kDiagDirectoryForm = 24674;
inline constexpr size_t kTextMax = 127;  // identification texts
inline constexpr size_t kNameMax = 255;  // file names and patterns

struct Parameter {
    uint8_t id = 0;
    Bytes value;
};

struct Pdu {
    uint8_t code = 0;
    std::vector<Parameter> params;
    Bytes payload;  // data units: what follows the block header

    const Parameter* find(uint8_t id) const;
    Pdu& add(uint8_t id, Bytes value);
    Pdu& add(uint8_t id, std::string_view text);
};

// longForm: 255 and a 16-bit length (always for data units), else one length byte (< 255).
Bytes encodePdu(const Pdu& pdu, bool longForm = false);
// Accepts both length forms; nullopt when the bytes are not one whole unit.
std::optional<Pdu> decodePdu(const uint8_t* data, size_t size);

// Transport control units (sent with the qualifier bit).
Bytes transportConnect();
Bytes transportConfirm();
Bytes transportDisconnect();
enum class Transport { None, Connect, ConfirmAccepted, ConfirmRefused, Disconnect };
Transport readTransport(const uint8_t* data, size_t size);

// "C" readings: a negative response's diagnostic, and the value of a result, abort or error
// unit or of the answer to a connect request (refused connect: 8192 + diagnostic).
uint32_t negativeDiagnostic(const Pdu& pdu);
uint32_t resultValue(const Pdu& pdu);
// "C" of a response: the answered code, then a diagnostic of 1 or 2 bytes when not 0.
Bytes resultParam(uint8_t code, uint32_t diagnostic);
Bytes diagnosticParam(uint32_t diagnostic);

// "G": window 1..8, size code 0..7 (512 << code, 7 = 65528), option bit.
uint32_t blockSizeOf(unsigned code);
uint8_t windowByte(unsigned window, unsigned sizeCode, bool option);
struct WindowOffer {
    unsigned window = 1;
    uint32_t blockSize = 512;
    bool option = false;
};
WindowOffer readWindow(uint8_t byte);
// "D" bits to option flags and back.
uint32_t flagsFromD(uint8_t d);
uint8_t dFromFlags(uint32_t flags);

// Data block header "L": flags (8, +1 header record, +2 last block), block number.
Bytes blockParam(bool header, bool last, uint32_t number);
struct BlockHeader {
    bool header = false;
    bool last = false;
    uint32_t number = 0;
};
std::optional<BlockHeader> readBlock(const Pdu& pdu);

// The header record in front of the first block.
struct FileHeader {
    uint8_t type = 'B';        // 'B', 'D', or 64 for an extended listing
    std::string name, description;
    std::string date;          // yymmddhhmmss
    uint32_t size = 0;
};
Bytes headerRecord(uint8_t type, std::string_view date, uint32_t size);
// Reads the record at the start of data; *used is its length (0 when there is none).
std::optional<FileHeader> readHeaderRecord(const uint8_t* data, size_t size, size_t* used);

// Listings. The application's form: one entry per line, "name,description,size,date".
std::string simpleListing(std::string_view applicationListing);
Bytes extendedListing(std::string_view applicationListing);
// Extended records received, as lines of the application's form; *used: bytes taken.
std::string extendedToLines(const uint8_t* data, size_t size, size_t* used);
// The simple stream, read byte by byte across blocks.
class SimpleListingReader {
public:
    // The lines finished by these bytes.
    std::string feed(const uint8_t* data, size_t size);

private:
    int state_ = 0;  // 0 name, 1 size, 2 suffix, 3 line end
    std::string name_, size_;
    char suffix_ = 0;
};

}  // namespace zelo32::eft
