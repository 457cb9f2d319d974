#pragma once
// A folder watch for the file-change entries: inotify under the folder (and, when asked, every
// folder below it), reduced to one flag. Once a matching change is seen the watch stays
// signalled until Rearm(), however often it is polled, so a start that could not run yet is
// tried again at the next tick.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace tavrix::service {

struct tChangeFilter {
    bool Names = false;    // files added, removed or renamed
    bool Sizes = false;    // file contents written
    bool Times = false;    // last-write times changed
    bool Subtree = false;  // the folders below too, new ones included
};

class tChangeWatch {
public:
    // nullptr with Error set when the folder cannot be watched or the filter is empty.
    static std::unique_ptr<tChangeWatch> Open(const std::string& folder, const tChangeFilter& filter,
                                              std::string& Error);
    ~tChangeWatch();
    tChangeWatch(const tChangeWatch&) = delete;
    tChangeWatch& operator=(const tChangeWatch&) = delete;

    // Reads what arrived without waiting; true from the first matching change until Rearm.
    bool IsSignalled();
    void Rearm();

private:
    tChangeWatch(int fd, uint32_t mask, bool subtree);
    bool AddFolder(const std::string& folder);
    void AddTree(const std::string& folder);
    void AddBelow(const std::string& folder);
    void Drain();

    int fd_ = -1;
    uint32_t mask_ = 0;  // the events that signal
    bool subtree_ = false;
    bool signalled_ = false;
    std::map<int, std::string> folders_;  // watch descriptor -> folder
};

}  // namespace tavrix::service
