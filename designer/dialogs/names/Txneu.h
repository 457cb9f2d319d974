#pragma once
// The new-name dialog shared by the browsers and the database tools, and the file-name check
// that it and the rename dialog apply.
#include <QtWidgets/QDialog>

#include <string>

class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::designer {

// True for a name of 1 to 255 characters without ? " < > * | ' and without leading or
// trailing blank and not made of dots only; a colon, backslash or slash only when allowFolder
// is set.
bool IsValidFileName(const std::string& name, bool allowFolder);

// Parts of the name dialogs: the row of "Ok" (default) and "Abbrechen" (rejects); and what
// "Ok" does: accept dlg when text is a valid name, else warn "Ungültiger Name." and stay.
QHBoxLayout* NameDlgButtons(QDialog* dlg, QPushButton*& ok, QPushButton*& cancel);
void AcceptValidName(QDialog* dlg, const QString& text, bool allowFolder, gui::MessageSink& sink,
                     const std::string& warningCaption);

// "Ok" refuses an invalid name with "Ungültiger Name." and stays open.
class TNeuDlg : public QDialog {
    Q_OBJECT
public:
    // warningCaption: the program's caption for warnings ("Warnung").
    TNeuDlg(gui::MessageSink& sink, std::string warningCaption, QWidget* owner = nullptr);

    // The entered name as CP1252 bytes (valid after OK).
    std::string Name() const;
    void SetName(const std::string& name);

    void OKBtnClick();

    QLabel* Label1;
    QLineEdit* NameEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    gui::MessageSink& sink_;
    std::string warningCaption_;
};

}  // namespace tavrix::designer
