/*
 * Turns a page name into a local file and has an opener show it. Open takes the first existing
 * file from FindPage, hands it to the opener as a file URL, and warns through the sink when either
 * step fails. The default opener sits in one slot for the whole process, read when a launcher is
 * constructed, so a replacement does not reach launchers already built.
 */
#include "HelpLauncher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtGui/QDesktopServices>

#include "Codec.h"
#include "MessageSink.h"

namespace tavrix::gui {

UrlOpener DesktopUrlOpener() {
    return [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

namespace {
// An empty function here means that nothing was replaced.
UrlOpener& ReplacedOpener() {
    static UrlOpener opener;
    return opener;
}
}  // namespace

UrlOpener DefaultHelpOpener() {
    if (ReplacedOpener()) return ReplacedOpener();
    return DesktopUrlOpener();
}

void SetDefaultHelpOpener(UrlOpener opener) { ReplacedOpener() = std::move(opener); }

QStringList InstalledHelpFolders() {
    QStringList folders;
    for (const QString& data : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
        folders << QDir(data).filePath(QStringLiteral("tavrix/help"));
    // applicationDirPath needs an application object; without one this folder is left out.
    if (QCoreApplication::instance())
        folders << QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../share/tavrix/help"));
    return folders;
}

// The sink is held by reference and must outlive the launcher.
HelpLauncher::HelpLauncher(QString helpFile, QString fallbackFolder, Texts texts, MessageSink& sink,
                           UrlOpener opener, QStringList helpFolders)
    : helpFile_(std::move(helpFile)),
      fallback_(std::move(fallbackFolder)),
      texts_(std::move(texts)),
      sink_(sink),
      opener_(std::move(opener)),
      folders_(std::move(helpFolders)) {}

// With the folder "/usr/share/tavrix/help", helpFile_ "TavrixSDK" and page "15.html" the candidate
// is "/usr/share/tavrix/help/TavrixSDK/15.html". The fallback folder is tried last.
QString HelpLauncher::FindPage(const QString& page) const {
    QStringList candidates;
    for (const QString& folder : folders_) candidates << QDir(folder).filePath(helpFile_ + QLatin1Char('/') + page);
    if (!fallback_.isEmpty()) candidates << QDir(fallback_).filePath(helpFile_ + QLatin1Char('/') + page);
    for (const QString& file : candidates)
        if (QFileInfo(file).isFile()) return QFileInfo(file).absoluteFilePath();
    return {};
}

bool HelpLauncher::Open(const QString& page) {
    QString file = FindPage(page);
    // The emptiness test comes first, so the opener is not called without a file.
    if (!file.isEmpty() && opener_(QUrl::fromLocalFile(file))) return true;
    // No page anywhere, or no program on the desktop to show it: the user learns that help
    // failed and which page it was, to open it by hand.
    if (file.isEmpty()) file = folders_.isEmpty() ? helpFile_ + QLatin1Char('/') + page
                                                  : QDir(folders_.back()).filePath(helpFile_ + QLatin1Char('/') + page);
    sink_.Show(texts_.failed + "\n" + FromQString(QDir::toNativeSeparators(file)).bytes, texts_.caption, MsgIcon::Warning);
    return false;
}

}  // namespace tavrix::gui
