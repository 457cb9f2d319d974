#pragma once
// The rename dialog of the browsers and database tools: old name and folder class, new name
// and folder class. The caller fills the folder list and reads NeuEdit and the combo's index.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::designer {

class TUmbenennenDlg : public QDialog {
    Q_OBJECT
public:
    TUmbenennenDlg(gui::MessageSink& sink, std::string warningCaption, QWidget* owner = nullptr);

    // Folder-class captions, the current class, the old folder caption, the old name (also
    // proposed as the new one). Texts are CP1252 bytes.
    void Fill(const std::vector<std::string>& folders, int current, const std::string& oldFolder,
              const std::string& oldName);
    std::string NewName() const;
    int NewFolder() const;

    void OKBtnClick();

    QLabel* AltLabel;
    QLabel* AltOrdnerLabel;
    QLineEdit* NeuEdit;
    QComboBox* OrdnerComboBox;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;

private:
    gui::MessageSink& sink_;
    std::string warningCaption_;
};

}  // namespace tavrix::designer
