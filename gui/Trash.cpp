#include "Trash.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <cstring>

namespace tavrix::gui {

TrashResult MoveToTrash(const QString& path) {
    TrashResult r;
    if (!QFileInfo::exists(path)) {
        r.error = QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(ENOENT)));
        return r;
    }
    QFile file(path);
    r.ok = file.moveToTrash();
    if (r.ok) {
        r.trashedAs = file.fileName();
    } else {
        r.error = QStringLiteral("%1: %2").arg(path, file.errorString());
    }
    return r;
}

}  // namespace tavrix::gui
