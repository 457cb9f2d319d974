/*
 * Walks, lists and removes folder trees, keeping a walk that follows links inside its root.
 * WalkFolder resolves its start through ResolveInside, records the start and the folders above it
 * as entered, and hands over to a Walker, which calls the visitor for what it accepts and the
 * refusal callback for what it skips. Folders are told apart by device and inode, so a second way
 * into one is noticed whatever its path says. Removal goes its own way: it takes links as
 * themselves and never enters them.
 */
#include "tavrix/platform/FolderWalk.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "tavrix/platform/Blocking.h"

namespace tavrix::platform {
namespace fs = std::filesystem;

namespace {

using FolderId = std::pair<dev_t, ino_t>;

// Link can come out only for a mode from lstat; stat has already followed the link.
WalkKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return WalkKind::File;
    if (S_ISDIR(mode)) return WalkKind::Folder;
    if (S_ISLNK(mode)) return WalkKind::Link;
    return WalkKind::Other;
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// realpath without its buffer limit surprises: nothing and errno when it fails.
std::optional<std::string> RealPath(const fs::path& p) {
    // A null result is not passed to free, so callers can still read the errno that realpath set.
    std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
    if (!r) return std::nullopt;
    return std::string(r.get());
}

// Gives the names sorted, so that a walk does not depend on the order the file system returns.
// When reading breaks off midway, err is set and the names read so far are still returned.
std::vector<std::string> Names(const fs::path& folder, int& err) {
    std::vector<std::string> names;
    err = 0;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(folder.c_str()), &::closedir);
    if (!d) {
        err = errno;
        return names;
    }
    // readdir returns null both at the end and on an error; errno tells them apart, so it has to
    // be zero before each call.
    errno = 0;
    while (const dirent* e = ::readdir(d.get())) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
        errno = 0;
    }
    if (errno != 0) err = errno;
    std::sort(names.begin(), names.end());
    return names;
}

// Keeps references to both callbacks, which must outlive it. The folders entered so far and the
// links put off are shared by the whole walk, so one Walker serves one walk.
class Walker {
public:
    Walker(std::string rootReal, const WalkOptions& o, const WalkVisit& visit, const WalkRefused& refused)
        : root_(std::move(rootReal)), options_(o), visit_(visit), refused_(refused) {}

    // A bare prefix is not enough: with root /a/b, the path /a/bc has 'c' at index 4 and is
    // outside, while /a/b/c has '/' there and is inside. A root of "/" already ends in the
    // separator.
    bool Inside(const std::string& real) const {
        return real == root_ || (real.size() > root_.size() && real.compare(0, root_.size(), root_) == 0 &&
                                 (root_.back() == '/' || real[root_.size()] == '/'));
    }

    void Refuse(const std::string& rel, WalkRefusal why, int err = 0) {
        if (refused_) refused_({rel, why, err});
    }

    // One entry of the real folder dirReal, named rel below the root.
    std::optional<WalkEntry> Resolve(const fs::path& dirReal, const fs::path& named, const std::string& rel,
                                     const std::string& name, WalkProblem& why) const {
        const fs::path full = dirReal / name;
        struct stat st {};
        // lstat goes first so that a missing entry is reported as Unreadable, while a link whose
        // target is missing gets past here and fails in RealPath.
        if (::lstat(full.c_str(), &st) != 0) {
            why = {rel, WalkRefusal::Unreadable, errno};
            return std::nullopt;
        }
        WalkEntry e{rel, name, named, full, KindOf(st.st_mode), false, st.st_dev, st.st_ino};
        // With followLinks off, a link is returned as a plain entry of kind Link and its target is
        // not looked at.
        if (!S_ISLNK(st.st_mode) || !options_.followLinks) return e;
        const auto real = RealPath(full);
        if (!real) {
            const int err = errno;
            // ENOENT here means a link whose target does not exist; it counts as leaving the root,
            // not as unreadable.
            if (err == ELOOP) why = {rel, WalkRefusal::Loop, err};
            else if (err == ENOENT) why = {rel, WalkRefusal::LeavesRoot, err};
            else why = {rel, WalkRefusal::Unreadable, err};
            return std::nullopt;
        }
        if (!Inside(*real)) {
            why = {rel, WalkRefusal::LeavesRoot, 0};
            return std::nullopt;
        }
        // From here on st describes the target. Its device and inode go into the entry because
        // Descend recognises a folder by them, not by the link's own inode.
        if (::stat(real->c_str(), &st) != 0) {
            why = {rel, WalkRefusal::Unreadable, errno};
            return std::nullopt;
        }
        e.real = *real;
        e.kind = KindOf(st.st_mode);
        e.viaLink = true;
        e.dev = st.st_dev;
        e.ino = st.st_ino;
        return e;
    }

    // Walks the content of a folder already entered; false when stopped.
    bool Walk(const fs::path& dirReal, const fs::path& named, const std::string& relDir) {
        int err = 0;
        const std::vector<std::string> names = Names(dirReal, err);
        // An unreadable folder is reported, and whatever names were read before the error are
        // still walked.
        if (err != 0) Refuse(relDir, WalkRefusal::Unreadable, err);
        for (const std::string& name : names) {
            const std::string rel = Join(relDir, name);
            WalkProblem why;
            const auto e = Resolve(dirReal, named / name, rel, name, why);
            if (!e) {
                Refuse(why.rel, why.why, why.err);
                continue;
            }
            if (e->kind == WalkKind::Folder && options_.recurse) {
                // Links to folders come after the folders themselves, so that what a link
                // repeats is left out under the link's name, never under its own.
                if (e->viaLink) {
                    pending_.push_back(*e);
                    continue;
                }
                // Real folders are walked depth first, at once; with recurse off they go to the
                // visitor like a file.
                if (!Descend(*e)) return false;
                continue;
            }
            if (!visit_(*e)) return false;
        }
        return true;
    }

    // Every folder once: a second way into one (a link back up, a link to a folder walked
    // already, a mount of a folder inside itself) would repeat it or never end.
    bool Descend(const WalkEntry& e) {
        // Insertion doubles as the test. A repeated folder is refused but returns true, since
        // false would end the whole walk and lose its siblings.
        if (!entered_.insert({e.dev, e.ino}).second) {
            Refuse(e.rel, WalkRefusal::Loop);
            return true;
        }
        // The folder itself is visited before its content.
        if (!visit_(e)) return false;
        return Walk(e.real, e.path, e.rel);
    }

    bool WalkAll(const fs::path& dirReal, const fs::path& named, const std::string& relDir) {
        if (!Walk(dirReal, named, relDir)) return false;
        while (!pending_.empty()) {
            // Copied before the erase, because Descend may append further links to pending_. The
            // loop therefore runs until links found behind links are used up too.
            const WalkEntry e = pending_.front();
            pending_.erase(pending_.begin());
            if (!Descend(e)) return false;
        }
        return true;
    }

    void Enter(dev_t dev, ino_t ino) { entered_.insert({dev, ino}); }

private:
    std::string root_;
    WalkOptions options_;
    const WalkVisit& visit_;
    const WalkRefused& refused_;
    std::set<FolderId> entered_;
    std::vector<WalkEntry> pending_;
};

}  // namespace

// Turns a name below root into an entry, or returns nothing and fills why if given. An empty rel
// means the root itself. Links on the way are followed, but the final real path has to lie inside
// the real root.
std::optional<WalkEntry> ResolveInside(const fs::path& root, std::string_view rel, WalkProblem* why) {
    WalkProblem local;
    WalkProblem& w = why ? *why : local;
    const std::string relName(rel);
    const auto rootReal = RealPath(root);
    if (!rootReal) {
        w = {relName, WalkRefusal::Unreadable, errno};
        return std::nullopt;
    }
    const fs::path named = relName.empty() ? root : root / relName;
    struct stat st {};
    if (::lstat(named.c_str(), &st) != 0) {
        w = {relName, WalkRefusal::Unreadable, errno};
        return std::nullopt;
    }
    const auto real = RealPath(named);
    if (!real) {
        const int err = errno;
        w = {relName, err == ELOOP ? WalkRefusal::Loop : err == ENOENT ? WalkRefusal::LeavesRoot : WalkRefusal::Unreadable,
             err};
        return std::nullopt;
    }
    // Walker stores references to its callbacks, so these empty ones are static. The Walker serves
    // just for its Inside test.
    static const WalkVisit none;
    static const WalkRefused noReport;
    const Walker walker(*rootReal, {}, none, noReport);
    if (!walker.Inside(*real)) {
        w = {relName, WalkRefusal::LeavesRoot, 0};
        return std::nullopt;
    }
    if (::stat(real->c_str(), &st) != 0) {
        w = {relName, WalkRefusal::Unreadable, errno};
        return std::nullopt;
    }
    // For rel a/b below /r the textual path is /r/a/b. A real path of /r/c/b differs from it, so
    // viaLink is set even when the link is a folder on the way and not the last name.
    const fs::path lexical = (fs::path(*rootReal) / relName).lexically_normal();
    return WalkEntry{relName, named.filename().string(), named, *real, KindOf(st.st_mode),
                     fs::path(*real) != lexical, st.st_dev, st.st_ino};
}

// Returns false only when the visitor stopped the walk. A start that is missing, outside the root
// or no folder is reported to refused and returns true. The start folder itself is not passed to
// the visitor, just what it holds.
bool WalkFolder(const fs::path& root, std::string_view start, const WalkOptions& options, const WalkVisit& visit,
                const WalkRefused& refused) {
    ScopedBlockingCall blocking("folder walk");
    WalkProblem why;
    const auto top = ResolveInside(root, start, &why);
    if (!top) {
        if (refused) refused(why);
        return true;
    }
    if (top->kind != WalkKind::Folder) {
        if (refused) refused({std::string(start), WalkRefusal::Unreadable, ENOTDIR});
        return true;
    }
    const std::string rootReal = RealPath(root).value_or(root.string());
    Walker walker(rootReal, options, visit, refused);
    // The start and the folders above it up to the root are on the way: a link back to one of
    // them is a loop.
    for (fs::path up = top->real;; up = up.parent_path()) {
        struct stat st {};
        if (::stat(up.c_str(), &st) == 0) walker.Enter(st.st_dev, st.st_ino);
        // For root /r and start a/b this enters /r/a/b, /r/a and /r, then stops. The other two
        // conditions end the climb at the top of the file system or once it is outside the root.
        if (up.string() == rootReal || !up.has_relative_path() || !walker.Inside(up.string())) break;
    }
    return walker.WalkAll(top->real, top->path, std::string(start));
}

std::vector<std::string> ListFolder(const fs::path& folder, WalkKind kind, const WalkRefused& refused) {
    std::vector<std::string> names;
    // The visitor never stops the walk, so the result says nothing and is dropped; a folder that
    // cannot be read gives an empty list and a call to refused.
    WalkFolder(
        folder, "", {},
        [&](const WalkEntry& e) {
            if (e.kind == kind) names.push_back(e.name);
            return true;
        },
        refused);
    return names;
}

namespace {

// Empties folder but leaves it in place for the caller to remove. Failures are reported and the
// work goes on, so one file that stays also makes the rmdir of the folders above it fail and be
// reported.
void RemoveBelow(const fs::path& folder, const std::string& rel, std::set<FolderId>& onTheWay,
                 const WalkRefused& refused) {
    int err = 0;
    // The names are collected before anything is deleted, so removal does not disturb the reading
    // of the folder.
    for (const std::string& name : Names(folder, err)) {
        const fs::path p = folder / name;
        const std::string r = Join(rel, name);
        struct stat st {};
        // An entry that lstat cannot find or read is passed over without a report.
        if (::lstat(p.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            // Holds just the folders between the top and here, since each is erased after its
            // content is done. Meeting one again means a folder mounted inside itself, and
            // descending would not end.
            if (!onTheWay.insert({st.st_dev, st.st_ino}).second) {
                if (refused) refused({r, WalkRefusal::Loop, 0});
                continue;
            }
            RemoveBelow(p, r, onTheWay, refused);
            onTheWay.erase({st.st_dev, st.st_ino});
            if (::rmdir(p.c_str()) != 0 && refused) refused({r, WalkRefusal::Unreadable, errno});
        } else if (::unlink(p.c_str()) != 0 && refused) {
            refused({r, WalkRefusal::Unreadable, errno});
        }
    }
    if (err != 0 && refused) refused({rel, WalkRefusal::Unreadable, err});
}

}  // namespace

void RemoveTree(const fs::path& folder, const WalkRefused& refused) {
    ScopedBlockingCall blocking("folder removal");
    struct stat st {};
    // A folder that is already gone counts as removed, with no report.
    if (folder.empty() || ::lstat(folder.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {  // a link goes as itself, never what it points to
        if (::unlink(folder.c_str()) != 0 && refused) refused({"", WalkRefusal::Unreadable, errno});
        return;
    }
    std::set<FolderId> onTheWay{{st.st_dev, st.st_ino}};
    RemoveBelow(folder, "", onTheWay, refused);
    if (::rmdir(folder.c_str()) != 0 && refused) refused({"", WalkRefusal::Unreadable, errno});
}

std::string WalkProblemText(const WalkProblem& p) {
    switch (p.why) {
        case WalkRefusal::LeavesRoot:
            return p.rel + ": a link leading out of the folder";
        case WalkRefusal::Loop:
            return p.rel + ": a link into a loop or to a folder taken already";
        case WalkRefusal::Unreadable:
            return p.rel + ": " + std::strerror(p.err);
        case WalkRefusal::NotPlainFile:
            return p.rel + ": not a regular file";
    }
    // Reached for a value outside the named refusals.
    return p.rel;
}

}  // namespace tavrix::platform
