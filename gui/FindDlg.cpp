/*
 * Builds the search prompt, an editable combo box above two buttons. Both buttons only close the
 * dialog with a result code, so the typed text stays in the box.
 */
#include "FindDlg.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::gui {

TFindDlg::TFindDlg(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TFindDlg"));
    setWindowTitle(U8("Suchen..."));
    SearchComboBox = new QComboBox;
    SearchComboBox->setObjectName(QStringLiteral("SearchComboBox"));
    SearchComboBox->setEditable(true);
    // The caller puts new texts at the top itself; the box must not add them at the end.
    SearchComboBox->setInsertPolicy(QComboBox::NoInsert);
    SearchComboBox->setMinimumWidth(280);
    OKBtn = new QPushButton(U8("&Suchen"));
    CancelBtn = new QPushButton(U8("Abbrechen"));
    OKBtn->setDefault(true);
    // A push button in a dialog becomes the default one while it has the focus; with that off,
    // OKBtn stays the default.
    CancelBtn->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(OKBtn);
    buttons->addWidget(CancelBtn);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(SearchComboBox);
    layout->addLayout(buttons);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
}

// The dialog is shown again and again, and the focus may still be on a button from last time.
void TFindDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    SearchComboBox->setFocus(Qt::OtherFocusReason);
}

}  // namespace tavrix::gui
