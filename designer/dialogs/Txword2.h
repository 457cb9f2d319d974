#pragma once
// "Spracherkennung - Verzweigung": the word-branch element's dialog. 32 branches, each a word of
// the context and/or a set of DTMF keys; a key belongs to one branch at most.
#include "Txword.h"

class QTableWidget;

namespace tavrix::designer::dialogs {

inline constexpr int kBranchCount = 32;

// The keys of a mask in bit order ("0"-"9", "*", "#", "A"-"D", "X").
std::string KeyText(int32_t mask);

class TWortVerzweigungDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2326;
    explicit TWortVerzweigungDlg(DialogContext& ctx);
    void load(const designer::TWortVerzweigungDlg& data);
    void store(designer::TWortVerzweigungDlg& data) const;
    void FormShow();

    void PutWordClick();    // BitBtn1 / double click on a context word
    void ClearWordClick();  // BitBtn2
    void KeysClick();       // double click on the grid
    void VocabularyClick(); // SpeedButton1
    void ParamsClick();     // SpeedButton5
    int32_t Mask(int row) const;
    int ReactionTime() const { return reactionTime_; }

    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QLabel* SignalLabel;
    QPushButton* SpeedButton2;
    QCheckBox* ReinCheckBox;
    QCheckBox* EchoCheckBox;
    QLabel* Signal2Label;
    QPushButton* SpeedButton6;
    QTableWidget* WoerterStringGrid;
    QListWidget* KontextWoerterListBox;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QComboBox* KontextComboBox;
    QPushButton* SpeedButton1;
    QPushButton* BitBtn3;
    QPushButton* BitBtn4;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* TimeoutEdit;
    QLabel* TimeoutHilfeLabel;
    QPushButton* SpeedButton3;
    QRadioButton* DauerAnsageRadioButton;
    QRadioButton* DauerEndeRadioButton;
    QPushButton* SpeedButton5;
    QLineEdit* SchwellwertEdit;
    QLabel* FehlerHilfeLabel;
    QPushButton* SpeedButton4;
    QRadioButton* FehlerHilfeRadioButton;
    QRadioButton* FehlerIgnorierenRadioButton;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* OffsetEdit;

    tWordContext Words;

protected:
    void showEvent(QShowEvent* e) override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void MoreChecks(tValidation& v) const override;

private:
    void BuildSettingsPage();
    void BuildWordsPage();
    void BuildMorePage();
    void SetMask(int row, int32_t mask);
    void ClearWords();
    void NextRow();

    tExprRef speech_;
    tFixedRef signal_, signal2_, timeoutHelp_, errorHelp_;
    std::vector<std::string> waveFolders_;
    int reactionTime_ = 500;
};

}  // namespace tavrix::designer::dialogs
