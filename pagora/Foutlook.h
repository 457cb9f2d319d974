#pragma once
// The number picker of the forwarding dialog: address lists (vCard files) in a drop-down, the
// fax entries of the chosen list below; "Ok" hands back the entry's number and the list's name.
#include <QtWidgets/QDialog>

#include <string>
#include <vector>

#include "DialogRunner.h"
#include "FoutlookCards.h"

class QAction;
class QComboBox;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tavrix::pagora {

class TFOutlookDlg : public QDialog {
    Q_OBJECT
public:
    // usedStore: the list chosen last; a name no longer present selects the first list.
    TFOutlookDlg(std::vector<AddressList> lists, const std::string& usedStore, gui::DialogRunner run,
                 QWidget* parent = nullptr);

    // After "Ok": the number and the name of the list it came from.
    const std::string& Number() const { return number_; }
    const std::string& ListName() const { return listName_; }

    void ReadEntries();        // the entries of the chosen list
    void OkClick();            // "Ok" and a double click
    void ShowProperties();     // "Eigenschaften anzeigen..."

    QComboBox* ComboBox5;
    QListWidget* ListBox1;
    QProgressBar* ProgressBar1;
    QPushButton* Button3;
    QPushButton* Button4;
    QMenu* PopupMenu1;
    QAction* E1;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormShow();
    void UpdateButtons();
    const CardEntry* SelectedEntry() const;

    std::vector<AddressList> lists_;
    std::string usedStore_;
    gui::DialogRunner run_;
    std::string number_, listName_;
};

// The card of an entry, read only: each property with its value.
class TCardPropertiesDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCardPropertiesDlg(const CardEntry& entry, QWidget* parent = nullptr);
    QTableWidget* Properties;
};

}  // namespace tavrix::pagora
