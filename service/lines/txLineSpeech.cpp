// What the line reads of the engine for the speech and key-reading elements: the speech
// channels of the service and the settings that let keypad text and dialling information
// count as keys, and where key input is recorded for diagnosis. Without an engine there are
// no channels and neither setting is on.
#include <utility>

#include "txLine.h"
#include "txLineEngine.h"
#include "txServelProcess.h"

namespace tavrix::service {

bool tLine::KeypadAsDtmf() const {
    const tEngineSettings* s = Settings();
    return s && s->General.keypadasdtmf;
}

bool tLine::DialInfoAsDtmf() const {
    const tEngineSettings* s = Settings();
    return s && s->General.dialinfoasdtmf;
}

std::string tLine::DtmfRecordPath() const { return ServiceProcess().DtmfRecordPath; }

std::string tLine::AsrRecordPath() const { return WithTrailingSeparator(ServiceProcess().AsrRecordPath); }

bool tLine::SpeechEngineReady(bool tts) const {
    const tLineEngine* e = LineEngine();
    return e && (tts ? e->TtsInstalled && !e->TtsInstalling : e->ContextsInstalled && !e->ContextsInstalling);
}

bool tLine::WaitForSpeechContexts(tElement& next, bool waitedAlready) {
    const tLineEngine* e = LineEngine();
    if (!e) return false;
    // A call that holds its channel already goes on with it.
    const bool contexts = e->ContextsInstalling && next.Recognises() && IntValue("QX_ASRState") != 2;
    const bool engines = e->TtsInstalling && next.Speaks() && IntValue("QX_TTSState") != 2;
    if (!contexts && !engines) return false;
    if (!waitedAlready)
        StatusOutput(next.Name + (contexts ? ": waiting for the speech contexts to be installed"
                                           : ": waiting for the text-to-speech engines to be installed"));
    contextsWaiter_ = &next;
    return true;
}

void tLine::SpeechContextsSettled() {
    tElement* waiter = std::exchange(contextsWaiter_, nullptr);
    if (waiter != nullptr && waiter == PendingElement && ProjectState() == psRunning) PostNextElement();
}

int32_t tLine::FreeSpeechSlots(bool tts) const {
    const tLineEngine* e = LineEngine();
    return e ? (tts ? e->FreeTtsSlots : e->FreeAsrSlots) : 0;
}

// Engine thread only, as every change of the counters.
void tLine::ChangeSpeechSlots(bool tts, int32_t delta) {
    tLineEngine* e = LineEngine();
    if (!e) return;
    (tts ? e->FreeTtsSlots : e->FreeAsrSlots) += delta;
}

}  // namespace tavrix::service
