/*
 * Registers applications with the CAPI driver and carries their messages, giving each registration
 * a record, buffers and a receive thread. registerInstance claims a free slot; createInstance then
 * allocates the buffers, registers with the driver and starts the thread, which dispatches
 * incoming messages until run is cleared or the driver is lost. Requests go through sendMessage to
 * putCapiMessage, and sendAndWait blocks on the event of the matching confirmation.
 * releaseInstance undoes all this; a slot whose thread does not end in time stays in Releasing
 * until reapReleasedInstances joins it. tableMu guards the slot states, while handle look-ups read
 * atomics without it.
 */
#include "core/InternalInstance.h"

#include <algorithm>

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>
#include <thread>

#include "capi/CapiBuilders.h"
#include "core/InternalHooks.h"
#include "core/InternalTrace.h"
#include "core/InternalVendor.h"
#include "core/InternalWaits.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "core/SetupLibrary.h"
#include "zelo32.h"

namespace zelo32 {

namespace {

// Made on first use and freed by the library's shutdown once no receive thread runs, so its
// life does not depend on the order of static destructors at unload.
UnitTable<std::array<InstanceRecord, kMaxInstances>> records;

std::array<InstanceRecord, kMaxInstances>& table() { return records.get(); }
// finishRelease locks this itself and the mutex is not recursive, so it must not be held across
// that call.
std::mutex tableMu;  // slot states

// Bytes ahead of the block-sized areas in an instance's buffers. createInstance sizes the
// allocation with it and windowMessage computes offsets with it, so the two must keep the same
// layout.
constexpr size_t kFixedAreas = 7168;
constexpr uint32_t kMaxBlockLength = 0xFFFF;
constexpr uint32_t kMaxCapiWindow = 7;  // three message buffers, two parameter areas, audio areas

// One window slot is the DATA_B3_REQ header with its data block directly behind it.
size_t windowStride(uint32_t blockLength) { return capi::kDataB3Size + blockLength; }

bool equalsIgnoreCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    // Equal lengths are required first, so the loop can index both strings with one i and a mere
    // prefix such as "Tav" does not match.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The counters lie in the shared block, where other processes change them too, hence the atomic
// reference instead of a plain integer.
std::atomic_ref<uint32_t> kindCounter(uint32_t kind) {
    return lib().block().counter(kind == kKindTavrix ? blk::KindCountTavrix : blk::KindCountSorvik);
}

// Swapping with an empty vector gives the memory back; clear() would keep the capacity for as long
// as the slot exists.
void freeBuffers(InstanceRecord& r) {
    std::vector<uint8_t>().swap(r.buffers);
    std::vector<uint8_t>().swap(r.soundBuffers);
}

// Prepared DATA_B3_REQ of every window slot of the three connections, the slot number as
// data handle and the data pointer at the buffer behind it.
void prepareDataWindows(InstanceRecord& r) {
    for (int c = 0; c < 3; ++c) {
        for (uint32_t w = 0; w < r.windowCount; ++w) {
            // The data pointer stored below points into r.buffers itself, so the vector must not
            // be resized after this until the receive thread has ended.
            uint8_t* m = r.windowMessage(c, w);
            CapiOut out(m, capi::kDataB3Size);
            InitMessage(out, capi::kDataB3, capi::kReq);
            SetDataHandle(out, static_cast<uint16_t>(w));
            SetDataPointer(out, m + capi::kDataB3Size);
            if (c < 2) SetApplId(out, static_cast<uint16_t>(r.applId));
        }
    }
}

// CAPI_GET_MESSAGE errors after which nothing more will come: the application id is unknown,
// the driver's resources failed, or the driver is gone.
bool isApplicationGone(uint32_t info) { return info == 0x1101 || info == 0x1108 || info == 0x1109; }

// A remote-CAPI link that broke keeps reporting a message that is not there (wait ready, queue
// empty) without end; a working driver does so once in a while at most.
constexpr uint32_t kQueueEmpty = 0x1104;
constexpr int kEmptyFetchesOfABrokenLink = 1000;

// Set once at the start of receiveThread and read through onReceiveThread; on other threads it
// keeps its initial false.
thread_local bool tOnReceiveThread = false;

void receiveThread(InstanceRecord* r) {
    tOnReceiveThread = true;
    CapiDriver& d = lib().driver;
    // Copied once, because releaseInstance may set r->handle to 0 while this thread is still
    // running, and the last trace lines should still name the instance.
    const int32_t handle = r->handle.load();
    int emptyInARow = 0;
    auto lost = [&](uint32_t info) {
        tracef(handle, 2, "INT-> Thread aborting");
        // Not a release asking the thread to end: the driver is gone, and the user must know.
        if (r->run.load()) {
            tracef(handle, 2, "INT-> CAPI application lost (0x%04x)", info);
            reportApplicationLost(*r, static_cast<uint16_t>(info));
        }
    };
    while (r->run.load()) {
        if (const unsigned info = d.waitForMessage(r->applId, nullptr); info != 0) {
            lost(info);
            break;
        }
        const uint32_t got = dispatchCapiMessage(r->slot);
        // Only an unbroken run of empty fetches counts: 999 of them followed by one real message
        // start again at 0.
        emptyInARow = got == kQueueEmpty ? emptyInARow + 1 : 0;
        if (isApplicationGone(got) || emptyInARow >= kEmptyFetchesOfABrokenLink) {
            lost(got);
            break;
        }
    }
    // The thread gives up the application id itself, after its last wait on it. createInstance
    // releases the id only when this thread could not be started.
    d.release(r->applId);
    tracef(handle, 2, "INT-> Thread ending");
    {
        // The flag changes under the mutex, so a waiter in waitThreadEnd cannot test it, miss the
        // notification and then sleep through its whole time-out.
        std::lock_guard lk(r->threadMu);
        r->threadEnded = true;
    }
    r->threadCv.notify_all();
}

uint32_t startReceiveThread(InstanceRecord& r) {
    // Both run and threadEnded are set before the thread exists. Set later, run could still be
    // false at the loop's first test, and threadEnded could overwrite the mark of a thread that
    // ended quickly.
    r.run = true;
    {
        std::lock_guard lk(r.threadMu);
        r.threadEnded = false;
    }
    std::atomic<long> tid{0};
    try {
        r.thread = std::thread([&r, &tid] {
            tid = syscall(SYS_gettid);
            tid.notify_one();
            receiveThread(&r);
        });
    } catch (const std::system_error&) {
        // Without a thread nobody else would set this, and a later wait for its end would run into
        // the time-out.
        std::lock_guard lk(r.threadMu);
        r.threadEnded = true;
        return ZELO32_ERR_THREAD;
    }
    // Blocks until the new thread has stored its kernel thread id, which the trace line below
    // prints.
    tid.wait(0);
    tracef(r.handle.load(), 2, "INT-> CreateThread (0x%x/0x%x)",
           static_cast<uint32_t>(r.thread.native_handle()), static_cast<uint32_t>(tid.load()));
    return 0;
}

// Returns whether the thread ended within the given time. The predicate is tested before sleeping,
// so a wait of 0 ms is a plain poll.
bool waitThreadEnd(InstanceRecord& r, std::chrono::milliseconds wait) {
    std::unique_lock lk(r.threadMu);
    return r.threadCv.wait_for(lk, wait, [&] { return r.threadEnded; });
}

// The order matters: the join comes first because the thread may still use the buffers, and Free
// comes last because registerInstance may claim the slot the moment it is set.
void finishRelease(InstanceRecord& r) {
    if (r.thread.joinable()) r.thread.join();
    freeBuffers(r);
    std::lock_guard lk(tableMu);
    r.state = SlotState::Free;
}

uint32_t sendVendorSetup(InstanceRecord& r, uint32_t value);

uint32_t createInstance(InstanceRecord& r, uint32_t controller, uint32_t blockLength,
                        uint32_t windowCount) {
    LibraryState& L = lib();
    SharedBlock& b = L.block();
    // Zero means the default of the shared block; the limits below apply to that default as well.
    if (blockLength == 0) blockLength = b.u32(blk::PACKETSIZE);
    if (windowCount == 0) windowCount = b.u32(blk::WINDOWSIZE);
    // CAPI carries a block length in 16 bits and lets at most seven blocks be outstanding:
    // a larger block can never be sent or received, so no memory is taken for it, and a
    // window beyond seven slots would never be used.
    if (blockLength > kMaxBlockLength) return ZELO32_ERR_MEMORY;
    windowCount = std::min(windowCount, kMaxCapiWindow);
    r.controller = controller;
    r.windowCount = windowCount;
    r.blockLength = blockLength;
    try {
        // Must match windowMessage: fixed areas, twelve blocks, then three connections of
        // windowCount strides. The size_t factors keep the products from being computed in 32
        // bits.
        r.buffers.assign(kFixedAreas + size_t{12} * blockLength +
                             size_t{3} * windowCount * windowStride(blockLength), 0);
        r.soundBuffers.assign(size_t{windowCount} * (blockLength + 16) * 4, 0);
    } catch (const std::bad_alloc&) {
        freeBuffers(r);
        return ZELO32_ERR_MEMORY;
    } catch (const std::length_error&) {
        freeBuffers(r);
        return ZELO32_ERR_MEMORY;
    }
    const uint32_t messageSize = b.u32(blk::MESSAGESIZE);
    const uint32_t logical = b.u32(blk::LOGICALCONNECTIONS);
    unsigned applId = 0;
    // Linux CAPI takes no message size: the option stays in the failure trace only.
    uint32_t rc = L.driver.registerAppl(logical, windowCount, blockLength, &applId);
    // The driver's own error code goes back to the caller unchanged.
    if (rc != 0) {
        tracef(r.handle.load(), 2, "INT-> CAPI_REGISTER (0x%x,0x%x,0x%x,0x%x)", messageSize, logical,
               windowCount, blockLength);
        freeBuffers(r);
        return rc;
    }
    r.applId = applId;
    // Needs the application id, which is written into the prepared messages, and must be done
    // before the receive thread can use them.
    prepareDataWindows(r);
    if (uint32_t t = startReceiveThread(r); t != 0) {
        L.driver.release(applId);
        freeBuffers(r);
        return t;
    }
    // From here on the results are ignored: a vendor setup, protocol or supplementary-service
    // request that cannot be sent does not fail the registration.
    if (b.u32(blk::EiconFlag) || b.u32(blk::MakerFlag)) sendVendorSetup(r, 160);
    if (b.u32(blk::DEFAULTBPROT)) {
        std::array<uint8_t, kMessageBufferSize> m{};
        CapiOut out(m);
        InitMessage(out, capi::kSelectBProtocol, capi::kReq);
        SetController(out, controller);
        CapiBytes bp = DefaultBProtocol();
        SetBProtocol(out, bp);
        sendMessage(r, out);
    }
    // The range test comes first because controllerField is indexed by the controller number.
    if (controller <= blk::MaxControllers && b.controllerField(controller, blk::CtrlSupplementary)) {
        std::array<uint8_t, kMessageBufferSize> m{};
        CapiOut out(m);
        InitMessage(out, capi::kFacility, capi::kReq);
        SetController(out, controller);
        SetFacilitySelector(out, facility::kSupplementaryServices);
        CapiBytes p = SsListen(b.u32(blk::SSLISTENMASK));
        SetFacilityParameter(out, p);
        sendMessage(r, out);
    }
    return 0;
}

// Sends the value as four bytes, lowest first, behind a three-byte prefix: 160 becomes 9, 0, 4,
// 160, 0, 0, 0. It does not wait for the confirmation.
uint32_t sendVendorSetup(InstanceRecord& r, uint32_t value) {
    std::array<uint8_t, kMessageBufferSize> m{};
    CapiOut out(m);
    InitMessage(out, capi::kManufacturer, capi::kReq);
    SetController(out, r.controller);
    SetManufacturerId(out, kManufacturerDidd);
    const uint8_t data[7] = {9, 0, 4, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    SetManufacturerData(out, CapiIn(data, sizeof data));
    return sendMessage(r, out);
}

}  // namespace

bool onReceiveThread() { return tOnReceiveThread; }

// Case is ignored but the whole name must match: "SORVIK 4" gives kind 4, while "Sorvik" gives 0
// and takes no part in the exclusion of kinds.
uint32_t applicationKind(const std::string& name) {
    if (equalsIgnoreCase(name, "Tavrix")) return kKindTavrix;
    if (equalsIgnoreCase(name, "Sorvik 4")) return kKindSorvik;
    return 0;
}

void ConnectionRecord::reset(uint32_t controller) {
    callState = 0;
    // Storing the controller number marks the connection idle, since holdsCall tests for 256 or
    // more: controller 1 holds no call, PLCI 0x0101 (257) does.
    word = controller;
    direction = 0;
    earlyB3 = 0;
    connected = 0;
    proceeding = 0;
    networkCause = 0;
    disconnectWait = 0;  // disconnectInfo stays: a waiter woken at the call's end reads it afterwards
    b3Confirmed = 0;
    answered = false;
    counted = false;
    followUpDeadline = 0;
}

// With a block length of 2048 and seven window slots, connection 1, slot 2 starts after 7168 +
// 24576 bytes and 1 * 7 + 2 = 9 strides.
uint8_t* InstanceRecord::windowMessage(int connection, uint32_t windowSlot) {
    size_t stride = windowStride(blockLength);
    size_t offset = kFixedAreas + size_t{12} * blockLength +
                    (size_t(connection) * windowCount + windowSlot) * stride;
    return buffers.data() + offset;
}

// The slot is not checked, so a caller must rule out the -1 of findInstance before coming here.
InstanceRecord& instanceAt(int slot) { return table()[static_cast<size_t>(slot)]; }

int findInstance(int32_t handle) {
    // 0 marks a slot without a handle and would otherwise match the first unused one.
    if (handle == -1 || handle == 0) return -1;
    for (int i = 0; i < kMaxInstances; ++i)
        if (table()[i].handle.load() == handle) return i;
    return -1;
}

int32_t findHandleByApplId(uint32_t applId) {
    // The handle is tested as well, because applId keeps its old value after a release and the
    // driver may hand out the same number again.
    for (auto& r : table())
        if (r.handle.load() != 0 && r.applId == applId) return r.handle.load();
    return 0;
}

int registeredInstanceCount() {
    std::lock_guard lk(tableMu);
    int n = 0;
    for (auto& r : table()) n += r.state == SlotState::Registered;
    return n;
}

void freeInstanceTable() {
    records.free();
}

int slotsInUse() {
    std::lock_guard lk(tableMu);
    int n = 0;
    // Counts Releasing slots too, unlike registeredInstanceCount, since their threads may still be
    // using the record.
    for (auto& r : table()) n += r.state != SlotState::Free;
    return n;
}

uint32_t registerInstance(int32_t* handleOut, uint32_t controller, const std::string& name,
                          const std::string& text, uint32_t blockLength, uint32_t windowCount,
                          uintptr_t userValue) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    // The own kind is counted before the other is checked, so two processes that register
    // the two kinds at the same moment cannot both succeed.
    const uint32_t kind = applicationKind(name);
    if (kind != 0) {
        kindCounter(kind).fetch_add(1);
        uint32_t other = kind == kKindTavrix ? kKindSorvik : kKindTavrix;
        if (kindCounter(other).load() != 0) {
            kindCounter(kind).fetch_sub(1);
            return ZELO32_ERR_KIND_CONFLICT;
        }
    }
    // Used on the failure paths below; a kind of 0 was never counted, so nothing is given back for
    // it.
    auto undoKind = [&] {
        if (kind != 0) kindCounter(kind).fetch_sub(1);
    };
    InstanceRecord* r = nullptr;
    {
        // Finding and marking the slot under one lock keeps two simultaneous registrations from
        // taking the same record.
        std::lock_guard lk(tableMu);
        for (auto& rec : table()) {
            if (rec.state == SlotState::Free) {
                r = &rec;
                rec.state = SlotState::Registered;
                break;
            }
        }
    }
    if (!r) {
        if (handleOut) *handleOut = 0;
        undoKind();
        return ZELO32_ERR_NO_SLOT;
    }
    r->slot = static_cast<int32_t>(r - table().data());
    r->releaseClaimed = false;
    r->userValue = userValue;
    r->releaseWait = 0;
    r->controller = controller;
    r->connection[0].reset(controller);
    r->connection[1].reset(controller);
    r->connection[2].reset(controller);
    int32_t handle = static_cast<int32_t>(lib().block().counter(blk::NextHandle).fetch_add(1));
    // Stored before createInstance, because the receive thread copies the handle when it starts.
    r->handle = handle;
    if (handleOut) *handleOut = handle;
    uint32_t rc = createInstance(*r, controller, blockLength, windowCount);
    if (rc != 0) {
        r->handle = 0;
        std::lock_guard lk(tableMu);
        r->state = SlotState::Free;
        undoKind();
        return rc;
    }
    r->applicationName = name;
    r->applicationText = text;
    resetInstance(*r, true, true);
    // Until this point undoKind gives the count back on failure; once the kind is stored,
    // releaseInstance does.
    r->kind = kind;
    return 0;
}

uint32_t releaseInstance(int slot, int32_t expected) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    InstanceRecord& r = instanceAt(slot);
    // The exchange lets exactly one caller through, so of two simultaneous releases one does the
    // work and the other returns at once.
    if (r.releaseClaimed.exchange(true)) return ZELO32_ERR_HANDLE;
    const int32_t handle = r.handle.load();
    // With expected 0 whatever handle the slot holds is accepted. A claim taken on a newer
    // registration is given back, or that one could never be released.
    if (handle == 0 || (expected != 0 && handle != expected)) {
        // Released and registered again since the caller looked the handle up.
        if (handle != 0) r.releaseClaimed = false;
        return ZELO32_ERR_HANDLE;
    }
    closeAsr(r, true);
    freeTtsSlot(r);
    if (r.connection[0].holdsCall()) {
        r.releaseWait = 1;
        // Reset before the disconnect is started, so an older signal cannot end the wait. The
        // wait's result is not used: the release goes on after a time-out.
        r.event(Confirm::Release).reset();
        if (disconnectCallForRelease(r) == 0) r.event(Confirm::Release).wait(waitFor(WaitKind::ReleaseDisconnect));
    }
    // Cleared before the LISTEN_REQ is sent. Otherwise the thread could handle the confirmation,
    // find run still true and go back to waiting for messages.
    r.run = false;
    {
        std::array<uint8_t, kMessageBufferSize> m{};
        CapiOut out(m);
        InitMessage(out, capi::kListen, capi::kReq);
        SetController(out, r.controller);
        SetInfoMask(out, 0);
        SetCipMask(out, 0);
        SetCipMask2(out, 0);
        sendMessage(r, out);  // its confirmation wakes the receive thread
    }
    bool ended = waitThreadEnd(r, waitFor(WaitKind::ThreadEnd));
    tracef(handle, 2, "INT-> Thread stopped: %x", static_cast<uint32_t>(r.thread.native_handle()));
    // The handle is gone for the application at once; the slot and its buffers stay
    // reserved until the receive thread has ended.
    r.handle = 0;
    // The count drops even if the thread is still running, so a slow thread does not keep the
    // other kind from registering.
    if (r.kind != 0) kindCounter(r.kind).fetch_sub(1);
    r.kind = 0;
    if (ended) {
        finishRelease(r);
    } else {
        // timerProc calls reapReleasedInstances on each tick, which frees the slot once the thread
        // has ended.
        std::lock_guard lk(tableMu);
        r.state = SlotState::Releasing;
    }
    return 0;
}

// Copies each state under the lock and lets go before finishRelease, which locks again. With
// waitForThreads the poll is skipped and the join in finishRelease does the waiting.
void reapReleasedInstances(bool waitForThreads) {
    for (auto& r : table()) {
        bool releasing;
        {
            std::lock_guard lk(tableMu);
            releasing = r.state == SlotState::Releasing;
        }
        // The join waits: the thread's release sent the LISTEN_REQ whose confirmation wakes it.
        if (releasing && (waitForThreads || waitThreadEnd(r, std::chrono::milliseconds(0)))) finishRelease(r);
    }
}

// With takeLock false the callback lock is left alone, so a caller that needs the protection must
// already hold it.
void resetInstance(InstanceRecord& r, bool newRegistration, bool takeLock) {
    const int32_t handle = r.handle.load();
    tracef(handle, 2, "Instance resetting");
    if (takeLock) acquireSemaphore(r.callbackLock, __FILE__, __LINE__);
    resetCallFields(r, newRegistration);
    if (takeLock) r.callbackLock.release();
    tracef(handle, 2, "Instance resetting done");
}

// An instance holds at most one speech slot: if it already has one, the call succeeds without
// taking another. The callback lock is taken before slotMu; other code needing both must keep that
// order.
uint32_t allocAsrSlot(int slot) {
    InstanceRecord& r = instanceAt(slot);
    ZELO32_LOCK(r.callbackLock);
    LibraryState& L = lib();
    std::lock_guard lk(L.slotMu);
    if (r.speechSlot < 0) {
        for (uint32_t i = 0; i < L.asrSlotCount; ++i) {
            // Only a slot in state 1 without an owner is taken; it moves to state 2 with this
            // instance as owner.
            if (L.asrSlotState[i] == 1 && L.asrSlotOwner[i] == -1) {
                L.asrSlotOwner[i] = slot;
                L.asrSlotState[i] = 2;
                r.speechSlot = static_cast<int16_t>(i);
                break;
            }
        }
    }
    return r.speechSlot < 0 ? ZELO32_ERR_NO_ASR_SLOT : 0;
}

// Prefers the instance's own controller, then the lowest usable number, and falls back to its own
// when none is usable. No channel is reserved, so the choice can be outdated by the time of the
// call.
uint32_t selectHuntLine(int slot, uint32_t excluded) {
    InstanceRecord& r = instanceAt(slot);
    SharedBlock& b = lib().block();
    const uint32_t mask = (excluded & 0xFFFF) | static_cast<uint32_t>(b.u64(blk::HUNTLOCK) & 0xFFFF);
    auto usable = [&](uint32_t c) {
        if (c < 1 || c > blk::MaxControllers) return false;
        // Bit c - 1 bars controller c: a mask of 0x5 bars 1 and 3. The mask covers 16 controllers,
        // so higher numbers cannot be barred.
        if (c <= 16 && (mask & (1u << (c - 1)))) return false;
        return b.bChannelsInUse(c).load() < b.controllerField(c, blk::CtrlBChannels);
    };
    const uint32_t own = r.controller;
    if (usable(own)) return own;
    const uint32_t count = std::min<uint32_t>(b.u32(blk::ControllerCount), blk::MaxControllers);
    for (uint32_t c = 1; c <= count; ++c)
        if (usable(c)) return c;
    return own;
}

uint32_t sendMessage(InstanceRecord& r, CapiOut message) {
    // Held until the message has been put, so numbers reach the driver in the order they were
    // drawn; the retry sleeps in putCapiMessage also happen under it.
    std::lock_guard lk(r.buildMu);
    SetApplId(message, static_cast<uint16_t>(r.applId));
    uint8_t sub = 0;
    GetSubcommand(message, &sub);
    // Only requests draw a new number. Other messages, such as responses, keep the one the caller
    // put in.
    if (sub == capi::kReq) SetMessageNumber(message, r.nextMessageNumber());
    return putCapiMessage(r.applId, message.data());
}

uint32_t sendAndWait(InstanceRecord& r, CapiOut message, Confirm kind) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    // Must come before the send: the confirmation can arrive before sendMessage returns, and a
    // later reset would wipe it out.
    r.event(kind).reset();
    uint32_t rc = sendMessage(r, message);
    if (rc != 0) return rc;
    if (!r.event(kind).wait(waitFor(WaitKind::Confirmation))) return ZELO32_ERR_TIMEOUT;
    return r.info(kind).load();
}

// connectWait settles the race between time-out and confirmation. It is 1 while waiting; if the
// exchange below still finds 1, it stays 2 and a late confirmation is cleared, while finding 0
// means the confirmation was already taken.
uint32_t sendConnectAndWait(InstanceRecord& r, CapiOut message) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    r.connectWait = 1;
    uint32_t rc = sendAndWait(r, message, Confirm::Connect);
    if (rc == ZELO32_ERR_TIMEOUT) {
        // A confirmation taken in the same instant counts after all (its handler is still
        // storing it).
        if (r.connectWait.exchange(2) == 0) {
            // Takes back the 2 just written, since the confirmation was accepted, and then waits
            // for its Info to be stored.
            r.connectWait = 0;
            if (r.event(Confirm::Connect).wait(waitFor(WaitKind::Confirmation))) rc = r.info(Confirm::Connect).load();
        }
    } else if (rc != 0 && r.connectWait.load() == 1) {
        r.connectWait = 0;  // the put failed: nothing will be confirmed
    }
    return rc;
}

// Traced at the level the message's kind asks for.
uint32_t putCapiMessage(uint32_t applId, uint8_t* message) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kTelephonyRequest);
    LibraryState& L = lib();
    // The first two bytes hold the total length, low byte first: 30 and 0 give 30 bytes.
    CapiIn m = MessageBytes(CapiIn(message, static_cast<size_t>(message[0] | (message[1] << 8))));
    uint8_t command = 0, sub = 0;
    GetCommand(m, &command);
    GetSubcommand(m, &sub);
    // Data blocks have levels of their own, 128 for responses and 256 for requests, so ordinary
    // messages can be traced without them; level 0 is not traced here.
    uint32_t level = 32;
    if (command == capi::kDataB3) level = sub == capi::kResp ? 128 : (sub == capi::kReq ? 256 : 0);
    // The handle only names the instance in trace lines; finding it walks the whole table.
    int32_t handle = 0;
    auto named = [&] { return handle != 0 ? handle : (handle = findHandleByApplId(applId)); };
    const bool traced = level != 0 && traceWanted(level);
    if (traced) traceCapiMessage(named(), level, m);
    uint32_t rc = L.driver.putMessage(applId, message);
    uint32_t retries = 0;
    // Only a full queue is tried again; other errors return at once. With putRetries at 3 the
    // message is put at most four times.
    while (rc == kCapiQueueFull && retries < L.putRetries) {
        std::this_thread::sleep_for(waitFor(WaitKind::PutRetrySleep));
        ++retries;
        rc = L.driver.putMessage(applId, message);
    }
    if (retries != 0 || rc != 0) {
        tracef(named(), 2, "INT-> PUT_MESSAGE(%d): 0x%x", retries, rc);
        // A message that failed or needed retries is shown at level 2 as well, unless it was
        // already traced above.
        if (!traced && traceWanted(2)) traceCapiMessage(named(), 2, m);
    }
    return rc;
}

}  // namespace zelo32
