/*
 * Shows the records of one table in an editable grid and keeps the grid's size, column order and
 * widths in a layout file. The model and the dialog share one table object and its single cursor,
 * so code that reads or writes a record first moves to it. Edits are collected for one row at a
 * time and reach the table through PostPending(), when the row is left, before actions such as
 * packing, or on Ok. After the table is opened or closed the model must be reloaded, since its
 * rows are record numbers from the earlier state.
 */
#include "Txdbchg.h"

#include <QtCore/QItemSelectionModel>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableView>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <utility>

#include "Codec.h"
#include "DialogRunner.h"
#include "NamedFiles.h"
#include "SystemErrors.h"
#include "Txdbcrea.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::designer::db {

using gui::U8;

namespace {
// Rows read per step, so a large table opens without all its record numbers being collected first.
constexpr int kFetchRows = 256;

// A number after optional leading blanks; -1 when there is none.
int ParseNumber(const std::string& s) {
    // Reading stops at the first other character, so " 80" gives 80 and "-5" gives -1. The bound
    // on v stops long digit runs before they overflow: "1234567" ends at 123456.
    size_t i = s.find_first_not_of(' ');
    if (i == std::string::npos || !std::isdigit(static_cast<unsigned char>(s[i]))) return -1;
    long v = 0;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])) && v < 100000; ++i) v = v * 10 + (s[i] - '0');
    return static_cast<int>(v);
}
}  // namespace

// ---- Records --------------------------------------------------------------------------------

tRecordModel::tRecordModel(desktopdb::tDbfTable& table, const tBrowserEnv& env, QObject* parent)
    : QAbstractTableModel(parent), table_(table), env_(env) {
    // With a table that is not open this yields an empty model; it is reloaded once the table has
    // been opened.
    Reload();
}

// Discards pending edits without posting them, so callers that want to keep them call
// PostPending() first.
void tRecordModel::Reload() {
    beginResetModel();
    pending_.clear();
    pendingRow_ = -1;
    recNos_.clear();
    // A closed table has nothing to fetch, which makes the call below return at once.
    complete_ = !table_.Active();
    endResetModel();
    fetchMore({});  // the first page at once; the view asks for the rest as it scrolls
}

int tRecordModel::rowCount(const QModelIndex& parent) const {
    // A table model is flat: a valid parent is a cell, and cells have no rows beneath them.
    return parent.isValid() ? 0 : static_cast<int>(recNos_.size());
}

int tRecordModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() || !table_.Active() ? 0 : static_cast<int>(table_.Fields().size());
}

bool tRecordModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && !complete_; }

// Appends the next page of record numbers. A table of 600 records arrives as 256, 256 and 88 rows,
// and reaching the end sets complete_.
void tRecordModel::fetchMore(const QModelIndex& parent) {
    if (parent.isValid() || complete_) return;
    std::vector<uint32_t> more;
    try {
        // Without an index the pages follow the table's own order, and a page can continue from
        // the last record number of the one before.
        table_.IndexName.clear();
        if (recNos_.empty()) {
            // The cursor may have been moved by Shown() or an edit since the last page, so the
            // position is set anew instead of being assumed.
            table_.First();
        } else if (table_.GotoRecNo(recNos_.back())) {
            table_.Next();
        } else {
            // The last row shown was deleted elsewhere: the rest is read after a refresh.
            complete_ = true;
            return;
        }
        while (!table_.Eof() && static_cast<int>(more.size()) < kFetchRows) {
            more.push_back(table_.RecNo());
            table_.Next();
        }
    } catch (const desktopdb::DbError& e) {
        // Stops further fetching, so scrolling does not repeat the same message; rows collected
        // before the fault are still added below.
        complete_ = true;
        Warn(env_, e, table_.TableName);
    }
    if (table_.Eof()) complete_ = true;
    // beginInsertRows() must not be given an empty range.
    if (more.empty()) return;
    const int first = static_cast<int>(recNos_.size());
    // The range is inclusive: 88 rows added to 256 are announced as 256 to 343.
    beginInsertRows({}, first, first + static_cast<int>(more.size()) - 1);
    recNos_.insert(recNos_.end(), more.begin(), more.end());
    endInsertRows();
}

std::string tRecordModel::Shown(int row, int field) const {
    // A pending value hides the stored one, so the grid shows what was typed before it is posted.
    if (row == pendingRow_)
        if (auto it = pending_.find(field); it != pending_.end()) return it->second;
    // This moves the shared cursor. Painting a cell can therefore change the position, and no
    // caller may rely on it staying put. A record that has gone gives an empty text.
    if (!table_.GotoRecNo(RecNoAt(row))) return {};
    return table_.Text(field);
}

QVariant tRecordModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole)) return {};
    // Numbers as stored, with their decimals: the grid must not round what it writes back.
    return gui::ToQString(Shown(index.row(), index.column()));
}

QVariant tRecordModel::headerData(int section, Qt::Orientation o, int role) const {
    if (role != Qt::DisplayRole) return {};
    // Rows are counted from 1 in display order; these are not record numbers.
    if (o == Qt::Vertical) return section + 1;
    return gui::ToQString(table_.Fields()[static_cast<size_t>(section)].Name);
}

Qt::ItemFlags tRecordModel::flags(const QModelIndex& index) const {
    return QAbstractTableModel::flags(index) | Qt::ItemIsEditable;
}

// Puts one value into the record's edit buffer, so Edit() must have been called before. Trailing
// blanks do not count towards a text's length: "AB  " fits a field of 2, and blanks alone count as
// 0. A value that does not fit is thrown as DbError for the caller to cancel and report.
void tRecordModel::Store(int field, const std::string& text) {
    const desktopdb::DbfField& f = table_.Fields()[static_cast<size_t>(field)];
    // The layer cuts a text to its field; what the user typed is never cut unasked.
    if (f.Type == 'C' && text.find_last_not_of(' ') + 1 > f.Length)
        throw desktopdb::DbError({.Kind = desktopdb::DbErrorKind::DoesNotFit, .Field = f.Name, .Value = text,
                                  .Table = table_.TableName},
                                 "The value " + text + " does not fit field " + f.Name);
    if (f.IsInteger()) {
        // The layer rounds to the field's decimals; a value that needs more does not fit.
        const std::string t = Trimmed(text);
        // With 2 decimals "1.250" passes because it needs 2, while "1.255" needs 3 and is refused.
        if (DecimalsNeeded(t) > f.Decimals)
            throw desktopdb::DbError({.Kind = desktopdb::DbErrorKind::DoesNotFit, .Field = f.Name, .Value = t,
                                      .Table = table_.TableName},
                                     "The value " + t + " does not fit field " + f.Name);
        bool whole = false;
        // The conversion fails for an empty text or one with a decimal point; such values go on to
        // SetText() below.
        const qlonglong n = QString::fromStdString(t).toLongLong(&whole);
        if (whole && f.Decimals == 0) {  // exact beyond what a double holds
            table_.SetInt(field, n);
            return;
        }
    }
    table_.SetText(field, text);
}

// Takes a value into pending_ once it has been tried out; the table itself is written later by
// PostPending(). False tells the view that the edit was not accepted.
bool tRecordModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (!index.isValid() || role != Qt::EditRole) return false;
    const int row = index.row(), field = index.column();
    const std::string text = gui::FromQString(value.toString()).bytes;
    const std::string shown = Shown(row, field);
    const bool number = table_.Fields()[static_cast<size_t>(field)].IsInteger();
    // Numbers are compared without surrounding blanks, so opening and closing a cell editor leaves
    // no pending edit.
    if (number ? Trimmed(text) == Trimmed(shown) : text == shown) return true;  // nothing to write
    // pending_ belongs to a single row. Edits of another row must be posted first, and if that is
    // refused the new edit is refused too, so the earlier ones are not lost.
    if (pendingRow_ >= 0 && pendingRow_ != row && !PostPending()) return false;
    // Checked in the record's edit buffer, so the user hears at once what does not fit.
    try {
        if (!table_.GotoRecNo(RecNoAt(row))) return false;
        table_.Edit();
        Store(field, text);
        // The trial ends without writing; the value is stored again when the whole row is posted.
        table_.Cancel();
    } catch (const desktopdb::DbError& e) {
        table_.Cancel();
        Warn(env_, e, table_.TableName);
        return false;
    }
    pendingRow_ = row;
    pending_[field] = text;
    emit dataChanged(index, index);
    return true;
}

// Writes the collected fields of the pending row as one change. True also covers the cases with
// nothing to write; false means the table refused and the edits are still pending, so callers must
// not go on to discard them.
bool tRecordModel::PostPending() {
    if (pendingRow_ < 0) return true;
    try {
        if (!table_.GotoRecNo(RecNoAt(pendingRow_))) {
            DropPending();  // deleted elsewhere meanwhile
            return true;
        }
        table_.Edit();
        for (const auto& [field, text] : pending_) Store(field, text);
        table_.Post();
    } catch (const desktopdb::DbError& e) {
        // Leaves the edit state but keeps pending_, so the typed values stay visible and can be
        // corrected.
        table_.Cancel();
        Warn(env_, e, table_.TableName);
        return false;
    }
    pending_.clear();
    // The row number is reset before the signal, because the view may ask for data at once and
    // should then read the stored record. The whole row is announced, as posting can affect how
    // its fields are shown.
    const int row = std::exchange(pendingRow_, -1);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    return true;
}

// Forgets the edits and repaints the row from the stored record; the table was not changed by
// them.
void tRecordModel::DropPending() {
    if (pendingRow_ < 0) return;
    pending_.clear();
    const int row = std::exchange(pendingRow_, -1);
    emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

// ---- Layout file ----------------------------------------------------------------------------

std::string LayoutPath(const std::string& layoutFolder, const std::string& tableName) {
    // An empty path stands for no layout, and FormHide() tests for it.
    if (layoutFolder.empty()) return {};
    std::string name = tableName;
    const size_t dot = name.find_last_of('.');
    // The ending is cut only if no separator follows the dot, so a dot in a folder name is left
    // alone. Folder "/data/db" and table "kunden.dbf" give "/data/db/kunden.dbi".
    if (dot != std::string::npos && name.find_first_of("/\\", dot) == std::string::npos) name.resize(dot);
    std::string folder = layoutFolder;
    if (folder.back() != '/') folder += '/';
    return folder + name + ".dbi";
}

bool ReadGridLayout(const std::string& path, tGridLayout& layout, std::string* why) {
    std::string bytes, reason;
    if (!runtime::ReadNamedFile(path, bytes, reason)) {
        // The grid keeps its own layout; only a file that is there is worth a word.
        struct stat st {};
        // A missing file is the normal first visit and leaves why unchanged. lstat() does not
        // follow links, so a link to a missing target counts as a file that is there.
        if (why && !(::lstat(path.c_str(), &st) != 0 && errno == ENOENT)) *why = reason;
        return false;
    }
    std::istringstream in(bytes);
    std::string line;
    bool first = true;
    while (std::getline(in, line)) {
        // Lines end in CR and LF, and getline() removes the LF alone.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t semi = line.find(';');
        // The first line holds the window size, as in "640;480"; without a semicolon the size in
        // layout is left as it came.
        if (first) {
            first = false;
            if (semi != std::string::npos) {
                layout.Width = ParseNumber(line.substr(0, semi));
                layout.Height = ParseNumber(line.substr(semi + 1));
            }
            continue;
        }
        tGridLayout::Column c;
        if (semi != std::string::npos) {
            // "NAME; 80" gives the field NAME and the width 80, since ParseNumber() skips the
            // blank after the semicolon.
            c.Field = line.substr(0, semi);
            c.Width = ParseNumber(line.substr(semi + 1));
        }
        // A line without a semicolon is kept as an entry without a field name, so later columns
        // keep their positions.
        layout.Columns.push_back(c);
    }
    return true;
}

// Writes the format that ReadGridLayout() reads, with the columns from left to right. On failure
// err receives the system error for the message.
bool WriteGridLayout(const std::string& path, const tGridLayout& layout, int& err) {
    std::ostringstream out;
    out << layout.Width << ';' << layout.Height << "\r\n";
    for (const auto& c : layout.Columns) out << c.Field << "; " << c.Width << "\r\n";
    return platform::writeWhole(path, out.str(), err);
}

// ---- The editor -----------------------------------------------------------------------------

TDBChangeDlg::TDBChangeDlg(tBrowserEnv env, QWidget* owner) : QDialog(owner), env_(std::move(env)) {
    setWindowTitle(U8("Datensätze bearbeiten"));
    setSizeGripEnabled(true);
    DBGrid1 = new QTableView;
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->horizontalHeader()->setSectionsMovable(true);
    DBGrid1->verticalHeader()->setDefaultSectionSize(20);
    // The table is not open yet, so the model starts empty; FormShow() opens the table and reloads
    // it.
    model_ = std::make_unique<tRecordModel>(table_, env_);
    DBGrid1->setModel(model_.get());

    Panel1 = new QFrame;
    Panel1->setMinimumSize(560, 88);
    auto* panel = new QHBoxLayout(Panel1);
    auto nav = [&](const char* text, const char* hint) {
        auto* b = new QToolButton;
        b->setText(U8(text));
        b->setToolTip(U8(hint));
        panel->addWidget(b);
        return b;
    };
    NavFirst = nav("|<", "Erster Datensatz");
    NavPrior = nav("<", "Vorheriger Datensatz");
    NavNext = nav(">", "Nächster Datensatz");
    NavLast = nav(">|", "Letzter Datensatz");
    NavInsert = nav("+", "Datensatz einfügen");
    NavDelete = nav("-", "Datensatz löschen");
    NavRefresh = nav("\u21bb", "Daten aktualisieren");
    panel->addStretch();
    StrukturBtn = new QPushButton(QStringLiteral("&Struktur"));
    PackBtn = new QPushButton(QStringLiteral("&Packen"));
    OKBtn = new QPushButton(QStringLiteral("Ok"));
    OKBtn->setDefault(true);
    CancelBtn = new QPushButton(QStringLiteral("Abbrechen"));
    HelpBtn = new QPushButton(QStringLiteral("&Hilfe"));
    for (QPushButton* b : {StrukturBtn, PackBtn, OKBtn, CancelBtn, HelpBtn}) panel->addWidget(b);
    for (QPushButton* b : {StrukturBtn, PackBtn, CancelBtn, HelpBtn}) b->setAutoDefault(false);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGrid1, 1);
    layout->addWidget(Panel1);

    // Leaving a record posts its pending edit.
    connect(DBGrid1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current, const QModelIndex& previous) {
                // Moving sideways within a row does not post, so several fields of one record are
                // written together.
                if (previous.isValid() && previous.row() == model_->PendingRow() && current.row() != previous.row())
                    model_->PostPending();
            });
    connect(NavFirst, &QToolButton::clicked, this, [this] { MoveTo(0); });
    // At row 0 this asks for row -1, which MoveTo() ignores.
    connect(NavPrior, &QToolButton::clicked, this, [this] { MoveTo(DBGrid1->currentIndex().row() - 1); });
    connect(NavNext, &QToolButton::clicked, this, [this] { MoveTo(DBGrid1->currentIndex().row() + 1); });
    // The last row is known only when all pages are loaded, so this takes longer on a large table.
    connect(NavLast, &QToolButton::clicked, this, [this] {
        while (model_->canFetchMore({})) model_->fetchMore({});
        MoveTo(model_->rowCount() - 1);
    });
    connect(NavInsert, &QToolButton::clicked, this, &TDBChangeDlg::InsertRecord);
    connect(NavDelete, &QToolButton::clicked, this, &TDBChangeDlg::DeleteRecord);
    connect(NavRefresh, &QToolButton::clicked, this, [this] {
        // Reloading discards pending edits, so it is skipped when they were refused and the user
        // can still correct them.
        if (model_->PostPending()) model_->Reload();
    });
    connect(StrukturBtn, &QPushButton::clicked, this, &TDBChangeDlg::StrukturClick);
    connect(PackBtn, &QPushButton::clicked, this, &TDBChangeDlg::PackClick);
    connect(OKBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelp(env_, kHelpId); });
    resize(640, 480);
}

TDBChangeDlg::~TDBChangeDlg() { table_.Close(); }

void TDBChangeDlg::showEvent(QShowEvent* e) {
    // The table is opened at the first showing alone; showing the dialog again must not reopen it
    // and reset the grid.
    if (!shown_) FormShow();
    QDialog::showEvent(e);
}

void TDBChangeDlg::done(int result) {
    // An open cell editor has committed when the button took the focus. "Ok" posts what is
    // pending and stays open when the layer refuses it; "Abbrechen" drops it.
    if (result == QDialog::Accepted) {
        // Returning without calling the base class is what keeps the dialog open.
        if (!model_->PostPending()) return;
    } else {
        model_->DropPending();
    }
    // Must run while the table is still open, because the layout is written with the field names.
    FormHide();
    QDialog::done(result);
}

bool TDBChangeDlg::OpenTable(bool exclusive) {
    // Closed first, since this is also used to switch an open table between shared and exclusive
    // access.
    table_.Close();
    Locate(table_, DatabaseName, TableName);
    table_.Exclusive = exclusive;
    // The window never waits for another program's hold on the table (a memo field's check
    // appends to the memo file too): the user is told and tries again.
    table_.WaitForOthersLocks = false;
    try {
        table_.Open();
    } catch (const desktopdb::DbError& e) {
        Warn(env_, e, table_.TableName);
        // A failed exclusive attempt must not leave the flag set on the shared table object.
        table_.Exclusive = false;
        return false;
    }
    return true;
}

void TDBChangeDlg::FormShow() {
    shown_ = true;
    const bool open = OpenTable(false);
    StrukturBtn->setEnabled(IsDbfName(TableName));
    // dBase tables have record numbers, so every table this layer opens can be packed.
    PackBtn->setEnabled(open);
    // The columns come from the open table, so the model is reloaded before the layout is applied
    // to them.
    model_->Reload();
    ApplyLayout();
}

void TDBChangeDlg::ApplyLayout() {
    tGridLayout layout;
    const std::string path = LayoutPath(LayoutFolder, TableName);
    std::string why;
    layoutUnreadable_ = false;
    if (!ReadGridLayout(path, layout, &why)) {
        // An empty reason means there is no layout file yet: the grid keeps its standard look and
        // FormHide() may write one.
        if (why.empty()) return;
        // Not written over when the dialog closes: what it held was never seen.
        layoutUnreadable_ = true;
        Warn(env_, "Ansicht der Tabelle kann nicht gelesen werden: " + gui::FromQString(gui::PathToQString(path)).bytes +
                       "\nGrund: " + why);
        return;
    }
    // An unreadable number is -1 and leaves the dialog at its present size.
    if (layout.Width > 0 && layout.Height > 0) resize(layout.Width, layout.Height);
    QHeaderView* header = DBGrid1->horizontalHeader();
    const int count = model_->columnCount();
    for (int k = 0; k < count && k < static_cast<int>(layout.Columns.size()); ++k) {
        const auto& c = layout.Columns[static_cast<size_t>(k)];
        if (c.Field.empty()) continue;
        const int field = table_.Active() ? table_.FieldIndex(c.Field) : -1;
        // The stored name must match exactly; a field that was renamed or removed since is
        // skipped.
        if (field < 0 || table_.Fields()[static_cast<size_t>(field)].Name != c.Field) continue;
        const int at = header->visualIndex(field);
        // Positions are settled from left to right. With A, B, C shown and C, A, B stored, the
        // first step swaps to C, B, A and the second to C, A, B. A field found further left is
        // already placed and is not moved.
        if (at > k) header->swapSections(k, at);
        if (c.Width >= 0) header->resizeSection(header->logicalIndex(k), c.Width);
    }
}

void TDBChangeDlg::FormHide() {
    const std::string path = LayoutPath(LayoutFolder, TableName);
    // Nothing is written without a layout folder, with a closed table, whose field names are not
    // available, or over a file that could not be read.
    if (path.empty() || !table_.Active() || layoutUnreadable_) return;
    tGridLayout layout;
    layout.Width = width();
    layout.Height = height();
    QHeaderView* header = DBGrid1->horizontalHeader();
    for (int k = 0; k < header->count(); ++k) {
        // k counts positions on screen, and the logical index is the field number behind it, so
        // the file records the order the user arranged.
        const int field = header->logicalIndex(k);
        layout.Columns.push_back({table_.Fields()[static_cast<size_t>(field)].Name, header->sectionSize(field)});
    }
    int err = 0;
    if (!WriteGridLayout(path, layout, err))
        Warn(env_, "Ansicht der Tabelle nicht gespeichert: " + gui::FromQString(gui::PathToQString(path)).bytes +
                       "\nGrund: " + gui::GermanSystemError(err));
}

void TDBChangeDlg::MoveTo(int row) {
    // Rows outside the loaded range are ignored, so callers may pass -1 for an empty table or one
    // step past the end.
    if (row < 0 || row >= model_->rowCount()) return;
    const int column = std::max(DBGrid1->currentIndex().column(), 0);
    // Changing the current row sets off the handler that posts the pending edit of the row being
    // left.
    DBGrid1->setCurrentIndex(model_->index(row, column));
}

void TDBChangeDlg::InsertRecord() {
    if (!table_.Active() || !model_->PostPending()) return;
    try {
        // The new record is written at once without any values, and the user fills it in
        // afterwards as ordinary edits.
        table_.Insert();
        table_.Post();
    } catch (const desktopdb::DbError& e) {
        table_.Cancel();
        Warn(env_, e, table_.TableName);
    }
    // The pages are loaded to the end, as the selection goes to the last row.
    model_->Reload();
    while (model_->canFetchMore({})) model_->fetchMore({});
    MoveTo(model_->rowCount() - 1);
}

void TDBChangeDlg::DeleteRecord() {
    const int row = DBGrid1->currentIndex().row();
    if (!table_.Active() || row < 0) return;
    // Edits of the record about to go are dropped; edits of another row are posted, and a refusal
    // stops the deletion.
    if (row == model_->PendingRow()) model_->DropPending();
    else if (!model_->PostPending()) return;
    try {
        // A record that has already gone is no error; the reload removes its row.
        if (table_.GotoRecNo(model_->RecNoAt(row))) table_.Delete();
    } catch (const desktopdb::DbError& e) {
        Warn(env_, e, table_.TableName);
    }
    model_->Reload();
    while (model_->rowCount() < row && model_->canFetchMore({})) model_->fetchMore({});
    // The selection stays at the same place where it can: after the last of 10 rows, row 9, is
    // deleted, it moves to row 8.
    MoveTo(std::min(row, model_->rowCount() - 1));
}

void TDBChangeDlg::StrukturClick() {
    if (!model_->PostPending()) return;
    // The table is closed while the structure dialog works on it, and the model is emptied so the
    // grid does not read from a closed table.
    table_.Close();
    model_->Reload();
    TDBCreateDlg create(env_, this);
    create.Folder = DatabaseName;
    create.FileName = TableName;
    env_.runner(create);
    OpenTable(false);
    model_->Reload();
    // The editor closes afterwards whatever the structure dialog returned. The table was reopened
    // first so that the layout can still be saved on the way out.
    accept();
}

// Packing needs the table to itself: while anybody else has it open the layer refuses, and
// the table is left as it was.
void TDBChangeDlg::PackClick() {
    if (!model_->PostPending()) return;
    // The editor's own shared opening has to go before exclusive access is requested.
    table_.Close();
    model_->Reload();
    if (OpenTable(true)) {
        try {
            table_.Pack();
        } catch (const desktopdb::DbError& e) {
            Warn(env_, e, table_.TableName);
        }
    }
    // Runs after success and failure alike, bringing the table back to shared use. The reload is
    // needed because packing can change record numbers.
    OpenTable(false);
    model_->Reload();
}

}  // namespace tavrix::designer::db
