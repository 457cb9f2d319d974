// The call log settings dialog.
#include "txprots.h"

#include <QtCore/QDir>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "Txprotan.h"
#include "tavrix/platform/PathMap.h"
#include "tavrix/platform/Registry.h"
#include "txServerForm.h"

namespace tavrix::admin {

using gui::U8;

// The result falls back to `dir` unchanged when there is nothing to map: an empty folder, no data
// folder to map against, an absolute path, or a mapping that fails. So a returned path need not
// exist; ChooseFolder tests that itself.
QString LogFolder(const QString& dir, const QString& voiceDir) {
    if (dir.isEmpty() || voiceDir.isEmpty() || dir.startsWith(QLatin1Char('/'))) return dir;
    const std::string stored = gui::FromQString(dir).bytes;
    platform::PathMapper mapper(gui::PathFromQString(voiceDir));
    // "X:\..." opens at the folder configured for its drive, as at the service.
    if (stored.size() >= 2 && stored[1] == ':') mapper.loadDriveRoots(platform::Registry::instance());
    std::string native;
    if (!mapper.toNative(stored, native).ok()) return dir;
    return gui::PathToQString(native);
}

// The switch for automatic logs wins over the kind: (false, 1) gives the numbered pattern, (true,
// 1) the weekly one. The default case serves both type 3, the size limit, and -1 from CheckedType
// when no kind is checked.
QString LogFormatText(bool automatic, int type) {
    if (!automatic) return QStringLiteral("SPNR<n>.LOG");
    switch (type) {
        case 0: return QStringLiteral("SP<yymmdd>.log");
        case 1: return QStringLiteral("SPW<yyww>.log");
        case 2: return QStringLiteral("SPM<yymm>.log");
        default: return QStringLiteral("SPNR<n>.LOG");
    }
}

// The sink, the chooser and the main texts are held by reference and must outlive the dialog. The
// constructor fills in no values: the format label stays empty and the fields stay enabled until
// Load, or a click, runs UpdateAutomatic.
TProtStellForm::TProtStellForm(gui::MessageSink& sink, gui::FileChooser& chooser,
                               const runtime::TAnyLanguage& mainTexts, QString voiceDir,
                               std::function<void(int)> help, gui::DialogRunner run, QWidget* owner)
    : QDialog(owner), sink_(sink), chooser_(chooser), main_(mainTexts),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/prots.txt"))), voiceDir_(std::move(voiceDir)),
      help_(std::move(help)), run_(std::move(run)) {
    setWindowTitle(QStringLiteral("Standard-Protokoll einrichten"));
    AutoCheckBox = new QCheckBox(U8("automatisch neues Protokoll führen"));
    connect(AutoCheckBox, &QCheckBox::clicked, this, &TProtStellForm::UpdateAutomatic);
    GroupBox1 = new QGroupBox(QStringLiteral("Art "));
    auto* kinds = new QGridLayout(GroupBox1);
    TaeglichRadioButton = new QRadioButton(U8("Täglich"));
    WoechentlichRadioButton = new QRadioButton(U8("Wöchentlich"));
    MonatlichRadioButton = new QRadioButton(QStringLiteral("Monatlich"));
    MBRadioButton = new QRadioButton(U8("Bei Dateigröße von"));
    MBEdit = new QLineEdit;
    MBLabel = new QLabel(QStringLiteral("MB"));
    // Adding the buttons to this layout makes them children of GroupBox1, and auto-exclusive radio
    // buttons exclude only their siblings. A kind placed under another parent could be checked
    // alongside these.
    kinds->addWidget(TaeglichRadioButton, 0, 0);
    kinds->addWidget(WoechentlichRadioButton, 1, 0);
    kinds->addWidget(MonatlichRadioButton, 2, 0);
    kinds->addWidget(MBRadioButton, 3, 0);
    kinds->addWidget(MBEdit, 3, 1);
    kinds->addWidget(MBLabel, 3, 2);
    for (QRadioButton* r : {TaeglichRadioButton, WoechentlichRadioButton, MonatlichRadioButton, MBRadioButton})
        connect(r, &QRadioButton::clicked, this, &TProtStellForm::UpdateAutomatic);
    auto* folder = new QGroupBox(QStringLiteral("Verzeichnis"));
    auto* folderRow = new QHBoxLayout(folder);
    DirEdit = new QLineEdit;
    DirEdit->setMaxLength(200);
    Button2 = new QPushButton(QStringLiteral("..."));
    Button2->setToolTip(QStringLiteral("durchsuchen"));
    connect(Button2, &QPushButton::clicked, this, &TProtStellForm::ChooseFolder);
    folderRow->addWidget(DirEdit, 1);
    folderRow->addWidget(Button2);
    auto* format = new QGroupBox(QStringLiteral("Format-Info"));
    FormatLabel = new QLabel;
    (new QVBoxLayout(format))->addWidget(FormatLabel);

    auto* buttons = new QDialogButtonBox;
    Button1 = buttons->addButton(QStringLiteral("&Anzeigen"), QDialogButtonBox::ActionRole);
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    connect(Button1, &QPushButton::clicked, this, &TProtStellForm::ShowViewer);
    // Ok goes to OkClicked and not straight to accept(), so a size that can't be read keeps the
    // dialog open.
    connect(Button3, &QPushButton::clicked, this, &TProtStellForm::OkClicked);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    // Calling an empty std::function throws, so a dialog made without a help callback ignores the
    // button.
    connect(Button5, &QPushButton::clicked, this, [this] { if (help_) help_(kHelpContext); });
    auto* layout = new QVBoxLayout(this);
    for (QWidget* w : std::initializer_list<QWidget*>{AutoCheckBox, GroupBox1, folder, format}) layout->addWidget(w);
    layout->addWidget(buttons);
    resize(374, 332);
}

int TProtStellForm::CheckedType() const {
    // The position in this array is the value Store writes to auto_type, so the order must match
    // the array in Load and the cases of LogFormatText.
    const QRadioButton* kinds[] = {TaeglichRadioButton, WoechentlichRadioButton, MonatlichRadioButton, MBRadioButton};
    for (int i = 0; i < 4; ++i)
        if (kinds[i]->isChecked()) return i;
    return -1;
}

void TProtStellForm::Load(const service::ProtRec& rec) {
    AutoCheckBox->setChecked(rec.Auto);
    QRadioButton* kinds[] = {TaeglichRadioButton, WoechentlichRadioButton, MonatlichRadioButton, MBRadioButton};
    for (QRadioButton* r : kinds) {
        // a value outside 0-3 checks none, which exclusive radio buttons would not allow
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    // The range is tested before indexing: 2 checks the monthly button, while 7 or -1 leaves all
    // four unchecked.
    if (rec.auto_type >= 0 && rec.auto_type < 4) kinds[rec.auto_type]->setChecked(true);
    MBEdit->setText(QString::number(rec.auto_mb));
    DirEdit->setText(gui::ToQString(rec.dir));
    // setChecked doesn't emit clicked, so the connections made in the constructor don't run here
    // and the enabled state and label must be refreshed by hand.
    UpdateAutomatic();
}

// Disabled fields keep their contents, so switching automatic logs off and on again loses neither
// the kind nor the size.
void TProtStellForm::UpdateAutomatic() {
    const bool on = AutoCheckBox->isChecked();
    for (QWidget* w : std::initializer_list<QWidget*>{GroupBox1, TaeglichRadioButton, WoechentlichRadioButton,
                                                      MonatlichRadioButton, MBRadioButton, MBEdit, MBLabel})
        w->setEnabled(on);
    FormatLabel->setText(LogFormatText(on, CheckedType()));
}

// An empty result means the input is valid. The size has to parse even when automatic logs are off
// or another kind is chosen, because Store writes it in every case.
std::vector<std::string> TProtStellForm::Validate() const {
    bool ok = false;
    MBEdit->text().trimmed().toInt(&ok);
    if (ok) return {};
    std::string text = texts_.Text(0);
    const auto at = text.find("%s");
    // The placeholder is replaced as plain text by the caption of the size button; a text without
    // one is shown as it stands.
    if (at != std::string::npos) text.replace(at, 2, gui::FromQString(U8("Bei Dateigröße von")).bytes);
    return {text};
}

// Call this after Validate has passed: toInt gives 0 for text that is no number, which would be
// stored as the size.
void TProtStellForm::Store(service::ProtRec& rec) const {
    rec.Auto = AutoCheckBox->isChecked();
    // With no kind checked the record keeps its old value, so an auto_type of 7 survives loading
    // and storing unless the user picks a kind.
    if (CheckedType() >= 0) rec.auto_type = CheckedType();
    rec.auto_mb = MBEdit->text().trimmed().toInt();
    std::string dir = gui::FromQString(DirEdit->text()).bytes;
    // The edit's limit counts UTF-16 units, this one the converted bytes, which can be more where
    // a character takes several.
    if (dir.size() > 200) dir.resize(200);
    rec.dir = dir;
}

void TProtStellForm::ChooseFolder() {
    gui::ChooserRequest request;
    request.kind = gui::ChooserKind::Folder;
    request.caption = U8("Verzeichnis wählen");
    const QString folder = LogFolder(DirEdit->text(), voiceDir_);
    request.initial = QDir(folder).exists() ? folder : voiceDir_;
    // Without a choice the edit keeps its text.
    if (const auto path = chooser_.Choose(request)) DirEdit->setText(*path);
}

void TProtStellForm::ShowViewer() {
    // The viewer opens the folder now in the edit, even if it hasn't been stored. It lives on the
    // stack, so run_ must not return before the viewer is finished.
    TProtAnzeigenDlg viewer(LogFolder(DirEdit->text(), voiceDir_), sink_, main_.Text(kWarning), help_, this);
    run_(viewer);
}

// Accepting only closes the dialog with its result; no record is written here, so the caller has
// to call Store.
void TProtStellForm::OkClicked() {
    const auto messages = Validate();
    if (!messages.empty()) {
        sink_.Show(messages.front(), main_.Text(kWarning), gui::MsgIcon::Warning);
        return;
    }
    accept();
}

}  // namespace tavrix::admin
