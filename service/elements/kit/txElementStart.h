#pragma once
// An element's start on the engine, with the evaluations of its parameters kept short: each
// evaluation gets a slice of the engine, and one that outgrows it (or a start whose evaluations
// together outgrow the step's slice) goes on on a worker with copies of the variables it reads,
// the line waiting and the other lines going on; names of QX_TempStr$ an evaluation reads are
// drawn on a worker first. The start then runs again from its beginning and takes the values
// evaluated so far, in their order, instead of evaluating them again; what it said before is not
// said twice. A later part of an element's work (what it does on an event or a tick) gets the
// same through RunStep; other evaluations are made where they are asked.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tavrix/platform/Status.h"
#include "txElement.h"
#include "txElementLine.h"

namespace tavrix::runtime {
class tStrLstVar;
struct tFolderListing;
}  // namespace tavrix::runtime

namespace tavrix::service::kit {

// What the line does for its next element: runs e.Start().
void StartElement(tElement& e);
// Runs step, a part of e's work after its start (on an event, a tick, after a library call), as a
// start is run: its evaluations get the engine's slice, and when one waits for the worker the
// step runs again from its beginning once it is done, taking the values evaluated so far. step
// must be the last thing its caller does, and do nothing before its evaluations that it may not
// do twice (what it says is said once). Inside a start of e it takes the start's place for what
// is left.
void RunStep(tElement& e, std::function<void()> step);
// On event 256 for the line's current element e: true when it was a start or a step that waited
// for an evaluation or for names; it has then gone on (or failed).
bool ResumeStart(tElement& e);
// True while the start of the line's element runs again up to where it waited: its status lines
// were said already.
bool ReplayingStart(const tElementLine& line);
// True while e's start waits for its worker: it has not started, and a stop meanwhile is taken
// when the worker is done (the start is then left, and what stopped it served).
bool StartWaits(const tElement& e);

// Inside the start of the line's element, before the library is handed files to play: the
// start waits while its worker reads their beginnings (ReadAhead) and then runs again, this
// time going on; a start must call it before anything that may not be done twice. Elsewhere,
// and when no worker can be had, nothing: the library reads them where it plays them.
void ReadFirst(tElementLine& line, const std::vector<std::string>& files);

// A stored path the start will map, and whether it will also ask if moving it takes the secrets
// store along (fileops::MapMovedPath).
struct tPathQuestion {
    std::string Stored;
    bool Moved = false;
};
// Inside the start (or a step) of the line's element, before anything it may not do twice: its
// worker maps these paths (each name matched in its folder, the secrets store kept out), the
// start waiting and then running again; the mappings it makes then take the worker's answers
// (MappedFirst) and touch no disk. Elsewhere, and when no worker can be had, nothing: the paths
// are mapped where they are asked.
void MapFirst(tElementLine& line, const std::vector<tPathQuestion>& paths);
// The worker's answer for stored in the start or step running on this thread, if MapFirst asked
// it: the mapping's status and native path, and (when asked) whether a move takes the store.
struct tMappedPath {
    platform::Status Status;
    std::string Native;
    bool MovedAsked = false;
    bool MovesSecrets = false;
};
const tMappedPath* MappedFirst(const std::string& stored);
// A play that starts while e waits (on a key, a completion, a tick: a confirmation, a help or
// error announcement, the next part of a transfer), as a step of e (RunStep): the worker reads the
// start of files first, the line waiting and the other lines going on, then play runs with the
// line's current element as it was. A stop that came meanwhile is taken instead of the play.
// Must be the last thing its caller does.
void PlayWhenRead(tElement& e, std::vector<std::string> files, std::function<void()> play);
// True while a step of e (RunStep) waits for its worker.
bool StepWaits(const tElement& e);

// One evaluation over the line's variables, through the start's slice and hand-over when the
// line's element is starting: the evaluator's error code, 0 when it succeeded.
int EvaluateInt(tElementLine& line, const std::string& expr, int64_t& value);
int EvaluateStr(tElementLine& line, const std::string& expr, std::string& value);
// The same over the variables of another line, source (the event element's reach across lines):
// an evaluation that waited for the worker counts only while source still runs the call it ran.
int EvaluateIntOf(tElementLine& line, tElementLine& source, const std::string& expr, int64_t& value);
int EvaluateStrOf(tElementLine& line, tElementLine& source, const std::string& expr, std::string& value);

// The items of line's list variable name (as FindVar finds it), shared by whoever reads them;
// nullptr when there is no such list. Inside the start of the line's element a long list is
// copied on the worker, a piece at a time and only while the line runs this call, while the start
// waits; the start then runs again and takes the copy. Elsewhere it is copied where it is asked.
std::shared_ptr<const std::vector<std::string>> CopyList(tElementLine& line, const std::string& name);

// True while line runs the call it runs now (a call's end changes its handle before its variables
// go): a worker reads nothing of a later call.
std::function<bool()> WhileThisCall(tElementLine& line);

// A list assignment (EvalStringListAssignment) to List, a list variable of Target, made as
// EvaluateStrOf makes an evaluation: one that waited for the worker changed a copy of the list,
// which replaces it only while Target and source still run the calls they ran. A file-name list
// made here leaves its folder to Later, one made on the worker reads it there.
struct tListAssignment {
    tElementLine& Target;
    runtime::tStrLstVar& List;
    const std::vector<std::string>& WaveFolders;
    const std::vector<std::string>& FaxFolders;
    runtime::tFolderListing* Later = nullptr;
};
// The evaluator's error code; result: what the assignment did (ListAssignResult), detail: what
// it tells of.
int AssignListOf(tElementLine& line, tElementLine& source, const std::string& expr, const tListAssignment& to,
                 int& result, std::string& detail);

}  // namespace tavrix::service::kit
