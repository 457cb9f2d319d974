/*
 * Shows a list of text rows, newest at row 0, and copies it to the clipboard oldest first. Closing
 * the window goes through hide(), so the rows survive, and hideEvent then emits Hidden with the
 * line index. There are no layouts: resizeEvent places the children by hand.
 */
#include "Txprot.h"

#include <QtGui/QClipboard>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

namespace tavrix::admin {

TProtokollForm::TProtokollForm(int lineIndex, const QString& name, QWidget* owner)
    : QWidget(owner, Qt::Window), lineIndex_(lineIndex) {
    setWindowTitle(name);
    ProtokollListBox = new QListWidget(this);
    Panel1 = new QWidget(this);
    StatusLabel = new QLabel(QStringLiteral("?"), Panel1);
    Button1 = new QPushButton(QStringLiteral("Zwischenablage"), Panel1);
    connect(Button1, &QPushButton::clicked, this,
            [this] { QGuiApplication::clipboard()->setText(ClipboardText()); });
    resize(400, 200);
}

// Trims from the bottom before inserting: at 1000 rows the last goes and the new one makes 1000
// again. takeItem gives up ownership, hence the delete.
void TProtokollForm::AddStatus(const QString& text) {
    while (ProtokollListBox->count() >= kMaxRows) delete ProtokollListBox->takeItem(ProtokollListBox->count() - 1);
    ProtokollListBox->insertItem(0, text);
}

void TProtokollForm::ReplaceNewest(const QString& text) {
    if (ProtokollListBox->count() > 0) ProtokollListBox->item(0)->setText(text);
}

QString TProtokollForm::ClipboardText() const {
    QStringList lines;
    for (int i = ProtokollListBox->count() - 1; i >= 0; --i) lines << ProtokollListBox->item(i)->text();
    return lines.join(QLatin1Char('\n'));
}

void TProtokollForm::Clear() { ProtokollListBox->clear(); }

void TProtokollForm::closeEvent(QCloseEvent* event) {
    event->ignore();
    hide();
}

void TProtokollForm::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Spontaneous hides come from the window system, such as minimising, and are not reported.
    if (!event->spontaneous()) Q_EMIT Hidden(lineIndex_);
}

void TProtokollForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    const int w = width(), h = height();
    ProtokollListBox->setGeometry(0, 0, w, h - 20);
    Panel1->setGeometry(0, h - 20, w, 20);
    Button1->setGeometry(w - 110, 0, 110, 20);
    StatusLabel->setGeometry(4, 0, w - 118, 20);
}

}  // namespace tavrix::admin
