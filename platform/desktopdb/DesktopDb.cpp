// Opening, checking and reading a table: the header and field table, records and values.
#include "DesktopDbIndexes.h"
#include "DesktopDbIo.h"
#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileGate.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tavrix::desktopdb {

namespace io {

// Reads exactly n bytes or fails. pread may deliver less than asked, so the loop goes on from
// where it stopped; the end of the file before n bytes is a failure too. The descriptor's own file
// position is neither used nor moved.
bool ReadAt(int fd, void* buf, size_t n, off_t at) {
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd, p, n, at);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<size_t>(got);
        at += got;
    }
    return true;
}

// The counterpart of ReadAt: true only when all n bytes are written. After a failure some of them
// may already be in the file.
bool WriteAt(int fd, const void* buf, size_t n, off_t at) {
    const auto* p = static_cast<const char*>(buf);
    while (n > 0) {
        const ssize_t put = ::pwrite(fd, p, n, at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        p += put;
        n -= static_cast<size_t>(put);
        at += put;
    }
    return true;
}

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would
// otherwise run into the sign bit of an int.
uint32_t Le32(const unsigned char* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t Le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Lowest byte first: 0x01020304 is stored as 04 03 02 01.
void PutLe32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void PutLe16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

// Changes ASCII letters only and ignores the locale, so names compare the same way on every
// machine.
std::string Upper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// Strips blanks and zero bytes, both of which occur as padding in fields; tabs and line ends stay.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return std::string(s.substr(b, e - b));
}

// The exact spelling wins; only when it is absent is the folder searched for the first entry that
// differs in case alone. Without a match the exact path comes back, so that the caller's open
// fails with the name that was asked for.
std::string FindIgnoringCase(const std::string& folder, const std::string& name) {
    const std::string exact = folder + "/" + name;
    struct stat st {};
    if (::stat(exact.c_str(), &st) == 0) return exact;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return exact;
    std::string found = exact;
    const std::string want = Upper(name);
    while (dirent* d = ::readdir(dir)) {
        if (Upper(d->d_name) == want) {
            found = folder + "/" + d->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

namespace {
bool Fcntl(int fd, int command, struct flock& fl) {
    for (;;) {
        if (::fcntl(fd, command, &fl) == 0) return true;
        if (errno != EINTR) return false;
    }
}
bool HeldElsewhere(int err) { return err == EAGAIN || err == EACCES; }
}  // namespace

// Sets or removes a lock that belongs to the open file description and not to the process, so two
// table objects in one process shut each other out just as two programs do. l_pid has to be 0 for
// this kind of lock. On failure errno tells the caller why.
bool SetLock(int fd, short type, off_t start, off_t length, bool wait) {
    struct flock fl {};
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = start;
    fl.l_len = length;
    fl.l_pid = 0;
    if (Fcntl(fd, F_OFD_SETLK, fl)) return true;
    if (!wait || !HeldElsewhere(errno)) return false;
    // Another program holds it: only then is there a wait to declare.
    platform::ScopedBlockingCall blocking("table lock");
    return Fcntl(fd, F_OFD_SETLKW, fl);
}

// Locks the single byte at the given place. The first try never waits; a second, waiting one
// follows only if the caller allows it, the lock is held by someone else and this thread may
// block.
bool TakeLockUnlessRefused(int fd, short type, off_t at, bool mayWait) {
    if (SetLock(fd, type, at, 1, false)) return true;
    // Another program holds it. A thread that must not wait fails as with a record another
    // program holds; any other waits its turn.
    if (!mayWait || !HeldElsewhere(errno) || platform::BlockingIsRefusedHere()) return false;
    return SetLock(fd, type, at, 1, true);
}

// Appenders meet at one agreed byte of the table file, so the descriptor passed must be the
// table's, even when the memo file is what grows.
bool TakeAppendLock(int fd, bool mayWait) { return TakeLockUnlessRefused(fd, F_WRLCK, kAppendLockAt, mayWait); }

std::string LockFailure(const std::string& what, int err) {
    if (HeldElsewhere(err)) return what + " is locked by another program";
    return what + " cannot be locked: " + std::strerror(err);
}

}  // namespace io

namespace {

// A dot counts only after the last slash: "data.old/orders" has no extension,
// "data.old/orders.dbf" has one.
bool HasExtension(const std::string& name) {
    const auto slash = name.find_last_of("/\\");
    const auto dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

bool ValidType(char t) {
    return t == 'C' || t == 'N' || t == 'F' || t == 'L' || t == 'D' || t == 'M';
}

}  // namespace

tDbfTable::tDbfTable() = default;
tDbfTable::~tDbfTable() { Close(); }

// Throws in every case, and callers rely on it not to return. Table and file are filled in only
// where the caller left them empty, so a memo fault keeps the memo's path. FilePath makes system
// calls, so errno must be captured in the arguments, as callers do with SysError.
void tDbfTable::Fail(DbErrorKind kind, const std::string& what, DbFault fault) const {
    fault.Kind = kind;
    const std::string path = FilePath();
    if (fault.Table.empty()) fault.Table = TableName;
    if (fault.File.empty()) fault.File = path;
    throw DbError(std::move(fault), what + ". Table: " + path);
}

// A name without an extension gets ".dbf"; the file on disk may be spelled in other case, so
// "Orders" also finds ORDERS.DBF.
std::string tDbfTable::FilePath() const {
    const std::string name = HasExtension(TableName) ? TableName : TableName + ".dbf";
    return io::FindIgnoringCase(Folder, name);
}

void tDbfTable::CheckOpen() const {
    if (fd_ < 0) Fail(DbErrorKind::NotOpen, "The table is not open");
}

// Opening an open table does nothing. Otherwise the order is: open the file, take the lock, then
// read the header, the memo header and the indexes. A failure before fd_ is set closes the local
// descriptor; a later one in the reading goes through Close.
void tDbfTable::Open() {
    if (fd_ >= 0) return;
    if (HasExtension(TableName) && io::Upper(TableName.substr(TableName.find_last_of('.'))) == ".DB")
        throw DbError({.Kind = DbErrorKind::ParadoxTable, .Table = TableName}, "Paradox tables are not supported: " + TableName);
    if (TableName.empty()) throw DbError({.Kind = DbErrorKind::NoTableName}, "No table name given");
    // The header and the indexes are read here too, in proportion to the table's indexes.
    platform::ScopedBlockingCall blocking("table open");
    const std::string path = FilePath();
    int fd = -1;
    writable_ = false;
    // Through the file gate: a named pipe or a device in the table's place never holds the
    // opener, whether it may write it or only read it.
    if (!ReadOnly) {
        fd = platform::openRegular(path, O_RDWR);
        if (fd >= 0) writable_ = true;
    }
    // A table that may not be written is opened for reading instead. errno still comes from the
    // first attempt here, so nothing may be put in between.
    if (fd < 0 && (ReadOnly || errno == EACCES || errno == EROFS))
        fd = platform::openRegular(path, O_RDONLY);
    if (fd < 0) {
        const int err = errno;
        throw DbError({.Kind = DbErrorKind::CannotOpen, .Table = TableName, .File = path, .SysError = err},
                      "Cannot open table " + path + ": " + platform::fileErrorText(err, path));
    }
    // A write lock needs a descriptor open for writing, so exclusive use cannot be had on a file
    // opened only for reading.
    if (Exclusive && !writable_) {
        ::close(fd);
        throw DbError({.Kind = DbErrorKind::ReadOnlyExclusive, .Table = TableName, .File = path},
                      "A read-only table cannot be opened exclusively: " + path);
    }
    // Everyone who opens the table holds a lock on the same byte: a shared one normally, a write
    // lock for exclusive use. Shared ones go together, while a write lock bears no other. The try
    // does not wait, so a conflict is reported at once.
    if (!io::SetLock(fd, Exclusive ? F_WRLCK : F_RDLCK, io::kOpenLockAt, 1, false)) {
        ::close(fd);
        throw DbError({.Kind = Exclusive ? DbErrorKind::OpenElsewhere : DbErrorKind::UsedExclusively,
                       .Table = TableName,
                       .File = path},
                      std::string(Exclusive ? "The table is open elsewhere and cannot be used exclusively: "
                                            : "The table is used exclusively elsewhere: ") +
                          path);
    }
    // Set before the header is read, because ReadHeader reads through fd_ and Close can then
    // release everything on a failure.
    fd_ = fd;
    try {
        ReadHeader();
        LoadIndexes();
    } catch (...) {
        Close();
        throw;
    }
    state_ = State::Browse;
    First();
}

// Works from any state, including a half-finished Open, and may be called twice. Clearing the
// record buffers makes Text return an empty string afterwards, as their size no longer matches the
// record length.
void tDbfTable::Close() {
    if (memoFd_ >= 0) ::close(memoFd_);
    memoFd_ = -1;
    if (fd_ >= 0) ::close(fd_);  // drops every lock of this description
    fd_ = -1;
    indexes_.reset();
    lockedRecNo_ = 0;
    state_ = State::Browse;
    current_.clear();
    edit_.clear();
    recNo_ = 0;
    bof_ = eof_ = true;
}

// Reads and checks the fixed 32 bytes, then the field descriptors, then the memo file if a field
// needs one. Lengths are tested against each other and the file size before later code computes
// offsets from them; each mismatch throws.
void tDbfTable::ReadHeader() {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(DbErrorKind::CannotRead, "Cannot read the table", {.SysError = errno});
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    unsigned char h[32];
    if (size < 32 || !io::ReadAt(fd_, h, 32, 0)) Fail(DbErrorKind::NotDbase, "Not a dBase table: the file is too short");
    const unsigned char v = h[0];
    // The low three bits must be 3 or 4: 0x83 gives 3 and passes, 0x02 is refused.
    if ((v & 0x07) != 3 && (v & 0x07) != 4) Fail(DbErrorKind::NotDbase, "Not a dBase III or IV table");
    // 0x8B has to be named, since its low bits give 3 although CreateTable writes it for a dBase
    // IV table with memos. The version decides how memos are laid out.
    version_ = (v == 0x8B || v == 0x8E || (v & 0x07) == 4) ? 4 : 3;
    headerLength_ = io::Le16(h + 8);
    recordLength_ = io::Le16(h + 10);
    const uint32_t count = io::Le32(h + 4);
    // The smallest header is the 32 fixed bytes and the one that ends the field table.
    if (headerLength_ < 33 || headerLength_ > size) Fail(DbErrorKind::DamagedHeader, "The header runs past the end of the file");
    // A record has one leading byte before its fields, and the shortest possible field adds
    // another.
    if (recordLength_ < 2) Fail(DbErrorKind::DamagedHeader, "The record length is invalid");
    std::string header(headerLength_, '\0');
    if (!io::ReadAt(fd_, header.data(), headerLength_, 0)) Fail(DbErrorKind::DamagedHeader, "The header cannot be read");
    fields_.clear();
    uint32_t at = 32, offset = 0;
    bool ended = false;
    bool memo = false;
    // Descriptors of 32 bytes follow each other until a 0x0D. With two fields they start at 32 and
    // 64, the end mark is at 96 and the header takes 97 bytes.
    while (at < headerLength_) {
        const auto* d = reinterpret_cast<const unsigned char*>(header.data()) + at;
        if (d[0] == 0x0D) {
            ended = true;
            break;
        }
        // A descriptor cut off by the header's end is not read; ended stays false and the table is
        // refused below.
        if (at + 32 > headerLength_) break;
        DbfField f;
        const char* name = reinterpret_cast<const char*>(d);
        // The name may fill all 11 bytes without a closing zero, so the length is bounded.
        f.Name.assign(name, strnlen(name, 11));
        f.Type = static_cast<char>(d[11]);
        f.Length = d[16];
        f.Decimals = d[17];
        // Offsets leave out the record's leading byte, which is why the code that cuts a field out
        // of a record adds 1.
        f.Offset = offset;
        if (f.Name.empty()) Fail(DbErrorKind::DamagedHeader, "A field has no name");
        if (!ValidType(f.Type))
            Fail(DbErrorKind::DamagedHeader,
                 "Field " + f.Name + " has the type '" + std::string(1, f.Type) + "', which is not supported",
                 {.Field = f.Name});
        if (f.Length == 0) Fail(DbErrorKind::DamagedHeader, "Field " + f.Name + " has no length", {.Field = f.Name});
        memo = memo || f.Type == 'M';
        offset += f.Length;
        fields_.push_back(std::move(f));
        at += 32;
    }
    if (!ended) Fail(DbErrorKind::DamagedHeader, "The field table runs past the header");
    if (fields_.empty()) Fail(DbErrorKind::DamagedHeader, "The table has no fields");
    // Fields of 10 and 5 bytes need a record length of 16. This equality is what keeps each field
    // inside the record buffer.
    if (offset + 1 != recordLength_) Fail(DbErrorKind::DamagedHeader, "The record length does not match the fields");
    // Computed in 64 bits, since count times length can exceed 32. A file longer than its records
    // need is accepted.
    if (static_cast<uint64_t>(count) * recordLength_ + headerLength_ > size)
        Fail(DbErrorKind::DamagedHeader, "The record count runs beyond the end of the file");
    if (memo) {
        std::string memoName = FilePath();
        // FilePath gives a name with an extension, so a dot is there to cut at: data/ORDERS.DBF
        // leads to ORDERS.dbt in the same folder, in whatever case it is spelled.
        memoName = memoName.substr(0, memoName.find_last_of('.'));
        const std::string base = memoName.substr(memoName.find_last_of('/') + 1);
        const std::string memoPath = io::FindIgnoringCase(Folder, base + ".dbt");
        // The memo file is opened with the same access as the table, so memos can be written
        // exactly when records can.
        memoFd_ = platform::openRegular(memoPath, writable_ ? O_RDWR : O_RDONLY);
        if (memoFd_ < 0)
            Fail(DbErrorKind::MemoMissing, "The memo file " + memoPath + " cannot be opened",
                 {.File = memoPath, .SysError = errno});
        unsigned char mh[32];
        if (!io::ReadAt(memoFd_, mh, 32, 0)) Fail(DbErrorKind::MemoDamaged, "The memo file is too short", {.File = memoPath});
        // 512 holds for dBase III and for a dBase IV memo file that states less than 64. The size
        // is thus never zero, which WriteMemo needs for its division.
        memoBlockSize_ = 512;
        if (version_ == 4 && io::Le16(mh + 20) >= 64) memoBlockSize_ = io::Le16(mh + 20);
    }
}

// Read from the file at each call and not remembered, so records that another program has added
// are counted. A closed table or a failed read gives 0.
uint32_t tDbfTable::RecordCount() const {
    if (fd_ < 0) return 0;
    unsigned char c[4];
    if (!io::ReadAt(fd_, c, 4, 4)) return 0;
    return io::Le32(c);
}

// Records count from 1 and lie one after another behind the header: with a header of 97 bytes and
// records of 16, record 3 starts at 97 + 2 * 16 = 129. Number 0 or a place beyond the file's end
// throws.
std::string tDbfTable::ReadRecord(uint32_t recNo) const {
    std::string r(recordLength_, ' ');
    if (recNo == 0 ||
        !io::ReadAt(fd_, r.data(), recordLength_,
                    static_cast<off_t>(headerLength_) + static_cast<off_t>(recNo - 1) * recordLength_))
        Fail(DbErrorKind::CannotRead, "Record " + std::to_string(recNo) + " cannot be read",
             {.Value = std::to_string(recNo), .SysError = errno});
    return r;
}

// Case does not matter. The -1 for an unknown name can be passed on: Text answers it with an empty
// string, SetText and SetInt throw.
int tDbfTable::FieldIndex(std::string_view name) const {
    const std::string want = io::Upper(name);
    for (size_t i = 0; i < fields_.size(); ++i)
        if (io::Upper(fields_[i].Name) == want) return static_cast<int>(i);
    return -1;
}

// Outside Browse the reader sees the record being edited, including values already set.
const std::string& tDbfTable::ShownRecord() const {
    return state_ == State::Browse ? current_ : edit_;
}

// The way to the writable record; in Browse it throws, so the record that was read stays
// untouched.
std::string& tDbfTable::Buffer() {
    if (state_ == State::Browse) Fail(DbErrorKind::NotEditing, "The table is not in edit or insert mode");
    return edit_;
}

namespace {

std::string Digits(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

// A field's stored bytes as text (memos aside, which name their block).
std::string Decode(const DbfField& f, const std::string& raw) {
    switch (f.Type) {
    case 'D': {
        // "20241231" becomes "31.12.2024". A blank date, or one without exactly eight characters,
        // reads as empty.
        const std::string t = io::Trim(raw);
        if (t.size() != 8) return {};
        return t.substr(6, 2) + "." + t.substr(4, 2) + "." + t.substr(0, 4);
    }
    case 'L': {
        const char c = raw.empty() ? ' ' : raw[0];
        if (std::strchr("TtYyJj", c)) return "T";
        if (std::strchr("FfNn", c)) return "F";
        return {};
    }
    case 'C': {
        // Only the padding at the end is removed; blanks at the start belong to the text.
        size_t e = raw.size();
        while (e > 0 && (raw[e - 1] == ' ' || raw[e - 1] == '\0')) --e;
        return raw.substr(0, e);
    }
    default: return io::Trim(raw);
    }
}

// The bytes a text takes in a field other than a memo; false with the fault when it cannot.
bool Encode(const DbfField& f, const std::string& value, std::string& raw, DbFault& fault, std::string& why) {
    // An empty raw is turned into blanks by the resize at the end, which is how an empty number or
    // date is stored.
    raw.clear();
    switch (f.Type) {
    // A text longer than the field is cut without an error, unlike a number.
    case 'C': raw = value.substr(0, f.Length); break;
    case 'N':
    case 'F': {
        const std::string t = io::Trim(value);
        if (t.empty()) break;
        char* end = nullptr;
        const double d = std::strtod(t.c_str(), &end);
        // The whole text must be a number: "12a" is refused, and so are infinity and NaN, which a
        // field could not hold as digits.
        if (end == t.c_str() || *end != '\0' || !std::isfinite(d)) {
            fault = {.Kind = DbErrorKind::NotANumber, .Field = f.Name, .Value = value};
            why = "\"" + value + "\" is not a number for field " + f.Name;
            return false;
        }
        // A very large number may be cut off here, but the 399 characters left are still more than
        // the 255 a length byte allows, so it is refused below.
        char tmp[400];
        std::snprintf(tmp, sizeof tmp, "%.*f", static_cast<int>(f.Decimals), d);
        raw = tmp;
        // Checked after rounding to the field's decimals: 99.96 in a field of length 4 with 1
        // decimal becomes "100.0", five characters, and is refused.
        if (raw.size() > f.Length) {
            fault = {.Kind = DbErrorKind::DoesNotFit, .Field = f.Name, .Value = t};
            why = "The value " + t + " does not fit field " + f.Name;
            return false;
        }
        // Numbers stand at the right end of the field, with blanks before them.
        raw = std::string(f.Length - raw.size(), ' ') + raw;
        break;
    }
    case 'D': {
        const std::string t = io::Trim(value);
        if (t.empty()) break;
        std::string d = Digits(t);
        bool ok = d.size() == 8;
        // Day first with separators: "31.12.2024" has the digits 31122024 and is turned round to
        // 20241231. Eight bare digits are taken as year, month, day already; any other form is
        // refused.
        if (ok && t.size() == 10 && (t[2] == '.' || t[2] == '/' || t[2] == '-'))
            d = d.substr(4, 4) + d.substr(2, 2) + d.substr(0, 2);
        else if (ok && t.size() != 8)
            ok = false;
        const int month = ok ? std::atoi(d.substr(4, 2).c_str()) : 0;
        const int day = ok ? std::atoi(d.substr(6, 2).c_str()) : 0;
        if (!ok || month < 1 || month > 12 || day < 1 || day > 31) {
            fault = {.Kind = DbErrorKind::NotADate, .Field = f.Name, .Value = value};
            why = "\"" + value + "\" is not a date for field " + f.Name;
            return false;
        }
        raw = d;
        break;
    }
    case 'L': {
        // Only the first character counts, and an empty text is stored as a blank, which reads
        // back as neither T nor F.
        const char c = value.empty() ? ' ' : value[0];
        // strchr also finds the zero that ends its string, so a zero character has to be excluded
        // or it would pass as true.
        if (std::strchr("TtYyJj1", c) && c != '\0') raw = "T";
        else if (std::strchr("FfNn0", c) && c != '\0') raw = "F";
        else if (c == ' ') raw = " ";
        else {
            fault = {.Kind = DbErrorKind::NotALogical, .Field = f.Name, .Value = value};
            why = "\"" + value + "\" is not a logical value for field " + f.Name;
            return false;
        }
        break;
    }
    default: break;
    }
    // Gives each value exactly the field's length, so that SetText can replace the bytes without
    // shifting the fields behind.
    raw.resize(f.Length, ' ');
    return true;
}

}  // namespace

// Zero means that the type has no length of its own, as with 'C'; NewFields then refuses a field
// for which none was given.
uint8_t FieldDefaultLength(char type) {
    switch (std::toupper(static_cast<unsigned char>(type))) {
    case 'N':
    case 'F': return 20;  // room for every 64-bit integer
    case 'D': return 8;
    case 'L': return 1;
    case 'M': return 10;
    default: return 0;
    }
}

// Shows what a text would become in a field without touching a table, by encoding and decoding it:
// "3.14159" in a number of length 6 with 2 decimals gives "3.14". No value means that the field
// would refuse the text. Memos take any text unchanged.
std::optional<std::string> StoredText(const DbfFieldSpec& spec, const std::string& text) {
    DbfField f;
    f.Name = spec.Name;
    f.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(spec.Type)));
    f.Length = spec.Length != 0 ? spec.Length : FieldDefaultLength(f.Type);
    f.Decimals = spec.Decimals;
    if (f.Type == 'M') return text;
    std::string raw, why;
    DbFault fault;
    if (!Encode(f, text, raw, fault, why)) return std::nullopt;
    return Decode(f, raw);
}

// Tells whether copying a value into another field would alter it without an error. Numbers are
// compared by value, so "7" stored as "7.00" is unchanged, while "42" cut to "4" in a text field
// of length 1 is a change.
bool ValueChanges(const DbfField& from, const DbfFieldSpec& to, const std::string& text) {
    const std::optional<std::string> stored = StoredText(to, text);
    if (!stored) return false;  // refused: the copy fails and says why, nothing is lost
    const char toType = static_cast<char>(std::toupper(static_cast<unsigned char>(to.Type)));
    if (from.IsInteger() && (toType == 'N' || toType == 'F')) {
        // Width and blanks of a number are its form, not its value.
        const std::string a = io::Trim(text), b = io::Trim(*stored);
        if (a.empty() || b.empty()) return a != b;
        return std::strtod(a.c_str(), nullptr) != std::strtod(b.c_str(), nullptr);
    }
    if (from.IsInteger() || toType == 'N' || toType == 'F') {
        // A number's text that comes over as another number's text.
        const std::string a = io::Trim(text), b = io::Trim(*stored);
        if (a == b) return false;
        char* end = nullptr;
        const double x = std::strtod(a.c_str(), &end);
        // A text that is not entirely a number was already found to differ, so it counts as
        // changed.
        if (a.empty() || *end != '\0') return true;
        return std::strtod(b.c_str(), nullptr) != x;
    }
    // Other values must come back letter for letter: the date "31.12.2024" in a text field of
    // length 8 returns as "31.12.20" and counts as changed.
    return *stored != text;
}

std::string tDbfTable::Text(int field) const {
    const std::string& r = ShownRecord();
    // The size test covers the time without a record, when the buffer is empty and the cut below
    // would run outside it.
    if (field < 0 || static_cast<size_t>(field) >= fields_.size() || r.size() != recordLength_)
        return {};
    const DbfField& f = fields_[static_cast<size_t>(field)];
    const std::string raw = r.substr(1 + f.Offset, f.Length);
    // The record holds only a block number for a memo; its text comes from the memo file.
    return f.Type == 'M' ? ReadMemo(raw) : Decode(f, raw);
}

// Never throws for a value that is not a number: empty text, letters and memos give 0. A number at
// the start is enough, so "12 pieces" gives 12.
int64_t tDbfTable::IntValue(int field) const {
    const std::string t = field >= 0 && static_cast<size_t>(field) < fields_.size() &&
                                  fields_[static_cast<size_t>(field)].Type == 'M'
                              ? std::string()
                              : Text(field);
    if (t.empty()) return 0;
    char* end = nullptr;
    const double d = std::strtod(t.c_str(), &end);
    if (end == t.c_str() || !std::isfinite(d)) return 0;
    // llround has no defined result beyond the 64-bit range, so values near the limits are clamped
    // first.
    if (d >= 9.2e18 || d <= -9.2e18) return d > 0 ? INT64_MAX : INT64_MIN;
    // Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::llround(d);
}

// For an integer field the digits come straight from the value. The way through Encode would use a
// double, which is exact only up to 2^53: 9007199254740993 would be stored as 9007199254740992.
void tDbfTable::SetInt(int field, int64_t value) {
    if (field < 0 || static_cast<size_t>(field) >= fields_.size()) Fail(DbErrorKind::NoSuchField, "No such field");
    const DbfField& f = fields_[static_cast<size_t>(field)];
    if (!f.IsInteger()) {
        SetText(field, std::to_string(value));
        return;
    }
    std::string text = std::to_string(value);
    if (f.Decimals > 0) text += "." + std::string(f.Decimals, '0');
    if (text.size() > f.Length)
        Fail(DbErrorKind::DoesNotFit, "The value " + std::to_string(value) + " does not fit field " + f.Name,
             {.Field = f.Name, .Value = std::to_string(value)});
    Buffer().replace(1 + f.Offset, f.Length, std::string(f.Length - text.size(), ' ') + text);
}

void tDbfTable::SetText(int field, const std::string& value) {
    if (field < 0 || static_cast<size_t>(field) >= fields_.size()) Fail(DbErrorKind::NoSuchField, "No such field");
    const DbfField& f = fields_[static_cast<size_t>(field)];
    // Fetched first, so that a table in Browse fails before WriteMemo has added anything to the
    // memo file.
    std::string& buf = Buffer();
    std::string raw;
    if (f.Type == 'M') {
        if (state_ == State::SetKey)
            Fail(DbErrorKind::MemoInKey, "A memo field cannot be part of a key", {.Field = f.Name});
        // The memo text goes to the file at once, and the record receives only the block number.
        // Empty text writes nothing and leaves the field blank, which ReadMemo reads as empty.
        raw = value.empty() ? std::string() : WriteMemo(value);
        // Block 12 in a field of length 10 is stored as eight blanks and "12".
        if (!raw.empty()) raw = std::string(f.Length > raw.size() ? f.Length - raw.size() : 0, ' ') + raw;
        raw.resize(f.Length, ' ');
    } else {
        DbFault fault;
        std::string why;
        if (!Encode(f, value, raw, fault, why)) Fail(fault.Kind, why, fault);
    }
    buf.replace(1 + f.Offset, f.Length, raw);
}

// ---- Memos ----

std::string tDbfTable::ReadMemo(const std::string& field) const {
    // A blank field, a number of zero, a block beyond the file's end or a failed read all give an
    // empty text, not an error.
    const std::string t = io::Trim(field);
    if (t.empty() || memoFd_ < 0) return {};
    const unsigned long block = std::strtoul(t.c_str(), nullptr, 10);
    if (block == 0) return {};
    struct stat st {};
    if (::fstat(memoFd_, &st) != 0) return {};
    // Block 3 with blocks of 512 bytes starts at byte 1536. Block 0 is the memo file's header and
    // was sorted out above.
    const off_t at = static_cast<off_t>(block) * memoBlockSize_;
    if (at >= st.st_size) return {};
    const size_t available = static_cast<size_t>(st.st_size - at);
    if (version_ == 4) {
        unsigned char h[8];
        if (available < 8 || !io::ReadAt(memoFd_, h, 8, at)) return {};
        // Without this mark the block is read in the dBase III manner below.
        if (h[0] == 0xFF && h[1] == 0xFF && h[2] == 0x08 && h[3] == 0x00) {
            uint32_t len = io::Le32(h + 4);
            // The stored length includes the 8 bytes before the text, so 13 means 5 characters. It
            // is then limited to what the file still holds, so that a damaged length cannot ask
            // for gigabytes.
            len = len < 8 ? 0 : len - 8;
            if (len > available - 8) len = static_cast<uint32_t>(available - 8);
            std::string s(len, '\0');
            if (!io::ReadAt(memoFd_, s.data(), len, at + 8)) return {};
            return s;
        }
    }
    // dBase III: the text runs to the first end-of-file byte.
    std::string s(std::min<size_t>(available, 1 << 20), '\0');
    if (!io::ReadAt(memoFd_, s.data(), s.size(), at)) return {};
    const auto end = s.find('\x1A');
    return end == std::string::npos ? s : s.substr(0, end);
}

// Appends the text as whole blocks at the first free block, moves the header's counter on and
// returns the block number. Existing blocks are left as they are, also when a memo is changed.
std::string tDbfTable::WriteMemo(const std::string& text) {
    if (memoFd_ < 0) Fail(DbErrorKind::MemoMissing, "The memo file is not open");
    // One writer at a time appends, in this process and elsewhere.
    if (!io::TakeAppendLock(fd_, WaitForOthersLocks)) Fail(DbErrorKind::TableLocked, io::LockFailure("The memo file", errno));
    // Releases the append lock on every way out, including the throws below.
    struct Release {
        int fd;
        ~Release() { io::SetLock(fd, F_UNLCK, io::kAppendLockAt, 1, false); }
    } release{fd_};
    unsigned char h[4];
    // Read only after the lock is held; an earlier value could name a block that another writer
    // has taken since.
    if (!io::ReadAt(memoFd_, h, 4, 0)) Fail(DbErrorKind::MemoDamaged, "The memo file cannot be read");
    uint32_t block = io::Le32(h);
    // Block 0 holds this header, and a text written there would destroy it.
    if (block == 0) block = 1;
    std::string data;
    if (version_ == 4) {
        unsigned char mh[8] = {0xFF, 0xFF, 0x08, 0x00};
        // The length counts these 8 bytes too, as ReadMemo expects.
        io::PutLe32(mh + 4, static_cast<uint32_t>(text.size() + 8));
        data.assign(reinterpret_cast<char*>(mh), 8);
        data += text;
    } else {
        data = text + "\x1A\x1A";
    }
    // Rounded up: 600 characters in dBase IV make 608 bytes and need 2 blocks of 512, while 504
    // make exactly 512 and need 1.
    const uint32_t blocks = static_cast<uint32_t>((data.size() + memoBlockSize_ - 1) / memoBlockSize_);
    data.resize(static_cast<size_t>(blocks) * memoBlockSize_, '\0');
    if (!io::WriteAt(memoFd_, data.data(), data.size(), static_cast<off_t>(block) * memoBlockSize_))
        Fail(DbErrorKind::CannotWrite, "The memo cannot be written", {.SysError = errno});
    // The counter moves only after the text is written. If that write fails, the blocks still
    // count as free and the next memo takes them.
    io::PutLe32(h, block + blocks);
    if (!io::WriteAt(memoFd_, h, 4, 0)) Fail(DbErrorKind::CannotWrite, "The memo file cannot be written", {.SysError = errno});
    return std::to_string(block);
}

// ---- Creating ----

namespace {

// The field table of a new table, with the lengths dBase gives types that have a fixed one.
std::vector<DbfField> NewFields(const std::string& path, const std::vector<DbfFieldSpec>& specs) {
    if (specs.empty() || specs.size() > 255) throw DbError({.Kind = DbErrorKind::FieldCount, .File = path}, "A table needs 1 to 255 fields: " + path);
    std::vector<DbfField> out;
    uint32_t offset = 0;
    for (const DbfFieldSpec& s : specs) {
        DbfField f;
        f.Name = s.Name;
        f.Type = static_cast<char>(std::toupper(static_cast<unsigned char>(s.Type)));
        f.Length = s.Length;
        f.Decimals = s.Decimals;
        if (f.Length == 0) f.Length = FieldDefaultLength(f.Type);
        // Ten characters leave a closing zero in the 11 bytes that the descriptor has for a name.
        if (f.Name.empty() || f.Name.size() > 10 || !ValidType(f.Type))
            throw DbError({.Kind = DbErrorKind::InvalidField, .Field = f.Name, .File = path}, "Invalid field " + f.Name + ": " + path);
        if (f.Length == 0)
            throw DbError({.Kind = DbErrorKind::FieldLength, .Field = f.Name, .File = path},
                          "Field " + f.Name + " needs a length of 1 to 254: " + path);
        // Case is ignored as in FieldIndex, which would otherwise find only the first of two such
        // fields.
        for (const DbfField& o : out)
            if (io::Upper(o.Name) == io::Upper(f.Name))
                throw DbError({.Kind = DbErrorKind::FieldTwice, .Field = f.Name, .File = path},
                              "Field " + f.Name + " appears twice: " + path);
        f.Offset = offset;
        offset += f.Length;
        out.push_back(std::move(f));
    }
    if (offset + 1 > 65535) throw DbError({.Kind = DbErrorKind::RecordTooLong, .File = path}, "The record is too long: " + path);
    return out;
}

// An exclusive call fails when the file exists; the other kind empties it. A file that could not
// be written completely is removed again.
void WriteNewFile(const std::string& path, const std::string& data, bool exclusive) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC), 0664);
    if (fd < 0)
        throw DbError({.Kind = DbErrorKind::CannotCreate, .File = path, .SysError = errno},
                      "Cannot create " + path + ": " + std::strerror(errno));
    const bool ok = io::WriteAt(fd, data.data(), data.size(), 0);
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        throw DbError({.Kind = DbErrorKind::CannotWrite, .File = path, .SysError = errno}, "Cannot write " + path);
    }
}

}  // namespace

// Checks fields and tags, then writes the table, the memo file if a field needs one, and the index
// if there are tags. When one of the later files fails, the table is removed too and the error
// goes on to the caller.
void CreateTable(const std::string& path, const std::vector<DbfFieldSpec>& specs, bool dbase4,
                 const std::vector<DbfTagSpec>& tags) {
    const std::vector<DbfField> fields = NewFields(path, specs);
    // Every tag is checked before anything is written.
    std::vector<mdx::TagInfo> tagInfos;
    if (!tags.empty() && !dbase4)
        throw DbError({.Kind = DbErrorKind::NoProductionIndex, .File = path},
                      "Only dBase IV tables have a production index: " + path);
    if (tags.size() > static_cast<size_t>(mdx::kMaxTags))
        throw DbError({.Kind = DbErrorKind::TooManyTags, .File = path}, "A production index holds at most 47 tags: " + path);
    std::vector<std::string> taken;
    for (const DbfTagSpec& t : tags) {
        CheckTagName(t.Name, taken);
        taken.push_back(t.Name);
        // Worked out against the new fields, since the table does not exist yet; type and length
        // of the key are needed for the index.
        expr::KeyExpression e(t.Expression, fields);
        mdx::TagInfo info;
        info.Spec = t;
        info.Spec.Name = io::Upper(t.Name);
        info.KeyType = e.Type();
        info.KeyLength = e.Length();
        info.PlainField = e.PlainField();
        tagInfos.push_back(std::move(info));
    }
    bool memo = false;
    // Starts at 1 for the leading byte of each record, matching the check in ReadHeader.
    uint32_t recordLength = 1;
    std::string header(32, '\0');
    for (const DbfField& f : fields) {
        // Filled with zeros, so the shorter name copied in is already terminated.
        std::string d(32, '\0');
        std::memcpy(d.data(), f.Name.data(), f.Name.size());
        d[11] = f.Type;
        d[16] = static_cast<char>(f.Length);
        d[17] = static_cast<char>(f.Decimals);
        header += d;
        recordLength += f.Length;
        memo = memo || f.Type == 'M';
    }
    header += '\x0D';
    // Taken only now, because each append above may move the string's memory. After the append of
    // 0x1A below it must not be used either.
    auto* h = reinterpret_cast<unsigned char*>(header.data());
    h[0] = memo ? (dbase4 ? 0x8B : 0x83) : 0x03;
    const time_t now = ::time(nullptr);
    struct tm tm {};
    ::localtime_r(&now, &tm);
    // tm_year counts from 1900, so 2024 is stored as 124; the month counts from 0 and needs the 1
    // added.
    h[1] = static_cast<unsigned char>(tm.tm_year);
    h[2] = static_cast<unsigned char>(tm.tm_mon + 1);
    h[3] = static_cast<unsigned char>(tm.tm_mday);
    // The size is taken after the 0x0D and before the 0x1A: two fields give 32 + 64 + 1 = 97. The
    // end-of-file byte thus lies where the first record will go.
    io::PutLe16(h + 8, static_cast<uint16_t>(header.size()));
    io::PutLe16(h + 10, static_cast<uint16_t>(recordLength));
    h[28] = tags.empty() ? 0 : 1;
    header += '\x1A';
    // Fails if the table exists. This happens before the try block, so the clean-up there removes
    // only a table made by this call.
    WriteNewFile(path, header, true);
    const std::string stem = path.substr(0, path.find_last_of('.'));
    try {
        if (memo) {
            // A memo file left behind by a removed table is replaced, not adopted.
            std::string mh(512, '\0');
            auto* m = reinterpret_cast<unsigned char*>(mh.data());
            // The first free block is 1, since this header fills block 0.
            io::PutLe32(m, 1);
            if (dbase4) io::PutLe16(m + 20, 512);
            else m[16] = 0x03;
            WriteNewFile(stem + ".dbt", mh, false);
        }
        if (!tagInfos.empty()) {
            const std::string mdxPath = stem + ".mdx";
            const int fd = ::open(mdxPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0664);
            if (fd < 0)
                throw DbError({.Kind = DbErrorKind::CannotCreate, .File = mdxPath, .SysError = errno},
                              "Cannot create " + mdxPath + ": " + std::strerror(errno));
            // Closes and removes the unfinished index, then passes the error to the outer handler,
            // which removes the table and its memo file.
            try {
                mdx::Write(fd, stem.substr(stem.find_last_of('/') + 1), tagInfos);
            } catch (...) {
                ::close(fd);
                ::unlink(mdxPath.c_str());
                throw;
            }
            ::close(fd);
        }
    } catch (...) {
        ::unlink(path.c_str());
        if (memo) ::unlink((stem + ".dbt").c_str());
        throw;
    }
}

}  // namespace tavrix::desktopdb
