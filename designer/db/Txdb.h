#pragma once
// "Datenbank-Zugriff": the database element's table (project, common or explicit folder, or an
// alias), the record navigation, the index it uses and the action. The dialog opens the table
// to list its fields (the element's variables) and its indexes.
#include <memory>
#include <string>
#include <vector>

#include "ElementDlg.h"
#include "txbrowseCommon.h"

class QListWidget;

namespace tavrix::runtime {
class tDBParams;
}

namespace tavrix::designer::dialogs {
class TDesignerDialogs;
}

namespace tavrix::designer::db {

class TDBLoginForm;

class TDBDlg : public dialogs::TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2309;
    static constexpr int kMaxName = 20;  // IndexName and IntVarName
    // env: what the database browser needs (settings, folder chooser, message boxes).
    TDBDlg(dialogs::DialogContext& ctx, tBrowserEnv env);
    ~TDBDlg() override;
    void load(const designer::TDBDlg& data);
    void store(designer::TDBDlg& data) const;

    // Reads the chosen table's fields and indexes into the lists.
    void Activate();
    void BrowseClick();

    QLabel* DBLabel;
    QPushButton* SpeedButton1;
    QListWidget* FelderListBox;
    QListWidget* IndexListBox;
    QComboBox* NavigatorComboBox;
    QComboBox* IndexComboBox;
    QComboBox* AktionComboBox;
    QComboBox* IntVarComboBox;
    std::unique_ptr<TDBLoginForm> LoginForm;

protected:
    void MoreChecks(dialogs::tValidation& v) const override;

private:
    bool ConnectAliasLoop();
    void ReadTable(const std::string& database, const std::string& table);
    void SetActionCount(int count);
    void UpdateVisibility();
    runtime::tDBParams* ProjectParams() const;

    tBrowserEnv env_;
    runtime::tFileRef ref_;
    std::string alias_;
    std::string indexName_;
    std::string intVarName_;
    int actionIndex_ = 0;
    std::vector<std::string> folders_;
};

// Makes the provider show this dialog for the database element.
void InstallDatabaseDialog(dialogs::TDesignerDialogs& provider, dialogs::DialogContext& ctx, tBrowserEnv env);

}  // namespace tavrix::designer::db
