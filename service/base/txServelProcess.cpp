#include "txServelProcess.h"

namespace tavrix::service {

// Built on the first call, which C++ makes thread-safe, so code running during static
// initialisation can already take the lock.
std::mutex& WatchdogLock() {
    static std::mutex m;
    return m;
}

std::recursive_mutex& ActiveStartLock() {
    static std::recursive_mutex m;
    return m;
}

tServiceProcess& ServiceProcess() {
    static tServiceProcess p;
    return p;
}

std::string WithTrailingSeparator(std::string path) {
    // A backslash counts too, so stored Windows paths stay unchanged.
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path.push_back('/');
    return path;
}

}  // namespace tavrix::service
