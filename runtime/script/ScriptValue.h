#pragma once
// The values script variables hold: a text and a list of texts. Every write goes through
// them and is refused when the value would pass its bound, so no operator, function or
// element can make a value larger than the language allows. A refused write leaves the value
// as it was.
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrix::runtime {

// No text value grows beyond this (REPEAT's bound).
inline constexpr size_t MaxStringBytes = size_t{16} << 20;
// No list holds more items, or more bytes in all its items, than these.
inline constexpr size_t MaxListItems = size_t{1} << 20;
inline constexpr size_t MaxListBytes = size_t{64} << 20;

// The system's words for a value refused as too large: what kind of value, how large it would
// have been, its bound and where it was made ("Operator &", "replaceall()", "Variable S$").
std::string TextTooLarge(size_t bytes, std::string_view where);
std::string ListTooLarge(size_t items, size_t bytes, std::string_view where);

class tScriptText {
public:
    const std::string& Str() const { return v_; }
    operator const std::string&() const { return v_; }  // NOLINT: read wherever a text is read
    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }

    // False, and the value unchanged, when value is longer than MaxStringBytes.
    [[nodiscard]] bool Set(std::string value);
    void Clear() { v_.clear(); }
    // The text moved out, this value left empty.
    std::string Take() { return std::exchange(v_, std::string()); }

    friend bool operator==(const tScriptText& a, std::string_view b) { return a.v_ == b; }
    friend std::ostream& operator<<(std::ostream& os, const tScriptText& t) { return os << t.v_; }

private:
    std::string v_;
};

class tScriptList {
public:
    using Items = std::vector<std::string>;

    const Items& Get() const { return v_; }
    operator const Items&() const { return v_; }  // NOLINT: read wherever a list is read
    size_t size() const { return v_.size(); }
    bool empty() const { return v_.empty(); }
    const std::string& operator[](size_t i) const { return v_[i]; }
    Items::const_iterator begin() const { return v_.begin(); }
    Items::const_iterator end() const { return v_.end(); }
    // The bytes of all items.
    size_t Bytes() const { return bytes_; }
    // Changes with every change of the items: the same revision, the same items.
    uint64_t Revision() const { return revision_; }

    // Whether count more items of bytes in all fit (items replaced are not counted off).
    bool MayTake(size_t count, size_t bytes) const;

    // Each is refused (false, the list unchanged) when the list would pass a bound.
    [[nodiscard]] bool Assign(Items items);
    [[nodiscard]] bool Append(std::string item);
    [[nodiscard]] bool AppendAll(const Items& items);
    // The items [first, last) of any list, this one too.
    [[nodiscard]] bool AppendAll(Items::const_iterator first, Items::const_iterator last);
    // index <= size().
    [[nodiscard]] bool Insert(size_t index, std::string item);
    // index < size(); the old item goes to old.
    [[nodiscard]] bool Change(size_t index, std::string item, std::string& old);
    // index < size(); the item removed.
    std::string Remove(size_t index);
    void Clear();
    // The items moved out, this list left empty.
    Items Take();
    // Puts the items in the order given (a permutation of the indexes): moves them, never
    // grows them, so nothing is refused.
    void Reorder(const std::vector<uint32_t>& order);

    friend bool operator==(const tScriptList& a, const Items& b) { return a.v_ == b; }

private:
    Items v_;
    size_t bytes_ = 0;
    uint64_t revision_ = 0;
};

}  // namespace tavrix::runtime
