#pragma once
// A sound device of the PC as one direction of a call's audio path: opened in a G.711 law or
// 16-bit PCM at 8000 Hz mono, one block a write or read. ALSA behind it; tests use a fake.
#include <cstdint>
#include <memory>
#include <string>

namespace zelo32 {

enum class SoundFormat : uint16_t { Pcm16 = 1, Alaw = 6, Ulaw = 7, Pcm8 = 8 };

// Results of the device layer, as the sound-card exports report them.
namespace sound_code {
inline constexpr uint32_t kStillPlaying = 17;
inline constexpr uint32_t kBadDevice = 18;
inline constexpr uint32_t kBusy = 19;
inline constexpr uint32_t kNoMemory = 20;
inline constexpr uint32_t kFormat = 21;
inline constexpr uint32_t kOther = 22;
inline constexpr uint32_t kNotOpen = 23;
inline constexpr uint32_t kInvalid = 24;
}  // namespace sound_code

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // 0 or a sound_code; blockBytes is one period.
    virtual uint32_t open(SoundFormat format, uint32_t blockBytes) = 0;
    // Playback: queues bytes (whole samples); 0 or a code.
    virtual uint32_t write(const uint8_t* data, uint32_t bytes) = 0;
    // Capture: waits for one block of bytes; 0 or a code (the device was closed or failed).
    virtual uint32_t read(uint8_t* data, uint32_t bytes) = 0;
    // Drops what is queued and closes; 0 or a code.
    virtual uint32_t close() = 0;
    // Unblocks a read waiting on another thread (close follows).
    virtual void abort() = 0;
    // Whether the device takes the format, asked without opening it for use.
    virtual bool supports(SoundFormat format) = 0;
};

// Makes the devices of a device number; the library's is ALSA, tests put in their own.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    virtual std::unique_ptr<SoundDevice> make(int32_t device, bool capture) = 0;
};

// The ALSA PCM of a device number: the option SOUNDDEVICE<n> (n as decimal, -1 included), else
// "default" for -1 and "plughw:<n>" for n >= 0.
std::string alsaDeviceName(int32_t device);
std::unique_ptr<SoundDevice> makeAlsaDevice(const std::string& pcmName, bool capture);

SoundBackend& soundBackend();
// Tests: another backend (nullptr: ALSA again).
void setSoundBackend(SoundBackend* backend);

}  // namespace zelo32
