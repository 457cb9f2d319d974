/*
 * Runs two element dialogs: a list of variable assignments with an optional file operation, and a
 * branch that holds integer expressions. In both, load copies the data struct into the widgets,
 * MoreChecks tests the expressions by running them through the script parser, and store copies the
 * widgets back. Grid cells may have no item, so reads and writes go through small helpers that
 * treat a missing item as empty text or create it. The message texts come from a list file for
 * each dialog and are picked by number.
 */
#include "AssignDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QTableWidget>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "Parser.h"
#include "ParserVars.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {

// Text numbers in assign.txt; the message numbers double as the ids reported in the validation.
constexpr int kMsgRow = 0;
constexpr int kMsgHalfRow = 1;
constexpr int kCaptionVariable = 2;
constexpr int kCaptionExpression = 3;
// A number in the main program's text list, not in the dialog's own.
constexpr int kMainYes = 79;
constexpr int kCompareBad = 0;
constexpr int kCompareNone = 1;

// Whether expr is a valid right side for the kind of variable.
bool AssignmentOk(const std::string& variable, const std::string& expr) {
    runtime::BuildFunctionTable();
    // Stays 0 unless an evaluator reports an error; the computed values are dropped, only this
    // matters.
    int err = 0;
    if (runtime::IsIntVarRef(variable)) {
        runtime::EvalIntExpression(expr, nullptr, runtime::FunctionList, err, true);
    } else if (runtime::IsStrVarRef(variable)) {
        std::string result;
        runtime::EvalStrExpression(expr, nullptr, runtime::FunctionList, err, true, result);
    } else if (runtime::IsListVarName(variable)) {
        runtime::tScriptList target;
        std::string detail;
        runtime::EvalStringListAssignment(expr, nullptr, runtime::FunctionList, target, err, true, {}, {}, detail);
    } else {
        // A left side that is no variable of the three kinds is refused, so it gives the same row
        // message as a broken expression.
        return false;
    }
    return err == 0;
}

// Qt creates no items for empty cells; setItem hands the new one to the grid, which then owns and
// deletes it.
QTableWidgetItem* CellItem(QTableWidget* grid, int row, int column) {
    QTableWidgetItem* item = grid->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        grid->setItem(row, column, item);
    }
    return item;
}

}  // namespace

// ---- Zuweisungen -----------------------------------------------------------------------------

TAssignDlg::TAssignDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Zuweisungen/Dateioperation"), kHelpId, TextListPath("assign.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* inner = new QTabWidget;
    auto* assignments = new QWidget;
    auto* assignLayout = new QVBoxLayout(assignments);
    StringGrid1 = new QTableWidget(kMinRows, 2);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setProperty("tavrixLabel", QStringLiteral("Zuweisungen"));
    StringGrid1->setHorizontalHeaderLabels({Qs(Text(kCaptionVariable)), Qs(Text(kCaptionExpression))});
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    StringGrid1->setTabKeyNavigation(true);
    assignLayout->addWidget(StringGrid1);
    inner->addTab(assignments, QStringLiteral("Zuweisungen"));

    auto* fileOp = new QWidget;
    auto* fileRows = new QFormLayout(fileOp);
    AktionComboBox = NewCombo("AktionComboBox", {QStringLiteral("Keine Aktion"), U8("Lösche")});
    TypComboBox = NewCombo("TypComboBox", {QStringLiteral("Ansage")});
    DateiEdit = NewEdit("DateiEdit", QStringLiteral("Datei"));
    OrdnerComboBox = NewFolderCombo("OrdnerComboBox", tFolderKind::WaveNoExplicit);
    fileRows->addRow(QStringLiteral("Aktion"), AktionComboBox);
    fileRows->addRow(QStringLiteral("Dateiart"), TypComboBox);
    fileRows->addRow(QStringLiteral("Datei"), DateiEdit);
    fileRows->addRow(QStringLiteral("Ordner"), OrdnerComboBox);
    inner->addTab(fileOp, QStringLiteral("Dateioperation"));
    PageLayout(page)->addWidget(inner);
    resize(420, 420);
}

QString TAssignDlg::Cell(int row, int column) const {
    const QTableWidgetItem* item = StringGrid1->item(row, column);
    return item ? item->text() : QString();
}

// row counts from 1 here but from 0 in Cell, so load passes i + 1. Row 9 on a grid of eight rows
// grows it to nine before the cells are written, because text for a row that does not exist would
// be lost.
void TAssignDlg::SetRow(int row, const QString& variable, const QString& expression) {
    if (row > StringGrid1->rowCount()) StringGrid1->setRowCount(row);
    CellItem(StringGrid1, row - 1, 0)->setText(variable);
    CellItem(StringGrid1, row - 1, 1)->setText(expression);
}

void TAssignDlg::load(const designer::TAssignDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    // As many rows as pairs, at least eight: no pair of a longer list is dropped on OK.
    const size_t pairs = std::min(d.Variables.size(), d.Expressions.size());
    // Clears the text first: setRowCount keeps the cells of rows that remain, so old pairs would
    // show below a shorter new list.
    StringGrid1->clearContents();
    StringGrid1->setRowCount(std::max(kMinRows, static_cast<int>(pairs)));
    // Only full pairs are loaded: three variables with two expressions give two rows.
    for (size_t i = 0; i < pairs; ++i) SetRow(static_cast<int>(i) + 1, Qs(d.Variables[i]), Qs(d.Expressions[i]));
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    TypComboBox->setCurrentIndex(d.TypComboBox);
    DateiEdit->setText(Qs(d.DateiEdit));
    OrdnerComboBox->setCurrentIndex(d.OrdnerComboBox);
}

void TAssignDlg::store(designer::TAssignDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.Variables.clear();
    d.Expressions.clear();
    // Empty rows are left out, so pairs move up and gaps are gone on the next load. A half-filled
    // row is kept with its empty side, which holds the two lists at equal length.
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        const QString variable = Cell(r, 0), expression = Cell(r, 1);
        if (variable.isEmpty() && expression.isEmpty()) continue;
        d.Variables.push_back(Bytes(variable));
        d.Expressions.push_back(Bytes(expression));
    }
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.TypComboBox = TypComboBox->currentIndex();
    d.DateiEdit = Bytes(DateiEdit->text());
    d.OrdnerComboBox = OrdnerComboBox->currentIndex();
}

// Stops at the first row that fails, so at most one message comes from here. The row number counts
// from 1 and includes empty rows: with rows 1 and 2 empty, a bad third row is reported as 3. Cells
// are not trimmed, so a cell with just a blank counts as filled.
void TAssignDlg::MoreChecks(tValidation& v) const {
    for (int r = 0; r < StringGrid1->rowCount(); ++r) {
        const std::string variable = Bytes(Cell(r, 0)), expression = Bytes(Cell(r, 1));
        if (variable.empty() && expression.empty()) continue;
        if (variable.empty() || expression.empty()) {
            v.Messages.push_back({kMsgHalfRow, Text(kMsgHalfRow)});
            return;
        }
        if (!AssignmentOk(variable, expression)) {
            v.Messages.push_back({kMsgRow, Text(kMsgRow) + std::to_string(r + 1)});
            return;
        }
    }
}

// ---- Verzweigung -----------------------------------------------------------------------------

TCompareDlg::TCompareDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Verzweigung"), kHelpId, TextListPath("compare.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    auto* group = new QGroupBox(U8("Ausdrücke (Integer)"));
    StringGrid1 = new QTableWidget(kSlots, 2);
    StringGrid1->setObjectName(QStringLiteral("StringGrid1"));
    StringGrid1->setProperty("tavrixLabel", U8("Ausdrücke (Integer)"));
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    StringGrid1->horizontalHeader()->setStretchLastSection(true);
    StringGrid1->setColumnWidth(0, 24);
    for (int r = 0; r < kSlots; ++r) {
        auto* label = CellItem(StringGrid1, r, 0);
        // Enabled but neither editable nor selectable, so the user cannot change the label column.
        label->setFlags(Qt::ItemIsEnabled);
        label->setText(r == 0 ? Qs(ctx.Main.anyLanguageDLG1.Text(kMainYes)) : QString::number(r - 1));
        CellItem(StringGrid1, r, 1);
    }
    // The twelfth slot is kept but not shown.
    StringGrid1->setRowHidden(kVisibleRows, true);
    (new QVBoxLayout(group))->addWidget(StringGrid1);
    PageLayout(page)->addWidget(group);
    resize(360, 440);
}

QString TCompareDlg::Expression(int row) const {
    const QTableWidgetItem* item = StringGrid1->item(row, 1);
    return item ? item->text() : QString();
}

void TCompareDlg::SetExpression(int row, const QString& text) { CellItem(StringGrid1, row, 1)->setText(text); }

void TCompareDlg::load(const designer::TCompareDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    for (int r = 0; r < kSlots; ++r) SetExpression(r, Qs(d.StringGrid1[static_cast<size_t>(r)]));
}

void TCompareDlg::store(designer::TCompareDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // Covers the hidden slot too, so its expression survives a load and store unchanged.
    for (int r = 0; r < kSlots; ++r) d.StringGrid1[static_cast<size_t>(r)] = Bytes(Expression(r));
}

// Reports each bad row rather than stopping at the first. Just the visible rows are tested: an
// expression in the hidden slot draws no message and does not count as filled, so if it is the
// only one, kCompareNone is given.
void TCompareDlg::MoreChecks(tValidation& v) const {
    runtime::BuildFunctionTable();
    bool any = false;
    for (int r = 0; r < kVisibleRows; ++r) {
        const std::string expr = Bytes(Expression(r));
        if (expr.empty()) continue;
        // Set before the evaluation, so a sole bad expression gives kCompareBad without
        // kCompareNone on top.
        any = true;
        int err = 0;
        runtime::EvalIntExpression(expr, nullptr, runtime::FunctionList, err, true);
        if (err == 0) continue;
        const std::string where = r == 0 ? "[J]:" : "[" + std::to_string(r) + "]:";
        v.Messages.push_back({kCompareBad, Text(kCompareBad) + where + expr});
    }
    if (!any) v.Messages.push_back({kCompareNone, Text(kCompareNone)});
}

}  // namespace tavrix::designer::dialogs
