#pragma once
// The element dialogs as the model sees them: one plain record per dialog holding what the
// element puts in and reads back, and a provider that shows it and answers OK or Cancel.
// The widgets implement the provider; tests script it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ElementDialogsData.h"
#include "SDKKonfig.h"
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

// Placeholder elements: name and chosen action; only the ACD dialog has the
// stop-on-disconnect box.
struct TexchangeDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
};
struct TnotesDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
};
struct TACDDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    bool OnDiscCheckBox = false;
};

// Start element ("Start-Element"). DBParams is a copy of the project's database list: the
// element writes it back on OK, inside its undo entry. Project is the project window whose
// elements name the databases; ProjectFile names the description's project.
class tProjectModel;
struct TStartDlg {
    std::string BezeichnerEdit;
    std::string DateiLabel;  // the global-variable file
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string IntegerEdit;
    std::string StringEdit;
    std::string ProjectFile;
    runtime::tDBParams DBParams;
    tProjectModel* Project = nullptr;
    bool ServerStartRadioButton = false;
    bool ProjektStartRadioButton = true;
    bool CallControlCheckBox = false;
    std::string CallControlEventIDEdit;
    bool HoldRetrieveCheckBox = false;
    std::string HoldRetrieveEventEdit;
    bool TransferCompleteCheckBox = false;
    std::string TransferCompleteEventIDEdit;
    bool OnDiscCheckBox = false;
    bool DisableEventsCheckBox = false;
    bool ConnectCheckBox = false;
    bool AlertCheckBox = false;
    bool ProceedingCheckBox = false;
    int ShowProjectComboBox = 0;  // 0 "immer", 1 "nie"
};

// Renaming a group ("Gruppe").
struct TGruppeDlg {
    std::string BezeichnerEdit;
};

// The project chooser ("Projekt laden") on the data folder: on OK NameEdit holds the chosen
// project's name and FileName its file relative to the data folder.
struct TLadenDlg {
    std::string DataFolder;
    std::string NameEdit;
    std::string FileName;
};

// ---- Speech and read-out elements ------------------------------------------------------------

// Read-out element ("Ausdruck vorlesen"). The table editors the dialog opens change the
// element's prompt tables in place through the three pointers.
struct TVorleseDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    bool VorlesenButton = true;
    bool ListeButton = false;
    std::string StringListeEdit;
    bool PfadeCheckBox = false;
    runtime::tFileRef SpeechRef;
    std::string AusdruckEdit;
    // The reading mode's radio buttons; at most one is checked.
    bool ZiffernRadioButton = false;
    bool ZahlRadioButton = false;
    bool DatumRadioButton = false;
    bool ZeitRadioButton = false;
    bool BetragRadioButton = false;
    bool JahrCheckBox = false;
    bool SekCheckBox = false;
    bool AlwaysAddCheckBox = false;
    bool OnDiscCheckBox = false;
    std::array<std::vector<tReadCharEntry>, runtime::LanguageCount>* CharLists = nullptr;
    std::vector<runtime::tZahlen>* NumberWords = nullptr;
    std::vector<runtime::tCurrencies>* CurrencyWords = nullptr;
    std::string SpracheComboBox;
    std::string WaehrungComboBox;
    int GenderComboBox = 0;  // 0 "männlich", 1 "weiblich"
};

// Text-to-speech element ("Sprachgenerierung"). OnDiscCheckBoxEnabled is false while the
// speech goes straight onto the line.
struct TTTSDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> MiscFolders;
    std::vector<std::string> WaveFolders;
    bool Quelle1RadioButton = false;
    bool Quelle2RadioButton = false;
    bool Ziel1RadioButton = false;
    bool Ziel2RadioButton = false;
    bool OnDiscCheckBox = false;
    bool OnDiscCheckBoxEnabled = true;
    runtime::tFileRef SrcRef;
    runtime::tFileRef DstRef;
    runtime::tFileRef DictRef;
    std::string QuelleMemo;  // may hold line breaks
    std::string SpracheComboBox;
    std::string SprecherComboBox;
    std::string ContextComboBox;
    std::string SpeedEdit;
    std::string PitchEdit;
    std::string VolumeEdit;
    std::string PauseEdit;
    int FormatComboBox = 0;
    int GenerierungComboBox = 0;
    bool ParseCheckBox = true;
};

// Background music element ("Hintergrund-Musik"): no stop-on-disconnect box.
struct THintergrundDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    int AktionComboBox = 0;
    runtime::tFileRef WaveRef;
    int VolumeComboBox = 0;
};

// Word recognition element ("Spracherkennung - Wort speichern"). The numbers are the texts the
// user typed; ReactTime is the parameter dialog's value in msec.
struct TWortDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string AnsageEdit;
    runtime::tFileRef SignalRef;
    runtime::tFileRef Signal2Ref;
    std::string VariableEdit;
    std::vector<std::string> WoerterListBox;
    std::string KontextComboBox;
    std::string TimeoutEdit;
    runtime::tFileRef TimeoutHelpRef;
    std::string SchwellwertEdit;
    runtime::tFileRef ErrorHelpRef;
    std::string MaxfehlerEdit;
    bool ReinCheckBox = false;
    bool EchoCheckBox = false;
    bool LeerCheckBox = false;
    std::string DTMFActiveVarEdit;
    std::string DTMFSenseEdit;
    std::string OffsetEdit;
    int ReactTime = 500;
    int Notebook1PageIndex = 0;
    bool StaticRadioButton = true;
    bool DynamicRadioButton = false;
    std::string WordListVarEdit;
};

// Word branch element ("Spracherkennung - Verzweigung"): row i of the word grid is word i,
// column 1's text and its DTMF key mask.
struct TWortVerzweigungDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string AnsageEdit;
    runtime::tFileRef SignalRef;
    runtime::tFileRef Signal2Ref;
    runtime::tFileRef TimeoutHelpRef;
    runtime::tFileRef ErrorHelpRef;
    std::array<std::string, 32> WoerterStringGrid{};
    std::array<int32_t, 32> WoerterMasks{};
    std::string KontextComboBox;
    std::string TimeoutEdit;
    std::string SchwellwertEdit;
    std::string MaxfehlerEdit;
    bool ReinCheckBox = false;
    bool DauerAnsageRadioButton = true;
    bool DauerEndeRadioButton = false;
    bool FehlerHilfeRadioButton = true;
    bool FehlerIgnorierenRadioButton = false;
    std::string DTMFSenseEdit;
    bool EchoCheckBox = false;
    std::string OffsetEdit;
    int ReactTime = 500;
};

// ---- Dialogs of the call-flow elements -------------------------------------------------------
// The 16 confirmation announcements of keys 0-9, *, #, A-D: the dialog edits a copy, which the
// element takes back only on OK, so a cancelled dialog leaves the element as it was.
using tConfirmationTable = std::array<runtime::tFileRef, 16>;

// DTMF menu ("DTMF - Verzweigung"). CheckBoxes: keys by DTMF code 0-16 (16 the fax tone).
struct TDTMFDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;  // its folder; the name comes back in AnsageEdit
    std::string AnsageEdit;
    std::array<bool, 17> CheckBoxes{};
    bool BestaetigenCheckBox = false;
    tConfirmationTable Confirmations;
    std::string EndeEdit;
    bool DauerAnsageRadioButton = true;
    bool DauerEndeRadioButton = false;
    runtime::tFileRef TimeoutSpeechRef;
    runtime::tFileRef ErrorSpeechRef;
    std::string MaxfehlerEdit;
    bool FalscheEingabeRadioButton = true;
    bool KeineFalscheEingabeRadioButton = false;
    std::string DTMFSenseEdit;
    std::string OffsetEdit;
};

// Record ("Ansage aufnehmen"). DTMFComboBox: 0-16 the keys, 17 "kein", 18 "alle", -1 none.
struct TRecDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string AnsageEdit;
    int AnsageComboBox = 0;
    runtime::tFileRef SignalRef;
    runtime::tFileRef WaveFileRef;
    bool AnhaengenCheckBox = false;
    bool DauerCheckBox = false;
    std::string DauerEdit;
    std::string PrecutEdit;
    bool StilleCheckBox = false;
    std::string StilleDauerEdit;
    bool StilleAbschneidenCheckBox = false;
    bool EarlyRecCheckBox = false;
    std::string CommentEdit;
    std::string DTMFAbschneidenEdit;
    std::string DTMFSenseEdit;
    int DTMFComboBox = -1;
    int FormatComboBox = 0;  // 0 "G.711", 1 "PCM 16-Bit"
};

// Digit string ("Zeichenkette eingeben"). Key boxes: 0-15 the keys, then "kein" (16); the
// cancel box has "x" at 16 and "kein" at 17.
struct TKetteDlg {
    std::string BezeichnerEdit;
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string AnsageEdit;
    std::string VariableEdit;
    int LoeschenComboBox = -1;
    int BestaetigenComboBox = -1;
    int AbbrechenComboBox = -1;
    bool BestaetigenCheckBox = false;
    bool AbortCheckBox = false;
    tConfirmationTable Confirmations;
    std::string MinEdit;
    std::string MaxEdit;
    runtime::tFileRef MinSpeechRef;
    runtime::tFileRef MaxSpeechRef;
    bool UeberschreitungCheckBox = false;
    std::string EndeEdit;
    int EndeComboBox = 0;
    runtime::tFileRef TimeoutSpeechRef;
    std::string MaxfehlerEdit;
    bool DauerAnsageRadioButton = true;
    bool DauerEndeRadioButton = false;
    std::string DTMFSenseEdit;
};

// Assignment ("Zuweisungen/Dateioperation"): the grid's rows as two lists of equal length.
struct TAssignDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    std::vector<std::string> Variables;
    std::vector<std::string> Expressions;
    int AktionComboBox = 0;  // 0 "Keine Aktion", 1 "Lösche"
    int TypComboBox = 0;     // 0 "Ansage"
    std::string DateiEdit;
    int OrdnerComboBox = 0;
};

// Compare ("Verzweigung"): the expression cells of the grid's 12 rows.
struct TCompareDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    std::array<std::string, 12> StringGrid1;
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

// Outgoing call ("Rufnummer wählen").
struct TRufDlg {
    std::string BezeichnerEdit;
    int ComboBox1 = 0;  // 0 normal call, 1 virtual connection (also the page)
    int Notebook1PageIndex = 0;
    std::string RufnummerEdit;
    std::string MSNEdit;
    std::string ZeitEdit;
    std::string VersucheEdit;
    std::string WartezeitEdit;
    std::string UserUserEdit;
    std::string AlertTimeoutEdit;
    std::string TimeSlotEdit;
    std::string ControllerEdit;
    std::string CallingSubEdit;
    std::string CalledSubEdit;
    std::string RedirNumEdit;
    std::string RedirReasonComboBox;
    std::string RedirTypeComboBox;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
    bool EarlyB3CheckBox = false;
    bool NoDivertCheckBox = false;
};

}  // namespace tavrix::designer

#include "ElementDialogsCall.h"
#include "ElementDialogsNet.h"

namespace tavrix::designer {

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
