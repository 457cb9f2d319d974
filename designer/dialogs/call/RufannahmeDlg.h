#pragma once
// "Ruf annehmen" (accept, reject, deflect, alert or connect early) and "Dienstmerkmale"
// (park, unpark, keypad and user-user data, message waiting, MCID, post-dial digits, ECT,
// transfer number, display).
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class TRufannahmeDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2328;
    static constexpr int kTypeText = 31;  // "Ruf annehmen"
    explicit TRufannahmeDlg(DialogContext& ctx);
    void load(const designer::TRufannahmeDlg& data);
    void store(designer::TRufannahmeDlg& data) const;

    void AktionComboBoxClick();

    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* ConnectedEdit;
    QPushButton* SpeedButton3;
    QLineEdit* AblehngrundEdit;
    QLineEdit* RufnummerEdit;
    QPushButton* SpeedButton1;
    QLineEdit* MSNEdit;
    QPushButton* SpeedButton2;
    QComboBox* TypeComboBox;
    QComboBox* CFTypeComboBox;
    QComboBox* InfoTypComboBox;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;
    int32_t ConnectedNumberType = 0;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
};

class TParkenDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2324;
    static constexpr int kTypeText = 30;  // "Dienstmerkmale"
    explicit TParkenDlg(DialogContext& ctx);
    void load(const designer::TParkenDlg& data);
    void store(designer::TParkenDlg& data) const;

    void AktionComboBoxClick();
    void ParkButtonClick();
    void EntparkButtonClick();

    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* ParkEdit;
    QLabel* ParkAnsageLabel;
    QPushButton* ParkButton;
    QLineEdit* EntparkEdit;
    QLabel* EntparkAnsageLabel;
    QPushButton* EntparkButton;
    QLineEdit* KeypadEdit;
    QLineEdit* UserUserEdit;
    QLineEdit* MWActRecvEdit;
    QComboBox* MWActComboBox;
    QLineEdit* MWActCtrlEdit;
    QLineEdit* MWActProvEdit;
    QLineEdit* MWActMsgNumEdit;
    QLineEdit* MWDeactRecvEdit;
    QComboBox* MWDeactComboBox;
    QLineEdit* MWDeactCtrlEdit;
    QLineEdit* DialEdit;
    QLineEdit* ECTLineEdit;
    QLineEdit* TransferEdit;
    QLineEdit* DisplayEdit;
    // SpeedButton1 .. SpeedButton7 and the number types they edit, in that order:
    // own number (act), target (act), provided (act), target (deact), own (deact), dial, transfer.
    std::array<QPushButton*, 7> SpeedButtons{};
    std::array<int32_t, 7> NumberTypes{};

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }

private:
    tFixedRef park_, unpark_;
    std::vector<std::string> waveFolders_;
};

}  // namespace tavrix::designer::dialogs
