/*
 * Runs a three-page wizard that collects projects, common files and an archive name for an export.
 * The constructor builds the pages, then tests the data folder and fills the lists only if it is
 * usable. Projects move from the left tree to the right one, and the right tree decides whether
 * the user may go on. The page handlers keep the buttons in step with the page index and do
 * nothing while Busy is set. Tree nodes show a name without its ending and carry the file name on
 * disk under kExportDiskName.
 */
#include "Txprjexp.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QStyle>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <cerrno>

#include "Codec.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "NamedFiles.h"
#include "PathHelpers.h"
#include "TextLists.h"
#include "txRecDef.h"

namespace tavrix::designer {

namespace {


// Turns "Kunde.trx" into "Kunde" for display. The ending cannot be rebuilt from that, as its case
// may vary, so the callers store the full name beside the text.
QString ProjectNodeText(const QString& file) {
    return gui::ToQString(runtime::StripFileExtension(gui::FromQString(file).bytes));
}

// A page's picture beside its explanation: project folders on the first page, the file that
// is written on the last.
QLabel* PagePicture(QWidget* page, QStyle::StandardPixmap kind, const char* name) {
    // The icon comes from the current style, so no image file is needed.
    auto* picture = new QLabel(page);
    picture->setObjectName(QString::fromLatin1(name));
    picture->setPixmap(page->style()->standardIcon(kind).pixmap(48, 48));
    picture->setAlignment(Qt::AlignTop);
    return picture;
}

// The row has no parent yet; the caller must add it to a layout, which then owns it. The stretch
// of 1 gives spare width to the text, not to the picture.
QHBoxLayout* Explained(QLabel* picture, QLabel* text) {
    auto* row = new QHBoxLayout;
    row->addWidget(picture);
    row->addWidget(text, 1);
    return row;
}

// In this selection mode a plain click toggles an entry, so several files can be picked without
// holding a key. Sorting is on, so the rows do not depend on the order in which names are added.
QListWidget* CommonList(QWidget* owner) {
    auto* list = new QListWidget(owner);
    list->setSelectionMode(QAbstractItemView::MultiSelection);
    list->setSortingEnabled(true);
    return list;
}

}  // namespace

// The argument is moved into env_, so the body must read env_ and not env.
TExportForm::TExportForm(tExportEnv env, QWidget* owner) : QDialog(owner), env_(std::move(env)) {
    setObjectName(QStringLiteral("ExportForm"));
    setWindowTitle(QStringLiteral("Projekt exportieren"));
    texts_ = gui::RequireTextList(QStringLiteral(":/tavrix/designer/export/text/export.txt"));
    // Later code appends names directly, so "/srv/data" becomes "/srv/data/" and then
    // "/srv/data/comwave". An empty path stays empty; adding the slash would turn it into the root
    // folder.
    if (!env_.dataFolder.isEmpty() && !env_.dataFolder.endsWith(QLatin1Char('/'))) env_.dataFolder += QLatin1Char('/');

    auto* layout = new QVBoxLayout(this);
    Notebook1 = new QStackedWidget(this);
    // The order fixes the page indexes 0, 1 and 2. The handlers treat the last one as the page
    // with the archive name.
    Notebook1->addWidget(BuildProjectsPage());
    Notebook1->addWidget(BuildCommonPage());
    Notebook1->addWidget(BuildEndPage());
    layout->addWidget(Notebook1);

    auto* buttons = new QHBoxLayout;
    ZurueckButton = new QPushButton(QStringLiteral("< &Zurück"), this);
    WeiterButton = new QPushButton(QStringLiteral("&Weiter >"), this);
    FertigButton = new QPushButton(QStringLiteral("&Fertigstellen"), this);
    AbbruchButton = new QPushButton(QStringLiteral("Abbrechen"), this);
    HilfeButton = new QPushButton(QStringLiteral("&Hilfe"), this);
    for (QPushButton* b : {ZurueckButton, WeiterButton, FertigButton, AbbruchButton, HilfeButton}) {
        // In a dialog, Enter would otherwise press an auto-default button, for example while the
        // user is typing the archive name.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    // Nothing is chosen yet, so there is no way on; UpdateWeiter() opens it with the first
    // project.
    ZurueckButton->setEnabled(false);
    WeiterButton->setEnabled(false);
    FertigButton->setEnabled(false);
    layout->addLayout(buttons);
    connect(ZurueckButton, &QPushButton::clicked, this, &TExportForm::ZurueckButtonClick);
    connect(WeiterButton, &QPushButton::clicked, this, &TExportForm::WeiterButtonClick);
    connect(FertigButton, &QPushButton::clicked, this, &TExportForm::FertigButtonClick);
    // While an export is running this button must not close the dialog under it.
    connect(AbbruchButton, &QPushButton::clicked, this, [this] {
        if (!Busy) reject();
    });
    connect(HilfeButton, &QPushButton::clicked, this, &TExportForm::HilfeButtonClick);

    const QFileInfo folder(env_.dataFolder);
    // On Unix the execute right on a folder is the right to enter it; without it the files inside
    // cannot be reached.
    dataFolderOk_ = !env_.dataFolder.isEmpty() && folder.isDir() && folder.isExecutable();
    if (!dataFolderOk_) {
        // Which folder, and why it cannot serve.
        const int err = !folder.exists() ? ENOENT : !folder.isDir() ? ENOTDIR : EACCES;
        // The tests run from general to specific: a missing path gives ENOENT, a plain file
        // ENOTDIR, and what is left is a lack of rights, EACCES. With an empty path there is
        // nothing to name, so the message stands alone.
        Warn(T(kBadFolder) + (env_.dataFolder.isEmpty() ? std::string()
                                                         : " " + gui::FromQString(env_.dataFolder).bytes + " (" +
                                                               runtime::GermanSystemError(err) + ")"));
        // The dialog can still be opened, but its trees stay empty and "Weiter" therefore stays
        // disabled.
        return;
    }
    FillProjects();
    FillCommonLists();
}

TExportForm::~TExportForm() = default;

// The page is created without a parent; the stacked widget takes ownership when the constructor
// adds it.
QWidget* TExportForm::BuildProjectsPage() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("Projekte"), page);
    auto* grid = new QGridLayout(group);
    TreeView1 = new QTreeWidget(group);
    TreeView2 = new QTreeWidget(group);
    for (QTreeWidget* t : {TreeView1, TreeView2}) {
        t->setHeaderHidden(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    SpeedButton1 = new QToolButton(group);
    SpeedButton1->setText(QStringLiteral(">"));
    SpeedButton1->setToolTip(QStringLiteral("Projekt hinzufügen"));
    SpeedButton2 = new QToolButton(group);
    SpeedButton2->setText(QStringLiteral("<"));
    SpeedButton2->setToolTip(QStringLiteral("Projekt entfernen"));
    auto* middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(SpeedButton1);
    middle->addWidget(SpeedButton2);
    middle->addStretch();
    grid->addWidget(TreeView1, 0, 0);
    grid->addLayout(middle, 0, 1);
    grid->addWidget(TreeView2, 0, 2);
    Label8 = new QLabel(QStringLiteral("Wählen Sie die Projekte durch Doppelklick aus; mehrere Projekte sind möglich. "
                                       "Ein erneuter Doppelklick entfernt ein Projekt wieder."),
                        page);
    Label8->setWordWrap(true);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    layout->addLayout(Explained(PagePicture(page, QStyle::SP_DirIcon, "Image1"), Label8));
    connect(SpeedButton1, &QToolButton::clicked, this, &TExportForm::SpeedButton1Click);
    connect(SpeedButton2, &QToolButton::clicked, this, &TExportForm::SpeedButton2Click);
    // A double click also makes the entry current, and that is the entry the button handler reads,
    // so both ways share one handler.
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this] { SpeedButton1Click(); });
    connect(TreeView2, &QTreeWidget::itemDoubleClicked, this, [this] { SpeedButton2Click(); });
    return page;
}

QWidget* TExportForm::BuildCommonPage() {
    auto* page = new QWidget;
    auto* group = new QGroupBox(QStringLiteral("allgemeine Dateien"), page);
    auto* grid = new QGridLayout(group);
    WaveListBox = CommonList(group);
    FaxListBox = CommonList(group);
    DBListBox = CommonList(group);
    MiscListBox = CommonList(group);
    // Captions and lists are matched by position, and FillCommonLists() uses the same order for
    // its folders. A change in one place must be made in the others.
    const QString captions[4] = {QStringLiteral("Ansagen (COMWAVE)"), QStringLiteral("Faxdateien (COMSFF)"),
                                 QStringLiteral("Datenbanken (COMDB)"), QStringLiteral("gemischt (COMMISC)")};
    QListWidget* lists[4] = {WaveListBox, FaxListBox, DBListBox, MiscListBox};
    for (int i = 0; i < 4; ++i) {
        grid->addWidget(new QLabel(captions[i], group), 0, i);
        grid->addWidget(lists[i], 1, i);
        auto* row = new QHBoxLayout;
        Alle[i] = new QPushButton(QStringLiteral("alle"), group);
        Keine[i] = new QPushButton(QStringLiteral("aufheben"), group);
        row->addWidget(Alle[i]);
        row->addWidget(Keine[i]);
        grid->addLayout(row, 2, i);
        QListWidget* list = lists[i];
        connect(Alle[i], &QPushButton::clicked, list, &QListWidget::selectAll);
        connect(Keine[i], &QPushButton::clicked, list, &QListWidget::clearSelection);
    }
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group);
    return page;
}

// The name field starts empty; WeiterButtonClick() fills it on arrival, when the chosen projects
// are known.
QWidget* TExportForm::BuildEndPage() {
    auto* page = new QWidget;
    Label9 = new QLabel(QStringLiteral("Die Exportdatei erhält die Endung PRJ. Sie wird mit dem Menüpunkt "
                                       "\"Importieren\" des Administrationsprogramms in das System übernommen."),
                        page);
    Label9->setWordWrap(true);
    auto* group = new QGroupBox(QStringLiteral("Dateiname"), page);
    auto* grid = new QGridLayout(group);
    DateiEdit = new QLineEdit(group);
    Button1 = new QToolButton(group);
    Button1->setText(QStringLiteral("..."));
    Button1->setToolTip(QStringLiteral("durchsuchen"));
    AllDirsCheckBox = new QCheckBox(QStringLiteral("Alle Projektunterverzeichnisse kopieren"), group);
    grid->addWidget(new QLabel(QStringLiteral("Name der Exportdatei"), group), 0, 0, 1, 2);
    grid->addWidget(DateiEdit, 1, 0);
    grid->addWidget(Button1, 1, 1);
    grid->addWidget(AllDirsCheckBox, 2, 0, 1, 2);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(Explained(PagePicture(page, QStyle::SP_DialogSaveButton, "Image2"), Label9));
    layout->addWidget(group);
    layout->addStretch();
    connect(Button1, &QToolButton::clicked, this, &TExportForm::Button1Click);
    return page;
}

// Adds a folder only if it holds at least one .trx file, whatever the case of the ending, so a
// top-level node always has children.
void TExportForm::FillProjects() {
    const QDir root(env_.dataFolder);
    for (const QString& entry : gui::FolderEntries(env_.dataFolder, platform::WalkKind::Folder)) {
        const QStringList files = gui::FindFilesNoCase(root.filePath(entry), QStringLiteral("*.trx"));
        if (files.isEmpty()) continue;
        auto* folderNode = new QTreeWidgetItem(TreeView1, {entry});
        for (const QString& file : files) {
            auto* node = new QTreeWidgetItem(folderNode, {ProjectNodeText(file)});
            node->setData(0, kExportDiskName, file);
        }
    }
}

// Position i joins a folder and its list: 0 is comwave with WaveListBox, 3 is commisc with
// MiscListBox. The folder names are appended straight to dataFolder, which relies on its closing
// slash.
void TExportForm::FillCommonLists() {
    const QString folders[4] = {QStringLiteral("comwave"), QStringLiteral("comsff"), QStringLiteral("comdb"),
                                QStringLiteral("commisc")};
    QListWidget* lists[4] = {WaveListBox, FaxListBox, DBListBox, MiscListBox};
    for (int i = 0; i < 4; ++i)
        lists[i]->addItems(gui::FolderEntries(env_.dataFolder + folders[i], platform::WalkKind::File));
}

// Compares the whole text, including case, and returns null if the folder has no node on the right
// yet.
QTreeWidgetItem* TExportForm::ChosenFolder(const QString& name) const {
    for (int i = 0; i < TreeView2->topLevelItemCount(); ++i)
        if (TreeView2->topLevelItem(i)->text(0) == name) return TreeView2->topLevelItem(i);
    return nullptr;
}

// Expects a project node, as it reads the parent without a test. The folder node on the right is
// created on demand, and a project that is already there is not added twice.
void TExportForm::AddChosen(QTreeWidgetItem* file) {
    const QString folder = file->parent()->text(0);
    QTreeWidgetItem* chosen = ChosenFolder(folder);
    if (!chosen) chosen = new QTreeWidgetItem(TreeView2, {folder});
    for (int i = 0; i < chosen->childCount(); ++i)
        if (chosen->child(i)->text(0) == file->text(0)) return;
    auto* node = new QTreeWidgetItem(chosen, {file->text(0)});
    // The disk name must be copied along, because the visible text lacks the ending.
    node->setData(0, kExportDiskName, file->data(0, kExportDiskName));
}

void TExportForm::SpeedButton1Click() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item) return;
    // A node with a parent is a single project. A node without one is a folder and adds its
    // projects: "Kunde" with Kunde and Zweit yields two entries below one folder node.
    if (item->parent()) {
        AddChosen(item);
    } else {
        for (int i = 0; i < item->childCount(); ++i) AddChosen(item->child(i));
    }
    TreeView2->expandAll();
    UpdateWeiter();
}

void TExportForm::SpeedButton2Click() {
    QTreeWidgetItem* item = TreeView2->currentItem();
    if (!item) return;
    // The parent has to be read before the delete, since the item is gone afterwards. Deleting a
    // folder node removes its projects with it.
    QTreeWidgetItem* parent = item->parent();
    delete item;
    // Empty folder nodes must not remain, because UpdateWeiter() counts folders and takes one as
    // proof of a chosen project.
    if (parent && parent->childCount() == 0) delete parent;
    UpdateWeiter();
}

void TExportForm::UpdateWeiter() {
    WeiterButton->setEnabled(TreeView2->topLevelItemCount() > 0);
}

// From page 0 this moves to page 1 and returns at the last-page test. From page 1 it moves to page
// 2, proposes a name and swaps "Weiter" for "Fertigstellen".
void TExportForm::WeiterButtonClick() {
    if (Busy) return;
    if (Notebook1->currentIndex() == 0) ZurueckButton->setEnabled(true);
    if (Notebook1->currentIndex() < Notebook1->count() - 1) Notebook1->setCurrentIndex(Notebook1->currentIndex() + 1);
    if (Notebook1->currentIndex() != Notebook1->count() - 1) return;
    // The proposal follows the marked node on the right, folder or project, or else the first
    // folder. "Kunde" in "/srv/data/" gives "/srv/data/Kunde.PRJ".
    QTreeWidgetItem* node = TreeView2->currentItem() ? TreeView2->currentItem() : TreeView2->topLevelItem(0);
    DateiEdit->setText(env_.dataFolder + (node ? node->text(0) : QString()) + QStringLiteral(".PRJ"));
    WeiterButton->setEnabled(false);
    FertigButton->setEnabled(true);
}

// After a step back the page is never the last one, so "Fertigstellen" goes off. "Weiter" can be
// enabled without counting, because the chosen projects can only change on page 0, and leaving it
// required one.
void TExportForm::ZurueckButtonClick() {
    if (Busy) return;
    if (Notebook1->currentIndex() > 0) Notebook1->setCurrentIndex(Notebook1->currentIndex() - 1);
    if (Notebook1->currentIndex() == 0) ZurueckButton->setEnabled(false);
    if (Notebook1->currentIndex() != Notebook1->count() - 1) {
        FertigButton->setEnabled(false);
        WeiterButton->setEnabled(true);
    }
}

void TExportForm::HilfeButtonClick() {
    if (env_.help) env_.help->ShowContext(kHelpContext);
}

// Works only if the environment supplies a chooser. When the user cancels, the name in the field
// is kept.
void TExportForm::Button1Click() {
    if (!env_.chooser) return;
    const auto chosen = env_.chooser->Choose(
        {gui::ChooserKind::SaveFile, QStringLiteral("Exportdatei"), QStringLiteral("Export-Dateien (*.prj)|*.prj"),
         DateiEdit->text()});
    if (chosen) DateiEdit->setText(*chosen);
}

// A bare name goes into the data folder: "Kunde.PRJ" becomes "/srv/data/Kunde.PRJ". A name with a
// slash, such as "/tmp/Kunde.PRJ", is taken as it is.
QString TExportForm::ArchiveName() const {
    const QString name = DateiEdit->text();
    if (!name.contains(QLatin1Char('/'))) return env_.dataFolder + name;
    return name;
}

// The sink is optional; without one the text is not shown.
void TExportForm::Warn(const std::string& text) {
    if (env_.sink) env_.sink->Show(text, env_.warningCaption, gui::MsgIcon::Warning);
}

// Blocks until the dialog closes. The result is true only if it was accepted; "Abbrechen" rejects
// it and gives false.
bool RunExportWizard(tExportEnv env, QWidget* owner) {
    TExportForm form(std::move(env), owner);
    return form.exec() == QDialog::Accepted;
}

}  // namespace tavrix::designer
