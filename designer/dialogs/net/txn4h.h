/*
 * Form for one bus command. The edits, check boxes and type combo are public, load fills them from
 * the record and store, which is const, writes them back.
 */
#pragma once
// "Net4Home": one command to the home-automation bus, its target address and values.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TN4HDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3860;
    explicit TN4HDlg(DialogContext& ctx);
    // Inside this class the plain name TN4HDlg means the widget, so the record needs its
    // designer:: prefix.
    void load(const designer::TN4HDlg& data);
    void store(designer::TN4HDlg& data) const;
    void LightShortCheckBoxClick();
    void LightLongCheckBoxClick();
    void BlinkCheckBoxClick();
    void AddressCheckBoxClick();

    QComboBox* AddressTypeComboBox;
    QLineEdit *AddressEdit, *Byte1Edit, *Word1Edit, *Byte2Edit, *Word2Edit, *TextEdit, *BlinkEdit;
    QLineEdit *Result1Edit, *Type1Edit, *Result2Edit, *Type2Edit, *FormulaEdit;
    QLineEdit *FreeCmdEdit, *ResultVarEdit, *ObjectEdit, *ModuleEdit;
    QCheckBox *ClearCheckBox, *BlinkCheckBox, *LightShortCheckBox, *LightLongCheckBox, *BuzzerCheckBox,
        *CRLFCheckBox, *AddressCheckBox;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    // Each pair ties an edit to its string in the record, as a pointer to member that fits
    // whichever record is passed.
    std::vector<std::pair<QLineEdit*, std::string designer::TN4HDlg::*>> Fields() const;
};

}  // namespace tavrix::designer::dialogs
