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

    // ---- Operations of the voice elements (the call handling refines them) ----
    // The stored path of an announcement or recording: folders 0-2 the project's wave folders,
    // 3 the name as given; the extension made ".wav"; any other folder gives "".
    virtual std::string WaveFileName(const runtime::tFileRef& Ref);
    // Settings the key-reading elements consult: keypad text and dialling information taken as
    // keys, and the folder of the diagnostic recordings of key input ("" = none).
    virtual bool KeypadAsDtmf() const { return false; }
    virtual bool DialInfoAsDtmf() const { return false; }
    virtual std::string DtmfRecordPath() const { return {}; }
    // The caller's hang-up, taken by a waiting element: here the project simply ends.
    virtual void HandleHangUp();
    // "TAVRIXMSG" kind 7: an immediate timer tick of this line.
    void PostForcedTick();

    // ---- Fields elements set or read ----
    bool HungUp = false;
    bool DisconnectArrived = false;
    bool TransferActive = false;
    bool KeepExtendedLog = false;
    bool OutgoingCall = false;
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
