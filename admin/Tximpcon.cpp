/*
 * Builds the box that asks about one existing file and gives each button its own dialog result.
 * TImportForm::ConfirmItem sets the path in DateiLabel, runs the box and acts on the result.
 */
#include "Tximpcon.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include "DialogRunner.h"

namespace tavrix::admin {

// With only the title hint set, the window has no close button.
TImportConfirmDlg::TImportConfirmDlg(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ImportConfirmDlg"));
    setWindowTitle(gui::U8("Bestätigen"));
    auto* layout = new QVBoxLayout(this);
    Label7 = new QLabel(QStringLiteral("Datei "), this);
    DateiLabel = new QLabel(this);
    DateiLabel->setWordWrap(true);
    Label1 = new QLabel(gui::U8("überschreiben"), this);
    layout->addWidget(Label7);
    layout->addWidget(DateiLabel);
    layout->addWidget(Label1);
    auto* row = new QHBoxLayout;
    Button1 = new QPushButton(QStringLiteral("Ja"), this);
    Button2 = new QPushButton(QStringLiteral("Alle"), this);
    Button3 = new QPushButton(QStringLiteral("Nein"), this);
    Button4 = new QPushButton(QStringLiteral("Abbrechen"), this);
    for (QPushButton* b : {Button1, Button2, Button3, Button4}) row->addWidget(b);
    layout->addLayout(row);
    Button1->setDefault(true);
    // These results start at 2, clear of QDialog's own 0 and 1.
    connect(Button1, &QPushButton::clicked, this, [this] { done(kYes); });
    connect(Button2, &QPushButton::clicked, this, [this] { done(kAll); });
    connect(Button3, &QPushButton::clicked, this, [this] { done(kNo); });
    // Escape ends here too, and ConfirmItem takes a rejected box as the end of the whole import.
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    setMinimumWidth(332);
}

}  // namespace tavrix::admin
