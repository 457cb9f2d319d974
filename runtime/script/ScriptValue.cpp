/*
 * Holds script texts and lists within their size bounds. A list write that can be refused tests
 * the bounds before it touches anything, then updates the items, bytes_ and the revision together.
 * MayTake relies on bytes_ being the exact sum of the item sizes, so code that changes v_ must
 * keep it in step.
 */
#include "ScriptValue.h"

#include <atomic>
#include <utility>

#include <fmt/format.h>

namespace tavrix::runtime {

namespace {

// Revisions count across all lists, so a list that replaced another never has its revision.
uint64_t NextRevision() {
    // The first revision handed out is 1, so 0 stays with lists that were never written.
    static std::atomic<uint64_t> last{0};
    return ++last;
}

}  // namespace

// The umlauts are single Windows-1252 bytes. The literal is split after \xf6 because the c that
// follows would be read as another hex digit.
std::string TextTooLarge(size_t bytes, std::string_view where) {
    return fmt::format("Wert zu gro\xdf: Text von {} Bytes (h\xf6" "chstens {}) in {}", bytes, MaxStringBytes, where);
}

std::string ListTooLarge(size_t items, size_t bytes, std::string_view where) {
    return fmt::format("Wert zu gro\xdf: Liste mit {} Eintr\xe4gen, {} Bytes (h\xf6" "chstens {} Eintr\xe4ge, {} Bytes) in {}",
                       items, bytes, MaxListItems, MaxListBytes, where);
}

bool tScriptText::Set(std::string value) {
    if (value.size() > MaxStringBytes) return false;
    v_ = std::move(value);
    return true;
}

// Neither subtraction can wrap, since the list itself never passes its bounds. With 10 bytes left,
// an item of 10 fits and one of 11 does not.
bool tScriptList::MayTake(size_t count, size_t bytes) const {
    return count <= MaxListItems - v_.size() && bytes <= MaxListBytes - bytes_;
}

bool tScriptList::Assign(Items items) {
    if (items.size() > MaxListItems) return false;
    size_t bytes = 0;
    for (const std::string& item : items) {
        bytes += item.size();
        if (item.size() > MaxStringBytes || bytes > MaxListBytes) return false;
    }
    v_ = std::move(items);
    bytes_ = bytes;
    revision_ = NextRevision();
    return true;
}

bool tScriptList::Append(std::string item) {
    if (item.size() > MaxStringBytes || !MayTake(1, item.size())) return false;
    // The size is read before the move, which leaves item with unspecified contents.
    bytes_ += item.size();
    v_.push_back(std::move(item));
    revision_ = NextRevision();
    return true;
}

bool tScriptList::AppendAll(const Items& items) { return AppendAll(items.begin(), items.end()); }

bool tScriptList::AppendAll(Items::const_iterator first, Items::const_iterator last) {
    size_t bytes = 0;
    for (auto it = first; it != last; ++it) {
        if (it->size() > MaxStringBytes) return false;
        bytes += it->size();
    }
    const auto count = static_cast<size_t>(last - first);
    if (!MayTake(count, bytes)) return false;
    // The count test comes first because an empty range has no item to dereference. Testing first
    // alone is enough, as a valid range lies within one vector.
    if (count > 0 && &*first >= v_.data() && &*first < v_.data() + v_.size()) {
        const Items own(first, last);  // the list's own items: the insert would move them
        v_.insert(v_.end(), own.begin(), own.end());
    } else {
        v_.insert(v_.end(), first, last);
    }
    bytes_ += bytes;
    revision_ = NextRevision();
    return true;
}

bool tScriptList::Insert(size_t index, std::string item) {
    if (item.size() > MaxStringBytes || !MayTake(1, item.size())) return false;
    bytes_ += item.size();
    v_.insert(v_.begin() + static_cast<std::ptrdiff_t>(index), std::move(item));
    revision_ = NextRevision();
    return true;
}

// Only growth is tested: replacing 3 bytes by 10 asks for 7 bytes and no new item. On refusal old
// is left untouched too.
bool tScriptList::Change(size_t index, std::string item, std::string& old) {
    std::string& at = v_[index];
    if (item.size() > MaxStringBytes) return false;
    if (item.size() > at.size() && !MayTake(0, item.size() - at.size())) return false;
    bytes_ = bytes_ - at.size() + item.size();
    old = std::exchange(at, std::move(item));
    revision_ = NextRevision();
    return true;
}

std::string tScriptList::Remove(size_t index) {
    const auto it = v_.begin() + static_cast<std::ptrdiff_t>(index);
    std::string item = std::move(*it);
    v_.erase(it);
    bytes_ -= item.size();
    revision_ = NextRevision();
    return item;
}

// Each index must occur exactly once: a repeated one would yield a moved-from text, a missing one
// would lose its item, and bytes_ is not recomputed. The order 2, 0, 1 turns a, b, c into c, a, b.
void tScriptList::Reorder(const std::vector<uint32_t>& order) {
    Items sorted;
    sorted.reserve(v_.size());
    for (const uint32_t i : order) sorted.push_back(std::move(v_[i]));
    v_.swap(sorted);
    revision_ = NextRevision();
}

tScriptList::Items tScriptList::Take() {
    bytes_ = 0;
    revision_ = NextRevision();
    return std::exchange(v_, Items());
}

void tScriptList::Clear() {
    v_.clear();
    bytes_ = 0;
    revision_ = NextRevision();
}

}  // namespace tavrix::runtime
