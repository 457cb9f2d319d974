#pragma once
// Opening a file a project names. The path was mapped (and refused when it leads to the
// secrets store) before; these look again at the file that was actually opened, so that a link
// or rename swapped in between cannot hand the store to a project. A refusal is written to the
// running log with the path.
#include <string>

namespace tavrix::runtime {

// open(2) with O_CLOEXEC; -1 with errno EPERM when the file is one of the secrets store's.
int OpenProjectFile(const std::string& native, int flags, unsigned mode = 0);
// The whole file; false with err (errno) when it cannot be read, EPERM for the secrets store.
bool ReadProjectFile(const std::string& native, std::string& bytes, int& err);

}  // namespace tavrix::runtime
