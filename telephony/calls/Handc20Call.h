#pragma once
// Call data of an instance that the state machine keeps beside its InstanceRecord: the event
// callbacks, the texts of the offered or connected call, the law byte, V.110 data, the stored
// channel identification and the fax values reported to the application.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "zelo32.h"

namespace zelo32 {

struct InstanceRecord;

// The fax block handed to callbacks and taken from requests (168 bytes, little-endian).
struct FaxInfo {
    std::string stationId;  // at most 31 characters
    std::string headLine;   // at most 127 characters
    uint16_t resolution = 0;
    uint16_t rate = 0;
    uint16_t pages = 0;
    uint16_t reasonB3 = 0;
};
inline constexpr size_t kFaxInfoSize = ZELO32_FAXINFO_SIZE;
using FaxBlock = std::array<uint8_t, kFaxInfoSize>;
FaxBlock encodeFaxInfo(const FaxInfo& f);
FaxInfo decodeFaxInfo(const uint8_t* block);
// Cuts the station identification to 20 and the head line to 80 characters in the caller's
// block, as requests do before they use it.
void cutFaxRequestBlock(uint8_t* block);

// Registered callbacks; a registration replaces the previous one, none switches it off.
struct Callbacks {
    std::atomic<ZELO32_CONNECT_PROC> connect{nullptr};
    std::atomic<ZELO32_CONNECT2_PROC> connect2{nullptr};
    std::atomic<ZELO32_DISCONNECT_PROC> disconnect{nullptr};
    std::atomic<ZELO32_ACTIVE_PROC> active{nullptr};
    std::atomic<ZELO32_PROGRESS_PROC> progress{nullptr};
    std::atomic<ZELO32_CHARGE_PROC> charge{nullptr};
    std::atomic<ZELO32_TEXT_PROC> display{nullptr};
    std::atomic<ZELO32_TEXT_PROC> keypad{nullptr};
    std::atomic<ZELO32_TEXT_PROC> userUser{nullptr};
    std::atomic<ZELO32_CHANID_PROC> chanId{nullptr};
    std::atomic<ZELO32_TIME_PROC> time{nullptr};
    std::atomic<ZELO32_TEXT_PROC> ddi{nullptr};
    std::atomic<ZELO32_REDIR_PROC> redir{nullptr};
    std::atomic<ZELO32_MWI_PROC> mwi{nullptr};
    std::atomic<ZELO32_NAME_PROC> name{nullptr};
    std::atomic<ZELO32_HOLD_PROC> hold{nullptr};
    std::atomic<ZELO32_MWI_INTERROGATE_PROC> mwiInterrogate{nullptr};
    std::atomic<ZELO32_ENERGY_PROC> energy{nullptr};

    void clear();
};

// Texts are written by the receive thread (admission, CONNECT_ACTIVE_IND) and read there by
// the callbacks it fires, so they need no lock of their own.
struct CallRecord {
    Callbacks cb;
    std::string callingNumber;        // prefixed, at most 31 characters
    std::string secondCallingNumber;  // prefixed, at most 31
    std::string calledNumber;         // digits, at most 95
    std::string callingSubaddress;    // at most 31
    std::string calledSubaddress;     // at most 31
    std::string connectedNumber;      // prefixed, at most 127
    std::string connectedSubaddress;  // at most 31
    std::atomic<uint8_t> law{0};
    std::array<uint16_t, 4> v110{};  // user rate, data bits, parity code, stop bits
    bool hasV110 = false;
    // Body of the last channel identification (at most 9 bytes): written by the receive
    // thread, read by an outgoing call on an application thread.
    std::mutex channelMu;
    std::vector<uint8_t> channelId;
    std::atomic<uint32_t> pendingPhase{0};
    uint32_t pagingWord = 0;
    std::string pagingText;  // at most 63 characters
    FaxInfo fax;             // values of the last fax NCPI
    std::atomic<uint16_t> lastDisconnectReason{0};
    std::atomic<bool> echoCancellerOn{false};  // off after every reset

    void resetCall();
};

CallRecord& callOf(const InstanceRecord& r);
void freeCallTable();

}  // namespace zelo32
