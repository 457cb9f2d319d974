#pragma once
// The small element dialogs: "Ruf beenden", "Befehlszeile ausführen", the group name, the
// project call and the text file.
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

class TExecDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2313;
    explicit TExecDlg(DialogContext& ctx);
    void load(const designer::TExecDlg& data);
    void store(designer::TExecDlg& data) const;
    QLineEdit* AusdruckEdit;
    QCheckBox* DesktopCheckBox;

protected:
    std::vector<tCheck> Checks() const override;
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

class TTextDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2314;
    explicit TTextDlg(DialogContext& ctx);
    void load(const designer::TTextDlg& data);
    void store(designer::TTextDlg& data) const;

    QLineEdit* DateiEdit;
    QComboBox* DateiComboBox;
    QPushButton* Button2;
    QRadioButton* NeuButton;
    QRadioButton* AnhaengenButton;
    QCheckBox* UseTxtCheckBox;
    std::array<QLineEdit*, 5> Ausdruck{};  // AusdruckEdit, Ausdruck2Edit .. Ausdruck5Edit

protected:
    std::vector<tCheck> Checks() const override;

private:
    runtime::tFileRef fileRef_;  // the reference opened with, or the last browse result
    tExprRef file_;
    std::vector<std::string> miscFolders_;
};

}  // namespace tavrix::designer::dialogs
