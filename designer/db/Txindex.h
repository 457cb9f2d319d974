#pragma once
// "Index definieren ": one index of the table definition dialog, on a single field or an
// expression, unique and descending; "neuer Index" names a new one.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <string>
#include <vector>

#include "txbrowseCommon.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tavrix::designer::db {

struct tIndexObject {
    std::string Name;     // empty until named
    uint8_t Options = 0;  // 2 unique, 4 descending, 16 expression; other bits kept as read
    std::string Fields;   // the field, or the expression of an expression index
};

class TIndexDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3507;
    // index: edited in place on OK only; fields: the grid's field names.
    TIndexDlg(tBrowserEnv env, tIndexObject& index, const std::vector<std::string>& fields, QWidget* owner = nullptr);

    QListWidget* FelderListBox;
    QPushButton* SelectButton;
    QRadioButton* FeldRadioButton;
    QRadioButton* AusdruckRadioButton;
    QLabel* FeldLabel;
    QLineEdit* AusdruckEdit;
    QCheckBox* Opt1CheckBox;
    QCheckBox* Opt3CheckBox;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* HelpBtn;

    void SelectClick();
    void OKBtnClick();

private:
    void ModeChanged();
    tBrowserEnv env_;
    tIndexObject& index_;
};

class tIndexNeuDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxName = 10;
    explicit tIndexNeuDlg(QWidget* owner = nullptr);
    QLineEdit* Edit1;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace tavrix::designer::db
