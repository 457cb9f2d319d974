#pragma once
// "Hintergrund-Musik": background music on (a wave file and a volume reduction) or off.
#include "ElementDlg.h"

class QStackedWidget;

namespace tavrix::designer::dialogs {

class THintergrundDlg : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 2302;
    explicit THintergrundDlg(DialogContext& ctx);
    void load(const designer::THintergrundDlg& data);
    void store(designer::THintergrundDlg& data) const;

    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* WaveFileEdit;
    QComboBox* WaveFileComboBox;
    QPushButton* Button2;
    QComboBox* VolumeComboBox;

protected:
    std::vector<tCheck> Checks() const override;

private:
    tExprRef wave_;
    std::vector<std::string> waveFolders_;
};

}  // namespace tavrix::designer::dialogs
