// B-tree pages of NDX files and MDX tags: reading, walking, inserting, removing, building.
#include "DesktopDbTree.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "DesktopDbIo.h"

namespace tavrix::desktopdb::tree {

namespace {

// Bounds each descent, so a damaged file whose pages point back to one another ends in an error
// and not in an endless loop.
constexpr size_t kMaxDepth = 32;

// Keys are padded to whole 4-byte units: 10 becomes 12, and 12 stays 12.
uint32_t RoundUp4(uint32_t n) { return (n + 3) / 4 * 4; }

}  // namespace

// An item is a child pointer, a record number (4 bytes each) and the padded key. A character key
// of 10 gives items of 8 + 12 = 20 bytes, and 508 / 20 - 1 = 24 keys a page. For other key types
// the given length is ignored. RootAt and the two option flags keep their defaults and are the
// caller's to set.
Format NdxFormat(char keyType, uint32_t keyLength) {
    Format f;
    f.KeyType = keyType;
    f.KeyLength = keyType == 'C' ? keyLength : 8;
    f.ItemLength = 8 + RoundUp4(f.KeyLength);
    f.MaxKeys = (512 - 4) / f.ItemLength - 1;  // a branch needs one more pointer
    return f;
}

// An item is one 4-byte reference and the padded key. The 12 bytes taken off are the 8-byte page
// head and the pointer behind the last item. A numeric key gives items of 16 bytes and 1012 / 16 =
// 63 keys a page.
Format MdxFormat(char keyType, uint32_t keyLength) {
    Format f;
    f.Mdx = true;
    f.PageBytes = 1024;
    f.KeyType = keyType;
    f.KeyLength = keyType == 'C' ? keyLength : keyType == 'N' ? 12 : 8;
    f.ItemLength = 4 + RoundUp4(f.KeyLength);
    f.MaxKeys = (1024 - 12) / f.ItemLength;
    return f;
}

// Copies the double's bytes as they lie in memory. They do not sort bytewise, which is why Compare
// decodes such keys first.
std::string EncodeDouble(double value) {
    std::string k(8, '\0');
    std::memcpy(k.data(), &value, 8);
    return k;
}

double DecodeDouble(const std::string& key) {
    double v = 0;
    if (key.size() >= 8) std::memcpy(&v, key.data(), 8);
    return v;
}

// Byte 0 is 52 plus the decimal exponent, byte 1 holds the sign bit, the digit count shifted by
// two and a set lowest bit, and the other ten bytes hold two digits each. 123.45 has exponent 3
// and five digits: 55, 0x15, then 0x12 0x34 0x50. The value is first rounded to ten decimals.
std::string EncodeBcd(double value) {
    std::string k(12, '\0');
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10f", std::fabs(value));
    const std::string s = buf;
    const size_t dot = s.find('.');
    std::string whole = s.substr(0, dot), frac = s.substr(dot + 1);
    whole.erase(0, whole.find_first_not_of('0') == std::string::npos ? whole.size() : whole.find_first_not_of('0'));
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    int exponent = static_cast<int>(whole.size());
    std::string digits = whole + frac;
    // Below 1 the zeros behind the point turn into a negative exponent and are not stored: 0.05
    // gives exponent -1 and the single digit 5.
    if (whole.empty()) {
        size_t zeros = 0;
        while (zeros < frac.size() && frac[zeros] == '0') ++zeros;
        exponent = -static_cast<int>(zeros);
        digits = frac.substr(zeros);
    }
    // A negative value that rounds to zero has no digits left and gets no sign, so it has the same
    // key as zero.
    const bool negative = value < 0 && !digits.empty();
    if (digits.empty()) exponent = 0;
    // Ten bytes hold 20 digits. Further ones are cut off without rounding, and the exponent still
    // fits because it counts from the front.
    if (digits.size() > 20) digits.resize(20);
    k[0] = static_cast<char>(52 + exponent);
    k[1] = static_cast<char>((digits.size() << 2) | 0x01 | (negative ? 0x80 : 0));
    for (size_t i = 0; i < digits.size(); ++i) {
        const auto d = static_cast<unsigned char>(digits[i] - '0');
        auto& b = reinterpret_cast<unsigned char&>(k[2 + i / 2]);
        b = static_cast<unsigned char>(i % 2 == 0 ? b | (d << 4) : b | d);
    }
    return k;
}

// Digit i weighs 10 to the power exponent - 1 - i, so with exponent 3 the first digit counts
// hundreds. The count field can say up to 31 in a damaged key; the limit of 20 keeps the loop
// inside the 12 bytes. A key that is too short reads as 0.
double DecodeBcd(const std::string& key) {
    if (key.size() < 12) return 0;
    const auto* k = reinterpret_cast<const unsigned char*>(key.data());
    const int exponent = static_cast<int>(k[0]) - 52;
    const int count = (k[1] >> 2) & 0x1F;
    double v = 0;
    for (int i = 0; i < count && i < 20; ++i) {
        const int d = i % 2 == 0 ? k[2 + i / 2] >> 4 : k[2 + i / 2] & 0x0F;
        v += d * std::pow(10.0, exponent - 1 - i);
    }
    return (k[1] & 0x80) ? -v : v;
}

int Tree::Compare(const std::string& a, const std::string& b) const {
    int c = 0;
    if (f_.KeyType == 'C') {
        // Just the length both keys have is compared, so a shorter key equals any key that begins
        // with it: "MUE" matches "MUELLER". The order is that of the raw bytes, without regard to
        // language or case.
        c = std::memcmp(a.data(), b.data(), std::min({a.size(), b.size(), size_t{f_.KeyLength}}));
        c = c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        const double x = f_.Mdx && f_.KeyType == 'N' ? DecodeBcd(a) : DecodeDouble(a);
        const double y = f_.Mdx && f_.KeyType == 'N' ? DecodeBcd(b) : DecodeDouble(b);
        c = x < y ? -1 : x > y ? 1 : 0;
    }
    // Turning the sign here is all that makes a tree descending. The walking and inserting code
    // relies on Compare alone and needs no second direction.
    return f_.Descending ? -c : c;
}

void Tree::Corrupt(const std::string& what) const { throw DbError({.Kind = DbErrorKind::IndexDamaged}, "The index is damaged: " + what); }

uint32_t Tree::Root() {
    unsigned char b[4];
    if (!io::ReadAt(fd_, b, 4, f_.RootAt)) Corrupt("its header cannot be read");
    return io::Le32(b);
}

// This write puts a new root in force, so the page it names must already be in the file.
void Tree::SetRoot(uint32_t page) {
    unsigned char b[4];
    io::PutLe32(b, page);
    if (!io::WriteAt(fd_, b, 4, f_.RootAt)) throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The index cannot be written");
}

// Takes the stored count as the new page's number and moves the count past it. An MDX page covers
// two blocks, so a count of 40 yields page 40 and leaves 42. Reading and writing are separate
// steps, so the index lock must be held across them. Pages unlinked by Remove are not handed out
// again.
uint32_t Tree::Allocate() {
    // NDX: the page count follows the root; MDX: the file header counts 512-byte blocks.
    const off_t at = f_.Mdx ? 32 : 4;
    unsigned char b[4];
    if (!io::ReadAt(fd_, b, 4, at)) Corrupt("its header cannot be read");
    const uint32_t page = io::Le32(b);
    io::PutLe32(b, page + (f_.Mdx ? 2 : 1));
    if (!io::WriteAt(fd_, b, 4, at)) throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The index cannot be written");
    return page;
}

// Page numbers count 512-byte units in both formats, so MDX page 40 starts at byte 20480 although
// its pages are 1024 bytes long.
Tree::Node Tree::Read(uint32_t page) {
    if (page == 0) Corrupt("a page number is 0");
    std::string buf(f_.PageBytes, '\0');
    if (!io::ReadAt(fd_, buf.data(), buf.size(), static_cast<off_t>(page) * 512))
        Corrupt("page " + std::to_string(page) + " cannot be read");
    ++pagesRead_;
    const auto* p = reinterpret_cast<const unsigned char*>(buf.data());
    Node n;
    n.Page = page;
    const uint32_t count = io::Le32(p);
    const uint32_t head = f_.Mdx ? 8 : 4;
    // The product is taken in 64 bits, so a huge count in a damaged page cannot wrap around and
    // pass the check.
    if (head + static_cast<uint64_t>(count) * f_.ItemLength > f_.PageBytes)
        Corrupt("page " + std::to_string(page) + " claims too many keys");
    const uint32_t tail = head + count * f_.ItemLength;
    if (f_.Mdx) {
        // In MDX the pointer behind the last item tells the page's kind: 0 means a leaf. A page
        // with no room for that pointer also counts as a leaf.
        const uint32_t right = tail + 4 <= f_.PageBytes ? io::Le32(p + tail) : 0;
        n.Leaf = right == 0;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = p + head + i * f_.ItemLength;
            n.Refs.push_back(io::Le32(e));
            n.Keys.emplace_back(reinterpret_cast<const char*>(e + 4), f_.KeyLength);
        }
        if (!n.Leaf) n.Refs.push_back(right);
    } else {
        // In NDX the first item's child pointer tells the kind. A branch with no keys still has
        // its one child at this offset.
        n.Leaf = io::Le32(p + 4) == 0;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* e = p + head + i * f_.ItemLength;
            n.Refs.push_back(n.Leaf ? io::Le32(e + 4) : io::Le32(e));
            n.Keys.emplace_back(reinterpret_cast<const char*>(e + 8), f_.KeyLength);
        }
        if (!n.Leaf) {
            if (tail + 4 > f_.PageBytes) Corrupt("page " + std::to_string(page) + " has no last pointer");
            n.Refs.push_back(io::Le32(p + tail));
        }
    }
    return n;
}

// The caller must ensure that the items and the last pointer fit the page, as nothing is checked
// here. Insert splits and Build stops at MaxKeys for this reason. The buffer starts zeroed, so the
// pointers by which Read recognizes a leaf are 0 without being set.
void Tree::Write(const Node& n) {
    std::string buf(f_.PageBytes, '\0');
    auto* p = reinterpret_cast<unsigned char*>(buf.data());
    io::PutLe32(p, static_cast<uint32_t>(n.Keys.size()));
    const uint32_t head = f_.Mdx ? 8 : 4;
    for (size_t i = 0; i < n.Keys.size(); ++i) {
        unsigned char* e = p + head + i * f_.ItemLength;
        if (f_.Mdx) {
            io::PutLe32(e, n.Refs[i]);
            std::memcpy(e + 4, n.Keys[i].data(), std::min<size_t>(n.Keys[i].size(), f_.KeyLength));
        } else {
            io::PutLe32(n.Leaf ? e + 4 : e, n.Refs[i]);
            std::memcpy(e + 8, n.Keys[i].data(), std::min<size_t>(n.Keys[i].size(), f_.KeyLength));
        }
    }
    if (!n.Leaf) io::PutLe32(p + head + n.Keys.size() * f_.ItemLength, n.Refs.back());
    if (!io::WriteAt(fd_, buf.data(), buf.size(), static_cast<off_t>(n.Page) * 512))
        throw DbError({.Kind = DbErrorKind::CannotWriteIndex, .SysError = errno}, "The index cannot be written");
}

// Stops in each page at the first key not below the given one, or with upper at the first key
// above it. For keys 10, 20, 20, 30 and key 20 that is position 1 or 3. The position in the leaf
// may lie one past its last key, so callers check it with At.
Tree::Path Tree::Descend(const std::string& key, bool upper) {
    Path p;
    uint32_t page = Root();
    for (;;) {
        if (p.size() > kMaxDepth) Corrupt("it is too deep");
        Node n = Read(page);
        size_t i = 0;
        while (i < n.Keys.size() && (upper ? Compare(n.Keys[i], key) <= 0 : Compare(n.Keys[i], key) < 0)) ++i;
        // Both the kind and the next page are taken out before the node is moved into the path.
        const bool leaf = n.Leaf;
        if (!leaf) page = n.Refs[i];
        p.push_back({std::move(n), i});
        if (leaf) return p;
    }
}

// False means the leaf reached is empty. The path still leads to it, so Forward can go on from
// there.
bool Tree::DownLeft(Path& p, uint32_t page) {
    for (;;) {
        if (p.size() > kMaxDepth) Corrupt("it is too deep");
        Node n = Read(page);
        const bool leaf = n.Leaf;
        if (!leaf) page = n.Refs[0];
        p.push_back({std::move(n), 0});
        if (leaf) return !p.back().N.Keys.empty();
    }
}

bool Tree::DownRight(Path& p, uint32_t page) {
    for (;;) {
        if (p.size() > kMaxDepth) Corrupt("it is too deep");
        Node n = Read(page);
        const bool leaf = n.Leaf;
        const size_t at = leaf ? (n.Keys.empty() ? 0 : n.Keys.size() - 1) : n.Refs.size() - 1;
        if (!leaf) page = n.Refs[at];
        p.push_back({std::move(n), at});
        if (leaf) return !p.back().N.Keys.empty();
    }
}

// At the leaf's end it climbs to the nearest branch with a further child and goes down that
// child's left edge, passing over empty leaves. When nothing follows, the path is left empty,
// which Locate and Before depend on.
bool Tree::Forward(Path& p) {
    if (p.empty()) return false;
    Step& leaf = p.back();
    if (leaf.At + 1 < leaf.N.Keys.size()) {
        ++leaf.At;
        return true;
    }
    for (;;) {
        p.pop_back();
        while (!p.empty() && p.back().At + 1 >= p.back().N.Refs.size()) p.pop_back();
        if (p.empty()) return false;
        ++p.back().At;
        if (DownLeft(p, p.back().N.Refs[p.back().At])) return true;
    }
}

bool Tree::Backward(Path& p) {
    if (p.empty()) return false;
    Step& leaf = p.back();
    if (leaf.At > 0 && !leaf.N.Keys.empty()) {
        // A position past the last key is first brought back to the key count, so stepping back
        // from there gives the last key.
        leaf.At = std::min(leaf.At, leaf.N.Keys.size()) - 1;
        return true;
    }
    for (;;) {
        p.pop_back();
        while (!p.empty() && p.back().At == 0) p.pop_back();
        if (p.empty()) return false;
        --p.back().At;
        if (DownRight(p, p.back().N.Refs[p.back().At])) return true;
    }
}

std::optional<Entry> Tree::At(const Path& p) {
    if (p.empty()) return std::nullopt;
    const Step& s = p.back();
    if (s.At >= s.N.Keys.size()) return std::nullopt;
    return Entry{s.N.Keys[s.At], s.N.Refs[s.At]};
}

std::optional<Entry> Tree::First() {
    Path p;
    if (DownLeft(p, Root()) || Forward(p)) return At(p);
    return std::nullopt;
}

std::optional<Entry> Tree::Last() {
    Path p;
    if (DownRight(p, Root()) || Backward(p)) return At(p);
    return std::nullopt;
}

// A branch's bound may be higher than what is left in its leaf. With bound 50 and keys 30 and 40
// left, a search for 45 ends behind 40, and Forward finds the answer in the next leaf.
std::optional<Entry> Tree::Seek(const std::string& key) {
    Path p = Descend(key, false);
    if (!At(p) && !Forward(p)) return std::nullopt;
    return At(p);
}

// Positions p at e; when e is not in the tree, at the entry that would follow it (false).
bool Tree::Locate(Path& p, const Entry& e) {
    p = Descend(e.Key, false);
    if (!At(p) && !Forward(p)) return false;
    for (;;) {
        const auto cur = At(p);
        if (!cur || Compare(cur->Key, e.Key) != 0) return false;
        if (cur->RecNo == e.RecNo) return true;
        // Equal keys lie in record number order, so the first higher number ends the search: among
        // records 3, 7 and 9, a search for 5 stops at 7.
        if (cur->RecNo > e.RecNo) return false;
        if (!Forward(p)) {
            p.clear();
            return false;
        }
    }
}

// When e has gone from the tree, Locate already stands on its successor, and another step would
// skip an entry.
std::optional<Entry> Tree::After(const Entry& e) {
    Path p;
    if (Locate(p, e) && !Forward(p)) return std::nullopt;
    return At(p);
}

std::optional<Entry> Tree::Before(const Entry& e) {
    Path p;
    Locate(p, e);
    // An empty path means that e would lie behind all entries, so its predecessor is the last one.
    if (p.empty()) return Last();
    if (!Backward(p)) return std::nullopt;
    return At(p);
}

void Tree::Insert(const Entry& e) {
    if (f_.Unique) {
        const auto found = Seek(e.Key);
        if (found && Compare(found->Key, e.Key) == 0) return;
    }
    // Equal keys stay in record number order: the new entry goes behind the last equal one with
    // a lower number, else where the key's first entry would be.
    Path p = Descend(e.Key, false);
    // p keeps the place in front of the equal keys while scan looks ahead, perhaps into later
    // leaves. With records 3 and 9 present and 7 to insert, last ends on 3 and the entry goes
    // right behind it.
    Path scan = p;
    Path last;
    if (At(scan) || Forward(scan)) {
        for (auto cur = At(scan); cur && Compare(cur->Key, e.Key) == 0 && cur->RecNo < e.RecNo; cur = At(scan)) {
            last = scan;
            if (!Forward(scan)) break;
        }
    }
    if (!last.empty()) {
        p = std::move(last);
        ++p.back().At;
    }
    size_t level = p.size() - 1;
    // n points into p, so p must not change its size from here on.
    Node* n = &p[level].N;
    n->Keys.insert(n->Keys.begin() + static_cast<long>(p[level].At), e.Key);
    n->Refs.insert(n->Refs.begin() + static_cast<long>(p[level].At), e.RecNo);
    while (n->Keys.size() > f_.MaxKeys) {
        Node right;
        right.Page = Allocate();
        right.Leaf = n->Leaf;
        // With a limit of 24 a leaf splits at 25 keys into 12 and 13.
        const size_t mid = n->Keys.size() / 2;
        std::string separator;
        if (n->Leaf) {
            right.Keys.assign(n->Keys.begin() + static_cast<long>(mid), n->Keys.end());
            right.Refs.assign(n->Refs.begin() + static_cast<long>(mid), n->Refs.end());
            n->Keys.resize(mid);
            n->Refs.resize(mid);
            // A leaf keeps its separator as its last key. In a branch the middle key moves up and
            // stays in neither half, since each half needs one more child than keys.
            separator = n->Keys.back();
        } else {
            separator = n->Keys[mid];
            right.Keys.assign(n->Keys.begin() + static_cast<long>(mid) + 1, n->Keys.end());
            right.Refs.assign(n->Refs.begin() + static_cast<long>(mid) + 1, n->Refs.end());
            n->Keys.resize(mid);
            n->Refs.resize(mid + 1);
        }
        // The new page first, so a reader following the old pointers never meets a gap.
        Write(right);
        Write(*n);
        // The old root keeps its page number and becomes the left child. The root pointer is
        // changed last, when both halves and the new root are written.
        if (level == 0) {
            Node root;
            root.Page = Allocate();
            root.Leaf = false;
            root.Keys = {separator};
            root.Refs = {n->Page, right.Page};
            Write(root);
            SetRoot(root.Page);
            return;
        }
        --level;
        Node& parent = p[level].N;
        const size_t child = p[level].At;
        // The separator bounds the left half, and the old bound now serves the right one.
        // Splitting A at 20 under keys [40] and children [A, B] gives [20, 40] and [A, R, B].
        parent.Keys.insert(parent.Keys.begin() + static_cast<long>(child), separator);
        parent.Refs.insert(parent.Refs.begin() + static_cast<long>(child) + 1, right.Page);
        n = &parent;
    }
    Write(*n);
}

// Needs both key and record number to match and returns false otherwise. Pages that merely become
// sparse are not merged.
bool Tree::Remove(const Entry& e) {
    Path p;
    if (!Locate(p, e)) return false;
    size_t level = p.size() - 1;
    p[level].N.Keys.erase(p[level].N.Keys.begin() + static_cast<long>(p[level].At));
    p[level].N.Refs.erase(p[level].N.Refs.begin() + static_cast<long>(p[level].At));
    // An emptied page leaves its parent; the parent's bounds stay upper bounds.
    while (level > 0 && p[level].N.Refs.empty()) {
        --level;
        Node& parent = p[level].N;
        const size_t child = p[level].At;
        if (child < parent.Keys.size()) {
            parent.Keys.erase(parent.Keys.begin() + static_cast<long>(child));
            parent.Refs.erase(parent.Refs.begin() + static_cast<long>(child));
        } else {
            // The last child has no bound of its own, so its predecessor's bound goes and that
            // child becomes the last: keys [20, 40] with [A, B, C] become [20] with [A, B].
            parent.Refs.erase(parent.Refs.begin() + static_cast<long>(child));
            if (!parent.Keys.empty()) parent.Keys.pop_back();
        }
    }
    Node& top = p[level].N;
    if (level > 0 && !top.Leaf && top.Keys.empty()) {
        // A branch left with one child and no key is read as empty by some tools: its parent
        // points at the child instead.
        Node& parent = p[level - 1].N;
        // Leaves may lie at different depths after this, so walking must go by the Leaf flag and
        // not by a fixed number of levels.
        parent.Refs[p[level - 1].At] = top.Refs[0];
        Write(parent);
        return true;
    }
    // A root that lost its last reference becomes an empty leaf. As a branch, Write would ask for
    // a last pointer that does not exist.
    if (level == 0 && top.Refs.empty()) top.Leaf = true;
    Write(top);
    if (level == 0 && !top.Leaf && top.Keys.empty()) SetRoot(top.Refs[0]);
    return true;
}

// The entries must be in Compare's order, equal keys by record number, and for a unique tree
// already reduced to one per key, as none of this is checked. The old tree's pages are not
// touched, and it stays in force until the last line sets the root.
void Tree::Build(const std::vector<Entry>& sorted) {
    struct Child {
        uint32_t Page;
        std::string Max;
    };
    std::vector<Child> level;
    size_t at = 0;
    // Runs at least once, so an empty list still gives an empty leaf as root; Read refuses page 0.
    do {
        Node leaf;
        leaf.Page = Allocate();
        for (; at < sorted.size() && leaf.Keys.size() < f_.MaxKeys; ++at) {
            leaf.Keys.push_back(sorted[at].Key);
            leaf.Refs.push_back(sorted[at].RecNo);
        }
        Write(leaf);
        level.push_back({leaf.Page, leaf.Keys.empty() ? std::string() : leaf.Keys.back()});
    } while (at < sorted.size());
    while (level.size() > 1) {
        // Children spread evenly, so no branch is left with a single child and no key.
        std::vector<Child> up;
        // Rounds up to the number of branches needed. With 24 keys a page, 26 children need two
        // branches, which get 13 each and not 25 and 1.
        const size_t branches = (level.size() + f_.MaxKeys) / (f_.MaxKeys + 1);
        for (size_t b = 0, i = 0; b < branches; ++b) {
            Node branch;
            branch.Page = Allocate();
            branch.Leaf = false;
            const size_t end = level.size() * (b + 1) / branches;
            for (; i < end; ++i) {
                branch.Refs.push_back(level[i].Page);
                // The branch's last child gets no key here; its highest key is passed up as the
                // bound of the whole branch.
                if (i + 1 < end) branch.Keys.push_back(level[i].Max);
            }
            Write(branch);
            up.push_back({branch.Page, level[end - 1].Max});
        }
        level = std::move(up);
    }
    SetRoot(level[0].Page);
}

}  // namespace tavrix::desktopdb::tree
