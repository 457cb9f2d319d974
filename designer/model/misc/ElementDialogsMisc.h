#pragma once
// Dialog records of the other elements: the placeholders, read-out, DLL call, program
// execution, miscellaneous and comment.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "ElementHost.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"
#include "txelemenKommentarFont.h"

namespace tavrix::designer {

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

// DLL call ("DLL-Funktion ausführen").
struct TDLLDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    std::string NameComboBox;
    std::string FunktionComboBox;
    std::array<std::string, 8> ParamEdit;
    std::array<int, 8> ParamComboBox{};
    std::array<std::string, 8> SizeEdit;
    std::string RueckEdit;
    int RueckComboBox = -1;
    std::string FehlerEdit;
    bool ThreadCheckBox = false;
    int AufrufTypComboBox = 0;
};

// Program execution ("Befehlszeile ausführen").
struct TExecDlg {
    std::string BezeichnerEdit;
    std::string AusdruckEdit;
    bool DesktopCheckBox = false;
    bool OnDiscCheckBox = false;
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

// Comment element ("Kommentar eingeben"): the memo's lines, font and background colour.
struct TKommentarDlg {
    std::vector<std::string> Text_memo;
    tFontrecord Text_memoFont;
    int32_t Text_memoColor = 16777215;
};

}  // namespace tavrix::designer
