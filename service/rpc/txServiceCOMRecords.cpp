// IServiceCOM: the configuration records, the lines, the trace, the watchdog and the messages.
#include <chrono>
#include <filesystem>
#include <fstream>

#include "oisdn32.h"
#include "txRecDef.h"
#include "txServelProcess.h"
#include "txServiceCOMServe.h"
#include "txServiceConfig.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
namespace fs = std::filesystem;
using namespace rpcdetail;

namespace {

// The longest a reload's answer waits for the projects to be read.
constexpr std::chrono::seconds kReloadAnswerBound{120};

// A whole-record getter and setter pair on one member of the block.
template <typename R>
void Get(R& member, std::string* out) {
    *out = EncodeOrThrow(member);
}

}  // namespace

// ---- Counts and simple reads ------------------------------------------------------------

TAVRIX_METHOD(Hole_Anzahl_Projekte) {
    // The frame the other methods share: ServeCall answers UNAUTHENTICATED or PERMISSION_DENIED
    // before the body starts, because TAVRIX_SERVE asks for the Admin role. The engine step then
    // runs on the engine thread while this thread waits, so the captured request and reply stay
    // alive. An exception in the step is carried back here and becomes the reply's Value: tRefused
    // its own code, any std::exception kValueError.
    TAVRIX_SERVE(Hole_Anzahl_Projekte, {
        TAVRIX_ON_ENGINE(reply->set_anzahl(ServiceConfig().NumberCount););
        return 0;
    });
}

// The stored ElementCount is refreshed from the running project before encoding, in the block
// itself and not in a copy. With NumberCount 5 and three projects running, index 4 is still
// answered, but with the count the block already held; index 5 gets kValueBadIndex.
TAVRIX_METHOD(Hole_Projekt) {
    TAVRIX_SERVE(Hole_Projekt, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), ServiceConfig().NumberCount);
            ProjektEinstellRec& entry = ServiceConfig().NumberTable[static_cast<size_t>(request->index())];
            if (request->index() < env_.Engine->Numbers.Count())
                entry.ElementCount = env_.Engine->Numbers[request->index()].Settings.ElementCount;
            Get(entry, reply->mutable_projekteinstellrec());
        });
        return 0;
    });
}

TAVRIX_METHOD(Hole_VoiceDir) {
    TAVRIX_SERVE(Hole_VoiceDir, {
        // The folder as this machine opens it (already UTF-8), not the stored form.
        TAVRIX_ON_ENGINE(reply->set_voicedir(env_.Engine->DataPathNative););
        return 0;
    });
}

TAVRIX_METHOD(Hole_Anzahl_Controller) {
    TAVRIX_SERVE(Hole_Anzahl_Controller, {
        TAVRIX_ON_ENGINE(reply->set_anzahl(ServiceConfig().ControllerCount););
        return 0;
    });
}

// The index is held below both the configured count and kMaxControllers, so a count larger than
// the limit cannot lead past it.
TAVRIX_METHOD(Hole_Controller) {
    TAVRIX_SERVE(Hole_Controller, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), std::min(ServiceConfig().ControllerCount, kMaxControllers));
            Get(ServiceConfig().ControllerTable[static_cast<size_t>(request->index())],
                reply->mutable_controller());
        });
        return 0;
    });
}

// The pattern of the setters that save: decode on the calling thread, so that a bad record never
// reaches the engine; change the block and take the save in one engine step, so that no other
// engine work comes between; write to disk back on this thread. A refused index throws before
// anything is changed, and WriteTakenSave is then not reached. When only the write fails, the
// caller gets kValueError while the new record stays in memory.
TAVRIX_METHOD(Setze_Controller) {
    TAVRIX_SERVE(Setze_Controller, {
        const auto rec = DecodeOrRefuse<Controller>(request->controller());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), std::min(ServiceConfig().ControllerCount, kMaxControllers));
            // Running lines keep their channels until the service starts again.
            ServiceConfig().ControllerTable[static_cast<size_t>(request->index())] = rec;
            save.emplace(SaveControllers, ServiceConfig());
        });
        WriteTakenSave(save, "SaveControllers");
        return 0;
    });
}

TAVRIX_METHOD(Hole_StartUpRec) {
    TAVRIX_SERVE(Hole_StartUpRec, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().StartUp, reply->mutable_startuprec()););
        return 0;
    });
}

// ---- General settings and the watchdog ---------------------------------------------------

TAVRIX_METHOD(Hole_AllgEinstellRec) {
    TAVRIX_SERVE(Hole_AllgEinstellRec, {
        TAVRIX_ON_ENGINE({
            AllgEinstellRec& g = ServiceConfig().General;
            g.WatchdogPresent = env_.Engine->WatchdogPresent;
            g.WatchdogRunning = env_.Engine->WatchdogStarted;
            Get(g, reply->mutable_allgeinstellrec());
        });
        return 0;
    });
}

// The record goes to the block, which the getter and the save use, and to the engine's own
// settings; both must be changed together. The watchdog is then switched only on a difference
// between what is wanted and what runs: a record that matches the current state makes no driver
// call.
TAVRIX_METHOD(Setze_AllgEinstellRec) {
    TAVRIX_SERVE(Setze_AllgEinstellRec, {
        auto rec = DecodeOrRefuse<AllgEinstellRec>(request->allgeinstellrec());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            // Presence and the running state are the service's own, whatever the record says.
            rec.WatchdogPresent = e.WatchdogPresent;
            rec.WatchdogRunning = e.WatchdogStarted;
            ServiceConfig().General = rec;
            e.EditSettings().General = rec;
            e.EditSettings().Watchdog = rec.watchdog;
            save.emplace(SaveGeneralSettings, ServiceConfig());
            std::lock_guard wd(WatchdogLock());
            if (!e.WatchdogStarted && rec.watchdog && e.WatchdogPresent) {
                // Only a return of 0 counts as started. After a failed start the flag stays false,
                // so the next record with watchdog set tries again.
                e.WatchdogStarted = rt::ZELO32_WATCHDOG2(1) == 0;
            } else if (e.WatchdogStarted && (!rec.watchdog || !e.WatchdogPresent)) {
                // Reached when the watchdog runs but is no longer wanted or no longer present.
                rt::ZELO32_WATCHDOG2(3);
                e.WatchdogStarted = false;
            }
            ServiceConfig().General.WatchdogRunning = e.WatchdogStarted;
        });
        WriteTakenSave(save, "SaveGeneralSettings");
        return 0;
    });
}

// WatchdogStarted is cleared under the same lock Setze_AllgEinstellRec takes. No driver call is
// made here. A later Setze_AllgEinstellRec with watchdog set finds the flag false and starts the
// watchdog anew.
TAVRIX_METHOD(Teste_Watchdog) {
    // Only the engine's triggering stops; the card stays armed, so it must fire.
    TAVRIX_SERVE(Teste_Watchdog, {
        TAVRIX_ON_ENGINE({
            std::lock_guard wd(WatchdogLock());
            env_.Engine->WatchdogStarted = false;
            ServiceConfig().General.WatchdogRunning = false;
        });
        return 0;
    });
}

// ---- Call log, direct dial-in, system information ------------------------------------------

TAVRIX_METHOD(Hole_ProtRec) {
    TAVRIX_SERVE(Hole_ProtRec, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().CallLog, reply->mutable_protrec()););
        return 0;
    });
}

// Both copies are set in the same step: the block for Hole_ProtRec and the save, EditSettings for
// the engine at work.
TAVRIX_METHOD(Setze_ProtRec) {
    TAVRIX_SERVE(Setze_ProtRec, {
        const auto rec = DecodeOrRefuse<ProtRec>(request->protrec());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            ServiceConfig().CallLog = rec;
            env_.Engine->EditSettings().CallLog = rec;
            save.emplace(SaveProtocolSettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveProtocolSettings");
        return 0;
    });
}

TAVRIX_METHOD(Hole_CapiSysInfoRec) {
    TAVRIX_SERVE(Hole_CapiSysInfoRec, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().SysInfo, reply->mutable_capisysinforec()););
        return 0;
    });
}

TAVRIX_METHOD(Hole_DDIRec) {
    TAVRIX_SERVE(Hole_DDIRec, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().Ddi, reply->mutable_ddirec()););
        return 0;
    });
}

// The old ddi is compared before the block is overwritten; afterwards the difference would be
// lost. Only a real change touches the driver, and only on lines with a Handle above 0: each gets
// DdiProc when ddi is on and nullptr when it is off.
TAVRIX_METHOD(Setze_DDIRec) {
    TAVRIX_SERVE(Setze_DDIRec, {
        const auto rec = DecodeOrRefuse<DDIRec>(request->ddirec());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            const bool changed = rec.ddi != ServiceConfig().Ddi.ddi;
            ServiceConfig().Ddi = rec;
            e.EditSettings().Ddi = rec;
            if (changed)
                for (tLine& line : e.Lines)
                    if (line.Handle > 0)
                        rt::ZELO32_ON_DDI(line.Handle, rec.ddi ? rt::tOISDN::DdiProc : nullptr);
            save.emplace(SaveDDISettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveDDISettings");
        return 0;
    });
}

// ---- Trace ------------------------------------------------------------------------------

TAVRIX_METHOD(Hole_DebugRec) {
    TAVRIX_SERVE(Hole_DebugRec, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().Debug, reply->mutable_debugrec()););
        return 0;
    });
}

// The cases by old and new state: debug on starts the trace with the new mask, even if it was
// already on; on to off stops it and prepares the note; off to off only stores the record, and any
// Phone, Email or Problem text in it is not appended to the file.
TAVRIX_METHOD(Setzte_DebugRec) {
    TAVRIX_SERVE(Setzte_DebugRec, {
        const auto rec = DecodeOrRefuse<DebugRec>(request->debugrec());
        // Whoever switches the trace off may leave a note for the reader of the file. This
        // thread appends it once the engine's step is over, whether the settings were saved or
        // not: the engine does not wait on the trace file's disk.
        struct tTraceNote {
            std::string file, text;
            tTraceNote() = default;
            tTraceNote(const tTraceNote&) = delete;
            tTraceNote& operator=(const tTraceNote&) = delete;
            // traceNote lives outside the engine's lambda, so this runs as the method's body is
            // left, after WriteTakenSave has returned or thrown. An empty text means no note was
            // prepared. The append's result is dropped, since a destructor must not throw and the
            // answer does not depend on the note.
            ~tTraceNote() {
                if (!text.empty()) (void)rt::AppendWhole(file, text, 0640);
            }
        } traceNote;
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            const bool wasOn = ServiceConfig().Debug.debug;
            ServiceConfig().Debug = rec;
            e.EditSettings().Debug = rec.debug;
            e.EditSettings().TraceMask = rec.trace;
            const std::string file = e.DataPathNative + "trace.txt";
            if (rec.debug) {
                // The old file has to go before ZELO32_TRACE is given its name. The error_code
                // form of remove keeps a failed removal from throwing and so from stopping the
                // trace's start.
                if (rec.NewTraceFile) {
                    std::error_code ec;
                    fs::remove(file, ec);
                }
                // The first line's handle serves for the trace; without lines it is 0.
                const int32_t handle = e.Lines.Count() > 0 ? e.Lines[0].Handle : 0;
                rt::ZELO32_TRACE(handle, static_cast<uint32_t>(rec.trace), file.c_str());
            } else if (wasOn) {
                // The trace is switched off here, in the engine's step, and the note is appended
                // later, so it follows the trace's own stop call.
                rt::ZELO32_TRACE(0, 0, nullptr);
                std::string note = "\r\n";
                // Empty fields leave no line. With Phone "12" and the other two empty, the note is
                // a line break, "Telefon: 12" and the row of 42 dashes; with all three empty the
                // break and the dashes are still written.
                if (!rec.Phone.empty()) note += "Telefon: " + rec.Phone + "\r\n";
                if (!rec.Email.empty()) note += "Email: " + rec.Email + "\r\n";
                if (!rec.Problem.empty()) note += "Problem: " + rec.Problem + "\r\n";
                note += std::string(42, '-') + "\r\n";
                traceNote.file = file;
                traceNote.text = std::move(note);
            }
            save.emplace(SaveDebugSettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveDebugSettings");
        return 0;
    });
}

// ---- Lines ------------------------------------------------------------------------------

TAVRIX_METHOD(Aktiviere_Service) {
    TAVRIX_SERVE(Aktiviere_Service, {
        TAVRIX_ON_ENGINE(env_.Engine->EnableLines(request->aktiv()););
        return 0;
    });
}

// Both numbers are read in one engine step: the lines the engine counts and the B channels in
// total.
TAVRIX_METHOD(Hole_Anzahl_Lines) {
    TAVRIX_SERVE(Hole_Anzahl_Lines, {
        TAVRIX_ON_ENGINE({
            reply->set_anzahl(env_.Engine->LineCount);
            reply->set_available(rt::TotalBChannels);
        });
        return 0;
    });
}

TAVRIX_METHOD(Hole_LineRec) {
    TAVRIX_SERVE(Hole_LineRec, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), std::min(ServiceConfig().LineCount, kMaxLines));
            Get(ServiceConfig().LineInfo[static_cast<size_t>(request->index())], reply->mutable_linerec());
        });
        return 0;
    });
}

// The bound is the engine's list of lines, not the configured LineCount that Hole_LineRec uses.
// Abort is called whatever the line's state, and an exception from it becomes kValueError.
TAVRIX_METHOD(Projekt_abbrechen) {
    TAVRIX_SERVE(Projekt_abbrechen, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), env_.Engine->Lines.Count());
            env_.Engine->Lines[request->index()].Abort();
        });
        return 0;
    });
}

// With three busy lines of which the second throws, the first and third are still aborted, one log
// entry is written and the answer is kValueError. The count is kept outside the lambda because the
// answer is formed after the engine's step.
TAVRIX_METHOD(AlleProjekteAbbrechen) {
    TAVRIX_SERVE(AlleProjekteAbbrechen, {
        int32_t failures = 0;
        TAVRIX_ON_ENGINE({
            // One line that fails to stop must not keep the others running.
            for (tLine& line : env_.Engine->Lines) {
                if (line.ProjectState() == psIdle) continue;
                try {
                    line.Abort();
                } catch (const std::exception& ex) {
                    ++failures;
                    rt::ExceptionLog(std::string("AlleProjekteAbbrechen: ") + ex.what());
                }
            }
        });
        return failures == 0 ? 0 : kValueError;
    });
}

TAVRIX_METHOD(Hole_ProtFormRec) {
    TAVRIX_SERVE(Hole_ProtFormRec, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), kMaxLines);
            Get(ServiceConfig().LogWindows[static_cast<size_t>(request->index())],
                reply->mutable_protformrec());
        });
        return 0;
    });
}

// Window records exist for every index below kMaxLines, whether or not the engine has such a line.
// With four lines, index 6 is stored and saved, but no ShowStatus is changed.
TAVRIX_METHOD(Setze_ProtFormRec) {
    TAVRIX_SERVE(Setze_ProtFormRec, {
        const auto rec = DecodeOrRefuse<ProtFormRec>(request->protformrec());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), kMaxLines);
            ServiceConfig().LogWindows[static_cast<size_t>(request->index())] = rec;
            save.emplace(SaveWindowSettings, ServiceConfig());
            if (request->index() < env_.Engine->Lines.Count())
                env_.Engine->Lines[request->index()].ShowStatus = rec.show;
        });
        WriteTakenSave(save, "SaveWindowSettings");
        return 0;
    });
}

// Changes only the running line's flag: the stored window record stays as it was, nothing is
// saved, and Hole_ProtFormRec goes on answering the stored show.
TAVRIX_METHOD(Setze_Protokoll_State) {
    TAVRIX_SERVE(Setze_Protokoll_State, {
        TAVRIX_ON_ENGINE({
            CheckIndex(request->index(), env_.Engine->Lines.Count());
            env_.Engine->Lines[request->index()].ShowStatus = request->state();
        });
        return 0;
    });
}

TAVRIX_METHOD(Hole_ServerFormPos) {
    TAVRIX_SERVE(Hole_ServerFormPos, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().AdminWindow, reply->mutable_serverformpos()););
        return 0;
    });
}

// Saved through the same saver as the log windows of Setze_ProtFormRec.
TAVRIX_METHOD(Setze_ServerFormPos) {
    TAVRIX_SERVE(Setze_ServerFormPos, {
        const auto rec = DecodeOrRefuse<ServerFormPos>(request->serverformpos());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            ServiceConfig().AdminWindow = rec;
            save.emplace(SaveWindowSettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveWindowSettings");
        return 0;
    });
}

// One line is monitored at a time, so the previous one gets its call before the new one. The index
// is checked first: a bad one leaves the present monitoring alone. MonitoredLine is tested against
// the list because it may be negative or lie beyond the current lines.
TAVRIX_METHOD(Abhoeren) {
    TAVRIX_SERVE(Abhoeren, {
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            CheckIndex(request->index(), e.Lines.Count());
            if (e.MonitoredLine >= 0 && e.MonitoredLine < e.Lines.Count())
                rt::ZELO32_SOUNDCARD(e.Lines[e.MonitoredLine].Handle, -1, 0, 0, 8);
            rt::ZELO32_SOUNDCARD(e.Lines[request->index()].Handle, -1, 0, 0, 4);
            e.MonitoredLine = request->index();
        });
        return 0;
    });
}

// ---- Messages and state -----------------------------------------------------------------

TAVRIX_METHOD(Hole_SystemMeldung) {
    TAVRIX_SERVE(Hole_SystemMeldung, {
        auto first = rt::SystemMessages().TakeFirst();
        reply->set_last(!first.has_value());
        reply->set_astr(first ? ToWire(*first) : request->astr());
        return 0;
    });
}

TAVRIX_METHOD(Server_abmelden) {
    TAVRIX_SERVE(Server_abmelden, { return env_.Callback->ClearServerCallback() ? 0 : kValueError; });
}

TAVRIX_METHOD(Teste_Anmeldung) {
    TAVRIX_SERVE(Teste_Anmeldung, {
        reply->set_server_angemeldet(env_.Callback->IsServerCallbackSet());
        return 0;
    });
}

TAVRIX_METHOD(Teste_Initialisierung) {
    TAVRIX_SERVE(Teste_Initialisierung, {
        TAVRIX_ON_ENGINE(reply->set_initialisiert(env_.Engine->Initialized););
        return 0;
    });
}

// RequestReload gives the number this call then waits for. The loop's body is empty because the
// waiting is done in its condition, in steps of 100 ms, so that a cancelled call or the bound of
// 120 seconds is noticed soon. All three ways out answer 0, so a 0 does not prove that the
// projects have been read.
TAVRIX_METHOD(Projekte_neu_laden) {
    TAVRIX_SERVE(Projekte_neu_laden, {
        uint64_t read = 0;
        TAVRIX_ON_ENGINE(read = env_.Engine->RequestReload(););
        // The caller's hourglass means "reloading": the answer waits for the projects, here and
        // not on the engine, which goes on serving the lines meanwhile; the server's stop
        // cancels the call and ends the wait.
        const auto until = std::chrono::steady_clock::now() + kReloadAnswerBound;
        while (!env_.Engine->WaitForReload(read, std::chrono::milliseconds(100)) && !context->IsCancelled() &&
               std::chrono::steady_clock::now() < until) {
        }
        return 0;
    });
}

// Without a CloseService handler nothing is stopped, and the answer is still 0.
TAVRIX_METHOD(CloseService) {
    TAVRIX_SERVE(CloseService, {
        // The reply goes out first; the stop itself runs like SIGTERM's.
        if (env_.CloseService) env_.CloseService();
        return 0;
    });
}

// ---- Bus, IP and pop-up settings --------------------------------------------------------

TAVRIX_METHOD(Hole_N4H) {
    TAVRIX_SERVE(Hole_N4H, {
        TAVRIX_ON_ENGINE({
            // The bus password never leaves the service: an empty one comes back unchanged.
            N4H copy = ServiceConfig().Bus;
            copy.clientpass.clear();
            Get(copy, reply->mutable_n4h());
        });
        return 0;
    });
}

// An empty clientpass means "keep the stored one", so a record fetched with Hole_N4H and sent back
// leaves the password intact. It also means the password cannot be emptied through this method.
// DllVersion is kept from the block, whatever the caller sends.
TAVRIX_METHOD(Setze_N4H) {
    TAVRIX_SERVE(Setze_N4H, {
        auto rec = DecodeOrRefuse<N4H>(request->n4h());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            if (rec.clientpass.empty()) rec.clientpass = ServiceConfig().Bus.clientpass;
            rec.DllVersion = ServiceConfig().Bus.DllVersion;
            ServiceConfig().Bus = rec;
            save.emplace(SaveN4HSettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveN4HSettings");
        return 0;
    });
}

TAVRIX_METHOD(Hole_IP_Konfig) {
    TAVRIX_SERVE(Hole_IP_Konfig, {
        TAVRIX_ON_ENGINE(Get(ServiceConfig().Ip, reply->mutable_ipkonfig()););
        return 0;
    });
}

// Only the block and the saved settings change; this method passes nothing on to the running
// engine.
TAVRIX_METHOD(Setze_IP_Konfig) {
    TAVRIX_SERVE(Setze_IP_Konfig, {
        const auto rec = DecodeOrRefuse<IPKonfig>(request->ipkonfig());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            ServiceConfig().Ip = rec;
            save.emplace(SaveIPSettings, ServiceConfig());
        });
        WriteTakenSave(save, "SaveIPSettings");
        return 0;
    });
}

// PopupAvailable is set here, before encoding, so the answer does not depend on what was stored.
TAVRIX_METHOD(Hole_Popup_Konfig) {
    TAVRIX_SERVE(Hole_Popup_Konfig, {
        TAVRIX_ON_ENGINE({
            ServiceConfig().Popup.PopupAvailable = true;
            Get(ServiceConfig().Popup, reply->mutable_popupkonfig());
        });
        return 0;
    });
}

// UpdateTcpServer comes last, once the engine's settings hold the new switches. With a server
// running on port 5000 and a record naming 6000, the block and the save get 6000 while the
// engine's PopupPort stays 5000; it is set here only while there is no TcpServer. PopupAvailable
// is forced to true over the caller's value before the save is taken.
TAVRIX_METHOD(Setze_Popup_Konfig) {
    TAVRIX_SERVE(Setze_Popup_Konfig, {
        const auto rec = DecodeOrRefuse<PopupKonfig>(request->popupkonfig());
        std::optional<tSettingsSave> save;
        TAVRIX_ON_ENGINE({
            TTavrixService& e = *env_.Engine;
            ServiceConfig().Popup = rec;
            ServiceConfig().Popup.PopupAvailable = true;
            save.emplace(SavePopupSettings, ServiceConfig());
            e.EditSettings().ActivatePopup = rec.activatepopup;
            e.EditSettings().ActivateManagement = rec.activatemanagement;
            // A changed port of a running server takes effect when it is made again.
            if (!e.TcpServer) e.EditSettings().PopupPort = rec.port;
            e.UpdateTcpServer();
        });
        WriteTakenSave(save, "SavePopupSettings");
        return 0;
    });
}

}  // namespace tavrix::service
