// Fax and paging dialogs: check tables, defaults, what OK keeps, the enabling rules and the
// one-line memos.
#include <QtGui/QClipboard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>

#include <map>

#include "DialogsTestSupport.h"
#include "Txfax.h"
#include "Txpaging.h"
#include "txelemenFax.h"
#include "txelemenPaging.h"

namespace tavrix::designer::dialogs::test {
namespace {

constexpr int kFax = 11, kPaging = 23;
// An expression cut off after its operator, so a field whose syntax is checked refuses it.
const char* const kBadExpr = "\"a\" +";

// One row: edit puts the fresh dialog into a state, ids are the message numbers validate must then
// give, and what names the row when it fails.
template <class T>
struct FaxPagingRow {
    const char* what;
    std::function<void(T&)> edit;
    std::vector<int> ids;
};

class FaxPaging : public DialogsTest {
protected:
    // Drive takes the callback first and e.Edit then runs it on the opened dialog, so v is filled
    // only when Edit returns. Every row gets a new element, which keeps one row's edits out of the
    // next. Ids are compared as a list, so an extra message or another order fails too.
    template <class T>
    void RunTable(int type, const std::vector<FaxPagingRow<T>>& rows) {
        for (const auto& r : rows) {
            tFileElement& e = New(type, 10, 10);
            tValidation v;
            Drive<T>([&](T& d) {
                r.edit(d);
                v = d.validate();
            });
            e.Edit(11, 11);
            EXPECT_EQ(v.Ids(), r.ids) << r.what;
        }
    }
};

// A new element sends on the existing connection and names no document, so an untouched dialog
// already gives 13. A row that expects no message must therefore name a document or stop sending.
// Where two things are wrong only the first found is listed: the bad number on a new call gives 0
// alone, though the document is missing as well.
TEST_F(FaxPaging, FaxChecks) {
    const auto document = [](TFaxSendenDlg& d) { Type(d.DateiEdit, "\"brief.sff\""); };
    RunTable<TFaxSendenDlg>(kFax, {
        {"neither send nor receive", [](auto& d) { d.SendenCheckbox->setChecked(false); }, {6}},
        {"list of documents", [](auto& d) { Type(d.DateiEdit, "Faxe!"); }, {}},
        {"broken document", [](auto& d) { Type(d.DateiEdit, kBadExpr); }, {3}},
        {"number on the existing connection", [&](auto& d) { document(d); d.RufnummerEdit->setText(kBadExpr); }, {}},
        {"number on a new call", [](auto& d) { d.WaehlenRadioButton->setChecked(true); Type(d.RufnummerEdit, kBadExpr); }, {0}},
        {"ring time on the existing connection", [](auto& d) { d.ZeitEdit->setText(""); }, {9}},
        // The document is what the element sends: it must be named whenever it is sent.
        {"a new element sends no document", [](auto&) {}, {13}},
        {"blanks around an empty literal", [](auto& d) { Type(d.DateiEdit, " \"\" "); }, {13}},
        {"a document variable", [](auto& d) { Type(d.DateiEdit, "datei$"); }, {}},
        {"no document on a new call", [](auto& d) { d.WaehlenRadioButton->setChecked(true); }, {13}},
        {"only receiving needs no document", [](auto& d) {
             d.SendenCheckbox->setChecked(false);
             d.EmpfangenCheckBox->setChecked(true);
         }, {}},
    });
}

TEST_F(FaxPaging, NewFaxShowsTheLastStationIdAndKeepsTheNextOnes) {
    main.Config.FaxStationId = "\"Station\"";
    main.Config.FaxHeadline = "\"Kopf\"";
    auto& e = New<tFaxElement>(kFax, 10, 10);
    const std::string id25 = "\"" + std::string(23, 'i') + "\"";
    const std::string head90 = "\"" + std::string(88, 'h') + "\"";
    Drive<TFaxSendenDlg>([&](TFaxSendenDlg& d) {
        EXPECT_TRUE(d.UmschaltenRadioButton->isChecked());
        EXPECT_TRUE(d.SendenCheckbox->isChecked());
        EXPECT_EQ(d.Notebook1->currentIndex(), 1);
        EXPECT_EQ(d.KennungEdit->text(), QStringLiteral("\"Station\""));
        EXPECT_EQ(d.KopfzeileEdit->text(), QStringLiteral("\"Kopf\""));
        d.KennungEdit->setText(QString::fromStdString(id25));
        d.KopfzeileEdit->setText(QString::fromStdString(head90));
        // Names a document, since a sending element without one fails check 13.
        d.DateiEdit->setText(QStringLiteral("\"brief.sff\""));
        ClickOk(d);
    });
    e.Edit(11, 11);
    // The cut counts the quotes: of 25 characters the opening quote and 19 letters remain, and the
    // closing quote is gone. The heading is cut in the same way from 90 to 80.
    EXPECT_EQ(main.Config.FaxStationId, id25.substr(0, 20));
    EXPECT_EQ(main.Config.FaxHeadline, head90.substr(0, 80));
}

TEST_F(FaxPaging, FaxDocumentKindAndUnlistedRate) {
    auto& e = New<tFaxElement>(kFax, 10, 10);
    // A rate the list does not offer: the combo then has no selection (-1), and OK must leave the
    // 3600 in the element instead of storing a rate derived from -1.
    e.Rate = 3600;
    Drive<TFaxSendenDlg>([](TFaxSendenDlg& d) {
        d.DateiEdit->setText(QStringLiteral("\"brief.sff\""));
        d.DokumentRadioButton->click();  // already chosen: the field stays
        EXPECT_EQ(d.DateiEdit->text(), QStringLiteral("\"brief.sff\""));
        // A real change of kind resets the name to an empty literal, so a document has to be named
        // again before OK.
        d.ASCIIRadioButton->click();
        EXPECT_EQ(d.DateiEdit->text(), QStringLiteral("\"\""));
        EXPECT_TRUE(d.UmwandelnComboBox->isEnabled());
        EXPECT_EQ(d.GeschwComboBox->currentIndex(), -1);
        d.DateiEdit->setText(QStringLiteral("\"brief.txt\""));
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.Rate, 3600);
    EXPECT_TRUE(e.Ascii);
}

// The browse button asks for fax files or text files as the document kind says.
TEST_F(FaxPaging, FaxBrowseFollowsTheDocumentKind) {
    auto& e = New<tFaxElement>(kFax, 10, 10);
    Drive<TFaxSendenDlg>([](TFaxSendenDlg& d) {
        d.DokumentRadioButton->click();
        d.SpeedButton1->click();
        d.ASCIIRadioButton->click();
        d.SpeedButton1->click();
        d.DateiEdit->setText(QStringLiteral("\"brief.txt\""));
        ClickOk(d);
    });
    e.Edit(11, 11);
    ASSERT_EQ(browsers.requests.size(), 2u);
    EXPECT_EQ(browsers.requests[0].kind, FileBrowsers::Kind::Fax);
    EXPECT_EQ(browsers.requests[1].kind, FileBrowsers::Kind::FaxText);
}

// NextElement holds the send link while the element sends, and the receive link sits in
// ReceiveElement. Once sending is switched off, NextElement takes over the receive target: here it
// changes from sendTarget to receiveTarget.
TEST_F(FaxPaging, FaxLinksFollowTheirMeaning) {
    auto& e = New<tFaxElement>(kFax, 10, 10);
    tFileElement& sendTarget = New(1, 200, 200);
    tFileElement& receiveTarget = New(1, 300, 300);
    e.NextElement = &sendTarget;
    Drive<TFaxSendenDlg>([](TFaxSendenDlg& d) {
        d.EmpfangenCheckBox->setChecked(true);
        d.DateiEdit->setText(QStringLiteral("\"brief.sff\""));
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.NextElement, &sendTarget);
    EXPECT_EQ(e.ReceiveElement, nullptr);

    e.ReceiveElement = &receiveTarget;
    Drive<TFaxSendenDlg>([](TFaxSendenDlg& d) {
        d.SendenCheckbox->setChecked(false);
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.NextElement, &receiveTarget);
}

TEST_F(FaxPaging, PagingChecks) {
    // The first row shows kind 0 and still gets 7 for the password on another page: the checks do
    // not depend on the page shown.
    RunTable<TPagingDlg>(kPaging, {
        {"password of another kind", [](auto& d) { d.ArtComboBox->setCurrentIndex(0); d.PagPasswortEdit->setText(kBadExpr); }, {7}},
        {"dtmf digits", [](auto& d) { d.DTMFEdit->setText(kBadExpr); }, {2}},
        {"unchecked fields",
         [](auto& d) {
             for (QLineEdit* e : {d.MSNEdit, d.UserUserEdit, d.IDEdit, d.PDUEdit, d.TextDestEdit, d.TextvarEdit}) e->setText(kBadExpr);
             d.TextDataMemo->setPlainText(kBadExpr);
         },
         {}},
        {"dtmf length no number", [](auto& d) { d.DTMFMaxZeichenEdit->setText("x"); }, {kBadNumber}},
        {"paging length no number", [](auto& d) { d.PagMaxZeichenEdit->setText("12a"); }, {kBadNumber}},
    });
}

TEST_F(FaxPaging, PagingRefusedLengthChangesNothing) {
    auto& e = New<tPagingElement>(kPaging, 10, 10);
    Drive<TPagingDlg>([](TPagingDlg& d) {
        // A good length comes before the bad one: were the fields stored one by one as they are
        // checked, 12 would already be in the element. It keeps 30, the value a new element starts
        // with.
        d.DTMFMaxZeichenEdit->setText(QStringLiteral("12"));
        d.PagMaxZeichenEdit->setText(QStringLiteral("zwanzig"));
        ClickOk(d);
        EXPECT_EQ(d.result(), 0);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.DtmfMaxChars, 30);
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].text, "Fehlerhafte Zahl: max. Zeichen (Paging)");
}

TEST_F(FaxPaging, PagingProtocolAndAutoBaud) {
    tFileElement& e = New(kPaging, 10, 10);
    Drive<TPagingDlg>([](TPagingDlg& d) {
        d.PagProtokollComboBox->setCurrentIndex(TPagingDlg::kModem);
        ASSERT_EQ(d.PagBaudrateComboBox->count(), 8);
        EXPECT_EQ(d.PagBaudrateComboBox->itemText(7), QStringLiteral("auto"));
        EXPECT_TRUE(d.PagBitsRadioGroup->isEnabled());
        // Leaves "auto" selected while the protocol changes: entry 7 is dropped, and the selection
        // falls back to 38400 instead of becoming empty.
        d.PagBaudrateComboBox->setCurrentIndex(7);
        d.PagProtokollComboBox->setCurrentIndex(4);
        EXPECT_EQ(d.PagBaudrateComboBox->currentText(), QStringLiteral("38400"));
        EXPECT_EQ(d.PagBaudrateComboBox->count(), 7);
        for (QWidget* w : std::initializer_list<QWidget*>{d.PagBitsRadioGroup, d.PagParityRadioGroup, d.PagStopRadioGroup,
                                                          d.PagBaudrateComboBox})
            EXPECT_FALSE(w->isEnabled());
        for (int kind = 0; kind < 5; ++kind) {
            d.ArtComboBox->setCurrentIndex(kind);
            // isVisibleTo asks whether the group would show once the dialog does, so the check
            // holds without the dialog being on the screen.
            EXPECT_EQ(d.VerbindungGroupBox->isVisibleTo(&d), kind < 3) << kind;
            EXPECT_EQ(d.Notebook1->currentIndex(), kind);
        }
        for (int f = 0; f < 4; ++f) {
            d.SMSArtComboBox->setCurrentIndex(f);
            EXPECT_EQ(d.Notebook2->currentIndex(), f);
        }
    });
    e.Edit(11, 11);
}

// Protocol 4 has no entry 7, so the rate list depends on the protocol and a stored 7 can be
// selected only while the list contains it. This guards the order in which load sets the two.
TEST_F(FaxPaging, PagingStoredModemAutoStays) {
    auto& e = New<tPagingElement>(kPaging, 10, 10);
    e.PagProtocol = TPagingDlg::kModem;
    e.PagBaudRate = TPagingDlg::kAutoBaud;
    Drive<TPagingDlg>([](TPagingDlg& d) {
        EXPECT_EQ(d.PagBaudrateComboBox->currentIndex(), TPagingDlg::kAutoBaud);
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.PagBaudRate, TPagingDlg::kAutoBaud);
}

// Each kind shows its own fields without the empty space a larger kind's fields would take.
TEST_F(FaxPaging, PagingFitsWhatItsKindShows) {
    auto& e = New<tPagingElement>(kPaging, 10, 10);
    bool ran = false;
    Drive<TPagingDlg>([&](TPagingDlg& d) {
        ran = true;
        d.show();
        std::map<int, int> heights;
        // Kind 2 comes first so that the dialog has to shrink for the smaller kinds, and again
        // last, so that heights[2] is the height after growing back.
        for (int kind : {2, 0, 1, 3, 4, 2}) {
            SCOPED_TRACE(kind);
            d.ArtComboBox->setCurrentIndex(kind);
            // Lets pending layout work finish, or the height read next could still be the previous
            // kind's.
            QApplication::processEvents();
            heights[kind] = d.height();
            EXPECT_LE(d.Notebook1->height(), d.Notebook1->currentWidget()->sizeHint().height() + 16);
        }
        EXPECT_LT(heights[0], heights[2] - 100);
        EXPECT_LT(heights[3], heights[2] - 100);
        EXPECT_LT(heights[0], 600);
        ClickOk(d);
    });
    e.Edit(11, 11);
    // Without this the test would pass if the dialog never opened, since the other checks are all
    // inside the callback.
    EXPECT_TRUE(ran);
}

// As a user picks them: "Paging", then "Anklingeln", the dialog shown as a modal one. The fit
// follows the page that is shown, and the password is not shown in clear.
TEST_F(FaxPaging, TheHeightFollowsEachChoiceAndThePasswordIsMasked) {
    auto& e = New<tPagingElement>(kPaging, 10, 10);
    int ringing = 0, paging = 0, ringingAgain = 0;
    bool masked = false;
    Drive<TPagingDlg>([&](TPagingDlg& d) {
        d.show();
        QApplication::processEvents();
        ringing = d.height();
        // Two steps down go from the first entry to index 2, through the keyboard handling that
        // setCurrentIndex skips.
        QTest::keyClick(d.ArtComboBox, Qt::Key_Down);
        QTest::keyClick(d.ArtComboBox, Qt::Key_Down);
        QApplication::processEvents();
        paging = d.height();
        masked = d.PagPasswortEdit->echoMode() != QLineEdit::Normal;
        d.ArtComboBox->setCurrentIndex(0);
        QApplication::processEvents();
        ringingAgain = d.height();
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_GT(paging, ringing + 100);
    // Exact, so a dialog that stays even slightly too high after paging fails.
    EXPECT_EQ(ringingAgain, ringing);
    EXPECT_TRUE(masked);
}

TEST_F(FaxPaging, MemosTakeNoLineBreak) {
    auto& e = New<tPagingElement>(kPaging, 10, 10);
    Drive<TPagingDlg>([](TPagingDlg& d) {
        d.ArtComboBox->setCurrentIndex(2);
        d.PagNachrichtMemo->clear();
        d.PagNachrichtMemo->setFocus();
        QTest::keyClicks(d.PagNachrichtMemo, "\"ab");
        QTest::keyClick(d.PagNachrichtMemo, Qt::Key_Return);
        QTest::keyClicks(d.PagNachrichtMemo, "c");
        // Traced: the keys give "ab, Return adds nothing, c follows, then the paste turns \r\n
        // into one blank and \n into another. The closing quote comes from the clipboard, so the
        // memo ends as the complete literal "abc1 2 3".
        QApplication::clipboard()->setText(QStringLiteral("1\r\n2\n3\""));
        d.PagNachrichtMemo->paste();
        EXPECT_EQ(d.PagNachrichtMemo->toPlainText(), QStringLiteral("\"abc1 2 3\""));
        ClickOk(d);
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.PagMessage, "\"abc1 2 3\"");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
