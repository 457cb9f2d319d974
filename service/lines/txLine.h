#pragma once
// The service's line: one registration with the telephony library per used B-channel, running
// one call's copy of a project element by element on the engine thread. The engine creates one
// per used B-channel and drives it through HandleEvent, ExecuteNextElement, TimerTick,
// ActiveStart, LineEvent and Abort.
//
// Threads: everything belongs to the engine thread except EventArrived (the library's receive
// thread: it touches only DisconnectArrived, the disc countdown and the current element's
// preview, each under its own guard).
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TDateTime.h"
#include "TxparseVars.h"
#include "oisdn32.h"
#include "txElement.h"
#include "txProjekt.h"
#include "txRecDefLists.h"
#include "txServelServices.h"

namespace tavrix::runtime {
class TAnyLanguage;
}
namespace tavrix::platform {
class SharedLibrary;
}
namespace tavrix::desktopdb {
class tDbfTable;
}

namespace tavrix::service {

class tRufnummerObj;

// A per-line helper that outlives single calls (the SQL thread, the protocol clients): told
// when the call's connection goes down and when the call ends, so it frees that call's
// resources without the line knowing its kind.
class tLineCallResource {
public:
    virtual ~tLineCallResource() = default;
    virtual void EndCall() = 0;
    virtual void CloseConnections() {}
};
struct tEngineSettings;

// Project state of a line (the numbers are those traced and reported).
enum tProjectState : int32_t {
    psIdle = 0,
    psIncoming = 1,
    psAccepting = 2,
    psRunning = 3,
    psEnd = 4,
    psEndQuiet = 5,
    psReleasing = 6,
    psCollectDigits = 7,
    psEndSpeech = 8,
    psAborted = 9,
};

// Connection state of a line.
enum tLineState : int32_t {
    lsIdle = 0,
    lsConnected = 1,
    lsDisconnected = 2,
    lsOffered = 3,
};

// One active start's request (cyclic and file-change starts, outside programs, elements).
struct LineRec;

struct tActiveStartRequest {
    int32_t NumberIndex = 0;
    int32_t ProjectId = 0;
    std::string ParamStr;
    int32_t ParamInt = 0;
    int32_t Kind = 0;
    std::string RemoteUser;
    std::string RemoteSource;
    int32_t RemoteId = 0;
};

// One open sub-project call: what the call saved and where it returns.
struct tCallFrame {
    tProjektObj* Project = nullptr;          // the caller's project
    tElement* ReturnElement = nullptr;       // the calling element
    tElement* ProjectErrorElement = nullptr;
    tElement* GroupErrorElement = nullptr;
    tElementList* CurrentGroup = nullptr;
    int32_t StatusMode = 0;
    // Entry 0 of the caller's folder lists, written back on return.
    std::string WaveDir, FaxDir, TextDir, DbDir;
};

// Event ids compare ignoring the case of ASCII letters, everywhere an event meets its element.
bool SameEventId(std::string_view a, std::string_view b);

// The name of the error constant of code; empty for codes without one.
std::string ErrorConstantName(int64_t code);
// Empties a line's variables; the shared global variables (level 1) only leave the list.
void ClearLineVariables(runtime::tVarListExt& vars);

// Call-log file name (without folder) for the given day; "SPNR" names need the folder.
std::string CallLogFileName(const std::string& nativeDir, int32_t autoOn, int32_t autoType,
                            int32_t autoMb, const std::tm& day);
// One call-log record with ";" CR LF inside the fields made blanks, ending in CR LF.
std::string CallLogRecord(const std::string& caller, const std::string& called,
                          const std::string& project, const std::tm& start, int64_t seconds,
                          const std::string& result);

class tLine : public runtime::tOISDN {
public:
    explicit tLine(const platform::Clock& clock = platform::Clock::real());
    explicit tLine(int32_t lineIndex, const platform::Clock& clock = platform::Clock::real());
    ~tLine() override;

    int32_t LineIndex = 0;  // 0-based; the line number is LineIndex + 1

    // Texts of the service's language file (not owned); none: the engine's, else empty.
    const runtime::TAnyLanguage* Language = nullptr;
    std::string Text(int index) const;

    // ---- Identity ----
    std::string ControllerPrefix;  // prefixed to the called number, at most 8 characters
    uint16_t ControllerNo = 0;
    uint16_t Sequence = 1;         // call sequence; 0x8000 wraps to 1
    int32_t ErrorCodeLimit = 120;
    bool ShowStatus = false;
    std::string LastStatus;        // the last status text shown

    // Registers the line and its own callbacks (charges, display, user-user, DDI when on).
    int32_t CreateLine(runtime::MessageTarget& window, int32_t controller,
                       const std::string& description);

    // ---- Call data ----
    tRufnummerObj* Number = nullptr;
    std::string NumberMsn, NumberName, ProjectPath;
    bool LogProtocol = false, LogTemp = false, LogStd = false, LogCountRuns = false,
         LogCountTime = false;
    bool ExclusiveProject = false;
    int32_t StartKind = 0;
    int32_t ProjectId = 0;
    std::string DialledNumber, CallerNumber, CallerNumber2, CallerSubaddress, DialledSubaddress;
    std::string ConnectedNumber;
    int32_t NumberPresentation = 0;
    int32_t AnswerDelay = 0;
    int32_t DdiTimeout = 0;
    // Read by the receive thread (the silence countdown restarts on activity), set at call start.
    std::atomic<bool> DiscEnabled{false};
    std::atomic<int32_t> DiscTime{0};
    bool NoAcceptElement = false;
    platform::Clock::SystemTime StartTime{};  // when answered or started; read by QX_Duration
    bool CallStarted = false;
    std::string CallResult;
    bool CountedBusy = false;  // this call was added to the engine's busy lines

    void SetDiscCountdown(int32_t seconds);
    int32_t DiscCountdown() const;

    // ---- Script state ----
    runtime::tVarListExt Variables;
    runtime::tVarListExt* GlobalVariables = nullptr;  // not owned
    // The value of an integer variable (0 when there is none) and assignment to an existing one.
    int64_t IntValue(std::string_view name);
    bool SetIntValue(std::string_view name, int64_t value);
    bool SetStrValue(std::string_view name, const std::string& value);
    std::string StrValue(std::string_view name);
    // The name of the error constant whose value is code; the number in decimal when none is.
    virtual std::string ErrorName(int64_t code);
    // The call's system variables, error constants, globals and the start parameters; bit 0/1:
    // the integer/string parameter variable is a constant and was not set.
    int32_t InitSystemVariables(int32_t projectId, const std::string& paramStr, bool usesTts,
                                bool usesAsr, tstartelement* start, int32_t paramInt);

    // ---- Projects ----
    tProjektListe Projects;          // the line's copies, sorted by file name
    tProjektObj* Project = nullptr;  // the running project
    // The database session of the call's start; a reload's new session leaves it open.
    std::shared_ptr<tDbSession> DbSession;
    // The line's SQL thread with the call's connections and queries; made by the first SQL
    // element, kept for the line's life.
    std::shared_ptr<tLineCallResource> SqlSession;  // a tSqlSession once the call used SQL
    // The call's open tables (shared by the table elements naming the same table) and the
    // libraries of its DLL elements; both are let go when the call ends.
    struct tLineDll {
        std::string Name;  // as the elements name it
        std::shared_ptr<platform::SharedLibrary> Module;
        int32_t LoadError = 0;  // the system's code when Module is empty
    };
    std::vector<std::shared_ptr<desktopdb::tDbfTable>> DbTables;
    std::vector<tLineDll> Dlls;
    // Opens the tables of the projects' table elements; false after the first that cannot be
    // opened (that element has taken its error exit).
    bool InitDatabases();
    // Loads the library of every DLL element once per name; failures stay with the element.
    void LoadElementDlls();

    // ---- Element protocol ----
    // Written by the engine thread; read by the receive thread's preview under PreviewLock.
    std::atomic<tElement*> CurrentElement{nullptr};
    tElement* PendingElement = nullptr;
    bool CurrentStopOnDisconnect = false;
    uint32_t ElementStartTick = 0;
    tElement* ProjectErrorElement = nullptr;
    tElement* GroupErrorElement = nullptr;
    tElementList* CurrentGroup = nullptr;
    runtime::tObjList<tCallFrame> CallStack;  // count + 2 = variable level of the running project
    std::mutex ElementLock;                   // ErrorExit's test of PendingExtEvent and hand-over
    std::mutex ThreadLock;                    // a worker's hand-back
    std::recursive_mutex StartLock;           // claiming the line
    std::mutex PreviewLock;                   // the receive thread's preview vs freeing elements
    int32_t VariableLevel() const { return CallStack.Count() + 2; }

    // Clears CurrentElement, makes element the pending one and posts "TAVRIX_NEXTELEMENT".
    virtual void GotoElement(tElement* element);
    // Posts "TAVRIX_NEXTELEMENT" (wParam QX_Handle) to the engine.
    void PostNextElement();

    // ---- States ----
    virtual tProjectState ProjectState() const { return projectState_; }
    const std::string& ProjectStateReason() const { return projectReason_; }
    // psEnd and psEndQuiet also run the end handling (GotoElement with none).
    virtual void SetProjectState(tProjectState state, const std::string& reason);
    virtual tLineState LineState() const { return lineState_; }
    virtual void SetLineState(tLineState state, const std::string& reason);

    // ---- What the engine drives ----
    void HandleEvent(uint16_t Code) override;
    bool EventArrived(uint16_t Code) override;
    void TimerTick(bool Forced) override;
    virtual void ExecuteNextElement(intptr_t param);
    // The line's CAPI application is gone (the driver failed or went away) or never came up;
    // the engine registers the line again. Engine thread.
    bool CapiLost = false;
    uint32_t CapiLostInfo = 0;  // the driver's error of the loss
    // Releases the dead registration and registers anew; 0 or the library's result.
    int32_t RegisterAgain(runtime::MessageTarget& window, const std::string& description);
    virtual void Abort();
    // 0 started; -3/-16/-17/-18/-19/-20/-23/-24 as the callers know them.
    virtual int32_t ActiveStart(const tActiveStartRequest& request);
    // An outside or timer event for the line's event element (the engine's SendLineEvent).
    virtual int32_t LineEvent(const std::string& name, int32_t value, const std::string& text,
                              const std::string& text2, const std::string& text3,
                              int32_t remoteId);

    // ---- Call handling ----
    bool IncomingCall();
    void ActivateProject();
    bool ReleaseConnections();
    void EndLine(const std::string& reason);
    void HandleExternalEvent();
    std::string StripExchangePrefix(const std::string& number) const;
    virtual std::string AddExchangePrefix(const std::string& number) const;

    // ---- Status output and reports ----
    virtual void StatusOutput(const std::string& text);
    virtual void StatusOutput2(const std::string& text);
    // Kinds 1 start, 2 end (writes the call log), 3 project, 4 sub-project, 5 disconnect,
    // 6 outgoing number; count: 0 incoming call, 1 active start.
    virtual void ReportCallState(int32_t kind, const std::string& text, int32_t count,
                         const std::string& caller, const std::string& project);
    void Trace(const std::string& text);
    std::string StatusPrefix = "  ";
    // The extended log of the running call: the temporary file's native path ("" = not open).
    std::string ExtLogFileName;
    // The line's place in the record the administration program reads (controller and B
    // channel from 0).
    void SetRecordPosition(int32_t controller, int32_t channel);

    // ---- Operations of the voice elements (the call handling refines them) ----
    // The stored path of an announcement or recording: folders 0-2 the project's wave folders,
    // 3 the name as given; the extension made ".wav"; any other folder gives "".
    virtual std::string WaveFileName(const runtime::tFileRef& Ref);
    // Fax documents: folders 0-1 the project's fax folders, 2 as given; ".sff", or ".txt" for
    // a text document (which may name any fax folder of the project).
    std::string FaxFileName(const runtime::tFileRef& Ref, bool AsText);
    // Text files: folders 0-3 the project's text folders, 4 as given; ".txt" unless kept.
    std::string TextFileName(const runtime::tFileRef& Ref, bool KeepExtension);
    // Settings the key-reading elements consult: keypad text and dialling information taken as
    // keys, and the folder of the diagnostic recordings of key input ("" = none).
    virtual bool KeypadAsDtmf() const;
    virtual bool DialInfoAsDtmf() const;
    virtual std::string DtmfRecordPath() const;
    // The caller's hang-up, taken by a waiting element: here the project simply ends.
    virtual void HandleHangUp();
    // "TAVRIXMSG" kind 7: an immediate timer tick of this line.
    void PostForcedTick();

    // ---- Call operations of the elements (the call handling overrides them) ----
    // The number's "disctime" while its "disc" setting is on; 0 = no idle-call limit.
    int32_t DiscLimit() const { return DiscEnabled ? DiscTime.load() : 0; }
    // True when the called number arrives as extension digits after the offer (setting "ddi\ddi").
    virtual bool DdiMode() const { return false; }
    // Speech channels of the engine (tts: text to speech, else recognition): whether the engine
    // is ready, how many channels are free, and taking (-1) or giving back (+1) one.
    virtual bool SpeechEngineReady(bool tts) const;
    virtual int32_t FreeSpeechSlots(bool tts) const;
    virtual void ChangeSpeechSlots(bool tts, int32_t delta);

    // ---- Fields elements set or read ----
    bool HungUp = false;
    bool HangUpPending = false;
    std::atomic<bool> DisconnectArrived{false};
    bool PendingCall = false, PendingHeld = false;  // disconnects requested, not yet confirmed
    bool HeldCall = false;
    bool InConference = false;
    bool TransferActive = false;
    bool BActive = false, ConnectedSeen = false, AlertSeen = false, ProceedingSeen = false;
    bool KeepExtendedLog = false;
    bool OutgoingCall = false;
    bool EchoCancelOn = false;
    bool ThreadActive = false;
    bool ThreadRunning = false;  // under ThreadLock
    int32_t StatusMode = 0;
    int32_t EventsDisabled = 0;
    runtime::tEventTimers EventTimers;
    runtime::tEvents Events;
    // The pending outside event.
    bool PendingExtEvent = false;
    std::string ExtEventId;
    int32_t ExtEventValue = 0;
    std::string ExtEventText, ExtEventRemoteUser, ExtEventRemoteSource;
    int32_t ExtEventRemoteId = 0;
    // The protocol clients of the mail and FTP elements, kept across calls, and the time-out of
    // the line's current network operation (seconds, 0 = none).
    std::shared_ptr<tLineCallResource> Net;  // a tNetLineState once an element used a protocol client
    int32_t IpTimeout = 0;

private:
    const tEngineSettings* Settings() const;
    // After the caller hung up: a project that only runs elements that never wait is stopped.
    void CheckRunaway();
    int32_t elementsSinceHangUp_ = 0;
    bool runawayStopped_ = false;
    // The library's result; non-zero: the call was not refused and must be ended here.
    int32_t Reject(int32_t cause);
    void StartStatusTexts(const tstartelement* start, int32_t constParams);
    void Answer();
    void OfferArrived();
    void CollectDigits(uint16_t code);
    void DdiTimerTick();
    void AnswerDelayTick();
    void BChannelActive(bool fromDdi);
    void RunningEvent(uint16_t code);
    void ReleasingEvent(uint16_t code);
    void EndSpeechEvent(uint16_t code);
    void LeaveConferences();
    void EndOfProject();
    void RaiseCallEvents(uint16_t code);
    void EventVariables(uint16_t code);
    void CountBusy(bool busy);
    bool TakeNumber(tRufnummerObj& entry);
    bool CopyProjects(tRufnummerObj& entry);
    // The entry's ring signal on the computer's speaker; `stored` is the stored path.
    void PlaySignal(const std::string& stored);
    void WriteCallLog();
    void FreeCall();
    void LeaveIdle();
    std::string Identification();
    std::string TimeStamp() const;
    LineRec* Record();
    void SetRecord(int32_t state, const std::string& msn, const std::string& project,
                   const std::string& caller);
    void OpenExtendedLog(const std::string& text, const std::string& caller,
                         const std::string& project);
    void WriteExtendedLog(const std::string& line);
    void CloseExtendedLog();
    int extLogFd_ = -1;

    const platform::Clock& clock_;
    tProjectState projectState_ = psIdle;
    std::string projectReason_;
    tLineState lineState_ = lsIdle;
    mutable std::mutex discLock_;
    int32_t discCountdown_ = 0;
};

}  // namespace tavrix::service
