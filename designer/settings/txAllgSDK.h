#pragma once
// "allgemeine Einstellungen": the announcement browser's call (hang-up time, dial time, own
// number, controller), the text editor, the fax viewer and two switches of the designer.
// Values reach the settings object on OK only; the registry gets them at exit.
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>
#include <string>

#include "SDKKonfig.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace tavrix::gui {
class FileChooser;
class HelpLauncher;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::designer {

inline constexpr int GeneralSettingsHelpTopic = 3512;

struct tAllgSDKEnv {
    gui::MessageSink* sink = nullptr;
    gui::FileChooser* chooser = nullptr;
    gui::HelpLauncher* help = nullptr;  // may be null: no help
    int controllerCount = 0;            // the controllers the telephony library listed
    // The announcement browser's line moves to another controller (1-based); may be empty.
    std::function<void(int controller)> recreateBrowserLine;
};

class TAllgemeineEinstellungDlg : public QDialog {
    Q_OBJECT
public:
    TAllgemeineEinstellungDlg(tSDKKonfig& settings, tAllgSDKEnv env, QWidget* owner = nullptr);

    void Load();
    // The text of the first number field that is no integer, checked before anything changes.
    std::optional<QString> Validate() const;
    void Store();  // only after Validate found nothing

    QLineEdit* SekEdit;
    QLineEdit* DauerEdit;
    QLineEdit* MSNEdit;
    QComboBox* ControllerComboBox;
    QLabel* EditorLabel;
    QToolButton* SpeedButton1;
    QLabel* PagoraLabel;
    QToolButton* SpeedButton2;
    QCheckBox* CheckBox1;
    QCheckBox* CheckBox2;
    QPushButton* Button2;  // Ok
    QPushButton* Button3;  // Abbrechen
    QPushButton* Button5;  // &Hilfe

private:
    void OKBtnClick();
    void Browse(QLabel* label);
    tSDKKonfig& settings_;
    tAllgSDKEnv env_;
};

}  // namespace tavrix::designer
