/*
 * Builds the two-page form for a recording, moves its values to and from a plain data struct, and
 * lists the checks on what was typed. The constructor creates the widgets and then binds speech_
 * and signal_ to them; load fills the form from the struct, and store reads it back field by
 * field. The browse buttons go through the same two helpers and use the wave folder list that load
 * leaves in waveFolders_. Checks works on the text in the fields at the time it is called.
 */
#include "RecDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

using gui::U8;

TRecDlg::TRecDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Ansage aufnehmen"), kHelpId, TextListPath("rec.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);

    // The call also assigns the three members passed to it; the bindings at the end of the
    // constructor depend on them.
    PageLayout(page)->addWidget(NewSpeechGroup(QStringLiteral("Ansage"), AnsageEdit, AnsageComboBox, Button1));

    auto* aufnahme = new QGroupBox(QStringLiteral("Aufnahme "));
    auto* aufnahmeRows = new QFormLayout(aufnahme);
    WaveFileEdit = NewEdit("WaveFileEdit", QStringLiteral("in die Datei (variabel)"));
    WaveFileComboBox = NewFolderCombo("WaveFileComboBox", tFolderKind::Wave);
    AnhaengenCheckBox = NewCheck("AnhaengenCheckBox", U8("Anhängen an die Datei "));
    aufnahmeRows->addRow(QStringLiteral("in die Datei (variabel)"), WaveFileEdit);
    aufnahmeRows->addRow(QStringLiteral("Ordner"), WaveFileComboBox);
    aufnahmeRows->addRow(AnhaengenCheckBox);
    PageLayout(page)->addWidget(aufnahme);

    auto* signal = new QGroupBox(QStringLiteral("Signalton  Aufnahme"));
    auto* signalRow = new QHBoxLayout(signal);
    SignalLabel = NewLabel("SignalLabel");
    SpeedButton1 = NewBrowseButton("SpeedButton1");
    // Stretch 1 gives the label all spare width, so the button keeps its own size at the right.
    signalRow->addWidget(SignalLabel, 1);
    signalRow->addWidget(SpeedButton1);
    PageLayout(page)->addWidget(signal);

    auto* format = new QHBoxLayout;
    format->addWidget(new QLabel(QStringLiteral("Aufnahmeformat")));
    // The item's position is what load and store exchange: 0 is G.711, 1 is PCM 16-Bit. Reordering
    // the list would change the meaning of stored values.
    FormatComboBox = NewCombo("FormatComboBox", {QStringLiteral("G.711"), QStringLiteral("PCM 16-Bit")});
    format->addWidget(FormatComboBox, 1);
    PageLayout(page)->addLayout(format);
    PageLayout(page)->addStretch();

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    auto* limits = new QFormLayout;
    DauerCheckBox = NewCheck("DauerCheckBox", QStringLiteral("Maximale Dauer in Sekunden (variabel)."));
    DauerEdit = NewEdit("DauerEdit", QStringLiteral("Maximale Dauer in Sekunden (variabel)."));
    // The check box takes the label column, so it sits on the same row as the value it belongs to.
    limits->addRow(DauerCheckBox, DauerEdit);
    PrecutEdit = NewEdit("PrecutEdit", QStringLiteral("Milli-Sek. vor Aufnahme ignorieren (variabel)."));
    limits->addRow(QStringLiteral("Milli-Sek. vor Aufnahme ignorieren (variabel)."), PrecutEdit);
    EarlyRecCheckBox = NewCheck("EarlyRecCheckBox", U8("Bereits während der Ansage aufnehmen"));
    limits->addRow(EarlyRecCheckBox);
    PageLayout(more)->addLayout(limits);

    auto* stille = new QGroupBox(QStringLiteral("Stilleerkennung"));
    auto* stilleRows = new QFormLayout(stille);
    StilleCheckBox = NewCheck("StilleCheckBox", QStringLiteral("Stilleerkennung aktiv"));
    StilleDauerEdit = NewEdit("StilleDauerEdit", QStringLiteral("Erkennen nach soviel Sek."));
    StilleAbschneidenCheckBox = NewCheck("StilleAbschneidenCheckBox", QStringLiteral("Stille am Ende abschneiden "));
    stilleRows->addRow(StilleCheckBox);
    stilleRows->addRow(QStringLiteral("Erkennen nach soviel Sek."), StilleDauerEdit);
    stilleRows->addRow(StilleAbschneidenCheckBox);
    PageLayout(more)->addWidget(stille);

    auto* dtmf = new QGroupBox(QStringLiteral("DTMF"));
    auto* dtmfRows = new QFormLayout(dtmf);
    QStringList keys;
    // Order matters because the data holds the position, not the text. The digits take 0 to 9, "*"
    // is 10, "#" is 11, A to D are 12 to 15, X is 16, "kein" 17 and "alle" 18. A new entry belongs
    // at the end, or stored positions shift.
    for (const char* k : {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "*", "#", "A", "B", "C", "D", "X", "kein", "alle"})
        keys << QString::fromLatin1(k);
    DTMFComboBox = NewCombo("DTMFComboBox", keys);
    DTMFAbschneidenEdit = NewEdit("DTMFAbschneidenEdit", QStringLiteral("Nach Erkennung soviel Millisekunden abschneiden "));
    dtmfRows->addRow(QStringLiteral("Aufnahme mit DTMF beenden "), DTMFComboBox);
    dtmfRows->addRow(QStringLiteral("Nach Erkennung soviel Millisekunden abschneiden "), DTMFAbschneidenEdit);
    PageLayout(more)->addWidget(dtmf);

    // The group box is the return value; the edit inside it comes back through the last argument,
    // here and for the comment below.
    auto* sense = NewEditGroup("DTMFSenseEdit", U8("DTMF Sensibilität (variabel)"), DTMFSenseEdit);
    PageLayout(more)->addWidget(sense);
    auto* comment = NewEditGroup("CommentEdit", QStringLiteral("Kommentar (variabel)"), CommentEdit);
    PageLayout(more)->addWidget(comment);
    PageLayout(more)->addStretch();

    // Bound last because the widget pointers hold no usable value until the code above has
    // assigned them.
    speech_ = tExprRef(AnsageEdit, AnsageComboBox, FileBrowsers::Kind::Wave);
    signal_ = tFixedRef(SignalLabel, FileBrowsers::Kind::Wave);
    // The lambda captures this rather than the folder list, so a click sees the folders that load
    // has set since construction. With this as context object, Qt drops the connection when the
    // dialog is destroyed.
    connect(Button1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { signal_.Browse(ctx_, waveFolders_); });
    resize(440, 420);
}

// The parameter needs its designer:: qualifier: inside this class plain TRecDlg means the dialog
// itself, not the data struct of the same name. Each value set here has its counterpart in store,
// so a new field must be added to both.
void TRecDlg::load(const designer::TRecDlg& d) {
    // Keeps a copy for the browse buttons, which run long after this call and have no access to d.
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    speech_.Set(d.AnsageEdit, d.AnsageComboBox);
    signal_.Set(d.SignalRef);
    WaveFileEdit->setText(Qs(d.WaveFileRef.Name));
    // The folder is held as a position in the combo box, not as a path.
    WaveFileComboBox->setCurrentIndex(d.WaveFileRef.Folder);
    AnhaengenCheckBox->setChecked(d.AnhaengenCheckBox);
    FormatComboBox->setCurrentIndex(d.FormatComboBox);
    DauerCheckBox->setChecked(d.DauerCheckBox);
    DauerEdit->setText(Qs(d.DauerEdit));
    PrecutEdit->setText(Qs(d.PrecutEdit));
    EarlyRecCheckBox->setChecked(d.EarlyRecCheckBox);
    StilleCheckBox->setChecked(d.StilleCheckBox);
    StilleDauerEdit->setText(Qs(d.StilleDauerEdit));
    StilleAbschneidenCheckBox->setChecked(d.StilleAbschneidenCheckBox);
    // A position outside the list leaves the combo box without a selection; store would then read
    // back -1.
    DTMFComboBox->setCurrentIndex(d.DTMFComboBox);
    DTMFAbschneidenEdit->setText(Qs(d.DTMFAbschneidenEdit));
    DTMFSenseEdit->setText(Qs(d.DTMFSenseEdit));
    CommentEdit->setText(Qs(d.CommentEdit));
}

// Writes back everything load showed except WaveFolders, which the dialog only reads. Numbers and
// expressions go over as typed text; nothing is parsed or range-checked here, that part belongs to
// Checks.
void TRecDlg::store(designer::TRecDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AnsageEdit = Bytes(AnsageEdit->text());
    d.AnsageComboBox = AnsageComboBox->currentIndex();
    // The signal tone has only a label on the form, so its reference comes from the helper and not
    // from a widget's text.
    d.SignalRef = signal_.Ref();
    // Joins two widgets into one reference: the typed name and the chosen folder's position, in
    // the member order Name, Folder.
    d.WaveFileRef = {Bytes(WaveFileEdit->text()), WaveFileComboBox->currentIndex()};
    d.AnhaengenCheckBox = AnhaengenCheckBox->isChecked();
    d.FormatComboBox = FormatComboBox->currentIndex();
    d.DauerCheckBox = DauerCheckBox->isChecked();
    // Kept whatever the state of DauerCheckBox, so switching the limit off does not lose the typed
    // value.
    d.DauerEdit = Bytes(DauerEdit->text());
    d.PrecutEdit = Bytes(PrecutEdit->text());
    d.EarlyRecCheckBox = EarlyRecCheckBox->isChecked();
    d.StilleCheckBox = StilleCheckBox->isChecked();
    d.StilleDauerEdit = Bytes(StilleDauerEdit->text());
    d.StilleAbschneidenCheckBox = StilleAbschneidenCheckBox->isChecked();
    d.DTMFComboBox = DTMFComboBox->currentIndex();
    d.DTMFAbschneidenEdit = Bytes(DTMFAbschneidenEdit->text());
    d.DTMFSenseEdit = Bytes(DTMFSenseEdit->text());
    d.CommentEdit = Bytes(CommentEdit->text());
}

// Covers each text field filled by load except BezeichnerEdit. The check boxes are not consulted:
// the maximum duration is listed even with DauerCheckBox off. The sensitivity is the one entry
// compared with a range, ranges::RecordSense.
std::vector<tCheck> TRecDlg::Checks() const {
    return {
        FieldCheck(TextOf(WaveFileEdit), tCheckKind::StrExpr, 0),
        FieldCheck(TextOf(DauerEdit), tCheckKind::IntExpr, 1),
        FieldCheck(TextOf(PrecutEdit), tCheckKind::IntExpr, 2),
        FieldCheck(TextOf(AnsageEdit), tCheckKind::StrExpr, 3),
        RangeCheck(TextOf(DTMFSenseEdit), ranges::RecordSense, 4),
        FieldCheck(TextOf(CommentEdit), tCheckKind::StrExpr, 5),
        // Plain numbers: refused before anything reaches the element.
        NumberCheck(TextOf(StilleDauerEdit), "Erkennen nach soviel Sek."),
        NumberCheck(TextOf(DTMFAbschneidenEdit), "Nach Erkennung soviel Millisekunden abschneiden"),
    };
}

}  // namespace tavrix::designer::dialogs
