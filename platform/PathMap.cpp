/*
 * Maps stored paths, with drive letters or either kind of slash, to native ones, and keeps callers
 * away from the secrets store. PathMapper::toNative builds the path, matches existing names
 * without regard to case, and asks reachesSecretsStore before handing it out. That check compares
 * the configured names first and then the identity of the store's folder. The folder can be pinned
 * by holdSecretsStoreFolder; the descriptor and name are shared under one mutex, and while nothing
 * is pinned the configured folder is opened anew for each check. openUnlessSecrets and
 * movesSecretsStore cover opening and renaming.
 */
#include "tavrix/platform/PathMap.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <algorithm>
#include <cerrno>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/CodePage.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::platform {

namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// Plain ASCII arithmetic, independent of the locale: 'c' is 99 and becomes 67, 'C'.
char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Lower case of the letters a Windows-1252 name can hold.
char32_t foldChar(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals lie 32 below their small letters, so 0xC9 becomes 0xE9. 0xD7 is the
    // multiplication sign in the middle of that range and has no lower case.
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    switch (c) {
        case 0x160: return 0x161;  // Š
        case 0x152: return 0x153;  // Œ
        case 0x17D: return 0x17E;  // Ž
        case 0x178: return 0xFF;   // Ÿ
        default: return c;
    }
}

// Folded code points of a UTF-8 name; malformed bytes stand for themselves.
std::u32string folded(std::string_view s) {
    std::u32string out;
    size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        char32_t c = b;
        // Any byte that does not begin a complete sequence of two or three is taken alone,
        // four-byte sequences included. Both names in a comparison go through the same steps, so
        // they still compare alike.
        size_t len = 1;
        if (b >= 0xC0 && b < 0xE0 && i + 1 < s.size()) {
            // For the bytes C3 89: (3 << 6) | 9 is 0xC9, which then folds to 0xE9.
            c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            len = 2;
        } else if (b >= 0xE0 && b < 0xF0 && i + 2 < s.size()) {
            c = ((b & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            len = 3;
        }
        out += foldChar(c);
        i += len;
    }
    return out;
}

// Uses lstat, so a link whose target is missing still counts as an existing name.
bool exists(const std::string& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0;
}

// The entry of dir that equals name ignoring case; empty when there is none.
std::string findIgnoringCase(const std::string& dir, const std::string& name) {
#ifdef TAVRIX_TEST_HOOKS
    waitAtTheFolderReadGate(dir + "/" + name);
#endif
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
    if (!d) return {};
    std::u32string want = folded(name);
    std::string best;
    while (dirent* e = readdir(d.get())) {
        std::string_view entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // Several entries may match, and readdir has no fixed order. The smallest by bytes wins,
        // so for "foo" an entry FOO is taken before Foo on every run.
        if (folded(entry) == want && (best.empty() || entry < best)) best = entry;
    }
    return best;
}

std::string join(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// Where a path leads: "." and ".." resolved and symbolic links followed as the kernel would,
// also a last link whose target does not exist yet; parts that do not exist are kept.
std::string resolved(std::string_view path) {
    // Parts still to be handled. A link's target is put in front of them and so passes through the
    // same steps, with further links and ".." in it handled too.
    std::deque<std::string> todo;
    auto push = [&todo](std::string_view p, bool front) {
        std::vector<std::string> parts;
        size_t pos = 0;
        while (pos <= p.size()) {
            size_t end = p.find('/', pos);
            if (end == std::string_view::npos) end = p.size();
            if (end > pos) parts.emplace_back(p.substr(pos, end - pos));
            pos = end + 1;
        }
        if (front) todo.insert(todo.begin(), parts.begin(), parts.end());
        else todo.insert(todo.end(), parts.begin(), parts.end());
    };
    // A relative path starts from the current folder, or from the root when that cannot be read.
    if (path.empty() || path[0] != '/') {
        char cwd[4096];
        push(::getcwd(cwd, sizeof cwd) ? cwd : "/", false);
    }
    push(path, false);
    std::string out;
    int hops = 0;
    while (!todo.empty()) {
        std::string part = std::move(todo.front());
        todo.pop_front();
        if (part == ".") continue;
        if (part == "..") {
            // out is either empty, meaning the root, or starts with a slash and has none at its
            // end. So /a/b shrinks to /a, /a to empty, and ".." at the root stays there.
            out.resize(out.rfind('/') == std::string::npos ? 0 : out.rfind('/'));
            continue;
        }
        std::string next = out + "/" + part;
        struct stat st {};
        // After 40 links the remaining parts are kept as ordinary names, which is what ends a
        // circle of links.
        if (hops < 40 && ::lstat(next.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t n = ::readlink(next.c_str(), target.data(), target.size());
            if (n > 0) {
                ++hops;
                target.resize(static_cast<size_t>(n));
                // An absolute target starts over at the root; a relative one continues from out,
                // the folder holding the link. With /a/l pointing to ../b, the path /a/l/x leaves
                // out at /a, queues "..", b, x and ends as /b/x.
                if (target[0] == '/') out.clear();
                push(target, true);
                continue;
            }
        }
        out = std::move(next);
    }
    return out.empty() ? "/" : out;
}

// The character after the prefix has to be a slash, so /st/x is not within /s.
bool within(const std::string& p, const std::string& folder) {
    if (folder == "/") return true;
    return p == folder || (p.size() > folder.size() && p.compare(0, folder.size(), folder) == 0 &&
                           p[folder.size()] == '/');
}

// stat follows links, so a path to a link matches the file it leads to.
bool sameFile(const std::string& a, const struct stat& st) {
    struct stat other {};
    return ::stat(a.c_str(), &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
}

// A folder that holds nothing but the store's files (by default the machine store shares it).
bool ownFolder(const std::string& folder, const std::string& name) {
    if (folder == "/") return false;
    std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(folder.c_str()), closedir);
    if (!d) return false;
    while (dirent* e = readdir(d.get())) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        // A single foreign entry makes the folder shared. Then only the store's own files are
        // protected, not everything beside them.
        if (entry != name && entry != name + "-wal" && entry != name + "-shm" && entry != name + "-journal")
            return false;
    }
    return true;
}

}  // namespace

namespace {

// The store's folder as the service opened it at its start: found by identity wherever a
// rename moves it, so no path that was renamed around it leads past the checks.
struct HeldFolder {
    // Guards fd and name, which have to change together.
    std::mutex mu;
    // -1 while no folder is held.
    int fd = -1;
    std::string name;  // the store file's name inside
};
HeldFolder& held() {
    static HeldFolder h;
    return h;
}

// Sole owner of a descriptor, closed at the end of its scope; a negative value means none. Copying
// is off because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes the old descriptor first, so fd must not be the one already owned.
    void reset(int fd) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// Inode numbers are unique just within one device, so both have to match.
bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// The store's folder (held, else the configured one) and the store file's name.
int storeFolder(std::string& name) {
    {
        std::lock_guard lock(held().mu);
        if (held().fd >= 0) {
            name = held().name;
            // A duplicate, so the caller can close it while the held one stays open.
            return ::fcntl(held().fd, F_DUPFD_CLOEXEC, 0);
        }
    }
    const std::string configured = storePaths().secrets;
    if (configured.empty()) return -1;
    const std::string store = resolved(configured);
    const size_t cut = store.rfind('/');
    name = store.substr(cut + 1);
    // O_PATH is enough to identify the folder and to look things up from it, but not to read its
    // entries. A store directly below the root has cut 0 and an empty parent text, hence the "/".
    return ::open(cut == 0 ? "/" : store.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

std::vector<std::string> storeNames(const std::string& name) {
    return {name, name + "-wal", name + "-shm", name + "-journal"};
}

// Whether st is one of the store's files in folder.
bool isStoreFile(int folder, const std::string& name, const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return false;
    for (const std::string& n : storeNames(name)) {
        struct stat f {};
        // Compares by inode, so a hard link under another name is found too. Side files that do
        // not exist at the moment simply do not match.
        if (::fstatat(folder, n.c_str(), &f, 0) == 0 && sameEntry(f, st)) return true;
    }
    return false;
}

bool ownFolderAt(int folder, const std::string& name) {
    // Opened again through "." because a descriptor from O_PATH cannot be read as a folder.
    const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    std::unique_ptr<DIR, int (*)(DIR*)> d(::fdopendir(fd), closedir);
    // On success the stream owns fd and closedir closes it; on failure fd still belongs to this
    // function.
    if (!d) {
        ::close(fd);
        return false;
    }
    const std::vector<std::string> names = storeNames(name);
    while (dirent* e = readdir(d.get())) {
        const std::string entry = e->d_name;
        if (entry == "." || entry == "..") continue;
        if (std::find(names.begin(), names.end(), entry) == names.end()) return false;
    }
    return true;
}

// Gives /a for /a/b, "/" for /a and "." for a bare name. "/" and "." are their own parents, so a
// loop that climbs has to stop at them.
std::string parentOf(const std::string& p) {
    const size_t cut = p.rfind('/');
    if (cut == std::string::npos) return ".";
    return cut == 0 ? "/" : p.substr(0, cut);
}

// The folder where the store lies now, judged by identity: a path to one of its four files
// (whatever the folders were renamed to), a hard link of one, or (when the folder is the
// store's own) the folder and everything in it.
bool reachesHeldStore(const std::string& target) {
    std::string name;
    Fd folder(storeFolder(name));
    if (folder.get() < 0) return false;
    struct stat fst {};
    if (::fstat(folder.get(), &fst) != 0) return false;
    const std::string parent = parentOf(target);
    const std::string base = target.substr(target.rfind('/') + 1);
    struct stat pst {};
    const std::vector<std::string> names = storeNames(name);
    // Compares folder identity plus name, so it also catches a store file that does not exist yet,
    // such as a journal about to be created.
    if (::stat(parent.c_str(), &pst) == 0 && sameEntry(pst, fst) &&
        std::find(names.begin(), names.end(), base) != names.end())
        return true;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && isStoreFile(folder.get(), name, st)) return true;
    bool inside = false;
    // Climbs from the target itself to the top, looking for the store's folder by identity; parts
    // that do not exist are passed over.
    for (std::string p = target;; p = parentOf(p)) {
        struct stat a {};
        if (::stat(p.c_str(), &a) == 0 && sameEntry(a, fst)) {
            inside = true;
            break;
        }
        if (p == "/" || p == ".") break;
    }
    // Being inside counts only when the folder holds nothing but the store's files; otherwise its
    // other content stays reachable.
    return inside && ownFolderAt(folder.get(), name);
}

}  // namespace

// Answers whether a path leads to the store, in two rounds: by the configured place, then by the
// folder as storeFolder finds it. The second still works after folders were renamed and the
// configured path no longer leads there.
bool reachesSecretsStore(std::string_view native) {
    const ScopedAllowBlocking allowed(kPathMapping);
    const StorePaths stores = storePaths();
    if (native.empty()) return false;
    const std::string target = resolved(native);
    if (!stores.secrets.empty()) {
        const std::string store = resolved(stores.secrets);
        const size_t cut = store.rfind('/');
        const std::string folder = cut == 0 ? "/" : store.substr(0, cut);
        // Compared as text first, since the files need not exist for their names to be refused.
        const std::string files[] = {store, store + "-wal", store + "-shm", store + "-journal"};
        for (const std::string& file : files)
            if (target == file) return true;
        struct stat st {};
        if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            for (const std::string& file : files)
                if (sameFile(file, st)) return true;
        }
        if (within(target, folder) && ownFolder(folder, store.substr(cut + 1))) return true;
    }
    return reachesHeldStore(target);
}

// Call it while the configured path still leads to the store; later checks then use this folder. A
// new call replaces the folder held before, even when it fails, and checks then go back to the
// configured path. Returns false when nothing is configured or the folder cannot be opened.
bool holdSecretsStoreFolder() {
    const std::string configured = storePaths().secrets;
    int fd = -1;
    std::string name;
    if (!configured.empty()) {
        const std::string store = resolved(configured);
        const size_t cut = store.rfind('/');
        name = store.substr(cut + 1);
        fd = ::open(cut == 0 ? "/" : store.substr(0, cut).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    // Taken after the path is resolved and opened, so other threads do not wait for the disk.
    // storeFolder duplicates the descriptor under the same lock and so cannot meet one just
    // closed.
    std::lock_guard lock(held().mu);
    if (held().fd >= 0) ::close(held().fd);
    held().fd = fd;
    held().name = name;
    return fd >= 0;
}

// From here on storeFolder opens the configured folder again for each check.
void releaseSecretsStoreFolder() {
    std::lock_guard lock(held().mu);
    if (held().fd >= 0) ::close(held().fd);
    held().fd = -1;
    held().name.clear();
}

// Tells whether renaming or deleting this path would take the store along: as one of its files, as
// its folder, or as any folder above it.
bool movesSecretsStore(std::string_view native) {
    const ScopedAllowBlocking allowed(kPathMapping);
    if (native.empty()) return false;
    std::string path(native);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::string base = path.substr(path.rfind('/') + 1);
    // The last component itself is what a rename or delete takes: a link is not followed.
    const std::string target = base == "." || base == ".." || path.find('/') == std::string::npos
                                   ? resolved(path)
                                   : resolved(parentOf(path)) + (parentOf(path) == "/" ? "" : "/") + base;
    struct stat st {};
    // Nothing there means nothing to move.
    if (::lstat(target.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) return reachesSecretsStore(target);
    std::string name;
    Fd cur(storeFolder(name));
    if (cur.get() < 0) return false;
    // Climbs by ".." from the store's folder, not from the path. With the store in /v/s and a
    // rename of /v, the first round compares s, the second finds /v and returns true. The bound
    // keeps the climb finite.
    for (int depth = 0; depth < 256; ++depth) {
        struct stat a {};
        if (::fstat(cur.get(), &a) != 0) return false;
        if (sameEntry(a, st)) return true;
        const int up = ::openat(cur.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (up < 0) return false;
        struct stat u {};
        // At the root ".." leads back to the same folder, which ends the climb.
        if (::fstat(up, &u) != 0 || sameEntry(u, a)) {
            ::close(up);
            return false;  // the root
        }
        cur.reset(up);
    }
    return false;
}

// Judges an open file by identity, so the path it was opened by plays no part. A bad descriptor
// gives false.
bool isSecretsStoreFile(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    std::string name;
    Fd folder(storeFolder(name));
    if (folder.get() >= 0 && isStoreFile(folder.get(), name, st)) return true;
    // The configured place too, should the held folder be another.
    const std::string configured = storePaths().secrets;
    if (configured.empty()) return false;
    for (const std::string& file : storeNames(resolved(configured)))
        if (sameFile(file, st)) return true;
    return false;
}

// Opens first and checks the descriptor, so the file judged is the very one returned, even if the
// path is renamed in between. Returns -1 with errno set, as open does.
int openUnlessSecrets(const std::string& path, int flags, unsigned mode) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
    if (fd < 0) return -1;
    if (isSecretsStoreFile(fd)) {
        ::close(fd);
        // Set after the close, which may itself change errno.
        errno = kSecretsRefused;
        return -1;
    }
    return fd;
}

bool pathNameEqual(std::string_view a, std::string_view b) { return folded(a) == folded(b); }

PathMapper::PathMapper(std::string baseDir) : base_(std::move(baseDir)) {}

// The letter is stored in upper case, so c and C share one entry and a later call replaces the
// earlier root.
void PathMapper::setDriveRoot(char letter, std::string nativeRoot) {
    drives_[upperAscii(letter)] = std::move(nativeRoot);
}

void PathMapper::loadDriveRoots(Registry& reg) {
    for (const auto& v : reg.values(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives")) {
        // Accepts "C" and "C:" as names; other values are skipped without an error.
        bool letter = !v.name.empty() && std::isalpha(static_cast<unsigned char>(v.name[0])) &&
                      (v.name.size() == 1 || (v.name.size() == 2 && v.name[1] == ':'));
        if (letter && v.type == RegType::Sz && !v.data.empty()) setDriveRoot(v.name[0], toUtf8(v.data));
    }
}

// Builds the native path in steps: choose a root, reduce the parts as text, match each part to the
// disk, then check the result against the secrets store.
Status PathMapper::toNative(std::string_view stored, std::string& native) const {
    const ScopedAllowBlocking allowed(kPathMapping);
    std::string path = toUtf8(stored);
    if (path.find('\0') != std::string::npos) {
        return Status::Error(EINVAL, "path: a stored path must not contain a NUL character");
    }
    if (path.size() >= 2 && isSep(path[0]) && isSep(path[1])) {
        return Status::Error(EINVAL, fmt::format("path: network path \"{}\" is not supported", path));
    }
    std::string root;
    std::string_view rest = path;
    bool absolute = true;
    // The drive test comes before the relative case. "C:foo" counts as absolute: the prefix is
    // dropped and foo is taken from the drive's root.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        auto it = drives_.find(upperAscii(path[0]));
        if (it == drives_.end()) {
            return Status::Error(ENOENT, fmt::format("path: no native folder is configured for drive "
                                                     "{}: (\"{}\")", upperAscii(path[0]), path));
        }
        root = it->second;
        rest.remove_prefix(2);
    } else if (!path.empty() && isSep(path[0])) {
        root = "/";
    } else {
        root = base_;
        absolute = false;
    }

    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t end = pos;
        while (end < rest.size() && !isSep(rest[end])) ++end;
        std::string part(rest.substr(pos, end - pos));
        pos = end + 1;
        if (part.empty() || part == ".") continue;
        // An absolute path stops at its root, so C:\..\b is b in the drive's folder. A relative
        // one may not climb above its base: a\..\..\b empties the list and is refused at the
        // second "..".
        if (part == "..") {
            if (!parts.empty()) {
                parts.pop_back();
            } else if (!absolute) {
                return Status::Error(EACCES, fmt::format("path: \"{}\" leaves the base folder", path));
            }
            continue;
        }
        parts.push_back(std::move(part));
    }

    std::string out = root;
    // Once one part is missing nothing below it can exist, so no further folders are read.
    bool searching = true;
    for (const auto& part : parts) {
        std::string next = join(out, part);
        // The exact name is tried first and the folder is read only when that fails. With base /d
        // holding dir, "Dir\NEW.TXT" finds dir, then no match for NEW.TXT, and gives
        // /d/dir/NEW.TXT.
        if (searching && !exists(next)) {
            std::string found = findIgnoringCase(out.empty() ? "." : out, part);
            if (found.empty()) {
                searching = false;  // the rest does not exist yet: keep it as given
            } else {
                next = join(out, found);
            }
        }
        out = std::move(next);
    }
    // Happens with an empty base folder and no parts left.
    if (out.empty()) out = ".";
    // Checked last, on the names as matched to the disk, since matching can change which file is
    // meant.
    if (reachesSecretsStore(out)) {
        native.clear();
        return Status::Error(kSecretsRefused,
                             fmt::format("path: \"{}\" leads to the service's secrets store", path));
    }
    native = out;
    return Status::Ok();
}

}  // namespace tavrix::platform
