#pragma once
// What the browsers share: their surroundings (settings, message boxes, choosers, help,
// program start), and the file side common to the announcement, text and fax browsers:
// folder-class tabs, the history of explicit folders, the file list and the chosen name.
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "DialogRunner.h"
#include "ProcessLauncher.h"
#include "SDKKonfig.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class QToolButton;

namespace tavrix::platform {
class PathMapper;
}
namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::designer {

// Captions of the designer's main list (or the tools program's) used by the browsers.
struct tBrowserCaptions {
    std::string warning = "Warnung";          // 73
    std::string attention = "Achtung";        // 74
    std::string information = "Information";  // 77
};

struct tBrowserEnv {
    tSDKKonfig* settings = nullptr;
    QString dataFolder;  // native, ends in "/"
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;
    gui::HelpLauncher* help = nullptr;  // null: no help
    gui::DialogRunner runner = gui::ModalRunner();
    // Starts a program detached: [program, file]; the editor mapping or the plain launcher.
    std::function<gui::LaunchResult(const std::vector<std::string>&)> launch = gui::LaunchDetached;
    std::string programFolder;  // our programs named without a folder are looked for here first; empty: beside this program
    const platform::PathMapper* mapper = nullptr;  // stored Windows paths; null: used as given
    tBrowserCaptions captions;
};

// A stored or native folder as a native folder ending in "/" (empty stays empty).
QString NativeFolder(const tBrowserEnv& env, const std::string& stored);
// Names without their last extension of the files in folder matching mask (case ignored).
QStringList ListNames(const QString& folder, const QString& mask);
// The name without its last extension.
QString StripExt(const QString& name);
// The name with its last extension replaced by ext (".wav"), or ext appended.
QString ChangeExt(const QString& name, const QString& ext);
// Splits "folder/name" (or a stored "c:\x\name") at the last separator.
void SplitFolder(const QString& path, QString& folder, QString& name);

// The history of explicit folders in a drop-down list, kept in five settings values.
void LoadHistory(QComboBox* combo, const std::string* values);
void SaveHistory(const QComboBox* combo, std::string* values);
// Selects folder, inserting it at the top when missing.
void SelectHistoryFolder(QComboBox* combo, const QString& folder);
// A folder chosen by the user: at the top when new (else selected), the list cut to five.
void AddHistoryFolder(QComboBox* combo, const QString& folder);
// Asks for an explicit folder, starting at the combo's folder when it exists (else the data
// folder); the chosen folder ends in "/". Nothing without a chooser or when cancelled.
std::optional<QString> ChooseExplicitFolder(const tBrowserEnv& env, const QComboBox* combo);

// CP1252 bytes of a name for a file reference; false when a character cannot be stored.
bool NameBytes(const QString& name, std::string& bytes);
extern const char* const kNameNotStorable;

// The file side of the text, fax and announcement browsers.
class TFileBrowserBase : public QDialog {
    Q_OBJECT
public:
    runtime::tFileRef FileRef;
    const std::vector<std::string>* Folders = nullptr;  // borrowed, one per folder class

    // Widgets (the dialogs lay them out).
    QTabBar* TabSet1;
    QComboBox* DirComboBox;
    QToolButton* DirButton;
    QListWidget* ListBox1;
    QLabel* NameLabel;
    QToolButton* SpeedButton1;
    QPushButton* Button3;  // Ok
    QPushButton* Button4;  // Abbrechen
    QPushButton* Button5;  // Hilfe
    QPushButton* Button1;  // Import
    QPushButton* Button6;  // Umbenennen
    QPushButton* Button7;  // Löschen

    // The folder of the shown class (native, ends in "/").
    QString CurrentFolder() const;
    int ExplicitClass() const { return static_cast<int>(config_.tabCaptions.size()) - 1; }

    virtual void FormShow();
    virtual void FillList();
    void OKBtnClick();
    void DirButtonClick();
    virtual void DeleteClick();
    virtual void RenameClick();
    virtual void ImportClick();
    void SaveFolderHistory();

protected:
    struct Config {
        std::vector<std::string> tabCaptions;
        std::string* history = nullptr;  // five settings values
        int helpContext = 0;
        std::string existsAsk, renameFailed, deleteAsk, deleteFailed;
    };
    TFileBrowserBase(tBrowserEnv env, Config config, QWidget* owner);

    // The extension of the listed files (".txt").
    virtual QString Extension() const = 0;
    virtual QString ImportFilter() const = 0;
    // Builds the file side's widgets; the dialog lays them out afterwards.
    void CreateFileSide();
    virtual void TabChanged();
    virtual void FolderChanged();
    virtual void NameChosen(const QString& name);
    // Selects the list line of NameLabel.
    virtual void SelectName();
    // The file of a listed name: the extension added, or (fax browser) put in place of the
    // name's last one.
    QString FileOf(const QString& name) const {
        return CurrentFolder() + (replaceExtension_ ? ChangeExt(name, Extension()) : name + Extension());
    }
    bool replaceExtension_ = false;
    // Import: the file the user picks and its place in the current folder (false when none
    // was picked); afterwards the imported name is shown and the list refilled.
    bool ChooseImport(QString& source, QString& target);
    void ShowImported(const QString& fileName);
    bool Ask(const std::string& text);
    void Warn(const std::string& text);

    tBrowserEnv env_;
    Config config_;
    bool filling_ = false;
};

}  // namespace tavrix::designer
