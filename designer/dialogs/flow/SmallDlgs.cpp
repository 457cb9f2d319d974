#include "SmallDlgs.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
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

}  // namespace tavrix::designer::dialogs
