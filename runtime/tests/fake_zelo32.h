#pragma once
// Control block of the test stand-in for libzelo32.so: the test scripts the controllers and
// the registration result, reads back what the line passed to the library, and calls the
// callbacks the line installed, from a thread of the library.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "oisdn32Entries.h"

struct FakeZelo32Controller {
    int32_t result = 0;  // result of ZELO32_GETCAPS(n)
    int32_t channels = 0;
    uint32_t caps = 0;
};

// One request the library received.
struct FakeZelo32Call {
    std::string name;
    int32_t handle = 0;
    std::vector<int64_t> ints;        // the number arguments in order
    std::vector<std::string> texts;   // the text arguments in order ("<null>" for none)
    std::vector<uint8_t> block;       // a parameter or name block, copied whole
};

struct FakeZelo32Callbacks {
    uintptr_t user = 0;
    uint32_t listenMask = 0;
    uint32_t dtmfMode = 0;
    tavrix::runtime::Zelo32Connect2Proc connect2 = nullptr;
    tavrix::runtime::Zelo32DisconnectProc disconnect = nullptr;
    tavrix::runtime::Zelo32ActiveProc active = nullptr;
    tavrix::runtime::Zelo32CompleteProc complete = nullptr;
    tavrix::runtime::Zelo32ProgressProc progress = nullptr;
    tavrix::runtime::Zelo32RedirProc redir = nullptr;
    tavrix::runtime::Zelo32NameProc name = nullptr;
    tavrix::runtime::Zelo32TextProc keypad = nullptr;
    tavrix::runtime::Zelo32TextProc userUser = nullptr;
    tavrix::runtime::Zelo32TextProc display = nullptr;
    tavrix::runtime::Zelo32ChanIdProc chanId = nullptr;
    tavrix::runtime::Zelo32HoldProc hold = nullptr;
    tavrix::runtime::Zelo32TextProc dtmf = nullptr;
    tavrix::runtime::Zelo32TextProc ddi = nullptr;
    tavrix::runtime::Zelo32ChargeProc charge = nullptr;
    tavrix::runtime::Zelo32EnergyProc energy = nullptr;
    tavrix::runtime::Zelo32AsrProc asr = nullptr;
    std::vector<std::string> registrations;  // ZELO32_ON_* names in the order they came
};

struct FakeZelo32 {
    std::mutex mu;
    // Scripted.
    int32_t countResult = 0;  // result of ZELO32_GETCAPS(0)
    std::vector<FakeZelo32Controller> controllers;
    int32_t registerResult = 0;
    int32_t nextHandle = 0x101;
    int32_t initResult = 0;          // ZELO32_INIT
    int32_t canRunResult = 0;        // ZELO32_VERSION_CAN_RUN
    int32_t stopListenResult = 0;    // ZELO32_ON_CONNECT2 with mask 0
    int32_t watchdogPresent = 36;    // ZELO32_WATCHDOG2(0): 0 = a device is there
    int32_t sendWaveResult = 0;      // ZELO32_SENDWAVE2 starting a list
    int32_t sendWaveCount = -1;      // when not -1: *count handed back on a failed start
    int32_t stopCount = 0;           // ZELO32_SENDWAVE2 stopping: the index that was playing
    int32_t stopPosition = 0;        //   and the position in samples
    int32_t recWaveResult = 0;       // ZELO32_RECWAVE2 starting a recording
    // Speech and canceller requests: ZELO32_ON_ASR starting recognition, ZELO32_TTS_LINE,
    // ZELO32_TTS_FILE, ZELO32_ECHO_CANCEL and ZELO32_BACKGROUND.
    int32_t asrStartResult = 0;
    int32_t ttsLineResult = 0;
    int32_t ttsFileResult = 0;
    int32_t echoCancelResult = 0;
    int32_t backgroundResult = 0;
    // ZELO32_ASR_ALLINIT / ZELO32_TTS_ALLINIT: the result and the index handed back with it.
    int32_t asrAllInitResult = 0;
    int32_t asrAllInitIndex = 0;
    // While set, ZELO32_ASR_ALLINIT waits (recorded, not yet answered) until it is cleared and
    // allInitChanged notified: an installation that takes as long as a test needs.
    bool asrAllInitHeld = false;
    int32_t asrAllInitWaiting = 0;  // calls waiting now
    std::condition_variable allInitChanged;
    int32_t ttsAllInitResult = 0;
    int32_t ttsAllInitIndex = 0;
    // The same hold for ZELO32_TTS_ALLINIT.
    bool ttsAllInitHeld = false;
    int32_t ttsAllInitWaiting = 0;
    // Recorded.
    std::vector<FakeZelo32Call> calls;
    FakeZelo32Callbacks callbacks;  // of the last registered instance
    int32_t releasedHandle = 0;
    // Scripted results of ZELO32_CONNECT3, ZELO32_DISCONNECT and ZELO32_STARTUP_NULL, taken
    // one per request, first in first out; none left: 0.
    std::vector<int32_t> connectResults;
    std::vector<int32_t> disconnectResults;
    std::vector<int32_t> startupResults;
    // Scripted results of the offered call's requests: ZELO32_ACCEPT, ZELO32_ALERT and
    // ZELO32_PROCEEDING, ZELO32_CD and ZELO32_PR; taken as above.
    std::vector<int32_t> acceptResults;
    std::vector<int32_t> alertResults;
    std::vector<int32_t> deflectResults;
    // Fax and paging: ZELO32_SWITCHT30, ZELO32_SENDFAX (with the index handed back on a
    // failure), ZELO32_RECFAX2, ZELO32_DTMF_SEND and ZELO32_PAGE_SEND results; ZELO32_GETPROGRESS
    // hands back `progress` (size, done, index, pages) with progressResult.
    int32_t switchT30Result = 0;
    int32_t sendFaxResult = 0;
    int32_t sendFaxCount = -1;
    int32_t recFaxResult = 0;
    int32_t progressResult = 0;
    int32_t progress[4] = {0, 0, 0, 0};
    int32_t dtmfSendResult = 0;
    int32_t pageSendResult = 0;
};

extern "C" {
// The library's one control block (reset to its defaults by fake_zelo32_reset).
FakeZelo32* fake_zelo32_state();
void fake_zelo32_reset();
// Runs fn on a thread of the library and waits for it.
void fake_zelo32_on_library_thread(void (*fn)(void*), void* context);
}
