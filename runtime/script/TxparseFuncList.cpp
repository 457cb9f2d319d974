// String-list, call-queue and service functions.
#include <algorithm>
#include <climits>
#include <mutex>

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

int64_t listsort(int& e, V v, A l, A order) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list) return 0;
    if (order.Int == 1) std::sort(list->Value.begin(), list->Value.end());
    else if (order.Int == 2) std::sort(list->Value.begin(), list->Value.end(), std::greater<>());
    return static_cast<int64_t>(list->Value.size());
}

void listitem(int& e, V v, A l, A index, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (list && ItemIndex(e, *list, index.Int, false)) r = list->Value[static_cast<size_t>(index.Int)];
}

void listvalue(int& e, V v, A l, A name, R r) {
    if (tStrLstVar* list = ListArg(e, v, l)) ListValueOf(list->Value, name.Str, r);
}

void listremove(int& e, V v, A l, A index, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, false)) return;
    const auto it = list->Value.begin() + index.Int;
    r = std::move(*it);
    list->Value.erase(it);
}

void listchange(int& e, V v, A l, A index, A text, R r) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, false)) return;
    std::string& item = list->Value[static_cast<size_t>(index.Int)];
    r = std::exchange(item, text.Str);
}

int64_t listinsert(int& e, V v, A l, A index, A text) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || !ItemIndex(e, *list, index.Int, true)) return 0;
    list->Value.insert(list->Value.begin() + index.Int, text.Str);
    return static_cast<int64_t>(list->Value.size());
}

int64_t listpos(int& e, V v, A l, A text, A start) {
    tStrLstVar* list = ListArg(e, v, l);
    if (!list || text.Str.empty()) return 0;
    // A negative start counts as 0: the items before the list do not exist.
    for (size_t i = static_cast<size_t>(std::max<int64_t>(start.Int, 0)); i < list->Value.size(); ++i) {
        const size_t at = list->Value[i].find(text.Str);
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
