#pragma once
// The service's general settings. Load fills the controls, Validate names the fields OK would
// refuse, Store copies them back (fields without a control stay as loaded).
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "txServiceRecords.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}

namespace tavrix::admin {

class TAllgemeineEinstellungenForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1004;

    // run shows the reject cause dialog; testWatchdog asks the service to stop the watchdog.
    TAllgemeineEinstellungenForm(gui::MessageSink& sink, gui::FileChooser& chooser,
                                 const runtime::TAnyLanguage& mainTexts, std::function<void(int)> help,
                                 gui::DialogRunner run, std::function<void()> testWatchdog, QWidget* owner = nullptr);

    void Load(const service::AllgEinstellRec& settings);
    std::vector<std::string> Validate() const;
    // True when the number of speech channels changed, which takes a restart of the service.
    bool Store(service::AllgEinstellRec& settings) const;
    // Marks the default cause red once any situation overrides it, so the user sees the
    // default is no longer the whole story.
    void UpdateDefaultColour();
    void AdjustCauses();  // "anpassen"

    service::AllgEinstellRec Settings;  // the causes edited by "anpassen" live here until OK

    QCheckBox* MaxiCheck;
    QCheckBox* MiniCheck;
    QLineEdit* AmtsStellenEdit;
    QLineEdit* AmtsholungEdit;
    QLabel* EditorLabel;
    QPushButton* Button2;  // editor
    QRadioButton* ImpulsRadioButton;
    QRadioButton* AkkRadioButton;
    QCheckBox* KeypadCheckBox;
    QCheckBox* DialInfoCheckBox;
    QComboBox* ProjectShowComboBox;
    QCheckBox* WatchdogCheckbox;
    QPushButton* Button1;  // "testen"
    QLineEdit* DefaultRejEDit;
    QPushButton* Button6;  // "anpassen"
    QComboBox* ASRComboBox;
    QComboBox* TTSComboBox;
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

private:
    void OkClicked();
    void ChooseEditor();
    void TestWatchdog();

    gui::MessageSink& sink_;
    gui::FileChooser& chooser_;
    const runtime::TAnyLanguage& main_;
    runtime::TAnyLanguage texts_;
    std::function<void(int)> help_;
    gui::DialogRunner run_;
    std::function<void()> testWatchdog_;
};

}  // namespace tavrix::admin
