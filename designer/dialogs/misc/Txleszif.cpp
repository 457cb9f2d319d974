/*
 * Edits the per-language lists of characters that are read out singly, and supplies the widgets
 * and button row shared with the phrase table editor. TZiffernDlg changes the caller's lists
 * directly and hands single entries to TZifferBearbeitenDlg. The first show copies all lists, and
 * done() writes that copy back unless the result is Accepted. List rows and vector positions
 * correspond one to one, so each change to a list is followed by a refill.
 */
#include "Txleszif.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Txzifbea.h"

namespace tavrix::designer::dialogs {

using gui::U8;

// The position of an item serves as the language number in both editors: "Italienisch" is item 3
// and selects lists_[3]. Reordering the names would attach them to other languages' data.
QStringList PhraseLanguages() {
    return {QStringLiteral("Deutsch"), QStringLiteral("Englisch"), U8("Französisch"), QStringLiteral("Italienisch"),
            QStringLiteral("Spanisch"), QStringLiteral("Portugiesisch")};
}

QComboBox* NewLanguageCombo() {
    auto* box = new QComboBox;
    box->setObjectName(QStringLiteral("SpracheComboBox"));
    box->addItems(PhraseLanguages());
    return box;
}

QListWidget* NewPhraseList() {
    auto* list = new QListWidget;
    list->setObjectName(QStringLiteral("ListBox1"));
    return list;
}

// ok and cancel are output parameters: the buttons are created here and stored in the caller's
// members, whose earlier values are not read.
void LayOutPhraseDlg(QDialog* dlg, QGroupBox* group, QPushButton*& ok, QPushButton*& cancel) {
    ok = NewButton("Button2", QStringLiteral("Ok"));
    cancel = NewButton("Button1", QStringLiteral("Abbrechen"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(dlg);
    layout->addWidget(group);
    layout->addLayout(buttons);
    // Both accept() and reject() end in the virtual done(), which is where the editors decide
    // between keeping and restoring.
    QObject::connect(ok, &QPushButton::clicked, dlg, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
    ok->setFocus();
}

// lists is held by reference and edited in place, so it must outlive the dialog, as must ctx and
// waveFolders.
TZiffernDlg::TZiffernDlg(DialogContext& ctx, tCharLists& lists, const std::vector<std::string>& waveFolders,
                         QWidget* parent)
    : QDialog(parent), ctx_(ctx), lists_(lists), waveFolders_(waveFolders) {
    setWindowTitle(QStringLiteral("Ziffern vorlesen"));
    auto* group = new QGroupBox(QStringLiteral("Ziffern"));
    auto* g = new QGridLayout(group);
    SpracheComboBox = NewLanguageCombo();
    ListBox1 = NewPhraseList();
    BitBtn1 = NewButton("BitBtn1", U8("hinzufügen"));
    BitBtn2 = NewButton("BitBtn2", U8("ändern"));
    LoeschenBtn = NewButton("LoeschenBtn", U8("löschen"));
    g->addWidget(new QLabel(QStringLiteral("Sprache")), 0, 0);
    g->addWidget(SpracheComboBox, 0, 1);
    g->addWidget(ListBox1, 1, 0, 4, 2);
    g->addWidget(BitBtn1, 1, 2);
    g->addWidget(BitBtn2, 2, 2);
    g->addWidget(LoeschenBtn, 3, 2);
    LayOutPhraseDlg(this, group, Button2, Button1);
    setFixedSize(384, 418);

    connect(SpracheComboBox, &QComboBox::currentIndexChanged, this, [this] { Fuelle_Liste(); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &TZiffernDlg::BitBtn1Click);
    connect(BitBtn2, &QPushButton::clicked, this, &TZiffernDlg::BitBtn2Click);
    connect(LoeschenBtn, &QPushButton::clicked, this, &TZiffernDlg::LoeschenBtnClick);
}

void TZiffernDlg::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The copy is made once per opening; a repeated show event must not replace it with lists
    // already edited.
    if (!SavedLists) FormShow();
}

void TZiffernDlg::FormShow() {
    // A full copy of every language, since adding and deleting change the lengths and single
    // entries could not be put back by index.
    SavedLists = lists_;
    Fuelle_Liste();
}

// "Ok" keeps the changes; Abbrechen, the close box and Escape all put the lists back.
void TZiffernDlg::done(int result) {
    if (result != QDialog::Accepted && SavedLists) lists_ = *SavedLists;
    SavedLists.reset();
    QDialog::done(result);
}

// Without a valid selection this is the first language's list, so callers get a usable reference
// in any case.
std::vector<tReadCharEntry>& TZiffernDlg::Current() {
    const int language = SpracheComboBox->currentIndex();
    return lists_[static_cast<size_t>(language >= 0 && language < runtime::LanguageCount ? language : 0)];
}

void TZiffernDlg::Fuelle_Liste() {
    ListBox1->clear();
    // An entry with no character yet still gets a row, an empty one; skipping it would shift the
    // later rows against the vector.
    for (const tReadCharEntry& e : Current())
        ListBox1->addItem(e.Char == '\0' ? QString() : TElementDlg::Qs(std::string(1, e.Char)));
}

void TZiffernDlg::BitBtn1Click() {
    // The new entry lives outside the list until the editor is accepted. It is then appended, with
    // no check whether the character is already listed.
    tReadCharEntry entry;
    TZifferBearbeitenDlg editor(ctx_, entry, waveFolders_, this);
    if (ctx_.Runner(editor) != QDialog::Accepted) return;
    Current().push_back(entry);
    Fuelle_Liste();
}

void TZiffernDlg::BitBtn2Click() {
    const int row = ListBox1->currentRow();
    auto& list = Current();
    if (row < 0 || static_cast<size_t>(row) >= list.size()) return;
    // The editor holds a reference to the list element itself, so the list must not grow or shrink
    // while it is open.
    TZifferBearbeitenDlg editor(ctx_, list[static_cast<size_t>(row)], waveFolders_, this);
    if (ctx_.Runner(editor) == QDialog::Accepted) Fuelle_Liste();
}

void TZiffernDlg::LoeschenBtnClick() {
    const int row = ListBox1->currentRow();
    auto& list = Current();
    if (row < 0 || static_cast<size_t>(row) >= list.size()) return;
    // Deletes without asking; Abbrechen still brings the entry back from the copy.
    list.erase(list.begin() + row);
    Fuelle_Liste();
}

}  // namespace tavrix::designer::dialogs
