#pragma once
// The element dialogs as the model sees them: one plain record per dialog holding what the
// element puts in and reads back, and a provider that shows it and answers OK or Cancel.
// The widgets implement the provider; tests script it.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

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

// Start element ("Start-Element"). The database and description pages change the project's
// data directly: DBParams is the project's list, ProjectFile names the description's project.
struct TStartDlg {
    std::string BezeichnerEdit;
    std::string DateiLabel;  // the global-variable file
    std::vector<std::string> WaveFolders;
    runtime::tFileRef SpeechRef;
    std::string IntegerEdit;
    std::string StringEdit;
    std::string ProjectFile;
    runtime::tDBParams* DBParams = nullptr;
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
};

}  // namespace tavrix::designer
