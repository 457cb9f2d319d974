#include "Txcontex.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"
#include "FileChooser.h"
#include "HelpLauncher.h"
#include "MessageSink.h"
#include "TextLists.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

using gui::U8;

namespace {
constexpr int kMainWarning = 73;
constexpr int kMainQuestion = 74;

QString Qs(const std::string& bytes) { return TElementDlg::Qs(bytes); }
std::string Bytes(const QString& text) { return TElementDlg::Bytes(text); }

QPushButton* Named(QPushButton* b, const char* name) {
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoDefault(false);
    return b;
}
}  // namespace

std::vector<std::string> ListItems(const QListWidget* list) {
    std::vector<std::string> items;
    for (int i = 0; i < list->count(); ++i) items.push_back(Bytes(list->item(i)->text()));
    return items;
}

// ---- Shared ----------------------------------------------------------------------------------

tAsrDlg::tAsrDlg(DialogContext& ctx, const QString& caption, const char* textList)
    : QDialog(ctx.Owner), ctx_(ctx), ops_(ctx.AsrDatabase) {
    texts_ = gui::RequireTextList(TextListPath(textList));
    setWindowTitle(caption);
}

QDialogButtonBox* tAsrDlg::Buttons(bool withCancel, bool withHelp) {
    auto* box = new QDialogButtonBox;
    OKBtn = box->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    OKBtn->setObjectName(QStringLiteral("OKBtn"));
    OKBtn->setDefault(true);
    connect(OKBtn, &QPushButton::clicked, this, [this] { OkClick(); });
    if (withCancel) {
        CancelBtn = Named(box->addButton(QStringLiteral("Abbrechen"), QDialogButtonBox::RejectRole), "CancelBtn");
        connect(CancelBtn, &QPushButton::clicked, this, &QDialog::reject);
    }
    if (withHelp) {
        HelpBtn = Named(box->addButton(QStringLiteral("&Hilfe"), QDialogButtonBox::HelpRole), "HelpBtn");
        connect(HelpBtn, &QPushButton::clicked, this, [this] {
            if (ctx_.Help) ctx_.Help->ShowContext(kHelpId);
        });
    }
    return box;
}

void tAsrDlg::Warn(const std::string& text) const {
    ctx_.Messages.Show(text, ctx_.Main.anyLanguageDLG1.Text(kMainWarning), gui::MsgIcon::Warning);
}

bool tAsrDlg::Ask(const std::string& text) const {
    return ctx_.Messages.Show(text, ctx_.Main.anyLanguageDLG1.Text(kMainQuestion), gui::MsgIcon::Question,
                              gui::MsgButtons::YesNo) == gui::MsgResult::Yes;
}

void tAsrDlg::Inform(const std::string& text, const std::string& caption) const {
    ctx_.Messages.Show(text, caption, gui::MsgIcon::Information);
}

// ---- neues Wort ------------------------------------------------------------------------------

TWortBearbeitenDlg::TWortBearbeitenDlg(DialogContext& ctx, int32_t handle)
    : tAsrDlg(ctx, QStringLiteral("neues Wort"), "addwor.txt"), handle_(handle) {
    OrthoEdit = new QLineEdit;
    OrthoEdit->setObjectName(QStringLiteral("OrthoEdit"));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Orthographischer Ausdruck"), OrthoEdit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons(true, false));
}

std::string TWortBearbeitenDlg::Word() const { return Bytes(OrthoEdit->text()); }

void TWortBearbeitenDlg::showEvent(QShowEvent* e) {
    wordClass_ = tAsrOps::Info(handle_, kAsrInfoWordClass).value_or(std::string());
    tAsrDlg::showEvent(e);
}

void TWortBearbeitenDlg::OkClick() {
    if (tAsrOps::AddWord(handle_, wordClass_, Word()) != 0) {
        Warn(Text(0));
        return;
    }
    accept();
}

// ---- Spracherkennung-Wortschatz bearbeiten ---------------------------------------------------

TWortschatzDlg::TWortschatzDlg(DialogContext& ctx)
    : tAsrDlg(ctx, QStringLiteral("Spracherkennung-Wortschatz bearbeiten"), "wortsc.txt") {
    WortschatzLabel = new QLabel;
    WortschatzLabel->setObjectName(QStringLiteral("WortschatzLabel"));
    KlasseLabel = new QLabel;
    KlasseLabel->setObjectName(QStringLiteral("KlasseLabel"));
    WoerterListBox = new QListWidget;
    WoerterListBox->setObjectName(QStringLiteral("WoerterListBox"));
    Button8 = Named(new QPushButton(QStringLiteral("&Neu...")), "Button8");
    Button7 = Named(new QPushButton(U8("&Löschen")), "Button7");
    connect(Button8, &QPushButton::clicked, this, &TWortschatzDlg::NeuClick);
    connect(Button7, &QPushButton::clicked, this, &TWortschatzDlg::LoeschenClick);

    auto* head = new QFormLayout;
    head->addRow(QStringLiteral("Wortschatz"), WortschatzLabel);
    head->addRow(QStringLiteral("Klasse"), KlasseLabel);
    auto* side = new QVBoxLayout;
    side->addWidget(Button8);
    side->addWidget(Button7);
    side->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(WoerterListBox, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addLayout(body, 1);
    layout->addWidget(Buttons(false, true));
    resize(360, 340);
}

void TWortschatzDlg::showEvent(QShowEvent* e) {
    tAsrDlg::showEvent(e);
    WoerterListBox->clear();
    if (ContextName.empty()) return;
    WortschatzLabel->setText(Qs(ContextName));
    const int32_t r = ops_.Open(ContextName, kAsrWrite);
    handle_ = tAsrOps::IsHandle(r) ? r : 0;
    if (handle_ == 0) return;
    for (const std::string& w : tAsrOps::Words(handle_)) WoerterListBox->addItem(Qs(w));
    KlasseLabel->setText(Qs(tAsrOps::Info(handle_, kAsrInfoClass).value_or(std::string())));
}

void TWortschatzDlg::hideEvent(QHideEvent* e) {
    if (handle_ != 0) tAsrOps::Close(handle_, 1);
    handle_ = 0;
    tAsrDlg::hideEvent(e);
}

void TWortschatzDlg::NeuClick() {
    if (handle_ == 0) return;
    TWortBearbeitenDlg dlg(ctx_, handle_);
    if (RunSub(dlg)) WoerterListBox->addItem(Qs(dlg.Word()));
}

void TWortschatzDlg::LoeschenClick() {
    QListWidgetItem* item = WoerterListBox->currentItem();
    if (handle_ == 0 || item == nullptr) return;
    const std::string word = Bytes(item->text());
    if (!Ask(Text(0) + word)) return;
    const auto wordClass = tAsrOps::Info(handle_, kAsrInfoWordClass);
    if (!wordClass) return;
    tAsrOps::DeleteWord(handle_, *wordClass, word);
    delete item;
}

// ---- neuer Wortschatz ------------------------------------------------------------------------

tCtxNeuDlg::tCtxNeuDlg(DialogContext& ctx) : tAsrDlg(ctx, QStringLiteral("neuer Wortschatz"), "ctxneu.txt") {
    NeuEdit = new QLineEdit;
    NeuEdit->setObjectName(QStringLiteral("NeuEdit"));
    KlasseComboBox = new QComboBox;
    KlasseComboBox->setObjectName(QStringLiteral("KlasseComboBox"));
    SpracheComboBox = new QComboBox;
    SpracheComboBox->setObjectName(QStringLiteral("SpracheComboBox"));
    connect(SpracheComboBox, &QComboBox::currentIndexChanged, this, [this] { ClassStep(); });
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Name"), NeuEdit);
    form->addRow(QStringLiteral("Klasse"), KlasseComboBox);
    form->addRow(QStringLiteral("Sprache"), SpracheComboBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons(true, true));
}

void tCtxNeuDlg::showEvent(QShowEvent* e) {
    FormShow();
    tAsrDlg::showEvent(e);
}

void tCtxNeuDlg::FormShow() {
    const QSignalBlocker block(SpracheComboBox);
    SpracheComboBox->clear();
    for (const std::string& l : ops_.Languages()) SpracheComboBox->addItem(Qs(l));
    SpracheComboBox->setCurrentIndex(SpracheComboBox->count() > 0 ? 0 : -1);
    ClassStep();
}

void tCtxNeuDlg::ClassStep() {
    KlasseComboBox->clear();
    if (SpracheComboBox->currentIndex() < 0) return;
    const std::string language = Bytes(SpracheComboBox->currentText());
    for (const std::string& c : ops_.Classes(language)) KlasseComboBox->addItem(Qs(c));
    const int preferred = language == "Deutsch" ? 1 : 0;
    KlasseComboBox->setCurrentIndex(preferred < KlasseComboBox->count() ? preferred : -1);
}

void tCtxNeuDlg::OkClick() {
    if (NeuEdit->text().isEmpty()) {
        Warn(Text(0));
        return;
    }
    accept();
}

// ---- Grammatik importieren -------------------------------------------------------------------

tctximportDlg::tctximportDlg(DialogContext& ctx, std::vector<std::string> existing)
    : tAsrDlg(ctx, QStringLiteral("Grammatik importieren"), "ctximport.txt"), existing_(std::move(existing)) {
    NeuEdit = new QLineEdit;
    NeuEdit->setObjectName(QStringLiteral("NeuEdit"));
    Edit1 = new QLineEdit;
    Edit1->setObjectName(QStringLiteral("Edit1"));
    SpeedButton2 = Named(new QPushButton(QStringLiteral("...")), "SpeedButton2");
    SpeedButton2->setToolTip(QStringLiteral("durchsuchen"));
    connect(SpeedButton2, &QPushButton::clicked, this, &tctximportDlg::Browse);
    SpracheComboBox = new QComboBox;
    SpracheComboBox->setObjectName(QStringLiteral("SpracheComboBox"));
    auto* file = new QHBoxLayout;
    file->addWidget(Edit1, 1);
    file->addWidget(SpeedButton2);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Kontext-Name"), NeuEdit);
    form->addRow(QStringLiteral("Grammatik-Datei:"), file);
    form->addRow(QStringLiteral("Sprache"), SpracheComboBox);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(Buttons(true, true));
    resize(380, 150);
}

void tctximportDlg::showEvent(QShowEvent* e) {
    FormShow();
    tAsrDlg::showEvent(e);
}

void tctximportDlg::FormShow() {
    SpracheComboBox->clear();
    for (const std::string& l : ops_.Languages()) SpracheComboBox->addItem(Qs(l));
    SpracheComboBox->setCurrentIndex(SpracheComboBox->count() > 0 ? 0 : -1);
}

void tctximportDlg::Browse() {
    if (ctx_.Files == nullptr) return;
    gui::ChooserRequest request;
    request.kind = gui::ChooserKind::OpenFile;
    request.filter = Qs(Text(3));
    request.initial = Edit1->text();
    if (auto path = ctx_.Files->Choose(request)) Edit1->setText(*path);
}

void tctximportDlg::OkClick() {
    Overwrite = false;
    bool stays = false;
    if (NeuEdit->text().isEmpty()) Warn(Text(0)), stays = true;
    if (Edit1->text().isEmpty()) Warn(Text(1)), stays = true;
    if (stays) return;
    const std::string name = Bytes(NeuEdit->text());
    for (const std::string& e : existing_) {
        if (e != name) continue;
        if (!Ask(Text(2))) return;
        Overwrite = true;
        break;
    }
    accept();
}

// ---- Spracherkennung-Wortschätze -------------------------------------------------------------

TWortschaetzeDlg::TWortschaetzeDlg(DialogContext& ctx)
    : tAsrDlg(ctx, U8("Spracherkennung-Wortschätze"), "contex.txt") {
    KontexteListBox = new QListWidget;
    KontexteListBox->setObjectName(QStringLiteral("KontexteListBox"));
    Label1 = new QLabel;
    Label1->setObjectName(QStringLiteral("Label1"));
    Button2 = Named(new QPushButton(QStringLiteral("&Bearbeiten...")), "Button2");
    Button7 = Named(new QPushButton(U8("&Löschen")), "Button7");
    Button8 = Named(new QPushButton(QStringLiteral("&Neu...")), "Button8");
    Button1 = Named(new QPushButton(QStringLiteral("Import...")), "Button1");
    connect(KontexteListBox, &QListWidget::currentRowChanged, this, [this] { SelectionStep(); });
    connect(KontexteListBox, &QListWidget::itemDoubleClicked, this, [this] { BearbeitenClick(); });
    connect(Button2, &QPushButton::clicked, this, &TWortschaetzeDlg::BearbeitenClick);
    connect(Button7, &QPushButton::clicked, this, &TWortschaetzeDlg::LoeschenClick);
    connect(Button8, &QPushButton::clicked, this, &TWortschaetzeDlg::NeuClick);
    connect(Button1, &QPushButton::clicked, this, &TWortschaetzeDlg::ImportClick);

    auto* group = new QGroupBox(U8("Wortschätze"));
    auto* inGroup = new QVBoxLayout(group);
    inGroup->addWidget(KontexteListBox, 1);
    inGroup->addWidget(Label1);
    auto* side = new QVBoxLayout;
    for (QPushButton* b : {Button2, Button7, Button8, Button1}) side->addWidget(b);
    side->addStretch();
    auto* body = new QHBoxLayout;
    body->addWidget(group, 1);
    body->addLayout(side);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(body, 1);
    layout->addWidget(Buttons(true, true));
    resize(400, 320);
}

void TWortschaetzeDlg::showEvent(QShowEvent* e) {
    FormShow();
    tAsrDlg::showEvent(e);
}

void TWortschaetzeDlg::FormShow() {
    {
        const QSignalBlocker block(KontexteListBox);
        KontexteListBox->clear();
        int chosen = -1;
        for (const std::string& name : ops_.Contexts().value_or(std::vector<std::string>{})) {
            if (name == ContextName) chosen = KontexteListBox->count();
            KontexteListBox->addItem(Qs(name));
        }
        KontexteListBox->setCurrentRow(chosen);
    }
    SelectionStep();
}

// A context another program holds cannot be edited or deleted: a write open tells.
void TWortschaetzeDlg::SelectionStep() {
    bool locked = false;
    if (KontexteListBox->currentRow() >= 0) {
        const int32_t r = ops_.Open(Bytes(KontexteListBox->currentItem()->text()), kAsrWrite);
        locked = r == kAsrLocked;
        tAsrOps::Close(r, 0);
    }
    Label1->setText(locked ? Qs(Text(1)) : QString());
    Button2->setEnabled(!locked);
    Button7->setEnabled(!locked);
}

void TWortschaetzeDlg::BearbeitenClick() {
    if (KontexteListBox->currentRow() < 0) return;
    TWortschatzDlg dlg(ctx_);
    dlg.ContextName = Bytes(KontexteListBox->currentItem()->text());
    RunSub(dlg);
}

void TWortschaetzeDlg::LoeschenClick() {
    QListWidgetItem* item = KontexteListBox->currentItem();
    if (item == nullptr) return;
    const std::string name = Bytes(item->text());
    if (!Ask(Text(0) + name) || !tAsrOps::Loaded()) return;
    ops_.DeleteContext(name);
    delete item;
}

void TWortschaetzeDlg::Append(const std::string& name) {
    KontexteListBox->addItem(Qs(name));
    KontexteListBox->setCurrentRow(KontexteListBox->count() - 1);
}

void TWortschaetzeDlg::NeuClick() {
    tCtxNeuDlg dlg(ctx_);
    if (!RunSub(dlg)) return;
    const std::string name = Bytes(dlg.NeuEdit->text());
    if (ops_.CreateContext(Bytes(dlg.SpracheComboBox->currentText()), Bytes(dlg.KlasseComboBox->currentText()),
                           name) != 0)
        return;
    Append(name);
    BearbeitenClick();
}

void TWortschaetzeDlg::ImportClick() {
    tctximportDlg dlg(ctx_, ListItems(KontexteListBox));
    if (!RunSub(dlg)) return;
    const std::string name = Bytes(dlg.NeuEdit->text());
    const int32_t r = ops_.CompileGrammar(Bytes(dlg.SpracheComboBox->currentText()), Bytes(dlg.Edit1->text()), name);
    if (r == 0 && dlg.Overwrite) {
        Inform(Text(5) + name, Text(4));
    } else if (r == 0) {
        Append(name);
        Inform(Text(3) + name, Text(4));
    } else if (auto text = tAsrOps::ErrorText(r)) {
        Warn(Text(2) + "\n" + *text);
    } else {
        Warn(Text(2) + std::to_string(r));
    }
}

void TWortschaetzeDlg::OkClick() {
    ContextName = KontexteListBox->currentRow() >= 0 ? Bytes(KontexteListBox->currentItem()->text()) : std::string();
    accept();
}

}  // namespace tavrix::designer::dialogs
