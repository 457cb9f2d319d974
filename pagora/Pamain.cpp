/*
 * Builds the fax viewer's window and turns its buttons, menu items, mouse buttons and dropped
 * files into calls on one image control. Command line, open dialog and drop meet in Darstellen,
 * which checks the file, loads it, fills the page list and enables the controls that need a
 * document. The image control holds the page, zoom, rotation and colour state; the handlers here
 * change it and then bring the tool bar and menu marks into line. Settings are read after both
 * bars are built and before the first file is loaded. Dialogs, messages and program end go through
 * the services passed in, so that tests can script them.
 */
#include "Pamain.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeData>
#include <QtGui/QDragEnterEvent>
#include <QtGui/QDropEvent>
#include <QtGui/QActionGroup>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QStatusBar>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QToolButton>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "Codec.h"
#include "FaxInfoDlg.h"
#include "FileChooser.h"
#include "MessageSink.h"
#include "NamedFiles.h"
#include "SystemErrors.h"
#include "TextLists.h"
#include "Txueber.h"
#include "txRecDef.h"
#include "txReg.h"

namespace tavrix::pagora {

namespace {

// Indexed by the zoom item, so the order must match the texts of the combo box and of the zoom
// menu. Items 0 to 5 are percentages, 6 and 7 are modes that fit the page.
constexpr int kZooms[8] = {25, 50, 75, 100, 200, 400, ZoomPageWidth, ZoomPageHeight};
// Item 3 is 100 %; it stands in for a missing or impossible stored item and for a zoom that is not
// in the table.
constexpr int kDefaultZoomItem = 3;
const char* const kOemKey = "\\OEMDATA\\PAINFO";

// Positions in the text list that the constructor loads from pamain.txt. A change of order here
// needs the same change there, or messages show the wrong text.
enum Texts {
    kProbablyDamaged = 0, kPage = 1, kInvalidFile = 2, kStandard = 3, kFine = 4, kCannotRead = 5, kCannotSave = 6,
    kOverShown = 7
};

// A fresh handle on the user's own settings for each call; the machine's settings are opened
// separately in ReadSettings.
runtime::TRegExt User() { return runtime::TRegExt(platform::RegRoot::CurrentUser, runtime::CompanyKey); }
std::string ZoomKey() { return std::string(SettingsKey) + "\\Zoom"; }

// Bytes for message texts. File system calls take gui::PathFromQString instead.
std::string Cp(const QString& s) { return gui::FromQString(s).bytes; }

// 0 when the file can be read as a fax, else why not: only regular files up to the gate's limit
// are faxes, and a FIFO named by the user cannot hang the viewer.
int ReadError(const QString& fileName) {
    // The outcome is an errno value or platform::kFileTooLarge, and Darstellen turns it into a
    // German reason.
    const std::string path = gui::PathFromQString(fileName);
    const int fd = platform::openRegular(path, O_RDONLY);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    // errno is copied before the close below, which could overwrite it. A size equal to the limit
    // still passes; only a larger file is refused.
    if (::fstat(fd, &st) != 0) err = errno;
    else if (static_cast<uint64_t>(st.st_size) > platform::kDefaultReadLimit) err = platform::kFileTooLarge;
    ::close(fd);
    return err;
}

// Holds the wait cursor for a scope and restores it on each way out, early returns included. Qt
// stacks override cursors, so every set needs exactly one restore.
struct BusyCursor {
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

// The tool bar is the parent and deletes the button. A checkable button keeps its pressed state,
// which the rotation, colour and magnifier buttons rely on.
QToolButton* SpeedButton(QToolBar* bar, const QString& text, const QString& hint, bool checkable = false) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(hint);
    b->setAutoRaise(true);
    b->setCheckable(checkable);
    bar->addWidget(b);
    return b;
}

// A name without extension gets the filter's.
QString WithExtension(const QString& name, const QString& extension) {
    // With ".bmp", "seite" becomes "seite.bmp" while "seite.tif" stays as typed. Any suffix
    // counts, so the chosen filter does not replace one the user wrote.
    return QFileInfo(name).suffix().isEmpty() ? name + extension : name;
}

}  // namespace

// Item 5 gives 400; an index outside 0 to 7, such as the -1 of an empty combo selection, gives
// 100.
int ZoomOfItem(int index) { return index >= 0 && index < 8 ? kZooms[index] : 100; }

// The reverse search: 400 gives item 5, and a value missing from the table, such as 150, gives
// item 3.
int ItemOfZoom(int zoom) {
    for (int i = 0; i < 8; ++i)
        if (kZooms[i] == zoom) return i;
    return kDefaultZoomItem;
}

// Sink and chooser are static because the form keeps plain pointers to them and they must outlive
// it. Printing is not filled in here; without a printer PrintFile and PrinterSetup return at once.
MainFormServices ProgramServices() {
    static gui::QtMessageSink sink;
    static gui::QtFileChooser chooser;
    MainFormServices s;
    s.Sink = &sink;
    s.Chooser = &chooser;
    s.ChooseSave = [](QWidget* owner) -> std::optional<SaveChoice> {
        QFileDialog d(owner);
        d.setAcceptMode(QFileDialog::AcceptSave);
        // The order fixes the filter numbers: the position plus one, so bitmap is 1 and SFF is 2.
        // SavePage tests for 2, so a new filter must go behind these.
        d.setNameFilters({QStringLiteral("Windows Bitmap (*.bmp)"), QStringLiteral("Structured Fax File (*.sff)")});
        d.setOption(QFileDialog::DontConfirmOverwrite, false);
        d.setFileMode(QFileDialog::AnyFile);
        if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
        return SaveChoice{d.selectedFiles().front(), static_cast<int>(d.nameFilters().indexOf(d.selectedNameFilter())) + 1};
    };
    // Queued because the form's constructor can ask for the end while loading the first file,
    // before the event loop runs. A direct quit would have no effect then; the queued one is
    // handled once the loop starts.
    s.Terminate = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    return s;
}

// The order matters: the bars' handlers use FaxImage, ReadSettings sets widgets and actions of
// both bars, and a file from the command line comes last because Darstellen needs all of it, the
// settings included.
TPAMainForm::TPAMainForm(const PagoraArgs& args, MainFormServices services, QWidget* parent)
    : QMainWindow(parent), args_(args), services_(std::move(services)),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/pagora/text/pamain.txt"))) {
    setWindowTitle(QStringLiteral("ISDNPagora"));
    setAcceptDrops(true);
    FaxImage = new tFaxImage(this);
    setCentralWidget(FaxImage);
    statusBar();
    BuildToolBar();
    BuildMenu();
    connect(FaxImage, &tFaxImage::OnChange, this, &TPAMainForm::SetComboBox);
    connect(FaxImage, &tFaxImage::OnPosition, this, &TPAMainForm::FaxImagePosition);
    // Installed on the application, not the form, so that the extra mouse buttons are also seen
    // when the pointer is over a child widget.
    qApp->installEventFilter(this);
    ReadSettings();
    if (!args_.FaxFile.empty()) {
        BusyCursor wait;
        Darstellen(QString::fromStdString(args_.FaxFile));
    }
}

// The body runs before the base class deletes the child widgets, so the zoom combo can still be
// asked for its item. What is stored is the item's index, not the percentage.
TPAMainForm::~TPAMainForm() {
    // The filter goes first, so no event reaches a form that is half destroyed.
    qApp->removeEventFilter(this);
    // Closing: nobody is left to tell; the next start takes the default zoom.
    static_cast<void>(User().WriteInt(ZoomKey(), "", ZoomComboBox->currentIndex()));
}

void TPAMainForm::BuildToolBar() {
    QToolBar* bar = addToolBar(QStringLiteral("Panel1"));
    bar->setMovable(false);
    OeffnenButton = SpeedButton(bar, QString::fromUtf8("Öffnen"), QString::fromUtf8("Datei öffnen"));
    SpeichernButton = SpeedButton(bar, QStringLiteral("Speichern"), QStringLiteral("Datei speichern"));
    DruckenButton = SpeedButton(bar, QStringLiteral("Drucken"), QStringLiteral("Seite drucken"));
    InfoButton = SpeedButton(bar, QStringLiteral("Info"), QStringLiteral("Fax-Dokumenten-Info"));
    bar->addSeparator();
    ZoomComboBox = new QComboBox(bar);
    // Same order as kZooms, since the item's index is what ZoomItem, the zoom menu and the stored
    // setting work with.
    ZoomComboBox->addItems({QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("75%"), QStringLiteral("100%"),
                            QStringLiteral("200%"), QStringLiteral("400%"), QStringLiteral("Seitenbreite"),
                            QString::fromUtf8("Seitenhöhe")});
    ZoomComboBox->setToolTip(QStringLiteral("Zoomfaktor"));
    bar->addWidget(ZoomComboBox);
    bar->addSeparator();
    RueckSpeedButton = SpeedButton(bar, QString::fromUtf8("◀"), QString::fromUtf8("Seite rück"));
    SeitenComboBox = new QComboBox(bar);
    SeitenComboBox->setMinimumContentsLength(9);
    bar->addWidget(SeitenComboBox);
    VorSpeedButton = SpeedButton(bar, QString::fromUtf8("▶"), QStringLiteral("Seite vor"));
    bar->addSeparator();
    SpeedButton0 = SpeedButton(bar, QString::fromUtf8("0°"), QStringLiteral("0 Grad"), true);
    SpeedButton90 = SpeedButton(bar, QString::fromUtf8("90°"), QStringLiteral("90 Grad"), true);
    SpeedButton180 = SpeedButton(bar, QString::fromUtf8("180°"), QStringLiteral("180 Grad"), true);
    SpeedButton270 = SpeedButton(bar, QString::fromUtf8("270°"), QStringLiteral("270 Grad"), true);
    // A button group is exclusive by default: pressing one angle releases the others.
    auto* rotation = new QButtonGroup(this);
    for (QToolButton* b : {SpeedButton0, SpeedButton90, SpeedButton180, SpeedButton270}) rotation->addButton(b);
    SpeedButton0->setChecked(true);
    bar->addSeparator();
    ZoomButton = SpeedButton(bar, QStringLiteral("Lupe"), QStringLiteral("Lupenfunktion"), true);
    SeitenbreiteButton = SpeedButton(bar, QString::fromUtf8("↔"), QStringLiteral("Zoom Seitenbreite"));
    SeitenhoeheButton = SpeedButton(bar, QString::fromUtf8("↕"), QString::fromUtf8("Zoom Seitenhöhe"));
    bar->addSeparator();
    SchwarzButton = SpeedButton(bar, QStringLiteral("S"), QStringLiteral("mehr schwarz"), true);
    NormalButton = SpeedButton(bar, QStringLiteral("N"), QStringLiteral("normale Ansicht"), true);
    WeissButton = SpeedButton(bar, QStringLiteral("W"), QString::fromUtf8("mehr weiß"), true);
    auto* stretch = new QButtonGroup(this);
    for (QToolButton* b : {SchwarzButton, NormalButton, WeissButton}) stretch->addButton(b);
    NormalButton->setChecked(true);
    InvertButton = SpeedButton(bar, QStringLiteral("Inv"), QStringLiteral("Invertieren"), true);
    bar->addSeparator();
    EndeButton = SpeedButton(bar, QStringLiteral("Ende"), QStringLiteral("Programm beenden"));

    // Without a document these have nothing to work on; EnableForDocument releases them. The open
    // button is missing here because ReadSettings decides about it, and the exit button stays
    // usable throughout.
    for (QWidget* w : std::initializer_list<QWidget*>{
             SpeichernButton, DruckenButton, InfoButton, ZoomComboBox, RueckSpeedButton, SeitenComboBox,
             VorSpeedButton, SpeedButton0, SpeedButton90, SpeedButton180, SpeedButton270, ZoomButton,
             SeitenbreiteButton, SeitenhoeheButton, SchwarzButton, NormalButton, WeissButton, InvertButton})
        w->setEnabled(false);

    connect(OeffnenButton, &QToolButton::clicked, this, &TPAMainForm::OpenFile);
    connect(SpeichernButton, &QToolButton::clicked, this, &TPAMainForm::SavePage);
    connect(DruckenButton, &QToolButton::clicked, this, &TPAMainForm::PrintFile);
    connect(InfoButton, &QToolButton::clicked, this, &TPAMainForm::ShowInfo);
    // activated comes only from a choice by the user, so setCurrentIndex calls elsewhere do not
    // run the handler again. The page combo below depends on the same rule.
    connect(ZoomComboBox, &QComboBox::activated, this, &TPAMainForm::ZoomItem);
    connect(RueckSpeedButton, &QToolButton::clicked, this, &TPAMainForm::PreviousPage);
    connect(VorSpeedButton, &QToolButton::clicked, this, &TPAMainForm::NextPage);
    connect(SeitenComboBox, &QComboBox::activated, this, &TPAMainForm::GoToPage);
    connect(SpeedButton0, &QToolButton::clicked, this, [this] { RotationButton(0); });
    connect(SpeedButton90, &QToolButton::clicked, this, [this] { RotationButton(90); });
    connect(SpeedButton180, &QToolButton::clicked, this, [this] { RotationButton(180); });
    connect(SpeedButton270, &QToolButton::clicked, this, [this] { RotationButton(270); });
    // Mode 1 changes to 2, and any other mode to 1, so each click flips between the two.
    connect(ZoomButton, &QToolButton::clicked, this, [this] { FaxImage->SetMouseMode(FaxImage->MouseMode() == 1 ? 2 : 1); });
    // 6 and 7 are the combo's page width and page height items, so these buttons take the same
    // path as a choice in the list.
    connect(SeitenbreiteButton, &QToolButton::clicked, this, [this] { ZoomItem(6); });
    connect(SeitenhoeheButton, &QToolButton::clicked, this, [this] { ZoomItem(7); });
    connect(SchwarzButton, &QToolButton::clicked, this, [this] { StretchItem(StretchKeepBlack); });
    connect(NormalButton, &QToolButton::clicked, this, [this] { StretchItem(StretchPlain); });
    connect(WeissButton, &QToolButton::clicked, this, [this] { StretchItem(StretchKeepWhite); });
    connect(InvertButton, &QToolButton::clicked, this, &TPAMainForm::ToggleInverted);
    connect(EndeButton, &QToolButton::clicked, this, &QWidget::close);
}

void TPAMainForm::BuildMenu() {
    // Adds an entry with an optional shortcut and ties it to a slot. The slot hangs on triggered,
    // which setChecked does not emit, so handlers can tick items without being called again.
    auto item = [this](QMenu* menu, const QString& text, const QKeySequence& key, auto slot) {
        QAction* a = menu->addAction(text);
        if (!key.isEmpty()) a->setShortcut(key);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    DateiMenu = menuBar()->addMenu(QStringLiteral("&Datei"));
    DateiOeffnenItem = item(DateiMenu, QString::fromUtf8("D&atei öffnen..."), QKeySequence(Qt::Key_F3), [this] { OpenFile(); });
    SeiteSpeichernItem = item(DateiMenu, QStringLiteral("Seite &speichern..."), QKeySequence(Qt::Key_F2), [this] { SavePage(); });
    DruckenItem = item(DateiMenu, QStringLiteral("&Drucken..."), {}, [this] { PrintFile(); });
    DruckerEinrichtenItem = item(DateiMenu, QStringLiteral("Drucker &einrichten..."), {}, [this] { PrinterSetup(); });
    EigenschaftenItem = item(DateiMenu, QStringLiteral("&Eigenschaften..."), {}, [this] { ShowInfo(); });
    DateiMenu->addSeparator();
    EndeItem = item(DateiMenu, QStringLiteral("&Ende"), QKeySequence(Qt::ALT | Qt::Key_X), [this] { close(); });

    BearbeitenMenu = menuBar()->addMenu(QStringLiteral("&Bearbeiten"));
    KopierenItem = item(BearbeitenMenu, QStringLiteral("&Kopieren"), QKeySequence(Qt::CTRL | Qt::Key_C), [this] { CopyPage(); });

    OptionenMenu = menuBar()->addMenu(QStringLiteral("&Optionen"));
    QMenu* rotate = OptionenMenu->addMenu(QStringLiteral("&Rotieren"));
    // The action group is exclusive, so ticking one angle clears the others; the colour and zoom
    // groups below work the same way.
    auto* rotations = new QActionGroup(this);
    const int angles[4] = {0, 90, 180, 270};
    const char* rotationTexts[4] = {"&0°", "&90°", "&180°", "&270°"};
    for (int i = 0; i < 4; ++i) {
        // A copy for the lambda, which outlives the loop and must keep its own angle. The menu's
        // angles go to RotationItem as they are, while the tool bar's go through RotationButton.
        const int angle = angles[i];
        RotationItems[static_cast<size_t>(i)] =
            item(rotate, QString::fromUtf8(rotationTexts[i]), {}, [this, angle] { RotationItem(angle); });
        RotationItems[static_cast<size_t>(i)]->setCheckable(true);
        rotations->addAction(RotationItems[static_cast<size_t>(i)]);
    }
    RotationItems[0]->setChecked(true);
    QMenu* colours = OptionenMenu->addMenu(QStringLiteral("&Farbkorrektur"));
    auto* stretch = new QActionGroup(this);
    SchwarzItem = item(colours, QStringLiteral("mehr schwarz"), QKeySequence(Qt::CTRL | Qt::Key_S), [this] { StretchItem(StretchKeepBlack); });
    NormalItem = item(colours, QStringLiteral("normales Bild"), QKeySequence(Qt::CTRL | Qt::Key_N), [this] { StretchItem(StretchPlain); });
    WeissItem = item(colours, QString::fromUtf8("mehr weiß"), QKeySequence(Qt::CTRL | Qt::Key_W), [this] { StretchItem(StretchKeepWhite); });
    for (QAction* a : {SchwarzItem, NormalItem, WeissItem}) {
        a->setCheckable(true);
        stretch->addAction(a);
    }
    NormalItem->setChecked(true);
    colours->addSeparator();
    InvertItem = item(colours, QStringLiteral("invertiertes Bild"), QKeySequence(Qt::CTRL | Qt::Key_I), [this] { ToggleInverted(); });
    InvertItem->setCheckable(true);

    AnsichtMenu = menuBar()->addMenu(QStringLiteral("&Ansicht"));
    QMenu* zoom = AnsichtMenu->addMenu(QStringLiteral("&Zoom"));
    auto* zooms = new QActionGroup(this);
    // One text for each entry of kZooms, in the same order; the loop index becomes the argument of
    // ZoomItem.
    const char* zoomTexts[8] = {"&25%", "&50%", "&75%", "&100%", "2&00%", "&400%", "Seiten&breite", "Seiten&höhe"};
    for (int i = 0; i < 8; ++i) {
        ZoomItems[static_cast<size_t>(i)] = item(zoom, QString::fromUtf8(zoomTexts[i]), {}, [this, i] { ZoomItem(i); });
        ZoomItems[static_cast<size_t>(i)]->setCheckable(true);
        zooms->addAction(ZoomItems[static_cast<size_t>(i)]);
    }
    AnsichtMenu->addSeparator();
    // The two page entries are not switched off at the ends of the document. They ask the tool bar
    // button instead, whose enabled state AfterPageChange keeps up to date.
    RueckItem = item(AnsichtMenu, QString::fromUtf8("Seite rück"), QKeySequence(Qt::CTRL | Qt::Key_R), [this] {
        if (RueckSpeedButton->isEnabled()) PreviousPage();
    });
    VorItem = item(AnsichtMenu, QStringLiteral("Seite vor"), QKeySequence(Qt::CTRL | Qt::Key_V), [this] {
        if (VorSpeedButton->isEnabled()) NextPage();
    });
    InfoItem = menuBar()->addAction(QStringLiteral("&Info"));
    connect(InfoItem, &QAction::triggered, this, &TPAMainForm::ShowAbout);

    // Waits for the first document like the tool bar. The open entry is left out because
    // ReadSettings sets it from LoadSave.
    for (QAction* a : {SeiteSpeichernItem, DruckenItem, DruckerEinrichtenItem, EigenschaftenItem}) a->setEnabled(false);
    for (QMenu* m : {BearbeitenMenu, OptionenMenu, AnsichtMenu}) m->setEnabled(false);
}

// The zoom item is the user's own setting, while the branding picture comes from the machine's
// store. Needs both bars built, as it sets the open controls and the zoom marks.
void TPAMainForm::ReadSettings() {
    const runtime::TRegExt machine(platform::RegRoot::LocalMachine, runtime::CompanyKey);
    std::string picture;
    machine.ReadStr(kOemKey, "graphics", picture, "");
    brandingPicture_ = QString::fromStdString(picture);
    int zoomItem = User().ReadInt(ZoomKey(), "", kDefaultZoomItem);
    // The store can hold any number. An item of 9, say, would lie outside the zoom table and the
    // menu's array, so it becomes item 3.
    if (zoomItem < 0 || zoomItem > 7) zoomItem = kDefaultZoomItem;
    // These two are shared variables of the service code, not members, and are set before the
    // constructor loads the first file.
    service::OutputMode = ReadSettingReadOnly("OutputMode");
    service::ShowErroneous = ReadSettingReadOnly("ShowErroneous");
    loadSave_ = ReadSettingReadOnly("LoadSave");
    // Only the value 1 allows opening; EnableForDocument applies the same test to saving.
    DateiOeffnenItem->setEnabled(loadSave_ == 1);
    OeffnenButton->setEnabled(loadSave_ == 1);
    ZoomComboBox->setCurrentIndex(zoomItem);
    // Set directly, since changing the combo's index by code does not run ZoomItem.
    FaxImage->SetZoom(ZoomOfItem(zoomItem));
    TickZoom(zoomItem);
}

// Every way of opening a file ends here. The file is first checked for readability, then loaded,
// and only then do name, identity, title and page list change over to it.
void TPAMainForm::Darstellen(const QString& fileName) {
    const std::string name = Cp(fileName);
    // A file the user may not read is no broken fax: say so, and why.
    if (const int err = ReadError(fileName)) {
        services_.Sink->Show(Text(kCannotRead) + name + " (" + runtime::GermanFileError(err, gui::PathFromQString(fileName)) + ")",
                             gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
        // A program started with any argument ends when a file cannot be shown. The flag holds for
        // the whole run, so this also applies to a file opened or dropped later.
        if (args_.AnyArgument && services_.Terminate) services_.Terminate();
        return;
    }
    // Taken before loading but kept in a local until the file is accepted, so that a refused file
    // does not replace the identity SavePage compares with.
    const platform::FileIdentity identity = platform::FileIdentity::of(gui::PathFromQString(fileName));
    const bool complete = FaxImage->LoadFile(fileName);
    // Three outcomes: a complete file is shown, an incomplete one with at least one loaded page is
    // shown after a warning, and one without a loaded page is refused.
    if (!complete && FaxImage->LoadedPageCount() == 0) {
        services_.Sink->Show(Text(kInvalidFile) + name, gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
        if (args_.AnyArgument && services_.Terminate) services_.Terminate();
        return;
    }
    if (!complete)
        services_.Sink->Show(Text(kProbablyDamaged) + name, gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
    // Remembered only now: a refused file leaves the shown one's name.
    fileName_ = fileName;
    shownAs_ = identity;
    setWindowTitle(QStringLiteral("ISDNPagora  ") + fileName);
    // Pages count from 0 in the image control and from 1 in the list, so the first entry, ending
    // in 1, stands for page 0.
    FaxImage->ShowPage(0);
    // Drops the entries of the file shown before, which may have had another number of pages.
    SeitenComboBox->clear();
    for (int i = 0; i < FaxImage->PageCount(); ++i)
        SeitenComboBox->addItem(gui::ToQString(Text(kPage)) + QString::number(i + 1));
    SeitenComboBox->setCurrentIndex(0);
    EnableForDocument();
}

// Puts the controls into the state for page 0: no way back, and forward only if there is a second
// page. It runs after every successful load, not just the first.
void TPAMainForm::EnableForDocument() {
    RueckSpeedButton->setEnabled(false);
    VorSpeedButton->setEnabled(FaxImage->PageCount() > 1);
    // Only the marks for 0° are set here, in the menu and further down in the tool bar; no call
    // turns the image.
    RotationItems[0]->setChecked(true);
    for (QAction* a : {EigenschaftenItem, DruckerEinrichtenItem, DruckenItem}) a->setEnabled(true);
    for (QMenu* m : {AnsichtMenu, OptionenMenu, BearbeitenMenu}) m->setEnabled(true);
    // Saving stays off unless LoadSave is 1, even with a document open.
    SeiteSpeichernItem->setEnabled(loadSave_ == 1);
    SpeichernButton->setEnabled(loadSave_ == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{
             DruckenButton, ZoomComboBox, SeitenComboBox, SpeedButton0, SpeedButton90, SpeedButton180, SpeedButton270,
             NormalButton, SchwarzButton, WeissButton, EndeButton, InvertButton, SeitenbreiteButton,
             SeitenhoeheButton, InfoButton})
        w->setEnabled(true);
    SpeedButton0->setChecked(true);
    // The magnifier is offered for the fixed percentages, items 0 to 5, and not for page width or
    // page height.
    ZoomButton->setEnabled(ZoomComboBox->currentIndex() < 6);
}

// The way back from the image control: it reports a change, and the combo and the menu follow its
// zoom. Neither update calls SetZoom, so no loop arises.
void TPAMainForm::SetComboBox() {
    const int index = ItemOfZoom(FaxImage->Zoom());
    ZoomComboBox->setCurrentIndex(index);
    TickZoom(index);
}

// Goes through all eight entries, so exactly the one at index ends up ticked.
void TPAMainForm::TickZoom(int index) {
    for (int i = 0; i < 8; ++i) ZoomItems[static_cast<size_t>(i)]->setChecked(i == index);
}

// Hands over the file's name rather than the loaded image, with the page count and the current
// page counted from 0. Nothing happens without a printer or before a file has been shown.
void TPAMainForm::PrintFile() {
    if (!services_.Printing.Printer || fileName_.isEmpty()) return;
    PrintCommand(fileName_.toStdString(), FaxImage->PageCount(), FaxImage->CurrentPage(), services_.Printing, this);
}

void TPAMainForm::PrinterSetup() {
    const PrintServices& p = services_.Printing;
    // Setup is an optional function, and calling an empty std::function would throw, hence the
    // second test.
    if (p.Printer && p.Setup) p.Setup(*p.Printer, FaxImage->PageCount(), FaxImage->CurrentPage(), this);
}

void TPAMainForm::FaxImagePosition(int x, int y) { statusBar()->showMessage(QString::asprintf("%d %d", x, y)); }

void TPAMainForm::OpenFile() {
    gui::ChooserRequest r;
    r.kind = gui::ChooserKind::OpenFile;
    // Pairs of description and pattern separated by "|".
    r.filter = QStringLiteral("Fax Dateien (*.sff)|*.sff|Alle Dateien (*.*)|*.*");
    const auto chosen = services_.Chooser->Choose(r);
    if (!chosen) return;
    // Set only after the chooser has closed, so the dialog itself does not show the wait cursor.
    BusyCursor wait;
    Darstellen(*chosen);
}

// Saves the current page as SFF or bitmap. The extension is added before the file is compared with
// the shown fax, because the comparison must use the name that will really be written.
void TPAMainForm::SavePage() {
    if (!services_.ChooseSave) return;
    const auto choice = services_.ChooseSave(this);
    if (!choice || choice->fileName.isEmpty()) return;
    const QString name = WithExtension(choice->fileName, choice->filter == 2 ? QStringLiteral(".sff") : QStringLiteral(".bmp"));
    // Compares the files and not their names. With "fax.sff" shown, the answer "fax" with the SFF
    // filter becomes "fax.sff" and is refused.
    if (shownAs_.sameFile(platform::FileIdentity::of(gui::PathFromQString(name)))) {
        services_.Sink->Show(Text(kOverShown) + Cp(name), gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
        return;
    }
    // Stays 0 on success. Both save calls report through it, so one message below serves both
    // formats.
    int err = 0;
    if (choice->filter == 2)
        FaxImage->SavePageAsSff(name, FaxImage->CurrentPage(), &err);
    else
        FaxImage->SaveAsBitmap(name, &err);
    // A page that did not reach the disk is said with its reason; the old file stays as it was.
    if (err != 0)
        services_.Sink->Show(Text(kCannotSave) + Cp(name) + " (" + gui::GermanSystemError(err) + ")",
                             gui::KitText(gui::kWarningCaption), gui::MsgIcon::Warning);
}

void TPAMainForm::CopyPage() { FaxImage->CopyToClipboard(); }

// Fills the dialog from the current page's entry and runs it through the services. Without a
// current page there is no entry and no dialog appears.
void TPAMainForm::ShowInfo() {
    const auto entry = FaxImage->CurrentPageEntry();
    if (!entry) return;
    TFaxInfoDlg dlg(this);
    dlg.DateiLabel->setText(fileName_);
    dlg.BreiteLabel->setText(QString::number(entry->LineLength));
    dlg.HoeheLabel->setText(QString::number(entry->LineCount));
    dlg.FehlerLabel->setText(QString::number(FaxImage->ErrorLines()));
    // Resolution 0 is shown as standard, every other value as fine.
    dlg.AufloesungLabel->setText(gui::ToQString(Text(entry->Resolution == 0 ? kStandard : kFine)));
    services_.Run(dlg);
}

// The wait cursor lasts just for the drawing of the page; callers run AfterPageChange afterwards.
void TPAMainForm::ShowPageWaiting(int index) {
    BusyCursor wait;
    FaxImage->ShowPage(index);
}

// Reads the page back from the image control. In a document of three pages, page 0 allows only
// forward, page 1 both ways, and page 2 only back.
void TPAMainForm::AfterPageChange() {
    RueckSpeedButton->setEnabled(FaxImage->CurrentPage() > 0);
    VorSpeedButton->setEnabled(FaxImage->CurrentPage() < FaxImage->PageCount() - 1);
    SeitenComboBox->setCurrentIndex(FaxImage->CurrentPage());
}

void TPAMainForm::PreviousPage() {
    // Stops at the first page and also when the current page is negative.
    if (FaxImage->CurrentPage() <= 0) return;
    ShowPageWaiting(FaxImage->CurrentPage() - 1);
    AfterPageChange();
}

void TPAMainForm::NextPage() {
    // The test is needed here because the forward mouse button calls this without looking at the
    // tool bar button. With no pages, a current page of 0 is already not below -1, so it returns.
    if (FaxImage->CurrentPage() < 0 || FaxImage->CurrentPage() >= FaxImage->PageCount() - 1) return;
    ShowPageWaiting(FaxImage->CurrentPage() + 1);
    AfterPageChange();
}

void TPAMainForm::GoToPage(int index) {
    // Choosing the page already shown does not draw it again, and -1 means that the list has no
    // selection.
    if (index == FaxImage->CurrentPage() || index < 0) return;
    ShowPageWaiting(index);
    AfterPageChange();
}

// Shared by the combo, the menu and the two page fit buttons, so each of them leaves the others
// showing the same zoom.
void TPAMainForm::ZoomItem(int index) {
    ZoomComboBox->setCurrentIndex(index);
    FaxImage->SetZoom(ZoomOfItem(index));
    // The page list is disabled until a document is shown, so its state serves as the sign that
    // there is something to magnify.
    ZoomButton->setEnabled(index < 6 && SeitenComboBox->isEnabled());
    TickZoom(index);
}

// Takes the menu's angle, which counts against the clock, while the buttons count clockwise. That
// is why 90 presses SpeedButton270 and 270 presses SpeedButton90; 0 and 180 are the same both
// ways.
void TPAMainForm::RotationItem(int angle) {
    BusyCursor wait;
    switch (angle) {
    case 0: FaxImage->SetRotation0(); SpeedButton0->setChecked(true); break;
    case 90: FaxImage->SetRotation90(); SpeedButton270->setChecked(true); break;
    case 180: FaxImage->SetRotation180(); SpeedButton180->setChecked(true); break;
    case 270: FaxImage->SetRotation270(); SpeedButton90->setChecked(true); break;
    // Leaves before the index below is formed: 45 / 90 would give 0 and tick the wrong entry.
    default: return;
    }
    RotationItems[static_cast<size_t>(angle / 90)]->setChecked(true);
}

// The tool bar's "90 Grad" turns a quarter clockwise, which the menu calls 270°, and so on.
void TPAMainForm::RotationButton(int angle) {
    // 90 becomes 270 and 270 becomes 90. The remainder is for 0, which would otherwise give 360,
    // an angle RotationItem does not accept.
    RotationItem((360 - angle) % 360);
}

// Called from the menu and from the tool bar, so it sets the marks in both. A mode that is neither
// keep black nor keep white presses the normal button.
void TPAMainForm::StretchItem(int mode) {
    FaxImage->SetStretchMode(mode);
    SchwarzItem->setChecked(mode == StretchKeepBlack);
    NormalItem->setChecked(mode == StretchPlain);
    WeissItem->setChecked(mode == StretchKeepWhite);
    (mode == StretchKeepBlack ? SchwarzButton : mode == StretchKeepWhite ? WeissButton : NormalButton)->setChecked(true);
}

// The clicked control has already flipped its own mark, the other one has not. Both are therefore
// set from the image's new state and not toggled.
void TPAMainForm::ToggleInverted() {
    FaxImage->SetInverted(!FaxImage->Inverted());
    InvertItem->setChecked(FaxImage->Inverted());
    InvertButton->setChecked(FaxImage->Inverted());
}

void TPAMainForm::ShowAbout() {
    gui::TAboutBox box(this);
    // The picture's name was read from the machine's settings at start; when it is empty the box
    // keeps its own look.
    if (!brandingPicture_.isEmpty()) box.LoadBranding(brandingPicture_, kOemKey, gui::TAboutBox::Layout::OkAndBuild);
    services_.Run(box);
}

// Lets the back and forward buttons of a mouse turn pages anywhere in this window. Dialogs are
// windows of their own, so releases in them are left alone.
bool TPAMainForm::eventFilter(QObject* watched, QEvent* event) {
    // An application filter also sees events for objects that are not widgets, such as the native
    // window's object. The type test must come before the cast to QWidget below.
    if (event->type() == QEvent::MouseButtonRelease && watched && watched->isWidgetType()) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Only once per release: the event reaches the widget under the pointer first.
        if (static_cast<QWidget*>(watched)->window() == this) {
            if (mouse->button() == Qt::BackButton && FaxImage->CurrentPage() > 0) PreviousPage();
            else if (mouse->button() == Qt::ForwardButton) NextPage();
        }
    }
    // The event is never consumed, so the widget under the pointer still handles its release.
    return false;
}

void TPAMainForm::dragEnterEvent(QDragEnterEvent* event) {
    // Accepts any drag with URLs; whether the first one is a local file is checked only when it is
    // dropped.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TPAMainForm::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first of several dropped files is opened, and a URL that is not a local file is not
    // accepted.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    event->acceptProposedAction();
    BusyCursor wait;
    Darstellen(urls.front().toLocalFile());
}

void TPAMainForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // When started with an argument, the page gets the keyboard focus each time the window becomes
    // active, instead of a control in the tool bar.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && args_.AnyArgument) FaxImage->setFocus();
}

}  // namespace tavrix::pagora
