#pragma once
// Rules several elements share, as pure functions: the number flags and the redirection word
// of an outgoing call, the condition test of a branch, and the rule by which a call takes and
// gives back a speech channel through QX_ASRState / QX_TTSState.
#include <cstdint>
#include <string>

namespace tavrix::service {

class tElement;

// The service value of an outgoing speech call.
inline constexpr int32_t kServiceSpeech = 2;

// The flags word of an outgoing call from the called (ntDest) and calling (ntOrig) number's
// type and plan; each counts only with its bit 31 set.
uint32_t CallNumberFlags(int32_t ntDest, int32_t ntOrig);

// The redirection word of an outgoing call from the evaluated reason (0-4, anything else 0)
// and kind of signalling (0-4; its low 32 bits count); ddi: the system is a direct-dial-in line.
int32_t RedirectionMode(int64_t reason, int64_t type, bool ddi);

// A condition holds when the low 32 bits of its value, read as signed, are above 0.
inline bool ConditionHolds(int64_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))) > 0;
}

// One assignment to QX_ASRState (tts false) or QX_TTSState (tts true).
struct tSpeechSlotStep {
    int64_t Value = 0;       // the variable's new value
    int32_t Text = 0;        // language text of the status line or of the error; 0 = none
    bool ShowValue = false;  // the requested value follows the text
    bool Fail = false;       // "errSpeech": Text is the error's reason
    int32_t SlotDelta = 0;   // -1 a channel taken, +1 one given back
};
tSpeechSlotStep SpeechSlotRule(int64_t current, int64_t requested, bool tts, bool engineReady,
                               bool slotFree);

// "$" + at least four upper-case hexadecimal digits of a library result.
std::string HexResult(int32_t result);

// Hands the element's line over to target, or ends the project with reason without one.
void GoOn(tElement& element, tElement* target, const char* reason);

}  // namespace tavrix::service
