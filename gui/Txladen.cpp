// The project chooser: building the tree, the description beside it, and deleting.
#include "Txladen.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <sys/stat.h>

#include <cerrno>
#include <sstream>

#include "Codec.h"
#include "DialogRunner.h"
#include "MessageSink.h"
#include "NamedFiles.h"
#include "PathHelpers.h"
#include "SystemErrors.h"
#include "TextLists.h"
#include "txRecDef.h"
#include "tavrix/platform/ReplacingFile.h"

namespace tavrix::gui {

namespace {

// The node's text lacks the extension, so deleting takes the exact file name from here.
constexpr int kDiskName = Qt::UserRole;  // a file node's name on disk (the mask ignores case)

// Sorted by text ignoring case, as the desktop lists names.
class Node : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Names that differ in case alone are ordered by an exact comparison: "ABC" comes before
    // "abc", so their order does not depend on how the folder was listed.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int c = text(0).compare(other.text(0), Qt::CaseInsensitive);
        return c != 0 ? c < 0 : text(0) < other.text(0);
    }
};

// The tree has two levels: folders at the top, project files below them. Having a parent is
// therefore what makes a node a file; null counts as no file.
bool IsFileNode(const QTreeWidgetItem* item) { return item && item->parent(); }

}  // namespace

// File Kunde in folder Demo gives "Demo\Kunde", one in the base folder ".\Kunde"; a folder node or
// null gives an empty string. The backslash is the separator of the stored project names, not of
// paths on disk.
QString LadenNodePath(const QTreeWidgetItem* item) {
    if (!IsFileNode(item)) return {};
    return item->parent()->text(0) + QLatin1Char('\\') + item->text(0);
}

// The sink is held by reference and has to outlive the dialog. The dialog's own texts are loaded
// here, so a broken laden.txt makes the constructor throw.
TLadenDlg::TLadenDlg(MessageSink& sink, std::string warningCaption, std::string questionCaption, QWidget* owner)
    : QDialog(owner), sink_(sink), warning_(std::move(warningCaption)), question_(std::move(questionCaption)),
      texts_(RequireTextList(QStringLiteral(":/tavrix/gui/text/laden.txt"))) {
    setObjectName(QStringLiteral("LadenDlg"));
    setWindowTitle(QStringLiteral("Projekt laden"));
    GroupBox1 = new QGroupBox(QStringLiteral("Projekt"));
    NameEdit = new QLabel;
    NameEdit->setObjectName(QStringLiteral("NameEdit"));
    (new QVBoxLayout(GroupBox1))->addWidget(NameEdit);
    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    TreeView1->setColumnCount(1);
    // The tree's focus changes and its Delete key are handled in eventFilter.
    TreeView1->installEventFilter(this);
    connect(TreeView1, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current) { CurrentChanged(current); });
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { DoubleClicked(item); });
    Label1 = new QLabel(QStringLiteral("Beschreibung"));
    Richedit = new QPlainTextEdit;
    Richedit->setObjectName(QStringLiteral("Richedit"));
    Richedit->setLineWrapMode(QPlainTextEdit::NoWrap);
    Richedit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Richedit->setReadOnly(true);
    connect(Richedit, &QPlainTextEdit::textChanged, this, [this] {
        // Filling the field from code sends textChanged as well; loading_ keeps that from counting
        // as an edit by the user, which SaveDescription would write to disk.
        if (!loading_) DescriptionChanged = true;
    });

    auto* buttons = new QDialogButtonBox;
    Button2 = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    Button2->setObjectName(QStringLiteral("Button2"));
    Button2->setDefault(true);
    Button2->setEnabled(false);
    Button3 = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    Button3->setObjectName(QStringLiteral("Button3"));
    Button1 = buttons->addButton(U8("Löschen"), QDialogButtonBox::ActionRole);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setEnabled(false);
    connect(Button2, &QPushButton::clicked, this, &TLadenDlg::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TLadenDlg::reject);
    connect(Button1, &QPushButton::clicked, this, &TLadenDlg::Button1Click);

    auto* left = new QVBoxLayout;
    left->addWidget(GroupBox1);
    left->addWidget(TreeView1, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(Label1);
    right->addWidget(Richedit, 1);
    auto* columns = new QHBoxLayout;
    columns->addLayout(left, 1);
    columns->addLayout(right, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns, 1);
    layout->addWidget(buttons);
    resize(560, 380);
}

// The tree loses its focus while the dialog is torn down: nothing may look at it then.
TLadenDlg::~TLadenDlg() { TreeView1->removeEventFilter(this); }

void TLadenDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; loading again then would drop the selection and what was typed.
    if (!event->spontaneous()) Load();
}

// Rebuilds the tree from disk and selects the project named by ProjectFile, if it is found. False
// when the base folder cannot be used; the dialog then stays open with an empty tree.
bool TLadenDlg::Load() {
    loading_ = true;
    // Kept so that reject can hand back the names the caller put in, whatever was selected
    // meanwhile.
    inputFile_ = ProjectFile;
    inputName_ = ProjectName;
    const QString remembered = ToQString(ProjectFile);
    // "Demo\Kunde.trx" splits into folder "Demo" and file "Kunde.trx". Without a backslash the
    // folder is empty, which does not match the entry ".", so such a name is not preselected
    // below.
    const qsizetype slash = remembered.lastIndexOf(QLatin1Char('\\'));
    const QString rememberedFolder = slash < 0 ? QString() : remembered.left(slash);
    const QString rememberedFile = remembered.mid(slash + 1);
    NameEdit->setText(ToQString(runtime::StripFileExtension(FromQString(rememberedFile).bytes)));
    // Reset before the tree is cleared: that can change the current item, and CurrentChanged would
    // otherwise save the old text.
    DescriptionChanged = false;
    TreeView1->clear();
    Richedit->clear();
    Richedit->setReadOnly(true);
    Button2->setEnabled(false);
    loading_ = false;

    const QFileInfo base(Folder);
    // Listing a folder needs the read permission, reaching the files in it the execute permission.
    if (Folder.isEmpty() || !base.isDir() || !base.isReadable() || !base.isExecutable()) {
        sink_.Show(T(kBadFolder), warning_, MsgIcon::Warning);
        return false;
    }
    const QDir root(Folder);
    QTreeWidgetItem* preselected = nullptr;
    // "." stands for projects lying in the base folder itself; ".." is not below it.
    // Only what lies inside the data folder: a folder link out of it is no project of its own.
    const QStringList entries = QStringList{QStringLiteral(".")} + FolderEntries(Folder, platform::WalkKind::Folder);
    for (const QString& entry : entries) {
        const QStringList files = FindFilesNoCase(root.filePath(entry), QStringLiteral("*.trx"));
        Node* folderNode = nullptr;
        for (const QString& file : files) {
            const QString name = ToQString(runtime::StripFileExtension(FromQString(file).bytes));
            // A name the project files cannot store could never be handed back.
            if (!FromQString(entry).ok() || !FromQString(file).ok()) continue;
            // Made at the first usable project file, so a folder without one does not show up in
            // the tree.
            if (!folderNode) folderNode = new Node(TreeView1, {entry});
            auto* fileNode = new Node(folderNode, {name});
            fileNode->setData(0, kDiskName, file);
            if (entry.compare(rememberedFolder, Qt::CaseInsensitive) == 0 &&
                file.compare(rememberedFile, Qt::CaseInsensitive) == 0)
                preselected = fileNode;
        }
    }
    // Sorted once after filling, through Node's comparison, for folders and the files below them.
    TreeView1->sortItems(0, Qt::AscendingOrder);
    if (preselected) {
        preselected->parent()->setExpanded(true);
        TreeView1->setFocus();
        // Fires CurrentChanged, which loads the description, enables the buttons and sets
        // ProjectFile and ProjectName from the node.
        TreeView1->setCurrentItem(preselected);
    }
    return true;
}

void TLadenDlg::CurrentChanged(QTreeWidgetItem* current) {
    // What was typed for the project shown so far is kept before anything else is shown.
    SaveDescription();
    // ProjectFile still names the last project here, but the cleared description is read-only, so
    // nothing can be typed that would be saved under it. The delete button keeps its state, as a
    // folder can be deleted too.
    if (!IsFileNode(current)) {
        NameEdit->clear();
        ClearDescription();
        Button2->setEnabled(false);
        return;
    }
    Button2->setEnabled(true);
    Button1->setEnabled(true);
    // TakeFile has to stand between saving and loading: DescriptionPath is derived from
    // ProjectFile, so an earlier call would save the old text under the new project, a later one
    // would load the old description again.
    TakeFile(current);
    LoadDescription();
}

// For Kunde in Demo, ProjectFile becomes "Demo\Kunde.trx" and ProjectName "Demo\Kunde". The
// extension is written in lower case whatever it looks like on disk.
void TLadenDlg::TakeFile(QTreeWidgetItem* file) {
    const QString path = LadenNodePath(file);
    NameEdit->setText(path);
    ProjectFile = FromQString(path + QStringLiteral(".trx")).bytes;
    ProjectName = FromQString(path).bytes;
}

// With the base folder /data, "Demo\Kunde.trx" leads to /data/Demo/misc/Kunde.txt. The path
// follows ProjectFile, not the tree's selection.
QString TLadenDlg::DescriptionPath() const {
    const QString file = ToQString(ProjectFile);
    const qsizetype slash = file.lastIndexOf(QLatin1Char('\\'));
    const QString folder = slash < 0 ? QString() : file.left(slash);
    const QString name = ToQString(runtime::StripFileExtension(FromQString(file.mid(slash + 1)).bytes));
    return QDir(QDir(Folder).filePath(folder)).filePath(QStringLiteral("misc/") + name + QStringLiteral(".txt"));
}

void TLadenDlg::ClearDescription() {
    loading_ = true;
    Richedit->clear();
    Richedit->setReadOnly(true);
    loading_ = false;
    DescriptionChanged = false;
}

void TLadenDlg::LoadDescription() {
    loading_ = true;
    Richedit->clear();
    Richedit->setReadOnly(false);
    std::string bytes, why;
    const std::string path = PathFromQString(DescriptionPath());
    // Taken before the file is read: a change made during the reading then differs from this
    // identity, and SaveDescription asks before replacing it.
    descriptionRead_ = platform::FileIdentity::of(path);
    struct stat st {};
    if (!runtime::ReadNamedFile(path, bytes, why, runtime::kTextReadLimit)) {
        // lstat does not follow links, so a link whose target is gone counts as present but
        // unreadable. The "no description" text appears when the name itself is missing; it stays
        // editable and is not saved unless the user changes it.
        if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) {
            Richedit->setPlainText(ToQString(T(kNoDescription)));
        } else {
            // What is typed here would replace a description nobody saw: it is only named.
            Richedit->setPlainText(ToQString(T(kDescriptionUnreadable) + FromQString(DescriptionPath()).bytes + "\n" + why));
            Richedit->setReadOnly(true);
        }
    } else {
        // Every line, however many: what is shown is what a save writes back.
        QStringList lines;
        std::istringstream in(bytes);
        for (std::string line; std::getline(in, line);) {
            // "a\r\nb\r\n" gives the lines "a" and "b". Saving ends each line with CR LF again, so
            // the text keeps its form.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines << ToQString(line);
        }
        Richedit->setPlainText(lines.join(QLatin1Char('\n')));
    }
    loading_ = false;
    DescriptionChanged = false;
}

// Called before the selection moves on and before the dialog is accepted. Does nothing unless the
// user edited the text since it was loaded.
void TLadenDlg::SaveDescription() {
    if (!DescriptionChanged || ProjectFile.empty()) return;
    // Cleared before the question and the write, so a refusal or a failure is not brought up again
    // until the text is edited once more.
    DescriptionChanged = false;
    const QStringList lines = Richedit->toPlainText().split(QLatin1Char('\n'));
    std::string bytes;
    // An emptied field still splits into one empty line, so the file then holds a single CR LF.
    for (const QString& line : lines) bytes += FromQString(line).bytes + "\r\n";
    // The designer's start dialog writes the same file: an edit made there meanwhile is not
    // replaced unasked.
    const std::string path = QFile::encodeName(DescriptionPath()).toStdString();
    const platform::FileIdentity now = platform::FileIdentity::of(path);
    // Asks when the file on disk has a known identity other than the one noted at loading or at
    // the last save; without a Yes the file stays as it is.
    if (now.known() && !now.unchangedSince(descriptionRead_) &&
        sink_.Show(T(kDescriptionChangedMeanwhile) + FromQString(DescriptionPath()).bytes, question_,
                   MsgIcon::Question, MsgButtons::YesNo) != MsgResult::Yes)
        return;
    // A project without its misc folder gets no description: nothing is created for it. Any
    // other failure (a full disk) would lose what was typed without a word.
    int err = 0;
    if (platform::writeWhole(path, bytes, err)) {
        // Noted anew, or the next save would take this write for an edit made elsewhere.
        descriptionRead_ = platform::FileIdentity::of(path);
        return;
    }
    if (err == ENOENT) return;
    sink_.Show(T(kDescriptionNotSaved) + FromQString(DescriptionPath()).bytes + "\n" + GermanSystemError(err), warning_,
               MsgIcon::Warning);
}

void TLadenDlg::Button2Click() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!IsFileNode(item)) return;
    TakeFile(item);
    SaveDescription();
    accept();
}

void TLadenDlg::DoubleClicked(QTreeWidgetItem* item) {
    if (!IsFileNode(item)) {
        NameEdit->clear();
        ClearDescription();
        Button2->setEnabled(false);
        return;
    }
    Button2->setEnabled(true);
    TakeFile(item);
    // A double click hands back the bare name: ProjectName becomes "Kunde", where Ok gives
    // "Demo\Kunde". ProjectFile keeps its folder both ways.
    NameEdit->setText(item->text(0));
    ProjectName = FromQString(item->text(0)).bytes;
    SaveDescription();
    accept();
}

// Abbrechen, Esc and closing the window come through here. An edit not yet saved is dropped, while
// descriptions saved on changing the selection stay on disk.
void TLadenDlg::reject() {
    ProjectFile = inputFile_;
    ProjectName = inputName_;
    QDialog::reject();
}

// Only a name directly or deeper below the base folder may go; links on the way are resolved.
bool TLadenDlg::InsideFolder(const QString& target) const {
    const QString root = QFileInfo(Folder).canonicalFilePath();
    const QFileInfo info(target);
    const QString name = info.fileName();
    // canonicalFilePath is empty for a path that does not exist, so a missing base folder refuses
    // the target.
    if (root.isEmpty() || name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
    // Links are resolved in the parent alone. The last name is not followed, so a link is judged
    // by where it lies, not by where it points.
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    if (parent.isEmpty()) return false;
    // The slash after the root keeps /data2/x from passing as something below /data.
    return (parent + QLatin1Char('/') + name).startsWith(root + QLatin1Char('/'));
}

void TLadenDlg::Button1Click() {
    QTreeWidgetItem* item = TreeView1->currentItem();
    if (!item) return;
    QTreeWidgetItem* folderNode = IsFileNode(item) ? item->parent() : item;
    const QString folder = folderNode->text(0);
    const bool inBase = folder == QLatin1String(".");
    // The only file of a project folder takes the folder with it, except in the base folder.
    const bool wholeFolder = !IsFileNode(item) || (folderNode->childCount() == 1 && !inBase);
    const int failed = wholeFolder ? kFolderNotDeleted : kFileNotDeleted;
    // The base folder's own node cannot be deleted; only its projects can, one at a time.
    if (wholeFolder && inBase) {
        sink_.Show(T(failed), warning_, MsgIcon::Warning);
        return;
    }
    if (sink_.Show(T(wholeFolder ? kDeleteFolder : kDeleteFile), question_, MsgIcon::Question, MsgButtons::YesNo) !=
        MsgResult::Yes)
        return;
    const QDir root(Folder);
    // The name on disk is used, not the node's text. cleanPath turns /data/./Kunde.trx into
    // /data/Kunde.trx.
    const QString target = QDir::cleanPath(
        wholeFolder ? root.filePath(folder) : QDir(root.filePath(folder)).filePath(item->data(0, kDiskName).toString()));
    // The place is checked first, so a target outside the base folder does not reach Trash. The
    // tree changes only after the move succeeded.
    if (!InsideFolder(target) || !Trash(target).ok) {
        sink_.Show(T(failed), warning_, MsgIcon::Warning);
        return;
    }
    DeleteNode(wholeFolder ? folderNode : item);
}

void TLadenDlg::DeleteNode(QTreeWidgetItem* item) {
    DescriptionChanged = false;  // the description went with the project
    QTreeWidgetItem* parent = item->parent();
    // Runs CurrentChanged while the node still exists; with the change flag already cleared it
    // writes no description for the deleted project.
    TreeView1->setCurrentItem(nullptr);
    delete item;
    // Happens for "." when its last project goes: the node disappears while the folder stays on
    // disk. Other folders with a single file are deleted as a whole.
    if (parent && parent->childCount() == 0) delete parent;
    // Removing nodes can make Qt choose another current item; no project is to be selected after a
    // deletion.
    TreeView1->setCurrentItem(nullptr);
    NameEdit->clear();
    Button2->setEnabled(false);
    Button1->setEnabled(false);
}

// Watches without consuming: the events go on to the base class, so the tree still handles them
// itself.
bool TLadenDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == TreeView1) {
        switch (event->type()) {
        case QEvent::FocusIn:
            // Covers a folder node too, for which CurrentChanged does not enable the button.
            if (TreeView1->currentItem()) Button1->setEnabled(true);
            break;
        case QEvent::FocusOut:
            // With an item selected the button stays enabled, since clicking it takes the focus
            // from the tree.
            if (!TreeView1->currentItem()) Button1->setEnabled(false);
            break;
        case QEvent::KeyRelease:
            // Takes the same way as the button, with its question and its checks.
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) Button1Click();
            break;
        default:
            break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace tavrix::gui
