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
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "TDateTime.h"
#include "TxparseVars.h"
#include "oisdn32.h"
#include "txElementLine.h"
#include "txLineCallFiles.h"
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

struct tCallPreparation;
struct tProjectsCopy;
class tActiveStartAnswer;
struct tCallWork;
struct tEngineSettings;
struct LineRec;
struct tExtendedLogFile;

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

// A stop that cannot wait for the engine any more: the call-log record of every call still in
// progress, as far as it is known (its result is empty), from any thread, behind the records of
// the calls that ended, waited for a few seconds at most. A call whose record was handed over
// here writes none at its own end. Returns how many were handed over.
int WriteCallLogsOfCallsInProgress();

// At the start, before any call: the extended logs a crash or a kill left in a project's native
// "misc" folder join its "extprot.txt" and are removed: first those of calls that had ended
// ("extprot-<n>.tmp", in the order they ended), then the temporary ones "temp<line>.tmp", each
// followed by endLine and the time the file was last written. Returns how many were taken.
int RecoverStrayExtendedLogs(const std::string& nativeMisc, const std::string& endLine);

// The service's line: what the elements ask of it (tElementLine) and what the engine drives.
class tLine : public tElementLine {
public:
    explicit tLine(const platform::Clock& clock = platform::Clock::real());
    explicit tLine(int32_t lineIndex, const platform::Clock& clock = platform::Clock::real());
    ~tLine() override;

    // Texts of the service's language file (not owned); none: the engine's, else empty.
    const runtime::TAnyLanguage* Language = nullptr;
    std::string Text(int index) const override;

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
    bool LogProtocol = false, LogStd = false, LogCountRuns = false, LogCountTime = false;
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
    bool CountedBusy = false;  // this call was added to the engine's busy lines
    // Since when the line is busy without a call: its last call ended (each disconnect) and no
    // call is up or being placed. The engine gives the line's work up when that lasts too long
    // without the work moving on.
    bool CallEnded = false;
    platform::Clock::SteadyTime CallEndedAt{};
    uint64_t ProgressSeen = 0;  // the call's work progress count when the time began
    // Its work was due to be given up (when: the running log's words for the occasion), but
    // leaving its thread would pass that kind's bound on threads left behind: its calls are
    // cleared and it waits, not listening, until the thread ends or a place frees; the engine
    // tries again each second. Empty while not kept.
    std::string KeptAtBound;
    // True (said once in the running log) while giving the line's work up now would pass the
    // bound: the line is kept (or stays kept) for the occasion.
    bool KeepAtBound(const std::string& when);
    // The time after the call begins now.
    void CountFromNow(platform::Clock::SteadyTime now);
    // True when the work moved on at a minimum rate since the time began (which begins again).
    bool WorkMovedOn(platform::Clock::SteadyTime now);
    // A call the line still holds (up, held or parked), or the project's own timed work (a
    // redial pause, a wait it set): the line is kept whatever the bound after the call.
    bool KeptByItsCall() const;
    void CallPlaced() override;

    void SetDiscCountdown(int32_t seconds) override;
    int32_t DiscCountdown() const;

    // ---- Script state ----
    runtime::tVarListExt* GlobalVariables = nullptr;  // not owned
    std::string ErrorName(int64_t code) override;
    // The call's system variables, error constants, globals and the start parameters; bit 0/1:
    // the integer/string parameter variable is a constant and was not set.
    int32_t InitSystemVariables(int32_t projectId, const std::string& paramStr, bool usesTts,
                                bool usesAsr, tstartelement* start, int32_t paramInt);

    // ---- Projects ----
    // The database session of the call's start; a reload's new session leaves it open.
    std::shared_ptr<tDbSession> DbSession;
    // The call's open tables (shared by the table elements naming the same table) and the
    // libraries of its DLL elements; both are let go when the call ends.
    struct tLineDll {
        std::string Name;  // as the elements name it
        std::shared_ptr<platform::SharedLibrary> Module;
        int32_t LoadError = 0;  // the system's code when Module is empty
        std::string LoadRefusal;  // then the file and why, in the operator's words
    };
    std::vector<std::shared_ptr<desktopdb::tDbfTable>> DbTables;
    std::vector<tLineDll> Dlls;
    // The tables of the projects' table elements and the library of every DLL element (once
    // per name), listed here, opened and loaded by tCallWork::Run and handed to the elements by
    // Take*. TakeTables: false after the first table that could not be opened (that element
    // has taken its error exit); a library's failure stays with its elements.
    void ListTables(tCallWork& work);
    void ListLibraries(tCallWork& work);
    bool TakeTables(tCallWork& work);
    void TakeLibraries(tCallWork& work);
    // An incoming call's copy of the projects, then its tables and libraries, each on a thread
    // of its own while the engine goes on; the line's event kEvCallPrepared brings the call on
    // (CallPrepared). The end of the call lets a preparation still running go.
    std::shared_ptr<tCallPreparation> Preparation;
    // stale: an earlier preparation of this call, freed on the new thread rather than here.
    void StartProjectCopy(tRufnummerObj& entry, std::shared_ptr<tCallPreparation> stale = nullptr);
    // Hands the preparation to its thread; false (nothing started) when none could be had.
    bool StartPreparation(const std::shared_ptr<tCallPreparation>& preparation,
                          std::shared_ptr<tCallPreparation> stale = nullptr);
    void ProjectsCopied(std::shared_ptr<tCallPreparation> preparation);
    void IncomingCallCopied();
    void PrepareIncomingCall();
    void CallPrepared();
    void LetPreparationGo();
    // Why letting the running preparation go now would pass the bound on threads left behind;
    // empty when it fits or none runs.
    std::string PreparationPassesBound() const;
    // The call ended while its files were opened: true when the line is kept (see KeptAtBound)
    // rather than its preparation left past the bound; an active start is answered at once.
    bool KeepForPreparation(const std::string& when);
    void IncomingCallPrepared(tCallWork& work);
    // A taken call that cannot go on: said in the trace (when given), refused, the line freed.
    void RefuseTakenCall(const std::string& trace, const char* reason);
    // An active start's preparation goes the same way.
    int32_t ActiveStartPrepared(tCallWork& work);
    // The start's copy of the projects made: the project begins, or its tables and libraries are
    // opened first; the start's outcome as ActiveStart's.
    int32_t ActiveStartCopied(std::shared_ptr<tCallPreparation> preparation);
    void GiveStartAnswer(int32_t result);
    // All at once on the calling thread, for a caller that is not the engine.
    bool InitDatabases();
    void LoadElementDlls();

    // ---- Element protocol ----
    // The receive thread's preview reads CurrentElement under PreviewLock.
    bool CurrentStopOnDisconnect = false;
    uint32_t ElementStartTick = 0;
    std::recursive_mutex StartLock;           // claiming the line
    std::mutex PreviewLock;                   // the receive thread's preview vs freeing elements

    void GotoElement(tElement* element) override;
    void PostNextElement() override;

    // ---- States ----
    tProjectState ProjectState() const override { return projectState_; }
    const std::string& ProjectStateReason() const { return projectReason_; }
    void SetProjectState(tProjectState state, const std::string& reason) override;
    tLineState LineState() const override { return lineState_; }
    void SetLineState(tLineState state, const std::string& reason) override;

    // ---- What the engine drives ----
    // The line, its project and its element, for the engine's watch on slow steps. Made again
    // only when one of them changed since the last step; engine thread.
    std::shared_ptr<const std::string> StepName() const;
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
    // The engine goes while this line's call is in progress (application mode ends its loop at
    // once): the call's record as far as it is known, unless one was written for it already.
    void WriteRecordOfOpenCall();
    // 0 started; -3/-16/-17/-18/-19/-20/-23/-24 as the callers know them. A start whose tables
    // and libraries are still being opened is 0 at once, and its outcome (0 or -24) is given
    // later to StartAnswer(), which a caller off the engine may wait for.
    virtual int32_t ActiveStart(const tActiveStartRequest& request);
    // The outcome still to come of the start just made (empty when it is already known).
    std::shared_ptr<tActiveStartAnswer> StartAnswer() const { return startAnswer_; }
    // The QX_Handle of the start just made (known before its project is copied).
    int32_t ActiveStartHandle() const { return activeStartHandle_; }
    // An outside or timer event for the line's event element (the engine's SendLineEvent).
    virtual int32_t LineEvent(const std::string& name, int32_t value, const std::string& text,
                              const std::string& text2, const std::string& text3,
                              int32_t remoteId);

    // ---- Call handling ----
    bool IncomingCall();
    void ActivateProject();
    // Asks for the release of every call the line holds; true when none is left to confirm.
    bool ReleaseConnections();
    // Starts clearing the next call the line parked (a line ended before its project); true when
    // its release is to be confirmed.
    bool ReleaseParkedCall();
    void EndLine(const std::string& reason);
    void HandleExternalEvent();
    std::string StripExchangePrefix(const std::string& number) const;
    std::string AddExchangePrefix(const std::string& number) const override;

    // ---- Status output and reports ----
    void StatusOutput(const std::string& text) override;
    void StatusOutput2(const std::string& text) override;
    bool ExtendedLogSaid(std::function<std::string()>& wait, int64_t& said) override;
    void ReportCallState(int32_t kind, const std::string& text, int32_t count,
                         const std::string& caller, const std::string& project) override;
    void Trace(const std::string& text) override;
    // The line's place in the record the administration program reads (controller and B
    // channel from 0).
    void SetRecordPosition(int32_t controller, int32_t channel);

    // ---- Operations of the elements (the call handling refines them) ----
    std::string WaveFileName(const runtime::tFileRef& Ref) override;
    std::string FaxFileName(const runtime::tFileRef& Ref, bool AsText) override;
    std::string TextFileName(const runtime::tFileRef& Ref, bool KeepExtension) override;
    bool KeypadAsDtmf() const override;
    bool DialInfoAsDtmf() const override;
    std::string DtmfRecordPath() const override;
    std::string AsrRecordPath() const override;
    void HandleHangUp() override;
    void PostForcedTick() override;
    int32_t DiscLimit() const override { return DiscEnabled ? DiscTime.load() : 0; }
    bool DdiMode() const override { return false; }
    bool SpeechEngineReady(bool tts) const override;
    int32_t FreeSpeechSlots(bool tts) const override;
    void ChangeSpeechSlots(bool tts, int32_t delta) override;
    // The engine's installation of the speech contexts ended: an element that waits for it
    // starts now.
    void SpeechContextsSettled();

private:
    // What an active start's end needs of its beginning, while its files are opened.
    int32_t activeStartConstParams_ = 0;
    tActiveStartRequest activeStart_;
    int32_t activeStartHandle_ = 0;
    std::shared_ptr<tActiveStartAnswer> startAnswer_;
    // True when next recognises and the engine is opening the contexts: next stays pending,
    // and the end of the installation starts it (the line hears nothing from the engine meanwhile).
    bool WaitForSpeechContexts(tElement& next, bool waitedAlready);
    tElement* contextsWaiter_ = nullptr;
    const tEngineSettings* Settings() const;
    // After the caller hung up: a project that only runs elements that never wait is stopped.
    void CheckRunaway();
    bool StartElement(tElement& e, bool resume);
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
    // The element's events that came while a worker step ran (a hang-up is taken at once), in
    // the order they came; the element gets them once the step's result is in. A few at most
    // wait: beyond the bound an event is traced and left.
    static constexpr size_t kHeldEventsBound = 16;
    std::deque<uint16_t> heldEvents_;
    void HoldEvent(uint16_t code);
    void DeliverHeldEvents();

public:
    void DropHeldCompletions() override;

private:
    // An aborted call whose disconnects are confirmed ends now; one whose worker still runs is
    // given up, the worker left behind (see tLineEngine::GiveUpNow).
    void EndAborted(const char* reason);
    void ReleasingEvent(uint16_t code);
    void EndSpeechEvent(uint16_t code);
    void LeaveConferences();
    void EndOfProject();
    // The closing announcement's start read on a thread of its own before it plays (its disk may
    // not answer): false while it is read; its event (kEvClosingSpeechRead) ends the project then.
    // The end of the call lets a read still running go.
    struct tClosingRead;
    std::shared_ptr<tClosingRead> closingRead_;
    std::string closingSpeechRead_;  // the file it read, for the play that follows
    bool ClosingSpeechRead(const std::string& file);
    void ClosingSpeechReadDone();
    void LetClosingReadGo();
    void RaiseCallEvents(uint16_t code);
    void EventVariables(uint16_t code);
    void CountBusy(bool busy);
    bool TakeNumber(tRufnummerObj& entry);
    // The copy made from entry's projects becomes the call's; false when it holds no project of
    // the entry's path.
    bool TakeCopiedProjects(tRufnummerObj& entry, tProjectsCopy& copy);
    // The entry's ring signal on the computer's speaker; `stored` is the stored path.
    void PlaySignal(const std::string& stored);
    void WriteCallLog();
    // Every project's global variables back to their files; what fails is said.
    void SaveGlobalVariables();
    // The call's record for a stop that cannot wait for the engine (call log on).
    void OpenCallRecord();
    // False when such a stop wrote the record already.
    bool TakeCallRecord();
    void FreeCall();
    void LeaveIdle();
    std::string Identification();
    std::string TimeStamp() const;
    LineRec* Record();
    void SetRecord(int32_t state, const std::string& msn, const std::string& project,
                   const std::string& caller);
    void OpenExtendedLog(const std::string& text, const std::string& caller, const std::string& project,
                         bool activeStart);
    void WriteExtendedLog(const std::string& line);
    void CloseExtendedLog();
    // The line goes during a call: the log's descriptor closed, its file left for the next start.
    void LetExtendedLogGo();
    void ReportExtendedLogLoss(const std::string& file, int err);
    // The log's file is made on extLogWork_; until the engine has its descriptor (extLogFd_) the
    // lines wait in extLog_, and the made file gets them first.
    std::shared_ptr<tExtendedLogFile> extLog_;
    int extLogFd_ = -1;
    int64_t extLogWritten_ = 0;  // bytes the engine wrote to extLogFd_
    // The last step name and what it was made of.
    struct tStepName {
        int32_t line = -1;
        std::string project, element;
        std::shared_ptr<const std::string> name;
    };
    mutable tStepName stepName_;
    bool extLogLossReported_ = false;  // one running-log line per call is enough
    tOrderedFileWork extLogWork_;

    const platform::Clock& clock_;
    tProjectState projectState_ = psIdle;
    std::string projectReason_;
    tLineState lineState_ = lsIdle;
    mutable std::mutex discLock_;
    int32_t discCountdown_ = 0;
};

}  // namespace tavrix::service
