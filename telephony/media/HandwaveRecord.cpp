// Recording of received audio into a RIFF WAVE file, ending on a maximum length or a span of
// silence measured by the running difference sum.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "media/Handwave.h"
#include "core/MiscFileOpen.h"
#include "core/SetupLibrary.h"
#include "core/SetupSharedBlock.h"

namespace zelo32 {

namespace {
constexpr uint32_t kNoiseReset = 7000;
}  // namespace

void SilenceMeter::reset() {
    std::fill(std::begin(ring_), std::end(ring_), uint16_t{0});
    index_ = 0;
    sum_ = 0;
    previous_ = 0;
    silent_ = 0;
    noise_ = 0;
}

void SilenceMeter::step(const int16_t* samples, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const int x = samples[i];
        const auto d = static_cast<uint16_t>(std::abs(previous_ - x));
        sum_ = sum_ - ring_[index_] + d;
        ring_[index_] = d;
        previous_ = static_cast<int16_t>(x);
        index_ = (index_ + 1) % kRing;
    }
    if (sum_ < t1_) {
        silent_ += n;
    } else if (sum_ > t3_) {
        silent_ = 0;
        noise_ = 0;
    } else if (sum_ > t2_) {
        noise_ += n;
        if (noise_ >= kNoiseReset) silent_ = noise_ = 0;
    }
}

void silenceProfile(uint32_t profile, uint32_t* t1, uint32_t* t2, uint32_t* t3) {
    const SharedBlock& b = lib().block();
    // The default comes from the options: an index outside the table takes its last row.
    const uint32_t index = profile == 0 ? std::min(b.u32(blk::SILENCEDEFAULT), kSilenceProfiles - 1) : profile - 1;
    *t1 = b.u32(blk::SilenceProfiles + 4 * index);
    *t2 = b.u32(blk::SilenceProfiles + 4 * (kSilenceProfiles + index));
    *t3 = b.u32(blk::SilenceProfiles + 4 * (2 * kSilenceProfiles + index));
}

bool Recorder::tryAppend(const RecordRequest& q, WaveFormat lineLaw) {
    wave_io::Fd fd(OpenRegularFile(q.path.c_str(), O_RDWR));  // no file: a new one, made whole
    AppendPoint at;
    if (!fd.ok() || CheckAppendableWave(fd.get(), lineLaw, at) != 0) return false;
    fd_.reset(fd.release());
    if (at.pcm16) flags_ |= record_flag::kPcm16;
    else flags_ &= ~record_flag::kPcm16;
    dataSizePos_ = at.dataSizePos;
    factValuePos_ = at.factValuePos;
    length_ = initial_ = at.existingLength;
    return true;
}

// A new recording is written beside its place and moved there once its header stands: a
// start that fails (a full disk, a size limit) leaves no empty or headless file behind and the
// file it was to replace as it was.
bool Recorder::createNew(const RecordRequest& q, WaveFormat lineLaw, int* sysError, std::string* aside) {
    const tavrix::platform::ScopedBlockingCall blocking("telephony library file create");
#ifdef TAVRIX_TEST_HOOKS
    tavrix::platform::waitAtTheDiskGate(q.path);
#endif
    struct stat st {};
    if (::stat(q.path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        *sysError = S_ISDIR(st.st_mode) ? EISDIR : tavrix::platform::kNotRegularFile;
        return false;
    }
    std::string temp = q.path + ".XXXXXX";
    wave_io::Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (!fd.ok()) {
        *sysError = errno;
        return false;
    }
    const WaveHeader h = MakeWaveHeader(pcm16() ? WaveFormat::Pcm16 : lineLaw, q.comment, q.application);
    if (::fchmod(fd.get(), kRecordingFileMode) != 0 || !wave_io::WriteAt(fd.get(), 0, h.bytes.data(), h.bytes.size()) ||
        (!aside && ::rename(temp.c_str(), q.path.c_str()) != 0)) {
        *sysError = errno;
        ::unlink(temp.c_str());
        return false;
    }
    if (aside) *aside = temp;
    fd_.reset(fd.release());
    dataSizePos_ = h.dataSizePos;
    factValuePos_ = h.factValuePos;
    length_ = initial_ = 0;
    return true;
}

uint32_t Recorder::start(const RecordRequest& q, WaveFormat lineLaw, int* sysError, std::string* aside) {
    fd_.reset();
    flags_ = q.flags;
    if (!((flags_ & record_flag::kAppend) && tryAppend(q, lineLaw)) && !createNew(q, lineLaw, sysError, aside))
        return voice_code::kCannotOpen;
    const uint64_t perSecond = pcm16() ? 16000 : 8000;
    maximum_ = q.maxSeconds > 0 ? initial_ + uint64_t(q.maxSeconds) * perSecond : 0;
    precut_ = q.precutMs * 8;
    silenceLimit_ = q.silenceSeconds > 0 ? static_cast<uint32_t>(q.silenceSeconds) * 8000 : 0;
    meter_.reset();
    meter_.setThresholds(q.t1, q.t2, q.t3);
    return 0;
}

uint32_t Recorder::block(const uint8_t* lawStandard, const int16_t* samples, uint32_t n, int* sysError) {
    if (precut_ >= n) {
        precut_ -= n;
    } else {
        const uint32_t skip = precut_;
        precut_ = 0;
        const uint32_t count = n - skip;
        const bool wide = pcm16();
        const void* from = wide ? static_cast<const void*>(samples + skip) : lawStandard + skip;
        const size_t bytes = size_t{count} * (wide ? 2 : 1);
        if (!wave_io::WriteAt(fd_.get(), dataSizePos_ + 4 + length_, from, bytes)) {
            *sysError = errno;
            return voice_code::kWriteError;
        }
        length_ += static_cast<uint32_t>(bytes);
        // The sizes follow the audio block by block: after a crash a reader finds what was
        // recorded, not an empty file.
        if (!UpdateWaveSizes(fd_.get(), dataSizePos_, length_, factValuePos_)) {
            *sysError = errno;
            return voice_code::kWriteError;
        }
        if (maximum_ != 0 && length_ >= maximum_) return voice_code::kMaximum;
    }
    if (!(flags_ & record_flag::kSilenceStop)) return 0;
    meter_.step(samples, n);
    if (meter_.silentCount() < silenceLimit_) return 0;
    if (flags_ & record_flag::kCutSilence) cutBytes(uint64_t{meter_.silentCount()} * (pcm16() ? 2 : 1));
    return voice_code::kSilence;
}

void Recorder::cutBytes(uint64_t bytes) {
    // Audio an appended file held before this recording stays.
    length_ = static_cast<uint32_t>(std::max<uint64_t>(initial_, length_ > bytes ? length_ - bytes : 0));
}

void Recorder::cutEnd(uint32_t ms) { cutBytes(uint64_t{ms} * (pcm16() ? 16 : 8)); }

int RecordingEnd::complete() {
    if (!fd.ok()) return 0;
    const tavrix::platform::ScopedAllowBlocking allowed(tavrix::platform::kReceivedFileEnd);
    const tavrix::platform::ScopedBlockingCall blocking("telephony library recording end");
    int err = FinishWaveFile(fd.get(), dataSizePos, length, factValuePos) ? 0 : errno;
    // Reported stored only once the disk holds it: a full disk or a lost network share shows here.
    if (const int closed = wave_io::SyncAndClose(fd); closed != 0 && err == 0) err = closed;
    return err;
}

uint32_t Recorder::handOver(RecordingEnd& end) {
    if (!fd_.ok()) return 0;
    end.fd.reset(fd_.release());
    end.dataSizePos = dataSizePos_;
    end.factValuePos = factValuePos_;
    end.length = length_;
    const uint32_t recorded = length_ > initial_ ? length_ - initial_ : 0;
    return recorded / (pcm16() ? 16 : 8);
}

uint32_t Recorder::finish(int* sysError) {
    RecordingEnd end;
    const uint32_t ms = handOver(end);
    const int err = end.complete();
    if (sysError) *sysError = err;
    return ms;
}

}  // namespace zelo32
