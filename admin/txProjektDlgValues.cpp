// The project settings dialog: filling, checking and copying back one number entry.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabWidget>

#include <fmt/printf.h>

#include "Codec.h"
#include "PathHelpers.h"
#include "ProcessLauncher.h"
#include "FileChooser.h"
#include "Txladen.h"
#include "numtypedlg.h"
#include "NamedFiles.h"
#include "txRecDef.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txProjektDlg.h"
#include "txServerForm.h"

namespace tavrix::admin {

namespace {
// Carries one number entry into the controls, checks it and copies it back. Load keeps a copy of
// the entry and fills the controls as well as ProjectFile, SignalWave and NumberType, which the
// sub-dialogs and the wave list change later and Store reads back. OkClicked shows warnings, asks
// Validate for refusals and closes the dialog when there are none; it does not call Store, so
// copying the values back is left to the caller. The helpers read an unusable number or time as 0,
// so Store relies on a successful Validate. The wave and log actions work on files at once,
// whether or not the dialog ends with Ok.
std::string EditText(const QLineEdit* e, size_t width) {
    std::string s = gui::FromQString(e->text()).bytes;
    if (s.size() > width) s.resize(width);
    return s;
}
QString Number(int32_t value) { return QString::number(value); }
// Gives 0 when the text is no number, which cannot be told from a typed 0.
int32_t Integer(const QLineEdit* e) { return e->text().trimmed().toInt(); }
// ParseTimeOfDay leaves t alone when it fails, so a bad time reads as 0, midnight.
double Time(const QLineEdit* e) {
    double t = 0;
    ParseTimeOfDay(e->text(), t);
    return t;
}
}  // namespace

void TProjektDlg::Load(const service::ProjektEinstellRec& e) {
    // Store compares the start time of the cycle with this copy to see whether the user changed
    // it.
    loaded_ = e;
    ProjectFile = e.project;
    SignalWave = e.signalwave;
    NumberType = e.nt_called;
    ProjektLabel->setText(gui::ToQString(e.name));
    ExklusivCheckBox->setChecked(e.exclusiv);
    CommentEdit->setText(gui::ToQString(e.comment));
    // A type outside the list is shown as the nearest known one, 7 as 3 for instance, and Store
    // then writes that one.
    AktionComboBox->setCurrentIndex(std::clamp(e.active, 0, 3));
    RufnummerEdit->setText(gui::ToQString(e.msn));
    AnnehmenZeitEdit->setText(Number(e.waittime));
    ConnectedEdit->setText(gui::ToQString(e.connected));
    ProjektIDEdit->setText(Number(e.active_id));
    SrcObjEdit->setText(gui::ToQString(e.n4hobjsrc));
    DestObjEdit->setText(gui::ToQString(e.n4hobjdest));
    BroadcastCheckBox->setChecked(e.n4hbroadcast);
    NotifyDirEdit->setText(gui::ToQString(e.notifydir));
    NotifyNameCheckBox->setChecked(e.notifyname);
    NotifysizeCheckBox->setChecked(e.notifysize);
    NotifyTimeCheckBox->setChecked(e.notifytime);
    NotifySubdirCheckBox->setChecked(e.notifysubdir);
    StdProtokollCheckBox->setChecked(e.stdprotocol);
    (!e.protocol ? NoProtRadio : e.tempprotocol ? TempProtRadio : FullProtRadio)->setChecked(true);
    CountCheckBox->setChecked(e.countruns);
    TimeCheckBox->setChecked(e.counttime);
    ZeitCheckBox->setChecked(e.time);
    // Set directly because the check box sends no signal when its state stays the same.
    GroupBox6->setVisible(e.time);
    BeginnMaskEdit->setText(FormatTimeOfDay(e.starttime));
    EndeMaskEdit->setText(FormatTimeOfDay(e.endtime));
    // Bit d belongs to DayChecks[d]: a mask of 0x1F ticks Monday to Friday and leaves the weekend
    // open.
    for (size_t d = 0; d < DayChecks.size(); ++d) DayChecks[d]->setChecked((e.days >> d) & 1);
    AuflegenCheckBox->setChecked(e.disc);
    AuflegenEdit->setText(Number(e.disctime));
    SignalCheckBox->setChecked(e.signal);
    WaveComboBox->setCurrentText(gui::ToQString(e.signalwave));
    AlertCheckBox->setChecked(e.noalert);
    DienstCheckBox->setChecked(e.alsodata);
    ParamStrEdit->setText(gui::ToQString(e.paramstr));
    ParamIntEdit->setText(Number(e.paramint));
    ZyklischCheckBox->setChecked(e.cyclic);
    ZyklusEdit->setText(Number(e.cycle));
    ZyklusComboBox->setCurrentIndex(std::clamp(e.cycle_time, 0, 3));
    ZyklusStartCheckBox->setChecked(e.cycle_delayed);
    ZyklusMaskEdit->setText(FormatTimeOfDay(e.cycle_starttime));
    ControllerCheckBox->setChecked(e.controller_check);
    ControllerEdit->setText(gui::ToQString(e.controller_id));
    InstanzenCheckBox->setChecked(e.instanced);
    InstanzenEdit->setText(Number(e.maxinstances));
    ReserveEdit->setText(Number(e.mininstances));
    // The first tab is never hidden by ApplyType, so going there first avoids hiding the tab in
    // front.
    PageControl1->setCurrentIndex(0);
    ApplyType();
}

// Fills a fresh record and passes it through Load, so a new entry takes the same path as an
// existing one. Fields not set here keep the record's own defaults.
void TProjektDlg::LoadDefaults(int32_t freeId) {
    service::ProjektEinstellRec e;
    e.active_id = freeId;
    e.waittime = 3;
    e.stdprotocol = e.countruns = e.counttime = true;
    e.disctime = 240;
    // Times are fractions of a day: 8.0 / 24 is 0.333 and shows as "08:00", 18.0 / 24 is 0.75 and
    // shows as "18:00".
    e.starttime = 8.0 / 24;
    e.endtime = 18.0 / 24;
    e.days = 0x1F;  // Monday to Friday
    e.cycle = 1;
    e.maxinstances = 1;
    e.controller_id = "1";
    e.notifyname = true;
    Load(e);
}

std::string TProjektDlg::FieldMessage(int text, const QString& field) const {
    std::string s = texts_.Text(text);
    // The caption is put in by plain replacement, not by a format call, so a text without the
    // placeholder comes back unchanged. Only the first placeholder is filled.
    const auto at = s.find("%s");
    if (at != std::string::npos) s.replace(at, 2, gui::FromQString(field).bytes);
    return s;
}

// Collects the refusals without showing them. The order matters, because OkClicked shows the first
// one and the user meets the others on later tries.
std::vector<std::string> TProjektDlg::Validate() const {
    std::vector<std::string> refusals;
    const int type = AktionComboBox->currentIndex();
    // For a file-watching project a missing folder hides the message about missing options; one of
    // the two is reported at a time. With a remote service the folder test is skipped and the
    // options are still checked.
    if (type == 3) {
        // A remote service watches its own disk: from here the folder can only be guessed at.
        if (!Remote && !QDir(NotifyDirEdit->text()).exists())
            refusals.push_back(texts_.Text(kNoFolder));
        else if (!NotifyNameCheckBox->isChecked() && !NotifysizeCheckBox->isChecked() &&
                 !NotifyTimeCheckBox->isChecked())
            refusals.push_back(texts_.Text(kNoOption));
    }
    if (ProjektLabel->text().isEmpty()) refusals.push_back(texts_.Text(kNoProject));
    bool ok = false;
    // The conversion also fails for an empty field and for numbers beyond the int range, such as
    // 3000000000.
    ProjektIDEdit->text().trimmed().toInt(&ok);
    if (!ok) refusals.push_back(texts_.Text(kIdNoNumber));
    for (const auto& [edit, field] : intFields_) {
        edit->text().trimmed().toInt(&ok);
        if (!ok) refusals.push_back(FieldMessage(kNoNumber, field));
    }
    double t = 0;
    for (const auto& [edit, field] : timeFields_)
        if (!ParseTimeOfDay(edit->text(), t)) refusals.push_back(FieldMessage(kNoTime, field));
    return refusals;
}

// Only after Validate found nothing; the fields without a control keep what Load brought.
void TProjektDlg::Store(service::ProjektEinstellRec& e) const {
    // These values have no edit that Store could read; the members hold what Load or the
    // sub-dialogs put there.
    e.project = ProjectFile;
    // The cut counts bytes of the converted text, not characters.
    e.name = gui::FromQString(ProjektLabel->text()).bytes.substr(0, 200);
    e.signalwave = SignalWave.substr(0, 200);
    e.nt_called = NumberType;
    e.exclusiv = ExklusivCheckBox->isChecked();
    e.comment = EditText(CommentEdit, 200);
    e.active = AktionComboBox->currentIndex();
    e.msn = EditText(RufnummerEdit, 240);
    e.waittime = Integer(AnnehmenZeitEdit);
    e.connected = EditText(ConnectedEdit, 80);
    e.active_id = Integer(ProjektIDEdit);
    e.n4hobjsrc = EditText(SrcObjEdit, 80);
    e.n4hobjdest = EditText(DestObjEdit, 80);
    e.n4hbroadcast = BroadcastCheckBox->isChecked();
    e.notifydir = EditText(NotifyDirEdit, 200);
    e.notifyname = NotifyNameCheckBox->isChecked();
    e.notifysize = NotifysizeCheckBox->isChecked();
    e.notifytime = NotifyTimeCheckBox->isChecked();
    e.notifysubdir = NotifySubdirCheckBox->isChecked();
    e.stdprotocol = StdProtokollCheckBox->isChecked();
    e.protocol = !NoProtRadio->isChecked();
    // Without an extended log the temporary flag keeps its old value instead of being cleared.
    if (e.protocol) e.tempprotocol = TempProtRadio->isChecked();
    e.countruns = CountCheckBox->isChecked();
    e.counttime = TimeCheckBox->isChecked();
    e.time = ZeitCheckBox->isChecked();
    e.starttime = Time(BeginnMaskEdit);
    e.endtime = Time(EndeMaskEdit);
    // The mask is built anew, so it must start at 0: Monday and Wednesday give 1 | 4 = 5.
    e.days = 0;
    for (size_t d = 0; d < DayChecks.size(); ++d) e.days |= DayChecks[d]->isChecked() ? (1 << d) : 0;
    e.disc = AuflegenCheckBox->isChecked();
    e.disctime = Integer(AuflegenEdit);
    e.signal = SignalCheckBox->isChecked();
    e.noalert = AlertCheckBox->isChecked();
    e.alsodata = DienstCheckBox->isChecked();
    e.paramstr = EditText(ParamStrEdit, 200);
    e.paramint = Integer(ParamIntEdit);
    e.cyclic = ZyklischCheckBox->isChecked();
    e.cycle = Integer(ZyklusEdit);
    e.cycle_time = ZyklusComboBox->currentIndex();
    e.cycle_delayed = ZyklusStartCheckBox->isChecked();
    // An unchanged start time keeps the service's due point (a date and time) as it came.
    const double cycleStart = Time(ZyklusMaskEdit);
    // The comparison is by minute, as shown on screen. A loaded 45000.25 shows "06:00" and, if
    // left alone, is not written, so e must already hold the loaded entry. Changed to "07:00" it
    // becomes 0.2917, a time without a date.
    if (FormatTimeOfDay(cycleStart) != FormatTimeOfDay(loaded_.cycle_starttime)) e.cycle_starttime = cycleStart;
    e.controller_check = ControllerCheckBox->isChecked();
    e.controller_id = EditText(ControllerEdit, 200);
    e.instanced = InstanzenCheckBox->isChecked();
    e.maxinstances = Integer(InstanzenEdit);
    e.mininstances = Integer(ReserveEdit);
}

// Puts the log beside the project: a ProjectFile of "Demo\Start" gives VoiceDir +
// "Demo/misc/extprot.txt".
std::string TProjektDlg::ExtendedLogPath() const {
    std::string folder = ProjectFile;
    const auto slash = folder.find_last_of("\\/");
    // Without a separator the project lies directly in VoiceDir and the folder part is empty.
    // Otherwise the separator stays on, as the rest of the path is simply appended.
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
    for (char& c : folder)
        if (c == '\\') c = '/';
    return VoiceDir + folder + "misc/extprot.txt";
}

// The editor named in the service's settings runs here only for a service on this computer:
// a remote service's settings must not choose what runs on this machine.
void TProjektDlg::ShowExtendedLog() {
    if (!FetchEditor) return;
    // The path is fixed before the request, so choosing another project while the reply is pending
    // does not change which file opens.
    const std::string file = ExtendedLogPath();
    // The reply may come after the dialog is gone; the QPointer is then null and the reply is
    // dropped.
    FetchEditor([self = QPointer<TProjektDlg>(this), file](const std::string& editor) {
        if (!self || editor.empty()) return;
        TProjektDlg* dlg = self;
        if (dlg->Remote) {
            if (dlg->OpenDocument) dlg->OpenDocument(QString::fromStdString(file));
        } else if (dlg->Launch) {
            // Program and file are passed as separate arguments, so blanks in the path need no
            // quoting.
            if (const gui::LaunchResult r = dlg->Launch({editor, file}); !r.ok())
                dlg->sink_.Show(fmt::sprintf(gui::KitText(gui::kLaunchFailed), editor, gui::LaunchFailureReason(r)),
                                gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
        }
    });
}

// The file goes as soon as the question is answered with yes; leaving the dialog with "Abbrechen"
// does not bring it back.
void TProjektDlg::DeleteExtendedLog() {
    if (sink_.Show(texts_.Text(kReallyDelete), main_.Text(kAttention), gui::MsgIcon::Question,
                   gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
        return;
    QFile::remove(QString::fromStdString(ExtendedLogPath()));  // a missing file is no error
}

void TProjektDlg::FillWaves() {
    const std::string wave = SignalWave;
    // Clearing and refilling change the combo box text, and the connected lambda would write each
    // of these passing texts into SignalWave.
    const QSignalBlocker block(WaveComboBox);
    WaveComboBox->clear();
    // Also "RING.WAV"; only what lies inside the folder.
    const QStringList files = gui::FindFilesNoCase(QString::fromStdString(WaveDir), QStringLiteral("*.wav"));
    // Names are listed without their extension, which is also how SignalWave holds them; PlayWave
    // adds it again.
    for (const QString& f : files) WaveComboBox->addItem(gui::ToQString(runtime::StripFileExtension(gui::FromQString(f).bytes)));
    // Puts the former name back even when no file in the folder has it.
    WaveComboBox->setCurrentText(gui::ToQString(wave));
    SignalWave = wave;
}

// Copies the chosen file into WaveDir right away and makes it the signal.
void TProjektDlg::TakeWave() {
    if (!Chooser) return;
    gui::ChooserRequest request;
    request.filter = QStringLiteral("Wave-Dateien (*.wav)|*.wav|alle Dateien (*.*)|*.*");
    const auto path = Chooser->Choose(request);
    if (!path) return;
    const std::string name = QFileInfo(*path).fileName().toStdString();
    // -1: the file chosen is the project's own already.
    if (const int err = runtime::CopyOrAppendFile(path->toStdString(), WaveDir + name, false); err > 0) {
        sink_.Show("Datei konnte nicht kopiert werden: " + gui::FromQString(*path).bytes + "\n" + runtime::GermanSystemError(err),
                   main_.Text(kWarning), gui::MsgIcon::Warning);
        return;  // the list keeps what it had
    }
    // The name must be set before FillWaves, which reads the folder again and then shows whatever
    // SignalWave holds.
    SignalWave = runtime::StripFileExtension(gui::FromQString(QString::fromStdString(name)).bytes);
    FillWaves();
}

void TProjektDlg::PlayWave() {
    if (!Sound) return;
    // Ends a preview still running before the next one starts.
    Sound->stop();
    const QString text = WaveComboBox->currentText();
    // An empty name plays nothing, and the result of play is dropped, so a failed preview gives no
    // message from here.
    if (!text.isEmpty()) (void)Sound->play(WaveDir + text.toStdString() + ".wav");
}

void TProjektDlg::showEvent(QShowEvent* event) {
    // The list is read at showing time, so WaveDir has to be set before the dialog is shown, and
    // files added since the last showing appear.
    FillWaves();
    QDialog::showEvent(event);
}

void TProjektDlg::hideEvent(QHideEvent* event) {
    // Closing the dialog hides it, so a preview ends with Ok, "Abbrechen" and the window's close
    // button alike.
    if (Sound) Sound->stop();
    QDialog::hideEvent(event);
}

void TProjektDlg::LadeButtonClick() {
    gui::TLadenDlg laden(sink_, main_.Text(kWarning), main_.Text(kAttention), this);
    laden.Folder = gui::PathToQString(VoiceDir);
    laden.ProjectFile = ProjectFile;
    // On cancel neither value changes. Name and file are taken over together, so the label always
    // belongs to the ProjectFile that Store writes.
    if (Run(laden) != QDialog::Accepted) return;
    ProjektLabel->setText(gui::ToQString(laden.ProjectName));
    ProjectFile = laden.ProjectFile;
}

void TProjektDlg::SpeedButton3Click() {
    gui::TNumTypeForm form(sink_, main_.Text(kWarning), NumTypeHelp);
    form.Load(NumberType);
    // The form works on its own copy of the number type, which is taken back only on acceptance.
    if (Run(form) == QDialog::Accepted) NumberType = form.NumberType;
}

void TProjektDlg::SpeedButton4Click() {
    if (!Chooser) return;
    gui::ChooserRequest request;
    request.kind = gui::ChooserKind::Folder;
    request.initial = NotifyDirEdit->text();
    // A chosen folder may be longer than what typing allows.
    if (const auto folder = Chooser->Choose(request)) NotifyDirEdit->setText(*folder);
}

// Two findings are warnings that do not stop Ok: an odd number pattern, and a folder that cannot
// be found from here when the service is remote. They come before the refusals, so a refused try
// shows them again next time.
void TProjektDlg::OkClicked() {
    if (AktionComboBox->currentIndex() == 0 && !PlainNumberPattern(gui::FromQString(RufnummerEdit->text()).bytes))
        sink_.Show(texts_.Text(kOddPattern), main_.Text(kWarning), gui::MsgIcon::Warning);
    if (AktionComboBox->currentIndex() == 3 && Remote && !QDir(NotifyDirEdit->text()).exists())
        sink_.Show(texts_.Text(kNoFolder), main_.Text(kWarning), gui::MsgIcon::Warning);
    const auto refusals = Validate();
    if (!refusals.empty()) {
        sink_.Show(refusals.front(), main_.Text(kWarning), gui::MsgIcon::Warning);
        return;
    }
    accept();
}

}  // namespace tavrix::admin
