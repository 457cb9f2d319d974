#include "ExtEventDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "txelemenEreignis.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
constexpr int kIdInProject = 2;
constexpr int kIdInGroup = 3;
constexpr int kIdNotPlain = 4;
}  // namespace

TExtEventDlg::TExtEventDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Auf Ereignis reagieren"), kHelpId, TextListPath("extevent.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* params = new QGroupBox(U8("Übergabe-Parameter speichern"));
    auto* rows = new QFormLayout(params);
    IntegerEdit = NewEdit("IntegerEdit", QStringLiteral("Integer-Variable"));
    StringEdit = NewEdit("StringEdit", QStringLiteral("String-Variable"));
    rows->addRow(QStringLiteral("Integer-Variable"), IntegerEdit);
    rows->addRow(QStringLiteral("String-Variable"), StringEdit);
    PageLayout(page)->addWidget(params);
    auto* id = new QGroupBox(QStringLiteral("ID"));
    auto* idRow = new QVBoxLayout(id);
    IDEdit = NewEdit("IDEdit", QStringLiteral("ID"));
    idRow->addWidget(IDEdit);
    PageLayout(page)->addWidget(id);
    DisableEventsCheckBox = NewCheck("DisableEventsCheckBox", QStringLiteral("Externe Ereignisse sperren"));
    PageLayout(page)->addWidget(DisableEventsCheckBox);
    PageLayout(page)->addStretch();
    resize(360, 330);
}

void TExtEventDlg::load(const designer::TExtEventDlg& d) {
    idTaken_ = d.IdTaken;
    inGroup_ = d.InGroup;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    IntegerEdit->setText(Qs(d.IntegerEdit));
    StringEdit->setText(Qs(d.StringEdit));
    IDEdit->setText(Qs(d.IDEdit));
    DisableEventsCheckBox->setChecked(d.DisableEventsCheckBox);
}

void TExtEventDlg::store(designer::TExtEventDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.IntegerEdit = Bytes(IntegerEdit->text());
    d.StringEdit = Bytes(StringEdit->text());
    d.IDEdit = Bytes(IDEdit->text());
    d.DisableEventsCheckBox = DisableEventsCheckBox->isChecked();
}

std::vector<tCheck> TExtEventDlg::Checks() const {
    return {FieldCheck(TextOf(IntegerEdit), tCheckKind::IntVarName, 0),
            FieldCheck(TextOf(StringEdit), tCheckKind::StrVarName, 1)};
}

void TExtEventDlg::MoreChecks(tValidation& v) const {
    const std::string id = Bytes(IDEdit->text());
    if (idTaken_ && idTaken_(id)) {
        const int message = inGroup_ ? kIdInGroup : kIdInProject;
        v.Messages.push_back({message, Text(message)});
        return;
    }
    // A blank or quote in an id would be split by readers of older project files.
    if (!tExtEventElement::IdAcceptable(id)) v.Messages.push_back({kIdNotPlain, Text(kIdNotPlain)});
}

}  // namespace tavrix::designer::dialogs
