#include "FileChooser.h"

#include <QtWidgets/QFileDialog>

namespace tavrix::gui {

QString ToQtFilter(const QString& storedFilter) {
    const QStringList parts = storedFilter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        const QString suffix = QStringLiteral("(%1)").arg(patterns);
        const QString description = parts[i].trimmed();
        // Descriptions often show their pattern already; Qt reads the patterns from there.
        filters << (description.endsWith(suffix) ? description : description + QLatin1Char(' ') + suffix);
    }
    return filters.join(QStringLiteral(";;"));
}

std::optional<QString> QtFileChooser::Choose(const ChooserRequest& r) {
    QString path;
    switch (r.kind) {
        case ChooserKind::OpenFile:
            path = QFileDialog::getOpenFileName(owner_, r.caption, r.initial, ToQtFilter(r.filter));
            break;
        case ChooserKind::SaveFile:
            path = QFileDialog::getSaveFileName(owner_, r.caption, r.initial, ToQtFilter(r.filter));
            break;
        case ChooserKind::Folder:
            path = QFileDialog::getExistingDirectory(owner_, r.caption, r.initial);
            break;
    }
    if (path.isEmpty()) return std::nullopt;
    return path;
}

std::optional<QString> ScriptedFileChooser::Choose(const ChooserRequest& request) {
    requests_.push_back(request);
    if (answers_.empty()) return std::nullopt;
    // The text is taken out before the optional goes: moving the optional itself trips g++'s
    // uninitialised-use warning in some batches of the unity build.
    const bool chosen = answers_.front().has_value();
    QString path = chosen ? *answers_.front() : QString();
    answers_.pop_front();
    if (!chosen) return std::nullopt;
    return path;
}

}  // namespace tavrix::gui
