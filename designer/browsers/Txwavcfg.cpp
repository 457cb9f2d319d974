/*
 * Two small dialogs, each a combo box with Ok and Abbrechen built by FormatBox. The caller runs
 * one and, once it is accepted, reads the choice through Format or Code.
 */
#include "Txwavcfg.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::designer {

using gui::U8;

namespace {
// The widgets are children of dlg, which deletes them; the returned pointer is valid only as long
// as the dialog.
QComboBox* FormatBox(QDialog* dlg, const QStringList& items) {
    auto* layout = new QVBoxLayout(dlg);
    auto* combo = new QComboBox(dlg);
    combo->addItems(items);
    combo->setMinimumWidth(200);
    layout->addWidget(combo);
    auto* buttons = new QDialogButtonBox(dlg);
    buttons->addButton(U8("Ok"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(U8("Abbrechen"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dlg, &QDialog::reject);
    layout->addWidget(buttons);
    return combo;
}
}  // namespace

TWaveConfigDlg::TWaveConfigDlg(int format, QWidget* owner) : QDialog(owner) {
    setWindowTitle(U8("Aufnahme-Format"));
    FormatComboBox = FormatBox(this, {U8("G.711"), U8("PCM 16-BIT")});
    // Any value other than 1 selects G.711, matching what Format returns.
    FormatComboBox->setCurrentIndex(format == 1 ? 1 : 0);
}

int TWaveConfigDlg::Format() const { return FormatComboBox->currentIndex() == 1 ? 1 : 0; }

TWaveConvertDlg::TWaveConvertDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(U8("Konvertieren nach..."));
    FormatComboBox = FormatBox(this, {U8("a-Law"), U8("u-Law"), U8("PCM 16-BIT"), U8("Format behalten")});
    FormatComboBox->setCurrentIndex(0);
}

int TWaveConvertDlg::Code() const {
    // Indexed by list position, so the order must follow the items above: "PCM 16-BIT" at index 2
    // gives 3. No selection (-1) gives 0, keep the format.
    static constexpr int kCodes[] = {1, 2, 3, 0};
    const int i = FormatComboBox->currentIndex();
    return i >= 0 && i < 4 ? kCodes[i] : 0;
}

}  // namespace tavrix::designer
