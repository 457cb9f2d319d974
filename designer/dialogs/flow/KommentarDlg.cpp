#include "KommentarDlg.h"

#include <QtWidgets/QColorDialog>
#include <QtWidgets/QFontDialog>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "KommentarPaint.h"
#include "txdevelo.h"

namespace tavrix::designer::dialogs {

namespace {
constexpr int kDefaultComment = 102;  // main text "<< Kommentar >>"

int32_t ToWindowsColor(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }
}  // namespace

TKommentarDlg::TKommentarDlg(DialogContext& ctx) : TElementDlg(ctx, QStringLiteral("Kommentar eingeben"), kHelpId, {}) {
    // A comment has no name; the framework's name edit stays hidden and unused.
    BezeichnerEdit->setParent(this);
    BezeichnerEdit->hide();
    QWidget* page = AddPage(QStringLiteral("Kommentar"));
    auto* group = new QGroupBox(QStringLiteral("Text"));
    auto* rows = new QVBoxLayout(group);
    Text_memo = new QPlainTextEdit;
    Text_memo->setObjectName(QStringLiteral("Text_memo"));
    Text_memo->setProperty("tavrixLabel", QStringLiteral("Kommentar"));
    Text_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    Text_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Text_memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    rows->addWidget(Text_memo);
    auto* buttons = new QHBoxLayout;
    Schrift_Button = new QPushButton(QStringLiteral("&Schrift"));
    Schrift_Button->setObjectName(QStringLiteral("Schrift_Button"));
    Schrift_Button->setAutoDefault(false);
    Hintergrund_Button = new QPushButton(QStringLiteral("&Hintergrund"));
    Hintergrund_Button->setObjectName(QStringLiteral("Hintergrund_Button"));
    Hintergrund_Button->setAutoDefault(false);
    buttons->addWidget(Schrift_Button);
    buttons->addWidget(Hintergrund_Button);
    buttons->addStretch();
    rows->addLayout(buttons);
    PageLayout(page)->addWidget(group);
    connect(Schrift_Button, &QPushButton::clicked, this, &TKommentarDlg::Schrift_ButtonClick);
    connect(Hintergrund_Button, &QPushButton::clicked, this, &TKommentarDlg::Hintergrund_ButtonClick);
    resize(420, 340);
}

void TKommentarDlg::load(const designer::TKommentarDlg& d) {
    QStringList lines;
    for (const std::string& line : d.Text_memo) lines << Qs(line);
    Text_memo->setPlainText(lines.join(QLatin1Char('\n')));
    font_ = d.Text_memoFont;
    color_ = d.Text_memoColor;
    ShowFontAndColor();
}

void TKommentarDlg::store(designer::TKommentarDlg& d) const {
    d.Text_memo.clear();
    const QString text = Text_memo->toPlainText();
    if (!text.isEmpty())
        for (const QString& line : text.split(QLatin1Char('\n'))) d.Text_memo.push_back(Bytes(line));
    d.Text_memoFont = font_;
    d.Text_memoColor = color_;
}

void TKommentarDlg::ShowFontAndColor() {
    Text_memo->setFont(CommentFont(font_, font_.Size));
    QPalette p = Text_memo->palette();
    p.setColor(QPalette::Base, WindowsColor(color_));
    p.setColor(QPalette::Text, WindowsColor(font_.Color));
    Text_memo->setPalette(p);
}

void TKommentarDlg::Schrift_ButtonClick() {
    QFont font = CommentFont(font_, font_.Size);
    bool ok = false;
    if (ctx_.ChooseFont) ok = ctx_.ChooseFont(font);
    else font = QFontDialog::getFont(&ok, font, this);
    if (!ok) return;
    QFontToFontRecord(font, font_);
    ShowFontAndColor();
}

void TKommentarDlg::Hintergrund_ButtonClick() {
    QColor color = WindowsColor(color_);
    bool ok = false;
    if (ctx_.ChooseColor) ok = ctx_.ChooseColor(color);
    else {
        color = QColorDialog::getColor(color, this);
        ok = color.isValid();
    }
    if (!ok) return;
    color_ = ToWindowsColor(color);
    ShowFontAndColor();
}

void TKommentarDlg::showEvent(QShowEvent* event) {
    TElementDlg::showEvent(event);
    Text_memo->setFocus();
    Text_memo->selectAll();
}

void TKommentarDlg::Accepted() {
    if (Text_memo->toPlainText().isEmpty()) Text_memo->setPlainText(Qs(ctx_.Main.anyLanguageDLG1.Text(kDefaultComment)));
}

}  // namespace tavrix::designer::dialogs
