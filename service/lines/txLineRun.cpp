// The line running a project: library events, the element steps, hang-up, outside events,
// active starts, the abort and the end of the call.
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "RunningLog.h"
#include "ScriptState.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/Debug.h"
#include "txElementKit.h"
#include "txElementService.h"
#include "txElementStart.h"
#include "txElementsCall.h"
#include "txElementsConference.h"
#include "txElementsCore.h"
#include "txLine.h"
#include "txLinePreparation.h"
#include "txQueues.h"
#include "txLineEngine.h"
#include "txServelProcess.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

// ---- Library events (engine thread) ----

namespace {

// The library tells of a lost CAPI application by a disconnect whose reason is a CAPI
// message-exchange error, which no network cause ever is.
bool ApplicationLost(int32_t reason) { return (static_cast<uint32_t>(reason) & 0xFF00) == 0x1100; }

}  // namespace

void tLine::HandleEvent(uint16_t Code) {
    if (Code == rt::evDisconnect && ApplicationLost(GetDisconnectReason())) {
        CapiLost = true;
        CapiLostInfo = static_cast<uint32_t>(GetDisconnectReason());
        StatusOutput(fmt::format("CAPI application lost ({:04X}): registering again", CapiLostInfo));
        // Without a call nothing else is to be done; a call ends as if the caller hung up.
        if (ProjectState() == psIdle) return;
    }
    if (Code == 12) StatusOutput(Text(1074));
    if (Code == 2) StatusOutput(Text(1075));
    if (Code == 256) {
        tElement* e = CurrentElement.load();
        if (e && !StartElement(*e, true)) e->OnLineEvent(256);
        if (ProjectState() == psAborted) EndAborted("msg/end_abort/not_wait_sema");
        DeliverHeldEvents();
        return;
    }
    if (Code == kEvCallPrepared) {
        CallPrepared();
        return;
    }
    if (Code == kEvClosingSpeechRead) {
        ClosingSpeechReadDone();
        return;
    }
    const tProjectState state = ProjectState();
    if (Code == 2 && state != psIdle && state != psIncoming) {
        CallEnded = true;
        CountFromNow(clock_.steadyNow());
    }
    if (Code == 2 || Code == 12) {
        tElement* concerned = CurrentElement.load();
        if (!concerned) concerned = PendingElement;
        if (!concerned)
            HangUpPending = true;
        else if (concerned->StopOnDisconnect && !concerned->HandlesDisconnectItself())
            HangUpPending = true;
        DisconnectArrived = false;
        if (!TransferActive && state != psIdle && state != psIncoming && state != psCollectDigits)
            ReportCallState(5, "", 0, "", "");
        LeaveConferences();
    }
    RaiseCallEvents(Code);
    EventVariables(Code);
    switch (state) {
    case psIdle:
        if (Code == 1) OfferArrived();
        return;
    case psIncoming:
        if (Code == 2) SetProjectState(psIdle, "msg/on_disc");
        return;
    case psCollectDigits: CollectDigits(Code); return;
    case psAccepting:
        if (Code == 3) BChannelActive(false);
        if (Code == 2 && !KeepForPreparation("when its caller hung up while its files were opened"))
            EndLine("msg/disc");
        return;
    case psRunning:
        RunningEvent(Code);
        DeliverHeldEvents();
        return;
    case psReleasing:
    case psAborted: ReleasingEvent(Code); return;
    case psEndSpeech: EndSpeechEvent(Code); return;
    default: return;
    }
}

// Hold, progress and transfer events the project asked to see become events of its own.
void tLine::RaiseCallEvents(uint16_t code) {
    const tProjektObj* p = Project;
    kit::tElementService* engine = kit::Service();
    if (!p || !engine) {
        if (code == 3) BActive = true;
        return;
    }
    const auto raise = [&](const std::string& name, int32_t value, const std::string& text) {
        engine->SendLineEvent(LineIndex + 1, name, value, text, "", "", 0);
    };
    // Progress kinds 2, 0, 1 (connected, alerting, proceeding) as mask bits and event values.
    struct tProgress {
        bool tLine::*seen;
        int32_t bit, value;
    };
    static constexpr tProgress kProgress[] = {{&tLine::ConnectedSeen, 1, 0},
                                              {&tLine::AlertSeen, 2, 1},
                                              {&tLine::ProceedingSeen, 4, 2}};
    switch (code) {
    case 22:
    case 23:
        if (p->HoldRetrieve) raise(p->HoldRetrieveEvent, code == 22 ? 0 : 1, "");
        break;
    case 8: {
        const int32_t kind = GetProgressKind();
        if (kind == 4) {
            const std::string number = GetProgressText();
            SetStrValue("QX_QSigTransferNr$", number);
            if (p->TransferComplete) raise(p->TransferCompleteEvent, 0, number);
            break;
        }
        const int index = kind == 2 ? 0 : kind == 0 ? 1 : kind == 1 ? 2 : -1;
        if (index < 0) break;
        const tProgress& pr = kProgress[index];
        this->*pr.seen = true;
        if (p->CallControl && BActive && (p->CallControlMask & pr.bit) != 0)
            raise(p->CallControlEvent, pr.value, "");
        break;
    }
    case 3:
        BActive = true;
        if (p->CallControl)
            for (const tProgress& pr : kProgress)
                if (this->*pr.seen && (p->CallControlMask & pr.bit) != 0)
                    raise(p->CallControlEvent, pr.value, "");
        break;
    default: break;
    }
}

void tLine::EventVariables(uint16_t code) {
    switch (code) {
    case 2: SetIntValue("QX_Cause", GetDisconnectReason()); break;
    case 7: {
        const tEngineSettings* s = Settings();
        if (s && s->General.chargeimp)
            SetIntValue("QX_Charges", IntValue("QX_Charges") + 1);
        else
            SetIntValue("QX_Charges", GetCharges());
        break;
    }
    case 9:
        SetStrValue("QX_RedirNum$", GetRedirNumber());
        SetIntValue("QX_RedirReason", GetRedirReason());
        break;
    case 10: SetIntValue("QX_ASRConfidence", GetAsrScore()); break;
    case 11: SetIntValue("QX_ChannelID", GetChannelID()); break;
    case 13: SetStrValue("QX_Display$", GetDisplay()); break;
    case 14: {
        const std::string uu = GetUserUser();
        SetStrValue("QX_UserUser$", uu);
        if (rt::tStrLstVar* l = rt::AsListVar(Variables.FindVar("QX_UserUser!")); l && !uu.empty())
            if (std::string refusal = rt::AppendToList(*l, {uu}, "User-User"); !refusal.empty()) Trace(refusal);
        break;
    }
    case 18: SetStrValue("QX_CallingName$", GetCallingName()); break;
    case 19: SetStrValue("QX_ConnectedName$", GetConnectedName()); break;
    case 20: SetStrValue("QX_CalledName$", GetCalledName()); break;
    case 21: SetStrValue("QX_BusyName$", GetBusyName()); break;
    case 24: SetIntValue("QX_Energy", GetEnergy()); break;
    case 260: PostNextElement(); break;
    default: break;
    }
}

void tLine::RunningEvent(uint16_t code) {
    tElement* current = CurrentElement.load();
    if (ThreadActive) {
        // An element that takes its calls' releases itself gets them once its step's worker is
        // done, in their order (a transfer's hold music read while the other party hangs up).
        if (current && current->HandlesDisconnectItself() && kit::StepWaits(*current)) {
            HoldEvent(code);
            return;
        }
        if (code == 2 || (code == 12 && HeldCall)) {
            if (!TransferActive) HungUp = true;
            SetLineState(lsDisconnected, "msg/wait_sem/on_disc");
            Variables.LineActive = 0;
            if (HungUp && current && current->StopOnDisconnect && !current->HandlesDisconnectItself())
                current->EndWorkOnHangUp();
            if (code == 2 && current && current->HearsDisconnectAfterWorker()) HoldEvent(code);
            return;
        }
        HoldEvent(code);
        return;
    }
    if (current) {
        if (code == 12) Trace("disconnect_held: " + current->Name);
        if (current->OnLineEvent(code)) {
            PostNextElement();
            return;
        }
    }
    if (code == 2) {
        SetLineState(lsDisconnected, "msg/not_elem/on_disc");
        Variables.LineActive = 0;
        if (current && current->StopOnDisconnect)
            HandleHangUp();
        else
            HungUp = true;
        PostNextElement();
    } else if (code == 12 && HeldCall) {
        Disconnect(0);
    }
}

void tLine::HoldEvent(uint16_t code) {
    if (heldEvents_.size() >= kHeldEventsBound) {
        Trace(fmt::format("event {} left: {} events wait for the worker", code, heldEvents_.size()));
        return;
    }
    heldEvents_.push_back(code);
}

void tLine::DropHeldCompletions() { std::erase(heldEvents_, uint16_t{rt::evComplete}); }

void tLine::DeliverHeldEvents() {
    while (!heldEvents_.empty() && !ThreadActive && ProjectState() == psRunning) {
        const uint16_t code = heldEvents_.front();
        heldEvents_.pop_front();
        RunningEvent(code);
    }
    if (ProjectState() != psRunning) heldEvents_.clear();
}

void tLine::EndAborted(const char* reason) {
    if (PendingCall || PendingHeld) return;
    if (!ThreadActive) {
        EndLine(reason);
        return;
    }
    // Else the worker's completion ends it.
    if (tLineEngine* e = LineEngine()) e->GiveUpNow(*this, "at the abort");
}

void tLine::ReleasingEvent(uint16_t code) {
    if (code == 2) PendingCall = false;
    if (code == 12) PendingHeld = false;
    if (PendingCall || PendingHeld || (ProjectState() == psAborted && ReleaseParkedCall())) return;
    if (ProjectState() == psAborted)
        EndAborted("msg/end_abort/not_wait_sema");
    else if (!ThreadActive)
        EndLine("msg/end_abort/not_wait_sema");
}

void tLine::EndSpeechEvent(uint16_t code) {
    if (code == 2) {
        SetLineState(lsDisconnected, "msg/on_disc");
        StatusOutput(Text(57));
        if (ReleaseConnections())
            EndLine("msg/endspeech/on_disc");
        else
            SetProjectState(psReleasing, "msg/on_disc");
    } else if (code == 6) {
        StatusOutput(Text(57));
        if (ReleaseConnections())
            EndLine("msg/endspeech/on_complete");
        else
            SetProjectState(psReleasing, "msg/on_complete");
    }
}

// ---- Receive thread ----

bool tLine::EventArrived(uint16_t Code) {
    if (Code == 2) DisconnectArrived = true;
    if (Code == 3 && DiscEnabled) SetDiscCountdown(DiscTime);
    bool handled = false;
    {
        // The engine frees elements only under this lock.
        std::lock_guard lock(PreviewLock);
        if (tElement* e = CurrentElement.load()) handled = e->PreviewLineEvent(Code);
    }
    if (!handled && DiscEnabled) {
        const bool activity = Code == 4 || (Code == 8 && GetProgressKind() == 2);
        bool speech = false;
        if (Code == 10) {
            const std::string word = GetAsrWord();
            speech = word != "###" && word != "---";
        }
        if (activity || speech) SetDiscCountdown(DiscTime);
    }
    return handled;
}

// ---- The one-second tick ----

void tLine::TimerTick(bool Forced) {
    const tProjectState state = ProjectState();
    if (Forced) {
        tElement* e = CurrentElement.load();
        // A step waiting for its worker takes its stop when the worker is done.
        if (state == psRunning && e && e->StopRequested && !kit::StepWaits(*e) && e->TimerTick()) PostNextElement();
        return;
    }
    switch (state) {
    case psAccepting:
    case psRunning: {
        if (DiscEnabled) {
            int32_t left = DiscCountdown();
            if (left > 0) {
                SetDiscCountdown(--left);
                if (left == 0) {
                    StatusOutput(Text(59) + std::to_string(DiscTime.load()) + Text(60));
                    if (ReleaseConnections()) {
                        if (KeepAtBound(fmt::format("at the idle cut after {} s", DiscTime.load()))) return;
                        EndLine(state == psAccepting ? "timer/limit 2" : "timer/limit 1");
                        return;
                    }
                }
            }
        }
        if (state == psAccepting) {
            AnswerDelayTick();
            return;
        }
        bool running = false;
        {
            std::lock_guard lock(ThreadLock);
            running = ThreadRunning;
        }
        if (ThreadActive && !running) return;
        if (tElement* e = CurrentElement.load(); e && e->TimerTick()) PostNextElement();
        return;
    }
    case psEnd:
        if (!ThreadActive && CurrentElement.load()) PostNextElement();
        return;
    case psCollectDigits: DdiTimerTick(); return;
    case psAborted:
        if (!ThreadActive && !PendingCall && !PendingHeld) EndLine("Timer/aborted");
        return;
    default: return;
    }
}

// ---- Element steps ----

void tLine::ExecuteNextElement(intptr_t) {
    if (ThreadActive) return;
    // Whatever runs now, the element that waited for the speech contexts waits only if it is
    // still the next one.
    tElement* const waited = std::exchange(contextsWaiter_, nullptr);
    if (HangUpPending)
        HandleHangUp();
    else if (PendingExtEvent)
        HandleExternalEvent();
    if (ProjectState() == psAborted) {
        if (!PendingCall && !PendingHeld) EndLine("element_next/aborted");
        return;
    }
    if (tElement* next = PendingElement) {
        if (WaitForSpeechContexts(*next, waited == next)) return;
        PendingElement = nullptr;
        CurrentStopOnDisconnect = next->StopOnDisconnect;
        ElementStartTick = clock_.tickCount();
        StartElement(*next, false);
        return;
    }
    if (ProjectState() == psEnd || ProjectState() == psEndQuiet) EndOfProject();
}

// An element's start, or the rest of one that waited for a worker (false when e's start waited
// for none).
bool tLine::StartElement(tElement& e, bool resume) {
    try {
        if (resume) {
            if (!kit::ResumeStart(e)) return false;
        } else {
            kit::StartElement(e);
        }
    } catch (const std::exception& ex) {
        platform::debugOutput("startexcept: " + std::string(ex.what()) + " " + e.Name + "\n");
    }
    if (HungUp && ProjectState() == psRunning && CurrentStopOnDisconnect) HandleHangUp();
    CheckRunaway();
    return true;
}

// Elements that go on after the caller hung up (no "stop on disconnect") are the project's
// right; a long run of them with none waiting is a loop nobody can hear any more. The first
// time the line takes its hang-up path; when that loops too, the project ends.
void tLine::CheckRunaway() {
    const bool waiting = PendingElement == nullptr && CurrentElement.load() != nullptr;
    if (LineState() != lsDisconnected) {
        elementsSinceHangUp_ = 0;
        runawayStopped_ = false;
        return;
    }
    if (waiting || ProjectState() != psRunning) {
        elementsSinceHangUp_ = 0;
        return;
    }
    const tEngineSettings* s = Settings();
    const int32_t limit = s ? s->MaxElementsAfterHangUp : tEngineSettings{}.MaxElementsAfterHangUp;
    if (++elementsSinceHangUp_ < limit) return;
    elementsSinceHangUp_ = 0;
    rt::RunningLog(fmt::format("line {}: {} stopped after {} elements without a wait since the caller hung up",
                               LineIndex + 1, Project ? Project->FileName : std::string(), limit));
    if (!runawayStopped_) {
        runawayStopped_ = true;
        HandleHangUp();
        return;
    }
    GotoElement(nullptr);
    SetProjectState(psEnd, "runaway");
}

void tLine::EndOfProject() {
    switch (LineState()) {
    case lsConnected:
        if (ProjectState() == psEnd && Project && !Project->ClosingSpeech.Name.empty()) {
            const std::string file = rt::NativeFilePath(WaveFileName(Project->ClosingSpeech));
            if (!ClosingSpeechRead(file)) return;
            StatusOutput(Text(70) + " " + Project->ClosingSpeech.Name);
            int32_t position = 0;
            if (SendWave(file, 0, position) != 0) {
                SetProjectState(psEndQuiet, "exec_elements 3");
                if (ReleaseConnections())
                    EndLine("nextelement");
                else
                    SetProjectState(psReleasing, "exec_elements 4");
            } else {
                SetProjectState(psEndSpeech, "exec_elements 2");
            }
            return;
        }
        StatusOutput(Text(71));
        if (ReleaseConnections())
            EndLine("nextelement2");
        else
            SetProjectState(psReleasing, "exec_elements 5");
        return;
    case lsDisconnected:
        if (ReleaseConnections())
            EndLine("nextelement3");
        else
            SetProjectState(psReleasing, "exec_elements 6");
        return;
    case lsOffered:
        Trace((Project ? Project->FileName : std::string()) + ": delayed activated project ended");
        SetProjectState(psReleasing, "exec_elements 1");
        Reject(Settings() ? Settings()->General.OtherRej : 3);
        return;
    default: return;
    }
}

struct tLine::tClosingRead {
    std::mutex Lock;
    bool Done = false;
    bool Abandoned = false;  // the call ended meanwhile: nothing is posted
};

bool tLine::ClosingSpeechRead(const std::string& file) {
    if (closingRead_) return false;
    if (std::exchange(closingSpeechRead_, {}) == file || kit::ReadMomentsAgo({file})) return true;
    // At the bound of threads left behind the library reads it where it plays it.
    if (kit::LeftBehindWorkers().Full()) return true;
    auto read = std::make_shared<tClosingRead>();
    rt::MessageTarget* const window = Window;
    const int32_t handle = Handle;
    try {
        std::thread([read, window, handle, file] {
            kit::ReadAhead({file});
            std::lock_guard lock(read->Lock);
            read->Done = true;
            if (read->Abandoned) kit::LeftBehindWorkers().Ended();
            else if (window) window->post(rt::msg::ZELO32MSG, kEvClosingSpeechRead, handle);
        }).detach();
    } catch (const std::system_error&) {
        return true;
    }
    closingRead_ = std::move(read);
    closingSpeechRead_ = file;
    return false;
}

void tLine::ClosingSpeechReadDone() {
    if (!closingRead_) return;
    {
        std::lock_guard lock(closingRead_->Lock);
        if (!closingRead_->Done) return;
    }
    closingRead_.reset();
    // Whatever came meanwhile is taken as it would have been before the announcement.
    if (ProjectState() == psEnd) EndOfProject();
}

void tLine::LetClosingReadGo() {
    closingSpeechRead_.clear();
    const std::shared_ptr<tClosingRead> read = std::exchange(closingRead_, nullptr);
    if (!read) return;
    std::lock_guard lock(read->Lock);
    if (read->Done) return;
    read->Abandoned = true;
    kit::LeftBehindWorkers().Leave();
}

// The line's records go from every conference; the other members stay connected.
void tLine::LeaveConferences() {
    if (InConference) Conferences().LeaveAll(LineIndex + 1);
    InConference = false;
}

void tLine::HandleHangUp() {
    HangUpPending = false;
    DisconnectArrived = false;
    if (EventsDisabled == 0) EventsDisabled = 1;
    if (PendingExtEvent) {
        Events.Push(ExtEventId, ExtEventText, ExtEventValue, ExtEventRemoteUser,
                    ExtEventRemoteSource, ExtEventRemoteId);
        PendingExtEvent = false;
    }
    tElement* hangUp = nullptr;
    if (Project)
        for (tElement& e : Project->Elements)
            if (dynamic_cast<tAufgelegtElement*>(&e)) {
                hangUp = &e;
                break;
            }
    if (hangUp) {
        HungUp = false;
        GotoElement(hangUp);
        SetProjectState(psRunning, "manage_disc 1");
    } else {
        GotoElement(nullptr);
        SetProjectState(psEnd, "manage_disc 2");
    }
}

void tLine::HandleExternalEvent() {
    PendingExtEvent = false;
    if (!Project) return;
    auto find = [&](tElementList& list) -> tElement* {
        for (tElement& e : list)
            if (auto* ev = dynamic_cast<tExtEventElement*>(&e); ev && SameEventId(ev->EventId, ExtEventId))
                return &e;
        return nullptr;
    };
    const char* reason = "manage_extevt 1";
    tElement* target = find(Project->Elements);
    if (!target) {
        reason = "manage_extevt 2";
        for (tElementList& g : Project->Groups)
            if ((target = find(g))) break;
    }
    if (!target) return;
    GotoElement(target);
    SetProjectState(psRunning, reason);
    SetStrValue("QX_RemoteUser$", ExtEventRemoteUser);
    SetStrValue("QX_RemoteSource$", ExtEventRemoteSource);
    SetIntValue("QX_RemoteID", ExtEventRemoteId);
    SetStrValue("QX_LastEvent$", ExtEventId);
}

int32_t tLine::LineEvent(const std::string& name, int32_t value, const std::string& text,
                         const std::string& remoteUser, const std::string& remoteSource,
                         int32_t remoteId) {
    if (ProjectState() != psRunning) return -3;
    if (EventsDisabled != 0) {
        if (Events.Push(rt::UpperAscii(name), text, value, remoteUser, remoteSource, remoteId) != 0) return -10;
        return -9;
    }
    auto find = [&](tElementList* list) -> tExtEventElement* {
        if (!list) return nullptr;
        for (tElement& e : *list)
            if (auto* ev = dynamic_cast<tExtEventElement*>(&e); ev && SameEventId(ev->EventId, name))
                return ev;
        return nullptr;
    };
    tExtEventElement* target = find(CurrentGroup);
    if (!target && Project) target = find(&Project->Elements);
    if (!target) return -8;
    EventsDisabled = target->DisableEvents ? 1 : 0;
    ExtEventId = name;
    ExtEventValue = value;
    ExtEventText = text;
    ExtEventRemoteUser = remoteUser;
    ExtEventRemoteSource = remoteSource;
    ExtEventRemoteId = remoteId;
    {
        std::lock_guard lock(ElementLock);
        PendingExtEvent = true;
    }
    // An element whose start waits for its worker has not begun: it is stopped, or the event
    // served, once the worker is done.
    if (tElement* e = CurrentElement.load(); e && !kit::StartWaits(*e))
        e->Stop();
    else
        PostNextElement();
    return 0;
}

// ---- Abort and release ----

void tLine::Abort() {
    const tProjectState state = ProjectState();
    if (state == psAccepting || state == psCollectDigits) {
        StatusOutput(Text(32));
        Disconnect(0);
    } else if (state == psRunning) {
        StatusOutput(Text(32));
        // An active start still opening its files has neither a call nor an element to end it.
        if (startAnswer_) {
            if (!KeepForPreparation("at the abort while its files were opened")) EndLine("abort");
            return;
        }
        SetProjectState(psAborted, "abort");
        // With nothing to release, a worker that runs is not waited for either.
        if (ReleaseConnections() && !ReleaseParkedCall() && ThreadActive) EndAborted("abort");
    }
}

bool tLine::ReleaseConnections() {
    PendingCall = PendingHeld = false;
    if (LineState() == lsConnected || LineState() == lsDisconnected) {
        if (Disconnect(0) == 0 || DisconnectArrived) PendingCall = true;
    }
    if (HeldCall) {
        HeldCall = false;
        if (Disconnect(1) == 0) PendingHeld = true;
    }
    if (Net) Net->CloseConnections();
    return !PendingCall && !PendingHeld;
}

// A project that ends leaves its parked calls to the terminals that may take them back; a line
// stopped or given up before its project ended takes them back itself and clears them, one at
// a time, as its own connection is free. A call another terminal took back is no longer the
// line's.
bool tLine::ReleaseParkedCall() {
    while (!ParkedCalls.empty()) {
        const std::string identity = ParkedCalls.back();
        ParkedCalls.pop_back();
        if (rt::ZELO32_RESUME(Handle, identity.c_str()) != 0) continue;
        if (Disconnect(0) == 0) {
            PendingCall = true;
            return true;
        }
    }
    return false;
}

// ---- End of the call ----

void tLine::SaveGlobalVariables() {
    const std::string said = "line " + std::to_string(LineIndex + 1) + ": global variables: ";
    for (tProjektObj& p : Projects.Projekte) {
        if (p.GlobalVarFile.empty() || !p.GlobalVars) continue;
        const std::string native = rt::NativeFilePath(p.GlobalVarFile);
        // A file that could not be read keeps its values: it is not written over.
        if (p.GlobalVarObj && p.GlobalVarObj->Unreadable) {
            const std::string failure = Text(1210) + native + ": nicht gespeichert";
            StatusOutput(failure);
            rt::RunningLog(said + failure);
            continue;
        }
        // The values are taken now; a slow disk then holds no other line. The service's end
        // waits for the file, and the next load of it reads what was saved. Only what the calls
        // changed is written, where the file still holds what was read: an operator's edit stays.
        if (p.GlobalVarObj)
            rt::SaveVarFileChangesLater(native, *p.GlobalVars, p.GlobalVarObj->Base, said, said + Text(1211) + native + ": ");
        else
            rt::SaveVarFileLater(native, *p.GlobalVars, said + Text(1211) + native + ": ");
    }
}

void tLine::FreeCall() {
    PendingElement = nullptr;
    CallStack.FreeAll();
    CurrentGroup = nullptr;
    if (ManyElements(Projects)) {
        auto gone = std::make_shared<tProjektListe>();
        gone->TakeFrom(Projects);
        FreeBeside(std::move(gone));
    }
    Projects.Loeschen();
    Project = nullptr;
    DbSession.reset();
    ClearLineVariables(Variables);
    GlobalVariables = nullptr;
}

bool tLine::KeepAtBound(const std::string& when) {
    std::string full = kit::GiveUpPassesBound(*this);
    if (full.empty()) full = PreparationPassesBound();
    if (full.empty()) return false;
    if (!KeptAtBound.empty()) return true;
    KeptAtBound = when;
    const std::string text = fmt::format("line {} kept {}, project {}, until its thread ends or a place frees: {}",
                                         LineIndex + 1, when, ProjectPath.empty() ? "(none)" : ProjectPath, full);
    rt::RunningLog(text);
    StatusOutput(text);
    return true;
}

void tLine::EndLine(const std::string& reason) {
    tLineEngine* e = LineEngine();
    const int32_t handle = static_cast<int32_t>(IntValue("QX_Handle"));
    auto step = [&](int number, const std::function<void()>& fn) {
        try {
            fn();
        } catch (const std::exception& ex) {
            platform::debugOutput(fmt::format("beenden: {} {} ({})\n", typeid(ex).name(), ex.what(), number));
        }
    };
    Trace("endline(" + reason + ")");
    contextsWaiter_ = nullptr;
    step(1, [&] {
        LetPreparationGo();
        LetClosingReadGo();
        {
            std::lock_guard lock(ThreadLock);
            ThreadRunning = false;
        }
        if (Net) Net->EndCall();
        CurrentGroup = nullptr;
        HangUpPending = false;
        StatusPrefix = "  ";
        EventsDisabled = 0;
        rt::QueueCollection().RemoveEverywhere(handle);
    });
    // Before the call's variables go: nothing of the bus may be handed to them afterwards.
    step(2, [&] {
        if (e) e->Bus().Leave(*this);
    });
    // The next call must not start with this one's display or user-user text.
    step(3, [&] {
        SetDisplay("");
        SetUserUser("");
        SetRedirNumber("");
        EventTimers.Clear();
        LeaveConferences();
    });
    step(4, [&] {
        Variables.LineActive = 0;
        CountBusy(false);
    });
    step(5, [&] { Dlls.clear(); });
    step(6, [&] { CallStack.FreeAll(); });
    step(7, [&] {
        if (e && e->Settings().General.minimize && e->BusyLines == 0) e->Admin().Minimieren();
    });
    // While the call's extended log is still open: a failed save is said there too.
    step(9, [&] { SaveGlobalVariables(); });
    step(8, [&] {
        if (CallStarted) StatusOutput(Text(64));
        ReportCallState(2, "", 0, "", "");
    });
    step(10, [&] {
        std::lock_guard lock(PreviewLock);
        CurrentElement = nullptr;
        Events.Clear();
        heldEvents_.clear();
    });
    // The SQL pools are freed behind a running statement; the engine does not wait for it.
    step(11, [&] {
        if (SqlSession) SqlSession->EndCall();
        DbTables.clear();
    });
    step(12, [&] {
        if (e && IntValue("QX_ASRState") == 2) ++e->FreeAsrSlots;
        if (e && IntValue("QX_TTSState") == 2) ++e->FreeTtsSlots;
        std::lock_guard lock(PreviewLock);
        FreeCall();
    });
    step(13, [&] {
        TransferActive = false;
        CallResult.clear();
        StatusMode = 0;
        PendingExtEvent = false;
        HungUp = false;
        ThreadActive = false;
        KeptAtBound.clear();
        CallStarted = false;
        // A give-up does not wait for the confirmations of the disconnects it asked for.
        PendingCall = PendingHeld = false;
        ParkedCalls.clear();
        Number = nullptr;
    });
    step(14, [&] {
        if (e) e->InstallSpeechContexts();
    });
    // Whatever failed before, the line takes calls again.
    step(16, [&] {
        if (e && e->LinesEnabled && Handle > 0) Listen(static_cast<int32_t>(e->ListenMask()));
    });
    std::lock_guard lock(StartLock);
    SetProjectState(psIdle, "endline");
    SetLineState(lsIdle, "endline");
    if (e) {
        if (e->StopFinished()) e->PostShutdownOnce();
    }
}

// ---- Active start (engine thread) ----

int32_t tLine::ActiveStart(const tActiveStartRequest& r) {
    tLineEngine* e = LineEngine();
    if (!e || r.NumberIndex < 0 || r.NumberIndex >= e->Numbers.Count()) return -16;
    tRufnummerObj& entry = e->Numbers[r.NumberIndex];
    {
        std::lock_guard lock(StartLock);
        if (ProjectState() != psIdle || LineState() != lsIdle) return -3;
        // Nothing the library reported for an earlier call may reach this start's variables
        // (cleared only on a free line: a running call keeps its own).
        SetEnergy(0);
        SetRedirReason(0);
        SetRedirNumber("");
        DisconnectArrived = false;
        HangUpPending = false;
        if (!entry.Loaded || !entry.Projekte) {
            StatusOutput(Text(755) + entry.Settings.project);
            return -16;
        }
        StartKind = r.Kind;
        TakeNumber(entry);
        if (entry.Settings.controller_check &&
            !NumberMatches(entry.Settings.controller_id, std::to_string(ControllerNo)))
            return -17;
        for (const tLine& other : e->Lines) {
            if (&other == this || other.ProjectState() == psIdle) continue;
            if (other.ExclusiveProject) {
                StatusOutput(Text(45));
                return -18;
            }
            if (ExclusiveProject) {
                StatusOutput(Text(45));
                return -19;
            }
        }
        if (entry.Settings.instanced &&
            e->CountEntryInstances(&entry, this) >= entry.Settings.maxinstances)
            return -20;
        if (Listen(0) != 0) return -23;
        KeepExtendedLog = false;
        SetProjectState(psRunning, "active_start");
        StartTime = clock_.utcNow();
        CallStarted = true;
        SetLineState(lsDisconnected, "active_start");
    }
    try {
        Variables.LineActive = 0;
        PendingExtEvent = false;
        HeldCall = false;
        rt::ZELO32_ON_DTMF(Handle, nullptr, 0);
        NoAcceptElement = true;
        if (entry.Settings.signal && !entry.Settings.signalwave.empty())
            PlaySignal(e->DataPath + "wav\\" + entry.Settings.signalwave + ".wav");
        CallerNumber.clear();
        DialledNumber.clear();
        SetCallingNumber("");
        SetCalledNumber("");
        // Counted as the entry's instance from here on, and told when the entry goes meanwhile.
        Number = &entry;
        activeStart_ = r;
        // Reserved now: the starter is told it before the copy is made.
        activeStartHandle_ = static_cast<int32_t>(Sequence) * 65536 + LineIndex + 1;
        Sequence = Sequence + 1 >= 0x8000 ? 1 : Sequence + 1;
        Projects.Loeschen();
        Project = nullptr;
        auto preparation = CopyPreparation(entry.Projekte, true);
        // A big project's copy is made beside the engine, as a call's; a small one at once.
        if (ManyElements(*entry.Projekte) && StartPreparation(preparation)) {
            startAnswer_ = std::make_shared<tActiveStartAnswer>();
            return 0;
        }
        preparation->Run(*this);
        return ActiveStartCopied(std::move(preparation));
    } catch (const std::exception& ex) {
        platform::debugOutput("exception in start_active: " + std::string(ex.what()) + "\n");
        EndLine("aktiv_start");
        return -24;
    }
}

int32_t tLine::ActiveStartCopied(std::shared_ptr<tCallPreparation> preparation) {
    try {
        tProjectsCopy& copy = *preparation->Copy;
        tRufnummerObj* taken = Number;
        if (taken && taken->Projekte != copy.Master) {
            // A reload or an edit replaced the projects meanwhile: the start runs what is there now.
            if (taken->Loaded && taken->Projekte) {
                auto again = CopyPreparation(taken->Projekte, true);
                if (StartPreparation(again, std::move(preparation))) return 0;
                FreeBeside(std::move(preparation));
                again->Run(*this);
                return ActiveStartCopied(std::move(again));
            }
            taken = nullptr;
        }
        if (!taken) {
            FreeBeside(std::move(preparation));
            StatusOutput(Text(755) + ProjectPath);
            // Told before the line's end, which would tell the starter only that it failed.
            GiveStartAnswer(-16);
            EndLine("aktiv_start");
            return -16;
        }
        if (!copy.Error.empty()) {
            Trace(NumberName + ": " + copy.Error);
            FreeBeside(std::move(preparation));
            throw std::runtime_error("project copy failed");
        }
        if (!TakeCopiedProjects(*taken, copy)) throw std::runtime_error("project copy failed");
        preparation.reset();
        const tActiveStartRequest& r = activeStart_;
        ProjectId = r.ProjectId;
        tstartelement* start = Project->StartElement;
        const int32_t constParams = InitSystemVariables(r.ProjectId, r.ParamStr, Projects.UsesTextToSpeech,
                                                        Projects.UsesSpeechRecognition, start, r.ParamInt);
        SetStrValue("QX_RemoteUser$", r.RemoteUser);
        SetStrValue("QX_RemoteSource$", r.RemoteSource);
        SetIntValue("QX_RemoteID", r.RemoteId);
        ++taken->CallCount;
        SetIntValue("QX_Handle", activeStartHandle_);
        Trace(fmt::format("Handle: ${:04X}[{}/{}/{}]", IntValue("QX_Handle"), r.Kind, r.ProjectId,
                          Project->FileName));
        activeStartConstParams_ = constParams;
        // The tables and libraries wait on files: a thread of their own opens and loads them.
        auto work = std::make_shared<tCallPreparation>();
        work->ActiveStart = true;
        ListTables(work->Work);
        ListLibraries(work->Work);
        if (work->Work.Empty()) return ActiveStartPrepared(work->Work);
        if (!StartPreparation(work)) {
            EndLine("aktiv_start");
            return -24;
        }
        // A starter waiting since the copy goes on waiting for the same answer.
        if (!startAnswer_) startAnswer_ = std::make_shared<tActiveStartAnswer>();
        return 0;
    } catch (const std::exception& ex) {
        platform::debugOutput("exception in start_active: " + std::string(ex.what()) + "\n");
        EndLine("aktiv_start");
        return -24;
    }
}

int32_t tLine::ActiveStartPrepared(tCallWork& work) {
    try {
        if (!TakeTables(work)) {
            EndLine("aktiv_start");
            return -24;
        }
        TakeLibraries(work);
        if (!Number) {
            // The entry was deleted while its tables and libraries opened.
            StatusOutput(Text(755) + ProjectPath);
            EndLine("aktiv_start");
            return -16;
        }
        tRufnummerObj& entry = *Number;
        tstartelement* start = Project->StartElement;
        ThreadActive = false;
        HungUp = false;
        EventsDisabled = Project->DisableEvents ? 1 : 0;
        static const std::pair<int, int> kKinds[] = {{-1, 849}, {-2, 848}, {-3, 49},
                                                     {-4, 850}, {-5, 1023}, {-6, 1032}};
        std::string kindText = "< " + Text(851) + std::to_string(activeStart_.Kind + 1) + " >";
        for (const auto& [kind, text] : kKinds)
            if (kind == activeStart_.Kind) kindText = Text(text);
        ReportCallState(1, kindText, 1, CallerNumber, NumberName);
        StartStatusTexts(start, activeStartConstParams_);
        TransferActive = false;
        if (!start) throw std::runtime_error("no start element");
        StatusMode = start->ShowProject;
        ProjectErrorElement = start->ErrorElement;
        GotoElement(start);
        DiscEnabled = entry.Settings.disc;
        DiscTime = entry.Settings.disctime;
        SetDiscCountdown(0);
        CountBusy(true);
        return 0;
    } catch (const std::exception& ex) {
        platform::debugOutput("exception in start_active: " + std::string(ex.what()) + "\n");
        EndLine("aktiv_start");
        return -24;
    }
}

}  // namespace tavrix::service
