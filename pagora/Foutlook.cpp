/*
 * Lets the user pick a fax number from one of several address lists and look at an entry's
 * properties. Choosing a list in the combo box refills the entry list through ReadEntries; a
 * change of selection passes through UpdateButtons, which enables Ok and the menu entry. Combo box
 * and list items carry indexes into lists_, and SelectedEntry turns these back into an entry for
 * the other methods. OkClick stores the number and the list's name before it closes the dialog.
 */
#include "Foutlook.h"

#include <QtGui/QAction>
#include <QtGui/QMouseEvent>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QMenu>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::pagora {

namespace {

QString U(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

TFOutlookDlg::TFOutlookDlg(std::vector<AddressList> lists, const std::string& usedStore, gui::DialogRunner run,
                           QWidget* parent)
    : QDialog(parent), lists_(std::move(lists)), usedStore_(usedStore), run_(std::move(run)) {
    setWindowTitle(QString::fromUtf8("Rufnummer aus Outlook auswählen"));
    ComboBox5 = new QComboBox(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setMinimumSize(320, 220);
    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setTextVisible(false);
    Button3 = new QPushButton(QStringLiteral("Ok"), this);
    Button3->setDefault(true);
    Button3->setEnabled(false);
    Button4 = new QPushButton(QStringLiteral("Abbrechen"), this);
    PopupMenu1 = new QMenu(this);
    E1 = PopupMenu1->addAction(QStringLiteral("Eigenschaften anzeigen..."));
    E1->setEnabled(false);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Addressverzeichnis:"), this));
    top->addWidget(ComboBox5, 1);
    layout->addLayout(top);
    layout->addWidget(ListBox1, 1);
    layout->addWidget(ProgressBar1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    buttons->addWidget(Button4);
    layout->addLayout(buttons);

    // A right click selects the entry under the mouse before its menu opens.
    ListBox1->viewport()->installEventFilter(this);
    connect(ListBox1, &QListWidget::itemSelectionChanged, this, &TFOutlookDlg::UpdateButtons);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { OkClick(); });
    connect(Button3, &QPushButton::clicked, this, &TFOutlookDlg::OkClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(E1, &QAction::triggered, this, &TFOutlookDlg::ShowProperties);
    FormShow();
    // Connected only after FormShow: filling the combo box changes its current index, and each
    // change would otherwise read the entries once more.
    connect(ComboBox5, &QComboBox::currentIndexChanged, this, &TFOutlookDlg::ReadEntries);
}

void TFOutlookDlg::FormShow() {
    // The index into lists_ goes along as item data, which ReadEntries, SelectedEntry and OkClick
    // use instead of the name.
    for (size_t i = 0; i < lists_.size(); ++i) ComboBox5->addItem(U(lists_[i].Name), static_cast<int>(i));
    if (lists_.empty()) return;
    const int used = ComboBox5->findText(U(usedStore_), Qt::MatchExactly);
    // Falls back to the first list when the one used last is gone or none was stored.
    ComboBox5->setCurrentIndex(used >= 0 ? used : 0);
    ReadEntries();
}

void TFOutlookDlg::ReadEntries() {
    ProgressBar1->setValue(0);
    ListBox1->clear();
    // Clearing the list leaves nothing selected, so the buttons are brought in line even if the
    // method returns early below.
    UpdateButtons();
    const int list = ComboBox5->currentData().toInt();
    // The test of currentIndex is needed on its own: without a current item the data is invalid
    // and toInt gives 0, which would look like the first list.
    if (ComboBox5->currentIndex() < 0 || list < 0 || static_cast<size_t>(list) >= lists_.size()) return;
    const std::vector<CardEntry>& entries = lists_[static_cast<size_t>(list)].Entries;
    // At least 1, because a range from 0 to 0 turns the bar into a busy indicator; an empty list
    // thus ends with a full bar.
    ProgressBar1->setMaximum(std::max(1, static_cast<int>(entries.size())));
    for (size_t i = 0; i < entries.size(); ++i) {
        auto* item = new QListWidgetItem(U(entries[i].Name), ListBox1);
        // Entries with equal names stay distinct, since the index and not the text leads back to
        // the entry.
        item->setData(Qt::UserRole, static_cast<int>(i));
        // The bar moves at every tenth entry: with 25 entries it shows 10, then 20, and the line
        // after the loop brings it to 25.
        if ((i + 1) % 10 == 0) ProgressBar1->setValue(static_cast<int>(i + 1));
    }
    ProgressBar1->setValue(ProgressBar1->maximum());
}

// Gives a pointer into lists_, valid as long as that vector is not changed, or null when nothing
// is selected or an index is out of range. With no lists at all the index reads as 0 and fails
// against the size.
const CardEntry* TFOutlookDlg::SelectedEntry() const {
    const QList<QListWidgetItem*> selected = ListBox1->selectedItems();
    const int list = ComboBox5->currentData().toInt();
    if (selected.isEmpty() || list < 0 || static_cast<size_t>(list) >= lists_.size()) return nullptr;
    const auto& entries = lists_[static_cast<size_t>(list)].Entries;
    const int i = selected.front()->data(Qt::UserRole).toInt();
    return i >= 0 && static_cast<size_t>(i) < entries.size() ? &entries[static_cast<size_t>(i)] : nullptr;
}

void TFOutlookDlg::UpdateButtons() {
    const bool any = SelectedEntry() != nullptr;
    Button3->setEnabled(any);
    E1->setEnabled(any);
}

// Reached from the Ok button and from a double click, so it checks the selection itself.
void TFOutlookDlg::OkClick() {
    const CardEntry* entry = SelectedEntry();
    if (!entry) return;
    number_ = PickedNumber(entry->Address);
    // The index needs no check of its own: SelectedEntry returned an entry, so it has already been
    // tested against lists_.
    listName_ = lists_[static_cast<size_t>(ComboBox5->currentData().toInt())].Name;
    // Comes last, because accepting ends the dialog and the caller may then ask for the results.
    accept();
}

void TFOutlookDlg::ShowProperties() {
    const CardEntry* entry = SelectedEntry();
    if (!entry) return;
    // The dialog lives on the stack, so run_ must not return before it is closed.
    TCardPropertiesDlg details(*entry, this);
    run_(details);
}

// Handles only right-button presses on the list's viewport; the base class gets everything else.
bool TFOutlookDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListBox1->viewport() && event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            // Beside the entries no menu opens.
            if (QListWidgetItem* item = ListBox1->itemAt(mouse->position().toPoint())) {
                // Selection and button state are settled before the menu opens, so its entry is
                // already enabled for the item under the mouse.
                ListBox1->setCurrentItem(item);
                item->setSelected(true);
                UpdateButtons();
                PopupMenu1->popup(ListBox1->viewport()->mapToGlobal(mouse->position().toPoint()));
            }
            // The press is swallowed beside the entries too, so the list itself does not act on it
            // and the selection stays.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Copies the entry's texts into table items and keeps no reference to the entry after
// construction.
TCardPropertiesDlg::TCardPropertiesDlg(const CardEntry& entry, QWidget* parent) : QDialog(parent) {
    setWindowTitle(U(entry.Name));
    Properties = new QTableWidget(static_cast<int>(entry.Properties.size()), 2, this);
    Properties->setHorizontalHeaderLabels({QStringLiteral("Eigenschaft"), QStringLiteral("Wert")});
    Properties->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Properties->verticalHeader()->hide();
    Properties->horizontalHeader()->setStretchLastSection(true);
    for (size_t i = 0; i < entry.Properties.size(); ++i) {
        Properties->setItem(static_cast<int>(i), 0, new QTableWidgetItem(U(entry.Properties[i].first)));
        Properties->setItem(static_cast<int>(i), 1, new QTableWidgetItem(U(entry.Properties[i].second)));
    }
    Properties->resizeColumnToContents(0);
    Properties->setMinimumSize(420, 200);
    auto* buttons = new QDialogButtonBox(this);
    // The reject role makes the button box emit rejected, which closes the dialog through the
    // connection below.
    buttons->addButton(QString::fromUtf8("Schließen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Properties);
    layout->addWidget(buttons);
}

}  // namespace tavrix::pagora
