/*
 * Builds the pop-up and ACD dialogs on the shared action dialog and moves their values between the
 * widgets and the data structs of the same names. For pop-ups one number ties the parts together:
 * the position of an action in the constructor's list is also the page given to AddEdit, the
 * action given to ForAction and the value kept in AktionComboBox. load and store walk the same
 * table of edit and member pairs, so both cover the same text fields, while MoreChecks judges the
 * widgets directly. The ACD dialog has a single action, no page fields and no checks of its own.
 */
#include "PopupDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace tavrix::designer::dialogs {

// ---- Pop-up ----------------------------------------------------------------------------------

TPopupDlg::TPopupDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("Popup-Funktion"), kHelpId, TextListPath("popup.txt"), 104,
                 {QStringLiteral("Nachricht an Popup-Addresse(n) schicken"),
                  QStringLiteral("Nachricht an Popup-Benutzer schicken"),
                  QStringLiteral("Nachricht an Popup-Gruppe(n) schicken"),
                  QStringLiteral("Nachricht an Popup-ID(s) schicken"),
                  QStringLiteral("Angemeldete Popup-Clients auslesen"),
                  QStringLiteral("Verfügbare Popup-Gruppen auslesen")},
                 {QStringLiteral("Popup Addr senden"), QStringLiteral("Popup Benutzer senden"),
                  QStringLiteral("Popup-Gruppe senden"), QStringLiteral("Popup-ID senden"),
                  QStringLiteral("Popup auslesen"), QStringLiteral("Gruppen auslesen")},
                 true) {
    // The four send pages share this label, just as their message fields share one error message
    // in MoreChecks.
    const QString message = QStringLiteral("Nachricht (variabel)");
    SendIpEdit = AddEdit(0, "SendIpEdit", QStringLiteral("Empfänger-IP-Addresse(n) (variabel)"));
    SendIpMsgEdit = AddEdit(0, "SendIpMsgEdit", message);
    SendUserEdit = AddEdit(1, "SendUserEdit", QStringLiteral("Empfänger-Benutzer (variabel)"));
    SendUserMsgEdit = AddEdit(1, "SendUserMsgEdit", message);
    SendGroupEdit = AddEdit(2, "SendGroupEdit", QStringLiteral("Empfänger-Gruppen-Kennung (variabel)"));
    SendGroupMsgEdit = AddEdit(2, "SendGroupMsgEdit", message);
    SendIDEdit = AddEdit(3, "SendIDEdit", QStringLiteral("Empfänger-ID(s) (variabel)"));
    SendIDMsgEdit = AddEdit(3, "SendIDMsgEdit", message);
    EnumAddrGroupEdit = AddEdit(4, "EnumAddrGroupEdit", QStringLiteral("Gruppen-Kennung (variabel)"));
    EnumAddrVarEdit = AddEdit(4, "EnumAddrVarEdit", QStringLiteral("Popup-Client-Variable"));
    EnumGroupVarEdit = AddEdit(5, "EnumGroupVarEdit", QStringLiteral("Gruppen-Variable"));
    resize(460, 340);
}

// Pairs each page edit with the struct member that holds its text. A new edit must be entered
// here, or its text is neither loaded nor stored. The order is free, because each pair carries its
// own target.
std::vector<std::pair<QLineEdit*, std::string designer::TPopupDlg::*>> TPopupDlg::Fields() const {
    using D = designer::TPopupDlg;
    return {{SendIpEdit, &D::SendIpEdit},           {SendIpMsgEdit, &D::SendIpMsgEdit},
            {SendUserEdit, &D::SendUserEdit},       {SendUserMsgEdit, &D::SendUserMsgEdit},
            {SendGroupEdit, &D::SendGroupEdit},     {SendGroupMsgEdit, &D::SendGroupMsgEdit},
            {SendIDEdit, &D::SendIDEdit},           {SendIDMsgEdit, &D::SendIDMsgEdit},
            {EnumAddrGroupEdit, &D::EnumAddrGroupEdit}, {EnumAddrVarEdit, &D::EnumAddrVarEdit},
            {EnumGroupVarEdit, &D::EnumGroupVarEdit}};
}

void TPopupDlg::load(const designer::TPopupDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
}

void TPopupDlg::store(designer::TPopupDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // The combo box index and the page index are written from one Action() call, so the stored
    // pair agrees; load reads back only AktionComboBox.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
}

void TPopupDlg::MoreChecks(tValidation& v) const {
    // Only the chosen action's page counts; the others may hold anything.
    auto either = [this](const QLineEdit* e, int message, int action) {
        // The arguments are message first, then action: either(SendGroupEdit, 3, 2) reports
        // message 3 and applies to action 2, sending to groups.
        return Rule(TextOf(e), IsStrExprOrListVar, message, ForAction(action));
    };
    // Message 1 stands for the message text on all four send pages, so the numbers do not follow
    // the fields one to one. The two list actions are stricter about their targets: they need a
    // list variable to receive the result, where a send field also takes a string expression.
    Run(v,
        {either(SendIpEdit, 0, 0), either(SendIpMsgEdit, 1, 0), either(SendUserEdit, 2, 1),
         either(SendUserMsgEdit, 1, 1), either(SendGroupEdit, 3, 2), either(SendGroupMsgEdit, 1, 2),
         either(SendIDEdit, 4, 3), either(SendIDMsgEdit, 1, 3),
         Rule(TextOf(EnumAddrGroupEdit), IsStrExpression, 5, ForAction(4)),
         Rule(TextOf(EnumAddrVarEdit), IsListVar, 6, ForAction(4)),
         Rule(TextOf(EnumGroupVarEdit), IsListVar, 7, ForAction(5))},
        tCheckForm::AllFields);
}

// ---- ACD -------------------------------------------------------------------------------------

TACDDlg::TACDDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("ACD-Funktion"), kHelpId, {}, 105, {QStringLiteral("Keine Funktion")},
                 {QStringLiteral("1")}, true) {
    resize(360, 260);
}

void TACDDlg::load(const designer::TACDDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
}

void TACDDlg::store(designer::TACDDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // A negative index, as when no action is selected, becomes 0, the only action this dialog has.
    d.AktionComboBox = d.Notebook1PageIndex = Action() < 0 ? 0 : Action();
}

}  // namespace tavrix::designer::dialogs
