#pragma once
// The settings of one number entry on six pages. Load fills every control, Validate names what
// OK would refuse, Store copies the checked values back; fields without a control stay as loaded.
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "ProcessLauncher.h"
#include "tavrix/platform/SignalSound.h"
#include "txServiceRecords.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}

namespace tavrix::admin {

// True when a number pattern holds only what the service understands ("*", digits, "," and "-").
bool PlainNumberPattern(const std::string& pattern);
// "hh:nn" as a time of day (date part 0); false when it is no time.
bool ParseTimeOfDay(const QString& text, double& out);
QString FormatTimeOfDay(double value);

class TProjektDlg : public QDialog {
    Q_OBJECT
public:
    enum Text { kReallyDelete = 0, kNoProject = 1, kIdNoNumber = 2, kOddPattern = 3, kNoFolder = 4, kNoOption = 5,
                kNoNumber = 6, kNoTime = 7 };
    // "hh:nn" with "_" for blanks (Qt's form of the mask "!90:00;1;_").
    static constexpr const char* kTimeMask = "90:00;_";

    // mainTexts gives the captions "Warnung" (33) and "Achtung" (34); remote: the watched folder
    // cannot be checked from here.
    TProjektDlg(gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts, std::function<void(int)> help,
                QWidget* owner = nullptr);

    void Load(const service::ProjektEinstellRec& entry);
    // The defaults of a new entry with the given free project id.
    void LoadDefaults(int32_t freeId);
    // The refusals OK would show, in order (the number-pattern warning is not one).
    std::vector<std::string> Validate() const;
    void Store(service::ProjektEinstellRec& entry) const;
    void ApplyType();
    int HelpContext() const;

    bool Remote = false;
    std::string VoiceDir;  // the service's data folder as this computer reaches it, ending in "/"
    // The extended log: asks the service for the text editor (the reply comes later), runs a
    // program without a shell, opens a file with the desktop's program.
    std::function<void(std::function<void(const std::string& editor)>)> FetchEditor;
    std::function<gui::LaunchResult(const std::vector<std::string>&)> Launch;
    std::function<void(const QString& file)> OpenDocument;
    std::string ExtendedLogPath() const;
    void ShowExtendedLog();    // "a&nzeigen"
    void DeleteExtendedLog();  // "l&öschen"
    // The signal wave: the names in WaveDir (ending in "/"), a file taken into it, a preview.
    std::string WaveDir;
    gui::FileChooser* Chooser = nullptr;
    std::unique_ptr<platform::SignalSound> Sound;
    void FillWaves();
    void TakeWave();
    void PlayWave();
    std::string ProjectFile, SignalWave;
    int32_t NumberType = 0;
    // The project chooser and the number-type dialog run through Run; NumTypeHelp opens the
    // number-type dialog's help page.
    gui::DialogRunner Run = gui::ModalRunner();
    std::function<void(int)> NumTypeHelp;
    void LadeButtonClick();    // the project chooser on VoiceDir
    void SpeedButton3Click();  // the number type of the entry's number
    void SpeedButton4Click();  // the watched folder

    QTabWidget* PageControl1;
    QLabel* ProjektLabel;
    QPushButton* Button1;
    QCheckBox* ExklusivCheckBox;
    QLineEdit* CommentEdit;
    QComboBox* AktionComboBox;
    QStackedWidget* Notebook1;
    QLineEdit* RufnummerEdit;
    QLineEdit* AnnehmenZeitEdit;
    QLineEdit* ConnectedEdit;
    QPushButton* SpeedButton3;  // number type
    QLineEdit* ProjektIDEdit;
    QLineEdit* SrcObjEdit;
    QLineEdit* DestObjEdit;
    QCheckBox* BroadcastCheckBox;
    QLineEdit* NotifyDirEdit;
    QPushButton* SpeedButton4;  // folder chooser
    QCheckBox* NotifyNameCheckBox;
    QCheckBox* NotifysizeCheckBox;
    QCheckBox* NotifyTimeCheckBox;
    QCheckBox* NotifySubdirCheckBox;
    QCheckBox* StdProtokollCheckBox;
    QRadioButton* NoProtRadio;
    QRadioButton* TempProtRadio;
    QRadioButton* FullProtRadio;
    QPushButton* DateiBtn;
    QPushButton* BitBtn1;
    QCheckBox* CountCheckBox;
    QCheckBox* TimeCheckBox;
    QWidget* ZeitPage;
    QCheckBox* ZeitCheckBox;
    QGroupBox* GroupBox6;
    QLineEdit* BeginnMaskEdit;
    QLineEdit* EndeMaskEdit;
    std::vector<QCheckBox*> DayChecks;  // Montag .. Sonntag
    QCheckBox* AuflegenCheckBox;
    QLineEdit* AuflegenEdit;
    QCheckBox* SignalCheckBox;
    QComboBox* WaveComboBox;
    QPushButton* SpeedButton2;  // take a wave file
    QPushButton* SpeedButton1;  // play
    QGroupBox* AlertGroupBox;
    QCheckBox* AlertCheckBox;
    QGroupBox* DienstGroupBox;
    QCheckBox* DienstCheckBox;
    QGroupBox* GroupBox11;
    QLineEdit* ParamStrEdit;
    QLineEdit* ParamIntEdit;
    QWidget* ZyklischPage;
    QCheckBox* ZyklischCheckBox;
    QLineEdit* ZyklusEdit;
    QComboBox* ZyklusComboBox;
    QCheckBox* ZyklusStartCheckBox;
    QLineEdit* ZyklusMaskEdit;
    QCheckBox* ControllerCheckBox;
    QLineEdit* ControllerEdit;
    QCheckBox* InstanzenCheckBox;
    QLineEdit* InstanzenEdit;
    QLineEdit* ReserveEdit;
    QPushButton* Button3;  // "Ok"
    QPushButton* Button4;  // "Abbrechen"
    QPushButton* Button5;  // "&Hilfe"

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void BuildProjectPage();
    void BuildLogPage();
    void BuildTimePage();
    void BuildExtendedPage();
    void BuildCyclePage();
    void BuildInstancePage();
    void OkClicked();
    std::string FieldMessage(int text, const QString& field) const;

    gui::MessageSink& sink_;
    const runtime::TAnyLanguage& main_;
    runtime::TAnyLanguage texts_;
    service::ProjektEinstellRec loaded_;
    std::vector<std::pair<QLineEdit*, QString>> intFields_, timeFields_;
};

}  // namespace tavrix::admin
