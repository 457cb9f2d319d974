#pragma once
// "DTMF - Verzweigung" and "Zeichenkette eingeben", the confirmation table they share
// ("Bestätigungen") and the plain key selection "DTMF-Erkennung...".
#include "ElementDlg.h"

class QHBoxLayout;

namespace tavrix::designer::dialogs {

// The 17 key boxes by DTMF code (16 the fax calling tone), in a group "Reagiere auf".
std::array<QCheckBox*, 17> MakeKeyBoxes(QWidget* group);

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

class TDTMFasrDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDTMFasrDlg(QWidget* owner = nullptr);
    void SetMask(int32_t mask);  // bit n = DTMF code n
    int32_t Mask() const;
    std::array<QCheckBox*, 17> KeyBoxes{};
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

// What "DTMF - Verzweigung" and "Zeichenkette eingeben" share: the announcement, the
// confirmations with their table, the sensitivity, the repetitions and the "Dauer" group with
// its help announcement.
class TDTMFInputDlg : public TElementDlg {
    Q_OBJECT
public:
    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QCheckBox* BestaetigenCheckBox;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* MaxfehlerEdit;
    QLineEdit* EndeEdit;
    QRadioButton* DauerAnsageRadioButton;
    QRadioButton* DauerEndeRadioButton;
    QLabel* EndeLabel;
    QPushButton* SpeedButton3;
    tConfirmationTable Confirmations;

protected:
    using TElementDlg::TElementDlg;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

    // The page "Einstellung" with the name and the announcement.
    QWidget* AddSettingsPage();
    // The confirmation box with its table button, then the sensitivity.
    void AddConfirmAndSense(QWidget* page, QPushButton*& tableButton, const char* tableButtonName);
    // The group "Dauer": first, then the help announcement between its two choices.
    QGroupBox* DurationGroup(QHBoxLayout* first);
    // The announcement and the help announcement onto Button1 and SpeedButton3.
    void BindRefs();
    // The confirmation dialog edits a copy: only its OK reaches this dialog's table (and the
    // defaults of new elements); only this dialog's OK reaches the element.
    void EditConfirmations();

    // The shared fields of either dialog's data (defined for both in DTMFDlg.cpp).
    template <class D>
    void LoadShared(const D& d);
    template <class D>
    void StoreShared(D& d) const;

    tExprRef speech_;
    tFixedRef timeout_;
    std::vector<std::string> waveFolders_;
};

class TDTMFDlg : public TDTMFInputDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2304;
    explicit TDTMFDlg(DialogContext& ctx);
    void load(const designer::TDTMFDlg& data);
    void store(designer::TDTMFDlg& data) const;
    void BitBtn1Click();  // the confirmation table

    std::array<QCheckBox*, 17> KeyBoxes{};  // CheckBox0 .. CheckBoxD, CheckBoxFax
    QPushButton* BitBtn1;
    QRadioButton* FalscheEingabeRadioButton;
    QRadioButton* KeineFalscheEingabeRadioButton;
    QLabel* FehlerLabel;
    QPushButton* FehlerHilfeButton;
    QLineEdit* OffsetEdit;

protected:
    std::vector<tCheck> Checks() const override;

private:
    tFixedRef error_;
};

class TKetteDlg : public TDTMFInputDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2305;
    explicit TKetteDlg(DialogContext& ctx);
    void load(const designer::TKetteDlg& data);
    void store(designer::TKetteDlg& data) const;
    void BitBtn3Click();

    QLineEdit* VariableEdit;
    QComboBox* LoeschenComboBox;
    QComboBox* BestaetigenComboBox;
    QComboBox* AbbrechenComboBox;
    QCheckBox* AbortCheckBox;
    QPushButton* BitBtn3;
    QLineEdit* MinEdit;
    QLineEdit* MaxEdit;
    QCheckBox* UeberschreitungCheckBox;
    QLabel* MinAnsageLabel;
    QPushButton* SpeedButton1;
    QLabel* MaxAnsageLabel;
    QPushButton* SpeedButton2;
    QComboBox* EndeComboBox;

protected:
    std::vector<tCheck> Checks() const override;
    void MoreChecks(tValidation& v) const override;

private:
    tFixedRef min_, max_;
};

}  // namespace tavrix::designer::dialogs
