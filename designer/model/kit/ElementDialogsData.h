#pragma once
// Dialog records of the data, program and pop-up elements.
#include <array>
#include <string>
#include <vector>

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

// Program execution ("Befehlszeile ausführen").
struct TExecDlg {
    std::string BezeichnerEdit;
    std::string AusdruckEdit;
    bool DesktopCheckBox = false;
    bool OnDiscCheckBox = false;
};

// Pop-up ("Popup-Funktion"): one page per action.
struct TPopupDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string SendIpEdit;
    std::string SendIpMsgEdit;
    std::string SendUserEdit;
    std::string SendUserMsgEdit;
    std::string SendGroupEdit;
    std::string SendGroupMsgEdit;
    std::string SendIDEdit;
    std::string SendIDMsgEdit;
    std::string EnumAddrGroupEdit;
    std::string EnumAddrVarEdit;
    std::string EnumGroupVarEdit;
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

// Miscellaneous ("Diverses"): one page per action. The file references are the pairs of file
// edit (name) and folder box (item index).
struct TGemischtDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string StatusEdit;
    std::string StandardEdit;
    std::string ErweitertEdit;
    std::string ProjektEdit;
    std::string DebugEdit;
    std::string WriteTempLineEdit;
    std::string WartenEdit;
    std::string Edit2;
    std::string Edit4;
    std::string Edit6;
    std::string Edit8;
    std::string CommentVarEdit;
    std::string Edit13;
    std::string SffDateiEdit;
    int SffDateiComboBox = 0;
    std::string Edit1;
    int ComboBox1 = 0;
    std::string Edit3;
    int ComboBox2 = 0;
    std::string Edit7;
    int ComboBox4 = 0;
    std::string Edit12;
    int ComboBox8 = 0;
    std::string Edit5;
    int ComboBox3 = 0;
    std::string Edit10;
    int ComboBox7 = 0;
    std::string Edit11;
    int ComboBox6 = 0;
    std::string Edit9;
    int ComboBox5 = 0;
    std::string DruckenEdit;
    int DruckenComboBox = 0;
    std::vector<std::string> FaxFolders;
    std::vector<std::string> WaveFolders;
    std::vector<std::string> MiscFolders;
    bool CheckBox1 = false;
    bool SFFLoeschenCheckBox = false;
    std::string DruckerComboBox;
    bool WaitForResultCheckBox = false;
    bool MultiTiffCheckBox = false;
    std::string SnapshotEdit;
    std::string SCOutEdit;
    std::string SCInEdit;
    std::string SCLineEdit;
    int SCInComboBox = 0;
    int SCOutComboBox = 0;
};

}  // namespace tavrix::designer
