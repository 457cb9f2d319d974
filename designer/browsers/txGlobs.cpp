/*
 * Edits a file of global variables in a two-column grid and writes it back on Ok. Each showing
 * reloads the file into Vars and the grid; Ok turns the rows into a new list, which replaces Vars
 * only if every row is valid, and then saves it. Three things noted while loading guard the save:
 * which variables were constants, whether something could not be read, and the file's identity, by
 * which a change made by another program is noticed. A failed check or a refused question leaves
 * the dialog open and the file unwritten.
 */
#include "txGlobs.h"

#include <sys/stat.h>

#include <cerrno>

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <charconv>

#include "Codec.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "Parser.h"
#include "Txneu.h"

namespace tavrix::designer {

using gui::U8;

namespace {
// Counts the heading as a row: the grid starts with 14 rows for variables, and its minimum height
// is 16 x 15 + 8 = 248.
constexpr int kStartRows = 15;

// Accepts only a text that is a number to its last character. from_chars takes no plus sign, so
// one is skipped first. Empty text, a lone plus, 12a and numbers beyond 64 bits give false; with
// 12a value has already become 12, so it is of no use after a failure.
bool ParseInt64(const std::string& text, int64_t& value) {
    const char* b = text.data();
    const char* e = b + text.size();
    if (b != e && *b == '+') ++b;
    const auto r = std::from_chars(b, e, value);
    return b != e && r.ec == std::errc() && r.ptr == e;
}
}  // namespace

TGlobaleVarsEditDlg::TGlobaleVarsEditDlg(tBrowserEnv env, QWidget* owner)
    : QDialog(owner), env_(std::move(env)), Vars(std::make_unique<runtime::tVarListExt>()) {
    auto* outer = new QVBoxLayout(this);
    auto* group = new QGroupBox(U8("Globale Variablen"), this);
    auto* g = new QVBoxLayout(group);
    StringGrid1 = new QTableWidget(kStartRows - 1, 2, group);
    StringGrid1->setHorizontalHeaderLabels({U8("Name (keine Listen)"), U8("aktueller Wert")});
    StringGrid1->setColumnWidth(0, 119);
    StringGrid1->setColumnWidth(1, 214);
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setEditTriggers(QAbstractItemView::AllEditTriggers);
    StringGrid1->setTabKeyNavigation(true);
    StringGrid1->setMinimumSize(119 + 214 + 24, 16 * kStartRows + 8);
    g->addWidget(StringGrid1);
    outer->addWidget(group);
    auto* row = new QHBoxLayout;
    row->addStretch();
    OKBtn = new QPushButton(U8("Ok"), this);
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(U8("Abbrechen"), this);
    HelpBtn = new QPushButton(U8("&Hilfe"), this);
    row->addWidget(OKBtn);
    row->addWidget(CancelBtn);
    row->addWidget(HelpBtn);
    outer->addLayout(row);
    // The dialog closes only when the save went through; otherwise it stays open with the rows as
    // typed.
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        if (OKBtnClick()) accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] {
        if (env_.help) env_.help->ShowContext(3509);
    });
    connect(StringGrid1, &QTableWidget::cellChanged, this, [this](int r, int) { CellChanged(r); });
}

// Loads before the base class handles the event, so each showing starts from the file and drops
// rows left over from the last one.
void TGlobaleVarsEditDlg::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

std::string TGlobaleVarsEditDlg::UnreadableText() const {
    return "Die Datei " + FileLabel() + " kann nicht gelesen werden und bleibt, wie sie ist.";
}

// The file's own name, as the operator finds it in the folder.
std::string TGlobaleVarsEditDlg::FileLabel() const {
    const std::string path = gui::GlobalVarFilePath(Folder, FileName, true);
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

void TGlobaleVarsEditDlg::FormShow() {
    setWindowTitle(gui::ToQString("Globale Variablen editieren. Datei: " + FileName));
    // Filling cells fires cellChanged as typing does; the flag keeps CellChanged from adding rows
    // meanwhile.
    loading_ = true;
    StringGrid1->clearContents();
    StringGrid1->setRowCount(kStartRows - 1);
    loadedConsts_.clear();
    Vars = std::make_unique<runtime::tVarListExt>();
    readAs_ = {};
    unreadable_ = false;
    if (!FileName.empty()) {
        const std::string path = gui::GlobalVarFilePath(Folder, FileName, true);
        // Taken before the file is read: a change made during the load then counts as a later one
        // and is asked about when saving.
        readAs_ = platform::FileIdentity::of(path);
        struct stat st {};
        std::vector<std::string> refused;
        // A file that does not exist is simply a new one, so only other failures block saving.
        // lstat does not follow links, so a link with a missing target counts as existing. errno
        // is read right after the call, before anything can change it.
        if (runtime::LoadVarFile(path, *Vars, true, &refused) < 0 && !(::lstat(path.c_str(), &st) != 0 && errno == ENOENT)) {
            unreadable_ = true;
            env_.sink->Show(UnreadableText(), env_.captions.warning, gui::MsgIcon::Warning);
        }
        // A value the grid cannot hold would be lost by the next save: the file stays as it is.
        for (const std::string& r : refused) {
            unreadable_ = true;
            env_.sink->Show(FileLabel() + ": " + r + "; die Datei bleibt, wie sie ist.", env_.captions.warning,
                            gui::MsgIcon::Warning);
        }
        // Leaves at least one empty row for a new variable: 20 variables give 21 rows, 3 keep the
        // starting 14.
        StringGrid1->setRowCount(std::max(StringGrid1->rowCount(), Vars->Count() + 1));
        for (int i = 0; i < Vars->Count(); ++i) {
            runtime::tVar& v = Vars->Items(i);
            // The grid has no column for this, so the upper-case names are kept for BuildVars to
            // restore the mark.
            if (v.IsConst) loadedConsts_.insert(v.UpperName);
            StringGrid1->setItem(i, 0, new QTableWidgetItem(gui::ToQString(v.Name)));
            QString value;
            if (auto* iv = runtime::AsIntVar(&v)) value = QString::number(iv->Value);
            // Strings are shown in quotes because BuildVars expects a quoted literal when it reads
            // the cell back.
            if (auto* sv = runtime::AsStrVar(&v)) value = QLatin1Char('"') + gui::ToQString(sv->Value.Str()) + QLatin1Char('"');
            StringGrid1->setItem(i, 1, new QTableWidgetItem(value));
        }
    }
    loading_ = false;
}

void TGlobaleVarsEditDlg::CellChanged(int row) {
    // Only an entry in the last row makes the grid grow: with 14 rows, text in row index 13 sets
    // the count to 15.
    if (loading_ || row != StringGrid1->rowCount() - 1) return;
    auto text = [&](int c) { return StringGrid1->item(row, c) ? StringGrid1->item(row, c)->text() : QString(); };
    if (!text(0).isEmpty() || !text(1).isEmpty()) StringGrid1->setRowCount(row + 2);
}

// Fills a new list from the rows and leaves Vars untouched unless all are valid. Rows without a
// name are skipped, even with a value. A bad name ends the check at once, since it yields no
// variable to hold a value; bad values are collected, so all of them can be reported together. Row
// numbers in messages count from 1.
bool TGlobaleVarsEditDlg::BuildVars(std::vector<std::string>& errors) {
    auto fresh = std::make_unique<runtime::tVarListExt>();
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        const auto* nameItem = StringGrid1->item(r, 0);
        if (!nameItem || nameItem->text().isEmpty()) continue;
        const std::string rowNo = std::to_string(r + 1);
        const std::string name = gui::FromQString(nameItem->text()).bytes;
        const auto* valueItem = StringGrid1->item(r, 1);
        const auto valueText = gui::FromQString(valueItem ? valueItem->text() : QString());
        bool isConst = false;
        // The variable made for the name also settles the type, and with it whether the value is
        // read as an integer or as a quoted string.
        runtime::tVar* v = fresh->GetVar(name, 0, isConst);
        // ok() is false when the typed text does not fit the program's character encoding; such a
        // name is refused, not altered.
        if (!v || isConst || !gui::FromQString(nameItem->text()).ok()) {
            errors.push_back("Fehlerhafter Variablenbezeichner in Zeile " + rowNo);
            return false;
        }
        if (auto* iv = runtime::AsIntVar(v)) {
            if (!ParseInt64(valueText.bytes, iv->Value)) errors.push_back("Fehlerhafter Integer-Wert in Zeile " + rowNo);
        } else if (auto* sv = runtime::AsStrVar(v)) {
            int err = 0;
            std::string inner;
            runtime::UnquoteLiteral(valueText.bytes, err, inner);
            if (err != 0 || !valueText.ok())
                errors.push_back("Fehlerhafter String-Wert in Zeile " + rowNo);
            else if (!sv->Value.Set(inner))
                errors.push_back(runtime::TextTooLarge(inner.size(), "Zeile " + rowNo));
        }
    }
    if (!errors.empty()) return false;
    // A variable that came in as a constant stays one while a row keeps its name.
    for (int i = 0; i < fresh->Count(); ++i)
        if (loadedConsts_.count(fresh->Items(i).UpperName)) fresh->Items(i).IsConst = true;
    Vars = std::move(fresh);
    return true;
}

bool TGlobaleVarsEditDlg::OKBtnClick() {
    // Every row is checked before anything is written, so a wrong row never costs a value.
    std::vector<std::string> errors;
    if (!BuildVars(errors)) {
        for (const auto& e : errors) env_.sink->Show(e, env_.captions.warning, gui::MsgIcon::Warning);
        return false;
    }
    // Asked after BuildVars, so faulty rows are reported first. Nothing has been written up to
    // here.
    if (unreadable_) {
        // Its values were never shown: saving the rows would replace them.
        env_.sink->Show(UnreadableText(), env_.captions.warning, gui::MsgIcon::Warning);
        return false;
    }
    const bool fresh = FileName.empty();
    if (fresh) {
        TNeuDlg neu(*env_.sink, env_.captions.warning, this);
        neu.setWindowTitle(U8("neue Datei für globale Variablen."));
        // Cancelling leaves FileName empty, so the next Ok asks for a name again.
        if (env_.runner(neu) != QDialog::Accepted) return false;
        FileName = neu.Name();
    }
    // Written under the name the service reads; a new file's name may be one the folder already
    // has (in any case): its values are not replaced unasked.
    const std::string path = gui::GlobalVarFilePath(Folder, FileName, false);
    struct stat st {};
    // The question comes up only for a name entered just now that already exists in the folder.
    // Without a Yes the name is cleared, so the next Ok asks for another one.
    if (fresh && ::lstat(gui::GlobalVarFilePath(Folder, FileName, true).c_str(), &st) == 0 &&
        env_.sink->Show("Die Datei " + FileLabel() + " gibt es schon. Ersetzen?", env_.captions.warning,
                        gui::MsgIcon::Question, gui::MsgButtons::YesNo) != gui::MsgResult::Yes) {
        FileName.clear();
        return false;
    }
    const platform::FileIdentity now = platform::FileIdentity::of(path);
    // Asks only when the file's identity is known from loading and now, and the two differ. In the
    // text the literal is split after \xfc because the following b and e would be read as hex
    // digits.
    if (readAs_.known() && now.known() && !now.unchangedSince(readAs_) &&
        env_.sink->Show("Die Datei " + FileLabel() + " wurde seit dem Laden von einem anderen Programm ge\xe4ndert. "
                        "Trotzdem speichern und diese \xc4nderungen \xfc" "berschreiben?",
                        env_.captions.warning, gui::MsgIcon::Question, gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
        return false;
    if (!runtime::SaveVarFile(path, *Vars)) {
        env_.sink->Show("Die Datei konnte nicht geschrieben werden.", env_.captions.warning, gui::MsgIcon::Warning);
        return false;
    }
    // Notes the state after the dialog's own write, so that the next save does not take it for
    // another program's change.
    readAs_ = platform::FileIdentity::of(path);
    return true;
}

}  // namespace tavrix::designer
