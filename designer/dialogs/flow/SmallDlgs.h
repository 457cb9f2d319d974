#pragma once
// The small flow dialogs: "Ruf beenden", the group name and the project call.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TRufBeendenDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2306;
    explicit TRufBeendenDlg(DialogContext& ctx);
    void load(const designer::TRufBeendenDlg& data);
    void store(designer::TRufBeendenDlg& data) const;
    QLineEdit* SekEdit;

protected:
    std::vector<tCheck> Checks() const override;
    void showEvent(QShowEvent* event) override;
};

class TGruppeDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2315;
    explicit TGruppeDlg(DialogContext& ctx);
    void load(const designer::TGruppeDlg& data);
    void store(designer::TGruppeDlg& data) const;
};

class TProjektAufrufDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2325;
    explicit TProjektAufrufDlg(DialogContext& ctx);
    void load(const designer::TProjektAufrufDlg& data);
    void store(designer::TProjektAufrufDlg& data) const;
    // Button1: the project chooser on the data folder.
    void LadeButtonClick();

    QLabel* ProjektLabel;
    QPushButton* Button1;
    QLineEdit* paramstredit;
    QLineEdit* paramintedit;
    std::string ProjectFile;

protected:
    std::vector<tCheck> Checks() const override;

private:
    std::string dataFolder_;
};

}  // namespace tavrix::designer::dialogs
