#pragma once
// "Ereignis auslösen": acts on other lines of the service or on its own: start a project, raise
// an event, hang up, read or set a variable, timers, external events.
#include "ActionDlg.h"

class QRadioButton;

namespace tavrix::designer::dialogs {

class TEreignisDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3710;
    explicit TEreignisDlg(DialogContext& ctx);
    void load(const designer::TEreignisDlg& data);
    void store(designer::TEreignisDlg& data) const;

    QLineEdit *aktproidedit, *aktprolinevaredit, *aktprostredit, *aktprointedit;
    QLineEdit *evtlineedit, *evtidedit, *evtstredit, *evtintedit;
    QLineEdit* disclineedit;
    QLineEdit *getvarlineedit, *getvarevaredit, *getvarlvaredit;
    QLineEdit *setvarlineedit, *setvarevaredit, *setvarlexpredit;
    QLineEdit *settimerlineedit, *settimertimeedit, *settimernameedit, *settimerevtedit, *settimerstringedit,
        *settimerintedit;
    QLineEdit *resettimerlineedit, *resettimernameedit;
    QLineEdit* killalltimerslineedit;
    QRadioButton *SingleRadioButton, *CyclicRadioButton;
    QCheckBox *ImmediateCheckBox, *EventExecuteCheckBox;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    void GetVarCheck(tValidation& v) const;
    void SetVarCheck(tValidation& v) const;
    std::vector<std::pair<QLineEdit*, std::string designer::TEreignisDlg::*>> Fields() const;
};

}  // namespace tavrix::designer::dialogs
