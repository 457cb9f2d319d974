/*
 * Shows the general settings in a dialog and writes them back when the user confirms. The
 * constructor builds the controls, connects them and ends with Load; Ok runs Validate, then Store,
 * then closes, while cancelling leaves the settings alone. Chosen file paths live only in their
 * labels until Store reads them. The help, message, file chooser and line services in env_ are
 * optional, and an action whose service is absent does nothing.
 */
#include "txAllgSDK.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <fmt/printf.h>

#include "Codec.h"
#include "DialogRunner.h"
#include "FileChooser.h"
#include "ProgramTitle.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txRecDef.h"

namespace tavrix::designer {

using gui::U8;

namespace {

// Settings hold text as single-byte characters, the widgets as Unicode; Bytes is the way back.
QString Text(const std::string& cp1252) { return gui::ToQString(cp1252); }
std::string Bytes(const QString& s) { return gui::FromQString(s).bytes; }

// Tests by parsing and catching the format error. Surrounding blanks are ignored here and in
// ToInt, so " 20 " passes both.
bool IsInteger(const QString& text) {
    try {
        (void)runtime::ParseInt(Bytes(text.trimmed()));
        return true;
    } catch (const runtime::tFormatError&) {
        return false;
    }
}
// Throws on text that IsInteger rejects, so it may only be used once Validate has found nothing.
int32_t ToInt(const QString& text) { return runtime::ParseInt(Bytes(text.trimmed())); }

QToolButton* BrowseButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QStringLiteral("..."));
    b->setToolTip(U8("durchsuchen"));
    return b;
}

}  // namespace

TAllgemeineEinstellungDlg::TAllgemeineEinstellungDlg(tSDKKonfig& settings, tAllgSDKEnv env, QWidget* owner)
    : QDialog(owner), settings_(settings), env_(std::move(env)) {
    setWindowTitle(U8("allgemeine Einstellungen"));
    auto* outer = new QVBoxLayout(this);

    auto* isdn = new QGroupBox(U8("ISDN"), this);
    auto* grid = new QGridLayout(isdn);
    SekEdit = new QLineEdit(isdn);
    DauerEdit = new QLineEdit(isdn);
    MSNEdit = new QLineEdit(isdn);
    ControllerComboBox = new QComboBox(isdn);
    grid->addWidget(new QLabel(U8("Auflegen nach soviel Sek.\n(wg. Gebührenfalle)"), isdn), 0, 0);
    grid->addWidget(SekEdit, 0, 1);
    grid->addWidget(new QLabel(U8("Anwähl-Dauer "), isdn), 1, 0);
    grid->addWidget(DauerEdit, 1, 1);
    grid->addWidget(new QLabel(U8("eigene MSN"), isdn), 2, 0);
    grid->addWidget(MSNEdit, 2, 1);
    grid->addWidget(new QLabel(U8("Ausgehende Rufe über"), isdn), 3, 0);
    grid->addWidget(ControllerComboBox, 3, 1);
    outer->addWidget(isdn);

    // Builds one row with a path and a browse button, and hands both widgets back through the
    // reference parameters. The path is a label, so it can be changed only by browsing.
    auto fileGroup = [&](const char* caption, QLabel*& label, QToolButton*& button) {
        auto* box = new QGroupBox(U8(caption), this);
        auto* row = new QHBoxLayout(box);
        label = new QLabel(box);
        label->setFrameShape(QFrame::StyledPanel);
        label->setMinimumWidth(260);
        button = BrowseButton(box);
        row->addWidget(label, 1);
        row->addWidget(button);
        outer->addWidget(box);
    };
    fileGroup("Texteditor", EditorLabel, SpeedButton1);
    fileGroup("Pagoraer", PagoraLabel, SpeedButton2);

    auto* misc = new QGroupBox(U8("Diverses"), this);
    auto* miscRows = new QVBoxLayout(misc);
    CheckBox1 = new QCheckBox(U8("Tavrix-Server bei Projekt-sichern automatisch aktualisieren"), misc);
    CheckBox2 = new QCheckBox(U8("Löschen einer Verbindung muß bestätigt werden"), misc);
    miscRows->addWidget(CheckBox1);
    miscRows->addWidget(CheckBox2);
    outer->addWidget(misc);

    auto* buttons = new QHBoxLayout;
    Button2 = new QPushButton(U8("Ok"), this);
    Button3 = new QPushButton(U8("Abbrechen"), this);
    Button5 = new QPushButton(U8("&Hilfe"), this);
    // Pressing Enter in the dialog acts as Ok.
    Button2->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    buttons->addWidget(Button5);
    outer->addLayout(buttons);

    connect(Button2, &QPushButton::clicked, this, [this] { OKBtnClick(); });
    connect(Button3, &QPushButton::clicked, this, &QDialog::reject);
    // The service is looked up at the click, so without one the button stays visible but has no
    // effect.
    connect(Button5, &QPushButton::clicked, this, [this] {
        if (env_.help) env_.help->ShowContext(GeneralSettingsHelpTopic);
    });
    connect(SpeedButton1, &QToolButton::clicked, this, [this] { Browse(EditorLabel); });
    connect(SpeedButton2, &QToolButton::clicked, this, [this] { Browse(PagoraLabel); });
    // Last, because Load writes into every control created above.
    Load();
}

void TAllgemeineEinstellungDlg::Load() {
    SekEdit->setText(QString::number(settings_.WaveBrowseChargeTrap));
    DauerEdit->setText(QString::number(settings_.WaveBrowseConnectTimer));
    MSNEdit->setText(Text(settings_.WaveBrowseMsn));
    ControllerComboBox->clear();
    // Controllers count from 1 and box items from 0: item 0 is controller 1, and Store adds the 1
    // again.
    for (int i = 1; i <= env_.controllerCount; ++i) ControllerComboBox->addItem(QStringLiteral("Controller %1").arg(i));
    ControllerComboBox->setEnabled(env_.controllerCount > 0);
    if (env_.controllerCount > 0) {
        const int use = settings_.UseController;
        // A stored number beyond the installed controllers selects the first. With 2 controllers
        // and a stored 3 the box shows controller 1, and Ok then stores 1.
        ControllerComboBox->setCurrentIndex(use >= 1 && use <= env_.controllerCount ? use - 1 : 0);
    }
    EditorLabel->setText(Text(settings_.Editor));
    PagoraLabel->setText(Text(settings_.PagoraPath));
    CheckBox1->setChecked(settings_.ReloadServer);
    CheckBox2->setChecked(settings_.AckConnectionDeletion);
}

std::optional<QString> TAllgemeineEinstellungDlg::Validate() const {
    // Returns the first text that is no integer, for use in the message, or nothing when both are
    // fine.
    for (const QLineEdit* edit : {SekEdit, DauerEdit})
        if (!IsInteger(edit->text())) return edit->text();
    return std::nullopt;
}

// Requires a successful Validate, as the number conversions throw otherwise, and by then some
// settings would already be changed.
void TAllgemeineEinstellungDlg::Store() {
    // Without a controller the box is disabled: the stored choice stays for the machine that
    // has the card.
    if (ControllerComboBox->isEnabled()) {
        const int chosen = ControllerComboBox->currentIndex() + 1;
        // The line is rebuilt only on a real change. The new number is in the settings before the
        // callback runs.
        if (chosen != settings_.UseController) {
            settings_.UseController = chosen;
            if (env_.recreateBrowserLine) env_.recreateBrowserLine(chosen);
        }
    }
    settings_.WaveBrowseChargeTrap = ToInt(SekEdit->text());
    settings_.WaveBrowseMsn = Bytes(MSNEdit->text());
    settings_.Editor = Bytes(EditorLabel->text());
    settings_.ReloadServer = CheckBox1->isChecked();
    settings_.AckConnectionDeletion = CheckBox2->isChecked();
    settings_.WaveBrowseConnectTimer = ToInt(DauerEdit->text());
    settings_.PagoraPath = Bytes(PagoraLabel->text());
}

void TAllgemeineEinstellungDlg::OKBtnClick() {
    // Both numbers are checked first, so a bad one leaves every setting as it was.
    if (const auto bad = Validate()) {
        // Without a message sink the dialog just stays open, with the entry still there to be
        // corrected.
        if (env_.sink)
            env_.sink->Show(fmt::sprintf(gui::KitText(gui::kNoIntegerValue), Bytes(*bad)),
                            Bytes(gui::ProgramTitle()), gui::MsgIcon::Error);
        return;
    }
    // Stored before closing, so the settings are already up to date when the dialog reports its
    // result.
    Store();
    accept();
}

// Changes the label only; the setting follows in Store, so a path chosen before cancelling is
// dropped.
void TAllgemeineEinstellungDlg::Browse(QLabel* label) {
    if (!env_.chooser) return;
    gui::ChooserRequest r;
    r.kind = gui::ChooserKind::OpenFile;
    // Executables have no extension here: both entries list every file, programs first.
    r.filter = U8("Anwendungen|*|alle Dateien (*.*)|*");
    r.initial = label->text();
    // No choice leaves the present path in place.
    if (const auto chosen = env_.chooser->Choose(r)) label->setText(*chosen);
}

}  // namespace tavrix::designer
