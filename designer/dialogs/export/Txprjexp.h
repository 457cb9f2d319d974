#pragma once
// The project export wizard: the user picks projects of the data folder and common files, and
// the wizard packs them with their subfolders, the global-variable files and the speech
// contexts they name into one zip archive that the administration program imports.
//
// Callers construct it with a tExportEnv (the running designer's data folder, speech database,
// message sink) and exec() it; RunExportWizard does both.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "COLanguage.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrix::platform {
class ArchiveWriter;
}

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::designer {

class TExportDlg;

// Item data role of a project node: its file name on disk.
inline constexpr int kExportDiskName = Qt::UserRole + 1;

struct tExportEnv {
    QString dataFolder;       // native data folder, ending in "/"
    int32_t asrDatabase = 0;  // the open speech-recognition database; 0 = none
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;  // "durchsuchen"
    gui::HelpLauncher* help = nullptr;    // "&Hilfe"; nullptr = no help
    std::string warningCaption = "Warnung";        // main list 73
    std::string informationCaption = "Information";  // main list 77
    // Exports one context into file; 0 = done, else the engine's code. Empty: the loaded
    // engine's asrDbExport (126 when no engine is loaded).
    std::function<int32_t(int32_t database, const std::string& context, const std::string& file)> exportContext;
    // Called at each progress step of the archive with the progress window (tests press its
    // "Abbrechen" here, as a user would between steps).
    std::function<void(TExportDlg&)> progressStep;
};

// Case-insensitive, sorted, each entry once.
struct tNoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
using tNoCaseSet = std::set<std::string, tNoCaseLess>;

// What the chosen project files name: contexts (only with an open speech database) and
// global-variable files. An unreadable file adds nothing.
void CollectProjectReferences(const std::string& nativeProjectFile, bool speechDatabaseOpen,
                              tNoCaseSet& contexts, tNoCaseSet& globalFiles);
// "[dirs]", the folders, "[contexts]", the positions 0..n-1, every line ended by CR LF.
std::string ProjectsDatText(const tNoCaseSet& folders, size_t contextCount);

class TExportForm : public QDialog {
    Q_OBJECT
public:
    enum Text {
        kBadFolder = 1, kNoDescription = 2, kNoGlobalFile = 3, kContext = 4, kNotExported = 5,
        kIncomplete = 6, kDone = 7, kFile = 8, kZipFailed = 9, kLeftOutLink = 10, kLeftOutLoop = 11,
        kLeftOutNotPlain = 12, kLeftOutUnreadable = 13, kMore = 14,
    };
    // At most this many left-out entries are named in the final box; the rest are counted.
    static constexpr size_t kReportLines = 20;
    static constexpr int kHelpContext = 3511;

    explicit TExportForm(tExportEnv env, QWidget* owner = nullptr);
    ~TExportForm() override;

    bool Busy = false;
    int ItemCount = 0;

    void SpeedButton1Click();  // "Projekt hinzufügen"
    void SpeedButton2Click();  // "Projekt entfernen"
    void WeiterButtonClick();
    void ZurueckButtonClick();
    void FertigButtonClick();
    void HilfeButtonClick();
    void Button1Click();  // "durchsuchen"

    // The archive the export writes for the current DateiEdit text.
    QString ArchiveName() const;
    std::string T(int n) const { return texts_.Text(n); }

    QStackedWidget* Notebook1;
    QTreeWidget* TreeView1;
    QToolButton* SpeedButton1;
    QToolButton* SpeedButton2;
    QTreeWidget* TreeView2;
    QLabel* Label8;
    QListWidget* WaveListBox;
    QListWidget* FaxListBox;
    QListWidget* DBListBox;
    QListWidget* MiscListBox;
    QPushButton* Alle[4];
    QPushButton* Keine[4];
    QLabel* Label9;
    QLineEdit* DateiEdit;
    QToolButton* Button1;
    QCheckBox* AllDirsCheckBox;
    QPushButton* ZurueckButton;
    QPushButton* WeiterButton;
    QPushButton* FertigButton;
    QPushButton* AbbruchButton;
    QPushButton* HilfeButton;

private:
    QWidget* BuildProjectsPage();
    QWidget* BuildCommonPage();
    QWidget* BuildEndPage();
    void FillProjects();
    void FillCommonLists();
    void AddChosen(QTreeWidgetItem* item);
    QTreeWidgetItem* ChosenFolder(const QString& name) const;
    void UpdateWeiter();
    void Export();
    bool WriteArchive(TExportDlg& dlg, platform::ArchiveWriter& writer);
    void Warn(const std::string& text);
    // The final text followed by what was left out.
    std::string WithLeftOut(const std::string& text) const;

    tExportEnv env_;
    std::vector<std::string> leftOut_;  // CP1252 lines of this export, each once
    runtime::TAnyLanguage texts_;
    bool dataFolderOk_ = false;
};

// Runs the wizard modally; true when it ended with "Fertigstellen". The caller fills env from
// its settings (native DataPath) and its open speech database.
bool RunExportWizard(tExportEnv env, QWidget* owner = nullptr);

}  // namespace tavrix::designer
