#pragma once
// Instances: one CAPI registration each, with its receive thread, locks and call fields.
//
// The table has 512 fixed slots that are never freed, so a pointer to a record stays valid;
// a slot is reused only after its receive thread has ended.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capi/CapiMessage.h"
#include "core/MiscLocks.h"

namespace zelo32 {

inline constexpr int kMaxInstances = 512;
inline constexpr size_t kMessageBufferSize = 1024;

// Application kinds: their registrations exclude each other on the machine.
inline constexpr uint32_t kKindTavrix = 3;
inline constexpr uint32_t kKindSorvik = 4;
uint32_t applicationKind(const std::string& name);  // 0, 3 or 4

// Requests that wait for their confirmation, one event and Info each.
enum class Confirm { Connect, Alert, Listen, Info, Facility, Manufacturer, SelectBProtocol, Switch,
                     Release, Count };

struct ConnectionRecord {
    std::atomic<uint32_t> callState{0};
    std::atomic<uint32_t> word{0};  // controller while idle, else PLCI/NCCI
    // Read by application threads while the receive thread changes them.
    std::atomic<uint32_t> direction{0};
    std::atomic<uint32_t> earlyB3{0};
    std::atomic<uint32_t> connected{0};
    std::atomic<uint32_t> proceeding{0};
    std::atomic<uint16_t> networkCause{0};
    std::atomic<uint32_t> disconnectWait{0};  // set by the requester, cleared by the receive thread
    std::atomic<uint16_t> disconnectInfo{0};
    Event disconnectEvent;
    uint32_t b3Confirmed = 0;
    bool answered = false;  // CONNECT_RESP of the offered call sent (under the call lock)
    // One B channel of the controller is counted in use for this call (under the call lock),
    // so the end of the call gives back only what was counted.
    bool counted = false;
    // Steady-clock milliseconds by which the network must confirm an accepted call with
    // CONNECT_ACTIVE_IND; 0 = not waiting.
    std::atomic<int64_t> followUpDeadline{0};

    bool holdsCall() const { return word.load() >= 256; }
    void reset(uint32_t controller);
};

enum class SlotState { Free, Registered, Releasing };

struct InstanceRecord {
    std::atomic<int32_t> handle{0};  // 0 = free for look-ups
    std::atomic<bool> releaseClaimed{false};  // one release per registration
    // CONNECT_REQ of an outgoing call or start-up call: 1 while its requester waits for the
    // confirmation, 2 after it gave up (a late confirmation is then cleared), else 0.
    std::atomic<int> connectWait{0};
    SlotState state = SlotState::Free;  // under the table lock
    int32_t slot = 0;
    uintptr_t userValue = 0;
    uint32_t applId = 0;
    uint32_t controller = 0;
    CapiIn lastMessage;
    uint32_t windowCount = 0;
    uint32_t blockLength = 0;
    std::atomic<uint16_t> messageNumber{0};
    std::string applicationName;
    std::string applicationText;
    uint32_t kind = 0;
    int16_t speechSlot = -1;

    // Buffers: the message and parameter areas, audio work areas and the data windows of
    // the three connections (each slot a prepared DATA_B3_REQ and its data).
    std::vector<uint8_t> buffers;
    std::vector<uint8_t> soundBuffers;
    uint8_t* windowMessage(int connection, uint32_t windowSlot);

    // Receive thread.
    std::thread thread;
    std::atomic<bool> run{false};
    std::mutex threadMu;
    std::condition_variable threadCv;
    bool threadEnded = true;

    Semaphore mediaLock, callbackLock, callLock;
    // Messages of one instance are built one at a time: application threads, the receive
    // thread and the timer all send on it.
    std::mutex buildMu;

    std::array<Event, static_cast<size_t>(Confirm::Count)> confirmEvent;
    std::array<std::atomic<uint16_t>, static_cast<size_t>(Confirm::Count)> confirmInfo{};

    ConnectionRecord connection[3];
    std::atomic<uint32_t> callKind{0};
    std::atomic<uint32_t> bMode{0};
    std::atomic<uint32_t> listenMask{0};
    uint16_t connectIndMessageNumber = 0;  // under the call lock
    // Counts the calls this instance claimed (under the call lock): an answer prepared for one
    // call is never sent for the next.
    uint32_t offerSerial = 0;
    // The connection whose clearing ZELO32_DISCONNECT waits for (under the callback lock).
    ConnectionRecord* clearingToAwait = nullptr;
    std::atomic<uint16_t> answerCountdown{0};
    std::atomic<uint32_t> releaseWait{0};
    uint16_t toneRole = 0;
    uint32_t manufacturerWord = 0;

    Event& event(Confirm c) { return confirmEvent[static_cast<size_t>(c)]; }
    std::atomic<uint16_t>& info(Confirm c) { return confirmInfo[static_cast<size_t>(c)]; }
    uint16_t nextMessageNumber() { return messageNumber.fetch_add(1); }
};

InstanceRecord& instanceAt(int slot);

// Slot of a handle, -1 when the handle is -1, 0 or names no registered instance.
int findInstance(int32_t handle);
int32_t findHandleByApplId(uint32_t applId);

uint32_t registerInstance(int32_t* handle, uint32_t controller, const std::string& name,
                          const std::string& text, uint32_t blockLength, uint32_t windowCount,
                          uintptr_t userValue);
// Releases the registration in the slot; a second release of the same registration (also
// one that arrives while the first still waits) returns ZELO32_ERR_HANDLE at once. handle 0
// takes whatever registration the slot holds.
uint32_t releaseInstance(int slot, int32_t handle = 0);
void resetInstance(InstanceRecord& r, bool newRegistration, bool takeLock);
uint32_t allocAsrSlot(int slot);
uint32_t selectHuntLine(int slot, uint32_t excluded);

// Frees slots whose receive thread has ended after their release gave up waiting; with
// waitForThreads (the library's shutdown) waits for those threads to end first.
// True on an instance's receive thread.
bool onReceiveThread();
void reapReleasedInstances(bool waitForThreads = false);
// Registered instances (for the frame and shutdown).
int registeredInstanceCount();
// Slots that are not free: registered, or released with their receive thread still running.
int slotsInUse();
// At unload, when slotsInUse() is 0.
void freeInstanceTable();

// Sends a message on the instance: application id and message number are filled in.
uint32_t sendMessage(InstanceRecord& r, CapiOut message);
// Puts a message with the retries on a full queue that `putRetries` allows: at most that many
// retries after the first attempt. Also used by the start-up probes, before any instance.
uint32_t putCapiMessage(uint32_t applId, uint8_t* message);
// Sends and waits for the confirmation of its kind: 7 on time-out, else the stored Info.
uint32_t sendAndWait(InstanceRecord& r, CapiOut message, Confirm kind);
// The same for a CONNECT_REQ: after a time-out a confirmation that still comes is not taken
// as a call (the application was told the request failed) but cleared again.
uint32_t sendConnectAndWait(InstanceRecord& r, CapiOut message);

// The receive thread's step: takes one message and runs its handler.
uint32_t dispatchCapiMessage(int slot);

// Timer: started with the library, every TimerTick.
void startTimer();
void stopTimer();
void freeTimer();  // at unload
void timerProc();

}  // namespace zelo32
