/*
 * Builds a dialog in which one combo selects among fourteen actions and a stack shows the matching
 * page of fields. load copies a data record into the widgets and then fills the printer list and
 * the port tree, store copies the widgets back, and both walk the same two tables of widget and
 * field pairs. Checks supplies the input rules, some of them tied to the chosen action. Printers,
 * sound ports and the save dialog come through a services object that the context can replace.
 * Combo position, stack page and the action numbers in Checks are one numbering, so their order
 * must change together.
 */
#include "GemischtDlg.h"

#include <QtPrintSupport/QPrinterInfo>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTreeWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DesignerUtils.h"
#include "DialogRunner.h"
#include "FileChooser.h"
#include "ParserVars.h"
#include "oisdn32.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

// ---- The program's services ------------------------------------------------------------------

namespace {

// The enumeration callback carries no user value: the ports go to the list being filled.
thread_local std::vector<tSoundPort>* gPorts = nullptr;

// Called once per port during the enumeration. A nonzero direction marks a playback port, a null
// name becomes an empty string, and the second text and the last number are ignored. Without a
// target list the port is dropped.
int32_t CollectPort(int32_t port, int32_t direction, const char* name, const char*, int32_t) {
    if (gPorts) gPorts->push_back({port, direction != 0, name ? name : ""});
    return 0;
}

// The services used when the context brings none of its own: printer names from Qt, ports from the
// runtime library and Qt's file chooser.
class tProgramMiscServices : public MiscServices {
public:
    QStringList PrinterNames() override { return QPrinterInfo::availablePrinterNames(); }
    bool SoundPorts(std::vector<tSoundPort>& ports) override {
        // If the library function is not bound, the list stays untouched and false is returned, so
        // the port tree then holds just its dynamic entries.
        if (!runtime::ZELO32_ENUM_SOUNDPORTS.bound()) return false;
        // The list belongs to the caller, so the pointer is valid just for the length of this call
        // and is reset right after it. The callback has to arrive on the same thread, since
        // another thread would see its own null pointer.
        gPorts = &ports;
        runtime::ZELO32_ENUM_SOUNDPORTS(&CollectPort);
        gPorts = nullptr;
        return true;
    }
    gui::FileChooser& Files() override { return files_; }

private:
    gui::QtFileChooser files_;
};

}  // namespace

MiscServices& ProgramMiscServices() {
    // Created on the first call and kept until the program ends, so the returned reference stays
    // valid for every dialog.
    static tProgramMiscServices services;
    return services;
}

// ---- The dialog ------------------------------------------------------------------------------

TGemischtDlg::TGemischtDlg(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Diverses"), kHelpId, TextListPath("gemischt.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, true);
    // The position in this list is the action number that is stored and that Checks compares with.
    // Item 2, converting a fax file, belongs to the third page added below. An item inserted in
    // the middle would shift the meaning of saved numbers.
    AktionComboBox = NewCombo(
        "AktionComboBox",
        {QStringLiteral("Ausgabe"), QStringLiteral("Warten"), QStringLiteral("Faxdatei umwandeln"),
         QStringLiteral("Faxdatei drucken"), QStringLiteral("Faxseiten auslesen"), U8("Faxauflösung auslesen"),
         QStringLiteral("TXT / HP / EPSON in SFF wandeln"), QStringLiteral("Wave-Pegel anpassen"),
         QStringLiteral("Wave-Länge/Kommentar auslesen"), QStringLiteral("Wave-Datei auf Server abspielen"),
         QStringLiteral("Temporäre Protokoll-Datei schreiben"), QStringLiteral("Snapshot der Protokoll-Datei schreiben"),
         QStringLiteral("Wave-Datei kürzen"), QStringLiteral("Orvacall Audioports")});
    auto* actionBox = new QGroupBox(QStringLiteral("Aktion"));
    (new QVBoxLayout(actionBox))->addWidget(AktionComboBox);
    PageLayout(page)->addWidget(actionBox);
    Notebook1 = NewStack("Notebook1");
    // The buttons are made before the pages because the file rows place them. The index is one
    // below the number in the object name: SpeedButtons[0] is called "SpeedButton1" and
    // SpeedButtons[9] is SpeedButton10.
    for (int i = 0; i < 11; ++i) SpeedButtons[i] = NewBrowseButton(("SpeedButton" + std::to_string(i + 1)).c_str());
    SpeedButton10 = SpeedButtons[9];
    // One file row: its edit, folder combo and browse button.
    auto fileRow = [this](QFormLayout* rows, const QString& label, const char* editName, QLineEdit*& edit,
                          const char* comboName, QComboBox*& combo, tFolderKind kind, int button) {
        // Edit and combo come in as references to the dialog's members, so this call is what sets
        // those pointers. The browse table further down copies them and must therefore stay behind
        // the last file row.
        edit = NewEdit(editName, label);
        combo = NewFolderCombo(comboName, kind);
        rows->addRow(label, Pair(edit, combo, SpeedButtons[button]));
    };

    QFormLayout* out = StackPage(Notebook1, QStringLiteral("Ausgabe"));
    out->addRow(new QLabel(QStringLiteral("Stringausdruck ausgeben auf:")));
    StatusEdit = NewEdit("StatusEdit", QStringLiteral("Statusleiste"));
    StandardEdit = NewEdit("StandardEdit", QStringLiteral("Standardprotokoll"));
    ErweitertEdit = NewEdit("ErweitertEdit", QStringLiteral("erweitertes Protokoll/Protkollfenster"));
    ProjektEdit = NewEdit("ProjektEdit", QStringLiteral("Projektausgabe"));
    DebugEdit = NewEdit("DebugEdit", QStringLiteral("Debugausgabe"));
    // The row text is read back from the edit's tavrixLabel property, so these five rows depend on
    // NewEdit having set it.
    for (QLineEdit* e : {StatusEdit, StandardEdit, ErweitertEdit, ProjektEdit, DebugEdit})
        out->addRow(e->property("tavrixLabel").toString(), e);

    QFormLayout* wait = StackPage(Notebook1, QStringLiteral("Warten"));
    WartenEdit = NewEdit("WartenEdit", QStringLiteral("Anzahl der Millisekunden (variabel)"));
    wait->addRow(QStringLiteral("Anzahl der Millisekunden (variabel)"), WartenEdit);

    QFormLayout* conv = StackPage(Notebook1, QStringLiteral("SffToTiff"));
    conv->addRow(new QLabel(QStringLiteral("Faxdatei (*.SFF) in TIFF-Datei umwandeln")));
    fileRow(conv, QStringLiteral("Datei (variabel)"), "SffDateiEdit", SffDateiEdit, "SffDateiComboBox", SffDateiComboBox,
            tFolderKind::Fax, 0);
    SFFLoeschenCheckBox = NewCheck("SFFLoeschenCheckBox", U8("SFF-Datei anschließend löschen"));
    MultiTiffCheckBox = NewCheck("MultiTiffCheckBox", QStringLiteral("Datei in multiple TIFF-Dokumente zerlegen"));
    conv->addRow(SFFLoeschenCheckBox);
    conv->addRow(MultiTiffCheckBox);

    QFormLayout* print = StackPage(Notebook1, QStringLiteral("Drucken"));
    print->addRow(new QLabel(QStringLiteral("Faxdatei drucken")));
    fileRow(print, QStringLiteral("Datei (variabel)"), "DruckenEdit", DruckenEdit, "DruckenComboBox", DruckenComboBox,
            tFolderKind::Fax, 1);
    // This combo is editable, because the printer may be a variable or an expression and not just
    // a list entry. It starts empty; load fills it.
    DruckerComboBox = NewCombo("DruckerComboBox", {}, true);
    // Set by hand because the row text carries an extra hint that does not belong in the short
    // label.
    DruckerComboBox->setProperty("tavrixLabel", QStringLiteral("Drucker"));
    print->addRow(QStringLiteral("Drucker (variabel, \"\" für Standarddrucker)"), DruckerComboBox);
    WaitForResultCheckBox = NewCheck("WaitForResultCheckBox", QStringLiteral("Auf Thread-Ende warten"));
    print->addRow(WaitForResultCheckBox);

    QFormLayout* pages = StackPage(Notebook1, QStringLiteral("Seiten"));
    fileRow(pages, QStringLiteral("Anzahl der Seiten einer Faxdatei (*.SFF) auslesen"), "Edit1", Edit1, "ComboBox1", ComboBox1,
            tFolderKind::Fax, 2);
    Edit2 = NewEdit("Edit2", QStringLiteral("Variable für Anzahl der Seiten"));
    pages->addRow(U8("Variable für Anzahl der Seiten"), Edit2);

    QFormLayout* res = StackPage(Notebook1, QStringLiteral("Aufloesung"));
    fileRow(res, U8("Auflösung der Seiten einer Faxdatei (*.SFF) auslesen"), "Edit3", Edit3, "ComboBox2", ComboBox2,
            tFolderKind::Fax, 3);
    Edit4 = NewEdit("Edit4", U8("Variable für Auflösung der ersten 32 Fax-Seiten"));
    res->addRow(U8("Variable für Auflösung der ersten 32 Fax-Seiten"), Edit4);

    QFormLayout* text = StackPage(Notebook1, QStringLiteral("TextToSff"));
    // The two files of this page live in different folder lists: the source among the texts, the
    // target among the faxes. Their buttons are 7 and 6, in this order.
    fileRow(text, QStringLiteral("Quell- Datei (variabel)"), "Edit11", Edit11, "ComboBox6", ComboBox6, tFolderKind::Text, 7);
    fileRow(text, QStringLiteral("Ziel-Datei (variabel)"), "Edit9", Edit9, "ComboBox5", ComboBox5, tFolderKind::Fax, 6);
    CheckBox1 = NewCheck("CheckBox1", U8("Escape-Sequenzen auswerten und in Variablen einfügen"));
    text->addRow(CheckBox1);

    QFormLayout* vol = StackPage(Notebook1, QStringLiteral("Pegel"));
    fileRow(vol, U8("Lautstärke einer Wavedatei (*.WAV) anpassen"), "Edit5", Edit5, "ComboBox3", ComboBox3, tFolderKind::Wave, 4);
    Edit6 = NewEdit("Edit6", U8("Lautstärke in Prozent der Ursprungslautstärke (variabel)"));
    vol->addRow(U8("Lautstärke in Prozent der Ursprungslautstärke (variabel)"), Edit6);

    QFormLayout* info = StackPage(Notebook1, QStringLiteral("Laenge"));
    fileRow(info, QStringLiteral("Informationen einer Wavedatei (*.WAV) auslesen"), "Edit7", Edit7, "ComboBox4", ComboBox4,
            tFolderKind::Wave, 5);
    Edit8 = NewEdit("Edit8", U8("Längen-Variable (msec):"));
    info->addRow(U8("Längen-Variable (msec):"), Edit8);
    CommentVarEdit = NewEdit("CommentVarEdit", QStringLiteral("Kommentar-Variable:"));
    info->addRow(QStringLiteral("Kommentar-Variable:"), CommentVarEdit);

    QFormLayout* play = StackPage(Notebook1, QStringLiteral("Abspielen"));
    fileRow(play, QStringLiteral("Wavedatei (*.WAV) auf dem Server ausgeben"), "Edit10", Edit10, "ComboBox7", ComboBox7,
            tFolderKind::Wave, 8);

    QFormLayout* temp = StackPage(Notebook1, QStringLiteral("TempLog"));
    WriteTempLineEdit = NewEdit("WriteTempLineEdit", QStringLiteral("Leitung für die geschrieben wird (variabel)"));
    temp->addRow(U8("Leitung für die geschrieben wird (variabel)"), WriteTempLineEdit);

    QFormLayout* snap = StackPage(Notebook1, QStringLiteral("Snapshot"));
    SnapshotEdit = NewEdit("SnapshotEdit", QStringLiteral("Datei (variabel)"));
    // The snapshot path has no folder combo, so it does not go through the file row helper, and
    // its button gets its own handler.
    snap->addRow(QStringLiteral("Datei (variabel)"), Pair(SnapshotEdit, SpeedButton10));

    QFormLayout* cut = StackPage(Notebook1, QStringLiteral("Kuerzen"));
    fileRow(cut, U8("Länge einer Wavedatei (*.WAV) kürzen"), "Edit12", Edit12, "ComboBox8", ComboBox8, tFolderKind::Wave, 10);
    Edit13 = NewEdit("Edit13", U8("Restlänge (variabel, Millisek.):"));
    cut->addRow(U8("Restlänge (variabel, Millisek.):"), Edit13);

    QFormLayout* ports = StackPage(Notebook1, QStringLiteral("Audioports"));
    const QStringList portActions = {QStringLiteral("unverändert"), QStringLiteral("trennen"), QStringLiteral("verbinden")};
    SCLineEdit = NewEdit("SCLineEdit", QStringLiteral("Leitung (variabel):"));
    ports->addRow(QStringLiteral("Leitung (variabel):"), SCLineEdit);
    SCInEdit = NewEdit("SCInEdit", QStringLiteral("Aufnahmeport (variabel):"));
    SCInComboBox = NewCombo("SCInComboBox", portActions);
    ports->addRow(QStringLiteral("Aufnahmeport (variabel):"), Pair(SCInEdit, SCInComboBox));
    SCOutEdit = NewEdit("SCOutEdit", QStringLiteral("Wiedergabeport (variabel):"));
    SCOutComboBox = NewCombo("SCOutComboBox", portActions);
    ports->addRow(QStringLiteral("Wiedergabeport (variabel):"), Pair(SCOutEdit, SCOutComboBox));
    TreeView1 = new QTreeWidget;
    TreeView1->setObjectName(QStringLiteral("TreeView1"));
    TreeView1->setHeaderHidden(true);
    ports->addRow(TreeView1);
    PageLayout(page)->addWidget(Notebook1);
    PageLayout(page)->addStretch();

    // Browse buttons: fax browser, announcement browser and text browser.
    const struct {
        // Index into SpeedButtons. Index 9 is absent from the table because that button opens a
        // save dialog instead of a file browser.
        int button;
        QLineEdit* edit;
        QComboBox* combo;
        FileBrowsers::Kind kind;
        std::vector<std::string>* folders;
    } browse[] = {
        {0, SffDateiEdit, SffDateiComboBox, FileBrowsers::Kind::Fax, &faxFolders_},
        {1, DruckenEdit, DruckenComboBox, FileBrowsers::Kind::Fax, &faxFolders_},
        {2, Edit1, ComboBox1, FileBrowsers::Kind::Fax, &faxFolders_},
        {3, Edit3, ComboBox2, FileBrowsers::Kind::Fax, &faxFolders_},
        {6, Edit9, ComboBox5, FileBrowsers::Kind::Fax, &faxFolders_},
        {4, Edit5, ComboBox3, FileBrowsers::Kind::Wave, &waveFolders_},
        {5, Edit7, ComboBox4, FileBrowsers::Kind::Wave, &waveFolders_},
        {8, Edit10, ComboBox7, FileBrowsers::Kind::Wave, &waveFolders_},
        {10, Edit12, ComboBox8, FileBrowsers::Kind::Wave, &waveFolders_},
        {7, Edit11, ComboBox6, FileBrowsers::Kind::Text, &miscFolders_},
    };
    // Each button gets its own tExprRef, held by value in the lambda; mutable lets Browse work on
    // that copy. The folder list is held as a pointer to a member of the dialog, so a click sees
    // the lists that load has filled in after this constructor ran.
    for (const auto& b : browse)
        connect(SpeedButtons[b.button], &QPushButton::clicked, this,
                [this, ref = tExprRef(b.edit, b.combo, b.kind), folders = b.folders]() mutable { ref.Browse(ctx_, *folders); });
    connect(SpeedButton10, &QPushButton::clicked, this, &TGemischtDlg::SpeedButton10Click);
    // The activated signal is sent for a choice by the user and not for setCurrentIndex. That is
    // why load has to set the page itself.
    connect(AktionComboBox, &QComboBox::activated, this, &TGemischtDlg::AktionComboBoxClick);
    connect(TreeView1, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* node) { TreeView1DblClick(node); });
    // Removes the connections from the OK click to this dialog made so far, so that the
    // replacement below is the one handler left. It has to come before the new connect, which it
    // would otherwise remove as well.
    disconnect(OKBtn, &QPushButton::clicked, this, nullptr);
    connect(OKBtn, &QPushButton::clicked, this, [this] {
        // Repeats the name test with the action as it stands now, so it also runs when the user
        // never touched the combo. It comes before OKBtnClick, which does the actual confirming.
        TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
        OKBtnClick();
    });
    resize(500, 480);
}

// Decided anew on each call: the context's object if there is one, otherwise the shared one of the
// program.
MiscServices& TGemischtDlg::Services() const { return ctx_.Misc ? *ctx_.Misc : ProgramMiscServices(); }

void TGemischtDlg::AktionComboBoxClick() {
    // A combo without a selection reports -1, which is no page of the stack, so page 0 is shown
    // then.
    Notebook1->setCurrentIndex(std::max(0, AktionComboBox->currentIndex()));
    TestName(AktionComboBox, kTypeText, AktionComboBox->currentIndex());
}

// Refills the list without losing what stands in the edit field. The text is saved first because
// clear empties it, and it is written back last because the first item added to an empty combo
// becomes the current one. Without that, an expression such as a variable name would turn into the
// first printer.
void TGemischtDlg::FillPrinters() {
    const QString text = DruckerComboBox->currentText();
    DruckerComboBox->clear();
    // Quoted, so that an item is a string expression as it stands.
    for (const QString& name : Services().PrinterNames()) DruckerComboBox->addItem(QLatin1Char('"') + name + QLatin1Char('"'));
    DruckerComboBox->setEditText(text);
}

// Each node carries one number that holds both port and direction. Recording port 3 is stored as
// 3, playback port 3 as kPlaybackBit + 3, so the double click needs no look at the parent node.
// Port 0, the dynamic one, is offered under both headings whether or not the enumeration succeeds.
void TGemischtDlg::BuildPortTree() {
    // Deletes the old nodes, so that loading again does not list the ports twice.
    TreeView1->clear();
    auto* in = new QTreeWidgetItem(TreeView1, {QStringLiteral("Audio In")});
    auto* outRoot = new QTreeWidgetItem(TreeView1, {QStringLiteral("Audio Out")});
    auto add = [](QTreeWidgetItem* root, const QString& text, qint64 value) {
        auto* node = new QTreeWidgetItem(root, {text});
        node->setData(0, Qt::UserRole, value);
    };
    // The two headings get a marker instead of a port number, which lets the double click tell
    // them from real entries.
    in->setData(0, Qt::UserRole, kRootMarker);
    outRoot->setData(0, Qt::UserRole, kRootMarker);
    add(in, QStringLiteral("0 - dynamischer Port"), 0);
    add(outRoot, QStringLiteral("0 - dynamischer Port"), kPlaybackBit);
    std::vector<tSoundPort> ports;
    if (Services().SoundPorts(ports))
        for (const tSoundPort& p : ports) {
            const QString text = QString::number(p.Port) + QStringLiteral(" - ") + Qs(p.Name);
            if (p.Playback) add(outRoot, text, kPlaybackBit + p.Port);
            else add(in, text, p.Port);
        }
    TreeView1->expandAll();
}

// Turns the number of the node back into a port and writes it as plain digits, which are valid as
// an integer expression. A node under "Audio Out" fills the playback field, one under "Audio In"
// the recording field.
void TGemischtDlg::TreeView1DblClick(QTreeWidgetItem* node) {
    if (!node) return;
    const qint64 value = node->data(0, Qt::UserRole).toLongLong();
    // Tested before the playback bit, so that a heading is never taken for a port.
    if (value == kRootMarker) return;
    // The mask strips the direction again: kPlaybackBit + 3 becomes "3", and the dynamic playback
    // entry becomes "0".
    if (value & kPlaybackBit) SCOutEdit->setText(QString::number(value & 0x7FFFFFFF));
    else SCInEdit->setText(QString::number(value));
}

void TGemischtDlg::SpeedButton10Click() {
    gui::ChooserRequest request;
    request.kind = gui::ChooserKind::SaveFile;
    request.filter = QStringLiteral("Alle Dateien (*)|*");
    // The field holds a string expression, while the chooser wants a bare path. The quotes are
    // removed here and put back around the chosen path. On cancel there is no result and the field
    // keeps its text.
    request.initial = Qs(UnquoteStringExpression(Bytes(SnapshotEdit->text())));
    if (const auto chosen = Services().Files().Choose(request))
        SnapshotEdit->setText(QLatin1Char('"') + *chosen + QLatin1Char('"'));
}

// Sets the widgets from the record, including the page, which is kept as a value of its own beside
// the action. The folder lists are copied into the dialog because the browse buttons work on them
// while it is open.
void TGemischtDlg::load(const designer::TGemischtDlg& d) {
    faxFolders_ = d.FaxFolders;
    waveFolders_ = d.WaveFolders;
    miscFolders_ = d.MiscFolders;
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    AktionComboBox->setCurrentIndex(d.AktionComboBox);
    Notebook1->setCurrentIndex(std::max(0, d.Notebook1PageIndex));
    for (const auto& [edit, field] : EditFields()) edit->setText(Qs(d.*field));
    for (const auto& [combo, field] : ComboFields()) combo->setCurrentIndex(d.*field);
    CheckBox1->setChecked(d.CheckBox1);
    SFFLoeschenCheckBox->setChecked(d.SFFLoeschenCheckBox);
    WaitForResultCheckBox->setChecked(d.WaitForResultCheckBox);
    MultiTiffCheckBox->setChecked(d.MultiTiffCheckBox);
    // The text is set before FillPrinters, which carries it over the refill.
    DruckerComboBox->setEditText(Qs(d.DruckerComboBox));
    FillPrinters();
    BuildPortTree();
}

// The counterpart of load. It writes whatever stands in the widgets, on the hidden pages too, so
// values of other actions survive a change of action. The folder lists are not written back here.
void TGemischtDlg::store(designer::TGemischtDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    d.AktionComboBox = AktionComboBox->currentIndex();
    d.Notebook1PageIndex = Notebook1->currentIndex();
    for (const auto& [edit, field] : EditFields()) d.*field = Bytes(edit->text());
    for (const auto& [combo, field] : ComboFields()) d.*field = combo->currentIndex();
    d.CheckBox1 = CheckBox1->isChecked();
    d.SFFLoeschenCheckBox = SFFLoeschenCheckBox->isChecked();
    d.WaitForResultCheckBox = WaitForResultCheckBox->isChecked();
    d.MultiTiffCheckBox = MultiTiffCheckBox->isChecked();
    d.DruckerComboBox = Bytes(DruckerComboBox->currentText());
}

// Pairs each edit with a pointer to the record's member, so load and store cannot drift apart: one
// new line here covers both directions. The name field is not listed, since both methods handle it
// themselves. The pairs are built on each call from the current widget pointers, so the
// constructor must have created them first.
std::vector<std::pair<QLineEdit*, std::string designer::TGemischtDlg::*>> TGemischtDlg::EditFields() const {
    using D = designer::TGemischtDlg;
    return {
        {StatusEdit, &D::StatusEdit},       {StandardEdit, &D::StandardEdit}, {ErweitertEdit, &D::ErweitertEdit},
        {ProjektEdit, &D::ProjektEdit},     {DebugEdit, &D::DebugEdit},       {WriteTempLineEdit, &D::WriteTempLineEdit},
        {WartenEdit, &D::WartenEdit},       {Edit2, &D::Edit2},               {Edit4, &D::Edit4},
        {Edit6, &D::Edit6},                 {Edit8, &D::Edit8},               {CommentVarEdit, &D::CommentVarEdit},
        {Edit13, &D::Edit13},               {SffDateiEdit, &D::SffDateiEdit}, {Edit1, &D::Edit1},
        {Edit3, &D::Edit3},                 {Edit7, &D::Edit7},               {Edit12, &D::Edit12},
        {Edit5, &D::Edit5},                 {Edit10, &D::Edit10},             {Edit11, &D::Edit11},
        {Edit9, &D::Edit9},                 {DruckenEdit, &D::DruckenEdit},   {SnapshotEdit, &D::SnapshotEdit},
        {SCOutEdit, &D::SCOutEdit},         {SCInEdit, &D::SCInEdit},         {SCLineEdit, &D::SCLineEdit},
    };
}

// The same kind of table for combos that are stored by position. The action combo is handled
// apart, and the printer combo is missing because its text is stored and not its index.
std::vector<std::pair<QComboBox*, int designer::TGemischtDlg::*>> TGemischtDlg::ComboFields() const {
    using D = designer::TGemischtDlg;
    return {
        {SffDateiComboBox, &D::SffDateiComboBox}, {ComboBox1, &D::ComboBox1}, {ComboBox2, &D::ComboBox2},
        {ComboBox4, &D::ComboBox4},               {ComboBox8, &D::ComboBox8}, {ComboBox3, &D::ComboBox3},
        {ComboBox7, &D::ComboBox7},               {ComboBox6, &D::ComboBox6}, {ComboBox5, &D::ComboBox5},
        {DruckenComboBox, &D::DruckenComboBox},   {SCInComboBox, &D::SCInComboBox}, {SCOutComboBox, &D::SCOutComboBox},
    };
}

std::vector<tCheck> TGemischtDlg::Checks() const {
    using K = tCheckKind;
    // Returns a condition that reads the combo when it is evaluated, not when the list is built.
    // The number is captured by value, since the outer call has long returned by then.
    auto action = [this](int a) { return [this, a] { return AktionComboBox->currentIndex() == a; }; };
    // Builds a rule that the field must name a variable of the right type, because the action
    // writes its result there. The yes or no answer is passed through RuleText as the text of a
    // NotEmpty check, so a refusal looks like an empty field. Edit8, for example, must name an
    // integer variable, but just for action 8.
    auto varRule = [&](const QLineEdit* e, bool (*isVar)(std::string_view), int message, int a) {
        tCheck c = FieldCheck(RuleText([e, isVar] { return isVar(Bytes(e->text())); }), K::NotEmpty, message);
        c.OnlyWhen = action(a);
        return c;
    };
    // An action on a file that names none fails every call, on a path made of the folder alone.
    auto required = [&](const QLineEdit* e, int message, int a) {
        tCheck c = RequiredFileCheck(TextOf(e), message);
        c.OnlyWhen = action(a);
        return c;
    };
    // With action 4, the page count, three entries bound to an action or to its fields matter:
    // Edit2 must name an integer variable, Edit1 must be a string expression, and Edit1 must name
    // a file. The plain expression checks set no condition here, so they are not tied to the
    // visible page. The rule for the waiting time compares the text with "0": it catches that
    // literal, but not a variable that is zero at run time.
    return {
        FieldCheck(TextOf(StatusEdit), K::StrExpr, 0, kGoesOn),
        FieldCheck(TextOf(StandardEdit), K::StrExpr, 1, kGoesOn),
        FieldCheck(TextOf(ErweitertEdit), K::StrExpr, 2, kGoesOn),
        FieldCheck(TextOf(ProjektEdit), K::StrExpr, 16, kGoesOn),
        FieldCheck(TextOf(DebugEdit), K::StrExpr, 21, kGoesOn),
        FieldCheck(TextOf(WartenEdit), K::IntExpr, 3, kGoesOn),
        FieldCheck(RuleText([e = WartenEdit] { return e->text() != QStringLiteral("0"); }), K::NotEmpty, 7, kGoesOn),
        FieldCheck(TextOf(SffDateiEdit), K::StrExpr, 4),
        required(SffDateiEdit, 22, 2),
        FieldCheck(TextOf(DruckenEdit), K::StrExpr, 5),
        required(DruckenEdit, 22, 3),
        FieldCheck(ComboTextOf(DruckerComboBox), K::StrExpr, 6, kGoesOn),
        varRule(Edit2, &runtime::IsIntVarRef, 8, 4),
        FieldCheck(TextOf(Edit1), K::StrExpr, 4),
        required(Edit1, 22, 4),
        varRule(Edit4, &runtime::IsIntVarRef, 9, 5),
        FieldCheck(TextOf(Edit3), K::StrExpr, 4),
        required(Edit3, 22, 5),
        FieldCheck(TextOf(Edit6), K::IntExpr, 10, kGoesOn),
        FieldCheck(TextOf(Edit5), K::StrExpr, 12),
        required(Edit5, 23, 7),
        varRule(Edit8, &runtime::IsIntVarRef, 11, 8),
        varRule(CommentVarEdit, &runtime::IsStrVarRef, 20, 8),
        FieldCheck(TextOf(Edit7), K::StrExpr, 12),
        required(Edit7, 23, 8),
        FieldCheck(TextOf(Edit9), K::StrExpr, 14),
        FieldCheck(TextOf(Edit11), K::StrExpr, 13),
        FieldCheck(TextOf(Edit10), K::StrExpr, 14),
        required(Edit10, 23, 9),
        FieldCheck(TextOf(WriteTempLineEdit), K::IntExpr, 15),
        FieldCheck(TextOf(SnapshotEdit), K::StrExpr, 17),
        required(SnapshotEdit, 24, 11),
        FieldCheck(TextOf(Edit12), K::StrExpr, 12),
        required(Edit12, 23, 12),
        FieldCheck(TextOf(Edit13), K::IntExpr, 19, kGoesOn),
    };
}

}  // namespace tavrix::designer::dialogs
