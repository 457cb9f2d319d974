#pragma once
// "Text-Datei auswählen": picks an exception dictionary ("*.dcb") of the project's or the common
// misc folder for the text-to-speech dialog; it only lists and names the files.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

#include "ElementDlg.h"

class QListWidget;
class QTabBar;

namespace tavrix::designer::dialogs {

class tDictBrowserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3503;
    explicit tDictBrowserDlg(DialogContext& ctx, QWidget* parent = nullptr);

    // Call before showing: the current reference and the two folders (project, common).
    void Open(const runtime::tFileRef& ref, const std::vector<std::string>& folders);
    // After OK: the chosen folder index and name (empty: no dictionary).
    runtime::tFileRef DictFileRef;
    std::vector<std::string> DictFolders;

    QTabBar* TabSet1;
    QListWidget* ListBox1;
    QLabel* NameLabel;
    QPushButton* SpeedButton1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

private:
    void FillList();
    void TabChanged();
    DialogContext& ctx_;
    runtime::TAnyLanguage texts_;
    bool opening_ = false;
};

}  // namespace tavrix::designer::dialogs
