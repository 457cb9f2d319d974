// Paths from the environment and the command line, made absolute before use.
#include "tavrix/platform/OutsidePath.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <system_error>

#include <fmt/format.h>

namespace tavrix::platform {

// An empty path is accepted and leaves out empty; on failure out is empty as well, never the old
// value.
Status absoluteFromOutside(std::string_view given, std::string_view what, std::string& out) {
    out.clear();
    if (given.empty()) return Status::Ok();
    // C calls end a path at the first NUL and would open a shorter one than was given.
    if (given.find('\0') != std::string_view::npos)
        return Status::Error(EINVAL, fmt::format("{}: the path holds a NUL character", what));
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(given), ec);
    if (ec)
        return Status::Error(ec.value(), fmt::format("{}: \"{}\" is relative and the current folder cannot be read: {}",
                                                     what, given, ec.message()));
    // Works on the text alone: /a/x/../b becomes /a/b without looking at x on disk.
    out = p.lexically_normal().string();
    return Status::Ok();
}

// Unset, empty and unusable values all give an empty string.
std::string pathFromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    if (v == nullptr || *v == '\0') return {};
    std::string out;
    if (Status s = absoluteFromOutside(v, name, out); !s) {
        static std::mutex mu;
        static std::set<std::string> told;
        std::lock_guard lock(mu);
        // The set remembers names across calls, so each bad variable is reported once; the lock
        // covers the set and the message.
        if (told.insert(name).second) std::fprintf(stderr, "%s; taken as not set\n", s.message().c_str());
        return {};
    }
    return out;
}

}  // namespace tavrix::platform
