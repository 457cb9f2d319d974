#pragma once
// Dialog records of the speech elements: text to speech, background, word and word branch.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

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

}  // namespace tavrix::designer
