/*
 * Does the disk work behind the file actions: it maps stored paths to native ones, copies, moves,
 * reads, writes, trashes and deletes. The mapping functions yield the native path that the other
 * functions take. Failures travel inside as errno and leave as Windows error numbers through a
 * single table, with 0 for success; only the trash adds -1, on which the delete goes on without
 * undo. Copies go into a newly created file that is synced and closed before it counts, and both
 * the copy and the move across file systems build on that step.
 */
#include "txElementsFileOps.h"

#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileGate.h"
#include "tavrix/platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>

#include <fmt/format.h>

#include "ProjectFiles.h"
#include "RunningLog.h"
#include "TxparseVars.h"
#include "tavrix/platform/PathMap.h"
#include "txElementProject.h"
#include "txElementKit.h"
#include "txElementService.h"
#include "txElementStart.h"
#include "txElementsFile.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::service {

int32_t WinErrorOf(int err) {
    switch (err) {
    case 0: return 0;
    case ENOENT: return WinFileNotFound;
    case ENOTDIR: return WinPathNotFound;
    case EACCES:
    case EPERM: return WinAccessDenied;
    case EEXIST: return WinAlreadyExists;
    case ENOTEMPTY: return WinDirNotEmpty;
    case ENOSPC: return WinDiskFull;
    // Whatever has no row of its own, ELOOP and EIO for instance, shows as 31.
    default: return WinGeneric;
    }
}

namespace fileops {

namespace {

// Sole owner of a descriptor, closed on every way out of a scope; -1 means none. Copying is barred
// because two owners would close the same number twice.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset() { close(); }
    // 0 or the errno of the close (a delayed write error shows here).
    int close() {
        const int rc = fd_ >= 0 ? ::close(fd_) : 0;
        // Forgotten even when the close fails, so the destructor cannot close a number that may
        // since belong to another file.
        fd_ = -1;
        return rc == 0 ? 0 : errno;
    }

private:
    int fd_;
};

// write may take only part of the data: of 65536 bytes it might accept 40000, and the loop then
// offers the other 25536. Returns 0 or an errno.
int WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress without an error would loop forever, so it is reported as a full disk.
        if (w == 0) return ENOSPC;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return 0;
}

// Copies the open source into a new file at path (O_EXCL): 0 or an errno; a failed copy
// leaves no file behind.
int CopyInto(int in, const struct stat& st, const std::string& path) {
    platform::ScopedBlockingCall blocking("file copy");
    Fd out(runtime::OpenProjectFile(path, O_WRONLY | O_CREAT | O_EXCL, st.st_mode & 07777));
    // Returns before the cleanup below: with EEXIST the file at path belongs to someone else and
    // must not be unlinked.
    if (out.get() < 0) return errno;
    char buf[1 << 16];
    int err = 0;
    for (;;) {
        const ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (r == 0) break;
        if ((err = WriteAll(out.get(), buf, static_cast<size_t>(r))) != 0) break;
    }
    if (err == 0) {
        // Set after the last write, which would otherwise move the modification time again.
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out.get(), times);
    }
    // The copy counts as made once the disk holds it.
    if (err == 0 && ::fsync(out.get()) != 0) err = errno;
    // Closed by hand because the destructor would drop a late write error.
    if (err == 0) err = out.close();
    if (err == 0) return 0;
    // Does nothing if the close above already ran. Only a file created by this call gets this far,
    // so the unlink hits no other.
    out.reset();
    ::unlink(path.c_str());
    return err;
}

// "/x/a.txt" gives "/x", "/a.txt" gives "/", and a bare "a.txt" gives ".".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    std::string p = path;
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    const size_t slash = p.find_last_of('/');
    return slash == std::string::npos ? p : p.substr(slash + 1);
}

// The freedesktop trash of the running user: $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::string TrashFolder() {
    // A relative XDG_DATA_HOME is passed over in favour of HOME. With neither usable the result is
    // empty, which MoveToTrash answers with -1.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/')
        return std::string(xdg) + "/Trash";
    if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/Trash";
    return {};
}

// "%"-escapes of a trash-info path (RFC 2396 unreserved characters and "/" stay).
std::string EscapePath(const std::string& path) {
    std::string out;
    for (unsigned char c : path) {
        // The loop works on bytes, so a space becomes "%20" and each byte of a longer UTF-8
        // character gets its own escape.
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~')
            out.push_back(static_cast<char>(c));
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace

bool MapStoredPath(const std::string& stored, std::string& native, int32_t* why) {
    bool refused = false;
    if (kit::tElementService* service = kit::Service()) {
        const platform::Status st = kit::MapPathBy(*service, stored, native);
        refused = st.code() == platform::kSecretsRefused;
        // A failed mapping must leave no path behind, since the emptiness of native decides the
        // result.
        if (!st.ok()) native.clear();
    } else {
        native = runtime::NativeFilePath(stored);  // "" only for a path to the secrets store
        refused = native.empty();
    }
    // Written on success too, so why means something only when the function returns false.
    if (why) *why = refused ? WinAccessDenied : WinPathNotFound;
    return !native.empty();
}

// Adds a check for paths that are about to be moved: one that maps well is still refused when the
// move would take the secrets store along.
bool MapMovedPath(const std::string& stored, std::string& native, int32_t* why) {
    if (!MapStoredPath(stored, native, why)) return false;
    // The earlier mapping's answer serves only if it covered this question; otherwise the platform
    // is asked now.
    const kit::tMappedPath* answer = kit::MappedFirst(stored);
    const bool moves = answer && answer->MovedAsked ? answer->MovesSecrets : platform::movesSecretsStore(native);
    if (!moves) return true;
    runtime::RunningLog(fmt::format("path: \"{}\" holds the service's secrets store", stored));
    native.clear();
    if (why) *why = WinAccessDenied;
    return false;
}

int32_t CopyFile(const std::string& source, const std::string& target) {
    Fd in(runtime::OpenProjectFile(source, O_RDONLY));
    if (in.get() < 0) return WinErrorOf(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return WinErrorOf(errno);
    if (S_ISDIR(st.st_mode)) return WinAccessDenied;
    struct stat tst {};
    if (::stat(target.c_str(), &tst) == 0) {
        // Same device and inode is the same file, also when reached through a link or another
        // spelling of the path.
        if (tst.st_dev == st.st_dev && tst.st_ino == st.st_ino) return WinSharingViolation;
        if (S_ISDIR(tst.st_mode)) return WinAccessDenied;
    }
    // A new file beside the target, then one rename: the old target stays whole until the
    // copy is complete.
    const std::string temp = FolderOf(target) + "/.~tavrix-copy-" + std::to_string(::getpid()) + "-" +
                             std::to_string(reinterpret_cast<uintptr_t>(&in)) + "-" + NameOf(target);
    if (const int err = CopyInto(in.get(), st, temp); err != 0) return WinErrorOf(err);
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        // Saved first, because unlink may overwrite errno.
        const int err = errno;
        ::unlink(temp.c_str());
        return WinErrorOf(err);
    }
    return 0;
}

int32_t RenameFile(const std::string& source, const std::string& target) {
    // Across file systems the move is a copy; on the same one a slow or remote disk still waits.
    platform::ScopedBlockingCall blocking("file move");
    // RENAME_NOREPLACE makes an existing target fail with 183 instead of being overwritten.
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EXDEV) return WinErrorOf(err);
    Fd in(runtime::OpenProjectFile(source, O_RDONLY));
    if (in.get() < 0) return WinErrorOf(errno);
    struct stat st {};
    if (::fstat(in.get(), &st) != 0) return WinErrorOf(errno);
    if (!S_ISREG(st.st_mode)) return WinAccessDenied;  // folders are not moved across file systems
    // CopyInto creates its file exclusively, so an existing target is refused on this route as
    // well.
    if (const int e = CopyInto(in.get(), st, target); e != 0) return WinErrorOf(e);
    // The source goes only after the copy is on disk. If it cannot be removed the copy is taken
    // back, so the file does not end up in both places.
    if (::unlink(source.c_str()) != 0) {
        const int e = errno;
        ::unlink(target.c_str());
        return WinErrorOf(e);
    }
    return 0;
}

// opened lets the caller tell a file that could not be opened from one that failed while being
// read.
int32_t ReadWhole(const std::string& path, std::string& bytes, bool& opened) {
    bytes.clear();
    Fd in(runtime::OpenProjectFile(path, O_RDONLY));
    opened = in.get() >= 0;
    if (!opened) return WinErrorOf(errno);
    struct stat st {};
    // Linux opens a folder for reading without complaint, so it is turned away here and reported
    // as not opened.
    if (::fstat(in.get(), &st) == 0 && S_ISDIR(st.st_mode)) {
        opened = false;
        return WinAccessDenied;
    }
    int err = 0;
    if (!runtime::ReadOpenedProjectFile(in.get(), path, bytes, err)) return WinErrorOf(err);
    return 0;
}

int32_t WriteWhole(const std::string& path, const std::string& bytes, bool& opened) {
    platform::ReplacingFile out;
    opened = out.open(path, 0666);
    if (!opened) return WinErrorOf(out.error());
    // commit runs only after a complete write; out.error() covers a failure of either.
    return out.write(bytes) && out.commit() ? 0 : WinErrorOf(out.error());
}

// Answers 0 when moved, -1 when no trash can be used, and a Windows number when the move itself
// was refused. The caller deletes for good only on -1.
int32_t MoveToTrash(const std::string& path) {
    struct stat st {};
    // lstat looks at a link itself, so a dangling link can be trashed too.
    if (::lstat(path.c_str(), &st) != 0) return WinErrorOf(errno);
    const std::string trash = TrashFolder();
    if (trash.empty()) return -1;
    std::error_code ec;
    std::filesystem::create_directories(trash + "/files", ec);
    // Errors are not checked here; a missing folder shows when the info file cannot be created.
    std::filesystem::create_directories(trash + "/info", ec);
    ::chmod(trash.c_str(), 0700);
    const std::string name = NameOf(path);
    std::string absolute = std::filesystem::absolute(path, ec).lexically_normal().string();
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
    char when[32] = {};
    const std::time_t now = std::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%S", &local);
    const std::string info = "[Trash Info]\nPath=" + EscapePath(absolute) + "\nDeletionDate=" + when + "\n";
    for (int n = 1; n < 10000; ++n) {
        // Names already taken get a number: "a.txt", then "a.txt.2", "a.txt.3" and so on up to
        // 9999.
        const std::string entry = n == 1 ? name : name + "." + std::to_string(n);
        const std::string infoPath = trash + "/info/" + entry + ".trashinfo";
        // The info file claims the name; the move follows.
        Fd f(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (f.get() < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        if (WriteAll(f.get(), info.data(), info.size()) != 0 || f.close() != 0) {
            ::unlink(infoPath.c_str());
            return -1;
        }
        const std::string target = trash + "/files/" + entry;
        if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return 0;
        const int err = errno;
        ::unlink(infoPath.c_str());
        // The files folder can hold a name that has no info file; the claim is dropped and the
        // next number tried.
        if (err == EEXIST) continue;
        // A trash on another file system counts as not reachable. Other errors go to the caller,
        // so a refused move does not turn into a permanent delete.
        return err == EXDEV ? -1 : WinErrorOf(err);
    }
    return -1;
}

}  // namespace fileops

int32_t ShellDeletePath(const std::string& nativePath, bool AllowUndo, bool Recursive) {
    // With a trailing slash, lstat would follow a link to a folder instead of seeing the link.
    std::string path = nativePath;
    while (path.size() > 1 && path.back() == '/') path.pop_back();
#ifdef TAVRIX_TEST_HOOKS
    platform::waitAtTheDiskGate(path);
#endif
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return WinErrorOf(errno);
    if (AllowUndo) {
        const int32_t moved = fileops::MoveToTrash(path);
        if (moved >= 0) return moved;
        runtime::RunningLog("file delete: no trash reachable for \"" + path + "\", deleted without undo");
    }
    if (!S_ISDIR(st.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : WinErrorOf(errno);
    // A folder that still has content stays and gives 145.
    if (!Recursive) return ::rmdir(path.c_str()) == 0 ? 0 : WinErrorOf(errno);
    // Links inside go as links; a folder met twice (a mount of a folder inside itself) once.
    int first = 0;
    platform::RemoveTree(path, [&first](const platform::WalkProblem& p) {
        // The first problem alone decides the result. One without an errno is stored as ELOOP, so
        // that 0 keeps meaning success.
        if (first == 0) first = p.err != 0 ? p.err : ELOOP;
    });
    return first != 0 ? WinErrorOf(first) : 0;
}

}  // namespace tavrix::service
