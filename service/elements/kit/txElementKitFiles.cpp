// How an element reports a refused file: the reason found from the errno and the file itself,
// in the operator's language.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>

#include "NamedFiles.h"
#include "RunningLog.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "tavrix/platform/FileGate.h"
#include "txElementKit.h"
#include "zelo32.h"

namespace tavrix::service::kit {

namespace {

// A folder that takes a new file: it exists, may be written and has room.
int FolderRefusal(const std::string& native) {
    const std::string parent = std::filesystem::path(native).parent_path().string();
    const char* dir = parent.empty() ? "." : parent.c_str();
    struct stat st {};
    if (::stat(dir, &st) != 0) return errno;
    if (!S_ISDIR(st.st_mode)) return ENOTDIR;
    if (::faccessat(AT_FDCWD, dir, W_OK | X_OK, AT_EACCESS) != 0) return errno;
    struct statvfs fs {};
    if (::statvfs(dir, &fs) == 0 && fs.f_bavail == 0) return ENOSPC;
    return 0;
}

const char* SpecialKind(const std::string& native) {
    const platform::ScopedAllowBlocking allowed(platform::kFileRefusalReason);
#ifdef TAVRIX_TEST_HOOKS
    platform::waitAtTheStatusGate(native);
#endif
    struct stat st {};
    if (native.empty() || ::stat(native.c_str(), &st) != 0) return nullptr;
    if (S_ISFIFO(st.st_mode)) return "ist eine benannte Pipe, keine Datei";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "ist ein Ger\xE4t, keine Datei";
    if (S_ISSOCK(st.st_mode)) return "ist ein Socket, keine Datei";
    if (S_ISDIR(st.st_mode)) return "ist ein Ordner, keine Datei";
    return nullptr;
}

}  // namespace

namespace {

// Files whose start a worker read within kReadFresh, with the time of the read. The many calls
// of a busy number play the same few announcements: each read puts their start in the page cache
// for the plays that follow. Bounded: past kReadKept entries a file is read again each time.
constexpr std::chrono::milliseconds kReadFresh{1000};
constexpr size_t kReadKept = 1024;

struct tRecentReads {
    std::mutex Lock;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> At;
};

tRecentReads& RecentReads() {
    static auto* reads = new tRecentReads;  // never destroyed: a worker may read at the exit
    return *reads;
}

// A read that failed takes the file out: its next play reads it on the worker again.
void NoteRead(const std::string& file, bool read) {
    const auto at = std::chrono::steady_clock::now();
    tRecentReads& r = RecentReads();
    std::lock_guard lock(r.Lock);
    if (!read) {
        r.At.erase(file);
        return;
    }
    if (r.At.size() >= kReadKept) std::erase_if(r.At, [at](const auto& e) { return at - e.second >= kReadFresh; });
    if (r.At.size() < kReadKept || r.At.contains(file)) r.At[file] = at;
}

}  // namespace

void ReadAhead(const std::vector<std::string>& files) {
    // The header's chunks and the first window of blocks the library sends.
    constexpr size_t kAhead = 64 * 1024;
    std::vector<char> buffer(kAhead);
    for (const std::string& file : files) {
        const int fd = platform::openRegular(file, O_RDONLY);
        const ssize_t got = fd < 0 ? -1 : ::read(fd, buffer.data(), buffer.size());
        if (fd >= 0) ::close(fd);
        NoteRead(file, got > 0);
    }
}

bool ReadMomentsAgo(const std::vector<std::string>& files) {
    const auto now = std::chrono::steady_clock::now();
    tRecentReads& r = RecentReads();
    std::lock_guard lock(r.Lock);
    return std::all_of(files.begin(), files.end(), [&](const std::string& file) {
        const auto at = r.At.find(file);
        return at != r.At.end() && now - at->second < kReadFresh;
    });
}

int FileRefusal(const std::string& native, tFileUse use, uint64_t limit) {
    if (native.empty()) return ENOENT;
    const platform::ScopedAllowBlocking allowed(platform::kFileRefusalReason);
#ifdef TAVRIX_TEST_HOOKS
    platform::waitAtTheStatusGate(native);
#endif
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
        const int err = errno;
        return err == ENOENT && use == tFileUse::Write ? FolderRefusal(native) : err;
    }
    if (S_ISDIR(st.st_mode)) return EISDIR;
    if (!S_ISREG(st.st_mode)) return platform::kNotRegularFile;
    // As the opener is judged: by the effective account and its capabilities.
    if (::faccessat(AT_FDCWD, native.c_str(), use == tFileUse::Read ? R_OK : W_OK, AT_EACCESS) != 0) return errno;
    if (use == tFileUse::Read && static_cast<uint64_t>(st.st_size) > limit) return platform::kFileTooLarge;
    // A writer may put a new file in the old one's place, which takes the folder too.
    return use == tFileUse::Write ? FolderRefusal(native) : 0;
}

std::string FileReason(int err, const std::string& native, tFileUse use) {
    if (err == platform::kNotRegularFile || err == EISDIR) {
        if (const char* kind = SpecialKind(native)) return kind;
        return err == EISDIR ? "ist ein Ordner, keine Datei" : "ist keine gew\xF6hnliche Datei";
    }
    switch (err) {
    case platform::kFileTooLarge: return "ist gr\xF6\xDF" "er als f\xFCr diese Datei erlaubt";
    case ENOENT: return use == tFileUse::Read ? "ist nicht vorhanden" : "Ordner ist nicht vorhanden";
    case EACCES:
    case EPERM: return "keine Berechtigung";
    case ENOTDIR: return "ein Teil des Pfades ist kein Ordner";
    case ELOOP: return "Verweise bilden eine Schleife";
    case ENAMETOOLONG: return "Name ist zu lang";
    case ENOSPC:
    case EDQUOT: return "Datentr\xE4ger ist voll";
    case EROFS: return "Datentr\xE4ger ist schreibgesch\xFCtzt";
    case EEXIST: return "ist schon vorhanden";
    case EBUSY:
    case ETXTBSY: return "ist in Gebrauch";
    case EMFILE:
    case ENFILE: return "zu viele offene Dateien";
    case EIO: return "Ein-/Ausgabefehler";
    case ENOEXEC: return "ist kein ausf\xFChrbares Programm";
    default: return runtime::GermanSystemError(err);
    }
}

namespace {
// The one form of a refusal: the element's text, the file as the project names it, and why.
std::string RefusalText(const std::string& text, const std::string& name, const std::string& reason) {
    return text + name + ": " + reason;
}
}  // namespace

std::string RefusedFile(const std::string& text, const std::string& name, int err, const std::string& native,
                        tFileUse use) {
    return RefusalText(text, name, FileReason(err, native, use));
}

std::string RefusedFile(const std::string& name, int err, tFileUse use) {
    return RefusedFile(use == tFileUse::Read ? "Datei kann nicht gelesen werden: " : "Datei kann nicht geschrieben werden: ",
                       name, err, name, use);
}

tFoundRefusal FindRefusal(int err, const std::string& native, tFileUse use) {
    return {err, FileReason(err, native, use)};
}

tFoundRefusal FindRefusal(const std::string& native, tFileUse use, uint64_t limit) {
    const int err = FileRefusal(native, use, limit);
    return err == 0 ? tFoundRefusal{} : FindRefusal(err, native, use);
}

bool FailFile(tElement& e, std::string_view errName, const std::string& text, const std::string& name,
              const tFoundRefusal& found) {
    const std::string reason = RefusalText(text, name, found.Reason);
    // The running log keeps what the operator may not have seen at the time.
    runtime::RunningLog("line " + std::to_string(e.Line->LineIndex + 1) + ": " + e.Name + ": " + reason);
    return Fail(e, errName, reason);
}

bool FailFile(tElement& e, std::string_view errName, const std::string& text, const std::string& name, int err,
              const std::string& native, tFileUse use) {
    return FailFile(e, errName, text, name, FindRefusal(err, native, use));
}

bool FailFile(tElement& e, std::string_view errName, int text, const std::string& name, int err,
              const std::string& native, tFileUse use) {
    return FailFile(e, errName, e.Line->Text(text), name, err, native, use);
}

int LibraryFileRefusal(int32_t result, const std::string& native, tFileUse use, uint64_t limit) {
    return result == ZELO32_ERR_FILE_OPEN ? FileRefusal(native, use, limit) : 0;
}

bool FailLibraryFile(tElement& e, std::string_view errName, int32_t result, int text, const std::string& name,
                     const std::string& native, tFileUse use, const std::string& otherwise, uint64_t limit) {
    if (const int err = LibraryFileRefusal(result, native, use, limit))
        return FailFile(e, errName, text, name, err, native, use);
    return Fail(e, errName, otherwise);
}

bool FailLibraryFile(tElement& e, std::string_view errName, int32_t result, const std::string& text,
                     const std::string& name, const std::string& native, tFileUse use,
                     const std::string& otherwise, uint64_t limit) {
    if (const int err = LibraryFileRefusal(result, native, use, limit))
        return FailFile(e, errName, text, name, err, native, use);
    return Fail(e, errName, otherwise);
}

}  // namespace tavrix::service::kit
