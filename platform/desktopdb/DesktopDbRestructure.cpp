// Changing a table's structure safely, and the aliases and tables of the desktop databases.
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "DesktopDbIo.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::desktopdb {

namespace {

constexpr const char* kAliasKey = "Software\\Morvane\\TavrixServer\\Aliases";

bool Exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string RandomStem(const std::string& folder, const std::string& prefix) {
    static thread_local std::mt19937 random{std::random_device{}()};
    for (;;) {
        std::string stem = folder + "/" + prefix;
        for (int i = 0; i < 6; ++i) stem += "abcdefghijklmnopqrstuvwxyz0123456789"[random() % 36];
        if (!Exists(stem + ".dbf") && !Exists(stem + ".dbt") && !Exists(stem + ".mdx")) return stem;
    }
}

// The files that make up a table besides its ".dbf": memo and production index, as found.
struct TableFiles {
    std::string Dbf, Dbt, Mdx;  // "" when missing
};

TableFiles FilesOf(const std::string& folder, const std::string& dbfPath) {
    TableFiles f;
    f.Dbf = dbfPath;
    const std::string base = dbfPath.substr(dbfPath.find_last_of('/') + 1);
    const std::string stem = base.substr(0, base.find_last_of('.'));
    const std::string dbt = io::FindIgnoringCase(folder, stem + ".dbt");
    const std::string mdx = io::FindIgnoringCase(folder, stem + ".mdx");
    if (Exists(dbt)) f.Dbt = dbt;
    if (Exists(mdx)) f.Mdx = mdx;
    return f;
}

// The header byte that names the code page of the table's texts: the records keep their bytes,
// so the new table must name the same one.
constexpr off_t kCodePageAt = 29;

void CopyCodePage(const std::string& from, const std::string& to) {
    unsigned char page = 0;
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    const bool read = in >= 0 && io::ReadAt(in, &page, 1, kCodePageAt);
    int err = errno;
    if (in >= 0) ::close(in);
    if (!read)
        throw DbError({.Kind = DbErrorKind::CannotRead, .File = from, .SysError = err},
                      "Cannot read the code page of " + from + ": " + std::strerror(err));
    const int out = ::open(to.c_str(), O_WRONLY | O_CLOEXEC);
    const bool written = out >= 0 && io::WriteAt(out, &page, 1, kCodePageAt);
    err = errno;
    if (out >= 0) ::close(out);
    if (!written)
        throw DbError({.Kind = DbErrorKind::CannotWrite, .File = to, .SysError = err},
                      "Cannot write " + to + ": " + std::strerror(err));
}

void RemoveFiles(const TableFiles& f) {
    for (const std::string* p : {&f.Dbf, &f.Dbt, &f.Mdx})
        if (!p->empty()) ::unlink(p->c_str());
}

// The production index names its table; the moved one must name its new table.
void RenameMdxTable(const std::string& mdxPath, const std::string& tableBase) {
    const int fd = ::open(mdxPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        throw DbError({.Kind = DbErrorKind::CannotOpen, .File = mdxPath, .SysError = errno},
                      "Cannot open " + mdxPath + ": " + std::strerror(errno));
    std::string name = io::Upper(tableBase).substr(0, 16);
    name.resize(16, '\0');
    const bool ok = io::WriteAt(fd, name.data(), 16, 4);
    ::close(fd);
    if (!ok) throw DbError({.Kind = DbErrorKind::CannotWrite, .File = mdxPath}, "Cannot write " + mdxPath);
}

void CopyRecords(tDbfTable& from, tDbfTable& to) {
    std::vector<int> source;
    for (const DbfField& f : to.Fields()) source.push_back(from.FieldIndex(f.Name));
    from.IndexName.clear();
    for (from.First(); !from.Eof(); from.Next()) {
        to.Insert();
        for (size_t j = 0; j < source.size(); ++j)
            if (source[j] >= 0) to.SetText(static_cast<int>(j), from.Text(source[j]));
        to.Post();
    }
}

}  // namespace

void RestructureTable(const std::string& folder, const std::string& table, const std::vector<DbfFieldSpec>& fields,
                      const std::vector<DbfTagSpec>& tags) {
    tDbfTable old;
    old.Folder = folder;
    old.TableName = table;
    old.Exclusive = true;
    old.Open();  // held exclusively until the new table is in place
    const TableFiles before = FilesOf(folder, old.FilePath());
    const std::string stem = RandomStem(folder, "_rs");
    TableFiles temp;
    temp.Dbf = stem + ".dbf";
    // A dBase III table stays one unless it gets tags, which only dBase IV has: readers of the
    // older format keep reading it, memos included.
    CreateTable(temp.Dbf, fields, old.Version() == 4 || !tags.empty(), tags);
    temp = FilesOf(folder, temp.Dbf);
    const std::string tempName = stem.substr(stem.find_last_of('/') + 1) + ".dbf";
    try {
        CopyCodePage(before.Dbf, temp.Dbf);
        tDbfTable neu;
        neu.Folder = folder;
        neu.TableName = tempName;
        neu.Exclusive = true;
        neu.Open();
        CopyRecords(old, neu);
        neu.Close();
    } catch (const DbError& e) {
        RemoveFiles(temp);
        // The user knows the table, not its temporary twin.
        std::string message = e.what();
        for (size_t at; (at = message.find(temp.Dbf)) != std::string::npos;)
            message.replace(at, temp.Dbf.size(), before.Dbf);
        DbFault fault = e.Fault();
        for (std::string* name : {&fault.File, &fault.Table}) {
            if (*name == temp.Dbf) *name = before.Dbf;
            if (*name == tempName) *name = table;
        }
        throw DbError(std::move(fault), message);
    } catch (...) {
        RemoveFiles(temp);
        throw;
    }

    // Hard links keep the old files reachable until the new ones are in place; a failed step
    // puts them back.
    const std::string backupStem = RandomStem(folder, "_bk");
    const std::string oldStem = before.Dbf.substr(0, before.Dbf.find_last_of('.'));
    struct Move {
        std::string Target, Backup, Source;
    };
    std::vector<Move> moves = {{before.Dbf, backupStem + ".dbf", temp.Dbf},
                               {before.Dbt.empty() ? oldStem + ".dbt" : before.Dbt, backupStem + ".dbt", temp.Dbt},
                               {before.Mdx.empty() ? oldStem + ".mdx" : before.Mdx, backupStem + ".mdx", temp.Mdx}};
    std::vector<const Move*> linked, replaced;
    auto undo = [&]() {
        for (const Move* m : replaced) {
            if (Exists(m->Backup)) ::rename(m->Backup.c_str(), m->Target.c_str());
            else ::unlink(m->Target.c_str());
        }
        for (const Move* m : linked) ::unlink(m->Backup.c_str());
        RemoveFiles(temp);
    };
    try {
        if (!temp.Mdx.empty()) RenameMdxTable(temp.Mdx, oldStem.substr(oldStem.find_last_of('/') + 1));
        for (const Move& m : moves) {
            if (!Exists(m.Target)) continue;
            if (::link(m.Target.c_str(), m.Backup.c_str()) != 0)
                throw DbError({.Kind = DbErrorKind::CannotWrite, .File = m.Target, .SysError = errno},
                              "Cannot keep " + m.Target + " while restructuring: " + std::strerror(errno));
            linked.push_back(&m);
        }
        // Memo and index first, the table last: until then the old table is whole.
        for (const Move* m : {&moves[1], &moves[2], &moves[0]}) {
            if (m->Source.empty()) continue;
            if (::rename(m->Source.c_str(), m->Target.c_str()) != 0)
                throw DbError({.Kind = DbErrorKind::CannotWrite, .File = m->Target, .SysError = errno},
                              "Cannot move the new table into place: " + std::string(std::strerror(errno)));
            replaced.push_back(m);
        }
    } catch (...) {
        undo();
        throw;
    }
    old.Close();
    // Files the new table does without go, and so do the kept old ones.
    for (const Move& m : moves) {
        if (m.Source.empty() && Exists(m.Target) && &m != &moves[0]) ::unlink(m.Target.c_str());
        ::unlink(m.Backup.c_str());
    }
    // NDX files of the table follow its new record numbers.
    tDbfTable done;
    done.Folder = folder;
    done.TableName = before.Dbf.substr(before.Dbf.find_last_of('/') + 1);
    done.Exclusive = true;
    done.Open();
    done.Reindex();
}

std::string AliasFolder(const std::string& alias) {
    if (alias.empty()) return {};
    return platform::Registry::instance()
        .getString(platform::RegRoot::LocalMachine, kAliasKey, alias)
        .value_or(std::string());
}

std::vector<std::string> AliasNames() {
    std::vector<std::string> out;
    for (const platform::RegValue& v : platform::Registry::instance().values(platform::RegRoot::LocalMachine, kAliasKey))
        if (!v.name.empty()) out.push_back(v.name);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return io::Upper(a) < io::Upper(b); });
    return out;
}

std::vector<std::string> TableNames(const std::string& folder, const std::string& mask) {
    std::vector<std::string> out;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return out;
    const std::string pattern = mask == "*.*" ? "*" : mask;
    while (dirent* d = ::readdir(dir)) {
        const std::string n = d->d_name;
        if (n == "." || n == "..") continue;
        struct stat st {};
        if (::stat((folder + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::fnmatch(pattern.c_str(), n.c_str(), FNM_CASEFOLD) == 0) out.push_back(n);
    }
    ::closedir(dir);
    std::sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return io::Upper(a) < io::Upper(b); });
    return out;
}

}  // namespace tavrix::desktopdb
