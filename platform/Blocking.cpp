#include "tavrix/platform/Blocking.h"

#include <atomic>

namespace tavrix::platform {

namespace {

std::atomic<BlockingReporter> gReporter{nullptr};
thread_local bool tMustNotBlock = false;
thread_local const BlockingException* tAllowed = nullptr;
thread_local bool tReporting = false;  // the reporter's own writes are not reported again

}  // namespace

void SetBlockingReporter(BlockingReporter reporter) { gReporter.store(reporter); }

bool BlockingIsRefusedHere() { return tMustNotBlock && tAllowed == nullptr && !tReporting; }

ScopedBlockingCall::ScopedBlockingCall(const char* what) {
    if (!BlockingIsRefusedHere()) return;
    const BlockingReporter reporter = gReporter.load();
    if (reporter == nullptr) return;
    tReporting = true;
    try {
        reporter(what);
    } catch (...) {
        // A report that fails never fails the call it reports.
    }
    tReporting = false;
}

ThreadMustNotBlock::ThreadMustNotBlock(bool mark) : before_(tMustNotBlock) {
    if (mark) tMustNotBlock = true;
}

ThreadMustNotBlock::~ThreadMustNotBlock() { tMustNotBlock = before_; }

ScopedAllowBlocking::ScopedAllowBlocking(const BlockingException& exception) : before_(tAllowed) {
    tAllowed = &exception;
}

ScopedAllowBlocking::~ScopedAllowBlocking() { tAllowed = before_; }

}  // namespace tavrix::platform
