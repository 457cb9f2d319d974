#pragma once
// The home-automation bus binding: the bus client library "n4h2.dll" bound by name, the
// connection to the bus server, the three callbacks the library calls on its own thread, and
// the bus that the lines borrow one at a time.
//
// Threads: the callbacks run on the library's thread. They decide under BusLock who gets what
// and queue it; the engine thread carries it out (Deliver, after a "TAVRIXMSG" of kind
// kBusDeliveryKind): it writes the reply variables, clears the line's ThreadActive and hands the
// event to the line, and it runs the routing starts. A line that leaves the bus (its call
// ended, its bus element stopped) takes its queued deliveries with it, so nothing reaches a
// line that no longer waits. Everything else here belongs to the engine thread.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "txElementService.h"
#include "txServelServices.h"

namespace tavrix::platform {
class SharedLibrary;
}
namespace tavrix::runtime {
class tVar;
}

namespace tavrix::service {

class TTavrixService;
class tElementLine;

// The engine's port of the bus server, whatever "n4h\tcpport" says.
inline constexpr int32_t kBusServerPort = 3478;
// An open result with this bit came from the library; without it the library did not load.
inline constexpr uint32_t kBusResultBit = 0x20000000;

// One telegram as the library hands it over (78 bytes).
struct tBusTelegram {
    static constexpr size_t kSize = 78;
    static constexpr size_t kDataSize = kit::tElementBus::kTelegramDataSize;
    static constexpr uint16_t kBroadcast = 0x7FFF;
    uint16_t Destination = 0;
    uint16_t Source = 0;
    uint8_t Length = 0;
    std::array<uint8_t, kDataSize> Data{};

    // Nothing when bytes are not exactly one record.
    static std::optional<tBusTelegram> Read(std::string_view bytes);
    // The data bytes as upper-case hexadecimal, at most the data field's 69 bytes.
    std::string HexText() const;
    size_t DataLength() const { return Length < kDataSize ? Length : kDataSize; }
};

// The entries of the bus library (C calling convention, texts NUL-terminated, at most 255
// characters; text results into a caller's buffer of 256).
extern "C" {
using BusTelegramCb = void (*)(const uint8_t* telegram);
using BusInfoCb = void (*)(int32_t code, int32_t value);
using BusPasswordCb = int32_t (*)(const char* text);
using N4HL3_open2_t = int32_t (*)();
using N4HL3_open4_t = int32_t (*)(int32_t flags, const char* address, int32_t port,
                                  BusTelegramCb, BusInfoCb, BusPasswordCb, int32_t one,
                                  const char* hash, int32_t param);
using N4HL4_GetHashForClient_t = void (*)(char* hashOut, const char* password);
using N4HL3_close2_t = void (*)();
using N4HL3_getDllVer_t = int32_t (*)();
using N4HL3_send2_t = int32_t (*)(const uint8_t* telegram);
using n4h_paket_to_text_t = void (*)(const uint8_t* telegram, char* textOut);
using n4h_type8AsText_t = void (*)(int32_t value, char* textOut);
}

struct tHomeBusEntries {
    N4HL3_open2_t open2 = nullptr;
    N4HL3_open4_t open4 = nullptr;
    N4HL4_GetHashForClient_t getHash = nullptr;
    N4HL3_close2_t close2 = nullptr;
    N4HL3_getDllVer_t getDllVer = nullptr;
    N4HL3_send2_t send2 = nullptr;
    n4h_paket_to_text_t paketToText = nullptr;
    n4h_type8AsText_t type8AsText = nullptr;
};

// The library's version: its decimal number, "---" without the entry, "???" when it does not
// load (loaded and freed for the call when the binding has not loaded it).
std::string GetBusDllVersion();

class tHomeBusBinding : public tHomeBus, public kit::tElementBus {
public:
    explicit tHomeBusBinding(TTavrixService& engine);
    ~tHomeBusBinding() override;

    // ---- The engine's side (engine thread) ----
    std::string DllVersion() override { return GetBusDllVersion(); }
    bool Open(bool reports) override;  // OpenHomeBus
    void Close() override;             // the connection only, after it was lost
    void Unload() override;            // CloseBus
    void CycleTick() override;
    void RebuildRouting() override;
    // The line gives up the bus or its place in the queue (also when its bus element fails,
    // times out or is stopped); a holder hands the bus to the next waiting line.
    void Leave(tElementLine& line) override;
    // A line handed the bus by evBusFree that did not use it passes it on at once.
    void Deliver() override;

    // Loads the library (kept loaded), binds its entries and opens the connection: the open
    // result with kBusResultBit, or the load error without it.
    int32_t OpenBus(const std::string& address, int32_t port, const std::string& password,
                    int32_t param);
    void CloseBus();
    // Gives the bus on: event to the holder, then the first queued line gets it.
    void ReleaseBus(uint16_t event);

    // ---- What the bus element uses (engine thread) ----
    // True when the line now holds the bus (BusState 2); else it waits in the queue for
    // evBusFree (or already waits there).
    bool TakeOrQueue(tElementLine& line) override;
    // The holder waits for a reply: BusState 3, 4 or 5, from source, into these variables.
    void Expect(int32_t state, int32_t source, runtime::tVar* target, runtime::tVar* byte1,
                runtime::tVar* byte2) override;
    // Sends one 78-byte telegram; negative on failure (-1 without a connection or entry).
    // Sending (like taking the bus in TakeOrQueue) claims a bus that was handed over.
    int32_t Send(const uint8_t* telegram) override;
    const tHomeBusEntries& Entries() const { return entries_; }

    // ---- State, for readers on any thread ----
    int32_t BusState() const override;
    int32_t ReconnectCountdown() const;
    tElementLine* CurrentLine() const;
    std::vector<tElementLine*> WaitQueue() const;
    // The password callback's comparison text ("n4h\peerpass" in the secrets store).
    std::string BusPeerPassword() const;

    // ---- The library's callbacks (library thread) ----
    void OnTelegram(const tBusTelegram& t);
    void OnInfo(int32_t code, int32_t value);
    int32_t OnPassword(std::string_view text);

private:
    struct tDelivery {
        tElementLine* Line = nullptr;
        uint16_t Event = 0;
        bool Store = false;      // a reply to write before the event
        bool IntTarget = true;   // an integer target takes Value
        int64_t Value = 0;
        std::string Hex;
        std::optional<uint8_t> Byte1, Byte2;
        runtime::tVar* Target = nullptr;
        runtime::tVar* Var1 = nullptr;
        runtime::tVar* Var2 = nullptr;
        uint64_t HandOver = 0;  // evBusFree: the hand-over it announces
    };
    struct tRouting {
        uint16_t Source = 0, Destination = 0;
        std::string Hex;
    };

    static tDelivery EventFor(tElementLine* line, uint16_t event);
    // Under BusLock.
    void HandOnLocked();
    void QueueLocked(tDelivery d);
    bool ReleaseLocked(uint16_t event, tDelivery reply);
    void ClearExpectationLocked();
    void PostDeliveries();
    bool Unclaimed(tElementLine& line, uint64_t handOver) const;
    void Route(const tRouting& r);
    void Report(int index, const std::string& suffix);

    TTavrixService& engine_;
    std::unique_ptr<platform::SharedLibrary> library_;
    tHomeBusEntries entries_;

    mutable std::mutex BusLock;
    int32_t busState_ = 0;
    int32_t reconnectCountdown_ = 0;
    int32_t expectedSource_ = 0;
    uint16_t objectAddress_ = 0;
    tElementLine* currentLine_ = nullptr;
    runtime::tVar* targetVar_ = nullptr;
    runtime::tVar* byteVar1_ = nullptr;
    runtime::tVar* byteVar2_ = nullptr;
    std::deque<tElementLine*> waitQueue_;
    // Whether the holder has used the bus since it was handed over (a line that gets evBusFree
    // while nothing of it waits must pass the bus on).
    bool claimed_ = true;
    uint64_t handOver_ = 0;
    std::deque<tDelivery> deliveries_;
    std::deque<tRouting> routings_;
    bool deliveryPosted_ = false;
    std::string peerPassword_;
};

// The binding on this engine, as the engine's options make it (MakeBus).
std::unique_ptr<tHomeBus> MakeHomeBusBinding(TTavrixService& engine);

}  // namespace tavrix::service
