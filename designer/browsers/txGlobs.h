#pragma once
// The grid editor of one global-variable file: name and value per row; "Ok" checks every
// row and writes the file only when all of them are right.
#include <QtWidgets/QDialog>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TxparseVars.h"
#include "tavrix/platform/FileIdentity.h"
#include "txbrowseCommon.h"

class QTableWidget;

namespace tavrix::designer {

class TGlobaleVarsEditDlg : public QDialog {
    Q_OBJECT
public:
    TGlobaleVarsEditDlg(tBrowserEnv env, QWidget* owner = nullptr);

    QString Folder;        // native, ends in "/"
    std::string FileName;  // without extension; empty for a new file

    // Loads the file into the grid (called when shown).
    void FormShow();
    // Checks all rows; on success asks a new file's name and writes. False: stays open.
    bool OKBtnClick();

    QTableWidget* StringGrid1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

protected:
    void showEvent(QShowEvent* e) override;

private:
    void CellChanged(int row);
    // The variables of the grid; false with the message of every bad row (a bad name ends
    // the check at its row).
    bool BuildVars(std::vector<std::string>& errors);

    tBrowserEnv env_;
    std::unique_ptr<runtime::tVarListExt> Vars;
    std::set<std::string> loadedConsts_;  // upper-case names loaded as constants
    // The file as loaded: the service writes these files during calls, so a change since then
    // is asked about before the grid replaces it.
    platform::FileIdentity readAs_;
    bool unreadable_ = false;  // the file is there but could not be read: never written over
    std::string UnreadableText() const;
    std::string FileLabel() const;
    bool loading_ = false;
};

}  // namespace tavrix::designer
