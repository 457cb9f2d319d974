/*
 * Builds the paging dialog, whose first list picks one of five kinds and with it the page of
 * fields to show; the SMS page holds a second list and stack of its own. The handlers of both
 * lists switch the page and then refit the dialog's height. The constructor builds and connects,
 * load fills the widgets and calls the handlers itself, and store writes the values back. List
 * positions tie these parts together: they are the stored values, the page numbers and the cases
 * the handlers test. The two message memos use a text box that turns typed or pasted line breaks
 * away.
 */
#include "Txpaging.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMimeData>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include "CallDlgParts.h"
#include "DialogRunner.h"
#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

using gui::U8;
using namespace parts;

// Long text wraps on screen without any break entering the text itself. Tab moves to the next
// field instead of being typed into the message.
tOneLineMemo::tOneLineMemo() {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setTabChangesFocus(true);
}

// Return and the keypad's Enter never reach the editor, so they cannot start a new line, with or
// without Shift. Ignoring the event lets Qt offer it to the parent widget, so the dialog can still
// react to the key.
void tOneLineMemo::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->ignore();
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// Pasted and dropped content arrives here and not through keyPressEvent, so line breaks have to be
// taken out a second way. Only the plain text of the source is used, and each break becomes a
// space so that words stay apart.
void tOneLineMemo::insertFromMimeData(const QMimeData* source) {
    QString text = source->text();
    // The pair goes first so that it counts as one break: "a\r\nb" becomes "a b". Replacing the
    // single characters first would leave two spaces.
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    // These Unicode characters also break lines in a text document, though they are neither \n nor
    // \r.
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
    insertPlainText(text);
}

namespace {

// Builds a box with one radio button per item and returns the button group through the last
// parameter. The box is the group's parent, so the two are deleted together. Each button's id is
// its position in items, which load and store use as the stored value.
QGroupBox* RadioGroup(const char* name, const QString& caption, const QStringList& items, QButtonGroup*& group) {
    auto* box = new QGroupBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    auto* rows = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    for (int i = 0; i < items.size(); ++i) {
        auto* r = new QRadioButton(items[i]);
        group->addButton(r, i);
        rows->addWidget(r);
    }
    return box;
}

// Stored by position, so 300 is 0 and 38400 is 6. PagProtokollComboBoxChange appends "auto" behind
// these seven at position 7, which kAutoBaud has to match; a rate added here moves it.
QStringList Bauds() {
    return {QStringLiteral("300"),  QStringLiteral("1200"),  QStringLiteral("2400"), QStringLiteral("4800"),
            QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400")};
}

QString MemoText(const QPlainTextEdit* m) { return m->toPlainText(); }

// Only the page shown counts for the stack's size, so a kind with few fields leaves no empty
// space where a larger kind's fields would stand.
void ShowOnly(QStackedWidget* stack, int index) {
    // A stacked widget takes its size from all pages, but leaves out the height of a page whose
    // vertical policy is Ignored. The horizontal policy stays Preferred for each page, so the
    // width still allows for the widest one.
    for (int i = 0; i < stack->count(); ++i)
        stack->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == index ? QSizePolicy::Preferred : QSizePolicy::Ignored);
    stack->setCurrentIndex(index);
    stack->updateGeometry();
}

}  // namespace

TPagingDlg::TPagingDlg(DialogContext& ctx) : TElementDlg(ctx, QStringLiteral("Paging"), kHelpId, TextListPath("paging.txt")) {
    QWidget* page = AddPage(QStringLiteral("Einstellung"));
    NameGroup(page, false);
    // The position of a kind is also the number of its page in Notebook1 and the value stored. The
    // pages below must be built in the same order: DTMF on the existing connection is 3, and so is
    // DTMF2.
    ArtComboBox = NewCombo("ArtComboBox", {QStringLiteral("Anklingeln"), QStringLiteral("DTMF (neue Verbindung)"),
                                           QStringLiteral("Paging"), QStringLiteral("DTMF (bestehende Verbindung)"),
                                           QStringLiteral("SMS im Festnetz")});
    auto* kind = new QGroupBox(QStringLiteral("Pagingart"));
    (new QVBoxLayout(kind))->addWidget(ArtComboBox);
    PageLayout(page)->addWidget(kind);
    Notebook1 = NewStack("Notebook1");

    QFormLayout* ring = StackPage(Notebook1, QStringLiteral("Anklingeln"));
    AnkTeilnehmerEdit = NewEdit("AnkTeilnehmerEdit", QStringLiteral("Teilnehmer (variabel)"));
    SpeedButton4 = NumTypeButton("SpeedButton4");
    ring->addRow(QStringLiteral("Teilnehmer (variabel)"), Pair(AnkTeilnehmerEdit, SpeedButton4));
    NoBChanCheckBox = NewCheck("NoBChanCheckBox", QStringLiteral("keinen B-Kanal nutzen (SMS über ISDN)"));
    ring->addRow(NoBChanCheckBox);
    NoBChanCheckBox->setVisible(false);  // kept in the element, not offered

    QFormLayout* dtmf = StackPage(Notebook1, QStringLiteral("DTMF"));
    DTMFZugangsnummerEdit = NewEdit("DTMFZugangsnummerEdit", QStringLiteral("Zugangsnummer"));
    SpeedButton3 = NumTypeButton("SpeedButton3");
    dtmf->addRow(QStringLiteral("Zugangsnummer"), Pair(DTMFZugangsnummerEdit, SpeedButton3));
    DTMFNachrichtEdit = NewEdit("DTMFNachrichtEdit", QStringLiteral("Nachricht (variabel)"));
    dtmf->addRow(QStringLiteral("Nachricht (variabel)"), DTMFNachrichtEdit);
    DTMFMaxZeichenEdit = NewEdit("DTMFMaxZeichenEdit", QStringLiteral("maximal Zeichen (DTMF)"));
    auto* dtmfMax = new QHBoxLayout;
    dtmfMax->addWidget(new QLabel(QStringLiteral("maximal")));
    dtmfMax->addWidget(DTMFMaxZeichenEdit);
    dtmfMax->addWidget(new QLabel(QStringLiteral("Zeichen")));
    dtmfMax->addStretch();
    dtmf->addRow(dtmfMax);

    QFormLayout* pag = StackPage(Notebook1, QStringLiteral("Paging"));
    PagZugangsnummerEdit = NewEdit("PagZugangsnummerEdit", QStringLiteral("Zugangsnummer"));
    SpeedButton2 = NumTypeButton("SpeedButton2");
    pag->addRow(QStringLiteral("Zugangsnummer"), Pair(PagZugangsnummerEdit, SpeedButton2));
    PagTeilnehmerEdit = NewEdit("PagTeilnehmerEdit", QStringLiteral("Teilnehmer"));
    pag->addRow(QStringLiteral("Teilnehmer"), PagTeilnehmerEdit);
    // Made directly and not by NewEdit, so the object name and label that NewEdit takes as
    // arguments are set by hand here.
    PagNachrichtMemo = new tOneLineMemo;
    PagNachrichtMemo->setObjectName(QStringLiteral("PagNachrichtMemo"));
    PagNachrichtMemo->setProperty("tavrixLabel", QStringLiteral("Nachricht"));
    PagNachrichtMemo->setFixedHeight(54);
    pag->addRow(QStringLiteral("Nachricht"), PagNachrichtMemo);
    PagMaxZeichenEdit = NewEdit("PagMaxZeichenEdit", QStringLiteral("max. Zeichen (Paging)"));
    auto* pagMax = new QHBoxLayout;
    pagMax->addWidget(new QLabel(QStringLiteral("max.")));
    pagMax->addWidget(PagMaxZeichenEdit);
    pagMax->addWidget(new QLabel(QStringLiteral("Zeichen")));
    pagMax->addStretch();
    pag->addRow(pagMax);
    PagBenutzerEdit = NewEdit("PagBenutzerEdit", QStringLiteral("Benutzername"));
    PagPasswortEdit = NewEdit("PagPasswortEdit", U8("Paßwort"));
    // Masks the display only; text() still returns what was typed, so store and the checks work on
    // the real entry.
    PagPasswortEdit->setEchoMode(QLineEdit::Password);
    pag->addRow(QStringLiteral("Benutzername"), PagBenutzerEdit);
    pag->addRow(U8("Paßwort"), PagPasswortEdit);
    PagDienstComboBox = NewCombo("PagDienstComboBox", {QStringLiteral("TAP"), QStringLiteral("UCP")});
    // PagProtokollComboBoxChange tests these positions: V.110 is 2 and Modem is 3, which kModem
    // has to match. Reordering the list means changing that handler too.
    PagProtokollComboBox = NewCombo("PagProtokollComboBox", {QStringLiteral("X.75 transparent"), QStringLiteral("X.75 / T.70"),
                                                             QStringLiteral("V.110"), QStringLiteral("Modem"), QStringLiteral("V.120")});
    PagBaudrateComboBox = NewCombo("PagBaudrateComboBox", Bauds());
    auto* line = new QHBoxLayout;
    auto* lineRows = new QFormLayout;
    lineRows->addRow(QStringLiteral("Dienst"), PagDienstComboBox);
    lineRows->addRow(QStringLiteral("Protokoll"), PagProtokollComboBox);
    lineRows->addRow(QStringLiteral("Baudrate"), PagBaudrateComboBox);
    line->addLayout(lineRows);
    PagBitsRadioGroup = RadioGroup("PagBitsRadioGroup", QStringLiteral("Bits"), {QStringLiteral("7 Bit"), QStringLiteral("8 Bit")}, bits_);
    PagParityRadioGroup = RadioGroup("PagParityRadioGroup", QStringLiteral("Parity Bit"),
                                     {QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("None")}, parity_);
    PagStopRadioGroup = RadioGroup("PagStopRadioGroup", QStringLiteral("Stop Bit"), {QStringLiteral("Stop 1"), QStringLiteral("Stop 2")}, stop_);
    line->addWidget(PagBitsRadioGroup);
    line->addWidget(PagParityRadioGroup);
    line->addWidget(PagStopRadioGroup);
    pag->addRow(line);

    QFormLayout* dtmf2 = StackPage(Notebook1, QStringLiteral("DTMF2"));
    DTMFEdit = NewEdit("DTMFEdit", QStringLiteral("Nachricht (variabel)"));
    MarkEdit = NewEdit("MarkEdit", QStringLiteral("Tonlänge (msec, variabel)"));
    SpaceEdit = NewEdit("SpaceEdit", QStringLiteral("Pause (msec, variabel)"));
    dtmf2->addRow(QStringLiteral("Nachricht (variabel)"), DTMFEdit);
    dtmf2->addRow(U8("Tonlänge (msec, variabel)"), MarkEdit);
    dtmf2->addRow(QStringLiteral("Pause (msec, variabel)"), SpaceEdit);

    QFormLayout* sms = StackPage(Notebook1, QStringLiteral("SMS Festnetz"));
    // As with ArtComboBox, the position picks the page, here in Notebook2.
    SMSArtComboBox = NewCombo("SMSArtComboBox", {QStringLiteral("Umschalten auf ES 201912"), QStringLiteral("Umschalten auf Sprache"),
                                                 QStringLiteral("Senden einer PDU"), QStringLiteral("Text-SMS-PDU erzeugen")});
    sms->addRow(QStringLiteral("Festnetz-Funktion:"), SMSArtComboBox);
    Notebook2 = NewStack("Notebook2");
    QFormLayout* sw = StackPage(Notebook2, QStringLiteral("SwitchSMS"));
    IDEdit = NewEdit("IDEdit", QStringLiteral("ID"));
    sw->addRow(QStringLiteral("ID"), IDEdit);
    // Switching to voice has no fields, but the empty page keeps the numbering in step with
    // SMSArtComboBox. Without it "Senden einer PDU", position 2, would show the TextPDU page.
    StackPage(Notebook2, QStringLiteral("SwitchVoice"));
    QFormLayout* pdu = StackPage(Notebook2, QStringLiteral("SendPDU"));
    PDUEdit = NewEdit("PDUEdit", QStringLiteral("PDU (String, variabel)"));
    pdu->addRow(QStringLiteral("PDU (String, variabel)"), PDUEdit);
    QFormLayout* text = StackPage(Notebook2, QStringLiteral("TextPDU"));
    TextDestEdit = NewEdit("TextDestEdit", QStringLiteral("Zielteilnehmer (variabel)"));
    text->addRow(QStringLiteral("Zielteilnehmer (variabel)"), TextDestEdit);
    TextDataMemo = new tOneLineMemo;
    TextDataMemo->setObjectName(QStringLiteral("TextDataMemo"));
    TextDataMemo->setProperty("tavrixLabel", QStringLiteral("Nachricht (variabel)"));
    TextDataMemo->setFixedHeight(54);
    text->addRow(QStringLiteral("Nachricht (variabel)"), TextDataMemo);
    TextvarEdit = NewEdit("TextvarEdit", QStringLiteral("PDU-Variable"));
    text->addRow(QStringLiteral("PDU-Variable"), TextvarEdit);
    sms->addRow(Notebook2);
    PageLayout(page)->addWidget(Notebook1);

    // Kept as a member because ArtComboBoxChange hides it for kinds that have no use for it.
    VerbindungGroupBox = new QGroupBox(QStringLiteral("Verbindungsaufbau"));
    VerbindungGroupBox->setObjectName(QStringLiteral("VerbindungGroupBox"));
    auto* conn = new QFormLayout(VerbindungGroupBox);
    VersucheEdit = NewEdit("VersucheEdit", QStringLiteral("Anzahl der Versuche (variabel)"));
    VersuchsdauerEdit = NewEdit("VersuchsdauerEdit", QStringLiteral("Dauer eines Versuches (variabel)"));
    WartezeitEdit = NewEdit("WartezeitEdit", QStringLiteral("Wartezeit zwischen Versuchen (variabel)"));
    MSNEdit = NewEdit("MSNEdit", QStringLiteral("eigene MSN"));
    SpeedButton1 = NumTypeButton("SpeedButton1");
    conn->addRow(QStringLiteral("Anzahl der Versuche (variabel)"), VersucheEdit);
    conn->addRow(QStringLiteral("Dauer eines Versuches (variabel)"), VersuchsdauerEdit);
    conn->addRow(QStringLiteral("Wartezeit zwischen Versuchen (variabel)"), WartezeitEdit);
    conn->addRow(QStringLiteral("eigene MSN"), Pair(MSNEdit, SpeedButton1));
    PageLayout(page)->addWidget(VerbindungGroupBox);
    PageLayout(page)->addStretch();

    QWidget* more = AddPage(QStringLiteral("Erweitert"));
    // The edit comes back through the last argument; load and store depend on it being set.
    auto* uu = NewEditGroup("UserUserEdit", QStringLiteral("Nachricht (UserUser) (variabel)"), UserUserEdit);
    PageLayout(more)->addWidget(uu);
    auto* at = NewEditGroup("AlertTimeoutEdit", QStringLiteral("Timeout bis Alert (variabel)"), AlertTimeoutEdit);
    PageLayout(more)->addWidget(at);
    PageLayout(more)->addStretch();

    connect(ArtComboBox, &QComboBox::currentIndexChanged, this, &TPagingDlg::ArtComboBoxChange);
    connect(SMSArtComboBox, &QComboBox::currentIndexChanged, this, &TPagingDlg::SMSArtComboBoxChange);
    connect(PagProtokollComboBox, &QComboBox::currentIndexChanged, this, &TPagingDlg::PagProtokollComboBoxChange);
    // Three pages have a field for the called number, but only one page is shown at a time, so
    // their buttons share DestNumberType. A type chosen for one kind therefore also applies to the
    // others.
    for (QPushButton* b : {SpeedButton2, SpeedButton3, SpeedButton4})
        connect(b, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, DestNumberType); });
    connect(SpeedButton1, &QPushButton::clicked, this, [this] { EditNumberType(ctx_, OrigNumberType); });
    resize(520, 600);
}

// Shows the fields of the chosen kind. With nothing selected the list gives -1, which max turns
// into page 0. The settings for setting up a call are hidden for kinds 3 and 4, DTMF on the
// existing connection and SMS. The height is fitted last, when page and group are both settled.
void TPagingDlg::ArtComboBoxChange() {
    const int kind = ArtComboBox->currentIndex();
    ShowOnly(Notebook1, std::max(0, kind));
    VerbindungGroupBox->setVisible(kind != 3 && kind != 4);
    FitHeight();
}

// This stack lies inside the SMS page of Notebook1, so a change of its page also changes the outer
// height.
void TPagingDlg::SMSArtComboBoxChange() {
    ShowOnly(Notebook2, std::max(0, SMSArtComboBox->currentIndex()));
    FitHeight();
}

// The dialog as high as what the chosen kind shows; the width stays as the user left it.
void TPagingDlg::FitHeight() {
    // The new page's size is known only once the layout requests its change posted have run,
    // from the page up through its group boxes to the dialog.
    for (int i = 0; i < 8; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Drops the size hints the layout has cached and works them out again, so that the hints read
    // below belong to the page now shown.
    if (QLayout* l = layout()) {
        l->invalidate();
        l->activate();
    }
    // Taking the larger of the two heights keeps the dialog from becoming lower than its contents
    // need.
    resize(width(), std::max(minimumSizeHint().height(), sizeHint().height()));
}

// Baud rate, bits, parity and stop bit can be set only for V.110 and Modem; for the other
// protocols they are greyed out but keep their values. The "auto" rate exists only while Modem is
// chosen. Going from Modem to V.110 leaves the four enabled and removes "auto".
void TPagingDlg::PagProtokollComboBoxChange() {
    const int prot = PagProtokollComboBox->currentIndex();
    const bool serial = prot == 2 || prot == kModem;
    for (QWidget* w : std::initializer_list<QWidget*>{PagBitsRadioGroup, PagParityRadioGroup, PagStopRadioGroup, PagBaudrateComboBox})
        w->setEnabled(serial);
    const bool hasAuto = PagBaudrateComboBox->count() > kAutoBaud;
    // The test on hasAuto stops a second "auto" when the handler runs twice for the same protocol,
    // as happens in load when setting the list fires the signal and the direct call follows.
    if (prot == kModem && !hasAuto) PagBaudrateComboBox->addItem(QStringLiteral("auto"));
    if (prot != kModem && hasAuto) {
        // Moves the choice to 38400 before "auto" goes, so the rate left does not depend on what
        // the list selects when its current item is removed.
        if (PagBaudrateComboBox->currentIndex() == kAutoBaud) PagBaudrateComboBox->setCurrentIndex(6);
        PagBaudrateComboBox->removeItem(kAutoBaud);
    }
}

void TPagingDlg::load(const designer::TPagingDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    ArtComboBox->setCurrentIndex(d.ArtComboBox);
    TextvarEdit->setText(Qs(d.TextvarEdit));
    TextDestEdit->setText(Qs(d.TextDestEdit));
    TextDataMemo->setPlainText(Qs(d.TextDataMemo));
    SMSArtComboBox->setCurrentIndex(d.SMSArtComboBox);
    IDEdit->setText(Qs(d.IDEdit));
    PDUEdit->setText(Qs(d.PDUEdit));
    NoBChanCheckBox->setChecked(d.NoBChanCheckBox);
    VersucheEdit->setText(Qs(d.VersucheEdit));
    VersuchsdauerEdit->setText(Qs(d.VersuchsdauerEdit));
    WartezeitEdit->setText(Qs(d.WartezeitEdit));
    MSNEdit->setText(Qs(d.MSNEdit));
    UserUserEdit->setText(Qs(d.UserUserEdit));
    AnkTeilnehmerEdit->setText(Qs(d.AnkTeilnehmerEdit));
    DTMFZugangsnummerEdit->setText(Qs(d.DTMFZugangsnummerEdit));
    DTMFEdit->setText(Qs(d.DTMFEdit));
    MarkEdit->setText(Qs(d.MarkEdit));
    SpaceEdit->setText(Qs(d.SpaceEdit));
    DTMFNachrichtEdit->setText(Qs(d.DTMFNachrichtEdit));
    DTMFMaxZeichenEdit->setText(Qs(d.DTMFMaxZeichenEdit));
    PagZugangsnummerEdit->setText(Qs(d.PagZugangsnummerEdit));
    PagTeilnehmerEdit->setText(Qs(d.PagTeilnehmerEdit));
    PagNachrichtMemo->setPlainText(Qs(d.PagNachrichtMemo));
    PagMaxZeichenEdit->setText(Qs(d.PagMaxZeichenEdit));
    PagBenutzerEdit->setText(Qs(d.PagBenutzerEdit));
    PagPasswortEdit->setText(Qs(d.PagPasswortEdit));
    PagDienstComboBox->setCurrentIndex(d.PagDienstComboBox);
    PagProtokollComboBox->setCurrentIndex(d.PagProtokollComboBox);
    PagProtokollComboBoxChange();  // "auto" is there before the stored baud item is chosen
    PagBaudrateComboBox->setCurrentIndex(d.PagBaudrateComboBox);
    // button returns null for a number that is not one of its ids, so such a stored value leaves
    // the group's choice as it was. The same holds for the two groups below.
    if (QAbstractButton* b = bits_->button(d.PagBitsRadioGroup)) b->setChecked(true);
    if (QAbstractButton* b = parity_->button(d.PagParityRadioGroup)) b->setChecked(true);
    if (QAbstractButton* b = stop_->button(d.PagStopRadioGroup)) b->setChecked(true);
    AlertTimeoutEdit->setText(Qs(d.AlertTimeoutEdit));
    DestNumberType = d.NtDest.Word();
    OrigNumberType = d.NtOrig.Word();
    // currentIndexChanged is silent when the stored position is already the current one, for
    // example kind 0 in a new dialog. These calls make sure the pages and the height are set up in
    // that case too.
    ArtComboBoxChange();
    SMSArtComboBoxChange();
}

// Writes the fields of all five kinds, not just the page shown, so entries made for another kind
// are still there when the user switches back to it later.
void TPagingDlg::store(designer::TPagingDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.ArtComboBox = ArtComboBox->currentIndex();
    d.TextvarEdit = Bytes(TextvarEdit->text());
    d.TextDestEdit = Bytes(TextDestEdit->text());
    d.TextDataMemo = Bytes(TextDataMemo->toPlainText());
    d.SMSArtComboBox = SMSArtComboBox->currentIndex();
    d.IDEdit = Bytes(IDEdit->text());
    d.PDUEdit = Bytes(PDUEdit->text());
    d.NoBChanCheckBox = NoBChanCheckBox->isChecked();
    d.VersucheEdit = Bytes(VersucheEdit->text());
    d.VersuchsdauerEdit = Bytes(VersuchsdauerEdit->text());
    d.WartezeitEdit = Bytes(WartezeitEdit->text());
    d.MSNEdit = Bytes(MSNEdit->text());
    d.UserUserEdit = Bytes(UserUserEdit->text());
    d.AnkTeilnehmerEdit = Bytes(AnkTeilnehmerEdit->text());
    d.DTMFZugangsnummerEdit = Bytes(DTMFZugangsnummerEdit->text());
    d.DTMFEdit = Bytes(DTMFEdit->text());
    d.MarkEdit = Bytes(MarkEdit->text());
    d.SpaceEdit = Bytes(SpaceEdit->text());
    d.DTMFNachrichtEdit = Bytes(DTMFNachrichtEdit->text());
    d.DTMFMaxZeichenEdit = Bytes(DTMFMaxZeichenEdit->text());
    d.PagZugangsnummerEdit = Bytes(PagZugangsnummerEdit->text());
    d.PagTeilnehmerEdit = Bytes(PagTeilnehmerEdit->text());
    d.PagNachrichtMemo = Bytes(PagNachrichtMemo->toPlainText());
    d.PagMaxZeichenEdit = Bytes(PagMaxZeichenEdit->text());
    d.PagBenutzerEdit = Bytes(PagBenutzerEdit->text());
    d.PagPasswortEdit = Bytes(PagPasswortEdit->text());
    d.PagDienstComboBox = PagDienstComboBox->currentIndex();
    d.PagProtokollComboBox = PagProtokollComboBox->currentIndex();
    d.PagBaudrateComboBox = PagBaudrateComboBox->currentIndex();
    // Gives the position set in RadioGroup, so "Even" is stored as 1 for the parity; it is -1
    // while no button is chosen.
    d.PagBitsRadioGroup = bits_->checkedId();
    d.PagParityRadioGroup = parity_->checkedId();
    d.PagStopRadioGroup = stop_->checkedId();
    d.AlertTimeoutEdit = Bytes(AlertTimeoutEdit->text());
    d.NtDest = TNumTypeForm::FromWord(DestNumberType);
    d.NtOrig = TNumTypeForm::FromWord(OrigNumberType);
}

// No condition is attached to the checks here, so an entry on a page that is not shown is checked
// as well.
std::vector<tCheck> TPagingDlg::Checks() const {
    using K = tCheckKind;
    // The memo is not a line edit, so its check gets a small reader of its own, which copies the
    // pointer and fetches the text when called.
    return {
        FieldCheck(TextOf(AnkTeilnehmerEdit), K::StrExpr, 0),
        FieldCheck(TextOf(DTMFZugangsnummerEdit), K::StrExpr, 1),
        FieldCheck(TextOf(DTMFNachrichtEdit), K::StrExpr, 2),
        FieldCheck(TextOf(DTMFEdit), K::StrExpr, 2),
        FieldCheck(TextOf(MarkEdit), K::IntExpr, 12),
        FieldCheck(TextOf(SpaceEdit), K::IntExpr, 13),
        FieldCheck(TextOf(PagZugangsnummerEdit), K::StrExpr, 3),
        FieldCheck(TextOf(PagTeilnehmerEdit), K::StrExpr, 4),
        FieldCheck([m = PagNachrichtMemo] { return MemoText(m); }, K::StrExpr, 5),
        FieldCheck(TextOf(PagBenutzerEdit), K::StrExpr, 6),
        FieldCheck(TextOf(PagPasswortEdit), K::StrExpr, 7),
        RangeCheck(TextOf(VersucheEdit), ranges::PagingAttempts, 8),
        RangeCheck(TextOf(VersuchsdauerEdit), ranges::PagingAttemptTime, 9),
        RangeCheck(TextOf(WartezeitEdit), ranges::PagingWait, 10),
        RangeCheck(TextOf(AlertTimeoutEdit), ranges::PagingAlertTimeout, 11),
        // The lengths are stored as numbers: refuse what is none while the dialog is open.
        NumberCheck(TextOf(DTMFMaxZeichenEdit), "maximal Zeichen (DTMF)"),
        NumberCheck(TextOf(PagMaxZeichenEdit), "max. Zeichen (Paging)"),
    };
}

}  // namespace tavrix::designer::dialogs
