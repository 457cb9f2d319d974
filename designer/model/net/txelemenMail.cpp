/*
 * Ties the SMTP and POP3 elements to their stored keys and to their edit dialogs. Each element has
 * a static table that pairs a key with a pointer to the member it belongs to, and an Edit that
 * hands EditWith two lambdas, one copying members into a dialog object and one copying them back.
 * Table and dialog meet only in the element's members, so a parameter that is both stored and
 * edited needs a table row and a line in each lambda. Name and StopOnDisconnect are inherited and
 * edited here, but have no row in these tables.
 */
#include "txelemenMail.h"

#include "ElementDialogsNet.h"

namespace tavrix::designer {

namespace {
using F = tLineForm;
using W = tWriteRule;
// Goes with members that the header starts at EmptyExpression. Their rows repeat that value as
// TextDefault, so row and initializer have to change together.
constexpr W Expr = W::UnlessEmptyExpression;
// Goes with members that start as an empty string, which is why those rows carry no TextDefault.
// Inside tSMTPElement the bare name Text means that class's string member and hides this constant,
// so an SMTP row would have to spell out W::UnlessEmptyText.
constexpr W Text = W::UnlessEmptyText;
// Goes with texts that start at a literal. The literal stands both in the row and in the header's
// initializer, and the two must agree: PortNr is "25" in both places, ConnectPort "110" in both.
constexpr W Def = W::UnlessDefault;
}  // namespace

// The array is static because the returned span only points at it; an automatic array would be
// gone when the caller reads the span. Rows hold pointers to members, not addresses in an object,
// so one table serves every SMTP element. Row order and SearchOrder are independent: the subject
// row stands before attach and prio, but its 13 puts it behind their 11 and 12, giving text,
// attach, prio, subject. A new searched row needs a number that fits this sequence.
std::span<const tField<tSMTPElement>> tSMTPElement::Fields() {
    using E = tSMTPElement;
    // Searched in the order of SearchOrder: the attachment and the priority before the subject.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "mailserver", .Form = F::QuotedBlank, .Value = &E::MailServer, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "portnr", .Form = F::QuotedBlank, .Value = &E::PortNr, .Written = Def, .TextDefault = "25", .SearchOrder = 1},
        {.Key = "username", .Form = F::QuotedBlank, .Value = &E::UserName, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "password", .Form = F::QuotedBlank, .Value = &E::Password, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 3},
        {.Key = "ownaddress", .Form = F::QuotedBlank, .Value = &E::OwnAddress, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "timeout", .Form = F::QuotedBlank, .Value = &E::Timeout, .Written = Def, .TextDefault = "0", .SearchOrder = 5},
        {.Key = "sendtimeout", .Form = F::QuotedBlank, .Value = &E::SendTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 6},
        {.Key = "recv", .Form = F::QuotedBlank, .Value = &E::Recv, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "ccrecv", .Form = F::QuotedBlank, .Value = &E::CcRecv, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 8},
        {.Key = "bccrecv", .Form = F::QuotedBlank, .Value = &E::BccRecv, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 9},
        {.Key = "text", .Form = F::QuotedBlank, .Value = &E::Text, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 10},
        {.Key = "subject", .Form = F::QuotedBlank, .Value = &E::Subject, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 13},
        {.Key = "attach", .Form = F::QuotedBlank, .Value = &E::Attach, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 11},
        {.Key = "prio", .Form = F::QuotedBlank, .Value = &E::Prio, .Written = Def, .TextDefault = "0", .SearchOrder = 12},
        {.Key = "authenticate", .Form = F::Flag, .Value = &E::Authenticate},
        {.Key = "hidden", .Form = F::Flag, .Value = &E::Hidden},
    };
    // clang-format on
    return fields;
}

// The two lambdas mirror each other over the same dialog fields. A member missing from the second
// would lose what the user typed, and one missing from the first would be overwritten with
// whatever the dialog object held instead.
bool tSMTPElement::Edit(int X, int Y) {
    // Lives only for this call, so nothing may keep a reference to it after EditWith returns.
    TSMTPDlg dlg;
    return EditWith<TSMTPDlg>(
        X, Y, dlg,
        [this](TSMTPDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The same number selects the combo entry and the notebook page, so both have to list
            // the actions in the same order: Action 2 selects entry 2 and page 2. The page is not
            // read back; the combo alone decides the new Action.
            d.Notebook1PageIndex = Action;
            d.mailserveredit = MailServer;
            d.portnredit = PortNr;
            d.usernameedit = UserName;
            d.passwordedit = Password;
            d.ownaddressedit = OwnAddress;
            d.timeoutedit = Timeout;
            d.sendtimeoutEdit = SendTimeout;
            d.recvedit = Recv;
            d.ccrecvedit = CcRecv;
            d.bccrecvedit = BccRecv;
            d.textedit = Text;
            d.subjectedit = Subject;
            d.attachedit = Attach;
            d.prioedit = Prio;
            d.AuthCheck = Authenticate;
            // Derived from Authenticate so that the dependent edits open in the state that matches
            // the check box. It has no counterpart in the second lambda.
            d.AuthEditsEnabled = Authenticate;
            // The mask character carries Hidden through the dialog: true becomes '*', false
            // becomes '\0', and Masked turns only '*' back into true. The password itself is
            // copied unchanged either way.
            d.passwordeditPasswordChar = PasswordChar(Hidden);
            d.OnDiscCheckBox = StopOnDisconnect;
        },
        [this](const TSMTPDlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            Hidden = Masked(d.passwordeditPasswordChar);
            // The name is the one text that passes through Cut with a length limit; the other
            // edits are stored exactly as the dialog holds them.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            MailServer = d.mailserveredit;
            PortNr = d.portnredit;
            UserName = d.usernameedit;
            Password = d.passwordedit;
            OwnAddress = d.ownaddressedit;
            Timeout = d.timeoutedit;
            SendTimeout = d.sendtimeoutEdit;
            Recv = d.recvedit;
            CcRecv = d.ccrecvedit;
            BccRecv = d.bccrecvedit;
            Text = d.textedit;
            Subject = d.subjectedit;
            Attach = d.attachedit;
            Prio = d.prioedit;
            Authenticate = d.AuthCheck;
            // No entry is checked or turned down here, so ports and timeouts may hold any text,
            // including an empty one.
            return true;
        });
}

// Static for the same reason as the SMTP table: the span must outlive the call. Text rows share
// SearchOrder 0, while the action and the two flags name no search position. Variable names and
// message indexes use the Text rule, file and path texts use Expr, and the port and the timeouts
// use Def.
std::span<const tField<tPOP3Element>> tPOP3Element::Fields() {
    using E = tPOP3Element;
    // Every text is searched; the order does not change what a search finds.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "connectserver", .Form = F::QuotedBlank, .Value = &E::ConnectServer, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "connectport", .Form = F::QuotedBlank, .Value = &E::ConnectPort, .Written = Def, .TextDefault = "110", .SearchOrder = 0},
        {.Key = "connectuser", .Form = F::QuotedBlank, .Value = &E::ConnectUser, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "connectpass", .Form = F::QuotedBlank, .Value = &E::ConnectPass, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "connecttimeout", .Form = F::QuotedBlank, .Value = &E::ConnectTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "msgnumvar", .Form = F::QuotedBlank, .Value = &E::MsgNumVar, .Written = Text, .SearchOrder = 0},
        {.Key = "msgnumtimeout", .Form = F::QuotedBlank, .Value = &E::MsgNumTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "headindex", .Form = F::QuotedBlank, .Value = &E::HeadIndex, .Written = Text, .SearchOrder = 0},
        {.Key = "headsendervar", .Form = F::QuotedBlank, .Value = &E::HeadSenderVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headsubjectvar", .Form = F::QuotedBlank, .Value = &E::HeadSubjectVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headtimevar", .Form = F::QuotedBlank, .Value = &E::HeadTimeVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headpriovar", .Form = F::QuotedBlank, .Value = &E::HeadPrioVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headrecvvar", .Form = F::QuotedBlank, .Value = &E::HeadRecvVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headrxvar", .Form = F::QuotedBlank, .Value = &E::HeadRxVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headtxvar", .Form = F::QuotedBlank, .Value = &E::HeadTxVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headccvar", .Form = F::QuotedBlank, .Value = &E::HeadCcVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headccrecvvar", .Form = F::QuotedBlank, .Value = &E::HeadCcRecvVar, .Written = Text, .SearchOrder = 0},
        {.Key = "headtimeout", .Form = F::QuotedBlank, .Value = &E::HeadTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "bodyindex", .Form = F::QuotedBlank, .Value = &E::BodyIndex, .Written = Text, .SearchOrder = 0},
        {.Key = "bodyattachvar", .Form = F::QuotedBlank, .Value = &E::BodyAttachVar, .Written = Text, .SearchOrder = 0},
        {.Key = "bodyfile", .Form = F::QuotedBlank, .Value = &E::BodyFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "bodytypevar", .Form = F::QuotedBlank, .Value = &E::BodyTypeVar, .Written = Text, .SearchOrder = 0},
        {.Key = "bodytimeout", .Form = F::QuotedBlank, .Value = &E::BodyTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "attachpath", .Form = F::QuotedBlank, .Value = &E::AttachPath, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "deleteindex", .Form = F::QuotedBlank, .Value = &E::DeleteIndex, .Written = Text, .SearchOrder = 0},
        {.Key = "deletetimeout", .Form = F::QuotedBlank, .Value = &E::DeleteTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "bodyallowhtml", .Form = F::Flag, .Value = &E::BodyAllowHtml},
        {.Key = "hidden", .Form = F::Flag, .Value = &E::Hidden},
    };
    // clang-format on
    return fields;
}

// Carries the parameters of all the actions at once, not just those of the selected one, so
// switching the action in the dialog does not by itself discard what was entered for another.
bool tPOP3Element::Edit(int X, int Y) {
    TPOP3Dlg dlg;
    return EditWith<TPOP3Dlg>(
        X, Y, dlg,
        [this](TPOP3Dlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // Page and combo open on the same number, as in the SMTP dialog, and again only the
            // combo is read back.
            d.Notebook1PageIndex = Action;
            d.connectserveredit = ConnectServer;
            d.connectportedit = ConnectPort;
            d.connectuseredit = ConnectUser;
            d.connectpassedit = ConnectPass;
            d.connecttimeoutEdit = ConnectTimeout;
            d.msgnumvaredit = MsgNumVar;
            d.msgnumtimeoutEdit = MsgNumTimeout;
            d.headindexEdit = HeadIndex;
            d.headsendervarEdit = HeadSenderVar;
            d.headsubjectvarEdit = HeadSubjectVar;
            d.headtimevarEdit = HeadTimeVar;
            d.headpriovarEdit = HeadPrioVar;
            d.headtimeoutEdit = HeadTimeout;
            d.headrecvvarEdit = HeadRecvVar;
            d.headccrecvvarEdit = HeadCcRecvVar;
            // The next three dialog fields lack the "var" of their members' names, and headccEdit
            // is easily confused with headccrecvvarEdit. The pairing here must match the one in
            // the second lambda, or each edit would exchange the values.
            d.headrxEdit = HeadRxVar;
            d.headtxEdit = HeadTxVar;
            d.headccEdit = HeadCcVar;
            d.bodyindexEdit = BodyIndex;
            d.bodyattachvarEdit = BodyAttachVar;
            d.bodyfileEdit = BodyFile;
            d.bodytypevarEdit = BodyTypeVar;
            d.bodytimeoutEdit = BodyTimeout;
            d.attachpathEdit = AttachPath;
            d.deleteindexEdit = DeleteIndex;
            d.deletetimeoutEdit = DeleteTimeout;
            d.bodyallowhtmlCheckBox = BodyAllowHtml;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.connectpasseditPasswordChar = PasswordChar(Hidden);
        },
        [this](const TPOP3Dlg& d) {
            StopOnDisconnect = d.OnDiscCheckBox;
            // Takes the state of the mask from the dialog, so a mask character changed while the
            // dialog was open is kept in the "hidden" flag.
            Hidden = Masked(d.connectpasseditPasswordChar);
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            ConnectServer = d.connectserveredit;
            ConnectPort = d.connectportedit;
            ConnectUser = d.connectuseredit;
            ConnectPass = d.connectpassedit;
            ConnectTimeout = d.connecttimeoutEdit;
            MsgNumVar = d.msgnumvaredit;
            MsgNumTimeout = d.msgnumtimeoutEdit;
            HeadIndex = d.headindexEdit;
            HeadSenderVar = d.headsendervarEdit;
            HeadSubjectVar = d.headsubjectvarEdit;
            HeadTimeVar = d.headtimevarEdit;
            HeadPrioVar = d.headpriovarEdit;
            HeadTimeout = d.headtimeoutEdit;
            HeadRecvVar = d.headrecvvarEdit;
            HeadCcRecvVar = d.headccrecvvarEdit;
            // Reverse of the pairing above: headrxEdit belongs to the recipient address,
            // headtxEdit to the sender address.
            HeadRxVar = d.headrxEdit;
            HeadTxVar = d.headtxEdit;
            HeadCcVar = d.headccEdit;
            BodyIndex = d.bodyindexEdit;
            BodyAttachVar = d.bodyattachvarEdit;
            BodyFile = d.bodyfileEdit;
            BodyTypeVar = d.bodytypevarEdit;
            BodyTimeout = d.bodytimeoutEdit;
            AttachPath = d.attachpathEdit;
            DeleteIndex = d.deleteindexEdit;
            DeleteTimeout = d.deletetimeoutEdit;
            BodyAllowHtml = d.bodyallowhtmlCheckBox;
            // Reports true whatever the edits hold; a check on the input would have to come before
            // the first assignment to leave the element untouched.
            return true;
        });
}

}  // namespace tavrix::designer
