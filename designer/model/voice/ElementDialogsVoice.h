#pragma once
// Dialog records of the voice elements: DTMF menu, recording and digit string.
#include <array>
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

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

}  // namespace tavrix::designer
