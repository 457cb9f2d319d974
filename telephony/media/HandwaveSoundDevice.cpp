// Sound devices on ALSA.
#include "media/HandwaveSoundDevice.h"

#include <alsa/asoundlib.h>

#include <atomic>
#include <cerrno>
#include <string>

#include "core/SetupOptions.h"
#include "tavrix/platform/Registry.h"

namespace zelo32 {

namespace {

// Plays and records sound through ALSA at 8000 Hz mono, with one AlsaDevice for each direction.
// soundBackend gives the backend in force; the ALSA one turns a device number into a PCM name and
// wraps it in a device. Opening a device also sets its hardware parameters, after which it reads
// or writes whole blocks until it is closed. One thread may wait in read while another calls
// abort; close has to come after that read has returned.
snd_pcm_format_t alsaFormat(SoundFormat f) {
    switch (f) {
    case SoundFormat::Alaw: return SND_PCM_FORMAT_A_LAW;
    case SoundFormat::Ulaw: return SND_PCM_FORMAT_MU_LAW;
    case SoundFormat::Pcm8: return SND_PCM_FORMAT_U8;
    case SoundFormat::Pcm16: break;
    }
    return SND_PCM_FORMAT_S16_LE;
}

// err is a negative error number as ALSA returns it: -EBUSY gives kBusy, and an unlisted one such
// as -EPIPE gives kOther.
uint32_t codeOf(int err) {
    switch (-err) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return sound_code::kBadDevice;
    case EBUSY:
    case EAGAIN: return sound_code::kBusy;
    case ENOMEM: return sound_code::kNoMemory;
    case EINVAL: return sound_code::kFormat;
    case EBADFD: return sound_code::kInvalid;
    default: return sound_code::kOther;
    }
}

uint32_t bytesPerFrame(SoundFormat f) { return f == SoundFormat::Pcm16 ? 2 : 1; }

class AlsaDevice : public SoundDevice {
public:
    AlsaDevice(std::string name, bool capture) : name_(std::move(name)), capture_(capture) {}
    ~AlsaDevice() override { close(); }

    uint32_t open(SoundFormat format, uint32_t blockBytes) override {
        if (pcm_) return sound_code::kStillPlaying;
        int rc = snd_pcm_open(&pcm_, name_.c_str(), capture_ ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK, 0);
        if (rc < 0) {
            pcm_ = nullptr;
            return codeOf(rc);
        }
        format_ = format;
        const uint32_t frames = blockBytes / bytesPerFrame(format);
        rc = configure(frames);
        if (rc < 0) {
            // The handle is closed again so that the same object can be opened with another
            // format; SoundCard does this when a law is refused.
            snd_pcm_close(pcm_);
            pcm_ = nullptr;
            return codeOf(rc);
        }
        aborted_ = false;
        return 0;
    }
    uint32_t write(const uint8_t* data, uint32_t bytes) override {
        if (!pcm_) return sound_code::kNotOpen;
        snd_pcm_uframes_t left = bytes / bytesPerFrame(format_);
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_, data, left);
            // -EPIPE is an underrun. After a successful recovery n is 0, so nothing is counted as
            // played and the same data is written again.
            if (n == -EPIPE) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0 ? 0 : n;
            if (n < 0) return codeOf(static_cast<int>(n));
            left -= static_cast<snd_pcm_uframes_t>(n);
            data += static_cast<size_t>(n) * bytesPerFrame(format_);
        }
        return 0;
    }
    uint32_t read(uint8_t* data, uint32_t bytes) override {
        if (!pcm_) return sound_code::kNotOpen;
        snd_pcm_uframes_t left = bytes / bytesPerFrame(format_);
        while (left > 0) {
            if (aborted_) return sound_code::kNotOpen;
            // Waits in slices, so a close from another thread is seen.
            const int ready = snd_pcm_wait(pcm_, 100);
            if (ready == 0) continue;
            // An error from the wait goes the same way as one from the read: an overrun or a
            // suspend that is recovered counts as 0 frames.
            snd_pcm_sframes_t n = ready < 0 ? ready : snd_pcm_readi(pcm_, data, left);
            if (n == -EPIPE || n == -ESTRPIPE) n = snd_pcm_recover(pcm_, static_cast<int>(n), 1) == 0 ? 0 : n;
            if (n == -EAGAIN) n = 0;
            if (n < 0) return codeOf(static_cast<int>(n));
            left -= static_cast<snd_pcm_uframes_t>(n);
            data += static_cast<size_t>(n) * bytesPerFrame(format_);
        }
        return 0;
    }
    uint32_t close() override {
        if (!pcm_) return sound_code::kNotOpen;
        snd_pcm_drop(pcm_);
        const int rc = snd_pcm_close(pcm_);
        pcm_ = nullptr;
        return rc < 0 ? codeOf(rc) : 0;
    }
    // Sets only the flag and leaves pcm_ alone, as the reading thread may be using it; read sees
    // the flag before its next wait.
    void abort() override { aborted_ = true; }
    bool supports(SoundFormat format) override {
        snd_pcm_t* pcm = nullptr;
        // A handle of its own leaves pcm_ untouched, and non-blocking mode makes a device in use
        // fail at once instead of waiting for it.
        if (snd_pcm_open(&pcm, name_.c_str(), capture_ ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK,
                         SND_PCM_NONBLOCK) < 0)
            return false;
        snd_pcm_hw_params_t* hw = nullptr;
        bool ok = snd_pcm_hw_params_malloc(&hw) == 0 && snd_pcm_hw_params_any(pcm, hw) >= 0 &&
                  snd_pcm_hw_params_test_format(pcm, hw, alsaFormat(format)) == 0 &&
                  snd_pcm_hw_params_test_channels(pcm, hw, 1) == 0 && snd_pcm_hw_params_test_rate(pcm, hw, 8000, 0) == 0;
        if (hw) snd_pcm_hw_params_free(hw);
        snd_pcm_close(pcm);
        return ok;
    }

private:
    // 8000 Hz mono in the format, one period a block, four periods of buffer.
    int configure(uint32_t frames) {
        snd_pcm_hw_params_t* hw = nullptr;
        int rc = snd_pcm_hw_params_malloc(&hw);
        if (rc < 0) return rc;
        unsigned rate = 8000;
        // A block of 160 frames asks for a period of 20 ms and a buffer of 640 frames, 80 ms.
        snd_pcm_uframes_t period = frames, buffer = static_cast<snd_pcm_uframes_t>(frames) * 4;
        if ((rc = snd_pcm_hw_params_any(pcm_, hw)) >= 0 &&
            (rc = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) >= 0 &&
            (rc = snd_pcm_hw_params_set_format(pcm_, hw, alsaFormat(format_))) >= 0 &&
            (rc = snd_pcm_hw_params_set_channels(pcm_, hw, 1)) >= 0 &&
            (rc = snd_pcm_hw_params_set_rate_near(pcm_, hw, &rate, nullptr)) >= 0) {
            // These two are wishes: their results are not checked, and read and write loop until
            // the block is through, whatever period the device chose.
            snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
            snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
            rc = snd_pcm_hw_params(pcm_, hw);
            // The near call may settle on another rate; 44100 instead of 8000 would run at the
            // wrong speed, so it is refused and reported as kFormat.
            if (rc >= 0 && rate != 8000) rc = -EINVAL;
        }
        snd_pcm_hw_params_free(hw);
        return rc;
    }

    std::string name_;
    bool capture_;
    snd_pcm_t* pcm_ = nullptr;
    SoundFormat format_ = SoundFormat::Alaw;
    std::atomic<bool> aborted_{false};
};

class AlsaBackend : public SoundBackend {
public:
    std::unique_ptr<SoundDevice> make(int32_t device, bool capture) override {
        return makeAlsaDevice(alsaDeviceName(device), capture);
    }
};

AlsaBackend gAlsa;
std::atomic<SoundBackend*> gBackend{nullptr};

}  // namespace

std::string alsaDeviceName(int32_t device) {
    const std::string option = "SOUNDDEVICE" + std::to_string(device);
    if (auto name = tavrix::platform::Registry::instance().getString(tavrix::platform::RegRoot::LocalMachine,
                                                                      kOptionsKey, option);
        name && !name->empty())
        return *name;
    // plughw converts in software, so a card without G.711 support can still be opened in a law
    // format.
    return device < 0 ? std::string("default") : "plughw:" + std::to_string(device);
}

std::unique_ptr<SoundDevice> makeAlsaDevice(const std::string& pcmName, bool capture) {
    return std::make_unique<AlsaDevice>(pcmName, capture);
}

SoundBackend& soundBackend() {
    // Loaded once, so the test and the use see the same pointer even if setSoundBackend runs in
    // between.
    SoundBackend* b = gBackend.load();
    return b ? *b : gAlsa;
}

void setSoundBackend(SoundBackend* backend) { gBackend = backend; }

}  // namespace zelo32
