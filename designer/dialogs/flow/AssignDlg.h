#pragma once
// "Zuweisungen/Dateioperation" and "Verzweigung": the grids of the assignment and compare
// elements.
#include "ElementDlg.h"

class QTableWidget;

namespace tavrix::designer::dialogs {

class TAssignDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2310;
    static constexpr int kMinRows = 8;
    explicit TAssignDlg(DialogContext& ctx);
    void load(const designer::TAssignDlg& data);
    // Refills Variables and Expressions with the filled rows in row order.
    void store(designer::TAssignDlg& data) const;
    // Sets the cells of assignment row r (1-based, as the grid shows them).
    void SetRow(int row, const QString& variable, const QString& expression);

    QTableWidget* StringGrid1;  // row r-1 holds assignment r
    QComboBox* AktionComboBox;
    QComboBox* TypComboBox;
    QLineEdit* DateiEdit;
    QComboBox* OrdnerComboBox;

protected:
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void MoreChecks(tValidation& v) const override;

private:
    QString Cell(int row, int column) const;
};

class TCompareDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2311;
    static constexpr int kSlots = 12;
    static constexpr int kVisibleRows = 11;
    explicit TCompareDlg(DialogContext& ctx);
    void load(const designer::TCompareDlg& data);
    void store(designer::TCompareDlg& data) const;
    void SetExpression(int row, const QString& text);

    QTableWidget* StringGrid1;  // column 0 the labels, column 1 the expressions

protected:
    void MoreChecks(tValidation& v) const override;

private:
    QString Expression(int row) const;
};

}  // namespace tavrix::designer::dialogs
