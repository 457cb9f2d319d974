/*
 * Builds the one-page dialog for running a command line and copies its four values between widgets
 * and a data record. load fills the widgets, store reads them back, and Checks names the rule for
 * the command line.
 */
#include "ExecDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::designer::dialogs {

using gui::U8;

TExecDlg::TExecDlg(DialogContext& ctx)
    : TElementDlg(ctx, U8("Befehlszeile ausführen"), kHelpId, TextListPath("exec.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    // The group has no parent yet. Adding it to the page layout below hands it to the page, which
    // then deletes it.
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

// Mirrors load field by field; a new field has to be added to both.
void TExecDlg::store(designer::TExecDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AusdruckEdit = Bytes(AusdruckEdit->text());
    d.DesktopCheckBox = DesktopCheckBox->isChecked();
}

// The command line is checked as a string expression, so literal text needs quotes.
std::vector<tCheck> TExecDlg::Checks() const {
    return {FieldCheck(TextOf(AusdruckEdit), tCheckKind::StrExpr, 0)};
}

}  // namespace tavrix::designer::dialogs
