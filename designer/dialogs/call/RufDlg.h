#pragma once
// "Rufnummer wählen": the outgoing call's number, own number, ring time, attempts, virtual
// connection and extended dialling parameters.
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class TRufDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2307;
    explicit TRufDlg(DialogContext& ctx);
    void load(const designer::TRufDlg& data);
    void store(designer::TRufDlg& data) const;

    void EarlyB3CheckBoxClick();
    void ComboBox1Change();
    void SpeedButton2Click();  // number type of the number to dial
    void SpeedButton1Click();  // number type of the own number

    QComboBox* ComboBox1;
    QStackedWidget* Notebook1;
    QLineEdit* RufnummerEdit;
    QPushButton* SpeedButton2;
    QLineEdit* MSNEdit;
    QPushButton* SpeedButton1;
    QLineEdit* ZeitEdit;
    QLineEdit* WartezeitEdit;
    QLineEdit* VersucheEdit;
    QLineEdit* TimeSlotEdit;
    QLineEdit* UserUserEdit;
    QCheckBox* EarlyB3CheckBox;
    QCheckBox* NoDivertCheckBox;
    QLineEdit* ControllerEdit;
    QGroupBox* AlertGroupBox;
    QLineEdit* AlertTimeoutEdit;
    QLineEdit* CallingSubEdit;
    QLineEdit* CalledSubEdit;
    QLineEdit* RedirNumEdit;
    QComboBox* RedirReasonComboBox;
    QComboBox* RedirTypeComboBox;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    std::vector<QWidget*> ringControls_;
};

}  // namespace tavrix::designer::dialogs
