#pragma once
// "Spracherkennungs-Parameter konfigurieren": the reaction time of the word dialogs.
#include <QtWidgets/QDialog>

class QSpinBox;
class QPushButton;

namespace tavrix::designer::dialogs {

struct DialogContext;

class TASRParamForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4200;
    explicit TASRParamForm(DialogContext& ctx);
    QSpinBox* SpinEdit1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

private:
    DialogContext& ctx_;
};

}  // namespace tavrix::designer::dialogs
