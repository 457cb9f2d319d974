#pragma once
// The text browser: picks a ".txt" file of one of five folder classes, imports, renames,
// deletes and opens it in the configured editor.
#include "txbrowseCommon.h"

namespace tavrix::designer {

class tTextBrowserDlg : public TFileBrowserBase {
    Q_OBJECT
public:
    explicit tTextBrowserDlg(tBrowserEnv env, QWidget* owner = nullptr);
    ~tTextBrowserDlg() override;

    QPushButton* Button2;  // Bearbeiten
    void EditClick();

protected:
    QString Extension() const override { return QStringLiteral(".txt"); }
    QString ImportFilter() const override { return QStringLiteral("ASCII-Dateien (*.txt) |*.txt"); }
    void showEvent(QShowEvent* e) override;
};

}  // namespace tavrix::designer
