#pragma once
// Opening the files the library reads and writes (wave files, recordings, converted files,
// traces): only regular files, and never in a way that can block. A FIFO or a device named
// by an application would otherwise hang the opening thread (and every lock it holds) or be
// read for ever.
#include <fcntl.h>
#include <sys/stat.h>

#include "tavrix/platform/Blocking.h"
#include "tavrix/platform/FileGate.h"

namespace zelo32 {

// Modes of the files the library creates, owner and group only. Received faxes and recordings
// hold what callers sent; the operators' group opens them in its tools, as it reads the call
// logs; nobody else does. Traces and converted announcements likewise.
inline constexpr mode_t kRecordingFileMode = 0640;
inline constexpr mode_t kConvertedFileMode = 0640;
inline constexpr mode_t kTraceFileMode = 0640;

// open(2) of a regular file through the platform's gate: -1 with errno set when the file
// cannot be opened or is not a regular file (EISDIR for a folder, tavrix::platform::
// kNotRegularFile otherwise). With O_CREAT a file that this call creates gets exactly `mode`,
// whatever the umask; O_TRUNC is applied only once the file is known to be regular. The
// descriptor is blocking and close-on-exec.
inline int OpenRegularFile(const char* path, int flags, mode_t mode = 0) {
    // A FIFO or device does not hold the open, but a disk that does not answer does, and every
    // read and write of the file comes after it.
    const tavrix::platform::ScopedBlockingCall blocking("telephony library file open");
    return tavrix::platform::openRegular(path, flags, mode);
}

}  // namespace zelo32
