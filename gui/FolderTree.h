#pragma once
// Removing a whole folder with everything below it.
#include <QtCore/QString>

namespace tavrix::gui {

// Deletes every file and subfolder of folder and then folder itself, going on past what cannot
// be deleted. Symbolic links are removed as links, never followed; a folder met twice on the
// way (a mount of a folder inside itself) is not entered again.
void DeleteFolderTree(const QString& folder);

}  // namespace tavrix::gui
