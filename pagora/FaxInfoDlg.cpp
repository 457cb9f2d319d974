#include "FaxInfoDlg.h"

#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::pagora {

TFaxInfoDlg::TFaxInfoDlg(QWidget* owner) : QDialog(owner) {
    setWindowTitle(QStringLiteral("Fax-Dokumenten-Info"));
    auto* form = new QFormLayout;
    auto add = [&](const char* caption) {
        auto* value = new QLabel(this);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        form->addRow(QString::fromUtf8(caption), value);
        return value;
    };
    DateiLabel = add("Datei:");
    BreiteLabel = add("Breite (Pixel):");
    HoeheLabel = add("Höhe (Zeilen):");
    FehlerLabel = add("Fehlerhafte Zeilen:");
    AufloesungLabel = add("Auflösung:");
    OkButton = new QPushButton(QStringLiteral("&Ok"), this);
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OkButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);
}

}  // namespace tavrix::pagora
