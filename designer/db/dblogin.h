#pragma once
// "Datenbank-Login": user name and password for a database reached through an alias.
#include <QtWidgets/QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrix::designer::db {

class TDBLoginForm : public QDialog {
    Q_OBJECT
public:
    explicit TDBLoginForm(QWidget* owner = nullptr);

    QLabel* DBNameLabel;
    QLineEdit* DBUserEdit;
    QLineEdit* DBPassEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
};

}  // namespace tavrix::designer::db
