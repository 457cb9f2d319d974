// A shared object with its own copy of the platform library, as the telephony library and the
// speech adapters have: the blocking tests call into it to see which marks its copy uses.
#include <string>

#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tavrix/platform/FileGate.h"

extern "C" {

__attribute__((visibility("default"))) int tavrix_blocking_copy_read(const char* path) {
    std::string bytes;
    int err = 0;
    return tavrix::platform::readWhole(path, bytes, err) ? 1 : 0;
}

__attribute__((visibility("default"))) int tavrix_blocking_copy_refused() {
    return tavrix::platform::BlockingIsRefusedHere() ? 1 : 0;
}

__attribute__((visibility("default"))) void tavrix_blocking_copy_allowed(void (*inside)()) {
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kRingPlayerEnd);
    inside();
}

__attribute__((visibility("default"))) void tavrix_blocking_copy_marked(void (*inside)()) {
    const tavrix::platform::ThreadMustNotBlock mark;
    inside();
}

}
