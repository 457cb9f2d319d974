#pragma once
// The ranges the service holds integer fields of the elements to, with the line of its
// language file it fails the element with. The dialogs refuse a value outside before OK.
#include <limits>

#include "ElementDlg.h"

namespace tavrix::designer::dialogs::ranges {

inline constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Text to speech.
inline constexpr tServiceRange TtsSpeed{1, 9, 291};
inline constexpr tServiceRange TtsPitch{1, 9, 292};
inline constexpr tServiceRange TtsVolume{1, 9, 293};
inline constexpr tServiceRange TtsPause{0, 9, 294};
// Outgoing call.
inline constexpr tServiceRange CallTimeout{1, kMax, 358};
inline constexpr tServiceRange CallWait{0, kMax, 360};
inline constexpr tServiceRange CallAttempts{0, kMax, 362};
// Ringing time of every dialling element.
inline constexpr tServiceRange AlertTimeout{1, kMax, 1044};
// Fax.
inline constexpr tServiceRange FaxTimeout{1, kMax, 377};
inline constexpr tServiceRange FaxWait{0, kMax, 379};
inline constexpr tServiceRange FaxAttempts{0, kMax, 381};
// Paging.
inline constexpr tServiceRange PagingAttemptTime{1, kMax, 389};
inline constexpr tServiceRange PagingWait{0, kMax, 391};
inline constexpr tServiceRange PagingAttempts{0, kMax, 393};
// Transfer.
inline constexpr tServiceRange TransferRinging{1, kMax, 383};
inline constexpr tServiceRange TransferPause{0, kMax, 385};
inline constexpr tServiceRange TransferPasses{0, kMax, 387};
// DTMF menu, digit string, recording, speech recognition: detection and sensitivity.
inline constexpr tServiceRange DtmfMaxErrors{0, kMax, 364};
inline constexpr tServiceRange DtmfEndTime{0, kMax, 366};
inline constexpr tServiceRange DtmfDetectMode{0, 100, 837};
inline constexpr tServiceRange StringDetectMode{0, 100, 838};
inline constexpr tServiceRange StringEndTime{0, kMax, 370, 369};
inline constexpr tServiceRange StringMinCount{0, kMax, 372, 371};
inline constexpr tServiceRange StringMaxCount{0, kMax, 374, 373};
inline constexpr int StringCountsCrossed = 375;  // the maximum below the minimum
inline constexpr tServiceRange RecordSense{0, 100, 836};
inline constexpr tServiceRange SpeechSense{0, 100, 839};
// HTTP: the TLS version.
inline constexpr tServiceRange HttpTls{0, 4, 862};
// Read-out: the language and currency numbers (the constants QX_...).
inline constexpr tServiceRange ReadOutLanguage{0, 5, 281};
inline constexpr tServiceRange ReadOutCurrency{0, 11, 503};
// Home-automation bus values.
inline constexpr tServiceRange BusByte1{0, 255, 761};
inline constexpr tServiceRange BusWord1{0, 65535, 765};
inline constexpr tServiceRange BusByte2{0, 255, 773};
inline constexpr tServiceRange BusWord2{0, 65535, 777};
inline constexpr tServiceRange BusBlink{0, 255, 782};

}  // namespace tavrix::designer::dialogs::ranges
