#pragma once
// Voice play and record of a call: the wave pump that keeps a window of DATA_B3_REQ blocks
// filled from a list of files, the recorder that writes received audio into a RIFF WAVE file
// and stops on silence, and the completion report both share.
//
// WavePump, Recorder and SilenceMeter know nothing of instances or CAPI: the pump talks to its
// connection through a PlayPort, the recorder gets decoded blocks. The glue in Handwave.cpp
// binds them to an instance, its window slots and its completion callback.
#include <cstdint>
#include <string>
#include <vector>

#include "media/HandwaveFile.h"
#include "media/HandwaveFileIo.h"
#include "media/HandwaveG711.h"

namespace zelo32 {

struct InstanceRecord;

// Result codes of the voice exports and completion reports.
namespace voice_code {
inline constexpr uint32_t kState = 10;
inline constexpr uint32_t kArgument = 14;
inline constexpr uint32_t kUnknownLaw = 25;
inline constexpr uint32_t kMaximum = 26;
inline constexpr uint32_t kCannotOpen = 28;
inline constexpr uint32_t kWriteError = 33;
inline constexpr uint32_t kSilence = 39;
inline constexpr uint32_t kConnectionEnded = 42;
}  // namespace voice_code

inline constexpr uint8_t kLawAlaw = 0xA3;
inline constexpr uint8_t kLawUlaw = 0xA2;
inline constexpr uint32_t kMaxPlayFiles = 128;
inline constexpr uint32_t kMaxWindow = 8;

// How blocks leave for the line: the tables of the shared block, the controller's bit order
// and the call's law.
struct LineCoding {
    const G711Tables* tables = nullptr;
    bool swapBits = false;
    uint8_t law = kLawAlaw;
    bool deliveryConfirm = false;  // flag 0x04 on the list's very last block
};

// The connection a pump feeds.
class PlayPort {
public:
    virtual ~PlayPort() = default;
    // The data buffer of a window slot (one block of bytes).
    virtual uint8_t* slotData(uint32_t slot) = 0;
    // Puts the slot's DATA_B3_REQ with that many bytes; the put result (0 = queued).
    virtual uint32_t putBlock(uint32_t slot, uint32_t bytes, uint16_t flags) = 0;
    // The list ended (kind 0); how names the trace form: "", ":cancel" or ":lastblock".
    virtual void complete(uint32_t result, const char* how) = 0;
    // A file of the list could not be opened.
    virtual void fileError(const std::string& name, int sysError) = 0;
    // A slot that another sender (in-band DTMF tones) still has in flight.
    virtual bool slotHeldElsewhere(uint32_t) { return false; }
};

// Stop or query of a connection's play.
struct PlayStop {
    int32_t count = 0;
    int32_t position = 0;
    bool inFlight = false;       // blocks were still queued at CAPI
    bool alreadyClosed = false;  // a reported stop found no list playing
};

class WavePump {
public:
    // Window slots and block size in samples of the connection; buffers are made here, never
    // while playing.
    void configure(uint32_t windowCount, uint32_t blockSize);
    uint32_t windowCount() const { return windowCount_; }

    // A new list (1 to 128 names) from position samples into the first file: 0 or a code,
    // *count as the caller gets it back.
    uint32_t start(PlayPort& port, const LineCoding& line, const std::vector<std::string>& names, int64_t position,
                   int32_t* count);
    // One file played ahead of the running list.
    uint32_t add(PlayPort& port, const LineCoding& line, const std::string& name, int32_t* count);
    // Stops the list (report: the completion is reported, an idle stop gives count 0).
    PlayStop stop(PlayPort& port, bool report);
    // A DATA_B3_CONF of slot s: frees the slot, reports the list's end or a refused block,
    // refills the slot.
    void confirmed(PlayPort& port, const LineCoding& line, uint32_t slot, uint16_t info);
    // The connection ended or a new B3 connection starts: files closed, nothing in flight.
    void reset();

    bool playing() const { return list_.fd.ok(); }
    uint32_t busySlots() const;
    bool busy(uint32_t slot) const { return slot < kMaxWindow && busy_[slot]; }
    int32_t lastHandle() const { return lastHandle_; }

private:
    struct Entry {
        std::string name;
        uint64_t start = 0;
        uint32_t length = 0;
        WaveFormat format = WaveFormat::Pcm16;
    };
    struct Source {
        wave_io::Fd fd;
        uint64_t start = 0;
        uint32_t read = 0;   // bytes of the data chunk read into blocks
        uint32_t limit = 0;  // data length
        WaveFormat format = WaveFormat::Pcm16;
    };

    uint32_t fillFreeSlots(PlayPort& port, const LineCoding& line, bool added);
    uint32_t listStep(PlayPort& port, const LineCoding& line, uint32_t slot);
    uint32_t addedStep(PlayPort& port, const LineCoding& line, uint32_t slot);
    // Reads and converts one block of the source into the slot; the samples (0 at its end).
    uint32_t readBlock(Source& src, const LineCoding& line, uint8_t* out, uint32_t* result);
    uint32_t send(PlayPort& port, uint32_t slot, uint32_t samples, uint16_t flags);
    uint32_t nextFile(PlayPort& port, const LineCoding& line, uint32_t slot);
    void closeList();

    uint32_t windowCount_ = 0;
    uint32_t blockSize_ = 0;
    bool busy_[kMaxWindow] = {};
    std::vector<Entry> entries_;
    uint32_t index_ = 0;
    Source list_;
    Source added_;
    int32_t lastHandle_ = -1;
    int32_t lastSent_ = -1;
    std::vector<uint8_t> fileBuffer_;  // one block of 16-bit samples as read
    std::vector<int16_t> pcm_;
};

// Converts block bytes of a file format into controller-order bytes of the line law; 0 or 25.
// in may alias out for 8-bit formats; pcm is scratch for 16-bit input of n samples.
uint32_t convertForLine(const LineCoding& line, WaveFormat format, const uint8_t* in, int16_t* pcm, uint8_t* out,
                        uint32_t n);

// ---------------------------------------------------------------- recording

// The running sum of absolute sample-to-sample differences over the last 4096 samples and
// the silent and noise counts it drives.
class SilenceMeter {
public:
    void reset();
    void setThresholds(uint32_t t1, uint32_t t2, uint32_t t3) { t1_ = t1, t2_ = t2, t3_ = t3; }
    // One received block; afterwards silentCount() is the run of silent samples.
    void step(const int16_t* samples, uint32_t n);
    uint32_t silentCount() const { return silent_; }
    uint32_t noiseCount() const { return noise_; }
    uint32_t sum() const { return sum_; }

private:
    static constexpr uint32_t kRing = 4096;
    uint16_t ring_[kRing] = {};
    uint32_t index_ = 0;
    uint32_t sum_ = 0;
    int16_t previous_ = 0;
    uint32_t silent_ = 0, noise_ = 0;
    uint32_t t1_ = 0, t2_ = 0, t3_ = 0;
};

struct RecordRequest {
    std::string path;
    int32_t maxSeconds = 0;
    int32_t silenceSeconds = 0;
    uint32_t flags = 0;  // bit 0 16-bit, 1 append, 2 silence stop, 3 cut the final silence
    std::string comment;
    std::string application;
    uint32_t precutMs = 0;
    uint32_t t1 = 0, t2 = 0, t3 = 0;
};

// Silence profiles in the shared block (1-based in requests, 0 = the default one).
inline constexpr uint32_t kSilenceProfiles = 8;

namespace record_flag {
inline constexpr uint32_t kPcm16 = 1;
inline constexpr uint32_t kAppend = 2;
inline constexpr uint32_t kSilenceStop = 4;
inline constexpr uint32_t kCutSilence = 8;
}  // namespace record_flag

// What is left of a recording's file once the recording stopped: its closing fixes, the flush
// to the disk and the close.
struct RecordingEnd {
    wave_io::Fd fd;
    uint64_t dataSizePos = 0;
    uint64_t factValuePos = 0;
    uint32_t length = 0;
    // 0, or the errno of the first step that failed; the file is closed either way.
    int complete();
};

class Recorder {
public:
    bool active() const { return fd_.ok(); }
    int descriptor() const { return fd_.get(); }
    // 0 or 28 (*sysError = errno); lineLaw Alaw or Ulaw. With aside, a new file stays under the
    // temporary name it gets there, for the caller to move into place.
    uint32_t start(const RecordRequest& q, WaveFormat lineLaw, int* sysError, std::string* aside = nullptr);
    // One received block: law bytes in standard order and the same samples decoded. 0 to go
    // on, else the reason the recording ends (26, 33, 39; *sysError for 33).
    uint32_t block(const uint8_t* lawStandard, const int16_t* samples, uint32_t n, int* sysError);
    // Removes ms milliseconds from the end (never audio the file held before this recording).
    void cutEnd(uint32_t ms);
    // Closing fixes, flush to the disk and close; the milliseconds recorded since the start.
    // *sysError (when given): 0, or the errno of a step that failed (the file is closed either way).
    uint32_t finish(int* sysError = nullptr);
    // The recording stops here and its file goes to end, for another thread to complete; the
    // milliseconds recorded since the start.
    uint32_t handOver(RecordingEnd& end);

    uint32_t dataLength() const { return length_; }
    uint32_t initialLength() const { return initial_; }
    bool pcm16() const { return (flags_ & record_flag::kPcm16) != 0; }
    const SilenceMeter& meter() const { return meter_; }

private:
    bool tryAppend(const RecordRequest& q, WaveFormat lineLaw);
    bool createNew(const RecordRequest& q, WaveFormat lineLaw, int* sysError, std::string* aside);
    void cutBytes(uint64_t bytes);

    wave_io::Fd fd_;
    uint32_t flags_ = 0;
    uint64_t dataSizePos_ = 0;
    uint64_t factValuePos_ = 0;
    uint32_t length_ = 0;
    uint32_t initial_ = 0;
    uint64_t maximum_ = 0;  // 0 = no limit
    uint32_t precut_ = 0;
    uint32_t silenceLimit_ = 0;
    SilenceMeter meter_;
};

// Thresholds T1, T2, T3 of a silence profile (1 to 8) from the shared block; profile 0 takes
// SILENCEDEFAULT, held to the table.
void silenceProfile(uint32_t profile, uint32_t* t1, uint32_t* t2, uint32_t* t3);

// ---------------------------------------------------------------- instance glue

// Called from the call state machine's data routing.
void voiceActive(InstanceRecord& r, int connection);
void voiceDataIndication(InstanceRecord& r, const uint8_t* data, uint32_t n);
void voiceDataConfirmation(InstanceRecord& r, int connection, uint16_t slot, uint16_t info);
void voiceEndConnection(InstanceRecord& r, int connection);
// RESET_B3_IND, or a RESET_B3_CONF with a non-zero Info: a stop waiting for it goes on.
void voiceResetB3Answered(InstanceRecord& r, uint32_t address);

}  // namespace zelo32
