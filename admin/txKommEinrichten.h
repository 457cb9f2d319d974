#pragma once
// The communication settings: the home-automation bus, the IP logging switches and the pop-up and
// management TCP interface. Fields no control shows travel back as they came.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "txServiceRecords.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tavrix::gui {
class MessageSink;
}

namespace tavrix::admin {

struct tKommRecords {
    service::N4H n4h;
    service::IPKonfig ip;
    service::PopupKonfig popup;
};

class TKommEinrichtenDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1014;
    static constexpr int kCaptionLimit = 90;

    // sink shows why OK was refused; help opens a context page (may be empty).
    TKommEinrichtenDlg(gui::MessageSink& sink, std::function<void(int)> help, QWidget* owner = nullptr);

    void Load(const tKommRecords& records);
    // The messages OK would show, one per field that is no number from 0 to 65535.
    std::vector<std::string> Validate() const;
    // Only after Validate found nothing.
    void Store(tKommRecords& records) const;
    void UpdateEnabled();
    void ToggleMask();

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QCheckBox* UseN4HCheckBox;
    QGroupBox* GroupBox1;
    QLabel* Label4;
    QLineEdit* TCPAddrEdit;
    QLabel* Label18;
    QLineEdit* ClientPassEdit;
    QLabel* Label8;
    QLineEdit* ObjectAddrEdit;
    QLabel* Label11;
    QLineEdit* ModuleAddrEdit;
    QWidget* TabSheet2;
    QCheckBox* HTTPCheckBox;
    QCheckBox* SMTPCheckBox;
    QCheckBox* POP3CheckBox;
    QCheckBox* FTPCheckBox;
    QCheckBox* ReplaceCheckBox;
    QCheckBox* PopupCheckBox;
    QCheckBox* ManagementCheckBox;
    QLabel* Label2;
    QLineEdit* PopupPortEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* Button2;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void TryAccept();

    gui::MessageSink& sink_;
    runtime::TAnyLanguage texts_;
};

}  // namespace tavrix::admin
