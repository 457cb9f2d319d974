// The bus binding's engine side: loading the library, opening and closing the connection,
// the routing table, the reconnect cycle, and the bus element's requests.
#include "txHomeBus.h"

#include <atomic>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "RunningLog.h"
#include "tavrix/platform/Record.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txLine.h"
#include "txRecDef.h"
#include "txServel.h"
#include "txServelProcess.h"
#include "txServiceConfig.h"

namespace tavrix::service {

namespace {

// Connects the engine to the home-automation bus through a library loaded at run time. Open
// rebuilds the routing table, sets the starting state and calls OpenBus, which loads the library
// once, binds its entries and connects. The library then answers through free functions that find
// the binding in gBinding. CycleTick must be called regularly: it closes a lost connection and
// counts down to the next attempt. Lines borrow the bus through TakeOrQueue, Expect and Send; the
// fields shared with the library's thread are guarded by BusLock, which is not held while the
// library is being called.
constexpr const char* kBusLibrary = "n4h2.dll";
constexpr int32_t kOpenFlags = 0x4000;
constexpr int32_t kOpenParam = 10;
constexpr int32_t kReconnectSeconds = 10;
constexpr const char* kPeerPasswordKey = "SOFTWARE\\Morvane\\TavrixServer\\n4h\\peerpass";

// The binding the library's callbacks reach (they carry no user value).
std::atomic<tHomeBusBinding*> gBinding{nullptr};

extern "C" void TelegramThunk(const uint8_t* telegram) {
    tHomeBusBinding* b = gBinding.load();
    if (b == nullptr || telegram == nullptr) return;
    // The library passes no length, so the pointer must cover a full record of kSize bytes.
    const std::string_view bytes(reinterpret_cast<const char*>(telegram), tBusTelegram::kSize);
    if (const auto t = tBusTelegram::Read(bytes)) b->OnTelegram(*t);
}
extern "C" void InfoThunk(int32_t code, int32_t value) {
    if (tHomeBusBinding* b = gBinding.load()) b->OnInfo(code, value);
}
extern "C" int32_t PasswordThunk(const char* text) {
    tHomeBusBinding* b = gBinding.load();
    const std::string_view s = text != nullptr ? std::string_view(text) : std::string_view();
    return b != nullptr ? b->OnPassword(s.substr(0, 255)) : -700;
}

std::unique_ptr<platform::SharedLibrary> LoadLibrary(platform::Status& status) {
    return platform::SharedLibrary::openDll(kBusLibrary, platform::Registry::instance(), &status);
}

tHomeBusEntries Bind(const platform::SharedLibrary& lib) {
    tHomeBusEntries e;
    // Entries are looked up by name into pointers that start as null; OpenBus, CloseBus and Send
    // test the ones they need before calling them.
    lib.bind({{"N4HL3_open2", reinterpret_cast<void**>(&e.open2)},
              {"N4HL3_open4", reinterpret_cast<void**>(&e.open4)},
              {"N4HL4_GetHashForClient", reinterpret_cast<void**>(&e.getHash)},
              {"N4HL3_close2", reinterpret_cast<void**>(&e.close2)},
              {"N4HL3_getDllVer", reinterpret_cast<void**>(&e.getDllVer)},
              {"N4HL3_send2", reinterpret_cast<void**>(&e.send2)},
              {"n4h_paket_to_text", reinterpret_cast<void**>(&e.paketToText)},
              {"n4h_type8AsText", reinterpret_cast<void**>(&e.type8AsText)}});
    return e;
}

// "*" any address (-1); otherwise the decimal value, 0 when it is none.
int32_t RouteAddress(const std::string& text) {
    if (text == "*") return -1;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The number must have at least one digit and reach the end of the text: "12" gives 12, "12x"
    // gives 0.
    return end != text.c_str() && *end == '\0' ? static_cast<int32_t>(v) : 0;
}

std::string Cut255(const std::string& s) { return s.substr(0, 255); }

}  // namespace

// ---- Telegram ----------------------------------------------------------------------------

std::optional<tBusTelegram> tBusTelegram::Read(std::string_view bytes) {
    // The fields are read in record order and fill the 78 bytes exactly: 4 reserved, 2
    // destination, 2 source, 1 length and 69 data. Errors collect in the reader and are checked
    // once, after the last field.
    auto r = platform::RecordReader::exact(bytes, kSize, "bus telegram");
    tBusTelegram t;
    r.skip(4, "reserved");
    t.Destination = r.u16("Destination");
    t.Source = r.u16("Source");
    t.Length = r.u8("Length");
    const std::string data = r.bytes(kDataSize, "Data");
    if (!r.ok()) return std::nullopt;
    std::copy(data.begin(), data.end(), t.Data.begin());
    return t;
}

std::string tBusTelegram::HexText() const {
    std::string s;
    // DataLength caps the telegram's own length byte, so a length of 200 still reads only 69
    // bytes. Two bytes 0x0A and 0xFF give "0AFF".
    for (size_t i = 0; i < DataLength(); ++i) s += fmt::format("{:02X}", Data[i]);
    return s;
}

// ---- Library ------------------------------------------------------------------------------

std::string GetBusDllVersion() {
    platform::Status status;
    // This is a handle of its own, released on return, so asking for the version leaves the
    // binding's library_ and entries_ as they are.
    const auto lib = LoadLibrary(status);
    if (!lib) return "???";
    const auto ver = lib->function<N4HL3_getDllVer_t>("N4HL3_getDllVer");
    return ver ? std::to_string(ver()) : "---";
}

tHomeBusBinding::tHomeBusBinding(TTavrixService& engine) : engine_(engine) {}

std::unique_ptr<tHomeBus> MakeHomeBusBinding(TTavrixService& engine) {
    return std::make_unique<tHomeBusBinding>(engine);
}

tHomeBusBinding::~tHomeBusBinding() { CloseBus(); }

int32_t tHomeBusBinding::OpenBus(const std::string& address, int32_t port,
                                 const std::string& password, int32_t param) {
    // A reconnect comes through here again and reuses the library that is already loaded and
    // bound.
    if (!library_) {
        platform::Status status;
        library_ = LoadLibrary(status);
        if (!library_) {
            runtime::RunningLog("n4h: " + status.message());
            return platform::kLibraryLoadError;
        }
        entries_ = Bind(*library_);
    }
    {
        // OnPassword compares against this text on the library's thread, so it is replaced under
        // the lock, and before open4 can cause a password callback.
        std::lock_guard lock(BusLock);
        peerPassword_ = platform::Registry::instance()
                            .getString(platform::RegRoot::Secrets, kPeerPasswordKey, "")
                            .value_or("");
    }
    char hash[256] = {};
    if (entries_.getHash) entries_.getHash(hash, Cut255(password).c_str());
    // Must be set before open4: a callback that arrives while the connection is still opening
    // would otherwise find no binding and be dropped.
    gBinding.store(this);
    // A library without the entry cannot connect: the same failure the library would report.
    const int32_t result = entries_.open4
        ? entries_.open4(kOpenFlags, Cut255(address).c_str(), port, TelegramThunk, InfoThunk,
                         PasswordThunk, 1, hash, param)
        : -1;
    // A library result of 0 becomes 0x20000000; -1 has every bit set already and stays -1.
    return static_cast<int32_t>(static_cast<uint32_t>(result) | kBusResultBit);
}

// The order matters. The connection is closed first, then callbacks lose their target, and the
// entries are cleared before the library they point into is released. The exchange clears gBinding
// only if it still names this binding, so another one that has registered since stays reachable.
void tHomeBusBinding::CloseBus() {
    if (library_ && entries_.close2) entries_.close2();
    tHomeBusBinding* self = this;
    gBinding.compare_exchange_strong(self, nullptr);
    entries_ = {};
    library_.reset();
}

void tHomeBusBinding::Report(int index, const std::string& suffix) {
    engine_.SystemMessage(engine_.Text(index) + suffix);
}

// ---- Engine side --------------------------------------------------------------------------

void tHomeBusBinding::RebuildRouting() {
    // The library thread never reads the table: routing runs on the engine thread too.
    runtime::tN4HProjects& table = ServiceProcess().N4HProjects;
    // The table is refilled from nothing, so numbers that were removed or switched off leave no
    // old routes behind.
    table.FreeAll();
    for (int n = 0; n < engine_.Numbers.Count(); ++n) {
        const ProjektEinstellRec& s = engine_.Numbers[n].Settings;
        if (s.active != 2) continue;
        // The index n goes in with the addresses because Route uses the table's answer as the
        // number to start.
        table.Add(RouteAddress(s.n4hobjsrc), RouteAddress(s.n4hobjdest), s.n4hbroadcast, n);
    }
}

// Opens the connection for the first time (reports true) or again from CycleTick (reports false).
// True means only that the library accepted the request; the bus becomes usable when OnInfo
// receives the connected code.
bool tHomeBusBinding::Open(bool reports) {
    RebuildRouting();
    const N4H& cfg = ServiceConfig().Bus;
    {
        std::lock_guard lock(BusLock);
        // Set before OpenBus, because OnInfo may already run during it. State 0 lets a failure
        // there be reported as well, while 5 keeps repeated attempts quiet; the connected code is
        // accepted in both.
        busState_ = reports ? 0 : 5;
        objectAddress_ = cfg.objectaddress;
    }
    const int32_t result = OpenBus(cfg.tcpaddress, kBusServerPort, cfg.clientpass, kOpenParam);
    const uint32_t r = static_cast<uint32_t>(result);
    // Only a library result of 0 passes. With -1, bits remain after the mask, and the set library
    // bit selects text 881 instead of the load failure's 1053.
    if ((r & ~kBusResultBit) == 0) return true;
    if (reports)
        Report((r & kBusResultBit) != 0 ? 881 : 1053, std::to_string(result));
    std::lock_guard lock(BusLock);
    reconnectCountdown_ = kReconnectSeconds;
    busState_ = 5;
    return false;
}

// library_ and entries_ stay in place, so the next OpenBus can connect without loading again.
void tHomeBusBinding::Close() {
    if (library_ && entries_.close2) entries_.close2();
}

void tHomeBusBinding::Unload() {
    // Done before taking BusLock, since a callback may be waiting for that lock while the library
    // closes. Clearing afterwards also removes what callbacks queued up to that moment.
    CloseBus();
    std::lock_guard lock(BusLock);
    deliveries_.clear();
    routings_.clear();
    waitQueue_.clear();
    currentLine_ = nullptr;
    ClearExpectationLocked();
}

void tHomeBusBinding::CycleTick() {
    int32_t state;
    bool reopen = false;
    {
        std::lock_guard lock(BusLock);
        state = busState_;
        // A countdown of 10 reaches 0 on the tenth tick, and only that tick reopens. At 0 it rests
        // until a failure sets it again. State 6 does not count, so after a lost connection the
        // first tick closes and the tenth after it reopens.
        if (state == 5 && reconnectCountdown_ > 0) reopen = --reconnectCountdown_ == 0;
    }
    if (state == 6) {
        // The library's thread may be waiting for BusLock: close without it.
        Close();
        std::lock_guard lock(BusLock);
        busState_ = 5;
    } else if (reopen) {
        Open(false);
    }
}

bool tHomeBusBinding::TakeOrQueue(tElementLine& line) {
    std::lock_guard lock(BusLock);
    // A line that was handed the bus is already the holder when it handles evBusFree; calling here
    // again is how it claims the bus.
    if (currentLine_ == &line) {
        claimed_ = true;
        return true;
    }
    if (busState_ == 1) {
        currentLine_ = &line;
        busState_ = 2;
        claimed_ = true;
        return true;
    }
    // A line stands in the queue at most once, so repeated requests keep its first place and do
    // not earn it a second turn.
    if (std::find(waitQueue_.begin(), waitQueue_.end(), &line) == waitQueue_.end())
        waitQueue_.push_back(&line);
    return false;
}

void tHomeBusBinding::Expect(int32_t state, int32_t source, runtime::tVar* target,
                             runtime::tVar* byte1, runtime::tVar* byte2) {
    // All five values change together, because OnTelegram reads them on the library's thread and
    // must not pair a new state with an old source or variable. The variables must outlive the
    // wait, as Deliver writes to them later.
    std::lock_guard lock(BusLock);
    busState_ = state;
    expectedSource_ = source;
    targetVar_ = target;
    byteVar1_ = byte1;
    byteVar2_ = byte2;
}

int32_t tHomeBusBinding::Send(const uint8_t* telegram) {
    {
        std::lock_guard lock(BusLock);
        // The claim has its own short lock, so send2 runs without BusLock and a callback can take
        // it meanwhile. The claim stands even if sending fails.
        claimed_ = true;
    }
    if (!library_ || !entries_.send2 || telegram == nullptr) return -1;
    return entries_.send2(telegram);
}

int32_t tHomeBusBinding::BusState() const {
    std::lock_guard lock(BusLock);
    return busState_;
}
int32_t tHomeBusBinding::ReconnectCountdown() const {
    std::lock_guard lock(BusLock);
    return reconnectCountdown_;
}
tElementLine* tHomeBusBinding::CurrentLine() const {
    std::lock_guard lock(BusLock);
    return currentLine_;
}
std::vector<tElementLine*> tHomeBusBinding::WaitQueue() const {
    std::lock_guard lock(BusLock);
    // A copy, first in line at the front; it may be out of date as soon as the lock is released.
    return {waitQueue_.begin(), waitQueue_.end()};
}
std::string tHomeBusBinding::BusPeerPassword() const {
    std::lock_guard lock(BusLock);
    return peerPassword_;
}

}  // namespace tavrix::service
