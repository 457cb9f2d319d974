// Files a control client names: what a remote party plays, and where captures of what the
// system sent are written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim {

inline constexpr int64_t kMaxPlayMs = 10 * 60 * 1000;         // one play: ten minutes of line
inline constexpr uint64_t kMaxPlayFileBytes = 64ull << 20;    // a file played or sent as it is

// A regular file of at most kMaxPlayFileBytes, read whole. A FIFO, a device, a folder or a
// larger file is refused with `error` set (opening never blocks).
bool ReadPlayFile(const std::string& path, std::vector<uint8_t>& out, std::string& error);

// Creates or replaces the file with mode 0600 whatever the umask: captures hold callers' voices
// and documents. Only regular files are written.
bool WriteCaptureFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace sim
