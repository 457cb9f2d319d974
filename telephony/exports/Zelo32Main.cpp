// The library starts when it is loaded and stops when it is unloaded; there is no separate
// initialisation that could fail later.
#include "core/SetupLibrary.h"

namespace {

__attribute__((constructor)) void processAttach() { zelo32::startupLibrary(); }

__attribute__((destructor)) void processDetach() { zelo32::shutdownLibrary(); }

}  // namespace
