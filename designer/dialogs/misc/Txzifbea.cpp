/*
 * Edits one character and the announcement file spoken for it. The constructor loads the entry
 * into the fields, Browse() changes only the dialog's own file reference, and OKBtnClick() alone
 * writes to the caller's entry. Leaving by any other way therefore needs no undo.
 */
#include "Txzifbea.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "HelpLauncher.h"

namespace tavrix::designer::dialogs {

// entry is kept by reference and written on "Ok", so it has to stay at the same address while the
// dialog is open.
TZifferBearbeitenDlg::TZifferBearbeitenDlg(DialogContext& ctx, tReadCharEntry& entry,
                                           const std::vector<std::string>& waveFolders, QWidget* parent)
    : QDialog(parent), ctx_(ctx), entry_(entry), waveFolders_(waveFolders) {
    setWindowTitle(QStringLiteral("Ziffer bearbeiten"));
    auto* ziffer = new QGroupBox(QStringLiteral("Ziffer"));
    auto* z = new QHBoxLayout(ziffer);
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setMaxLength(1);
    z->addWidget(Edit1);
    auto* vorlesen = new QGroupBox(QStringLiteral("Vorlesen mit "));
    auto* v = new QHBoxLayout(vorlesen);
    VorleseLabel = new QLabel;
    VorleseLabel->setObjectName(QStringLiteral("VorleseLabel"));
    VorleseLabel->setFrameShape(QFrame::StyledPanel);
    Button1 = new QPushButton(QStringLiteral("..."));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setToolTip(QStringLiteral("durchsuchen"));
    // Otherwise pressing Enter could trigger this button and open the file browser instead of
    // confirming the dialog.
    Button1->setAutoDefault(false);
    v->addWidget(VorleseLabel, 1);
    v->addWidget(Button1);
    auto* groups = new QHBoxLayout;
    groups->addWidget(ziffer, 1);
    groups->addWidget(vorlesen, 3);

    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    Button5->setObjectName(QStringLiteral("Button5"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(groups);
    layout->addStretch();
    layout->addWidget(buttons);
    setFixedSize(365, 152);

    connect(Button1, &QPushButton::clicked, this, &TZifferBearbeitenDlg::Browse);
    // Goes through OKBtnClick() rather than accept(), because the fields must reach the entry
    // before the dialog ends.
    connect(Button3, &QPushButton::clicked, this, &TZifferBearbeitenDlg::OKBtnClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    // The digit's phrases are part of the read-out element: its page explains them.
    connect(Button5, &QPushButton::clicked, this, [this] { if (ctx_.Help) ctx_.Help->ShowContext(2312); });
    // Loaded at construction, not on show: later changes to the entry from outside would not
    // appear in the fields.
    FormShow();
    Edit1->setFocus();
}

void TZifferBearbeitenDlg::FormShow() {
    ref_ = entry_.Ref;
    // A NUL character marks an entry that has none yet and is shown as an empty field.
    Edit1->setText(entry_.Char == '\0' ? QString() : TElementDlg::Qs(std::string(1, entry_.Char)));
    VorleseLabel->setText(TElementDlg::Qs(ref_.Name));
}

void TZifferBearbeitenDlg::Browse() {
    if (!ctx_.Browsers) return;
    // The browser gets a copy, so cancelling keeps the earlier choice and its label.
    runtime::tFileRef ref = ref_;
    if (!ctx_.Browsers->Browse(FileBrowsers::Kind::Wave, ref, waveFolders_)) return;
    ref_ = ref;
    VorleseLabel->setText(TElementDlg::Qs(ref_.Name));
}

// Only a field of exactly one character changes the character.
void TZifferBearbeitenDlg::OKBtnClick() {
    const std::string text = TElementDlg::Bytes(Edit1->text());
    // If an entry for "a" is confirmed with an emptied field, the text has size 0 and "a" stays,
    // while the chosen file is still taken over. A character that converts to several bytes is
    // ignored in the same way.
    if (text.size() == 1) entry_.Char = text[0];
    entry_.Ref = ref_;
    accept();
}

}  // namespace tavrix::designer::dialogs
