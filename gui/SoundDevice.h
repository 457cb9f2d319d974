#pragma once
// The PC's sound card for playing and recording announcements, behind an interface: Qt
// Multimedia in the programs, a scripted fake in tests. Playing is asynchronous; its end is
// reported once through the completion callback, queued on the GUI thread. A recording is
// kept in memory until it is saved as a RIFF WAVE file in the format it was started with.
#include <QtCore/QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tavrix::gui {

// The format fields of a recording.
struct SoundFormat {
    uint16_t tag = 1;  // 1 PCM, 7 u-law
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint32_t bytesPerSecond = 16000;
    uint16_t blockAlign = 2;
    uint16_t bits = 16;
};

enum class SoundResult { Ok, FormatRefused, Error };

class SoundDevice {
public:
    virtual ~SoundDevice() = default;
    // A default output device exists.
    virtual bool CanPlay() = 0;
    // Starts playing the wave file; done runs once when it ends by itself (not after Close).
    // Error: the device's text in error.
    virtual SoundResult Play(const QString& file, std::function<void()> done, std::string& error) = 0;
    virtual SoundResult StartRecord(const SoundFormat& format, std::string& error) = 0;
    // Stops the recording and writes it (format of StartRecord) to file.
    virtual SoundResult SaveRecording(const QString& file, std::string& error) = 0;
    virtual bool IsOpen() const = 0;
    // Stops whatever runs; a pending completion is dropped.
    virtual void Close() = 0;
};

// Qt Multimedia's default input and output devices.
std::unique_ptr<SoundDevice> MakeQtSoundDevice();

// Writes 16-bit samples at 8000 Hz mono as a wave file of the format (tag 1 or 7). false with
// the reason in error.
bool WriteSoundRecording(const QString& file, const SoundFormat& format, const std::vector<int16_t>& samples,
                         std::string& error);
// The 16-bit samples of a playable 8000 Hz mono wave file (PCM 8/16, A-law, u-law).
bool ReadSoundSamples(const QString& file, std::vector<int16_t>& samples, std::string& error);

// For tests: records every request; plays until Finish() runs the completion; refuses the
// formats it is told to; a recording holds the samples set before.
class ScriptedSoundDevice : public SoundDevice {
public:
    bool canPlay = true;
    bool refuseFormats = false;
    std::string playError;          // non-empty: Play fails with this text
    std::vector<int16_t> recorded;  // what a recording captures
    std::vector<QString> played;

    bool CanPlay() override { return canPlay; }
    SoundResult Play(const QString& file, std::function<void()> done, std::string& error) override;
    SoundResult StartRecord(const SoundFormat& format, std::string& error) override;
    SoundResult SaveRecording(const QString& file, std::string& error) override;
    bool IsOpen() const override { return open_; }
    void Close() override;
    // Ends the current play as the device would (queued on the GUI thread, like the real one).
    void Finish();

private:
    bool open_ = false;
    SoundFormat format_;
    std::function<void()> done_;
};

}  // namespace tavrix::gui
