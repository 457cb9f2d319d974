#pragma once
// Owning collections on which every list of the runtime is built.
//
//   tColl<T>            owns its items (std::unique_ptr); removing an item destroys it.
//   tSortedColl<T, Key> sorted by Compare(item, key), searched by bisection; Insert puts a
//                       new item before its equals, so the newest of equal keys is found first.
//   tMemColl<T>         a tColl of fixed-size records (ItemSize() = sizeof(T)).
//   tObjList<T>         a tColl of objects (FreeAll destroys them in index order).
//
// An item's own destructor does what freeing it must do (clearing its strings included), so
// a list never leaks what its records hold. Indices are 0-based ints, like the lists' users
// expect (-1 = "none").
#include <cassert>
#include <memory>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace tavrix::runtime {

template <class T>
class tColl {
public:
    tColl() = default;
    virtual ~tColl() = default;  // destroys every item in index order
    tColl(const tColl&) = delete;
    tColl& operator=(const tColl&) = delete;
    tColl(tColl&&) noexcept = default;
    tColl& operator=(tColl&&) noexcept = default;

    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    T& Items(int index) { return *items_.at(static_cast<size_t>(index)); }
    const T& Items(int index) const { return *items_.at(static_cast<size_t>(index)); }
    T& operator[](int index) { return Items(index); }
    const T& operator[](int index) const { return Items(index); }

    // Takes ownership; returns the new item's index.
    int Add(std::unique_ptr<T> item) {
        assert(item);
        items_.push_back(std::move(item));
        return Count() - 1;
    }
    // Takes ownership; index 0..Count().
    void InsertAt(int index, std::unique_ptr<T> item) {
        assert(item && index >= 0 && index <= Count());
        items_.insert(items_.begin() + index, std::move(item));
    }
    // Removes the item without destroying it: ownership goes back to the caller.
    std::unique_ptr<T> Take(int index) {
        auto it = items_.begin() + checked(index);
        std::unique_ptr<T> item = std::move(*it);
        items_.erase(it);
        return item;
    }
    // Removes and destroys the item at index.
    void AtFree(int index) { Take(index).reset(); }
    // Removes and destroys every item, first to last.
    void FreeAll() {
        while (!items_.empty()) AtFree(0);
    }

    // Iteration over the items (references).
    class iterator {
    public:
        using Base = typename std::vector<std::unique_ptr<T>>::const_iterator;
        explicit iterator(Base it) : it_(it) {}
        T& operator*() const { return **it_; }
        T* operator->() const { return it_->get(); }
        iterator& operator++() { ++it_; return *this; }
        bool operator==(const iterator& o) const { return it_ == o.it_; }
    private:
        Base it_;
    };
    iterator begin() const { return iterator(items_.cbegin()); }
    iterator end() const { return iterator(items_.cend()); }

private:
    ptrdiff_t checked(int index) const {
        if (index < 0 || index >= Count()) throw std::out_of_range("list index out of bounds");
        return index;
    }
    std::vector<std::unique_ptr<T>> items_;
};

// Sorted list. Derived lists define Compare(item, key) (negative: the item sorts before the
// key) and, when Key is not T, KeyOf(item), which Insert uses to find the item's place.
// Fill a sorted list only through Insert; Add or InsertAt would break the order.
template <class T, class Key = T>
class tSortedColl : public tColl<T> {
public:
    bool Duplicates = true;

    // Bisection. With Duplicates, Index is the first item not smaller than key (the first of
    // the equal items, else the insertion point); without, the equal item that was hit.
    bool Search(const Key& key, int& index) const {
        int lo = 0, hi = this->Count() - 1;
        bool found = false;
        while (lo <= hi) {
            const int mid = (lo + hi) / 2;
            const int c = Compare(this->Items(mid), key);
            if (c < 0) {
                lo = mid + 1;
            } else {
                hi = mid - 1;
                if (c == 0) {
                    found = true;
                    if (!Duplicates) lo = mid;
                }
            }
        }
        index = lo;
        return found;
    }

    // Inserts in front of all equal items and returns the index. When an equal item exists
    // and Duplicates is false, returns -1 and the caller keeps the item (item stays set).
    int Insert(std::unique_ptr<T>& item) {
        int index = 0;
        if (Search(KeyOf(*item), index) && !Duplicates) return -1;
        this->InsertAt(index, std::move(item));
        return index;
    }

protected:
    virtual int Compare(const T& item, const Key& key) const = 0;
    virtual Key KeyOf(const T& item) const {
        if constexpr (std::is_convertible_v<const T&, Key>) {
            return item;
        } else {
            throw std::logic_error("sorted list: KeyOf not overridden");
        }
    }
};

// List of fixed-size records.
template <class T>
class tMemColl : public tColl<T> {
public:
    static constexpr int ItemSize() { return static_cast<int>(sizeof(T)); }
};

// List of objects; destroying the list destroys them.
template <class T>
class tObjList : public tColl<T> {};

}  // namespace tavrix::runtime
