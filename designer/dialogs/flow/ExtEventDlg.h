#pragma once
// "Auf Ereignis reagieren": the id the external event waits for and the variables that take its
// parameters. Ids are unique within the diagram being edited.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TExtEventDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3650;
    explicit TExtEventDlg(DialogContext& ctx);
    void load(const designer::TExtEventDlg& data);
    void store(designer::TExtEventDlg& data) const;

    QLineEdit* IntegerEdit;
    QLineEdit* StringEdit;
    QLineEdit* IDEdit;
    QCheckBox* DisableEventsCheckBox;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void MoreChecks(tValidation& v) const override;

private:
    std::function<bool(const std::string&)> idTaken_;
    bool inGroup_ = false;
};

}  // namespace tavrix::designer::dialogs
