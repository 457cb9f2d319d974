#pragma once
// "Datensätze bearbeiten": a table's records in a grid with a navigator, structure changes,
// packing, and the grid's layout kept per table in a ".dbi" file.
#include <QtCore/QAbstractTableModel>
#include <QtWidgets/QDialog>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TxdbCommon.h"

class QFrame;
class QPushButton;
class QTableView;
class QToolButton;

namespace tavrix::designer::db {

// The live records of an open table, read a page at a time as the grid scrolls to them.
// Changed cells of one record stay pending, checked but unwritten, until the record is posted
// (the user leaves it or presses "Ok") or dropped ("Abbrechen").
class tRecordModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit tRecordModel(desktopdb::tDbfTable& table, const tBrowserEnv& env, QObject* parent = nullptr);
    void Reload();  // after the table was reopened or changed; drops a pending edit
    uint32_t RecNoAt(int row) const { return recNos_[static_cast<size_t>(row)]; }
    int PendingRow() const { return pendingRow_; }  // -1 when nothing is pending
    // Writes the pending edit; false (after telling the user) when the layer refuses it, which
    // keeps it pending.
    bool PostPending();
    void DropPending();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    std::string Shown(int row, int field) const;
    // Puts a typed value into the table's edit buffer; DbError when it does not fit the field.
    void Store(int field, const std::string& text);
    desktopdb::tDbfTable& table_;
    const tBrowserEnv& env_;
    std::vector<uint32_t> recNos_;
    bool complete_ = false;
    int pendingRow_ = -1;
    std::map<int, std::string> pending_;  // field -> typed text
};

// The ".dbi" layout: window size, then the columns in display order with their widths.
struct tGridLayout {
    int Width = -1, Height = -1;  // -1: not given
    struct Column {
        std::string Field;  // empty: a line that names no field (it still takes its place)
        int Width = -1;     // -1: no valid number
    };
    std::vector<Column> Columns;
};
// The layout file's path for a table; empty without a layout folder.
std::string LayoutPath(const std::string& layoutFolder, const std::string& tableName);
// False when there is no layout to apply; *why then names a file that is there but cannot be
// read (empty when there is none).
bool ReadGridLayout(const std::string& path, tGridLayout& layout, std::string* why = nullptr);
// False with err (errno) when the file could not be written whole; the old one then stays.
bool WriteGridLayout(const std::string& path, const tGridLayout& layout, int& err);

class TDBChangeDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3505;
    TDBChangeDlg(tBrowserEnv env, QWidget* owner = nullptr);
    ~TDBChangeDlg() override;

    std::string DatabaseName;  // a folder or an alias
    std::string TableName;
    std::string LayoutFolder;  // native, ends in "/"

    QTableView* DBGrid1;
    QFrame* Panel1;
    QToolButton* NavFirst;
    QToolButton* NavPrior;
    QToolButton* NavNext;
    QToolButton* NavLast;
    QToolButton* NavInsert;
    QToolButton* NavDelete;
    QToolButton* NavRefresh;
    QPushButton* StrukturBtn;
    QPushButton* PackBtn;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void FormShow();
    void FormHide();
    void StrukturClick();
    void PackClick();
    tRecordModel* Model() const { return model_.get(); }

protected:
    void showEvent(QShowEvent* e) override;
    void done(int result) override;

private:
    bool OpenTable(bool exclusive);
    void ApplyLayout();
    void MoveTo(int row);
    void InsertRecord();
    void DeleteRecord();
    tBrowserEnv env_;
    desktopdb::tDbfTable table_;
    std::unique_ptr<tRecordModel> model_;
    bool shown_ = false;
    bool layoutUnreadable_ = false;  // the table's layout file is kept as it is
};

}  // namespace tavrix::designer::db
