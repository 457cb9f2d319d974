/*
 * Drives playing and recording through a small state machine that sits on two devices, the
 * telephone line and the sound card; UseTelephone picks one for each call to Play, Record and
 * Stop. ConnectState follows the call and Activity what is running. Over the telephone, Connect
 * must have led to event 3 before Play or Record does anything. Progress then comes from outside:
 * HandleEvent takes the line's events, SoundNotify the sound card's completions, and TimerTick
 * runs the two countdowns. Results go out as texts through OnStatus.
 */
#include "TxbrowseRecorder.h"

#include <fmt/format.h>

#include "Codec.h"

namespace tavrix::designer {

// The mask keeps the low 16 bits, so the result has four digits even for a negative code: -1 gives
// "FFFF".
std::string Hex4(int32_t v) { return fmt::format("{:04X}", static_cast<uint32_t>(v) & 0xFFFFu); }

// An unlisted reason falls back to the general text, and the code is appended in either case:
// 0x3491 gives "Verbindungsfehler: Teilnehmer besetzt: $3491".
std::string DisconnectText(int32_t reason) {
    const char* text = nullptr;
    switch (reason) {
        case 0x3301: text = "Verbindungsfehler: D-Kanal-Fehler in Schicht 1"; break;
        case 0x3302: text = "Verbindungsfehler: D-Kanal-Fehler in Schicht 2"; break;
        case 0x3303: text = "Verbindungsfehler: D-Kanal-Fehler in Schicht 3"; break;
        case 0x3400: text = "Verbindungsfehler: Aufgelegt"; break;
        case 0x3481: text = "Verbindungsfehler: Ung\xfcltige Rufnummer"; break;
        case 0x3490: text = "Verbindungsfehler: Teilnehmer hat aufgelegt"; break;
        case 0x3491: text = "Verbindungsfehler: Teilnehmer besetzt"; break;
        case 0x3492:
        case 0x3493: text = "Verbindungsfehler: Keine Antwort"; break;
        case 0x3495: text = "Verbindungsfehler: Abgelehnt"; break;
        case 0x34A2: text = "Verbindungsfehler: Gassenbesetzt"; break;
        default: text = "Verbindungsfehler. Grund"; break;
    }
    return std::string(text) + ": $" + Hex4(reason);
}

tAufnahmeObj::tAufnahmeObj(std::unique_ptr<tBrowserLine> line, std::unique_ptr<gui::SoundDevice> sound,
                           tSDKKonfig& settings)
    : line_(std::move(line)), sound_(std::move(sound)), settings_(settings) {
    SoundCardCanPlay = sound_ && sound_->CanPlay();
}

tAufnahmeObj::~tAufnahmeObj() {
    if (sound_) sound_->Close();
}

void tAufnahmeObj::Connect() {
    if (!line_) return;
    const int32_t r = line_->Connect(Number, settings_.WaveBrowseMsn);
    if (r != 0) {
        Status("Verbindungsfehler. Grund: $" + Hex4(r));
        return;
    }
    Status("Verbindungsaufbau");
    ConnectState = 1;
    // Both countdowns are loaded here, but TimerTick uses only the one that fits ConnectState, so
    // the idle time starts to run once the call is established.
    IdleCountdown = settings_.WaveBrowseChargeTrap;
    ConnectCountdown = settings_.WaveBrowseConnectTimer;
}

// ConnectState is left alone here; it returns to 0 when the line reports event 2 to HandleEvent.
void tAufnahmeObj::Hangup() {
    if (!line_) return;
    line_->Disconnect();
    IdleCountdown = 0;
}

void tAufnahmeObj::TimerTick() {
    if (!line_) return;
    if (ConnectState == 1) {
        // With a setting of 3 the third tick hangs up; a setting of 0 or 1 hangs up on the first
        // tick.
        if (--ConnectCountdown <= 0) Hangup();
    } else if (ConnectState == 2 && IdleCountdown > 0) {
        // A charge trap setting of 0 never enters this branch, so such a call has no idle limit.
        if (--IdleCountdown == 0) line_->Disconnect();
    }
}

void tAufnahmeObj::HandleEvent(uint16_t code) {
    switch (code) {
        case 2:
            // A disconnect while still connecting means the call failed, so the reason is shown.
            // After an established call the same event is a normal end.
            if (ConnectState == 1) {
                ConnectCountdown = 0;
                Status(DisconnectText(line_ ? line_->DisconnectReason() : 0));
            } else {
                Status("wartet");
            }
            ConnectState = 0;
            Activity = 0;
            break;
        case 3:
            ConnectCountdown = 0;
            ConnectState = 2;
            Status("Verbindung aufgebaut");
            break;
        case 6:
            if (Activity == 1) {
                Status("Verbindung aufgebaut");
                Activity = 0;
            } else if (Activity == 3) {
                // This completion belongs to the file that a second Play replaced. Example: Play
                // sets 1, Play again sets 3, the first file's event 6 brings it back to 1, and the
                // second file's event 6 ends at 0.
                Activity = 1;
            }
            break;
        default:
            break;
    }
}

void tAufnahmeObj::Play(const std::string& fileName) {
    if (UseTelephone) {
        if (!line_ || ConnectState != 2) return;
        IdleCountdown = settings_.WaveBrowseChargeTrap;
        if (line_->SendWave(fileName) != 0) {
            Status("Fehler bei Wiedergabe");
            return;
        }
        Status("spiele Ansage");
        StartActivity();
        return;
    }
    // SoundCardCanPlay is true only if there is a sound device, so this test also guards the uses
    // of sound_ below.
    if (!SoundCardCanPlay) return;
    sound_->Close();
    std::string error;
    if (sound_->Play(gui::PathToQString(fileName), [this] { SoundNotify(); }, error) != gui::SoundResult::Ok) {
        sound_->Close();
        Status(error.substr(0, 120));
        return;
    }
    Status("spiele Ansage");
    // Play closed the device first, so no completion of an earlier file is due any more.
    Activity = 1;
}

void tAufnahmeObj::Record(const std::string& fileName) {
    // The sound card path needs the name only later, when Stop saves the recording; the telephone
    // line gets it at once.
    RecordFile = fileName;
    if (UseTelephone) {
        if (!line_ || ConnectState != 2) return;
        IdleCountdown = settings_.WaveBrowseChargeTrap;
        if (line_->RecordWave(fileName, settings_.WaveBrowseFormat) != 0) {
            Status("Fehler bei Aufnahme");
            return;
        }
        Status("nehme neue Ansage auf");
        Activity = 2;
        return;
    }
    // A device that is still open, playing or recording, is not interrupted: the request is
    // dropped without a status text.
    if (!SoundCardCanPlay || sound_->IsOpen()) return;
    gui::SoundFormat f;
    if (settings_.WaveBrowseFormat == 0)
        f = {7, 1, 8000, 8000, 1, 8};
    else
        f = {1, 1, 8000, 16000, 2, 16};
    std::string error;
    const auto r = sound_->StartRecord(f, error);
    if (r == gui::SoundResult::FormatRefused) {
        Status("Das angegebene Format wird nicht von der Soundkarte unterst\xfctzt.");
        sound_->Close();
        return;
    }
    if (r != gui::SoundResult::Ok) {
        Status(error.substr(0, 120));
        sound_->Close();
        return;
    }
    Status("nehme neue Ansage auf");
    Activity = 2;
}

void tAufnahmeObj::Stop() {
    if (UseTelephone) {
        if (!line_) return;
        // Play, Record and Stop each reload the idle countdown, so using the browser keeps the
        // call alive.
        IdleCountdown = settings_.WaveBrowseChargeTrap;
        if (Activity == 1 || Activity == 3) {
            line_->StopWave();
            Status("Verbindung aufgebaut");
            Activity = 0;
        } else if (Activity == 2) {
            line_->StopRecord();
            Status("Verbindung aufgebaut");
            Recorded = true;
            Activity = 0;
        }
        return;
    }
    if (Activity == 1 || Activity == 3) {
        sound_->Close();
        Status("wartet");
        Activity = 0;
    } else if (Activity == 2) {
        std::string error;
        // The recording must be saved before the device is closed. Recorded becomes true only on
        // success; after a failure the error text is shown, cut to 120 bytes, and Activity still
        // returns to 0.
        if (sound_->SaveRecording(gui::PathToQString(RecordFile), error) == gui::SoundResult::Ok) {
            sound_->Close();
            Status("Aufnahme fertig");
            Recorded = true;
            Activity = 0;
        } else {
            Status(error.substr(0, 120));
            sound_->Close();
            Activity = 0;
        }
    }
}

void tAufnahmeObj::SoundNotify() {
    if (Activity == 1) {
        Status("wartet");
        Activity = 0;
        sound_->Close();
    } else if (Activity == 3) {
        Activity = 1;
    }
    // Runs last, so that the listener sees the new Activity.
    if (OnSoundDone) OnSoundDone();
}

}  // namespace tavrix::designer
