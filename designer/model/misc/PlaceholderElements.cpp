/*
 * Run the edit dialogs of the three placeholder elements; two use the header's shared
 * name-and-action steps, the third has its own pair because its dialog also carries the
 * stop-on-disconnect box.
 */
#include "PlaceholderElements.h"
#include "ElementDialogsMisc.h"

namespace tavrix::designer {

bool tExchangeElement::Edit(int X, int Y) { return EditNameAndAction<TexchangeDlg>(X, Y); }

bool tNotesElement::Edit(int X, int Y) { return EditNameAndAction<TnotesDlg>(X, Y); }

bool tACDElement::Edit(int X, int Y) {
    TACDDlg dlg;
    return EditWith<TACDDlg>(
        X, Y, dlg,
        [this](TACDDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The page only follows the action on opening; it is not read back.
            d.Notebook1PageIndex = Action;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TACDDlg& d) {
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            StopOnDisconnect = d.OnDiscCheckBox;
            return true;
        });
}

}  // namespace tavrix::designer
