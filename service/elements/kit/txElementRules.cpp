/*
 * Computes call words and speech-channel steps from evaluated values without keeping state; the
 * caller applies the result, and only GoOn acts on a line itself.
 */
#include "txElementRules.h"

#include <cstdio>

#include "txElement.h"
#include "txElementLine.h"

namespace tavrix::service {

uint32_t CallNumberFlags(int32_t ntDest, int32_t ntOrig) {
    const auto part = [](int32_t nt, int shift) -> uint32_t {
        const auto v = static_cast<uint32_t>(nt);
        if ((v & 0x80000000u) == 0) return 0;
        // For 0x80000102 the low three bits give 2 and bits 8 to 11 give 1, so the byte is 0x80 |
        // 0x20 | 0x01 = 0xA1; as ntDest it lands in bits 16 to 23.
        return (0x80u | ((v & 7u) << 4) | ((v >> 8) & 0xFu)) << shift;
    };
    return part(ntDest, 16) | part(ntOrig, 0);
}

int32_t RedirectionMode(int64_t reason, int64_t type, bool ddi) {
    uint32_t mode = 0;
    switch (reason) {
    case 1: mode = 1; break;
    case 2: mode = 2; break;
    case 3: mode = 15; break;
    case 4: mode = 10; break;
    default: break;
    }
    // Reason 3 with type 4 gives 0xC000000F. Type 0 without ddi leaves the top bits clear.
    const auto kind = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(type)));
    if (kind == 2 || (kind == 0 && ddi)) mode |= 0x80000000u;
    else if (kind == 3) mode |= 0x40000000u;
    else if (kind == 4) mode |= 0xC0000000u;
    return static_cast<int32_t>(mode);
}

tSpeechSlotStep SpeechSlotRule(int64_t current, int64_t requested, bool tts, bool engineReady,
                               bool slotFree) {
    const int32_t ignored = tts ? 871 : 870;
    tSpeechSlotStep step;
    step.Value = current;
    // A value outside 0 to 2 is under no rule here: any request replaces it and no channel is
    // counted.
    if (current != 0 && current != 1 && current != 2) {
        step.Value = requested;
        return step;
    }
    if (requested == current) return step;
    if (current == 1 && requested == 2) {
        if (!engineReady) return {current, tts ? 879 : 878, false, true, 0};
        if (!slotFree) return {current, tts ? 877 : 876, false, true, 0};
        // Going from 1 to 2 takes a channel (-1) and the way back returns it (+1), so the caller's
        // count balances if it applies each SlotDelta once.
        return {2, tts ? 874 : 872, false, false, -1};
    }
    if (current == 2 && requested == 1) return {1, tts ? 875 : 873, false, false, +1};
    // Any other change is refused: the value stays.
    return {current, ignored, true, false, 0};
}

std::string HexResult(int32_t result) {
    char buf[16];
    // 10 gives "$000A" and -1 gives "$FFFFFFFF", the longest result, which fits the buffer.
    std::snprintf(buf, sizeof buf, "$%04X", static_cast<uint32_t>(result));
    return buf;
}

void GoOn(tElement& element, tElement* target, const char* reason) {
    if (target) element.Line->GotoElement(target);
    else element.Line->SetProjectState(psEnd, reason);
}

}  // namespace tavrix::service
