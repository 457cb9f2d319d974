#pragma once
// What every element dialog shares: the services it reaches through interfaces (message boxes,
// browsers, number types, project chooser, help, the library trace, how a sub-dialog is run),
// the common controls (page "Einstellung", name, stop-on-disconnect, Ok/Abbrechen/Hilfe), the
// check runner behind validate(), the folder-class combos and file references, and TestName.
#include <QtWidgets/QDialog>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "ElementDialogRecords.h"
#include "ElementRanges.h"

class QCheckBox;
class QColor;
class QComboBox;
class QFont;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QVBoxLayout;
class QWidget;

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
}

namespace tavrix::designer {
class TtxMain;
}

namespace tavrix::designer::dialogs {

// The designer's long-lived browsers as the dialogs use them: the browser starts at ref in
// folders; true on OK, with ref holding the choice.
class FileBrowsers {
public:
    // FaxText: the fax browser on its text files (a fax sent from an ASCII document).
    enum class Kind { Wave, Fax, FaxText, Text };
    virtual ~FileBrowsers() = default;
    virtual bool Browse(Kind kind, runtime::tFileRef& ref, const std::vector<std::string>& folders) = 0;
    // The global-variable browser: starts at fileName; true on OK with the chosen name.
    virtual bool BrowseGlobalVars(std::string& fileName) = 0;
};

// The number-type dialog: edits value; true on OK.
class NumberTypeEditor {
public:
    virtual ~NumberTypeEditor() = default;
    virtual bool Edit(int32_t& numberType) = 0;
};

class MiscServices;  // GemischtDlg.h

// The project chooser on the data folder.
class ProjectChooser {
public:
    virtual ~ProjectChooser() = default;
    virtual tDialogResult Execute(TLadenDlg& dlg) = 0;
};

struct DialogContext {
    DialogContext(TtxMain& main, gui::MessageSink& messages) : Main(main), Messages(messages) {}
    TtxMain& Main;               // main message list (captions 72, 73, 79, type names), settings
    gui::MessageSink& Messages;  // every message box
    gui::DialogRunner Runner = gui::ModalRunner();  // how dialogs and sub-dialogs are shown
    gui::HelpLauncher* Help = nullptr;
    FileBrowsers* Browsers = nullptr;
    NumberTypeEditor* NumberTypes = nullptr;
    ProjectChooser* Projects = nullptr;
    MiscServices* Misc = nullptr;  // printers, sound ports, save chooser; nullptr: the program's
    // A line for the telephony library's trace; empty: the library's own entry when bound.
    std::function<void(const std::string&)> Trace;
    QWidget* Owner = nullptr;
    // The font and colour choosers (comment dialog): preset with the value, true on OK with
    // the choice. Unset: the Qt dialogs.
    std::function<bool(QFont&)> ChooseFont;
    std::function<bool(QColor&)> ChooseColor;
    // File and folder choosers of the action dialogs and the grammar import.
    gui::FileChooser* Files = nullptr;
    // The speech-recognition database the designer opened at start (0 = none).
    int32_t AsrDatabase = 0;
};

// One message a check would show: Id is the index in the dialog's own list, or one of the
// framework's texts below; Text is the whole text of the box.
inline constexpr int kBadNumber = -1;     // "Fehlerhafte Zahl: " + label
inline constexpr int kUnstorable = -2;    // "Nicht speicherbare Zeichen: " + label
inline constexpr int kRangeText = -3;     // the service's text of the check's range
struct tDlgMessage {
    int Id = 0;
    std::string Text;
};
struct tValidation {
    std::vector<tDlgMessage> Messages;
    bool StaysOpen() const { return !Messages.empty(); }
    std::vector<int> Ids() const;
};

// A range the service holds an integer field to (its own table), and the lines of its language
// file it fails the element with: Text for a value outside, ExprText for a broken expression.
using tServiceRange = runtime::ranges::tElementRange;

// Kinds of field a check knows.
enum class tCheckKind {
    IntExpr,      // integer expression in check mode
    StrExpr,      // string expression in check mode
    IntVarName,   // empty or an integer-variable reference
    StrVarName,   // empty or a string-variable reference
    AnyVarName,   // an integer- or string-variable reference
    PlainInt,     // a decimal integer (framework text kBadNumber)
    PositiveInt,  // a decimal integer above 0 (the dialog's message)
    PortNumber,   // a decimal integer 0-65535 (framework text kBadNumber)
    NotEmpty,     // any text
    Custom,       // tCheck::Pred decides
};
enum tCheckCondition : unsigned {
    kAlways = 0,
    kOnlyWhenNotEmpty = 1,
    kNotForListName = 2,  // skipped for an identifier followed by "!"
    kGoesOn = 4,          // first-failure form: this failure is shown and the check goes on
};
struct tCheck {
    std::function<QString()> Text;  // the field's current text
    tCheckKind Kind = tCheckKind::StrExpr;
    int Message = 0;                // item of the dialog's list (PlainInt: ignored)
    unsigned Conditions = kAlways;
    std::string Label;              // for the framework's texts
    std::function<bool()> OnlyWhen; // e.g. "only for action n"; empty = always
    std::string Suffix;             // appended to the message text
    std::function<bool(const std::string&)> Pred;  // Custom: true when the text passes
    // IntExpr: a value the service computes alike in every call (no variable, no function)
    // must lie in this range; it is refused with the service's own text.
    std::optional<tServiceRange> Range;
};

// An expression of the project language in check mode (variables are not looked up).
bool IsIntExpression(const std::string& text);
bool IsStrExpression(const std::string& text);
enum class tCheckForm { AllFields, FirstFailure };

// A check of the field's text of kind, reported with message.
tCheck FieldCheck(std::function<QString()> text, tCheckKind kind, int message, unsigned conditions = kAlways);
// An integer-expression check held to the service's range.
// message: the dialog's text for a broken expression; kRangeText: the service's text for both.
tCheck RangeCheck(std::function<QString()> text, tServiceRange range, int message = kRangeText,
                  unsigned conditions = kAlways);
// Whether the field's current text passes the check (its conditions applied).
bool CheckPasses(const tCheck& check);
// Line index of the service's language file, as the service shows it.
std::string ServiceText(int index);
// The value the service computes for an integer expression in every call (one without
// variables and functions, cut to 32 bits as the service cuts it); nothing for any other.
std::optional<int32_t> ConstantInt(const std::string& text);
// A file the element cannot do without: an empty field or the empty string literal fails.
tCheck RequiredFileCheck(std::function<QString()> text, int message);
// An integer expression for a network port: a value the service computes alike in every call
// must lie in 1-65535; a broken expression is left to the expression's own check.
tCheck PortCheck(std::function<QString()> text, int message, unsigned conditions = kAlways);
// A plain decimal number; a failure shows the framework's text with label.
tCheck NumberCheck(std::function<QString()> text, std::string label);
// The text of an edit, for the checks.
std::function<QString()> TextOf(const QLineEdit* edit);

// ":/tavrix/designer/dialogs/text/" + name: a dialog's own message list.
QString TextListPath(const char* name);

// The framework's own texts (":/tavrix/designer/dialogs/text/dialogs.txt").
std::string FrameworkText(int id, const std::string& label);

// Wave, fax and text folder classes; WaveNoExplicit is the assignment's delete folder.
enum class tFolderKind { Wave, Fax, Text, WaveNoExplicit };
QStringList FolderItems(tFolderKind kind);

class TElementDlg : public QDialog {
    Q_OBJECT
public:
    // textList: the dialog's own messages (":/tavrix/designer/dialogs/text/<name>.txt"), or
    // empty for a dialog without any.
    TElementDlg(DialogContext& ctx, const QString& caption, int helpId, const QString& textList);

    // The messages OK would show, in order; StaysOpen when any.
    tValidation validate() const;
    int HelpId() const { return helpId_; }
    const runtime::TAnyLanguage& Texts() const { return texts_; }
    std::string Text(int index) const;

    QTabWidget* PageControl1 = nullptr;
    QLineEdit* BezeichnerEdit = nullptr;
    QCheckBox* OnDiscCheckBox = nullptr;  // only where the dialog has one
    QPushButton* OKBtn = nullptr;
    QPushButton* CancelBtn = nullptr;
    QPushButton* HelpBtn = nullptr;

    // The text of a field as the element keeps it (CP1252 bytes).
    static std::string Bytes(const QString& text);
    static QString Qs(const std::string& bytes);

protected:
    // The dialog's own checks and their form.
    virtual std::vector<tCheck> Checks() const { return {}; }
    virtual tCheckForm Form() const { return tCheckForm::AllFields; }
    // Checks beyond the table (rows, cross-field rules), run after it when it passed (first-
    // failure form) or always (all-fields form).
    virtual void MoreChecks(tValidation&) const {}
    // Runs after the checks passed, before the dialog closes with OK.
    virtual void Accepted() {}

    // Building blocks.
    QWidget* AddPage(const QString& caption);  // a page of PageControl1 with a vertical layout
    QVBoxLayout* PageLayout(QWidget* page) const;
    // The name group ("Elementname" or "Elementname && Verhalten" with OnDiscCheckBox).
    QGroupBox* NameGroup(QWidget* page, bool withOnDisc, const QString& caption = QString());
    QLineEdit* NewEdit(const char* name, const QString& label);
    QComboBox* NewCombo(const char* name, const QStringList& items, bool editable = false);
    QComboBox* NewFolderCombo(const char* name, tFolderKind kind);
    QPushButton* NewBrowseButton(const char* name);
    QCheckBox* NewCheck(const char* name, const QString& caption);
    QLabel* NewLabel(const char* name);
    // The announcement group: "AnsageEdit" (labelled with the caption), its folder combo
    // "AnsageComboBox" and the browse button "Button1" in one row.
    // A group holding one edit; caption is the group's title and the edit's label.
    QGroupBox* NewEditGroup(const char* name, const QString& caption, QLineEdit*& edit);
    // "Ordner", a folder combo and its browse button in a row.
    QHBoxLayout* NewFolderRow(const char* comboName, QComboBox*& combo, tFolderKind kind, const char* browseName,
                              QPushButton*& browse);
    QGroupBox* NewSpeechGroup(const QString& caption, QLineEdit*& edit, QComboBox*& folder, QPushButton*& browse);

    // Keeps a name the user typed; a name that is still a default (empty, the element type's
    // text or some action's text) follows the chosen action.
    void TestName(QComboBox* actions, int typeText, int chosen);

    // The message a failed check shows (the service's range text for a value outside it).
    tDlgMessage FailureOf(const tCheck& check) const;
    // Appends the check's message when it fails; true when it failed.
    bool AddFailure(tValidation& v, const tCheck& check) const;

    // Checks every text field for characters CP1252 cannot store.
    void CheckStorable(tValidation& v) const;

    // Message boxes: caption main text 73, warning icon.
    void Warn(const std::string& text) const;
    void OKBtnClick();
    void HelpBtnClick();

    // A sub-dialog through the context's runner; true on OK.
    bool RunSub(QDialog& dlg) const;

    DialogContext& ctx_;

private:
    void AppendTexts(tValidation& v, const std::vector<tCheck>& checks) const;
    int helpId_;
    runtime::TAnyLanguage texts_;
};

// ---- File references ------------------------------------------------------------------------

// A fixed reference's label and its browse button in a row.
QHBoxLayout* RefRow(QLabel* label, QPushButton* button);
// The same row in a group with a caption.
QGroupBox* RefGroup(const QString& caption, QLabel* label, QPushButton* button);
// A push button that is never the default (hint as tool tip).
QPushButton* NewButton(const char* name, const QString& caption, const QString& hint = QString());

// A fixed reference: a label showing the name, changed only through the browser.
class tFixedRef {
public:
    tFixedRef() = default;
    tFixedRef(QLabel* label, FileBrowsers::Kind kind) : label_(label), kind_(kind) {}
    void Set(const runtime::tFileRef& ref);
    const runtime::tFileRef& Ref() const { return ref_; }
    // Opens the browser on the reference; false when cancelled (nothing changed).
    bool Browse(DialogContext& ctx, const std::vector<std::string>& folders);

private:
    QLabel* label_ = nullptr;
    FileBrowsers::Kind kind_ = FileBrowsers::Kind::Wave;
    runtime::tFileRef ref_;
};

// An expression reference: an edit with a string expression and its folder-class combo.
class tExprRef {
public:
    tExprRef() = default;
    tExprRef(QLineEdit* edit, QComboBox* combo, FileBrowsers::Kind kind) : edit_(edit), combo_(combo), kind_(kind) {}
    void Set(const std::string& name, int folder);
    // The edit's text and the combo's index.
    runtime::tFileRef Ref() const;
    bool Browse(DialogContext& ctx, const std::vector<std::string>& folders);

private:
    QLineEdit* edit_ = nullptr;
    QComboBox* combo_ = nullptr;
    FileBrowsers::Kind kind_ = FileBrowsers::Kind::Wave;
};

}  // namespace tavrix::designer::dialogs
