#pragma once
// Calls that may wait (on a disk, a peer, another process or another thread) declare it here,
// where they wait; a thread whose waits hold up others (the service's engine thread, while it
// runs a step) marks itself as one that must not wait. A declared call on a marked thread is
// handed to the program's reporter, which names the call and what the thread was doing; the
// few waits such a thread is allowed are named in one list of the program, each with why it
// stays and what bounds it, and opened around the wait with ScopedAllowBlocking.
//
// The rule is checked where the waiting happens, so a new caller of a blocking primitive on
// the engine thread is found by the first test that reaches it, not only once it proves slow.

namespace tavrix::platform {

struct BlockingThreadMark;

// An allowed wait on a marked thread: where it is, why it stays there, and what bounds it.
struct BlockingException {
    const char* place;
    const char* why;
    const char* bound;
};

// Told of each declared call on a marked thread outside an allowed scope; `what` names the call
// ("file open", "registry write", ...). Runs on the calling thread; the call then goes on.
using BlockingReporter = void (*)(const char* what);
void SetBlockingReporter(BlockingReporter reporter);

// Declares that the current scope may wait. Cheap when the thread is not marked.
class ScopedBlockingCall {
public:
    explicit ScopedBlockingCall(const char* what);
    ScopedBlockingCall(const ScopedBlockingCall&) = delete;
    ScopedBlockingCall& operator=(const ScopedBlockingCall&) = delete;
};

// Marks the current thread as one that must not wait, for the scope (when `mark` is true);
// scopes nest and restore what was before.
class ThreadMustNotBlock {
public:
    explicit ThreadMustNotBlock(bool mark = true);
    ~ThreadMustNotBlock();
    ThreadMustNotBlock(const ThreadMustNotBlock&) = delete;
    ThreadMustNotBlock& operator=(const ThreadMustNotBlock&) = delete;

private:
    BlockingThreadMark& mark_;  // this thread's, looked up once
    bool before_;
};

// One of the listed waits: inside the scope a marked thread's declared calls are not reported.
class ScopedAllowBlocking {
public:
    explicit ScopedAllowBlocking(const BlockingException& exception);
    ~ScopedAllowBlocking();
    ScopedAllowBlocking(const ScopedAllowBlocking&) = delete;
    ScopedAllowBlocking& operator=(const ScopedAllowBlocking&) = delete;

private:
    BlockingThreadMark& mark_;  // this thread's, looked up once
    const BlockingException* before_;
};

// Whether a declared call here would be reported.
bool BlockingIsRefusedHere();

}  // namespace tavrix::platform
