#pragma once
// "Datenbank auswählen": the table browser over the project's and the common database folders,
// explicit folders and the aliases' folders; it deletes tables, opens the record editor and the
// table definition dialog for new tables.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

#include "txbrowseCommon.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTabBar;
class QToolButton;

namespace tavrix::designer::db {

class tDBBrowserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3504;
    static constexpr int kExplicit = 2;  // the tab of explicit folders; aliases follow
    tDBBrowserDlg(tBrowserEnv env, QWidget* owner = nullptr);
    ~tDBBrowserDlg() override;

    runtime::tFileRef FileRef;
    const std::vector<std::string>* Folders = nullptr;  // borrowed: project "db", common "comdb"
    std::string Alias;
    std::vector<std::string> AliasNames;

    QTabBar* TabSet1;
    QComboBox* DirComboBox;
    QToolButton* DirButton;
    QComboBox* ComboBox1;  // file kind
    QListWidget* ListBox1;
    QLabel* NameLabel;
    QToolButton* SpeedButton1;
    QPushButton* Button2;  // Bearbeiten
    QPushButton* Button7;  // Löschen
    QPushButton* Button8;  // Neu
    QPushButton* Button3;  // Ok
    QPushButton* Button4;  // Abbrechen
    QPushButton* Button5;  // Hilfe

    void FormShow();
    void FillList();
    void TabChanged();
    void EditClick();
    void NewClick();
    void DeleteClick();
    void OKBtnClick();
    void DirButtonClick();

    // The database of the shown tab: a native folder ending in "/", or the alias.
    std::string CurrentDatabase() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    QString Mask() const;
    QString TabFolder() const;  // tabs 0-2; empty for alias tabs
    tBrowserEnv env_;
    bool filling_ = false;
};

// The main window's "&Datenbanken...": the browser on the project's database folders; the
// choice is not used. Nothing happens without folders (no project window).
void ShowDatabaseBrowser(const tBrowserEnv& env, const std::vector<std::string>* folders, QWidget* owner = nullptr);

}  // namespace tavrix::designer::db
