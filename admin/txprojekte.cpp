// The number table form: controls, the list and its sorting.
#include "txprojekte.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>
#include <array>
#include <numeric>

#include "Codec.h"
#include "DialogRunner.h"
#include "TextLists.h"
#include "txRecDef.h"
#include "txServerArtwork.h"

namespace tavrix::admin {

using gui::U8;

namespace {
// Index into Entries, kept in column 0 of each row, because the row order follows the sorting and
// not Entries.
constexpr int kEntryRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;

// The five entry pictures, drawn once.
const QIcon& EntryIcon(int image) {
    // Indexed directly by the image number, so slots 0 and 1 stay empty icons.
    static const std::array<QIcon, 7> icons = [] {
        std::array<QIcon, 7> all;
        for (int i = 2; i < 7; ++i) all[static_cast<size_t>(i)] = QIcon(MakeEntryPicture(i));
        return all;
    }();
    static const QIcon none;
    return image >= 0 && image < 7 ? icons[static_cast<size_t>(image)] : none;
}
}  // namespace

tProjectRow ProjectRow(const service::ProjektEinstellRec& e) {
    tProjectRow row;
    // The caption carries the element count: a project "Door" with 12 elements shows as "Door
    // (12)".
    row.caption = gui::ToQString(runtime::StripFileExtension(e.project)) + QStringLiteral(" (") +
                  QString::number(e.ElementCount) + QStringLiteral(")");
    row.comment = gui::ToQString(e.comment);
    switch (e.active) {
    case 1:
        // The id stands in brackets, 7 as "[7]"; the picture tells cyclic entries from the others.
        row.image = e.cyclic ? 3 : 4;
        row.number = QStringLiteral("[%1]").arg(e.active_id);
        break;
    case 2:
        row.image = 5;
        // An empty side shows as "0", and the "+" for a broadcast is added only to a destination
        // that is present. An empty source with destination "12" and broadcast gives "0 -> 12+".
        row.number = (e.n4hobjsrc.empty() ? QStringLiteral("0") : gui::ToQString(e.n4hobjsrc)) +
                     QStringLiteral(" -> ") +
                     (e.n4hobjdest.empty() ? QStringLiteral("0")
                                           : gui::ToQString(e.n4hobjdest) + (e.n4hbroadcast ? "+" : ""));
        break;
    case 3:
        row.image = 6;
        row.number = gui::ToQString(e.notifydir);
        break;
    // Takes every value of active other than 1, 2 and 3.
    default:
        row.image = 2;
        row.number = gui::ToQString(e.msn);
    }
    return row;
}

// client, sink and mainTexts are kept as references and must outlive the form.
TProjekteForm::TProjekteForm(TServiceClient& client, gui::MessageSink& sink, const runtime::TAnyLanguage& mainTexts,
                             std::function<void(int)> help, QWidget* owner)
    : QDialog(owner), client_(client), sink_(sink), main_(mainTexts),
      texts_(gui::RequireTextList(QStringLiteral(":/tavrix/admin/text/projekte.txt"))) {
    setWindowTitle(QStringLiteral("Projekte einrichten"));
    GroupBox2 = new QGroupBox(QStringLiteral("Projekte"));
    ListView1 = new QTreeWidget;
    ListView1->setRootIsDecorated(false);
    ListView1->setHeaderLabels({QStringLiteral("Projekt"), QStringLiteral("Rufnummer / ID / Objekt"),
                                QStringLiteral("Kommentar")});
    ListView1->setColumnWidth(0, 150);
    ListView1->setColumnWidth(1, 150);
    ListView1->setColumnWidth(2, 225);
    ListView1->header()->setMinimumSectionSize(100);
    // The tree's own sorting stays off, since RefreshList orders the rows; the header must be
    // clickable for sectionClicked to reach SortBy.
    ListView1->header()->setSectionsClickable(true);
    ListView1->header()->setSortIndicatorShown(true);
    ListView1->setIconSize(QSize(16, 16));  // the small images of the entry types
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Both objects need the filter: key events go to the list itself, mouse events to its
    // viewport.
    ListView1->installEventFilter(this);
    ListView1->viewport()->installEventFilter(this);
    connect(ListView1->header(), &QHeaderView::sectionClicked, this, &TProjekteForm::SortBy);
    connect(ListView1, &QTreeWidget::itemSelectionChanged, this, &TProjekteForm::SelectionChanged);

    Button2 = new QPushButton(QStringLiteral("&Neu"));
    Button4 = new QPushButton(QStringLiteral("&Bearbeiten"));
    Button6 = new QPushButton(QStringLiteral("&Entfernen"));
    StartButton = new QPushButton(QStringLiteral("&Start"));
    // Hidden until SelectionChanged finds a selected entry whose active is 1.
    StartButton->hide();
    connect(Button2, &QPushButton::clicked, this, &TProjekteForm::NeuBtnClick);
    connect(Button4, &QPushButton::clicked, this, &TProjekteForm::AendernBtnClick);
    connect(Button6, &QPushButton::clicked, this, &TProjekteForm::LoeschenBtnClick);
    connect(StartButton, &QPushButton::clicked, this, &TProjekteForm::StartButtonClick);
    auto* listButtons = new QVBoxLayout;
    for (QPushButton* b : {Button2, Button4, Button6, StartButton}) listButtons->addWidget(b);
    listButtons->addStretch();
    auto* listLayout = new QHBoxLayout(GroupBox2);
    listLayout->addWidget(ListView1, 1);
    listLayout->addLayout(listButtons);

    GroupBox1 = new QGroupBox(QStringLiteral(" Ziel-Rufnummern-Auswertung "));
    MSNRadio = new QRadioButton(QStringLiteral("MSN"));
    DDIFixRadio = new QRadioButton(U8("Durchwahl (feste Länge)"));
    DDIVarRadio = new QRadioButton(U8("Durchwahl (variable Länge)"));
    Label1 = new QLabel(QStringLiteral("Notwenige Ziffern"));
    DDiLaengeEdit = new QLineEdit(QStringLiteral("1"));
    Label2 = new QLabel(QStringLiteral("Timeout (Sek.)"));
    DDITimeoutEdit = new QLineEdit(QStringLiteral("5"));
    for (QRadioButton* r : {MSNRadio, DDIFixRadio, DDIVarRadio})
        connect(r, &QRadioButton::toggled, this, &TProjekteForm::UpdateDdiFields);
    auto* ddi = new QHBoxLayout(GroupBox1);
    for (QWidget* w : std::initializer_list<QWidget*>{MSNRadio, DDIFixRadio, DDIVarRadio, Label1, DDiLaengeEdit,
                                                      Label2, DDITimeoutEdit})
        ddi->addWidget(w);

    Button1 = new QPushButton(U8("&Übernehmen"));
    Button3 = new QPushButton(U8("Schließen"));
    Button3->setDefault(true);
    Button5 = new QPushButton(QStringLiteral("&Hilfe"));
    connect(Button1, &QPushButton::clicked, this, [this] { ApplyDdi(); });
    // Closing applies the direct-dial-in settings first, and the form stays open when one of the
    // fields is no number.
    connect(Button3, &QPushButton::clicked, this, [this] { if (ApplyDdi()) accept(); });
    connect(Button5, &QPushButton::clicked, this, [help = std::move(help)] { if (help) help(kHelpContext); });
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    for (QPushButton* b : {Button1, Button3, Button5}) bottom->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(GroupBox2, 1);
    layout->addWidget(GroupBox1);
    layout->addLayout(bottom);
    resize(579, 392);
    // Comes after the layouts, which have given the fields a parent by now; showing a widget
    // without a parent would open it as a window of its own. No radio button is checked yet, so
    // the timeout is visible and the length is not until SetTable runs.
    UpdateDdiFields();
}

void TProjekteForm::SetTable(std::vector<service::ProjektEinstellRec> entries, const service::DDIRec& ddi) {
    // A newly loaded table starts sorted by caption, ascending, whatever was clicked before.
    SortColumn = 1;
    if (entries.size() > kMaxEntries) entries.resize(kMaxEntries);
    Entries = std::move(entries);
    UpdateButtons();
    RefreshList(-1);
    // Kept as the base for ApplyDdi, which copies it and overwrites just the values this form
    // edits.
    DDI = ddi;
    (ddi.ddi ? (ddi.ddivar ? DDIVarRadio : DDIFixRadio) : MSNRadio)->setChecked(true);
    DDiLaengeEdit->setText(QString::number(ddi.ddilength));
    DDITimeoutEdit->setText(QString::number(ddi.dditimeout));
    UpdateDdiFields();
    SelectionChanged();
}

// Rebuilds all rows from Entries. position is the row to select afterwards, counted in the new
// order, or -1 for none.
void TProjekteForm::RefreshList(int position) {
    std::vector<tProjectRow> rows;
    for (const auto& e : Entries) rows.push_back(ProjectRow(e));
    std::vector<int> order(rows.size());
    std::iota(order.begin(), order.end(), 0);
    // SortColumn holds the column counted from 1, with the sign as direction, because 0 could
    // carry no sign: -2 means the second column, descending.
    const int column = std::abs(SortColumn);
    // Compares the lower-cased text byte by byte, so case does not matter and numbers sort as
    // text: "[10]" comes before "[9]".
    auto key = [&](int i) {
        const tProjectRow& r = rows[static_cast<size_t>(i)];
        const QString& text = column == 1 ? r.caption : column == 2 ? r.number : r.comment;
        return gui::FromQString(text.toLower()).bytes;
    };
    // Descending swaps the operands instead of negating the result. That keeps the strict ordering
    // the sort requires, and equal rows stay in the order of Entries in both directions.
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return SortColumn > 0 ? key(a) < key(b) : key(b) < key(a); });
    ListView1->setUpdatesEnabled(false);
    {
        // Selection signals stay off while the rows are replaced; the call at the end of the
        // method brings the start button up to date once.
        const QSignalBlocker block(ListView1);
        ListView1->clear();
        for (int i : order) {
            const tProjectRow& r = rows[static_cast<size_t>(i)];
            auto* item = new QTreeWidgetItem(ListView1, {r.caption, r.number, r.comment});
            item->setData(0, kEntryRole, i);
            item->setData(0, kImageRole, r.image);
            item->setIcon(0, EntryIcon(r.image));
        }
        ListView1->clearSelection();
        ListView1->setCurrentItem(nullptr);
    }
    ListView1->header()->setSortIndicator(column - 1, SortColumn > 0 ? Qt::AscendingOrder : Qt::DescendingOrder);
    ListView1->setUpdatesEnabled(true);
    const int count = ListView1->topLevelItemCount();
    if (position != -1 && count > 0) {
        // A position past the end falls back to the last row: after removing the last of five
        // rows, position 4 selects row 3.
        ListView1->setCurrentItem(ListView1->topLevelItem(std::min(position, count - 1)));
        // The dialog itself takes the focus, not the list, so a Delete pressed next arrives in
        // keyReleaseEvent.
        setFocus();
    }
    SelectionChanged();
}

void TProjekteForm::SortBy(int column) {
    // A second click on the same column reverses it, another column starts ascending: from 1, a
    // click on column 0 gives -1, and a click on column 2 then gives 3.
    SortColumn = std::abs(SortColumn) == column + 1 ? -SortColumn : column + 1;
    QTreeWidgetItem* current = ListView1->currentItem();
    // Remembers the entry and not the row or the item, because RefreshList deletes all items and
    // the entry may end up in another row.
    const int entry = current && current->isSelected() ? current->data(0, kEntryRole).toInt() : -1;
    RefreshList(-1);
    for (int i = 0; entry >= 0 && i < ListView1->topLevelItemCount(); ++i)
        if (ListView1->topLevelItem(i)->data(0, kEntryRole).toInt() == entry)
            ListView1->setCurrentItem(ListView1->topLevelItem(i));
}

// Has to run after each change to the size of Entries and after editor is assigned, as neither
// updates the buttons by itself.
void TProjekteForm::UpdateButtons() {
    Button2->setEnabled(editor && Entries.size() < kMaxEntries);
    Button4->setEnabled(static_cast<bool>(editor));
}

int TProjekteForm::Selected() const {
    const QTreeWidgetItem* item = ListView1->currentItem();
    // The current row can be unselected, so both are tested. The result is an index into Entries,
    // not a row number.
    return item && item->isSelected() ? item->data(0, kEntryRole).toInt() : -1;
}

void TProjekteForm::SelectionChanged() {
    const int i = Selected();
    // Relies on the stored indices matching Entries, so a removal must be followed by RefreshList
    // before the selection is read again.
    StartButton->setVisible(i >= 0 && Entries[static_cast<size_t>(i)].active == 1);
}

void TProjekteForm::UpdateDdiFields() {
    // The length belongs to the fixed variant only, the timeout to both direct-dial-in variants.
    // Hidden fields keep their text, and ApplyDdi still reads them.
    Label1->setVisible(DDIFixRadio->isChecked());
    DDiLaengeEdit->setVisible(DDIFixRadio->isChecked());
    Label2->setVisible(!MSNRadio->isChecked());
    DDITimeoutEdit->setVisible(!MSNRadio->isChecked());
}

bool TProjekteForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ListView1->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A double click below the rows drops the selection, so ListDoubleClicked sees -1 and
        // begins a new entry instead of editing the row selected before.
        if (!ListView1->itemAt(mouse->position().toPoint())) {
            const QSignalBlocker block(ListView1);
            ListView1->clearSelection();
            ListView1->setCurrentItem(nullptr);
        }
        ListDoubleClicked();
        return true;
    }
    if (watched == ListView1 && event->type() == QEvent::KeyRelease &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
        LoeschenBtnClick();
        // Consumes the key; passed on, it could reach keyReleaseEvent of the dialog and ask about
        // the removal a second time.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TProjekteForm::keyReleaseEvent(QKeyEvent* event) {
    // Needs no check of its own, since LoeschenBtnClick returns when no row is selected.
    if (event->key() == Qt::Key_Delete) LoeschenBtnClick();
    QDialog::keyReleaseEvent(event);
}

}  // namespace tavrix::admin
