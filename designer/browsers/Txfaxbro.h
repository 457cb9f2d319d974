#pragma once
// The fax browser: picks an SFF fax file (or a text file) of one of three folder classes,
// imports, renames, deletes and opens it in the fax viewer (or the editor).
#include "txbrowseCommon.h"

class QRadioButton;

namespace tavrix::designer {

class tFaxBrowserDlg : public TFileBrowserBase {
    Q_OBJECT
public:
    explicit tFaxBrowserDlg(tBrowserEnv env, QWidget* owner = nullptr);
    ~tFaxBrowserDlg() override;

    bool FaxMode = true;
    // Element dialogs hide both radio buttons; the tools menu shows them.
    void ShowModeButtons(bool show);

    QPushButton* Button2;  // Bearbeiten
    QRadioButton* FaxRadioButton;
    QRadioButton* ASCIIRadioButton;
    void EditClick();

protected:
    QString Extension() const override;
    QString ImportFilter() const override;
    void showEvent(QShowEvent* e) override;
};

}  // namespace tavrix::designer
