#include "PathHelpers.h"

#include <QtCore/QRegularExpression>

#include "Codec.h"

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
    for (const std::string& native : platform::ListFolder(PathFromQString(folder), platform::WalkKind::File)) {
        const QString name = PathToQString(native);
        if (anchored.match(name).hasMatch()) found << name;
    }
    return found;
}

}  // namespace tavrix::gui

namespace tavrix::gui {

QStringList FolderEntries(const QString& folder, platform::WalkKind kind, const platform::WalkRefused& refused) {
    QStringList names;
    for (const std::string& native : platform::ListFolder(PathFromQString(folder), kind, refused))
        names << PathToQString(native);
    names.sort(Qt::CaseInsensitive);
    return names;
}

}  // namespace tavrix::gui
