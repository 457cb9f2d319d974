/*
 * Builds the frame for dialogs in which a combo box picks one of several stacked pages, and gives
 * derived dialogs the builders for rows and checks. The combo index, the stack index and the index
 * into pages_ are one and the same number, the action. The constructor creates all pages empty, so
 * rows can be added only after it has run. Checks hold callbacks instead of texts, so they read
 * the widgets when they are run, during validation.
 */
#include "ActionDlg.h"

#include <QtGui/QMouseEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "DesignerUtils.h"
#include "ParserVars.h"

namespace tavrix::designer::dialogs {

namespace {
// FrameworkText turns this id into list index -(-3) - 1 = 2.
constexpr int kQuotedFileName = -3;  // framework text: a chosen name holding a double quote
// Counted in bytes with both quotes, so a name of up to 253 bytes goes in whole.
constexpr size_t kMaxChosenFileExpression = 255;
// Must stay spelled like kLabelProperty in ElementDlg.cpp: CheckStorable reads the property by
// that string and falls back to the object name when it finds nothing.
constexpr const char* kActionLabelProperty = "tavrixLabel";
}  // namespace

// Qt delivers the second press of a double click as a double-click event, so clicked() goes out
// once for a double click, on its first press.
void tClickLabel::mousePressEvent(QMouseEvent* event) {
    QLabel::mousePressEvent(event);
    if (event->button() == Qt::LeftButton) emit clicked();
}

void tClickLabel::mouseDoubleClickEvent(QMouseEvent* event) {
    QLabel::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton) emit doubleClicked();
}

bool IsIntVar(const std::string& t) { return runtime::IsIntVarRef(t); }
bool IsStrVar(const std::string& t) { return runtime::IsStrVarRef(t); }
bool IsListVar(const std::string& t) { return runtime::IsListVarRef(t); }
bool IsStrOrListVar(const std::string& t) { return IsStrVar(t) || IsListVar(t); }
bool IsStrExprOrListVar(const std::string& t) { return IsListVar(t) || IsStrExpression(t); }

TActionDlg::TActionDlg(DialogContext& ctx, const QString& caption, int helpId, const QString& textList, int typeText,
                       const QStringList& actions, const QStringList& pageCaptions, bool withOnDisc,
                       const QString& actionGroup)
    : TElementDlg(ctx, caption, helpId, textList), typeText_(typeText) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, withOnDisc);
    auto* group = new QGroupBox(actionGroup);
    auto* rows = new QVBoxLayout(group);
    AktionComboBox = NewCombo("AktionComboBox", actions);
    rows->addWidget(AktionComboBox);
    Notebook1 = new QStackedWidget;
    Notebook1->setObjectName(QStringLiteral("Notebook1"));
    for (int i = 0; i < actions.size(); ++i) {
        auto* p = new QWidget;
        // With fewer captions than actions the page is named by its 1-based number: with 5 actions
        // and 3 captions, index 3 becomes "4".
        p->setObjectName(i < pageCaptions.size() ? pageCaptions[i] : QString::number(i + 1));
        auto* form = new QFormLayout(p);
        form->setContentsMargins(0, 6, 0, 0);
        Notebook1->addWidget(p);
        pages_.push_back(p);
    }
    rows->addWidget(Notebook1, 1);
    PageLayout(page)->addWidget(group, 1);
    // activated comes from a choice by the user, not from setCurrentIndex, so SetAction can fill
    // the dialog without touching the element name.
    connect(AktionComboBox, &QComboBox::activated, this, &TActionDlg::AktionComboBoxClick);
}

void TActionDlg::AktionComboBoxClick(int index) {
    Notebook1->setCurrentIndex(index);
    TestName(AktionComboBox, typeText_, index);
}

int TActionDlg::Action() const { return AktionComboBox->currentIndex(); }

void TActionDlg::SetAction(int action) {
    // An index outside the list leaves the combo without a choice; the stack is then given the
    // combo's -1 and keeps its page.
    AktionComboBox->setCurrentIndex(action);
    Notebook1->setCurrentIndex(AktionComboBox->currentIndex());
}

// Called by OKBtnClick once validation lets the dialog close, so a name emptied by the user is
// filled from the action before accept().
void TActionDlg::Accepted() {
    if (testNameOnOk_) TestName(AktionComboBox, typeText_, Action());
}

// at() throws for an index without a page; a negative one becomes a huge size_t and throws as
// well.
QWidget* TActionDlg::Page(int index) const { return pages_.at(static_cast<size_t>(index)); }
// The cast holds because the constructor gives each page a QFormLayout; a page given another
// layout would break it.
QFormLayout* TActionDlg::PageForm(int index) const { return static_cast<QFormLayout*>(Page(index)->layout()); }

QLineEdit* TActionDlg::AddEdit(int page, const char* name, const QString& label) {
    QLineEdit* e = NewEdit(name, label);
    PageForm(page)->addRow(label, e);
    return e;
}

QLineEdit* TActionDlg::AddFileEdit(int page, const char* name, const QString& label, const char* button,
                                   gui::ChooserKind kind, const QString& filter) {
    QLineEdit* e = NewEdit(name, label);
    QPushButton* b = NewBrowseButton(button);
    b->setFixedWidth(32);
    auto* row = new QHBoxLayout;
    row->addWidget(e, 1);
    row->addWidget(b);
    PageForm(page)->addRow(label, row);
    // Captured by value, since the parameters are gone by the time of the click.
    connect(b, &QPushButton::clicked, this, [this, e, kind, filter] { BrowseInto(e, kind, filter); });
    return e;
}

QLineEdit* TActionDlg::AddPasswordEdit(int page, const char* name, const QString& label, const char* labelName,
                                       bool singleClick) {
    QLineEdit* e = NewEdit(name, label);
    auto* l = new tClickLabel(label);
    l->setObjectName(QString::fromLatin1(labelName));
    PageForm(page)->addRow(l, e);
    // Just one signal is connected. A double click also sends clicked() for its first press, so
    // with both connected the mask would switch twice and end as it began.
    if (singleClick) connect(l, &tClickLabel::clicked, this, [e] { ToggleMask(e); });
    else connect(l, &tClickLabel::doubleClicked, this, [e] { ToggleMask(e); });
    return e;
}

QCheckBox* TActionDlg::AddCheck(int page, const char* name, const QString& caption) {
    QCheckBox* c = NewCheck(name, caption);
    PageForm(page)->addRow(c);
    return c;
}

QComboBox* TActionDlg::AddCombo(int page, const char* name, const QString& label, const QStringList& items,
                                bool editable) {
    QComboBox* c = NewCombo(name, items, editable);
    // NewCombo sets no label, so without this the message about unstorable text would show the
    // object name.
    c->setProperty(kActionLabelProperty, label);
    PageForm(page)->addRow(label, c);
    return c;
}

void TActionDlg::AddNote(int page, const QString& text) { PageForm(page)->addRow(new QLabel(text)); }

void TActionDlg::ToggleMask(QLineEdit* edit) {
    edit->setEchoMode(edit->echoMode() == QLineEdit::Password ? QLineEdit::Normal : QLineEdit::Password);
}

char TActionDlg::PasswordChar(const QLineEdit* edit) { return edit->echoMode() == QLineEdit::Password ? '*' : 0; }

// Any nonzero c masks the field, but the character itself is not kept: PasswordChar gives back
// '*'.
void TActionDlg::SetPasswordChar(QLineEdit* edit, char c) {
    edit->setEchoMode(c != 0 ? QLineEdit::Password : QLineEdit::Normal);
}

void TActionDlg::BrowseInto(QLineEdit* edit, gui::ChooserKind kind, const QString& filter) {
    if (!ctx_.Files) return;
    gui::ChooserRequest request;
    request.kind = kind;
    request.filter = filter;
    request.initial = Qs(UnquoteStringExpression(Bytes(edit->text())));
    const std::optional<QString> chosen = ctx_.Files->Choose(request);
    // Cancelled: the field keeps its text.
    if (!chosen) return;
    // A literal cannot hold a double quote: taken as it is, the name would give a broken expression.
    if (chosen->contains(QLatin1Char('"'))) {
        Warn(FrameworkText(kQuotedFileName, {}));
        return;
    }
    std::string literal = "\"" + Bytes(*chosen) + "\"";
    if (literal.size() > kMaxChosenFileExpression) literal.resize(kMaxChosenFileExpression);
    edit->setText(Qs(literal));
}

// Wraps a predicate as a Custom check; an empty when means the check applies whatever the state.
tCheck TActionDlg::Rule(std::function<QString()> text, std::function<bool(const std::string&)> pred, int message,
                        std::function<bool()> when, unsigned conditions) const {
    tCheck c;
    c.Text = std::move(text);
    c.Kind = tCheckKind::Custom;
    c.Pred = std::move(pred);
    c.Message = message;
    c.OnlyWhen = std::move(when);
    c.Conditions = conditions;
    return c;
}

tCheck TActionDlg::IntExpr(const QLineEdit* edit, int message) const {
    return Rule(TextOf(edit), IsIntExpression, message);
}

tCheck TActionDlg::StrExpr(const QLineEdit* edit, int message) const {
    return Rule(TextOf(edit), IsStrExpression, message);
}

// Action() is read here, while the check is being built, so the check has to be built anew for
// each validation. ForAction differs: its lambda asks for the action when the check runs.
tCheck TActionDlg::IntExprIn(const QLineEdit* edit, const tServiceRange& range, int message, int action) const {
    return Action() == action ? RangeCheck(TextOf(edit), range, message) : IntExpr(edit, message);
}

std::function<bool()> TActionDlg::ForAction(int action) const {
    return [this, action] { return Action() == action; };
}

// Differs from AppendTexts in that kGoesOn is not looked at: under FirstFailure the first failing
// check ends the loop. An empty list passes.
bool TActionDlg::Run(tValidation& v, const std::vector<tCheck>& checks, tCheckForm form) const {
    bool passed = true;
    for (const tCheck& c : checks) {
        if (!AddFailure(v, c)) continue;
        passed = false;
        if (form == tCheckForm::FirstFailure) break;
    }
    return passed;
}

}  // namespace tavrix::designer::dialogs
