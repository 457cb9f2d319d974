#include "tavrix/platform/Archive.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>

namespace tavrix::platform {
namespace fs = std::filesystem;

namespace {

ArchiveError FromCode(int code, int systemCode = 0) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    if (systemCode != 0 && zip_error_system_type(&e) == ZIP_ET_SYS) e.sys_err = systemCode;
    ArchiveError out{code, zip_error_strerror(&e)};
    zip_error_fini(&e);
    return out;
}

ArchiveError FromZipError(zip_error_t* e) {
    ArchiveError out{zip_error_code_zip(e), zip_error_strerror(e)};
    if (out.code == 0) out.code = ZIP_ER_INTERNAL;
    return out;
}

std::string Slashes(std::string_view s) {
    std::string out(s);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

bool IsDriveName(std::string_view component) {
    return component.size() >= 2 && component[1] == ':';
}

// "*.*" means every file, with or without an extension.
bool MatchesPattern(const std::string& pattern, const std::string& name) {
    if (pattern == "*.*" || pattern == "*") return true;
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

}  // namespace

std::optional<std::string> SafeMemberName(std::string_view stored) {
    const std::string name = Slashes(stored);
    if (name.empty() || name.front() == '/') return std::nullopt;
    std::string out;
    size_t pos = 0;
    bool first = true;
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
    if (out.empty()) return std::nullopt;
    if (name.back() == '/') out += '/';
    return out;
}

// ---------------------------------------------------------------- writer

struct ArchiveWriter::Zip {
    zip_t* za = nullptr;
    ~Zip() {
        if (za) zip_discard(za);
    }
};

struct ArchiveWriter::Callbacks {
    static void Progress(zip_t*, double fraction, void* self) {
        static_cast<ArchiveWriter*>(self)->progress(fraction);
    }
    static int Cancel(zip_t*, void* self) { return static_cast<ArchiveWriter*>(self)->cancelled_ ? 1 : 0; }
};

ArchiveWriter::ArchiveWriter() = default;
ArchiveWriter::~ArchiveWriter() = default;

ArchiveError ArchiveWriter::open(const fs::path& archive, bool truncate) {
    zip_.reset();
    members_.clear();
    cancelled_ = false;
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_CREATE | (truncate ? ZIP_TRUNCATE : 0), &code);
    if (!za) return FromCode(code, errno);
    zip_ = std::make_unique<Zip>();
    zip_->za = za;
    return {};
}

bool ArchiveWriter::addFile(std::string_view relativeName) {
    if (!zip_) return false;
    const std::string member = Slashes(relativeName);
    const fs::path full = base_ / member;
    zip_source_t* src = zip_source_file(zip_->za, full.c_str(), 0, -1);
    if (src && zip_file_add(zip_->za, member.c_str(), src, ZIP_FL_ENC_UTF_8) >= 0) {
        members_.push_back(member);
        return true;
    }
    if (src) zip_source_free(src);
    zip_error_t* e = zip_get_error(zip_->za);
    if (zip_error_code_zip(e) != ZIP_ER_EXISTS && events_.itemFailure)
        events_.itemFailure(member, FromZipError(e));
    zip_error_clear(zip_->za);
    return false;
}

int ArchiveWriter::addFolder(const fs::path& folder, const std::string& relFolder,
                             const std::string& pattern) {
    std::error_code ec;
    std::vector<std::pair<std::string, bool>> entries;  // name, is folder
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const bool isDir = it->is_directory(ec);
        if (isDir || it->is_regular_file(ec)) entries.emplace_back(it->path().filename().string(), isDir);
    }
    std::sort(entries.begin(), entries.end());
    int added = 0;
    for (const auto& [name, isDir] : entries) {
        const std::string rel = relFolder.empty() ? name : relFolder + "/" + name;
        if (isDir) {
            if (recurse_) added += addFolder(folder / name, rel, pattern);
        } else if (MatchesPattern(pattern, name) && addFile(rel)) {
            ++added;
        }
    }
    return added;
}

int ArchiveWriter::addMask(std::string_view mask) {
    std::string m = Slashes(mask);
    while (!m.empty() && m.front() == '/') m.erase(0, 1);
    const size_t slash = m.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : m.substr(0, slash);
    const std::string pattern = slash == std::string::npos ? m : m.substr(slash + 1);
    return addFolder(folder.empty() ? base_ : base_ / folder, folder, pattern);
}

void ArchiveWriter::progress(double fraction) {
    const size_t n = members_.size();
    if (n > 0 && events_.itemProgress) {
        const double scaled = std::clamp(fraction, 0.0, 1.0) * static_cast<double>(n);
        const size_t item = std::min(n - 1, static_cast<size_t>(scaled));
        const int percent = static_cast<int>(std::lround(std::min(1.0, scaled - static_cast<double>(item)) * 100));
        events_.itemProgress(members_[item], fraction >= 1.0 ? 100 : percent);
    }
    if (events_.archiveProgress && !events_.archiveProgress(static_cast<int>(std::lround(fraction * 100))))
        cancelled_ = true;
}

ArchiveError ArchiveWriter::write() {
    if (!zip_) return FromCode(ZIP_ER_INVAL);
    zip_register_progress_callback_with_state(zip_->za, 0.001, &Callbacks::Progress, nullptr, this);
    zip_register_cancel_callback_with_state(zip_->za, &Callbacks::Cancel, nullptr, this);
    if (zip_close(zip_->za) == 0) {
        zip_->za = nullptr;
        zip_.reset();
        return {};
    }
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
    int code = 0;
    zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &code);
    if (!za) return FromCode(code, errno);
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
        out.emplace_back(name ? name : "");
    }
    return out;
}

namespace {

bool IsLinkMember(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

}  // namespace

std::string MakeFoldersBelow(const fs::path& base, const fs::path& rel) {
    fs::path at = base;
    for (const auto& part : rel) {
        at /= part;
        struct stat st {};
        if (lstat(at.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode)) return "symbolic link on the way: " + at.string();
            if (!S_ISDIR(st.st_mode)) return "not a folder: " + at.string();
            continue;
        }
        if (mkdir(at.c_str(), 0777) != 0 && errno != EEXIST) return std::strerror(errno);
    }
    return {};
}

namespace {

fs::path TempBeside(const fs::path& target) {
    static std::atomic<unsigned> counter{0};
    return target.parent_path() /
           ("." + target.filename().string() + ".part" + std::to_string(getpid()) + "-" +
            std::to_string(counter.fetch_add(1)));
}

}  // namespace

ArchiveError ArchiveReader::extractAll(const fs::path& base) {
    if (!zip_) return FromCode(ZIP_ER_INVAL);
    const zip_int64_t n = zip_get_num_entries(zip_->za, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        if (events_.cancelled && events_.cancelled()) break;
        const char* raw = zip_get_name(zip_->za, static_cast<zip_uint64_t>(i), 0);
        const std::string stored = raw ? raw : "";
        if (ArchiveError err = extractOne(i, stored, base)) return err;
    }
    return {};
}

ArchiveError ArchiveReader::extractOne(long long index, const std::string& stored, const fs::path& base) {
    auto refuse = [&](const std::string& reason) {
        if (events_.refused) events_.refused(stored, reason);
        return ArchiveError{};
    };
    const auto idx = static_cast<zip_uint64_t>(index);
    const std::optional<std::string> name = SafeMemberName(stored);
    if (!name) return refuse("leaves the folder it is restored into");
    if (IsLinkMember(zip_->za, idx)) return refuse("symbolic link");
    const bool isFolder = name->back() == '/';
    const fs::path rel = isFolder ? fs::path(name->substr(0, name->size() - 1)) : fs::path(*name);
    if (std::string why = MakeFoldersBelow(base, isFolder ? rel : rel.parent_path()); !why.empty())
        return refuse(why);
    if (isFolder) return {};

    const fs::path target = base / rel;
    struct stat st {};
    if (lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return refuse("not a plain file: " + target.string());
    if (events_.confirm && events_.confirm(stored, target) == Decision::Skip) return {};

    zip_stat_t zs;
    zip_stat_init(&zs);
    zip_stat_index(zip_->za, idx, 0, &zs);
    const zip_uint64_t total = (zs.valid & ZIP_STAT_SIZE) ? zs.size : 0;
    zip_file_t* zf = zip_fopen_index(zip_->za, idx, 0);
    if (!zf) return FromZipError(zip_get_error(zip_->za));

    const fs::path temp = TempBeside(target);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        zip_fclose(zf);
        return refuse(std::string("cannot be written: ") + std::strerror(errno));
    }
    ArchiveError err;
    bool stopped = false;
    std::string writeFailure;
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
        for (zip_int64_t off = 0; off < got;) {
            const ssize_t w = ::write(fd, buffer + off, static_cast<size_t>(got - off));
            if (w < 0) {
                if (errno == EINTR) continue;
                writeFailure = std::strerror(errno);
                break;
            }
            off += w;
        }
        if (!writeFailure.empty()) break;
        done += static_cast<zip_uint64_t>(got);
        if (events_.itemProgress && total > 0)
            events_.itemProgress(stored, static_cast<int>(std::min<zip_uint64_t>(99, done * 100 / total)));
        if (events_.cancelled && events_.cancelled()) {
            stopped = true;
            break;
        }
    }
    zip_fclose(zf);
    const bool closed = ::close(fd) == 0;
    if (err || stopped || !writeFailure.empty() || !closed || std::rename(temp.c_str(), target.c_str()) != 0) {
        const std::string why = writeFailure.empty() ? std::strerror(errno) : writeFailure;
        ::unlink(temp.c_str());
        if (!err && !stopped) refuse("cannot be written: " + why);
        return err;
    }
    if (events_.itemProgress) events_.itemProgress(stored, 100);
    return {};
}

}  // namespace tavrix::platform
