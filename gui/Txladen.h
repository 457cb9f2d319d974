#pragma once
// The project chooser: a tree of the project folders below a base folder with their project
// files, the description of the selected project beside it, and deleting a project file or
// folder into the trash. Callers construct it, set Folder (and ProjectFile to preselect), run
// it and, after OK, read ProjectFile and ProjectName.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>

#include "COLanguage.h"
#include "tavrix/platform/FileIdentity.h"
#include "Trash.h"

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tavrix::gui {

class MessageSink;

class TLadenDlg : public QDialog {
    Q_OBJECT
public:
    enum Text {
        kBadFolder = 0, kNoDescription = 1, kDeleteFile = 3, kDeleteFolder = 4, kFileNotDeleted = 5,
        kFolderNotDeleted = 6, kDescriptionNotSaved = 7, kDescriptionUnreadable = 8, kDescriptionChangedMeanwhile = 9,
    };

    // The captions of warnings and questions come from the calling program's main list.
    TLadenDlg(MessageSink& sink, std::string warningCaption, std::string questionCaption, QWidget* owner = nullptr);
    ~TLadenDlg() override;

    QString Folder;           // in: the base folder (native path)
    std::string ProjectFile;  // in/out: "<project folder>\<name>.trx" relative to Folder (CP1252)
    std::string ProjectName;  // out: "<project folder>\<name>", or the bare name after a double click
    bool DescriptionChanged = false;
    // Moves a file or folder to the trash; tests put a failing one in.
    std::function<TrashResult(const QString&)> Trash = MoveToTrash;

    // Fills the tree from Folder and preselects ProjectFile (also run when the dialog is shown);
    // false when Folder is unusable (the warning was shown, the tree is empty).
    bool Load();

    void Button2Click();  // "Ok"
    void Button1Click();  // "Löschen"

    QGroupBox* GroupBox1;
    QLabel* NameEdit;
    QTreeWidget* TreeView1;
    QLabel* Label1;
    QPlainTextEdit* Richedit;
    QPushButton* Button2;  // "Ok"
    QPushButton* Button3;  // "Abbrechen"
    QPushButton* Button1;  // "Löschen"

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CurrentChanged(QTreeWidgetItem* current);
    void DoubleClicked(QTreeWidgetItem* item);
    void TakeFile(QTreeWidgetItem* file);
    void LoadDescription();
    void SaveDescription();
    void ClearDescription();
    QString DescriptionPath() const;
    bool InsideFolder(const QString& target) const;
    void DeleteNode(QTreeWidgetItem* item);
    std::string T(int n) const { return texts_.Text(n); }

    MessageSink& sink_;
    std::string warning_, question_;
    runtime::TAnyLanguage texts_;
    std::string inputFile_, inputName_;  // what a Cancel gives back
    bool loading_ = false;
    platform::FileIdentity descriptionRead_;  // the description file as it was when shown
};

// "<folder node>\<file node>" of a file node, empty for anything else.
QString LadenNodePath(const QTreeWidgetItem* item);

}  // namespace tavrix::gui
