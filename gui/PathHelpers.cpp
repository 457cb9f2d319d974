#include "PathHelpers.h"

#include <QtCore/QDir>
#include <QtCore/QRegularExpression>

namespace tavrix::gui {

bool StoredToNative(const platform::PathMapper& mapper, std::string_view stored, QString& native,
                    std::string& error) {
    std::string out;
    const platform::Status s = mapper.toNative(stored, out);
    if (!s) {
        error = s.message();
        return false;
    }
    native = QString::fromStdString(out);
    return true;
}

QStringList FindFilesNoCase(const QString& folder, const QString& mask) {
    const QRegularExpression re(
        QRegularExpression::wildcardToRegularExpression(mask, QRegularExpression::UnanchoredWildcardConversion),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpression anchored(QRegularExpression::anchoredPattern(re.pattern()), re.patternOptions());
    QStringList found;
    const QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& name : names)
        if (anchored.match(name).hasMatch()) found << name;
    return found;
}

}  // namespace tavrix::gui
