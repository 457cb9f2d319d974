/*
 * Fills the pages of three action dialogs and moves their contents to and from the designer's data
 * records. Each constructor passes an action list with equally many page titles to TActionDlg,
 * then adds widgets to pages by zero-based index. After that, load copies a record into the
 * widgets and store copies the widgets back. Only the SQL dialog adds checks of its own, through
 * MoreChecks. The other two share a layout whose edits have no member behind them, so a name and
 * an action are all they exchange with their records.
 */
#include "SQLDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>

#include "DialogRunner.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

// The order is part of the saved data: a record holds the action as a number, and store uses that
// same number as the page index. "nächste Ergebnisreihe selektieren" is entry 3, so it belongs to
// page 3 with CmdIDEdit[3]. Inserting or moving an entry would change the meaning of existing
// records.
QStringList SQLActions() {
    return {QStringLiteral("SQL Kommando ausführen"), QStringLiteral("erste Ergebnisreihe selektieren"),
            QStringLiteral("letzte Ergebnisreihe selektieren"), U8("nächste Ergebnisreihe selektieren"),
            QStringLiteral("vorherige Ergebnisreihe selektieren")};
}

// Three entries to go with the three page titles passed beside them; the position is the number
// that TexchangeDlg and TnotesDlg store.
QStringList PlaceholderActions() {
    return {QStringLiteral("An SMTP-Server anmelden"), QStringLiteral("Von SMTP-Server abmelden"),
            U8("Email über SMTP versenden")};
}

}  // namespace

// ---- SQL -------------------------------------------------------------------------------------

TSQLDlg::TSQLDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("SQL-Zugriff"), kHelpId, TextListPath("sql.txt"), 71, SQLActions(),
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                  QStringLiteral("5")},
                 true) {
    // The statement can span several lines, so this widget is built by hand instead of through
    // AddEdit, and its object name and label property are set here.
    CmdMemo = new QPlainTextEdit;
    CmdMemo->setObjectName(QStringLiteral("CmdMemo"));
    CmdMemo->setProperty("tavrixLabel", QStringLiteral("Freie SQL-Anweisung (variabel)"));
    PageForm(0)->addRow(QStringLiteral("Freie SQL-Anweisung (variabel)"), CmdMemo);
    ResultvarEdit = AddEdit(0, "ResultvarEdit", U8("Variable für die Rückgabemenge"));
    TimeoutEdit = AddEdit(0, "TimeoutEdit", QStringLiteral("Timeout (variabel)"));
    // Each of the five pages gets its own command id and prefix box, so an id typed for one action
    // does not show up under another. The two name series start at different numbers: i = 0 gives
    // "CmdIDEdit0" but "VarPrefixCheckBox1", and i = 4 gives "CmdIDEdit4" and
    // "VarPrefixCheckBox5". The name strings live for one pass of the loop only.
    for (int i = 0; i < 5; ++i) {
        const std::string id = "CmdIDEdit" + std::to_string(i);
        const std::string prefix = "VarPrefixCheckBox" + std::to_string(i + 1);
        CmdIDEdit[static_cast<size_t>(i)] = AddEdit(i, id.c_str(), QStringLiteral("Kommando-ID"));
        VarPrefixCheckBox[static_cast<size_t>(i)] =
            AddCheck(i, prefix.c_str(), QStringLiteral("Kommando-ID als Variablen-Prefix"));
    }
    resize(460, 440);
}

void TSQLDlg::load(const designer::TSQLDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    // Records keep the statement with CRLF line ends while the editor works with a plain LF.
    // Dropping the CR here lets store put exactly one back per line. A record that held a bare LF
    // comes back with CRLF after a load and store.
    QString memo = Qs(d.CmdMemo);
    memo.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    CmdMemo->setPlainText(memo);
    ResultvarEdit->setText(Qs(d.ResultvarEdit));
    TimeoutEdit->setText(Qs(d.TimeoutEdit));
    // The record has separately named members instead of arrays, so these tables line them up with
    // the widget arrays. Index 0 pairs CmdIDEdit0 with VarPrefixCheckBox1; store must use the same
    // pairing.
    const std::string* ids[] = {&d.CmdIDEdit0, &d.CmdIDEdit1, &d.CmdIDEdit2, &d.CmdIDEdit3, &d.CmdIDEdit4};
    const bool prefixes[] = {d.VarPrefixCheckBox1, d.VarPrefixCheckBox2, d.VarPrefixCheckBox3, d.VarPrefixCheckBox4,
                             d.VarPrefixCheckBox5};
    for (size_t i = 0; i < 5; ++i) {
        CmdIDEdit[i]->setText(Qs(*ids[i]));
        VarPrefixCheckBox[i]->setChecked(prefixes[i]);
    }
}

// Writes the fields of all five pages, not just the chosen one, so input for other actions
// survives a change of action.
void TSQLDlg::store(designer::TSQLDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // One number goes into both members, which keeps the saved page in step with the action; load
    // reads only AktionComboBox.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    QString memo = CmdMemo->toPlainText();
    memo.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    d.CmdMemo = Bytes(memo);
    d.ResultvarEdit = Bytes(ResultvarEdit->text());
    d.TimeoutEdit = Bytes(TimeoutEdit->text());
    std::string* ids[] = {&d.CmdIDEdit0, &d.CmdIDEdit1, &d.CmdIDEdit2, &d.CmdIDEdit3, &d.CmdIDEdit4};
    bool* prefixes[] = {&d.VarPrefixCheckBox1, &d.VarPrefixCheckBox2, &d.VarPrefixCheckBox3, &d.VarPrefixCheckBox4,
                        &d.VarPrefixCheckBox5};
    for (size_t i = 0; i < 5; ++i) {
        *ids[i] = Bytes(CmdIDEdit[i]->text());
        *prefixes[i] = VarPrefixCheckBox[i]->isChecked();
    }
}

// The timeout, statement and result variable are checked in that order whichever action is chosen,
// and FirstFailure ends the run at the first problem. The statement is tested with CRLF line ends,
// in the form store saves. It has no kOnlyWhenNotEmpty, so an empty memo is tested too, whereas an
// empty result variable is skipped.
void TSQLDlg::MoreChecks(tValidation& v) const {
    Run(v,
        {IntExpr(TimeoutEdit, 0),
         // The statement's lines together form one expression.
         Rule([this] { return CmdMemo->toPlainText().replace(QLatin1Char('\n'), QStringLiteral("\r\n")); },
              IsStrExpression, 1),
         Rule(TextOf(ResultvarEdit), IsIntVar, 2, {}, kOnlyWhenNotEmpty)},
        tCheckForm::FirstFailure);
}

// ---- Exchange and Notes ----------------------------------------------------------------------

TPlaceholderDlg::TPlaceholderDlg(DialogContext& ctx, const QString& caption, int helpId, int typeText)
    : TActionDlg(ctx, caption, helpId, {}, typeText, PlaceholderActions(),
                 {QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}, false) {
    // Only the layout: these edits are not read, checked or kept, the buttons do nothing.
    const QString page1[] = {QStringLiteral("Mail-Server (variabel)"), QStringLiteral("Port-Nummer (variabel)"),
                             QStringLiteral("Benutzer (variabel)"), QStringLiteral("Passwort (variabel)"),
                             QStringLiteral("Timeout (variabel)"), QStringLiteral("Eigene Email-Adresse (variabel)")};
    for (const QString& label : page1) PageForm(0)->addRow(label, new QLineEdit);
    AddNote(0, QStringLiteral("Authentisierung beim Server erforderlich"));
    PageForm(1)->addRow(QStringLiteral("Timeout (variabel)"), new QLineEdit);
    const QString page3[] = {U8("Empfänger (variabel)"),          U8("CC: Empfänger (variabel)"),
                             U8("BCC: Empfänger (variabel)"),     U8("Datei für Text (variabel)"),
                             QStringLiteral("Betreff (variabel)"), U8("Datei(en) für Anhang (variabel)"),
                             QStringLiteral("Timeout (variabel)"), U8("Priorität (-2 bis +2, variabel)")};
    // The label text decides the row's shape: "Datei für Text" and "Datei(en) für Anhang" begin
    // with "Datei" and get a button beside the edit, the other six get an edit alone. Rewording a
    // label can therefore change the layout.
    for (const QString& label : page3) {
        if (!label.startsWith(QStringLiteral("Datei"))) {
            PageForm(2)->addRow(label, new QLineEdit);
            continue;
        }
        // Stretch 1 gives the spare width to the edit, leaving the button at its fixed 32 pixels.
        auto* row = new QHBoxLayout;
        row->addWidget(new QLineEdit, 1);
        QPushButton* browse = NewBrowseButton("");
        browse->setFixedWidth(32);
        row->addWidget(browse);
        PageForm(2)->addRow(label, row);
    }
    resize(460, 440);
}

TexchangeDlg::TexchangeDlg(DialogContext& ctx) : TPlaceholderDlg(ctx, QStringLiteral("MS-Exchange"), kHelpId, 67) {}

// OnDiscCheckBox is left alone here: TPlaceholderDlg passes false as the last base argument, where
// TSQLDlg, which does use that box, passes true.
void TexchangeDlg::load(const designer::TexchangeDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    SetAction(d.AktionComboBox);
}

// Members of the record other than these three keep the values they had.
void TexchangeDlg::store(designer::TexchangeDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = d.Notebook1PageIndex = Action();
}

TnotesDlg::TnotesDlg(DialogContext& ctx) : TPlaceholderDlg(ctx, QStringLiteral("Lotus-Notes"), kHelpId, 68) {}

void TnotesDlg::load(const designer::TnotesDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    SetAction(d.AktionComboBox);
}

// Same contract as TexchangeDlg::store, with page index and action again written as one number.
void TnotesDlg::store(designer::TnotesDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = d.Notebook1PageIndex = Action();
}

}  // namespace tavrix::designer::dialogs
