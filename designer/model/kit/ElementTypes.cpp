/*
 * Holds the fixed table that describes the element types and answers lookups in it by number and
 * by keyword. A number is turned straight into a row position, while a keyword is searched for row
 * by row. That makes the order of the table binding: the row for type n must stand at position n -
 * 1, so a new type goes at the end and a row can't be removed or moved. Two columns have gaps a
 * reader of a row must allow for: the message is -1 for hold_type and comment_type, and the
 * palette button is nullptr for start_type, group_end_type, group_begin_type and disconn_type.
 */
#include "ElementTypes.h"

#include "txRecDef.h"

namespace tavrix::designer {
namespace {

// Shorthand for the usual 50, 50 picture; hold_type, background_type and comment_type write out
// their own numbers instead.
constexpr tPicture Pic(int resource) { return {resource, 50, 50}; }
using P = tPlacement;

// Type, keyword, class, default-name message, picture, palette button, placement, second output.
constexpr tElementTypeInfo TypeTable[ElementTypeCount] = {
    {1, "waveout_type", "tWaveOutElement", 7, Pic(1006), "PlayButton", P::None, false},
    {2, "wavein_type", "tWaveInElement", 8, Pic(1007), "RecButton", P::None, false},
    {3, "dtmf_type", "tDTMFElement", 9, Pic(1008), "DTMFButton", P::None, false},
    {4, "start_type", "tStartElement", 10, Pic(1010), nullptr, P::TopCentre, false},
    {5, "disconnect_type", "tRufBeendenElement", 11, Pic(1003), "RufBeendenButton", P::None, false},
    {6, "hold_type", "tStuetzElement", -1, {1011, 26, 20}, "StuetzButton", P::None, true},
    {7, "string_type", "tKetteElement", 12, Pic(1012), "KetteButton", P::None, false},
    {8, "assignment_type", "tZuweisungElement", 13, Pic(1000), "AssignButton", P::None, false},
    {9, "compare_type", "tVergleichElement", 14, Pic(1005), "CompareButton", P::None, false},
    {10, "connect_type", "tRufElement", 15, Pic(1004), "RufButton", P::None, false},
    {11, "send_fax_type", "tFaxElement", 16, Pic(1013), "FaxButton", P::None, false},
    {12, "database_type", "tDatenbankElement", 17, Pic(1001), "DBButton", P::None, false},
    {13, "read_type", "tVorleseElement", 18, Pic(1016), "VorleseButton", P::None, false},
    {14, "exec_type", "tExecElement", 19, Pic(1014), "ExecButton", P::None, false},
    {15, "text_type", "tTextElement", 20, Pic(1015), "TextButton", P::None, false},
    {16, "group_type", "tGruppeElement", 21, Pic(1017), "GruppeButton", P::None, false},
    {17, "group_end_type", "tGruppenEndeElement", 22, Pic(1018), nullptr, P::GroupEnd, false},
    {18, "group_begin_type", "tGruppenAnfangElement", 23, Pic(1019), nullptr, P::TopCentre, false},
    {19, "calltransfer_type", "tVermittelnElement", 24, Pic(1020), "VermittelnButton", P::None, false},
    {20, "word_type", "tWortErkennenElement", 25, Pic(1021), "WortButton", P::None, false},
    {21, "word_branch_type", "tWortVerzweigungElement", 26, Pic(1022), "Wort2Button", P::None, false},
    {22, "dll_type", "tDLLElement", 27, Pic(1023), "DLLButton", P::None, false},
    {23, "paging_type", "tPagingElement", 28, Pic(1024), "PagingButton", P::None, false},
    {24, "disconn_type", "tAufgelegtElement", 29, Pic(1025), nullptr, P::Bottom, false},
    {25, "parking_type", "tParkenElement", 30, Pic(1026), "ParkenButton", P::Bottom, false},
    {26, "project_type", "tProjektElement", 32, Pic(1027), "ProjektButton", P::None, false},
    {27, "return_type", "tRuecksprungElement", 33, Pic(1028), "RuecksprungButton", P::None, false},
    {28, "connecting_type", "tAnnehmenElement", 31, Pic(1033), "AnnehmenButton", P::None, false},
    {29, "misc_type", "tGemischtElement", 34, Pic(1035), "GemischtButton", P::None, false},
    {30, "tts_type", "tTTSElement", 48, Pic(1036), "TTSSpeedButton", P::None, false},
    {31, "background_type", "tHintergrundElement", 53, {1037, 40, 40}, "HintergrundButton", P::None, false},
    {32, "ext_event_type", "tExtEventElement", 55, Pic(1038), "ExtEventButton", P::None, false},
    {33, "conference_type", "tKonferenzElement", 56, Pic(1039), "KonferenzButton", P::None, false},
    {34, "fileio_type", "tDateiElement", 62, Pic(1041), "DateiButton", P::None, false},
    {35, "act_event_type", "tEreignisElement", 61, Pic(1042), "EreignisButton", P::None, false},
    {36, "smtp_type", "tSMTPElement", 63, Pic(1043), "SMTPButton", P::None, false},
    {37, "pop3_type", "tPOP3Element", 64, Pic(1044), "POP3Button", P::None, false},
    {38, "ftp_type", "tFTPElement", 65, Pic(1045), "FTPButton", P::None, false},
    {39, "n4h_type", "tN4HElement", 66, Pic(1046), "N4HButton", P::None, false},
    {40, "exchange_type", "tExchangeElement", 67, Pic(1047), "ExchangeButton", P::None, false},
    {41, "notes_type", "tNotesElement", 68, Pic(1048), "NotesButton", P::None, false},
    {42, "http_type", "tHTTPElement", 69, Pic(1049), "HTTPButton", P::None, false},
    {43, "sql_type", "tSQLElement", 71, Pic(1040), "DBSQLButton", P::None, false},
    {44, "comment_type", "tKommentarElement", -1, {0, 10, 10}, "KommentarButton", P::None, true},
    {45, "popup_type", "tPopUpElement", 104, Pic(1051), "ScreenPopupSpeedButton", P::None, false},
    {46, "acd_type", "tACDElement", 105, Pic(1052), "ACDSpeedButton", P::None, false},
    {47, "sysfile_type", "tSysFileElement", 103, Pic(1050), "SystemDateiSpeedButton", P::None, false},
};

}  // namespace

// Type 1 reads position 0 and type 4 position 3, the start_type row. Zero, negative numbers and
// numbers above ElementTypeCount give nullptr, so callers test the result before using it. The
// pointer leads into the constant table, stays valid while the program runs and must not be freed.
const tElementTypeInfo* ElementTypeInfo(int type) {
    if (type < 1 || type > ElementTypeCount) return nullptr;
    return &TypeTable[type - 1];
}

// Only the argument is lowered, so "Start_Type" finds type 4, but a table keyword written with a
// capital letter would never match. Comparing through std::string compares the text and not the
// pointers.
int ElementTypeOfKeyword(std::string_view keyword) {
    const std::string k = runtime::LowerAscii(keyword);
    for (const tElementTypeInfo& row : TypeTable)
        if (k == row.Keyword) return row.Type;
    // No row has type 0, so it can stand for an unknown keyword; ElementTypeInfo(0) in turn gives
    // nullptr.
    return 0;
}

// Reverse of ElementTypeOfKeyword: 13 gives "read_type", which leads back to 13. An unknown type
// gives an empty string instead of a null pointer, so the result can go straight into a
// std::string.
const char* TypeKeyword(int type) {
    const tElementTypeInfo* row = ElementTypeInfo(type);
    return row ? row->Keyword : "";
}

}  // namespace tavrix::designer
