/*
 * Builds the FTP dialog with one page per command and carries its settings between the widgets and
 * the data struct. Two tables drive the work: Fields pairs each edit with its struct member for
 * load and store, and Checked gives each edit its kind and, through its position, its error
 * message. Both must list an edit if it is to be kept as well as checked. The password edit has a
 * display state besides its text, and the two check boxes are not text, so load and store handle
 * these outside the table.
 */
#include "txftp.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>

namespace tavrix::designer::dialogs {

namespace {
// The part before the bar is the text shown to the user and the part after it the pattern; all
// three file edits below use it.
const QString kFtpFilesFilter = QStringLiteral("Alle Dateien|*");
}  // namespace

// The position in the first list is the page number used by the AddEdit calls below, so inserting
// a command in the middle shifts the pages of all later ones. Page 1, logging off, gets no fields.
TFTPDlg::TFTPDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("FTP"), kHelpId, TextListPath("ftp.txt"), 65,
                 {QStringLiteral("An FTP-Server anmelden"), QStringLiteral("Von FTP-Server abmelden"),
                  QStringLiteral("Datei zum FTP-Server senden"), QStringLiteral("Datei vom FTP-Server holen"),
                  QStringLiteral("Datei auf FTP-Server löschen"), QStringLiteral("Datei/Verzeichnis umbenennen"),
                  QStringLiteral("Verzeichnis von FTP-Server holen"),
                  QStringLiteral("Verzeichnis auf FTP-Server wechseln"),
                  QStringLiteral("Verzeichnis auf FTP-Server erzeugen"),
                  QStringLiteral("Verzeichnis auf FTP-Server löschen")},
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                  QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("Verzeichnis wechseln"),
                  QStringLiteral("Verzeichnis anlegen"), QStringLiteral("Verzeichnis löschen")},
                 true) {
    // Label shared by the nine pages that have a timeout, that is all but page 1.
    const QString timeout = QStringLiteral("Timeout (variabel)");
    const QString folder = QStringLiteral("Zielverzeichnisname (variabel)");
    using K = gui::ChooserKind;
    hostnameedit = AddEdit(0, "hostnameedit", QStringLiteral("FTP-Server (variabel)"));
    portnumedit = AddEdit(0, "portnumedit", QStringLiteral("Port-Nummer (variabel)"));
    usernameedit = AddEdit(0, "usernameedit", QStringLiteral("Benutzer (variabel)"));
    passwordedit = AddPasswordEdit(0, "passwordedit", QStringLiteral("Passwort (variabel)"), "Label18");
    // The label is fetched by the object name passed to AddPasswordEdit one line above. The two
    // names must match and this line must come second, since findChild returns null when no child
    // has that name.
    Label18 = findChild<tClickLabel*>(QStringLiteral("Label18"));
    connecttimeoutEdit = AddEdit(0, "connecttimeoutEdit", timeout);
    PassiveCheckBox = AddCheck(0, "PassiveCheckBox", QStringLiteral("passiver Verbindungsaufbau"));
    // The target is added before the source here, while Checked lists the source first. The
    // message numbers follow Checked, so moving edits on the page leaves them alone.
    putdestEdit = AddEdit(2, "putdestEdit", QStringLiteral("Zieldateiname (variabel)"));
    // Files on this computer get a chooser: to open one when sending, to save one when fetching a
    // file or a folder listing. Names on the server are plain edits.
    putsourceEdit = AddFileEdit(2, "putsourceEdit", QStringLiteral("Quelldatei (variabel)"), "SpeedButton6",
                                K::OpenFile, kFtpFilesFilter);
    puttimeoutEdit = AddEdit(2, "puttimeoutEdit", timeout);
    getsourceEdit = AddEdit(3, "getsourceEdit", QStringLiteral("Quelldateiname (variabel)"));
    getdestEdit = AddFileEdit(3, "getdestEdit", QStringLiteral("Zieldatei (variabel)"), "SpeedButton1", K::SaveFile,
                              kFtpFilesFilter);
    gettimeoutEdit = AddEdit(3, "gettimeoutEdit", timeout);
    delnameEdit = AddEdit(4, "delnameEdit", QStringLiteral("Zieldateiname (variabel)"));
    deltimeoutEdit = AddEdit(4, "deltimeoutEdit", timeout);
    renamesourceEdit = AddEdit(5, "renamesourceEdit", QStringLiteral("Alter Datei/Verzeichnisname (var)"));
    renamedestEdit = AddEdit(5, "renamedestEdit", QStringLiteral("Neuer Datei/Verzeichnisname (var)"));
    renametimeoutEdit = AddEdit(5, "renametimeoutEdit", timeout);
    getdirmaskEdit = AddEdit(6, "getdirmaskEdit", QStringLiteral("Verzeichnismaske (variabel)"));
    getdirfileEdit = AddFileEdit(6, "getdirfileEdit", QStringLiteral("Zieldatei (variabel)"), "SpeedButton2",
                                 K::SaveFile, kFtpFilesFilter);
    getdirtimeoutEdit = AddEdit(6, "getdirtimeoutEdit", timeout);
    getdirdetailCheckBox = AddCheck(6, "getdirdetailCheckBox", QStringLiteral("Details holen"));
    // Pages 7, 8 and 9 share one folder label but have separate edits, so each command keeps its
    // own folder and timeout.
    changedirEdit = AddEdit(7, "changedirEdit", folder);
    ChangedirTimeoutEdit = AddEdit(7, "ChangedirTimeoutEdit", timeout);
    makedirEdit = AddEdit(8, "makedirEdit", folder);
    makedirtimeoutEdit = AddEdit(8, "makedirtimeoutEdit", timeout);
    removedirEdit = AddEdit(9, "removedirEdit", folder);
    removedirtimeoutEdit = AddEdit(9, "removedirtimeoutEdit", timeout);
    resize(500, 420);
}

// Position is meaning here: hostnameedit is 0, putsourceEdit 5, getdirmaskEdit 16 and
// removedirtimeoutEdit 24. Inserting or moving an entry renumbers the messages of those after it,
// so the message texts must move along. The port and the timeouts are marked true, the other
// entries false.
std::vector<std::pair<QLineEdit*, bool>> TFTPDlg::Checked() const {
    return {{hostnameedit, false},        {portnumedit, true},           {usernameedit, false},
            {passwordedit, false},        {connecttimeoutEdit, true},    {putsourceEdit, false},
            {putdestEdit, false},         {puttimeoutEdit, true},        {getsourceEdit, false},
            {getdestEdit, false},         {gettimeoutEdit, true},        {delnameEdit, false},
            {deltimeoutEdit, true},       {renamesourceEdit, false},     {renamedestEdit, false},
            {renametimeoutEdit, true},    {getdirmaskEdit, false},       {getdirfileEdit, false},
            {getdirtimeoutEdit, true},    {changedirEdit, false},        {ChangedirTimeoutEdit, true},
            {makedirEdit, false},         {makedirtimeoutEdit, true},    {removedirEdit, false},
            {removedirtimeoutEdit, true}};
}

// Order does not matter in this table, unlike in Checked. It holds the same 25 edits, and one left
// out would be checked but lost between store and load.
std::vector<std::pair<QLineEdit*, std::string designer::TFTPDlg::*>> TFTPDlg::Fields() const {
    using D = designer::TFTPDlg;
    return {{hostnameedit, &D::hostnameedit},         {portnumedit, &D::portnumedit},
            {usernameedit, &D::usernameedit},         {passwordedit, &D::passwordedit},
            {connecttimeoutEdit, &D::connecttimeoutEdit}, {putsourceEdit, &D::putsourceEdit},
            {putdestEdit, &D::putdestEdit},           {puttimeoutEdit, &D::puttimeoutEdit},
            {getsourceEdit, &D::getsourceEdit},       {getdestEdit, &D::getdestEdit},
            {gettimeoutEdit, &D::gettimeoutEdit},     {delnameEdit, &D::delnameEdit},
            {deltimeoutEdit, &D::deltimeoutEdit},     {renamesourceEdit, &D::renamesourceEdit},
            {renamedestEdit, &D::renamedestEdit},     {renametimeoutEdit, &D::renametimeoutEdit},
            {getdirmaskEdit, &D::getdirmaskEdit},     {getdirfileEdit, &D::getdirfileEdit},
            {getdirtimeoutEdit, &D::getdirtimeoutEdit}, {changedirEdit, &D::changedirEdit},
            {ChangedirTimeoutEdit, &D::ChangedirTimeoutEdit}, {makedirEdit, &D::makedirEdit},
            {makedirtimeoutEdit, &D::makedirtimeoutEdit}, {removedirEdit, &D::removedirEdit},
            {removedirtimeoutEdit, &D::removedirtimeoutEdit}};
}

void TFTPDlg::load(const designer::TFTPDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    // Whether the password is shown masked belongs to the element and is restored separately from
    // the text; store reads it back from the same edit.
    SetPasswordChar(passwordedit, d.passwordeditPasswordChar);
    PassiveCheckBox->setChecked(d.PassiveCheckBox);
    getdirdetailCheckBox->setChecked(d.getdirdetailCheckBox);
}

void TFTPDlg::store(designer::TFTPDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // One index serves as both command and page, so the two stored values cannot differ.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    d.passwordeditPasswordChar = PasswordChar(passwordedit);
    d.PassiveCheckBox = PassiveCheckBox->isChecked();
    d.getdirdetailCheckBox = getdirdetailCheckBox->isChecked();
}

void TFTPDlg::MoreChecks(tValidation& v) const {
    std::vector<tCheck> checks;
    int message = 0;
    // Only one branch of the conditional runs, so the counter rises by exactly one per field. For
    // example, portnumedit is second and marked true, which makes it IntExpr with message 1. No
    // action is passed along, unlike in the pop-up dialog, where each rule names the action it
    // belongs to.
    for (const auto& [edit, integer] : Checked())
        checks.push_back(integer ? IntExpr(edit, message++) : StrExpr(edit, message++));
    Run(v, checks, tCheckForm::AllFields);
}

}  // namespace tavrix::designer::dialogs
