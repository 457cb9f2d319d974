/*
 * Lets the user set a reaction time in milliseconds; Ok and Abbrechen only close the dialog with a
 * result, so the number stays in SpinEdit1 for the caller to read.
 */
#include "asrparamdlg.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

#include "ElementDlg.h"
#include "HelpLauncher.h"

namespace tavrix::designer::dialogs {

TASRParamForm::TASRParamForm(DialogContext& ctx) : QDialog(ctx.Owner), ctx_(ctx) {
    setWindowTitle(QStringLiteral("Spracherkennungs-Parameter konfigurieren"));
    SpinEdit1 = new QSpinBox;
    SpinEdit1->setObjectName(QStringLiteral("SpinEdit1"));
    // Values set from code are clamped, so 150 becomes 200 and 5000 becomes 2000; the step of 100
    // binds only the arrows, and 250 can still be typed.
    SpinEdit1->setRange(200, 2000);
    SpinEdit1->setSingleStep(100);
    SpinEdit1->setValue(200);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Reaktionszeit (msec):"), SpinEdit1);
    auto* box = new QDialogButtonBox;
    OKBtn = box->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    HelpBtn = box->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        // Without a help launcher the click does nothing.
        if (ctx_.Help) ctx_.Help->ShowContext(kHelpId);
    });
    // The widgets were created without a parent; this layout gives them to the dialog, which then
    // deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(box);
}

}  // namespace tavrix::designer::dialogs
