#pragma once
// The open indexes of a table object (internal).
#include <memory>
#include <string>
#include <vector>

#include "DesktopDbExpr.h"
#include "DesktopDbTree.h"
#include "tavrix/desktopdb/DesktopDb.h"

namespace tavrix::desktopdb {

struct tDbfTable::Indexes {
    struct Slot {
        std::unique_ptr<expr::KeyExpression> Expr;  // null when the key cannot be evaluated
        int Fd = -1;                                 // the NDX or MDX file (owned by Fds)
        tree::Format Fmt;
        bool NeedsBuild = false;                     // an NDX whose tree is missing
    };
    std::vector<Slot> Slots;  // parallel to the table's index definitions
    std::vector<int> Fds;
    uint64_t PagesRead = 0;

    Indexes() = default;
    Indexes(const Indexes&) = delete;
    Indexes& operator=(const Indexes&) = delete;
    ~Indexes();

    // The key a record gives in an index, in the index's stored form.
    static std::string KeyOf(const Slot& s, const std::string& record);

    // Held on index files while their trees are read (F_RDLCK) or changed (F_WRLCK). When
    // another program holds one, a thread that must not block fails with TableLocked at once,
    // holding none of them; any other thread waits its turn.
    class Lock {
    public:
        Lock(const tDbfTable& table, const std::vector<int>& fds, short type);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        void Release();
        std::vector<int> fds_;  // those taken
    };
};

namespace mdx {

inline constexpr int kMaxTags = 47;

struct TagInfo {
    DbfTagSpec Spec;
    char KeyType = 'C';
    int KeyLength = 0;
    bool PlainField = false;
    std::vector<tree::Entry> Entries;  // in key order
};

// Writes a whole production index anew (fd open for writing, truncated here).
void Write(int fd, const std::string& tableBase, std::vector<TagInfo>& tags);
// The tags of an MDX file with their tree formats; DbError when it is not one.
struct StoredTag {
    DbfIndexDef Def;
    tree::Format Fmt;
};
std::vector<StoredTag> Read(int fd);

}  // namespace mdx

namespace ndx {

// Writes an NDX file anew holding the entries (fd open for writing, truncated here).
void Write(int fd, const std::string& expression, char keyType, int keyLength, bool unique,
           const std::vector<tree::Entry>& entries);

}  // namespace ndx

// Checks a tag's name and options against the others; DbError when it is not acceptable.
void CheckTagName(const std::string& name, const std::vector<std::string>& taken);

}  // namespace tavrix::desktopdb
