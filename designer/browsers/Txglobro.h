#pragma once
// The browser of the global-variable files (".glo") of one folder: choose, edit, create and
// delete a file.
#include "txbrowseCommon.h"

namespace tavrix::designer {

class tGlobaleVarsBrowserDlg : public QDialog {
    Q_OBJECT
public:
    explicit tGlobaleVarsBrowserDlg(tBrowserEnv env, QWidget* owner = nullptr);

    QString Folder;        // native, ends in "/"
    std::string FileName;  // in: current name; out after OK: NameLabel

    QListWidget* ListBox1;
    QLabel* NameLabel;
    QToolButton* SpeedButton1;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;
    QPushButton* Button2;  // Bearbeiten
    QPushButton* Button7;  // Löschen
    QPushButton* Button8;  // Neu

    void FormShow();
    void FillList();
    void OKBtnClick();
    void EditClick();
    void NewClick();
    void DeleteClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    tBrowserEnv env_;
};

}  // namespace tavrix::designer
