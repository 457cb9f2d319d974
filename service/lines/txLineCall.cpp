// The line from an offered call to a running project: the offer, DDI digits, the admission
// with its refusals, alerting, answering and activating the project.
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "COLanguage.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/Debug.h"
#include "oisdn32Entries.h"
#include "RunningLog.h"
#include "txElementsCore.h"
#include "txElementKit.h"
#include "txLine.h"
#include "txLineEngine.h"
#include "txLinePreparation.h"
#include "txProjekt.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// The time-of-day part of a date-time.
double TimeOfDay(rt::TDateTime t) { return t - static_cast<double>(static_cast<int64_t>(t)); }

}  // namespace

// Refusing and answering share one library call: here the cause goes in the second argument and
// the third is 0, while Answer passes 0 and 1. The line's own state is left to the caller.
int32_t tLine::Reject(int32_t cause) {
    return rt::ZELO32_ACCEPT(Handle, cause, 0, "", "", 0, nullptr);
}

// What the operator learns at a start: parameters a constant kept, speech the service cannot
// serve, outside events held back.
void tLine::StartStatusTexts(const tstartelement* start, int32_t constParams) {
    // A null start skips the constant checks but not the speech and event texts. constParams 3,
    // both bits set, reports the string parameter first and then the integer one.
    const tLineEngine* e = LineEngine();
    if (start && (constParams & 1)) StatusOutput(Text(1100) + start->StrVar);
    if (start && (constParams & 2)) StatusOutput(Text(1100) + start->IntVar);
    // An installation still in progress counts as available, so the text appears just when speech
    // is neither ready nor on its way. Without an engine it is shown as well.
    if (Projects.UsesSpeechRecognition && !(e && (e->ContextsInstalled || e->ContextsInstalling)))
        StatusOutput(Text(868));
    if (Projects.UsesTextToSpeech && !(e && (e->TtsInstalled || e->TtsInstalling))) StatusOutput(Text(869));
    if (EventsDisabled) StatusOutput(Text(1038));
}

void tLine::CountBusy(bool busy) {
    tLineEngine* e = LineEngine();
    // CountedBusy remembers whether this call is already in the engine's count, so a repeated
    // CountBusy(true) adds one line rather than two, and a CountBusy(false) without an earlier
    // true takes nothing off.
    if (!e || CountedBusy == busy) return;
    CountedBusy = busy;
    e->BusyLines += busy ? 1 : -1;
}

// The offer of a call (event 1 in psIdle).
void tLine::OfferArrived() {
    tLineEngine* e = LineEngine();
    const tEngineSettings* s = Settings();
    {
        // An active start claims only a line in psIdle and lsIdle under StartLock.
        std::lock_guard lock(StartLock);
        SetProjectState(psIncoming, "msg/on_connect");
    }
    if (!e || !e->LinesEnabled) {
        Trace("service not active");
        Reject(s ? s->General.reject_inactive : 3);
        return;
    }
    // The exchange prefix comes off before the cut, so the 40 characters are counted without it.
    CallerNumber = StripExchangePrefix(GetCallingNumber()).substr(0, 40);
    CallerNumber2 = StripExchangePrefix(GetCallingNumber2()).substr(0, 40);
    CallerSubaddress = GetCallingSubaddress().substr(0, 40);
    DialledSubaddress = GetCalledSubaddress().substr(0, 40);
    CallStarted = false;
    // With DDI the called number is still to come: the line just starts the countdown here, and
    // CollectDigits or DdiTimerTick calls IncomingCall later. Otherwise the number is complete and
    // the admission runs now; its result can be ignored because it has then refused an unwanted
    // call itself.
    if (s->Ddi.ddi) {
        DdiTimeout = s->Ddi.dditimeout;
        DialledNumber.clear();
        Trace("DDI-Mode set");
        SetProjectState(psCollectDigits, "msg/on_connect/nowddi");
    } else {
        DialledNumber = GetCalledNumber().substr(0, 40);
        IncomingCall();
    }
}

void tLine::CollectDigits(uint16_t code) {
    const tEngineSettings* s = Settings();
    switch (code) {
    case 5: {
        // The digits are fetched before the countdown is checked, so those that come after
        // collecting has ended are taken and dropped.
        const std::string digits = TakeDDI();
        if (DdiTimeout <= 0) return;
        DialledNumber = (DialledNumber + digits).substr(0, 40);
        // With numbers of variable length IncomingCall is tried after each batch of digits. While
        // no entry matches it returns false without refusing the call, and the wait for further
        // digits begins again.
        if (s->Ddi.ddivar) {
            if (!IncomingCall()) DdiTimeout = s->Ddi.dditimeout;
        } else if (static_cast<int32_t>(DialledNumber.size()) < s->Ddi.ddilength) {
            DdiTimeout = s->Ddi.dditimeout;
        } else {
            // Example with ddilength 4: "12" is too short and restarts the countdown; "345" then
            // makes "12345", which is cut to "1234" and looked up.
            DialledNumber.resize(static_cast<size_t>(s->Ddi.ddilength));
            // At 0 the tick does nothing and later digits are dropped, so the number is not looked
            // up a second time.
            DdiTimeout = 0;
            IncomingCall();
        }
        return;
    }
    case 2: SetProjectState(psIdle, "msg/on_disc"); return;
    case 3: BChannelActive(true); return;
    default: return;
    }
}

void tLine::DdiTimerTick() {
    const tEngineSettings* s = Settings();
    // Zero or less means no countdown is running. With a start value of 3 the first two ticks
    // return here and the third goes on.
    if (DdiTimeout <= 0 || --DdiTimeout > 0) return;
    if (static_cast<int32_t>(DialledNumber.size()) > s->Ddi.ddilength)
        DialledNumber.resize(static_cast<size_t>(s->Ddi.ddilength));
    StatusOutput(Text(63));
    Trace("DDI-Timeout");
    // In variable mode the digits were already tried as they came, so running out of time means
    // that nothing matched. In fixed mode a number shorter than ddilength has not been tried yet
    // and gets its one lookup now.
    if (s->Ddi.ddivar) {
        SetProjectState(psIncoming, "timer/ddivar");
        Trace("wrong number (ddi)");
        Reject(s->General.WrongNumRej);
    } else {
        IncomingCall();
    }
}

// Copies the entry's settings the call keeps.
bool tLine::TakeNumber(tRufnummerObj& entry) {
    const ProjektEinstellRec& r = entry.Settings;
    NumberMsn = r.msn.substr(0, 40);
    LogProtocol = r.protocol;
    LogTemp = r.tempprotocol;
    LogStd = r.stdprotocol;
    LogCountRuns = r.countruns;
    LogCountTime = r.counttime;
    NumberName = entry.Settings.name;
    ProjectPath = r.project;
    ExclusiveProject = r.exclusiv;
    return true;
}

void tLine::PlaySignal(const std::string& stored) {
    // The ring signal is optional: a missing engine or a failed play does not stop the call, and a
    // failure goes to the debug output alone.
    tLineEngine* e = LineEngine();
    if (!e) return;
    std::string native;
    if (!e->ProjectServices.NativePath(stored, native)) native = rt::NativeFilePath(stored);
    const platform::Status st = e->Signal().play(native);
    if (!st.ok()) platform::debugOutput("sndplaysound: " + st.message());
}

// Runs on the preparation's thread, or on the engine's for a small copy. The first project that
// cannot be cloned empties the list again; ProjectsCopied tells this from a good copy by the text
// in Error.
void tProjectsCopy::Run(tElementLine& line) {
    for (const tProjektObj& p : Master->Projekte) {
        if (!CloneProjectForLine(p, Projects, line, &Error)) {
            Projects.Loeschen();
            return;
        }
    }
}

bool tLine::TakeCopiedProjects(tRufnummerObj& entry, tProjectsCopy& copy) {
    Projects.TakeFrom(copy.Projects);
    Project = Projects.Find(entry.Settings.project);
    const tProjektListe& from = *copy.Master;
    // The flags that hold for the whole list are read from the master the copy was made of;
    // StartStatusTexts, InitSystemVariables and the answering depend on them later.
    Projects.UsesSpeechRecognition = from.UsesSpeechRecognition;
    Projects.UsesTextToSpeech = from.UsesTextToSpeech;
    Projects.UsesConference = from.UsesConference;
    Projects.UsesPopUp = from.UsesPopUp;
    Projects.UsesACD = from.UsesACD;
    Projects.UsesHomeBus = from.UsesHomeBus;
    Projects.NoAcceptElement = from.NoAcceptElement;
    if (!Project) return false;
    if (tLineEngine* e = LineEngine()) DbSession = e->CurrentDbSession();
    // Points into the project's own data, so it is valid no longer than the copied project itself.
    GlobalVariables = Project->GlobalVars;
    return true;
}

// False means that no entry matched or that the entry's projects are not loaded; true means the
// call was taken, or refused for exclusiveness or the instance limit. Just one path leaves the
// call unrefused and open: an unmatched number in variable DDI mode.
bool tLine::IncomingCall() {
    tLineEngine* e = LineEngine();
    const tEngineSettings* s = Settings();
    HangUpPending = false;
    DisconnectArrived = false;

    tRufnummerObj* taken = nullptr;
    const std::tm now = clock_.localNow();
    const double timeOfDay = TimeOfDay(rt::EncodeTDateTime(now));
    // tm_wday counts from Sunday as 0, the entry's days from Monday as bit 0. Monday gives (1 + 6)
    // % 7 = 0 and mask 1; Sunday gives 6 and mask 64.
    const int dayBit = 1 << ((now.tm_wday + 6) % 7);
    for (tRufnummerObj& n : e->Numbers) {
        // Each entry tried overwrites the line's copy of the settings, so after a search without a
        // match they are those of the last entry looked at.
        TakeNumber(n);
        StartKind = 0;
        const ProjektEinstellRec& r = n.Settings;
        if (r.active != 0 || !NumberMatches(r.msn, ControllerPrefix + DialledNumber)) continue;
        // Times are fractions of a day, 08:00 being 0.3333. The 1e-9, less than a tenth of a
        // millisecond, keeps rounding from shutting out a call exactly on the limit.
        if (r.time && (!(r.days & dayBit) || timeOfDay < TimeOfDay(r.starttime) - 1e-9 ||
                       timeOfDay > TimeOfDay(r.endtime) + 1e-9))
            continue;
        // The first match wins, so the order of the entries decides when several fit the same
        // number.
        taken = &n;
        break;
    }
    if (!taken) {
        if (s->Ddi.ddi && s->Ddi.ddivar) return false;
        SetProjectState(psIncoming, "incoming/cdpn");
        Trace("wrong number (msn)");
        Reject(s->General.WrongNumRej);
        return false;
    }
    TakeNumber(*taken);
    auto refuse = [&](const std::string& trace, int status, const char* reason, int32_t cause) {
        Trace(NumberName + trace);
        if (status) StatusOutput(Text(status));
        SetProjectState(psIdle, reason);
        Reject(cause);
    };
    if (!taken->Loaded || !taken->Projekte) {
        Trace(NumberName + ": project not active");
        StatusOutput(Text(755) + ProjectPath);
        SetProjectState(psIdle, "incoming/notactive");
        Reject(s->General.OtherRej);
        return false;
    }
    // Exclusiveness works both ways: a busy line with an exclusive project keeps this call out,
    // and an exclusive project does not start beside another busy line. This line is skipped
    // because its own state has already left psIdle.
    for (const tLine& other : e->Lines) {
        if (&other == this || other.ProjectState() == psIdle) continue;
        if (other.ExclusiveProject) {
            refuse(": exclusive project active", 50, "incoming/exclusive", s->General.ExclusiveRej);
            return true;
        }
        if (ExclusiveProject) {
            refuse(": project active - others running", 50, "incoming/isexclusive",
                   s->General.ExclusiveRej);
            return true;
        }
    }
    // With maxinstances 2 the call is refused once two other instances are counted. Entries
    // without the instanced setting have no limit.
    if (taken->Settings.instanced &&
        e->CountEntryInstances(taken, this) >= taken->Settings.maxinstances) {
        refuse(": project instance limit reached", 0, "incoming/instances", s->General.TooManyRej);
        return true;
    }

    // Taken.
    if (s->General.maximize) e->Admin().Maximieren();
    KeepExtendedLog = false;
    // A provisional start time: answering and the start of the project set it again, so it stays
    // in force just for a call that gets no further.
    StartTime = clock_.utcNow();
    CallStarted = false;
    SetProjectState(psAccepting, "incoming/activation");
    Listen(0);
    Variables.LineActive = 0;
    SetLineState(lsConnected, "incoming/activation");
    PendingExtEvent = false;
    HeldCall = false;
    rt::ZELO32_ON_DTMF(Handle, nullptr, 0);
    if (taken->Settings.signal && !taken->Settings.signalwave.empty())
        PlaySignal(e->DataPath + "wav\\" + taken->Settings.signalwave + ".wav");
    // Counted as the entry's instance from here on, and told when the entry goes meanwhile.
    Number = taken;
    // Number must be set before this. A small copy is made within the call and goes straight on to
    // ProjectsCopied, which reads Number. The call may therefore already be refused when true is
    // returned.
    StartProjectCopy(*taken);
    return true;
}

// The copy of a big project takes long: a thread of its own makes it, the other lines answered
// meanwhile.
void tLine::StartProjectCopy(tRufnummerObj& entry, std::shared_ptr<tCallPreparation> stale) {
    auto preparation = CopyPreparation(entry.Projekte, false);
    // A stale copy may be big: it is freed on the thread.
    // A few elements are copied in less time than a thread's start, and the greeting starts a
    // step earlier.
    const bool atOnce = !stale && !ManyElements(*entry.Projekte);
    if (!atOnce && StartPreparation(preparation, std::move(stale))) return;
    // A small copy, or no thread to be had (too many left behind): the copy is made here rather
    // than the call refused.
    preparation->Run(*this);
    ProjectsCopied(std::move(preparation));
}

void tLine::ProjectsCopied(std::shared_ptr<tCallPreparation> preparation) {
    tProjectsCopy& copy = *preparation->Copy;
    tRufnummerObj* entry = Number;
    // A different Master means the entry got new projects while the copy was made. The new copy
    // comes back through here and is compared again, so one that is out of date is not run.
    if (entry && entry->Projekte != copy.Master) {
        // A reload or an edit replaced the projects meanwhile: the call runs what is there now.
        if (entry->Loaded && entry->Projekte) {
            StartProjectCopy(*entry, std::move(preparation));
            return;
        }
        entry = nullptr;
    }
    // A copy refused, and the projects it was made of when they were replaced meanwhile, may be
    // big: freed beside the engine.
    if (!entry) {
        FreeBeside(std::move(preparation));
        StatusOutput(Text(755) + ProjectPath);
        RefuseTakenCall(": project not active", "incoming/notactive");
        return;
    }
    // A partial copy is never run.
    if (!copy.Error.empty()) {
        // Taken out first, because the error text belongs to the preparation that the next line
        // gives away.
        const std::string error = copy.Error;
        FreeBeside(std::move(preparation));
        RefuseTakenCall(": " + error, "incoming/clone");
        return;
    }
    if (!TakeCopiedProjects(*entry, copy)) {
        RefuseTakenCall("", "incoming/clone");
        return;
    }
    IncomingCallCopied();
}

void tLine::RefuseTakenCall(const std::string& trace, const char* reason) {
    if (!trace.empty()) Trace(NumberName + trace);
    // The state changes before the refusal. Result 0 leaves the end of the line to the library's
    // later event; with another result none is awaited, so the line is ended here.
    SetProjectState(psReleasing, reason);
    if (Reject(Settings()->General.OtherRej) != 0) EndLine("einkommender ruf");
}

void tLine::IncomingCallCopied() {
    tRufnummerObj* taken = Number;
    tstartelement* start = Project->StartElement;
    const int32_t flags = InitSystemVariables(taken->Settings.active_id, taken->Settings.paramstr,
                                              Projects.UsesTextToSpeech,
                                              Projects.UsesSpeechRecognition, start,
                                              taken->Settings.paramint);
    ProjectId = taken->Settings.active_id;
    ++taken->CallCount;
    // A pointer to the entry's counter, not a copy: starts that other lines count later show up
    // here too, and it must not be used once the entry is gone.
    Variables.LocalStarts = &taken->CallCount;
    // The sequence fills the upper 16 bits and the line number, from 1, the lower. Sequence 5 on
    // LineIndex 2 gives 5 * 65536 + 3 = 327683, traced as $50003.
    SetIntValue("QX_Handle", static_cast<int64_t>(Sequence) * 65536 + LineIndex + 1);
    // After 0x7FFF comes 1, which keeps the handle positive in a signed 32-bit integer and the
    // sequence from being 0.
    Sequence = Sequence + 1 >= 0x8000 ? 1 : Sequence + 1;
    Trace(fmt::format("Handle: ${:04X}", IntValue("QX_Handle")));
    ReportCallState(1, ControllerPrefix + DialledNumber, 0, CallerNumber, NumberName);
    EventsDisabled = Project->DisableEvents ? 1 : 0;
    StartStatusTexts(start, flags);
    const int32_t bearer = GetBearerService();
    // Must follow InitSystemVariables, which sets up the call's variables. Other values leave the
    // variable as it was; Answer reads it later and refuses 4.
    if (bearer >= 1 && bearer <= 4) SetIntValue("QX_BearerService", bearer);
    Trace("vor db init");
    PrepareIncomingCall();
}

// The tables and libraries wait on files: a thread of their own opens and loads them, so that a
// table on a stalled disk or a library that takes its time leaves the other lines answered.
void tLine::PrepareIncomingCall() {
    auto preparation = std::make_shared<tCallPreparation>();
    ListTables(preparation->Work);
    ListLibraries(preparation->Work);
    // Without tables or libraries the call goes on at once, sparing a thread and a round through
    // the event queue.
    if (preparation->Work.Empty()) {
        IncomingCallPrepared(preparation->Work);
        return;
    }
    // There is no falling back to the engine thread as for the project copy: opening files could
    // hold up the other lines, so the call is refused instead.
    if (StartPreparation(preparation)) return;
    Trace(NumberName + ": dbs not initialized");
    SetProjectState(psReleasing, "incoming/db");
    if (Reject(Settings()->General.OtherRej) != 0) EndLine("einkommender ruf");
}

bool tLine::StartPreparation(const std::shared_ptr<tCallPreparation>& preparation,
                             std::shared_ptr<tCallPreparation> stale) {
    if (kit::LeftBehindWorkers().Full()) {
        rt::RunningLog("line " + std::to_string(LineIndex + 1) + ": " + kit::LeftBehindText(kit::LeftBehindWorkers()));
        return false;
    }
    // Set before the thread starts, so that its event finds the preparation however fast the
    // thread is. A failed start takes it back below.
    Preparation = preparation;
    rt::MessageTarget* window = Window;
    const int32_t handle = Handle;
    tElementLine* line = this;
    try {
        std::thread([preparation, stale = std::move(stale), window, handle, line]() mutable {
            // A copy of replaced projects is big as well: freed here, not on the engine.
            stale.reset();
            preparation->Run(*line);
            // Done and Abandoned are settled under one lock. Either the thread finishes first and
            // LetPreparationGo does not count it as left behind, or it finds itself abandoned,
            // takes itself off that count and posts nothing.
            std::lock_guard lock(preparation->Lock);
            if (preparation->Abandoned) {
                kit::LeftBehindWorkers().Ended();
                return;
            }
            preparation->Done = true;
            if (window) window->post(rt::msg::ZELO32MSG, kEvCallPrepared, handle);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        Preparation.reset();
        return false;
    }
}

void tLine::CallPrepared() {
    std::shared_ptr<tCallPreparation> preparation = Preparation;
    // The event can outlive its preparation: when that was let go after posting, there is none
    // here, or a newer one that may not be done yet. Both cases are ignored.
    if (!preparation) return;
    {
        std::lock_guard lock(preparation->Lock);
        if (!preparation->Done) return;
    }
    // Emptied before the call goes on, because the steps below may start a further preparation and
    // store it here.
    Preparation.reset();
    // The call ended while it ran, and the line was kept for it: nothing of it is taken.
    if (!KeptAtBound.empty()) {
        const std::string text = fmt::format("line {} freed, kept {}: its files are open", LineIndex + 1, KeptAtBound);
        rt::RunningLog(text);
        StatusOutput(text);
        EndLine("kept/prepared");
        return;
    }
    // Handed on, not shared: a copy of replaced projects goes to the next copy's thread to be
    // freed there, and a reference kept here would free it on the engine instead.
    if (preparation->Copy && preparation->ActiveStart) {
        // Answered unless a further step of the start is still running.
        const int32_t result = ActiveStartCopied(std::move(preparation));
        // Result 0 with a Preparation set means the start's tables and libraries are now being
        // opened; the answer then follows from the next CallPrepared.
        if (result != 0 || !Preparation) GiveStartAnswer(result);
    } else if (preparation->Copy)
        ProjectsCopied(std::move(preparation));
    else if (preparation->ActiveStart)
        GiveStartAnswer(ActiveStartPrepared(preparation->Work));
    else
        IncomingCallPrepared(preparation->Work);
}

void tLine::GiveStartAnswer(int32_t result) {
    // The exchange empties the member, so the first result stands and a later call, such as the
    // -24 of LetPreparationGo, does nothing. The local pointer keeps the answer alive until the
    // waiters are notified.
    if (const std::shared_ptr<tActiveStartAnswer> answer = std::exchange(startAnswer_, nullptr)) answer->Give(result);
}

void tActiveStartAnswer::Give(int32_t result) {
    {
        std::lock_guard lock(lock_);
        result_ = result;
    }
    given_.notify_all();
}

int32_t tActiveStartAnswer::Wait() {
    const platform::ScopedBlockingCall blocking("active start's files");
    std::unique_lock lock(lock_);
    // There is no time limit, and a result given earlier is returned at once. The engine thread
    // must not wait here, since it is the one that gives the answer.
    given_.wait(lock, [this] { return result_.has_value(); });
    return *result_;
}

std::string tLine::PreparationPassesBound() const {
    if (!Preparation || !kit::LeftBehindWorkers().Full()) return {};
    std::lock_guard lock(Preparation->Lock);
    // A finished preparation leaves no thread behind, so it can go even when the bound is reached.
    return Preparation->Done ? std::string() : kit::NotLeftBehindText(kit::LeftBehindWorkers());
}

bool tLine::KeepForPreparation(const std::string& when) {
    if (PreparationPassesBound().empty()) return false;
    GiveStartAnswer(-24);
    return KeepAtBound(when);
}

void tLine::LetPreparationGo() {
    // A start that ends before its files were opened did not come about.
    GiveStartAnswer(-24);
    // Emptying the member makes a late event harmless. The pointer is declared before the lock and
    // so outlives it: the mutex is released before the last reference can free it.
    const std::shared_ptr<tCallPreparation> preparation = std::exchange(Preparation, nullptr);
    if (!preparation) return;
    std::lock_guard lock(preparation->Lock);
    if (!preparation->Done) kit::LeftBehindWorkers().Leave();
    preparation->Abandoned = true;
}

void tLine::IncomingCallPrepared(tCallWork& work) {
    const tEngineSettings* s = Settings();
    tRufnummerObj* taken = Number;
    if (!taken) {
        // The entry was deleted while the tables opened.
        StatusOutput(Text(755) + ProjectPath);
        RefuseTakenCall(": project not active", "incoming/notactive");
        return;
    }
    if (!TakeTables(work)) {
        Trace(NumberName + ": dbs not initialized");
        SetProjectState(psReleasing, "incoming/db");
        if (Reject(s->General.OtherRej) != 0) EndLine("einkommender ruf");
        return;
    }
    Trace("nach db init");
    TakeLibraries(work);
    // Alerting waits until the tables are open, so a call refused for its files has not been
    // reported as ringing.
    if (!taken->Settings.noalert) rt::ZELO32_ALERT(Handle);
    ThreadActive = false;
    HungUp = false;
    TransferActive = false;
    OutgoingCall = false;
    DiscEnabled = taken->Settings.disc;
    DiscTime = taken->Settings.disctime;
    SetDiscCountdown(0);
    NoAcceptElement = Projects.NoAcceptElement;
    // The line is counted busy from here, so the refusals before this point have nothing to take
    // back.
    CountBusy(true);
    ConnectedNumber = taken->Settings.connected;
    NumberPresentation = taken->Settings.nt_called;
    // Three ways on: a wait time leaves the same choice to AnswerDelayTick; with NoAcceptElement
    // the line answers now and the project starts in BChannelActive; otherwise the project starts
    // at once on a call that is not answered yet.
    if (taken->Settings.waittime >= 1) {
        AnswerDelay = taken->Settings.waittime;
    } else if (NoAcceptElement) {
        Answer();
        StatusOutput(Text(54));
        StartTime = clock_.utcNow();
    } else {
        StatusOutput(Text(55));
        ActivateProject();
    }
}

void tLine::Answer() {
    const tEngineSettings* s = Settings();
    if (IntValue("QX_BearerService") == 4) {
        Trace(ProjectPath + ": data-services not allowed");
        Reject(s->General.OtherRej);
        return;
    }
    const int32_t v = NumberPresentation;
    // Zero or more sends 0. For a negative value the low three bits move to bits 4 to 6 and bits 8
    // to 11 to bits 0 to 3, with 0x80 added: 0x80000302 gives 0x80 + 0x20 + 3 = 0xA3.
    const uint32_t presentation =
        v >= 0 ? 0u : 0x80u + static_cast<uint32_t>(v & 7) * 16 + ((static_cast<uint32_t>(v) >> 8) & 15);
    rt::ZELO32_ACCEPT(Handle, 0, 1, ConnectedNumber.c_str(), "", presentation, nullptr);
}

void tLine::AnswerDelayTick() {
    // With a wait time of 2 the first tick returns here and the second goes on; at 0 no delay is
    // running.
    if (AnswerDelay <= 0 || --AnswerDelay > 0) return;
    if (NoAcceptElement) {
        Answer();
        StatusOutput(Text(61));
        StartTime = clock_.utcNow();
    } else {
        StatusOutput(Text(62));
        ActivateProject();
    }
}

void tLine::BChannelActive(bool fromDdi) {
    StatusOutput(Text(fromDdi ? 830 : 831));
    tstartelement* start = Project ? Project->StartElement : nullptr;
    if (start) {
        SetProjectState(psRunning, fromDdi ? "msg/on_active" : "msg/active");
        StartTime = clock_.utcNow();
        CallStarted = true;
        SetLineState(lsConnected, fromDdi ? "msg/on_active" : "msg/active");
        Variables.LineActive = 1;
        // The error element is set before GotoElement, so it is in place when the first element is
        // started.
        ProjectErrorElement = start->ErrorElement;
        StatusMode = start->ShowProject;
        GotoElement(start);
        SetStrValue("QX_ConnectedNum$", GetActiveNumber1());
        StatusOutput(Text(855));
    } else {
        if (tLineEngine* e = LineEngine()) e->SystemMessage(Text(58));
        SetProjectState(psReleasing, fromDdi ? "msg/on_active/nostart" : "msg/active/nostart");
        // The channel is already up, so the call is released rather than refused. The line ends
        // here if no release is left to confirm; otherwise it waits in psReleasing.
        if (ReleaseConnections()) EndLine(fromDdi ? "msg/on_active/nostart" : "msg/active/nostart");
    }
}

void tLine::ActivateProject() {
    tstartelement* start = Project ? Project->StartElement : nullptr;
    if (!start) {
        if (tLineEngine* e = LineEngine()) e->SystemMessage(Text(56));
        SetProjectState(psReleasing, "activate/nostart");
        // Unlike in BChannelActive the call is not answered yet, so a project without a start
        // element leads to a refusal.
        if (Reject(Settings()->General.OtherRej) != 0) EndLine("aktiviere projekt");
        return;
    }
    ProjectErrorElement = start->ErrorElement;
    SetProjectState(psRunning, "activate");
    StartTime = clock_.utcNow();
    CallStarted = true;
    // Marks that the project runs while the call is still just offered; BChannelActive sets
    // lsConnected instead.
    if (!NoAcceptElement) SetLineState(lsOffered, "activate");
    GotoElement(start);
    StatusMode = start->ShowProject;
}

}  // namespace tavrix::service
