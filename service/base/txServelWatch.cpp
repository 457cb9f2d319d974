// The inotify form of a folder watch.
#include "txServelWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "tavrix/platform/FolderWalk.h"

namespace tavrix::service {

namespace {

constexpr uint32_t kNameEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
constexpr uint32_t kWriteEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;

uint32_t MaskOf(const tChangeFilter& f) {
    uint32_t mask = 0;
    if (f.Names) mask |= kNameEvents;
    if (f.Sizes || f.Times) mask |= kWriteEvents;
    return mask;
}

}  // namespace

std::unique_ptr<tChangeWatch> tChangeWatch::Open(const std::string& folder,
                                                 const tChangeFilter& filter, std::string& Error) {
    const uint32_t mask = MaskOf(filter);
    if (mask == 0) {
        Error = "no change filter for " + folder;
        return nullptr;
    }
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) {
        Error = std::string("inotify: ") + std::strerror(errno);
        return nullptr;
    }
    std::unique_ptr<tChangeWatch> w(new tChangeWatch(fd, mask, filter.Subtree));
    if (!w->AddFolder(folder)) {
        Error = folder + ": " + std::strerror(errno);
        return nullptr;
    }
    if (filter.Subtree) w->AddBelow(folder);
    return w;
}

tChangeWatch::tChangeWatch(int fd, uint32_t mask, bool subtree)
    : fd_(fd), mask_(mask), subtree_(subtree) {}

tChangeWatch::~tChangeWatch() {
    if (fd_ >= 0) ::close(fd_);
}

bool tChangeWatch::AddFolder(const std::string& folder) {
    // New folders must be seen to be watched, even when names do not signal.
    const uint32_t want = mask_ | (subtree_ ? IN_CREATE | IN_MOVED_TO : 0) | IN_ONLYDIR;
    const int wd = inotify_add_watch(fd_, folder.c_str(), want);
    if (wd < 0) return false;
    folders_[wd] = folder;
    return true;
}

// Every folder below: links are never followed, each folder is watched once, and a folder that
// cannot be read leaves the rest of the tree watched.
void tChangeWatch::AddBelow(const std::string& folder) {
    platform::WalkFolder(folder, "", {.recurse = true, .followLinks = false}, [this](const platform::WalkEntry& e) {
        if (e.kind == platform::WalkKind::Folder) AddFolder(e.path.string());
        return true;
    });
}

// A folder created or moved in: it and everything already inside it.
void tChangeWatch::AddTree(const std::string& folder) {
    AddFolder(folder);
    AddBelow(folder);
}

void tChangeWatch::Drain() {
    alignas(inotify_event) char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return;  // EAGAIN: nothing more
        for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + off);
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (off > n) break;
            if (ev->mask & IN_IGNORED) {
                folders_.erase(ev->wd);
                continue;
            }
            const bool isDir = (ev->mask & IN_ISDIR) != 0;
            if (subtree_ && isDir && (ev->mask & (IN_CREATE | IN_MOVED_TO)) && ev->len > 0) {
                auto f = folders_.find(ev->wd);
                if (f != folders_.end()) AddTree(f->second + "/" + ev->name);
            }
            // Folder names are not file names; writes into a folder signal through its files.
            if (!isDir && (ev->mask & mask_)) signalled_ = true;
        }
    }
}

bool tChangeWatch::IsSignalled() {
    Drain();
    return signalled_;
}

void tChangeWatch::Rearm() {
    Drain();  // what happened before the re-arm was seen already
    signalled_ = false;
}

}  // namespace tavrix::service
