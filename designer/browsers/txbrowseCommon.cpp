/*
 * Converts folder names, keeps the folder history and runs the base dialog that picks one file of
 * a folder class. FormShow turns FileRef into a tab, a folder and a shown name; after that,
 * changes of tab or folder, imports, renames and deletions end in FillList, which lists
 * CurrentFolder again. NameLabel holds the choice, not the list's selection, and OKBtnClick turns
 * it back into FileRef. filling_ mutes the tab and combo handlers while the code itself moves
 * them. The widgets exist only after CreateFileSide, so a derived dialog must call it before using
 * them.
 */
#include "txbrowseCommon.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QToolButton>

#include "Codec.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "SystemErrors.h"
#include "Txumben.h"
#include "txRecDef.h"

namespace tavrix::designer {

using gui::U8;

// The escapes are CP1252 bytes, the form in which Warn hands texts to the message sink.
const char* const kNameNotStorable =
    "Der Name enth\xe4lt Zeichen, die in einem Projekt nicht gespeichert werden k\xf6nnen.";

namespace {
// LoadHistory reads this many strings from the pointer it is given, so a history must always be an
// array of at least five.
constexpr int kHistorySize = 5;

// A backslash anywhere or a colon in second place marks a Windows path: "c:\x" and "c:" count,
// "/daten/texte" does not.
bool IsStoredForm(const std::string& s) {
    return s.find('\\') != std::string::npos || (s.size() >= 2 && s[1] == ':');
}
}  // namespace

// A Windows path goes through the mapper; without one, or when the mapping fails, its text is used
// unchanged. Other paths are only decoded. The "/" is added last because callers append file names
// directly.
QString NativeFolder(const tBrowserEnv& env, const std::string& stored) {
    if (stored.empty()) return {};
    QString native = gui::PathToQString(stored);
    if (IsStoredForm(stored)) {
        std::string error;
        if (env.mapper && !gui::StoredToNative(*env.mapper, stored, native, error)) native = gui::ToQString(stored);
        if (!env.mapper) native = gui::ToQString(stored);
    }
    if (!native.endsWith(QLatin1Char('/'))) native += QLatin1Char('/');
    return native;
}

// Cuts at the last dot only: "a.b.wav" gives "a.b", and a name without a dot comes back whole.
QString StripExt(const QString& name) {
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

QString ChangeExt(const QString& name, const QString& ext) { return StripExt(name) + ext; }

// The folder must end in a separator, since it is joined to each found name as it stands. An empty
// folder yields an empty list instead of a search, and the isFile test drops directories whose
// names happen to match the mask.
QStringList ListNames(const QString& folder, const QString& mask) {
    QStringList out;
    if (folder.isEmpty()) return out;
    for (const QString& f : gui::FindFilesNoCase(folder, mask)) {
        if (QFileInfo(folder + f).isFile()) out << StripExt(f);
    }
    return out;
}

// The folder part keeps its separator, so folder + name gives the path again. Without a separator
// cut is -1, which leaves the folder empty and puts the whole text in name.
void SplitFolder(const QString& path, QString& folder, QString& name) {
    const auto cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    folder = path.left(cut + 1);
    name = path.mid(cut + 1);
}

// Empty values are skipped, so the list gets no blank lines. Each value goes in at the top, so the
// last non-empty one ends up first.
void LoadHistory(QComboBox* combo, const std::string* values) {
    for (int i = 0; i < kHistorySize; ++i)
        if (!values[i].empty()) combo->insertItem(0, gui::PathToQString(values[i]));
}

// Values beyond the number of lines in the list keep their old contents.
void SaveHistory(const QComboBox* combo, std::string* values) {
    for (int i = 0; i < std::min(kHistorySize, combo->count()); ++i) values[i] = gui::PathFromQString(combo->itemText(i));
}

// Inserting and selecting can both emit currentIndexChanged; the dialog sets filling_ around its
// calls for that reason.
void SelectHistoryFolder(QComboBox* combo, const QString& folder) {
    int i = combo->findText(folder, Qt::MatchExactly);
    if (i < 0) {
        combo->insertItem(0, folder);
        i = 0;
    }
    combo->setCurrentIndex(i);
}

void AddHistoryFolder(QComboBox* combo, const QString& folder) {
    SelectHistoryFolder(combo, folder);
    while (combo->count() > kHistorySize) combo->removeItem(combo->count() - 1);
}

// bytes is assigned even when the result is false, so callers must test the result before using
// it.
bool NameBytes(const QString& name, std::string& bytes) {
    auto t = gui::FromQString(name);
    bytes = std::move(t.bytes);
    return t.ok();
}

// ------------------------------------------------------------------------- file side

TFileBrowserBase::TFileBrowserBase(tBrowserEnv env, Config config, QWidget* owner)
    : QDialog(owner), env_(std::move(env)), config_(std::move(config)) {}

void TFileBrowserBase::CreateFileSide() {
    TabSet1 = new QTabBar(this);
    TabSet1->setShape(QTabBar::RoundedSouth);
    TabSet1->setDrawBase(false);
    for (const auto& c : config_.tabCaptions) TabSet1->addTab(gui::ToQString(c));
    DirComboBox = new QComboBox(this);
    DirButton = new QToolButton(this);
    DirButton->setText(QStringLiteral("..."));
    DirButton->setToolTip(U8("durchsuchen"));
    ListBox1 = new QListWidget(this);
    NameLabel = new QLabel(this);
    NameLabel->setFrameShape(QFrame::StyledPanel);
    SpeedButton1 = new QToolButton(this);
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setToolTip(U8("löschen"));
    Button3 = new QPushButton(U8("Ok"), this);
    Button3->setDefault(true);
    Button4 = new QPushButton(U8("Abbrechen"), this);
    Button5 = new QPushButton(U8("&Hilfe"), this);
    Button1 = new QPushButton(U8("&Import..."), this);
    Button6 = new QPushButton(U8("&Umbenennen..."), this);
    Button7 = new QPushButton(U8("&Löschen"), this);
    // The tabs and the history are filled before the signals are connected: the first entry of
    // each becomes current at once and would otherwise run the handlers during construction.
    if (config_.history) LoadHistory(DirComboBox, config_.history);

    connect(TabSet1, &QTabBar::currentChanged, this, [this] {
        if (!filling_) TabChanged();
    });
    connect(DirComboBox, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_) FolderChanged();
    });
    connect(DirButton, &QToolButton::clicked, this, &TFileBrowserBase::DirButtonClick);
    // The name comes from the item's user data, not its visible text. itemClicked reports mouse
    // clicks only, so the row set by SelectName does not count as a choice and does not enable Ok.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        const int row = ListBox1->row(item);
        if (row >= 0) NameChosen(item->data(Qt::UserRole).toString());
    });
    // Clearing the name is a valid choice: Ok becomes available, and OKBtnClick then stores an
    // empty name without a folder.
    connect(SpeedButton1, &QToolButton::clicked, this, [this] {
        NameLabel->clear();
        Button3->setEnabled(true);
    });
    connect(Button3, &QPushButton::clicked, this, &TFileBrowserBase::OKBtnClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] {
        if (env_.help) env_.help->ShowContext(config_.helpContext);
    });
    connect(Button1, &QPushButton::clicked, this, &TFileBrowserBase::ImportClick);
    connect(Button6, &QPushButton::clicked, this, &TFileBrowserBase::RenameClick);
    connect(Button7, &QPushButton::clicked, this, &TFileBrowserBase::DeleteClick);
}

// The last tab takes its folder from the combo, the others take theirs from Folders by tab index.
// With no Folders, no current tab or too short a list the result is empty, and ListNames then
// finds nothing.
QString TFileBrowserBase::CurrentFolder() const {
    const int tab = TabSet1->currentIndex();
    if (tab == ExplicitClass()) return DirComboBox->currentText();
    if (!Folders || tab < 0 || tab >= static_cast<int>(Folders->size())) return {};
    return NativeFolder(env_, (*Folders)[static_cast<size_t>(tab)]);
}

void TFileBrowserBase::FormShow() {
    // Held until tab, combo and name agree, so that TabChanged cannot clear the name or list a
    // half-set folder; the single FillList below does the work.
    filling_ = true;
    TabSet1->setCurrentIndex(std::clamp(FileRef.Folder, 0, ExplicitClass()));
    // Without a history the data folder is offered, so the explicit tab starts with a folder.
    if (DirComboBox->count() == 0) DirComboBox->insertItem(0, env_.dataFolder);
    DirComboBox->setCurrentIndex(0);
    // An explicit reference carries its folder inside the name: "c:\texte\gruss.txt" selects the
    // native form of "c:\texte\" and shows "gruss". For the other classes the name is shown as
    // stored.
    if (FileRef.Folder == ExplicitClass()) {
        QString folder, name;
        SplitFolder(gui::ToQString(FileRef.Name), folder, name);
        if (!folder.isEmpty()) SelectHistoryFolder(DirComboBox, NativeFolder(env_, gui::FromQString(folder).bytes));
        NameLabel->setText(StripExt(name));
    } else {
        NameLabel->setText(gui::ToQString(FileRef.Name));
    }
    filling_ = false;
    // Ok stays off until a name is chosen or cleared.
    Button3->setEnabled(false);
    FillList();
}

void TFileBrowserBase::FillList() {
    const bool expl = TabSet1->currentIndex() == ExplicitClass();
    DirComboBox->setEnabled(expl);
    DirButton->setEnabled(expl);
    ListBox1->clear();
    // The item adds itself to the list through its parent argument. The user data set here is what
    // the click handler and SelectName rely on.
    for (const QString& name : ListNames(CurrentFolder(), QStringLiteral("*") + Extension())) {
        auto* item = new QListWidgetItem(name, ListBox1);
        item->setData(Qt::UserRole, name);
    }
    SelectName();
}

// The comparison is exact, including case. Without a match the selection is removed, so no row
// suggests a file that NameLabel does not name.
void TFileBrowserBase::SelectName() {
    for (int i = 0; i < ListBox1->count(); ++i) {
        if (ListBox1->item(i)->data(Qt::UserRole).toString() == NameLabel->text()) {
            ListBox1->setCurrentRow(i);
            return;
        }
    }
    ListBox1->setCurrentRow(-1);
}

void TFileBrowserBase::NameChosen(const QString& name) {
    NameLabel->setText(name);
    Button3->setEnabled(true);
}

// The name belonged to the previous class's folder, so it is dropped before the new list is
// filled. FolderChanged, by contrast, keeps it.
void TFileBrowserBase::TabChanged() {
    NameLabel->clear();
    Button3->setEnabled(false);
    FillList();
}

void TFileBrowserBase::FolderChanged() { FillList(); }

// Both conversions come before FileRef is touched, so a name that cannot be stored leaves the old
// reference intact and the dialog open. Only the explicit class puts the folder in front:
// "/daten/" and "gruss" become "/daten/gruss".
void TFileBrowserBase::OKBtnClick() {
    std::string name;
    if (!NameBytes(NameLabel->text(), name)) {
        Warn(kNameNotStorable);
        return;
    }
    std::string folder;
    if (TabSet1->currentIndex() == ExplicitClass() && !name.empty()) {
        if (!NameBytes(DirComboBox->currentText(), folder)) {
            Warn(kNameNotStorable);
            return;
        }
    }
    FileRef.Folder = TabSet1->currentIndex();
    FileRef.Name = (folder + name).substr(0, tSDKKonfig::MaxFileName);
    accept();
}

std::optional<QString> ChooseExplicitFolder(const tBrowserEnv& env, const QComboBox* combo) {
    if (!env.chooser) return std::nullopt;
    gui::ChooserRequest req;
    req.kind = gui::ChooserKind::Folder;
    req.caption = U8("Verzeichnis wählen");
    req.initial = QDir(combo->currentText()).exists() ? combo->currentText() : env.dataFolder;
    auto chosen = env.chooser->Choose(req);
    // CurrentFolder returns the combo's text unchanged and file names are appended to it, so the
    // separator has to be there from the start.
    if (chosen && !chosen->endsWith(QLatin1Char('/'))) *chosen += QLatin1Char('/');
    return chosen;
}

void TFileBrowserBase::DirButtonClick() {
    const auto folder = ChooseExplicitFolder(env_, DirComboBox);
    if (!folder) return;
    // Inserting, selecting and trimming may emit several signals or, if the folder was already
    // current, none. They are muted and FolderChanged is called once by hand.
    filling_ = true;
    AddHistoryFolder(DirComboBox, *folder);
    filling_ = false;
    FolderChanged();
}

// Any answer other than Yes counts as a refusal.
bool TFileBrowserBase::Ask(const std::string& text) {
    return env_.sink->Show(text, env_.captions.attention, gui::MsgIcon::Question, gui::MsgButtons::YesNo) ==
           gui::MsgResult::Yes;
}

void TFileBrowserBase::Warn(const std::string& text) {
    env_.sink->Show(text, env_.captions.warning, gui::MsgIcon::Warning);
}

void TFileBrowserBase::DeleteClick() {
    if (NameLabel->text().isEmpty()) return;
    if (!Ask(config_.deleteAsk + gui::FromQString(NameLabel->text()).bytes)) return;
    if (!QFile::remove(FileOf(NameLabel->text()))) Warn(config_.deleteFailed);
    // The list is read again after a failure too, so it shows what the folder really holds.
    FillList();
}

void TFileBrowserBase::RenameClick() {
    if (NameLabel->text().isEmpty()) return;
    const int cls = TabSet1->currentIndex();
    const bool expl = cls == ExplicitClass();
    // For the explicit class the rename dialog gets the full path, because there the folder can be
    // edited along with the name.
    const QString oldName = expl ? DirComboBox->currentText() + NameLabel->text() : NameLabel->text();
    TUmbenennenDlg dlg(*env_.sink, env_.captions.warning, this);
    dlg.Fill(config_.tabCaptions, cls, config_.tabCaptions[static_cast<size_t>(cls)], gui::FromQString(oldName).bytes);
    if (env_.runner(dlg) != QDialog::Accepted) return;
    const QString entered = gui::ToQString(dlg.NewName());
    QString enteredFolder, enteredName;
    SplitFolder(entered, enteredFolder, enteredName);
    const int newCls = dlg.NewFolder();
    QString target;
    // A folder typed with the name counts only for the explicit class; the other classes take
    // theirs from Folders.
    if (newCls == ExplicitClass()) {
        target = NativeFolder(env_, gui::FromQString(enteredFolder).bytes);
    } else if (Folders && newCls >= 0 && newCls < static_cast<int>(Folders->size())) {
        target = NativeFolder(env_, (*Folders)[static_cast<size_t>(newCls)]);
    }
    // The browser's extension replaces whatever was typed: with ".txt", both "neu" and "neu.doc"
    // become "neu.txt". QFile::rename does not overwrite, so an existing target ends in the
    // warning.
    if (!QFile::rename(FileOf(NameLabel->text()), target + ChangeExt(enteredName, Extension())))
        Warn(config_.renameFailed);
    NameLabel->setText(StripExt(enteredName));
    Button3->setEnabled(true);
    FillList();
}

// Only works out the two paths; nothing is copied yet. The target keeps the source's file name
// with its extension.
bool TFileBrowserBase::ChooseImport(QString& source, QString& target) {
    gui::ChooserRequest req;
    req.kind = gui::ChooserKind::OpenFile;
    req.filter = ImportFilter();
    const auto chosen = env_.chooser->Choose(req);
    if (!chosen) return false;
    source = *chosen;
    target = CurrentFolder() + QFileInfo(source).fileName();
    return true;
}

void TFileBrowserBase::ShowImported(const QString& fileName) {
    NameLabel->setText(StripExt(fileName));
    Button3->setEnabled(true);
    FillList();
}

void TFileBrowserBase::ImportClick() {
    QString source, target;
    if (!ChooseImport(source, target)) return;
    if (QFileInfo::exists(target) && !Ask(config_.existsAsk)) return;
    // Zero means success. A positive result is a system error number whose text can be added; a
    // negative one has no such text.
    if (const int err = runtime::CopyOrAppendFile(gui::PathFromQString(source), gui::PathFromQString(target), false)) {
        Warn(err > 0 ? "Konnte Datei nicht kopieren. Grund: " + gui::GermanSystemError(err) : "Konnte Datei nicht kopieren.");
        return;
    }
    ShowImported(QFileInfo(source).fileName());
}

// A dialog configured without a history neither loads nor saves one.
void TFileBrowserBase::SaveFolderHistory() {
    if (config_.history) SaveHistory(DirComboBox, config_.history);
}

}  // namespace tavrix::designer
