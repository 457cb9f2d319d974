#pragma once
// Help pages: one HTML page per help context id, "<share>/tavrix/help/<HelpFile>/<id>.html",
// looked up in the installed share folders first, then under the program's fallback folder
// (the designer's data path, the administration program's voice folder), and opened by the
// desktop. The caller's texts report a help that cannot be shown.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <string>

namespace tavrix::gui {

class MessageSink;

// Opens a URL with the desktop; false when it could not.
using UrlOpener = std::function<bool(const QUrl&)>;
UrlOpener DesktopUrlOpener();  // QDesktopServices::openUrl
// What a launcher opens its pages with when the caller names no opener: the desktop's, or what
// a test put in its place to see which pages the programs open.
UrlOpener DefaultHelpOpener();
void SetDefaultHelpOpener(UrlOpener opener);  // empty: the desktop's again

// "<folder>/tavrix/help" for every data folder of the desktop (XDG_DATA_HOME, XDG_DATA_DIRS)
// and the share folder beside the program (<bin>/../share).
QStringList InstalledHelpFolders();

class HelpLauncher {
public:
    struct Texts {
        std::string failed;   // the caller's text 72
        std::string caption;  // the caller's text 73 "Warnung"
    };
    // helpFile: "TavrixSDK" or "TavrixServer"; fallbackFolder: native folder holding
    // <helpFile>/<id>.html when the installation has no page.
    HelpLauncher(QString helpFile, QString fallbackFolder, Texts texts, MessageSink& sink,
                 UrlOpener opener = DefaultHelpOpener(), QStringList helpFolders = InstalledHelpFolders());

    void SetFallbackFolder(QString folder) { fallback_ = std::move(folder); }
    // The page of a context id (help command 15), the keyword index (command 2) and the start
    // page (command 0). False when nothing was opened (the warning has been shown).
    bool ShowContext(int contextId) { return Open(QString::number(contextId) + QStringLiteral(".html")); }
    bool ShowIndex() { return Open(QStringLiteral("index.html")); }
    bool ShowContents() { return Open(QStringLiteral("inhalt.html")); }

    // The page's file, empty when no folder holds it.
    QString FindPage(const QString& page) const;

private:
    bool Open(const QString& page);
    QString helpFile_, fallback_;
    Texts texts_;
    MessageSink& sink_;
    UrlOpener opener_;
    QStringList folders_;
};

}  // namespace tavrix::gui
