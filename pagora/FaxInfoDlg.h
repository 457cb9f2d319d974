#pragma once
// The document information of the fax viewer: file, page size, error lines and resolution.
#include <QtWidgets/QDialog>

class QLabel;
class QPushButton;

namespace tavrix::pagora {

class TFaxInfoDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFaxInfoDlg(QWidget* owner = nullptr);

    QLabel* DateiLabel;
    QLabel* BreiteLabel;
    QLabel* HoeheLabel;
    QLabel* FehlerLabel;
    QLabel* AufloesungLabel;
    QPushButton* OkButton;
};

}  // namespace tavrix::pagora
