/*
 * Lets the user pick one global-variable file of a folder and hands its name back in FileName.
 * NameLabel holds the current choice: clicks in the list, the X button and a newly created file
 * change it, while OK, edit and delete read it. The caller sets Folder and FileName before showing
 * the dialog, since showEvent copies FileName to the label and fills the list. Editing and
 * creating run a separate editor dialog through env_.runner.
 */
#include "Txglobro.h"

#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "PathHelpers.h"
#include "txGlobs.h"

namespace tavrix::designer {

using gui::U8;

tGlobaleVarsBrowserDlg::tGlobaleVarsBrowserDlg(tBrowserEnv env, QWidget* owner)
    : QDialog(owner), env_(std::move(env)) {
    setWindowTitle(U8("Datei für globale Variablen auswählen"));
    auto* outer = new QHBoxLayout(this);
    auto* group = new QGroupBox(U8("Datei"), this);
    auto* g = new QVBoxLayout(group);
    ListBox1 = new QListWidget(group);
    ListBox1->setMinimumSize(240, 200);
    // The list sorts itself, so a row need not match the position in the names it was filled from;
    // entries are looked up by text.
    ListBox1->setSortingEnabled(true);
    NameLabel = new QLabel(group);
    NameLabel->setFrameShape(QFrame::StyledPanel);
    SpeedButton1 = new QToolButton(group);
    SpeedButton1->setText(QStringLiteral("X"));
    SpeedButton1->setToolTip(U8("löschen"));
    g->addWidget(ListBox1, 1);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(NameLabel, 1);
    nameRow->addWidget(SpeedButton1);
    g->addLayout(nameRow);
    outer->addWidget(group, 1);
    auto* buttons = new QVBoxLayout;
    Button3 = new QPushButton(U8("Ok"), this);
    Button3->setDefault(true);
    Button4 = new QPushButton(U8("Abbrechen"), this);
    Button5 = new QPushButton(U8("&Hilfe"), this);
    Button2 = new QPushButton(U8("&Bearbeiten..."), this);
    Button7 = new QPushButton(U8("&Löschen"), this);
    Button8 = new QPushButton(U8("&Neu..."), this);
    for (QPushButton* b : {Button3, Button4, Button5}) buttons->addWidget(b);
    buttons->addSpacing(16);
    for (QPushButton* b : {Button2, Button8, Button7}) buttons->addWidget(b);
    buttons->addStretch();
    outer->addLayout(buttons);

    // Only a click changes the label; moving through the list with the keyboard leaves the choice
    // as it was. A double click sets it too, as its first click arrives here before EditClick
    // runs.
    connect(ListBox1, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { NameLabel->setText(i->text()); });
    connect(ListBox1, &QListWidget::itemDoubleClicked, this, &tGlobaleVarsBrowserDlg::EditClick);
    connect(SpeedButton1, &QToolButton::clicked, NameLabel, &QLabel::clear);
    connect(Button3, &QPushButton::clicked, this, &tGlobaleVarsBrowserDlg::OKBtnClick);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button5, &QPushButton::clicked, this, [this] {
        if (env_.help) env_.help->ShowContext(3508);
    });
    connect(Button2, &QPushButton::clicked, this, &tGlobaleVarsBrowserDlg::EditClick);
    connect(Button8, &QPushButton::clicked, this, &tGlobaleVarsBrowserDlg::NewClick);
    connect(Button7, &QPushButton::clicked, this, &tGlobaleVarsBrowserDlg::DeleteClick);
}

void tGlobaleVarsBrowserDlg::showEvent(QShowEvent* e) {
    FormShow();
    QDialog::showEvent(e);
}

void tGlobaleVarsBrowserDlg::FormShow() {
    NameLabel->setText(gui::ToQString(FileName));
    FillList();
}

void tGlobaleVarsBrowserDlg::FillList() {
    ListBox1->clear();
    // Names differing only in case lead to one file of the service ("NAME.GLO"): one entry,
    // spelled as that file is when it is there.
    QStringList names;
    for (const QString& name : ListNames(Folder, QStringLiteral("*.glo"))) {
        // The name is escaped and anchored so that it is compared as a whole and its "." stands
        // for itself: "a.glo" does not match "ba.glo".
        const qsizetype at = names.indexOf(QRegularExpression(
            QRegularExpression::anchoredPattern(QRegularExpression::escape(name)), QRegularExpression::CaseInsensitiveOption));
        // An all-uppercase spelling replaces the entry found, and other spellings are dropped.
        // "Test.glo" and "TEST.GLO" leave just "TEST.GLO", whichever is listed first.
        if (at < 0) names << name;
        else if (name == name.toUpper()) names[at] = name;
    }
    ListBox1->addItems(names);
    // The match is case-sensitive, so a label spelled differently from its entry selects no line,
    // though the label keeps its text.
    const auto found = ListBox1->findItems(NameLabel->text(), Qt::MatchExactly | Qt::MatchCaseSensitive);
    ListBox1->setCurrentItem(found.isEmpty() ? nullptr : found.first());
}

void tGlobaleVarsBrowserDlg::OKBtnClick() {
    std::string name;
    // A name that cannot be turned into storable bytes keeps the dialog open and leaves FileName
    // unchanged.
    if (!NameBytes(NameLabel->text(), name)) {
        env_.sink->Show(kNameNotStorable, env_.captions.warning, gui::MsgIcon::Warning);
        return;
    }
    FileName = name;
    accept();
}

void tGlobaleVarsBrowserDlg::EditClick() {
    if (NameLabel->text().isEmpty()) return;
    TGlobaleVarsEditDlg editor(env_, this);
    editor.Folder = Folder;
    editor.FileName = gui::FromQString(NameLabel->text()).bytes;
    // The result is not needed: the name was fixed beforehand, and the label and list stay as they
    // are.
    env_.runner(editor);
}

void tGlobaleVarsBrowserDlg::NewClick() {
    TGlobaleVarsEditDlg editor(env_, this);
    editor.Folder = Folder;
    if (env_.runner(editor) != QDialog::Accepted) return;
    // The label comes first because FillList selects the entry that equals it, which here is the
    // new file.
    NameLabel->setText(gui::ToQString(editor.FileName));
    FillList();
}

void tGlobaleVarsBrowserDlg::DeleteClick() {
    if (NameLabel->text().isEmpty()) return;
    const std::string name = gui::FromQString(NameLabel->text()).bytes;
    // Any answer other than Yes leaves the file in place.
    if (env_.sink->Show("Die Datei l\xf6schen: " + name, env_.captions.attention, gui::MsgIcon::Question,
                        gui::MsgButtons::YesNo) != gui::MsgResult::Yes)
        return;
    if (!QFile::remove(gui::PathToQString(gui::GlobalVarFilePath(Folder, name, true))))
        env_.sink->Show("Konnte Datei nicht l\xf6schen.", env_.captions.warning, gui::MsgIcon::Warning);
    // The list is read again even after a failed removal, so it shows what the folder really
    // holds.
    FillList();
}

}  // namespace tavrix::designer
