#pragma once
// The one process-wide lock over script state that several threads share.
//
// Global variables are the same objects on every line, element workers evaluate and assign
// while their line waits, and outside requests read and set line variables. The engine holds
// this lock while it handles a message or a tick; a worker takes it around each evaluation or
// assignment, never across I/O and never while it waits for the engine.
//
// The lock is recursive: the evaluator's entry points take it themselves, so a caller that
// already holds it (the engine, or a worker doing read-modify-write) nests safely.
#include <mutex>
#include <string>

namespace tavrix::runtime {

std::recursive_mutex& ScriptStateMutex();

// Names the calling thread as a holder of the lock (a worker: its line and element). When the
// engine thread has to wait for the lock longer than the watch's bound, the running log names
// the holder it found:
//
//   engine waited 1234 ms for the script lock, held by a worker of line 2, element 'Vorlage'
//
// The caller keeps name while the thread runs. Naming makes no thread-local with a destructor:
// a thread's first one waits for the loader's lock, which a library's constructor may hold as
// long as it runs, and a worker that never takes the script lock must not wait for it.
void NameScriptStateHolder(const std::string& name);
void NameScriptStateHolder(std::string&&) = delete;  // a name gone before the thread
// The holder's name, "the engine" for an engine thread, "another thread" for one not named.
std::string ScriptStateHolder();

// True when the calling thread holds the lock (for assertions).
bool ScriptStateHeldByThisThread();

class ScriptStateLock {
public:
    ScriptStateLock();
    ~ScriptStateLock();
    ScriptStateLock(const ScriptStateLock&) = delete;
    ScriptStateLock& operator=(const ScriptStateLock&) = delete;
};

// Marks the calling thread, for the scope, as one that evaluates on copies of its own (a
// worker's): the evaluator's entry points take no lock then, and what reaches shared state
// (the queues, the variables it copies) takes it itself, briefly.
class ScriptStateOwnCopies {
public:
    ScriptStateOwnCopies();
    ~ScriptStateOwnCopies();
    ScriptStateOwnCopies(const ScriptStateOwnCopies&) = delete;
    ScriptStateOwnCopies& operator=(const ScriptStateOwnCopies&) = delete;
};
bool OnOwnScriptCopies();

// Releases every level of the lock the calling thread holds for the scope (file I/O that a
// lookup needs in the middle of an evaluation) and takes it again, as deep, at its end.
// Callers must not rely on script state they have not copied across the scope. An engine thread
// that waits for the lock meanwhile takes it first: a worker that lets go between the pieces of
// a long copy does not take it straight back while the engine waits.
class ScriptStateUnlocked {
public:
    ScriptStateUnlocked();
    ~ScriptStateUnlocked();
    ScriptStateUnlocked(const ScriptStateUnlocked&) = delete;
    ScriptStateUnlocked& operator=(const ScriptStateUnlocked&) = delete;

private:
    int depth_;
};

}  // namespace tavrix::runtime
