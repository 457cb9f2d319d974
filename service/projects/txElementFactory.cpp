/*
 * Turns the type keyword of an element in a project file into the class that represents it. A
 * constant table pairs each keyword with its number, a creation function and the feature flag it
 * raises. A lookup goes first through a small list of overrides, guarded by a mutex, and then
 * through the table, and returns a pointer to the entry found. An override swaps just the creation
 * function of a known keyword; number and flag still come from the table.
 */
#include "txElementFactory.h"

#include <mutex>
#include <vector>

// The factory is the one place that knows every element class.
#include "txElementsCall.h"
#include "txElementsConference.h"
#include "txElementsCore.h"
#include "txElementsDatabase.h"
#include "txElementsDll.h"
#include "txElementsEvent.h"
#include "txElementsFax.h"
#include "txElementsFile.h"
#include "txElementsFtp.h"
#include "txElementsHttp.h"
#include "txElementsIntegration.h"
#include "txElementsMisc.h"
#include "txElementsN4H.h"
#include "txElementsPaging.h"
#include "txElementsPark.h"
#include "txElementsPop3.h"
#include "txElementsPopUp.h"
#include "txElementsReadOut.h"
#include "txElementsSmtp.h"
#include "txElementsSpeech.h"
#include "txElementsSql.h"
#include "txElementsSysFile.h"
#include "txElementsTransfer.h"

namespace tavrix::service {
namespace {

// Gives each class a creation function of the same signature, so that the table can hold them as
// plain function pointers.
template <class T>
std::unique_ptr<tElement> Make() {
    return std::make_unique<T>();
}

using F = tProjectFlag;

// Sorted by number without gaps, row 0 being type 1; the tests rely on this order. Keywords are in
// lower case because the lookups lower the word searched for, not the table's.
constexpr tElementType kTypes[] = {
    {1, "waveout_type", Make<tWaveOutElement>, F::None},
    {2, "wavein_type", Make<tWaveInElement>, F::None},
    {3, "dtmf_type", Make<tDTMFElement>, F::None},
    {4, "start_type", Make<tstartelement>, F::None},
    {5, "disconnect_type", Make<tRufBeendenElement>, F::None},
    {6, "hold_type", Make<tStuetzElement>, F::None},
    {7, "string_type", Make<tKetteElement>, F::None},
    {8, "assignment_type", Make<tZuweisungElement>, F::None},
    {9, "compare_type", Make<tVergleichElement>, F::None},
    {10, "connect_type", Make<tRufElement>, F::None},
    {11, "send_fax_type", Make<tFaxElement>, F::None},
    {12, "database_type", Make<tDatenbankElement>, F::None},
    {13, "read_type", Make<tVorleseElement>, F::None},
    {14, "exec_type", Make<tExecElement>, F::None},
    {15, "text_type", Make<tTextElement>, F::None},
    {16, "group_type", Make<tGruppeElement>, F::None},
    {17, "group_end_type", Make<tGruppenEndeElement>, F::None},
    {18, "group_begin_type", Make<tGruppenAnfangElement>, F::None},
    {19, "calltransfer_type", Make<tVermittelnElement>, F::None},
    {20, "word_type", Make<tWortErkennenElement>, F::SpeechRecognition},
    {21, "word_branch_type", Make<tWortVerzweigungElement>, F::SpeechRecognition},
    {22, "dll_type", Make<tDLLElement>, F::None},
    {23, "paging_type", Make<tPagingElement>, F::None},
    {24, "disconn_type", Make<tAufgelegtElement>, F::None},
    {25, "parking_type", Make<tParkenElement>, F::None},
    {26, "project_type", Make<tProjektElement>, F::None},
    {27, "return_type", Make<tRuecksprungElement>, F::None},
    {28, "connecting_type", Make<tAnnehmenElement>, F::None},
    {29, "misc_type", Make<tGemischtElement>, F::None},
    {30, "tts_type", Make<tTTSElement>, F::TextToSpeech},
    {31, "background_type", Make<tHintergrundElement>, F::None},
    {32, "ext_event_type", Make<tExtEventElement>, F::None},
    {33, "conference_type", Make<tKonferenzElement>, F::Conference},
    {34, "fileio_type", Make<tDateiElement>, F::None},
    {35, "act_event_type", Make<tEreignisElement>, F::None},
    {36, "smtp_type", Make<tSMTPElement>, F::None},
    {37, "pop3_type", Make<tPOP3Element>, F::None},
    {38, "ftp_type", Make<tFTPElement>, F::None},
    {39, "n4h_type", Make<tN4HElement>, F::HomeBus},
    {40, "exchange_type", Make<tExchangeElement>, F::None},
    {41, "notes_type", Make<tNotesElement>, F::None},
    {42, "http_type", Make<tHTTPElement>, F::None},
    {43, "sql_type", Make<tSQLElement>, F::None},
    {44, "comment_type", Make<tKommentarElement>, F::None},
    {45, "popup_type", Make<tPopUpElement>, F::PopUp},
    {46, "acd_type", Make<tACDElement>, F::ACD},
    {47, "sysfile_type", Make<tSysFileElement>, F::None},
};

}  // namespace

// Shows the built-in rows only; an override is seen through FindElementType alone.
std::span<const tElementType> ElementTypes() { return kTypes; }

namespace {
std::mutex gOverrideLock;
std::vector<tElementType> gOverrides;  // never shrinks, so handed-out pointers stay valid
}  // namespace

// Passing null for create brings back the table's own function; the entry stays and is just filled
// again. A keyword that is not in the table changes nothing.
void SetElementTypeOverride(std::string_view keyword, std::unique_ptr<tElement> (*create)()) {
    const std::string lower = LowerAscii(keyword);
    std::lock_guard lock(gOverrideLock);
    for (const tElementType& t : kTypes) {
        if (lower != t.Keyword) continue;
        // Takes effect on the first call only. Room for 64 entries is more than the 47 keywords
        // can use, with one entry each, so the vector does not move and pointers returned earlier
        // still hold.
        gOverrides.reserve(64);
        for (tElementType& o : gOverrides)
            if (lower == o.Keyword) {
                o.Create = create ? create : t.Create;
                return;
            }
        // Adds only within the reserved room, since growing would move the entries. The keyword is
        // taken from the table row, so it does not depend on the caller's buffer.
        if (gOverrides.size() < gOverrides.capacity())
            gOverrides.push_back({t.Number, t.Keyword, create ? create : t.Create, t.Flag});
        return;
    }
}

// Ignores ASCII case, so "Start_Type" finds start_type. An unknown keyword gives null, which the
// caller has to check.
const tElementType* FindElementType(std::string_view keyword) {
    const std::string lower = LowerAscii(keyword);
    {
        // Held only for the overrides; the table below is constant and needs no lock.
        std::lock_guard lock(gOverrideLock);
        for (const tElementType& o : gOverrides)
            if (lower == o.Keyword) return &o;
    }
    for (const tElementType& t : kTypes)
        if (lower == t.Keyword) return &t;
    return nullptr;
}

}  // namespace tavrix::service
