// The connect sequence, the close sequence and the ends of a connection.
#include <QtCore/QDir>
#include <QtGui/QCloseEvent>
#include <QtWidgets/QLabel>
#include <QtWidgets/QSpinBox>

#include "Codec.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "SplashForm.h"
#include "Txprot.h"
#include "txRecDef.h"
#include "txServerEinrichten.h"
#include "txServerForm.h"
#include "txServerTexts.h"

namespace tavrix::admin {

namespace {

using gui::MsgButtons;
using gui::MsgIcon;
using gui::MsgResult;
using Stub = TServiceClient::Stub;

// Connects the window to the service through a chain of asynchronous calls in which each answer
// starts the next step: open the channel, poll until the service is initialised, settle who is
// attached, log in, load the records and lines, then set connected_. A step that fails shows its
// reason and either lets the user change the settings and try again or ends the program. Closing
// runs the other way: positions are stored, the log-off is sent, and the window closes once the
// queue is empty. The flags loggedIn_, TakenOver, signingOff_, lostShown_ and quitting_ keep these
// paths from logging off, reporting or quitting twice.
constexpr int kMaxRepeatedPolls = 121;
constexpr int kMaxDiodeLines = 240;

}  // namespace

// Runs its body once: firstShow_ is cleared at once, so a later call returns without touching the
// splash window or a running connection.
void TServerForm::StartConnect() {
    if (!firstShow_) return;
    firstShow_ = false;
    splash_ = std::make_unique<gui::TSplashForm>();
    const std::string picture = runtime::ReadHKLMDefault("\\OEMDATA\\SERVERFLASH", "");
    if (!picture.empty()) splash_->LoadPicture(gui::PathToQString(picture));
    splash_->show();
    splash_->SetStatus(Text(kSearching));
    IsNT = true;
    EndeServicebeenden1->setEnabled(IsNT);
    StopServiceOnExit = false;
    Connection = tConnectionSettings::Load();
    // Only a remote connection knows its folder from the settings. For a local one the service is
    // asked after the login, in LoginAnswered.
    if (Connection.Remote) VoiceDir = DataFolder(Connection.RemoteDir);
    // Taken before the channel is opened, because LoginAnswered measures from here whether the
    // service was started for this connection.
    startTick_ = env_.clock->tickCount();
    CreateService();
}

// Entered from StartConnect and again from ConnectFailed after the settings were changed, so it
// first drops what an earlier attempt left behind. The callback goes before the client because
// Login builds it on the client's channel.
void TServerForm::CreateService() {
    callback_.reset();
    client_.reset();
    std::string error;
    auto channel = env_.openChannel(Connection, error);
    if (!channel) {
        // INVALID_ARGUMENT marks a failure found on this side. ConnectFailed recognises it by this
        // code and then leaves the address out of its message.
        ConnectFailed({error, static_cast<uint32_t>(grpc::StatusCode::INVALID_ARGUMENT)});
        return;
    }
    client_ = std::make_unique<TServiceClient>(channel, env_.callDeadline);
    connect(client_.get(), &TServiceClient::Lost, this,
            [this](const std::string& text, uint32_t code) { ShowConnectionLost({text, code}); });
    // The first call proves the service is there; its answer is the first initialisation poll.
    client_->Call<rpc::Teste_InitialisierungRequest, rpc::Teste_InitialisierungReply>(
        &Stub::Teste_Initialisierung, {},
        [this](const rpc::Teste_InitialisierungReply& r) {
            const std::string where = Connection.Remote ? Text(kRemote) + Connection.RemoteComputer : Text(kLocal);
            setWindowTitle(gui::ToQString(baseCaption_ + " [" + where + "]"));
            // The count starts with the answer to this first call, so polls_ holds only the
            // repeats made by PollInitialisation.
            polls_ = 0;
            InitialisationAnswered(r.initialisiert());
        },
        [this](const tCallError& e) { ConnectFailed(e); });
}

// Shows the reason, then offers the connection settings. Cancel ends the program; OK takes the new
// settings and goes back to CreateService, so the user can go round as often as needed until a
// connection stands.
void TServerForm::ConnectFailed(const tCallError& e) {
    // Where it was looked for, unless the reason is our own (a setting that opened no channel).
    const bool ours = static_cast<grpc::StatusCode>(e.code) == grpc::StatusCode::INVALID_ARGUMENT;
    const std::string where = Connection.Remote ? Connection.RemoteComputer + ":" + std::to_string(Connection.RemotePort)
                                                : Cp(LocalSocketPath());
    env_.sink->Show(Text(kNoConnection) + "\nMessage: " + (ours ? "" : where + ": ") + LostReason(e) +
                        "\nErrorCode: " + Hex8(e.code),
                    Text(kWarning), MsgIcon::Warning);
    TServerEinrichtenDlg dlg(*env_.chooser, env_.sink, gui::PathToQString(VoiceDir));
    // The dialog starts from the stored settings, read again here, and not from the Connection
    // that has just failed.
    dlg.Load(tConnectionSettings::Load());
    if (env_.run(dlg) != QDialog::Accepted) {
        splash_.reset();
        // With no client left, Quit has no queue to wait for and ends through its timer branch.
        client_.reset();
        Quit();
        return;
    }
    Connection = dlg.Settings;
    VoiceDir = DataFolder(Connection.RemoteDir);
    if (splash_) splash_->repaint();
    CreateService();
}

void TServerForm::PollInitialisation() {
    // Guards against a poll that comes due after the client was dropped.
    if (!client_) return;
    ++polls_;
    client_->Call<rpc::Teste_InitialisierungRequest, rpc::Teste_InitialisierungReply>(
        &Stub::Teste_Initialisierung, {},
        [this](const rpc::Teste_InitialisierungReply& r) { InitialisationAnswered(r.initialisiert()); });
}

// Handles the answer to the first call and to each repeat alike: go on to the login, wait for
// another poll, or give up.
void TServerForm::InitialisationAnswered(bool initialised) {
    if (initialised) {
        TestLogin();
        return;
    }
    // The first answer arrives with polls_ at 0 and each repeat raises it before calling. The
    // answer to repeat 120 still starts the timer and the answer to repeat 121 gives up, so the
    // service is asked 122 times at most.
    if (polls_ < kMaxRepeatedPolls) {
        pollTimer_->start(static_cast<int>(env_.pollInterval.count()));
        return;
    }
    env_.sink->Show(Text(kTimeout), Text(kWarning), MsgIcon::Warning);
    DisconnectFromService();
    Quit();
}

// Asks whether a program is already attached to the service before logging in, since a login takes
// the service away from it. Without one, or after Yes, it goes straight to Login.
void TServerForm::TestLogin() {
    client_->Call<rpc::Teste_AnmeldungRequest, rpc::Teste_AnmeldungReply>(
        &Stub::Teste_Anmeldung, {}, [this](const rpc::Teste_AnmeldungReply& r) {
            if (r.server_angemeldet()) {
                // No answers to later starts while the answer may end this program.
                Q_EMIT HandOversPaused(true);
                if (env_.sink->Show(Text(kTakeOver), Text(kAttention), MsgIcon::Question, MsgButtons::YesNo) !=
                    MsgResult::Yes) {
                    DisconnectFromService();
                    Quit();
                    return;
                }
                Q_EMIT HandOversPaused(false);
                // A start while the question was open is the program now: this one ends without
                // logging in, which would take the service from the other program for nothing.
                if (quitting_) return;
            }
            Login();
        });
}

// Opens the callback stream that carries the login. The signals are connected before Start, so no
// answer, report or end of the stream can be missed.
void TServerForm::Login() {
    // Stays set until LinesLoaded has all rows in place; the callback is told the same through
    // SetConnecting.
    connecting_ = true;
    callback_ = std::make_unique<TServerCallback>(client_->Channel());
    callback_->SetConnecting(true);
    connect(callback_.get(), &TServerCallback::LoginRefused, this, [this](const std::string& text, uint32_t code) {
        env_.sink->Show(Text(kNoCallback) + "\nMessage: " + LostReason({text, code}) + "\nErrorCode: " + Hex8(code),
                        Text(kWarning), MsgIcon::Warning);
        DisconnectFromService();
        Quit();
    });
    connect(callback_.get(), &TServerCallback::LoginAnswered, this, &TServerForm::LoginAnswered);
    connect(callback_.get(), &TServerCallback::Report, this, &TServerForm::ShowReport);
    connect(callback_.get(), &TServerCallback::Ended, this, &TServerForm::StreamEnded);
    callback_->Start(runtime::GetComputerNameStr(), QDir::currentPath().toStdString());
}

void TServerForm::LoginAnswered(const rpc::Server_anmeldenReply& results) {
    // Set before the callback error is looked at: the service has answered the login, so
    // DisconnectFromService must send a log-off on the error path below as well.
    loggedIn_ = true;
    if (results.callbackerror() != 0) {
        env_.sink->Show(Text(kCallbackError) + "\nMessage: " + Cp(results.callbackmessage()) + "\nErrorCode: " +
                            Hex8(static_cast<uint32_t>(results.callbackerror())),
                        Text(kWarning), MsgIcon::Warning);
        DisconnectFromService();
        Quit();
        return;
    }
    SetActivation(results.running());
    // The service started for this connection: offer to stop it again on close.
    const int64_t demand = results.demandstarted();
    const int64_t elapsed = static_cast<int64_t>(env_.clock->tickCount() - startTick_);
    // Counts the service as started for us if that happened since startTick_ or at most 10000
    // ticks earlier. With 4000 ticks elapsed the limit is 14000: a demand of 12000 sets the flag,
    // one of 20000 does not. Zero or a negative value never does.
    if (demand > 0 && demand < elapsed + 10000 && IsNT) StopServiceOnExit = true;
    if (Connection.Remote) {
        VoiceDir = DataFolder(Connection.RemoteDir);
        LoadRecords();
        return;
    }
    client_->Call<rpc::Hole_VoiceDirRequest, rpc::Hole_VoiceDirReply>(
        &Stub::Hole_VoiceDir, {}, [this](const rpc::Hole_VoiceDirReply& r) {
            VoiceDir = DataFolder(r.voicedir());
            LoadRecords();
        });
}

// VoiceDir is settled by now in the local and the remote case, so the help can be given its
// fallback folder.
void TServerForm::LoadRecords() {
    help_->SetFallbackFolder(gui::PathToQString(VoiceDir));
    if (splash_) splash_->SetStatus(Text(kInitialising));
    client_->Call<rpc::Hole_StartUpRecRequest, rpc::Hole_StartUpRecReply>(
        &Stub::Hole_StartUpRec, {}, [this](const rpc::Hole_StartUpRecReply& r) {
            // A record that does not decode ends the chain here; the same holds for the records
            // below, and connected_ then stays false.
            if (!Decode(r.startuprec(), StartUp)) return;
            // Both clocks are read at the same moment. Timer1Tick takes the service's age at this
            // point from the wall clock and adds the steady time passed since.
            connectWall_ = runtime::LocalNow(*env_.clock);
            connectSteady_ = env_.clock->steadyNow();
            if (StartUp.ControllersChanged) env_.sink->Show(Text(kControllersChanged), Text(kWarning), MsgIcon::Warning);
            client_->Call<rpc::Hole_DebugRecRequest, rpc::Hole_DebugRecReply>(
                &Stub::Hole_DebugRec, {}, [this](const rpc::Hole_DebugRecReply& d) {
                    service::DebugRec debug;
                    if (!Decode(d.debugrec(), debug)) return;
                    Debug1Image->setVisible(debug.debug);
                    LoadLines();
                });
        });
}

// Fixes how many lines are shown and sizes the diode panel before the first line is fetched.
void TServerForm::LoadLines() {
    client_->Call<rpc::Hole_Anzahl_LinesRequest, rpc::Hole_Anzahl_LinesReply>(
        &Stub::Hole_Anzahl_Lines, {}, [this](const rpc::Hole_Anzahl_LinesReply& r) {
            // A negative count from the service becomes 0, in which case LoadLine goes straight on
            // to LinesLoaded.
            LineCount = std::clamp(r.anzahl(), 0, kMaxDiodeLines);
            AvailableLines = std::min(r.available(), kMaxDiodeLines);
            // Places beyond the last line get state 2, which none of the project reports use.
            for (int i = LineCount; i < kDiodePlaces; ++i) SetDiode(i, 2);
            // Each started group of 30 lines takes 16 pixels, plus 5 for the panel. 30 lines give
            // 29 / 30 = 0, so 21 pixels; 31 lines give 37. The division truncates towards zero, so
            // 0 lines also give 21.
            Panel4->setFixedHeight(((AvailableLines - 1) / 30 + 1) * 16 + 5);
            LoadLine(0);
        });
}

// Fetches one line and calls itself for the next only after the row has been added. The rows
// therefore stand in the order of the index, which CloseSequence relies on when it stores
// positions by row number.
void TServerForm::LoadLine(int index) {
    if (index >= LineCount) {
        LinesLoaded();
        return;
    }
    rpc::Hole_LineRecRequest req;
    req.set_index(index);
    client_->Call<rpc::Hole_LineRecRequest, rpc::Hole_LineRecReply>(
        &Stub::Hole_LineRec, req, [this, index](const rpc::Hole_LineRecReply& r) {
            // Shared, because the record must outlive this handler: the row can be built only when
            // the window position has arrived in the second answer.
            auto rec = std::make_shared<service::LineRec>();
            if (!Decode(r.linerec(), *rec)) return;
            rpc::Hole_ProtFormRecRequest p;
            p.set_index(rec->LineIndex);
            client_->Call<rpc::Hole_ProtFormRecRequest, rpc::Hole_ProtFormRecReply>(
                &Stub::Hole_ProtFormRec, p, [this, rec, index](const rpc::Hole_ProtFormRecReply& f) {
                    service::ProtFormRec place;
                    if (!Decode(f.protformrec(), place)) return;
                    AddLine(*rec, place);
                    LoadLine(index + 1);
                });
        });
}

// Ends the loading phase: reports may now reach the rows, and only the window position and the
// general settings are still to come.
void TServerForm::LinesLoaded() {
    {
        // Setting the range and value would otherwise emit change signals as if the user had
        // scrolled. With 20 lines the range runs from -12 to 0.
        QSignalBlocker block(UpDown1);
        UpDown1->setRange(static_cast<int16_t>(8 - LineCount), 0);
        UpDown1->setValue(0);
    }
    connecting_ = false;
    callback_->SetConnecting(false);
    // Comes after the last AddLine, so that the window is announced as ready only when the reports
    // have rows to go to.
    callback_->SetWindowReady(true);
    client_->Call<rpc::Hole_ServerFormPosRequest, rpc::Hole_ServerFormPosReply>(
        &Stub::Hole_ServerFormPos, {}, [this](const rpc::Hole_ServerFormPosReply& r) {
            service::ServerFormPos pos;
            if (!Decode(r.serverformpos(), pos)) return;
            move(pos.left, pos.top);
            splash_.reset();
            client_->Call<rpc::Hole_AllgEinstellRecRequest, rpc::Hole_AllgEinstellRecReply>(
                &Stub::Hole_AllgEinstellRec, {}, [this](const rpc::Hole_AllgEinstellRecReply& a) {
                    if (!Decode(a.allgeinstellrec(), GeneralSettings)) return;
                    // Set as the very last step. Until then a close request shuts the window
                    // without the sign-off sequence, and Timer1Tick and FetchSystemMessages leave
                    // the service alone.
                    connected_ = true;
                    if (env_.startMinimized) showMinimized();
                    Q_EMIT ConnectFinished();
                });
        });
}

// Detaches from the service without asking or storing anything. It can be called at any stage of
// the connection and more than once.
void TServerForm::DisconnectFromService() {
    Timer1->stop();
    pollTimer_->stop();
    if (callback_) {
        callback_->SetWindowReady(false);
        // From here on the end of the stream, which the log-off brings about, no longer arrives in
        // StreamEnded.
        disconnect(callback_.get(), nullptr, this, nullptr);
    }
    // A released client takes no more calls, so a second pass through here stops before another
    // log-off.
    if (!client_ || client_->IsReleased()) return;
    // Only a login of our own is ended: the service has one attached program, and logging off
    // when we never logged in (take-over declined) or were already handed over would detach
    // the other program instead.
    if (loggedIn_ && !TakenOver)
        client_->Call<rpc::Server_abmeldenRequest, rpc::Server_abmeldenReply>(&Stub::Server_abmelden, {}, {},
                                                                              [](const tCallError&) {});
    // Follows the log-off so that this call is still accepted; Quit then waits for it through
    // AfterQueued.
    client_->Release();
}

// What happened, in the operator's words; a text of the service's own stays as it was sent.
std::string TServerForm::LostReason(const tCallError& e) const {
    switch (static_cast<grpc::StatusCode>(e.code)) {
        case grpc::StatusCode::OK:  // the service closed our stream as it ended
            // StreamEnded passes an empty text along with code 0, so a plain end of the stream
            // reads as unreachable.
            return e.text.empty() ? Text(kLostUnreachable) : Cp(e.text);
        case grpc::StatusCode::CANCELLED:  // its server shut down under the call
        case grpc::StatusCode::UNAVAILABLE:
            return Text(kLostUnreachable);
        case grpc::StatusCode::DEADLINE_EXCEEDED:
            return Text(kLostNoAnswer);
        case grpc::StatusCode::UNAUTHENTICATED:
        case grpc::StatusCode::PERMISSION_DENIED:
            return Text(kLostRefused);
        default:
            return Cp(e.text);
    }
}

void TServerForm::ShowConnectionLost(const tCallError& e) {
    // Logging off ends the service's stream and may end the service: that is no loss.
    if (lostShown_ || signingOff_) return;
    // Set before the box opens, so that further calls failing while it is on the screen return
    // above instead of opening a second one.
    lostShown_ = true;
    // The box tells the user to start the program again: a start while it is open must become
    // the new program, not be handed to this one, which ends.
    Q_EMIT ProgramEnding();
    env_.sink->Show(Text(kConnectionLost) + "\n" + Text(kMessage) + ": " + LostReason(e) + "\n" + Text(kCode) + ": " +
                        Hex8(e.code) + "\n" + Text(kRestartLater),
                    Text(kWarning), MsgIcon::Warning);
    // Released first on purpose: DisconnectFromService then stops the timers and the callback but
    // sends no log-off over the dead connection.
    if (client_) client_->Release();
    DisconnectFromService();
    splash_.reset();
    Quit();
}

void TServerForm::StreamEnded(bool, const std::string& text, uint32_t code) {
    // Ended by the service without handing us over: the connection is gone.
    if (TakenOver || signingOff_ || !client_ || client_->IsReleased()) return;
    ShowConnectionLost({code == 0 ? std::string() : text, code});
}

// Leaves without the question and without storing window positions, unlike CloseSequence; only the
// log-off is sent.
void TServerForm::EndSession() {
    Trace("queryendsession");
    DisconnectFromService();
    if (TrayIcon) TrayIcon->hide();
    Trace("after com shutdown");
    Quit();
}

void TServerForm::Quit() {
    // Several paths can end up here, for example a lost connection followed by a close event. Only
    // the first one announces the end and schedules env_.quit.
    if (quitting_) return;
    quitting_ = true;
    Timer1->stop();
    pollTimer_->stop();
    Q_EMIT ProgramEnding();
    auto quit = env_.quit;
    if (!quit) return;
    // Whatever is still queued for the service (the log-off) goes out first.
    if (client_)
        client_->AfterQueued(quit);
    else
        QTimer::singleShot(0, this, quit);
}

// Normally passes through twice. The first request is ignored and starts CloseSequence, whose last
// step calls close() with closeDone_ set, and that one is accepted. Without a usable connection
// the first request is accepted at once.
void TServerForm::closeEvent(QCloseEvent* event) {
    if (!closing_) Trace("CloseQuery");
    if (closeDone_ || !client_ || client_->IsReleased() || !connected_) {
        if (!closing_) Trace("formclose");
        closing_ = true;
        for (auto& row : Rows) row.window->hide();
        if (TrayIcon) TrayIcon->hide();
        event->accept();
        Quit();
        return;
    }
    event->ignore();
    // A further request while the sequence is running is swallowed, so positions and log-off are
    // sent once.
    if (closing_) return;
    Trace("formclose");
    closing_ = true;
    CloseSequence();
}

// Queues the positions, then the log-off, then perhaps the stop of the service, and closes the
// window when all of that is through.
void TServerForm::CloseSequence() {
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
        const TProtokollForm* w = Rows[static_cast<size_t>(i)].window;
        service::ProtFormRec rec{w->x(), w->y(), w->width(), w->height(), w->isVisible()};
        std::vector<uint8_t> bytes;
        // A position that cannot be encoded is skipped; the other rows are still stored.
        if (!service::EncodeRecord(rec, bytes).ok()) continue;
        rpc::Setze_ProtFormRecRequest r;
        r.set_index(i);
        r.set_protformrec(bytes.data(), bytes.size());
        client_->Call(&Stub::Setze_ProtFormRec, r);
    }
    std::vector<uint8_t> pos;
    if (service::EncodeRecord(service::ServerFormPos{x(), y()}, pos).ok()) {
        rpc::Setze_ServerFormPosRequest r;
        r.set_serverformpos(pos.data(), pos.size());
        client_->Call(&Stub::Setze_ServerFormPos, r);
    }
    Timer1->stop();
    if (callback_) callback_->SetWindowReady(false);
    // Must be set before the log-off is sent, since the stream may end before the answer is
    // handled.
    signingOff_ = true;
    client_->Call<rpc::Server_abmeldenRequest, rpc::Server_abmeldenReply>(
        &Stub::Server_abmelden, {}, [this](const rpc::Server_abmeldenReply&) {
            // Asked only after the log-off was answered. CloseService is queued ahead of
            // AfterQueued below, so the window waits for it too.
            if (StopServiceOnExit &&
                env_.sink->Show(Text(kStopServiceToo), Text(kAttention), MsgIcon::Question, MsgButtons::YesNo) ==
                    MsgResult::Yes)
                client_->Call(&Stub::CloseService, rpc::CloseServiceRequest{});
            client_->AfterQueued([this] {
                closeDone_ = true;
                if (client_) client_->Release();
                close();
            });
        });
}

}  // namespace tavrix::admin
