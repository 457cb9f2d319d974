#pragma once
// The small progress window the export wizard shows while it writes the archive.
#include <QtWidgets/QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tavrix::designer {

class TExportDlg : public QDialog {
    Q_OBJECT
public:
    explicit TExportDlg(QWidget* owner = nullptr);

    bool Cancelled = false;  // set by "Abbrechen", cleared when the window is shown

    QLabel* StatusLabel;
    QLabel* AnzLabel;
    QProgressBar* ProgressBar1;
    QLabel* ProjektLabel;
    QLabel* DauerLabel;
    QLabel* DateiLabel;
    QProgressBar* ProgressBar2;
    QPushButton* Button4;

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override {}  // Escape does not close it; "Abbrechen" only asks to stop
};

}  // namespace tavrix::designer
