/*
 * Loads Qt's German texts and installs them in the application, by default from the folder Qt
 * itself names.
 */
#include "QtGerman.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QLibraryInfo>
#include <QtCore/QTranslator>

#include "tavrix/platform/Debug.h"

namespace tavrix::gui {

QTranslator* InstallGermanQtCatalogue(QCoreApplication& app) {
    return InstallGermanQtCatalogue(app, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

QTranslator* InstallGermanQtCatalogue(QCoreApplication& app, const QString& folder) {
    // app becomes the parent and owns the translator, so callers must not delete the result.
    auto* translator = new QTranslator(&app);
    // By name, not by locale: the programs are German for every user.
    if (!translator->load(QStringLiteral("qt_de"), folder) || !QCoreApplication::installTranslator(translator)) {
        // Otherwise the unused object would stay with app until it ends.
        delete translator;
        platform::debugOutput("Qt's German catalogue qt_de is missing in " + folder.toStdString() +
                              " (package qt6-translations-l10n): Qt's dialogs stay English");
        return nullptr;
    }
    return translator;
}

}  // namespace tavrix::gui
