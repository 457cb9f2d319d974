// Moving the cursor: natural order one record at a time, index order through the B-tree.
#include <fcntl.h>

#include <algorithm>
#include <cstdint>

#include "DesktopDbIndexes.h"
#include "DesktopDbIo.h"

namespace tavrix::desktopdb {

// Returns -1 for natural order when IndexName is empty, otherwise a position that serves both
// indexDefs_ and the parallel Slots. Case and a trailing ".NDX" don't count, so "names.ndx" finds
// "NAMES".
int tDbfTable::CurrentSlot() {
    CheckOpen();
    if (IndexName.empty()) return -1;
    std::string want = io::Upper(IndexName);
    if (want.size() > 4 && want.substr(want.size() - 4) == ".NDX") want.resize(want.size() - 4);
    auto find = [&]() {
        for (size_t i = 0; i < indexDefs_.size(); ++i)
            if (io::Upper(indexDefs_[i].Name) == want) return static_cast<int>(i);
        return -1;
    };
    // The definitions are read again only when the name is not among those already loaded.
    int slot = indexes_ ? find() : -1;
    if (slot < 0) {
        RefreshIndexDefs();
        slot = find();
    }
    if (slot < 0) Fail(DbErrorKind::NoSuchIndex, "Index does not exist or cannot be read: " + IndexName, {.Tag = IndexName});
    const DbfIndexDef& d = indexDefs_[static_cast<size_t>(slot)];
    // An index can be listed and still be unusable; stopping here keeps the callers from walking
    // its tree.
    if (!d.Error.empty()) Fail(d.Fault.Kind, d.Name + ": " + d.Error, d.Fault);
    return slot;
}

const DbfIndexDef* tDbfTable::CurrentIndex() {
    const int slot = CurrentSlot();
    return slot < 0 ? nullptr : &indexDefs_[static_cast<size_t>(slot)];
}

// Refuses record 0, numbers past the end and deleted records, leaving current_ and recNo_
// untouched, so the move loops can try one record after another.
bool tDbfTable::Show(uint32_t recNo) {
    if (recNo == 0 || recNo > RecordCount()) return false;
    std::string r = ReadRecord(recNo);
    if (Deleted(r)) return false;
    current_ = std::move(r);
    recNo_ = recNo;
    return true;
}

// A refused number keeps the position and both flags, though key entry has ended by then.
bool tDbfTable::GotoRecNo(uint32_t recNo) {
    CheckOpen();
    if (state_ == State::SetKey) state_ = State::Browse;
    if (!Show(recNo)) return false;
    bof_ = eof_ = false;
    return true;
}

// The record at from is itself left out: forward from 0 begins at record 1.
bool tDbfTable::MoveNatural(bool forward, uint32_t from) {
    const uint32_t count = RecordCount();
    if (forward) {
        for (uint32_t n = from + 1; n <= count; ++n)
            if (Show(n)) return true;
    } else {
        // With 10 records and from UINT32_MAX, n starts at 11 and the decrement makes 10 the first
        // record tried; record 1 is the last.
        for (uint32_t n = std::min(from, count + 1); n-- > 1;)
            if (Show(n)) return true;
    }
    return false;
}

namespace {

// Runs fn with the tree of an index held shared; adds the pages read to the count.
template <typename Fn>
auto WithTree(const tDbfTable& table, tDbfTable::Indexes& ix, int slot, Fn fn) {
    const auto& s = ix.Slots[static_cast<size_t>(slot)];
    // Declared before the tree, so the lock is released only after fn has finished and the tree is
    // gone.
    const tDbfTable::Indexes::Lock lock(table, {s.Fd}, F_RDLCK);
    tree::Tree t(s.Fd, s.Fmt);
    struct Count {
        tDbfTable::Indexes& ix;
        tree::Tree& t;
        // Being a destructor, this counts the pages even when fn throws; count is declared after
        // t, so t still exists here.
        ~Count() { ix.PagesRead += t.PagesRead(); }
    } count{ix, t};
    return fn(t);
}

}  // namespace

// Moves from the edge of the index (fromEdge) or from the current record.
bool tDbfTable::MoveIndexed(int slot, bool forward, bool fromEdge) {
    Indexes& ix = *indexes_;
    const auto& s = ix.Slots[static_cast<size_t>(slot)];
    const bool found = WithTree(*this, ix, slot, [&](tree::Tree& t) {
        std::optional<tree::Entry> e;
        if (fromEdge) e = forward ? t.First() : t.Last();
        else {
            // The number goes with the key because several records may share one key.
            const tree::Entry here{Indexes::KeyOf(s, current_), recNo_};
            e = forward ? t.After(here) : t.Before(here);
        }
        while (e && !Show(e->RecNo)) e = forward ? t.After(*e) : t.Before(*e);
        // An entry left here is one Show accepted, so it is already the current record; without
        // one the cursor has not moved.
        return e.has_value();
    });
    return found;
}

void tDbfTable::First() {
    CheckOpen();
    if (state_ == State::SetKey) state_ = State::Browse;
    const int slot = CurrentSlot();
    if (slot < 0 ? MoveNatural(true, 0) : MoveIndexed(slot, true, true)) {
        bof_ = true;
        eof_ = false;
    } else {
        // Number 0 marks that there is no current record; Next and Prior test for it.
        recNo_ = 0;
        current_.clear();
        bof_ = eof_ = true;
    }
}

void tDbfTable::Last() {
    CheckOpen();
    if (state_ == State::SetKey) state_ = State::Browse;
    const int slot = CurrentSlot();
    if (slot < 0 ? MoveNatural(false, UINT32_MAX) : MoveIndexed(slot, false, true)) {
        eof_ = true;
        bof_ = false;
    } else {
        recNo_ = 0;
        current_.clear();
        bof_ = eof_ = true;
    }
}

// Past the last record only the flags change: at record 3 of 3, recNo_ stays 3 and eof_ becomes
// true.
void tDbfTable::Next() {
    CheckOpen();
    if (state_ == State::SetKey) state_ = State::Browse;
    if (recNo_ == 0) {
        First();
        return;
    }
    const int slot = CurrentSlot();
    if (slot < 0 ? MoveNatural(true, recNo_) : MoveIndexed(slot, true, false)) {
        bof_ = eof_ = false;
    } else {
        eof_ = true;
        bof_ = false;
    }
}

void tDbfTable::Prior() {
    CheckOpen();
    if (state_ == State::SetKey) state_ = State::Browse;
    if (recNo_ == 0) {
        Last();
        bof_ = true;
        return;
    }
    const int slot = CurrentSlot();
    if (slot < 0 ? MoveNatural(false, recNo_) : MoveIndexed(slot, false, false)) {
        bof_ = eof_ = false;
    } else {
        bof_ = true;
        eof_ = false;
    }
}

void tDbfTable::SetKey() {
    CheckOpen();
    // The search values share edit_ with a pending edit, which must end before the buffer is
    // blanked.
    if (state_ == State::Edit || state_ == State::Insert) Cancel();
    edit_.assign(recordLength_, ' ');
    state_ = State::SetKey;
}

bool tDbfTable::GotoKey() {
    const int slot = CurrentSlot();
    if (slot < 0) Fail(DbErrorKind::KeyNeedsIndex, "Key search needs an index");
    // Outside key entry, the search runs with an all-blank record.
    const std::string record = state_ == State::SetKey ? edit_ : std::string(recordLength_, ' ');
    state_ = State::Browse;
    Indexes& ix = *indexes_;
    const std::string key = Indexes::KeyOf(ix.Slots[static_cast<size_t>(slot)], record);
    const std::string before = current_;
    const uint32_t beforeNo = recNo_;
    const bool found = WithTree(*this, ix, slot, [&](tree::Tree& t) {
        // Equal keys are tried in turn: if records 4 and 9 share the key and 4 is deleted, 9
        // becomes current. A different key ends the search.
        for (auto e = t.Seek(key); e && t.Compare(e->Key, key) == 0; e = t.After(*e))
            if (Show(e->RecNo)) return true;
        return false;
    });
    if (!found) {
        current_ = before;
        recNo_ = beforeNo;
        return false;
    }
    bof_ = eof_ = false;
    return true;
}

// Unlike GotoKey, this accepts the first undeleted record from the sought place onward, whatever
// its key.
void tDbfTable::GotoNearest() {
    const int slot = CurrentSlot();
    if (slot < 0) Fail(DbErrorKind::KeyNeedsIndex, "Key search needs an index");
    const std::string record = state_ == State::SetKey ? edit_ : std::string(recordLength_, ' ');
    state_ = State::Browse;
    Indexes& ix = *indexes_;
    const std::string key = Indexes::KeyOf(ix.Slots[static_cast<size_t>(slot)], record);
    const bool found = WithTree(*this, ix, slot, [&](tree::Tree& t) {
        auto e = t.Seek(key);
        while (e && !Show(e->RecNo)) e = t.After(*e);
        return e.has_value();
    });
    if (found) {
        bof_ = eof_ = false;
        return;
    }
    // With nothing from there on, the old record stays current and bof_ is set only if there was
    // none.
    eof_ = true;
    bof_ = recNo_ == 0;
}

}  // namespace tavrix::desktopdb
