/*
 * Edits an element that switches background music on, with a wave file and a volume reduction, or
 * off. The constructor builds the page and binds the file edit and its folder box into wave_,
 * which load fills, the browse button works on and store reads back. The action box turns a
 * two-page stack, so the file fields show only while the music is not switched off.
 */
#include "txhintergrunddlg.h"

#include <QtWidgets/QComboBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

namespace tavrix::designer::dialogs {

using gui::U8;

THintergrundDlg::THintergrundDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Hintergrund-Musik"), kHelpId, TextListPath("hintergrund.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    auto* group = new QGroupBox(QStringLiteral("Hintergrund-Musik"));
    auto* g = new QVBoxLayout(group);
    AktionComboBox = NewCombo("AktionComboBox", {QStringLiteral("Aktivieren"), QStringLiteral("Deaktivieren")});
    g->addWidget(AktionComboBox);
    Notebook1 = new QStackedWidget;
    auto* vorgabe = new QWidget;
    auto* v = new QVBoxLayout(vorgabe);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(new QLabel(QStringLiteral("Datei (Stringausdruck, keine Liste)")));
    WaveFileEdit = NewEdit("WaveFileEdit", QStringLiteral("Datei (Stringausdruck, keine Liste)"));
    v->addWidget(WaveFileEdit);
    v->addLayout(NewFolderRow("WaveFileComboBox", WaveFileComboBox, tFolderKind::Wave, "Button2", Button2));
    auto* volumeRow = new QHBoxLayout;
    volumeRow->addWidget(new QLabel(U8("Lautstärke-Absenkung")));
    VolumeComboBox = NewCombo("VolumeComboBox", {QStringLiteral("100%"), QStringLiteral("50%"), QStringLiteral("25%"),
                                                 QStringLiteral("12,5%")});
    volumeRow->addWidget(VolumeComboBox, 1);
    v->addLayout(volumeRow);
    v->addStretch();
    Notebook1->addWidget(vorgabe);
    Notebook1->addWidget(new QWidget);
    g->addWidget(Notebook1);
    PageLayout(page)->addWidget(group);
    PageLayout(page)->addStretch();

    // Built only now because it takes the widget pointers, which are set while the page is put
    // together above.
    wave_ = tExprRef(WaveFileEdit, WaveFileComboBox, FileBrowsers::Kind::Wave);
    connect(Button2, &QPushButton::clicked, this, [this] { wave_.Browse(ctx_, waveFolders_); });
    // Index 1 is "Deaktivieren" and shows the empty page; any other index, also -1 for no
    // selection, shows the file page.
    connect(AktionComboBox, &QComboBox::currentIndexChanged, this,
            [this](int action) { Notebook1->setCurrentIndex(action == 1 ? 1 : 0); });
    resize(380, 300);
}

void THintergrundDlg::load(const designer::THintergrundDlg& d) {
    waveFolders_ = d.WaveFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    // Set here as well, since the box emits currentIndexChanged only on a real change: loading the
    // index it already has would not reach the handler.
    Notebook1->setCurrentIndex(d.AktionComboBox == 1 ? 1 : 0);
    wave_.Set(d.WaveRef.Name, d.WaveRef.Folder);
    VolumeComboBox->setCurrentIndex(d.VolumeComboBox);
}

// The hidden file page's values are kept as shown, also when the music is switched off.
void THintergrundDlg::store(designer::THintergrundDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.WaveRef = wave_.Ref();
    d.VolumeComboBox = VolumeComboBox->currentIndex();
}

// The condition looks at the edit alone and not at the action, so a file expression is checked in
// the same way when the music is off.
std::vector<tCheck> THintergrundDlg::Checks() const {
    return {FieldCheck(TextOf(WaveFileEdit), tCheckKind::StrExpr, 0, kOnlyWhenNotEmpty)};
}

}  // namespace tavrix::designer::dialogs
