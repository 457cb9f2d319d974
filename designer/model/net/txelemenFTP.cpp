/*
 * Describes the FTP element to the shared field machinery and connects it to its dialog. The table
 * from Fields() ties each key of the project file to a member, with the rule for leaving it out
 * and its part in searches. Edit passes two functions to EditWith: one fills the dialog record
 * from the element, the other takes the confirmed record back. A new parameter therefore needs a
 * member, a table entry and a line in both functions, or it is lost in the file or in the dialog.
 */
#include "txelemenFTP.h"

#include "ElementDialogsNet.h"
#include "txelemenMail.h"

namespace tavrix::designer {

// The table is a static local, built on the first call and shared by all elements of the class, so
// the returned span stays valid. It holds pointers to members and no values. Lines are written in
// table order, which makes the order of the entries part of the file format; reading does not
// depend on it. Each TextDefault has to equal the initializer of its member in the class: a value
// left out of the file comes back as that initializer.
std::span<const tField<tFTPElement>> tFTPElement::Fields() {
    using E = tFTPElement;
    using F = tLineForm;
    // Leaves a text out while it is the empty expression. A truly empty text is something else and
    // is written as '', for example getdirmask ''.
    constexpr tWriteRule Expr = tWriteRule::UnlessEmptyExpression;
    // Compares with TextDefault as text: port "21" is left out, while "021" or an empty port would
    // be written.
    constexpr tWriteRule Def = tWriteRule::UnlessDefault;
    // Every text is searched; the order does not change what a search finds.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "hostname", .Form = F::QuotedBlank, .Value = &E::HostName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "portnum", .Form = F::QuotedBlank, .Value = &E::PortNum, .Written = Def, .TextDefault = "21", .SearchOrder = 0},
        {.Key = "username", .Form = F::QuotedBlank, .Value = &E::UserName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "password", .Form = F::QuotedBlank, .Value = &E::Password, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "connecttimeout", .Form = F::QuotedBlank, .Value = &E::ConnectTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "putsource", .Form = F::QuotedBlank, .Value = &E::PutSource, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "putdest", .Form = F::QuotedBlank, .Value = &E::PutDest, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "puttimeout", .Form = F::QuotedBlank, .Value = &E::PutTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "getsource", .Form = F::QuotedBlank, .Value = &E::GetSource, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "getdest", .Form = F::QuotedBlank, .Value = &E::GetDest, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "gettimeout", .Form = F::QuotedBlank, .Value = &E::GetTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "delname", .Form = F::QuotedBlank, .Value = &E::DelName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "deltimeout", .Form = F::QuotedBlank, .Value = &E::DelTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "renamesource", .Form = F::QuotedBlank, .Value = &E::RenameSource, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "renamedest", .Form = F::QuotedBlank, .Value = &E::RenameTarget, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "renametimeout", .Form = F::QuotedBlank, .Value = &E::RenameTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "getdirmask", .Form = F::QuotedBlank, .Value = &E::GetDirMask, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "getdirfile", .Form = F::QuotedBlank, .Value = &E::GetDirFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "getdirtimeout", .Form = F::QuotedBlank, .Value = &E::GetDirTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "changedir", .Form = F::QuotedBlank, .Value = &E::ChangeDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "changedirtimeout", .Form = F::QuotedBlank, .Value = &E::ChangeDirTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "makedir", .Form = F::QuotedBlank, .Value = &E::MakeDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "makedirtimeout", .Form = F::QuotedBlank, .Value = &E::MakeDirTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "removedir", .Form = F::QuotedBlank, .Value = &E::RemoveDir, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "removedirtimeout", .Form = F::QuotedBlank, .Value = &E::RemoveDirTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "getdirdetail", .Form = F::Flag, .Value = &E::GetDirDetail},
        {.Key = "passive", .Form = F::Flag, .Value = &E::Passive},
        {.Key = "hidden", .Form = F::Flag, .Value = &E::Hidden},
    };
    // clang-format on
    return fields;
}

// Returns whether the position hit the element. A cancelled dialog leaves the element alone, and
// OK without a change records no undo entry, which works only if the second function undoes the
// first one exactly.
bool tFTPElement::Edit(int X, int Y) {
    // The record lives on the stack for this one call, so nothing in it outlasts the dialog.
    TFTPDlg dlg;
    return EditWith<TFTPDlg>(
        X, Y, dlg,
        [this](TFTPDlg& d) {
            // Name and the stop flag further down are not in the field table; they are carried
            // here by hand like the rest.
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The operation's number is also the page number, so the pages have to stay in the
            // order of the operations. With action 3 the dialog opens on page 3.
            d.Notebook1PageIndex = Action;
            // The hidden flag reaches the dialog as the mask character of the password field, not
            // as a check box.
            d.passwordeditPasswordChar = PasswordChar(Hidden);
            d.hostnameedit = HostName;
            d.portnumedit = PortNum;
            d.usernameedit = UserName;
            d.passwordedit = Password;
            d.connecttimeoutEdit = ConnectTimeout;
            d.putsourceEdit = PutSource;
            d.putdestEdit = PutDest;
            d.puttimeoutEdit = PutTimeout;
            d.getsourceEdit = GetSource;
            d.getdestEdit = GetDest;
            d.gettimeoutEdit = GetTimeout;
            d.delnameEdit = DelName;
            d.deltimeoutEdit = DelTimeout;
            d.renamesourceEdit = RenameSource;
            // This member's name differs from its key and its dialog field, which both say
            // renamedest.
            d.renamedestEdit = RenameTarget;
            d.renametimeoutEdit = RenameTimeout;
            d.getdirmaskEdit = GetDirMask;
            d.getdirfileEdit = GetDirFile;
            d.getdirtimeoutEdit = GetDirTimeout;
            d.changedirEdit = ChangeDir;
            d.ChangedirTimeoutEdit = ChangeDirTimeout;
            d.makedirEdit = MakeDir;
            d.makedirtimeoutEdit = MakeDirTimeout;
            d.removedirEdit = RemoveDir;
            d.removedirtimeoutEdit = RemoveDirTimeout;
            // The two flags and the stop flag are passed as they are; they have no text form in
            // the record.
            d.getdirdetailCheckBox = GetDirDetail;
            d.PassiveCheckBox = Passive;
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TFTPDlg& d) {
            // Runs after OK. The assignments are independent of each other, so their order is
            // free.
            StopOnDisconnect = d.OnDiscCheckBox;
            // The reverse of PasswordChar: the user may have unmasked the password in the dialog,
            // and this stores that choice.
            Hidden = Masked(d.passwordeditPasswordChar);
            // The name is the one text that is shortened here. The parameters are taken as typed,
            // with no check of ports or timeouts, because they may be expressions.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            // The operation comes from the combo box alone; the page index is not read back.
            Action = d.AktionComboBox;
            HostName = d.hostnameedit;
            PortNum = d.portnumedit;
            UserName = d.usernameedit;
            Password = d.passwordedit;
            ConnectTimeout = d.connecttimeoutEdit;
            // Parameters of the operations that are not selected are taken over too, so switching
            // the operation loses none of them.
            PutSource = d.putsourceEdit;
            PutDest = d.putdestEdit;
            PutTimeout = d.puttimeoutEdit;
            GetSource = d.getsourceEdit;
            GetDest = d.getdestEdit;
            GetTimeout = d.gettimeoutEdit;
            DelName = d.delnameEdit;
            DelTimeout = d.deltimeoutEdit;
            RenameSource = d.renamesourceEdit;
            RenameTarget = d.renamedestEdit;
            RenameTimeout = d.renametimeoutEdit;
            GetDirMask = d.getdirmaskEdit;
            GetDirFile = d.getdirfileEdit;
            GetDirTimeout = d.getdirtimeoutEdit;
            ChangeDir = d.changedirEdit;
            ChangeDirTimeout = d.ChangedirTimeoutEdit;
            MakeDir = d.makedirEdit;
            MakeDirTimeout = d.makedirtimeoutEdit;
            RemoveDir = d.removedirEdit;
            RemoveDirTimeout = d.removedirtimeoutEdit;
            Passive = d.PassiveCheckBox;
            GetDirDetail = d.getdirdetailCheckBox;
            // The record is accepted in every case; no input makes this function refuse it.
            return true;
        });
}

}  // namespace tavrix::designer
