/*
 * Packs files into zip archives and unpacks them again through libzip, holding both directions to
 * a base folder. The writer only queues members when they are added; their data is read when
 * write() closes the archive, through a source that checks that each file is still the one looked
 * at. The reader vets each stored name, opens the target folder step by step and renames a
 * finished temporary file into place. Left-out and refused items go to the event callbacks and the
 * run continues, while a returned ArchiveError reports a failed operation. Both classes need a
 * successful open() first, and write() uses up the open archive.
 */
#include "tavrix/platform/Archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include "tavrix/platform/FileGate.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>

namespace tavrix::platform {
namespace fs = std::filesystem;

namespace {

ArchiveError FromCode(int code, int systemCode = 0) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    const bool system = zip_error_system_type(&e) == ZIP_ET_SYS;
    // The errno is put in before the text is made, so the message names the system's reason too.
    // Codes that are not of the system type, such as ZIP_ER_NOZIP, ignore it and report 0.
    if (systemCode != 0 && system) e.sys_err = systemCode;
    ArchiveError out{code, zip_error_strerror(&e), system ? e.sys_err : 0};
    zip_error_fini(&e);
    return out;
}

ArchiveError FromZipError(zip_error_t* e) {
    ArchiveError out{zip_error_code_zip(e), zip_error_strerror(e),
                     zip_error_system_type(e) == ZIP_ET_SYS ? zip_error_code_system(e) : 0};
    // A failure must not carry the code that means no error, or the caller would take it for
    // success.
    if (out.code == 0) out.code = ZIP_ER_INTERNAL;
    return out;
}

std::string Slashes(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool IsDriveName(std::string_view component) {
    // Both "C:" and "C:name" count, whatever the first character is.
    return component.size() >= 2 && component[1] == ':';
}

// "*.*" means every file, with or without an extension.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
    // To fnmatch, "*.*" demands a dot, so a name like README would be missed without this case.
    // Other patterns ignore case: "*.WAV" matches "a.wav".
    if (pattern == "*.*" || pattern == "*") return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

std::string archiveErrorGerman(int code) {
    switch (code) {
        case ZIP_ER_OK: return "Kein Fehler";
        case ZIP_ER_MULTIDISK: return "Mehrteilige Zip-Archive werden nicht unterstützt";
        case ZIP_ER_RENAME: return "Die temporäre Datei kann nicht umbenannt werden";
        case ZIP_ER_CLOSE: return "Das Zip-Archiv kann nicht geschlossen werden";
        case ZIP_ER_SEEK:
        case ZIP_ER_TELL: return "Fehler beim Positionieren in der Datei";
        case ZIP_ER_READ: return "Lesefehler";
        case ZIP_ER_WRITE: return "Schreibfehler";
        case ZIP_ER_CRC: return "Die Prüfsumme stimmt nicht";
        case ZIP_ER_ZIPCLOSED: return "Das Zip-Archiv ist schon geschlossen";
        case ZIP_ER_NOENT: return "Die Datei ist nicht vorhanden";
        case ZIP_ER_EXISTS: return "Die Datei ist schon vorhanden";
        case ZIP_ER_OPEN: return "Die Datei kann nicht geöffnet werden";
        case ZIP_ER_TMPOPEN: return "Die temporäre Datei kann nicht angelegt werden";
        case ZIP_ER_ZLIB: return "Fehler beim Komprimieren";
        case ZIP_ER_MEMORY: return "Zu wenig Arbeitsspeicher";
        case ZIP_ER_COMPNOTSUPP: return "Das Kompressionsverfahren wird nicht unterstützt";
        case ZIP_ER_EOF: return "Die Datei endet zu früh";
        case ZIP_ER_INVAL: return "Ungültige Angabe";
        case ZIP_ER_NOZIP: return "Das ist kein Zip-Archiv";
        case ZIP_ER_INCONS:
        case ZIP_ER_COMPRESSED_DATA: return "Das Zip-Archiv ist beschädigt";
        case ZIP_ER_REMOVE: return "Die Datei kann nicht gelöscht werden";
        case ZIP_ER_RDONLY: return "Das Zip-Archiv kann nur gelesen werden";
        case ZIP_ER_CANCELLED: return "Abgebrochen";
        // Codes without a case of their own, such as the ZIP_ER_CHANGED set by CheckedSource, get
        // this general text.
        default: return "Fehler im Zip-Archiv";
    }
}

// Rebuilds the stored name component by component and returns a relative path, or nullopt if the
// name may not be used. "a\.\b//c.wav" becomes "a/b/c.wav", while "a/../b" is refused even though
// it would stay inside.
std::optional<std::string> SafeMemberName(std::string_view stored) {
    const std::string name = Slashes(stored);
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string out;
    size_t pos = 0;
    bool first = true;
    // With a trailing slash, pos reaches name.size() and the last round sees an empty part, which
    // is skipped. For "a/" the parts are "a" and "".
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos) end = name.size();
        const std::string_view part(name.data() + pos, end - pos);
        if (first && IsDriveName(part)) return std::nullopt;
        first = false;
        if (part == "..") return std::nullopt;
        if (!part.empty() && part != ".") {
            if (!out.empty()) out += '/';
            out += part;
        }
        pos = end + 1;
    }
    // Names made only of dots and slashes, such as "./", leave nothing to write to.
    if (out.empty()) return std::nullopt;
    // The final slash is kept because extractOne recognises a folder member by it.
    if (name.back() == '/') out += '/';
    return out;
}

// ---------------------------------------------------------------- writer

struct ArchiveWriter::Zip {
    zip_t* za = nullptr;
    std::string path;
    ~Zip() {
        if (za) zip_discard(za);
    }
};

// libzip takes plain function pointers plus a state pointer, so these static functions lead back
// to the writer. A nonzero result from Cancel makes zip_close stop.
struct ArchiveWriter::Callbacks {
    static void Progress(zip_t*, double fraction, void* self) {
        static_cast<ArchiveWriter*>(self)->progress(fraction);
    }
    static int Cancel(zip_t*, void* self) { return static_cast<ArchiveWriter*>(self)->cancelled_ ? 1 : 0; }
};

ArchiveWriter::ArchiveWriter() = default;
// The destructor is defined here, where Zip is a complete type, as the unique_ptr needs in order
// to delete it.
ArchiveWriter::~ArchiveWriter() = default;

ArchiveError ArchiveWriter::open(const fs::path& archive, bool truncate) {
    // An archive that was still open is discarded with its queued members, and a cancel from an
    // earlier run is forgotten.
    zip_.reset();
    members_.clear();
    cancelled_ = false;
    int code = 0;
    // Without truncate, the members of an existing archive stay, and adding one of their names
    // again fails with ZIP_ER_EXISTS.
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | (truncate ? ZIP_TRUNCATE : 0), &code);
    if (!za) return FromCode(code, errno);
    zip_ = std::make_unique<Zip>();
    zip_->za = za;
    zip_->path = archive.string();
    return {};
}

namespace {

// A file source that opens at write time what was looked at when it was added, or nothing: a
// file swapped meanwhile (for a link, another file, a pipe) fails the write.
struct CheckedFile {
    std::string path;
    // Device and inode together identify the file that the walk looked at, whatever its path leads
    // to later.
    dev_t dev = 0;
    ino_t ino = 0;
    int fd = -1;
    zip_error_t error{};
};

// libzip drives this with one command per call. A failing command returns -1 after storing its
// reason in f->error, which libzip then fetches with ZIP_SOURCE_ERROR.
zip_int64_t CheckedSource(void* user, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    auto* f = static_cast<CheckedFile*>(user);
    switch (cmd) {
        case ZIP_SOURCE_OPEN: {
            f->fd = openRegular(f->path, O_RDONLY);
            if (f->fd < 0) {
                zip_error_set(&f->error, ZIP_ER_OPEN, errno);
                return -1;
            }
            struct stat st {};
            // The check is made on the open descriptor, not the path, so the file compared is the
            // very file that READ will deliver.
            if (::fstat(f->fd, &st) != 0 || st.st_dev != f->dev || st.st_ino != f->ino) {
                ::close(f->fd);
                f->fd = -1;
                zip_error_set(&f->error, ZIP_ER_CHANGED, 0);
                return -1;
            }
            return 0;
        }
        case ZIP_SOURCE_READ: {
            for (;;) {
                const ssize_t n = ::read(f->fd, data, len);
                // A result of 0 tells libzip that the data has ended. Only an interrupted read is
                // repeated.
                if (n >= 0) return n;
                if (errno == EINTR) continue;
                zip_error_set(&f->error, ZIP_ER_READ, errno);
                return -1;
            }
        }
        case ZIP_SOURCE_CLOSE:
            if (f->fd >= 0) ::close(f->fd);
            f->fd = -1;
            return 0;
        case ZIP_SOURCE_STAT: {
            auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, len, &f->error);
            if (!st) return -1;
            // Only the modification time is filled in. No size is promised, so the member is as
            // long as the reads turn out to be, and a failed stat merely leaves the time out.
            zip_stat_init(st);
            struct stat fst {};
            if (::stat(f->path.c_str(), &fst) == 0) {
                st->mtime = fst.st_mtime;
                st->valid |= ZIP_STAT_MTIME;
            }
            return sizeof(*st);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&f->error, data, len);
        // This is the last command, and the only place that frees the CheckedFile once libzip has
        // accepted the source.
        case ZIP_SOURCE_FREE:
            if (f->fd >= 0) ::close(f->fd);
            zip_error_fini(&f->error);
            delete f;
            return 0;
        case ZIP_SOURCE_SUPPORTS:
            // The list ends with -1. Seeking is not offered, so the source is read from front to
            // back.
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&f->error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
    }
}

// The top folder of a member ("" for a name without folder) and the rest of its name.
std::pair<std::string, std::string> SplitTop(const std::string& member) {
    // "a/b/c.wav" gives {"a", "b/c.wav"}, and "c.wav" gives {"", "c.wav"}.
    const size_t slash = member.find('/');
    if (slash == std::string::npos) return {std::string(), member};
    return {member.substr(0, slash), member.substr(slash + 1)};
}

// Puts back together what SplitTop took apart. An empty part adds no slash, so "a" and "" give
// "a".
std::string Prefixed(const std::string& top, const std::string& rel) {
    if (top.empty()) return rel;
    return rel.empty() ? top : top + "/" + rel;
}

}  // namespace

void ArchiveWriter::leaveOut(const WalkProblem& problem) {
    if (events_.leftOut) events_.leftOut(problem);
}

bool ArchiveWriter::addChecked(const std::string& member, const WalkEntry& entry) {
    // Ownership passes to libzip once zip_source_function_create succeeds. Until then this method
    // must free the object itself.
    auto* checked = new CheckedFile{entry.real.string(), entry.dev, entry.ino};
    zip_error_init(&checked->error);
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_function_create(&CheckedSource, checked, &err);
    if (!src) {
        zip_error_fini(&checked->error);
        delete checked;
        if (events_.itemFailure) events_.itemFailure(member, FromZipError(&err));
        zip_error_fini(&err);
        return false;
    }
    zip_error_fini(&err);
    const zip_int64_t index = zip_file_add(zip_->za, member.c_str(), src, ZIP_FL_ENC_UTF_8);
    if (index >= 0) {
        // Only members added since open() are listed, in the order added; progress() picks the
        // names it reports from here.
        members_.push_back(member);
        // The member keeps its file's permissions (a recording readable by the group only),
        // not the archiver's default for everyone.
        struct stat st {};
        // The upper 16 bits hold the Unix mode: 0640 with S_IFREG is 0x81A0, stored as 0x81A00000.
        // If this fails, the member stays with default permissions and the error is cleared, so
        // that it is not taken for a later one.
        if (::stat(entry.real.c_str(), &st) == 0 &&
            zip_file_set_external_attributes(zip_->za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | (st.st_mode & 0777)) << 16) != 0)
            zip_error_clear(zip_->za);
        return true;
    }
    // zip_file_add takes over the source only on success. Freeing it here also runs
    // ZIP_SOURCE_FREE, which deletes checked.
    zip_source_free(src);
    zip_error_t* e = zip_get_error(zip_->za);
    // A name that is already in the archive is passed over without an event, so overlapping masks
    // may name the same file twice.
    if (zip_error_code_zip(e) != ZIP_ER_EXISTS && events_.itemFailure) events_.itemFailure(member, FromZipError(e));
    zip_error_clear(zip_->za);
    return false;
}

// Resolves the name in two steps, first the top folder against base_ and then the rest against
// that folder. For "p1/a.wav" the second step starts in base_/p1, so the file is held to its own
// project folder and not merely to the base.
bool ArchiveWriter::addFile(std::string_view relativeName) {
    if (!zip_) return false;
    std::string member = Slashes(relativeName);
    while (!member.empty() && member.front() == '/') member.erase(0, 1);
    const auto [top, rest] = SplitTop(member);
    WalkProblem why;
    std::optional<WalkEntry> entry;
    if (!top.empty() && !ResolveInside(base_, top, &why)) {
        why.rel = top;  // the project folder itself leads elsewhere
    } else {
        entry = ResolveInside(top.empty() ? base_ : base_ / top, rest, &why);
        why.rel = member;
    }
    if (!entry) {
        // A file that cannot be read is reported as a failure with its errno. The other refusals
        // count as deliberately left out.
        if (why.why == WalkRefusal::Unreadable) {
            if (events_.itemFailure) events_.itemFailure(member, FromCode(ZIP_ER_OPEN, why.err));
        } else {
            leaveOut(why);
        }
        return false;
    }
    // A mask passes over folders silently, but a folder named directly is reported.
    if (entry->kind != WalkKind::File) {
        leaveOut({member, WalkRefusal::NotPlainFile, 0});
        return false;
    }
    return addChecked(member, *entry);
}

int ArchiveWriter::addMask(std::string_view mask) {
    if (!zip_) return 0;
    std::string m = Slashes(mask);
    while (!m.empty() && m.front() == '/') m.erase(0, 1);
    const size_t slash = m.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
    // Named variables, not a structured binding: the lambdas below use them, which clang 14
    // does not allow of a binding.
    const std::pair<std::string, std::string> split = SplitTop(folder);
    const std::string& top = split.first;
    const std::string& start = split.second;
    // The top folder itself must lie inside the base: a project folder that is a link to
    // somewhere else is left out whole.
    WalkProblem why;
    if (!top.empty() && !ResolveInside(base_, top, &why)) {
        // A top folder that is missing or cannot be read adds nothing and raises no event.
        if (why.why != WalkRefusal::Unreadable) leaveOut({top, why.why, why.err});
        return 0;
    }
    const fs::path root = top.empty() ? base_ : base_ / top;
    int added = 0;
    WalkFolder(
        root, start, {.recurse = recurse_, .followLinks = true},
        [&](const WalkEntry& e) {
            // The pattern is tested against the entry's name, not its relative path. Folders get
            // no member of their own, so an empty one leaves no trace in the archive.
            if (e.kind == WalkKind::Folder || !MatchesPattern(pattern, e.name)) return true;
            const std::string member = Prefixed(top, e.rel);
            if (e.kind != WalkKind::File) {
                leaveOut({member, WalkRefusal::NotPlainFile, 0});
            } else if (addChecked(member, e)) {
                ++added;
            }
            return true;
        },
        [&](const WalkProblem& p) {
            // A mask's folder that is missing is no fault: the project simply has none.
            if (p.why == WalkRefusal::Unreadable && p.rel == start && p.err == ENOENT) return;
            leaveOut({Prefixed(top, p.rel), p.why, p.err});
        });
    return added;
}

// libzip reports one fraction for the whole archive, so the current member is estimated by giving
// each an equal share. With 4 members and 0.6, scaled is 2.4: item 2 at 40 percent.
void ArchiveWriter::progress(double fraction) {
    const size_t n = members_.size();
    if (n > 0 && events_.itemProgress) {
        const double scaled = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(n);
        // At fraction 1.0 the scaled value equals n, one past the last index, hence the limit of n
        // - 1. The n > 0 test above keeps that from wrapping round.
        const size_t item = std::min(n - 1, static_cast<size_t>(scaled));
        const int percent = static_cast<int>(std::lround(std::min(1.0, scaled - static_cast<double>(item)) * 100));
        events_.itemProgress(members_[item], fraction >= 1.0 ? 100 : percent);
    }
    // A false answer only sets the flag. The archive stops when libzip next asks
    // Callbacks::Cancel.
    if (events_.archiveProgress && !events_.archiveProgress(static_cast<int>(std::lround(fraction * 100))))
        cancelled_ = true;
}

ArchiveError ArchiveWriter::write() {
    if (!zip_) return FromCode(ZIP_ER_INVAL);
    // The value 0.001 limits the progress calls to steps of a tenth of a percent.
    zip_register_progress_callback_with_state(zip_->za, 0.001, &Callbacks::Progress, nullptr, this);
    zip_register_cancel_callback_with_state(zip_->za, &Callbacks::Cancel, nullptr, this);
    // The queued files are opened, read and compressed inside this call, so a file that was added
    // successfully can still fail here.
    if (zip_close(zip_->za) == 0) {
        // A successful zip_close has freed the handle. Without this, ~Zip would discard it a
        // second time.
        zip_->za = nullptr;
        // Not wider than what it holds may be read: the group's recordings stay the group's.
        struct stat st {};
        // The mask comes to 0137, the bits beyond 0640. A mode of 0644 is cut to 0640, while 0600
        // has none of them and is left as it is, not widened.
        if (::stat(zip_->path.c_str(), &st) == 0 && (st.st_mode & 0777 & ~0640) != 0)
            ::chmod(zip_->path.c_str(), st.st_mode & 0640);
        zip_.reset();
        return {};
    }
    // A cancel is reported as such whatever libzip has stored. The error has to be read before the
    // reset, because it belongs to the handle.
    ArchiveError err = cancelled_ ? FromCode(ZIP_ER_CANCELLED) : FromZipError(zip_get_error(zip_->za));
    zip_.reset();  // discards what was not written; an existing archive stays as it was
    return err;
}

// ---------------------------------------------------------------- reader

struct ArchiveReader::Zip {
    zip_t* za = nullptr;
    ~Zip() {
        if (za) zip_discard(za);
    }
};

ArchiveReader::ArchiveReader() = default;
ArchiveReader::~ArchiveReader() = default;

ArchiveError ArchiveReader::open(const fs::path& archive) {
    zip_.reset();
    // Through the gate: an archive named by a user may be a pipe or a device, which libzip's
    // own open would wait on or read without end.
    const int fd = openRegular(archive.string(), O_RDONLY);
    if (fd < 0) return FromCode(errno == ENOENT ? ZIP_ER_NOENT : ZIP_ER_OPEN, errno);
    int code = 0;
    // On success libzip owns the descriptor and closes it with the archive. On failure it is still
    // ours to close.
    zip_t* za = zip_fdopen(fd, 0, &code);
    if (!za) {
        ::close(fd);
        return FromCode(code);
    }
    zip_ = std::make_unique<Zip>();
    zip_->za = za;
    return {};
}

std::vector<std::string> ArchiveReader::names() const {
    std::vector<std::string> out;
    if (!zip_) return out;
    const zip_int64_t n = zip_get_num_entries(zip_->za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_->za, static_cast<zip_uint64_t>(i), 0);
        // An unreadable name becomes an empty string and is not skipped, so positions in the list
        // stay equal to the archive's indexes.
        out.emplace_back(name ? name : "");
    }
    return out;
}

namespace {

bool IsLinkMember(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    // The upper half of the attributes is a Unix mode only if the member was stored under that
    // system. A link that is not recognised here is still written as an ordinary file, since
    // extraction creates no links.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

namespace {

using Kind = ArchiveRefusal::Kind;

ArchiveRefusal Refusal(Kind kind, int err, std::string detail) { return {kind, err, std::move(detail)}; }

// What a failed call on path means for the member: a name too long, or a write that failed.
ArchiveRefusal FromErrno(int err, const fs::path& path) {
    if (err == ENAMETOOLONG) return Refusal(Kind::NameTooLong, err, path.string());
    return Refusal(Kind::WriteFailed, err, path.string() + ": " + std::strerror(err));
}

}  // namespace

bool NameFits(const fs::path& base, const fs::path& rel) {
    // The lengths are in bytes, so an umlaut in UTF-8 counts twice. PATH_MAX includes the closing
    // null byte, hence the strict comparison below.
    for (const auto& part : rel)
        if (part.native().size() > NAME_MAX) return false;
    return (base / rel).native().size() < PATH_MAX;
}

// Creates the missing folders of rel one by one and returns nullopt when all are there. An empty
// rel needs nothing, and folders made before a refusal stay. rel must already be free of "..", as
// SafeMemberName ensures for members.
std::optional<ArchiveRefusal> MakeFoldersBelow(const fs::path& base, const fs::path& rel) {
    if (!NameFits(base, rel)) return Refusal(Kind::NameTooLong, ENAMETOOLONG, (base / rel).string());
    fs::path at = base;
    for (const auto& part : rel) {
        at /= part;
        struct stat st {};
        // lstat looks at the entry itself, so a link is refused even if it leads to a folder.
        if (lstat(at.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return Refusal(Kind::Link, 0, at.string());
            if (!S_ISDIR(st.st_mode)) return Refusal(Kind::NotPlainFile, 0, at.string());
            continue;
        }
        if (errno != ENOENT) return FromErrno(errno, at);
        // EEXIST means that the entry appeared after the lstat. What it is gets checked when
        // OpenFolderBelow opens it as a directory.
        if (mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return FromErrno(errno, at);
    }
    return std::nullopt;
}

namespace {

// A short name, so a member whose own name is near NAME_MAX still has a temporary one.
std::string TempName() {
    // The process id keeps programs apart and the atomic counter keeps the calls within one
    // program apart.
    static std::atomic<unsigned> counter{0};
    return ".~tavrix-" + std::to_string(getpid()) + "-" + std::to_string(counter.fetch_add(1));
}

// The member's folder, opened one component at a time without following a link: a folder
// swapped for a link after it was looked at cannot lead the write elsewhere. -1 with errno.
int OpenFolderBelow(const fs::path& base, const fs::path& rel) {
    // The base is opened as given, even through a link; O_NOFOLLOW applies only to the parts below
    // it. An empty rel returns the base's own descriptor, and the caller must close what it gets.
    int fd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const auto& part : rel) {
        if (fd < 0) return -1;
        const int next = ::openat(fd, part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // Closing the parent may change errno, so the result of openat is saved and put back for
        // the caller.
        const int e = errno;
        ::close(fd);
        errno = e;
        fd = next;
    }
    return fd;
}

ArchiveRefusal FolderRefusal(int err, const fs::path& folder) {
    if (err == ELOOP) return Refusal(Kind::Link, 0, folder.string());
    if (err == ENOTDIR) return Refusal(Kind::NotPlainFile, 0, folder.string());
    return FromErrno(err, folder);
}

}  // namespace

ArchiveError ArchiveReader::extractAll(const fs::path& base) {
    if (!zip_) return FromCode(ZIP_ER_INVAL);
    const zip_int64_t n = zip_get_num_entries(zip_->za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        // A cancel in the middle of a member comes back from extractOne without an error, so the
        // loop ends only because the callback is asked again here. A cancelled run returns no
        // error either.
        if (events_.cancelled && events_.cancelled()) break;
        const char* raw = zip_get_name(zip_->za, static_cast<zip_uint64_t>(i), 0);
        const std::string stored = raw ? raw : "";
        if (ArchiveError err = extractOne(i, stored, base)) return err;
    }
    return {};
}

// Extracts one member, going from checks on the name to checks on the disk and only then to
// writing. A refusal is reported and returned as no error, so extractAll goes on to the next
// member; a failure to read the archive is returned and ends the run.
ArchiveError ArchiveReader::extractOne(long long index, const std::string& stored, const fs::path& base) {
    auto refuse = [&](const ArchiveRefusal& why) {
        if (events_.refused) events_.refused(stored, why);
        return ArchiveError{};
    };
    const auto idx = static_cast<zip_uint64_t>(index);
    const std::optional<std::string> name = SafeMemberName(stored);
    if (!name) return refuse(Refusal(Kind::LeavesFolder, 0, stored));
    if (IsLinkMember(zip_->za, idx)) return refuse(Refusal(Kind::Link, 0, stored));
    const bool isFolder = name->back() == '/';
    // The slash is cut off first: for "a/b/", rel is "a/b" and both folders are made, while "a/b"
    // makes only "a".
    const fs::path rel = isFolder ? fs::path(name->substr(0, name->size() - 1)) : fs::path(*name);
    if (!NameFits(base, rel)) return refuse(Refusal(Kind::NameTooLong, ENAMETOOLONG, stored));
    if (auto why = MakeFoldersBelow(base, isFolder ? rel : rel.parent_path())) return refuse(*why);
    if (isFolder) return {};

    const fs::path target = base / rel;
    const std::string leaf = rel.filename().string();
    // Closes the folder on every way out. The file operations below work relative to this
    // descriptor, so replacing the folder's path meanwhile does not redirect them.
    struct Folder {
        int fd;
        ~Folder() {
            if (fd >= 0) ::close(fd);
        }
    } dir{OpenFolderBelow(base, rel.parent_path())};
    if (dir.fd < 0) return refuse(FolderRefusal(errno, target.parent_path()));
    // What lies at the target now, looked at again after the question (which may take long).
    auto targetRefusal = [&]() -> std::optional<ArchiveRefusal> {
        struct stat st {};
        // Nothing at the target, or a regular file that may be replaced, is acceptable.
        // AT_SYMLINK_NOFOLLOW makes a link show up as a link.
        if (::fstatat(dir.fd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISLNK(st.st_mode)) return Refusal(Kind::Link, 0, target.string());
            if (!S_ISREG(st.st_mode)) return Refusal(Kind::NotPlainFile, 0, target.string());
        } else if (errno != ENOENT) {
            return FromErrno(errno, target);
        }
        return std::nullopt;
    };
    if (auto why = targetRefusal()) return refuse(*why);
    // The question is asked for new targets as well as existing ones. Skip counts neither as an
    // error nor as a refusal.
    if (events_.confirm && events_.confirm(stored, target) == Decision::Skip) return {};
    if (auto why = targetRefusal()) return refuse(*why);

    zip_stat_t zs;
    zip_stat_init(&zs);
    // An unknown size becomes 0, which turns off the progress steps in between and with them the
    // division by total.
    const zip_uint64_t total = zip_stat_index(zip_->za, idx, 0, &zs) == 0 && (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
    zip_file_t* zf = zip_fopen_index(zip_->za, idx, 0);
    if (!zf) return FromZipError(zip_get_error(zip_->za));

    const std::string temp = TempName();
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system. O_EXCL fails on a name that exists already and does not overwrite it.
    const int fd = ::openat(dir.fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const int e = errno;
        zip_fclose(zf);
        return refuse(FromErrno(e, target));
    }
    ArchiveError err;
    bool stopped = false;
    int writeErr = 0;
    zip_uint64_t done = 0;
    char buffer[64 * 1024];
    if (events_.itemProgress) events_.itemProgress(stored, 0);
    for (;;) {
        const zip_int64_t got = zip_fread(zf, buffer, sizeof buffer);
        if (got < 0) {
            err = FromZipError(zip_file_get_error(zf));
            break;
        }
        if (got == 0) break;
        // write may take less than it was given: of 65536 bytes it may accept 40000, and the next
        // round then writes the other 25536. The break leaves only this inner loop, so writeErr is
        // tested again after it.
        for (zip_int64_t off = 0; off < got;) {
            const ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(got - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                writeErr = errno;
                break;
            }
            off += w;
        }
        if (writeErr != 0) break;
        done += static_cast<zip_uint64_t>(got);
        // The value is held at 99 because 100 is reported only once the file has its final name.
        // For example, 65536 of 100000 bytes gives 65.
        if (events_.itemProgress && total > 0)
            events_.itemProgress(stored, static_cast<int>(std::min<zip_uint64_t>(99, done * 100 / total)));
        if (events_.cancelled && events_.cancelled()) {
            stopped = true;
            break;
        }
    }
    zip_fclose(zf);
    // A full disk may only show when the data reaches it: sync before the old file is replaced.
    if (!err && !stopped && writeErr == 0 && ::fsync(fd) != 0) writeErr = errno;
    // The close comes first in the condition, so it happens in every case, but its error counts
    // only if nothing went wrong before.
    if (::close(fd) != 0 && writeErr == 0 && !err && !stopped) writeErr = errno;
    // The rename replaces an existing file in one step, and only with complete data. Up to here
    // the old file is untouched.
    if (!err && !stopped && writeErr == 0 && ::renameat(dir.fd, temp.c_str(), dir.fd, leaf.c_str()) != 0)
        writeErr = errno;
    // Each kind of failure removes the temporary file. A write error is then a refusal of this
    // member alone, an archive error goes up to the caller, and a cancel returns an empty error.
    if (err || stopped || writeErr != 0) {
        ::unlinkat(dir.fd, temp.c_str(), 0);
        if (!err && !stopped) return refuse(FromErrno(writeErr, target));
        return err;
    }
    if (events_.itemProgress) events_.itemProgress(stored, 100);
    return {};
}

}  // namespace tavrix::platform
