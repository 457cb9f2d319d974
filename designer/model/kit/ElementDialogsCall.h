#pragma once
// Dialog records of the call-handling elements: call acceptance, park and supplementary
// services, sub-project call, DLL call. Included by ElementDialogs.h before the provider.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "txRecDefLists.h"

namespace tavrix::designer {

// Call acceptance ("Ruf annehmen").
struct TRufannahmeDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;  // item index: 0 accept, 1 reject, 2-4 their mode value; -1 none
    int Notebook1PageIndex = 0;
    std::string RufnummerEdit;
    std::string MSNEdit;
    std::string AblehngrundEdit;
    std::string ConnectedEdit;
    int TypeComboBox = 0;
    int InfoTypComboBox = 0;
    int CFTypeComboBox = 0;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
    TNumTypeForm NtCalled;
};

// Park and supplementary services ("Dienstmerkmale").
struct TParkenDlg {
    std::vector<std::string> WaveFolders;
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string ParkEdit;
    std::string EntparkEdit;
    runtime::tFileRef ParkAnsage;
    runtime::tFileRef EntparkAnsage;
    std::string KeypadEdit;
    std::string UserUserEdit;
    std::string MWActRecvEdit;
    std::string MWActCtrlEdit;
    std::string MWActProvEdit;
    std::string MWActComboBox;
    std::string MWDeactRecvEdit;
    std::string MWDeactCtrlEdit;
    std::string MWDeactComboBox;
    std::string MWActMsgNumEdit;
    std::string DialEdit;
    std::string ECTLineEdit;
    std::string TransferEdit;
    std::string DisplayEdit;
    TNumTypeForm NtActTarget;
    TNumTypeForm NtActControl;
    TNumTypeForm NtActProvided;
    TNumTypeForm NtDeactTarget;
    TNumTypeForm NtDeactControl;
    TNumTypeForm NtDial;
    TNumTypeForm NtTransfer;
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

// Call transfer ("Vermitteln"). Flags1Edit and Flags2Edit hold "$" and 8 hexadecimal digits,
// or what the user typed instead.
struct TVermittelnDlg {
    std::vector<std::string> WaveFolders;
    std::string BezeichnerEdit;
    std::string RufnummerEdit;
    std::string MSNEdit;
    std::string ZeitEdit;
    std::string VersucheEdit;
    std::string WartezeitEdit;
    bool KlingelnRadioButton = false;
    bool VerbundenRadioButton = true;
    runtime::tFileRef SpeechRef;  // AnsageEdit and AnsageComboBox
    runtime::tFileRef AttemptsSpeechRef;
    runtime::tFileRef HoldMusicRef;  // HaltemusikEdit and its folder
    runtime::tFileRef IntroRef;      // EinleitungEdit and its folder
    bool ExklusivCheckBox = false;
    std::string LineHuntEdit;
    bool LineHuntCheckBox = false;
    int TechnikComboBox = 0;
    std::string UserUserEdit;
    std::string Flags1Edit;
    std::string Flags2Edit;
    bool HoldmusicRadioButton = false;
    bool BChanRadioButton = true;
    std::string AlertTimeoutEdit;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
};

// Paging ("Paging"). The two memos may hold line breaks.
struct TPagingDlg {
    std::string BezeichnerEdit;
    int ArtComboBox = 0;
    std::string TextvarEdit;
    std::string TextDestEdit;
    std::string TextDataMemo;
    int SMSArtComboBox = 0;
    std::string IDEdit;
    std::string PDUEdit;
    bool NoBChanCheckBox = false;
    std::string VersucheEdit;
    std::string VersuchsdauerEdit;
    std::string WartezeitEdit;
    std::string MSNEdit;
    std::string UserUserEdit;
    std::string AnkTeilnehmerEdit;
    std::string DTMFZugangsnummerEdit;
    std::string DTMFEdit;
    std::string MarkEdit;
    std::string SpaceEdit;
    std::string DTMFNachrichtEdit;
    std::string DTMFMaxZeichenEdit;
    std::string PagZugangsnummerEdit;
    std::string PagTeilnehmerEdit;
    std::string PagNachrichtMemo;
    std::string PagMaxZeichenEdit;
    std::string PagBenutzerEdit;
    std::string PagPasswortEdit;
    int PagDienstComboBox = 0;
    int PagProtokollComboBox = 0;
    int PagBaudrateComboBox = 0;
    int PagBitsRadioGroup = 0;
    int PagParityRadioGroup = 0;
    int PagStopRadioGroup = 0;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
    std::string AlertTimeoutEdit;
};

// Fax ("Fax-Modul"). GeschwComboBox -1: no speed selected.
struct TFaxSendenDlg {
    std::vector<std::string> FaxFolders;
    std::string BezeichnerEdit;
    bool NoECMCheckBox = false;
    bool NoMRCheckBox = false;
    bool NoMMRCheckBox = false;
    bool FaxprogressCheckBox = false;
    runtime::tFileRef FaxFile;  // DateiEdit and DateiComboBox
    std::string RufnummerEdit;
    std::string MSNEdit;
    std::string ZeitEdit;
    std::string VersucheEdit;
    std::string WartezeitEdit;
    std::string KennungEdit;
    std::string KopfzeileEdit;
    std::string ZeilenLoeschEdit;
    std::string AlertTimeoutEdit;
    bool UmschaltenRadioButton = true;
    bool ASCIIRadioButton = false;
    int AufloesungComboBox = 0;
    int EmpfangenAufloesungComboBox = 0;
    int UmwandelnComboBox = 0;
    bool SendenCheckbox = true;
    bool EmpfangenCheckBox = false;
    std::string EmpfangenEdit;
    int EmpfangenComboBox = 0;
    int GeschwComboBox = 0;
    std::string UserUserEdit;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
};

}  // namespace tavrix::designer
