#pragma once
// The service's line: one registration with the telephony library per used B-channel, running
// one call's copy of a project element by element on the engine thread.
//
// This holds what the element protocol and the project copies need; the call handling
// (admission, events, active start, end of call) builds on it.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "TxparseVars.h"
#include "txServelLine.h"
#include "txElement.h"
#include "txProjekt.h"

namespace tavrix::runtime {
class TAnyLanguage;
}

namespace tavrix::service {

// One open sub-project call: what the call saved and where it returns.
struct tCallFrame {
    tProjektObj* Project = nullptr;          // the caller's project
    tElement* ReturnElement = nullptr;       // the calling element
    tElement* ProjectErrorElement = nullptr;
    tElement* GroupErrorElement = nullptr;
    tElementList* CurrentGroup = nullptr;
    int32_t StatusMode = 0;
};

// The line states and the engine's operations come from the engine's line (LineIndex: 0-based,
// the line number is LineIndex + 1).
class tLine : public tEngineLine {
public:
    explicit tLine(int32_t lineIndex = 0, const platform::Clock& clock = platform::Clock::real());
    ~tLine() override;

    // Texts of the service's language file (not owned); none: every text is empty.
    const runtime::TAnyLanguage* Language = nullptr;
    std::string Text(int index) const;

    // ---- Script state ----
    runtime::tVarListExt Variables;
    // The value of an integer variable (0 when there is none) and assignment to an existing one.
    int64_t IntValue(std::string_view name);
    bool SetIntValue(std::string_view name, int64_t value);
    // The name of the error constant whose value is code; the number in decimal when none is.
    virtual std::string ErrorName(int64_t code);

    // ---- Projects ----
    tProjektListe Projects;          // the line's copies, sorted by file name
    tProjektObj* Project = nullptr;  // the running project

    // ---- Element protocol ----
    tElement* CurrentElement = nullptr;
    tElement* PendingElement = nullptr;
    tElement* ProjectErrorElement = nullptr;
    tElement* GroupErrorElement = nullptr;
    tElementList* CurrentGroup = nullptr;
    runtime::tObjList<tCallFrame> CallStack;  // count + 2 = variable level of the running project
    std::mutex ElementLock;                   // ErrorExit's test of PendingExtEvent and hand-over
    bool PendingExtEvent = false;             // an outside event waits for its element
    int32_t VariableLevel() const { return CallStack.Count() + 2; }

    // Clears CurrentElement, makes element the pending one and posts "TAVRIX_NEXTELEMENT".
    virtual void GotoElement(tElement* element);
    // Posts "TAVRIX_NEXTELEMENT" (wParam QX_Handle) to the engine.
    void PostNextElement();

    // ---- States ----
    tProjectState ProjectState() const override { return projectState_; }
    const std::string& ProjectStateReason() const { return projectReason_; }
    // psEnd and psEndQuiet also run the end handling (GotoElement with none).
    virtual void SetProjectState(tProjectState state, const std::string& reason);
    tLineState LineState() const override { return lineState_; }
    virtual void SetLineState(tLineState state, const std::string& reason);

    // ---- Status output (the status lines of the administration program) ----
    void StatusOutput(const std::string& text) override;
    virtual void StatusOutput2(const std::string& text);

    // ---- Call operations of the elements (the call handling overrides them) ----
    // Number with the configured exchange prefix in front.
    virtual std::string AddExchangePrefix(const std::string& number) { return number; }
    // The number's "disctime" while its "disc" setting is on; 0 = no idle-call limit.
    virtual int32_t DiscTime() const { return 0; }
    // Restarts (0: stops) the idle-call countdown.
    virtual void SetDiscCountdown(int32_t seconds) { (void)seconds; }
    // Kind 6: an outgoing number, to the administration program and the call log.
    virtual void ReportCallState(int32_t kind, const std::string& number, int32_t count,
                                 const std::string& caller, const std::string& project) {
        (void)kind, (void)number, (void)count, (void)caller, (void)project;
    }
    // The system is connected as a direct-dial-in line ("ddi\ddi").
    virtual bool DdiMode() const { return false; }
    // Stored path of an announcement: folder 0-2 = the running project's WaveDirs entry + name,
    // 3 = the name as it stands; ".wav" appended when missing.
    virtual std::string WaveFileName(const runtime::tFileRef& ref);
    // Speech channels of the engine (tts: text to speech, else recognition): whether the engine
    // is ready, how many channels are free, and taking (-1) or giving back (+1) one.
    virtual bool SpeechEngineReady(bool tts) const { return (void)tts, false; }
    virtual int32_t FreeSpeechSlots(bool tts) const { return (void)tts, 0; }
    virtual void ChangeSpeechSlots(bool tts, int32_t delta) { (void)tts, (void)delta; }

    // ---- Fields elements set or read ----
    bool HungUp = false;
    bool DisconnectArrived = false;
    bool TransferActive = false;
    bool KeepExtendedLog = false;
    bool OutgoingCall = false;
    // Progress of the call being set up (the line sets them from its events).
    bool BActive = false;
    bool ConnectedSeen = false;
    bool AlertSeen = false;
    bool ProceedingSeen = false;
    bool ThreadActive = false;
    int32_t StatusMode = 0;
    int32_t EventsDisabled = 0;
    int32_t ExtEventValue = 0;
    std::string ExtEventText;

private:
    tProjectState projectState_ = psIdle;
    std::string projectReason_;
    tLineState lineState_ = lsIdle;
};

}  // namespace tavrix::service
