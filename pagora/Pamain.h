#pragma once
// The fax viewer's window: tool bar, menu, the page control and a status bar. Opens SFF files
// (command line, open dialog, dropped files), pages, zooms, turns and recolours the page,
// saves and copies it, shows the document information and the about box, and keeps the zoom
// of the last run.
#include <QtWidgets/QMainWindow>

#include <array>
#include <functional>
#include <optional>

#include "COLanguage.h"
#include "DialogRunner.h"
#include "FaxImageControl.h"
#include "Pagora.h"
#include "tavrix/platform/FileIdentity.h"

class QAction;
class QActionGroup;
class QComboBox;
class QMenu;
class QToolButton;

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::pagora {

// The save dialog's answer: the name and the filter (1 bitmap, 2 SFF).
struct SaveChoice {
    QString fileName;
    int filter = 1;
};

// The windows and actions the main window asks of its surroundings (tests script them).
struct MainFormServices {
    gui::MessageSink* Sink = nullptr;
    gui::FileChooser* Chooser = nullptr;
    std::function<std::optional<SaveChoice>(QWidget*)> ChooseSave;
    gui::DialogRunner Run = gui::ModalRunner();
    std::function<void()> Terminate;                   // ends the program
    PrintServices Printing;  // without a printer the print commands do nothing
};
// The services of the real program.
MainFormServices ProgramServices();

class TPAMainForm : public QMainWindow {
    Q_OBJECT
public:
    TPAMainForm(const PagoraArgs& args, MainFormServices services, QWidget* parent = nullptr);
    ~TPAMainForm() override;

    void Darstellen(const QString& fileName);
    void SetComboBox();
    void FaxImagePosition(int x, int y);

    // Commands.
    void OpenFile();
    void SavePage();
    void CopyPage();
    void ShowInfo();
    void PrintFile();     // "&Drucken..."
    void PrinterSetup();  // "Drucker &einrichten..."
    void PreviousPage();
    void NextPage();
    void GoToPage(int index);
    void ZoomItem(int index);
    void RotationItem(int angle);   // the menu's "&0°" .. "&270°"
    void StretchItem(int mode);
    void ToggleInverted();
    void ShowAbout();

    int LoadSave() const { return loadSave_; }
    QString ShownFile() const { return fileName_; }

    tFaxImage* FaxImage;
    QToolButton* OeffnenButton;
    QToolButton* SpeichernButton;
    QToolButton* DruckenButton;
    QToolButton* InfoButton;
    QComboBox* ZoomComboBox;
    QToolButton* RueckSpeedButton;
    QComboBox* SeitenComboBox;
    QToolButton* VorSpeedButton;
    QToolButton* SpeedButton0;
    QToolButton* SpeedButton90;
    QToolButton* SpeedButton180;
    QToolButton* SpeedButton270;
    QToolButton* ZoomButton;
    QToolButton* SeitenbreiteButton;
    QToolButton* SeitenhoeheButton;
    QToolButton* SchwarzButton;
    QToolButton* NormalButton;
    QToolButton* WeissButton;
    QToolButton* InvertButton;
    QToolButton* EndeButton;

    QMenu* DateiMenu;
    QMenu* BearbeitenMenu;
    QMenu* OptionenMenu;
    QMenu* AnsichtMenu;
    QAction* DateiOeffnenItem;
    QAction* SeiteSpeichernItem;
    QAction* DruckenItem;
    QAction* DruckerEinrichtenItem;
    QAction* EigenschaftenItem;
    QAction* EndeItem;
    QAction* KopierenItem;
    std::array<QAction*, 4> RotationItems{};  // 0, 90, 180, 270
    QAction* SchwarzItem;
    QAction* NormalItem;
    QAction* WeissItem;
    QAction* InvertItem;
    std::array<QAction*, 8> ZoomItems{};
    QAction* RueckItem;
    QAction* VorItem;
    QAction* InfoItem;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void BuildToolBar();
    void BuildMenu();
    void ReadSettings();
    void EnableForDocument();
    void AfterPageChange();
    void ShowPageWaiting(int index);
    void TickZoom(int index);
    void RotationButton(int angle);
    std::string Text(int index) const { return texts_.Text(index); }

    PagoraArgs args_;
    MainFormServices services_;
    runtime::TAnyLanguage texts_;
    QString fileName_;
    // The shown fax as a file: its pages are read from it as they are shown, so no page of it
    // is saved over it, whatever the name the save is given.
    platform::FileIdentity shownAs_;
    int loadSave_ = 1;
    QString brandingPicture_;
};

// The zoom of a zoom combo item (0 -> 25 ... 5 -> 400, 6 page width, 7 page height) and back.
int ZoomOfItem(int index);
int ItemOfZoom(int zoom);

}  // namespace tavrix::pagora
