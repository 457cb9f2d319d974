/*
 * Passes a folder on to the platform's tree removal, unless its name is empty.
 */
#include "FolderTree.h"

#include "Codec.h"
#include "tavrix/platform/FolderWalk.h"

namespace tavrix::gui {

void DeleteFolderTree(const QString& folder) {
    if (folder.isEmpty()) return;
    platform::RemoveTree(PathFromQString(folder));
}

}  // namespace tavrix::gui
