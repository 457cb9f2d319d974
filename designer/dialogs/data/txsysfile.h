/*
 * Declares a dialog whose combos and edits carry the same names as the int and string members of
 * the record designer::TSysFileDlg. load() copies the record into the widgets and store() copies
 * it back, both by way of Fields() and Keys().
 */
#pragma once
// "System-Dateien": registry and ini-file values, keys and sections, one page per action;
// only the chosen action's fields are checked.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TSysFileDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4100;
    explicit TSysFileDlg(DialogContext& ctx);
    void load(const designer::TSysFileDlg& data);
    void store(designer::TSysFileDlg& data) const;

    // Prefixes group the widgets by page: RVR is page 0, ISE page 12. The pointers are set in the
    // constructor and have no value before that.
    QComboBox *RVRComboBox, *RVWComboBox, *RVDComboBox, *RVEComboBox, *RKCComboBox, *RKDComboBox, *RKEComboBox;
    QLineEdit *RVRKeyEdit, *RVRNameEdit, *RVRVarEdit, *RVWKeyEdit, *RVWNameEdit, *RVWValueEdit, *RVDKeyEdit,
        *RVDNameEdit, *RVEKeyEdit, *RVEVarEdit, *RKCKeyEdit, *RKDKeyEdit, *RKEKeyEdit, *RKEVarEdit;
    QLineEdit *IVRFileEdit, *IVRSectionEdit, *IVRNameEdit, *IVRVarEdit, *IVWFileEdit, *IVWSectionEdit, *IVWNameEdit,
        *IVWValueEdit, *IVDFileEdit, *IVDSectionEdit, *IVDNameEdit, *IVEFileEdit, *IVESectionEdit, *IVEVarEdit,
        *ISDFileEdit, *ISDSectionEdit, *ISEFileEdit, *ISEVarEdit;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    // The non-const pointers let load() write through a table that store() only reads.
    std::vector<std::pair<QLineEdit*, std::string designer::TSysFileDlg::*>> Fields() const;
    std::vector<std::pair<QComboBox*, int designer::TSysFileDlg::*>> Keys() const;
};

}  // namespace tavrix::designer::dialogs
