/*
 * Declares the play form, which pairs a fixed announcement with a typed file expression.
 */
#pragma once
// "Ansage ausgeben": the play element's announcement (fixed) and its file expression.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TPlayDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2302;
    explicit TPlayDlg(DialogContext& ctx);
    void load(const designer::TPlayDlg& data);
    void store(designer::TPlayDlg& data) const;

    QLabel* AnsageLabel;
    QPushButton* Button1;
    QLineEdit* WaveFileEdit;
    QComboBox* WaveFileComboBox;
    QPushButton* Button2;

protected:
    std::vector<tCheck> Checks() const override;

private:
    // Holds the chosen reference itself; store asks it for the value, whereas the file's parts are
    // read from their widgets.
    tFixedRef speech_;
    tExprRef wave_;
    std::vector<std::string> waveFolders_;
};

}  // namespace tavrix::designer::dialogs
