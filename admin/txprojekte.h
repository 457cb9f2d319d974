#pragma once
// The number table: the service's entries binding a project to a trigger, shown as a sortable
// list and changed one command at a time through the service; below it the direct-dial-in
// settings. Entries are edited through the editor hook (the project settings dialog).
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "txServiceClient.h"
#include "txServiceRecords.h"

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::admin {

// One list row as the list shows it.
struct tProjectRow {
    QString caption, number, comment;
    int image = 2;
};
tProjectRow ProjectRow(const service::ProjektEinstellRec& entry);

class TProjekteForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxEntries = 300;
    static constexpr int kHelpContext = 1001;
    enum Text {
        kRemove = 4, kStartFailed = 6, kTooMany = 8, kCreateFailed = 10, kUpdateFailed = 11, kIdTaken = 12,
        kTimeoutReset = 13, kNoNumber = 14,
    };
    // The dialog that edits one entry: false when cancelled. index is -1 for a new entry, which
    // comes with only a free active_id set. It returns only values it has checked, so the table
    // and the service change only after it.
    using Editor = std::function<bool(service::ProjektEinstellRec& entry, int index)>;

    // mainTexts gives the captions "Warnung" (33) and "Achtung" (34).
    TProjekteForm(TServiceClient& client, gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts,
                  std::function<void(int)> help, QWidget* owner = nullptr);

    Editor editor;

    // Loads the table and the direct-dial-in settings from the service; Loaded follows.
    void Reload();
    // The loaded state (count as the service reported it).
    void SetTable(std::vector<service::ProjektEinstellRec> entries, const service::DDIRec& ddi);
    void RefreshList(int position);
    void SortBy(int column);  // a click on a column header (0-based)

    void NeuBtnClick();
    void AendernBtnClick();
    void LoeschenBtnClick();
    void StartButtonClick();
    void ListDoubleClicked();
    // Checks and sends the direct-dial-in settings; false when an edit is no number.
    bool ApplyDdi();
    void UpdateDdiFields();
    // "&Neu" while there is room, both edit buttons only with an editor.
    void UpdateButtons();

    int SortColumn = 1;
    std::vector<service::ProjektEinstellRec> Entries;
    service::DDIRec DDI;
    int Selected() const;  // entry index of the selected row, -1 when none

    QGroupBox* GroupBox2;
    QTreeWidget* ListView1;
    QPushButton* Button2;  // "&Neu"
    QPushButton* Button4;  // "&Bearbeiten"
    QPushButton* Button6;  // "&Entfernen"
    QPushButton* StartButton;
    QGroupBox* GroupBox1;
    QRadioButton* MSNRadio;
    QRadioButton* DDIFixRadio;
    QRadioButton* DDIVarRadio;
    QLabel* Label1;
    QLineEdit* DDiLaengeEdit;
    QLabel* Label2;
    QLineEdit* DDITimeoutEdit;
    QPushButton* Button1;  // "&Übernehmen"
    QPushButton* Button3;  // "Schließen"
    QPushButton* Button5;  // "&Hilfe"

Q_SIGNALS:
    void Loaded();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    void Edit(int index);
    void Store(service::ProjektEinstellRec entry, int index);
    void Send(service::ProjektEinstellRec entry, int index);
    void SelectionChanged();
    std::string T(int n) const { return texts_.Text(n); }

    TServiceClient& client_;
    gui::MessageSink& sink_;
    const runtime::TAnyLanguage& main_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
