// Indexes, key search and moving the cursor.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "DesktopDbIo.h"

namespace tavrix::desktopdb {

namespace {

// The key fields of an expression of field names joined by "+"; empty when it is anything else.
std::vector<std::string> KeyFields(const std::string& expression) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= expression.size()) {
        const size_t plus = expression.find('+', at);
        const std::string part =
            io::Trim(expression.substr(at, plus == std::string::npos ? std::string::npos : plus - at));
        if (part.empty()) return {};
        for (char c : part)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return {};
        out.push_back(io::Upper(part));
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    return out;
}

bool ReadNdxExpression(const std::string& path, std::string& expression) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char h[512];
    const bool ok = io::ReadAt(fd, h, sizeof h, 0);
    ::close(fd);
    if (!ok) return false;
    expression.assign(h + 24, strnlen(h + 24, sizeof h - 24));
    return !expression.empty();
}

}  // namespace

void tDbfTable::RefreshIndexDefs() {
    CheckOpen();
    indexDefs_.clear();
    DIR* dir = ::opendir(Folder.empty() ? "." : Folder.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* d = ::readdir(dir)) {
        const std::string n = d->d_name;
        if (n.size() > 4 && io::Upper(n.substr(n.size() - 4)) == ".NDX") names.push_back(n);
    }
    ::closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) {
        DbfIndexDef def;
        def.Name = n.substr(0, n.size() - 4);
        if (!ReadNdxExpression(Folder + "/" + n, def.Expression)) continue;
        def.Fields = KeyFields(def.Expression);
        // Only indexes over this table's fields belong to it.
        bool ours = !def.Fields.empty();
        for (const std::string& f : def.Fields) {
            const int i = FieldIndex(f);
            ours = ours && i >= 0 && fields_[static_cast<size_t>(i)].Type != 'M';
        }
        if (!ours) continue;
        def.IsExpression = def.Fields.size() > 1;
        indexDefs_.push_back(std::move(def));
    }
}

const DbfIndexDef* tDbfTable::CurrentIndex() {
    if (IndexName.empty()) return nullptr;
    std::string want = io::Upper(IndexName);
    if (want.size() > 4 && want.substr(want.size() - 4) == ".NDX") want.resize(want.size() - 4);
    for (const DbfIndexDef& d : indexDefs_)
        if (io::Upper(d.Name) == want) return &d;
    RefreshIndexDefs();
    for (const DbfIndexDef& d : indexDefs_)
        if (io::Upper(d.Name) == want) return &d;
    Fail("Index does not exist or cannot be read: " + IndexName);
}

int tDbfTable::CompareKeys(const std::string& a, const std::string& b,
                           const DbfIndexDef& index) const {
    for (const std::string& name : index.Fields) {
        const DbfField& f = fields_[static_cast<size_t>(FieldIndex(name))];
        const std::string ra = a.substr(1 + f.Offset, f.Length);
        const std::string rb = b.substr(1 + f.Offset, f.Length);
        if (f.IsInteger()) {
            const std::string ta = io::Trim(ra), tb = io::Trim(rb);
            const double da = ta.empty() ? 0 : std::strtod(ta.c_str(), nullptr);
            const double db = tb.empty() ? 0 : std::strtod(tb.c_str(), nullptr);
            if (da != db) return da < db ? -1 : 1;
        } else {
            const int c = std::memcmp(ra.data(), rb.data(), ra.size());
            if (c != 0) return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

std::vector<uint32_t> tDbfTable::Order() {
    CheckOpen();
    const uint32_t count = RecordCount();
    std::string data(static_cast<size_t>(count) * recordLength_, ' ');
    if (count > 0 && !io::ReadAt(fd_, data.data(), data.size(), headerLength_))
        Fail("The records cannot be read");
    std::vector<uint32_t> order;
    for (uint32_t i = 0; i < count; ++i)
        if (data[static_cast<size_t>(i) * recordLength_] != '*') order.push_back(i + 1);
    if (const DbfIndexDef* index = CurrentIndex()) {
        auto rec = [&](uint32_t n) {
            return data.substr(static_cast<size_t>(n - 1) * recordLength_, recordLength_);
        };
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            return CompareKeys(rec(x), rec(y), *index) < 0;
        });
    }
    return order;
}

void tDbfTable::Position(const std::vector<uint32_t>& order, long at) {
    if (order.empty() || at < 0 || static_cast<size_t>(at) >= order.size()) {
        if (order.empty()) {
            recNo_ = 0;
            current_.clear();
        }
        return;
    }
    recNo_ = order[static_cast<size_t>(at)];
    current_ = ReadRecord(recNo_);
}

namespace {

long Find(const std::vector<uint32_t>& order, uint32_t recNo) {
    const auto it = std::find(order.begin(), order.end(), recNo);
    return it == order.end() ? -1 : static_cast<long>(it - order.begin());
}

}  // namespace

void tDbfTable::First() {
    if (state_ == State::SetKey) state_ = State::Browse;
    const auto order = Order();
    Position(order, 0);
    bof_ = true;
    eof_ = order.empty();
}

void tDbfTable::Last() {
    if (state_ == State::SetKey) state_ = State::Browse;
    const auto order = Order();
    Position(order, static_cast<long>(order.size()) - 1);
    eof_ = true;
    bof_ = order.empty();
}

void tDbfTable::Next() {
    if (state_ == State::SetKey) state_ = State::Browse;
    const auto order = Order();
    long at = Find(order, recNo_);
    if (at < 0) {
        // The current record is gone: the next one is the first that sorts after it.
        const DbfIndexDef* index = CurrentIndex();
        at = 0;
        while (static_cast<size_t>(at) < order.size() &&
               (index ? CompareKeys(ReadRecord(order[at]), current_, *index) <= 0
                      : order[at] < recNo_))
            ++at;
        --at;
    }
    if (static_cast<size_t>(at + 1) >= order.size()) {
        eof_ = true;
        bof_ = order.empty();
        return;
    }
    Position(order, at + 1);
    bof_ = eof_ = false;
}

void tDbfTable::Prior() {
    if (state_ == State::SetKey) state_ = State::Browse;
    const auto order = Order();
    long at = Find(order, recNo_);
    if (at < 0) {
        const DbfIndexDef* index = CurrentIndex();
        at = 0;
        while (static_cast<size_t>(at) < order.size() &&
               (index ? CompareKeys(ReadRecord(order[at]), current_, *index) < 0
                      : order[at] < recNo_))
            ++at;
    }
    if (at <= 0) {
        bof_ = true;
        eof_ = order.empty();
        if (at < 0 || order.empty()) return;
        Position(order, 0);
        return;
    }
    Position(order, at - 1);
    bof_ = eof_ = false;
}

void tDbfTable::SetKey() {
    CheckOpen();
    if (state_ == State::Edit || state_ == State::Insert) Cancel();
    edit_.assign(recordLength_, ' ');
    state_ = State::SetKey;
}

bool tDbfTable::GotoKey() {
    const DbfIndexDef* index = CurrentIndex();
    if (!index) Fail("Key search needs an index");
    const std::string key = state_ == State::SetKey ? edit_ : std::string(recordLength_, ' ');
    state_ = State::Browse;
    const auto order = Order();
    for (size_t i = 0; i < order.size(); ++i) {
        if (CompareKeys(ReadRecord(order[i]), key, *index) == 0) {
            Position(order, static_cast<long>(i));
            bof_ = eof_ = false;
            return true;
        }
    }
    return false;
}

void tDbfTable::GotoNearest() {
    const DbfIndexDef* index = CurrentIndex();
    if (!index) Fail("Key search needs an index");
    const std::string key = state_ == State::SetKey ? edit_ : std::string(recordLength_, ' ');
    state_ = State::Browse;
    const auto order = Order();
    for (size_t i = 0; i < order.size(); ++i) {
        if (CompareKeys(ReadRecord(order[i]), key, *index) >= 0) {
            Position(order, static_cast<long>(i));
            bof_ = eof_ = false;
            return;
        }
    }
    eof_ = true;
    bof_ = order.empty();
}

}  // namespace tavrix::desktopdb
