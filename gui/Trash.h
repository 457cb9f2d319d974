#pragma once
// Moving files and folders to the desktop's trash (freedesktop.org trash) instead of deleting.
#include <QtCore/QString>

namespace tavrix::gui {

struct TrashResult {
    bool ok = false;
    QString trashedAs;  // the path inside the trash
    QString error;      // why it failed; nothing was deleted then
};

TrashResult MoveToTrash(const QString& path);

}  // namespace tavrix::gui
