// Exports of the wave file services: information, truncation, examination and conversion.
// They work on files only; the handle selects the trace and, for a conversion, the
// application name written into the new file.
#include <string>

#include "media/HandwaveFile.h"
#include "exports/Zelo32Frame.h"
#include "tavrix/platform/Debug.h"

using namespace zelo32;

namespace {

// Checks the file name of each request, passes the work to the wave functions and traces the code
// that comes back under the caller's handle. A null or empty file name gives kBadArgument before
// any file is touched. Information, truncation and examination require an instance, while a
// conversion can also run without one.
std::string textOrEmpty(const char* text) { return text ? std::string(text) : std::string(); }

// Hands rc back unchanged, so a caller can trace and return in one statement.
int32_t traced(const char* name, int32_t handle, int rc) {
    tracef(handle, 8, "APPL-> %s(): 0x%02lx", name, rc);
    return rc;
}

}  // namespace

extern "C" {

int32_t ZELO32_WAVEINFO(int32_t handle, const char* file, char* application, char* comment, int32_t* lengthMs,
                        int32_t* rate, int32_t* format, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_WAVEINFO", handle, slot);
    if (!file || !*file) return traced("ZELO32_WAVEINFO", handle, wave_code::kBadArgument);
    WaveFileInfo info;
    const int rc = ReadWaveInfo(file, info);
    // A file of an unsupported kind still has its length, rate and format reported, although the
    // code returned is kUnsupported. Each of these three outputs may be null if the caller does
    // not want it.
    if (rc == wave_code::kOk || rc == wave_code::kUnsupported) {
        if (lengthMs) *lengthMs = static_cast<int32_t>(info.lengthMs);
        if (rate) *rate = static_cast<int32_t>(info.rate);
        if (format) *format = static_cast<int32_t>(info.format);
    }
    // The texts need full success: with kUnsupported or any other code the two text buffers stay
    // as the caller passed them.
    if (rc == wave_code::kOk) {
        CopyWaveText(application, info.application);
        CopyWaveText(comment, info.comment);
    }
    return traced("ZELO32_WAVEINFO", handle, rc);
}

int32_t ZELO32_WAVETRUNC(int32_t handle, const char* file, int32_t ms, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_WAVETRUNC", handle, slot);
    if (!file || !*file) return traced("ZELO32_WAVETRUNC", handle, wave_code::kBadArgument);
    return traced("ZELO32_WAVETRUNC", handle, TruncateWave(file, ms));
}

int32_t ZELO32_SETWAVEVOLUME(int32_t handle, const char* file, int32_t volume, int32_t) {
    ZELO32_FRAME_INSTANCE("ZELO32_SETWAVEVOLUME", handle, slot);
    // The volume is not passed to ExamineWave and appears only in the trace line. What the
    // examination finds goes line by line to the debug output, and the caller receives just the
    // code.
    const int rc = !file || !*file ? wave_code::kBadArgument
                                   : ExamineWave(file, [](const std::string& line) {
                                         tavrix::platform::debugOutput(line);
                                     });
    tracef(handle, 8, "APPL-> ZELO32_SETWAVEVOLUME(\"%s\"->%d): 0x%02lx", cleanTraceText(file), volume, rc);
    return rc;
}

int32_t ZELO32_CONVERT(int32_t handle, const char* source, const char* target, const char* comment,
                       uint32_t flags) {
    // While start-up failed the conversion still runs, without an instance; otherwise the
    // handle must name one, whose application name goes into the new file.
    std::string application;
    if (lib().startupError.load() == 0) {
        const int slot = lookupInstance("ZELO32_CONVERT", handle);
        if (slot < 0) return ZELO32_ERR_HANDLE;
        // Stays empty when start-up failed, and ConvertWave then gets an empty application name.
        application = instanceAt(slot).applicationName;
    }
    int sysError = 0;
    // Only the source is required here. A null target or comment reaches ConvertWave as an empty
    // string, so it cannot tell null from empty.
    const int rc = !source || !*source ? wave_code::kBadArgument
                                       : ConvertWave(source, textOrEmpty(target), textOrEmpty(comment),
                                                     application, flags, &sysError);
    // A file that cannot be opened gets an extra line with the system's error number, ahead of the
    // request's own line, which carries only the wave code.
    if (rc == wave_code::kCannotOpen)
        tracef(handle, 2, "INT-> CreateFile(%s): 0x%02lx", cleanTraceText(source), sysError);
    tracef(handle, 8, "APPL-> ZELO32_CONVERT(\"%s\"->\"%s\",0x%02lx): 0x%02lx", cleanTraceText(source),
           cleanTraceText(target), flags, rc);
    return rc;
}

}  // extern "C"
