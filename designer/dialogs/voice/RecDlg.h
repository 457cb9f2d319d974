/*
 * Declares the recording form, whose widgets are public while the reference helpers and the folder
 * list behind the browse buttons stay private. After construction, load comes before any browsing,
 * and store copies the form out without changing it.
 */
#pragma once
// "Ansage aufnehmen": the record element's announcement, target file, signal tone and limits.
#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TRecDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2303;
    explicit TRecDlg(DialogContext& ctx);
    void load(const designer::TRecDlg& data);
    void store(designer::TRecDlg& data) const;

    // These pointers have no initialisers; the constructor assigns each one.
    QLineEdit* AnsageEdit;
    QComboBox* AnsageComboBox;
    QPushButton* Button1;
    QLineEdit* WaveFileEdit;
    QComboBox* WaveFileComboBox;
    QCheckBox* AnhaengenCheckBox;
    QLabel* SignalLabel;
    QPushButton* SpeedButton1;
    QComboBox* FormatComboBox;
    QCheckBox* DauerCheckBox;
    QLineEdit* DauerEdit;
    QLineEdit* PrecutEdit;
    QCheckBox* EarlyRecCheckBox;
    QCheckBox* StilleCheckBox;
    QLineEdit* StilleDauerEdit;
    QCheckBox* StilleAbschneidenCheckBox;
    QComboBox* DTMFComboBox;
    QLineEdit* DTMFAbschneidenEdit;
    QLineEdit* DTMFSenseEdit;
    QLineEdit* CommentEdit;

protected:
    std::vector<tCheck> Checks() const override;

private:
    tExprRef speech_;
    tFixedRef signal_;
    // Filled by load and empty until then; both browse buttons pass it on.
    std::vector<std::string> waveFolders_;
};

}  // namespace tavrix::designer::dialogs
