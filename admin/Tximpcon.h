#pragma once
// The question the project import asks before it overwrites an existing file.
#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

namespace tavrix::admin {

class TImportConfirmDlg : public QDialog {
    Q_OBJECT
public:
    // Results besides QDialog::Rejected ("Abbrechen").
    enum Result { kYes = 2, kAll = 3, kNo = 4 };

    explicit TImportConfirmDlg(QWidget* owner = nullptr);

    QLabel* Label7;
    QLabel* DateiLabel;  // full path of the existing file
    QLabel* Label1;
    QPushButton* Button1;  // "Ja"
    QPushButton* Button2;  // "Alle"
    QPushButton* Button3;  // "Nein"
    QPushButton* Button4;  // "Abbrechen"
};

}  // namespace tavrix::admin
