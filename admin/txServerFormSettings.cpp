// The main window's settings dialogs for communication and controllers and the system
// information: each fetches its records, runs its dialog and sends back only after OK.
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

#include <algorithm>
#include <memory>
#include <vector>

#include "HelpLauncher.h"
#include "txReg.h"
#include "MessageSink.h"
#include "txCapiInf.h"
#include "txKommEinrichten.h"
#include "txServerForm.h"
#include "Txctrls.h"
#include "Txstell.h"
#include "txprots.h"
#include "txProjektDlg.h"
#include "txprojekte.h"

namespace tavrix::admin {

namespace {
using Stub = TServiceClient::Stub;

// Fetches settings records from the service, lets the user edit them in a dialog and sends them
// back encoded by Bytes, which gives an empty string for a record that cannot be encoded. Every
// click handler first checks for a live client, and the rest runs inside the answers, so the
// window is not blocked while it waits. Where several records are needed, the calls are queued
// together and AfterQueued opens the dialog once all are through. Cancel, or a record that does
// not decode, ends the matter with nothing sent.
template <class R>
std::string Bytes(const R& rec) {
    std::vector<uint8_t> out;
    if (!service::EncodeRecord(rec, out).ok()) return {};
    return std::string(out.begin(), out.end());
}
}  // namespace

// The folder is handed over on every call because VoiceDir can change with the connection after
// the launcher was made.
void TServerForm::ShowHelp(int contextId) {
    help_->SetFallbackFolder(gui::PathToQString(VoiceDir));
    help_->ShowContext(contextId);
}

// Uses a launcher of its own for the second help book, built for this one call, so the main
// window's help_ keeps its book.
void TServerForm::ShowDesignerHelp(int contextId) {
    gui::HelpLauncher sdk(QStringLiteral("TavrixSDK"), gui::PathToQString(VoiceDir), {Text(kHelpFailed), Text(kWarning)},
                          *env_.sink);
    sdk.ShowContext(contextId);
}

// Gathers three records for one dialog. They are held by shared pointers because this method has
// returned long before the answers arrive.
void TServerForm::Kommunikation1Click() {
    if (!client_ || client_->IsReleased()) return;
    auto records = std::make_shared<tKommRecords>();
    auto ok = std::make_shared<bool>(true);
    auto decode = [this, ok](const std::string& bytes, auto& out) {
        // After the first failure the remaining answers are not decoded any more, and the shared
        // flag keeps the dialog from opening.
        if (*ok && !Decode(bytes, out)) *ok = false;
    };
    client_->Call<rpc::Hole_N4HRequest, rpc::Hole_N4HReply>(
        &Stub::Hole_N4H, {}, [records, decode](const rpc::Hole_N4HReply& r) { decode(r.n4h(), records->n4h); });
    client_->Call<rpc::Hole_IP_KonfigRequest, rpc::Hole_IP_KonfigReply>(
        &Stub::Hole_IP_Konfig, {},
        [records, decode](const rpc::Hole_IP_KonfigReply& r) { decode(r.ipkonfig(), records->ip); });
    client_->Call<rpc::Hole_Popup_KonfigRequest, rpc::Hole_Popup_KonfigReply>(
        &Stub::Hole_Popup_Konfig, {},
        [records, decode](const rpc::Hole_Popup_KonfigReply& r) { decode(r.popupkonfig(), records->popup); });
    client_->AfterQueued([this, records, ok] {
        // Asked again because the connection may have been released between the click and this
        // point.
        if (!*ok || client_->IsReleased()) return;
        TKommEinrichtenDlg dlg(*env_.sink, [this](int id) { ShowHelp(id); }, this);
        dlg.Load(*records);
        // OK alone is not enough: a message from Validate also stops here, before anything is
        // stored or sent.
        if (env_.run(dlg) != QDialog::Accepted || !dlg.Validate().empty()) return;
        // Writes into the records that were fetched; all three then go back, even if only one was
        // edited.
        dlg.Store(*records);
        rpc::Setze_N4HRequest n4h;
        n4h.set_n4h(Bytes(records->n4h));
        client_->Call(&Stub::Setze_N4H, n4h);
        rpc::Setze_IP_KonfigRequest ip;
        ip.set_ipkonfig(Bytes(records->ip));
        client_->Call(&Stub::Setze_IP_Konfig, ip);
        rpc::Setze_Popup_KonfigRequest popup;
        popup.set_popupkonfig(Bytes(records->popup));
        client_->Call(&Stub::Setze_Popup_Konfig, popup);
    });
}

// Works in two stages: the count is fetched first, and its answer queues one call per controller.
// AfterQueued is set up behind those calls, so the dialog sees the full list.
void TServerForm::ControllerClick() {
    if (!client_ || client_->IsReleased()) return;
    client_->Call<rpc::Hole_Anzahl_ControllerRequest, rpc::Hole_Anzahl_ControllerReply>(
        &Stub::Hole_Anzahl_Controller, {}, [this](const rpc::Hole_Anzahl_ControllerReply& count) {
            // Keeps the count between 0 and what the dialog can hold. A negative answer would
            // otherwise become a huge vector size.
            const int n = std::clamp(count.anzahl(), 0, TCtrlForm::kMaxControllers);
            // Sized before the calls go out, so each answer writes to its own place and the list
            // does not move in between.
            auto list = std::make_shared<std::vector<service::Controller>>(static_cast<size_t>(n));
            auto ok = std::make_shared<bool>(true);
            for (int i = 0; i < n; ++i) {
                rpc::Hole_ControllerRequest r;
                r.set_index(i);
                client_->Call<rpc::Hole_ControllerRequest, rpc::Hole_ControllerReply>(
                    &Stub::Hole_Controller, r, [this, list, ok, i](const rpc::Hole_ControllerReply& c) {
                        if (*ok && !Decode(c.controller(), (*list)[static_cast<size_t>(i)])) *ok = false;
                    });
            }
            client_->AfterQueued([this, list, ok] {
                if (!*ok || client_->IsReleased()) return;
                TCtrlForm dlg([this](int id) { ShowHelp(id); }, this);
                dlg.Load(*list);
                if (env_.run(dlg) != QDialog::Accepted) return;
                const auto stored = dlg.Store();
                for (size_t i = 0; i < stored.size(); ++i) {
                    rpc::Setze_ControllerRequest s;
                    s.set_index(static_cast<int32_t>(i));
                    // The position in the stored list is the controller's index at the service, so
                    // Store has to keep the order in which the list was loaded.
                    s.set_controller(Bytes(stored[i]));
                    client_->Call(&Stub::Setze_Controller, s);
                }
                env_.sink->Show(Text(0), Text(kWarning), gui::MsgIcon::Warning);
            });
        });
}

// The project window is built on the first click and reused after that. It is not modal, so unlike
// the dialogs here it stays open beside the main window.
void TServerForm::ProjekteClick() {
    if (!client_ || client_->IsReleased()) return;
    if (!Projekte) {
        Projekte = new TProjekteForm(*client_, *env_.sink, texts_, [this](int id) { ShowHelp(id); }, this);
        Projekte->setWindowModality(Qt::NonModal);
        // Runs the dialog for one entry and returns true only if the entry was changed; on Cancel
        // or a failed Validate it stays as it was.
        Projekte->editor = [this](service::ProjektEinstellRec& entry, int index) {
            TProjektDlg dlg(*env_.sink, texts_, [this](int id) { ShowHelp(id); }, Projekte);
            dlg.Remote = Connection.Remote;
            dlg.VoiceDir = VoiceDir;
            dlg.WaveDir = VoiceDir + "wav/";
            dlg.Chooser = env_.chooser;
            dlg.Sound = platform::makeSignalSound(runtime::ReadHKLMDefault("\\TavrixServer\\signal_player", ""));
            dlg.Launch = env_.launcher;
            dlg.Run = env_.run;
            dlg.NumTypeHelp = [this](int id) { ShowDesignerHelp(id); };
            dlg.OpenDocument = [](const QString& file) { QDesktopServices::openUrl(QUrl::fromLocalFile(file)); };
            // Asks the service for the general settings at the moment they are needed and passes
            // on the editor alone. If the record does not decode, done is not called.
            dlg.FetchEditor = [this](std::function<void(const std::string&)> done) {
                client_->Call<rpc::Hole_AllgEinstellRecRequest, rpc::Hole_AllgEinstellRecReply>(
                    &Stub::Hole_AllgEinstellRec, {}, [this, done](const rpc::Hole_AllgEinstellRecReply& r) {
                        service::AllgEinstellRec general;
                        if (Decode(r.allgeinstellrec(), general)) done(general.editor);
                    });
            };
            // A negative index stands for a new entry, which takes over only active_id from the
            // record passed in.
            if (index < 0)
                dlg.LoadDefaults(entry.active_id);
            else
                dlg.Load(entry);
            if (env_.run(dlg) != QDialog::Accepted || !dlg.Validate().empty()) return false;
            dlg.Store(entry);
            return true;
        };
        Projekte->UpdateButtons();
    }
    // Done on every click, so a window opened earlier shows the service's current list.
    Projekte->Reload();
    Projekte->show();
    Projekte->raise();
}

// Edits a freshly fetched record, not the GeneralSettings copy kept since the connection was made.
void TServerForm::AllgemeinClick() {
    if (!client_ || client_->IsReleased()) return;
    client_->Call<rpc::Hole_AllgEinstellRecRequest, rpc::Hole_AllgEinstellRecReply>(
        &Stub::Hole_AllgEinstellRec, {}, [this](const rpc::Hole_AllgEinstellRecReply& r) {
            service::AllgEinstellRec settings;
            if (!Decode(r.allgeinstellrec(), settings)) return;
            // The second function sends the watchdog test directly from the open dialog, whether
            // or not the user presses OK later.
            TAllgemeineEinstellungenForm dlg(
                *env_.sink, *env_.chooser, texts_, [this](int id) { ShowHelp(id); }, env_.run,
                [this] { client_->Call(&Stub::Teste_Watchdog, rpc::Teste_WatchdogRequest{}); }, this);
            dlg.Load(settings);
            if (env_.run(dlg) != QDialog::Accepted || !dlg.Validate().empty()) return;
            // Store fills the record and also tells whether the notice below has to be shown.
            const bool restart = dlg.Store(settings);
            rpc::Setze_AllgEinstellRecRequest s;
            s.set_allgeinstellrec(Bytes(settings));
            client_->Call(&Stub::Setze_AllgEinstellRec, s);
            // Keeps the window's own copy, first loaded in LinesLoaded, equal to what was just
            // sent.
            GeneralSettings = settings;
            if (restart) env_.sink->Show(Text(0), Text(kWarning), gui::MsgIcon::Warning);
        });
}

// One record, one dialog: the answer is decoded, edited and sent back whole, with the same checks
// after OK as the other settings.
void TServerForm::ProtokolleClick() {
    if (!client_ || client_->IsReleased()) return;
    client_->Call<rpc::Hole_ProtRecRequest, rpc::Hole_ProtRecReply>(
        &Stub::Hole_ProtRec, {}, [this](const rpc::Hole_ProtRecReply& r) {
            service::ProtRec rec;
            if (!Decode(r.protrec(), rec)) return;
            TProtStellForm dlg(*env_.sink, *env_.chooser, texts_, gui::PathToQString(VoiceDir),
                               [this](int id) { ShowHelp(id); }, env_.run, this);
            dlg.Load(rec);
            if (env_.run(dlg) != QDialog::Accepted || !dlg.Validate().empty()) return;
            dlg.Store(rec);
            rpc::Setze_ProtRecRequest s;
            s.set_protrec(Bytes(rec));
            client_->Call(&Stub::Setze_ProtRec, s);
        });
}

// Display only, so the dialog's result is ignored and nothing goes back to the service.
void TServerForm::CAPIInformation1Click() {
    if (!client_ || client_->IsReleased()) return;
    client_->Call<rpc::Hole_CapiSysInfoRecRequest, rpc::Hole_CapiSysInfoRecReply>(
        &Stub::Hole_CapiSysInfoRec, {}, [this](const rpc::Hole_CapiSysInfoRecReply& r) {
            service::CapiSysInfoRec info;
            if (!Decode(r.capisysinforec(), info)) return;
            TCapiInfoDlg dlg(Connection.Remote, [this](int id) { ShowHelp(id); }, this);
            dlg.Load(info);
            env_.run(dlg);
        });
}

}  // namespace tavrix::admin
