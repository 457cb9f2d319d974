/*
 * Supplies the common base of the element dialogs: tabs, name field, buttons, widget builders and
 * the validation that stands between OK and closing. OK runs validate(), which first tests that
 * the texts can be stored, then the dialog's Checks(), then MoreChecks(); each message is shown,
 * and Accepted() and accept() follow only if nothing keeps the dialog open. A tCheck is plain
 * data: CheckPasses decides whether it applies and holds, and FailureOf picks the message. Widget
 * text is converted by Bytes before it is judged and by Qs on the way back. The file reference
 * classes at the end tie a label, or an edit and a folder combo, to the browsers.
 */
#include "ElementDlg.h"

#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include <sstream>

#include "Codec.h"
#include "DesignerUtils.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "Parser.h"
#include "ParserVars.h"
#include "TextLists.h"
#include "TxparseFuncs.h"
#include "txdevelo.h"
#include "txRecDef.h"
#include "txelemenFields.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

constexpr int kCaptionWarning = 73;
constexpr const char* kLabelProperty = "tavrixLabel";

// The table is built ahead of each read of FunctionList, so a check does not depend on something
// else having built it.
const runtime::tFunctionList* Functions() {
    runtime::BuildFunctionTable();
    return runtime::FunctionList;
}

// Only the error code counts here; the computed value is dropped.
bool IntExprOk(const std::string& s) {
    int err = 0;
    runtime::EvalIntExpression(s, nullptr, Functions(), err, true);
    return err == 0;
}

bool StrExprOk(const std::string& s) {
    int err = 0;
    std::string result;
    runtime::EvalStrExpression(s, nullptr, Functions(), err, true, result);
    return err == 0;
}

// The value of an expression without variables and functions: what the service computes in
// every call. A division by zero is reported as err.
std::optional<int64_t> ConstantValue64(const std::string& s, int& err) {
    err = 0;
    // Neither variables nor functions are passed in, so an expression that needs them ends in an
    // error instead of a value.
    const int64_t v = runtime::EvalIntExpression(s, nullptr, nullptr, err, false);
    // err stays set in this case alone, which lets RangeOutcome call the text broken. Other errors
    // are cleared below: they only mean that the value is not known before the call.
    if (err == runtime::ErrDivisionByZero) return std::nullopt;
    if (err != 0) {
        err = 0;
        return std::nullopt;
    }
    return v;
}

// The same cut to 32 bits, as the service cuts the fields it keeps in 32 bits.
std::optional<int32_t> ConstantValue(const std::string& s, int& err) {
    const std::optional<int64_t> v = ConstantValue64(s, err);
    if (!v) return std::nullopt;
    // Keeps the low 32 bits: 4294967297 (2^32 + 1) becomes 1.
    return static_cast<int32_t>(*v);
}

enum class tOutcome { Passes, Broken, OutOfRange };

// Syntax comes first, then the constant value. An expression with a variable gives no value here
// and passes, since its range can only be known during a call.
tOutcome RangeOutcome(const tServiceRange& r, const std::string& text) {
    if (!IntExprOk(text)) return tOutcome::Broken;
    int err = 0;
    const std::optional<int64_t> v = ConstantValue64(text, err);
    if (err != 0) return tOutcome::Broken;
    // Holds is given the 64-bit value, not the one cut by ConstantValue, where 4294967297 would
    // already have turned into 1.
    if (v && !r.Holds(*v)) return tOutcome::OutOfRange;
    return tOutcome::Passes;
}

bool PlainIntOk(const std::string& s) {
    int32_t v = 0;
    return TryParseInt(s, v);
}

// Judges the text alone; the conditions of the check were dealt with in CheckPasses. A kind
// without a case falls through to false and so fails.
bool Passes(const tCheck& c, const std::string& text) {
    switch (c.Kind) {
    case tCheckKind::IntExpr: return c.Range ? RangeOutcome(*c.Range, text) == tOutcome::Passes : IntExprOk(text);
    case tCheckKind::StrExpr: return StrExprOk(text);
    // Empty counts as "no variable chosen" for this kind and the next. AnyVarName has no such
    // exemption.
    case tCheckKind::IntVarName: return text.empty() || runtime::IsIntVarRef(text);
    case tCheckKind::StrVarName: return text.empty() || runtime::IsStrVarRef(text);
    case tCheckKind::AnyVarName: return runtime::IsIntVarRef(text) || runtime::IsStrVarRef(text);
    case tCheckKind::PlainInt: return PlainIntOk(text);
    case tCheckKind::PositiveInt: {
        int32_t v = 0;
        return TryParseInt(text, v) && v > 0;
    }
    // 0 is accepted here, whereas PortCheck starts at 1.
    case tCheckKind::PortNumber: {
        int32_t v = 0;
        return TryParseInt(text, v) && v >= 0 && v <= 65535;
    }
    case tCheckKind::NotEmpty: return !text.empty();
    // A missing predicate fails the check; calling an empty std::function would throw.
    case tCheckKind::Custom: return c.Pred && c.Pred(text);
    }
    return false;
}

}  // namespace

bool IsIntExpression(const std::string& text) { return IntExprOk(text); }
bool IsStrExpression(const std::string& text) { return StrExprOk(text); }

// text is a callback, so one check can be built early and still see what the field holds when it
// is run.
tCheck FieldCheck(std::function<QString()> text, tCheckKind kind, int message, unsigned conditions) {
    tCheck c;
    c.Text = std::move(text);
    c.Kind = kind;
    c.Message = message;
    c.Conditions = conditions;
    return c;
}

// The kind stays IntExpr; it is the set Range that makes Passes test the limits and FailureOf
// choose the service's text for a value outside them.
tCheck RangeCheck(std::function<QString()> text, tServiceRange range, int message, unsigned conditions) {
    tCheck c = FieldCheck(std::move(text), tCheckKind::IntExpr, message, conditions);
    c.Range = range;
    return c;
}

// Gives nothing for broken text, for a text with variables and for a division by zero alike; err
// is not passed on, so a caller cannot tell these apart.
std::optional<int32_t> ConstantInt(const std::string& text) {
    int err = 0;
    return IntExprOk(text) ? ConstantValue(text, err) : std::nullopt;
}

std::string ServiceText(int index) {
    // The service's own file, so a dialog says what the service would say in every call.
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> out;
        QFile file(QStringLiteral(":/tavrix/designer/dialogs/service/TavrixService.lng"));
        // The list is built once, on the first call. If the resource cannot be opened it stays
        // empty, and each later index yields an empty string.
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QByteArray bytes = file.readAll();
        std::istringstream f(std::string(bytes.constData(), static_cast<size_t>(bytes.size())));
        for (std::string line; runtime::ReadTextLine(f, line);) out.push_back(line);
        return out;
    }();
    return index >= 0 && static_cast<size_t>(index) < lines.size() ? lines[static_cast<size_t>(index)] : std::string();
}

// Fails for blank text and for an empty literal, with spaces and tabs around it ignored: for a
// space, two quotes and a space, first is 1 and last is 2, so the two characters compared are the
// quotes. It does not test whether the text is an expression.
tCheck RequiredFileCheck(std::function<QString()> text, int message) {
    tCheck c = FieldCheck(std::move(text), tCheckKind::Custom, message);
    c.Pred = [](const std::string& s) {
        const size_t first = s.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const size_t last = s.find_last_not_of(" \t");
        return s.compare(first, last - first + 1, "\"\"") != 0;
    };
    return c;
}

tCheck PortCheck(std::function<QString()> text, int message, unsigned conditions) {
    tCheck c = FieldCheck(std::move(text), tCheckKind::Custom, message, conditions);
    c.Pred = [](const std::string& s) {
        const std::optional<int32_t> port = ConstantInt(s);
        // Only a known number is judged: 0 and 65536 fail, 80 passes. Without a constant value,
        // broken text included, the check passes, so syntax needs a check of its own.
        return !port || (*port >= 1 && *port <= 65535);
    };
    return c;
}

// Message is not set because FailureOf answers a PlainInt failure with kBadNumber and this label.
tCheck NumberCheck(std::function<QString()> text, std::string label) {
    tCheck c;
    c.Text = std::move(text);
    c.Kind = tCheckKind::PlainInt;
    c.Label = std::move(label);
    return c;
}

// Holds the bare pointer, so the edit must outlive the check.
std::function<QString()> TextOf(const QLineEdit* edit) {
    return [edit] { return edit->text(); };
}

std::vector<int> tValidation::Ids() const {
    std::vector<int> ids;
    for (const tDlgMessage& m : Messages) ids.push_back(m.Id);
    return ids;
}

QString TextListPath(const char* name) {
    return QStringLiteral(":/tavrix/designer/dialogs/text/") + QString::fromLatin1(name);
}

std::string FrameworkText(int id, const std::string& label) {
    static const runtime::TAnyLanguage texts =
        gui::RequireTextList(TextListPath("dialogs.txt"));
    // Framework ids run downwards from -1: id -1 is text 0, id -3 is text 2.
    return texts.Text(-id - 1) + label;
}

// The position in the list is the folder number, since tExprRef stores the combo's index.
// Reordering entries would change what stored references mean, and the same caption can have
// different numbers: "Allgemeine Dateien" is 2 for Wave but 1 for Fax.
QStringList FolderItems(tFolderKind kind) {
    switch (kind) {
    case tFolderKind::Wave:
        return {QStringLiteral("Projekt-Dateien"), QStringLiteral("Aufgenommene Dateien"),
                QStringLiteral("Allgemeine Dateien"), QStringLiteral("<explizit>")};
    case tFolderKind::WaveNoExplicit:
        return {QStringLiteral("Projekt-Dateien"), QStringLiteral("Aufgenommene Dateien"),
                QStringLiteral("Allgemeine Dateien")};
    case tFolderKind::Fax:
        return {QStringLiteral("Projekt-Dateien"), QStringLiteral("Allgemeine Dateien"), QStringLiteral("<explizit>")};
    case tFolderKind::Text:
        return {QStringLiteral("Projekt-Dateien"), QStringLiteral("Allgemeine Dateien"),
                QStringLiteral("Lokale Fax-Dateien"), QStringLiteral("Allgemeine Fax-Dateien"),
                QStringLiteral("<explizit>")};
    }
    return {};
}

// ---- The dialog ------------------------------------------------------------------------------

TElementDlg::TElementDlg(DialogContext& ctx, const QString& caption, int helpId, const QString& textList)
    : QDialog(ctx.Owner), ctx_(ctx), helpId_(helpId) {
    if (!textList.isEmpty()) texts_ = gui::RequireTextList(textList);
    setWindowTitle(caption);
    PageControl1 = new QTabWidget;
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Has no parent yet. NameGroup places it on a page; until then the dialog does not own it and
    // findChildren does not reach it.
    BezeichnerEdit = NewEdit("BezeichnerEdit", QStringLiteral("Elementname"));

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    // Return triggers OK. The other buttons switch autoDefault off, as otherwise a focused one
    // would take over the Return key.
    OKBtn->setDefault(true);
    OKBtn->setAutoDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    CancelBtn->setAutoDefault(false);
    HelpBtn = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setAutoDefault(false);
    // Goes to OKBtnClick and not to accept(), so the dialog cannot close through OK without
    // validation.
    connect(OKBtn, &QPushButton::clicked, this, &TElementDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, &TElementDlg::HelpBtnClick);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(PageControl1);
    layout->addWidget(buttons);
}

std::string TElementDlg::Text(int index) const { return texts_.Text(index); }

// Drops the conversion's ok() flag. CheckStorable tests that flag, which is why validate() runs it
// ahead of the checks that use these bytes.
std::string TElementDlg::Bytes(const QString& text) { return gui::FromQString(text).bytes; }
QString TElementDlg::Qs(const std::string& bytes) { return gui::ToQString(bytes); }

// Finds the widgets through the object tree, so fields added by derived dialogs are covered
// without being registered. Each unstorable text gives a message of its own.
void TElementDlg::CheckStorable(tValidation& v) const {
    auto check = [&](const QWidget* w, const QString& text) {
        if (gui::FromQString(text).ok()) return;
        QString label = w->property(kLabelProperty).toString();
        if (label.isEmpty()) label = w->objectName();
        v.Messages.push_back({kUnstorable, FrameworkText(kUnstorable, Bytes(label))});
    };
    for (const QLineEdit* e : findChildren<QLineEdit*>()) {
        // The editable part of a combo box is checked as the combo's text.
        if (qobject_cast<QComboBox*>(e->parentWidget())) continue;
        check(e, e->text());
    }
    // A fixed combo can only show items the program put in, so just the editable ones are tested.
    for (const QComboBox* c : findChildren<QComboBox*>())
        if (c->isEditable()) check(c, c->currentText());
    for (const QPlainTextEdit* m : findChildren<QPlainTextEdit*>()) check(m, m->toPlainText());
    // Goes cell by cell, so a table with two bad cells is reported twice under the same label.
    // Cells without an item are skipped.
    for (const QTableWidget* t : findChildren<QTableWidget*>())
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c)
                if (const QTableWidgetItem* item = t->item(r, c)) check(t, item->text());
}

// A check that does not apply counts as passed. OnlyWhen is asked first, so the text of an
// inactive check is not even read.
bool CheckPasses(const tCheck& c) {
    if (c.OnlyWhen && !c.OnlyWhen()) return true;
    const std::string text = TElementDlg::Bytes(c.Text());
    if ((c.Conditions & kOnlyWhenNotEmpty) && text.empty()) return true;
    if ((c.Conditions & kNotForListName) && runtime::IsListVarName(text)) return true;
    return Passes(c, text);
}

tDlgMessage TElementDlg::FailureOf(const tCheck& c) const {
    // These two kinds report the framework's number message with Label; their Message is ignored.
    if (c.Kind == tCheckKind::PlainInt || c.Kind == tCheckKind::PortNumber)
        return {kBadNumber, FrameworkText(kBadNumber, c.Label)};
    if (c.Range) {
        // The range is evaluated again because CheckPasses only says that the check failed, not
        // whether the text was broken or the value outside.
        const bool outside = RangeOutcome(*c.Range, Bytes(c.Text())) == tOutcome::OutOfRange;
        if (outside) return {kRangeText, ServiceText(c.Range->Text)};
        // kRangeText as Message means the check has no text of its own for a broken expression.
        // The service's line for that is used, or its range line when ExprText is negative.
        if (c.Message == kRangeText)
            return {kRangeText, ServiceText(c.Range->ExprText >= 0 ? c.Range->ExprText : c.Range->Text)};
    }
    return {c.Message, Text(c.Message) + c.Suffix};
}

// Returns true when the check failed, the reverse of CheckPasses, so that callers can count or
// stop on it.
bool TElementDlg::AddFailure(tValidation& v, const tCheck& c) const {
    if (CheckPasses(c)) return false;
    v.Messages.push_back(FailureOf(c));
    return true;
}

void TElementDlg::AppendTexts(tValidation& v, const std::vector<tCheck>& checks) const {
    const bool firstOnly = Form() == tCheckForm::FirstFailure;
    bool stopped = false;
    for (const tCheck& c : checks) {
        if (firstOnly && stopped) return;
        if (!AddFailure(v, c)) continue;
        // A failure marked kGoesOn does not end the run. Under FirstFailure, if three checks fail
        // and only the first is marked, the first two are reported and the third is not reached.
        stopped = stopped || !(c.Conditions & kGoesOn);
    }
}

tValidation TElementDlg::validate() const {
    tValidation v;
    CheckStorable(v);
    // Text that cannot be converted would give the later checks wrong bytes, so they are not run.
    if (v.StaysOpen()) return v;
    AppendTexts(v, Checks());
    // In the other form MoreChecks still runs, and the user sees its messages together with the
    // earlier ones.
    if (Form() == tCheckForm::FirstFailure && v.StaysOpen()) return v;
    MoreChecks(v);
    return v;
}

void TElementDlg::Warn(const std::string& text) const {
    ctx_.Messages.Show(text, ctx_.Main.anyLanguageDLG1.Text(kCaptionWarning), gui::MsgIcon::Warning);
}

void TElementDlg::OKBtnClick() {
    const tValidation v = validate();
    // All messages are shown, including those that do not keep the dialog open.
    for (const tDlgMessage& m : v.Messages) Warn(m.Text);
    if (v.StaysOpen()) return;
    // Must come before accept(): Accepted() may still change fields, as TActionDlg does with the
    // name, and the caller reads them once the dialog has closed.
    Accepted();
    accept();
}

void TElementDlg::HelpBtnClick() {
    if (ctx_.Help) ctx_.Help->ShowContext(helpId_);
}

// Runs the dialog through the context's Runner instead of exec(), so whoever sets up the context
// decides how sub-dialogs are run.
bool TElementDlg::RunSub(QDialog& dlg) const { return ctx_.Runner(dlg) == QDialog::Accepted; }

// ---- Building blocks -------------------------------------------------------------------------

QWidget* TElementDlg::AddPage(const QString& caption) {
    auto* page = new QWidget;
    // The layout attaches itself to the page. PageLayout casts to this type without a check, so it
    // may only be given pages made here.
    new QVBoxLayout(page);
    PageControl1->addTab(page, caption);
    return page;
}

QVBoxLayout* TElementDlg::PageLayout(QWidget* page) const { return static_cast<QVBoxLayout*>(page->layout()); }

// Moves BezeichnerEdit into the new group, so call it once per dialog. OnDiscCheckBox is created
// only when withOnDisc is set; "&&" shows as a single ampersand, and a given caption replaces both
// default titles.
QGroupBox* TElementDlg::NameGroup(QWidget* page, bool withOnDisc, const QString& caption) {
    auto* group = new QGroupBox(!caption.isEmpty() ? caption
                                : withOnDisc       ? QStringLiteral("Elementname && Verhalten")
                                                   : QStringLiteral("Elementname"));
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(BezeichnerEdit);
    if (withOnDisc) {
        OnDiscCheckBox = NewCheck("OnDiscCheckBox", U8("Verbindungstrennung wird als \"Aufgelegt\" verarbeitet"));
        layout->addWidget(OnDiscCheckBox);
    }
    PageLayout(page)->addWidget(group);
    return group;
}

QLineEdit* TElementDlg::NewEdit(const char* name, const QString& label) {
    auto* e = new QLineEdit;
    e->setObjectName(QString::fromLatin1(name));
    // CheckStorable names the field by this label in its message.
    e->setProperty(kLabelProperty, label);
    return e;
}

// Sets no label property; unless the caller adds one, an editable combo is reported by its object
// name.
QComboBox* TElementDlg::NewCombo(const char* name, const QStringList& items, bool editable) {
    auto* c = new QComboBox;
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(editable);
    c->addItems(items);
    return c;
}

QComboBox* TElementDlg::NewFolderCombo(const char* name, tFolderKind kind) { return NewCombo(name, FolderItems(kind)); }

QPushButton* TElementDlg::NewBrowseButton(const char* name) {
    auto* b = new QPushButton(QStringLiteral("..."));
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(QStringLiteral("durchsuchen"));
    b->setAutoDefault(false);
    return b;
}

QCheckBox* TElementDlg::NewCheck(const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QLabel* TElementDlg::NewLabel(const char* name) {
    auto* l = new QLabel;
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setMinimumWidth(160);
    return l;
}

QGroupBox* TElementDlg::NewEditGroup(const char* name, const QString& caption, QLineEdit*& edit) {
    auto* group = new QGroupBox(caption);
    edit = NewEdit(name, caption);
    (new QVBoxLayout(group))->addWidget(edit);
    return group;
}

QHBoxLayout* TElementDlg::NewFolderRow(const char* comboName, QComboBox*& combo, tFolderKind kind,
                                       const char* browseName, QPushButton*& browse) {
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Ordner")));
    combo = NewFolderCombo(comboName, kind);
    row->addWidget(combo, 1);
    browse = NewBrowseButton(browseName);
    row->addWidget(browse);
    return row;
}

// The object names are fixed, so a second speech group in the same dialog would repeat them and a
// lookup by name could not tell the two apart.
QGroupBox* TElementDlg::NewSpeechGroup(const QString& caption, QLineEdit*& edit, QComboBox*& folder,
                                       QPushButton*& browse) {
    auto* group = new QGroupBox(caption);
    auto* row = new QHBoxLayout(group);
    edit = NewEdit("AnsageEdit", caption);
    folder = NewFolderCombo("AnsageComboBox", tFolderKind::Wave);
    browse = NewBrowseButton("Button1");
    row->addWidget(edit, 2);
    row->addWidget(folder, 1);
    row->addWidget(browse);
    return group;
}

QPushButton* NewButton(const char* name, const QString& caption, const QString& hint) {
    auto* b = new QPushButton(caption);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    if (!hint.isEmpty()) b->setToolTip(hint);
    return b;
}

QHBoxLayout* RefRow(QLabel* label, QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addWidget(label, 1);
    row->addWidget(button);
    return row;
}

QGroupBox* RefGroup(const QString& caption, QLabel* label, QPushButton* button) {
    auto* group = new QGroupBox(caption);
    group->setLayout(RefRow(label, button));
    return group;
}

// Replaces the name only while it is still a default: empty, the type's own text or one of the
// action captions. If the name equals caption 0 and action 1 is chosen, it becomes caption 1; a
// name typed by the user matches none of these and stays. A chosen of -1, for a combo without a
// choice, changes nothing.
void TElementDlg::TestName(QComboBox* actions, int typeText, int chosen) {
    const QString name = BezeichnerEdit->text();
    bool isDefault = name.isEmpty() || name == Qs(ctx_.Main.anyLanguageDLG1.Text(typeText));
    for (int i = 0; !isDefault && i < actions->count(); ++i) isDefault = name == actions->itemText(i);
    if (isDefault && chosen >= 0 && chosen < actions->count()) BezeichnerEdit->setText(actions->itemText(chosen));
}

// ---- File references -------------------------------------------------------------------------

void tFixedRef::Set(const runtime::tFileRef& ref) {
    ref_ = ref;
    // The label shows the name alone; the folder is kept only in ref_.
    if (label_) label_->setText(TElementDlg::Qs(ref.Name));
}

bool tFixedRef::Browse(DialogContext& ctx, const std::vector<std::string>& folders) {
    if (!ctx.Browsers) return false;
    // The browser works on a copy, so a cancelled choice leaves ref_ as it was.
    runtime::tFileRef ref = ref_;
    if (!ctx.Browsers->Browse(kind_, ref, folders)) return false;
    Set(ref);
    return true;
}

void tExprRef::Set(const std::string& name, int folder) {
    edit_->setText(TElementDlg::Qs(name));
    // A folder number the combo does not have clears the choice, and Ref() then gives -1 as the
    // folder.
    combo_->setCurrentIndex(folder >= 0 && folder < combo_->count() ? folder : -1);
}

// The name is the expression as typed, quotes included; only Browse unquotes it.
runtime::tFileRef tExprRef::Ref() const { return {TElementDlg::Bytes(edit_->text()), combo_->currentIndex()}; }

bool tExprRef::Browse(DialogContext& ctx, const std::vector<std::string>& folders) {
    if (!ctx.Browsers) return false;
    // The browser is given the plain file name, not the expression.
    runtime::tFileRef ref{UnquoteStringExpression(TElementDlg::Bytes(edit_->text())), combo_->currentIndex()};
    if (!ctx.Browsers->Browse(kind_, ref, folders)) return false;
    // The choice goes back as a literal: ansage.wav is written with quotes around it, and these
    // two count towards MaxFileNameLength.
    Set(Cut("\"" + ref.Name + "\"", MaxFileNameLength), ref.Folder);
    return true;
}

}  // namespace tavrix::designer::dialogs
