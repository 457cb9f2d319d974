/*
 * Gives the pop-up element its stored form and its dialog. Fields() supplies a table that ties
 * each key to a member, with the rule for writing it and its place in the search order. Edit()
 * hands EditWith two callbacks, one that fills the dialog from the members and one that takes the
 * dialog's values back. Both sides share the element's members, so a new member needs a table row
 * and a line in each callback. Name and StopOnDisconnect are edited here but have no row in this
 * table.
 */
#include "txelemenPopUp.h"
#include "ElementDialogsNet.h"

namespace tavrix::designer {

std::span<const tField<tPopUpElement>> tPopUpElement::Fields() {
    using E = tPopUpElement;
    using F = tLineForm;
    // Each row with this rule also names EmptyExpression as its TextDefault, so the value that is
    // not written and the default agree; change the two together.
    constexpr tWriteRule Expr = tWriteRule::UnlessEmptyExpression;
    // Used by the two variable rows, which have no TextDefault.
    constexpr tWriteRule Var = tWriteRule::UnlessEmptyText;
    // Row order and SearchOrder are independent: sendgroup is the fifth row but has SearchOrder 1,
    // right after sendip with 0. The action row is a number and has no SearchOrder.
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action},
        {.Key = "sendip", .Form = F::QuotedBlank, .Value = &E::SendIp, .Written = Expr, .TextDefault = EmptyExpression,
         .SearchOrder = 0},
        {.Key = "senduser", .Form = F::QuotedBlank, .Value = &E::SendUser, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 2},
        {.Key = "sendid", .Form = F::QuotedBlank, .Value = &E::SendId, .Written = Expr, .TextDefault = EmptyExpression,
         .SearchOrder = 3},
        {.Key = "sendgroup", .Form = F::QuotedBlank, .Value = &E::SendGroup, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 1},
        {.Key = "sendidmsg", .Form = F::QuotedBlank, .Value = &E::SendIdMsg, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 4},
        {.Key = "sendusermsg", .Form = F::QuotedBlank, .Value = &E::SendUserMsg, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 6},
        {.Key = "sendipmsg", .Form = F::QuotedBlank, .Value = &E::SendIpMsg, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 5},
        {.Key = "sendgroupmsg", .Form = F::QuotedBlank, .Value = &E::SendGroupMsg, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 7},
        {.Key = "enumaddrgroup", .Form = F::QuotedBlank, .Value = &E::EnumAddrGroup, .Written = Expr,
         .TextDefault = EmptyExpression, .SearchOrder = 8},
        {.Key = "enumaddrvar", .Form = F::QuotedBlank, .Value = &E::EnumAddrVar, .Written = Var, .SearchOrder = 9},
        {.Key = "enumgroupvar", .Form = F::QuotedBlank, .Value = &E::EnumGroupVar, .Written = Var, .SearchOrder = 10},
    };
    // The array is static, so the returned span stays valid after the call.
    return fields;
}

bool tPopUpElement::Edit(int X, int Y) {
    TPopupDlg dlg;
    return EditWith<TPopupDlg>(
        X, Y, dlg,
        [this](TPopupDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The notebook page has the same number as the action, so the dialog opens on the page
            // of the stored action.
            d.Notebook1PageIndex = Action;
            d.OnDiscCheckBox = StopOnDisconnect;
            d.SendIpEdit = SendIp;
            d.SendIpMsgEdit = SendIpMsg;
            d.SendUserEdit = SendUser;
            d.SendUserMsgEdit = SendUserMsg;
            d.SendGroupEdit = SendGroup;
            d.SendGroupMsgEdit = SendGroupMsg;
            d.SendIDEdit = SendId;
            d.SendIDMsgEdit = SendIdMsg;
            d.EnumAddrGroupEdit = EnumAddrGroup;
            d.EnumAddrVarEdit = EnumAddrVar;
            d.EnumGroupVarEdit = EnumGroupVar;
        },
        [this](const TPopupDlg& d) {
            // The name is the only text cut to a length here; the others are taken over as typed.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            Action = d.AktionComboBox;
            StopOnDisconnect = d.OnDiscCheckBox;
            SendIpMsg = d.SendIpMsgEdit;
            SendUserMsg = d.SendUserMsgEdit;
            SendGroupMsg = d.SendGroupMsgEdit;
            SendIdMsg = d.SendIDMsgEdit;
            SendIp = d.SendIpEdit;
            SendGroup = d.SendGroupEdit;
            SendUser = d.SendUserEdit;
            SendId = d.SendIDEdit;
            EnumAddrGroup = d.EnumAddrGroupEdit;
            EnumAddrVar = d.EnumAddrVarEdit;
            EnumGroupVar = d.EnumGroupVarEdit;
            // No input is refused: the callback reports success whatever the dialog holds.
            return true;
        });
}

}  // namespace tavrix::designer
