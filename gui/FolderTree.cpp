#include "FolderTree.h"

#include <filesystem>
#include <system_error>

namespace tavrix::gui {

namespace {
namespace fs = std::filesystem;

void DeleteTree(const fs::path& folder) {
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code kindError;
        if (it->is_directory(kindError) && !it->is_symlink(kindError))
            DeleteTree(it->path());
        else
            fs::remove(it->path(), kindError);
    }
    fs::remove(folder, ec);
}
}  // namespace

void DeleteFolderTree(const QString& folder) {
    if (folder.isEmpty()) return;
    const fs::path path(folder.toStdString());
    std::error_code ec;
    if (fs::is_symlink(path, ec)) {  // the link goes, never what it points to
        fs::remove(path, ec);
        return;
    }
    DeleteTree(path);
}

}  // namespace tavrix::gui
