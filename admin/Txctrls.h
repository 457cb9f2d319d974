#pragma once
// The controller settings: channels to use and identifier per CAPI controller. Edits of every
// controller are kept while tabs change; only Store hands them out.
#include <QtWidgets/QDialog>

#include <functional>
#include <vector>

#include "COLanguage.h"
#include "txServiceRecords.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace tavrix::admin {

class TCtrlForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1003;
    static constexpr int kMaxControllers = 32;
    static constexpr size_t kIdentifierLength = 12;

    explicit TCtrlForm(std::function<void(int)> help, QWidget* owner = nullptr);

    void Load(std::vector<service::Controller> controllers);
    // The records with the edits of every tab.
    std::vector<service::Controller> Store();

    QLabel* ControllerPanel;
    QLabel* BKanaeleGesamtPanel;
    QLabel* GenutztPanel;
    QLabel* BKanaelePanel;
    QComboBox* BKanaeleComboBox;
    QLineEdit* KennungEdit;
    QLabel* ProtokollLabel;
    QTabBar* TabSet;
    QPushButton* Button3;  // "Ok"
    QPushButton* Button4;  // "Abbrechen"
    QPushButton* Button5;  // "&Hilfe"

private:
    void TabChanged(int index);
    void KeepEdits(int index);

    runtime::TAnyLanguage texts_;
    std::vector<service::Controller> controllers_;
    int current_ = -1;
};

}  // namespace tavrix::admin
