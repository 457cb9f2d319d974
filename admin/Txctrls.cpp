// The controller settings dialog.
#include "Txctrls.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "TextLists.h"
#include "txCapiInf.h"

namespace tavrix::admin {

using gui::U8;

namespace {
// The label starts without a parent. Adding it to a layout that sits on a group box makes the box
// its parent, so Qt deletes it with the dialog.
QLabel* Panel(QFormLayout* form, const QString& caption) {
    auto* panel = new QLabel;
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    form->addRow(caption, panel);
    return panel;
}
}  // namespace

// Builds the controls only; the records and tabs come with Load. The help callback may be empty.
TCtrlForm::TCtrlForm(std::function<void(int)> help, QWidget* owner)
    : QDialog(owner), texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/ctrls.txt"))) {
    setWindowTitle(QStringLiteral("Controller"));
    auto* totals = new QGroupBox;
    auto* totalsForm = new QFormLayout(totals);
    ControllerPanel = Panel(totalsForm, QStringLiteral("Anzahl Controller gesamt"));
    BKanaeleGesamtPanel = Panel(totalsForm, U8("Anzahl B-Kanäle gesamt"));
    GenutztPanel = Panel(totalsForm, QStringLiteral("davon werden benutzt "));

    auto* one = new QGroupBox;
    auto* oneForm = new QFormLayout(one);
    BKanaelePanel = Panel(oneForm, U8("Anzahl B-Kanäle"));
    BKanaeleComboBox = new QComboBox;
    oneForm->addRow(U8("B-Kanäle nutzen"), BKanaeleComboBox);
    KennungEdit = new QLineEdit;
    KennungEdit->setMaxLength(static_cast<int>(kIdentifierLength));
    oneForm->addRow(QStringLiteral("Kennung"), KennungEdit);
    ProtokollLabel = new QLabel;
    ProtokollLabel->setWordWrap(true);
    oneForm->addRow(QStringLiteral("Funktionen"), ProtokollLabel);

    TabSet = new QTabBar;
    TabSet->setShape(QTabBar::RoundedSouth);
    // QTabBar also emits this signal when code adds, removes or selects tabs, not just on a click.
    // That is why Load blocks it while it rebuilds the tabs.
    connect(TabSet, &QTabBar::currentChanged, this, &TCtrlForm::TabChanged);

    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    connect(Button3, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    // The callback is moved into the button's handler, so the parameter is empty from here on.
    // Help leaves the dialog open.
    connect(Button5, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(totals);
    layout->addWidget(one);
    layout->addWidget(TabSet);
    layout->addWidget(buttons);
}

// Replaces all records and rebuilds the tabs, cutting the list after kMaxControllers. May be
// called again; edits that were not fetched with Store are lost.
void TCtrlForm::Load(std::vector<service::Controller> controllers) {
    if (controllers.size() > kMaxControllers) controllers.resize(kMaxControllers);
    controllers_ = std::move(controllers);
    // Tells KeepEdits that no tab is open. Otherwise the TabChanged call below would write the old
    // contents of the controls into one of the new records.
    current_ = -1;
    {
        // Each removed or added tab could change the current one and call TabChanged in the middle
        // of the rebuild.
        const QSignalBlocker block(TabSet);
        while (TabSet->count() > 0) TabSet->removeTab(0);
        for (size_t i = 0; i < controllers_.size(); ++i)
            TabSet->addTab(gui::ToQString(texts_.Text(0)) + QString::number(i + 1));
    }
    int64_t channels = 0, used = 0;
    for (const auto& c : controllers_) {
        channels += c.BChannels;
        used += c.used_bchannels;
    }
    ControllerPanel->setText(QString::number(controllers_.size()));
    BKanaeleGesamtPanel->setText(QString::number(channels));
    GenutztPanel->setText(QString::number(used));
    const bool any = !controllers_.empty();
    for (QWidget* w : {static_cast<QWidget*>(BKanaelePanel), static_cast<QWidget*>(BKanaeleComboBox),
                       static_cast<QWidget*>(KennungEdit)})
        w->setEnabled(any);
    if (any) {
        const QSignalBlocker block(TabSet);
        TabSet->setCurrentIndex(0);
    }
    // Called directly because the signal was blocked, and because index 0 may already be current,
    // in which case none would come. With no controllers, -1 just empties the channel list.
    TabChanged(any ? 0 : -1);
}

// Copies the controls into the record at index. An index outside the list, such as -1 before the
// first tab, is ignored.
void TCtrlForm::KeepEdits(int index) {
    if (index < 0 || index >= static_cast<int>(controllers_.size())) return;
    auto& c = controllers_[static_cast<size_t>(index)];
    // The entries run from 0 upwards, so the index is the channel count itself. With nothing
    // selected the stored count stays.
    if (BKanaeleComboBox->currentIndex() >= 0) c.used_bchannels = BKanaeleComboBox->currentIndex();
    std::string id = gui::FromQString(KennungEdit->text()).bytes;
    // The edit field limits characters, this limits the bytes that are stored.
    if (id.size() > kIdentifierLength) id.resize(kIdentifierLength);
    c.string = id;
}

// The order matters: the edits of the tab being left are saved first, while current_ and the
// controls still belong to it.
void TCtrlForm::TabChanged(int index) {
    KeepEdits(current_);
    current_ = index;
    BKanaeleComboBox->clear();
    if (index < 0 || index >= static_cast<int>(controllers_.size())) return;
    const auto& c = controllers_[static_cast<size_t>(index)];
    BKanaelePanel->setText(QString::number(c.BChannels));
    // Includes both ends, so 2 channels give the three entries 0, 1 and 2.
    for (int i = 0; i <= c.BChannels; ++i) BKanaeleComboBox->addItem(QString::number(i));
    BKanaeleComboBox->setCurrentIndex(c.used_bchannels);
    KennungEdit->setText(gui::ToQString(c.string));
    ProtokollLabel->setText(CapabilityText(static_cast<uint32_t>(c.Functions), gui::ToQString(texts_.Text(1)),
                                           gui::ToQString(texts_.Text(3))));
}

// The open tab's edits are still only in its controls, so they are saved first. Returns a copy, so
// it can be called again.
std::vector<service::Controller> TCtrlForm::Store() {
    KeepEdits(current_);
    return controllers_;
}

}  // namespace tavrix::admin
