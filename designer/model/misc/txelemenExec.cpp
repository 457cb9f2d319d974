/*
 * Binds a command line element to its text form and its dialog. The static table pairs two
 * keywords with members for the field element base to work from, and Edit copies the members into
 * a dialog record and back. StopOnDisconnect has no row in the table, though the dialog edits it
 * as well.
 */
#include "txelemenExec.h"

#include "ElementDialogsMisc.h"
#include "txRecDef.h"

namespace tavrix::designer {

std::span<const tField<tExecElement>> tExecElement::Fields() {
    using E = tExecElement;
    using F = tLineForm;
    static const tField<E> fields[] = {
        {.Key = "expression", .Form = F::Quoted, .Value = &E::CommandLine, .Written = tWriteRule::UnlessEmptyText,
         .TextDefault = EmptyExpression, .SearchOrder = 0, .Missing = ""},
        {.Key = "interactive", .Form = F::Flag, .Value = &E::Interactive},
    };
    return fields;
}

bool tExecElement::Edit(int X, int Y) {
    TExecDlg dlg;
    return EditWith<TExecDlg>(
        X, Y, dlg,
        [this](TExecDlg& d) {
            d.BezeichnerEdit = Name;
            d.AusdruckEdit = CommandLine;
            d.DesktopCheckBox = Interactive;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TExecDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Interactive = d.DesktopCheckBox;
            // The name is cut to the element limit on the way back; the command line is taken
            // whole.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            CommandLine = d.AusdruckEdit;
            return true;
        });
}

}  // namespace tavrix::designer
