/*
 * Edits one index definition. The constructor builds the widgets and loads them from the caller's
 * tIndexObject, ModeChanged and SelectClick touch widgets alone, and OKBtnClick writes everything
 * back in one go. The object is held by reference, so it has to outlive the dialog, and cancelling
 * leaves it as it was. An index without a name goes through a second, nested dialog, whose answer
 * decides whether the first one may close.
 */
#include "Txindex.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "TxdbCommon.h"
#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::designer::db {

using gui::U8;

TIndexDlg::TIndexDlg(tBrowserEnv env, tIndexObject& index, const std::vector<std::string>& fields, QWidget* owner)
    : QDialog(owner), env_(std::move(env)), index_(index) {
    setWindowTitle(QStringLiteral("Index definieren "));
    auto* felder = new QGroupBox(QStringLiteral("Felder"));
    auto* felderCol = new QVBoxLayout(felder);
    FelderListBox = new QListWidget;
    for (const std::string& f : fields) FelderListBox->addItem(gui::ToQString(f));
    SelectButton = new QPushButton(QStringLiteral(">>"));
    // With auto-default left on, Enter would press this button while it has the focus; now it goes
    // to Ok.
    SelectButton->setAutoDefault(false);
    felderCol->addWidget(FelderListBox);
    felderCol->addWidget(SelectButton);

    auto* indexGroup = new QGroupBox(QStringLiteral("Index"));
    auto* indexCol = new QVBoxLayout(indexGroup);
    FeldRadioButton = new QRadioButton(QStringLiteral("einzelnes Feld indizieren"));
    FeldLabel = new QLabel;
    FeldLabel->setFrameShape(QFrame::StyledPanel);
    FeldLabel->setMinimumWidth(140);
    AusdruckRadioButton = new QRadioButton(QStringLiteral("Ausdruck-Index"));
    AusdruckEdit = new QLineEdit;
    for (QWidget* w : std::initializer_list<QWidget*>{FeldRadioButton, FeldLabel, AusdruckRadioButton, AusdruckEdit})
        indexCol->addWidget(w);

    auto* optionen = new QGroupBox(QStringLiteral("Optionen "));
    auto* optRow = new QHBoxLayout(optionen);
    Opt1CheckBox = new QCheckBox(QStringLiteral("eindeutig"));
    Opt3CheckBox = new QCheckBox(QStringLiteral("absteigend"));
    optRow->addWidget(Opt1CheckBox);
    optRow->addWidget(Opt3CheckBox);
    indexCol->addWidget(optionen);
    indexCol->addStretch();

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    HelpBtn = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    for (QPushButton* b : {CancelBtn, HelpBtn}) b->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(felder);
    top->addWidget(indexGroup, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    // One bit picks the mode, and the same Fields text goes either to the expression line or to
    // the field label. Options 18, for instance, is 16 + 2: an expression index that is unique.
    const bool expression = (index_.Options & desktopdb::kIndexExpression) != 0;
    (expression ? AusdruckRadioButton : FeldRadioButton)->setChecked(true);
    if (expression) AusdruckEdit->setText(gui::ToQString(index_.Fields));
    else FeldLabel->setText(gui::ToQString(index_.Fields));
    Opt1CheckBox->setChecked((index_.Options & desktopdb::kIndexUnique) != 0);
    Opt3CheckBox->setChecked((index_.Options & desktopdb::kIndexDescending) != 0);
    // The signals are connected further down, so checking a radio button above has not set the
    // enabled states yet.
    ModeChanged();

    // Both radio buttons sit in indexGroup and exclude each other, so a switch in either direction
    // toggles this one and a single connection is enough.
    connect(FeldRadioButton, &QRadioButton::toggled, this, &TIndexDlg::ModeChanged);
    connect(SelectButton, &QPushButton::clicked, this, &TIndexDlg::SelectClick);
    connect(FelderListBox, &QListWidget::itemDoubleClicked, this, &TIndexDlg::SelectClick);
    // Goes to OKBtnClick rather than straight to accept, because Ok has to be able to leave the
    // dialog open when no name was given.
    connect(OKBtn, &QPushButton::clicked, this, &TIndexDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelp(env_, kHelpId); });
    resize(420, 300);
}

void TIndexDlg::ModeChanged() {
    AusdruckEdit->setEnabled(AusdruckRadioButton->isChecked());
    FeldLabel->setEnabled(FeldRadioButton->isChecked());
}

void TIndexDlg::SelectClick() {
    QListWidgetItem* item = FelderListBox->currentItem();
    if (!item) return;
    // An expression grows by a plus sign and the field: "UPPER(NAME)" with anzahl selected becomes
    // "UPPER(NAME)+anzahl". In field mode the selection replaces the previous field.
    if (AusdruckRadioButton->isChecked()) AusdruckEdit->setText(AusdruckEdit->text() + QLatin1Char('+') + item->text());
    else FeldLabel->setText(item->text());
}

void TIndexDlg::OKBtnClick() {
    std::string name = index_.Name;
    // An index that already has a name keeps it; the question comes up for a new one. Cancel or an
    // empty answer returns before index_ is touched, with this dialog still open.
    if (name.empty()) {
        tIndexNeuDlg ask(this);
        if (env_.runner(ask) != QDialog::Accepted) return;
        name = gui::FromQString(ask.Edit1->text()).bytes;
        if (name.empty()) return;
    }
    // Past the last early return, so the object is never left half written.
    index_.Name = name;
    const bool expression = AusdruckRadioButton->isChecked();
    index_.Options = expression ? desktopdb::kIndexExpression : 0;
    index_.Fields = gui::FromQString(expression ? AusdruckEdit->text() : FeldLabel->text()).bytes;
    // The flags add up: a single field that is unique and descending gives 2 + 4 = 6.
    if (Opt1CheckBox->isChecked()) index_.Options |= desktopdb::kIndexUnique;
    if (Opt3CheckBox->isChecked()) index_.Options |= desktopdb::kIndexDescending;
    accept();
}

// Accepts an empty name as well, so the code that runs it has to test the text; the length limit
// is enforced by the line edit itself.
tIndexNeuDlg::tIndexNeuDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("neuer Index"));
    Edit1 = new QLineEdit;
    Edit1->setMaxLength(kMaxName);
    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QFormLayout(this);
    layout->addRow(QStringLiteral("Name"), Edit1);
    layout->addRow(buttons);
}

}  // namespace tavrix::designer::db
