#pragma once
// "Befehlszeile ausführen": the program element's command line and whether it runs on the
// interactive desktop.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TExecDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2313;
    explicit TExecDlg(DialogContext& ctx);
    void load(const designer::TExecDlg& data);
    void store(designer::TExecDlg& data) const;
    QLineEdit* AusdruckEdit;
    QCheckBox* DesktopCheckBox;

protected:
    std::vector<tCheck> Checks() const override;
};

}  // namespace tavrix::designer::dialogs
