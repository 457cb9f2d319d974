// What the speech and read-out dialogs store, as the service reads it from the element's block.
#include <sstream>

#include "AssignDlg.h"
#include "DialogsTestSupport.h"
#include "ReadOutElement.h"
#include "TempFolder.h"
#include "tts.h"
#include "SpeechElements.h"
#include "Txlesen.h"
#include "Txplay.h"
#include "VermittelnDlg.h"
#include "txElementsCore.h"
#include "txElementsReadOut.h"
#include "txElementsSpeech.h"
#include "txElementsTransfer.h"
#include "txRecDef.h"
#include "txelemenCore.h"
#include "txelemenVermitteln.h"
#include "txelemenZuweisung.h"
#include "txhintergrunddlg.h"
#include "txttsdlg.h"

namespace tavrix::designer::dialogs::test {
namespace {

// The service's element read line by line from the designer's block; position and link lines
// belong to the loader.
template <class S>
std::unique_ptr<S> ServiceRead(const std::string& block) {
    // Each line goes through the service's own ParseParam, so a key the designer writes and the
    // service does not know fails the test.
    auto s = std::make_unique<S>();
    // The added line end closes the last line of the block like the others.
    std::istringstream in(block + "\r\n");
    const service::tParseContext context{false, nullptr};
    std::vector<std::string> tokens;
    int line = 0;
    while (runtime::TokenizeScriptLine(in, tokens, line, true)) {
        // A line without tokens must be passed over before tokens[0] is read.
        if (tokens.empty()) continue;
        const std::string key = tokens[0];
        if (key == "element" || key == "end" || key.starts_with("xpos") || key.starts_with("ypos")) continue;
        // EXPECT lets the loop go on, so one run names every key that is refused. ASSERT could not
        // be used here, because the function returns a value.
        EXPECT_TRUE(s->ParseParam(tokens, context)) << key;
    }
    return s;
}

using ServiceRead_ = DialogsTest;

// Three elements are filled in through their dialogs and then read by the service, so a field that
// is stored under a wrong key or with a wrong number shows up as a wrong member.
TEST_F(ServiceRead_, SpeechBackgroundAndReadOut) {
    auto& t = New<tTTSElement>(tTTSElement::Type, 10, 10);
    // The script has to be handed over before Edit is called, because the dialog exists only while
    // Edit runs.
    Drive<TTTSDlg>([](TTTSDlg& d) {
        d.Quelle2RadioButton->click();
        d.QuelleMemo->setPlainText(QStringLiteral("\"Hallo\""));
        d.Ziel1RadioButton->click();
        Type(d.ZielDateiEdit, "\"aus\"");
        // The index of the box becomes the folder number of the file reference, here 1 beside the
        // name "aus".
        d.ZielDateiComboBox->setCurrentIndex(1);
        d.SpracheComboBox->setEditText(QStringLiteral("\"English\""));
        d.SprecherComboBox->setEditText(QStringLiteral("\"John\""));
        d.ContextComboBox->setEditText(QStringLiteral("\"Standard\""));
        Type(d.VolumeEdit, "3");
        d.GenerierungComboBox->setCurrentIndex(1);
        Type(d.WoerterbuchEdit, "\"orte\"");
        d.WoerterbuchComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(t.Edit(11, 11));
    const auto st = ServiceRead<service::tTTSElement>(Block(t));
    // The radio buttons are stored counting from 0: the second source button gives 1, the first
    // target button gives 0.
    EXPECT_EQ(st->SourceKind, 1);
    EXPECT_EQ(st->DestKind, 0);
    EXPECT_EQ(st->SourceExpr, "\"Hallo\"");
    EXPECT_EQ(st->DestFile, (tFileRef{"\"aus\"", 1}));
    EXPECT_EQ(st->LanguageExpr, "\"English\"");
    EXPECT_EQ(st->VoiceExpr, "\"John\"");
    EXPECT_EQ(st->ContextExpr, "\"Standard\"");
    EXPECT_EQ(st->VolumeExpr, "3");
    EXPECT_EQ(st->Generation, 1);
    EXPECT_EQ(st->DictFile, (tFileRef{"\"orte\"", 1}));

    auto& h = New<tHintergrundElement>(tHintergrundElement::Type, 10, 10);
    Drive<THintergrundDlg>([](THintergrundDlg& d) {
        Type(d.WaveFileEdit, "\"musik\"");
        d.VolumeComboBox->setCurrentIndex(2);
        d.AktionComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(h.Edit(11, 11));
    const auto sh = ServiceRead<service::tHintergrundElement>(Block(h));
    EXPECT_EQ(sh->Action, 1);
    // The folder box was not touched, so the folder is 0.
    EXPECT_EQ(sh->File, (tFileRef{"\"musik\"", 0}));
    EXPECT_EQ(sh->VolumeStep, 2);

    auto& r = New<tVorleseElement>(tVorleseElement::Type, 10, 10);
    Drive<TVorleseDlg>([](TVorleseDlg& d) {
        d.ListeButton->click();
        Type(d.StringListeEdit, "dateien!");
        // The amount is a quoted text with a decimal comma, and the quotes are part of the stored
        // expression.
        Type(d.AusdruckEdit, "\"12,50\"");
        d.BetragRadioButton->click();
        d.SpracheComboBox->setCurrentIndex(1);
        d.WaehrungComboBox->setCurrentIndex(2);
        d.GenderComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    ASSERT_TRUE(r.Edit(11, 11));
    const auto sr = ServiceRead<service::tVorleseElement>(Block(r));
    EXPECT_TRUE(sr->InList);
    EXPECT_EQ(sr->ListVariable, "dateien!");
    EXPECT_EQ(sr->Expression, "\"12,50\"");
    // The amount must pass the dialog's check without a message.
    EXPECT_TRUE(sink.shown().empty());
    EXPECT_EQ(sr->Mode, tVorleseElement::AsAmount);
    // Here the index of the box is stored as a named constant and not as a number: 1 becomes
    // QX_English, and 2 in the currency box becomes QX_USD.
    EXPECT_EQ(sr->LanguageExpr, "QX_English");
    EXPECT_EQ(sr->CurrencyExpr, "QX_USD");
    EXPECT_TRUE(sr->Female);
}

// A field emptied in its dialog leaves its line out. The service reads that block; the designer
// reads it back, shows it in the dialog again, and the user confirms it unchanged: the service
// reads the new block as it read the first.
class EmptiedField : public ServiceRead_ {
protected:
    // D is the designer's element, S the service's and Dlg the dialog. The function empty clears
    // the field, and runs turns what the service would act on into one text. Those texts are
    // compared and not the blocks, so the second block may be written differently as long as the
    // service reads the same from it.
    template <class D, class S, class Dlg>
    void RunsTheSameAfterReopening(std::function<void(Dlg&)> empty, std::function<std::string(const S&)> runs) {
        auto& e = New<D>(D::Type, 10, 10);
        Drive<Dlg>([&](Dlg& d) {
            empty(d);
            ClickOk(d);
        });
        ASSERT_TRUE(e.Edit(11, 11));
        const std::string stored = Block(e);

        const std::string first = runs(*ServiceRead<S>(stored));
        auto& back = New<D>(D::Type, 10, 10);
        // A block that does not load would make the comparison below meaningless, so the test
        // stops here.
        ASSERT_EQ(Load(back, stored), 0);
        back.AfterLoad();  // as the project reader ends a block
        // This replaces the first script: the reopened dialog is confirmed without touching a
        // field.
        Drive<Dlg>([](Dlg& d) { ClickOk(d); });
        back.Edit(11, 11);
        EXPECT_EQ(runs(*ServiceRead<S>(Block(back))), first) << stored << "\n" << Block(back);
        // Neither dialog may complain, so each message shown becomes a failure carrying its own
        // text.
        for (const auto& m : sink.shown()) ADD_FAILURE() << m.text;
    }
    // Gives name and folder as one text, for example "aus" with its quotes and folder 1 as "aus"
    // in 1, so a change in either one is noticed.
    static std::string Ref(const tFileRef& r) { return r.Name + " in " + std::to_string(r.Folder); }
};

// The service finds the engine, voice and context by name: the dialog refuses each emptied one,
// on the engine the service speaks with.
TEST_F(EmptiedField, TextToSpeechLanguageVoiceAndContextAreRefused) {
    gui::test::TempFolder log;
    ::setenv("TAVRIX_LOG", log.path().c_str(), 1);
    ASSERT_EQ(runtime::LoadTtsEngine(TTS_ADAPTER_PATH), 0);
    auto& t = New<tTTSElement>(tTTSElement::Type, 10, 10);
    t.SrcFile = {"\"ansage\"", 0};  // the text file a call reads
    // One box is emptied in each round. A refused dialog stores nothing, so the next round starts
    // with all three texts filled and gives exactly one message.
    for (int box = 0; box < 3; ++box) {
        Drive<TTTSDlg>([box](TTTSDlg& d) {
            // The boxes belong to the dialog, so the array can be built only inside the script.
            QComboBox* boxes[] = {d.SpracheComboBox, d.SprecherComboBox, d.ContextComboBox};
            boxes[box]->setEditText(QString());
            ClickOk(d);
            EXPECT_TRUE(d.isVisible());
        });
        t.Edit(11, 11);
    }
    std::vector<std::string> shown;
    for (const auto& m : sink.shown()) shown.push_back(m.text);
    // The messages come in the order of the rounds. They are Latin-1 bytes, hence \xFC for the
    // umlaut; a hex escape takes in every hex digit that follows, so a text where a letter from a
    // to f comes next would have to be split.
    EXPECT_EQ(shown, (std::vector<std::string>{"Fehlerhafter Ausdruck f\xFCr die Sprache",
                                                "Fehlerhafter Ausdruck f\xFCr den Sprecher",
                                                "Fehlerhafter Ausdruck f\xFCr den Preprozessor"}));
    // The three texts are compared in one piece: after three refusals the element still has its
    // first values.
    EXPECT_EQ(t.Language + t.Voice + t.Context, "\"German\"\"Anna\"\"Text\"");
    // The engine and its handle are global and would otherwise carry over into the next test.
    runtime::UnloadTtsEngine();
    runtime::TtsHandle = 0;
    ::unsetenv("TAVRIX_LOG");
}

TEST_F(EmptiedField, AssignmentDeletingNoFile) {
    // The text compared holds the delete flag and the file reference, so losing either one on the
    // way through the second dialog fails the test.
    RunsTheSameAfterReopening<tZuweisungElement, service::tZuweisungElement, TAssignDlg>(
        [](TAssignDlg& d) {
            // Deleting is chosen first, and then its file name is emptied.
            d.AktionComboBox->setCurrentIndex(1);
            Type(d.DateiEdit, "");
        },
        [](const service::tZuweisungElement& s) { return std::to_string(s.DeleteSpeech) + " " + Ref(s.SpeechFile); });
}

TEST_F(EmptiedField, PlayFile) {
    RunsTheSameAfterReopening<tWaveOutElement, service::tWaveOutElement, TPlayDlg>(
        [](TPlayDlg& d) { Type(d.WaveFileEdit, ""); },
        [](const service::tWaveOutElement& s) { return Ref(s.WaveSource); });
}

// Fields the service cannot run empty: their dialogs refuse it and stay open.
TEST_F(EmptiedField, ReadOutExpressionAndTransferMsnAreRefused) {
    // Both dialogs must still be visible after OK was pressed, which shows that the message did
    // not close them.
    auto& r = New<tVorleseElement>(tVorleseElement::Type, 10, 10);
    Drive<TVorleseDlg>([](TVorleseDlg& d) {
        Type(d.AusdruckEdit, "");
        ClickOk(d);
        EXPECT_TRUE(d.isVisible());
    });
    r.Edit(11, 11);
    auto& v = New<tVermittelnElement>(tVermittelnElement::Type, 10, 10);
    Drive<TVermittelnDlg>([](TVermittelnDlg& d) {
        Type(d.MSNEdit, "");
        ClickOk(d);
        EXPECT_TRUE(d.isVisible());
    });
    v.Edit(11, 11);
    std::vector<std::string> shown;
    for (const auto& m : sink.shown()) shown.push_back(m.text);
    // One message for each dialog, in the order in which they were opened.
    EXPECT_EQ(shown, (std::vector<std::string>{"Fehlerhafter Ausdruck.", "Fehlerhafter Ausdruck f\xFCr die MSN."}));
    // The expression is still the pair of quotes it had before, not the empty text that was typed,
    // so nothing of the refused input was stored.
    EXPECT_EQ(r.Expression, "\"\"");
    EXPECT_EQ(v.Msn, "QX_CalledNum$");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
