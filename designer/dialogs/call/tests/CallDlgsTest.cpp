// Call acceptance, services, transfer, conference and the interconnect flags: one check table
// per dialog, what reaches the element, and the enabling rules.
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QStackedWidget>

#include "DialogsTestSupport.h"
#include "RufannahmeDlg.h"
#include "VermittelnDlg.h"
#include "txelemenAnnehmen.h"
#include "txelemenVermitteln.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Tests the call dialogs by running them against real elements: a test creates an element with
// New, registers a script with Drive, then calls Edit, which opens the dialog the script works on.
// The checks are table-driven through RunTable and Validate; other tests click OK and look at what
// arrived in the element. ConfParam goes one level deeper, with a second script for the form
// opened from inside a dialog. In each case Drive has to come before the call that opens the
// window.
constexpr int kAnnehmen = 28, kParken = 25, kVermitteln = 19, kKonferenz = 33;
// Both constants end in an operator without a right operand, so they fail as expressions while
// still being non-empty.
const char* const kBadStr = "\"a\" +";
const char* const kBadInt = "1 +";

// One row of a check table. ids is compared as a sequence, so the order of the failures counts as
// well as their number; an empty list means the input is accepted.
template <class T>
struct CallRow {
    const char* what;
    std::function<void(T&)> edit;
    std::vector<int> ids;
};

// Replaces the whole text in code. QLineEdit::setText emits textChanged but not textEdited, so
// handlers that wait for real typing do not run.
void SetTo(QLineEdit* e, const char* text) { e->setText(QString::fromUtf8(text)); }

class CallDlgs : public DialogsTest {
protected:
    // Calls validate() inside the open dialog instead of clicking OK and hands the result out
    // through v. The script captures v and edit by reference, which holds because Edit runs it
    // before this function returns. Edit is expected to return true even for rows whose checks
    // fail.
    template <class T>
    tValidation Validate(int type, const std::function<void(T&)>& edit) {
        tFileElement& e = New(type, 10, 10);
        tValidation v;
        Drive<T>([&](T& d) {
            edit(d);
            v = d.validate();
        });
        EXPECT_TRUE(e.Edit(11, 11));
        return v;
    }
    // Each row gets a new element through Validate, so edits of one row cannot leak into the next.
    // EXPECT lets the remaining rows run after a mismatch, and r.what names the failing one.
    template <class T>
    void RunTable(int type, const std::vector<CallRow<T>>& rows) {
        for (const CallRow<T>& r : rows) EXPECT_EQ(Validate<T>(type, r.edit).Ids(), r.ids) << r.what;
    }
};

// The first row breaks two fields but expects only id 0, so checking ends at the first failure.
// The last row shows that the connected number is checked under action 4 too.
TEST_F(CallDlgs, AcceptanceChecks) {
    RunTable<TRufannahmeDlg>(kAnnehmen, {
        {"msn and number", [](auto& d) { Type(d.MSNEdit, kBadStr); Type(d.RufnummerEdit, kBadStr); }, {0}},
        {"connected alone", [](auto& d) { Type(d.ConnectedEdit, kBadStr); }, {2}},
        {"cause unchecked", [](auto& d) { Type(d.AblehngrundEdit, "xyz"); }, {}},
        {"any action", [](auto& d) { d.AktionComboBox->setCurrentIndex(4); Type(d.ConnectedEdit, kBadStr); }, {2}},
    });
}

// A failure in keypad (2) or user-user (3) does not end the checking, whereas one in park (0)
// does: bad keypad plus bad receiver gives {2, 4}, but bad park plus bad keypad gives just {0}.
TEST_F(CallDlgs, ServicesChecksGoOnOnlyForKeypadAndUserUser) {
    RunTable<TParkenDlg>(kParken, {
        {"keypad and user-user empty", [](auto& d) { Type(d.KeypadEdit, ""); Type(d.UserUserEdit, ""); }, {2, 3}},
        {"park stops", [](auto& d) { Type(d.ParkEdit, kBadStr); Type(d.KeypadEdit, kBadStr); }, {0}},
        {"keypad goes on", [](auto& d) { Type(d.KeypadEdit, kBadStr); Type(d.MWActRecvEdit, kBadStr); }, {2, 4}},
        {"provided number", [](auto& d) { Type(d.MWActProvEdit, kBadStr); }, {7}},
        {"service", [](auto& d) { Type(d.MWActComboBox->lineEdit(), "abc +"); }, {6}},
        {"dial and ect unchecked", [](auto& d) { Type(d.DialEdit, kBadStr); Type(d.ECTLineEdit, "x y"); }, {}},
    });
    EXPECT_EQ(Validate<TParkenDlg>(kParken, [](auto& d) { Type(d.KeypadEdit, ""); Type(d.UserUserEdit, ""); })
                  .StaysOpen(),
              true);
}

// In the second row the ids follow the order of the checks, not their size: {2, 7, 3}. The flag
// words must fit 32 bits, so the eight hex digits of $FFFFFFFF pass and the nine of $123456789
// give kBadNumber.
TEST_F(CallDlgs, TransferChecks) {
    RunTable<TVermittelnDlg>(kVermitteln, {
        {"list of numbers", [](auto& d) { Type(d.RufnummerEdit, "Nummern!"); }, {}},
        {"intro and hold music go on",
         [](auto& d) { SetTo(d.EinleitungEdit, kBadStr); SetTo(d.HaltemusikEdit, kBadStr); Type(d.UserUserEdit, kBadStr); },
         {2, 7, 3}},
        {"number stops", [](auto& d) { Type(d.RufnummerEdit, kBadStr); Type(d.MSNEdit, kBadStr); }, {0}},
        {"empty intro", [](auto& d) { SetTo(d.EinleitungEdit, ""); }, {}},
        {"flags no number", [](auto& d) { SetTo(d.Flags1Edit, "x"); }, {kBadNumber}},
        {"flags full pattern", [](auto& d) { SetTo(d.Flags1Edit, "$FFFFFFFF"); SetTo(d.Flags2Edit, "17"); }, {}},
        {"flags too long", [](auto& d) { SetTo(d.Flags2Edit, "$123456789"); }, {kBadNumber}},
    });
    EXPECT_EQ(Validate<TVermittelnDlg>(kVermitteln, [](auto& d) { SetTo(d.Flags1Edit, "x"); }).Messages[0].Text,
              "Fehlerhafte Zahl: Haupt-Parameter");
}

// The MSN is a valid quoted literal, so the flag text alone causes the refusal. OK must then keep
// the dialog open, show one message and leave the element's old flags in place.
TEST_F(CallDlgs, TransferRefusedFlagsLeaveTheElementAlone) {
    auto& e = New<tVermittelnElement>(kVermitteln, 10, 10);
    const int32_t before = e.Flags1;
    Drive<TVermittelnDlg>([](TVermittelnDlg& d) {
        Type(d.MSNEdit, "\"123\"");
        SetTo(d.Flags1Edit, "abc");
        ClickOk(d);
        EXPECT_TRUE(d.isVisible());
    });
    e.Edit(11, 11);
    EXPECT_EQ(e.Flags1, before);
    EXPECT_EQ(sink.shown().size(), 1u);
}

TEST_F(CallDlgs, TransferFlagsTheDialogTakesReachTheElement) {
    auto& e = New<tVermittelnElement>(kVermitteln, 10, 10);
    Drive<TVermittelnDlg>([](TVermittelnDlg& d) {
        Type(d.MSNEdit, "\"123\"");
        SetTo(d.Flags1Edit, "$FFFFFFFF");
        SetTo(d.Flags2Edit, "17");
        ClickOk(d);
    });
    e.Edit(11, 11);
    // $FFFFFFFF sets all 32 bits, which reads as -1 in the signed int32_t field.
    EXPECT_EQ(e.Flags1, -1);
    EXPECT_EQ(e.Flags2, 17);
    EXPECT_TRUE(sink.shown().empty());
}

// Every row selects its action first, because the field that is checked depends on it. A list name
// needs the trailing "!": "Leitungen!" passes, while "Liste" and "x$" are refused.
TEST_F(CallDlgs, ConferenceChecks) {
    RunTable<TKonferenzDlg>(kKonferenz, {
        {"no parties", [](auto& d) { d.AktionComboBox->setCurrentIndex(0); SetTo(d.InstanzEdit, ""); }, {0}},
        {"list of lines", [](auto& d) { d.AktionComboBox->setCurrentIndex(0); SetTo(d.InstanzEdit, "Leitungen!"); }, {}},
        {"conference list", [](auto& d) { d.AktionComboBox->setCurrentIndex(4); SetTo(d.ConfVarEdit, "Liste"); }, {4}},
        {"party list", [](auto& d) { d.AktionComboBox->setCurrentIndex(5); SetTo(d.ConfPartVarEdit, "x$"); }, {5}},
        {"interval", [](auto& d) { d.AktionComboBox->setCurrentIndex(2); SetTo(d.IntervallEdit, kBadInt); }, {6}},
    });
}

// Combo index and stored action must agree in both directions, so each saved action is read back
// when the dialog is reopened.
TEST_F(CallDlgs, AcceptanceActionCodesAndNames) {
    auto& e = New<tAnnehmenElement>(kAnnehmen, 10, 10);
    Drive<TRufannahmeDlg>([](TRufannahmeDlg& d) {
        EXPECT_EQ(d.AktionComboBox->currentIndex(), 0);
        d.AktionComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(e.Action, tAnnehmenElement::Reject);
    Drive<TRufannahmeDlg>([](TRufannahmeDlg& d) {
        EXPECT_EQ(d.AktionComboBox->currentIndex(), 1);
        d.AktionComboBox->setCurrentIndex(0);
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(e.Action, tAnnehmenElement::Accept);

    Drive<TRufannahmeDlg>([](TRufannahmeDlg& d) {
        d.BezeichnerEdit->setText(QStringLiteral("Ruf annehmen"));
        d.AktionComboBox->setCurrentIndex(2);
        d.AktionComboBoxClick();
        EXPECT_EQ(d.BezeichnerEdit->text(), QStringLiteral("Weiterleiten"));
        EXPECT_EQ(d.Notebook1->currentIndex(), 2);
        d.BezeichnerEdit->setText(QStringLiteral("Annehmen"));
        // Here AktionComboBoxClick is not called by hand, yet the default name must still have
        // changed to "Ablehnen" after OK.
        d.AktionComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(11, 11));
    EXPECT_EQ(e.Name, "Ablehnen");
}

TEST_F(CallDlgs, ConferenceStopOnDisconnectOnlyForReadingActions) {
    tFileElement& e = New(kKonferenz, 10, 10);
    Drive<TKonferenzDlg>([](TKonferenzDlg& d) {
        for (int a = 0; a < 8; ++a) {
            d.AktionComboBox->setCurrentIndex(a);
            // setCurrentIndex does not emit activated as a user's choice does, so the handler is
            // called directly.
            d.AktionComboBoxClick();
            EXPECT_EQ(d.OnDiscCheckBox->isEnabled(), a >= 4) << a;
            EXPECT_EQ(d.Notebook1->currentIndex(), a);
        }
    });
    e.Edit(11, 11);
}

TEST_F(CallDlgs, TransferTechniqueEnabling) {
    tFileElement& e = New(kVermitteln, 10, 10);
    Drive<TVermittelnDlg>([](TVermittelnDlg& d) {
        // The hunt edit depends on both the technique and this box, so the box is checked first to
        // let the table show the technique's effect alone.
        d.LineHuntCheckBox->setChecked(true);
        const struct {
            int technique;
            bool group, hunt;
        } rows[] = {{0, false, false}, {1, false, false}, {2, false, true}, {3, false, false}, {4, true, true}};
        for (const auto& r : rows) {
            d.TechnikComboBox->setCurrentIndex(r.technique);
            // isVisibleTo asks whether the group would show if the dialog did, so the result does
            // not depend on the dialog's own visibility.
            EXPECT_EQ(d.FlagsGroupBox->isVisibleTo(&d), r.group) << r.technique;
            EXPECT_EQ(d.LineHuntCheckBox->isEnabled(), r.hunt) << r.technique;
            EXPECT_EQ(d.LineHuntEdit->isEnabled(), r.hunt) << r.technique;
        }
        // The loop ended on technique 4, which allows line hunting, so only the cleared box can
        // disable the edit now.
        d.LineHuntCheckBox->setChecked(false);
        EXPECT_FALSE(d.LineHuntEdit->isEnabled());
    });
    e.Edit(11, 11);
}

class ConfParam : public CallDlgs {
protected:
    // Opens the form from the transfer dialog (transfer) or the conference dialog's page 0.
    void Open(bool transfer, const char* mainText, const char* partyText, std::function<void(TConfParamForm&)> script) {
        // The inner form's script must be registered before the outer dialog opens, because the
        // button click further down opens the form and returns only once it has closed.
        Drive<TConfParamForm>(std::move(script));
        if (transfer) {
            tFileElement& e = New(kVermitteln, 10, 10);
            Drive<TVermittelnDlg>([&](TVermittelnDlg& d) {
                SetTo(d.Flags1Edit, mainText);
                SetTo(d.Flags2Edit, partyText);
                d.TechnikComboBox->setCurrentIndex(4);
                QTest::mouseClick(d.httpgetfilebutton, Qt::LeftButton);
                // Read after the form has closed but while the dialog's widgets still exist, so
                // the test can compare the written-back words later.
                main_ = d.Flags1Edit->text();
                party_ = d.Flags2Edit->text();
            });
            e.Edit(11, 11);
        } else {
            tFileElement& e = New(kKonferenz, 10, 10);
            Drive<TKonferenzDlg>([&](TKonferenzDlg& d) {
                d.AktionComboBox->setCurrentIndex(0);
                d.AktionComboBoxChange();
                SetTo(d.MainEdit, mainText);
                SetTo(d.ConnectedEdit, partyText);
                QTest::mouseClick(d.httpgetfilebutton, Qt::LeftButton);
                main_ = d.MainEdit->text();
                party_ = d.ConnectedEdit->text();
            });
            e.Edit(11, 11);
        }
    }
    // Counts the boxes that are not hidden within the form, which is how the two modes differ.
    static int Shown(const TConfParamForm& f) {
        int n = 0;
        for (const QCheckBox* b : f.CheckBoxes) n += b->isVisibleTo(&f) ? 1 : 0;
        return n;
    }
    QString main_, party_;
};

TEST_F(ConfParam, TransferModeShowsSixBoxesAndItsTexts) {
    Open(true, "0", "0", [](TConfParamForm& f) {
        EXPECT_EQ(Shown(f), 6);
        EXPECT_EQ(f.HelpId(), 3681);
        EXPECT_EQ(f.CheckBoxes[0]->text(), QString::fromUtf8("Sprachübermittlung von dieser Leitung zur vermittelten Leitung"));
        EXPECT_EQ(f.CheckBoxes[1]->text(), QString::fromUtf8("Sprachübermittlung von der vermittelten Leitung zu dieser Leitung"));
        EXPECT_EQ(f.CheckBoxes[9]->text(),
                  QStringLiteral("Diese Leitung kann ihre Wave-Ausgaben in das Konferenzsignal der vermittelten Leitung mischen"));
        f.reject();
    });
    Open(false, "0", "0", [](TConfParamForm& f) {
        EXPECT_EQ(Shown(f), 10);
        EXPECT_EQ(f.HelpId(), 4170);
        f.reject();
    });
}

// Box 0 stands for bit 0 of the party word (1) and box 6 for bit 2 of the main word (4), so one
// click on OK fills both words.
TEST_F(ConfParam, WordsFromTheBoxes) {
    Open(false, "0", "0", [](TConfParamForm& f) {
        f.CheckBoxes[0]->setChecked(true);
        f.CheckBoxes[6]->setChecked(true);
        QTest::mouseClick(f.Button3, Qt::LeftButton);
    });
    EXPECT_EQ(main_, QStringLiteral("4"));
    EXPECT_EQ(party_, QStringLiteral("1"));
}

// Text that is no integer opens the form with 0 and 3; the 3 is bits 0 and 1, hence the first two
// boxes are checked.
TEST_F(ConfParam, UnreadableWordsOpenWithDefaultsAndHiddenBitsAreCleared) {
    Open(true, "abc", "abc", [](TConfParamForm& f) {
        EXPECT_EQ(f.MainFlags, 0);
        EXPECT_EQ(f.PartyFlags, 3);
        EXPECT_TRUE(f.CheckBoxes[0]->isChecked());
        EXPECT_TRUE(f.CheckBoxes[1]->isChecked());
        QTest::mouseClick(f.Button3, Qt::LeftButton);
    });
    EXPECT_EQ(main_, QStringLiteral("0"));
    EXPECT_EQ(party_, QStringLiteral("3"));
    // OK builds the words from the boxes alone, so set bits without a box are dropped: 4+8+16+32 =
    // 60 for the main word and 1+2+4+8+16+32 = 63 for the party word. These four and six bits
    // account for the ten boxes.
    Open(false, "$FFFFFFFF", "$FFFFFFFF", [](TConfParamForm& f) { QTest::mouseClick(f.Button3, Qt::LeftButton); });
    EXPECT_EQ(main_, QStringLiteral("60"));   // bits 2-5
    EXPECT_EQ(party_, QStringLiteral("63"));  // bits 0-5
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
