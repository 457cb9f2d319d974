// The number-type dialog: two item lists and the box that keeps the system's defaults.
#include "numtypedlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "TextLists.h"

namespace tavrix::gui {

namespace {
// The position is the code stored in bits 0-7, so entries must not be reordered or dropped;
// reserved codes hold their places, such as binary 101 at index 5.
const char* const kTypes[] = {"unbekannter Rufnummern-Typ", "Internationale Rufnummer", "Nationale Rufnummer",
                              "Netzwerk-spezifische Rufnummer", "Teilnehmer-Nummer", "[reserviert: 101]",
                              "Abgekürzte Nummer", "[reserviert: 111]"};
// Same rule for bits 8-15: "Privat" is item 9, and the 16 entries cover codes 0 to 15.
const char* const kPlans[] = {"unbekannter Rufnummern-Plan", "ISDN/Telephony", "[reserviert: 0010]", "Daten",
                              "Telex", "[reserviert: 0101]", "[reserviert: 0110]", "[reserviert: 0111]",
                              "Nationaler Standard", "Privat", "[reserviert: 1010]", "[reserviert: 1011]",
                              "[reserviert: 1100]", "[reserviert: 1101]", "[reserviert: 1110]", "[reserviert: 1111]"};
constexpr const char* kPlanLabel = "Zu verwendender Rufnummer-Plan:";
}  // namespace

TNumTypeForm::TNumTypeForm(MessageSink& sink, std::string warningCaption, std::function<void(int)> help,
                           QWidget* owner)
    : QDialog(owner), sink_(sink), warningCaption_(std::move(warningCaption)) {
    setObjectName(QStringLiteral("NumTypeForm"));
    setWindowTitle(QStringLiteral("Rufnummer-Typ konfigurieren"));
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    for (const char* t : kTypes) ComboBox1->addItem(U8(t));
    ComboBox2 = new QComboBox;
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    // Without this, pressing Enter would add typed text as a new item, whose index would then pass
    // as a plan code.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    for (const char* p : kPlans) ComboBox2->addItem(U8(p));
    CheckBox1 = new QCheckBox(QStringLiteral("Tavrix Vorgabewerte verwenden"));
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    connect(CheckBox1, &QCheckBox::toggled, this, &TNumTypeForm::CheckBox1Click);

    auto* buttons = new QDialogButtonBox;
    Button3 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setDefault(true);
    Button4 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button4->setObjectName(QStringLiteral("Button4"));
    Button5 = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    Button5->setObjectName(QStringLiteral("Button5"));
    // Goes through the check instead of straight to accept, so a refused plan text keeps the
    // dialog open.
    connect(Button3, &QPushButton::clicked, this, &TNumTypeForm::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [help = std::move(help)] {
        if (help) help(kHelpContext);
    });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Zu verwendender Rufnummern-Typ:")));
    layout->addWidget(ComboBox1);
    layout->addWidget(new QLabel(QString::fromLatin1(kPlanLabel)));
    layout->addWidget(ComboBox2);
    layout->addWidget(CheckBox1);
    layout->addStretch();
    layout->addWidget(buttons);
    Load(0);
}

// For 0x00000901 the type is item 1 and the plan item 9; bit 31 is clear, so the defaults box is
// ticked and both lists are shown disabled. Bits 16-30 are not looked at and do not return from
// Store.
void TNumTypeForm::Load(int32_t numberType) {
    NumberType = numberType;
    // Unsigned, so the shift and the test of bit 31 do not involve the sign.
    const auto word = static_cast<uint32_t>(numberType);
    // Bits 0-15 may hold codes without an item only in a value written by hand: show item 0 then.
    const int type = static_cast<int>(word & 0xFFu), plan = static_cast<int>((word >> 8) & 0xFFu);
    ComboBox1->setCurrentIndex(type < ComboBox1->count() ? type : 0);
    ComboBox2->setCurrentIndex(plan < ComboBox2->count() ? plan : 0);
    CheckBox1->setChecked((word & kOwnValues) == 0);
    // setChecked emits toggled only when the state changes, so the lists' enabled state is set
    // explicitly here.
    CheckBox1Click();
}

void TNumTypeForm::CheckBox1Click() {
    const bool own = !CheckBox1->isChecked();
    ComboBox1->setEnabled(own);
    ComboBox2->setEnabled(own);
}

int TNumTypeForm::PlanIndex() const {
    // Looks up the text because typing need not move currentIndex. MatchFixedString ignores case,
    // so "privat" finds item 9.
    return ComboBox2->findText(ComboBox2->currentText(), Qt::MatchFixedString);
}

std::vector<std::string> TNumTypeForm::Validate() const {
    // An empty result means OK may proceed; with the defaults ticked the plan text does not
    // matter.
    if (CheckBox1->isChecked() || PlanIndex() >= 0) return {};
    std::string text = KitText(kNoItemValue);
    const auto at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, kPlanLabel);
    return {text};
}

// Type item 2 and plan item 1 with the box unticked give 0x2 | 0x100 | 0x80000000 = 0x80000102. An
// index of -1 for no selection is raised to 0, since as unsigned it would set every bit.
int32_t TNumTypeForm::Store() const {
    const int plan = PlanIndex();
    // With the defaults box ticked a stray plan text keeps the last chosen item.
    const auto planBits = static_cast<uint32_t>(plan >= 0 ? plan : std::max(0, ComboBox2->currentIndex()));
    uint32_t word = static_cast<uint32_t>(std::max(0, ComboBox1->currentIndex())) | (planBits << 8);
    if (!CheckBox1->isChecked()) word |= kOwnValues;
    return static_cast<int32_t>(word);
}

void TNumTypeForm::Button3Click() {
    const auto refusals = Validate();
    if (!refusals.empty()) {
        sink_.Show(refusals.front(), warningCaption_, MsgIcon::Warning);
        return;
    }
    // Written just before accept, so Cancel or a refusal leaves the loaded value in NumberType.
    NumberType = Store();
    accept();
}

}  // namespace tavrix::gui
