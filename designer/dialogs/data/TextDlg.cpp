/*
 * Lets the user pick a text file, choose between creating it and appending to it, and enter up to
 * five string expressions as its lines. The constructor builds the widgets first and then ties the
 * file edit and folder box together in file_, which load fills and store reads. Beside it,
 * fileRef_ remembers the last known file reference as a fallback for an empty edit. Checks only
 * describes the tests for the fields and leaves running them to its caller.
 */
#include "TextDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::designer::dialogs {

using gui::U8;

TTextDlg::TTextDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Text in Datei schreiben "), kHelpId, TextListPath("text.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellungen"));
    NameGroup(page, true);
    auto* datei = new QGroupBox(QStringLiteral("Datei"));
    auto* rows = new QVBoxLayout(datei);
    rows->addWidget(new QLabel(QStringLiteral("Datei (Stringausdruck, keine Liste)")));
    DateiEdit = NewEdit("DateiEdit", QStringLiteral("Datei (Stringausdruck, keine Liste)"));
    rows->addWidget(DateiEdit);
    // Sets DateiComboBox and Button2, so it has to come before file_ and the click handler below,
    // which use them.
    rows->addLayout(NewFolderRow("DateiComboBox", DateiComboBox, tFolderKind::Text, "Button2", Button2));
    NeuButton = new QRadioButton(QStringLiteral("Datei neu erstellen"));
    NeuButton->setObjectName(QStringLiteral("NeuButton"));
    NeuButton->setChecked(true);
    AnhaengenButton = new QRadioButton(U8("an Datei anhängen "));
    AnhaengenButton->setObjectName(QStringLiteral("AnhaengenButton"));
    UseTxtCheckBox = NewCheck("UseTxtCheckBox", QStringLiteral("Endung immer durch \".txt\" ersetzen"));
    rows->addWidget(NeuButton);
    rows->addWidget(AnhaengenButton);
    rows->addWidget(UseTxtCheckBox);
    PageLayout(page)->addWidget(datei);

    auto* text = new QGroupBox(QStringLiteral("Text"));
    auto* lines = new QVBoxLayout(text);
    lines->addWidget(new QLabel(QStringLiteral("folgende Zeilen in Datei schreiben (Stringausdruck)")));
    const char* names[] = {"AusdruckEdit", "Ausdruck2Edit", "Ausdruck3Edit", "Ausdruck4Edit", "Ausdruck5Edit"};
    // Names and captions count differently: index 0 is "AusdruckEdit" with caption "1. Zeile",
    // index 1 is "Ausdruck2Edit" with "2. Zeile".
    for (size_t i = 0; i < Ausdruck.size(); ++i) {
        Ausdruck[i] = NewEdit(names[i], QStringLiteral("%1. Zeile").arg(i + 1));
        lines->addWidget(Ausdruck[i]);
    }
    PageLayout(page)->addWidget(text);
    PageLayout(page)->addStretch();

    file_ = tExprRef(DateiEdit, DateiComboBox, FileBrowsers::Kind::Text);
    // Only a successful browse replaces fileRef_. If the user then clears the edit, store falls
    // back to the browsed file and not to the one loaded earlier.
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (file_.Browse(ctx_, miscFolders_)) fileRef_ = file_.Ref();
    });
    resize(420, 460);
}

void TTextDlg::load(const designer::TTextDlg& d) {
    miscFolders_ = d.MiscFolders;
    fileRef_ = d.FileRef;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    file_.Set(d.FileRef.Name, d.FileRef.Folder);
    // Both buttons are set because Qt does not let the checked button of an exclusive group be
    // unchecked directly. When the record says false, it is checking NeuButton that switches
    // AnhaengenButton off.
    AnhaengenButton->setChecked(d.AnhaengenButton);
    NeuButton->setChecked(!d.AnhaengenButton);
    UseTxtCheckBox->setChecked(d.UseTxtCheckBox);
    const std::string* lines[] = {&d.AusdruckEdit, &d.Ausdruck2Edit, &d.Ausdruck3Edit, &d.Ausdruck4Edit,
                                  &d.Ausdruck5Edit};
    for (size_t i = 0; i < Ausdruck.size(); ++i) Ausdruck[i]->setText(Qs(*lines[i]));
}

void TTextDlg::store(designer::TTextDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // An emptied file edit keeps the reference the dialog opened with (or the last browsed).
    d.FileRef = DateiEdit->text().isEmpty() ? fileRef_ : file_.Ref();
    // NeuButton has no member in the record; load derives it as the opposite of this value.
    d.AnhaengenButton = AnhaengenButton->isChecked();
    d.UseTxtCheckBox = UseTxtCheckBox->isChecked();
    std::string* lines[] = {&d.AusdruckEdit, &d.Ausdruck2Edit, &d.Ausdruck3Edit, &d.Ausdruck4Edit, &d.Ausdruck5Edit};
    for (size_t i = 0; i < Ausdruck.size(); ++i) *lines[i] = Bytes(Ausdruck[i]->text());
}

// The five lines take numbers 0 to 4 from their index and the file takes 5, so a sixth line would
// collide with the file's number. Empty fields are skipped, which means neither a line nor a file
// name is required here.
std::vector<tCheck> TTextDlg::Checks() const {
    std::vector<tCheck> checks;
    for (size_t i = 0; i < Ausdruck.size(); ++i)
        checks.push_back(FieldCheck(TextOf(Ausdruck[i]), tCheckKind::StrExpr, static_cast<int>(i), kOnlyWhenNotEmpty));
    checks.push_back(FieldCheck(TextOf(DateiEdit), tCheckKind::StrExpr, 5, kOnlyWhenNotEmpty));
    return checks;
}

}  // namespace tavrix::designer::dialogs
