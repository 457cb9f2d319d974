#pragma once
// The recording format dialog of the announcement browser.
#include <QtWidgets/QDialog>

class QComboBox;

namespace tavrix::designer {

class TWaveConfigDlg : public QDialog {
    Q_OBJECT
public:
    explicit TWaveConfigDlg(int format, QWidget* owner = nullptr);
    // 1 for "PCM 16-BIT", else 0.
    int Format() const;
    QComboBox* FormatComboBox;
};

// The conversion dialog: the target format code of the choice (1 a-Law, 2 u-Law, 3 PCM, 0 keep).
class TWaveConvertDlg : public QDialog {
    Q_OBJECT
public:
    explicit TWaveConvertDlg(QWidget* owner = nullptr);
    int Code() const;
    QComboBox* FormatComboBox;
};

}  // namespace tavrix::designer
