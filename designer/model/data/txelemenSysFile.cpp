/*
 * Describes an element with thirteen groups of parameters, each marked by a three-letter prefix.
 * Seven groups address a value by main key and sub key, six by file and mostly section. Fields()
 * ties the members to their text keys, and Edit() carries them to the dialog and back. Action is a
 * separate number, and the groups are stored and edited without regard to it, so values entered
 * for one action outlast a change to another. A new member has to be added to the table and to
 * both halves of Edit().
 */
#include "txelemenSysFile.h"
#include "ElementDialogsData.h"

namespace tavrix::designer {

// The array is static because the returned span only points at it. Here the search positions
// follow the row order, 0 to 31 over the text rows; the action and the seven main keys are numbers
// and have no position. A text row added in the middle needs a free position of its own, or the
// later ones have to be renumbered.
std::span<const tField<tSysFileElement>> tSysFileElement::Fields() {
    using E = tSysFileElement;
    using F = tLineForm;
    // Used by 26 of the 32 text rows, each time with EmptyExpression as TextDefault, so that the
    // value left out of the file and the value assumed for a missing line are the same. Changing
    // one without the other would make an omitted line read back as something else.
    constexpr tWriteRule Expr = tWriteRule::UnlessEmptyExpression;
    // Used by the six rows whose key ends in "var". They hold plain text, so an empty string is
    // what keeps the line out of the file, and no TextDefault is named.
    constexpr tWriteRule Var = tWriteRule::UnlessEmptyText;
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "rvrmainkey", .Form = F::IntBlank, .Value = &E::RvrMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rvrsubkey", .Form = F::QuotedBlank, .Value = &E::RvrSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "rvrname", .Form = F::QuotedBlank, .Value = &E::RvrName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "rvrvar", .Form = F::QuotedBlank, .Value = &E::RvrVar, .Written = Var, .SearchOrder = 2},
        {.Key = "rvwmainkey", .Form = F::IntBlank, .Value = &E::RvwMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rvwsubkey", .Form = F::QuotedBlank, .Value = &E::RvwSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "rvwname", .Form = F::QuotedBlank, .Value = &E::RvwName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "rvwvalue", .Form = F::QuotedBlank, .Value = &E::RvwValue, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "rvdmainkey", .Form = F::IntBlank, .Value = &E::RvdMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rvdsubkey", .Form = F::QuotedBlank, .Value = &E::RvdSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "rvdname", .Form = F::QuotedBlank, .Value = &E::RvdName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "rvemainkey", .Form = F::IntBlank, .Value = &E::RveMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rvesubkey", .Form = F::QuotedBlank, .Value = &E::RveSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 8},
        {.Key = "rvevar", .Form = F::QuotedBlank, .Value = &E::RveVar, .Written = Var, .SearchOrder = 9},
        {.Key = "rkcmainkey", .Form = F::IntBlank, .Value = &E::RkcMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rkcsubkey", .Form = F::QuotedBlank, .Value = &E::RkcSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 10},
        {.Key = "rkdmainkey", .Form = F::IntBlank, .Value = &E::RkdMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rkdsubkey", .Form = F::QuotedBlank, .Value = &E::RkdSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 11},
        {.Key = "rkemainkey", .Form = F::IntBlank, .Value = &E::RkeMainKey, .Written = tWriteRule::UnlessDefault},
        {.Key = "rkesubkey", .Form = F::QuotedBlank, .Value = &E::RkeSubKey, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 12},
        {.Key = "rkevar", .Form = F::QuotedBlank, .Value = &E::RkeVar, .Written = Var, .SearchOrder = 13},
        {.Key = "ivrfile", .Form = F::QuotedBlank, .Value = &E::IvrFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 14},
        {.Key = "ivrsection", .Form = F::QuotedBlank, .Value = &E::IvrSection, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 15},
        {.Key = "ivrname", .Form = F::QuotedBlank, .Value = &E::IvrName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 16},
        {.Key = "ivrvar", .Form = F::QuotedBlank, .Value = &E::IvrVar, .Written = Var, .SearchOrder = 17},
        {.Key = "ivwfile", .Form = F::QuotedBlank, .Value = &E::IvwFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 18},
        {.Key = "ivwsection", .Form = F::QuotedBlank, .Value = &E::IvwSection, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 19},
        {.Key = "ivwname", .Form = F::QuotedBlank, .Value = &E::IvwName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 20},
        {.Key = "ivwvalue", .Form = F::QuotedBlank, .Value = &E::IvwValue, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 21},
        {.Key = "ivdfile", .Form = F::QuotedBlank, .Value = &E::IvdFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 22},
        {.Key = "ivdsection", .Form = F::QuotedBlank, .Value = &E::IvdSection, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 23},
        {.Key = "ivdname", .Form = F::QuotedBlank, .Value = &E::IvdName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 24},
        {.Key = "ivefile", .Form = F::QuotedBlank, .Value = &E::IveFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 25},
        {.Key = "ivesection", .Form = F::QuotedBlank, .Value = &E::IveSection, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 26},
        {.Key = "ivevar", .Form = F::QuotedBlank, .Value = &E::IveVar, .Written = Var, .SearchOrder = 27},
        {.Key = "isdfile", .Form = F::QuotedBlank, .Value = &E::IsdFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 28},
        {.Key = "isdsection", .Form = F::QuotedBlank, .Value = &E::IsdSection, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 29},
        {.Key = "isefile", .Form = F::QuotedBlank, .Value = &E::IseFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 30},
        {.Key = "isevar", .Form = F::QuotedBlank, .Value = &E::IseVar, .Written = Var, .SearchOrder = 31},
    };
    // clang-format on
    return fields;
}

// The first function loads the dialog data, the second stores it and returns true. Both run
// through all groups, not just the one chosen by Action. A member left out of the first would come
// back with the dialog data's initial value and wipe out the stored one.
bool tSysFileElement::Edit(int X, int Y) {
    TSysFileDlg dlg;
    return EditWith<TSysFileDlg>(
        X, Y, dlg,
        [this](TSysFileDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The action number serves as page index too, so the dialog opens on the page for the
            // current action. Pages and combo box items must therefore keep the same order.
            d.Notebook1PageIndex = Action;
            d.OnDiscCheckBox = StopOnDisconnect;
            // The main key is stored as the bare item number of its combo box, with no translation
            // in between. Reordering the items would change the meaning of elements already saved.
            // The same holds for the other six main keys.
            d.RVRComboBox = RvrMainKey;
            d.RVRKeyEdit = RvrSubKey;
            d.RVRNameEdit = RvrName;
            d.RVRVarEdit = RvrVar;
            // Each group has its own main key and sub key, even where the fields look alike;
            // nothing is shared between this group and the one before it.
            d.RVWComboBox = RvwMainKey;
            d.RVWKeyEdit = RvwSubKey;
            d.RVWNameEdit = RvwName;
            d.RVWValueEdit = RvwValue;
            d.RVDComboBox = RvdMainKey;
            d.RVDKeyEdit = RvdSubKey;
            d.RVDNameEdit = RvdName;
            d.RVEComboBox = RveMainKey;
            d.RVEKeyEdit = RveSubKey;
            d.RVEVarEdit = RveVar;
            // This group and the next consist of main key and sub key alone: they have neither a
            // name nor a variable.
            d.RKCComboBox = RkcMainKey;
            d.RKCKeyEdit = RkcSubKey;
            d.RKDComboBox = RkdMainKey;
            d.RKDKeyEdit = RkdSubKey;
            d.RKEComboBox = RkeMainKey;
            d.RKEKeyEdit = RkeSubKey;
            d.RKEVarEdit = RkeVar;
            // From here on the groups have a file in place of the main key, so no combo box is
            // involved and all values are passed as text.
            d.IVRFileEdit = IvrFile;
            d.IVRSectionEdit = IvrSection;
            d.IVRNameEdit = IvrName;
            d.IVRVarEdit = IvrVar;
            d.IVWFileEdit = IvwFile;
            d.IVWSectionEdit = IvwSection;
            d.IVWNameEdit = IvwName;
            d.IVWValueEdit = IvwValue;
            d.IVDFileEdit = IvdFile;
            d.IVDSectionEdit = IvdSection;
            d.IVDNameEdit = IvdName;
            d.IVEFileEdit = IveFile;
            d.IVESectionEdit = IveSection;
            d.IVEVarEdit = IveVar;
            d.ISDFileEdit = IsdFile;
            d.ISDSectionEdit = IsdSection;
            // The only file group without a section: a file and a variable are all it keeps.
            d.ISEFileEdit = IseFile;
            d.ISEVarEdit = IseVar;
        },
        [this](const TSysFileDlg& d) {
            // The one text that is shortened on the way back. The parameters below are taken over
            // at full length, as the table gives no MaxLength for them either.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // Read from the combo box and not from the notebook page, which is only set when the
            // dialog is filled. Turning pages alone does not change the stored action.
            Action = d.AktionComboBox;
            StopOnDisconnect = d.OnDiscCheckBox;
            // Mirrors the first function group by group. The prefixes differ in a single letter,
            // so a mistaken pairing such as RVR with Rvw would still compile and silently swap the
            // values of two actions.
            RvrMainKey = d.RVRComboBox;
            RvrSubKey = d.RVRKeyEdit;
            RvrName = d.RVRNameEdit;
            RvrVar = d.RVRVarEdit;
            RvwMainKey = d.RVWComboBox;
            RvwSubKey = d.RVWKeyEdit;
            RvwName = d.RVWNameEdit;
            RvwValue = d.RVWValueEdit;
            RvdMainKey = d.RVDComboBox;
            RvdSubKey = d.RVDKeyEdit;
            RvdName = d.RVDNameEdit;
            RveMainKey = d.RVEComboBox;
            RveSubKey = d.RVEKeyEdit;
            RveVar = d.RVEVarEdit;
            RkcMainKey = d.RKCComboBox;
            RkcSubKey = d.RKCKeyEdit;
            RkdMainKey = d.RKDComboBox;
            RkdSubKey = d.RKDKeyEdit;
            RkeMainKey = d.RKEComboBox;
            RkeSubKey = d.RKEKeyEdit;
            RkeVar = d.RKEVarEdit;
            // The file groups are stored back even when the action belongs to a key group, which
            // keeps their earlier values intact.
            IvrFile = d.IVRFileEdit;
            IvrSection = d.IVRSectionEdit;
            IvrName = d.IVRNameEdit;
            IvrVar = d.IVRVarEdit;
            IvwFile = d.IVWFileEdit;
            IvwSection = d.IVWSectionEdit;
            IvwName = d.IVWNameEdit;
            IvwValue = d.IVWValueEdit;
            IvdFile = d.IVDFileEdit;
            IvdSection = d.IVDSectionEdit;
            IvdName = d.IVDNameEdit;
            IveFile = d.IVEFileEdit;
            IveSection = d.IVESectionEdit;
            IveVar = d.IVEVarEdit;
            IsdFile = d.ISDFileEdit;
            IsdSection = d.ISDSectionEdit;
            IseFile = d.ISEFileEdit;
            IseVar = d.ISEVarEdit;
            return true;
        });
}

}  // namespace tavrix::designer
