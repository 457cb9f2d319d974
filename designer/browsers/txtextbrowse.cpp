/*
 * Specialises the file browser for text files: the constructor supplies captions, messages and
 * history, builds the shared widgets and adds an edit button. Showing the dialog loads FileRef
 * into it, and destroying it saves the folder history.
 */
#include "txtextbrowse.h"

#include <QtWidgets/QListWidget>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <fmt/printf.h>

#include "Codec.h"
#include "TextLists.h"
#include "txbrowseLayout.h"

namespace tavrix::designer {

namespace {
constexpr int kTextHistory = 15;  // "textdirs" 0-4 in the settings' explicit paths
}

// env.settings must be set and must outlive the dialog, because the history points into it and the
// destructor writes there. The overwrite message is split after \xdc since the following "b" would
// be read as another hex digit.
tTextBrowserDlg::tTextBrowserDlg(tBrowserEnv env, QWidget* owner)
    : TFileBrowserBase(env,
                       Config{{"Projekt", "Allgemein", "Lokale Faxe", "Allgemeine Faxe", "<explizit>"},
                              &env.settings->ExplicitPaths[kTextHistory],
                              3503,
                              "Datei existiert bereits. \xdc" "berschreiben ?",
                              "Konnte Datei nicht umbenennen.",
                              "Die Text-Datei l\xf6schen ? ",
                              "Konnte Datei nicht l\xf6schen."},
                       owner) {
    setWindowTitle(gui::U8("Text-Datei auswählen"));
    CreateFileSide();
    Button2 = new QPushButton(gui::U8("&Bearbeiten..."), this);
    connect(Button2, &QPushButton::clicked, this, &tTextBrowserDlg::EditClick);
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &tTextBrowserDlg::EditClick);
    LayOutFileBrowser(*this, Button2, nullptr);
}

// The history is saved however the dialog was closed. The combo is still alive here, as child
// widgets are deleted later, by the QWidget destructor.
tTextBrowserDlg::~tTextBrowserDlg() { SaveFolderHistory(); }

void tTextBrowserDlg::showEvent(QShowEvent* e) {
    // Fills the dialog before the base class handles the event.
    FormShow();
    QDialog::showEvent(e);
}

void tTextBrowserDlg::EditClick() {
    // On a double click the first click has already put the name into NameLabel, so both ways in
    // here open the same file.
    if (NameLabel->text().isEmpty()) return;
    const gui::LaunchResult r = env_.launch({env_.settings->Editor, gui::PathFromQString(FileOf(NameLabel->text()))});
    if (!r.ok() && env_.sink)
        env_.sink->Show(fmt::sprintf(gui::KitText(gui::kLaunchFailed),
                                     gui::FromQString(gui::PathToQString(env_.settings->Editor)).bytes,
                                     gui::LaunchFailureReason(r)),
                        env_.captions.warning, gui::MsgIcon::Warning);
}

}  // namespace tavrix::designer
