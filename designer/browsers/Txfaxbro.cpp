/*
 * Sets up the shared file browser for two kinds of file, fax and ASCII, and opens the chosen one
 * in a matching program. The checked radio button is the state everything hangs on: Extension and
 * ImportFilter read it, and EditClick picks the viewer or the editor by it. FaxMode only presets
 * that button each time the dialog is shown.
 */
#include "Txfaxbro.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>

#include <fmt/printf.h>

#include "Codec.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txbrowseLayout.h"

namespace tavrix::designer {

namespace {
constexpr int kFaxHistory = 5;  // "faxdirs" 0-4 in the settings' explicit paths
}

// The settings pointer in env is dereferenced while the base is being built, so it must be set
// beforehand. The split in the "berschreiben" literal is needed: a hex escape takes in every hex
// digit that follows, so the "b" and "e" would otherwise become part of it.
tFaxBrowserDlg::tFaxBrowserDlg(tBrowserEnv env, QWidget* owner)
    : TFileBrowserBase(env,
                       Config{{"Projekt", "Allgemein", "<explizit>"},
                              &env.settings->ExplicitPaths[kFaxHistory],
                              3503,
                              "Datei existiert bereits. \xdc" "berschreiben ?",
                              "Konnte Datei nicht umbenennen.",
                              "Fax-Datei l\xf6schen: ",
                              "Konnte Datei nicht l\xf6schen."},
                       owner) {
    setWindowTitle(gui::U8("Fax-Datei auswählen"));
    replaceExtension_ = true;
    CreateFileSide();
    Button2 = new QPushButton(gui::U8("&Bearbeiten..."), this);
    FaxRadioButton = new QRadioButton(gui::U8("Fax-Dateien"), this);
    ASCIIRadioButton = new QRadioButton(gui::U8("ASCII-Dateien"), this);
    FaxRadioButton->setChecked(true);
    auto* radios = new QHBoxLayout;
    radios->addWidget(FaxRadioButton);
    radios->addWidget(ASCIIRadioButton);
    radios->addStretch();
    connect(Button2, &QPushButton::clicked, this, &tFaxBrowserDlg::EditClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &tFaxBrowserDlg::EditClick);
    // The clicked signal comes from the user and not from setChecked, so presetting a button in
    // code does not refill the list through this handler.
    for (QRadioButton* r : {FaxRadioButton, ASCIIRadioButton})
        connect(r, &QRadioButton::clicked, this, [this] {
            if (!filling_) FillList();
        });
    LayOutFileBrowser(*this, Button2, radios);
}

tFaxBrowserDlg::~tFaxBrowserDlg() { SaveFolderHistory(); }

void tFaxBrowserDlg::ShowModeButtons(bool show) {
    FaxRadioButton->setVisible(show);
    ASCIIRadioButton->setVisible(show);
}

QString tFaxBrowserDlg::Extension() const {
    return FaxRadioButton->isChecked() ? QStringLiteral(".sff") : QStringLiteral(".txt");
}

QString tFaxBrowserDlg::ImportFilter() const {
    return FaxRadioButton->isChecked() ? QStringLiteral("Fax-Dateien (*.sff) | *.sff")
                                       : QStringLiteral("ASCII-Dateien (*.txt) |*.txt");
}

// The button is set before FormShow because Extension depends on it. Since this happens on every
// show, a switch made by the user does not outlast hiding the dialog; FaxMode decides again.
void tFaxBrowserDlg::showEvent(QShowEvent* e) {
    filling_ = true;
    (FaxMode ? FaxRadioButton : ASCIIRadioButton)->setChecked(true);
    filling_ = false;
    FormShow();
    QDialog::showEvent(e);
}

void tFaxBrowserDlg::EditClick() {
    if (NameLabel->text().isEmpty()) return;
    const std::string file = gui::PathFromQString(FileOf(NameLabel->text()));
    // The stored "pagora" is the viewer installed with this program, also in a build tree that
    // is not on PATH.
    const std::string program = FaxRadioButton->isChecked()
                                    ? gui::FindProgram(env_.settings->PagoraPath, env_.programFolder)
                                    : env_.settings->Editor;
    const gui::LaunchResult r = env_.launch({program, file});
    // Without a message sink a failed launch stays silent.
    if (!r.ok() && env_.sink)
        env_.sink->Show(fmt::sprintf(gui::KitText(gui::kLaunchFailed), gui::FromQString(gui::PathToQString(program)).bytes,
                                     gui::LaunchFailureReason(r)), env_.captions.warning,
                        gui::MsgIcon::Warning);
}

}  // namespace tavrix::designer
