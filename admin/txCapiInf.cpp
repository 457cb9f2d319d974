// The system information dialog: every value straight from the service's record.
#include "txCapiInf.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QVBoxLayout>

#include <array>
#include <utility>

#include "Codec.h"
#include "TextLists.h"
#include "txRecDef.h"

namespace tavrix::admin {

using gui::U8;

// Bit 0 puts the caller's speech text first without a separator; each fixed name brings its own
// leading comma. Bits outside the table are ignored. For 0x100B (bits 0, 1, 3 and 12) the result
// is speech followed by ", FAX G3, DTMF, ECT".
QString CapabilityText(uint32_t word, const QString& speech, const QString& echo) {
    // The order of the names is not the order of the bits.
    static const std::array<std::pair<int, const char*>, 19> kNames{{
        {1, ", FAX G3"}, {2, ", Polling"}, {3, ", DTMF"}, {4, ", Handset"}, {5, ", EFT (ISO8208)"},
        {6, ", EFT (T.90)"}, {7, ", Hold & Retrieve"}, {8, ", Modem"}, {9, ", V.110"}, {10, ", V.120"},
        {11, ", V.42bis"}, {22, ", DCE/DTE"}, {23, ", Conferencing"}, {12, ", ECT"}, {16, ", 3PTY"},
        {24, ", Message Waiting"}, {25, ", MCID"}, {26, ", CCBS"}, {28, nullptr},
    }};
    // The word is unsigned, so the shift brings in zeros and the mask leaves a single bit, even
    // for the high positions up to 28.
    auto has = [word](int bit) { return (word >> bit) & 1u; };
    QString text = has(0) ? speech : QString();
    // Output follows the table, not the bit number: with bits 12 and 22 both set, ", DCE/DTE"
    // comes before ", ECT". Moving an entry changes the displayed text.
    for (const auto& [bit, name] : kNames) {
        if (!has(bit)) continue;
        // The null name marks the entry whose wording comes from the caller. echo is appended
        // exactly as passed, so any separator must already be part of it.
        text += name ? QString::fromUtf8(name) : echo;
    }
    return text;
}

namespace {
// Adds one caption/value row and hands back the empty value label, so that Load can fill it later.
// The label belongs to Qt's widget tree once the form is installed on a widget; callers must not
// delete it.
QLabel* Value(QFormLayout* form, const QString& caption) {
    auto* label = new QLabel;
    label->setWordWrap(true);
    // Room for a manufacturer's name on one line; longer function lists wrap.
    label->setMinimumWidth(260);
    form->addRow(caption, label);
    return label;
}
// Neither number is padded: 2 and 5 give "2.5", not "2.05".
QString Pair(int32_t a, int32_t b, const char* sep = ".") {
    return QString::number(a) + QString::fromLatin1(sep) + QString::number(b);
}
}  // namespace

// Builds both pages with empty value labels; nothing is shown in them until Load runs. remote is
// only remembered here, because the operating mode text also needs the computer name from the
// record.
TCapiInfoDlg::TCapiInfoDlg(bool remote, std::function<void(int)> help, QWidget* owner)
    : QDialog(owner), texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/capiinf.txt"))),
      remote_(remote) {
    setWindowTitle(QStringLiteral("Systeminformationen"));
    PageControl1 = new QTabWidget(this);

    auto* capi = new QWidget;
    auto* capiBox = new QGroupBox(QStringLiteral("CAPI-Informationen"));
    auto* capiForm = new QFormLayout(capiBox);
    HerstellerLabel = Value(capiForm, QStringLiteral("Hersteller"));
    CapiVLabel = Value(capiForm, QStringLiteral("CAPI Version"));
    VersionLabel = Value(capiForm, QStringLiteral("CAPI Release"));
    SeriennummerLabel = Value(capiForm, QStringLiteral("Seriennummer"));
    auto* zelo = new QGroupBox(QStringLiteral("Zelo-Server"));
    // This box has no member pointer, so the object name is what makes it reachable through
    // findChild.
    zelo->setObjectName(QStringLiteral("Zelo"));
    auto* zeloForm = new QFormLayout(zelo);
    ControllerLabel = Value(zeloForm, QStringLiteral("Controller"));
    KanaeleLabel = Value(zeloForm, U8("B-Kanäle"));
    ZeloLabel = Value(zeloForm, QStringLiteral("Zelo Version"));
    ProtokollLabel = Value(zeloForm, QStringLiteral("Funktionen"));
    auto* capiLayout = new QVBoxLayout(capi);
    capiLayout->addWidget(capiBox);
    capiLayout->addWidget(zelo);
    PageControl1->addTab(capi, QStringLiteral("CAPI"));

    auto* system = new QWidget;
    auto* systemLayout = new QVBoxLayout(system);
    // Each call makes a box with a single row and returns its value label, so the boxes appear on
    // the page in the order of the calls below.
    auto group = [systemLayout](const QString& title, const QString& caption) {
        auto* box = new QGroupBox(title);
        auto* form = new QFormLayout(box);
        systemLayout->addWidget(box);
        return Value(form, caption);
    };
    ServerPanel = group(QStringLiteral("Tavrix Server"), QStringLiteral("Computername"));
    ServicePanel = group(QStringLiteral("Tavrix Service"), QStringLiteral("Betriebsart"));
    VPanel = group(QStringLiteral("Windows"), QStringLiteral("Version"));
    BDEPanel = group(QStringLiteral("BDE"), QStringLiteral("Version"));
    PageControl1->addTab(system, QStringLiteral("System"));

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setDefault(true);
    HelpBtn = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    // The callback is moved into the connection and lives as long as that does; the parameter must
    // not be used after this point. An empty callback makes the button do nothing.
    connect(HelpBtn, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);
}

// Overwrites every value label, so it can be called again with a newer record. WindowsVersion
// holds the major number in its low byte and the minor above it: 0x0106 is shown as "Linux 6.1".
void TCapiInfoDlg::Load(const service::CapiSysInfoRec& rec) {
    HerstellerLabel->setText(gui::ToQString(rec.Manufacturer));
    CapiVLabel->setText(Pair(rec.CapiMajor, rec.CapiMinor));
    VersionLabel->setText(Pair(rec.ManufacturerMajor, rec.ManufacturerMinor));
    SeriennummerLabel->setText(gui::ToQString(rec.SerialNumber));
    ControllerLabel->setText(QString::number(rec.ControllerTotal));
    KanaeleLabel->setText(QString::number(rec.BChannelTotal));
    ZeloLabel->setText(Pair(rec.LibMajor, rec.LibMinor));
    // Entries 0 and 3 of the text list are the speech and echo wordings; entries 1 and 2 serve the
    // operating mode below. The positions in capiinf.txt must therefore stay as they are.
    ProtokollLabel->setText(CapabilityText(static_cast<uint32_t>(rec.Functions), gui::ToQString(texts_.Text(0)),
                                           gui::ToQString(texts_.Text(3))));
    // The service's machine runs Linux: the field carries its kernel's major and minor number.
    VPanel->setText(QStringLiteral("Linux ") + Pair(rec.WindowsVersion & 0xFF, rec.WindowsVersion >> 8));
    // A version string in the record wins. Without one the two numbers are joined by a slash, so 5
    // and 10 give "5/10".
    BDEPanel->setText(rec.DbDllVersion.empty() ? Pair(rec.DbVersion, rec.DbInterfaceLevel, "/")
                                               : gui::ToQString(rec.DbDllVersion));
    // Only the remote case names the service's computer; the local case shows a fixed text.
    ServicePanel->setText(remote_ ? gui::ToQString(texts_.Text(1) + ": " + rec.ComputerName)
                                  : gui::ToQString(texts_.Text(2)));
    // This name comes from a runtime call in the dialog's own process, not from rec.
    ServerPanel->setText(gui::ToQString(runtime::GetComputerNameStr()));
    // A form layout does not grow a row for a wrapped text by itself: give the two texts that
    // may wrap the height they need at their narrowest.
    for (QLabel* l : {HerstellerLabel, ProtokollLabel}) l->setMinimumHeight(l->heightForWidth(l->minimumWidth()));
    // Has to come after the texts and minimum heights are set, since the dialog's new size is
    // computed from them.
    adjustSize();
}

}  // namespace tavrix::admin
