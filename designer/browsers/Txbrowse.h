#pragma once
// The announcement browser: lists the wave files of a folder class, shows a file's format,
// plays and records over the sound card or a telephone call, imports, converts, renames and
// deletes announcements, and returns the chosen one as a file reference.
#include <QtCore/QString>

#include <functional>
#include <memory>

#include "TxbrowseRecorder.h"
#include "txbrowseCommon.h"

class QGroupBox;
class QLineEdit;
class QRadioButton;
class QTimer;

namespace tavrix::runtime {
class QtMessageTarget;
class MessageTarget;
}  // namespace tavrix::runtime

namespace tavrix::designer {

struct tWaveBrowserParts {
    // The telephone line for the dialog's message target and a controller; may return null.
    std::function<std::unique_ptr<tBrowserLine>(runtime::MessageTarget&, int32_t controller)> line;
    std::function<std::unique_ptr<gui::SoundDevice>()> sound = gui::MakeQtSoundDevice;
    // The one-second tick runs on a timer of its own; tests step Timer1Tick instead.
    bool ownTimer = true;
};

class TWaveFileBrowserDlg : public TFileBrowserBase {
    Q_OBJECT
public:
    TWaveFileBrowserDlg(tBrowserEnv env, tWaveBrowserParts parts, QWidget* owner = nullptr);
    ~TWaveFileBrowserDlg() override;

    // The controller setting changed: a new recording object on that controller.
    void RecreateRecorder(int32_t controller);
    tAufnahmeObj& Recorder() { return *Recorder_; }

    void UpdateButtons();
    void Timer1Tick();
    void HandleLineEvent(uint16_t code);
    void PlayClick();
    void RecClick();
    void StopClick();
    void VerbindenClick();
    void ConvertClick();
    void FormatClick();
    void DeleteClick() override;
    void ImportClick() override;
    void FillList() override;

    QRadioButton* SoundRadioButton;
    QRadioButton* CapiRadioButton;
    QLineEdit* RufnummerEdit;
    QPushButton* VerbindenBtn;
    QLabel* StatusLabel;
    QLabel* Label2;
    QPushButton* PlayButton;
    QPushButton* RecButton;
    QPushButton* StopButton;
    QGroupBox* FormatGroup;
    QLabel* FormatLabel;
    QLabel* SekLabel;
    QLabel* RateLabel;
    QPushButton* Button2;  // Konvert
    QPushButton* Button8;  // Format
    QString RecFolder;

protected:
    QString Extension() const override { return QStringLiteral(".wav"); }
    QString ImportFilter() const override { return QStringLiteral("Wave-Dateien (*.wav)|*.wav|alle Dateien (*.*)|*.*"); }
    void TabChanged() override;
    void FolderChanged() override;
    void NameChosen(const QString& name) override;
    void SelectName() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void CreateRecorder(int32_t controller);
    void ShowWaveInfo(const QString& file);
    void NameRecording();

    tWaveBrowserParts parts_;
    std::unique_ptr<runtime::QtMessageTarget> target_;
    std::unique_ptr<tAufnahmeObj> Recorder_;
    QStringList NameList;
    QTimer* Timer1 = nullptr;
};

}  // namespace tavrix::designer
