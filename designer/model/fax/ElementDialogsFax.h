/*
 * Plain data records with no logic, holding the state of two dialogs and the defaults of a fresh
 * one. Text entries stay strings, empty at first and unchecked here, while combo boxes and radio
 * groups are kept as int.
 */
#pragma once
// Dialog records of the fax and paging elements.
#include <string>
#include <vector>

#include "ElementDialogs.h"
#include "txRecDefLists.h"
#include "txRecDefPrompts.h"

namespace tavrix::designer {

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
    // A radio group needs just one number for its choice, unlike the separate radio flags in the
    // fax record.
    int PagBitsRadioGroup = 0;
    int PagParityRadioGroup = 0;
    int PagStopRadioGroup = 0;
    // Two separate values of the same type, so changing one leaves the other as it was.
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
    // Nothing here ties the two radio flags together: code that sets one has to clear the other. A
    // fresh record has the first one on.
    bool UmschaltenRadioButton = true;
    bool ASCIIRadioButton = false;
    int AufloesungComboBox = 0;
    int EmpfangenAufloesungComboBox = 0;
    int UmwandelnComboBox = 0;
    // Independent of EmpfangenCheckBox, so the record can hold both, either or neither; it starts
    // with only this one set.
    bool SendenCheckbox = true;
    bool EmpfangenCheckBox = false;
    std::string EmpfangenEdit;
    int EmpfangenComboBox = 0;
    // Starts at 0, so having no speed selected must be set explicitly as -1.
    int GeschwComboBox = 0;
    std::string UserUserEdit;
    TNumTypeForm NtDest;
    TNumTypeForm NtOrig;
};

}  // namespace tavrix::designer
