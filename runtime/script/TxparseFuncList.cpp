// String-list, call-queue and service functions.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <utility>

#include "Parser.h"
#include "TxparseFuncsImpl.h"
#include "txQueues.h"

namespace tavrix::runtime {

namespace {

std::mutex& ProviderMutex() {
    static std::mutex mu;
    return mu;
}

std::function<int32_t(int32_t)>& Provider() {
    static std::function<int32_t(int32_t)> provider;
    return provider;
}

// The list variable named as written; error 3 when missing, 11 when not a list.
tStrLstVar* ListArg(int& e, tVarList* vars, const tFuncArg& name) {
    tVar* v = vars ? vars->FindVar(name.Str) : nullptr;
    if (!v) { e = ErrVariable; return nullptr; }
    tStrLstVar* l = AsListVar(v);
    if (!l) e = ErrNotAList;
    return l;
}

bool ItemIndex(int& e, const tStrLstVar& l, int64_t index, bool allowEnd) {
    const int64_t last = static_cast<int64_t>(l.Value.size()) - (allowEnd ? 0 : 1);
    if (index < 0 || index > last) { e = ErrIndex; return false; }
    return true;
}

// The waiting caller is the call's QX_Handle; a list without it is error 12.
bool Caller(int& e, tVarList* vars, int32_t& caller) {
    tIntVar* h = AsIntVar(vars ? vars->FindVar("QX_Handle") : nullptr);
    if (!h) { e = ErrIndex; return false; }
    caller = static_cast<int32_t>(h->Value);
    return true;
}

int32_t ClampInt(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void SetLinesRunningProvider(std::function<int32_t(int32_t)> provider) {
    std::lock_guard lock(ProviderMutex());
    Provider() = std::move(provider);
}

namespace funcs {

int64_t vartype(int&, V v, A name) {
    tVar* var = v ? v->FindVar(name.Str) : nullptr;
    return !var ? 0 : var->IsConst ? 1 : 2;
}

int64_t listcount(int& e, V v, A l) {
    tStrLstVar* list = ListArg(e, v, l);
    return list ? static_cast<int64_t>(list->Value.size()) : 0;
}

namespace {

// An item in the sort: its first eight bytes as a number decide most comparisons without
// reading the item itself.
struct SortKey {
    uint64_t head;
    uint32_t index;
};

uint64_t HeadOf(const std::string& s) {
    uint64_t h = 0;
    for (size_t i = 0; i < 8; ++i) h = (h << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return h;
}

}  // namespace

int64_t listsort(int& e, V v, A l, A order) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list) return 0;
    const size_t n = list->Value.size();
    if (order.Int != 1 && order.Int != 2) return static_cast<int64_t>(n);
    // The keys and the moves are charged first, then each comparison: one the keys decide
    // costs a few bytes' worth, one that reads both items some dozens plus the bytes it reads.
    // A sort stopped by the budget moves nothing.
    if (!Charge(e, 2 * kItemCost * n, "listsort()")) return 0;
    constexpr uint64_t kKeyCompareCost = 2, kItemCompareCost = 3 * kItemCost;
    const std::vector<std::string>& items = list->Value.Get();
    std::vector<SortKey> keys(n);
    for (size_t i = 0; i < n; ++i) keys[i] = {HeadOf(items[i]), static_cast<uint32_t>(i)};
    struct Spent {};
    uint64_t count = 0;
    auto less = [&](const SortKey& a, const SortKey& b) {
        bool result;
        if (a.head != b.head) {
            count += kKeyCompareCost;
            result = a.head < b.head;
        } else {
            const std::string& x = items[a.index];
            const std::string& y = items[b.index];
            const size_t common = std::min(x.size(), y.size());
            const auto m = std::mismatch(x.begin(), x.begin() + static_cast<std::ptrdiff_t>(common), y.begin());
            count += kItemCompareCost + static_cast<uint64_t>(m.first - x.begin());
            result = x < y;
        }
        if (count >= 4096) {
            const uint64_t units = std::exchange(count, 0);
            if (!SpendWork(units, "listsort()")) throw Spent{};
        }
        return result;
    };
    try {
        if (order.Int == 1) std::sort(keys.begin(), keys.end(), less);
        else std::sort(keys.begin(), keys.end(), [&](const SortKey& a, const SortKey& b) { return less(b, a); });
    } catch (const Spent&) {
        e = ErrTooLarge;
        return 0;
    }
    std::vector<uint32_t> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = keys[i].index;
    list->Value.Reorder(sorted);
    (void)SpendWork(count, "listsort()");  // the rest of the last few comparisons: the sort is done
    return static_cast<int64_t>(n);
}

void listitem(int& e, V v, A l, A index, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (list && ItemIndex(e, *list, index.Int, false)) {
        const std::string& item = list->Value[static_cast<size_t>(index.Int)];
        if (Charge(e, item.size(), "listitem()")) r = item;
    }
}

void listvalue(int& e, V v, A l, A name, R r) {
    if (tStrLstVar* list = ListArg(e, v, l)) ListValueOf(e, list->Value, name.Str, r, "listvalue()");
}

// The items behind index move one place: a word each.
void listremove(int& e, V v, A l, A index, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, false)) return;
    if (!Charge(e, kItemCost * (list->Value.size() - static_cast<size_t>(index.Int)), "listremove()")) return;
    r = list->Value.Remove(static_cast<size_t>(index.Int));
}

void listchange(int& e, V v, A l, A index, A text, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, false)) return;
    const std::string where = "listchange() in " + l.Str;
    if (!Charge(e, text.Str.size(), where)) return;
    if (!list->Value.Change(static_cast<size_t>(index.Int), text.Str, r)) {
        const size_t old = list->Value[static_cast<size_t>(index.Int)].size();
        NoteRefusal(text.Str.size() > MaxStringBytes
                        ? TextTooLarge(text.Str.size(), where)
                        : ListTooLarge(list->Value.size(), list->Value.Bytes() - old + text.Str.size(), where));
        e = ErrTooLarge;
    }
}

int64_t listinsert(int& e, V v, A l, A index, A text) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, true)) return 0;
    const std::string where = "listinsert() in " + l.Str;
    if (!Charge(e, text.Str.size() + kItemCost * (list->Value.size() - static_cast<size_t>(index.Int)), where)) return 0;
    if (!list->Value.Insert(static_cast<size_t>(index.Int), text.Str)) {
        NoteRefusal(text.Str.size() > MaxStringBytes
                        ? TextTooLarge(text.Str.size(), where)
                        : ListTooLarge(list->Value.size() + 1, list->Value.Bytes() + text.Str.size(), where));
        e = ErrTooLarge;
        return 0;
    }
    return static_cast<int64_t>(list->Value.size());
}

int64_t listpos(int& e, V v, A l, A text, A start) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || text.Str.empty()) return 0;
    tChargedFinder finder(text.Str, "listpos()");
    // A negative start counts as 0: the items before the list do not exist.
    for (size_t i = static_cast<size_t>(std::max<int64_t>(start.Int, 0)); i < list->Value.size(); ++i) {
        size_t at = 0;
        if (!Charge(e, kItemCost, "listpos()") || !finder.Find(list->Value[i], 0, at)) {
            e = ErrTooLarge;
            return 0;
        }
        if (at != std::string::npos) return static_cast<int64_t>(at + 1) * 4294967296LL + static_cast<int64_t>(i);
    }
    return 0;
}

int64_t qxq_add(int& e, V v, A queue, A priority) {
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    return QueueCollection().Enqueue(queue.Str, caller, ClampInt(priority.Int));
}

int64_t qxq_remove(int& e, V v, A queue) {
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    return QueueCollection().Remove(queue.Str, caller);
}

int64_t qxq_count(int& e, V, A queue) {
    e = 0;
    return QueueCollection().Count(queue.Str);
}

int64_t qxq_pos(int& e, V v, A queue) {
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    return QueueCollection().Position(queue.Str, caller);
}

int64_t qxq_average(int& e, V, A queue, A n) {
    e = 0;
    return QueueCollection().AverageWaitSeconds(queue.Str, ClampInt(n.Int));
}

int64_t qxq_duration(int& e, V v, A queue) {
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    return QueueCollection().WaitSeconds(queue.Str, caller);
}

int64_t qxq_removefirst(int& e, V, A queue) {
    e = 0;
    return QueueCollection().PopFirst(queue.Str);
}

int64_t LinesRunning(int&, V, A projectId) {
    std::lock_guard lock(ProviderMutex());
    return Provider() ? Provider()(ClampInt(projectId.Int)) : 0;
}

}  // namespace funcs
}  // namespace tavrix::runtime
