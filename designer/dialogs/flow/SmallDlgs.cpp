#include "SmallDlgs.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
}  // namespace

// ---- Ruf beenden -----------------------------------------------------------------------------

TRufBeendenDlg::TRufBeendenDlg(DialogContext& ctx) : TElementDlg(ctx, QStringLiteral("Ruf beenden"), kHelpId, {}) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    auto* group = new QGroupBox(QStringLiteral("Auflegen"));
    auto* row = new QHBoxLayout(group);
    SekEdit = NewEdit("SekEdit", QStringLiteral("Auflegen nach"));
    row->addWidget(new QLabel(QStringLiteral("Auflegen nach ")));
    row->addWidget(SekEdit);
    row->addWidget(new QLabel(QStringLiteral("Sek.")));
    PageLayout(page)->addWidget(group);
    PageLayout(page)->addStretch();
    // Enter in the seconds does not close this dialog.
    OKBtn->setDefault(false);
    OKBtn->setAutoDefault(false);
    resize(300, 200);
}

void TRufBeendenDlg::load(const designer::TRufBeendenDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    SekEdit->setText(Qs(d.SekEdit));
}

void TRufBeendenDlg::store(designer::TRufBeendenDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.SekEdit = Bytes(SekEdit->text());
}

void TRufBeendenDlg::showEvent(QShowEvent* event) {
    TElementDlg::showEvent(event);
    // The button box makes its first accepting button the default when it is shown.
    OKBtn->setDefault(false);
}

std::vector<tCheck> TRufBeendenDlg::Checks() const {
    return {NumberCheck(TextOf(SekEdit), "Auflegen nach")};
}

// ---- Befehlszeile ausführen ------------------------------------------------------------------

TExecDlg::TExecDlg(DialogContext& ctx)
    : TElementDlg(ctx, U8("Befehlszeile ausführen"), kHelpId, TextListPath("exec.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* group = new QGroupBox(U8("Ausführen"));
    auto* rows = new QVBoxLayout(group);
    AusdruckEdit = NewEdit("AusdruckEdit", QStringLiteral("Befehlszeile (Stringausdruck)"));
    DesktopCheckBox = NewCheck("DesktopCheckBox", U8("Wenn möglich, auf interaktivem Desktop laufen lassen"));
    rows->addWidget(new QLabel(QStringLiteral("Befehlszeile (Stringausdruck)")));
    rows->addWidget(AusdruckEdit);
    rows->addWidget(DesktopCheckBox);
    PageLayout(page)->addWidget(group);
    PageLayout(page)->addStretch();
    resize(400, 260);
}

void TExecDlg::load(const designer::TExecDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    AusdruckEdit->setText(Qs(d.AusdruckEdit));
    DesktopCheckBox->setChecked(d.DesktopCheckBox);
}

void TExecDlg::store(designer::TExecDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AusdruckEdit = Bytes(AusdruckEdit->text());
    d.DesktopCheckBox = DesktopCheckBox->isChecked();
}

std::vector<tCheck> TExecDlg::Checks() const {
    return {FieldCheck(TextOf(AusdruckEdit), tCheckKind::StrExpr, 0)};
}

// ---- Gruppe ----------------------------------------------------------------------------------

TGruppeDlg::TGruppeDlg(DialogContext& ctx) : TElementDlg(ctx, QStringLiteral("Gruppe"), kHelpId, {}) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false, QStringLiteral("Gruppenname"));
    PageLayout(page)->addStretch();
    resize(300, 160);
}

void TGruppeDlg::load(const designer::TGruppeDlg& d) { BezeichnerEdit->setText(Qs(d.BezeichnerEdit)); }
void TGruppeDlg::store(designer::TGruppeDlg& d) const { d.BezeichnerEdit = Bytes(BezeichnerEdit->text()); }

// ---- Projekt anstarten -----------------------------------------------------------------------

TProjektAufrufDlg::TProjektAufrufDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Projekt anstarten"), kHelpId, TextListPath("projektaufruf.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* project = new QGroupBox(QStringLiteral("Projekt"));
    auto* row = new QHBoxLayout(project);
    ProjektLabel = NewLabel("ProjektLabel");
    Button1 = NewBrowseButton("Button1");
    row->addWidget(ProjektLabel, 1);
    row->addWidget(Button1);
    PageLayout(page)->addWidget(project);
    auto* params = new QGroupBox(QStringLiteral("Parameter"));
    auto* rows = new QFormLayout(params);
    paramstredit = NewEdit("paramstredit", U8("String-Übergabe (variabel)"));
    paramintedit = NewEdit("paramintedit", U8("Zahlen-Übergabe (variabel)"));
    rows->addRow(U8("String-Übergabe (variabel)"), paramstredit);
    rows->addRow(U8("Zahlen-Übergabe (variabel)"), paramintedit);
    PageLayout(page)->addWidget(params);
    PageLayout(page)->addStretch();
    connect(Button1, &QPushButton::clicked, this, &TProjektAufrufDlg::LadeButtonClick);
    resize(380, 300);
}

void TProjektAufrufDlg::load(const designer::TProjektAufrufDlg& d) {
    dataFolder_ = d.DataFolder;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    ProjectFile = d.ProjectFile;
    ProjektLabel->setText(Qs(d.ProjektLabel));
    paramstredit->setText(Qs(d.paramstredit));
    paramintedit->setText(Qs(d.paramintedit));
}

void TProjektAufrufDlg::store(designer::TProjektAufrufDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.ProjectFile = ProjectFile;
    d.ProjektLabel = Bytes(ProjektLabel->text());
    d.paramstredit = Bytes(paramstredit->text());
    d.paramintedit = Bytes(paramintedit->text());
}

void TProjektAufrufDlg::LadeButtonClick() {
    if (!ctx_.Projects) return;
    designer::TLadenDlg laden;
    laden.DataFolder = dataFolder_;
    if (ctx_.Projects->Execute(laden) != tDialogResult::OK) return;
    ProjektLabel->setText(Qs(laden.NameEdit));
    ProjectFile = laden.FileName;
}

std::vector<tCheck> TProjektAufrufDlg::Checks() const {
    return {
        FieldCheck([this] { return Qs(ProjectFile); }, tCheckKind::NotEmpty, 0),
        FieldCheck(TextOf(paramstredit), tCheckKind::StrExpr, 1),
        FieldCheck(TextOf(paramintedit), tCheckKind::IntExpr, 2),
    };
}

// ---- Text in Datei schreiben -----------------------------------------------------------------

TTextDlg::TTextDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Text in Datei schreiben "), kHelpId, TextListPath("text.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellungen"));
    NameGroup(page, true);
    auto* datei = new QGroupBox(QStringLiteral("Datei"));
    auto* rows = new QVBoxLayout(datei);
    rows->addWidget(new QLabel(QStringLiteral("Datei (Stringausdruck, keine Liste)")));
    DateiEdit = NewEdit("DateiEdit", QStringLiteral("Datei (Stringausdruck, keine Liste)"));
    rows->addWidget(DateiEdit);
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
    for (size_t i = 0; i < Ausdruck.size(); ++i) {
        Ausdruck[i] = NewEdit(names[i], QStringLiteral("%1. Zeile").arg(i + 1));
        lines->addWidget(Ausdruck[i]);
    }
    PageLayout(page)->addWidget(text);
    PageLayout(page)->addStretch();

    file_ = tExprRef(DateiEdit, DateiComboBox, FileBrowsers::Kind::Text);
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
    d.AnhaengenButton = AnhaengenButton->isChecked();
    d.UseTxtCheckBox = UseTxtCheckBox->isChecked();
    std::string* lines[] = {&d.AusdruckEdit, &d.Ausdruck2Edit, &d.Ausdruck3Edit, &d.Ausdruck4Edit, &d.Ausdruck5Edit};
    for (size_t i = 0; i < Ausdruck.size(); ++i) *lines[i] = Bytes(Ausdruck[i]->text());
}

std::vector<tCheck> TTextDlg::Checks() const {
    std::vector<tCheck> checks;
    for (size_t i = 0; i < Ausdruck.size(); ++i)
        checks.push_back(FieldCheck(TextOf(Ausdruck[i]), tCheckKind::StrExpr, static_cast<int>(i), kOnlyWhenNotEmpty));
    checks.push_back(FieldCheck(TextOf(DateiEdit), tCheckKind::StrExpr, 5, kOnlyWhenNotEmpty));
    return checks;
}

}  // namespace tavrix::designer::dialogs
