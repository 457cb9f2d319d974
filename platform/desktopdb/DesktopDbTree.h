#pragma once
// The B-tree of one index (internal): an NDX file or one tag of an MDX file. Every operation
// starts at the root as it is in the file, so trees changed by other table objects and
// processes are followed; it reads one page per level plus the leaves it walks.
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tavrix::desktopdb::tree {

struct Format {
    bool Mdx = false;
    uint32_t PageBytes = 512;  // NDX 512; MDX 1024 (two blocks)
    uint32_t KeyLength = 0;
    uint32_t ItemLength = 0;   // one entry's bytes
    uint32_t MaxKeys = 0;      // entries a page holds
    char KeyType = 'C';        // C, N (NDX: double; MDX: BCD) or D (double)
    bool Descending = false;
    bool Unique = false;
    off_t RootAt = 0;          // where the root page number is kept
};

// The format of a new NDX or MDX tree for a key of that type and length.
Format NdxFormat(char keyType, uint32_t keyLength);
Format MdxFormat(char keyType, uint32_t keyLength);

struct Entry {
    std::string Key;
    uint32_t RecNo = 0;
};

// MDX numeric keys: dBase's 12-byte decimal form.
std::string EncodeBcd(double value);
double DecodeBcd(const std::string& key);
std::string EncodeDouble(double value);
double DecodeDouble(const std::string& key);

class Tree {
public:
    Tree(int fd, Format format) : fd_(fd), f_(format) {}

    const Format& Fmt() const { return f_; }
    int Compare(const std::string& a, const std::string& b) const;

    std::optional<Entry> First();
    std::optional<Entry> Last();
    std::optional<Entry> Seek(const std::string& key);  // the first entry not below key
    std::optional<Entry> After(const Entry& e);
    std::optional<Entry> Before(const Entry& e);

    void Insert(const Entry& e);  // a unique tree keeps the first entry of each key
    bool Remove(const Entry& e);
    // Writes a new tree of entries already in order at the file's end and makes it the root.
    void Build(const std::vector<Entry>& sorted);

    uint64_t PagesRead() const { return pagesRead_; }

private:
    struct Node {
        uint32_t Page = 0;
        bool Leaf = true;
        std::vector<std::string> Keys;
        std::vector<uint32_t> Refs;  // leaf: record numbers; branch: Keys.size() + 1 children
    };
    struct Step {
        Node N;
        size_t At = 0;
    };
    using Path = std::vector<Step>;

    uint32_t Root();
    void SetRoot(uint32_t page);
    uint32_t Allocate();
    Node Read(uint32_t page);
    void Write(const Node& n);
    Path Descend(const std::string& key, bool upper);
    bool Forward(Path& p);
    bool Backward(Path& p);
    bool DownLeft(Path& p, uint32_t page);
    bool DownRight(Path& p, uint32_t page);
    static std::optional<Entry> At(const Path& p);
    bool Locate(Path& p, const Entry& e);
    [[noreturn]] void Corrupt(const std::string& what) const;

    int fd_;
    Format f_;
    uint64_t pagesRead_ = 0;
};

}  // namespace tavrix::desktopdb::tree
