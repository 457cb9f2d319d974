#pragma once
// "Spracherkennung - Verzweigung": the word-branch element's dialog. 32 branches, each a word of
// the context and/or a set of DTMF keys; a key belongs to one branch at most.
#include "Txword.h"

class QTableWidget;

namespace tavrix::designer::dialogs {

inline constexpr int kBranchCount = 32;

// The keys of a mask in bit order ("0"-"9", "*", "#", "A"-"D", "X").
std::string KeyText(int32_t mask);

class TWortVerzweigungDlg : public TWordDlgBase {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2326;
    explicit TWortVerzweigungDlg(DialogContext& ctx);
    void load(const designer::TWortVerzweigungDlg& data);
    void store(designer::TWortVerzweigungDlg& data) const;
    void FormShow() override;

    void PutWordClick();    // BitBtn1 / double click on a context word
    void ClearWordClick();  // BitBtn2
    void KeysClick();       // double click on the grid
    void VocabularyClick(); // SpeedButton1
    int32_t Mask(int row) const;

    QPushButton* SpeedButton6;
    QTableWidget* WoerterStringGrid;
    QPushButton* BitBtn2;
    QPushButton* SpeedButton1;
    QPushButton* SpeedButton3;
    QRadioButton* DauerAnsageRadioButton;
    QRadioButton* DauerEndeRadioButton;
    QPushButton* SpeedButton4;
    QRadioButton* FehlerHilfeRadioButton;
    QRadioButton* FehlerIgnorierenRadioButton;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    void BuildSettingsPage();
    void BuildWordsPage();
    void BuildMorePage();
    void SetMask(int row, int32_t mask);
    void ClearWords();
    void NextRow();
};

}  // namespace tavrix::designer::dialogs
