// String-list, call-queue and service functions.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "Parser.h"
#include "ScriptState.h"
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

// A queue's name as a queue function uses it: a name past the bound names no queue (error 13
// in qxq_add, which would make it one). Finding a queue compares the name with every queue's:
// charged as the longest name, each.
bool QueueName(int& e, const std::string& name, bool adding, std::string_view where) {
    if (name.size() > MaxQueueNameBytes) {
        if (adding) {
            NoteRefusal(fmt::format("Name der Warteschlange zu lang: {} Bytes (h\xf6" "chstens {}) in {}", name.size(),
                                    MaxQueueNameBytes, where));
            e = ErrTooLarge;
        }
        return false;
    }
    return funcs::Charge(e, static_cast<uint64_t>(QueueCollection().Count()) * (funcs::kItemCost + MaxQueueNameBytes),
                         where);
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

// The sort reads the items eight bytes at a time as numbers: it sorts them by the eight bytes
// at a depth, and each run that agrees there by the next eight, after skipping what all of the
// run share. So a comparison is of two numbers, whatever the items share, and every byte of an
// item is read about once per level it takes part in.
struct SortKey {
    uint64_t head;
    uint32_t index;
};

uint64_t HeadAt(const std::string& s, size_t depth) {
    uint64_t h = 0;
    for (size_t i = depth; i < depth + 8; ++i) h = (h << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0u);
    return h;
}

struct SortSpent {};

// Counts the work of the sort and charges it in portions; throws SortSpent once the budget is
// spent.
class tSortMeter {
public:
    void Add(uint64_t units) {
        count_ += units;
        if (count_ >= 4096) Flush();
    }
    void Flush() {
        if (!SpendWork(std::exchange(count_, 0), "listsort()")) throw SortSpent{};
    }

private:
    uint64_t count_ = 0;
};

// The shared beginning of the items of keys[first, last) from depth on, at most up to the
// shortest of them.
size_t SharedFrom(const std::vector<std::string>& items, const std::vector<SortKey>& keys, size_t first, size_t last,
                  size_t depth, tSortMeter& meter) {
    const std::string& a = items[keys[first].index];
    size_t shared = a.size() - std::min(a.size(), depth);
    for (size_t i = first + 1; i < last && shared > 0; ++i) {
        const std::string& b = items[keys[i].index];
        const size_t n = std::min(shared, b.size() - std::min(b.size(), depth));
        const auto d = static_cast<size_t>(std::mismatch(a.begin() + static_cast<std::ptrdiff_t>(depth),
                                                         a.begin() + static_cast<std::ptrdiff_t>(depth + n),
                                                         b.begin() + static_cast<std::ptrdiff_t>(depth))
                                               .first -
                                           a.begin()) -
                       depth;
        meter.Add(kItemCost + d);
        shared = d;
    }
    return shared;
}

// The items' indexes in ascending byte order.
std::vector<uint32_t> SortedOrder(const std::vector<std::string>& items, tSortMeter& meter) {
    constexpr uint64_t kKeyCompareCost = 4;  // two numbers and the counting
    struct Range {
        size_t first, last, depth;
    };
    std::vector<SortKey> keys(items.size());
    for (size_t i = 0; i < items.size(); ++i) keys[i].index = static_cast<uint32_t>(i);
    std::vector<Range> todo;
    if (items.size() > 1) todo.push_back({0, items.size(), 0});
    while (!todo.empty()) {
        Range r = todo.back();
        todo.pop_back();
        r.depth += SharedFrom(items, keys, r.first, r.last, r.depth, meter);
        const auto first = keys.begin() + static_cast<std::ptrdiff_t>(r.first);
        const auto last = keys.begin() + static_cast<std::ptrdiff_t>(r.last);
        for (auto k = first; k != last; ++k) k->head = HeadAt(items[k->index], r.depth);
        meter.Add(kItemCost * (r.last - r.first));
        // Items that end within the eight bytes come before the longer ones they begin, the
        // shorter first: their length decides what the bytes do not.
        const size_t end = r.depth + 8;
        auto reach = [&](const SortKey& k) { return std::min(items[k.index].size(), end + 1); };
        std::sort(first, last, [&](const SortKey& a, const SortKey& b) {
            meter.Add(kKeyCompareCost);
            return a.head != b.head ? a.head < b.head : reach(a) < reach(b);
        });
        for (size_t a = r.first; a < r.last;) {
            size_t b = a + 1;
            while (b < r.last && keys[b].head == keys[a].head) ++b;
            meter.Add(b - a);
            size_t longer = a;
            while (longer < b && items[keys[longer].index].size() <= end) ++longer;
            if (b - longer > 1) todo.push_back({longer, b, end});
            a = b;
        }
    }
    std::vector<uint32_t> order(items.size());
    for (size_t i = 0; i < items.size(); ++i) order[i] = keys[i].index;
    return order;
}

}  // namespace

int64_t listsort(int& e, V v, A l, A order) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list) return 0;
    const size_t n = list->Value.size();
    if (order.Int != 1 && order.Int != 2) return static_cast<int64_t>(n);
    // A sort stopped by the budget moves nothing.
    tSortMeter meter;
    std::vector<uint32_t> sorted;
    try {
        meter.Add(2 * kItemCost * n);
        sorted = SortedOrder(list->Value.Get(), meter);
        meter.Flush();
    } catch (const SortSpent&) {
        e = ErrTooLarge;
        return 0;
    }
    // Equal items are the same text, so descending is ascending read backwards.
    if (order.Int == 2) std::reverse(sorted.begin(), sorted.end());
    if (!NoteEvaluationEffect(tEffectOn::VariableList)) return 0;
    list->Value.Reorder(sorted);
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
    if (!NoteEvaluationEffect(tEffectOn::VariableList)) return;
    r = list->Value.Remove(static_cast<size_t>(index.Int));
}

void listchange(int& e, V v, A l, A index, A text, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, false)) return;
    const std::string where = "listchange() in " + l.Str;
    if (!Charge(e, text.Str.size(), where) || !NoteEvaluationEffect(tEffectOn::VariableList)) return;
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
    if (!Charge(e, text.Str.size() + kItemCost * (list->Value.size() - static_cast<size_t>(index.Int)), where) ||
        !NoteEvaluationEffect(tEffectOn::VariableList))
        return 0;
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
    ScriptStateLock lock;
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller) || !QueueName(e, queue.Str, true, "qxq_add()")) return 0;
    tQueueCollection& queues = QueueCollection();
    if (queues.Count(queue.Str) < 0 && queues.Count() >= MaxQueues) {
        NoteRefusal(fmt::format("Zu viele Warteschlangen: {} (h\xf6" "chstens {}) in qxq_add()", queues.Count() + 1,
                                MaxQueues));
        e = ErrTooLarge;
        return 0;
    }
    if (!NoteEvaluationEffect()) return 0;
    return queues.Enqueue(queue.Str, caller, ClampInt(priority.Int));
}

int64_t qxq_remove(int& e, V v, A queue) {
    ScriptStateLock lock;
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    if (!QueueName(e, queue.Str, false, "qxq_remove()")) return e ? 0 : -1;
    if (!NoteEvaluationEffect()) return 0;
    return QueueCollection().Remove(queue.Str, caller);
}

int64_t qxq_count(int& e, V, A queue) {
    ScriptStateLock lock;
    e = 0;
    if (!QueueName(e, queue.Str, false, "qxq_count()")) return e ? 0 : -1;
    return QueueCollection().Count(queue.Str);
}

int64_t qxq_pos(int& e, V v, A queue) {
    ScriptStateLock lock;
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    if (!QueueName(e, queue.Str, false, "qxq_pos()")) return e ? 0 : -1;
    return QueueCollection().Position(queue.Str, caller);
}

int64_t qxq_average(int& e, V, A queue, A n) {
    ScriptStateLock lock;
    e = 0;
    if (!QueueName(e, queue.Str, false, "qxq_average()")) return e ? 0 : -1;
    return QueueCollection().AverageWaitSeconds(queue.Str, ClampInt(n.Int));
}

int64_t qxq_duration(int& e, V v, A queue) {
    ScriptStateLock lock;
    e = 0;
    int32_t caller = 0;
    if (!Caller(e, v, caller)) return 0;
    if (!QueueName(e, queue.Str, false, "qxq_duration()")) return e ? 0 : -1;
    return QueueCollection().WaitSeconds(queue.Str, caller);
}

int64_t qxq_removefirst(int& e, V, A queue) {
    ScriptStateLock lock;
    e = 0;
    if (!QueueName(e, queue.Str, false, "qxq_removefirst()") || !NoteEvaluationEffect()) return 0;
    return QueueCollection().PopFirst(queue.Str);
}

int64_t LinesRunning(int&, V, A projectId) {
    std::lock_guard lock(ProviderMutex());
    return Provider() ? Provider()(ClampInt(projectId.Int)) : 0;
}

}  // namespace funcs
}  // namespace tavrix::runtime
