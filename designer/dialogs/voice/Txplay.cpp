/*
 * Builds the one-page form for playing an announcement or a file expression and exchanges its
 * values with a plain struct. Each of the two sources has a helper that load sets and a browse
 * button drives, sharing the folder list in waveFolders_.
 */
#include "Txplay.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::designer::dialogs {

TPlayDlg::TPlayDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Ansage ausgeben"), kHelpId, TextListPath("play.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    AnsageLabel = NewLabel("AnsageLabel");
    Button1 = NewBrowseButton("Button1");
    PageLayout(page)->addWidget(RefGroup(QStringLiteral("Ansage"), AnsageLabel, Button1));

    auto* datei = new QGroupBox(QStringLiteral("Datei (Liste)"));
    auto* rows = new QVBoxLayout(datei);
    WaveFileEdit = NewEdit("WaveFileEdit", QStringLiteral("Datei (Liste)"));
    rows->addWidget(WaveFileEdit);
    rows->addLayout(NewFolderRow("WaveFileComboBox", WaveFileComboBox, tFolderKind::Wave, "Button2", Button2));
    PageLayout(page)->addWidget(datei);
    PageLayout(page)->addStretch();

    // The announcement is bound to a label, so it changes by browsing alone; the file is bound to
    // an edit and a folder box and can also be typed.
    speech_ = tFixedRef(AnsageLabel, FileBrowsers::Kind::Wave);
    wave_ = tExprRef(WaveFileEdit, WaveFileComboBox, FileBrowsers::Kind::Wave);
    connect(Button1, &QPushButton::clicked, this, [this] { speech_.Browse(ctx_, waveFolders_); });
    connect(Button2, &QPushButton::clicked, this, [this] { wave_.Browse(ctx_, waveFolders_); });
    resize(380, 280);
}

void TPlayDlg::load(const designer::TPlayDlg& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    speech_.Set(d.SpeechRef);
    // The name comes from WaveFileEdit, only the folder from WaveRef.
    wave_.Set(d.WaveFileEdit, d.WaveRef.Folder);
}

void TPlayDlg::store(designer::TPlayDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.SpeechRef = speech_.Ref();
    d.WaveFileEdit = Bytes(WaveFileEdit->text());
    // WaveRef's name is left as it was; the caller finds the new one in WaveFileEdit.
    d.WaveRef.Folder = WaveFileComboBox->currentIndex();
}

std::vector<tCheck> TPlayDlg::Checks() const {
    // The announcement needs no entry, as nobody can type into its label.
    return {FieldCheck(TextOf(WaveFileEdit), tCheckKind::StrExpr, 0, kOnlyWhenNotEmpty | kNotForListName)};
}

}  // namespace tavrix::designer::dialogs
