#pragma once
// DTMF of a call: detection through the controller's DTMF facility or the software detector
// over received audio, the delivery of every detected character to the application, the
// delayed switch-off after the callback is removed, and DTMF sending through the facility or
// as tones in the voice channel.
//
// DtmfLine holds the per-instance state and the facility state machine; it reaches its
// instance only through a DtmfPort, so the rules run in tests without a controller. The glue
// functions at the end bind it to an InstanceRecord.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "capi/CapiMessage.h"
#include "media/HandwaveDtmf.h"
#include "zelo32.h"

namespace zelo32 {

struct InstanceRecord;

// Facility state of detection.
namespace dtmf_state {
inline constexpr uint16_t kOff = 0;        // off, or software detection while a callback is set
inline constexpr uint16_t kStartSent = 1;
inline constexpr uint16_t kWaitB3 = 2;     // start waits for the B3 connection
inline constexpr uint16_t kActive = 3;
inline constexpr uint16_t kStopSent = 4;
inline constexpr uint16_t kRestart = 5;    // start requested again while stopping
}  // namespace dtmf_state

inline constexpr uint32_t kDtmfModeToneDetection = 0x80000000u;  // facility functions 250/251
inline constexpr uint32_t kDtmfModeNoBlank = 0x40000000u;
inline constexpr size_t kDigitBufferMax = 255;
inline constexpr uint32_t kDtmfOffTicks = 2;

// Options of the delivery, read from the shared block by the glue.
struct DtmfOptions {
    bool mapCed = true;
    bool bufferDtmf = true;
    bool alwaysOn = false;
    uint32_t clamping = 1;
    uint32_t clampTime = 250;
    std::string strip;
};

// What the state machine needs from its instance.
class DtmfPort {
public:
    virtual ~DtmfPort() = default;
    // FACILITY_REQ selector 1 on the active connection; the put result.
    virtual uint32_t putFacility(const CapiBytes& parameter) = 0;
    virtual bool controllerHasDtmf() = 0;
    // The active connection is in call state 6.
    virtual bool callActive() = 0;
    virtual void trace(const std::string& line) = 0;
    virtual void debug(const std::string& line) = 0;
};

class DtmfLine {
public:
    // Detection -------------------------------------------------------------------------
    // Starts detection with mode m; 0 or the put error of the facility start.
    uint32_t start(DtmfPort& port, uint32_t mode);
    // Stops detection; 0 or the put error of the facility stop.
    uint32_t stop(DtmfPort& port);
    // FACILITY_CONF of a detection request.
    void facilityConfirmed(DtmfPort& port, uint16_t info);
    // B3 of a voice call became active.
    void b3Active(DtmfPort& port, bool alwaysOn);
    // Initialises the software detector with the mode (traced to the debug sink).
    void startSoftware(DtmfPort& port, uint32_t mode);

    // Registration -----------------------------------------------------------------------
    // ZELO32_ON_DTMF with a callback: 0 or the start's error. When buffered digits are to be
    // handed over, *handOver receives them (delivered by the caller once the state is set).
    uint32_t setCallback(DtmfPort& port, ZELO32_TEXT_PROC cb, uint32_t mode, const DtmfOptions& o,
                         std::string* handOver);
    // ZELO32_ON_DTMF with NULL.
    void removeCallback(const DtmfOptions& o);
    // One timer tick: the stop's result when the countdown ran out, else -1.
    int32_t tick(DtmfPort& port, const DtmfOptions& o);

    // Delivery ----------------------------------------------------------------------------
    // Where a character goes once it passed the clamping: to the callback, into the buffer
    // (true while the countdown runs), or lost.
    enum class Sink { Callback, Buffer, Lost };
    Sink sinkFor() const;
    // Appends to the digit buffer, never beyond its 255 characters.
    void buffer(std::string_view text);
    // Software detection runs over received audio.
    bool softwareRunning() const {
        return facilityState == dtmf_state::kOff && (callback != nullptr || offCountdown != 0);
    }
    // The tone role after a character, and the character the application gets ('Y' as 'X'
    // with MAPCED).
    char classify(char c, bool mapCed);

    // Clears everything for a new registration or call.
    void reset();

    ZELO32_TEXT_PROC callback = nullptr;
    uint32_t mode = 0;
    uint16_t facilityState = dtmf_state::kOff;
    uint32_t offCountdown = 0;
    std::string digits;  // the digit buffer
    uint16_t toneRole = 0;
    DtmfDetector detector;
    // Clamping: last character handed to the delivery and when (read by other instances).
    std::atomic<char> lastDigit{0};
    std::atomic<uint32_t> lastDigitTime{0};
    // Per other slot: bit 1 marks an active B-channel connection between the two.
    std::array<std::atomic<uint8_t>, 512> interconnect{};

    // Sending (under the media lock): the in-band tone generator and the window slots that
    // carry its blocks; the PLCI of a facility send waiting for its confirmation.
    DtmfToneGenerator generator;
    std::array<bool, 8> toneBusy{};
    std::atomic<uint32_t> sendPlci{0};
};

// A character c (not blank) is dropped when an interconnected instance handed the same
// character to its application less than clampTime ms ago.
bool clampApplies(uint32_t clampingOption, uint32_t callKind);

// ---------------------------------------------------------------- instance glue

// The DTMF state of an instance.
DtmfLine& dtmfOf(InstanceRecord& r);
DtmfLine& dtmfAtSlot(int slot);  // by table position, without reading the record
void freeDtmfTable();
DtmfOptions dtmfOptions();

// Hands one character (or the blank) to the application: clamping, callback or buffer.
void deliverDtmf(InstanceRecord& r, std::string_view text);
// FACILITY_IND selector 1: the digits the controller detected. Takes the callback lock.
void dtmfFacilityIndication(InstanceRecord& r, CapiIn digits);
// FACILITY_CONF selector 1.
void dtmfFacilityConfirmation(InstanceRecord& r, uint32_t address, uint16_t info, CapiIn parameter);
// B3 of a voice call became active.
void dtmfVoiceActive(InstanceRecord& r);
// Received audio of the active connection (controller-order law bytes).
void dtmfDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n);
// A DATA_B3_CONF: true when the slot carried tones and took the next block of them (the wave
// pump then leaves it alone).
bool dtmfToneConfirmed(InstanceRecord& r, int connection, uint16_t slot, uint16_t info);
// The timer's one-second step (callback lock held by the timer).
int32_t dtmfOffTick(InstanceRecord& r);
// A new registration clears everything; the end of a call the callback, the facility and the
// sending state.
void dtmfReset(InstanceRecord& r, bool newRegistration);

}  // namespace zelo32
