#pragma once
// Tip of the day: the TTips component holds the texts and shows them in TTipForm.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

#include "DialogRunner.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace tavrix::gui {

class TTipForm : public QDialog {
    Q_OBJECT
public:
    explicit TTipForm(QWidget* owner = nullptr);

    std::vector<std::string> Tips;  // the form's own copy (CP1252)

    QLabel* TipHeader;
    QLabel* Image1;
    QLabel* TipHelp;
    QLabel* TipText;
    QCheckBox* ShowAtStart;  // "Diesen Dialog beim nächsten Anstarten nicht mehr zeigen"
    QPushButton* Ok;         // "&Schließen"
    QPushButton* Next;       // "&Nächster Tip"

protected:
    void showEvent(QShowEvent* event) override;  // FormShow

private:
    void ShowRandomTip();
};

class TTips {
public:
    std::string Title, Header, TipHelp;  // CP1252
    bool ShowAtStart = false;
    std::vector<std::string> Tips;
    int TipsCount() const { return static_cast<int>(Tips.size()); }

    // Shows the tips; ShowAtStart takes the check box afterwards. True when closed with Ok.
    bool Execute(QWidget* owner = nullptr, const DialogRunner& run = ModalRunner());
};

// The designer's Tips1: Title "SDK", Header "Tips und Tricks", its 20 tips.
TTips MakeTips1();

}  // namespace tavrix::gui
