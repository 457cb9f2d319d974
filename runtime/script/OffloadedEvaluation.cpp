/*
 * Evaluates an expression, a list assignment, a template or a list copy on a worker, against
 * copies of the script variables instead of the originals. Run resolves names through
 * tCopiedVarList, which fetches a variable from its source at the first read and hands out the
 * same copy afterwards. Changed lists are told by their revision numbers, and only they outlast
 * Run. Apply then moves them into the line's variables, or returns false so that the caller can
 * run the object made by Again. The source is read under the script-state lock, which the copying
 * of a long value gives up between steps.
 */
#include "OffloadedEvaluation.h"

#include <algorithm>
#include <cstring>
#include <thread>
#include <utility>

#include "Parser.h"
#include "RunningLog.h"
#include "ScriptBudget.h"
#include "ScriptState.h"
#include "Txparse.h"
#include "TxparseFuncsImpl.h"
#include "TxparseVars.h"

namespace tavrix::runtime {

namespace {

// A computed value (a few bytes) into its copy.
void TakeComputedValue(tVar& copy, tVar& v) {
    if (tIntVar* i = AsIntVar(&copy); i && AsIntVar(&v)) i->Value = AsIntVar(&v)->Value;
    else if (tStrVar* s = AsStrVar(&copy); s && AsStrVar(&v) && !s->Value.Set(AsStrVar(&v)->Value)) s->Value.Clear();
}

// What copying v costs, as the functions charge a copy: its bytes and its items.
uint64_t CopyCost(tVar& v) {
    if (const tStrVar* s = AsStrVar(&v)) return s->Value.size();
    if (const tStrLstVar* l = AsListVar(&v)) return l->Value.Bytes() + funcs::kItemCost * l->Value.size();
    return 0;
}

}  // namespace

tVar* tCopiedVarList::FindVarAt(std::string_view name, int level) {
    (void)level;  // the evaluator reads every variable at its innermost level
    std::string key = UpperAscii(name);
    // A miss is remembered as nullptr too, so a name not found once stays missing for this whole
    // evaluation, even if another line creates it meanwhile.
    if (const auto it = byName_.find(key); it != byName_.end())
        return it->second && tVarListExt::IsComputed(it->second->UpperName) ? ReadAgain(*it->second) : it->second;
    tVar* copy = CopyFromSource(name, -1);
    byName_.emplace(std::move(key), copy);
    return copy;
}

tVar* tCopiedVarList::ReadAgain(tVar& copy) {
    ScriptStateLock lock;
    tVar* v = SourceVar(copy.Name, copy.Level);
    if (!v) return nullptr;
    TakeComputedValue(copy, *v);
    return &copy;
}

tVar* tCopiedVarList::FindVarOfItsLevel(std::string_view name, int level) {
    if (level < 0) return FindVar(name);
    const std::string upper = UpperAscii(name);
    // Copies found by level are not entered in byName_, whose keys mean the innermost variable.
    for (tCopy& c : copies_)
        if (c.level == level && c.var->UpperName == upper) return c.var.get();
    return CopyFromSource(name, level);
}

tVar* tCopiedVarList::SourceVar(std::string_view name, int level) {
    // Once holds_ answers false the source is dropped for good, and every later read finds
    // nothing.
    if (source_ && holds_ && !holds_()) source_ = nullptr;
    if (!source_) return nullptr;
    return level < 0 ? source_->FindVar(name) : source_->FindVarOfLevel(name, level);
}

tVar* tCopiedVarList::CopyFromSource(std::string_view name, int level) {
    // Each round takes the lock anew: with kPieceTries at 3, rounds 0 to 2 may copy in steps, and
    // round 3 copies whole under one hold of the lock, so a list that keeps changing cannot keep
    // the loop going. Each round is charged again.
    for (int tries = 0;; ++tries) {
        ScriptStateLock lock;
        tVar* v = SourceVar(name, level);
        if (!v) return nullptr;
        for (tCopy& c : copies_)  // an alias of a variable copied already: a computed one read anew
            if (c.level == v->Level && c.var->UpperName == v->UpperName) {
                if (tVarListExt::IsComputed(v->UpperName)) TakeComputedValue(*c.var, *v);
                return c.var.get();
            }
        if (!SpendWork(CopyCost(*v), "Variable " + v->Name)) {
            // Tells this nullptr from that of a missing variable; Run asks for it before it sets
            // ErrVariable.
            refused_ = true;
            return nullptr;
        }
        tStrLstVar* list = AsListVar(v);
        tStrVar* text = AsStrVar(v);
        const uint64_t sourceRevision = list ? list->Value.Revision() : 0;
        std::unique_ptr<tVar> copy;
        if (tries < kPieceTries && list && list->Value.size() > kCopyPiece) {
            if (!(copy = CopyListInPieces(name, level, *list))) continue;  // changed meanwhile
        } else if (tries < kPieceTries && text && text->Value.Str().size() > kTextRoom) {
            if (!(copy = CopyTextIntoRoom(name, level, *text))) continue;  // changed meanwhile
        } else {
            copy = CopyOfVar(*v);
        }
        // v is still valid: both step-wise copies look the variable up again after their last
        // release of the lock and compare the pointer.
        copy->IsConst = v->IsConst;
        copy->Level = v->Level;
        tCopy c{std::move(copy), v->Level, 0, sourceRevision};
        // Read after the copy is filled, so that filling it does not pass for a change by the
        // evaluation.
        if (const tStrLstVar* l = AsListVar(c.var.get())) c.revision = l->Value.Revision();
        copies_.push_back(std::move(c));
        return copies_.back().var.get();
    }
}

// The lock is let go between pieces, so the engine waits for one piece at most; nullptr when
// the list was changed or replaced meanwhile. Called under the lock.
std::unique_ptr<tVar> tCopiedVarList::CopyListInPieces(std::string_view name, int level, tStrLstVar& list) {
    tStrLstVar* from = &list;
    const uint64_t revision = list.Value.Revision();
    const size_t count = list.Value.size();
    tScriptList::Items items;
    items.reserve(count);
    // 20000 items go in steps of 8192, 8192 and 3616, with the lock released twice.
    for (size_t at = 0; at < count; at += kCopyPiece) {
        if (at > 0) {
            {
                ScriptStateUnlocked let;
                std::this_thread::yield();
            }
            tVar* again = SourceVar(name, level);
            // The pointer is compared before from is followed, since the list may have been freed
            // while the lock was released.
            if (again != from || from->Value.Revision() != revision) return nullptr;
        }
        const auto first = from->Value.begin() + static_cast<std::ptrdiff_t>(at);
        items.insert(items.end(), first, first + static_cast<std::ptrdiff_t>(std::min(kCopyPiece, count - at)));
    }
    auto copy = std::make_unique<tStrLstVar>(list.Name);
    if (!copy->Value.Assign(std::move(items))) return nullptr;  // never: the items were in a list
    return copy;
}

// The room is made, and each of its pages touched, while the lock is let go, so the engine
// waits only for the bytes to be copied; nullptr when the variable went or its text changed in
// size meanwhile. Called under the lock.
std::unique_ptr<tVar> tCopiedVarList::CopyTextIntoRoom(std::string_view name, int level, tStrVar& text) {
    tStrVar* from = &text;
    const size_t size = text.Value.Str().size();
    std::string room;
    {
        ScriptStateUnlocked let;
        room.assign(size, '\0');
    }
    // A text replaced by another of the same size is fine: no byte has been copied yet, so the new
    // one is taken whole.
    if (SourceVar(name, level) != from || from->Value.Str().size() != size) return nullptr;
    std::memcpy(room.data(), from->Value.Str().data(), size);
    auto copy = std::make_unique<tStrVar>(from->Name);
    if (!copy->Value.Set(std::move(room))) return nullptr;  // never: the text was in a variable
    return copy;
}

void tCopiedVarList::PutBackChangedLists(tVarList& target) {
    for (tCopy& c : copies_) {
        tStrLstVar* copy = AsListVar(c.var.get());
        if (!copy || copy->Value.Revision() == c.revision) continue;
        // Moving the items out empties the copy, so the lists can be put back only once.
        if (tStrLstVar* l = AsListVar(target.FindVarOfLevel(copy->Name, c.level))) l->Value = std::move(copy->Value);
    }
}

void tCopiedVarList::FreeUnchanged() {
    // byName_ holds plain pointers into copies_, which would dangle after the erase.
    byName_.clear();
    std::erase_if(copies_, [](const tCopy& c) {
        const tStrLstVar* l = AsListVar(c.var.get());
        return !l || l->Value.Revision() == c.revision;
    });
}

bool tCopiedVarList::ListsChangedMeanwhile(tVarList& target) {
    for (const tCopy& c : copies_) {
        const tStrLstVar* copy = AsListVar(c.var.get());
        if (!copy || copy->Value.Revision() == c.revision) continue;
        const tStrLstVar* l = AsListVar(target.FindVarOfLevel(copy->Name, c.level));
        if (l && l->Value.Revision() != c.sourceRevision) return true;
    }
    return false;
}

void tOffloadedEvaluation::Run() {
    const uint64_t effectsBefore = SharedEffectsDone();
    // Lets the evaluator leave out the script-state lock it would otherwise hold to the end; the
    // copying takes it for single reads.
    ScriptStateOwnCopies own;
    const tOffEngineBudget budget;
    const tStopWhen stopping(&stop_);
    if (Copy) {
        if (tStrLstVar* list = AsListVar(vars_.FindVar(Copy->Name)))
            CopiedItems = std::make_shared<const tScriptList::Items>(list->Value.Take());
        else if (!vars_.CopyRefused())
            Err = ErrVariable;  // no such list, or the line runs another call now
    } else if (Template) {
        TemplateResult = ExpandTemplateFile(Template->Source, Template->Dest, &vars_, funcs_, Template->Mode,
                                            Template->Limit, &stop_);
    } else if (List) {
        tStrLstVar* target = AsListVar(ListHolder().FindVarOfItsLevel(List->Name, List->Level));
        if (target)
            ListResult = EvalStringListAssignment(Expr, &vars_, funcs_, target->Value, Err, false, List->WaveFolders,
                                                  List->FaxFolders, StrValue);
        else if (!ListHolder().CopyRefused())
            Err = ErrVariable;  // the line's list went meanwhile
    } else if (Integer) {
        IntValue = EvalIntExpression(Expr, &vars_, funcs_, Err, false);
    } else {
        EvalStrExpression(Expr, &vars_, funcs_, Err, false, StrValue);
    }
    if ((vars_.CopyRefused() || listVars_.CopyRefused()) && Err == 0) {
        Err = ErrTooLarge;
        IntValue = 0;
        StrValue.clear();
    }
    // The refusal is noted per thread, so it is carried in a member to the thread that calls
    // Apply.
    refusal_ = TakeRefusal();
    sharedEffects_ = SharedEffectsDone() != effectsBefore;
    if (Copy) vars_.FreeAll();  // the copy's items were taken: nothing goes back
    vars_.FreeUnchanged();
    listVars_.FreeUnchanged();
}

bool tOffloadedEvaluation::Apply(tVarList& target) {
    tVarList* const listVars = List ? List->Vars : nullptr;
    if (vars_.ListsChangedMeanwhile(target) || (listVars && listVars_.ListsChangedMeanwhile(*listVars))) {
        // Run has already acted on state outside the copies, and a second run would act twice; the
        // result therefore wins over the other line's change.
        if (!sharedEffects_) return false;
        RunningLog("a list changed by another line while an evaluation worked on its copy is replaced by the "
                   "evaluation's result: " + Expr);
    }
    vars_.PutBackChangedLists(target);
    if (listVars) listVars_.PutBackChangedLists(*listVars);
    ForgetRefusal();
    if (!refusal_.empty()) NoteRefusal(std::move(refusal_));
    return true;
}

std::shared_ptr<tOffloadedEvaluation> tOffloadedEvaluation::Again() const {
    // Neither the stop flag nor a condition set by OnlyWhile is carried over.
    if (Template) return std::make_shared<tOffloadedEvaluation>(*Template, vars_.Source(), funcs_);
    if (Copy) return std::make_shared<tOffloadedEvaluation>(*Copy, vars_.Source());
    if (List) return std::make_shared<tOffloadedEvaluation>(Expr, *List, vars_.Source(), funcs_);
    return std::make_shared<tOffloadedEvaluation>(Expr, Integer, vars_.Source(), funcs_);
}

void tOffloadedEvaluation::Detach() {
    // Waits out a read in progress; a copy being made in steps finds no source at its next lookup
    // and gives up.
    ScriptStateLock lock;
    vars_.Detach();
    listVars_.Detach();
}

void tOffloadedEvaluation::OnlyWhile(std::function<bool()> holds) {
    // The condition is kept in vars_, a member, so this is valid whenever it is called. Once it
    // fails, the running evaluation is stopped as well, not just cut off from its variables.
    vars_.OnlyWhile([this, holds = std::move(holds)] {
        if (holds()) return true;
        Stop();
        return false;
    });
}

}  // namespace tavrix::runtime
