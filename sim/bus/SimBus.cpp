// The simulated bus client library. open4 starts a callback thread; everything a test injects
// is queued and delivered on that thread in order, as a real client library delivers what its
// server sends. close2 stops and joins the thread.
#include "tavrix/sim/SimBus.h"

#include <condition_variable>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

// One State, guarded by one mutex, holds the work queue, the callbacks, the prepared results and a
// record of what the client passed in. Client entries and injections append closures to the queue,
// and Loop runs them one at a time with the mutex free. Control entries prepare results before an
// open or a send and read the record afterwards. Injections need an open connection, because Queue
// refuses work when there is no thread.
#define SIMBUS_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int32_t kVersion = 4321;
constexpr int32_t kConnected = 701;

struct State {
    std::mutex mu;
    // Signals both ways: new work or a stop for the thread, and a finished item for
    // sim_bus_wait_idle.
    std::condition_variable cv;
    std::deque<std::function<void()>> work;
    bool busy = false;  // the thread runs an item
    bool stop = false;
    // Joinable means the connection is open; Queue and send2 test exactly that.
    std::thread thread;
    SimBusTelegramCallback onTelegram = nullptr;
    SimBusInfoCallback onInfo = nullptr;
    SimBusPasswordCallback onPassword = nullptr;
    int32_t openResult = 0;
    bool autoConnect = true;
    int32_t opens = 0, closes = 0, sends = 0;
    int32_t sendResult = 0;
    bool autoConfirm = false;  // a send is confirmed (1, 0) on the callback thread
    uint8_t lastSend[kSimBusTelegramSize] = {};
    std::string address, hash;
    int32_t port = 0, flags = 0, param = 0;

    // A program that ends with the connection open still ends cleanly.
    ~State() {
        {
            std::lock_guard lock(mu);
            stop = true;
            // With the queue emptied, Loop returns after its current item instead of calling back
            // into a program that is ending.
            work.clear();
        }
        cv.notify_all();
        // Joined outside the lock, since Loop needs the mutex to finish; destroying a joinable
        // std::thread would terminate the process.
        if (thread.joinable()) thread.join();
    }
};

State& S() {
    static State s;
    return s;
}

void Loop() {
    State& s = S();
    std::unique_lock lock(s.mu);
    for (;;) {
        s.cv.wait(lock, [&] { return s.stop || !s.work.empty(); });
        if (s.work.empty()) return;  // stop once everything queued is delivered
        auto item = std::move(s.work.front());
        s.work.pop_front();
        // Set before the lock is released, so an empty queue is not taken for idle while the item
        // still runs.
        s.busy = true;
        // The mutex is not recursive: a callback that sends or injects would deadlock if it were
        // still held.
        lock.unlock();
        item();
        lock.lock();
        s.busy = false;
        s.cv.notify_all();
    }
}

bool Queue(std::function<void()> fn) {
    State& s = S();
    std::lock_guard lock(s.mu);
    if (!s.thread.joinable() || s.stop) return false;
    s.work.push_back(std::move(fn));
    s.cv.notify_all();
    return true;
}

// Loop delivers what is already queued before it ends, so callbacks can still arrive during a
// close. Call it without holding the mutex.
void StopThread() {
    State& s = S();
    std::thread t;
    {
        std::lock_guard lock(s.mu);
        if (!s.thread.joinable()) return;
        s.stop = true;
        s.cv.notify_all();
        // Moving the thread out lets the join run unlocked, and at once makes Queue and send2
        // refuse new work.
        t = std::move(s.thread);
    }
    // A thread cannot join itself, which is the case when a callback closes the connection.
    if (t.get_id() != std::this_thread::get_id()) t.join(); else t.detach();
    std::lock_guard lock(s.mu);
    // Left set, stop would make Queue refuse everything on the next connection.
    s.stop = false;
    s.work.clear();
    s.onTelegram = nullptr;
    s.onInfo = nullptr;
    s.onPassword = nullptr;
}

// Null becomes an empty string, and longer text is cut to the 255 characters that Put can return.
std::string Cut(const char* text) {
    std::string s = text != nullptr ? text : "";
    return s.substr(0, 255);
}

// Up to 255 characters and the terminator.
void Put(char* out, const std::string& text) {
    if (out == nullptr) return;
    const size_t n = std::min<size_t>(text.size(), 255);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

// ---- The client entries ----

SIMBUS_EXPORT int32_t N4HL3_open2() { return -1; }

SIMBUS_EXPORT int32_t N4HL3_open4(int32_t flags, const char* address, int32_t port,
                                  SimBusTelegramCallback onTelegram, SimBusInfoCallback onInfo,
                                  SimBusPasswordCallback onPassword, int32_t one,
                                  const char* hash, int32_t param) {
    (void)one;
    StopThread();
    State& s = S();
    std::lock_guard lock(s.mu);
    // Counted and recorded before the result is tested, so a refused open can be inspected too.
    ++s.opens;
    s.flags = flags;
    s.address = Cut(address);
    s.port = port;
    s.hash = Cut(hash);
    s.param = param;
    if (s.openResult != 0) return s.openResult;
    s.onTelegram = onTelegram;
    s.onInfo = onInfo;
    s.onPassword = onPassword;
    // The new thread waits for the mutex held here, so the connect report is queued ahead of
    // anything else.
    s.thread = std::thread(Loop);
    if (s.autoConnect)
        s.work.push_back([onInfo] { if (onInfo) onInfo(kConnected, 0); });
    s.cv.notify_all();
    return 0;
}

// Not a secure hash: the simulated server only needs something derived from the password.
SIMBUS_EXPORT void N4HL4_GetHashForClient(char* hashOut, const char* password) {
    uint32_t h = 2166136261u;
    for (const char c : Cut(password)) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "%08X", h);
    Put(hashOut, text);
}

SIMBUS_EXPORT void N4HL3_close2() {
    {
        std::lock_guard lock(S().mu);
        // Counts every call, even with nothing open. The lock ends before StopThread, which takes
        // it again.
        ++S().closes;
    }
    StopThread();
}

SIMBUS_EXPORT int32_t N4HL3_getDllVer() { return kVersion; }

SIMBUS_EXPORT int32_t N4HL3_send2(const uint8_t* telegram) {
    State& s = S();
    std::lock_guard lock(s.mu);
    // A null telegram or a closed connection is neither counted nor recorded; a prepared negative
    // result is both, but never confirmed.
    if (telegram == nullptr || !s.thread.joinable()) return -1;
    ++s.sends;
    // Copies the full telegram size whatever length byte 8 gives, so the caller's buffer must be
    // that large.
    std::memcpy(s.lastSend, telegram, sizeof s.lastSend);
    if (s.sendResult < 0) return s.sendResult;
    if (s.autoConfirm) {
        SimBusInfoCallback cb = s.onInfo;
        s.work.push_back([cb] { if (cb) cb(1, 0); });
        s.cv.notify_all();
    }
    return s.sendResult;
}

SIMBUS_EXPORT void n4h_paket_to_text(const uint8_t* telegram, char* out) {
    if (telegram == nullptr) return Put(out, "");
    char text[64];
    // Addresses are stored low byte first: bytes 4 to 8 holding 03 0A 01 11 02 print as
    // "1101->0A03 len 2".
    std::snprintf(text, sizeof text, "%04X->%04X len %u", telegram[6] | telegram[7] << 8,
                  telegram[4] | telegram[5] << 8, telegram[8]);
    Put(out, text);
}

SIMBUS_EXPORT void n4h_type8AsText(int32_t value, char* out) {
    Put(out, std::to_string(value));
}

// ---- Control entries ----

SIMBUS_EXPORT void sim_bus_reset() {
    StopThread();
    State& s = S();
    std::lock_guard lock(s.mu);
    s.openResult = 0;
    s.autoConnect = true;
    s.opens = s.closes = s.sends = 0;
    s.sendResult = 0;
    s.autoConfirm = false;
    std::memset(s.lastSend, 0, sizeof s.lastSend);
    s.address.clear();
    s.hash.clear();
    s.port = s.flags = s.param = 0;
}

// Takes effect at the next open4; a connection already open is left alone.
SIMBUS_EXPORT void sim_bus_set_open(int32_t result, int32_t autoConnect) {
    std::lock_guard lock(S().mu);
    S().openResult = result;
    S().autoConnect = autoConnect != 0;
}

SIMBUS_EXPORT int32_t sim_bus_inject_telegram(uint16_t source, uint16_t destination,
                                              const uint8_t* data, int32_t length) {
    uint8_t t[kSimBusTelegramSize] = {};
    t[4] = static_cast<uint8_t>(destination);
    t[5] = static_cast<uint8_t>(destination >> 8);
    t[6] = static_cast<uint8_t>(source);
    t[7] = static_cast<uint8_t>(source >> 8);
    t[8] = static_cast<uint8_t>(length);
    // Copies at most 69 bytes, though byte 8 keeps the length given: 100 is announced as 100 with
    // 69 bytes behind it.
    std::memcpy(t + 9, data, static_cast<size_t>(std::clamp(length, 0, 69)));
    // The closure needs its own copy, because t is gone by the time the thread delivers it.
    std::string copy(reinterpret_cast<const char*>(t), sizeof t);
    return Queue([copy] {
        SimBusTelegramCallback cb;
        {
            std::lock_guard lock(S().mu);
            // Looked up at delivery under the lock, then called without it.
            cb = S().onTelegram;
        }
        if (cb) cb(reinterpret_cast<const uint8_t*>(copy.data()));
    }) ? 1 : 0;
}

SIMBUS_EXPORT int32_t sim_bus_inject_info(int32_t code, int32_t value) {
    return Queue([code, value] {
        SimBusInfoCallback cb;
        {
            std::lock_guard lock(S().mu);
            cb = S().onInfo;
        }
        if (cb) cb(code, value);
    }) ? 1 : 0;
}

// Must not be called from a callback: busy stays true until that callback returns, so the wait
// would never end.
SIMBUS_EXPORT void sim_bus_wait_idle() {
    State& s = S();
    std::unique_lock lock(s.mu);
    s.cv.wait(lock, [&] { return s.work.empty() && !s.busy; });
}

// Runs the password callback on the callback thread and waits for its result. 0 also means that no
// connection is open or no callback was given.
SIMBUS_EXPORT int32_t sim_bus_check_password(const char* text) {
    auto answer = std::make_shared<std::pair<bool, int32_t>>(false, 0);
    const std::string copy = Cut(text);
    if (!Queue([answer, copy] {
            SimBusPasswordCallback cb;
            {
                std::lock_guard lock(S().mu);
                cb = S().onPassword;
            }
            const int32_t r = cb ? cb(copy.c_str()) : 0;
            std::lock_guard lock(S().mu);
            *answer = {true, r};
        }))
        return 0;
    sim_bus_wait_idle();
    std::lock_guard lock(S().mu);
    return answer->second;
}

SIMBUS_EXPORT int32_t sim_bus_count(const char* what) {
    std::lock_guard lock(S().mu);
    const std::string w = what != nullptr ? what : "";
    return w == "open" ? S().opens : w == "close" ? S().closes : w == "send" ? S().sends : -1;
}

// Reports the latest open4 arguments, refused opens included. The result is the number of opens,
// so 0 means none since the last reset.
SIMBUS_EXPORT int32_t sim_bus_last_open(char* address, int32_t* port, char* hash, int32_t* flags,
                                        int32_t* param) {
    std::lock_guard lock(S().mu);
    Put(address, S().address);
    Put(hash, S().hash);
    if (port) *port = S().port;
    if (flags) *flags = S().flags;
    if (param) *param = S().param;
    return S().opens;
}

SIMBUS_EXPORT void sim_bus_set_send(int32_t result, int32_t autoConfirm) {
    std::lock_guard lock(S().mu);
    S().sendResult = result;
    S().autoConfirm = autoConfirm != 0;
}

// The record outlasts a close and is zeroed by sim_bus_reset; out must hold a full telegram.
SIMBUS_EXPORT int32_t sim_bus_last_send(uint8_t* out) {
    std::lock_guard lock(S().mu);
    if (out != nullptr) std::memcpy(out, S().lastSend, sizeof S().lastSend);
    return S().sends;
}
