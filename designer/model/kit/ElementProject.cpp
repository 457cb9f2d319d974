/*
 * Builds a project's folder lists, numbers its groups and defines the constructors and destructors
 * of the undo records.
 */
#include "ElementProject.h"

namespace tavrix::designer {
namespace {

// An empty folder stays empty, so the wave entry becomes "wave\" and not "\wave\".
std::string WithBackslash(std::string_view folder) {
    std::string s(folder);
    if (!s.empty() && s.back() != '\\') s.push_back('\\');
    return s;
}

}  // namespace

// Counts up from 1, so no group gets id 0.
std::uint64_t tGruppenObj::NewId() {
    static std::uint64_t last = 0;
    return ++last;
}

void tElementProject::BuildFolderLists(std::string_view projectFolder, std::string_view dataFolder) {
    const std::string p = WithBackslash(projectFolder);
    const std::string d = WithBackslash(dataFolder);
    WaveFolders = {p + "wave\\", p + "wavein\\", d + "comwave\\"};
    DatabaseFolders = {p + "db\\", d + "comdb\\"};
    FaxFolders = {p + "sff\\", d + "comsff\\"};
    MiscFolders = {p + "misc\\", d + "commisc\\", p + "sff\\", d + "comsff\\"};
}

// Defined here because tUndoItem owns a tGruppenObj, which is still incomplete where the header
// declares it.
tUndoEvent::tUndoEvent() = default;
tUndoEvent::~tUndoEvent() = default;
tUndoItem::tUndoItem() = default;
tUndoItem::~tUndoItem() = default;

}  // namespace tavrix::designer
