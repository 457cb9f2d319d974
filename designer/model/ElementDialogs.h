#pragma once
// The element dialogs as the model sees them: one plain record per dialog holding what the
// element puts in and reads back, and a provider that shows it and answers OK or Cancel.
// The widgets implement the provider; tests script it.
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
};

}  // namespace tavrix::designer
