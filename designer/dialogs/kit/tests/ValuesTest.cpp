// What reaches the element after OK (and what does not after Cancel).
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QTableWidget>

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "DialogsTestSupport.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SmallDlgs.h"
#include "TextDlg.h"
#include "txelemenCore.h"
#include "txelemenDTMF.h"
#include "txelemenKette.h"
#include "txelemenProjekt.h"
#include "txelemenRuf.h"
#include "txelemenText.h"
#include "txelemenVergleich.h"
#include "txelemenWaveIn.h"
#include "txelemenZuweisung.h"

namespace tavrix::designer::dialogs::test {
namespace {

using Values = DialogsTest;

// The lambda given to Drive runs while Edit has the dialog open, so it has to be registered before
// Edit is called. Keys 5 and 6 share one target, and unticking 5 must clear its own link without
// touching the one of key 6.
TEST_F(Values, DTMFUntickedKeyLosesItsLink) {
    auto& d = New<tDTMFElement>(3, 10, 10);
    tFileElement& target = New(1, 200, 200);
    d.KeyEnabled[5] = d.KeyEnabled[6] = true;
    d.Targets[5] = d.Targets[6] = &target;
    Drive<TDTMFDlg>([](TDTMFDlg& dlg) {
        dlg.KeyBoxes[5]->click();
        ClickOk(dlg);
    });
    EXPECT_TRUE(d.Edit(11, 11));
    EXPECT_FALSE(d.KeyEnabled[5]);
    EXPECT_EQ(d.Targets[5], nullptr);
    EXPECT_EQ(d.Targets[6], &target);
}

TEST_F(Values, ConfirmationsReachTheElementOnlyThroughBothOks) {
    auto& d = New<tDTMFElement>(3, 10, 10);
    // This snapshot is compared after the first pass, where the inner dialog is cancelled but the
    // outer one is confirmed.
    const tConfirmationTable before = d.Confirmations;
    // Cancel in the confirmation dialog drops its browse result.
    browsers.answers = {tFileRef{"eins", 0}};
    // The inner dialog's script is registered first, because the click on BitBtn1 in the next
    // script opens that dialog while the outer one is still running.
    Drive<TBestaetigenDlg>([](TBestaetigenDlg& b) {
        QTest::mouseClick(b.BitBtn[1], Qt::LeftButton);
        EXPECT_EQ(b.AnsageLabel[1]->text(), QStringLiteral("eins"));
        QTest::mouseClick(b.CancelBtn, Qt::LeftButton);
    });
    Drive<TDTMFDlg>([](TDTMFDlg& dlg) {
        QTest::mouseClick(dlg.BitBtn1, Qt::LeftButton);
        ClickOk(dlg);
    });
    EXPECT_TRUE(d.Edit(11, 11));
    EXPECT_EQ(d.Confirmations, before);
    // OK on an unchanged element leaves no undo entry, which is why the count after the second
    // pass is exactly 1.
    EXPECT_TRUE(undo.elements.empty());
    // OK there and OK here: the element and the defaults of new elements take it.
    browsers.answers = {tFileRef{"eins", 0}};
    Drive<TBestaetigenDlg>([](TBestaetigenDlg& b) {
        QTest::mouseClick(b.BitBtn[1], Qt::LeftButton);
        ClickOk(b);
    });
    EXPECT_TRUE(d.Edit(11, 11));
    EXPECT_EQ(d.Confirmations[1], (tFileRef{"eins", 0}));
    EXPECT_EQ(main.Config.Confirmations[1], (tFileRef{"eins", 0}));
    EXPECT_EQ(undo.elements.size(), 1u);
    // A new element of another type starts with the same confirmation, so the defaults are shared
    // through main.Config and not kept per element type.
    EXPECT_EQ(New<tKetteElement>(7).Confirmations[1], (tFileRef{"eins", 0}));
}

// Stored keys are characters while the combo works with positions: item 5 gives '5', item 17 gives
// '-' and item 18 gives '?'. The loop checks both directions, first from item to key and then from
// key back to the item shown.
TEST_F(Values, RecordKeysAndSignalTone) {
    auto& w = New<tWaveInElement>(2, 10, 10);
    struct Case {
        int item;
        char key;
    } cases[] = {{18, '?'}, {17, '-'}, {5, '5'}};
    for (const Case& c : cases) {
        Drive<TRecDlg>([&](TRecDlg& dlg) {
            dlg.DTMFComboBox->setCurrentIndex(c.item);
            ClickOk(dlg);
        });
        EXPECT_TRUE(w.Edit(11, 11));
        EXPECT_EQ(w.EndKey, c.key);
        // Starts at -1, which matches no case, so the comparison below fails if the script does
        // not run.
        int shownItem = -1;
        Drive<TRecDlg>([&](TRecDlg& dlg) { shownItem = dlg.DTMFComboBox->currentIndex(); });
        EXPECT_TRUE(w.Edit(11, 11));
        EXPECT_EQ(shownItem, c.item);
    }
    browsers.answers = {tFileRef{"piep", 2}};
    Drive<TRecDlg>([](TRecDlg& dlg) {
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        ClickOk(dlg);
    });
    EXPECT_TRUE(w.Edit(11, 11));
    // The chosen tone goes into the configuration as well, and an element created afterwards
    // starts with it.
    EXPECT_EQ(main.Config.RecSignal, (tFileRef{"piep", 2}));
    EXPECT_EQ(New<tWaveInElement>(2).Signal, (tFileRef{"piep", 2}));
}

TEST_F(Values, PlainNumbersAreRefusedBeforeAnythingIsStored) {
    auto& h = New<tRufBeendenElement>(5, 10, 10);
    Drive<TRufBeendenDlg>([](TRufBeendenDlg& dlg) {
        EXPECT_FALSE(dlg.OKBtn->isDefault());
        Type(dlg.SekEdit, "5");
        ClickOk(dlg);
    });
    EXPECT_TRUE(h.Edit(11, 11));
    EXPECT_EQ(h.Timeout, 5);
    // The second pass changes the name validly and the seconds invalidly. Comparing the whole
    // block therefore shows that the good field is not stored on its own either.
    const std::string before = Block(h);
    Drive<TRufBeendenDlg>([](TRufBeendenDlg& dlg) {
        Type(dlg.BezeichnerEdit, "anders");
        Type(dlg.SekEdit, "abc");
        ClickOk(dlg);
        // A refused OK leaves the dialog open, so the script has to cancel it before Edit can
        // return.
        EXPECT_TRUE(dlg.isVisible());
        QTest::mouseClick(dlg.CancelBtn, Qt::LeftButton);
    });
    // Edit returns true after Cancel too, so its result does not tell whether values were taken
    // over.
    EXPECT_TRUE(h.Edit(11, 11));
    EXPECT_EQ(Block(h), before);
    // ASSERT stops the test here when no message was shown, because the next line reads entry 0.
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], "Fehlerhafte Zahl: Auflegen nach");
}

// Rows 0 and 6 are filled and the gap between them is closed, so row 6 ends up in slot 1. Its link
// has to move along from slot 6 to slot 1, or the comparison would branch to the wrong element.
TEST_F(Values, CompareRowsArePackedWithTheirLinks) {
    auto& c = New<tVergleichElement>(9, 10, 10);
    tFileElement& five = New(1, 200, 200);
    c.ThenElements[6] = &five;  // row "5" is slot 6
    Drive<TCompareDlg>([](TCompareDlg& dlg) {
        dlg.SetExpression(0, QStringLiteral("n - 1"));
        dlg.SetExpression(6, QStringLiteral("n - 5"));
        ClickOk(dlg);
    });
    EXPECT_TRUE(c.Edit(11, 11));
    EXPECT_EQ(Shown(), std::vector<std::string>{});
    EXPECT_EQ(c.Expressions[0], "n - 1");
    EXPECT_EQ(c.Expressions[1], "n - 5");
    EXPECT_EQ(c.ThenElements[1], &five);
    EXPECT_EQ(c.ThenElements[6], nullptr);
    EXPECT_EQ(c.FilledSlots(), 2);
}

// Rows 1 and 3 become entries 0 and 1, and name and value stay paired while they move up. The
// second half feeds in ten pairs to show that the grid grows to the length of the list and that OK
// cuts nothing off.
TEST_F(Values, AssignmentRowsCloseUpAndLongListsSurvive) {
    auto& z = New<tZuweisungElement>(8, 10, 10);
    Drive<TAssignDlg>([](TAssignDlg& dlg) {
        dlg.SetRow(1, QStringLiteral("a"), QStringLiteral("1"));
        dlg.SetRow(3, QStringLiteral("b$"), QStringLiteral("\"x\""));
        ClickOk(dlg);
    });
    EXPECT_TRUE(z.Edit(11, 11));
    EXPECT_EQ(z.Targets, (std::vector<std::string>{"a", "b$"}));
    EXPECT_EQ(z.Values, (std::vector<std::string>{"1", "\"x\""}));

    z.Targets.clear();
    z.Values.clear();
    for (int i = 0; i < 10; ++i) {
        z.Targets.push_back("v" + std::to_string(i));
        z.Values.push_back(std::to_string(i));
    }
    int rows = 0;
    Drive<TAssignDlg>([&](TAssignDlg& dlg) {
        rows = dlg.StringGrid1->rowCount();
        ClickOk(dlg);
    });
    EXPECT_TRUE(z.Edit(11, 11));
    EXPECT_EQ(rows, 10);
    ASSERT_EQ(z.Targets.size(), 10u);
    EXPECT_EQ(z.Targets[9], "v9");
    EXPECT_EQ(z.Values[9], "9");
}

// Clearing the file name keeps the old reference as a whole: the folder stays 1 although the combo
// was set to 3. The tick in the same dialog is still taken over, so an empty name does not block
// the other fields.
TEST_F(Values, TextFileKeptWhenClearedAndExtensionFlag) {
    auto& t = New<tTextElement>(15, 10, 10);
    t.FileRef = {"\"log\"", 1};
    Drive<TTextDlg>([](TTextDlg& dlg) {
        Type(dlg.DateiEdit, "");
        dlg.DateiComboBox->setCurrentIndex(3);
        dlg.UseTxtCheckBox->click();
        ClickOk(dlg);
    });
    EXPECT_TRUE(t.Edit(11, 11));
    EXPECT_EQ(t.FileRef, (tFileRef{"\"log\"", 1}));
    EXPECT_TRUE(t.DontUseTxt);
    // The flag is also looked for in the element's saved text, with its indentation and line end.
    EXPECT_NE(OwnLines(t).find("  dontusetxt\r\n"), std::string::npos);
}

TEST_F(Values, OutgoingCallEarlyConnectionAndNumberTypes) {
    auto& r = New<tRufElement>(10, 10, 10);
    // A disabled ring field is still checked.
    Drive<TRufDlg>([](TRufDlg& dlg) {
        // The incomplete expression is typed before the tick disables the field, and OK must still
        // refuse it.
        Type(dlg.WartezeitEdit, "1 +");
        dlg.EarlyB3CheckBox->click();
        EXPECT_FALSE(dlg.WartezeitEdit->isEnabled());
        ClickOk(dlg);
        EXPECT_TRUE(dlg.isVisible());
        QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_TRUE(r.Edit(11, 11));
    // The expected message holds the umlaut as the single byte FC. The escape ends there because
    // the following r is not a hex digit.
    EXPECT_EQ(Shown(), std::vector<std::string>{"Fehlerhafter Ausdruck f\xFCr die Wartezeit."});
    // The tick was set in the dialog, but leaving with Escape after the refusal discards it.
    EXPECT_FALSE(r.EarlyB3);
    // ... and stored.
    numberTypes.answer = static_cast<int32_t>(0x80000102u);
    Drive<TRufDlg>([](TRufDlg& dlg) {
        Type(dlg.ZeitEdit, "45");
        dlg.EarlyB3CheckBox->click();
        EXPECT_FALSE(dlg.ZeitEdit->isEnabled());
        EXPECT_FALSE(dlg.VersucheEdit->isEnabled());
        EXPECT_TRUE(dlg.AlertGroupBox->isHidden());
        QTest::mouseClick(dlg.SpeedButton1, Qt::LeftButton);
        ClickOk(dlg);
    });
    EXPECT_TRUE(r.Edit(11, 11));
    EXPECT_TRUE(r.EarlyB3);
    EXPECT_EQ(r.Timeout, "45");
    // The value has its top bit set and is negative as int32_t, so the constant is written
    // unsigned and cast, here as in the chooser's answer.
    EXPECT_EQ(r.NtOrig, static_cast<int32_t>(0x80000102u));
    // The chooser was opened once and was handed 0, the number type before the choice.
    EXPECT_EQ(numberTypes.shown, std::vector<int32_t>{0});
    // Opened again with early connection on: the ring fields start disabled.
    bool enabled = true;
    // The flag begins as true, so the test passes only if the script ran and found the field
    // disabled.
    Drive<TRufDlg>([&](TRufDlg& dlg) { enabled = dlg.WartezeitEdit->isEnabled(); });
    EXPECT_TRUE(r.Edit(11, 11));
    EXPECT_FALSE(enabled);
}

// The chooser returns a name and a file. The label shows the name, while the file travels in the
// dialog's ProjectFile until OK stores both in the element.
TEST_F(Values, ProjectCallChooser) {
    auto& p = New<tProjektElement>(26, 10, 10);
    main.DataFolder = "D:\\daten\\";
    projects.answer = std::make_pair(std::string("Kasse"), std::string("Kasse\\Kasse.trx"));
    Drive<TProjektAufrufDlg>([](TProjektAufrufDlg& dlg) {
        QTest::mouseClick(dlg.Button1, Qt::LeftButton);
        EXPECT_EQ(dlg.ProjektLabel->text(), QStringLiteral("Kasse"));
        Type(dlg.paramstredit, "\"s\"");
        Type(dlg.paramintedit, "1");
        ClickOk(dlg);
    });
    EXPECT_TRUE(p.Edit(11, 11));
    EXPECT_EQ(projects.seen, std::vector<std::string>{"D:\\daten\\"});
    EXPECT_EQ(p.ProjectFile, "Kasse\\Kasse.trx");
    EXPECT_EQ(p.ProjectName, "Kasse");
    // A cancelled chooser leaves label and file.
    projects.answer.reset();
    // With an empty answer the click must change neither of the two, and the following OK writes
    // the old file back.
    Drive<TProjektAufrufDlg>([](TProjektAufrufDlg& dlg) {
        QTest::mouseClick(dlg.Button1, Qt::LeftButton);
        EXPECT_EQ(dlg.ProjektLabel->text(), QStringLiteral("Kasse"));
        EXPECT_EQ(dlg.ProjectFile, "Kasse\\Kasse.trx");
        ClickOk(dlg);
    });
    EXPECT_TRUE(p.Edit(11, 11));
    EXPECT_EQ(p.ProjectFile, "Kasse\\Kasse.trx");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test

namespace tavrix::designer::dialogs::test {
namespace {

// The key '-' is shown as "kein", and choosing "kein" stores '-' again. The delete key is selected
// through findText, so the test does not depend on the position of that item in the list.
TEST_F(Values, DigitStringKeysRoundTrip) {
    auto& k = New<tKetteElement>(7, 10, 10);
    k.Variable = "n";
    k.CancelKey = '*';
    k.EndKey = '-';
    QString cancel, confirm;
    Drive<TKetteDlg>([&](TKetteDlg& dlg) {
        cancel = dlg.AbbrechenComboBox->currentText();
        confirm = dlg.BestaetigenComboBox->currentText();
        dlg.LoeschenComboBox->setCurrentIndex(dlg.LoeschenComboBox->findText(QStringLiteral("kein")));
        ClickOk(dlg);
    });
    EXPECT_TRUE(k.Edit(11, 11));
    EXPECT_EQ(cancel, QStringLiteral("*"));
    EXPECT_EQ(confirm, QStringLiteral("kein"));
    EXPECT_EQ(k.CancelKey, '*');
    EXPECT_EQ(k.DeleteKey, '-');
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test

namespace tavrix::designer::dialogs::test {
namespace {

// The end announcement is set directly on the element, so the dialog has to show it in its label
// and hand it back unchanged. An empty undo list proves that this round trip counts as no change.
TEST_F(Values, DTMFEndOutputKeepsTheHelpAnnouncement) {
    auto& d = New<tDTMFElement>(3, 10, 10);
    d.EndMode = 1;
    d.EndSpeech = {"hilfe", 1};
    QString shown;
    Drive<TDTMFDlg>([&](TDTMFDlg& dlg) {
        shown = dlg.EndeLabel->text();
        ClickOk(dlg);
    });
    EXPECT_TRUE(d.Edit(11, 11));
    EXPECT_EQ(shown, QStringLiteral("hilfe"));
    EXPECT_EQ(d.EndSpeech, (tFileRef{"hilfe", 1}));
    EXPECT_TRUE(undo.elements.empty());
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
