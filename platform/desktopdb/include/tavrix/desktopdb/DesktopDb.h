#pragma once
// The desktop table layer: dBase III and IV tables (".dbf", memos in ".dbt", NDX indexes)
// opened by several table objects at once, in one process or several.
//
// What it keeps of the desktop database engine it stands in for: a table object with a
// database (a folder) and a table name, an index in force, set-key mode with exact and nearest
// key search, first/last/previous/next with start- and end-of-table flags, edit/insert/post/
// delete, exclusive open and pack. Deleted records are hidden, as the engine hid them.
//
// Values: N and F fields read as integers, rounded half away from zero; D reads as
// "dd.mm.yyyy"; L as "T" or "F" (empty when unset); C without its trailing blanks. Texts are
// bytes, stored as they are.
//
// Sharing: every read goes to the file, so a record another table object changed is seen at
// once. Record locks are open-file-description locks on the record's bytes, so two table
// objects of one process exclude each other like two programs do, and closing one never drops
// the other's lock. An open table holds a shared lock on a byte far beyond any data; exclusive
// mode takes it exclusively (refused while any other table object has the file open).
//
// Indexes: an NDX file in the table's folder whose key names only this table's fields, and the
// tags of the production MDX (the table's own name, flagged in the table header). Every write
// keeps them all current, as dBase does: an insert adds an entry, an edit that changes a key
// moves it, deleted records keep theirs until a pack rebuilds every index. A unique index holds
// the first record of each key and refuses no write. A write takes the index files' lock before
// the record and holds it only for that write; moves take it shared, so nobody sees a
// half-written page. While another program holds it, a thread that must not block (the
// service's engine) gets TableLocked at once, before anything is written; any other thread
// waits. Navigation by
// index walks the B-tree from the root as it is in the file, a few pages per move; natural
// order reads one record per move. A key expression the layer cannot evaluate is listed with
// its error; the table's other indexes keep working.
//
// Paradox tables (".db") are refused at open. Errors are DbError with a message meant for the
// administrator; nothing is written by an operation that fails.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tavrix::desktopdb {

namespace tree {
struct Entry;
}

// What went wrong, so that a program can tell its user in the user's words; what() is the
// layer's English text for logs. The values a kind fills are named at it.
enum class DbErrorKind : uint8_t {
    NotOpen,            // table: an operation on a closed table
    NoTableName,        // no table was named
    ParadoxTable,       // table
    CannotOpen,         // table, file, SysError
    ReadOnlyExclusive,  // table, file: a read-only file cannot be used exclusively
    OpenElsewhere,      // table, file: exclusive use refused while others have it open
    UsedExclusively,    // table, file: another has it exclusively
    NotDbase,           // table, file
    DamagedHeader,      // table, file; Field when one field is wrong
    CannotRead,         // table, file; Value: the record number or empty; SysError
    CannotWrite,        // table, file; Value: the record number or empty; SysError
    CannotCreate,       // file, SysError (EEXIST: it exists already)
    MemoMissing,        // table, file: the memo file; SysError
    MemoDamaged,        // table, file: the memo file
    NotEditing,         // table: a value set outside edit or insert
    NoSuchField,        // table; Field: the name when known
    NotANumber,         // table, Field, Value
    NotADate,           // table, Field, Value
    NotALogical,        // table, Field, Value
    DoesNotFit,         // table, Field, Value
    RecordLocked,       // table; Value: the record number
    ReadOnly,           // table
    NoCurrentRecord,    // table
    RecordDeleted,      // table; Value: the record number
    TableLocked,        // table: another program appends, or holds the indexes a move or write needs
    NeedsExclusive,     // table: packing and index changes
    InvalidField,       // file, Field: a bad name or type
    FieldLength,        // file, Field
    FieldTwice,         // file, Field
    FieldCount,         // file
    RecordTooLong,      // file
    NoProductionIndex,  // table or file: a dBase III table
    TooManyTags,        // table or file
    TagName,            // Tag
    TagExists,          // Tag
    NoSuchTag,          // table, Tag
    NoSuchIndex,        // table, Tag
    KeyExpression,      // Value: the expression (what is wrong in what())
    KeyField,           // Field, Value: the expression
    MemoInKey,          // Field; Value: the expression when known
    KeyNeedsIndex,      // table
    IndexDamaged,       // table, Tag or file
    IndexMismatch,      // table, Tag; Value: the expression
    IndexNotBuilt,      // table, Tag: an index without tree in a read-only table
    CannotWriteIndex,   // table, Tag or file; SysError
    Other,              // a caller's own error with its own text; the layer raises none
};

struct DbFault {
    DbErrorKind Kind = DbErrorKind::NotOpen;
    std::string Field{}, Value{}, Table{}, Tag{}, File{};
    int SysError = 0;  // errno, 0 when none
};

class DbError : public std::runtime_error {
public:
    DbError(DbFault fault, const std::string& message) : std::runtime_error(message), fault_(std::move(fault)) {}
    // A caller's own error (kind Other).
    explicit DbError(const std::string& message) : DbError({.Kind = DbErrorKind::Other}, message) {}
    const DbFault& Fault() const { return fault_; }
    DbErrorKind Kind() const { return fault_.Kind; }

private:
    DbFault fault_;
};

// The fault's text in German (Windows-1252) with {field} {value} {table} {tag} {file} {reason}
// {message} in it, one per kind; what the user reads, where what() is for logs.
const char* GermanDbTemplate(DbErrorKind kind);
// That text with the fault's values: table stands for a table the fault does not name; reason
// (why the system refused, in German) and file (as the user reads the name) are the caller's.
std::string GermanDbText(const DbError& e, const std::string& table, const std::string& reason,
                         const std::string& file);

struct DbfField {
    std::string Name;   // as stored, upper case in files written by dBase
    char Type = 'C';    // C, N, F, L, D or M
    uint8_t Length = 0;
    uint8_t Decimals = 0;
    uint32_t Offset = 0;  // within the record, after the deletion flag
    // N and F fields are read and written as integers; all others as text.
    bool IsInteger() const { return Type == 'N' || Type == 'F'; }
};

// Index options as the table definition dialog keeps them in one byte.
enum : uint8_t { kIndexUnique = 2, kIndexDescending = 4, kIndexExpression = 16 };

struct DbfIndexDef {
    std::string Name;                 // the NDX file's base name, as found, or the MDX tag
    std::string Expression;           // the key expression as stored
    std::vector<std::string> Fields;  // the fields the key names, in key order
    bool IsExpression = false;        // the key is more than one plain field
    bool Unique = false;
    bool Descending = false;
    bool InMdx = false;               // a tag of the production index
    char KeyType = 'C';               // C, N or D
    int KeyLength = 0;
    std::string Error;                // why the key cannot be evaluated; "" when it can
    DbFault Fault;                    // the same for the user, when Error is set
    uint8_t Options() const {
        return static_cast<uint8_t>((Unique ? kIndexUnique : 0) | (Descending ? kIndexDescending : 0) |
                                    (IsExpression ? kIndexExpression : 0));
    }
};

// An index of the production MDX to create: a tag name of at most ten characters, the key
// expression (a field name or an expression), and the options.
struct DbfTagSpec {
    std::string Name;
    std::string Expression;
    bool Unique = false;
    bool Descending = false;
};

// A field description for CreateTable.
struct DbfFieldSpec {
    std::string Name;
    char Type = 'C';
    uint8_t Length = 0;
    uint8_t Decimals = 0;
};

// The length a field of a type gets when its description gives none: 20 for N and F, 8 for D,
// 1 for L, 10 for M; 0 for C, which needs one.
uint8_t FieldDefaultLength(char type);

// The text a table reads back from a field of this description after the text was stored in
// it (cut to a text field's size, rounded to a number's decimals, a date in its reading form);
// nullopt when the field refuses it (not a number, date or logical value, or too wide).
std::optional<std::string> StoredText(const DbfFieldSpec& field, const std::string& text);
// Whether a value of a field, read as text, comes into another field changed: cut, rounded or
// recast. A value the other field refuses does not count (storing it fails and says so).
bool ValueChanges(const DbfField& from, const DbfFieldSpec& to, const std::string& text);

// Writes an empty table (dBase III, or IV when dbase4; a memo field adds an empty ".dbt"; tags
// add the production ".mdx", which needs dbase4). A memo or index file left behind under the
// table's name is replaced, never adopted. DbError when the table exists, a field or tag is
// invalid, or a file cannot be written; nothing stays behind then.
void CreateTable(const std::string& path, const std::vector<DbfFieldSpec>& fields, bool dbase4,
                 const std::vector<DbfTagSpec>& tags = {});

// Changes a table's structure: a new table with the given fields and tags is built under a
// unique temporary name in the same folder, every record copied over through the text of each
// field the two tables share, and only then moved into place; the old table, its memo and its
// indexes are kept until that move succeeded. On any failure the temporary files are removed
// and the old table is left as it was. Needs the table unused elsewhere. A dBase III table stays
// dBase III unless tags are given.
void RestructureTable(const std::string& folder, const std::string& table,
                      const std::vector<DbfFieldSpec>& fields, const std::vector<DbfTagSpec>& tags);

// The folder an alias names (machine setting "Software\Morvane\TavrixServer\Aliases", value =
// alias, data = folder); "" when it names none. AliasNames lists the aliases, sorted.
std::string AliasFolder(const std::string& alias);
std::vector<std::string> AliasNames();
// The files of a folder matching a mask such as "*.dbf" (case ignored), sorted, with extensions.
std::vector<std::string> TableNames(const std::string& folder, const std::string& mask);

class tDbfTable {
public:
    tDbfTable();
    ~tDbfTable();
    tDbfTable(const tDbfTable&) = delete;
    tDbfTable& operator=(const tDbfTable&) = delete;

    // ---- What the table is ----
    std::string DatabaseName;  // as configured (an alias or a folder); shown in messages
    std::string TableName;     // the name as configured; ".dbf" is added when it has none
    std::string Folder;        // the native folder the table lives in (ends without a separator)
    bool Exclusive = false;
    bool ReadOnly = false;
    // false: an append or index lock another program holds fails at once (as a record it holds
    // does) instead of being waited for.
    bool WaitForOthersLocks = true;

    // The native path of the ".dbf" file.
    std::string FilePath() const;

    void Open();   // DbError when it cannot; the table then stays closed
    void Close();  // drops a pending edit and every lock
    bool Active() const { return fd_ >= 0; }
    bool CanModify() const { return Active() && !ReadOnly && writable_; }
    int Version() const { return version_; }  // 3 or 4

    // ---- Fields ----
    const std::vector<DbfField>& Fields() const { return fields_; }
    int FieldIndex(std::string_view name) const;  // ignoring case; -1 when none
    // The current record's (or the key buffer's, in set-key mode; or the edit buffer's) values.
    int64_t IntValue(int field) const;
    std::string Text(int field) const;
    // Into the edit buffer, the insert buffer or the key buffer; DbError when not editing or
    // the value does not fit.
    void SetInt(int field, int64_t value);
    void SetText(int field, const std::string& value);

    // ---- Indexes and positioning ----
    void RefreshIndexDefs();
    const std::vector<DbfIndexDef>& IndexDefs() const { return indexDefs_; }
    // Adds a tag to the production MDX (created when missing) built from the records, or
    // removes one; both need Exclusive. DbError for an invalid tag or expression.
    void AddTag(const DbfTagSpec& tag);
    void DeleteTag(const std::string& name);
    // Builds every index anew from the records.
    void Reindex();
    // Index pages read by this object so far (for measuring moves).
    uint64_t PagesRead() const;
    // "" = natural order; else an NDX file's base name or a tag of the production MDX (case
    // ignored). DbError when no index of that name exists or its key cannot be evaluated
    // (checked at use).
    std::string IndexName;
    // The index in force (nullptr for natural order); DbError for a name that names none.
    const DbfIndexDef* CurrentIndex();

    void SetKey();     // enter set-key mode: an empty key buffer
    bool GotoKey();    // exact search; leaves set-key mode; false: not found, cursor unchanged
    void GotoNearest();  // first key not below the buffer; Eof when none
    void First();
    void Last();
    void Next();
    void Prior();
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    uint32_t RecNo() const { return recNo_; }  // 0 when there is no current record
    uint32_t RecordCount() const;              // records in the file, deleted ones included

    // ---- Changing ----
    void Edit();    // locks the current record; DbError when another table object holds it
    void Insert();  // a blank record to fill
    void Post();    // writes the edited or inserted record and releases the lock
    void Cancel();  // drops the edit and releases the lock
    void Delete();  // marks the current record deleted; the cursor moves to the next one
    // Removes deleted records and rebuilds every index (needs Exclusive): a new file is written
    // beside the old one and renamed over it.
    void Pack();
    // Moves to a record by its number (natural order; false when it is missing or deleted).
    bool GotoRecNo(uint32_t recNo);
    bool Editing() const { return state_ != State::Browse; }

    struct Indexes;  // the open index files (internal)

private:
    enum class State { Browse, Edit, Insert, SetKey };
    struct Header;
    void ReadHeader();
    std::string ReadRecord(uint32_t recNo) const;
    void WriteRecord(uint32_t recNo, const std::string& record);
    void WriteHeaderCount(uint32_t count);
    void TouchHeaderDate();
    bool Deleted(const std::string& record) const { return !record.empty() && record[0] == '*'; }
    std::string& Buffer();
    const std::string& ShownRecord() const;
    void LoadIndexes();
    std::string MdxPath() const;
    std::vector<tree::Entry> CollectEntries(size_t slot) const;
    // Runs write (which stores record recNo) and moves its index entries from before's keys to
    // after's (either may be null), all under the indexes' lock.
    void WriteIndexed(uint32_t recNo, const std::string* before, const std::string* after,
                      const std::function<void()>& write);
    void RebuildIndexes(bool ndx, bool mdx);
    int CurrentSlot();  // the index in force among indexDefs_, -1 for natural order
    bool Show(uint32_t recNo);  // makes a live record current; false when deleted or missing
    bool MoveNatural(bool forward, uint32_t from);  // false: no live record that way
    bool MoveIndexed(int slot, bool forward, bool fromEdge);
    void LockRecord(uint32_t recNo);
    void UnlockRecord();
    std::string ReadMemo(const std::string& field) const;
    std::string WriteMemo(const std::string& text);
    void CheckOpen() const;
    // DbError of kind with the table's name and file added to fault and message.
    [[noreturn]] void Fail(DbErrorKind kind, const std::string& what, DbFault fault = {}) const;

    int fd_ = -1;
    int memoFd_ = -1;
    bool writable_ = false;
    int version_ = 3;
    uint32_t headerLength_ = 0;
    uint32_t recordLength_ = 0;
    uint32_t memoBlockSize_ = 512;
    std::vector<DbfField> fields_;
    std::vector<DbfIndexDef> indexDefs_;
    std::unique_ptr<Indexes> indexes_;
    State state_ = State::Browse;
    std::string current_;  // the current record as read
    std::string edit_;     // the edit, insert or key buffer
    uint32_t recNo_ = 0;
    uint32_t lockedRecNo_ = 0;
    bool bof_ = true;
    bool eof_ = true;
};

}  // namespace tavrix::desktopdb
