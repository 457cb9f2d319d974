#include "Trash.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <cstring>

namespace tavrix::gui {

namespace {

QString Reason(const QString& path, int err) {
    return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(err)));
}

// The user's trash must exist before Qt is asked: when Qt cannot make it, it moves the file
// into "files/" below the current folder and still reports success.
bool EnsureHomeTrash(QString& error) {
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Trash");
    for (const char* sub : {"files", "info"}) {
        const QString folder = trash + QLatin1Char('/') + QLatin1String(sub);
        if (QFileInfo(folder).isDir()) continue;
        if (!QDir().mkpath(folder)) {
            error = Reason(folder, errno ? errno : EACCES);
            return false;
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return true;
}

}  // namespace

TrashResult MoveToTrash(const QString& path) {
    TrashResult r;
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        r.error = Reason(path, ENOENT);
        return r;
    }
    if (!EnsureHomeTrash(r.error)) return r;
    QFile file(path);
    if (!file.moveToTrash()) {
        r.error = QStringLiteral("%1: %2").arg(path, file.errorString());
        return r;
    }
    r.trashedAs = file.fileName();
    r.ok = QFileInfo(r.trashedAs).isAbsolute();
    if (!r.ok) r.error = QStringLiteral("%1: %2").arg(path, r.trashedAs);
    return r;
}

}  // namespace tavrix::gui
