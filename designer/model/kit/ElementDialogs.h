#pragma once
// The element dialogs as the model sees them: one plain record per dialog holding what the
// element puts in and reads back, and a provider that shows it and answers OK or Cancel.
// The widgets implement the provider; tests script it. Here stand the provider and the
// records of the elements in kit/ and of the project chooser; each family keeps the records
// of its own elements beside its classes (ElementDialogs<Family>.h).
#include <cstdint>
#include <string>
#include <vector>

#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

enum class tDialogResult { OK, Cancel };

// Play element ("Ansage ausgeben"). WaveFileEdit starts as WaveRef's name (what the dialog
// shows on opening); after OK the element takes WaveFileEdit and WaveRef's folder.
struct TPlayDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    runtime::tFileRef WaveRef;
    std::string WaveFileEdit;
};

// Hang-up element ("Ruf beenden"): seconds as the text the user typed.
struct TRufBeendenDlg {
    std::string BezeichnerEdit;
    std::string SekEdit;
};

// The project chooser ("Projekt laden") on the data folder: on OK NameEdit holds the chosen
// project's name and FileName its file relative to the data folder.
struct TLadenDlg {
    std::string DataFolder;
    std::string NameEdit;
    std::string FileName;
};

// Number type ("Rufnummer-Typ konfigurieren"): bit 31 = use the values, bits 0-7 the type of
// number, bits 8-15 the numbering plan.
struct TNumTypeForm {
    bool Explicit = false;
    int ComboBox1 = 0;  // type of number
    int ComboBox2 = 0;  // numbering plan
    static TNumTypeForm FromWord(int32_t word) {
        return {(static_cast<uint32_t>(word) & 0x80000000u) != 0, word & 0xFF, (word >> 8) & 0xFF};
    }
    int32_t Word() const {
        const uint32_t w = (Explicit ? 0x80000000u : 0u) | (static_cast<uint32_t>(ComboBox2 & 0xFF) << 8) |
                           static_cast<uint32_t>(ComboBox1 & 0xFF);
        return static_cast<int32_t>(w);
    }
};

// The records of the families, which the provider takes by reference.
// flow/ElementDialogsFlow.h
struct TStartDlg;
struct TGruppeDlg;
struct TAssignDlg;
struct TCompareDlg;
struct TProjektAufrufDlg;
struct TEreignisDlg;
struct TExtEventDlg;
// voice/ElementDialogsVoice.h
struct TDTMFDlg;
struct TRecDlg;
struct TKetteDlg;
// call/ElementDialogsCall.h
struct TRufDlg;
struct TRufannahmeDlg;
struct TParkenDlg;
struct TVermittelnDlg;
struct TKonferenzDlg;
// speech/ElementDialogsSpeech.h
struct TTTSDlg;
struct THintergrundDlg;
struct TWortDlg;
struct TWortVerzweigungDlg;
// fax/ElementDialogsFax.h
struct TPagingDlg;
struct TFaxSendenDlg;
// data/ElementDialogsData.h
struct TSQLDlg;
struct TTextDlg;
struct TDBDlg;
struct TSysFileDlg;
struct TDateiDlg;
// net/ElementDialogsNet.h
struct TPopupDlg;
struct TSMTPDlg;
struct TPOP3Dlg;
struct TFTPDlg;
struct TN4HDlg;
struct ThttpDlg;
// misc/ElementDialogsMisc.h
struct TexchangeDlg;
struct TnotesDlg;
struct TACDDlg;
struct TVorleseDlg;
struct TDLLDlg;
struct TExecDlg;
struct TGemischtDlg;
struct TKommentarDlg;

// Shows a dialog modally. The real dialogs validate their entries before answering OK.
class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    virtual tDialogResult Execute(TPlayDlg& dlg) = 0;
    virtual tDialogResult Execute(TRufBeendenDlg& dlg) = 0;
    virtual tDialogResult Execute(TexchangeDlg& dlg) = 0;
    virtual tDialogResult Execute(TnotesDlg& dlg) = 0;
    virtual tDialogResult Execute(TACDDlg& dlg) = 0;
    virtual tDialogResult Execute(TStartDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TGruppeDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TLadenDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TVorleseDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TTTSDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(THintergrundDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TWortDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TWortVerzweigungDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TDTMFDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TRecDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TKetteDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TAssignDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TCompareDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TRufDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TSQLDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TExecDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TPopupDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TSysFileDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TTextDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TDBDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TDateiDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TGemischtDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TRufannahmeDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TParkenDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TProjektAufrufDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TDLLDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TVermittelnDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TPagingDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TFaxSendenDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TEreignisDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TExtEventDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TKonferenzDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TSMTPDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TPOP3Dlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TFTPDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TN4HDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(ThttpDlg&) { return tDialogResult::Cancel; }
    virtual tDialogResult Execute(TKommentarDlg&) { return tDialogResult::Cancel; }
};

}  // namespace tavrix::designer
