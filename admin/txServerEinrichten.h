#pragma once
// The connection settings dialog: where the service runs and, for a remote one, its folder, its
// port and the certificates of the TLS connection. The settings change only through OK.
#include <QtWidgets/QDialog>

#include <memory>

#include "txServiceClient.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
}

namespace tavrix::admin {

class TServerEinrichtenDlg : public QDialog {
    Q_OBJECT
public:
    // sink reports a help page that cannot be shown (null: the help button does nothing);
    // voiceDir is where the folder choice starts and the help's fallback.
    TServerEinrichtenDlg(gui::FileChooser& chooser, gui::MessageSink* sink, QString voiceDir,
                         QWidget* owner = nullptr);
    ~TServerEinrichtenDlg() override;

    // The settings in the controls; when the dialog is shown without them, the registry's.
    void Load(const tConnectionSettings& settings);
    tConnectionSettings Values() const;
    // Enables the remote fields exactly when "Lokal" is not checked.
    void UpdateEnabled();

    tConnectionSettings Settings;  // after OK: what was written

    QTabWidget* PageControl1;
    QWidget* TabSheet1;
    QLabel* Label3;
    QRadioButton* LokalRadioButton;
    QRadioButton* RemoteRadioButton;
    QLabel* Label1;
    QLineEdit* ComputerEdit;
    QLabel* Label2;
    QLineEdit* VoiceEdit;
    QToolButton* Button1;  // folder
    QLabel* PortLabel;
    QSpinBox* PortEdit;
    QLabel* CaLabel;
    QLineEdit* CaEdit;
    QLabel* CertLabel;
    QLineEdit* CertEdit;
    QLabel* KeyLabel;
    QLineEdit* KeyEdit;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    QPushButton* Button2;  // "&Hilfe"

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Browse();
    void Save();

    gui::FileChooser& chooser_;
    std::unique_ptr<gui::HelpLauncher> help_;
    QString voiceDir_;
    bool loaded_ = false;
};

// The take-over notice.
class TEntkoppelDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEntkoppelDlg(QWidget* owner = nullptr);
    QLabel* Label1;
    QLabel* Label3;
    QLabel* Label4;  // the other program's computer name
    QLabel* Label2;
    QPushButton* OKBtn;
};

}  // namespace tavrix::admin
