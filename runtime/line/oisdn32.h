#pragma once
// Loading the telephony library at run time, and tOISDN, a line on top of it.
//
// BindTelephonyLibrary loads libzelo32.so (what "zelo32.dll" stands for), binds its entries
// (oisdn32Entries.h) and lists the controllers; UnbindTelephonyLibrary undoes it and empties
// every entry. tOISDN is one registration with the library: request methods that keep the
// last result, and library callbacks that store the event data under DataSem and post
// "ZELO32MSG" (wParam = event code, lParam = instance handle) to the line's MessageTarget.
//
// Threads: binding and unbinding run before any line exists and after all are gone. The
// callbacks run on library threads (receive thread, recogniser thread, or synchronously inside
// a library call); they only take DataSem and post, never call the library. DataSem is not
// re-entrant: whoever holds it through Lock() must not call an accessor nor the library.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "EngineLoop.h"
#include "RunningLog.h"
#include "Tcoll.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Sync.h"

namespace tavrix::runtime {

// ---- Binding -------------------------------------------------------------------------------

class tControllerInfo {
public:
    int32_t BChannels = 0;
    int32_t Functions = 0;  // capability word (ZELO32_CAP_*)
    bool Used = false;      // for the service's own bookkeeping
    int32_t Number = 0;     // 1-based position when added
};

extern uint32_t Zelo32MsgId;  // the id of the registered message "ZELO32MSG"
extern tObjList<tControllerInfo> ControllerList;
extern int32_t ControllerCount;
extern int32_t TotalBChannels;
extern bool TelephonyReady;

// Status: 0 bound and controllers listed; 1 the library could not be loaded (result 126, the
// dlerror() text in the running log); 2 loaded but ZELO32_GETCAPS(0) failed (its result).
// An empty TraceFile leaves the library's trace as it is.
int32_t BindTelephonyLibrary(const std::string& TraceFile, int32_t TraceMask, int32_t& Status);
void UnbindTelephonyLibrary();

// The binding writes to the running log and the crash-address log of RunningLog.h.

// ---- Line object ---------------------------------------------------------------------------

// The 168-byte fax block the library hands to the active and disconnect callbacks.
inline constexpr size_t kFaxInfoSize = ZELO32_FAXINFO_SIZE;
using tFaxInfo = std::array<uint8_t, kFaxInfoSize>;
// The 76-byte parameter block of a paging call.
inline constexpr size_t kPagingBlockSize = 76;

// Event codes carried by "ZELO32MSG".
enum : uint16_t {
    evIncomingCall = 1,
    evDisconnect = 2,
    evActive = 3,
    evDTMF = 4,
    evDDI = 5,
    evComplete = 6,
    evCharge = 7,
    evProgress = 8,
    evRedirection = 9,
    evAsrResult = 10,
    evChannelID = 11,
    evHeldDisconnect = 12,
    evDisplay = 13,
    evUserUser = 14,
    evHeldComplete = 15,
    evKeypad = 16,
    evCallingName = 18,
    evConnectedName = 19,
    evCalledName = 20,
    evBusyName = 21,
    evHeld = 22,
    evRetrieved = 23,
    evEnergy = 24,
};

class tOISDN {
public:
    explicit tOISDN(const platform::Clock& clock = platform::Clock::real());
    // Releases the registration when Destroy was not called. A derived line must call Destroy
    // in its own destructor: callbacks may arrive until the library released the instance.
    virtual ~tOISDN();
    tOISDN(const tOISDN&) = delete;
    tOISDN& operator=(const tOISDN&) = delete;

    // Registers with the library (the object is every callback's user value) and installs
    // the line's callbacks. Registration failure: Handle -1, LastResult the library's code,
    // no callback; the object is still destroyed normally. Returns LastResult.
    int32_t Create(MessageTarget& window, int32_t controller, const std::string& KindName,
                   const std::string& AppName, int32_t MaxBDataLen = 0, int32_t MaxBDataBlocks = 0,
                   int32_t Reserved = 0);
    void Destroy();  // ZELO32_RELEASE once; LastResult its result

    // An event on the thread of the message target (the owner calls it); empty here.
    virtual void HandleEvent(uint16_t Code);
    // The wParam of a posted "ZELO32MSG" handed to HandleEvent; a progress event carries its own
    // kind there, which GetProgressKind gives on this thread while the event is handled.
    void DeliverEvent(uintptr_t wParam);
    // On the callback's thread right after the data were stored; true = handled, not posted.
    virtual bool EventArrived(uint16_t Code);
    // Called by the owner's timer; Forced is true for an out-of-turn call. No-op by default.
    virtual void TimerTick(bool Forced);
    // The library took a request to place a call on this line. No-op by default.
    virtual void CallPlaced() {}

    int32_t Handle = -1;
    int32_t LastResult = 0;
    MessageTarget* Window = nullptr;
    int32_t Controller = 0;

    // ---- Requests: Handle first, the result kept in LastResult and returned ----
    int32_t Listen(int32_t Mask);
    int32_t SendWaveList(int32_t& Count, const std::vector<std::string>& Files, int32_t Flags,
                         int32_t& Position);
    int32_t SendWave(const std::string& FileName, int32_t Flags, int32_t& Position);
    int32_t StopWave(bool Notify, bool Held, int32_t& Count, int32_t& Position);
    int32_t RecordWave(const std::string& FileName, int32_t MaxSeconds, int32_t SilenceSeconds,
                       int32_t Flags, int32_t PrecutMs, const std::string& Comment);
    int32_t StopRecord(int32_t CutMs);
    int32_t Disconnect(int32_t Flags);
    // Registers the active-connection callback once more (a caller that places calls of its
    // own does so before each call).
    int32_t RenewActiveCallback();
    int32_t Connect(const std::string& Called, int32_t Service, const std::string& Calling,
                    const std::string& UserUser, const std::string& CallingSub,
                    const std::string& CalledSub, const std::string& RedirNumber,
                    int32_t RedirMode, int32_t LineSelect, int32_t Flags);
    int32_t ConnectFax(const std::string& Called, const std::string& Calling, uint16_t Resolution,
                       const std::string& HeadLine, const std::string& StationID,
                       uint16_t MaxBitRate, bool BMode4, const std::string& UserUser,
                       const std::string& CallingSub, const std::string& CalledSub,
                       const std::string& RedirNumber, int32_t RedirMode, int32_t Flags);
    int32_t ConnectPaging(const std::string& Called, const std::string& Calling, int32_t Param1,
                          int32_t Param2, int32_t Param3, int32_t BMode, const std::string& Text,
                          const std::string& UserUser, const std::string& CallingSub,
                          const std::string& CalledSub, const std::string& RedirNumber,
                          int32_t RedirMode, int32_t Flags);
    int32_t SendFax(int32_t& Count, const std::vector<std::string>& Files);
    // The same two requests for a worker of the line, whose file may be on a disk that does not
    // answer: the line's state is left alone, the engine keeps the result once the worker is done.
    static int32_t RecordWaveOf(int32_t Handle, const std::string& FileName, int32_t MaxSeconds,
                                int32_t SilenceSeconds, int32_t Flags, int32_t PrecutMs,
                                const std::string& Comment);
    static int32_t SendFaxOf(int32_t Handle, int32_t& Count, const std::vector<std::string>& Files);
    int32_t AsrStart(int32_t Context, const std::vector<std::string>& Words);
    int32_t AsrStop();

    // ---- DataSem ----
    void Lock();
    void Unlock();

    // ---- Accessors: each takes DataSem around one field ----
    void SetBearerService(int32_t v);
    void SetCalledNumber(const std::string& v);
    void SetCalledSubaddress(const std::string& v);
    void SetCallingNumber(const std::string& v);
    void SetCallingNumber2(const std::string& v);
    void SetCallingSubaddress(const std::string& v);
    void SetDisplay(const std::string& v);
    void SetUserUser(const std::string& v);
    void SetEnergy(int32_t v);
    void SetProgressKind(int32_t v);
    void SetActiveBMode(int32_t v);
    void SetActiveNumber1(const std::string& v);
    void SetActiveNumber2(const std::string& v);
    void SetActiveFaxInfo(const tFaxInfo& v);
    void SetDisconnectReason(int32_t v);
    void SetDisconnectFaxInfo(const tFaxInfo& v);
    void SetCompleteValue(int32_t v);
    void SetCompleteKind(int32_t v);
    void SetCompleteResult(int32_t v);
    void SetKeypad(const std::string& v);
    void SetRedirReason(int32_t v);
    void SetRedirNumber(const std::string& v);
    void SetCallingName(const std::string& v);
    void SetCalledName(const std::string& v);
    void SetConnectedName(const std::string& v);
    void SetBusyName(const std::string& v);
    void SetProgressText(const std::string& v);
    void SetAsrWord(const std::string& v);
    void SetAsrScore(int32_t v);
    void SetAsrValue(int32_t v);
    void SetAsrText(const std::string& v);
    void SetCharges(int32_t v);
    void SetChannelID(int32_t v);
    void SetChannelText(const std::string& v);

    int32_t GetBearerService() const;
    std::string GetCalledNumber() const;
    std::string GetCalledSubaddress() const;
    std::string GetCallingNumber() const;
    std::string GetCallingNumber2() const;
    std::string GetCallingSubaddress() const;
    std::string GetDisplay() const;
    std::string GetUserUser() const;
    int32_t GetEnergy() const;
    int32_t GetProgressKind() const;
    int32_t GetActiveBMode() const;
    std::string GetActiveNumber1() const;
    void GetActiveFaxInfo(tFaxInfo& out) const;
    int32_t GetDisconnectReason() const;
    void GetDisconnectFaxInfo(tFaxInfo& out) const;
    int32_t GetCompleteValue() const;
    int32_t GetCompleteKind() const;
    int32_t GetCompleteResult() const;
    std::string GetKeypad() const;
    int32_t GetRedirReason() const;
    std::string GetRedirNumber() const;
    std::string GetCallingName() const;
    std::string GetCalledName() const;
    std::string GetConnectedName() const;
    std::string GetBusyName() const;
    std::string GetProgressText() const;
    std::string GetAsrWord() const;
    int32_t GetAsrScore() const;
    int32_t GetCharges() const;
    int32_t GetChannelID() const;

    // ---- Digit buffers ----
    void AddDTMF(char Ch);  // a digit more than 1000 ms after the previous one starts afresh
    char PeekDTMF() const;  // '\0' when empty
    char PopDTMF();         // '\0' when empty
    void AppendDDI(const std::string& Digits);
    std::string TakeDDI();

protected:
    // Event data, guarded by DataSem (a derived line may read them between Lock and Unlock).
    int32_t BearerService = 0;
    std::string CalledNumber;
    std::string CalledSubaddress;
    std::string CallingNumber;
    std::string CallingNumber2;
    std::string CallingSubaddress;
    std::string DTMFBuffer;
    uint32_t LastDigitTick = 0;
    std::string Display;
    int32_t Energy = 0;
    std::string UserUser;
    int32_t ProgressKind = 0;
    int32_t ActiveBMode = 0;
    std::string ActiveNumber1;
    std::string ActiveNumber2;
    tFaxInfo ActiveFaxInfo{};
    int32_t DisconnectReason = 0;
    tFaxInfo DisconnectFaxInfo{};
    int32_t CompleteValue = 0;
    int32_t CompleteKind = 0;
    int32_t CompleteResult = 0;
    std::string Keypad;
    std::string DDIBuffer;
    int32_t RedirReason = 0;
    std::string RedirNumber;
    std::string CallingName;
    std::string CalledName;
    std::string ConnectedName;
    std::string BusyName;
    std::string ProgressText;
    std::string AsrWord;
    int32_t AsrScore = 0;
    int32_t AsrValue = 0;
    std::string AsrText;
    int32_t Charges = 0;
    int32_t ChannelID = 0;
    std::string ChannelText;
    mutable platform::Semaphore DataSem;

private:
    template <class T, class V>
    void Store(T& field, const V& value);
    template <class T>
    T Load(const T& field) const;
    int32_t Keep(int32_t result) { return LastResult = result; }
    // Keep for a request that places a call: CallPlaced once the library took it.
    int32_t Placed(int32_t result);
    // Offers the event to EventArrived, posts it when not taken there.
    void Raise(uint16_t code, int32_t handle, uint16_t detail = 0);
    static tOISDN* From(uintptr_t user) { return reinterpret_cast<tOISDN*>(user); }

    // The library callbacks (user value = the tOISDN).
    static int32_t OnConnect2Proc(int32_t handle, int32_t kind, const char* called,
                                  const char* calledSub, const char* calling, const char* calling2,
                                  const char* callingSub, const void* v110, uintptr_t user);
    static int32_t OnDisconnectProc(int32_t handle, int32_t reason, const void* faxBlock,
                                    int32_t held, uintptr_t user);
    static int32_t OnActiveProc(int32_t handle, int32_t bMode, const char* number,
                                const char* subaddress, const void* faxBlock, uintptr_t user);
    static int32_t OnDtmfProc(int32_t handle, const char* digits, uintptr_t user);
    static int32_t OnKeypadProc(int32_t handle, const char* text, uintptr_t user);
    static int32_t OnDdiProc(int32_t handle, const char* digits, uintptr_t user);
    static int32_t OnCompleteProc(int32_t handle, int32_t result, int32_t value, int32_t kind,
                                  uintptr_t user);
    static int32_t OnChargeProc(int32_t handle, int32_t type, int32_t amount, uintptr_t user);
    static int32_t OnProgressProc(int32_t handle, int32_t kind, int32_t zero, const char* text,
                                  uintptr_t user);
    static int32_t OnRedirProc(int32_t handle, int32_t reason, const char* number, uintptr_t user);
    static int32_t OnNameProc(int32_t handle, int32_t type, const char* name, uintptr_t user);
    static int32_t OnUserUserProc(int32_t handle, const char* text, uintptr_t user);
    static int32_t OnHoldProc(int32_t handle, int32_t state, uintptr_t user);
    static int32_t OnEnergyProc(int32_t handle, int32_t level, uintptr_t user);
    static int32_t OnDisplayProc(int32_t handle, const char* text, uintptr_t user);
    static int32_t OnAsrProc(int32_t handle, const char* word, int32_t score, int32_t value,
                             const char* text, uintptr_t user);
    static int32_t OnChanIdProc(int32_t handle, int32_t channel, int32_t second, uintptr_t user);

public:
    // The callback procedures for the line's users that install the other callbacks on its
    // Handle (ZELO32_ON_DTMF, ZELO32_ON_DDI, ZELO32_ON_CHARGE, ZELO32_ON_ENERGY, again
    // ZELO32_ON_USERUSER and ZELO32_ON_DISPLAY); the library hands them the line.
    static constexpr Zelo32TextProc DtmfProc = &OnDtmfProc;
    static constexpr Zelo32TextProc DdiProc = &OnDdiProc;
    static constexpr Zelo32ChargeProc ChargeProc = &OnChargeProc;
    static constexpr Zelo32EnergyProc EnergyProc = &OnEnergyProc;
    static constexpr Zelo32TextProc UserUserProc = &OnUserUserProc;
    static constexpr Zelo32TextProc DisplayProc = &OnDisplayProc;

private:
    const platform::Clock& clock_;
    bool destroyed_ = false;
};

// A double-NUL-terminated list of the non-empty strings: Size = the sum of (length + 1) over
// them + Extra + 2, at least MinSize (and never less than the list needs). Spare bytes are 0.
void BuildWordList(const std::vector<std::string>& List, int32_t Extra, int32_t MinSize,
                   std::vector<char>& Buffer, int32_t& Size);

}  // namespace tavrix::runtime
