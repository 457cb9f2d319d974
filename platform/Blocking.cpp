#include "tavrix/platform/Blocking.h"

#include <dlfcn.h>

#include <atomic>

namespace tavrix::platform {

// What a thread's mark is made of: whether it must not block, the listed wait it is in, and
// whether its reporter runs (whose own writes are not reported again).
struct BlockingThreadMark {
    bool mustNotBlock = false;
    const BlockingException* allowed = nullptr;
    bool reporting = false;
};

// The marks of a process. Every shared object that links this library statically (the telephony
// library, the speech and text-to-speech adapters) has a copy of it, and so of its thread-locals;
// the program's copy is exported under kSharedMarkSymbol, and every copy uses the one it finds
// there, so a mark the engine sets is seen by a blocking call the telephony library makes on the
// engine's thread. A program that does not export it (or a copy alone) uses its own.
struct SharedBlockingMarks {
    BlockingThreadMark& (*thisThread)();
    std::atomic<BlockingReporter>* reporter;
};

}  // namespace tavrix::platform

extern "C" __attribute__((visibility("default"))) const tavrix::platform::SharedBlockingMarks*
tavrix_platform_blocking_marks_v1();

namespace tavrix::platform {

namespace {

constexpr const char* kSharedMarkSymbol = "tavrix_platform_blocking_marks_v1";

std::atomic<BlockingReporter> gReporter{nullptr};
thread_local BlockingThreadMark tMark;

BlockingThreadMark& OwnThreadMark() { return tMark; }

const SharedBlockingMarks kOwnMarks{&OwnThreadMark, &gReporter};

// Found once, without a lock of its own: a loader that runs a library's constructors holds its
// lock and may reach a blocking call, which must not wait on a thread that waits for the loader.
std::atomic<const SharedBlockingMarks*> gMarks{nullptr};

const SharedBlockingMarks& Marks() {
    const SharedBlockingMarks* marks = gMarks.load(std::memory_order_acquire);
    if (marks != nullptr) return *marks;
    using Lookup = const SharedBlockingMarks* (*)();
    const auto lookup = reinterpret_cast<Lookup>(::dlsym(RTLD_DEFAULT, kSharedMarkSymbol));
    marks = lookup != nullptr ? lookup() : &kOwnMarks;
    if (marks == nullptr) marks = &kOwnMarks;
    gMarks.store(marks, std::memory_order_release);
    return *marks;
}

BlockingThreadMark& ThisThread() { return Marks().thisThread(); }

}  // namespace

void SetBlockingReporter(BlockingReporter reporter) { Marks().reporter->store(reporter); }

bool BlockingIsRefusedHere() {
    const BlockingThreadMark& mark = ThisThread();
    return mark.mustNotBlock && mark.allowed == nullptr && !mark.reporting;
}

ScopedBlockingCall::ScopedBlockingCall(const char* what) {
    BlockingThreadMark& mark = ThisThread();
    if (!mark.mustNotBlock || mark.allowed != nullptr || mark.reporting) return;
    const BlockingReporter reporter = Marks().reporter->load();
    if (reporter == nullptr) return;
    mark.reporting = true;
    try {
        reporter(what);
    } catch (...) {
        // A report that fails never fails the call it reports.
    }
    mark.reporting = false;
}

ThreadMustNotBlock::ThreadMustNotBlock(bool mark) : mark_(ThisThread()), before_(mark_.mustNotBlock) {
    if (mark) mark_.mustNotBlock = true;
}

ThreadMustNotBlock::~ThreadMustNotBlock() { mark_.mustNotBlock = before_; }

ScopedAllowBlocking::ScopedAllowBlocking(const BlockingException& exception)
    : mark_(ThisThread()), before_(mark_.allowed) {
    mark_.allowed = &exception;
}

ScopedAllowBlocking::~ScopedAllowBlocking() { mark_.allowed = before_; }

}  // namespace tavrix::platform

const tavrix::platform::SharedBlockingMarks* tavrix_platform_blocking_marks_v1() {
    return &tavrix::platform::kOwnMarks;
}
