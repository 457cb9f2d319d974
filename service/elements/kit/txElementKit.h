#pragma once
// What the element executors share beyond the base class: status lines from language texts,
// going on or ending, failing, the tolerance of requests that failed because the call is gone,
// hexadecimal results, the type octet of a signalled number, fetching a target variable,
// reading a list-or-expression source, the one rule for an unknown action value, the service
// settings elements consult, and handing blocking work to a thread of its own.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ElementRanges.h"
#include "TxparseVars.h"
#include "txElement.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementService.h"

namespace tavrix::runtime {
class tVar;
}

namespace tavrix::service::kit {

// ---- Status, going on, failing ----

// Name + language text + values.
void StatusText(tElement& e, int text, const std::string& values = {});
// GotoElement(NextElement), else psEnd with reason (which ends in "noout").
void GoOn(tElement& e, const std::string& reason);
// reason, followed by why the last evaluation refused a value as too large, if it did (the
// refusal is then forgotten).
std::string WithRefusal(const std::string& reason);
// SetError(errName), then ErrorExit(reason); nothing may follow. Always false. An
// "errWrongExpr" reason goes through WithRefusal.
bool Fail(tElement& e, std::string_view errName, const std::string& reason);
// A request that failed only because the call is gone (the caller's disconnect was seen, or the
// library's "wrong state" 10): no error exit, the line's hang-up handling takes over.
bool CallGone(const tElementLine& line, int32_t result);
// At least `digits` upper-case hexadecimal digits of the 32-bit value; Hex puts "$" before them.
std::string HexDigits(int32_t value, int digits);
std::string Hex(int32_t value, int digits);
// An action or kind value no rule knows: "errWrongInput" with "action=" + value. False.
bool WrongAction(tElement& e, int64_t value);

// ---- Refused files ----

// How an element reports a file it cannot read or write: its "cannot be read/written" text, the
// name as the project wrote it and the reason in German, found from the errno of the refusal.
enum class tFileUse { Read, Write };
// Why `native` cannot be used as asked, found without opening it (opening a device may act on
// it): 0 when nothing shows, else an errno; platform::kNotRegularFile for a pipe, device or
// socket, platform::kFileTooLarge for a file to read above `limit`. A file to write that does
// not exist yet is looked at through its folder.
int FileRefusal(const std::string& native, tFileUse use, uint64_t limit = UINT64_MAX);
// The reason in German: the kind of a special file, too large, missing, no permission, ...
std::string FileReason(int err, const std::string& native, tFileUse use);
// text (ending in ": ") + name + ": " + the reason.
std::string RefusedFile(const std::string& text, const std::string& name, int err, const std::string& native,
                        tFileUse use);
// The same for work that runs without a line's texts: "cannot be read/written" in the language
// file's words, name as it is given to the worker.
std::string RefusedFile(const std::string& name, int err, tFileUse use);
// A refusal as a worker finds it beside the file (its errno and the reason in German), so that
// the engine reports it without looking at the file again; Err 0: the file shows nothing.
struct tFoundRefusal {
    int Err = 0;
    std::string Reason;
};
// The reason for err (FileReason).
tFoundRefusal FindRefusal(int err, const std::string& native, tFileUse use);
// What the file shows (FileRefusal), with its reason.
tFoundRefusal FindRefusal(const std::string& native, tFileUse use, uint64_t limit = UINT64_MAX);
// Fails the element with errName and language text `text` (or a text of its own ending in ": ")
// for a refused file, and writes the same to the running log with the line's number. Always false.
bool FailFile(tElement& e, std::string_view errName, const std::string& text, const std::string& name,
              const tFoundRefusal& found);
bool FailFile(tElement& e, std::string_view errName, int text, const std::string& name, int err,
              const std::string& native, tFileUse use);
bool FailFile(tElement& e, std::string_view errName, const std::string& text, const std::string& name, int err,
              const std::string& native, tFileUse use);
// After the library answered a file request with `result`: when it refused the file (its
// "cannot open" code) and the file shows why, that refusal as FailFile gives it; else
// `otherwise`, the element's own reason for the result. Always false.
bool FailLibraryFile(tElement& e, std::string_view errName, int32_t result, int text, const std::string& name,
                     const std::string& native, tFileUse use, const std::string& otherwise,
                     uint64_t limit = UINT64_MAX);
bool FailLibraryFile(tElement& e, std::string_view errName, int32_t result, const std::string& text,
                     const std::string& name, const std::string& native, tFileUse use,
                     const std::string& otherwise, uint64_t limit = UINT64_MAX);
// The errno behind a library's file result: the refusal FileRefusal finds when `result` is the
// library's "cannot open" code, else 0.
int LibraryFileRefusal(int32_t result, const std::string& native, tFileUse use, uint64_t limit = UINT64_MAX);

// ---- Parameter lines ----

// Stores value in the member the table names by key (lower case); false when none has that name.
template <class T, size_t N>
bool SetNamed(const std::pair<const char*, T*> (&table)[N], const std::string& key, const T& value) {
    for (const auto& [name, member] : table)
        if (key == name) {
            *member = value;
            return true;
        }
    return false;
}

// ---- Expressions ----

// The expression language over the line's variables; false on an evaluation error.
bool EvalInt(tElementLine& line, const std::string& expr, int64_t& value);
bool EvalStr(tElementLine& line, const std::string& expr, std::string& value);
// The low 32 bits of a script integer, as the library's 32-bit parameters take it.
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
// Evaluations of an element's fields that leave through its error exit when they fail:
// "errWrongExpr" with the language text (and the expression itself when asked for).
class tEval {
public:
    explicit tEval(tElement& e) : e_(e) {}
    bool Str(const std::string& expr, int text, std::string& out, bool withExpr = false);
    bool Int(const std::string& expr, int text, int32_t& out, bool withExpr = false);
    // "errWrongInput" with the text unless ok.
    bool Range(const runtime::ranges::tElementRange& range, int64_t value);

private:
    tElement& e_;
};

// ---- Signalling ----

// The type octet of a number-type word: 0x80 | type << 4 | plan when bit 31 is set, else 0.
uint32_t NumberTypeOctet(int32_t word);

// ---- Target variables ----

enum class tVarKind { Int, Str, List };
// Codes of a failed fetch (they follow the name in the reason).
inline constexpr int32_t VarMissing = 3;
inline constexpr int32_t VarConstant = 10;
inline constexpr int32_t VarOtherKind = 11;
// The variable name at the running project's level, created when missing: 0 and var set, or
// VarMissing (no such name), VarConstant, VarOtherKind.
int32_t FindTargetVar(tElementLine& line, const std::string& name, tVarKind kind, runtime::tVar*& var);
// FindTargetVar that fails the element on a non-zero code: "errWrongExpr" for 3 and 11,
// "errOverwriteConst" for 10, reason name + ": " + code. nullptr after failing.
runtime::tVar* TargetVar(tElement& e, const std::string& name, tVarKind kind);
// Writes a value through TargetVar; false after failing.
[[nodiscard]] bool StoreInt(tElement& e, const std::string& name, int64_t value);
[[nodiscard]] bool StoreStr(tElement& e, const std::string& name, const std::string& value);
// The way an element writes a text or list variable it holds (var of that kind): a value
// past its bound is refused, the variable keeps its value and the element fails with
// "errWrongExpr" and the refusal's words. Callers hold the script-state lock. False after failing.
[[nodiscard]] bool PutStr(tElement& e, runtime::tVar* var, std::string value);
[[nodiscard]] bool PutList(tElement& e, runtime::tVar* var, std::vector<std::string> items);
[[nodiscard]] bool AppendList(tElement& e, runtime::tVar* var, const std::vector<std::string>& items);

// ---- List-or-expression sources ----

// The items of a string-list variable named expr, or else the value of expr as a string
// expression (one item, none when empty). Returns 0, or ListExprError after an evaluation
// error, or ListTooLong when the list holds more than max items (count = their number; out
// is then left empty).
inline constexpr int32_t ListExprError = 1;
inline constexpr int32_t ListTooLong = 2;
int32_t ListOrExpression(tElementLine& line, const std::string& expr, size_t max,
                         std::vector<std::string>& out, size_t& count);

// ---- Service settings elements read ----

// True when "ddi\ddi" is on: deflection then uses partial rerouting.
bool DdiOn(const tElementLine& line);
// The sub-addresses and the redirection of an element's own call, for elements that place
// calls with these fields (fax, paging); false after failing the element.
template <class E>
bool EvaluateOwnCallAddressing(E& e) {
    tEval eval(e);
    int32_t reason = 0, type = 0;
    if (!eval.Str(e.CallingSubExpr, 1119, e.CallingSub, true) || !eval.Str(e.CalledSubExpr, 1120, e.CalledSub, true) ||
        !eval.Str(e.RedirNumExpr, 1121, e.RedirNum, true) || !eval.Int(e.RedirReasonExpr, 1203, reason, true) ||
        !eval.Int(e.RedirTypeExpr, 1204, type, true))
        return false;
    e.RedirValue = RedirectionMode(reason, type, DdiOn(*e.Line));
    return true;
}
// The reject cause for refused calls ("reject\OtherRej").
int32_t OtherRejectCause();
// "threads\priority" of the service settings (1 without an engine).
int32_t ThreadPrioritySetting();
// How deep sub-project calls may nest (32 without an engine).
int32_t MaxProjectDepth();
// The data directory as stored (ends with a backslash; "" without an engine) and as a native
// folder ("" when unknown).
std::string DataDirectory();
std::string NativeDataDirectory();
// A stored path as a native one (through the engine's path mapper, else the script functions').
// A path that leads to the secrets store gives "" (and a running-log line): callers that treat
// an empty result as "no file" must use MapPath instead.
std::string NativePath(const std::string& stored);
// The same, false for a path that leads to the secrets store.
bool MapPath(const std::string& stored, std::string& native);
// service.MapPath, or the answer its worker gave when the start running here asked MapFirst.
platform::Status MapPathBy(const tElementService& service, const std::string& stored, std::string& native);

// ---- Threads of given-up work ----

// A thread still busy with work its call no longer waits for (the call ended, the line was given
// up, the element went) is left behind: it ends when its blocking call returns. Such threads are
// counted per kind of work; while as many as the bound allows are left, new work of that kind is
// refused, so that a server that never answers cannot take the service's threads and descriptors
// one call at a time. Work of a call that still waits for it is never counted. The counts are
// constant-initialised and never destroyed: a thread left behind may end after main returned.
class tLeftBehind {
public:
    static constexpr int kDefaultLimit = 64;
    constexpr explicit tLeftBehind(const char* kind, int limit = kDefaultLimit) : kind_(kind), limit_(limit) {}
    tLeftBehind(const tLeftBehind&) = delete;
    tLeftBehind& operator=(const tLeftBehind&) = delete;
    // A running thread's work was given up; the thread calls Ended when it returns.
    void Leave() { count_.fetch_add(1, std::memory_order_relaxed); }
    void Ended() { count_.fetch_sub(1, std::memory_order_relaxed); }
    bool Full() const { return Count() >= limit_; }
    int Count() const { return count_.load(std::memory_order_relaxed); }
    int Limit() const { return limit_; }
    const char* Kind() const { return kind_; }

private:
    std::atomic<int> count_{0};
    const char* kind_;
    const int limit_;
};
// The workers of the kit's hand-over (file, conversion, speech), those of the network elements
// and the threads of library functions an element calls.
tLeftBehind& LeftBehindWorkers();
tLeftBehind& LeftBehindNetWorkers();
tLeftBehind& LeftBehindDllCalls();
// All threads of given-up work still running, of every kind.
int LeftBehindThreads();
// Why new work is refused, in German, with the count and the bound.
std::string LeftBehindText(const tLeftBehind& bound);
// Why a thread at the bound is not left behind, with the count and the bound.
std::string NotLeftBehindText(const tLeftBehind& bound);
// Why the line's work is not given up yet, in the same words, when giving it up now would leave
// a thread past its bound (its worker's or its SQL thread's); empty when it fits.
std::string GiveUpPassesBound(const tElementLine& line);
// The refusal of new work at the bound: the text to the running log with the line's number, and
// the element fails with errName. Always false.
bool RefuseLeftBehind(tElement& e, std::string_view errName, const tLeftBehind& bound);

// ---- Worker hand-over ----

// What a worker hands back. The worker fills it; after the completion only the engine thread
// reads it, and it writes the values into the variables, never the worker.
struct tWorkerResult {
    int32_t Result = 0;
    std::string Text;
    std::vector<std::pair<std::string, int64_t>> IntValues;
    std::vector<std::pair<std::string, std::string>> StrValues;
    std::vector<std::string> StatusLines;  // shown in order, each after the element's name
};
using tWorkerJob = std::function<void(tWorkerResult&)>;

// Runs one blocking job per Start on a thread of its own. Start shows the status line, makes
// the element the line's current one, sets ThreadActive and starts the thread (at the
// priority of "threads\priority"); the thread posts event 256 for the line when the job is
// done. The element's OnLineEvent(256) calls Finish on the engine thread.
class tWorkerHandOff {
public:
    tWorkerHandOff();
    ~tWorkerHandOff();
    tWorkerHandOff(const tWorkerHandOff&) = delete;
    tWorkerHandOff& operator=(const tWorkerHandOff&) = delete;

    // False when the thread could not be started (ThreadActive and CurrentElement cleared) or
    // the bound on threads left behind refused it (Refused() tells; FailStart reports either).
    bool Start(tElement& e, const std::string& status, tWorkerJob job);
    bool Refused() const { return refused_; }
    // On event 256: false when no job of this hand-off has finished. Otherwise clears
    // ThreadActive and CurrentElement, writes the values into variables at the running
    // project's level, shows the status lines and hands out the result.
    bool Finish(tElement& e, tWorkerResult& out);
    bool Running() const;
    // Hands the rest of a step to a later turn of the engine, as Start with a job done at once
    // and no thread: the line waits, the other lines go on, and event 256 comes back to the
    // element (Finish, then its own going on).
    void Pause(tElement& e);

    struct State;

private:
    std::shared_ptr<State> state_;
    bool refused_ = false;
};

// Reads the start of each file as the library's start of a play reads it (the header's chunks
// and the first blocks it sends), so that a disk that does not answer holds the thread that
// calls this (a worker) and not the one that plays. What the reads find is left to the library
// to report.
void ReadAhead(const std::vector<std::string>& files);
// True when ReadAhead's last read of each file was a moment ago and found it: the library finds
// their start in memory, and the play needs no worker.
bool ReadMomentsAgo(const std::vector<std::string>& files);

// Draws that many names of QX_TempStr$ on the worker, the element waiting: where they will be
// once its event 256 came; nullptr when no worker could be had.
std::shared_ptr<std::vector<std::string>> DrawTempNames(tElement& e, tWorkerHandOff& worker, size_t draws);

// The names of QX_TempStr$ an expression reads, drawn on the element's worker before the
// engine evaluates it: the counter's file may be on a disk that does not answer, and the line
// waits for its names while the other lines go on.
class tTempNames {
public:
    // True when expr reads names not drawn yet: the worker draws them and the element evaluates
    // expr once its event 256 came (Took). False: evaluate now, inside a tReading; also when no
    // worker can be had, and then the names are drawn where they are read.
    bool DrawFirst(tElement& e, tWorkerHandOff& worker, std::string_view expr);
    // On event 256, after Finish: the names the worker drew are at hand (none when the event was
    // not a draw's).
    void Took();

    // For the scope, the reads of QX_TempStr$ take the names at hand in order; what an
    // evaluation left unread goes at its end.
    class tReading {
    public:
        explicit tReading(tTempNames& names) : names_(names.names_), handed_(names.names_) {}
        ~tReading() { names_.clear(); }
        tReading(const tReading&) = delete;
        tReading& operator=(const tReading&) = delete;

    private:
        std::deque<std::string>& names_;
        runtime::HandedTempStrs handed_;
    };

private:
    std::deque<std::string> names_;
    std::shared_ptr<std::vector<std::string>> drawing_;
};

// The worker's evaluation of e ended unused because e stopped: the line's next turn serves what
// stopped it (the caller's hang-up, an outside event).
void AfterStoppedEvaluation(tElement& e);

// How long an element that evaluates many expressions in one step (assignment, compare) keeps
// the engine before it pauses; a step is then this slice and one evaluation at most.
inline constexpr std::chrono::milliseconds kEngineStepSlice{5};

class tStepSlice {
public:
    tStepSlice() : start_(std::chrono::steady_clock::now()) {}
    bool Outgrown() const { return std::chrono::steady_clock::now() - start_ >= kEngineStepSlice; }

private:
    std::chrono::steady_clock::time_point start_;
};

// The failure of a Start that gave false: the bound's refusal when that was why, else errName
// with text. Always false.
bool FailStart(tElement& e, const tWorkerHandOff& worker, std::string_view errName, const std::string& text);

}  // namespace tavrix::service::kit
