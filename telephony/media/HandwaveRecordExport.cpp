// The record exports: start a recording of the caller, or end the running one.
#include <cstdio>
#include <string>

#include "media/HandwaveInstance.h"
#include "calls/Handc20Call.h"
#include "exports/Zelo32Frame.h"

namespace zelo32 {

namespace {

uint32_t endByApplication(InstanceRecord& r, int32_t cutMs) {
    ZELO32_LOCK(r.mediaLock);
    VoiceState& v = voiceOf(r);
    if (!v.recorder.active()) return voice_code::kState;
    if (cutMs > 0) v.recorder.cutEnd(static_cast<uint32_t>(cutMs));
    endRecording(r, v, 0);
    return 0;
}

uint32_t startRecording(InstanceRecord& r, RecordRequest& q, uint32_t profile) {
    if (profile > kSilenceProfiles) return voice_code::kArgument;
    silenceProfile(profile, &q.t1, &q.t2, &q.t3);
    const WaveFormat law = callOf(r).law.load() == kLawUlaw ? WaveFormat::Ulaw : WaveFormat::Alaw;
    // An application that starts the next recording before the last one's end was reported
    // hears of that end first.
    awaitRecordingEnds(r);
    uint32_t ends = 0;
    {
        ZELO32_LOCK(r.mediaLock);
        VoiceState& v = voiceOf(r);
        if (v.recorder.active()) return voice_code::kState;
        ends = v.connectionEnds;
    }
    // The file is made without the media lock: a disk that does not answer holds this thread
    // only, never the receive thread nor another request of the instance.
    Recorder made;
    int err = 0;
    std::string aside;  // a new file's temporary name until the recording runs
    const uint32_t rc = made.start(q, law, &err, &aside);
    if (rc != 0) {
        TraceFileError(static_cast<uint32_t>(r.handle.load()), q.path.c_str(), err);
        return rc;
    }
    const int fd = made.descriptor();
    bool running = false;
    {
        // The receive thread writes into the recording as soon as it is running: it is set up
        // whole under the media lock.
        ZELO32_LOCK(r.mediaLock);
        VoiceState& v = voiceOf(r);
        if (!v.recorder.active() && v.connectionEnds == ends) {
            v.recorder = std::move(made);
            running = true;
        }
    }
    if (!running) {
        // Another recording, or the connection's end, came while the file was made: the call it
        // was asked for is not recorded, and a file made for it goes again.
        if (aside.empty()) made.finish();
        else ::unlink(aside.c_str());
        return voice_code::kState;
    }
    // A new file takes its place once the recording runs: all that is received after it is there
    // is in it.
    if (aside.empty() || ::rename(aside.c_str(), q.path.c_str()) == 0) return 0;
    err = errno;
    RecordingEnd dropped;
    {
        ZELO32_LOCK(r.mediaLock);
        VoiceState& v = voiceOf(r);
        if (v.recorder.descriptor() == fd) v.recorder.handOver(dropped);
    }
    dropped.fd.reset();
    ::unlink(aside.c_str());
    TraceFileError(static_cast<uint32_t>(r.handle.load()), q.path.c_str(), err);
    return voice_code::kCannotOpen;
}

int32_t recWave(const char* name, int32_t handle, const char* file, int32_t maxSeconds, int32_t silenceSeconds,
                int32_t profile, uint32_t flags, const char* comment, int32_t precutMs, bool tracePrecut) {
    ZELO32_FRAME_INSTANCE(name, handle, slot);
    InstanceRecord& r = instanceAt(slot);
    if (!voiceCallActive(r, 0)) return refuse(name, handle, voice_code::kState);
    if (!file || !*file) {
        const uint32_t rc = endByApplication(r, maxSeconds);
        tracef(handle, 8, fmt::format("APPL-> {}(close): 0x%02lx", name).c_str(), rc);
        return static_cast<int32_t>(rc);
    }
    RecordRequest q;
    q.path = file;
    q.maxSeconds = std::max(maxSeconds, 0);
    q.silenceSeconds = std::max(silenceSeconds, 0);
    q.flags = flags;
    q.comment = comment ? comment : "";
    q.application = r.applicationName;
    const int32_t precut = precutMs == -1 ? static_cast<int32_t>(lib().block().u32(blk::PRECUT)) : precutMs;
    q.precutMs = static_cast<uint32_t>(std::max(precut, 0));
    const uint32_t rc = startRecording(r, q, static_cast<uint32_t>(profile));
    const std::string text = cleanTraceText(file);
    if (tracePrecut)
        tracef(handle, 8, fmt::format("APPL-> {}(%s,0x%x,0x%x,0x%x,0x%x,0x%x): 0x%02lx", name).c_str(), text,
               maxSeconds, silenceSeconds, profile, flags, precutMs, rc);
    else
        tracef(handle, 8, fmt::format("APPL-> {}(%s,0x%x,0x%x,0x%x,0x%x): 0x%02lx", name).c_str(), text, maxSeconds,
               silenceSeconds, profile, flags, rc);
    return static_cast<int32_t>(rc);
}

}  // namespace

}  // namespace zelo32

using namespace zelo32;

extern "C" {

ZELO32_API int32_t ZELO32_RECWAVE2(int32_t handle, const char* file, int32_t maxSeconds, int32_t silenceSeconds,
                                   int32_t profile, uint32_t flags, const char* comment, int32_t precutMs) {
    return recWave("ZELO32_RECWAVE2", handle, file, maxSeconds, silenceSeconds, profile, flags, comment, precutMs,
                   true);
}

ZELO32_API int32_t ZELO32_RECWAVE(int32_t handle, const char* file, int32_t maxSeconds, int32_t silenceSeconds,
                                  int32_t profile, uint32_t flags, const char* comment) {
    return recWave("ZELO32_RECWAVE", handle, file, maxSeconds, silenceSeconds, profile, flags, comment, -1, false);
}

}  // extern "C"
