/*
 * Builds the dialogs for SMTP and POP3 actions. Both follow one pattern: the constructor places
 * widgets on the page whose number is that of the action, load fills them from a data object,
 * store writes them back, and MoreChecks lists what must hold for the entries. A private table of
 * edit and member pairs serves load and store alike. SMTP also ties its user and password fields
 * to the authentication box, whereas POP3 makes several checks depend on the chosen action.
 * Logging off needs no fields, so page 1 stays empty in both.
 */
#include "MailDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QLineEdit>

#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

namespace {
const QString kMailFilesFilter = QStringLiteral("Alle Dateien|*");
}  // namespace

// ---- SMTP ------------------------------------------------------------------------------------

TSMTPDlg::TSMTPDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("SMTP"), kHelpId, TextListPath("smtp.txt"), 63,
                 {QStringLiteral("An SMTP-Server anmelden"), QStringLiteral("Von SMTP-Server abmelden"),
                  QStringLiteral("Email über SMTP versenden")},
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, true) {
    const QString timeout = QStringLiteral("Timeout (variabel)");
    mailserveredit = AddEdit(0, "mailserveredit", QStringLiteral("Mail-Server (variabel)"));
    portnredit = AddEdit(0, "portnredit", QStringLiteral("Port-Nummer (variabel)"));
    AuthCheck = AddCheck(0, "AuthCheck", QStringLiteral("Authentisierung beim Server erforderlich"));
    usernameedit = AddEdit(0, "usernameedit", QStringLiteral("Benutzer (variabel)"));
    passwordedit = AddPasswordEdit(0, "passwordedit", QStringLiteral("Passwort (variabel)"), "passwordLabel");
    // AddPasswordEdit returns the edit, so the label is fetched by the object name given in the
    // line above; the two must agree. AuthCheckClick tolerates a missing label.
    passwordLabel = findChild<tClickLabel*>(QStringLiteral("passwordLabel"));
    timeoutedit = AddEdit(0, "timeoutedit", timeout);
    recvedit = AddEdit(2, "recvedit", QStringLiteral("Empfänger (variabel)"));
    ccrecvedit = AddEdit(2, "ccrecvedit", QStringLiteral("CC: Empfänger (variabel)"));
    bccrecvedit = AddEdit(2, "bccrecvedit", QStringLiteral("BCC: Empfänger (variabel)"));
    textedit = AddFileEdit(2, "textedit", QStringLiteral("Datei für Text (variabel)"), "textButton",
                           gui::ChooserKind::OpenFile, kMailFilesFilter);
    subjectedit = AddEdit(2, "subjectedit", QStringLiteral("Betreff (variabel)"));
    attachedit = AddFileEdit(2, "attachedit", QStringLiteral("Datei(en) für Anhang (variabel)"), "attachButton",
                             gui::ChooserKind::OpenFile, kMailFilesFilter);
    prioedit = AddEdit(2, "prioedit", QStringLiteral("Priorität (-2 bis +2, variabel)"));
    ownaddressedit = AddEdit(2, "ownaddressedit", QStringLiteral("Eigene Email-Adresse (variabel)"));
    sendtimeoutEdit = AddEdit(2, "sendtimeoutEdit", timeout);
    // clicked reports the user's clicks but not setChecked, which is why load calls the slot
    // itself.
    connect(AuthCheck, &QCheckBox::clicked, this, &TSMTPDlg::AuthCheckClick);
    resize(500, 460);
}

// Greys out user and password with their labels while no authentication is wanted. The texts stay
// in the fields and are still stored, so ticking the box again brings them back.
void TSMTPDlg::AuthCheckClick() {
    const bool on = AuthCheck->isChecked();
    // The casts give the list one element type. labelForField and findChild can yield null, hence
    // the test before use.
    for (QWidget* w : {static_cast<QWidget*>(usernameedit), static_cast<QWidget*>(passwordedit),
                       PageForm(0)->labelForField(usernameedit), static_cast<QWidget*>(passwordLabel)})
        if (w) w->setEnabled(on);
}

// Joins each line edit to the data member of the same name; D is the data class, which shares its
// name with this dialog. A new edit has to be entered here, or its text is dropped at load and
// store without any message.
std::vector<std::pair<QLineEdit*, std::string designer::TSMTPDlg::*>> TSMTPDlg::Fields() const {
    using D = designer::TSMTPDlg;
    return {{mailserveredit, &D::mailserveredit}, {portnredit, &D::portnredit},     {usernameedit, &D::usernameedit},
            {passwordedit, &D::passwordedit},     {ownaddressedit, &D::ownaddressedit}, {timeoutedit, &D::timeoutedit},
            {sendtimeoutEdit, &D::sendtimeoutEdit}, {recvedit, &D::recvedit},       {ccrecvedit, &D::ccrecvedit},
            {bccrecvedit, &D::bccrecvedit},       {textedit, &D::textedit},         {subjectedit, &D::subjectedit},
            {attachedit, &D::attachedit},         {prioedit, &D::prioedit}};
}

void TSMTPDlg::load(const designer::TSMTPDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    // Selects the action and with it the page; the saved page index is not read, since store
    // writes the same number to both.
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    SetPasswordChar(passwordedit, d.passwordeditPasswordChar);
    AuthCheck->setChecked(d.AuthCheck);
    // Brings the fields in line with the box. The constructor leaves them enabled, so without this
    // call a record without authentication would open with user and password editable.
    AuthCheckClick();
}

void TSMTPDlg::store(designer::TSMTPDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    // Saves whether the password is masked, so a mask switched by the label survives until the
    // next load.
    d.passwordeditPasswordChar = PasswordChar(passwordedit);
    d.AuthCheck = AuthCheck->isChecked();
    // A copy of the box's state for the data object. load does not read it back but works the
    // state out again from AuthCheck.
    d.AuthEditsEnabled = d.AuthCheck;
}

// Most fields are plain string or integer expressions. The attachment may also be a list variable,
// so one field can name several files, and the priority is held to the range of ranges::MailPrio.
// The last argument makes Run treat the list as AllFields, while the POP3 dialog passes
// FirstFailure.
void TSMTPDlg::MoreChecks(tValidation& v) const {
    // Every field is checked whatever the action, disabled ones too.
    Run(v,
        {StrExpr(mailserveredit, 0), IntExpr(portnredit, 1), StrExpr(usernameedit, 2), StrExpr(passwordedit, 3),
         StrExpr(ownaddressedit, 4), IntExpr(timeoutedit, 5), IntExpr(sendtimeoutEdit, 6), StrExpr(recvedit, 7),
         StrExpr(ccrecvedit, 8), StrExpr(bccrecvedit, 9), StrExpr(textedit, 10), StrExpr(subjectedit, 11),
         Rule(TextOf(attachedit), IsStrExprOrListVar, 12), IntExprIn(prioedit, ranges::MailPrio, 13, 2)},
        tCheckForm::AllFields);
}

// ---- POP3 ------------------------------------------------------------------------------------

TPOP3Dlg::TPOP3Dlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("POP3"), kHelpId, TextListPath("pop3.txt"), 64,
                 {QStringLiteral("An POP3-Server anmelden"), QStringLiteral("Von POP3-Server abmelden"),
                  QStringLiteral("Anzahl vorhandener Emails auslesen"), QStringLiteral("Email-Infos auslesen"),
                  QStringLiteral("Email abholen"), QStringLiteral("Email löschen")},
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                  QStringLiteral("5"), QStringLiteral("6")},
                 true) {
    const QString timeout = QStringLiteral("Timeout (variabel)");
    // Pages 3, 4 and 5 each ask for a message number in an edit of their own, so the index for
    // reading infos, fetching and deleting is stored separately.
    const QString number = QStringLiteral("Nachrichten-Nummer (variabel)");
    connectserveredit = AddEdit(0, "connectserveredit", QStringLiteral("Mail-Server (variabel)"));
    connectportedit = AddEdit(0, "connectportedit", QStringLiteral("Port-Nummer (variabel)"));
    connectuseredit = AddEdit(0, "connectuseredit", QStringLiteral("Benutzer (variabel)"));
    connectpassedit = AddPasswordEdit(0, "connectpassedit", QStringLiteral("Passwort (variabel)"), "Label18");
    // Found by the name passed to AddPasswordEdit just above, so a renamed label must be changed
    // in both lines.
    Label18 = findChild<tClickLabel*>(QStringLiteral("Label18"));
    connecttimeoutEdit = AddEdit(0, "connecttimeoutEdit", timeout);
    msgnumvaredit = AddEdit(2, "msgnumvaredit", QStringLiteral("Variable für Anzahl der Nachrichten"));
    msgnumtimeoutEdit = AddEdit(2, "msgnumtimeoutEdit", timeout);
    headindexEdit = AddEdit(3, "headindexEdit", number);
    headtxEdit = AddEdit(3, "headtxEdit", QStringLiteral("Variable für Absender-Adresse"));
    headsendervarEdit = AddEdit(3, "headsendervarEdit", QStringLiteral("Variable für Absender"));
    headsubjectvarEdit = AddEdit(3, "headsubjectvarEdit", QStringLiteral("Variable für Betreff"));
    headtimevarEdit = AddEdit(3, "headtimevarEdit", QStringLiteral("Variable für Zeitpunkt"));
    headpriovarEdit = AddEdit(3, "headpriovarEdit", QStringLiteral("Variable für Priorität"));
    headrecvvarEdit = AddEdit(3, "headrecvvarEdit", QStringLiteral("Variable für Empfänger"));
    headccrecvvarEdit = AddEdit(3, "headccrecvvarEdit", QStringLiteral("Variable für CC:-Empfänger"));
    headrxEdit = AddEdit(3, "headrxEdit", QStringLiteral("Variable für Empfänger-Adresse"));
    headccEdit = AddEdit(3, "headccEdit", QStringLiteral("Variable für CC:-Empfänger-Adresse"));
    headtimeoutEdit = AddEdit(3, "headtimeoutEdit", timeout);
    bodyindexEdit = AddEdit(4, "bodyindexEdit", number);
    bodyfileEdit = AddFileEdit(4, "bodyfileEdit", QStringLiteral("Datei für Email-Inhalt (variabel)"), "SpeedButton6",
                               gui::ChooserKind::SaveFile, kMailFilesFilter);
    bodyattachvarEdit = AddEdit(4, "bodyattachvarEdit", QStringLiteral("Variable für Dateinamen der Anhänge"));
    attachpathEdit = AddFileEdit(4, "attachpathEdit", QStringLiteral("Ziel-Pfad für Anhänge (variabel)"),
                                 "SpeedButton2", gui::ChooserKind::Folder, {});
    bodytypevarEdit = AddEdit(4, "bodytypevarEdit", QStringLiteral("Variable für Inhalts-Typ"));
    bodytimeoutEdit = AddEdit(4, "bodytimeoutEdit", timeout);
    bodyallowhtmlCheckBox = AddCheck(4, "bodyallowhtmlCheckBox", QStringLiteral("Auch HTML-Inhalte erlauben"));
    deleteindexEdit = AddEdit(5, "deleteindexEdit", number);
    deletetimeoutEdit = AddEdit(5, "deletetimeoutEdit", timeout);
    resize(500, 560);
}

// The table behind load and store. Its order does not matter, because each widget carries its own
// member pointer, but a pair with the wrong member would compile and mix up two texts, since all
// members are strings.
std::vector<std::pair<QLineEdit*, std::string designer::TPOP3Dlg::*>> TPOP3Dlg::Fields() const {
    using D = designer::TPOP3Dlg;
    return {{connectserveredit, &D::connectserveredit}, {connectportedit, &D::connectportedit},
            {connectuseredit, &D::connectuseredit},     {connectpassedit, &D::connectpassedit},
            {connecttimeoutEdit, &D::connecttimeoutEdit}, {msgnumvaredit, &D::msgnumvaredit},
            {msgnumtimeoutEdit, &D::msgnumtimeoutEdit}, {headindexEdit, &D::headindexEdit},
            {headsendervarEdit, &D::headsendervarEdit}, {headsubjectvarEdit, &D::headsubjectvarEdit},
            {headtimevarEdit, &D::headtimevarEdit},     {headpriovarEdit, &D::headpriovarEdit},
            {headtimeoutEdit, &D::headtimeoutEdit},     {headrecvvarEdit, &D::headrecvvarEdit},
            {headccrecvvarEdit, &D::headccrecvvarEdit}, {headrxEdit, &D::headrxEdit},
            {headtxEdit, &D::headtxEdit},               {headccEdit, &D::headccEdit},
            {bodyindexEdit, &D::bodyindexEdit},         {bodyattachvarEdit, &D::bodyattachvarEdit},
            {bodyfileEdit, &D::bodyfileEdit},           {bodytypevarEdit, &D::bodytypevarEdit},
            {bodytimeoutEdit, &D::bodytimeoutEdit},     {attachpathEdit, &D::attachpathEdit},
            {deleteindexEdit, &D::deleteindexEdit},     {deletetimeoutEdit, &D::deletetimeoutEdit}};
}

// Edits of all pages are filled, not just those of the saved action, so switching the action later
// shows the values entered there before.
void TPOP3Dlg::load(const designer::TPOP3Dlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    // The mask is set separately because the field table carries nothing but text.
    SetPasswordChar(connectpassedit, d.connectpasseditPasswordChar);
    bodyallowhtmlCheckBox->setChecked(d.bodyallowhtmlCheckBox);
}

void TPOP3Dlg::store(designer::TPOP3Dlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // One assignment keeps action and page index equal, which holds because pages are numbered
    // like actions.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    d.connectpasseditPasswordChar = PasswordChar(connectpassedit);
    d.bodyallowhtmlCheckBox = bodyallowhtmlCheckBox->isChecked();
}

// Unlike the SMTP checks, many of these apply to one action alone. Action 2 needs an integer
// variable for the count, action 3 a message number, action 4 a message number and perhaps a list,
// action 5 the number to delete. Server, user and timeout expressions carry no such condition
// here.
void TPOP3Dlg::MoreChecks(tValidation& v) const {
    // Recipients can go into one string variable or into a list, so the four recipient fields
    // share this test, while sender, subject and time accept a string variable alone.
    const auto strOrList = IsStrOrListVar;
    // For the result variables of action 3, which are all optional: an empty field means the value
    // is not wanted and is skipped. A filled one must name a variable of the right type, so a
    // string variable for the priority fails with message 11.
    const auto nonEmpty = [this](const QLineEdit* e, std::function<bool(const std::string&)> pred, int message) {
        return Rule(TextOf(e), std::move(pred), message, ForAction(3), kOnlyWhenNotEmpty);
    };
    // Saving attachments needs the list that receives their names.
    const auto attachmentsNamed = [this](const std::string& variable) {
        // Passes when a variable is given or when the path is exactly the two quote characters,
        // the expression for an empty string. With "c:\mail" as path and no variable it fails with
        // message 23. It reads the path edit itself, because a rule passes its test the text of
        // one field.
        return !variable.empty() || Bytes(attachpathEdit->text()) == "\"\"";
    };
    // The attachment variable has two rules on purpose. The first runs on an empty field too and
    // demands a name where a path is set; the second skips an empty field and demands a list
    // variable. In one rule, skipping the empty text would also skip the demand for a name.
    Run(v,
        {StrExpr(connectserveredit, 0), IntExpr(connectportedit, 1), StrExpr(connectuseredit, 2),
         StrExpr(connectpassedit, 3), IntExpr(connecttimeoutEdit, 4),
         Rule(TextOf(msgnumvaredit), IsIntVar, 5, ForAction(2)), IntExpr(msgnumtimeoutEdit, 6),
         Rule(TextOf(headindexEdit), IsIntExpression, 7, ForAction(3)), nonEmpty(headtxEdit, IsStrVar, 25),
         nonEmpty(headsendervarEdit, IsStrVar, 8), nonEmpty(headsubjectvarEdit, IsStrVar, 9),
         nonEmpty(headtimevarEdit, IsStrVar, 10), nonEmpty(headpriovarEdit, IsIntVar, 11),
         nonEmpty(headrecvvarEdit, strOrList, 12), nonEmpty(headccrecvvarEdit, strOrList, 13),
         nonEmpty(headrxEdit, strOrList, 26), nonEmpty(headccEdit, strOrList, 27), IntExpr(headtimeoutEdit, 14),
         Rule(TextOf(bodyindexEdit), IsIntExpression, 15, ForAction(4)),
         Rule(TextOf(bodyattachvarEdit), attachmentsNamed, 23, ForAction(4)),
         Rule(TextOf(bodyattachvarEdit), IsListVar, 16, ForAction(4), kOnlyWhenNotEmpty),
         Rule(TextOf(bodytypevarEdit), IsStrVar, 17, ForAction(4), kOnlyWhenNotEmpty), StrExpr(bodyfileEdit, 18),
         StrExpr(attachpathEdit, 19), IntExpr(bodytimeoutEdit, 20),
         Rule(TextOf(deleteindexEdit), IsIntExpression, 21, ForAction(5)), IntExpr(deletetimeoutEdit, 22)},
        tCheckForm::FirstFailure);
}

}  // namespace tavrix::designer::dialogs
