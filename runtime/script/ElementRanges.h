#pragma once
// The ranges the service holds evaluated integer fields of the elements to, with the line of its
// language file it fails the element with. The service's element checks and the designer's
// dialogs both read this one table, so a dialog refuses exactly what the service would refuse.
#include <cstdint>
#include <limits>

namespace tavrix::runtime::ranges {

// How a field's 64-bit value is compared: whole, or its low 32 bits read as signed (the
// fields the service keeps in 32 bits before it looks at them).
enum class tCompare { Low32, Whole };

struct tElementRange {
    int64_t Low = 0;
    int64_t High = 0;
    int Text = 0;       // the refusal of a value outside
    int ExprText = -1;  // the refusal of a broken expression, where the dialog shows it (-1: Text)
    tCompare Compare = tCompare::Low32;

    constexpr int64_t Compared(int64_t value) const {
        return Compare == tCompare::Whole ? value
                                          : static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
    }
    constexpr bool Holds(int64_t value) const {
        const int64_t v = Compared(value);
        return v >= Low && v <= High;
    }
};

inline constexpr int64_t kMax32 = std::numeric_limits<int32_t>::max();
inline constexpr int64_t kMax64 = std::numeric_limits<int64_t>::max();
inline constexpr tCompare kWhole = tCompare::Whole;
inline constexpr tCompare kLow32 = tCompare::Low32;

// Text to speech.
inline constexpr tElementRange TtsSpeed{1, 9, 291};
inline constexpr tElementRange TtsPitch{1, 9, 292};
inline constexpr tElementRange TtsVolume{1, 9, 293};
inline constexpr tElementRange TtsPause{0, 9, 294};
// Outgoing call.
inline constexpr tElementRange CallTimeout{1, kMax64, 358, -1, kWhole};
inline constexpr tElementRange CallAlertTimeout{1, kMax64, 1044, -1, kWhole};
inline constexpr tElementRange CallWait{0, kMax64, 360, -1, kWhole};
inline constexpr tElementRange CallAttempts{0, kMax64, 362, -1, kWhole};
// Fax.
inline constexpr tElementRange FaxTimeout{1, kMax32, 377};
inline constexpr tElementRange FaxAlertTimeout{1, kMax32, 1044};
inline constexpr tElementRange FaxWait{0, kMax32, 379};
inline constexpr tElementRange FaxAttempts{0, kMax32, 381};
// Paging.
inline constexpr tElementRange PagingAttemptTime{1, kMax32, 389};
inline constexpr tElementRange PagingAlertTimeout{1, kMax32, 1044};
inline constexpr tElementRange PagingWait{0, kMax32, 391};
inline constexpr tElementRange PagingAttempts{0, kMax32, 393};
// Transfer.
inline constexpr tElementRange TransferRinging{1, kMax64, 383, -1, kWhole};
inline constexpr tElementRange TransferAlertTimeout{1, kMax64, 1044, -1, kWhole};
inline constexpr tElementRange TransferPause{0, kMax64, 385, -1, kWhole};
inline constexpr tElementRange TransferPasses{0, kMax64, 387, -1, kWhole};
// DTMF menu, digit string, recording, speech recognition: detection and sensitivity.
inline constexpr tElementRange DtmfMaxErrors{0, kMax64, 364, -1, kWhole};
inline constexpr tElementRange DtmfEndTime{0, kMax64, 366, -1, kWhole};
inline constexpr tElementRange DtmfDetectMode{0, 100, 837, -1, kWhole};
inline constexpr tElementRange StringDetectMode{0, 100, 838, -1, kWhole};
inline constexpr tElementRange StringMaxErrors{0, kMax64, 368, 367, kWhole};
inline constexpr tElementRange StringEndTime{0, kMax64, 370, 369, kWhole};
inline constexpr tElementRange StringMinCount{0, kMax64, 372, 371, kWhole};
inline constexpr tElementRange StringMaxCount{0, kMax64, 374, 373, kWhole};
inline constexpr int StringCountsCrossed = 375;  // the maximum below the minimum
inline constexpr tElementRange RecordSense{0, 100, 836, -1, kWhole};
inline constexpr tElementRange SpeechSense{0, 100, 839, -1, kWhole};
// HTTP: the TLS version.
inline constexpr tElementRange HttpTls{0, 4, 862};
// Mail: the priority.
inline constexpr tElementRange MailPrio{-2, 2, 490};
// Event: the seconds of a timer.
inline constexpr tElementRange EventTimerSeconds{1, kMax32, 727};
// Read-out: the language and currency numbers (the constants QX_...).
inline constexpr tElementRange ReadOutLanguage{0, 5, 281};
inline constexpr tElementRange ReadOutCurrency{0, 11, 503};
// Home-automation bus values.
inline constexpr tElementRange BusByte1{0, 255, 761, -1, kWhole};
inline constexpr tElementRange BusWord1{0, 65535, 765, -1, kWhole};
inline constexpr tElementRange BusByte2{0, 255, 773, -1, kWhole};
inline constexpr tElementRange BusWord2{0, 65535, 777, -1, kWhole};
inline constexpr tElementRange BusBlink{0, 255, 782, -1, kWhole};

}  // namespace tavrix::runtime::ranges
