#pragma once
// Qt's own texts (standard buttons, print, file, font and colour dialogs, the edit fields'
// context menus) in German, like every text of the programs, whatever the user's locale.
#include <QtCore/QString>

class QCoreApplication;
class QTranslator;

namespace tavrix::gui {

// Loads Qt's German catalogue "qt_de" from Qt's translations folder into app. When the
// catalogue is missing (Debian: qt6-translations-l10n) the program goes on in Qt's English and
// the debug sink gets one line; the result is then null.
QTranslator* InstallGermanQtCatalogue(QCoreApplication& app);
// The same from the given folder.
QTranslator* InstallGermanQtCatalogue(QCoreApplication& app, const QString& folder);

}  // namespace tavrix::gui
