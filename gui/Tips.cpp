/*
 * Shows a randomly chosen tip in a dialog and lets the user page on to further random ones.
 * TTips::Execute fills a fresh form with its texts and hands it to the runner; showing the form
 * picks the first tip, and the Next button picks again. The check box state travels into the form
 * before the run and back out after it. MakeTips1 builds a ready set from a text-list resource.
 */
#include "Tips.h"

#include <QtCore/QRandomGenerator>
#include <QtGui/QPixmap>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QFrame>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "Codec.h"
#include "TextLists.h"

namespace tavrix::gui {

TTipForm::TTipForm(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("TTipForm"));
    TipHeader = new QLabel;
    TipHeader->setObjectName(QStringLiteral("TipHeader"));
    QFont big = TipHeader->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    big.setItalic(true);
    TipHeader->setFont(big);
    auto* panel = new QFrame;
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setAutoFillBackground(true);
    panel->setBackgroundRole(QPalette::Base);
    Image1 = new QLabel;
    Image1->setPixmap(QPixmap(QStringLiteral(":/tavrix/gui/pictures/tip.png")));
    Image1->setAlignment(Qt::AlignTop);
    TipHelp = new QLabel;
    QFont bold = TipHelp->font();
    bold.setBold(true);
    TipHelp->setFont(bold);
    TipText = new QLabel;
    TipText->setObjectName(QStringLiteral("TipText"));
    TipText->setWordWrap(true);
    TipText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TipText->setMinimumSize(340, 110);
    auto* texts = new QVBoxLayout;
    texts->addWidget(TipHelp);
    texts->addWidget(TipText, 1);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->addWidget(Image1);
    panelLayout->addLayout(texts, 1);
    ShowAtStart = new QCheckBox(U8("Diesen Dialog beim nächsten Anstarten nicht mehr zeigen"));
    Ok = new QPushButton(U8("&Schließen"));
    Next = new QPushButton(U8("&Nächster Tip"));
    Ok->setDefault(true);
    Next->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ShowAtStart);
    buttons->addStretch(1);
    buttons->addWidget(Next);
    buttons->addWidget(Ok);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(TipHeader);
    layout->addWidget(panel, 1);
    layout->addLayout(buttons);
    setSizeGripEnabled(false);
    // The dialog keeps the size its layout asks for, so the user cannot resize it and a longer tip
    // makes it grow.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    connect(Ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(Next, &QPushButton::clicked, this, [this] { ShowRandomTip(); });
}

void TTipForm::showEvent(QShowEvent* event) {
    // The filler goes into the form's own copy, so the list in TTips stays empty.
    if (Tips.empty()) Tips.push_back(KitText(kNoTip));
    // The list holds at least one tip here; with exactly one there is nothing to page to.
    Next->setEnabled(Tips.size() != 1);
    ShowRandomTip();
    QDialog::showEvent(event);
}

void TTipForm::ShowRandomTip() {
    // An empty list has no valid index; with 20 tips the index below runs from 0 to 19.
    if (Tips.empty()) return;
    // The same tip may come again, as it always did.
    const auto index = QRandomGenerator::global()->bounded(static_cast<quint32>(Tips.size()));
    TipText->setText(ToQString(Tips[index]));
}

bool TTips::Execute(QWidget* owner, const DialogRunner& run) {
    TTipForm form(owner);
    form.setWindowTitle(ToQString(Title));
    form.TipHeader->setText(ToQString(Header));
    form.TipHelp->setText(ToQString(TipHelp));
    form.ShowAtStart->setChecked(ShowAtStart);
    form.Tips = Tips;
    const int result = run(form);
    // Taken over however the dialog was closed, so a tick also counts after Esc; checked means the
    // dialog is not wanted at the next start.
    ShowAtStart = form.ShowAtStart->isChecked();
    return result == QDialog::Accepted;
}

TTips MakeTips1() {
    TTips tips;
    tips.Title = "SDK";
    tips.Header = "Tips und Tricks";
    tips.Tips = RequireTextList(QStringLiteral(":/tavrix/gui/text/tips1.txt")).Items();
    return tips;
}

}  // namespace tavrix::gui
