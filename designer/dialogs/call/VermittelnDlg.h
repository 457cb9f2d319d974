#pragma once
// "Vermitteln" (transfer the caller by one of five techniques), "Konferenzen" (line
// interconnection, named conferences, speech-energy detection) and the interconnect flag
// words of a B-channel interconnection as check boxes ("Verschaltung konfigurieren").
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class TConfParamForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTransferHelpId = 3681;
    static constexpr int kConferenceHelpId = 4170;
    explicit TConfParamForm(DialogContext& ctx);
    int HelpId() const { return TransferMode ? kTransferHelpId : kConferenceHelpId; }

    void FormShow();     // transfer captions and the boxes of the set bits
    void Button3Click(); // OK: both words from the boxes
    void Button5Click(); // help

    int32_t MainFlags = 0;
    int32_t PartyFlags = 0;
    bool TransferMode = false;
    std::array<QCheckBox*, 10> CheckBoxes{};  // CheckBox1 .. CheckBox10
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

protected:
    void showEvent(QShowEvent* e) override;

private:
    DialogContext& ctx_;
    runtime::TAnyLanguage texts_;
};

// Opens the interconnect form on the two edits' words (0 and 3 when they are no integers)
// and writes the new words back as decimal numbers on OK.
void EditInterconnectFlags(DialogContext& ctx, QLineEdit* mainEdit, QLineEdit* partyEdit, bool transferMode);

class TVermittelnDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2318;
    explicit TVermittelnDlg(DialogContext& ctx);
    void load(const designer::TVermittelnDlg& data);
    void store(designer::TVermittelnDlg& data) const;

    void TechnikComboBoxChange();
    void LineHuntCheckBoxClick();
    void HoldmusicRadioButtonClick();
    void KlingelnRadioButtonClick();

    QLineEdit* MSNEdit;
    QPushButton* SpeedButton5;
    QLineEdit* RufnummerEdit;
    QPushButton* SpeedButton4;
    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* SpeedButton3;
    QComboBox* TechnikComboBox;
    QCheckBox* LineHuntCheckBox;
    QLineEdit* LineHuntEdit;
    QGroupBox* FlagsGroupBox;
    QLineEdit* Flags1Edit;
    QLineEdit* Flags2Edit;
    QPushButton* httpgetfilebutton;
    QRadioButton* HoldmusicRadioButton;
    QRadioButton* BChanRadioButton;
    QLineEdit* HaltemusikEdit;
    QComboBox* HaltemusikComboBox;
    QPushButton* VermittelnButton;
    QLineEdit* ZeitEdit;
    QLineEdit* WartezeitEdit;
    QLineEdit* VersucheEdit;
    QRadioButton* KlingelnRadioButton;
    QRadioButton* VerbundenRadioButton;
    QCheckBox* ExklusivCheckBox;
    QLineEdit* EinleitungEdit;
    QComboBox* EinleitungComboBox;
    QPushButton* SpeedButton2;
    QLabel* WahlversucheLabel;
    QPushButton* SpeedButton1;
    QLineEdit* UserUserEdit;
    QLineEdit* AlertTimeoutEdit;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void MoreChecks(tValidation& v) const override;

private:
    std::vector<std::string> waveFolders_;
    tExprRef speech_, holdMusic_, intro_;
    tFixedRef attempts_;
};

class TKonferenzDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3680;
    static constexpr int kTypeText = 56;  // "Konferenz"
    explicit TKonferenzDlg(DialogContext& ctx);
    void load(const designer::TKonferenzDlg& data);
    void store(designer::TKonferenzDlg& data) const;

    void AktionComboBoxChange();
    void AktionComboBoxClick();  // page, enabling and the default name

    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* InstanzEdit;
    QLineEdit* MainEdit;
    QLineEdit* ConnectedEdit;
    QPushButton* httpgetfilebutton;
    QCheckBox* EchoCheckBox1;
    QLineEdit* DiscInstanzenEdit;
    QLineEdit* ConfConnNameEdit;
    QLineEdit* ConfConnMainEdit;
    QLineEdit* ConfConnConnEdit;
    QPushButton* SpeedButton2;
    QCheckBox* EchoCheckBox2;
    QLineEdit* ConfDiscNameEdit;
    QLineEdit* ConfVarEdit;
    QLineEdit* confNameEdit;
    QLineEdit* ConfPartVarEdit;
    QLineEdit* IntervallEdit;

protected:
    std::vector<tCheck> Checks() const override;
};

}  // namespace tavrix::designer::dialogs
