// The main window's commands: activation, ending lines, reloading, the trace, the settings,
// the tools program and the about box.
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include "Codec.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "ProcessLauncher.h"
#include "TraceCommands.h"
#include "TraceStopDlg.h"
#include "Txueber.h"
#include "txReg.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"

namespace tavrix::admin {

namespace {
using Stub = TServiceClient::Stub;
using gui::MsgIcon;

// Keeps at most width bytes, counted as std::string counts them and not as characters; a shorter
// text passes unchanged.
std::string Cut(std::string s, size_t width) {
    if (s.size() > width) s.resize(width);
    return s;
}
}  // namespace

// The new state is worked out once, before SetActivation, so the display and the request agree.
// With ServerDeactivated false, deactivate is true: the window shows the stopped state and the
// service receives aktiv = false. Without a client only the window changes.
void TServerForm::ToggleActivation() {
    const bool deactivate = !ServerDeactivated;
    SetActivation(!deactivate);
    if (!client_) return;
    rpc::Aktiviere_ServiceRequest r;
    r.set_aktiv(!deactivate);
    client_->Call(&Stub::Aktiviere_Service, r);
}

// Any answer but Yes sends nothing. The client is tested after the question, so what counts is
// whether it exists at the moment of sending.
void TServerForm::DisconnectAll() {
    if (env_.sink->Show(Text(kEndAllLines), Text(kAttention), MsgIcon::Question, gui::MsgButtons::YesNo) !=
            gui::MsgResult::Yes ||
        !client_)
        return;
    client_->Call(&Stub::AlleProjekteAbbrechen, rpc::AlleProjekteAbbrechenRequest{});
}

void TServerForm::ReloadProjects() {
    if (!client_) return;
    // Qt stacks override cursors, so this one needs exactly one restore: the reply handler and the
    // error handler each do it, and the early return comes before it is set.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    client_->Call<rpc::Projekte_neu_ladenRequest, rpc::Projekte_neu_ladenReply>(
        &Stub::Projekte_neu_laden, {}, [](const rpc::Projekte_neu_ladenReply&) { QApplication::restoreOverrideCursor(); },
        [this](const tCallError& e) {
            // Restored before the box opens, so that the operator doesn't answer it under a wait
            // cursor.
            QApplication::restoreOverrideCursor();
            ShowConnectionLost(e);
        });
}

// The dialog starts from the stored settings, not from Connection. Unless it is accepted,
// Connection and VoiceDir keep their values.
void TServerForm::Service1Click() {
    TServerEinrichtenDlg dlg(*env_.chooser, env_.sink, gui::PathToQString(VoiceDir), this);
    dlg.Load(tConnectionSettings::Load());
    if (env_.run(dlg) != QDialog::Accepted) return;
    Connection = dlg.Settings;
    // A local service keeps the folder it answered: an empty typed folder would break every path.
    if (Connection.Remote) VoiceDir = DataFolder(Connection.RemoteDir);
    env_.sink->Show(Text(0), Text(kWarning), MsgIcon::Warning);
}

void TServerForm::StartServerTools() {
    const std::string program = gui::FindProgram("tavrix-tools");
    if (program.find('/') == std::string::npos) return;  // neither beside us nor on PATH
    env_.launcher({program});
}

// The branding is loaded only if the registry names a picture; otherwise the box appears without
// it.
void TServerForm::ShowAbout() {
    gui::TAboutBox box(this);
    const std::string picture = runtime::ReadHKLMDefault("\\OEMDATA\\SERVERINFO", "");
    if (!picture.empty()) box.LoadBranding(gui::PathToQString(picture), "\\OEMDATA\\SERVERINFO", gui::TAboutBox::Layout::Full);
    env_.run(box);
}

// The service's own record decides the direction: its debug flag is read first, then the trace is
// started or stopped and the whole record is sent back. Needs a finished connection and a client
// that has not been released.
void TServerForm::ToggleTrace() {
    if (!client_ || client_->IsReleased() || !connected_) return;
    client_->Call<rpc::Hole_DebugRecRequest, rpc::Hole_DebugRecReply>(
        &Stub::Hole_DebugRec, {}, [this](const rpc::Hole_DebugRecReply& r) {
            // Shared, because the stop branch needs the record in a later reply, after this
            // handler has returned.
            auto debug = std::make_shared<service::DebugRec>();
            if (!Decode(r.debugrec(), *debug)) return;
            const QString file = gui::PathToQString(VoiceDir + "trace.txt");
            // Encodes the record as it stands when called, so every change must be made before
            // send(). A record that can't be encoded is not sent.
            auto send = [this, debug] {
                std::vector<uint8_t> bytes;
                if (!service::EncodeRecord(*debug, bytes).ok()) return;
                rpc::Setzte_DebugRecRequest s;
                s.set_debugrec(bytes.data(), bytes.size());
                client_->Call(&Stub::Setzte_DebugRec, s);
            };
            if (!debug->debug) {
                const auto choice = gui::AskTraceStart(debug->trace, file, *env_.sink, env_.run, this);
                // Cancelled: the record is untouched and nothing is sent, so the service's trace
                // stays off.
                if (!choice) return;
                debug->trace = choice->mask;
                debug->NewTraceFile = choice->newFile;
                debug->debug = true;
                Debug1Image->show();
                send();
                return;
            }
            // Stopping takes a second call, since the editor offered for the trace file is kept in
            // the general settings.
            client_->Call<rpc::Hole_AllgEinstellRecRequest, rpc::Hole_AllgEinstellRecReply>(
                &Stub::Hole_AllgEinstellRec, {}, [this, debug, file, send](const rpc::Hole_AllgEinstellRecReply& a) {
                    service::AllgEinstellRec general;
                    if (!Decode(a.allgeinstellrec(), general)) return;
                    // A remote service's settings never choose what runs on this computer: its
                    // trace file opens with the desktop's own program, as in the project dialog.
                    gui::TTraceStopDlg::Launcher launcher = env_.launcher;
                    if (Connection.Remote)
                        launcher = [](const std::vector<std::string>& argv) {
                            gui::LaunchResult r;
                            // argv[0], the configured editor, is ignored and argv[1] is opened as
                            // the file. openUrl yields only success or failure, so pid is set to 0
                            // for want of a real process number.
                            if (argv.size() >= 2 &&
                                QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(argv[1]))))
                                r.pid = 0;
                            else
                                r.error = "no program of the desktop opens this file";
                            return r;
                        };
                    gui::TTraceStopDlg dlg(*env_.sink, this, launcher);
                    dlg.Load(file, gui::ToQString(general.editor));
                    // The result is not looked at: however the dialog is closed, the trace is
                    // stopped and the fields are sent.
                    env_.run(dlg);
                    debug->Phone = Cut(gui::FromQString(dlg.TelefonEdit->text()).bytes, 80);
                    debug->Email = Cut(gui::FromQString(dlg.EmailEdit->text()).bytes, 80);
                    // The line breaks count towards the 255 bytes: three lines of 100 ASCII
                    // characters make 304, so the third keeps 51.
                    debug->Problem = Cut(gui::FromQString(dlg.ProblemLines().join(QStringLiteral("\r\n"))).bytes, 255);
                    debug->debug = false;
                    Debug1Image->hide();
                    send();
                });
        });
}

}  // namespace tavrix::admin
