#pragma once
// Dialog records of the data elements: SQL, text file, database, system files and file
// operations.
#include <array>
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

// SQL access ("SQL-Zugriff"): one page per operation; CmdMemo is the statement with its lines
// joined by CR LF.
struct TSQLDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string CmdIDEdit0;
    std::string CmdIDEdit1;
    std::string CmdIDEdit2;
    std::string CmdIDEdit3;
    std::string CmdIDEdit4;
    std::string CmdMemo;
    std::string TimeoutEdit;
    std::string ResultvarEdit;
    bool VarPrefixCheckBox1 = false;
    bool VarPrefixCheckBox2 = false;
    bool VarPrefixCheckBox3 = false;
    bool VarPrefixCheckBox4 = false;
    bool VarPrefixCheckBox5 = false;
};

// Text file ("Text in Datei schreiben "): FileRef is taken from the file edit and folder box
// on OK; MiscFolders is the project's list to browse in.
struct TTextDlg {
    std::string BezeichnerEdit;
    runtime::tFileRef FileRef;
    std::vector<std::string> MiscFolders;
    bool AnhaengenButton = false;
    std::string AusdruckEdit;
    std::string Ausdruck2Edit;
    std::string Ausdruck3Edit;
    std::string Ausdruck4Edit;
    std::string Ausdruck5Edit;
    bool OnDiscCheckBox = false;
    bool UseTxtCheckBox = true;
};

// Database access ("Datenbank-Zugriff"). The combo boxes hold item indexes (-1 none selected);
// IntVarComboBox is the selected variable, empty for none.
struct TDBDlg {
    std::string BezeichnerEdit;
    runtime::tFileRef DatabaseRef;
    std::string Alias;
    std::vector<std::string> DatabaseFolders;
    bool OnDiscCheckBox = false;
    int NavigatorComboBox = -1;
    int AktionComboBox = -1;
    std::string IndexComboBox;
    std::string IntVarComboBox;
};

// System files ("System-Dateien"): one page per action; the main-key combo boxes hold an item
// of MainKeyItems.
struct TSysFileDlg {
    static constexpr const char* MainKeyItems[] = {"HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER", "HKEY_LOCAL_MACHINE"};
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    int RVRComboBox = 0;
    std::string RVRKeyEdit;
    std::string RVRNameEdit;
    std::string RVRVarEdit;
    int RVWComboBox = 0;
    std::string RVWKeyEdit;
    std::string RVWNameEdit;
    std::string RVWValueEdit;
    int RVDComboBox = 0;
    std::string RVDKeyEdit;
    std::string RVDNameEdit;
    int RVEComboBox = 0;
    std::string RVEKeyEdit;
    std::string RVEVarEdit;
    int RKCComboBox = 0;
    std::string RKCKeyEdit;
    int RKDComboBox = 0;
    std::string RKDKeyEdit;
    int RKEComboBox = 0;
    std::string RKEKeyEdit;
    std::string RKEVarEdit;
    std::string IVRFileEdit;
    std::string IVRSectionEdit;
    std::string IVRNameEdit;
    std::string IVRVarEdit;
    std::string IVWFileEdit;
    std::string IVWSectionEdit;
    std::string IVWNameEdit;
    std::string IVWValueEdit;
    std::string IVDFileEdit;
    std::string IVDSectionEdit;
    std::string IVDNameEdit;
    std::string IVEFileEdit;
    std::string IVESectionEdit;
    std::string IVEVarEdit;
    std::string ISDFileEdit;
    std::string ISDSectionEdit;
    std::string ISEFileEdit;
    std::string ISEVarEdit;
};

// File operations ("Dateioperationen"): one page per action; BitCheckBox[i] stands for the
// attribute bit 1 << i.
struct TDateiDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::array<bool, 6> BitCheckBox{};
    std::string loadfileedit;
    std::string savefileedit;
    std::string loadvaredit;
    std::string savevaredit;
    std::string cpysrcedit;
    std::string cpytaredit;
    std::string deledit;
    std::string rensrcedit;
    std::string rentaredit;
    std::string existfileedit;
    std::string existvaredit;
    std::string existdatevarEdit;
    std::string creatediredit;
    std::string removediredit;
    std::string extractedit;
    std::string exdriveedit;
    std::string expathedit;
    std::string exfileedit;
    std::string exextedit;
    std::string DirMaskEdit;
    std::string DirResultVarEdit;
    std::string parsesrcEdit;
    std::string parsedestEdit;
    std::string GetSizeDirEdit;
    std::string SizeVarEdit;
    std::string UserSizeVarEdit;
    int parseconvertComboBox = 0;
    std::string DefFileEdit;
    bool SubDirCheckBox = false;
    bool RecurseCheckBox = false;
    bool PrependCheckBox = false;
    bool UndoDirCheckBox = false;
    bool UndofileCheckBox = false;
    int OrderComboBox = 0;
};

}  // namespace tavrix::designer
