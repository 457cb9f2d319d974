#pragma once
// The project import: unpacks an export archive of the designer into the service's data folder
// (asking before it overwrites a file), creates the standard subfolders of every imported
// project folder and has the service install the exported speech contexts.
#include <QtWidgets/QDialog>

#include <functional>
#include <set>
#include <string>

#include "COLanguage.h"
#include "DialogRunner.h"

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
    enum Text { kNoDescription = 0, kCannotOpen = 8, kRefused = 9 };

    explicit TImportForm(tImportEnv env, QWidget* owner = nullptr);
    ~TImportForm() override;

    // One import; true when an archive was unpacked and processed to the end and at least one
    // of its members was written.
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
    bool ConfirmItem(const std::string& stored);
    bool ReadProjectsDat(std::set<std::string>& folders, std::set<std::string>& contexts);
    void MakeProjectFolders(const std::set<std::string>& folders);
    void InstallContexts(const std::set<std::string>& contexts);
    void Refuse(const std::string& name);
    void CleanUp();
    void Warn(const std::string& text);

    tImportEnv env_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
