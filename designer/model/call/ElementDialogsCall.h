#pragma once
// Dialog records of the call elements: outgoing call, call acceptance, park and
// supplementary services, transfer and conference.
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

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

// Conference element ("Konferenzen").
struct TKonferenzDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string InstanzEdit, MainEdit, ConnectedEdit, DiscInstanzenEdit;
    std::string ConfConnNameEdit, ConfConnMainEdit, ConfConnConnEdit, ConfDiscNameEdit;
    std::string ConfVarEdit, confNameEdit, ConfPartVarEdit, IntervallEdit;
    bool OnDiscCheckBox = false;
    bool EchoCheckBox1 = false;
    bool EchoCheckBox2 = false;
};

}  // namespace tavrix::designer
