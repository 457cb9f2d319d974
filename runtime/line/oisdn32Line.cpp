// tOISDN: registration, request methods, accessors and the digit buffers.
#include <algorithm>
#include <cstring>
#include <mutex>

#include "oisdn32.h"
#include "tavrix/platform/BlockingExceptions.h"

namespace tavrix::runtime {

namespace {

constexpr size_t kNameSize = 256;     // one file name of a list, NUL included
// With 256 bytes per name, the largest block is 32768 bytes.
constexpr int32_t kMaxListNames = 128;
constexpr size_t kUserUserMax = 128;
// Longest pause in milliseconds between two digits of one sequence; AddDTMF() starts afresh after
// a longer one.
constexpr uint32_t kDigitGapMs = 1000;
constexpr uint32_t kWaveNotify = 2;
// The top bit of the 32-bit flag word, hence the unsigned type.
constexpr uint32_t kHeldConnection = 0x80000000u;
constexpr int32_t kServiceFax = 3;
constexpr int32_t kServicePaging = 5;

// File names as the library takes them: 256 bytes per name, each NUL-terminated. A name that
// does not fit is refused rather than cut to another file's name.
bool NameBlock(const std::vector<std::string>& files, int32_t count, std::vector<char>& block) {
    // A negative count is refused before it is cast to size_t, where it would turn into a huge
    // number. A count below the list's length is allowed and takes the first names.
    if (count < 0 || count > static_cast<int32_t>(files.size())) return false;
    // Room for at least one name, so that a count of 0 still gives a valid pointer to an empty
    // string. The zero fill supplies every terminator: with 3 names the block has 768 bytes and
    // the last name starts at 512.
    block.assign(std::max<size_t>(1, static_cast<size_t>(count)) * kNameSize, '\0');
    for (int32_t i = 0; i < count; ++i) {
        const std::string& name = files[static_cast<size_t>(i)];
        // 255 bytes still fit, 256 do not, as the last byte belongs to the NUL. The block may be
        // half filled on this return, so callers must not send it.
        if (name.size() >= kNameSize) return false;
        std::memcpy(block.data() + static_cast<size_t>(i) * kNameSize, name.data(), name.size());
    }
    return true;
}

// Expects a zeroed field and cuts longer text, so a field of 32 bytes holds at most 31 and stays
// terminated. The size must be at least 1, since size - 1 is unsigned and would wrap.
void PutText(uint8_t* at, size_t size, const std::string& text) {
    std::memcpy(at, text.data(), std::min(text.size(), size - 1));  // the rest stays 0
}

// Written byte by byte, so neither host byte order nor alignment matters: 0x1234 is stored as 34
// 12.
void PutLe16(uint8_t* at, uint16_t v) {
    at[0] = static_cast<uint8_t>(v);
    at[1] = static_cast<uint8_t>(v >> 8);
}

void PutLe32(uint8_t* at, int32_t value) {
    // Unsigned, so that shifting a negative value gives its plain bit pattern: -2 is stored as FE
    // FF FF FF.
    const auto v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Layout: station ID in bytes 0 to 31, head line in 32 to 159, resolution at 160 and maximum bit
// rate at 162. Both texts are cut to their fields without an error, unlike file names in
// NameBlock().
tFaxInfo FaxBlock(const std::string& stationId, const std::string& headLine, uint16_t resolution,
                  uint16_t maxBitRate) {
    tFaxInfo b{};
    PutText(&b[0], 32, stationId);
    PutText(&b[32], 128, headLine);
    PutLe16(&b[160], resolution);
    PutLe16(&b[162], maxBitRate);
    return b;
}

// Three 32-bit values at offsets 0, 4 and 8, then the text up to the end of the block, cut if it
// is too long.
std::array<uint8_t, kPagingBlockSize> PagingBlock(int32_t p1, int32_t p2, int32_t p3,
                                                  const std::string& text) {
    std::array<uint8_t, kPagingBlockSize> b{};
    PutLe32(&b[0], p1);
    PutLe32(&b[4], p2);
    PutLe32(&b[8], p3);
    // Zero-terminated like the fax block's texts: the library reads the password up to the zero.
    PutText(&b[12], kPagingBlockSize - 12, text);
    return b;
}

// Counts bytes, not characters, so a multi-byte character can be split at the limit. Shorter text
// passes unchanged.
std::string CutUserUser(const std::string& text) { return text.substr(0, kUserUserMax); }

}  // namespace

tOISDN::tOISDN(const platform::Clock& clock) : clock_(clock) {}

// Destroy() acts once, so an explicit call before destruction does not release the handle twice.
tOISDN::~tOISDN() { Destroy(); }

int32_t tOISDN::Create(MessageTarget& window, int32_t controller, const std::string& KindName,
                       const std::string& AppName, int32_t MaxBDataLen, int32_t MaxBDataBlocks,
                       int32_t Reserved) {
    // Also marks the line as created: Destroy() does nothing while Window is null.
    Window = &window;
    Controller = controller;
    int32_t handle = 0;
    // The object's address is the registration's user value, which the library hands back to the
    // callbacks. The object therefore has to stay at this address until it is released.
    Keep(ZELO32_REGISTER(&handle, controller, KindName.c_str(), AppName.c_str(), MaxBDataLen,
                         MaxBDataBlocks, Reserved, reinterpret_cast<uintptr_t>(this)));
    if (LastResult != 0) {
        Handle = -1;
        return LastResult;
    }
    // Set before the registrations below, which all pass it on.
    Handle = handle;
    // The results of these registrations are not kept, so LastResult is still that of
    // ZELO32_REGISTER when it is returned. The connect callback is left to Listen() and the speech
    // callback to AsrStart().
    ZELO32_ON_DISCONNECT(Handle, &OnDisconnectProc);
    ZELO32_ON_ACTIVE(Handle, &OnActiveProc);
    ZELO32_ON_COMPLETE(Handle, &OnCompleteProc);
    ZELO32_ON_PROGRESS(Handle, &OnProgressProc);
    ZELO32_ON_REDIR(Handle, &OnRedirProc);
    ZELO32_ON_NAME(Handle, &OnNameProc);
    ZELO32_ON_KEYPAD(Handle, &OnKeypadProc);
    ZELO32_ON_USERUSER(Handle, &OnUserUserProc);
    ZELO32_ON_DISPLAY(Handle, &OnDisplayProc);
    ZELO32_ON_CHANID(Handle, &OnChanIdProc);
    ZELO32_ON_HOLD(Handle, &OnHoldProc);
    return LastResult;
}

void tOISDN::Destroy() {
    if (destroyed_ || Window == nullptr) return;  // never created, or already released
    // Set before the release, so a call that comes back in here during it returns at the check
    // above. Create() does not clear it, so one object serves one registration.
    destroyed_ = true;
    Keep(ZELO32_RELEASE(Handle));
}

// DeliverEvent() passes event codes here; this version ignores them.
void tOISDN::HandleEvent(uint16_t) {}
bool tOISDN::EventArrived(uint16_t) { return false; }
void tOISDN::TimerTick(bool) {}

// ---- Requests ------------------------------------------------------------------------------

int32_t tOISDN::Listen(int32_t Mask) {
    return Keep(ZELO32_ON_CONNECT2(Handle, &OnConnect2Proc, static_cast<uint32_t>(Mask)));
}

int32_t tOISDN::SendWaveList(int32_t& Count, const std::vector<std::string>& Files, int32_t Flags,
                             int32_t& Position) {
    std::vector<char> block;
    // A count of 0 passes, unlike in SendFaxOf(). A refused list is recorded in LastResult without
    // calling the library.
    if (Count > kMaxListNames || !NameBlock(Files, Count, block)) return Keep(ZELO32_ERR_ARGUMENT);
    return Keep(ZELO32_SENDWAVE2(Handle, &Count, block.data(), static_cast<uint32_t>(Flags),
                                 &Position));
}

int32_t tOISDN::SendWave(const std::string& FileName, int32_t Flags, int32_t& Position) {
    // The library gets a pointer to the count, so a local takes whatever it writes there; the
    // caller sees only Position.
    int32_t count = 1;
    return SendWaveList(count, {FileName}, Flags, Position);
}

// Uses the export of SendWaveList() with no names. Notify and Held together give the flags
// 0x80000002.
int32_t tOISDN::StopWave(bool Notify, bool Held, int32_t& Count, int32_t& Position) {
    Count = 0;
    Position = 0;
    const uint32_t flags = (Notify ? kWaveNotify : 0u) | (Held ? kHeldConnection : 0u);
    return Keep(ZELO32_SENDWAVE2(Handle, &Count, "", flags, &Position));
}

int32_t tOISDN::RecordWave(const std::string& FileName, int32_t MaxSeconds,
                           int32_t SilenceSeconds, int32_t Flags, int32_t PrecutMs,
                           const std::string& Comment) {
    return Keep(RecordWaveOf(Handle, FileName, MaxSeconds, SilenceSeconds, Flags, PrecutMs, Comment));
}

// The parameter hides the member of the same name, so this works on the handle it is given and
// leaves LastResult alone; RecordWave() adds that step.
int32_t tOISDN::RecordWaveOf(int32_t Handle, const std::string& FileName, int32_t MaxSeconds,
                             int32_t SilenceSeconds, int32_t Flags, int32_t PrecutMs,
                             const std::string& Comment) {
    return ZELO32_RECWAVE2(Handle, FileName.c_str(), MaxSeconds, SilenceSeconds, 0,
                           static_cast<uint32_t>(Flags), Comment.c_str(), PrecutMs);
}

int32_t tOISDN::StopRecord(int32_t CutMs) {
    // Same export as for recording, but with a null file name, and CutMs goes where RecordWaveOf()
    // passes MaxSeconds.
    return Keep(ZELO32_RECWAVE2(Handle, nullptr, CutMs, 0, 0, 0, "", 0));
}

int32_t tOISDN::RenewActiveCallback() { return Keep(ZELO32_ON_ACTIVE(Handle, &OnActiveProc)); }

int32_t tOISDN::Disconnect(int32_t Flags) {
    return Keep(ZELO32_DISCONNECT(Handle, 0, static_cast<uint32_t>(Flags)));
}

// Common end of the three connect methods. CallPlaced() runs only for result 0, and the value
// passed in is returned, so nothing that runs in between can change what the caller sees.
int32_t tOISDN::Placed(int32_t result) {
    Keep(result);
    if (result == 0) CallPlaced();
    return result;
}

int32_t tOISDN::Connect(const std::string& Called, int32_t Service, const std::string& Calling,
                        const std::string& UserUser, const std::string& CallingSub,
                        const std::string& CalledSub, const std::string& RedirNumber,
                        int32_t RedirMode, int32_t LineSelect, int32_t Flags) {
    const std::string uu = CutUserUser(UserUser);
    // The last argument is the service block. It is null here, while fax and paging calls pass one
    // and put 0 in the place of LineSelect.
    return Placed(ZELO32_CONNECT3(Handle, Service, 0, Called.c_str(), CalledSub.c_str(),
                                Calling.c_str(), CallingSub.c_str(), uu.c_str(),
                                RedirNumber.c_str(), static_cast<uint32_t>(RedirMode),
                                static_cast<uint32_t>(LineSelect), static_cast<uint32_t>(Flags),
                                nullptr));
}

int32_t tOISDN::ConnectFax(const std::string& Called, const std::string& Calling,
                           uint16_t Resolution, const std::string& HeadLine,
                           const std::string& StationID, uint16_t MaxBitRate, bool BMode4,
                           const std::string& UserUser, const std::string& CallingSub,
                           const std::string& CalledSub, const std::string& RedirNumber,
                           int32_t RedirMode, int32_t Flags) {
    // The block lives on the stack, so its pointer is valid only until this method returns.
    tFaxInfo block = FaxBlock(StationID, HeadLine, Resolution, MaxBitRate);
    const std::string uu = CutUserUser(UserUser);
    return Placed(ZELO32_CONNECT3(Handle, kServiceFax, BMode4 ? 4 : 2, Called.c_str(),
                                CalledSub.c_str(), Calling.c_str(), CallingSub.c_str(), uu.c_str(),
                                RedirNumber.c_str(), static_cast<uint32_t>(RedirMode), 0,
                                static_cast<uint32_t>(Flags), block.data()));
}

int32_t tOISDN::ConnectPaging(const std::string& Called, const std::string& Calling,
                              int32_t Param1, int32_t Param2, int32_t Param3, int32_t BMode,
                              const std::string& Text, const std::string& UserUser,
                              const std::string& CallingSub, const std::string& CalledSub,
                              const std::string& RedirNumber, int32_t RedirMode, int32_t Flags) {
    auto block = PagingBlock(Param1, Param2, Param3, Text);
    const std::string uu = CutUserUser(UserUser);
    return Placed(ZELO32_CONNECT3(Handle, kServicePaging, BMode, Called.c_str(), CalledSub.c_str(),
                                Calling.c_str(), CallingSub.c_str(), uu.c_str(),
                                RedirNumber.c_str(), static_cast<uint32_t>(RedirMode), 0,
                                static_cast<uint32_t>(Flags), block.data()));
}

int32_t tOISDN::SendFax(int32_t& Count, const std::vector<std::string>& Files) {
    return Keep(SendFaxOf(Handle, Count, Files));
}

int32_t tOISDN::SendFaxOf(int32_t Handle, int32_t& Count, const std::vector<std::string>& Files) {
    std::vector<char> block;
    // At least one name is needed here. The refusal is only returned; SendFax() is what records
    // it.
    if (Count < 1 || Count > kMaxListNames || !NameBlock(Files, Count, block)) return ZELO32_ERR_ARGUMENT;
    return ZELO32_SENDFAX(Handle, &Count, block.data());
}

int32_t tOISDN::AsrStart(int32_t Context, const std::vector<std::string>& Words) {
    std::vector<char> list;
    int32_t size = 0;
    // Only the buffer is used afterwards; size is there because the function reports it.
    BuildWordList(Words, 0, 0, list, size);
    return Keep(ZELO32_ON_ASR(Handle, &OnAsrProc, Context, list.data(), 3));
}

// The same export with a null callback and no word list.
int32_t tOISDN::AsrStop() { return Keep(ZELO32_ON_ASR(Handle, nullptr, 0, nullptr, 0)); }

// ---- DataSem and accessors ---------------------------------------------------------------

void tOISDN::Lock() { DataSem.acquire("DataSem", Handle); }
void tOISDN::Unlock() { DataSem.release(); }

namespace {
// Holds DataSem for one field access.
class SemGuard {
public:
    explicit SemGuard(platform::Semaphore& s) : s_(s) {
        // Covers just the wait for the semaphore: it ends with the constructor, not with the
        // guard.
        const platform::ScopedAllowBlocking allowed(platform::kLineDataField);
        s_.acquire("DataSem");
    }
    ~SemGuard() { s_.release(); }
    // A copy would release the semaphore a second time.
    SemGuard(const SemGuard&) = delete;
    SemGuard& operator=(const SemGuard&) = delete;

private:
    platform::Semaphore& s_;
};
}  // namespace

template <class T, class V>
void tOISDN::Store(T& field, const V& value) {
    SemGuard g(DataSem);
    field = value;
}

template <class T>
T tOISDN::Load(const T& field) const {
    // The returned copy is made before the guard is destroyed, so the caller gets a complete value
    // that later writes do not touch.
    SemGuard g(DataSem);
    return field;
}

#define TAVRIX_OISDN_SETTER(Type, Name) \
    void tOISDN::Set##Name(Type v) { Store(Name, v); }
// Type is what the setter takes, Result what the getter returns. They differ for strings: a
// reference goes in, but a copy must come out, as a reference would be read after the semaphore is
// released.
#define TAVRIX_OISDN_ACCESSORS(Type, Result, Name) \
    TAVRIX_OISDN_SETTER(Type, Name)                \
    Result tOISDN::Get##Name() const { return Load(Name); }

// This row gives SetBearerService(int32_t) and GetBearerService(). Fields with only a setter row
// either have a handwritten getter, such as ProgressKind, or get none here.
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, BearerService)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CalledNumber)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CalledSubaddress)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CallingNumber)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CallingNumber2)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CallingSubaddress)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, Display)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, UserUser)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, Energy)
TAVRIX_OISDN_SETTER(int32_t, ProgressKind)

namespace {
// The progress event being handled on this thread and its own kind: the library may report
// further progress before a posted event is handled, and the line keeps only the latest.
thread_local const tOISDN* tDeliveringLine = nullptr;
thread_local int32_t tDeliveredKind = 0;
}  // namespace

// Inside a progress event of this line the answer is that event's kind; on another thread, for
// another line or outside the event it is the latest stored one.
int32_t tOISDN::GetProgressKind() const { return tDeliveringLine == this ? tDeliveredKind : Load(ProgressKind); }

// The low 16 bits of wParam are the event code; for progress events the next 16 carry the kind.
void tOISDN::DeliverEvent(uintptr_t wParam) {
    const auto code = static_cast<uint16_t>(wParam & 0xFFFF);
    if (code != evProgress) {
        HandleEvent(code);
        return;
    }
    // Puts the previous pair back on every way out, exceptions included, so an event delivered
    // inside another one leaves the outer one's kind intact.
    struct Scope {
        const tOISDN* line;
        int32_t kind;
        ~Scope() {
            tDeliveringLine = line;
            tDeliveredKind = kind;
        }
    } restore{tDeliveringLine, tDeliveredKind};
    tDeliveringLine = this;
    // The shift binds tighter than the mask. The cast to int16_t restores the sign, so 0xFFFF
    // becomes -1 and not 65535.
    tDeliveredKind = static_cast<int16_t>(wParam >> 16 & 0xFFFF);
    HandleEvent(code);
}
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, ActiveBMode)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, ActiveNumber1)
TAVRIX_OISDN_SETTER(const std::string&, ActiveNumber2)
TAVRIX_OISDN_SETTER(const tFaxInfo&, ActiveFaxInfo)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, DisconnectReason)
TAVRIX_OISDN_SETTER(const tFaxInfo&, DisconnectFaxInfo)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, CompleteValue)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, CompleteKind)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, CompleteResult)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, Keypad)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, RedirReason)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, RedirNumber)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CallingName)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, CalledName)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, ConnectedName)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, BusyName)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, ProgressText)
TAVRIX_OISDN_ACCESSORS(const std::string&, std::string, AsrWord)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, AsrScore)
TAVRIX_OISDN_SETTER(int32_t, AsrValue)
TAVRIX_OISDN_SETTER(const std::string&, AsrText)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, Charges)
TAVRIX_OISDN_ACCESSORS(int32_t, int32_t, ChannelID)
TAVRIX_OISDN_SETTER(const std::string&, ChannelText)

#undef TAVRIX_OISDN_ACCESSORS
#undef TAVRIX_OISDN_SETTER

void tOISDN::GetActiveFaxInfo(tFaxInfo& out) const { out = Load(ActiveFaxInfo); }
void tOISDN::GetDisconnectFaxInfo(tFaxInfo& out) const { out = Load(DisconnectFaxInfo); }

// ---- Digit buffers ---------------------------------------------------------------------------

void tOISDN::AddDTMF(char Ch) {
    // PeekDTMF() and PopDTMF() return NUL for an empty buffer, so it cannot be stored as a digit.
    if (Ch == '\0') return;
    SemGuard g(DataSem);
    const uint32_t now = clock_.tickCount();
    // After a wrap of the tick counter the gap is counted one short; harmless at a 1 s limit.
    const uint32_t elapsed = now < LastDigitTick ? 0xFFFFFFFFu - LastDigitTick + now
                                                 : now - LastDigitTick;
    // A gap of exactly 1000 ms still continues the sequence, 1001 drops the old digits. Across a
    // wrap, from 0xFFFFFF00 to 0x10, the gap comes out as 271.
    if (elapsed > kDigitGapMs) DTMFBuffer.clear();
    LastDigitTick = now;
    DTMFBuffer.push_back(Ch);
}

// Leaves the digit in place; another thread may take it before a following PopDTMF().
char tOISDN::PeekDTMF() const {
    SemGuard g(DataSem);
    return DTMFBuffer.empty() ? '\0' : DTMFBuffer.front();
}

char tOISDN::PopDTMF() {
    SemGuard g(DataSem);
    if (DTMFBuffer.empty()) return '\0';
    const char c = DTMFBuffer.front();
    DTMFBuffer.erase(0, 1);
    return c;
}

// No time limit applies here, unlike for DTMF: digits add up until TakeDDI() fetches them.
void tOISDN::AppendDDI(const std::string& Digits) {
    SemGuard g(DataSem);
    DDIBuffer += Digits;
}

std::string tOISDN::TakeDDI() {
    SemGuard g(DataSem);
    std::string digits;
    // Fetches and empties in one step under the semaphore, so digits that arrive later go into the
    // next fetch and none is lost or returned twice.
    digits.swap(DDIBuffer);
    return digits;
}

// ---- Word lists ----------------------------------------------------------------------------

void BuildWordList(const std::vector<std::string>& List, int32_t Extra, int32_t MinSize,
                   std::vector<char>& Buffer, int32_t& Size) {
    // Summed in 64 bits, so long lists do not overflow before the sizes are compared.
    int64_t needed = 1;  // the closing NUL
    for (const std::string& s : List)
        if (!s.empty()) needed += static_cast<int64_t>(s.size()) + 1;
    // One byte more than needed, plus Extra. For "yes" and "no" needed is 1 + 4 + 3 = 8, and with
    // Extra 0 the size is 9.
    int64_t size = needed + 1 + Extra;
    size = std::max<int64_t>(size, MinSize);
    Size = static_cast<int32_t>(size);
    // A negative Extra can push size below the text's own need, so the larger of the two is
    // allocated and the copies below fit. In the example, Extra -5 reports a Size of 4 but still
    // allocates 8 bytes.
    Buffer.assign(static_cast<size_t>(std::max(size, needed)), '\0');
    size_t at = 0;
    for (const std::string& s : List) {
        // An empty word would put a second NUL behind the previous word and so end the list early.
        if (s.empty()) continue;
        std::memcpy(Buffer.data() + at, s.data(), s.size());
        // Steps over the word and its NUL, which the zero fill has already written.
        at += s.size() + 1;
    }
}

}  // namespace tavrix::runtime
