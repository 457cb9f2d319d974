/*
 * Asks for one line of text, prefilled with the given description. Both buttons only close the
 * dialog with accept or reject, and Description() reads the edit field as it stands, so a caller
 * must check the dialog's result first: after Abbrechen the field still holds whatever was typed.
 */
#include "Archiv.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::pagora {

TArchivForm::TArchivForm(const QString& description, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Archivbeschreibung"));
    Edit1 = new QLineEdit(description, this);
    Edit1->setMinimumWidth(380);
    auto* buttons = new QDialogButtonBox(this);
    OKBtn = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    AbbrechenBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    OKBtn->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Edit1);
    layout->addWidget(buttons);
}

QString TArchivForm::Description() const { return Edit1->text(); }

}  // namespace tavrix::pagora
