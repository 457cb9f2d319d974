#pragma once
// "Ziffer bearbeiten": one character of the read-out list and the announcement spoken for it.
#include <QtWidgets/QDialog>

#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TZifferBearbeitenDlg : public QDialog {
    Q_OBJECT
public:
    TZifferBearbeitenDlg(DialogContext& ctx, tReadCharEntry& entry, const std::vector<std::string>& waveFolders,
                         QWidget* parent = nullptr);

    QLineEdit* Edit1;
    QLabel* VorleseLabel;
    QPushButton* Button1;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

private:
    void FormShow();
    void Browse();
    void OKBtnClick();
    DialogContext& ctx_;
    tReadCharEntry& entry_;
    const std::vector<std::string>& waveFolders_;
    runtime::tFileRef ref_;  // the browser's choice, the entry's until OK
};

}  // namespace tavrix::designer::dialogs
