#pragma once
// What an element asks of its line: the call's state it reads and sets, and the operations it
// calls (texts and status lines, going to the next element, the project's and the
// connection's state, file names of the project's folders, key settings, speech channels).
// The telephony requests (play, record, keys, call control) are the library binding's
// (tOISDN), which this class extends. The service's line (lines/txLine.h) implements it; an
// element holds its line as a tElementLine and reaches nothing above the kit through it.
//
// Threads: the engine thread's, except what the line's receive thread reads: DisconnectArrived
// and the current element's preview (under PreviewLock, which the line keeps).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "Tcoll.h"
#include "TxparseVars.h"
#include "oisdn32.h"
#include "txElement.h"
#include "txElementProject.h"
#include "txRecDefLists.h"

namespace tavrix::service {

namespace kit {
class tLeftBehind;
}

// A per-line helper that outlives single calls (the SQL thread, the protocol clients): told
// when the call's connection goes down and when the call ends, so it frees that call's
// resources without the line knowing its kind.
class tLineCallResource {
public:
    virtual ~tLineCallResource() = default;
    virtual void EndCall() = 0;
    virtual void CloseConnections() {}
    // The call's work is given up: a thread still busy with it is left behind, never waited for.
    virtual void GiveUp() {}
    // Why GiveUp now would leave a thread past the bound on such threads; empty when it fits.
    virtual std::string GiveUpPassesBound() const { return {}; }
    // A count that changes whenever the call's work moves forward (bytes of a transfer); work
    // whose count stands still after the call ended is the work the line gives up.
    virtual uint64_t Progress() const { return 0; }
};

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

class tElementLine : public runtime::tOISDN {
public:
    explicit tElementLine(const platform::Clock& clock);
    ~tElementLine() override;
    tElementLine(const tElementLine&) = delete;
    tElementLine& operator=(const tElementLine&) = delete;

    int32_t LineIndex = 0;  // 0-based; the line number is LineIndex + 1

    // ---- Texts, status lines and reports ----
    // A text of the service's language file; empty without one.
    virtual std::string Text(int index) const = 0;
    virtual void StatusOutput(const std::string& text) = 0;
    virtual void StatusOutput2(const std::string& text) = 0;
    // Kinds 1 start, 2 end (writes the call log), 3 project, 4 sub-project, 5 disconnect,
    // 6 outgoing number; count: 0 incoming call, 1 active start.
    virtual void ReportCallState(int32_t kind, const std::string& text, int32_t count,
                                 const std::string& caller, const std::string& project) = 0;
    // A line of the library's trace for this line.
    virtual void Trace(const std::string& text) = 0;
    std::string StatusPrefix = "  ";
    int32_t StatusMode = 0;
    bool LogTemp = false;          // the number keeps a temporary extended log
    // The extended log of the running call: the temporary file's native path, its stored one
    // while the file is being made ("" = not open).
    std::string ExtLogFileName;
    // The lines said so far, as a copy of the log takes them: `said` is how many bytes they are,
    // and `wait`, for a thread other than the engine's, returns the file's native path once the
    // file holds them. False when the line cannot tell (then the file named by ExtLogFileName, as
    // it is, holds every line said).
    virtual bool ExtendedLogSaid(std::function<std::string()>& wait, int64_t& said) {
        (void)wait;
        (void)said;
        return false;
    }
    bool KeepExtendedLog = false;
    std::string CallResult;

    // ---- Script state ----
    runtime::tVarListExt Variables;
    // The value of an integer variable (0 when there is none) and assignment to an existing one.
    int64_t IntValue(std::string_view name);
    bool SetIntValue(std::string_view name, int64_t value);
    // False when there is no such text variable, or the value is too large for it.
    bool SetStrValue(std::string_view name, const std::string& value);
    std::string StrValue(std::string_view name);
    // The name of the error constant whose value is code; the number in decimal when none is.
    virtual std::string ErrorName(int64_t code) = 0;

    // ---- Projects ----
    tProjektListe Projects;          // the line's copies, sorted by file name
    tProjektObj* Project = nullptr;  // the running project
    // The line's SQL thread with the call's connections and queries; made by the first SQL
    // element, kept for the line's life.
    std::shared_ptr<tLineCallResource> SqlSession;  // a tSqlSession once the call used SQL
    // The protocol clients of the mail and FTP elements, kept across calls, and the time-out of
    // the line's current network operation (seconds, 0 = none).
    std::shared_ptr<tLineCallResource> Net;  // a tNetLineState once an element used a protocol client
    int32_t IpTimeout = 0;

    // ---- Element protocol ----
    // Written by the engine thread; read by the receive thread's preview under the line's lock.
    std::atomic<tElement*> CurrentElement{nullptr};
    tElement* PendingElement = nullptr;
    tElement* ProjectErrorElement = nullptr;
    tElement* GroupErrorElement = nullptr;
    tElementList* CurrentGroup = nullptr;
    runtime::tObjList<tCallFrame> CallStack;  // count + 2 = variable level of the running project
    std::mutex ElementLock;                   // ErrorExit's test of PendingExtEvent and hand-over
    std::mutex ThreadLock;                    // a worker's hand-back
    int32_t VariableLevel() const { return CallStack.Count() + 2; }

    // Clears CurrentElement, makes element the pending one and posts "TAVRIX_NEXTELEMENT".
    virtual void GotoElement(tElement* element) = 0;
    // Posts "TAVRIX_NEXTELEMENT" (wParam QX_Handle) to the engine.
    virtual void PostNextElement() = 0;
    // "TAVRIXMSG" kind 7: an immediate timer tick of this line.
    virtual void PostForcedTick() = 0;
    // Leaves the completions of a play that came while a step waited for its worker: the play
    // the step starts now takes the place of what played before.
    virtual void DropHeldCompletions() {}

    // ---- States ----
    virtual tProjectState ProjectState() const = 0;
    // psEnd and psEndQuiet also run the end handling (GotoElement with none).
    virtual void SetProjectState(tProjectState state, const std::string& reason) = 0;
    virtual tLineState LineState() const = 0;
    virtual void SetLineState(tLineState state, const std::string& reason) = 0;

    // ---- Operations of the voice elements (the call handling refines them) ----
    // The stored path of an announcement or recording: folders 0-2 the project's wave folders,
    // 3 the name as given; the extension made ".wav"; any other folder gives "".
    virtual std::string WaveFileName(const runtime::tFileRef& Ref) = 0;
    // Fax documents: folders 0-1 the project's fax folders, 2 as given; ".sff", or ".txt" for
    // a text document (which may name any fax folder of the project).
    virtual std::string FaxFileName(const runtime::tFileRef& Ref, bool AsText) = 0;
    // Text files: folders 0-3 the project's text folders, 4 as given; ".txt" unless kept.
    virtual std::string TextFileName(const runtime::tFileRef& Ref, bool KeepExtension) = 0;
    // Settings the key-reading elements consult: keypad text and dialling information taken as
    // keys, and the folders of the diagnostic recordings of key and speech input ("" = none,
    // else with a trailing separator).
    virtual bool KeypadAsDtmf() const = 0;
    virtual bool DialInfoAsDtmf() const = 0;
    virtual std::string DtmfRecordPath() const = 0;
    virtual std::string AsrRecordPath() const = 0;
    // The caller's hang-up, taken by a waiting element: here the project simply ends.
    virtual void HandleHangUp() = 0;

    // ---- Call operations of the elements (the call handling overrides them) ----
    // The number with the exchange prefix of the settings put before it.
    virtual std::string AddExchangePrefix(const std::string& number) const = 0;
    // The number's "disctime" while its "disc" setting is on; 0 = no idle-call limit.
    virtual int32_t DiscLimit() const = 0;
    // Restarts the countdown after which an idle call is cut (0 = off).
    virtual void SetDiscCountdown(int32_t seconds) = 0;
    // True when the called number arrives as extension digits after the offer (setting "ddi\ddi").
    virtual bool DdiMode() const = 0;
    // Speech channels of the engine (tts: text to speech, else recognition): whether the engine
    // is ready, how many channels are free, and taking (-1) or giving back (+1) one.
    virtual bool SpeechEngineReady(bool tts) const = 0;
    virtual int32_t FreeSpeechSlots(bool tts) const = 0;
    virtual void ChangeSpeechSlots(bool tts, int32_t delta) = 0;

    // ---- Fields elements set or read ----
    bool HungUp = false;
    bool HangUpPending = false;
    std::atomic<bool> DisconnectArrived{false};
    bool PendingCall = false, PendingHeld = false;  // disconnects requested, not yet confirmed
    bool HeldCall = false;
    // The identities of the calls this line parked at the exchange and has not taken back: they
    // are its calls still, and the end of the line clears them.
    std::vector<std::string> ParkedCalls;
    bool InConference = false;
    bool TransferActive = false;
    bool BActive = false, ConnectedSeen = false, AlertSeen = false, ProceedingSeen = false;
    bool OutgoingCall = false;
    bool EchoCancelOn = false;
    bool ThreadActive = false;
    // With ThreadActive: the count the running worker joins when its work is given up; nullptr
    // for work without a thread of its own.
    const kit::tLeftBehind* WorkerBound = nullptr;
    // What the running worker does (its element and status), for a stop that has to give it up.
    std::string WorkerWaitsOn;
    bool ThreadRunning = false;  // under ThreadLock
    int32_t EventsDisabled = 0;
    runtime::tEventTimers EventTimers;
    runtime::tEvents Events;
    // The pending outside event.
    bool PendingExtEvent = false;
    std::string ExtEventId;
    int32_t ExtEventValue = 0;
    std::string ExtEventText, ExtEventRemoteUser, ExtEventRemoteSource;
    int32_t ExtEventRemoteId = 0;
};

}  // namespace tavrix::service
