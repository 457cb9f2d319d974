#pragma once
// The read-only system information dialog and the capability text it shares with the
// controller dialog.
#include <QtWidgets/QDialog>

#include <cstdint>
#include <functional>

#include "COLanguage.h"
#include "txServiceRecords.h"

class QLabel;
class QPushButton;
class QTabWidget;

namespace tavrix::admin {

// The names of a capability word's bits; speech and echo come from the caller's text list.
QString CapabilityText(uint32_t word, const QString& speech, const QString& echo);

class TCapiInfoDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1006;
    // remote: the service runs on another machine; help opens a context page (may be empty).
    TCapiInfoDlg(bool remote, std::function<void(int)> help, QWidget* owner = nullptr);

    void Load(const service::CapiSysInfoRec& rec);

    QTabWidget* PageControl1;
    QLabel* HerstellerLabel;
    QLabel* CapiVLabel;
    QLabel* VersionLabel;
    QLabel* SeriennummerLabel;
    QLabel* ControllerLabel;
    QLabel* KanaeleLabel;
    QLabel* ZeloLabel;
    QLabel* ProtokollLabel;
    QLabel* ServerPanel;
    QLabel* ServicePanel;
    QLabel* VPanel;
    QLabel* BDEPanel;
    QPushButton* OKBtn;
    QPushButton* HelpBtn;

private:
    runtime::TAnyLanguage texts_;
    bool remote_;
};

}  // namespace tavrix::admin
