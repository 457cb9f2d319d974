#pragma once
// The project import: unpacks an export archive of the designer into the service's data folder
// (asking before it overwrites a file), creates the standard subfolders of every imported
// project folder and has the service install the exported speech contexts.
#include <QtWidgets/QDialog>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "tavrix/platform/Archive.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::admin {

class TImportConfirmDlg;

struct tImportEnv {
    std::string voiceDir;  // the service's data folder as this computer reaches it, ending in "/"
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;
    gui::DialogRunner run = gui::ModalRunner();  // runs the confirmation dialog
    std::string warningCaption = "Warnung";       // main list 33
    // Installs one exported context; the service's message, empty when it was installed.
    std::function<std::string(const std::string& context)> installContext;
};

class TImportForm : public QDialog {
    Q_OBJECT
public:
    enum Text {
        kNoDescription = 0, kCannotOpen = 8, kRefused = 9, kLink = 10, kNotPlainFile = 11, kNameTooLong = 12,
        kDiskFull = 13, kNotWritten = 14, kIncomplete = 15, kMore = 16,
    };
    // At most this many lines of refusals in the one report box; the rest are counted.
    static constexpr size_t kReportLines = 20;

    explicit TImportForm(tImportEnv env, QWidget* owner = nullptr);
    ~TImportForm() override;

    // One import; true when an archive was unpacked and processed to the end, at least one of
    // its members was written and none failed to be written. What was refused or failed is
    // collected and shown in one box at the end.
    bool Importieren();
    void CancelBtnClick() { Cancelled = true; }

    bool Cancelled = false;
    bool OverwriteAll = false;
    std::string T(int n) const { return texts_.Text(n); }

    QLabel* Label7;
    QProgressBar* ProgressBar1;
    QPushButton* Button4;  // "Abbrechen"
    TImportConfirmDlg* ConfirmDlg = nullptr;  // exists during an import

protected:
    void showEvent(QShowEvent* event) override;

private:
    bool ConfirmItem(const std::string& target);
    bool ReadProjectsDat(std::set<std::string>& folders, std::set<std::string>& contexts);
    void MakeProjectFolders(const std::set<std::string>& folders);
    void InstallContexts(const std::set<std::string>& contexts);
    // Notes why name (CP1252) stayed out, as the archive layer said it.
    void Refuse(const std::string& name, const platform::ArchiveRefusal& why);
    // Lets the window repaint and "Abbrechen" be pressed; true when the import is to stop.
    bool Stopping();
    void Report(const std::string& heading);
    void CleanUp();
    void Warn(const std::string& text);

    std::vector<std::string> report_;  // one line per refusal or message, in order
    bool failedWrite_ = false;         // a member or folder the file system did not take
    bool diskFull_ = false;            // nothing more can land: the import stops

    tImportEnv env_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
