/*
 * Lifts the soft descriptor limit to the hard one, then judges accepted descriptors against the
 * soft limit, read afresh each time.
 */
#include "txDescriptors.h"

#include <sys/resource.h>

namespace tavrix::service {

namespace {

rlim_t SoftLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur == RLIM_INFINITY) return 1u << 20;
    return files.rlim_cur;
}

}  // namespace

void RaiseDescriptorLimit() {
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0 || files.rlim_cur >= files.rlim_max) return;
    files.rlim_cur = files.rlim_max;
    (void)::setrlimit(RLIMIT_NOFILE, &files);
}

bool InDescriptorReserve(int fd) {
    const rlim_t limit = SoftLimit();
    // Tested first because rlim_t is unsigned and the subtraction would wrap; with 1,024,
    // descriptors from 768 up are reserved.
    return limit <= kReservedDescriptors || static_cast<rlim_t>(fd) >= limit - kReservedDescriptors;
}

}  // namespace tavrix::service
