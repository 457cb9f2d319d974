#pragma once
// The voice state an instance keeps beside its InstanceRecord, and what the voice exports
// share with the data routing (not part of the library's interface).
#include <atomic>
#include <optional>

#include "media/Handwave.h"
#include "core/InternalInstance.h"
#include "zelo32.h"

namespace zelo32 {

struct VoiceState {
    int32_t owner = 0;  // handle the state belongs to; another handle starts afresh
    ZELO32_COMPLETE_PROC complete = nullptr;
    WavePump pump[2];
    Recorder recorder;
    std::optional<G711Tables> tables;
    std::vector<int16_t> decoded;
    std::vector<uint8_t> standard;
    Event resetAnswered[2];
    // Ends of the instance's active connections so far: a recording whose file was made without
    // the media lock starts only on the connection it was asked for.
    uint32_t connectionEnds = 0;
};

// The voice state of an instance; the caller holds the instance's media lock.
VoiceState& voiceOf(InstanceRecord& r);
void freeVoiceTable();
// Bit order, law and tables of the instance's call.
LineCoding lineCodingOf(InstanceRecord& r, VoiceState& v);

// Completion report: kind with bit 31 for the held connection; how is the trace form of a
// wave list's end ("", ":cancel", ":lastblock").
void reportCompletion(InstanceRecord& r, VoiceState& v, uint32_t result, uint32_t value, uint32_t kind,
                      const char* how = "");

// The recording ends with a reason: closing fixes and the report (kind 1). Media lock held.
// On a thread that must not wait the file goes to the closer thread, which reports the end.
void endRecording(InstanceRecord& r, VoiceState& v, uint32_t reason);

// The closer thread (HandwaveRecordEnd.cpp): completes the file of a recording that ended with
// reason, then reports the end (kind 1) if the instance still has the same handle. False, and
// end left as it was, when no closer can take it.
bool endRecordingLater(InstanceRecord& r, RecordingEnd& end, uint32_t reason, uint32_t ms);
// Returns once every end of the instance's recordings handed over is reported. Media lock not
// held: the closer takes it to report.
void awaitRecordingEnds(InstanceRecord& r);

// Call state 6 and voice mode on the connection (0 active, 1 held).
bool voiceCallActive(const InstanceRecord& r, int connection);

// The pump's view of a connection's window slots.
class InstancePlayPort : public PlayPort {
public:
    InstancePlayPort(InstanceRecord& r, VoiceState& v, int connection) : r_(r), v_(v), c_(connection) {}
    uint8_t* slotData(uint32_t slot) override;
    uint32_t putBlock(uint32_t slot, uint32_t bytes, uint16_t flags) override;
    void complete(uint32_t result, const char* how) override;
    void fileError(const std::string& name, int sysError) override;
    bool slotHeldElsewhere(uint32_t slot) override;

private:
    InstanceRecord& r_;
    VoiceState& v_;
    int c_;
};

}  // namespace zelo32
