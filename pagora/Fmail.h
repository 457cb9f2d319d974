#pragma once
// The forwarding dialog: hands one fax file to a fax gateway by mail, by HTTP or as a job file
// in a folder, with its histories of numbers, header lines and station ids, the transfer
// settings and an archive of documents sent along. Transfers run on a worker thread; their
// status texts reach the status line in order and the send button waits meanwhile.
#include <QtWidgets/QDialog>

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DialogRunner.h"
#include "FmailSettings.h"
#include "FoutlookCards.h"
#include "HelpLauncher.h"
#include "Pagora.h"
#include "tavrix/platform/Clock.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::pagora {

// What the dialog asks of its surroundings (tests script them).
struct FMailServices {
    gui::MessageSink* Sink = nullptr;
    gui::FileChooser* Chooser = nullptr;  // the target folder
    gui::DialogRunner Run = gui::ModalRunner();  // description dialog, number picker, card
    gui::UrlOpener Open;  // "Vorschau", "Dokument betrachten": the desktop's program
    const platform::Clock* Clock = nullptr;  // now for the pickers, the tick, the boundary
};
FMailServices ProgramFMailServices();

// The address lists of the configured vCard files that can be read.
std::vector<AddressList> ReadContactLists(const std::vector<std::string>& files);

class TFMailDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFMailDlg(FMailServices services, QWidget* parent = nullptr);
    ~TFMailDlg() override;

    // The values handed in before the dialog is shown.
    void SetRequest(const ForwardRequest& request) { request_ = request; }

    void FormShow();  // runs when the dialog is first shown
    void ShowTransfer();
    bool ReadTransfer(bool strict);
    void SendClick();  // "   Fax senden"
    bool Sending() const { return worker_.joinable(); }

    // Archive tab and the other buttons.
    void ArchivierenClick();
    void EditEntryClick();
    void RemoveEntryClick();
    void MoveEntry(int delta);  // -1 up, +1 down
    void ViewEntryClick();
    void PreviewClick();
    void OutlookClick();
    void DestDirClick();

    const FaxSendSettings& Settings() const { return settings_; }
    FaxJob CurrentJob() const;
    std::vector<ArchiveEntry> ArchiveEntries() const;

    QTabWidget* PageControl1;
    // Versand
    QComboBox* ComboBox2;
    QToolButton* SpeedButton3;
    QPushButton* BitBtn1;
    QPushButton* BitBtn2;
    QPushButton* BitBtn3;
    QComboBox* ComboBox3;
    QComboBox* ComboBox4;
    QSpinBox* SpinEdit1;
    QCheckBox* CheckBox1;
    QDateEdit* DateTimePicker1;
    QTimeEdit* DateTimePicker2;
    // Archiv
    QListWidget* CheckListBox1;
    QToolButton* SpeedButton1;  // down
    QToolButton* SpeedButton2;  // up
    QToolButton* SpeedButton4;  // remove
    QToolButton* SpeedButton5;  // edit
    QToolButton* SpeedButton6;  // view
    // Einstellungen
    QComboBox* ComboBox1;
    QStackedWidget* Notebook1;
    QLineEdit *Edit15, *Edit18, *Edit16, *Edit21;                          // SMTP
    QLineEdit *Edit1, *Edit2, *Edit5, *Edit6, *Edit4, *Edit7;              // SMTP with login
    QLineEdit *Edit8, *Edit11, *Edit9, *Edit12, *Edit10, *Edit13, *Edit3, *Edit14;  // after POP3
    QLineEdit *Edit17, *Edit19, *Edit22, *Edit23, *Edit24, *Edit25, *Edit26;        // HTTP
    QCheckBox *CheckBox2, *CheckBox3, *CheckBox4;
    QComboBox* ComboBox5;
    QLineEdit* Edit20;  // target folder
    QPushButton* Button1;
    // All tabs
    QLabel* Panel1;
    QPushButton* Button4;
    // The "Passwort" labels of types 1 to 3; a double click toggles the mask.
    std::array<QLabel*, 3> PasswordLabels{};

Q_SIGNALS:
    void StatusChanged(const QString& text);
    void SendFinished(bool ok);

protected:
    void showEvent(QShowEvent* event) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* BuildVersand();
    QWidget* BuildArchiv();
    QWidget* BuildEinstellungen();
    void Connect();
    void LoadArchiveList();
    void TypeChanged(int type);
    void TabChanged(int index);
    TransferFields PageFields(int type) const;
    void StorePage(int type, const TransferFields& f);
    void FillPage(int type);
    QLineEdit* PasswordEdit(int type) const;
    void UpdateArchiveButtons();
    void ShowTicked();
    void SetStatus(const QString& text);
    void Warn(const std::string& utf8);
    void SendDone(std::optional<SendFailure> failure);
    void WriteBack();

    FMailServices services_;
    ForwardRequest request_;
    FaxSendSettings settings_;
    std::string computer_, user_;
    bool shown_ = false;
    int tab_ = 0;
    // Set by "Abbrechen" while a transfer is under way: it ends, and then the dialog.
    std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
    std::thread worker_;
};

}  // namespace tavrix::pagora

namespace tavrix::pagora {

// Forward mode: the dialog without owner, prefilled from the command line, run once.
int RunForwardMode(const ForwardRequest& request, FMailServices services);

}  // namespace tavrix::pagora
