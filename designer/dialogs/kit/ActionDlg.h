#pragma once
// What the dialogs of elements with an action list share: the action list over its notebook,
// the default-name rule on choosing (and on OK), pages of labelled fields, browse buttons on
// the kit's file choosers, password edits whose label switches the mask, and a check runner
// over predicates for the rules that depend on the chosen action.
#include <QtWidgets/QLabel>

#include "ElementDlg.h"
#include "FileChooser.h"

class QFormLayout;
class QStackedWidget;

namespace tavrix::designer::dialogs {

// A label that reports clicks and double clicks (the password labels).
class tClickLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;
signals:
    void clicked();
    void doubleClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

// Predicates on a field's text.
bool IsIntVar(const std::string& t);
bool IsStrVar(const std::string& t);
bool IsListVar(const std::string& t);
bool IsStrOrListVar(const std::string& t);
bool IsStrExprOrListVar(const std::string& t);

class TActionDlg : public TElementDlg {
    Q_OBJECT
public:
    QComboBox* AktionComboBox = nullptr;
    QStackedWidget* Notebook1 = nullptr;

    // The user picks an action: its page, then the default-name rule.
    void AktionComboBoxClick(int index);
    int Action() const;

    // Fills edit from a chooser of kind: starts at the field's plain literal, writes the
    // choice as a literal; a name holding a double quote is refused with a warning.
    void BrowseInto(QLineEdit* edit, gui::ChooserKind kind, const QString& filter);
    // Switches a password edit between masked and plain.
    static void ToggleMask(QLineEdit* edit);
    static char PasswordChar(const QLineEdit* edit);
    static void SetPasswordChar(QLineEdit* edit, char c);

protected:
    TActionDlg(DialogContext& ctx, const QString& caption, int helpId, const QString& textList, int typeText,
               const QStringList& actions, const QStringList& pageCaptions, bool withOnDisc,
               const QString& actionGroup = QStringLiteral("Aktion"));

    // Sets action and page on opening, without the default-name rule.
    void SetAction(int action);
    QWidget* Page(int index) const;
    QFormLayout* PageForm(int index) const;
    QLineEdit* AddEdit(int page, const char* name, const QString& label);
    // An edit with a browse button beside it.
    QLineEdit* AddFileEdit(int page, const char* name, const QString& label, const char* button,
                           gui::ChooserKind kind, const QString& filter);
    // A password edit; its label switches the mask (on double click, or on a click).
    QLineEdit* AddPasswordEdit(int page, const char* name, const QString& label, const char* labelName,
                               bool singleClick = false);
    QCheckBox* AddCheck(int page, const char* name, const QString& caption);
    QComboBox* AddCombo(int page, const char* name, const QString& label, const QStringList& items,
                        bool editable = false);
    void AddNote(int page, const QString& text);

    // A check of text by pred, reported with message; when: only then.
    tCheck Rule(std::function<QString()> text, std::function<bool(const std::string&)> pred, int message,
                std::function<bool()> when = {}, unsigned conditions = kAlways) const;
    tCheck IntExpr(const QLineEdit* edit, int message) const;
    tCheck StrExpr(const QLineEdit* edit, int message) const;
    // An integer expression the service holds to range when it carries out action (and only
    // then: the field keeps its own default for the other actions).
    tCheck IntExprIn(const QLineEdit* edit, const tServiceRange& range, int message, int action) const;
    std::function<bool()> ForAction(int action) const;
    // Runs checks in form, appending what fails; true when none failed.
    bool Run(tValidation& v, const std::vector<tCheck>& checks, tCheckForm form) const;

    void Accepted() override;
    bool testNameOnOk_ = true;

private:
    int typeText_;
    std::vector<QWidget*> pages_;
};

}  // namespace tavrix::designer::dialogs
