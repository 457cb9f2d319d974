#pragma once
// An evaluation that outgrew its slice of the engine (tGiveUpAfterSlice), run again on a
// worker while its line waits. The worker reads copies of the variables the expression
// reaches, each copied under the script-state lock when first read and charged to the
// evaluation; the lists it changed (listsort, listinsert, ...) replace their variables when
// the engine applies the result, so the line sees what it would have seen on the engine.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ParserVars.h"

namespace tavrix::runtime {

class tFunctionList;

class tCopiedVarList final : public tVarList {
public:
    explicit tCopiedVarList(tVarList* source) : source_(source) {}

    // From now on no variable is read from the source (its line is going): a read then
    // finds nothing. Under the script-state lock.
    void Detach() { source_ = nullptr; }
    // Reads are made only while holds() is true (checked under the lock before each); once it
    // is false the list is detached. For a worker that must not read what its line holds for a
    // later call.
    void OnlyWhile(std::function<bool()> holds) { holds_ = std::move(holds); }
    // True when a copy was refused by the evaluation's budget.
    bool CopyRefused() const { return refused_; }
    // The lists the evaluation changed replace the variables they were copied from, where
    // those are still there. On the engine, under the script-state lock.
    void PutBackChangedLists(tVarList& target);
    // True when a list the evaluation changed was changed in target since it was copied (by
    // another line: this one waits), so putting it back would lose that change.
    bool ListsChangedMeanwhile(tVarList& target);
    tVarList* Source() const { return source_; }
    // The copies that are not to be put back are freed (where the evaluation ran, not on the
    // engine that applies it); nothing is read after this.
    void FreeUnchanged();
    // The copy of the variable of exactly that level (a list named with the level suffix).
    tVar* FindVarOfItsLevel(std::string_view name, int level);
    // Every copy is freed, none put back (their values were taken away).
    void FreeAll() {
        byName_.clear();
        copies_.clear();
    }

protected:
    tVar* FindVarAt(std::string_view name, int level) override;

private:
    struct tCopy {
        std::unique_ptr<tVar> var;
        int level = 0;
        uint64_t revision = 0;        // of a list's copy, when made
        uint64_t sourceRevision = 0;  // of the list it was copied from, then
    };
    // A list this long is copied a piece at a time; one changed while it was copied is copied
    // again, and whole after some tries.
    static constexpr size_t kCopyPiece = 8192;
    static constexpr int kPieceTries = 3;
    // A text this long is copied into room made while the lock is let go.
    static constexpr size_t kTextRoom = size_t{1} << 20;
    // level < 0: the innermost variable of that name.
    tVar* CopyFromSource(std::string_view name, int level);
    tVar* SourceVar(std::string_view name, int level);
    // A computed variable (a time, a drawn name) is read anew from the source at every read, as
    // on the line itself; its copy keeps its place. Takes the lock itself.
    tVar* ReadAgain(tVar& copy);
    std::unique_ptr<tVar> CopyListInPieces(std::string_view name, int level, tStrLstVar& list);
    std::unique_ptr<tVar> CopyTextIntoRoom(std::string_view name, int level, tStrVar& text);

    tVarList* source_;
    std::function<bool()> holds_;
    std::unordered_map<std::string, tVar*> byName_;  // upper-case name as read; nullptr: none
    std::vector<tCopy> copies_;
    bool refused_ = false;
};

class tOffloadedEvaluation {
public:
    tOffloadedEvaluation(std::string expr, bool integer, tVarList* source, const tFunctionList* funcs)
        : Expr(std::move(expr)), Integer(integer), vars_(source), funcs_(funcs) {}
    // A list assignment to the list variable listName (EvalStringListAssignment): the worker
    // works on a copy of the list, which replaces the variable when applied.
    struct tListTarget {
        std::string Name;
        std::vector<std::string> WaveFolders, FaxFolders;
        int Level = -1;  // of the list the assignment names; -1: the innermost of that name
        // The variables the list is one of, when not those the expression reads (another
        // line's); copied from and put back to as those are.
        tVarList* Vars = nullptr;
    };
    tOffloadedEvaluation(std::string expr, tListTarget list, tVarList* source, const tFunctionList* funcs)
        : Expr(std::move(expr)), Integer(false), List(std::move(list)), vars_(source), listVars_(List->Vars),
          funcs_(funcs) {}
    // A template expanded into a file (ExpandTemplateFile): TemplateResult is its result.
    struct tTemplate {
        std::string Source, Dest;
        int Mode = 0;
        size_t Limit = 0;
    };
    tOffloadedEvaluation(tTemplate expansion, tVarList* source, const tFunctionList* funcs)
        : Integer(false), Template(std::move(expansion)), vars_(source), funcs_(funcs) {}
    // A copy of the list variable Name (as FindVar finds it): CopiedItems, nullptr when there is
    // no such list.
    struct tListCopy {
        std::string Name;
    };
    tOffloadedEvaluation(tListCopy copy, tVarList* source)
        : Integer(false), Copy(std::move(copy)), vars_(source), funcs_(nullptr) {}

    // On the worker.
    void Run();
    // On the engine, under the lock: the evaluation's changed lists go back to target, its
    // refusal becomes the thread's (for the element's report). False, with nothing applied, when
    // a list it changed was changed meanwhile and it may run again (Again) on what is there now.
    [[nodiscard]] bool Apply(tVarList& target);
    // The same evaluation, to run once more.
    std::shared_ptr<tOffloadedEvaluation> Again() const;
    // The line's variables are going: the worker reads none from now on.
    void Detach();
    // The worker reads the variables only while holds() is true; once it is false the
    // evaluation stops as Stop stops it. Before Run.
    void OnlyWhile(std::function<bool()> holds);
    // Nobody waits for the result any more (its element stopped): the worker's evaluation ends
    // at its next charge and the result is not to be applied.
    void Stop() { stop_.store(true, std::memory_order_relaxed); }
    bool Stopped() const { return stop_.load(std::memory_order_relaxed); }
    // Its element went or started anew: both.
    void Abandon() {
        Stop();
        Detach();
    }

    const std::string Expr;
    const bool Integer;
    const std::optional<tListTarget> List;
    const std::optional<tTemplate> Template;
    const std::optional<tListCopy> Copy;
    std::shared_ptr<const std::vector<std::string>> CopiedItems;
    int TemplateResult = 0;
    int Err = 0;
    int64_t IntValue = 0;
    std::string StrValue;  // of a list assignment: what it tells of (ListAssignResult)
    int ListResult = 0;

private:
    // Where the list of a list assignment is copied from: the target's own variables, or those
    // the expression reads.
    tCopiedVarList& ListHolder() { return List && List->Vars ? listVars_ : vars_; }

    tCopiedVarList vars_;
    tCopiedVarList listVars_{nullptr};
    const tFunctionList* funcs_;
    std::string refusal_;
    bool sharedEffects_ = false;  // it joined or left a queue, or drew a name: it cannot run again
    std::atomic<bool> stop_{false};
};

}  // namespace tavrix::runtime
