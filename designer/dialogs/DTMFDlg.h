/*
 * Declares the dialogs that set up how a call reacts to keys: a branch by single key, the input of
 * a whole string, and two smaller windows for confirmations and for picking keys. The two element
 * dialogs are filled from their record by load and write it back by store. Each holds its own
 * confirmation table between those two calls.
 */
#pragma once
// "DTMF - Verzweigung" and "Zeichenkette eingeben", the confirmation table they share
// ("Bestätigungen") and the plain key selection "DTMF-Erkennung...".
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

// The 17 key boxes by DTMF code (16 the fax calling tone), in a group "Reagiere auf".
std::array<QCheckBox*, 17> MakeKeyBoxes(QWidget* group);

// Has one label and one button per key for the 16 real keys. The fax tone, code 16 of the key
// boxes, has no entry here.
class TBestaetigenDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4190;
    // Edits a copy of table; OK (accepted) leaves the result in Confirmations.
    TBestaetigenDlg(DialogContext& ctx, const tConfirmationTable& table, std::vector<std::string> waveFolders);
    tConfirmationTable Confirmations;
    std::array<QLabel*, 16> AnsageLabel{};
    std::array<QPushButton*, 16> BitBtn{};

private:
    void Browse(size_t key);
    std::vector<std::string> waveFolders_;
};

// A plain QDialog, not an element dialog: it needs no context and has no record. The caller hands
// the selection in with SetMask and reads it back with Mask.
class TDTMFasrDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDTMFasrDlg(QWidget* owner = nullptr);
    // Codes 1 and 3 together give 2 + 8 = 10. The highest code, 16, is bit 16 (65536), so all 17
    // boxes fit into the 32-bit value.
    void SetMask(int32_t mask);  // bit n = DTMF code n
    int32_t Mask() const;
    std::array<QCheckBox*, 17> KeyBoxes{};
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

class TDTMFDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2304;
    explicit TDTMFDlg(DialogContext& ctx);
    // The record and this widget have the same class name; inside the class the bare name means
    // the widget, so the record has to be written with its namespace.
    void load(const designer::TDTMFDlg& data);
    void store(designer::TDTMFDlg& data) const;
    void BitBtn1Click();  // the confirmation table

    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    std::array<QCheckBox*, 17> KeyBoxes{};  // CheckBox0 .. CheckBoxD, CheckBoxFax
    QCheckBox* BestaetigenCheckBox;
    QPushButton* BitBtn1;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* EndeEdit;
    QRadioButton* DauerAnsageRadioButton;
    QRadioButton* DauerEndeRadioButton;
    QLabel* EndeLabel;
    QPushButton* SpeedButton3;
    QRadioButton* FalscheEingabeRadioButton;
    QRadioButton* KeineFalscheEingabeRadioButton;
    QLabel* FehlerLabel;
    QPushButton* FehlerHilfeButton;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* OffsetEdit;
    // Kept as a member because this dialog has no widgets of its own for the table's entries.
    tConfirmationTable Confirmations;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    tExprRef speech_;
    tFixedRef timeout_, error_;
    std::vector<std::string> waveFolders_;
};

class TKetteDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2305;
    explicit TKetteDlg(DialogContext& ctx);
    // The record is named with its namespace here too, for the same reason as in TDTMFDlg.
    void load(const designer::TKetteDlg& data);
    void store(designer::TKetteDlg& data) const;
    void BitBtn3Click();

    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QLineEdit* VariableEdit;
    QComboBox* LoeschenComboBox;
    QComboBox* BestaetigenComboBox;
    QComboBox* AbbrechenComboBox;
    QCheckBox* AbortCheckBox;
    QCheckBox* BestaetigenCheckBox;
    QPushButton* BitBtn3;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* MinEdit;
    QLineEdit* MaxEdit;
    QCheckBox* UeberschreitungCheckBox;
    QLabel* MinAnsageLabel;
    QPushButton* SpeedButton1;
    QLabel* MaxAnsageLabel;
    QPushButton* SpeedButton2;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* EndeEdit;
    QComboBox* EndeComboBox;
    QRadioButton* DauerAnsageRadioButton;
    QRadioButton* DauerEndeRadioButton;
    QLabel* EndeLabel;
    QPushButton* SpeedButton3;
    tConfirmationTable Confirmations;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    tExprRef speech_;
    tFixedRef min_, max_, timeout_;
    std::vector<std::string> waveFolders_;
};

}  // namespace tavrix::designer::dialogs
