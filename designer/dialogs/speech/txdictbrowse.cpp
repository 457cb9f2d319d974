/*
 * Lets the user pick one dictionary file by tab and list entry and hands it back as a name plus a
 * folder index. The constructor builds the widgets once; Open then loads the reference and the
 * folders and rebuilds the tabs, so it has to run before the dialog is shown. A tab change clears
 * the name and refills the list, a click on an entry copies its text into the name label, and the
 * OK handler writes label and tab index back to DictFileRef.
 */
#include "txdictbrowse.h"

#include <QtCore/QFileInfo>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QVBoxLayout>

#include "PathHelpers.h"
#include "TextLists.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;

tDictBrowserDlg::tDictBrowserDlg(DialogContext& ctx, QWidget* parent)
    : QDialog(parent), ctx_(ctx), texts_(gui::RequireTextList(TextListPath("dictbrowse.txt"))) {
    setWindowTitle(U8("Text-Datei auswählen"));
    auto* group = new QGroupBox(QStringLiteral("Datei"));
    auto* g = new QVBoxLayout(group);
    TabSet1 = new QTabBar;
    TabSet1->setObjectName(QStringLiteral("TabSet1"));
    ListBox1 = new QListWidget;
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setSortingEnabled(true);
    auto* nameRow = new QHBoxLayout;
    NameLabel = new QLabel;
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    NameLabel->setFrameShape(QFrame::StyledPanel);
    SpeedButton1 = new QPushButton(QStringLiteral("X"));
    SpeedButton1->setObjectName(QStringLiteral("SpeedButton1"));
    SpeedButton1->setToolTip(U8("löschen"));
    SpeedButton1->setAutoDefault(false);
    nameRow->addWidget(NameLabel, 1);
    nameRow->addWidget(SpeedButton1);
    g->addWidget(TabSet1);
    g->addWidget(ListBox1);
    g->addLayout(nameRow);

    auto* buttons = new QDialogButtonBox;
    OKBtn = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    CancelBtn = buttons->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole);
    CancelBtn->setObjectName(QStringLiteral("CancelBtn"));
    HelpBtn = buttons->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole);
    HelpBtn->setObjectName(QStringLiteral("HelpBtn"));
    HelpBtn->setVisible(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(buttons);

    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        NameLabel->setText(item->text());
        OKBtn->setEnabled(true);
    });
    // Qt emits this signal also while Open removes and adds tabs. Without the opening_ test, each
    // step there would clear the name and search a folder for a half-built bar.
    connect(TabSet1, &QTabBar::currentChanged, this, [this] {
        if (!opening_) TabChanged();
    });
    // An empty name is a valid result, so clearing it counts as a choice and enables OK.
    connect(SpeedButton1, &QPushButton::clicked, this, [this] {
        NameLabel->clear();
        OKBtn->setEnabled(true);
    });
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        DictFileRef = {TElementDlg::Bytes(NameLabel->text()), TabSet1->currentIndex()};
        accept();
    });
    connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    resize(300, 340);
}

void tDictBrowserDlg::Open(const runtime::tFileRef& ref, const std::vector<std::string>& folders) {
    DictFileRef = ref;
    DictFolders = folders;
    opening_ = true;
    while (TabSet1->count() > 0) TabSet1->removeTab(0);
    TabSet1->addTab(TElementDlg::Qs(texts_.Text(1)));
    TabSet1->addTab(TElementDlg::Qs(texts_.Text(2)));
    // Any folder index other than 1, including the -1 of a box without a selection, opens the
    // first tab.
    TabSet1->setCurrentIndex(ref.Folder == 1 ? 1 : 0);
    opening_ = false;
    NameLabel->setText(TElementDlg::Qs(ref.Name));
    OKBtn->setEnabled(false);
    // Has to follow the name label, whose text FillList looks up to preselect the entry. That
    // selection emits no itemClicked, so OK stays disabled until the user acts.
    FillList();
}

void tDictBrowserDlg::TabChanged() {
    NameLabel->clear();
    OKBtn->setEnabled(false);
    FillList();
}

void tDictBrowserDlg::FillList() {
    ListBox1->clear();
    // With no tab the index is -1, which becomes a huge size_t and fails the range test just as a
    // tab without a folder does; the list then stays empty.
    const auto tab = static_cast<size_t>(TabSet1->currentIndex());
    if (tab >= DictFolders.size()) return;
    QString folder = TElementDlg::Qs(DictFolders[tab]);
    if (ctx_.Main.Paths) {
        std::string error;
        if (!gui::StoredToNative(*ctx_.Main.Paths, DictFolders[tab], folder, error)) return;
    }
    for (const QString& file : gui::FindFilesNoCase(folder, QStringLiteral("*.dcb"))) {
        // Only the last extension goes: "a.b.dcb" is listed as "a.b".
        const int dot = file.lastIndexOf(QLatin1Char('.'));
        ListBox1->addItem(dot >= 0 ? file.left(dot) : file);
    }
    const QList<QListWidgetItem*> found = ListBox1->findItems(NameLabel->text(), Qt::MatchExactly);
    if (!found.isEmpty()) ListBox1->setCurrentItem(found.front());
}

}  // namespace tavrix::designer::dialogs
