/*
 * Lets the user pick a table from the project folder, the common folder, an explicit folder or an
 * alias, each shown as a tab. FormShow() sets the tabs and boxes from FileRef and Alias,
 * FillList() lists the tables of the current tab, and OKBtnClick() turns the choice back into
 * FileRef and Alias. NameLabel holds the chosen name, and the list selection follows it on each
 * refill. Callers must set FileRef, Folders and Alias before running the dialog. While filling_ is
 * set, changes to tabs and boxes do not start a refill.
 */
#include "Txdbbrow.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "DialogRunner.h"
#include "FileChooser.h"
#include "TxdbCommon.h"
#include "Txdbchg.h"
#include "Txdbcrea.h"

namespace tavrix::designer::db {

using gui::U8;

namespace {
constexpr int kDbHistory = 10;  // "dbdirs" 0-4 in the settings' explicit paths
// The values are the positions in ComboBox1, so both must keep the same order.
enum Kind { kDbase = 0, kParadox = 1, kAll = 2 };

// Chooses the filter under which a preset table is visible: "kunden.dbf" gives kDbase, while an
// empty name or another ending gives kAll. Upper and lower case count as equal.
int KindOf(const std::string& name) {
    if (name.empty()) return kAll;
    const QString n = gui::ToQString(name).toLower();
    if (n.endsWith(QLatin1String(".dbf"))) return kDbase;
    if (n.endsWith(QLatin1String(".db"))) return kParadox;
    return kAll;
}
}  // namespace

tDBBrowserDlg::tDBBrowserDlg(tBrowserEnv env, QWidget* owner) : QDialog(owner), env_(std::move(env)) {
    setWindowTitle(U8("Datenbank auswählen"));
    auto* group = new QGroupBox(QStringLiteral("Datenbanken"));
    TabSet1 = new QTabBar;
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    TabSet1->setShape(QTabBar::RoundedSouth);
    TabSet1->setDrawBase(false);
    DirComboBox = new QComboBox;
    DirButton = new QToolButton;
    DirButton->setText(QStringLiteral("..."));
    DirButton->setToolTip(QStringLiteral("durchsuchen"));
    ComboBox1 = new QComboBox;
    ComboBox1->addItems({QStringLiteral("dBase-Datenbanken (*.dbf)"), QStringLiteral("Paradox-Datenbanken (*.db)"),
                         QStringLiteral("alle Dateien (*.*)")});
    ListBox1 = new QListWidget;
    NameLabel = new QLabel;
    NameLabel->setFrameShape(QFrame::StyledPanel);
    SpeedButton1 = new QToolButton;
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setToolTip(U8("löschen"));

    auto* grid = new QGridLayout(group);
    auto* dirRow = new QHBoxLayout;
    dirRow->addWidget(DirComboBox, 1);
    dirRow->addWidget(DirButton);
    grid->addLayout(dirRow, 0, 0);
    grid->addWidget(ListBox1, 1, 0);
    grid->addWidget(TabSet1, 2, 0);
    grid->addWidget(ComboBox1, 3, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NameLabel, 1);
    nameRow->addWidget(SpeedButton1);
    grid->addLayout(nameRow, 4, 0);

    Button2 = new QPushButton(QStringLiteral("&Bearbeiten..."));
    Button7 = new QPushButton(U8("&Löschen"));
    Button8 = new QPushButton(QStringLiteral("&Neu..."));
    Button3 = new QPushButton(QStringLiteral("Ok"));
    Button3->setDefault(true);
    Button4 = new QPushButton(QStringLiteral("Abbrechen"));
    Button5 = new QPushButton(QStringLiteral("&Hilfe"));
    auto* buttons = new QVBoxLayout;
    for (QPushButton* b : {Button3, Button4, Button5}) buttons->addWidget(b);
    buttons->addStretch();
    for (QPushButton* b : {Button2, Button7, Button8}) buttons->addWidget(b);
    // In a dialog a focused auto-default button takes over the Enter key; switching this off
    // leaves Enter with Ok.
    for (QPushButton* b : {Button2, Button7, Button8, Button4, Button5}) b->setAutoDefault(false);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(group, 1);
    layout->addLayout(buttons);

    // Settings are optional; without them the folder list starts empty and FormShow() puts the
    // data folder in.
    if (env_.settings) LoadHistory(DirComboBox, &env_.settings->ExplicitPaths[kDbHistory]);

    // Adding and removing tabs also emits currentChanged. Without the guard FormShow() would clear
    // the name and read folders while the tabs are half built.
    connect(TabSet1, &QTabBar::currentChanged, this, [this] {
        if (!filling_) TabChanged();
    });
    connect(DirComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FillList();
    });
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FillList();
    });
    connect(DirButton, &QToolButton::clicked, this, &tDBBrowserDlg::DirButtonClick);
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { NameLabel->setText(item->text()); });
    // A double click opens the record editor and does not accept the dialog.
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { EditClick(); });
    // Empties the chosen name; the file itself is not touched, unlike with Button7.
    connect(SpeedButton1, &QToolButton::clicked, NameLabel, &QLabel::clear);
    connect(Button2, &QPushButton::clicked, this, &tDBBrowserDlg::EditClick);
    connect(Button7, &QPushButton::clicked, this, &tDBBrowserDlg::DeleteClick);
    connect(Button8, &QPushButton::clicked, this, &tDBBrowserDlg::NewClick);
    connect(Button3, &QPushButton::clicked, this, &tDBBrowserDlg::OKBtnClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] { ShowHelp(env_, kHelpId); });
    resize(520, 360);
}

tDBBrowserDlg::~tDBBrowserDlg() {
    // Saved on destruction, so folders added to the history are kept after Cancel too.
    if (env_.settings) SaveHistory(DirComboBox, &env_.settings->ExplicitPaths[kDbHistory]);
}

void tDBBrowserDlg::showEvent(QShowEvent* e) {
    // Runs before the base class so that the dialog appears already filled.
    FormShow();
    QDialog::showEvent(e);
}

void tDBBrowserDlg::FormShow() {
    filling_ = true;
    ComboBox1->setCurrentIndex(KindOf(FileRef.Name));
    while (TabSet1->count() > 0) TabSet1->removeTab(0);
    for (const char* t : {"Projekt", "Allgemein", "<explizit>"}) TabSet1->addTab(QString::fromLatin1(t));
    // The order of this vector is the order of the alias tabs, and CurrentDatabase() converts a
    // tab number back into a position in it.
    AliasNames = desktopdb::AliasNames();
    for (const std::string& a : AliasNames) TabSet1->addTab(gui::ToQString(a));

    // Keeps a stored folder number within the three folder tabs; a number above 2 opens the
    // explicit one.
    int tab = std::clamp(FileRef.Folder, 0, kExplicit);
    if (!Alias.empty()) {
        const auto it = std::find(AliasNames.begin(), AliasNames.end(), Alias);
        // Alias tabs start after tab 2, so the second alias, at position 1, is tab 2 + 1 + 1 = 4.
        tab = it == AliasNames.end() ? -1 : kExplicit + 1 + static_cast<int>(it - AliasNames.begin());
    }
    TabSet1->setCurrentIndex(tab);
    NameLabel->setText(gui::ToQString(FileRef.Name));
    if (DirComboBox->count() == 0) DirComboBox->insertItem(0, env_.dataFolder);
    DirComboBox->setCurrentIndex(0);
    // For an explicit folder FileRef.Name holds the whole path. It is divided here between the
    // folder box and the label, and OKBtnClick() joins the two again.
    if (Alias.empty() && FileRef.Folder == kExplicit) {
        QString folder, name;
        SplitFolder(gui::ToQString(FileRef.Name), folder, name);
        if (!folder.isEmpty()) SelectHistoryFolder(DirComboBox, NativeFolder(env_, gui::FromQString(folder).bytes));
        NameLabel->setText(name);
    }
    // Signals count again from here on; the single FillList() below replaces the refills held back
    // above.
    filling_ = false;
    Button2->setEnabled(tab >= 0);
    // Deleting and creating work on the three folder tabs alone, whereas records can be edited on
    // alias tabs as well.
    Button7->setEnabled(tab >= 0 && tab <= kExplicit);
    Button8->setEnabled(tab >= 0 && tab <= kExplicit);
    FillList();
}

QString tDBBrowserDlg::Mask() const {
    switch (ComboBox1->currentIndex()) {
    case kDbase: return QStringLiteral("*.dbf");
    case kParadox: return QStringLiteral("*.db");
    default: return QStringLiteral("*.*");
    }
}

// The explicit tab takes the folder from the box; the first two take it from the borrowed list and
// give an empty text when the list is absent or too short.
QString tDBBrowserDlg::TabFolder() const {
    const int tab = TabSet1->currentIndex();
    if (tab == kExplicit) return DirComboBox->currentText();
    if (tab < 0 || tab > kExplicit || !Folders || tab >= static_cast<int>(Folders->size())) return {};
    return NativeFolder(env_, (*Folders)[static_cast<size_t>(tab)]);
}

std::string tDBBrowserDlg::CurrentDatabase() const {
    const int tab = TabSet1->currentIndex();
    // The reverse of the sum in FormShow(): tab 4 is alias 4 - 2 - 1 = 1.
    if (tab > kExplicit && tab - kExplicit - 1 < static_cast<int>(AliasNames.size()))
        return AliasNames[static_cast<size_t>(tab - kExplicit - 1)];
    return gui::PathFromQString(TabFolder());
}

void tDBBrowserDlg::FillList() {
    const int tab = TabSet1->currentIndex();
    if (tab < 0) {
        for (QWidget* w : std::initializer_list<QWidget*>{Button7, Button8, Button2, DirComboBox, DirButton})
            w->setEnabled(false);
    } else {
        // The folder box and its button matter for the explicit tab alone.
        DirComboBox->setEnabled(tab == kExplicit);
        DirButton->setEnabled(tab == kExplicit);
    }
    ListBox1->clear();
    if (tab < 0) return;
    const std::string database = CurrentDatabase();
    // An alias must first be resolved, because the table names are read from a folder. An empty
    // result leaves the list empty.
    const std::string folder = tab > kExplicit ? desktopdb::AliasFolder(database) : database;
    if (!folder.empty()) {
        for (const std::string& n : desktopdb::TableNames(folder, gui::PathFromQString(Mask())))
            ListBox1->addItem(gui::PathToQString(n));
    }
    // The refill lost the selection, so the chosen name is looked up again. A name hidden by the
    // filter leaves no current item, and EditClick() then does nothing.
    const auto found = ListBox1->findItems(NameLabel->text(), Qt::MatchExactly);
    ListBox1->setCurrentItem(found.isEmpty() ? nullptr : found.front());
}

void tDBBrowserDlg::TabChanged() {
    const bool folderTab = TabSet1->currentIndex() <= kExplicit;
    Button2->setEnabled(true);
    Button7->setEnabled(folderTab);
    Button8->setEnabled(folderTab);
    // The name belonged to a table of the previous tab and must not be combined with the new
    // folder.
    NameLabel->clear();
    FillList();
}

void tDBBrowserDlg::EditClick() {
    // Works on the list's current item and not on the label, so the table has to be visible in the
    // list.
    QListWidgetItem* item = ListBox1->currentItem();
    if (!item || TabSet1->currentIndex() < 0) return;
    TDBChangeDlg editor(env_, this);
    editor.DatabaseName = CurrentDatabase();
    editor.TableName = gui::PathFromQString(item->text());
    // Grid layouts go to the first folder of the list, even for tables on other tabs. Without
    // folders the editor neither reads nor writes a layout.
    if (Folders && !Folders->empty()) editor.LayoutFolder = gui::PathFromQString(NativeFolder(env_, Folders->front()));
    env_.runner(editor);
}

void tDBBrowserDlg::NewClick() {
    if (TabSet1->currentIndex() < 0 || TabSet1->currentIndex() > kExplicit) return;
    TDBCreateDlg create(env_, this);
    create.Folder = CurrentDatabase();
    create.FileName.clear();
    if (env_.runner(create) != QDialog::Accepted) return;
    // The creation dialog may return a path, but the label holds a bare name. It is set before
    // FillList() so that the new table gets selected.
    QString folder, name;
    SplitFolder(gui::PathToQString(create.FileName), folder, name);
    NameLabel->setText(name);
    FillList();
}

void tDBBrowserDlg::DeleteClick() {
    const int tab = TabSet1->currentIndex();
    if (tab < 0 || tab > kExplicit || NameLabel->text().isEmpty()) return;
    QString folder = TabFolder();
    // The separator is added when the folder lacks one. An empty folder stays empty, as it would
    // otherwise turn into the root.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/'))) folder += QLatin1Char('/');
    const std::string name = gui::FromQString(NameLabel->text()).bytes;
    // The message sink takes single-byte text, hence the escaped umlaut.
    if (!Ask(env_, "Datenbank l\xf6schen: " + name)) return;
    if (!QFile::remove(folder + NameLabel->text())) Warn(env_, "Konnte Datei nicht l\xf6schen.");
    FillList();
}

void tDBBrowserDlg::OKBtnClick() {
    const int tab = TabSet1->currentIndex();
    const std::string name = gui::FromQString(NameLabel->text()).bytes;
    // For an alias the name stays without a folder and Folder is set to 0; the filled Alias is
    // what tells readers to ignore Folder.
    if (tab > kExplicit) {
        FileRef.Folder = 0;
        FileRef.Name = name;
        Alias = CurrentDatabase();
    } else {
        const std::string folder = tab == kExplicit ? gui::PathFromQString(DirComboBox->currentText()) : std::string();
        // The folder text goes directly in front of the name, and the joined path is limited in
        // bytes. On the first two tabs the folder part is empty, since Folder already says where
        // the table is.
        FileRef.Name = (folder + name).substr(0, tSDKKonfig::MaxFileName);
        FileRef.Folder = std::max(tab, 0);
        Alias.clear();
    }
    accept();
}

void tDBBrowserDlg::DirButtonClick() {
    const auto folder = ChooseExplicitFolder(env_, DirComboBox);
    if (!folder) return;
    // Adding the folder changes the box's current entry; the guard keeps that from filling the
    // list in addition to the call below.
    filling_ = true;
    AddHistoryFolder(DirComboBox, *folder);
    filling_ = false;
    FillList();
}

void ShowDatabaseBrowser(const tBrowserEnv& env, const std::vector<std::string>* folders, QWidget* owner) {
    if (!folders) return;
    tDBBrowserDlg browser(env, owner);
    browser.FileRef = {};
    browser.Folders = folders;
    browser.Alias.clear();
    // Deletions, new tables and edits made in the browser take effect at once, so nothing has to
    // be carried over afterwards.
    env.runner(browser);
}

}  // namespace tavrix::designer::db
