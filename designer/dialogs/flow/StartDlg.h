/*
 * Declares a paged dialog whose widgets are filled from a plain record by load and read back by
 * store. Database entries are edited in the dialog's own DBParams, with SelectedDBEntry and
 * StoreShownEntry tying the one set of entry fields to the list. The description text travels
 * separately, through a file found from the project file's path. Checks and Accepted are the
 * overrides that join the dialog to the base class.
 */
#pragma once
// "Start-Element": the project-wide settings, the description text and the database entries.
#include "ElementDlg.h"
#include "tavrix/platform/FileIdentity.h"

class QListWidget;
class QPlainTextEdit;

namespace tavrix::designer::dialogs {

class TStartDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2301;
    // Zero-based, as passed to setCurrentIndex.
    static constexpr int kDatabasePage = 3;
    explicit TStartDlg(DialogContext& ctx);
    void load(const designer::TStartDlg& data);
    void store(designer::TStartDlg& data) const;

    // The description file of the project (a stored path); "" without a project file.
    static std::string DescriptionFile(const std::string& projectFile);

    void PageControl1Change(int page);
    void ListBox1Click();
    void ComboBox1Change();
    void Label5DblClick();
    void ApplyEnabling();

    QLabel* AnsageLabel;
    QPushButton* SpeedButton1;
    QLabel* DateiLabel;
    QPushButton* Button1;
    QLineEdit* IntegerEdit;
    QLineEdit* StringEdit;
    QCheckBox* DisableEventsCheckBox;
    QPlainTextEdit* RichEdit;
    QRadioButton* ProjektStartRadioButton;
    QRadioButton* ServerStartRadioButton;
    QListWidget* ListBox1;
    QLineEdit* Edit1;
    QLineEdit* Edit2;
    QLabel* Label5;
    QComboBox* ComboBox1;
    QLineEdit* Edit3;
    QLineEdit* Edit4;
    QComboBox* ComboBox2;
    QCheckBox* CallControlCheckBox;
    QLineEdit* CallControlEventIDEdit;
    QCheckBox* ConnectCheckBox;
    QCheckBox* AlertCheckBox;
    QCheckBox* ProceedingCheckBox;
    QCheckBox* TransferCompleteCheckBox;
    QLineEdit* TransferCompleteEventIDEdit;
    QComboBox* ShowProjectComboBox;
    QCheckBox* HoldRetrieveCheckBox;
    QLineEdit* HoldRetrieveEventEdit;

    runtime::tDBParams DBParams;  // the copy being edited
    // -1 is no list row, so no entry counts as shown at first.
    int SelectedDBEntry = -1;
    bool DBListPending = true;
    // Without typing, OK must leave the file's bytes alone; rewriting would, for example, add a
    // line end to a last line that had none.
    bool DescriptionChanged = false;

protected:
    std::vector<tCheck> Checks() const override;
    tCheckForm Form() const override { return tCheckForm::FirstFailure; }
    void Accepted() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void StoreShownEntry();
    // Two flags because hiding has two steps: an ODBC entry hides all the SQL controls, an SQL
    // entry of a type other than MySQL only port and kind.
    void ShowSqlControls(bool sql, bool mysql);
    void BuildDatabaseList();
    void ReadDescription();
    void SaveDescription();

    tFixedRef speech_;
    std::vector<std::string> waveFolders_;
    std::string projectFile_;
    platform::FileIdentity descriptionRead_;  // the description file as it was when shown
    tProjectModel* project_ = nullptr;
    std::vector<QWidget*> sqlControls_, mysqlControls_;
    QLabel* callControlLabel_ = nullptr;
    QLabel* transferLabel_ = nullptr;
};

}  // namespace tavrix::designer::dialogs
