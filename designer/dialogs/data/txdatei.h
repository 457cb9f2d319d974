#pragma once
// "Dateioperationen": copy, delete, rename and test files, create and delete folders, split a
// path, read a folder, load and save variables, replace in a text file, free disk space and
// variable definitions; one page per action.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TDateiDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3740;
    explicit TDateiDlg(DialogContext& ctx);
    void load(const designer::TDateiDlg& data);
    void store(designer::TDateiDlg& data) const;
    void SubDirCheckBoxClick();
    void PrependCheckBoxClick();

    QLineEdit *cpysrcedit, *cpytaredit, *deledit, *rensrcedit, *rentaredit, *existfileedit, *existvaredit,
        *existdatevarEdit, *creatediredit, *removediredit, *extractedit, *exdriveedit, *expathedit, *exfileedit,
        *exextedit, *DirMaskEdit, *DirResultVarEdit, *loadfileedit, *loadvaredit, *savefileedit, *savevaredit,
        *parsesrcEdit, *parsedestEdit, *GetSizeDirEdit, *UserSizeVarEdit, *SizeVarEdit, *DefFileEdit;
    QCheckBox *UndofileCheckBox, *UndoDirCheckBox, *SubDirCheckBox, *PrependCheckBox, *RecurseCheckBox;
    std::array<QCheckBox*, 6> BitCheckBox{};  // Bit1CheckBox .. Bit6CheckBox
    QComboBox *OrderComboBox, *parseconvertComboBox;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    bool SplitPathChecks(tValidation& v) const;
    std::vector<std::pair<QLineEdit*, std::string designer::TDateiDlg::*>> Fields() const;
};

}  // namespace tavrix::designer::dialogs
