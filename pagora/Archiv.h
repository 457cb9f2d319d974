#pragma once
// The archive description dialog: one line naming a document of the forwarding dialog's archive.
#include <QtWidgets/QDialog>

class QLineEdit;
class QPushButton;

namespace tavrix::pagora {

class TArchivForm : public QDialog {
    Q_OBJECT
public:
    explicit TArchivForm(const QString& description, QWidget* parent = nullptr);
    QString Description() const;

    QLineEdit* Edit1;
    QPushButton* OKBtn;
    QPushButton* AbbrechenBtn;
};

}  // namespace tavrix::pagora
