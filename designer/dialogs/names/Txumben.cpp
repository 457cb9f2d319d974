/*
 * Shows an element's old name and folder beside fields for the new ones. The caller runs Fill()
 * first and reads NewName() and NewFolder() after the dialog was accepted. "Ok" goes through the
 * shared name check, so a refused name keeps the dialog open.
 */
#include "Txumben.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "Txneu.h"

namespace tavrix::designer {

using gui::U8;

TUmbenennenDlg::TUmbenennenDlg(gui::MessageSink& sink, std::string warningCaption, QWidget* owner)
    : QDialog(owner), sink_(sink), warningCaption_(std::move(warningCaption)) {
    setWindowTitle(U8("Umbenennen"));
    auto* outer = new QVBoxLayout(this);
    auto* alt = new QGroupBox(U8("alt"), this);
    auto* altForm = new QFormLayout(alt);
    AltLabel = new QLabel(alt);
    AltOrdnerLabel = new QLabel(alt);
    altForm->addRow(U8("Name"), AltLabel);
    altForm->addRow(U8("Ordner"), AltOrdnerLabel);
    auto* neu = new QGroupBox(U8("neu"), this);
    auto* neuForm = new QFormLayout(neu);
    NeuEdit = new QLineEdit(neu);
    NeuEdit->setMinimumWidth(260);
    OrdnerComboBox = new QComboBox(neu);
    neuForm->addRow(U8("Name"), NeuEdit);
    neuForm->addRow(U8("Ordner"), OrdnerComboBox);
    outer->addWidget(alt);
    outer->addWidget(neu);
    outer->addLayout(NameDlgButtons(this, OKBtn, CancelBtn));
    connect(OKBtn, &QPushButton::clicked, this, &TUmbenennenDlg::OKBtnClick);
}

// Clears the box first, so a second call does not pile up folders. The index current refers to
// folders, and NewFolder() returns an index into the same list; with -1 no folder is chosen.
void TUmbenennenDlg::Fill(const std::vector<std::string>& folders, int current, const std::string& oldFolder,
                          const std::string& oldName) {
    OrdnerComboBox->clear();
    for (const auto& f : folders) OrdnerComboBox->addItem(gui::ToQString(f));
    OrdnerComboBox->setCurrentIndex(current);
    AltOrdnerLabel->setText(gui::ToQString(oldFolder));
    AltLabel->setText(gui::ToQString(oldName));
    // The new name starts as the old one, so a user can change just the folder.
    NeuEdit->setText(gui::ToQString(oldName));
}

std::string TUmbenennenDlg::NewName() const { return gui::FromQString(NeuEdit->text()).bytes; }
int TUmbenennenDlg::NewFolder() const { return OrdnerComboBox->currentIndex(); }

// Passes true, so unlike in the new-name dialog the name may contain a colon, slash or backslash.
void TUmbenennenDlg::OKBtnClick() { AcceptValidName(this, NeuEdit->text(), true, sink_, warningCaption_); }

}  // namespace tavrix::designer
