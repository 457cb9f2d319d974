#pragma once
// Dial-up (remote access) for the programs: the wrappers the HTTP element, the line's call end
// and the designer call, with the argument lists, records and results of the Windows
// remote-access functions of the same names (ANSI forms).
//
// Linux has no such library: the wrappers call a RasBackend. Without one ("not available",
// the default) every wrapper returns 599 at once, touching none of its arguments, and
// RasAvailable() is false. A backend implements what it can; what it leaves out answers 599.
//
// Threads: the wrappers may be called from any thread; a backend must allow that. Installing
// a backend (SetRasBackend) is safe while calls run: they finish on the backend they started
// with.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tavrix::runtime {

// The result of a wrapper without a backend or a backend without the operation.
inline constexpr uint32_t kRasNotAvailable = 599;

// Handle of a dial-up connection (0 = none).
using HRASCONN = uint32_t;

// Record sizes and layouts (packed, little-endian, NUL-terminated texts):
// connection entry: size (32-bit, = 412) at 0, handle at 4, entry name[257] at 8,
//   device type[17] at 265, device name[129] at 282.
inline constexpr size_t kRasConnSize = 412;
// dial parameters: size (= 1052) at 0, entry name[257] at 4, phone number[129] at 261,
//   callback number[129] at 390, user name[257] at 519, password[257] at 776,
//   domain[16] at 1033.
inline constexpr size_t kRasDialParamsSize = 1052;
// PPP IP projection: size (= 40) at 0, error at 4, own address[16] at 8, server address[16]
//   at 24.
inline constexpr size_t kRasPppIpSize = 40;
inline constexpr uint32_t kRasProjectionPppIp = 0x8021;
// phone-book entry name (RasEnumEntries): size (= 264) at 0, entry name[257] at 4.
inline constexpr size_t kRasEntryNameSize = 264;

// Connection states reported to the dial notifier.
inline constexpr uint32_t kRasConnected = 0x2000;
inline constexpr uint32_t kRasDisconnected = 0x2001;
// Notifier kind 1: called on a backend thread for every state change of an asynchronous dial.
using RasDialFunc1 = void (*)(HRASCONN connection, uint32_t message, uint32_t state,
                              uint32_t error, uint32_t extendedError);

class RasBackend {
public:
    virtual ~RasBackend() = default;
    virtual uint32_t Dial(const void* extensions, const char* phonebook,
                          const uint8_t* dialParams, uint32_t notifierType, void* notifier,
                          HRASCONN* connection);
    virtual uint32_t EnumConnections(uint8_t* connections, uint32_t* size, uint32_t* count);
    virtual uint32_t GetErrorString(uint32_t error, char* buffer, uint32_t size);
    virtual uint32_t HangUp(HRASCONN connection);
    virtual uint32_t GetProjectionInfo(HRASCONN connection, uint32_t projection, void* buffer,
                                       uint32_t* size);
    virtual uint32_t GetEntryDialParams(const char* phonebook, uint8_t* dialParams,
                                        int32_t* passwordReturned);
    virtual uint32_t EnumEntries(const char* reserved, const char* phonebook, uint8_t* entries,
                                 uint32_t* size, uint32_t* count);
    virtual uint32_t CreatePhonebookEntry(void* parentWindow, const char* phonebook);
    virtual uint32_t EditPhonebookEntry(void* parentWindow, const char* phonebook,
                                        const char* entryName);
    virtual uint32_t DeleteEntry(const char* phonebook, const char* entryName);
};

// Installs the backend (nullptr = not available, the state at start).
void SetRasBackend(std::shared_ptr<RasBackend> backend);
bool RasAvailable();

// Installs the backend the machine store names: value "Backend" of
// HKLM "Software\Morvane\Tavrix\DialUp": "pppd" = the pppd backend with its default
// settings; anything else = not available.
void BindRasApi();

// The pppd backend: a phone-book entry is a peer file of PeersDir. Dialling runs
// "pon <entry> linkname <entry>" (pppd then writes RunDir/ppp-<entry>.pid holding its process
// id and interface); the connection is up once that interface has an IPv4 address. Hanging
// up runs "poff <entry>". Programs are started directly with an argument vector. Entry names
// are letters, digits, ".", "_" and "-", beginning with a letter or digit; others are not
// found.
// Passwords stay with pppd: the dial parameters never carry one.
struct tPppdSettings {
    std::string PonProgram = "/usr/bin/pon";
    std::string PoffProgram = "/usr/bin/poff";
    std::string PeersDir = "/etc/ppp/peers";
    std::string RunDir = "/run";
    std::chrono::milliseconds ConnectTimeout{120000};  // then error 678
};
std::shared_ptr<RasBackend> MakePppdBackend(tPppdSettings settings);

uint32_t RasDial(const void* extensions, const char* phonebook, const uint8_t* dialParams,
                 uint32_t notifierType, void* notifier, HRASCONN* connection);
uint32_t RasEnumConnections(uint8_t* connections, uint32_t* size, uint32_t* count);
uint32_t RasGetErrorString(uint32_t error, char* buffer, uint32_t size);
uint32_t RasHangUp(HRASCONN connection);
uint32_t RasGetProjectionInfo(HRASCONN connection, uint32_t projection, void* buffer,
                              uint32_t* size);
uint32_t RasGetEntryDialParams(const char* phonebook, uint8_t* dialParams,
                               int32_t* passwordReturned);
// The designer's phone-book operations.
uint32_t RasEnumEntries(const char* reserved, const char* phonebook, uint8_t* entries,
                        uint32_t* size, uint32_t* count);
uint32_t RasCreatePhonebookEntry(void* parentWindow, const char* phonebook);
uint32_t RasEditPhonebookEntry(void* parentWindow, const char* phonebook, const char* entryName);
uint32_t RasDeleteEntry(const char* phonebook, const char* entryName);

}  // namespace tavrix::runtime
