// The word-recognition and word-branch dialogs through their elements, against the engine
// stand-in: contexts and words, DTMF keys, the order of the OK checks, and what is stored.
#include <QtWidgets/QApplication>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QTableWidget>

#include "AsrDialogsTestSupport.h"
#include "Txword.h"
#include "txword2.h"
#include "WordElements.h"
#include "asrparamdlg.h"

namespace tavrix::designer::dialogs::test {
namespace {

using WordDlg = AsrDialogsTest;

// In Qt, setCurrentIndex() does not emit activated, which is reserved for a choice made by the
// user, so it is emitted by hand here. This also happens when the index stays the same, which lets
// a test pick the current entry a second time.
void Choose(QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
}

// The script given to Drive() runs while the following Edit() has the dialog open, so the element
// is checked only after Edit() has returned.
TEST_F(WordDlg, ContextsWordsAndActiveWordsReachTheProjectFile) {
    // The third word is 40 characters long, more than the 32 an active word may keep, and it sits
    // in the last row, where the selection cannot advance any further.
    store->contexts[0].words = {"yes", "no", std::string(40, 'l')};
    auto& e = Read<tWortErkennenElement>({"  context='Bestellung'", "  word='yes'", "  variable='erg$'"});
    Drive<TWortDlg>([&](TWortDlg& d) {
        EXPECT_EQ(d.KontextComboBox->currentText(), QStringLiteral("Bestellung"));
        EXPECT_EQ(Items(d.WoerterListBox), (std::vector<std::string>{"yes"}));
        Choose(d.KontextComboBox, 0);  // the same one again keeps the active words
        EXPECT_EQ(d.WoerterListBox->count(), 1);
        d.KontextWoerterListBox->setCurrentRow(1);
        d.AddWordClick();
        // Adding a word moves the selection in the context list on from row 1 to row 2, so
        // repeated clicks take the words in turn.
        EXPECT_EQ(d.KontextWoerterListBox->currentRow(), 2);
        d.AddWordClick();  // 40 characters enter cut to 32
        d.AddWordClick();  // already there, and the last word stays selected
        EXPECT_EQ(d.KontextWoerterListBox->currentRow(), 2);
        // Three clicks give only two new entries. The second click on the long word has to be
        // recognised as a duplicate by its cut form, because the full 40 characters are never in
        // the list.
        EXPECT_EQ(Items(d.WoerterListBox), (std::vector<std::string>{"yes", "no", std::string(32, 'l')}));
        d.WoerterListBox->setCurrentRow(1);
        d.RemoveWordClick();
        // Removing "no" moves the long word up into row 1, so the selection stays at 1. The next
        // click removes that last row and the selection falls back to 0.
        EXPECT_EQ(d.WoerterListBox->currentRow(), 1);
        d.RemoveWordClick();
        EXPECT_EQ(d.WoerterListBox->currentRow(), 0);
        // Only "yes" is left at this point. Putting "no" back gives the two words that the element
        // must hold after Ok.
        d.KontextWoerterListBox->setCurrentRow(1);
        d.AddWordClick();
        ClickOk(d);
    });
    // An ASSERT, because the checks that follow mean nothing unless the dialog was accepted.
    ASSERT_TRUE(e.Edit(1, 1));
    EXPECT_EQ(e.Words, (std::vector<std::string>{"yes", "no"}));
    // The comparison uses a second element, so a value that was set in memory but never written
    // out would show up as a difference.
    auto& back = Reload(e);
    EXPECT_EQ(back.Words, e.Words);
    EXPECT_EQ(back.Context, "Bestellung");

    // Another context empties the active words; the next edit keeps the context words it
    // showed when the element names a context the engine no longer has.
    Drive<TWortDlg>([&](TWortDlg& d) {
        Choose(d.KontextComboBox, 1);
        EXPECT_EQ(d.WoerterListBox->count(), 0);
        EXPECT_EQ(Items(d.KontextWoerterListBox), (std::vector<std::string>{"eins", "zwei", "drei"}));
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(1, 1));
    EXPECT_EQ(e.Context, "Zahlen");
    // The store has no context of this name, so the box finds no entry to select and reports -1.
    e.Context = "Vergangen";
    Drive<TWortDlg>([&](TWortDlg& d) {
        EXPECT_EQ(d.KontextComboBox->currentIndex(), -1);
        EXPECT_EQ(Items(d.KontextWoerterListBox), (std::vector<std::string>{"eins", "zwei", "drei"}));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    e.Edit(1, 1);
    // Cancel must leave the element untouched: the unknown name stays and is not replaced by the
    // empty selection of the box.
    EXPECT_EQ(e.Context, "Vergangen");
}

TEST_F(WordDlg, NewWordOnALockedContextShowsTheLockText) {
    // With this flag asrCtxOpen answers 24 when it is called with mode 1, so the dialog gets no
    // handle for writing.
    store->contexts[0].locked = true;
    auto& e = Read<tWortErkennenElement>({"  context='Bestellung'"});
    Drive<TWortDlg>([&](TWortDlg& d) {
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QTest::mouseClick(d.BitBtn4, Qt::LeftButton);
        EXPECT_EQ(d.KontextWoerterListBox->count(), 2);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    e.Edit(1, 1);
    const std::string lock = Cp("Der Kontext ist schreibgeschützt. Bitte Tavrix Server schließen");
    // One message for each of the two buttons, since both need the context for writing.
    EXPECT_EQ(Shown(), (std::vector<std::string>{lock, lock}));
    EXPECT_EQ(store->contexts[0].words, (std::vector<std::string>{"yes", "no"}));
    // The lock is noticed before a word is sent, so the engine sees no attempt to add one.
    EXPECT_TRUE(store->CallsOf("asrCtxAddWordEx").empty());

    // Unlocked: the new word goes into the engine and the context words.
    store->contexts[0].locked = false;
    // The script for the inner dialog has to be in place first, because BitBtn3 opens that dialog
    // while the outer script is still running.
    Drive<TWortBearbeitenDlg>([&](TWortBearbeitenDlg& b) {
        Type(b.OrthoEdit, "maybe");
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
    });
    Drive<TWortDlg>([&](TWortDlg& d) {
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        EXPECT_EQ(Items(d.KontextWoerterListBox), (std::vector<std::string>{"yes", "no", "maybe"}));
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    e.Edit(1, 1);
    // The index picks the last close call, and element 1 is its second argument, the written flag.
    // It must be "1" after a word was added.
    EXPECT_EQ(Args("asrCtxClose", store->CallsOf("asrCtxClose").size() - 1)[1], "1");
    // The store keeps a handle in open until asrCtxClose erases it, so an empty map shows that no
    // handle was left behind by either edit, although both ended with Cancel.
    EXPECT_TRUE(store->open.empty());
}

TEST_F(WordDlg, DtmfBoxesFollowTheActivationValue) {
    struct Row {
        const char* start;
        size_t box;
        const char* after;
    };
    // A box stands for the bit of its index. 5 is 4 + 1, so clearing box 0 leaves 4. 131073 is
    // 2^17 + 1, and clearing box 0 gives 0, so the bit above the keys goes too. On 131072 the
    // click checks box 1 instead, which adds 2 and keeps the high bit.
    const std::vector<Row> rows = {{"5", 0, "4"}, {"131073", 0, "0"}, {"131072", 1, "131074"}};
    TWortDlg d(ctx);
    for (const Row& r : rows) {
        // The text is set before the click because it decides which boxes are checked, and so
        // whether click() sets or clears the bit.
        d.DTMFActiveVarEdit->setText(QString::fromLatin1(r.start));
        d.KeyBoxes[r.box]->click();
        EXPECT_EQ(d.DTMFActiveVarEdit->text(), QString::fromLatin1(r.after)) << r.start;
    }
    d.DTMFActiveVarEdit->setText(QStringLiteral("5"));
    EXPECT_TRUE(d.KeyBoxes[0]->isChecked());
    EXPECT_TRUE(d.KeyBoxes[2]->isChecked());
    EXPECT_FALSE(d.KeyBoxes[1]->isChecked());
    // This text is not a number, so there are no bits to show and the boxes are disabled rather
    // than merely cleared.
    d.DTMFActiveVarEdit->setText(QStringLiteral("taste"));
    for (QCheckBox* b : d.KeyBoxes) EXPECT_FALSE(b->isEnabled());
}

TEST_F(WordDlg, OkChecksInOrder) {
    // Starting from data that passes, set makes the change under test, and messages lists what
    // validate() must then report, in order. An empty list means that Ok would go through.
    struct Row {
        const char* what;
        std::function<void(TWortDlg&)> set;
        std::vector<std::string> messages;
    };
    const std::string bad = Cp("Fehlerhafter Ausdruck.");
    // The first row also carries the bad variable "x" but expects only the context message, so
    // that check ends the validation. The announcement row expects two messages, so those two
    // checks do not stop each other. "static hides dtmf" puts a broken expression into a field
    // that is not checked as long as the dynamic mode is off.
    const std::vector<Row> rows = {
        {"no context", [](TWortDlg& d) { d.KontextComboBox->setCurrentIndex(-1); d.VariableEdit->setText("x"); },
         {Cp("Kein Kontext gewählt.")}},
        {"result variable", [](TWortDlg& d) { d.VariableEdit->setText("x"); },
         {Cp("Fehlerhafter Variablenbezeichner für Ergebnis.")}},
        {"word list", [](TWortDlg& d) { d.DynamicRadioButton->setChecked(true); d.WordListVarEdit->setText("w"); },
         {Cp("Fehlerhafter Variablenbezeichner für Wortliste.")}},
        {"static hides dtmf", [](TWortDlg& d) { d.DTMFActiveVarEdit->setText("((("); }, {}},
        {"announcement and offset",
         [](TWortDlg& d) { d.AnsageEdit->setText("\"a\" +"); d.OffsetEdit->setText("1 +"); },
         {bad, Cp("Fehlerhafter Ausdruck für Wave-Offset.")}},
        {"list name", [](TWortDlg& d) { d.AnsageEdit->setText("liste!"); }, {}},
        // The service compares the sensitivity whole: low 32 bits of 50 do not make it pass.
        {"sensitivity compared whole",
         [](TWortDlg& d) {
             // Dynamic mode brings the DTMF fields into the checks. It also brings in the word
             // list, so that field needs an acceptable name: "w" is refused in an earlier row,
             // "w!" passes.
             d.DynamicRadioButton->setChecked(true);
             d.WordListVarEdit->setText("w!");
             // This is 2^32 + 50, so a check on a value cut to 32 bits would see 50 and accept it.
             d.DTMFSenseEdit->setText("4294967346");
         },
         {Cp("Empfindlichkeit muss zwischen 0 und 100 liegen")}},
        {"sensitivity at its top",
         [](TWortDlg& d) {
             d.DynamicRadioButton->setChecked(true);
             d.WordListVarEdit->setText("w!");
             // The upper limit belongs to the range: 100 gives no message.
             d.DTMFSenseEdit->setText("100");
         },
         {}},
    };
    for (const Row& r : rows) {
        // Each row gets a fresh dialog, so nothing set by an earlier row can add to its messages.
        TWortDlg d(ctx);
        designer::TWortDlg data;
        data.KontextComboBox = "Bestellung";
        data.VariableEdit = "erg$";
        data.AnsageEdit = "\"\"";
        data.OffsetEdit = data.DTMFSenseEdit = data.DTMFActiveVarEdit = "0";
        data.TimeoutEdit = "5", data.SchwellwertEdit = "0", data.MaxfehlerEdit = "3";
        d.load(data);
        d.FormShow();
        // The change comes after load(), which would otherwise put the valid values back.
        r.set(d);
        std::vector<std::string> texts;
        for (const tDlgMessage& m : d.validate().Messages) texts.push_back(m.Text);
        EXPECT_EQ(texts, r.messages) << r.what;
    }
}

TEST_F(WordDlg, ReactionTimeIsEditedInTheParameterDialogAndStoredAsText) {
    auto& e = New<tWortErkennenElement>(20);
    EXPECT_EQ(e.ReactTime, "500");
    // Registered before the word dialog's script, because ParamsClick() opens this dialog from
    // inside it.
    Drive<TASRParamForm>([](TASRParamForm& p) {
        EXPECT_EQ(p.SpinEdit1->value(), 500);
        EXPECT_EQ(p.SpinEdit1->minimum(), 200);
        EXPECT_EQ(p.SpinEdit1->maximum(), 2000);
        EXPECT_EQ(p.SpinEdit1->singleStep(), 100);
        // QSpinBox forces a value into its range. 1300 lies between 200 and 2000, so it must come
        // back unchanged.
        p.SpinEdit1->setValue(1300);
        QTest::mouseClick(p.OKBtn, Qt::LeftButton);
    });
    Drive<TWortDlg>([&](TWortDlg& d) {
        d.ParamsClick();
        // The element is new, so the script supplies the variable and the context that Ok insists
        // on.
        d.VariableEdit->setText("erg$");
        Choose(d.KontextComboBox, 0);
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(1, 1));
    EXPECT_EQ(e.ReactTime, "1300");
    EXPECT_NE(OwnLines(e).find("reacttime='1300'"), std::string::npos) << OwnLines(e);
}

TEST_F(WordDlg, NoEngineLeavesTheContextBoxEmptyAndDisabled) {
    // The engine has to be gone before the dialogs open, since they fill the context box from it.
    runtime::UnloadAsrEngine();
    auto& word = New<tWortErkennenElement>(20);
    auto& branch = New<tWortVerzweigungElement>(21);
    word.Variable = "erg$";
    Drive<TWortDlg>([](TWortDlg& d) {
        EXPECT_FALSE(d.KontextComboBox->isEnabled());
        EXPECT_EQ(d.KontextComboBox->count(), 0);
        ClickOk(d);
        // Ok was refused and the dialog is still open, so the script has to end it with Cancel.
        EXPECT_NE(d.result(), QDialog::Accepted);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    Drive<TWortVerzweigungDlg>([](TWortVerzweigungDlg& d) {
        EXPECT_FALSE(d.KontextComboBox->isEnabled());
        EXPECT_EQ(d.KontextComboBox->count(), 0);
        ClickOk(d);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    word.Edit(1, 1);
    branch.Edit(1, 1);
    const std::string none = Cp("Kein Kontext gewählt.");
    // Both dialogs give the same text, one message each. The missing context is reported even
    // though the box is disabled.
    EXPECT_EQ(Shown(), (std::vector<std::string>{none, none}));
}

// ---- Word branch -----------------------------------------------------------------------------

// At the dialog's default size the word grid shows its three columns without a horizontal
// scroll bar.
TEST_F(WordDlg, TheBranchGridHasRoomForItsColumns) {
    auto& e = Read<tWortVerzweigungElement>({"  context='Bestellung'"});
    bool ran = false;
    Drive<TWortVerzweigungDlg>([&](TWortVerzweigungDlg& d) {
        ran = true;
        d.show();
        // A widget on a tab page that is not current counts as hidden, so the grid's page is
        // brought to the front. Its index is found through the grid's parent, which keeps the test
        // independent of the order of the tabs.
        d.PageControl1->setCurrentIndex(d.PageControl1->indexOf(d.WoerterStringGrid->parentWidget()));
        // Layout work is still queued after show(), and whether the scroll bar appears is decided
        // only when it has run.
        QApplication::processEvents();
        // A hidden grid would also report its scroll bar as not visible, and the next check would
        // pass without proving anything.
        ASSERT_TRUE(d.WoerterStringGrid->isVisible());
        EXPECT_FALSE(d.WoerterStringGrid->horizontalScrollBar()->isVisible());
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    e.Edit(11, 11);
    // Without this flag the test would pass even if the dialog never opened and none of the checks
    // in the script ran.
    EXPECT_TRUE(ran);
}

TEST_F(WordDlg, BranchRowsKeysAndWords) {
    // 33 characters, one more than a word may keep.
    store->contexts[0].words = {"yes", "no", std::string(33, 'z')};
    // The last number of an "on" line is the key mask: 2050 is 2048 + 2, bits 11 and 1, which the
    // grid shows as "1#". Row 5 has a word and no keys, row 0 has keys and no word.
    auto& e = Read<tWortVerzweigungElement>({"  context='Bestellung'", "  on 5 'yes' goto 0", "  on 0 '' goto 0 2050",
                                             "  timeout_type=1", "  error_type=1"});
    Drive<TDTMFasrDlg>([](TDTMFasrDlg& k) {
        // Boxes 1 and 11 give the same mask, 2050, that row 0 already holds, so the script asks
        // for keys that are taken.
        k.KeyBoxes[1]->setChecked(true);
        k.KeyBoxes[11]->setChecked(true);
        QTest::mouseClick(k.OKBtn, Qt::LeftButton);
    });
    Drive<TWortVerzweigungDlg>([&](TWortVerzweigungDlg& d) {
        QTableWidget* g = d.WoerterStringGrid;
        // Rows 10 to 31 carry the 22 letters from a to v, as the digits of base 32 do.
        EXPECT_EQ(g->item(10, 0)->text(), QStringLiteral("a"));
        EXPECT_EQ(g->item(31, 0)->text(), QStringLiteral("v"));
        EXPECT_EQ(g->item(0, 2)->text(), QStringLiteral("1#"));
        EXPECT_TRUE(d.DauerEndeRadioButton->isChecked());
        EXPECT_TRUE(d.FehlerIgnorierenRadioButton->isChecked());
        g->setCurrentCell(3, 1);
        d.KeysClick();
        EXPECT_EQ(g->item(3, 2)->text(), QStringLiteral("1#"));
        // A key belongs to one row at a time: giving 1 and # to row 3 takes them away from row 0.
        EXPECT_EQ(g->item(0, 2)->text(), QString());
        // "yes" is in row 5 already: row 7 stays empty, both selections advance.
        g->setCurrentCell(7, 1);
        d.KontextWoerterListBox->setCurrentRow(0);
        d.PutWordClick();
        EXPECT_EQ(g->item(7, 1)->text(), QString());
        EXPECT_EQ(g->currentRow(), 8);
        EXPECT_EQ(d.KontextWoerterListBox->currentRow(), 1);
        // The grid selection is on row 8 after the refused word, so the long word goes there.
        d.KontextWoerterListBox->setCurrentRow(2);
        d.PutWordClick();
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(1, 1));
    EXPECT_EQ(e.Words[8], std::string(32, 'z'));
    EXPECT_EQ(e.DtmfMasks[3], 2050);
    EXPECT_EQ(e.DtmfMasks[0], 0);
    auto& back = Reload(e);
    EXPECT_EQ(back.Words, e.Words);
    EXPECT_EQ(back.DtmfMasks, e.DtmfMasks);
    EXPECT_EQ(back.TimeoutType, 1);
    EXPECT_EQ(back.ErrorType, 1);

    // Another context empties every word and keeps every key.
    Drive<TWortVerzweigungDlg>([&](TWortVerzweigungDlg& d) {
        Choose(d.KontextComboBox, 1);
        ClickOk(d);
    });
    ASSERT_TRUE(e.Edit(1, 1));
    for (const std::string& w : e.Words) EXPECT_EQ(w, "");
    // Keys do not depend on the context, unlike the words, which come from its list.
    EXPECT_EQ(e.DtmfMasks[3], 2050);
}

TEST_F(WordDlg, BranchChecks) {
    TWortVerzweigungDlg d(ctx);
    designer::TWortVerzweigungDlg data;
    data.KontextComboBox = "Bestellung";
    data.AnsageEdit = "\"\"";
    data.DTMFSenseEdit = "(((";
    data.OffsetEdit = "1 +";
    data.TimeoutEdit = "5", data.SchwellwertEdit = "0", data.MaxfehlerEdit = "3";
    d.load(data);
    d.FormShow();
    // Both the sensitivity and the offset are broken, yet only 5 is reported: the sensitivity
    // check ends the validation. The offset's 6 appears once the first field is valid.
    EXPECT_EQ(d.validate().Ids(), (std::vector<int>{5}));
    d.DTMFSenseEdit->setText(QStringLiteral("0"));
    EXPECT_EQ(d.validate().Ids(), (std::vector<int>{6}));
    // 0x1FFFF has bits 0 to 16 set, so the text names 17 keys in bit order: the digits at 0 to 9,
    // * at 10, # at 11, A to D at 12 to 15 and X at 16.
    EXPECT_EQ(KeyText(0x1FFFF), "0123456789*#ABCDX");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
