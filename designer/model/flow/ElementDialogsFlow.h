#pragma once
// Dialog records of the flow elements: start, group, assignment, compare, sub-project call
// and the two event elements.
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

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

// Sub-project call ("Projekt anstarten"). The project is chosen through TLadenDlg; the real
// dialog refuses OK while ProjectFile is empty.
struct TProjektAufrufDlg {
    std::string DataFolder;
    std::string BezeichnerEdit;
    std::string ProjectFile;  // relative to the data folder
    std::string ProjektLabel;
    bool OnDiscCheckBox = false;
    std::string paramstredit;
    std::string paramintedit;
};

// Cross-line event element ("Ereignis auslösen").
struct TEreignisDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string aktproidedit, aktprolinevaredit, aktprostredit, aktprointedit;
    std::string evtlineedit, evtidedit, evtstredit, evtintedit;
    std::string disclineedit;
    std::string getvarlineedit, getvarevaredit, getvarlvaredit;
    std::string setvarlineedit, setvarevaredit, setvarlexpredit;
    std::string settimerlineedit, settimerevtedit, settimertimeedit, settimernameedit, settimerstringedit,
        settimerintedit;
    std::string resettimerlineedit, resettimernameedit;
    std::string killalltimerslineedit;
    bool SingleRadioButton = true;
    bool CyclicRadioButton = false;
    bool EventExecuteCheckBox = false;
    bool ImmediateCheckBox = false;
    bool OnDiscCheckBox = false;
};

// External event element ("Auf Ereignis reagieren"). IdTaken answers whether another external
// event element of the diagram being edited already has exactly this id (the edited element
// excepted); InGroup picks the group or the project wording of the refusal.
struct TExtEventDlg {
    std::string BezeichnerEdit;
    std::string IDEdit;
    std::string IntegerEdit;
    std::string StringEdit;
    bool DisableEventsCheckBox = false;
    bool OnDiscCheckBox = false;
    const void* EditedElement = nullptr;
    std::function<bool(const std::string&)> IdTaken;
    bool InGroup = false;
};

}  // namespace tavrix::designer
