#pragma once
// The recording object of the announcement browser: plays and records over the sound card
// or over a telephone call it places itself, with the countdowns that hang up a call nobody
// answers and a call left idle.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "SoundDevice.h"
#include "SDKKonfig.h"

namespace tavrix::designer {

// The browser's telephone line: the library's line object and wave services in the program,
// a scripted fake in tests. Results are the library's codes (0 = done).
class tBrowserLine {
public:
    virtual ~tBrowserLine() = default;
    virtual int32_t Connect(const std::string& number, const std::string& ownNumber) = 0;
    virtual int32_t Disconnect() = 0;
    virtual int32_t SendWave(const std::string& file) = 0;
    virtual int32_t StopWave() = 0;
    virtual int32_t RecordWave(const std::string& file, int32_t format) = 0;
    virtual int32_t StopRecord() = 0;
    virtual int32_t DisconnectReason() = 0;
    // ZELO32_WAVEINFO: length in ms, rate, format word.
    virtual int32_t WaveInfo(const std::string& file, int32_t& lengthMs, int32_t& rate, int32_t& format) = 0;
    // ZELO32_CONVERT with a target format code (0 keep, 1 A-law, 2 u-law, 3 PCM 16 bit).
    virtual int32_t Convert(const std::string& source, const std::string& target, int32_t code) = 0;
    int32_t LastResult = 0;
};

class tAufnahmeObj {
public:
    // line: null when the library lists no controller; sound: the sound card.
    tAufnahmeObj(std::unique_ptr<tBrowserLine> line, std::unique_ptr<gui::SoundDevice> sound, tSDKKonfig& settings);
    ~tAufnahmeObj();

    void Connect();
    void Hangup();
    void Play(const std::string& fileName);
    void Record(const std::string& fileName);
    void Stop();
    void TimerTick();
    void HandleEvent(uint16_t code);
    void SoundNotify();

    tBrowserLine* Line() const { return line_.get(); }
    gui::SoundDevice& Sound() { return *sound_; }

    bool UseTelephone = true;
    std::string Number;
    int ConnectState = 0;  // 0 idle, 1 connecting, 2 connected
    int Activity = 0;      // 0 none, 1 playing, 2 recording, 3 playing while a completion is due
    int ConnectCountdown = 0;
    int IdleCountdown = 0;
    bool SoundCardCanPlay = false;
    std::string RecordFile;
    bool Recorded = false;
    std::function<void(const std::string&)> OnStatus;
    // Runs after a sound-card completion was handled (the dialog updates its buttons).
    std::function<void()> OnSoundDone;

private:
    void Status(const std::string& text) {
        if (OnStatus) OnStatus(text);
    }
    void StartActivity() { Activity = Activity == 1 ? 3 : 1; }

    std::unique_ptr<tBrowserLine> line_;
    std::unique_ptr<gui::SoundDevice> sound_;
    tSDKKonfig& settings_;
};

// "Verbindungsfehler..." for a disconnect reason while connecting, with ": $" and the reason.
std::string DisconnectText(int32_t reason);
std::string Hex4(int32_t v);

}  // namespace tavrix::designer
