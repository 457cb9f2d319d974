/*
 * Publishes the installed engine to its lines through one atomic pointer, which owns nothing.
 */
#include "txLineEngine.h"

#include <atomic>

namespace tavrix::service {

namespace {

std::atomic<tLineEngine*> gLineEngine{nullptr};

}  // namespace

tLineEngine* LineEngine() { return gLineEngine.load(); }

void InstallLineEngine(tLineEngine* engine) { gLineEngine.store(engine); }

}  // namespace tavrix::service
