/*
 * Lets the user define a dBase table's fields and indexes in a grid and a list, then creates the
 * table or restructures an existing one. With a FileName set, showing the dialog loads that
 * table's fields and indexes and closes it again, so editing works on the cells and on Indexes. Ok
 * checks the rows, asks for confirmation and turns cells and indexes into specs for the database
 * layer. The row check has to come before the conversion, which trusts the cells. For an existing
 * table, the user also agrees to dropped fields and altered values before anything is written.
 */
#include "Txdbcrea.h"

#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStyledItemDelegate>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "TextLists.h"
#include "TxdbCommon.h"
#include "Txneu.h"

namespace tavrix::designer::db {

using gui::U8;

namespace {
enum GridColumn { kNr = 0, kName = 1, kType = 2, kSize = 3 };
// Entry numbers handed to Text(). Entries 0 to 3 are the column headers and 4 to 6 the help for
// the name, type and size columns, so the two text groups must stay in column order.
enum CreaText {
    kHelpName = 4, kWrongType = 7, kLongName = 8, kSizeRange = 9, kSizeNumber = 10, kNewCaption = 11,
    kConvert = 12, kCreate = 13, kUnmatched = 14, kLosesDigits = 15, kNumberSize = 16
};
constexpr int kMaxFieldName = 10;
// CheckRows holds text fields to this limit, and FieldSpecs relies on it when it narrows the size
// to a uint8_t.
constexpr int kMaxString = 254;
constexpr uint8_t kNumberLength = 20;  // every 64-bit script integer fits
constexpr int kMaxNumber = 20;          // the widest number dBase reads

std::string Upper(std::string s) {
    // The cast to unsigned char is needed because std::toupper is undefined for negative values,
    // which a plain char can hold for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A number field whose size cell is left empty keeps the width and decimals it has when it keeps
// its name and stays a number, so a restructure never rounds what it only carries over.
void KeepNumberFormats(std::vector<desktopdb::DbfFieldSpec>& fields, const std::vector<desktopdb::DbfField>& old) {
    for (desktopdb::DbfFieldSpec& f : fields) {
        // Length 0 is the mark of an empty size cell. A width the user typed is never replaced
        // here.
        if ((f.Type != 'N' && f.Type != 'F') || f.Length != 0) continue;
        for (const desktopdb::DbfField& o : old) {
            // FieldSpecs has already put f.Name in upper case, so just the old name needs folding.
            // Example: if PREIS was 10,2 and its size cell is now empty, it gets width 10 and 2
            // decimals again.
            if (!o.IsInteger() || Upper(o.Name) != f.Name) continue;
            f.Length = o.Length;
            f.Decimals = o.Decimals;
        }
        // Reached by a field that is new, renamed or was no number before: it becomes 20 wide with
        // 0 decimals.
        if (f.Length == 0) f.Length = kNumberLength;
    }
}

// The size cell: a text field's length, a number's width with its decimals after a comma
// ("10,2"); empty for dates, logical values and memos, whose sizes are fixed.
QString SizeText(const desktopdb::DbfField& f) {
    if (f.Type == 'C') return QString::number(f.Length);
    if (!f.IsInteger()) return {};
    // This is the form ParseNumberSize reads, so a size loaded from a table and left alone comes
    // back with the same numbers.
    return f.Decimals == 0 ? QString::number(f.Length) : QStringLiteral("%1,%2").arg(f.Length).arg(f.Decimals);
}

// A number's size cell as width and decimals; false when it is neither empty nor such a pair.
bool ParseNumberSize(const std::string& cell, int& length, int& decimals) {
    const QString t = QString::fromStdString(cell).trimmed();
    // An empty cell succeeds with 0 and 0, which the callers take as "no size given", not as an
    // error.
    length = decimals = 0;
    if (t.isEmpty()) return true;
    // "10,2" gives 10 and 2, and "10" gives 10 and 0. "10," fails because the part after the comma
    // is no number, and "1,2,3" fails on its three parts. Ranges are left to CheckRows.
    const QStringList parts = t.split(QLatin1Char(','));
    if (parts.size() > 2) return false;
    bool ok = false;
    length = parts[0].trimmed().toInt(&ok);
    if (!ok) return false;
    if (parts.size() == 2) {
        decimals = parts[1].trimmed().toInt(&ok);
        if (!ok) return false;
    }
    return true;
}

// The type column takes exactly one character.
class tOneCharDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
        QWidget* w = QStyledItemDelegate::createEditor(parent, o, i);
        // The limit acts on typing alone. The cell can still be empty, so CheckRows tests for
        // exactly one character as well.
        if (auto* e = qobject_cast<QLineEdit*>(w)) e->setMaxLength(1);
        return w;
    }
};
}  // namespace

TDBCreateDlg::TDBCreateDlg(tBrowserEnv env, QWidget* owner)
    : QDialog(owner), env_(std::move(env)),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/designer/dialogs/text/dbcrea.txt"))) {
    setWindowTitle(U8("Feld-Definitionen für dBase IV-Datenbank"));
    StringGrid1 = new QTableWidget(kRows, 4);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    QStringList headers;
    for (int i = 0; i < 4; ++i) headers << gui::ToQString(Text(i));
    StringGrid1->setHorizontalHeaderLabels(headers);
    StringGrid1->verticalHeader()->hide();
    StringGrid1->verticalHeader()->setDefaultSectionSize(16);
    StringGrid1->verticalHeader()->setMinimumSectionSize(16);
    const int widths[] = {35, 163, 113, 104};
    for (int c = 0; c < 4; ++c) StringGrid1->setColumnWidth(c, widths[c]);
    // A view does not take ownership of its delegate, so the grid is made the parent and deletes
    // it.
    StringGrid1->setItemDelegateForColumn(kType, new tOneCharDelegate(StringGrid1));
    // The four columns add up to 415 pixels. Frame and scroll bar come on top, so that the columns
    // fit without scrolling sideways.
    StringGrid1->setMinimumWidth(35 + 163 + 113 + 104 + 2 * StringGrid1->frameWidth() +
                                 StringGrid1->verticalScrollBar()->sizeHint().width());
    for (int r = 0; r < kRows; ++r) {
        auto* nr = new QTableWidgetItem(QString::number(r + 1));
        // Enabled but neither selectable nor editable, so the row number can't be overwritten.
        nr->setFlags(Qt::ItemIsEnabled);
        StringGrid1->setItem(r, kNr, nr);
    }

    auto* hilfe = new QGroupBox(QStringLiteral("Hilfe"));
    HilfeLabel = new QLabel;
    HilfeLabel->setWordWrap(true);
    (new QVBoxLayout(hilfe))->addWidget(HilfeLabel);

    auto* indizes = new QGroupBox(QStringLiteral("Indizes"));
    auto* indexCol = new QVBoxLayout(indizes);
    IndexListBox = new QListWidget;
    AddBtn = new QPushButton(U8("Hinzufügen"));
    DelBtn = new QPushButton(U8("Löschen"));
    BearbeitenBtn = new QPushButton(QStringLiteral("Bearbeiten"));
    indexCol->addWidget(IndexListBox);
    for (QPushButton* b : {AddBtn, DelBtn, BearbeitenBtn}) {
        // Buttons in a QDialog are auto-default, so one with the focus would take over Enter. With
        // this off, Enter stays with Ok.
        b->setAutoDefault(false);
        indexCol->addWidget(b);
    }

    auto* buttons = new QDialogButtonBox;
    // The click goes straight to OKBtnClick, which closes the dialog after a successful build. A
    // refused check or a failed build leaves it open with the input intact.
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::ActionRole);
    OKBtn->setDefault(true);
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    HelpBtn = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    for (QPushButton* b : {CancelBtn, HelpBtn}) b->setAutoDefault(false);

    auto* right = new QVBoxLayout;
    right->addWidget(indizes, 1);
    right->addWidget(hilfe);
    auto* top = new QHBoxLayout;
    top->addWidget(StringGrid1, 1);
    top->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(buttons);

    connect(StringGrid1, &QTableWidget::currentCellChanged, this, [this](int, int column) {
        // The size column, 3, gives 4 + 3 - 1 = 6, the last help entry. For the number column, or
        // -1 when no cell is current, the previous help stays.
        if (column >= kName && column <= kSize) HilfeLabel->setText(gui::ToQString(Text(kHelpName + column - kName)));
    });
    connect(IndexListBox, &QListWidget::itemDoubleClicked, this, &TDBCreateDlg::EditClick);
    connect(AddBtn, &QPushButton::clicked, this, &TDBCreateDlg::AddClick);
    connect(DelBtn, &QPushButton::clicked, this, &TDBCreateDlg::DelClick);
    connect(BearbeitenBtn, &QPushButton::clicked, this, &TDBCreateDlg::EditClick);
    connect(OKBtn, &QPushButton::clicked, this, &TDBCreateDlg::OKBtnClick);
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    connect(HelpBtn, &QPushButton::clicked, this, [this] { ShowHelp(env_, kHelpId); });
    resize(760, 520);
}

void TDBCreateDlg::showEvent(QShowEvent* e) {
    // Loads the table on the first show alone. A second run would append the same indexes to the
    // list again.
    if (!shown_) FormShow();
    QDialog::showEvent(e);
}

std::string TDBCreateDlg::Cell(int row, int column) const {
    // A cell never filled has no item, so it reads as empty, just like one that was cleared.
    const QTableWidgetItem* item = StringGrid1->item(row, column);
    return item ? gui::FromQString(item->text()).bytes : std::string();
}

void TDBCreateDlg::FormShow() {
    shown_ = true;
    // Without a file name this is a new table, and the grid starts empty.
    if (FileName.empty()) return;
    desktopdb::tDbfTable table;
    Locate(table, Folder, FileName);
    try {
        table.Open();
    } catch (const desktopdb::DbError& e) {
        Warn(env_, e, FileName);
        return;
    }
    int row = 0;
    for (const desktopdb::DbfField& f : table.Fields()) {
        if (row >= kRows) break;
        StringGrid1->setItem(row, kName, new QTableWidgetItem(gui::ToQString(f.Name)));
        // Types are shown in lower case. CheckRows and FieldSpecs fold them back, so either case
        // may be typed.
        StringGrid1->setItem(row, kType, new QTableWidgetItem(QString(QLatin1Char(static_cast<char>(std::tolower(f.Type))))));
        StringGrid1->setItem(row, kSize, new QTableWidgetItem(SizeText(f)));
        ++row;
    }
    // Every table this layer opens is a dBase table, so its indexes can be edited. A restructure
    // makes each listed index a tag and keeps the NDX files current beside it, so an NDX file
    // and a tag of the same name and key are one index.
    table.RefreshIndexDefs();
    const auto& defs = table.IndexDefs();
    for (size_t i = 0; i < defs.size(); ++i) {
        const desktopdb::DbfIndexDef& def = defs[i];
        // Comparing with earlier entries keeps the first of a pair. If entry 0 is an NDX file
        // KUNDE on NAME and entry 2 a tag kunde on name, i = 2 finds entry 0 and is skipped. InMdx
        // has to differ, so two entries of the same kind both stay.
        const bool twin = std::any_of(defs.begin(), defs.begin() + static_cast<std::ptrdiff_t>(i), [&](const auto& other) {
            return other.InMdx != def.InMdx && Upper(other.Name) == Upper(def.Name) &&
                   Upper(other.Expression) == Upper(def.Expression);
        });
        if (twin) continue;
        auto index = std::make_unique<tIndexObject>();
        index->Name = def.Name;
        index->Options = def.Options();
        // Fields takes either a key expression or a single field name. TagSpecs later passes both
        // on as the tag's expression.
        index->Fields = def.IsExpression || def.Fields.empty() ? def.Expression : def.Fields.front();
        IndexListBox->addItem(gui::ToQString(index->Name));
        // Indexes and IndexListBox run in parallel: row n of the list is Indexes[n]. Adding,
        // editing and deleting have to change both.
        Indexes.push_back(std::move(index));
    }
    table.Close();
}

// Names in row order, exactly as typed and still unchecked. They serve the index dialog as its
// choice of fields and tell OKBtnClick whether there is anything to build.
std::vector<std::string> TDBCreateDlg::FieldNames() const {
    std::vector<std::string> names;
    for (int r = 0; r < kRows; ++r)
        if (!Cell(r, kName).empty()) names.push_back(Cell(r, kName));
    return names;
}

void TDBCreateDlg::AddClick() {
    auto index = std::make_unique<tIndexObject>();
    TIndexDlg dlg(env_, *index, FieldNames(), this);
    // The index joins the list after acceptance. On cancel, the unique_ptr discards it.
    if (env_.runner(dlg) != QDialog::Accepted) return;
    IndexListBox->addItem(gui::ToQString(index->Name));
    Indexes.push_back(std::move(index));
}

void TDBCreateDlg::EditClick() {
    const int row = IndexListBox->currentRow();
    if (row < 0 || row >= static_cast<int>(Indexes.size())) return;
    // The dialog works on a copy, so cancelling leaves the listed index as it was.
    tIndexObject copy = *Indexes[static_cast<size_t>(row)];
    TIndexDlg dlg(env_, copy, FieldNames(), this);
    if (env_.runner(dlg) != QDialog::Accepted) return;
    *Indexes[static_cast<size_t>(row)] = copy;
    IndexListBox->item(row)->setText(gui::ToQString(copy.Name));
}

void TDBCreateDlg::DelClick() {
    const int row = IndexListBox->currentRow();
    if (row < 0 || row >= static_cast<int>(Indexes.size())) return;
    Indexes.erase(Indexes.begin() + row);
    // takeItem hands the item over to the caller, so it has to be deleted here.
    delete IndexListBox->takeItem(row);
}

// Returns the text number of the first failure from the top, or -1 when the rows can be built. A
// row without a name is skipped whatever its other cells hold, as FieldSpecs does too.
int TDBCreateDlg::CheckRows() const {
    for (int r = 0; r < kRows; ++r) {
        const std::string name = Cell(r, kName);
        if (name.empty()) continue;
        const std::string type = Upper(Cell(r, kType));
        if (type.size() != 1 || std::string_view("CNFDLM").find(type[0]) == std::string_view::npos) return kWrongType;
        // The length counts bytes of the text as Cell() encodes it, not characters on screen.
        if (name.size() > kMaxFieldName) return kLongName;
        if (type == "N" || type == "F") {
            int length = 0, decimals = 0;
            // Decimals need two places beside them, for the point and one digit before it. "10,2"
            // passes because 2 is at most 8, while "3,2" fails because 2 exceeds 1. An empty cell
            // gives 0 and 0 and passes.
            if (!ParseNumberSize(Cell(r, kSize), length, decimals) || length < 0 || length > kMaxNumber ||
                decimals < 0 || (decimals > 0 && decimals > length - 2))
                return kNumberSize;
            continue;
        }
        if (type != "C") continue;
        bool ok = false;
        const int size = QString::fromStdString(Cell(r, kSize)).trimmed().toInt(&ok);
        // Unlike a number's size, a text field's size can't be left empty, since an empty string
        // doesn't convert.
        if (!ok) return kSizeNumber;
        if (size < 0 || size > kMaxString) return kSizeRange;
    }
    return -1;
}

// Call this after CheckRows has returned -1: front() needs a non-empty type, and the narrowing
// casts need sizes within the checked ranges.
std::vector<desktopdb::DbfFieldSpec> TDBCreateDlg::FieldSpecs() const {
    std::vector<desktopdb::DbfFieldSpec> fields;
    for (int r = 0; r < kRows; ++r) {
        const std::string name = Cell(r, kName);
        if (name.empty()) continue;
        desktopdb::DbfFieldSpec f;
        f.Name = Upper(name);
        f.Type = Upper(Cell(r, kType)).front();
        if (f.Type == 'C') {
            f.Length = static_cast<uint8_t>(QString::fromStdString(Cell(r, kSize)).trimmed().toInt());
        } else if (f.Type == 'N' || f.Type == 'F') {
            int length = 0, decimals = 0;
            ParseNumberSize(Cell(r, kSize), length, decimals);  // checked; 0: kept or the default
            f.Length = static_cast<uint8_t>(length);
            f.Decimals = static_cast<uint8_t>(decimals);
        }  // dates, logical values and memos take their fixed sizes
        fields.push_back(f);
    }
    return fields;
}

std::vector<desktopdb::DbfTagSpec> TDBCreateDlg::TagSpecs() const {
    std::vector<desktopdb::DbfTagSpec> tags;
    for (const auto& index : Indexes) {
        desktopdb::DbfTagSpec t;
        t.Name = Upper(index->Name);
        t.Expression = Upper(index->Fields);
        // Options is a bit mask, from which the unique and descending bits are passed on.
        t.Unique = (index->Options & desktopdb::kIndexUnique) != 0;
        t.Descending = (index->Options & desktopdb::kIndexDescending) != 0;
        tags.push_back(t);
    }
    return tags;
}

// Each field of the old table that the new one lacks loses its values: the user agrees to each
// in turn; the first No cancels before anything is written.
bool TDBCreateDlg::ConfirmDroppedFields(const desktopdb::tDbfTable& old, const std::vector<desktopdb::DbfFieldSpec>& fields) {
    for (const desktopdb::DbfField& f : old.Fields()) {
        // Fields are matched by name alone, so renaming ORT to STADT counts as dropping ORT and
        // brings up the question for it.
        const bool kept = std::any_of(fields.begin(), fields.end(), [&](const auto& n) { return Upper(n.Name) == Upper(f.Name); });
        if (!kept && !Ask(env_, Text(kUnmatched) + f.Name)) return false;
    }
    return true;
}

// Each new field that some record's value reaches changed (cut, rounded or recast): the user agrees to each in
// turn; the first No cancels before anything is written.
bool TDBCreateDlg::ConfirmLostDigits(desktopdb::tDbfTable& old, const std::vector<desktopdb::DbfFieldSpec>& fields) {
    for (const desktopdb::DbfFieldSpec& to : fields) {
        const int source = old.FieldIndex(to.Name);
        // A field without a counterpart in the old table starts empty and has nothing to lose.
        if (source < 0) continue;
        const desktopdb::DbfField& from = old.Fields()[static_cast<size_t>(source)];
        bool loses = false;
        // Reads the records from the start for each field and stops at the first value that would
        // change, so the user gets one question per field, however many records are affected.
        for (old.First(); !old.Eof() && !loses; old.Next()) loses = desktopdb::ValueChanges(from, to, old.Text(source));
        if (loses && !Ask(env_, Text(kLosesDigits) + to.Name)) return false;
    }
    return true;
}

// False means either that the user declined a loss, which shows no further message, or that the
// layer failed, which has been reported. The caller just keeps the dialog open.
bool TDBCreateDlg::Build(const std::string& target) {
    std::vector<desktopdb::DbfFieldSpec> fields = FieldSpecs();
    const std::string folder = DatabaseFolder(Folder);
    try {
        if (FileName.empty()) {
            desktopdb::CreateTable(folder + "/" + target, fields, true, TagSpecs());
            return true;
        }
        {
            desktopdb::tDbfTable old;  // closed before the restructure takes it for itself
            Locate(old, Folder, FileName);
            old.Open();
            // Has to run before ConfirmLostDigits, which would otherwise compare the values with a
            // width of 0 for fields whose size cell is empty.
            KeepNumberFormats(fields, old.Fields());
            if (!ConfirmDroppedFields(old, fields) || !ConfirmLostDigits(old, fields)) return false;
        }
        desktopdb::RestructureTable(folder, FileName, fields, TagSpecs());
        return true;
    } catch (const desktopdb::DbError& e) {
        Warn(env_, e, FileName.empty() ? target : FileName);
        return false;
    }
}

void TDBCreateDlg::OKBtnClick() {
    // With no named field there is nothing to build, so the click has no effect.
    if (FieldNames().empty()) return;
    if (const int failure = CheckRows(); failure >= 0) {
        Warn(env_, Text(failure));
        return;
    }
    std::string target = FileName;
    if (!FileName.empty()) {
        if (!Ask(env_, Text(kConvert))) return;
    } else {
        TNeuDlg ask(*env_.sink, env_.captions.warning, this);
        ask.setWindowTitle(gui::ToQString(Text(kNewCaption)));
        if (env_.runner(ask) != QDialog::Accepted) return;
        // The extension is added here, so the name is entered without it.
        target = ask.Name() + ".dbf";
    }
    if (!Ask(env_, Text(kCreate))) return;
    if (!Build(target)) return;
    // Set after success alone, because Build decides by FileName whether to create or restructure.
    // If it were set earlier, a retry after a failed creation would try to restructure a table
    // that may not exist.
    FileName = target;
    accept();
}

}  // namespace tavrix::designer::db
