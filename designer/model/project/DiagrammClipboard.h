#pragma once
// The designer's one clipboard: detached copies of elements, shared by every diagram. Besides
// the copies it keeps what a paste into another project needs of the source, long after the
// source window may have closed: its project file and a copy of its folder lists (the copies
// resolve their files through them), and which group each copied group element called.
#include <cstdint>
#include <map>
#include <string>

#include "TxMdiModel.h"
#include "txelemen.h"

namespace tavrix::designer {

class tClipboard : public tElementList {
public:
    tClipboard() = default;
    ~tClipboard() override;

    // Project file of the window the copies came from; empty for a group window.
    std::string ClipboardSource;
    // The source window's folder lists and path mapper; the copies' project.
    tProjectModel Source;

    // Frees the copies and forgets their groups.
    void Clear();
    // Makes the copies independent of source: they resolve files through Source and keep
    // their group by identity only; their links already point only among themselves.
    void Detach(const tProjectModel& source);
    // The group a pasted copy of a group element calls, as a loader would bind it: the group
    // copied with it while that group is in project's list (its position becomes the
    // number), else the group its number names, else none.
    void BindGroup(const tFileElement& copy, tFileElement& pasted, tProjectModel& project) const;

private:
    std::map<const tFileElement*, std::uint64_t> groups_;  // copy -> the group's Id
};

// BindGroup for whatever list a canvas was given as its clipboard.
void BindPastedGroup(const tElementList& clipboard, const tFileElement& copy, tFileElement& pasted,
                     tProjectModel& project);

}  // namespace tavrix::designer
