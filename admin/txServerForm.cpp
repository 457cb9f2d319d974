// The main window's controls, rows, diodes and log windows.
#include "txServerForm.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QMouseEvent>
#include <QtGui/QScreen>
#include <QtGui/QWheelEvent>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLayout>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QSystemTrayIcon>
#include <QtWidgets/QToolButton>

#include <algorithm>

#include "Codec.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "SingleInstance.h"
#include "SplashForm.h"
#include "TextLists.h"
#include "Txprot.h"
#include "txRecDef.h"
#include "txServerArtwork.h"

namespace tavrix::admin {

namespace {

// The name panel and the diodes carry their line in this property.
constexpr const char* kLineProperty = "tavrixLine";

// Makes a sunken text field at a fixed place. No layout manages these panels, so their geometry is
// in pixels relative to the parent and has to be kept free of overlaps by hand.
QLabel* MakePanel(QWidget* parent, QRect geometry) {
    auto* l = new QLabel(parent);
    l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    l->setLineWidth(1);
    l->setAutoFillBackground(true);
    l->setGeometry(geometry);
    return l;
}

QToolButton* MakeSpeedButton(QWidget* parent, const QString& hint, QRect geometry) {
    auto* b = new QToolButton(parent);
    b->setAutoRaise(true);
    b->setToolTip(hint);
    b->setGeometry(geometry);
    return b;
}

}  // namespace

// Cuts off fractions of a second and shows a negative time as 00:00:00. The days appear only from
// one full day on: 90061000 ms are 90061 s, which gives 1 day, 1 hour, 1 minute and 1 second, so
// "1:01:01:01"; 3661999 ms give "01:01:01".
QString FormatRunTime(std::chrono::milliseconds elapsed) {
    const long long total = std::max<long long>(0, elapsed.count() / 1000);
    const long long days = total / 86400;
    const QString time = QStringLiteral("%1:%2:%3")
                             .arg((total / 3600) % 24, 2, 10, QLatin1Char('0'))
                             .arg((total / 60) % 60, 2, 10, QLatin1Char('0'))
                             .arg(total % 60, 2, 10, QLatin1Char('0'));
    return days > 0 ? QString::number(days) + QLatin1Char(':') + time : time;
}

// The texts are loaded in the initialiser list because the help launcher, the buttons and the
// menus take their captions from them. env.sink is dereferenced here and must not be null.
TServerForm::TServerForm(tServerFormEnv env, QWidget* parent)
    : QMainWindow(parent), env_(std::move(env)), texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/main.txt"))) {
    baseCaption_ = "Tavrix III Server";
    setWindowTitle(QString::fromStdString(baseCaption_));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // The index is the enumerator's number, so the array can later be indexed with a Bitmap cast
    // to size_t. It has to be filled before the first SetDiode or AddLine.
    for (int i = 0; i < 6; ++i) bitmaps_[i] = MakeBitmap(static_cast<Bitmap>(i));
    help_ = std::make_unique<gui::HelpLauncher>(QStringLiteral("TavrixServer"), QString(),
                                                gui::HelpLauncher::Texts{Text(kHelpFailed), Text(kWarning)},
                                                *env_.sink);
    BuildControls();
    BuildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);  // a single border: no resizing
    pollTimer_ = new QTimer(this);
    // Fires once per start, so PollInitialisation is not called again unless the timer is started
    // again.
    pollTimer_->setSingleShot(true);
    connect(pollTimer_, &QTimer::timeout, this, &TServerForm::PollInitialisation);
    Timer1 = new QTimer(this);
    Timer1->setInterval(static_cast<int>(env_.timerInterval.count()));
    connect(Timer1, &QTimer::timeout, this, &TServerForm::Timer1Tick);
    Timer1->start();
    // A desktop may have no tray. TrayIcon is then not created, and the other methods test it
    // before use.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        TrayIcon = new QSystemTrayIcon(MakeTrayIcon(), this);
        auto* menu = new QMenu(this);
        menu->addAction(QStringLiteral("Tavrix Server &zeigen"), this, [this] { gui::RestoreAndRaise(this); });
        menu->addAction(QStringLiteral("&Beenden"), this, &QWidget::close);
        TrayIcon->setContextMenu(menu);
        connect(TrayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason r) {
            if (r == QSystemTrayIcon::Trigger) gui::RestoreAndRaise(this);
        });
        TrayIcon->show();
    }
    TrayHint = QStringLiteral("Tavrix Server III");
    if (TrayIcon) TrayIcon->setToolTip(TrayHint);
}

TServerForm::~TServerForm() {
    Trace("form destroy");
    closing_ = true;  // the log windows go with us; nothing is reported for them any more
    // The log windows are created without a parent, so Qt does not delete them with this window.
    for (auto& row : Rows) delete row.window;
    callback_.reset();
    client_.reset();
}

// Places the widgets by hand in four bands: toolbar, diodes, rows and status. MainPanel holds the
// rows and lies inside Panel3, which clips it; scrolling just moves MainPanel up or down. The band
// heights come from SetClientHeight at the end, so Client and the four bands must exist by then.
void TServerForm::BuildControls() {
    Client = new QWidget(this);
    setCentralWidget(Client);

    Panel1 = new QFrame(Client);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    StaticText1 = new QLabel(QStringLiteral("Tavrix "), Panel1);
    StaticText1->setStyleSheet(QStringLiteral("color: grey; font: bold 16pt 'Arial';"));
    StaticText1->setGeometry(8, 2, 120, 26);
    Debug1Image = new QLabel(Panel1);
    Debug1Image->setPixmap(MakeToolGlyph(3));
    Debug1Image->setGeometry(140, -1, 32, 32);
    Debug1Image->hide();
    ServerAktivButton = MakeSpeedButton(Panel1, gui::ToQString(Text(kDeactivate)), QRect(540, 2, 26, 26));
    ServerAktivButton->setCheckable(true);
    ServerAktivButton->setIcon(MakeToolGlyph(0));
    connect(ServerAktivButton, &QToolButton::clicked, this, [this] { ToggleActivation(); });
    DisconnectAllButton = MakeSpeedButton(Panel1, QStringLiteral("Alle Leitungen beenden"), QRect(570, 2, 26, 26));
    DisconnectAllButton->setIcon(MakeToolGlyph(1));
    connect(DisconnectAllButton, &QToolButton::clicked, this, &TServerForm::DisconnectAll);
    SpeedButton2 = MakeSpeedButton(Panel1, QStringLiteral("Projekte neu laden"), QRect(600, 2, 26, 26));
    SpeedButton2->setIcon(MakeToolGlyph(2));
    connect(SpeedButton2, &QToolButton::clicked, this, &TServerForm::ReloadProjects);

    Panel4 = new QFrame(Client);
    Panel4->setFrameStyle(QFrame::NoFrame);
    Panel3 = new QWidget(Client);
    // Panel3 and MainPanel are both watched so that the wheel also works where no row lies under
    // the pointer.
    Panel3->installEventFilter(this);
    MainPanel = new QWidget(Panel3);
    MainPanel->setGeometry(0, 0, kClientWidth, 0);
    MainPanel->installEventFilter(this);

    UnteresPanel = new QFrame(Client);
    UnteresPanel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    DauerPanel = MakePanel(UnteresPanel, QRect(5, 2, 140, 20));
    DauerPanel->setToolTip(QStringLiteral("Gesamtdauer aller Anrufe"));
    AnrufePanel = MakePanel(UnteresPanel, QRect(149, 2, 140, 20));
    AnrufePanel->setToolTip(QStringLiteral("Anzahl der Anrufe"));
    RunTimePanel = MakePanel(UnteresPanel, QRect(293, 2, 337, 20));
    RunTimePanel->setToolTip(QStringLiteral("Gesamtlaufdauer des Systems"));
    StatusPanel = MakePanel(UnteresPanel, QRect(5, 23, 622, 20));
    StatusPanel->setToolTip(QStringLiteral("Anwendungsspezifische Ausgaben"));
    UpDown1 = new QSpinBox(UnteresPanel);
    // The spin box serves as a pair of scroll arrows. Its values are zero or negative: 0 shows the
    // first row at the top, -1 the second. It stays hidden until the rows no longer fit.
    UpDown1->setRange(-1, 0);
    UpDown1->setWrapping(false);
    UpDown1->setGeometry(614, 2, 16, 41);
    UpDown1->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    UpDown1->hide();
    connect(UpDown1, &QSpinBox::valueChanged, this, &TServerForm::ScrollTo);

    AvailableLines = 1;
    // One line of diodes takes 21 pixels: 5 above, 11 for the diode and 5 below.
    Panel4->setFixedHeight(21);
    // 96 is toolbar 30, diodes 21 and status 45, which leaves no height for rows yet.
    SetClientHeight(96);
}

// The rows get what the other three bands leave, but never less than 0. At height 400 with one
// diode line that is 400 - 30 - 21 - 45 = 304. Set the height of Panel4 before calling this,
// because it is read here. The final adjustSize makes the window follow its fixed-size content.
void TServerForm::SetClientHeight(int height) {
    Client->setFixedSize(kClientWidth, height);
    const int h4 = Panel4->height();
    Panel1->setGeometry(0, 0, kClientWidth, 30);
    Panel4->setGeometry(0, 30, kClientWidth, h4);
    UnteresPanel->setGeometry(0, height - 45, kClientWidth, 45);
    Panel3->setGeometry(0, 30 + h4, kClientWidth, std::max(0, height - 30 - h4 - 45));
    adjustSize();
}

void TServerForm::BuildMenus() {
    QMenu* system = menuBar()->addMenu(QStringLiteral("&System"));
    SystemInfoAction = system->addAction(QStringLiteral("&Systeminformationen..."), this,
                                         &TServerForm::CAPIInformation1Click);
    Serverdeaktivieren1 = system->addAction(gui::ToQString(Text(kDeactivate)), this,
                                            [this] { ToggleActivation(); });
    EndAllAction = system->addAction(QStringLiteral("Alle Leitungen beenden"), this, &TServerForm::DisconnectAll);
    ReloadAction = system->addAction(QStringLiteral("Projekte neu laden"), this, &TServerForm::ReloadProjects);
    ImportAction = system->addAction(QStringLiteral("&Projekt importieren..."), this, &TServerForm::ImportProjectClick);
    system->addSeparator();
    EndeServicebeenden1 = system->addAction(QStringLiteral("Ende && Service beenden"), this, [this] {
        // The wish is noted before close(), because close() delivers the close event at once.
        if (IsNT) StopServiceOnExit = true;
        close();
    });
    EndeAction = system->addAction(QStringLiteral("&Ende"), this, &QWidget::close);
    EndeAction->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));

    QMenu* settings = menuBar()->addMenu(QStringLiteral("&Einstellungen"));
    ProjekteAction = settings->addAction(QStringLiteral("&Projekte..."), this, &TServerForm::ProjekteClick);
    ControllerAction = settings->addAction(QStringLiteral("&Controller..."), this, &TServerForm::ControllerClick);
    AllgemeinAction = settings->addAction(QStringLiteral("&Allgemein..."), this, &TServerForm::AllgemeinClick);
    ProtokolleAction = settings->addAction(QStringLiteral("P&rotokolle..."), this, &TServerForm::ProtokolleClick);
    Service1 = settings->addAction(QStringLiteral("&Service.."), this, &TServerForm::Service1Click);
    KommunikationAction =
        settings->addAction(QStringLiteral("&Kommunikation..."), this, &TServerForm::Kommunikation1Click);

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    ServerToolsAction = tools->addAction(QStringLiteral("&Server Tools..."), this, &TServerForm::StartServerTools);

    QMenu* help = menuBar()->addMenu(QStringLiteral("&?"));
    InhaltAction = help->addAction(QStringLiteral("&Inhalt"), this, [this] { help_->ShowContents(); });
    InhaltAction->setShortcut(QKeySequence(Qt::Key_F1));
    SucheAction = help->addAction(gui::U8("&Suche über Schlüsselwort"), this, [this] { help_->ShowIndex(); });
    AboutAction = help->addAction(gui::U8("&Über Tavrix..."), this, &TServerForm::ShowAbout);

    TraceAction = new QAction(this);
    TraceAction->setShortcut(QKeySequence(Qt::Key_F5));
    TraceAction->setShortcutContext(Qt::WindowShortcut);
    connect(TraceAction, &QAction::triggered, this, &TServerForm::ToggleTrace);
    // The trace action is in no menu, so it must be added to the window itself for F5 to reach it.
    addAction(TraceAction);
}

// Makes room for the arrows by taking 14 pixels from the width of both panels at the right edge.
// The widths are absolute, so calling it again for each further line changes nothing.
void TServerForm::PlaceBottomPanel() {
    if (!ScrollMode) return;
    UpDown1->show();
    StatusPanel->resize(608, StatusPanel->height());
    RunTimePanel->resize(323, RunTimePanel->height());
}

QFrame* TServerForm::MakeRowPanel(QWidget* parent, int left, int width) {
    auto* p = new QFrame(parent);
    p->setGeometry(left, 0, width, kRowHeight);
    return p;
}

void TServerForm::SetDiode(int place, int kind) {
    if (place < 0 || place >= kDiodePlaces) return;
    static constexpr Bitmap kinds[] = {Bitmap::DiodeGreen, Bitmap::DiodeRed, Bitmap::DiodeGrey, Bitmap::DiodeYellow};
    QLabel*& d = Diodes[static_cast<size_t>(place)];
    if (!d) {
        d = new QLabel(Panel4);
        d->setGeometry((place % 30) * 21 + 6, (place / 30) * 16 + 5, 11, 11);
        d->setProperty(kLineProperty, place);
        d->installEventFilter(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        d->show();
    }
    // Kinds are 0 green, 1 red, 2 grey and 3 yellow. The mask keeps the index inside the table, so
    // 4 counts as 0.
    d->setPixmap(bitmaps_[static_cast<size_t>(kinds[kind & 3])]);
}

// Adds one line: it enlarges the window, builds the row, sets the diode and creates the log
// window. The service is addressed by rec.LineIndex here but by the row's position in
// LogButtonToggled and the abort button, so lines must be added in the order of LineIndex,
// starting at 0.
void TServerForm::AddLine(const service::LineRec& rec, const service::ProtFormRec& place) {
    const int rows = static_cast<int>(Rows.size());
    // Both indexes count from 0 but are shown from 1: controller 0, channel 1 becomes "1-2".
    const QString name = QStringLiteral("%1-%2").arg(rec.ControllerIndex + 1).arg(rec.ChannelIndex + 1);
    // Height of the diode lines beyond the first: 30 lines need 0 extra pixels, 31 need 16.
    // AvailableLines must therefore be set before the lines are added.
    const int extra = ((AvailableLines - 1) / 30) * 16;
    int height = (rows + 1) * kRowHeight + 96 + extra;
    // The window stops growing at 400 pixels plus the extra diode lines. MainPanel still gets its
    // full height below, and the part that does not fit is reached by scrolling.
    if (height > extra + 400) {
        height = extra + 400;
        ScrollMode = true;
        PlaceBottomPanel();
    }
    SetClientHeight(height);
    MainPanel->resize(kClientWidth, (rows + 1) * kRowHeight);

    tLineRow row;
    row.panel = MakeRowPanel(MainPanel, 0, kClientWidth);
    row.panel->move(0, rows * kRowHeight);
    static constexpr int lefts[] = {6, 40, 124, 228, 372};
    static constexpr int widths[] = {30, 80, 100, 140, 200};
    // The five fields are name, number, project, caller and one more that is not filled here. They
    // end at x = 572, just before the two buttons at 578 and 603.
    for (size_t c = 0; c < 5; ++c) row.child[c] = MakePanel(row.panel, QRect(lefts[c], 6, widths[c], 25));
    row.child[0]->setText(name);
    row.child[0]->setAlignment(Qt::AlignCenter);
    row.child[0]->setProperty(kLineProperty, rows);
    row.child[0]->installEventFilter(this);
    row.abort = MakeSpeedButton(row.panel, gui::ToQString(Text(kAbortProject)), QRect(578, 6, 25, 25));
    row.abort->setIcon(bitmaps_[static_cast<size_t>(Bitmap::Abort)]);
    row.log = MakeSpeedButton(row.panel, gui::ToQString(Text(kLog)), QRect(603, 6, 25, 25));
    row.log->setIcon(bitmaps_[static_cast<size_t>(Bitmap::Log)]);
    row.log->setCheckable(true);
    // The handlers capture the row's number rather than a pointer to the local row, which is gone
    // when this method returns.
    const int line = rows;
    connect(row.abort, &QToolButton::clicked, this, [this, line] {
        if (!client_) return;
        rpc::Projekt_abbrechenRequest r;
        r.set_index(line);
        client_->Call(&TServiceClient::Stub::Projekt_abbrechen, r);
    });
    // toggled also fires when code calls setChecked, so code that only wants to change the
    // button's look has to block its signals.
    connect(row.log, &QToolButton::toggled, this, [this, line](bool on) { LogButtonToggled(line, on); });
    row.panel->show();

    SetDiode(rec.LineIndex, 0);
    if (QLabel* d = Diodes[static_cast<size_t>(std::clamp(rec.LineIndex, 0, kDiodePlaces - 1))]) d->setToolTip(name);
    // A line may already be busy when it is loaded. State 1 is shown in yellow, any other state
    // except 0 in red, and the diode gets the same colour as the number field.
    if (rec.State != 0) {
        const bool yellow = rec.State == 1;
        row.child[1]->setStyleSheet(yellow ? QStringLiteral("background: yellow;") : QStringLiteral("background: red;"));
        SetDiode(rec.LineIndex, yellow ? 3 : 1);
        row.child[2]->setText(gui::ToQString(rec.Projekt));
        row.child[3]->setText(gui::ToQString(rec.Anrufer));
        row.child[1]->setText(gui::ToQString(rec.Msn));
    }

    row.window = new TProtokollForm(rec.LineIndex, name, nullptr);
    connect(row.window, &TProtokollForm::Hidden, this, &TServerForm::LogWindowHidden);
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry()
                                                          : QRect(0, 0, 1024, 768);
    // A stored position may come from a larger screen. At least 40 pixels stay visible: on a
    // screen 1920 wide, a left of 5000 becomes 1880, and a negative one becomes 0.
    const int left = place.left < 0 ? 0 : std::min(place.left, screen.width() - 40);
    const int top = place.top < 0 ? 0 : std::min(place.top, screen.height() - 40);
    row.window->move(left, top);
    // Without a stored size the window keeps its own default.
    if (place.width > 0 && place.height > 0) row.window->resize(place.width, place.height);
    // The row is stored before its window can be shown, because the handlers find it through
    // Row().
    Rows.push_back(row);

    const bool visible = !env_.startMinimized && place.show;
    if (client_) {
        rpc::Setze_Protokoll_StateRequest r;
        r.set_index(rec.LineIndex);
        r.set_state(env_.startMinimized);
        client_->Call(&TServiceClient::Stub::Setze_Protokoll_State, r);
    }
    if (visible) {
        // With the signal blocked, LogButtonToggled does not run, so the window is shown directly
        // here.
        QSignalBlocker block(Rows.back().log);
        Rows.back().log->setChecked(true);
        Rows.back().window->show();
    }
}

// Returns null for a number without a row, which callers must test. Do not keep the pointer across
// AddLine, because a growing container may move its elements.
tLineRow* TServerForm::Row(int line) {
    if (line < 0 || line >= static_cast<int>(Rows.size())) return nullptr;
    return &Rows[static_cast<size_t>(line)];
}

// Switching on tells the service first and then shows the window. Switching off only hides it; the
// service is told in LogWindowHidden, so closing the window by hand and releasing the button end
// in the same place.
void TServerForm::LogButtonToggled(int line, bool on) {
    tLineRow* row = Row(line);
    if (!row) return;
    if (on) {
        if (client_) {
            rpc::Setze_Protokoll_StateRequest r;
            r.set_index(line);
            r.set_state(true);
            client_->Call(&TServiceClient::Stub::Setze_Protokoll_State, r);
        }
        row->window->show();
    } else {
        row->window->hide();
    }
}

void TServerForm::LogWindowHidden(int line) {
    tLineRow* row = Row(line);
    if (!row || closing_) return;
    {
        // Without the blocker, releasing the button would call LogButtonToggled, which would hide
        // the window again.
        QSignalBlocker block(row->log);
        row->log->setChecked(false);
    }
    if (client_) {
        rpc::Setze_Protokoll_StateRequest r;
        r.set_index(line);
        r.set_state(false);
        client_->Call(&TServiceClient::Stub::Setze_Protokoll_State, r);
    }
}

void TServerForm::ScrollTo(int v) {
    if (v > LineCount - 8) v = LineCount - 7;
    // The value counts rows and is negative when scrolled down, so -2 moves the panel up by two
    // rows and row 2 is at the top.
    MainPanel->move(0, v * kRowHeight);
}

// Moves by one whole row, and only if that row is fully out of view: upwards while the panel's top
// stays at or below 0, downwards while a full row is left under the visible part. The 304 is the
// row area at the largest window height, 400 - 96, and has to change together with the limit in
// AddLine.
void TServerForm::Wheel(bool up) {
    if (!ScrollMode) return;
    const int top = MainPanel->y();
    if (up && top + kRowHeight <= 0) MainPanel->move(0, top + kRowHeight);
    if (!up && MainPanel->height() - 304 + top >= kRowHeight) MainPanel->move(0, top - kRowHeight);
}

void TServerForm::DiodeDoubleClicked(int line) {
    if (!UpDown1->isVisible() && !ScrollMode) return;
    int p = line + 1;
    if (p > LineCount - 8) p = LineCount - 7;
    {
        // The panel is moved below, so ScrollTo must not run as well.
        QSignalBlocker block(UpDown1);
        UpDown1->setValue(1 - p);
    }
    MainPanel->move(0, (1 - p) * kRowHeight);
}

// Needs the Ctrl key as well as the double click, so a plain double click on a line's name has no
// effect.
void TServerForm::ListenIn(int line, Qt::KeyboardModifiers modifiers) {
    if (!(modifiers & Qt::ControlModifier) || !client_) return;
    rpc::AbhoerenRequest r;
    r.set_index(line);
    client_->Call(&TServiceClient::Stub::Abhoeren, r);
}

// Handles the wheel and double clicks for widgets that have no class of their own. Returning true
// ends the event here; all others go on to QMainWindow.
bool TServerForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Wheel && (watched == Panel3 || watched == MainPanel)) {
        Wheel(static_cast<QWheelEvent*>(event)->angleDelta().y() > 0);
        return true;
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        // A widget without the property gives an invalid QVariant, so a double click on Panel3 or
        // MainPanel is passed on.
        const QVariant line = watched->property(kLineProperty);
        if (line.isValid()) {
            // Diodes are direct children of Panel4, while the name panels lie in a row panel; the
            // parent alone decides between scrolling and listening in.
            if (watched->parent() == Panel4)
                DiodeDoubleClicked(line.toInt());
            else
                ListenIn(line.toInt(), static_cast<QMouseEvent*>(event)->modifiers());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TServerForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The zero timer lets the show event finish first; connecting starts from the event loop.
    if (firstShow_ && env_.autoConnect) QTimer::singleShot(0, this, &TServerForm::StartConnect);
}

void TServerForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Hides the minimised window so that only the tray icon remains, and does so after the state
    // change has been handled. Without a tray icon it stays in the task bar, as there would be
    // nothing to bring it back with.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && TrayIcon)
        QTimer::singleShot(0, this, &QWidget::hide);
}

// The button is pressed while the server is deactivated. Menu entry and hint name what the next
// click does, not the present state, so a running server shows the text for deactivating.
void TServerForm::SetActivation(bool running) {
    ServerDeactivated = !running;
    ServerAktivButton->setChecked(!running);
    const QString text = gui::ToQString(Text(running ? kDeactivate : kActivate));
    Serverdeaktivieren1->setText(text);
    ServerAktivButton->setToolTip(text);
}

// TrayHint is kept even when there is no tray icon.
void TServerForm::SetTrayHint() {
    TrayHint = QStringLiteral("Tavrix III (%1)").arg(ActiveProjects);
    if (TrayIcon) TrayIcon->setToolTip(TrayHint);
}

QString TServerForm::RunTimeText() const { return RunTimePanel->text(); }

// An empty log path switches this off. The destructor calls it too, so env_ must still be intact
// then.
void TServerForm::Trace(const std::string& text) const {
    if (!env_.shutdownLog.empty()) runtime::AppendLogLine(env_.shutdownLog, text, *env_.clock);
}

std::string TServerForm::Now() const {
    // In this format mm is the month and nn the minutes.
    return runtime::FormatDateTime("dd.mm.yyyy hh:nn:ss", env_.clock->localNow());
}

}  // namespace tavrix::admin
