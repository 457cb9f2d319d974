/*
 * Runs a dialog that lists the .wav announcements of the folder behind the current tab and plays,
 * records, names, imports, converts and deletes them. NameLabel holds the chosen name, which the
 * file actions work on, and Recorder_ holds the activity and connection state. Button clicks, line
 * events from target_ and ticks from Timer1 all end in the recorder. UpdateButtons derives the
 * enabled controls from the recorder and NameLabel, so it has to run again after either changes.
 * The telephone number and the choice of sound card or telephone are loaded on showing and stored
 * on hiding.
 */
#include "Txbrowse.h"

#include <QtCore/QDateTime>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QTimer>
#include <QtGui/QFontDatabase>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <cerrno>
#include <cmath>
#include <cstdio>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "QtMessageTarget.h"
#include "SystemErrors.h"
#include "Txneu.h"
#include "Txwavcfg.h"
#include "oisdn32.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::designer {

using gui::U8;

namespace {

// Width of the list's name column in characters: names are cut to one less.
constexpr int kNameColumn = 25;
constexpr int kWaveHistory = 0;  // "wavedirs" 0-4 in the settings' explicit paths
// A recording is written under this name until the user gives it one. The .tmp ending keeps it out
// of the list, which shows only *.wav.
constexpr const char* kNoName = "noname.tmp";

// The format is packed: the low 16 bits hold the coding, 0x10000 marks 16-bit samples and 0x20000
// stereo. So 0x10001 gives "PCM 16 Bit mono" and 0x6 gives "CCITT a-Law 8 Bit mono".
QString FormatText(int32_t format) {
    const int tag = format & 0xFFFF;
    QString text;
    switch (tag) {
        case 1: text = QStringLiteral("PCM"); break;
        case 6: text = QStringLiteral("CCITT a-Law"); break;
        case 7: text = QStringLiteral("CCITT m-Law"); break;
        default: text = QStringLiteral("unbekannt %1").arg(tag & 0xFF, 2, 16, QLatin1Char('0')).toUpper(); break;
    }
    text += (format & 0x10000) ? QStringLiteral(" 16 Bit") : QStringLiteral(" 8 Bit");
    text += (format & 0x20000) ? QStringLiteral(" stereo") : QStringLiteral(" mono");
    return text;
}
}  // namespace

// Builds the widgets, connects them and only then creates the recorder. The handlers reach it
// through Recorder_ when they run, so they keep working after RecreateRecorder has replaced it.
// The message texts passed to the base are single-byte strings, with \xf6 for ö, while the widget
// texts go through U8.
TWaveFileBrowserDlg::TWaveFileBrowserDlg(tBrowserEnv env, tWaveBrowserParts parts, QWidget* owner)
    : TFileBrowserBase(env,
                       Config{{"Projekt", "Aufnahmen", "Allgemein", "<explizit>"},
                              &env.settings->ExplicitPaths[kWaveHistory],
                              3501,
                              "",
                              "Konnte Datei nicht umbenennen.",
                              "Die Ansage l\xf6schen:",
                              "Konnte Datei nicht l\xf6schen."},
                       owner),
      parts_(std::move(parts)) {
    setWindowTitle(U8("Ansage auswählen"));
    // Must come before the layout: the list, tabs, folder controls and several of the buttons
    // placed below are not created in this constructor.
    CreateFileSide();
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* outer = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* comm = new QGroupBox(U8("Kommunikation über"), this);
    auto* cg = new QGridLayout(comm);
    SoundRadioButton = new QRadioButton(U8("Soundkarte"), comm);
    CapiRadioButton = new QRadioButton(U8("Telefon"), comm);
    SoundRadioButton->setChecked(true);
    RufnummerEdit = new QLineEdit(comm);
    RufnummerEdit->setMaxLength(20);
    VerbindenBtn = new QPushButton(U8("&verbinden"), comm);
    StatusLabel = new QLabel(comm);
    cg->addWidget(SoundRadioButton, 0, 0);
    cg->addWidget(CapiRadioButton, 1, 0);
    cg->addWidget(new QLabel(U8("Rufnummer"), comm), 0, 1);
    cg->addWidget(RufnummerEdit, 1, 1);
    cg->addWidget(VerbindenBtn, 1, 2);
    cg->addWidget(StatusLabel, 2, 0, 1, 3);
    left->addWidget(comm);

    auto* ansage = new QGroupBox(U8("Ansage"), this);
    auto* ag = new QVBoxLayout(ansage);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(DirComboBox, 1);
    dirRow->addWidget(DirButton);
    ag->addLayout(dirRow);
    // Padded by hand to the columns FillList writes, so a change of kNameColumn or of the size
    // column has to be repeated here.
    Label2 = new QLabel(QStringLiteral("Name                     KB      Datum   "), ansage);
    Label2->setFont(fixed);
    ag->addWidget(Label2);
    ListBox1->setFont(fixed);
    // A row shows 41 characters, 25 for the name, 8 for the size and 8 for the time, so 42 hold it
    // without scrolling. This and the aligned columns depend on the fixed-width font.
    ListBox1->setMinimumSize(QFontMetrics(fixed).horizontalAdvance(QString(42, QLatin1Char('x'))), 180);
    ag->addWidget(ListBox1, 1);
    ag->addWidget(TabSet1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NameLabel, 1);
    nameRow->addWidget(SpeedButton1);
    ag->addLayout(nameRow);
    auto* playRow = new QHBoxLayout;
    PlayButton = new QPushButton(QStringLiteral("\u25B6"), ansage);
    PlayButton->setToolTip(U8("spielen"));
    RecButton = new QPushButton(U8("Aufnahme"), ansage);
    StopButton = new QPushButton(U8("Stop"), ansage);
    playRow->addWidget(PlayButton);
    playRow->addWidget(RecButton);
    playRow->addWidget(StopButton);
    playRow->addStretch();
    ag->addLayout(playRow);
    FormatGroup = new QGroupBox(U8("Info"), ansage);
    auto* fg = new QHBoxLayout(FormatGroup);
    FormatLabel = new QLabel(FormatGroup);
    SekLabel = new QLabel(FormatGroup);
    RateLabel = new QLabel(FormatGroup);
    fg->addWidget(FormatLabel, 2);
    fg->addWidget(SekLabel, 1);
    fg->addWidget(RateLabel, 1);
    ag->addWidget(FormatGroup);
    left->addWidget(ansage, 1);
    outer->addLayout(left, 1);

    Button2 = new QPushButton(U8("&Konvert..."), this);
    Button8 = new QPushButton(U8("&Format..."), this);
    auto* buttons = new QVBoxLayout;
    for (QWidget* b : {static_cast<QWidget*>(Button3), static_cast<QWidget*>(Button4), static_cast<QWidget*>(Button5)})
        buttons->addWidget(b);
    buttons->addSpacing(16);
    for (QWidget* b : {Button1, Button2, Button6, Button7, Button8}) buttons->addWidget(b);
    buttons->addStretch();
    outer->addLayout(buttons);

    // The clicked signal comes from the user only, not from setChecked. That is why showEvent sets
    // UseTelephone itself when it restores the stored choice.
    connect(SoundRadioButton, &QRadioButton::clicked, this, [this] {
        Recorder_->UseTelephone = false;
        UpdateButtons();
    });
    connect(CapiRadioButton, &QRadioButton::clicked, this, [this] {
        Recorder_->UseTelephone = true;
        UpdateButtons();
    });
    // Text set by the program also arrives here, so the stored number that showEvent fills in
    // reaches the recorder.
    connect(RufnummerEdit, &QLineEdit::textChanged, this,
            [this](const QString& t) { Recorder_->Number = gui::FromQString(t).bytes; });
    connect(VerbindenBtn, &QPushButton::clicked, this, &TWaveFileBrowserDlg::VerbindenClick);
    connect(PlayButton, &QPushButton::clicked, this, &TWaveFileBrowserDlg::PlayClick);
    connect(RecButton, &QPushButton::clicked, this, &TWaveFileBrowserDlg::RecClick);
    connect(StopButton, &QPushButton::clicked, this, &TWaveFileBrowserDlg::StopClick);
    connect(Button2, &QPushButton::clicked, this, &TWaveFileBrowserDlg::ConvertClick);
    connect(Button8, &QPushButton::clicked, this, &TWaveFileBrowserDlg::FormatClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &TWaveFileBrowserDlg::PlayClick);
    connect(SpeedButton1, &QToolButton::clicked, this, &TWaveFileBrowserDlg::UpdateButtons);

    // Created before the recorder, because CreateRecorder passes it to the line factory. Messages
    // with another id are ignored, and the event code is the low 16 bits of wParam.
    target_ = std::make_unique<runtime::QtMessageTarget>([this](const runtime::Message& m) {
        if (m.id == runtime::Zelo32MsgId) HandleLineEvent(static_cast<uint16_t>(m.wParam));
    });
    CreateRecorder(env_.settings->UseController);
    // Without its own timer the dialog never calls TimerTick by itself.
    if (parts_.ownTimer) {
        Timer1 = new QTimer(this);
        Timer1->setInterval(1000);
        connect(Timer1, &QTimer::timeout, this, &TWaveFileBrowserDlg::Timer1Tick);
        Timer1->start();
    }
}

TWaveFileBrowserDlg::~TWaveFileBrowserDlg() {
    SaveFolderHistory();
    // Released here, while the labels and target_ still exist: the recorder's callbacks write to
    // StatusLabel, and its line was built with a reference to target_.
    Recorder_.reset();
}

// Both factories are optional. Without one the recorder gets a null line or a null sound device,
// and UpdateButtons turns off the telephone controls when there is no line. The callbacks have to
// be set again here because each new recorder starts without them.
void TWaveFileBrowserDlg::CreateRecorder(int32_t controller) {
    std::unique_ptr<tBrowserLine> line;
    if (parts_.line) line = parts_.line(*target_, controller);
    Recorder_ = std::make_unique<tAufnahmeObj>(std::move(line), parts_.sound ? parts_.sound() : nullptr,
                                               *env_.settings);
    Recorder_->OnStatus = [this](const std::string& s) { StatusLabel->setText(gui::ToQString(s)); };
    Recorder_->OnSoundDone = [this] { UpdateButtons(); };
}

void TWaveFileBrowserDlg::RecreateRecorder(int32_t controller) {
    // The old recorder goes first, so its line is released before the new one is opened. Assigning
    // directly would have both alive for a moment.
    Recorder_.reset();
    CreateRecorder(controller);
    UpdateButtons();
}

void TWaveFileBrowserDlg::showEvent(QShowEvent* e) {
    RufnummerEdit->setText(gui::ToQString(env_.settings->WaveBrowseNumber));
    Recorder_->UseTelephone = env_.settings->WaveBrowseViaCapi;
    (env_.settings->WaveBrowseViaCapi ? CapiRadioButton : SoundRadioButton)->setChecked(true);
    NameList.clear();
    FormShow();
    StatusLabel->setText(U8("wartet"));
    UpdateButtons();
    QDialog::showEvent(e);
}

// Runs however the dialog is closed, so number and choice are kept even when no announcement was
// picked.
void TWaveFileBrowserDlg::hideEvent(QHideEvent* e) {
    env_.settings->WaveBrowseNumber = gui::FromQString(RufnummerEdit->text()).bytes;
    env_.settings->WaveBrowseViaCapi = CapiRadioButton->isChecked();
    QDialog::hideEvent(e);
}

// Rereads the folder and leaves NameLabel alone, so callers decide whether the chosen name
// survives. The folder can be changed only on the explicit tab.
void TWaveFileBrowserDlg::FillList() {
    const bool expl = TabSet1->currentIndex() == ExplicitClass();
    DirComboBox->setEnabled(expl);
    DirButton->setEnabled(expl);
    ListBox1->clear();
    NameList.clear();
    const QString folder = CurrentFolder();
    const QLocale locale;
    for (const QString& name : ListNames(folder, QStringLiteral("*.wav"))) {
        // The names come without their ending, so it is put back to find the file. The size counts
        // 1000 bytes as one KB and rounds down: 54,444 bytes show as 54 and 999 as 0.
        const QFileInfo info(folder + name + QStringLiteral(".wav"));
        // The name column holds a whole cut name and a blank, so a long name never runs into
        // the size beside it.
        const QString line = name.left(kNameColumn - 1).leftJustified(kNameColumn) +
                             QString::number(info.size() / 1000).leftJustified(8) +
                             info.lastModified().time().toString(QStringLiteral("HH:mm:ss")).leftJustified(10);
        auto* item = new QListWidgetItem(line, ListBox1);
        // The row text may be cut, so the full name is kept beside it; SelectName compares this
        // one.
        item->setData(Qt::UserRole, name);
        NameList << name;
    }
    // The name is marked again only on the tab that FileRef refers to; elsewhere a caller has to
    // ask for it, as NameRecording does.
    if (TabSet1->currentIndex() == FileRef.Folder) SelectName();
}

// Compares without regard to case and takes the first match. With no match the current selection
// stays as it is.
void TWaveFileBrowserDlg::SelectName() {
    const QString wanted = NameLabel->text().toUpper();
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->data(Qt::UserRole).toString().toUpper() == wanted) {
            ListBox1->setCurrentRow(i);
            return;
        }
    }
}

void TWaveFileBrowserDlg::TabChanged() {
    // The name belonged to the folder just left, so it is cleared before the new list is filled.
    // Button3 stays off until a name is chosen again.
    NameLabel->clear();
    Button3->setEnabled(false);
    FillList();
    UpdateButtons();
}

void TWaveFileBrowserDlg::FolderChanged() { TabChanged(); }

void TWaveFileBrowserDlg::NameChosen(const QString& name) {
    // Set first, because UpdateButtons reads the label to decide whether a name is chosen.
    NameLabel->setText(name);
    Button3->setEnabled(true);
    UpdateButtons();
    ShowWaveInfo(FileOf(name));
}

void TWaveFileBrowserDlg::ShowWaveInfo(const QString& file) {
    tBrowserLine* line = Recorder_->Line();
    // Reading the format goes through the line. Without one the labels keep their text, and
    // UpdateButtons has the group greyed out while idle.
    if (!line) return;
    int32_t lengthMs = 0, rate = 0, format = 0;
    if (line->WaveInfo(gui::PathFromQString(file), lengthMs, rate, format) != 0) {
        FormatLabel->setText(U8("Datei muß konvertiert werden"));
        SekLabel->clear();
        RateLabel->clear();
        return;
    }
    // Rounded to the nearest second, halves upwards: 3,400 ms show as 3 and 3,500 ms as 4.
    SekLabel->setText(QString::number(std::lround(lengthMs / 1000.0)) + U8(" Sek."));
    RateLabel->setText(QString::number(rate) + U8(" Hz"));
    FormatLabel->setText(FormatText(format));
}

// Activity 0 means idle and 2 recording, as StopClick uses it; any value but 0 counts as busy.
// Works only from the current state and changes nothing in the recorder, so it can be called at
// any time once one exists.
void TWaveFileBrowserDlg::UpdateButtons() {
    tAufnahmeObj& r = *Recorder_;
    const bool line = r.Line() != nullptr;
    if (r.Activity == 0) {
        SoundRadioButton->setEnabled(r.SoundCardCanPlay);
        CapiRadioButton->setEnabled(line);
        VerbindenBtn->setEnabled(line);
        FormatGroup->setEnabled(line);
        if (r.UseTelephone) {
            // Any state but 0 offers hanging up, yet only 2 allows playing and recording. In a
            // state of 1 the button reads "trennen" while both stay off.
            const bool busy = r.ConnectState != 0;
            VerbindenBtn->setText(busy ? U8("trennen") : U8("verbinden"));
            // While the telephone is connected the user has to hang up before changing to the
            // sound card.
            if (r.ConnectState == 2) SoundRadioButton->setEnabled(false);
            PlayButton->setEnabled(r.ConnectState == 2);
            RecButton->setEnabled(r.ConnectState == 2);
        } else {
            VerbindenBtn->setEnabled(false);
            PlayButton->setEnabled(true);
            RecButton->setEnabled(true);
        }
        StopButton->setEnabled(false);
    } else {
        // While something runs, only Stop is left among these controls, so no second playback or
        // recording starts from the buttons and the device is not switched halfway.
        PlayButton->setEnabled(false);
        RecButton->setEnabled(false);
        StopButton->setEnabled(true);
        SoundRadioButton->setEnabled(false);
        CapiRadioButton->setEnabled(false);
        VerbindenBtn->setEnabled(false);
    }
    const bool named = !NameLabel->text().isEmpty();
    Button6->setEnabled(named);
    Button7->setEnabled(named);
    // Import and conversion run in the telephony library, which needs a registered line.
    Button2->setEnabled(named && line);
    // Needs no chosen name, since ImportClick asks for source and target itself.
    Button1->setEnabled(line);
}

void TWaveFileBrowserDlg::Timer1Tick() { Recorder_->TimerTick(); }

void TWaveFileBrowserDlg::HandleLineEvent(uint16_t code) {
    Recorder_->HandleEvent(code);
    UpdateButtons();
}

void TWaveFileBrowserDlg::VerbindenClick() {
    // The same test as for the caption in UpdateButtons, so a call still being set up can be given
    // up as well.
    if (Recorder_->ConnectState != 0)
        Recorder_->Hangup();
    else
        Recorder_->Connect();
    UpdateButtons();
}

void TWaveFileBrowserDlg::PlayClick() {
    // A double click in the list also leads here, so the check cannot be left to the button's
    // state.
    if (NameLabel->text().isEmpty()) return;
    Recorder_->Play(gui::PathFromQString(FileOf(NameLabel->text())));
    UpdateButtons();
}

void TWaveFileBrowserDlg::RecClick() {
    // Kept because the user may change tabs while recording; NameRecording must find the temporary
    // file in the folder where it was started.
    RecFolder = CurrentFolder();
    Recorder_->Record(gui::PathFromQString(RecFolder + QLatin1String(kNoName)));
    UpdateButtons();
}

// The activity is read before Stop, which may change it. Recorded is cleared first, so if it is
// true afterwards, this Stop produced a recording, and only then is a name asked for.
void TWaveFileBrowserDlg::StopClick() {
    const bool recording = Recorder_->Activity == 2;
    Recorder_->Recorded = false;
    Recorder_->Stop();
    if (recording && Recorder_->Recorded) NameRecording();
    UpdateButtons();
}

// Asks for a name and moves the temporary file to it. Cancelling, refusing to overwrite and a
// failed rename all reach the removal at the end; after a successful rename there is nothing left
// under the temporary name.
void TWaveFileBrowserDlg::NameRecording() {
    const QString temp = RecFolder + QLatin1String(kNoName);
    TNeuDlg neu(*env_.sink, env_.captions.warning, this);
    neu.setWindowTitle(U8("neue Ansage"));
    if (env_.runner(neu) == QDialog::Accepted) {
        const QString name = gui::ToQString(neu.Name());
        const QString target = RecFolder + ChangeExt(name, QStringLiteral(".wav"));
        bool rename = true;
        // The literal is split after \xdc because the following b and e are hex digits and would
        // otherwise be read as part of the escape.
        if (QFileInfo::exists(target)) rename = Ask("Ansage existiert bereits. \xdc" "berschreiben ?");
        // One rename replaces the old announcement: it is never gone before the new one is there.
        if (rename && ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            Warn("Ansage konnte nicht gespeichert werden. Grund: " + gui::GermanSystemError(errno));
            rename = false;
        }
        if (rename) {
            // The label is set before the list is refilled, because SelectName looks for the name
            // it shows.
            NameLabel->setText(StripExt(name));
            Button3->setEnabled(true);
            FillList();
            SelectName();
        }
    }
    // An unnamed recording is thrown away.
    QFile::remove(temp);
}

void TWaveFileBrowserDlg::DeleteClick() {
    if (NameLabel->text().isEmpty()) return;
    if (!Ask(std::string("Die Ansage l\xf6schen:") + gui::FromQString(NameLabel->text()).bytes)) return;
    if (!QFile::remove(FileOf(NameLabel->text()))) Warn("Konnte Datei nicht l\xf6schen.");
    // Cleared even when the removal failed; the reread list then still shows the file, and it has
    // to be chosen again.
    NameLabel->clear();
    Button3->setEnabled(false);
    FillList();
    UpdateButtons();
}

void TWaveFileBrowserDlg::ImportClick() {
    tBrowserLine* line = Recorder_->Line();
    QString source, target;
    // Without a line or a completed choice nothing has been opened yet, so this ends without a
    // message.
    if (!line || !ChooseImport(source, target)) return;
    // The library truncates the file it converts into and removes it when it fails: it writes
    // a temporary file that replaces an announcement of that name only when whole.
    platform::ReplacingFile out;
    if (!out.open(gui::PathFromQString(target))) {
        Warn("Datei konnte nicht konvertiert werden. Grund: " + gui::GermanSystemError(out.error()));
        return;
    }
    const int32_t r = line->Convert(gui::PathFromQString(source), out.tempPath(), 1);
    // The library's result is shown as a hex code, whereas failures of open and commit are
    // reported as system errors.
    if (r != 0) {
        Warn("Datei konnte nicht konvertiert werden. Grund: " + Hex4(r));
        return;
    }
    if (!out.commit()) {
        Warn("Datei konnte nicht konvertiert werden. Grund: " + gui::GermanSystemError(out.error()));
        return;
    }
    env_.sink->Show("Datei erfolgreich konvertiert.", env_.captions.information, gui::MsgIcon::Information);
    ShowImported(QFileInfo(source).fileName());
    UpdateButtons();
}

void TWaveFileBrowserDlg::ConvertClick() {
    tBrowserLine* line = Recorder_->Line();
    if (!line || NameLabel->text().isEmpty()) return;
    TWaveConvertDlg dlg(this);
    if (env_.runner(dlg) != QDialog::Accepted) return;
    const std::string file = gui::PathFromQString(FileOf(NameLabel->text()));
    // Convert blocks the user interface until it returns. The cursor is restored before the result
    // is checked, so neither message appears under the wait cursor.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const int32_t r = line->Convert(file, file, dlg.Code());
    QGuiApplication::restoreOverrideCursor();
    if (r != 0) {
        Warn("Datei konnte nicht konvertiert werden. Grund: " + Hex4(r));
        return;
    }
    env_.sink->Show("Datei erfolgreich konvertiert.", env_.captions.information, gui::MsgIcon::Information);
    // Conversion may change size and time, so the rows are read again.
    FillList();
}

void TWaveFileBrowserDlg::FormatClick() {
    TWaveConfigDlg dlg(env_.settings->WaveBrowseFormat, this);
    // The dialog gets the stored format as its start value; cancelling leaves the settings
    // unchanged. The recorder was given the same settings object.
    if (env_.runner(dlg) == QDialog::Accepted) env_.settings->WaveBrowseFormat = dlg.Format();
}

}  // namespace tavrix::designer
