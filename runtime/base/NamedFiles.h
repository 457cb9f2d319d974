#pragma once
// Files the desktop programs read because a user, a hand-over, a project or an archive names
// them: through the platform's file gate (regular files only, opens that never wait, whole
// reads up to a limit), with the reason of a refusal in German for the user's box (CP1252).
#include <cstddef>
#include <string>

#include "tavrix/platform/FileGate.h"

namespace tavrix::runtime {

// Limits of whole reads: a project, its view file, a description or a layout.
inline constexpr std::size_t kProjectReadLimit = std::size_t{16} << 20;
// A text or log file shown in a window.
inline constexpr std::size_t kTextReadLimit = std::size_t{32} << 20;

// Why the system refused something, for the user.
std::string GermanSystemError(int err);
// Why a named file cannot be read: the kind of a special file ("ist eine benannte Pipe"), a
// file over `limit`, or the system's reason.
std::string GermanFileError(int err, const std::string& path, std::size_t limit = platform::kDefaultReadLimit);

// The whole regular file, at most `limit` bytes; false with the German reason in `why`.
[[nodiscard]] bool ReadNamedFile(const std::string& path, std::string& bytes, std::string& why,
                   std::size_t limit = kProjectReadLimit);

}  // namespace tavrix::runtime
