// The service's reports on the main window, Timer1 and the system messages.
#include <QtWidgets/QLabel>

#include <cmath>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QToolButton>

#include "Codec.h"
#include "MessageSink.h"
#include "SingleInstance.h"
#include "Txprot.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"
#include "txServerTexts.h"

namespace tavrix::admin {

namespace {

using Kind = rpc::ServerCallbackEvent::CallCase;
using Stub = TServiceClient::Stub;


// Turns the reports of the callback stream into changes on the main window and the line rows.
// ShowReport sorts them by kind and hands project states to Projektausgabe, which keeps the row,
// its diode and the count of active projects in step. A system message report carries no text to
// show: FetchSystemMessages then pulls the messages one at a time. A hand-over is only noted here,
// and Timer1Tick acts on it; the same tick shows the running time and switches the system messages
// on once the connection stands.
const QString kRed = QStringLiteral("background: red;");
const QString kYellow = QStringLiteral("background: yellow;");

}  // namespace

// Reports for a line look up its row first and are dropped when there is none.
void TServerForm::ShowReport(const rpc::ServerCallbackEvent& e) {
    switch (e.call_case()) {
        case Kind::kSystemMeldung:
            FetchSystemMessages();
            break;
        case Kind::kStatusausgabe:
            if (tLineRow* row = Row(e.statusausgabe().index())) row->window->AddStatus(U(e.statusausgabe().astr()));
            break;
        case Kind::kStatusausgabe2:
            if (tLineRow* row = Row(e.statusausgabe2().index()))
                row->window->ReplaceNewest(U(e.statusausgabe2().astr()));
            break;
        case Kind::kMinimieren:
            showMinimized();
            break;
        case Kind::kMaximieren:
            gui::RestoreAndRaise(this);
            break;
        case Kind::kStatusPanelAusgabe:
            StatusPanel->setText(U(e.statuspanelausgabe().astr()));
            break;
        case Kind::kProjektPanelAusgabe:
            if (tLineRow* row = Row(e.projektpanelausgabe().index()))
                row->child[4]->setText(U(e.projektpanelausgabe().astr()));
            break;
        case Kind::kCountdown:
            if (e.countdown().time() != 0) {
                StatusPanel->setText(gui::ToQString(Text(kCountdown)) + QString::number(e.countdown().time()));
            } else {
                // A countdown of 0 is the end of it: the button is released and the panel emptied
                // instead of showing a zero.
                ServerAktivButton->setChecked(false);
                StatusPanel->clear();
            }
            break;
        case Kind::kShowTrace:
            Debug1Image->setVisible(e.showtrace().trace() != 0);
            break;
        case Kind::kShowListen:
            SetActivation(e.showlisten().listen() != 0);
            break;
        case Kind::kEntkoppleServer:
            takeOverName_ = U(e.entkopple_server().computername());
            // Set straight away although the dialog waits for Timer1Tick: StreamEnded then does
            // not take the end of the stream for a loss, and DisconnectFromService sends no
            // log-off that would detach the new program.
            TakenOver = true;
            break;
        case Kind::kProjektausgabe:
            Projektausgabe(e.projektausgabe());
            break;
        default:
            break;
    }
}

// An unknown line returns before the switch, so it does not change ActiveProjects either. Panel
// colour and diode change together: red goes with state 1, yellow with state 3.
void TServerForm::Projektausgabe(const rpc::Projektausgabe& r) {
    tLineRow* row = Row(r.index());
    if (!row) return;
    const int line = r.index();
    switch (r.astate()) {
        case 2:
            // Counterpart of the increment in the default branch; the tray hint is refreshed after
            // both.
            --ActiveProjects;
            SetTrayHint();
            row->child[4]->setText(QLatin1Char('[') + gui::ToQString(Text(kProjectEnd)) + gui::ToQString(Now()) +
                                   QLatin1Char(']'));
            AnrufePanel->setText(QString::number(r.anrufe()));
            DauerPanel->setText(U(r.dauer()));
            // An empty style sheet takes the red or yellow away again.
            row->child[1]->setStyleSheet(QString());
            SetDiode(line, 0);
            break;
        case 3:
        case 4:
            row->child[2]->setText(U(r.projekt()));
            break;
        case 5:
            row->child[1]->setStyleSheet(kYellow);
            SetDiode(line, 3);
            break;
        case 6:
            row->child[1]->setStyleSheet(kRed);
            SetDiode(line, 1);
            row->child[1]->setText(U(r.msn()));
            row->child[3]->setText(QStringLiteral("->") + U(r.anrufer()));
            break;
        // Each state without a case of its own, such as 0 or 1, is handled as the start of a
        // project: the line's window is cleared and all its panels are filled anew.
        default: {
            ++ActiveProjects;
            SetTrayHint();
            row->window->Clear();
            row->child[4]->setText(QLatin1Char('[') + gui::ToQString(Text(kProjectStart)) + gui::ToQString(Now()) +
                                   QLatin1Char(']'));
            row->child[1]->setText(U(r.msn()));
            row->child[2]->setText(U(r.projekt()));
            row->child[3]->setText(U(r.anrufer()));
            // No calls so far means red, as in state 6; with anrufe at 1 or more the row starts
            // yellow, as in state 5.
            const bool incoming = r.anrufe() == 0;
            row->child[1]->setStyleSheet(incoming ? kRed : kYellow);
            SetDiode(line, incoming ? 1 : 3);
            row->window->StatusLabel->setText(U(r.projekt()) + QStringLiteral(":  ") + U(r.anrufer()) +
                                              QStringLiteral(" -> ") + U(r.msn()));
            break;
        }
    }
}

// Fetches one message, shows it and calls itself for the next, until the service answers last().
// With three messages waiting that makes four calls, and the text of the fourth is not shown.
void TServerForm::FetchSystemMessages() {
    if (!SystemMessagesEnabled || !connected_ || fetchingMessages_ || !client_ || client_->IsReleased()) return;
    fetchingMessages_ = true;
    client_->Call<rpc::Hole_SystemMeldungRequest, rpc::Hole_SystemMeldungReply>(
        &Stub::Hole_SystemMeldung, {}, [this](const rpc::Hole_SystemMeldungReply& r) {
            // Cleared before the box is shown, otherwise the call after it would stop at its own
            // guard.
            fetchingMessages_ = false;
            if (r.last()) return;
            env_.sink->Show(Cp(r.astr()), Text(kWarning), gui::MsgIcon::Warning);
            FetchSystemMessages();
        });
}

void TServerForm::Timer1Tick() {
    if (TakenOver) {
        // The dialog below keeps the event loop running, so without the stop another tick would
        // open a second one.
        Timer1->stop();
        TEntkoppelDlg dlg;
        dlg.Label4->setText(takeOverName_);
        env_.run(dlg);
        DisconnectFromService();
        Quit();
        return;
    }
    if (!connected_) return;
    // The service's start time plus the steady time since we connected: a change of the wall
    // clock does not make the display jump.
    const auto sinceConnect = std::chrono::duration_cast<std::chrono::milliseconds>(env_.clock->steadyNow() - connectSteady_);
    // The difference is in days, and a day has 86400000 ms. Started 0.25 days before the
    // connection gives 21600000 ms, or 6 hours; 90 seconds of steady time later the display stands
    // at 6 hours, 1 minute and 30 seconds.
    const auto beforeConnect = std::chrono::milliseconds(std::llround((connectWall_ - StartUp.Started) * 86400000.0));
    // A service that did not say when it started has no running time to show.
    if (StartUp.Started == 0)
        RunTimePanel->clear();
    else
        RunTimePanel->setText(FormatRunTime(beforeConnect + sinceConnect));
    if (!SystemMessagesEnabled) {
        // Happens on the first tick after the connection is complete. Reports that came earlier
        // were turned away by the guard in FetchSystemMessages, so this fetch collects what they
        // announced.
        SystemMessagesEnabled = true;
        FetchSystemMessages();
    }
}

}  // namespace tavrix::admin
