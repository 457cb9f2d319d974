/*
 * Builds a modal-style login form and leaves the data to its user: the name label starts empty and
 * is filled from outside, and both inputs are read from the public members after the dialog was
 * accepted. Neither button checks the input, so an empty user name or password is accepted too.
 */
#include "dblogin.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QFrame>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::designer::db {

using gui::U8;

TDBLoginForm::TDBLoginForm(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Datenbank-Login"));
    auto* panel1 = new QFrame;
    panel1->setFrameShape(QFrame::StyledPanel);
    auto* top = new QFormLayout(panel1);
    DBNameLabel = new QLabel;
    // The object names let these widgets be found with findChild.
    DBNameLabel->setObjectName(QStringLiteral("DBNameLabel"));
    top->addRow(QStringLiteral("Datenbank:"), DBNameLabel);

    auto* panel2 = new QFrame;
    panel2->setFrameShape(QFrame::StyledPanel);
    auto* rows = new QFormLayout(panel2);
    DBUserEdit = new QLineEdit;
    DBUserEdit->setObjectName(QStringLiteral("DBUserEdit"));
    DBPassEdit = new QLineEdit;
    DBPassEdit->setObjectName(QStringLiteral("DBPassEdit"));
    // Masks the display alone; text() still returns the password as typed.
    DBPassEdit->setEchoMode(QLineEdit::Password);
    rows->addRow(QStringLiteral("Benutzername:"), DBUserEdit);
    rows->addRow(U8("Paßwort:"), DBPassEdit);

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    // The button roles given above decide which of the two signals a click raises.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(panel1);
    layout->addWidget(panel2);
    layout->addWidget(buttons);
    resize(300, 180);
}

}  // namespace tavrix::designer::db
