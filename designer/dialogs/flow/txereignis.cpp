/*
 * Builds and runs a dialog that offers ten actions, each with its own page of parameters. The
 * constructor creates the inputs page by page, and Fields pairs every page's text inputs with
 * members of the data record, so load and store walk one table in opposite directions. MoreChecks
 * validates the inputs in page order and leaves the two actions that copy variables to GetVarCheck
 * and SetVarCheck, because there one field's kind decides what the other may hold. Action and page
 * numbers are the same and start at 0, so reading a variable is 3 and setting one is 4.
 */
#include "txereignis.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QRadioButton>

#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

// The position of a caption in the first list is its action number, and the second list names the
// pages in the same order. Moving a caption therefore means moving the page numbers below and the
// action numbers in the checks as well.
TEreignisDlg::TEreignisDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("Ereignis auslösen"), kHelpId, TextListPath("ereignis.txt"), 61,
                 {QStringLiteral("Aktives Projekt starten"), QStringLiteral("Ereignis auslösen"),
                  QStringLiteral("Verbindung trennen"), QStringLiteral("Variable auslesen"),
                  QStringLiteral("Variable setzen"), QStringLiteral("Timer setzen"), QStringLiteral("Timer löschen"),
                  QStringLiteral("Alle Timer löschen"), QStringLiteral("Externe Ereignisse für eigene Leitung sperren"),
                  QStringLiteral("Externe Ereignisse für eigene Leitung freigeben")},
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                  QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                  QStringLiteral("9"), QStringLiteral("10")},
                 true, QStringLiteral("Aktion")) {
    // This dialog's name group is captioned without "Verhalten", though it holds the box.
    if (auto* group = qobject_cast<QGroupBox*>(BezeichnerEdit->parentWidget()))
        group->setTitle(QStringLiteral("Elementname"));
    const QString line = QStringLiteral("Leitungs-Nummer (variabel)");
    const QString str = QStringLiteral("String-Übergabe (variabel)");
    const QString num = QStringLiteral("Zahlen-Übergabe (variabel)");
    const QString eventId = QStringLiteral("Ereignis-ID-String (variabel)");
    const QString timer = QStringLiteral("Timer-Name (variabel)");
    // The first argument is the zero-based page, so page 0 belongs to the first caption, starting
    // the active project.
    aktproidedit = AddEdit(0, "aktproidedit", QStringLiteral("Projekt-ID-Nummer (variabel)"));
    aktprolinevaredit = AddEdit(0, "aktprolinevaredit", QStringLiteral("Leitungs-Handle-Variable"));
    aktprostredit = AddEdit(0, "aktprostredit", str);
    aktprointedit = AddEdit(0, "aktprointedit", num);
    evtlineedit = AddEdit(1, "evtlineedit", line);
    evtidedit = AddEdit(1, "evtidedit", eventId);
    evtstredit = AddEdit(1, "evtstredit", str);
    evtintedit = AddEdit(1, "evtintedit", num);
    ImmediateCheckBox = AddCheck(1, "ImmediateCheckBox", QStringLiteral("Ereignis auf Zielleitung sofort verarbeiten"));
    disclineedit = AddEdit(2, "disclineedit", line);
    getvarlineedit = AddEdit(3, "getvarlineedit", line);
    getvarevaredit = AddEdit(3, "getvarevaredit", QStringLiteral("externer Variablen-Name"));
    getvarlvaredit = AddEdit(3, "getvarlvaredit", QStringLiteral("lokaler Variablen-Name"));
    setvarlineedit = AddEdit(4, "setvarlineedit", line);
    setvarevaredit = AddEdit(4, "setvarevaredit", QStringLiteral("externer Variablen-Name"));
    setvarlexpredit = AddEdit(4, "setvarlexpredit", QStringLiteral("lokaler Ausdruck/Variable"));
    settimerlineedit = AddEdit(5, "settimerlineedit", line);
    settimertimeedit = AddEdit(5, "settimertimeedit", QStringLiteral("Zeit in Sekunden (variabel)"));
    settimernameedit = AddEdit(5, "settimernameedit", timer);
    // The two timer buttons are added by hand at this point to put them between the timer's name
    // and its event id, since addRow appends.
    SingleRadioButton = new QRadioButton(QStringLiteral("Einmal-Timer"));
    SingleRadioButton->setObjectName(QStringLiteral("SingleRadioButton"));
    CyclicRadioButton = new QRadioButton(QStringLiteral("zyklischer Timer"));
    CyclicRadioButton->setObjectName(QStringLiteral("CyclicRadioButton"));
    // Being in the same form gives both buttons the same parent, and Qt lets only one radio button
    // per parent be checked.
    PageForm(5)->addRow(SingleRadioButton);
    PageForm(5)->addRow(CyclicRadioButton);
    SingleRadioButton->setChecked(true);
    settimerevtedit = AddEdit(5, "settimerevtedit", eventId);
    settimerstringedit = AddEdit(5, "settimerstringedit", str);
    settimerintedit = AddEdit(5, "settimerintedit", num);
    resettimerlineedit = AddEdit(6, "resettimerlineedit", line);
    resettimernameedit = AddEdit(6, "resettimernameedit", timer);
    killalltimerslineedit = AddEdit(7, "killalltimerslineedit", line);
    // Page 8, locking external events, gets no inputs at all; its action needs no parameters.
    EventExecuteCheckBox = AddCheck(9, "EventExecuteCheckBox",
                                    QStringLiteral("das erste der inzwischen eingetroffenen Events abarbeiten"));
    resize(500, 480);
}

// The single list of text inputs that load and store share. A new input has to be entered here, or
// its text is neither shown nor kept. The order has no effect, because each pair is handled by
// itself.
std::vector<std::pair<QLineEdit*, std::string designer::TEreignisDlg::*>> TEreignisDlg::Fields() const {
    using D = designer::TEreignisDlg;
    return {{aktproidedit, &D::aktproidedit},       {aktprolinevaredit, &D::aktprolinevaredit},
            {aktprostredit, &D::aktprostredit},     {aktprointedit, &D::aktprointedit},
            {evtlineedit, &D::evtlineedit},         {evtidedit, &D::evtidedit},
            {evtstredit, &D::evtstredit},           {evtintedit, &D::evtintedit},
            {disclineedit, &D::disclineedit},       {getvarlineedit, &D::getvarlineedit},
            {getvarevaredit, &D::getvarevaredit},   {getvarlvaredit, &D::getvarlvaredit},
            {setvarlineedit, &D::setvarlineedit},   {setvarevaredit, &D::setvarevaredit},
            {setvarlexpredit, &D::setvarlexpredit}, {settimerlineedit, &D::settimerlineedit},
            {settimerevtedit, &D::settimerevtedit}, {settimertimeedit, &D::settimertimeedit},
            {settimernameedit, &D::settimernameedit}, {settimerstringedit, &D::settimerstringedit},
            {settimerintedit, &D::settimerintedit}, {resettimerlineedit, &D::resettimerlineedit},
            {resettimernameedit, &D::resettimernameedit}, {killalltimerslineedit, &D::killalltimerslineedit}};
}

void TEreignisDlg::load(const designer::TEreignisDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    // Selects the action, but the loop below fills the inputs of all pages, not just those of this
    // action.
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    SingleRadioButton->setChecked(d.SingleRadioButton);
    // Derived from the other flag instead of being read from its own member, so a record in which
    // both flags are false still comes up with one button checked, the cyclic one.
    CyclicRadioButton->setChecked(!d.SingleRadioButton);
    ImmediateCheckBox->setChecked(d.ImmediateCheckBox);
    EventExecuteCheckBox->setChecked(d.EventExecuteCheckBox);
}

void TEreignisDlg::store(designer::TEreignisDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // Two members take the same number because every action has the page with its own index.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    // Inputs of the actions not chosen are stored too, so their texts are still there when the
    // user switches back later.
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    // One timer kind, kept as two complementary flags.
    d.SingleRadioButton = SingleRadioButton->isChecked();
    d.CyclicRadioButton = !d.SingleRadioButton;
    d.ImmediateCheckBox = ImmediateCheckBox->isChecked();
    d.EventExecuteCheckBox = EventExecuteCheckBox->isChecked();
}

// Reading another line's variable: the local variable must take what the external one holds.
void TEreignisDlg::GetVarCheck(tValidation& v) const {
    // The rule applies only while this action is chosen; leftovers on the page must not block
    // another action.
    if (Action() != 3) return;
    const std::string external = Bytes(getvarevaredit->text());
    const std::string local = Bytes(getvarlvaredit->text());
    // Stays 10 if the external name is no variable of the three kinds. -1 stands for a pass,
    // because 0 is a real message number.
    int message = 10;
    // For example, an external n with a local s$ gives 13, since a number cannot go into a string
    // variable. A string may also go into a list variable, but a list needs a list variable.
    if (IsIntVar(external)) message = IsIntVar(local) ? -1 : 13;
    else if (IsStrVar(external)) message = IsStrOrListVar(local) ? -1 : 12;
    else if (IsListVar(external)) message = IsListVar(local) ? -1 : 11;
    if (message >= 0) v.Messages.push_back({message, Text(message)});
}

// Setting another line's variable: the value must suit the external variable's kind.
void TEreignisDlg::SetVarCheck(tValidation& v) const {
    // As in GetVarCheck, other actions skip this rule.
    if (Action() != 4) return;
    const std::string external = Bytes(setvarevaredit->text());
    const std::string value = Bytes(setvarlexpredit->text());
    // Here 15 is the answer for an external name of no known kind.
    int message = 15;
    // The value may be an expression, not just a variable, because it is only read. For an
    // external n, anything but an integer expression gives 18; an external list accepts a string
    // expression or a list variable.
    if (IsIntVar(external)) message = IsIntExpression(value) ? -1 : 18;
    else if (IsStrVar(external)) message = IsStrExpression(value) ? -1 : 17;
    else if (IsListVar(external)) message = IsStrExprOrListVar(value) ? -1 : 16;
    if (message >= 0) v.Messages.push_back({message, Text(message)});
}

void TEreignisDlg::MoreChecks(tValidation& v) const {
    const auto all = tCheckForm::AllFields;
    // The checks are split into several runs so that the two special checks add their messages to
    // v at their place in the page order. Only the rule for aktprolinevaredit names its action
    // here, since Rule is not tied to a page by itself.
    Run(v,
        {IntExpr(aktproidedit, 0), Rule(TextOf(aktprolinevaredit), IsIntVar, 1, ForAction(0)),
         StrExpr(aktprostredit, 2), IntExpr(aktprointedit, 3), IntExpr(evtlineedit, 4), StrExpr(evtidedit, 5),
         StrExpr(evtstredit, 6), IntExpr(evtintedit, 7), IntExpr(disclineedit, 8), IntExpr(getvarlineedit, 9)},
        all);
    GetVarCheck(v);
    // The line number of the set action stands before SetVarCheck, so message 14 comes ahead of 15
    // to 18.
    Run(v, {IntExpr(setvarlineedit, 14)}, all);
    SetVarCheck(v);
    // Follows the pages, not the numbers: 25 and 26 belong to the timer page and so come before 23
    // and 24. The time is also held to a range, and its rule is bound to action 5.
    Run(v,
        {IntExpr(settimerlineedit, 19), StrExpr(settimerevtedit, 20), IntExprIn(settimertimeedit, ranges::EventTimerSeconds, 21, 5),
         StrExpr(settimernameedit, 22), StrExpr(settimerstringedit, 25), IntExpr(settimerintedit, 26),
         IntExpr(resettimerlineedit, 23), StrExpr(resettimernameedit, 24), IntExpr(killalltimerslineedit, 27)},
        all);
}

}  // namespace tavrix::designer::dialogs
