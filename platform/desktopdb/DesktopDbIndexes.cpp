// Finding a table's indexes, keeping them current on every write and building them anew.
#include "DesktopDbIndexes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <set>

#include "DesktopDbIo.h"
#include "tavrix/platform/FileGate.h"

namespace tavrix::desktopdb {

// Takes a lock on each descriptor in the order given, or on none at all: when the third of three
// is refused, the first two are released before Fail throws. An empty list takes no lock and
// succeeds.
tDbfTable::Indexes::Lock::Lock(const tDbfTable& table, const std::vector<int>& fds, short type) {
    // Room is reserved up front so that push_back below cannot throw once a lock is held; that
    // lock would then be missing from fds_ and stay unreleased.
    fds_.reserve(fds.size());
    for (int fd : fds) {
        if (!io::TakeLockUnlessRefused(fd, type, io::kIndexLockAt, table.WaitForOthersLocks)) {
            // errno is copied first because the unlocking in Release may overwrite it. Release has
            // to be called by hand here, as a constructor that throws gets no destructor call.
            const int err = errno;
            Release();
            table.Fail(DbErrorKind::TableLocked, io::LockFailure("The index", err));
        }
        fds_.push_back(fd);
    }
}

tDbfTable::Indexes::Lock::~Lock() { Release(); }

void tDbfTable::Indexes::Lock::Release() {
    for (int fd : fds_) io::SetLock(fd, F_UNLCK, io::kIndexLockAt, 1, false);
    // Emptying the list makes a second call harmless.
    fds_.clear();
}

namespace {

// A tag of the production index as it stands (its entries not yet collected).
mdx::TagInfo MdxTag(const DbfIndexDef& d, const tDbfTable::Indexes::Slot& s) {
    // Key type and length come from the slot's format, not from the parsed expression, so a tag
    // whose expression could not be used still keeps its shape when the file is rewritten.
    mdx::TagInfo tag;
    tag.Spec = {d.Name, d.Expression, d.Unique, d.Descending};
    tag.KeyType = s.Fmt.KeyType;
    tag.KeyLength = static_cast<int>(s.Fmt.KeyLength);
    tag.PlainField = !d.IsExpression;
    return tag;
}

// "/data/ORDERS.DBF" gives "ORDERS". Without a slash, npos + 1 wraps to 0 and the whole text is
// taken; without a dot nothing is cut off.
std::string BaseName(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    return base.substr(0, base.find_last_of('.'));
}

// True when the header cannot be read, names no root, or promises more than the file holds. With
// root 1 and total 3 the file needs at least 3 * 512 = 1536 bytes; a total of 1 leaves no valid
// root, since block 0 is the header itself.
bool NdxTreeMissing(int fd) {
    unsigned char h[8];
    struct stat st {};
    if (!io::ReadAt(fd, h, 8, 0) || ::fstat(fd, &st) != 0) return true;
    const uint32_t root = io::Le32(h), total = io::Le32(h + 4);
    return root == 0 || root >= total || static_cast<uint64_t>(total) * 512 > static_cast<uint64_t>(st.st_size);
}

}  // namespace

// Slots only borrow their descriptors. All tags of the production index share one, so closing per
// slot would close it several times.
tDbfTable::Indexes::~Indexes() {
    for (int fd : Fds) ::close(fd);
}

// Gives the key bytes as the tree stores them. Text is padded with blanks or cut to the key
// length: "AB" in a key of 5 becomes "AB" and three blanks. Numbers in the MDX are BCD; NDX
// numbers, and dates in both kinds of file, are doubles.
std::string tDbfTable::Indexes::KeyOf(const Slot& s, const std::string& record) {
    const expr::Value v = s.Expr->Evaluate(record);
    if (s.Fmt.KeyType == 'C') {
        std::string k = v.Text;
        k.resize(s.Fmt.KeyLength, ' ');
        return k;
    }
    if (s.Fmt.KeyType == 'N' && s.Fmt.Mdx) return tree::EncodeBcd(v.Number);
    return tree::EncodeDouble(v.Number);
}

// Throws on the first rule broken. Names are compared without regard to case, so "code" collides
// with a stored "CODE".
void CheckTagName(const std::string& name, const std::vector<std::string>& taken) {
    if (name.empty() || name.size() > 10) throw DbError({.Kind = DbErrorKind::TagName, .Tag = name}, "A tag name needs 1 to 10 characters: " + name);
    // The cast matters: isalpha is undefined for negative values, which a plain char above 127 can
    // have.
    if (!std::isalpha(static_cast<unsigned char>(name[0])))
        throw DbError({.Kind = DbErrorKind::TagName, .Tag = name}, "A tag name must begin with a letter: " + name);
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw DbError({.Kind = DbErrorKind::TagName, .Tag = name},
                          "A tag name may hold only letters, digits and \"_\": " + name);
    for (const std::string& t : taken)
        if (io::Upper(t) == io::Upper(name)) throw DbError({.Kind = DbErrorKind::TagExists, .Tag = name}, "The tag " + name + " exists already");
}

void tDbfTable::RefreshIndexDefs() {
    CheckOpen();
    LoadIndexes();
}

// Rebuilds two parallel lists: indexDefs_[i] describes the index that Slots[i] operates. Other
// methods pair them by position, so whatever adds to one must add to the other. An index that
// cannot be used stays listed with its error instead of failing the load.
void tDbfTable::LoadIndexes() {
    indexDefs_.clear();
    // Replacing the object closes every descriptor of the previous load. References to slots and
    // descriptors obtained before this call are no longer valid after it.
    indexes_ = std::make_unique<Indexes>();
    Indexes& ix = *indexes_;
    const int openMode = (writable_ ? O_RDWR : O_RDONLY) | O_CLOEXEC;
    auto addSlot = [&](DbfIndexDef def, int fd, tree::Format fmt, bool needsBuild) {
        Indexes::Slot slot;
        slot.Fd = fd;
        slot.Fmt = fmt;
        try {
            slot.Expr = std::make_unique<expr::KeyExpression>(def.Expression, fields_);
            def.Fields = slot.Expr->FieldNames();
            def.IsExpression = !slot.Expr->PlainField();
            def.KeyType = slot.Expr->Type();
            def.KeyLength = slot.Expr->Length();
            const char stored = fmt.KeyType;
            const bool numeric = def.KeyType != 'C';
            // Text and non-text must not mix. NDX files store numbers and dates alike, so only MDX
            // tags must match the exact type. A character key of 12 against a stored length of 10
            // is a mismatch too, because its keys would be cut.
            if ((stored == 'C') == numeric || (fmt.Mdx && stored != def.KeyType) ||
                (def.KeyType == 'C' && static_cast<uint32_t>(def.KeyLength) != fmt.KeyLength))
                throw DbError({.Kind = DbErrorKind::IndexMismatch, .Value = def.Expression, .Tag = def.Name},
                              "The key of " + def.Expression + " does not match the index file");
            if (needsBuild) {
                if (!writable_)
                    throw DbError({.Kind = DbErrorKind::IndexNotBuilt, .Tag = def.Name},
                                  "The index has no tree and the table is read only");
                // The tree is not built here: CollectEntries finds its slot by position in
                // indexes_, and this slot has not been added yet.
                slot.NeedsBuild = true;
            }
        } catch (const DbError& e) {
            // A null Expr is the mark of an unusable index: WriteIndexed passes over it and no
            // entries are collected for it.
            slot.Expr.reset();
            def.Error = e.what();
            def.Fault = e.Fault();
            if (def.Fault.Tag.empty()) def.Fault.Tag = def.Name;
            if (def.Fault.Table.empty()) def.Fault.Table = TableName;
            // The list is empty when the parser itself threw; after a mismatch it has already been
            // filled.
            if (def.Fields.empty()) def.Fields = expr::Identifiers(def.Expression);
            // One name alone does not make a plain field: "UPPER(CODE)" yields only CODE, so the
            // whole text is compared with that name as well.
            def.IsExpression = !(def.Fields.size() == 1 && io::Upper(io::Trim(def.Expression)) == def.Fields[0]);
        }
        indexDefs_.push_back(std::move(def));
        ix.Slots.push_back(std::move(slot));
    };

    // NDX files whose key names only fields of this table.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str())) {
        while (dirent* d = ::readdir(dir)) {
            const std::string n = d->d_name;
            if (n.size() > 4 && io::Upper(n.substr(n.size() - 4)) == ".NDX") names.push_back(n);
        }
        ::closedir(dir);
    }
    // readdir promises no order; sorting gives the indexes the same order on each load.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        const std::string path = Folder + "/" + n;
        const int fd = platform::openRegular(path, openMode);
        if (fd < 0) continue;
        char h[512];
        if (!io::ReadAt(fd, h, sizeof h, 0)) {
            ::close(fd);
            continue;
        }
        DbfIndexDef def;
        def.Name = n.substr(0, n.size() - 4);
        // strnlen stops at the end of the header block when the expression has no closing zero.
        def.Expression = io::Trim(std::string(h + 24, strnlen(h + 24, sizeof h - 24)));
        const std::vector<std::string> ids = expr::Identifiers(def.Expression);
        // A folder can hold indexes of several tables, and an NDX file does not say whose it is.
        // It is taken only if each name in its key is a field here and not of type M; a key naming
        // no field is left alone.
        bool ours = !ids.empty();
        for (const std::string& id : ids) {
            const int i = FieldIndex(id);
            ours = ours && i >= 0 && fields_[static_cast<size_t>(i)].Type != 'M';
        }
        if (!ours) {
            ::close(fd);
            continue;
        }
        const auto* u = reinterpret_cast<const unsigned char*>(h);
        const uint16_t keyLength = io::Le16(u + 12), numeric = io::Le16(u + 16), item = io::Le16(u + 18);
        def.Unique = u[23] != 0;
        // From here the descriptor belongs to ix, which closes it even if a later step throws.
        ix.Fds.push_back(fd);
        // A file without a tree (as some tools leave one) is built at first use.
        bool missing = NdxTreeMissing(fd);
        // A stored length of 0 is replaced by 1 just to get a usable format; the key expression
        // supplies the real shape further down if the tree is missing.
        tree::Format fmt = tree::NdxFormat(numeric ? 'N' : 'C', keyLength ? keyLength : 1);
        // The stored item length is believed only if it holds the key plus 8 bytes and fits into
        // 508. An item of 20 bytes gives 508 / 20 - 1 = 24 keys; otherwise the values from
        // NdxFormat stand.
        if (!missing && item >= fmt.KeyLength + 8 && item <= 508) {
            fmt.ItemLength = item;
            fmt.MaxKeys = 508 / item - 1;
        }
        if (missing && (keyLength == 0 || item == 0)) {
            // Nothing of the tree is known: take the shape the key expression gives.
            try {
                // A failure is ignored here because addSlot parses the same text again and records
                // the error.
                expr::KeyExpression e(def.Expression, fields_);
                fmt = tree::NdxFormat(e.Type(), static_cast<uint32_t>(e.Length()));
            } catch (const DbError&) {
            }
        }
        fmt.Unique = def.Unique;
        if (fmt.KeyType == 'N') {
            // NDX keeps dates and numbers alike as doubles; the expression tells which.
            try {
                expr::KeyExpression e(def.Expression, fields_);
                if (e.Type() == 'D') fmt.KeyType = 'D';
            } catch (const DbError&) {
            }
        }
        addSlot(std::move(def), fd, fmt, missing);
    }

    // The production MDX, when the table header says there is one.
    unsigned char flag = 0;
    // An index that could not be seen would not be kept up to date with the records.
    if (!io::ReadAt(fd_, &flag, 1, 28))
        throw DbError({.Kind = DbErrorKind::CannotRead, .Table = TableName, .File = FilePath(), .SysError = errno},
                      "Cannot read the header of " + FilePath() + ": " + std::strerror(errno));
    // Without the flag an MDX file lying beside the table is not opened.
    if (flag != 0) {
        const std::string path = MdxPath();
        const int fd = platform::openRegular(path, openMode);
        if (fd < 0) {
            DbfIndexDef def;
            def.Name = BaseName(path);
            def.InMdx = true;
            def.Fault = {.Kind = DbErrorKind::CannotOpen, .Table = TableName, .File = path, .SysError = errno};
            def.Error = "The production index " + path + " cannot be opened: " + std::strerror(errno);
            indexDefs_.push_back(std::move(def));
            // The empty slot keeps the two lists in step. AddTag and DeleteTag recognize such an
            // entry by its negative descriptor.
            ix.Slots.emplace_back();
        } else {
            ix.Fds.push_back(fd);
            try {
                // mdx::Read returns all tags or throws before the first addSlot, so a damaged file
                // appears as exactly one entry carrying the error.
                for (mdx::StoredTag& t : mdx::Read(fd)) addSlot(std::move(t.Def), fd, t.Fmt, false);
            } catch (const DbError& e) {
                DbfIndexDef def;
                def.Name = BaseName(path);
                def.InMdx = true;
                def.Error = e.what();
                def.Fault = e.Fault();
                if (def.Fault.Table.empty()) def.Fault.Table = TableName;
                if (def.Fault.File.empty()) def.Fault.File = path;
                indexDefs_.push_back(std::move(def));
                ix.Slots.emplace_back();
            }
        }
    }

    // Trees missing from NDX files are built now, once, under the file's lock.
    for (size_t i = 0; i < ix.Slots.size(); ++i) {
        Indexes::Slot& s = ix.Slots[i];
        if (!s.NeedsBuild || !s.Expr) continue;
        Indexes::Lock lock(*this, {s.Fd}, F_WRLCK);
        // Tested again with the lock held: another program may have built the tree since the first
        // look.
        if (NdxTreeMissing(s.Fd)) {
            ndx::Write(s.Fd, indexDefs_[i].Expression, s.Fmt.KeyType, static_cast<int>(s.Fmt.KeyLength),
                       s.Fmt.Unique, CollectEntries(i));
        }
        s.NeedsBuild = false;
    }
}

std::string tDbfTable::MdxPath() const {
    const std::string path = FilePath();
    return io::FindIgnoringCase(Folder, BaseName(path) + ".mdx");
}

// Builds the complete entry list of one index from the records in the file, in tree order. No
// record is left out for being marked deleted. The slot must have an Expr.
std::vector<tree::Entry> tDbfTable::CollectEntries(size_t slot) const {
    const Indexes::Slot& s = indexes_->Slots[slot];
    // This tree is used only for its Compare, so that the sort order is the one the tree itself
    // uses.
    tree::Tree t(s.Fd, s.Fmt);
    std::vector<tree::Entry> out;
    const uint32_t count = RecordCount();
    out.reserve(count);
    constexpr uint32_t kChunk = 4096;
    std::string data;
    for (uint32_t first = 0; first < count; first += kChunk) {
        // 10000 records are read as 4096, 4096 and 1808.
        const uint32_t n = std::min(kChunk, count - first);
        data.resize(static_cast<size_t>(n) * recordLength_);
        if (!io::ReadAt(fd_, data.data(), data.size(),
                        static_cast<off_t>(headerLength_) + static_cast<off_t>(first) * recordLength_))
            Fail(DbErrorKind::CannotRead, "The records cannot be read", {.SysError = errno});
        for (uint32_t i = 0; i < n; ++i)
            out.push_back({Indexes::KeyOf(s, data.substr(static_cast<size_t>(i) * recordLength_, recordLength_)),
                           first + i + 1});
    }
    // The sort must be stable: equal keys then stay in record order, and the step for unique
    // indexes relies on that.
    std::stable_sort(out.begin(), out.end(),
                     [&](const tree::Entry& a, const tree::Entry& b) { return t.Compare(a.Key, b.Key) < 0; });
    if (s.Fmt.Unique) {
        // Keeps the first of each run of equal keys. If records 3 and 9 share a key, only record 3
        // is in the index.
        out.erase(std::unique(out.begin(), out.end(),
                              [&](const tree::Entry& a, const tree::Entry& b) { return t.Compare(a.Key, b.Key) == 0; }),
                  out.end());
    }
    return out;
}

// Surrounds one record write with its index changes. A null before means there are no old entries
// to remove, a null after that there are no new ones to add. If write throws, no tree has been
// touched and the lock is released on the way out.
void tDbfTable::WriteIndexed(uint32_t recNo, const std::string* before, const std::string* after,
                             const std::function<void()>& write) {
    if (!indexes_) {
        write();
        return;
    }
    Indexes& ix = *indexes_;
    struct Change {
        size_t Slot;
        std::string Old, New;
    };
    std::vector<Change> changes;
    std::vector<int> fds;
    for (size_t i = 0; i < ix.Slots.size(); ++i) {
        const Indexes::Slot& s = ix.Slots[i];
        if (!s.Expr) continue;
        // Keys are worked out before the lock and the write, so an evaluation that fails leaves
        // both record and trees unchanged.
        Change c{i, before ? Indexes::KeyOf(s, *before) : std::string(), after ? Indexes::KeyOf(s, *after) : std::string()};
        // An index whose key stays the same needs no change, and its file is not locked on its
        // account.
        if (before && after && c.Old == c.New) continue;
        // Several tags can share the MDX descriptor; it is listed once so that the file is locked
        // once.
        if (std::find(fds.begin(), fds.end(), s.Fd) == fds.end()) fds.push_back(s.Fd);
        changes.push_back(std::move(c));
    }
    // The lock is taken before the record is written: a lock another program holds then fails
    // the whole write, never a record whose index entries are missing.
    const Indexes::Lock lock(*this, fds, F_WRLCK);
    write();
    for (const Change& c : changes) {
        const Indexes::Slot& s = ix.Slots[c.Slot];
        tree::Tree t(s.Fd, s.Fmt);
        if (before) t.Remove({c.Old, recNo});
        if (after) t.Insert({c.New, recNo});
        ix.PagesRead += t.PagesRead();
    }
}

// Rebuilds each usable index from the records. NDX files are written one by one, the tags of the
// MDX together in a single write.
void tDbfTable::Reindex() {
    CheckOpen();
    if (!CanModify()) Fail(DbErrorKind::ReadOnly, "The table is read only");
    LoadIndexes();
    // An NDX file whose key no longer fits its fields (a restructure changed a key field) is
    // laid out anew for the key as it is now; other dBase programs still use it.
    bool reshaped = false;
    for (size_t i = 0; i < indexDefs_.size(); ++i) {
        const DbfIndexDef& d = indexDefs_[i];
        const Indexes::Slot& s = indexes_->Slots[i];
        if (d.InMdx || s.Fd < 0 || d.Fault.Kind != DbErrorKind::IndexMismatch || d.Error.empty()) continue;
        try {
            // Parsed before the file is touched: ndx::Write empties it, and a key that cannot be
            // parsed must leave it as it is.
            const expr::KeyExpression key(d.Expression, fields_);
            Indexes::Lock lock(*this, {s.Fd}, F_WRLCK);
            // Only the new shape is written, without entries. After the reload the key matches,
            // the slot has an Expr, and the main loop fills the tree.
            ndx::Write(s.Fd, d.Expression, key.Type(), key.Length(), s.Fmt.Unique, {});
            reshaped = true;
        } catch (const DbError&) {
        }
    }
    if (reshaped) LoadIndexes();
    Indexes& ix = *indexes_;
    std::vector<int> fds;
    for (const Indexes::Slot& s : ix.Slots)
        if (s.Fd >= 0 && std::find(fds.begin(), fds.end(), s.Fd) == fds.end()) fds.push_back(s.Fd);
    // All files are locked before the loop empties the first, so a refusal stops the rebuild
    // before it has begun.
    Indexes::Lock lock(*this, fds, F_WRLCK);
    std::vector<mdx::TagInfo> tags;
    int mdxFd = -1;
    for (size_t i = 0; i < ix.Slots.size(); ++i) {
        const Indexes::Slot& s = ix.Slots[i];
        const DbfIndexDef& d = indexDefs_[i];
        if (!d.InMdx) {
            // The entries are an argument of the call and thus complete before ndx::Write
            // truncates the file; a read error leaves the old tree in place.
            if (s.Expr)
                ndx::Write(s.Fd, d.Expression, s.Fmt.KeyType, static_cast<int>(s.Fmt.KeyLength), s.Fmt.Unique,
                           CollectEntries(i));
            continue;
        }
        if (s.Fd < 0) continue;
        mdxFd = s.Fd;
        mdx::TagInfo tag = MdxTag(d, s);
        // A tag without a usable expression is written back with its definition but no entries.
        if (s.Expr) tag.Entries = CollectEntries(i);
        tags.push_back(std::move(tag));
    }
    // One call for all tags, because mdx::Write starts the file afresh and keeps only what it is
    // given.
    if (mdxFd >= 0) mdx::Write(mdxFd, BaseName(FilePath()), tags);
    LoadIndexes();
}

void tDbfTable::AddTag(const DbfTagSpec& spec) {
    CheckOpen();
    if (!Exclusive) Fail(DbErrorKind::NeedsExclusive, "The table must be open exclusively to change its indexes");
    if (version_ != 4) Fail(DbErrorKind::NoProductionIndex, "Only dBase IV tables have a production index");
    LoadIndexes();
    std::vector<mdx::TagInfo> tags;
    std::vector<std::string> taken;
    int mdxFd = -1;
    for (size_t i = 0; i < indexDefs_.size(); ++i) {
        const DbfIndexDef& d = indexDefs_[i];
        if (!d.InMdx) continue;
        mdxFd = indexes_->Slots[i].Fd;
        // An existing production index that could not be opened or read ends the call with its own
        // error; going on would replace it with a file holding just the new tag.
        if (mdxFd < 0) Fail(d.Fault.Kind, d.Error, d.Fault);
        taken.push_back(d.Name);
    }
    CheckTagName(spec.Name, taken);
    if (taken.size() >= mdx::kMaxTags) Fail(DbErrorKind::TooManyTags, "A production index holds at most 47 tags");
    // Built only for its exceptions: a bad expression is refused before any file is created.
    expr::KeyExpression check(spec.Expression, fields_);
    const std::string path = MdxPath();
    bool created = false;
    if (mdxFd < 0) {
        mdxFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
        if (mdxFd < 0) Fail(DbErrorKind::CannotCreate, "The production index " + path + " cannot be created: " + std::strerror(errno),
                             {.File = path, .SysError = errno});
        // Handing the descriptor to Fds leaves its closing to the next LoadIndexes.
        indexes_->Fds.push_back(mdxFd);
        created = true;
    }
    try {
        // Every tag is kept; the new one is built from the records, the others from theirs.
        DbfIndexDef added;
        added.Name = io::Upper(spec.Name);
        added.Expression = spec.Expression;
        added.Unique = spec.Unique;
        added.Descending = spec.Descending;
        added.InMdx = true;
        // Definition and slot are added provisionally, because CollectEntries needs the new tag at
        // a position in the lists. The reload at the end, or in the handler, replaces them.
        indexDefs_.push_back(added);
        Indexes::Slot slot;
        slot.Expr = std::make_unique<expr::KeyExpression>(spec.Expression, fields_);
        slot.Fd = mdxFd;
        slot.Fmt = tree::MdxFormat(slot.Expr->Type(), static_cast<uint32_t>(slot.Expr->Length()));
        slot.Fmt.Unique = spec.Unique;
        slot.Fmt.Descending = spec.Descending;
        indexes_->Slots.push_back(std::move(slot));
        // The lock ends with the try block, before either reload closes the descriptor under it.
        Indexes::Lock lock(*this, {mdxFd}, F_WRLCK);
        for (size_t i = 0; i < indexDefs_.size(); ++i) {
            const DbfIndexDef& d = indexDefs_[i];
            const Indexes::Slot& s = indexes_->Slots[i];
            if (!d.InMdx) continue;
            mdx::TagInfo tag;
            tag.Spec = {d.Name, d.Expression, d.Unique, d.Descending};
            tag.KeyType = s.Fmt.KeyType;
            tag.KeyLength = static_cast<int>(s.Fmt.KeyLength);
            // The new definition did not pass through addSlot, which sets IsExpression, so the
            // parsed key is asked wherever there is one.
            tag.PlainField = s.Expr ? s.Expr->PlainField() : !d.IsExpression;
            if (s.Expr) tag.Entries = CollectEntries(i);
            tags.push_back(std::move(tag));
        }
        mdx::Write(mdxFd, BaseName(FilePath()), tags);
    } catch (...) {
        // Only a file created by this call is removed. The reload then drops the provisional entry
        // before the error goes on.
        if (created) ::unlink(path.c_str());
        LoadIndexes();
        throw;
    }
    const unsigned char one = 1;
    // The flag is set last, so the header does not announce a production index until its file has
    // been written.
    if (!io::WriteAt(fd_, &one, 1, 28)) Fail(DbErrorKind::CannotWrite, "The table header cannot be written", {.SysError = errno});
    LoadIndexes();
}

// There is no removal in place: the remaining tags are collected afresh from the records and the
// file is rewritten without the named one. Names match without regard to case.
void tDbfTable::DeleteTag(const std::string& name) {
    CheckOpen();
    if (!Exclusive) Fail(DbErrorKind::NeedsExclusive, "The table must be open exclusively to change its indexes");
    LoadIndexes();
    std::vector<mdx::TagInfo> tags;
    int mdxFd = -1;
    bool found = false;
    for (size_t i = 0; i < indexDefs_.size(); ++i) {
        const DbfIndexDef& d = indexDefs_[i];
        const Indexes::Slot& s = indexes_->Slots[i];
        if (!d.InMdx || s.Fd < 0) continue;
        mdxFd = s.Fd;
        if (io::Upper(d.Name) == io::Upper(name)) {
            found = true;
            continue;
        }
        mdx::TagInfo tag = MdxTag(d, s);
        if (s.Expr) tag.Entries = CollectEntries(i);
        tags.push_back(std::move(tag));
    }
    if (!found) Fail(DbErrorKind::NoSuchTag, "The production index has no tag " + name, {.Tag = name});
    // With no tag left the file goes too. The flag is cleared first: if that write fails, the file
    // the header refers to is still there.
    if (tags.empty()) {
        const unsigned char zero = 0;
        if (!io::WriteAt(fd_, &zero, 1, 28)) Fail(DbErrorKind::CannotWrite, "The table header cannot be written", {.SysError = errno});
        ::unlink(MdxPath().c_str());
    } else {
        Indexes::Lock lock(*this, {mdxFd}, F_WRLCK);
        mdx::Write(mdxFd, BaseName(FilePath()), tags);
    }
    LoadIndexes();
}

// The count lives in indexes_ and therefore starts again at 0 with each LoadIndexes.
uint64_t tDbfTable::PagesRead() const { return indexes_ ? indexes_->PagesRead : 0; }

// ---- NDX files ----

namespace ndx {

void Write(int fd, const std::string& expression, char keyType, int keyLength, bool unique,
           const std::vector<tree::Entry>& entries) {
    tree::Format f = tree::NdxFormat(keyType, static_cast<uint32_t>(keyLength));
    f.Unique = unique;
    std::string h(512, '\0');
    auto* u = reinterpret_cast<unsigned char*>(h.data());
    // The header starts with one block in use and root 0. NdxTreeMissing takes that for a missing
    // tree, so a file left at this stage is built at the next load.
    io::PutLe32(u + 4, 1);
    io::PutLe16(u + 12, static_cast<uint16_t>(f.KeyLength));
    io::PutLe16(u + 14, static_cast<uint16_t>(508 / f.ItemLength));
    // Dates get the same 1 as numbers, which is why LoadIndexes has to ask the expression for the
    // exact type.
    io::PutLe16(u + 16, keyType == 'C' ? 0 : 1);
    io::PutLe16(u + 18, static_cast<uint16_t>(f.ItemLength));
    u[23] = unique ? 1 : 0;
    // At most 487 characters, from byte 24 to 510, so byte 511 stays zero and ends the text. Equal
    // counts on both sides keep the header at 512 bytes.
    h.replace(24, std::min<size_t>(expression.size(), 487), expression.substr(0, 487));
    if (::ftruncate(fd, 0) != 0 || !io::WriteAt(fd, h.data(), h.size(), 0))
        throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno},
                      std::string("The index cannot be written: ") + std::strerror(errno));
    tree::Tree t(fd, f);
    t.Build(entries);
}

}  // namespace ndx

// ---- The production MDX ----

namespace mdx {

namespace {

void PutDate(unsigned char* p) {
    const time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    // tm_year counts from 1900, so 2024 is stored as 124; tm_mon counts from 0, hence the added 1.
    p[0] = static_cast<unsigned char>(tm.tm_year);
    p[1] = static_cast<unsigned char>(tm.tm_mon + 1);
    p[2] = static_cast<unsigned char>(tm.tm_mday);
}

// dBase finds tags through a binary tree by name kept in the tag table (1-based numbers).
void Thread(std::string& table, const std::vector<TagInfo>& tags) {
    auto entry = [&](size_t i) { return reinterpret_cast<unsigned char*>(table.data()) + i * 32; };
    // Bytes 16 and 17 hold the lower and the higher child, 18 the parent, and 0 means none, so the
    // table must come in zero-filled. For M, C, X, D: C becomes M's lower child (2), X its higher
    // (3); D goes left at M, then right at C, so C's byte 17 is 4 and D's parent is 2.
    for (size_t i = 1; i < tags.size(); ++i) {
        size_t at = 0;
        for (;;) {
            unsigned char* e = entry(at);
            const bool less = io::Upper(tags[i].Spec.Name) < io::Upper(tags[at].Spec.Name);
            unsigned char& next = less ? e[16] : e[17];
            if (next == 0) {
                next = static_cast<unsigned char>(i + 1);
                entry(i)[18] = static_cast<unsigned char>(at + 1);
                break;
            }
            at = next - 1u;
        }
    }
}

}  // namespace

// Writes the whole file anew: header first, then for each tag its header page and tree, and the
// tag table last. Entries are expected in the order CollectEntries gives them.
void Write(int fd, const std::string& tableBase, std::vector<TagInfo>& tags) {
    if (tags.size() > static_cast<size_t>(kMaxTags)) throw DbError({.Kind = DbErrorKind::TooManyTags}, "A production index holds at most 47 tags");
    std::string head(2048, '\0');
    auto* h = reinterpret_cast<unsigned char*>(head.data());
    h[0] = 2;
    PutDate(h + 1);
    const std::string base = io::Upper(tableBase).substr(0, 16);
    std::memcpy(h + 4, base.data(), base.size());
    io::PutLe16(h + 20, 2);
    io::PutLe16(h + 22, 1024);
    h[24] = 1;
    h[25] = 0x30;
    h[26] = 0x20;
    io::PutLe16(h + 28, static_cast<uint16_t>(tags.size()));
    io::PutLe32(h + 32, 4);  // blocks in use: the header and the tag table
    PutDate(h + 44);
    if (::ftruncate(fd, 0) != 0 || !io::WriteAt(fd, head.data(), head.size(), 0))
        throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno},
                      std::string("The production index cannot be written: ") + std::strerror(errno));
    std::string table(static_cast<size_t>(kMaxTags) * 32, '\0');
    for (size_t i = 0; i < tags.size(); ++i) {
        const TagInfo& t = tags[i];
        // The tag header page, from the block count kept in the file header.
        unsigned char b[4];
        // The count is read back for each tag instead of being kept in a variable, since building
        // the previous tree may have moved it on.
        if (!io::ReadAt(fd, b, 4, 32))
            throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The production index cannot be written");
        const uint32_t headerPage = io::Le32(b);
        // A tag header takes two blocks of 512. The first tag gets page 4, at byte 2048 just
        // behind the tag table, and the count becomes 6 before its tree is built.
        io::PutLe32(b, headerPage + 2);
        if (!io::WriteAt(fd, b, 4, 32))
            throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The production index cannot be written");
        tree::Format f = tree::MdxFormat(t.KeyType, static_cast<uint32_t>(t.KeyLength));
        f.Unique = t.Spec.Unique;
        f.Descending = t.Spec.Descending;
        f.RootAt = static_cast<off_t>(headerPage) * 512;
        std::string th(1024, '\0');
        auto* p = reinterpret_cast<unsigned char*>(th.data());
        p[8] = static_cast<unsigned char>((t.Spec.Descending ? 0x08 : 0) | (t.PlainField ? 0x10 : 0) |
                                          (t.Spec.Unique ? 0x40 : 0));
        p[9] = static_cast<unsigned char>(t.KeyType);
        io::PutLe16(p + 12, static_cast<uint16_t>(f.KeyLength));
        io::PutLe16(p + 14, static_cast<uint16_t>(f.MaxKeys));
        io::PutLe16(p + 18, static_cast<uint16_t>(f.ItemLength));
        p[23] = t.Spec.Unique ? 1 : 0;
        // The cut at 219 leaves a zero as the last of the 220 bytes that Read scans.
        th.replace(24, std::min<size_t>(t.Spec.Expression.size(), 219), t.Spec.Expression.substr(0, 219));
        if (!io::WriteAt(fd, th.data(), th.size(), f.RootAt))
            throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The production index cannot be written");
        std::vector<tree::Entry> ordered = t.Entries;
        tree::Tree tr(fd, f);
        tr.Build(ordered);
        unsigned char* e = reinterpret_cast<unsigned char*>(table.data()) + i * 32;
        io::PutLe32(e, headerPage);
        // Ten characters at most, so the eleventh byte Read looks at stays zero.
        const std::string name = io::Upper(t.Spec.Name).substr(0, 10);
        std::memcpy(e + 4, name.data(), name.size());
        e[15] = t.PlainField ? 0x10 : 0x00;
        e[19] = 0x02;
        e[20] = static_cast<unsigned char>(t.KeyType);
    }
    Thread(table, tags);
    unsigned char b[4];
    // The final size is known only once the last tree is built, so it is copied into the tag
    // headers in a second pass.
    bool written = io::ReadAt(fd, b, 4, 32);
    for (size_t i = 0; written && i < tags.size(); ++i) {
        const auto* e = reinterpret_cast<const unsigned char*>(table.data()) + i * 32;
        written = io::WriteAt(fd, b, 4, static_cast<off_t>(io::Le32(e)) * 512 + 4);  // file size in blocks
    }
    if (!written)
        throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The production index cannot be written");
    // Until this write the table area is all zeros, and Read rejects a tag at page 0. An
    // interrupted rewrite thus shows up as damage, not as an index with missing entries.
    if (!io::WriteAt(fd, table.data(), table.size(), 544) || ::fsync(fd) != 0)
        throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The production index cannot be written");
}

// All or nothing: one unreadable tag makes the whole call throw, so callers never work with part
// of the tags, which a later rewrite would make permanent.
std::vector<StoredTag> Read(int fd) {
    unsigned char h[544];
    if (!io::ReadAt(fd, h, sizeof h, 0)) throw DbError({.Kind = DbErrorKind::IndexDamaged}, "The production index is too short");
    if (h[0] != 2 || io::Le16(h + 22) != 1024) throw DbError({.Kind = DbErrorKind::IndexDamaged}, "The production index has an unknown form");
    const uint16_t used = io::Le16(h + 28);
    if (used > kMaxTags) throw DbError({.Kind = DbErrorKind::IndexDamaged}, "The production index claims too many tags");
    std::vector<StoredTag> out;
    for (uint16_t i = 0; i < used; ++i) {
        unsigned char e[32];
        if (!io::ReadAt(fd, e, 32, 544 + static_cast<off_t>(i) * 32))
            throw DbError({.Kind = DbErrorKind::IndexDamaged}, "The production index's tag table cannot be read");
        const uint32_t page = io::Le32(e);
        unsigned char th[256];
        // Page 0 is the file header and cannot belong to a tag.
        if (page == 0 || !io::ReadAt(fd, th, sizeof th, static_cast<off_t>(page) * 512))
            throw DbError({.Kind = DbErrorKind::IndexDamaged}, "A tag header of the production index cannot be read");
        StoredTag t;
        t.Def.Name = std::string(reinterpret_cast<const char*>(e + 4), strnlen(reinterpret_cast<const char*>(e + 4), 11));
        t.Def.InMdx = true;
        t.Def.Expression = io::Trim(std::string(reinterpret_cast<const char*>(th + 24),
                                                strnlen(reinterpret_cast<const char*>(th + 24), 220)));
        t.Def.Descending = (th[8] & 0x08) != 0;
        // Unique is marked in two places; either one is enough.
        t.Def.Unique = th[23] != 0 || (th[8] & 0x40) != 0;
        const char type = static_cast<char>(th[9]);
        const uint16_t keyLength = io::Le16(th + 12), item = io::Le16(th + 18);
        if (type != 'C' && type != 'N' && type != 'D') throw DbError({.Kind = DbErrorKind::IndexDamaged, .Tag = t.Def.Name}, "Tag " + t.Def.Name + " has an unknown key type");
        t.Fmt = tree::MdxFormat(type, keyLength);
        // The stored item length is used only if it holds the key plus 4 bytes and fits into the
        // 1012 bytes left after 12. An item of 24 gives 1012 / 24 = 42 keys; otherwise the values
        // from MdxFormat stand.
        if (item >= t.Fmt.KeyLength + 4 && item <= 1012) {
            t.Fmt.ItemLength = item;
            t.Fmt.MaxKeys = (1024 - 12) / item;
        }
        t.Fmt.Unique = t.Def.Unique;
        t.Fmt.Descending = t.Def.Descending;
        t.Fmt.RootAt = static_cast<off_t>(page) * 512;
        out.push_back(std::move(t));
    }
    return out;
}

}  // namespace mdx

}  // namespace tavrix::desktopdb
