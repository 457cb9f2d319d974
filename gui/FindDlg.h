#pragma once
// The search dialog: one instance lives for the whole run and keeps the earlier search texts.
#include <QtWidgets/QDialog>

class QComboBox;
class QPushButton;

namespace tavrix::gui {

class TFindDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFindDlg(QWidget* owner = nullptr);

    QComboBox* SearchComboBox;
    QPushButton* OKBtn;      // "&Suchen"
    QPushButton* CancelBtn;  // "Abbrechen"

protected:
    void showEvent(QShowEvent* event) override;  // FormShow: focus into the search box
};

}  // namespace tavrix::gui
