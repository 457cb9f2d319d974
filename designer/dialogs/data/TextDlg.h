#pragma once
// "Text in Datei schreiben": the text-file element's file, whether it is made anew or
// appended to, and up to five lines.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TTextDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2314;
    explicit TTextDlg(DialogContext& ctx);
    void load(const designer::TTextDlg& data);
    void store(designer::TTextDlg& data) const;

    QLineEdit* DateiEdit;
    QComboBox* DateiComboBox;
    QPushButton* Button2;
    QRadioButton* NeuButton;
    QRadioButton* AnhaengenButton;
    QCheckBox* UseTxtCheckBox;
    std::array<QLineEdit*, 5> Ausdruck{};  // AusdruckEdit, Ausdruck2Edit .. Ausdruck5Edit

protected:
    std::vector<tCheck> Checks() const override;

private:
    runtime::tFileRef fileRef_;  // the reference opened with, or the last browse result
    tExprRef file_;
    std::vector<std::string> miscFolders_;
};

}  // namespace tavrix::designer::dialogs
