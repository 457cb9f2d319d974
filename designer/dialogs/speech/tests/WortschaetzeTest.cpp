// The vocabulary dialogs against the engine stand-in: listing, locks, create, delete, grammar
// import, the words of one context and a new word.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>

#include "AsrDialogsTestSupport.h"
#include "Txcontex.h"

namespace tavrix::designer::dialogs::test {
namespace {

using Wortschaetze = AsrDialogsTest;

TEST_F(Wortschaetze, ListsInTheEnginesOrderAndSelectsTheLastEqualName) {
    // The name now stands in rows 0 and 2, so the row selected below tells whether the search
    // stops at the first match or goes on to the last.
    store->contexts.push_back({"Bestellung", "English", "General", {}});
    TWortschaetzeDlg dlg(ctx);
    dlg.ContextName = "Bestellung";
    Drive<TWortschaetzeDlg>([&](TWortschaetzeDlg& d) {
        EXPECT_EQ(Items(d.KontexteListBox), (std::vector<std::string>{"Bestellung", "Zahlen", "Bestellung"}));
        EXPECT_EQ(d.KontexteListBox->currentRow(), 2);
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ctx.Runner(dlg), QDialog::Accepted);
    EXPECT_EQ(dlg.ContextName, "Bestellung");

    TWortschaetzeDlg gone(ctx);
    gone.ContextName = "Vergangen";
    Drive<TWortschaetzeDlg>([&](TWortschaetzeDlg& d) {
        EXPECT_EQ(d.KontexteListBox->currentRow(), -1);
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    });
    EXPECT_EQ(ctx.Runner(gone), QDialog::Accepted);
    // Ok with nothing selected hands back an empty name, so a name the engine does not know does
    // not survive the dialog.
    EXPECT_EQ(gone.ContextName, "");
}

TEST_F(Wortschaetze, ALockedContextCanNeitherBeEditedNorDeleted) {
    // The store refuses to open a locked context with mode 1, and the dialog learns of the lock
    // from that refusal.
    store->contexts[1].locked = true;
    TWortschaetzeDlg dlg(ctx);
    dlg.ContextName = "Zahlen";
    dlg.FormShow();
    EXPECT_EQ(dlg.Label1->text(), QString::fromUtf8("schreibgeschützt"));
    EXPECT_FALSE(dlg.Button2->isEnabled());
    EXPECT_FALSE(dlg.Button7->isEnabled());
    // Each change of the selection probes the context anew. "Bestellung" can be opened, so the
    // label empties and both buttons come back.
    dlg.KontexteListBox->setCurrentRow(0);
    EXPECT_EQ(dlg.Label1->text(), QString());
    EXPECT_TRUE(dlg.Button2->isEnabled());
    EXPECT_TRUE(dlg.Button7->isEnabled());
    // The probe's own handle was closed again, the locked one never opened.
    EXPECT_EQ(store->CallsOf("asrCtxClose").size(), 1u);
    EXPECT_TRUE(store->open.empty());
}

TEST_F(Wortschaetze, DeleteAsksAndRemovesOnYes) {
    TWortschaetzeDlg dlg(ctx);
    dlg.ContextName = "Zahlen";
    dlg.FormShow();
    // The answer has to be in place before the click, because the question is asked and answered
    // inside LoeschenClick().
    sink.Answer(gui::MsgResult::No);
    dlg.LoeschenClick();
    EXPECT_TRUE(store->CallsOf("asrCtxDelete").empty());
    sink.Answer(gui::MsgResult::Yes);
    dlg.LoeschenClick();
    // The question came up on both clicks. Only the second, answered with Yes, reached the engine.
    EXPECT_EQ(Shown(), (std::vector<std::string>{Cp("Worschatz löschen ? : Zahlen"), Cp("Worschatz löschen ? : Zahlen")}));
    EXPECT_EQ(sink.shown()[0].caption, "Achtung");
    // The recorded arguments are the database handle, the user and the context name, in the order
    // of the call.
    EXPECT_EQ(Args("asrCtxDelete"), (std::vector<std::string>{"201", "tavrix", "Zahlen"}));
    EXPECT_EQ(Items(dlg.KontexteListBox), (std::vector<std::string>{"Bestellung"}));
    EXPECT_EQ(store->contexts.size(), 1u);
}

TEST_F(Wortschaetze, NewContextPreselectsTheClassByLanguageAndOpensItsWords) {
    std::vector<std::string> edited;
    // Both scripts are registered before NeuClick(), which shows this dialog and, once the context
    // has been created, the word dialog for it.
    Drive<tCtxNeuDlg>([&](tCtxNeuDlg& n) {
        EXPECT_EQ(n.SpracheComboBox->currentText(), QStringLiteral("Deutsch"));
        EXPECT_EQ(n.KlasseComboBox->currentIndex(), 1);
        n.SpracheComboBox->setCurrentIndex(1);
        // The class follows the language: choosing the second language replaces the class that was
        // preselected for "Deutsch".
        EXPECT_EQ(n.KlasseComboBox->currentText(), QStringLiteral("General"));
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);  // no name yet
        EXPECT_FALSE(n.result() == QDialog::Accepted);
        Type(n.NeuEdit, "Bestellung2");
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);
    });
    Drive<TWortschatzDlg>([&](TWortschatzDlg& w) {
        // The name is collected so that the test can tell later both that the word dialog opened
        // and for which context.
        edited.push_back(w.ContextName);
        QTest::mouseClick(w.OKBtn, Qt::LeftButton);
    });
    TWortschaetzeDlg dlg(ctx);
    dlg.FormShow();
    dlg.NeuClick();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Name darf nicht leer sein !"}));
    EXPECT_EQ(Args("asrCtxCreate"), (std::vector<std::string>{"201", "tavrix", "English", "General", "Bestellung2"}));
    EXPECT_EQ(Items(dlg.KontexteListBox).back(), "Bestellung2");
    // The store started with two contexts, so the new one is in row 2, and it is selected.
    EXPECT_EQ(dlg.KontexteListBox->currentRow(), 2);
    EXPECT_EQ(edited, (std::vector<std::string>{"Bestellung2"}));

    // A create the engine refuses adds nothing and says nothing.
    store->createResult = 11;
    Drive<tCtxNeuDlg>([&](tCtxNeuDlg& n) {
        Type(n.NeuEdit, "Kaputt");
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);
    });
    dlg.NeuClick();
    EXPECT_EQ(dlg.KontexteListBox->count(), 3);
    EXPECT_EQ(Shown().size(), 1u);
    // The count is still one, so no word dialog was opened for the refused context.
    EXPECT_EQ(edited.size(), 1u);
}

TEST_F(Wortschaetze, ImportChecksItsEntriesAndAsksBeforeReplacing) {
    TWortschaetzeDlg dlg(ctx);
    dlg.FormShow();
    Drive<tctximportDlg>([&](tctximportDlg& i) {
        EXPECT_EQ(i.SpracheComboBox->currentIndex(), 0);
        // Both fields are empty, and this one click reports both, first the name and then the
        // file.
        QTest::mouseClick(i.OKBtn, Qt::LeftButton);
        EXPECT_NE(i.result(), QDialog::Accepted);
        Type(i.NeuEdit, "Zahlen");
        Type(i.Edit1, "/g/zahlen.bnf");
        // "Zahlen" exists in the store, so Ok asks before it replaces it. No leaves the dialog
        // open with its entries, so the same button can be tried again with Yes.
        sink.Answer(gui::MsgResult::No);
        QTest::mouseClick(i.OKBtn, Qt::LeftButton);
        EXPECT_NE(i.result(), QDialog::Accepted);
        EXPECT_TRUE(i.isVisible());
        sink.Answer(gui::MsgResult::Yes);
        QTest::mouseClick(i.OKBtn, Qt::LeftButton);
    });
    dlg.ImportClick();
    const auto& shown = sink.shown();
    // The five are the empty name, the empty file, the question answered with No, the same
    // question answered with Yes, and the final result. The ASSERT guards the indexing below.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "Name darf nicht leer sein !");
    EXPECT_EQ(shown[1].text, "Datei darf nicht leer sein !");
    EXPECT_EQ(shown[2].text, Cp("Ein Kontext dieses Namens existiert schon - überschreiben?"));
    EXPECT_EQ(shown[2].caption, "Achtung");
    EXPECT_EQ(shown[4].text, "Kontext ersetzt: Zahlen");
    EXPECT_EQ(shown[4].caption, "Grammatik-Import");
    // Replacing adds no row: the two contexts from the start are still the only ones.
    EXPECT_EQ(dlg.KontexteListBox->count(), 2);
    EXPECT_EQ(Args("asrCtxCompileGrammar"),
              (std::vector<std::string>{"201", "tavrix", "Deutsch", "0", "BNF Grammar Compiler", "/g/zahlen.bnf",
                                        "Zahlen", "0"}));
}

TEST_F(Wortschaetze, ImportResults) {
    struct Row {
        int32_t result;
        bool errorTextFails;
        std::string message;
        int count;
    };
    const std::string head = Cp("Beim Importieren der Grammatik ist folgender Fehler aufgetreten:");
    // A successful import adds a third context. A failure leaves two and shows the engine's text
    // on a new line below the heading. If fetching that text fails as well, the bare code 17
    // follows the heading directly.
    const std::vector<Row> rows = {
        {0, false, "Neuer Kontext angelegt: Order", 3},
        {17, false, head + "\nline 2: expected ';' (code 17)", 2},
        {17, true, head + "17", 2},
    };
    for (const Row& r : rows) {
        // The first row leaves "Order" in the store, so the contexts are set up again for each
        // row. Otherwise the later counts of 2 would not hold.
        Seed();
        // The messages add up over the rows, so each row counts from where the one before it
        // ended.
        const size_t before = Shown().size();
        store->compileResult = r.result;
        store->errorTextFails = r.errorTextFails;
        TWortschaetzeDlg dlg(ctx);
        dlg.FormShow();
        Drive<tctximportDlg>([&](tctximportDlg& i) {
            Type(i.NeuEdit, "Order");
            Type(i.Edit1, "/g/order.bnf");
            QTest::mouseClick(i.OKBtn, Qt::LeftButton);
        });
        dlg.ImportClick();
        ASSERT_EQ(Shown().size(), before + 1) << r.result;
        EXPECT_EQ(Shown().back(), r.message);
        EXPECT_EQ(dlg.KontexteListBox->count(), r.count);
        // Only a successful import has a new entry to select.
        if (r.result == 0) {
            EXPECT_EQ(dlg.KontexteListBox->currentItem()->text(), QStringLiteral("Order"));
        }
    }
}

TEST_F(Wortschaetze, TheWordsOfOneContext) {
    TWortschatzDlg words(ctx);
    words.ContextName = "Bestellung";
    sink.Answer(gui::MsgResult::Yes);
    Drive<TWortschatzDlg>([&](TWortschatzDlg& w) {
        EXPECT_EQ(Items(w.WoerterListBox), (std::vector<std::string>{"yes", "no"}));
        EXPECT_EQ(w.KlasseLabel->text(), QStringLiteral("General"));
        w.WoerterListBox->setCurrentRow(1);
        w.LoeschenClick();
        EXPECT_EQ(Items(w.WoerterListBox), (std::vector<std::string>{"yes"}));
        QTest::keyClick(&w, Qt::Key_Escape);  // Ok is the cancel button too
    });
    EXPECT_EQ(ctx.Runner(words), QDialog::Accepted);
    EXPECT_EQ(Shown(), (std::vector<std::string>{Cp("Wort löschen ? : no")}));
    // The handle number is the store's affair, so it is taken from the recorded call. The close
    // must then name the same handle as the delete.
    const std::string handle = Args("asrCtxDeleteWord")[0];
    // "words:Bestellung" is what the store answers for item 5 of asrCtxGetInfo. The dialog has to
    // pass this class on when it deletes a word.
    EXPECT_EQ(Args("asrCtxDeleteWord"), (std::vector<std::string>{handle, "words:Bestellung", "no"}));
    EXPECT_EQ(Args("asrCtxClose"), (std::vector<std::string>{handle, "1"}));
    // Element 3 is the mode: the context is opened with 1, the mode that a lock refuses.
    EXPECT_EQ(Args("asrCtxOpen")[3], "1");
    EXPECT_EQ(store->contexts[0].words, (std::vector<std::string>{"yes"}));
}

TEST_F(Wortschaetze, WordsWithoutAContextOrWordClassDoNothing) {
    // For an unknown name asrCtxOpen answers 8, which is an error code and must not be taken for a
    // handle. Handle() therefore stays 0, and hiding the dialog has nothing to close.
    for (const char* name : {"", "Vergangen"}) {
        TWortschatzDlg w(ctx);
        w.ContextName = name;
        w.show();
        EXPECT_EQ(w.WoerterListBox->count(), 0) << name;
        EXPECT_EQ(w.Handle(), 0);
        w.hide();
    }
    EXPECT_TRUE(store->CallsOf("asrCtxClose").empty());

    // Item 5 is the word class. Its failure does not stop the words from being listed, but without
    // it there is no class to pass to the delete call, so even the answer Yes changes nothing.
    store->infoFails = {5};
    TWortschatzDlg w(ctx);
    w.ContextName = "Zahlen";
    w.show();
    w.WoerterListBox->setCurrentRow(0);
    sink.Answer(gui::MsgResult::Yes);
    w.LoeschenClick();
    EXPECT_EQ(w.WoerterListBox->count(), 3);
    EXPECT_TRUE(store->CallsOf("asrCtxDeleteWord").empty());
    w.hide();
}

TEST_F(Wortschaetze, ARefusedWordKeepsTheNewWordDialogOpen) {
    // The store answers 31 for a word in this set and does not add it.
    store->unpronounceable = {"xyzzy"};
    TWortschatzDlg w(ctx);
    w.ContextName = "Bestellung";
    w.show();
    Drive<TWortBearbeitenDlg>([&](TWortBearbeitenDlg& b) {
        Type(b.OrthoEdit, "xyzzy");
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
        EXPECT_NE(b.result(), QDialog::Accepted);
        Type(b.OrthoEdit, "maybe");
        // The dialog is still open after the refusal, so the second word goes through the same
        // window.
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
    });
    w.NeuClick();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Wort konnte nicht erstellt werden: "}));
    EXPECT_EQ(Items(w.WoerterListBox), (std::vector<std::string>{"yes", "no", "maybe"}));
    // Index 1 is the second add call. The refused "xyzzy" is call 0, because the store records a
    // call before it judges it.
    EXPECT_EQ(Args("asrCtxAddWordEx", 1),
              (std::vector<std::string>{std::to_string(w.Handle()), "0", "words:Bestellung", "maybe", "0", "0", "0", "0"}));
    w.hide();
}

TEST_F(Wortschaetze, WithoutAnEngineDeletingDoesNothing) {
    TWortschaetzeDlg dlg(ctx);
    dlg.FormShow();
    dlg.KontexteListBox->setCurrentRow(0);
    // The engine goes away only after the list has been filled and a row selected, so the delete
    // starts from a valid selection and fails to find an engine.
    runtime::UnloadAsrEngine();
    sink.Answer(gui::MsgResult::Yes);
    dlg.LoeschenClick();
    EXPECT_EQ(dlg.KontexteListBox->count(), 2);
    EXPECT_EQ(store->contexts.size(), 2u);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
