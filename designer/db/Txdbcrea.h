#pragma once
// "Feld-Definitionen für dBase IV-Datenbank": a new dBase IV table from a grid of fields and a
// list of indexes, or a changed structure of an existing table with its records copied over.
#include <QtWidgets/QDialog>

#include <memory>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "Txindex.h"
#include "txbrowseCommon.h"

class QLabel;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace tavrix::designer::db {

class TDBCreateDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3506;
    static constexpr int kRows = 39;  // field rows below the header
    TDBCreateDlg(tBrowserEnv env, QWidget* owner = nullptr);

    std::string Folder;    // folder or alias of the table
    std::string FileName;  // in: the table to change, empty for a new one; out: the table made
    std::vector<std::unique_ptr<tIndexObject>> Indexes;

    QTableWidget* StringGrid1;
    QLabel* HilfeLabel;
    QListWidget* IndexListBox;
    QPushButton* AddBtn;
    QPushButton* DelBtn;
    QPushButton* BearbeitenBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void FormShow();
    void AddClick();
    void EditClick();
    void DelClick();
    void OKBtnClick();
    // The first check failure of the grid as a text index (7-10, 16), -1 when it passes.
    int CheckRows() const;
    std::string Text(int index) const { return texts_.Text(index); }

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::string Cell(int row, int column) const;
    std::vector<std::string> FieldNames() const;
    std::vector<desktopdb::DbfFieldSpec> FieldSpecs() const;
    std::vector<desktopdb::DbfTagSpec> TagSpecs() const;
    bool Build(const std::string& target);
    bool ConfirmDroppedFields(const desktopdb::tDbfTable& old, const std::vector<desktopdb::DbfFieldSpec>& fields);
    bool ConfirmLostDigits(desktopdb::tDbfTable& old, const std::vector<desktopdb::DbfFieldSpec>& fields);
    tBrowserEnv env_;
    runtime::TAnyLanguage texts_;
    bool shown_ = false;
};

}  // namespace tavrix::designer::db
