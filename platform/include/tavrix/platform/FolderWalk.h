#pragma once
// The one folder walk of the programs. A folder's content may hold symbolic links that lead out
// of it (to another user's private files, to the secrets store) or back into itself (without
// end); a walk that follows them hands out what was never in the folder or never finishes.
// This walk stays inside the root it is given: a link is followed only when what it leads to
// lies inside the root, a folder is entered only once (a link back to a folder on the way, or
// to one already walked, is a loop), and everything left out is reported with its reason.
#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::platform {

enum class WalkKind {
    File,    // a regular file (reached directly or through a link inside the root)
    Folder,  // a folder
    Link,    // a symbolic link, reported as itself (only with followLinks off)
    Other,   // a named pipe, device or socket
};

struct WalkEntry {
    std::string rel;             // below the root, "/" separators
    std::string name;            // the last component
    std::filesystem::path path;  // root / rel, as named
    std::filesystem::path real;  // where it lies (links resolved); path itself for a link entry
    WalkKind kind = WalkKind::File;
    bool viaLink = false;        // reached through a link
    dev_t dev = 0;               // of what real names, to check a later open against
    ino_t ino = 0;
};

enum class WalkRefusal {
    LeavesRoot,  // a link leading out of the root (or to nothing)
    Loop,        // a link to a folder on the way or already walked, or a chain of links without end
    Unreadable,  // a folder that cannot be read, or a name the system cannot resolve (err)
    NotPlainFile,  // a pipe, device or socket where a caller takes only files (never the walk's own)
};

struct WalkProblem {
    std::string rel;  // below the root
    WalkRefusal why = WalkRefusal::Unreadable;
    int err = 0;      // errno for Unreadable
};

struct WalkOptions {
    bool recurse = false;     // into subfolders, at every depth
    bool followLinks = true;  // links inside the root are followed; off: reported as Link entries
};

using WalkVisit = std::function<bool(const WalkEntry&)>;       // false stops the walk
using WalkRefused = std::function<void(const WalkProblem&)>;

// Walks root/start (start "" = the root itself), entries of a folder in byte order of their
// names, a folder's entry before its content. The start itself must lie inside the root.
// false when the walk was stopped by visit.
bool WalkFolder(const std::filesystem::path& root, std::string_view start, const WalkOptions& options,
                const WalkVisit& visit, const WalkRefused& refused = {});

// One name below root, resolved as the walk would: nothing (and why) when it leads out of the
// root, into a loop, or cannot be resolved.
std::optional<WalkEntry> ResolveInside(const std::filesystem::path& root, std::string_view rel,
                                       WalkProblem* why = nullptr);

// The names of one folder's entries of a kind (links inside the folder followed), sorted.
std::vector<std::string> ListFolder(const std::filesystem::path& folder, WalkKind kind,
                                    const WalkRefused& refused = {});

// Removes folder with everything below it without ever following a link (a link is removed as
// itself); goes on past what cannot be removed. Reports what it left.
void RemoveTree(const std::filesystem::path& folder, const WalkRefused& refused = {});

// English text of a refusal, for logs and reports.
std::string WalkProblemText(const WalkProblem& p);

}  // namespace tavrix::platform
