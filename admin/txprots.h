#pragma once
// The call log settings: automatic new files by day, week, month or size, and the log folder.
#include <QtWidgets/QDialog>

#include <functional>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "txServiceRecords.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}

namespace tavrix::admin {

// The log folder as this computer opens it: a relative or stored Windows-form folder lies below
// the service's data folder (voiceDir), as the service takes it when it writes the logs.
QString LogFolder(const QString& dir, const QString& voiceDir);

// The file name pattern the service uses in a state.
QString LogFormatText(bool automatic, int type);

class TProtStellForm : public QDialog {
    Q_OBJECT
public:
    static constexpr int kHelpContext = 1005;

    // voiceDir: where the folder choice starts when the edit holds none; run shows the viewer.
    TProtStellForm(gui::MessageSink& sink, gui::FileChooser& chooser, const runtime::TAnyLanguage& mainTexts,
                   QString voiceDir, std::function<void(int)> help, gui::DialogRunner run, QWidget* owner = nullptr);

    void Load(const service::ProtRec& rec);
    std::vector<std::string> Validate() const;
    void Store(service::ProtRec& rec) const;
    void UpdateAutomatic();
    int CheckedType() const;  // -1 when no kind is checked

    QCheckBox* AutoCheckBox;
    QGroupBox* GroupBox1;
    QRadioButton* TaeglichRadioButton;
    QRadioButton* WoechentlichRadioButton;
    QRadioButton* MonatlichRadioButton;
    QRadioButton* MBRadioButton;
    QLineEdit* MBEdit;
    QLabel* MBLabel;
    QLineEdit* DirEdit;
    QPushButton* Button2;  // folder
    QLabel* FormatLabel;
    QPushButton* Button1;  // "&Anzeigen"
    QPushButton* Button3;
    QPushButton* Button4;
    QPushButton* Button5;

private:
    void ChooseFolder();
    void ShowViewer();
    void OkClicked();

    gui::MessageSink& sink_;
    gui::FileChooser& chooser_;
    const runtime::TAnyLanguage& main_;
    runtime::TAnyLanguage texts_;
    QString voiceDir_;
    std::function<void(int)> help_;
    gui::DialogRunner run_;
};

}  // namespace tavrix::admin
