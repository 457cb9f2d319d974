// The text-to-speech dialog on the real engine and on the stand-in, its checks and stored
// values, the dictionary browser and the background-music dialog.
#include <dlfcn.h>
#include <stdlib.h>

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>

#include "DialogsTestSupport.h"
#include "SpeechElements.h"
#include "TempFolder.h"
#include "fake_speech.h"
#include "tts.h"
#include "txdictbrowse.h"
#include "txhintergrunddlg.h"
#include "Txlesen.h"
#include "txttsdlg.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Returns the texts in box order, so one comparison checks number, order and spelling together.
QStringList Items(const QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// Tests call RealEngine or FakeEngine for an engine, or neither to see the dialog without one.
// Open then runs a script on the dialog of one element.
class Speech : public DialogsTest {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_LOG", dir.path().c_str(), 1);
        DialogsTest::SetUp();
    }
    // The binding lets go of the engine before the test closes its own handle on the library, and
    // the global handle is set back so that the next test starts without an engine.
    void TearDown() override {
        runtime::UnloadTtsEngine();
        runtime::TtsHandle = 0;
        if (fakeHandle_) ::dlclose(fakeHandle_);
        DialogsTest::TearDown();
    }
    void RealEngine() { ASSERT_EQ(runtime::LoadTtsEngine(TTS_ADAPTER_PATH), 0); }
    // The stand-in, loaded with script applied before the binding initialises it.
    FakeTtsScript* FakeEngine(const std::function<void(FakeTtsScript&)>& script = {}) {
        // Opening the same file twice gives the same loaded library, so what is written through
        // this handle is what the binding finds when it loads the path. RTLD_LOCAL keeps the
        // symbols out of the global lookup, so they are fetched through the handle.
        fakeHandle_ = ::dlopen(FAKE_TTS_PATH, RTLD_NOW | RTLD_LOCAL);
        EXPECT_NE(fakeHandle_, nullptr);
        // The symbol is a function without arguments that returns the address of the script block;
        // it is called at once.
        auto* s = reinterpret_cast<FakeTtsScript* (*)()>(::dlsym(fakeHandle_, "fake_tts_script"))();
        *s = FakeTtsScript{};
        // The default argument is an empty function, and calling that would throw.
        if (script) script(*s);
        EXPECT_EQ(runtime::LoadTtsEngine(FAKE_TTS_PATH), 0);
        // The caller may go on changing the script while a dialog is open. The pointer is good
        // until TearDown closes the library.
        return s;
    }
    // Opens the element's dialog, runs script on it and answers with its button.
    template <class E>
    void Open(E& e, const std::function<void(TTTSDlg&)>& script) {
        // The script is only registered here and runs once Edit has opened the dialog.
        Drive<TTTSDlg>(script);
        // The point lies one unit inside the element's position, so the element must have its
        // position set. Edit returns true for a rejected dialog too: several scripts here end with
        // reject, so the result says nothing about OK.
        EXPECT_TRUE(e.Edit(e.XPos + 1, e.YPos + 1));
    }
    // A new element whose text file is named, as every call that reads one needs.
    tTTSElement& NewTts() {
        auto& t = New<tTTSElement>(tTTSElement::Type, 10, 10);
        t.SrcFile = {"\"ansage\"", 0};
        return t;
    }
    // Holds the engine's log, and the dictionary folders in the browser test.
    gui::test::TempFolder dir;
    void* fakeHandle_ = nullptr;
};

// Checks the lists the real engine gives, the first choice in each box, and that the voices follow
// the language.
TEST_F(Speech, RealEngineOffersItsLanguagesVoicesAndContext) {
    RealEngine();
    auto& t = Read<tTTSElement>({"  language '\"Klingonisch\"'"});
    // The element was read from a single line without a position, and Open works out its click
    // point from XPos and YPos.
    t.XPos = t.YPos = 10;
    auto& fresh = NewTts();
    Open(fresh, [](TTTSDlg& d) {
        EXPECT_EQ(Items(d.SpracheComboBox), (QStringList{"\"German\"", "\"English\"", "\"French\"", "\"Italian\"",
                                                          "\"Spanish\"", "\"Dutch\""}));
        // Each item carries a number one above its index: "German" at index 0 carries 1, "Dutch"
        // at index 5 carries 6.
        for (int i = 0; i < d.SpracheComboBox->count(); ++i) EXPECT_EQ(d.SpracheComboBox->itemData(i).toInt(), i + 1);
        EXPECT_EQ(d.SpracheComboBox->currentText(), "\"German\"");
        EXPECT_EQ(d.SprecherComboBox->currentText(), "\"Anna\"");
        EXPECT_EQ(Items(d.ContextComboBox), (QStringList{"\"Text\"", "\"Standard\""}));
        EXPECT_EQ(d.ContextComboBox->currentText(), "\"Text\"");
        // Changing the language fills the voice box again and selects the first voice of the new
        // language.
        d.SpracheComboBox->setCurrentIndex(1);
        EXPECT_EQ(Items(d.SprecherComboBox), (QStringList{"\"Mary\"", "\"John\""}));
        EXPECT_EQ(d.SprecherComboBox->currentText(), "\"Mary\"");
        d.reject();
    });
    // A new element keeps the context the designer gives it, "Text", through the dialog's OK.
    auto& placed = NewTts();
    ASSERT_EQ(placed.Context, "\"Text\"");
    Open(placed, [](TTTSDlg& d) {
        EXPECT_EQ(d.ContextComboBox->currentText(), "\"Text\"");
        QTest::mouseClick(d.OKBtn, Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    EXPECT_EQ(placed.Context, "\"Text\"");
    // A stored language the engine does not list stays until the user changes it.
    Open(t, [](TTTSDlg& d) {
        // Index -1 together with a text means that the box shows the stored language as typed
        // text, without adding it to the list.
        EXPECT_EQ(d.SpracheComboBox->currentIndex(), -1);
        EXPECT_EQ(d.SpracheComboBox->currentText(), "\"Klingonisch\"");
        d.reject();
    });
}

// Checks which engine number each call gets, names that fill their whole field, and what stays in
// the boxes when a call fails.
TEST_F(Speech, EngineCallsAndRecords) {
    FakeTtsScript* s = FakeEngine([](FakeTtsScript& f) {
        f.engineCount = 3;
        f.voiceCount = 20;
        f.modeCount = 32;
        f.longNames = true;
    });
    auto& t = NewTts();
    Open(t, [&](TTTSDlg& d) {
        EXPECT_EQ(d.SpracheComboBox->count(), 3);
        // "Engine1-" has 8 characters and the filling 32, so the name is 40 long. The quotes
        // around it are added by the dialog.
        EXPECT_EQ(d.SpracheComboBox->itemText(0), "\"Engine1-" + QString(32, 'x') + "\"");
        d.SpracheComboBox->setCurrentIndex(0);  // the element's "German" is none of these
        // The two calls name the same engine differently: voices are asked for with 1001, contexts
        // with 1.
        EXPECT_EQ(s->lastEngine, 1001);
        EXPECT_EQ(s->lastReserved, 0);
        EXPECT_EQ(s->lastModeEngine, 1);
        EXPECT_EQ(d.SprecherComboBox->count(), 20);
        EXPECT_EQ(d.ContextComboBox->count(), 32);
        // Names filling the whole field, without their zero.
        EXPECT_EQ(d.SprecherComboBox->itemText(0), "\"E1001V-" + QString(33, 'v') + "\"");
        // 4 characters and 16 of filling make 20, half the length of the voice names.
        EXPECT_EQ(d.ContextComboBox->itemText(0), "\"E1M-" + QString(16, 'm') + "\"");
        // The third item gives 1003 and 3, so both numbers follow the choice and are not fixed.
        d.SpracheComboBox->setCurrentIndex(2);
        EXPECT_EQ(s->lastEngine, 1003);
        EXPECT_EQ(s->lastModeEngine, 3);
        EXPECT_EQ(d.SprecherComboBox->itemText(1), "\"E1003Voice1\"");
        // A failing voice call leaves the voices as they were.
        s->voiceFailCode = 5;
        // Only the voice call fails. The voices of the third engine therefore stay, while the
        // contexts already come from the second.
        d.SpracheComboBox->setCurrentIndex(1);
        EXPECT_EQ(runtime::TtsLastError, 0);  // the context call after it succeeded
        EXPECT_EQ(d.SprecherComboBox->itemText(1), "\"E1003Voice1\"");
        EXPECT_EQ(d.ContextComboBox->itemText(1), "\"E2Mode1\"");
        d.reject();
    });
    EXPECT_EQ(s->wrongHandles, 0);
}

TEST_F(Speech, OkWithoutChangeRecordsNoUndo) {
    RealEngine();
    // One script for each dialog is enough, as it answers both times the dialog is opened in the
    // loop below.
    Drive<TTTSDlg>(ClickOk);
    Drive<THintergrundDlg>(ClickOk);
    Drive<TVorleseDlg>(ClickOk);
    for (int type : {13, 30, 31}) {
        tFileElement& e = New(type, 10, 10);
        // The cast gives null for the other two types. The text-to-speech element needs a named
        // source file, or its OK would be refused.
        if (auto* tts = dynamic_cast<tTTSElement*>(&e)) tts->SrcFile = {"\"ansage\"", 0};
        // The first OK may take what the engine offers; the second must change nothing.
        ASSERT_TRUE(e.Edit(11, 11)) << type;
        // Forgets what the first OK recorded, so that the list shows the second one alone.
        undo.elements.clear();
        ASSERT_TRUE(e.Edit(11, 11)) << type;
        EXPECT_TRUE(undo.elements.empty()) << "type " << type;
        EXPECT_TRUE(sink.shown().empty()) << "type " << type;
    }
}

// The boxes keep the element's texts, so an OK stores what the element had.
TEST_F(Speech, WithoutEngineTheBoxesKeepTheElementsTexts) {
    // No engine is loaded in this test, so the boxes have no items and show only their editable
    // text.
    auto& t = NewTts();
    Open(t, [](TTTSDlg& d) {
        // The object name tells in a failure which of the three boxes was filled.
        for (QComboBox* box : {d.SpracheComboBox, d.SprecherComboBox, d.ContextComboBox})
            EXPECT_EQ(box->count(), 0) << box->objectName().toStdString();
        EXPECT_EQ(d.SpracheComboBox->currentText(), "\"German\"");
        EXPECT_EQ(d.SprecherComboBox->currentText(), "\"Anna\"");
        EXPECT_EQ(d.ContextComboBox->currentText(), "\"Text\"");
        ClickOk(d);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    // OK was accepted, so these are the texts written back from the boxes and not just values left
    // alone by a cancelled dialog.
    EXPECT_EQ(t.Language + t.Voice + t.Context, "\"German\"\"Anna\"\"Text\"");
    EXPECT_TRUE(Shown().empty());
}

// A blank is no expression the service can evaluate: refused like an empty field. A stored text
// the engine does not list stays as it was when the dialog is opened and confirmed.
TEST_F(Speech, ABlankLanguageIsRefusedAndAStoredOneIsKept) {
    // The first half types a blank and must be refused. The second half sets an unknown language
    // on the element itself, as if it had been loaded, and must keep it.
    auto& t = NewTts();
    bool open = false;
    Open(t, [&](TTTSDlg& d) {
        d.SpracheComboBox->setEditText(QStringLiteral(" "));
        ClickOk(d);
        // This is read before reject, which closes the dialog and would make it false every time.
        open = d.isVisible() && d.result() != QDialog::Accepted;
        d.reject();
    });
    EXPECT_TRUE(open);
    // Exactly one message for the blank; the second opening is not meant to add another.
    ASSERT_EQ(Shown().size(), 1u);
    t.Language = "\"Klingonisch\"";
    Open(t, [](TTTSDlg& d) {
        EXPECT_EQ(d.SpracheComboBox->currentText(), "\"Klingonisch\"");
        ClickOk(d);
    });
    EXPECT_EQ(t.Language, "\"Klingonisch\"");
}

// Stopping on disconnect can be chosen only while speech goes into a file. The first target button
// enables it, and the second disables it again.
TEST_F(Speech, TargetSwitchesStopOnDisconnect) {
    auto& t = NewTts();
    Open(t, [](TTTSDlg& d) {
        EXPECT_FALSE(d.OnDiscCheckBox->isEnabled());  // a new element speaks directly
        d.Ziel1RadioButton->click();
        EXPECT_TRUE(d.OnDiscCheckBox->isEnabled());
        // The page shown follows the target button, page 0 for the file and page 1 for direct
        // speech.
        EXPECT_EQ(d.ZielNotebook->currentIndex(), 0);
        d.Ziel2RadioButton->click();
        EXPECT_FALSE(d.OnDiscCheckBox->isEnabled());
        EXPECT_EQ(d.ZielNotebook->currentIndex(), 1);
        d.reject();
    });
}

// One OK reports all four bad fields instead of stopping at the first. A new element reads from a
// file and speaks directly, yet the target file and the source text are checked as well, so fields
// of a choice not in use count too.
TEST_F(Speech, AllFieldsCheckInOrderAndDialogStaysOpen) {
    auto& t = NewTts();
    bool open = false;
    Open(t, [&](TTTSDlg& d) {
        // The four inputs are broken in different ways: a quote left open, an operator without its
        // right side, brackets never closed, and another open quote.
        Type(d.QuelleDateiEdit, "\"a");
        Type(d.ZielDateiEdit, "\"b\" +");
        d.QuelleMemo->setPlainText(QStringLiteral("(("));
        Type(d.WoerterbuchEdit, "\"c");
        ClickOk(d);
        open = d.isVisible() && d.result() != QDialog::Accepted;
        d.reject();
    });
    EXPECT_TRUE(open);
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Fehlerhafter Ausdruck f\xFCr die Quell-Datei",
                                                 "Fehlerhafter Ausdruck f\xFCr die Ziel-Datei",
                                                 "Fehlerhafter Ausdruck f\xFCr den Quell-Ausdruck",
                                                 "Fehlerhafter Ausdruck f\xFCr die Quell-Datei"}));
}

// A text read from a file, or speech written to one, needs the file named: the edit or the file
// the element already has. Without one every call fails, so OK is refused.
TEST_F(Speech, AFileSourceOrTargetNeedsItsFile) {
    const std::string noSource = "Keine Quell-Datei angegeben.", noTarget = "Keine Ziel-Datei angegeben.";
    // Each row gives the source file the element already has, the edit made in the dialog, and the
    // messages expected. A row without messages expects OK to be accepted.
    const struct {
        const char* what;
        std::string keptSource;
        std::function<void(TTTSDlg&)> edit;
        std::vector<std::string> shown;
    } rows[] = {
        {"a new element reads a text file", "", {}, {noSource}},
        {"an empty literal names none", "", [](TTTSDlg& d) { Type(d.QuelleDateiEdit, " \"\""); }, {noSource}},
        {"a named source", "", [](TTTSDlg& d) { Type(d.QuelleDateiEdit, "\"text\""); }, {}},
        {"the file the element has", "\"alt\"", [](TTTSDlg& d) { Type(d.QuelleDateiEdit, ""); }, {}},
        {"a text expression", "", [](TTTSDlg& d) { d.Quelle2RadioButton->click(); }, {}},
        {"into a file without its name", "\"alt\"", [](TTTSDlg& d) { d.Ziel1RadioButton->click(); }, {noTarget}},
        {"into a named file", "\"alt\"", [](TTTSDlg& d) {
             d.Ziel1RadioButton->click();
             // A variable without quotes counts as a name, though its value is known only during a
             // call.
             Type(d.ZielDateiEdit, "ziel$");
         }, {}},
    };
    for (const auto& r : rows) {
        // Messages pile up over all rows, so the count before this row marks where its own begin.
        const size_t before = Shown().size();
        auto& t = New<tTTSElement>(tTTSElement::Type, 10, 10);
        // The file is set here from the row and NewTts is not used, because NewTts would name a
        // source for every row.
        t.SrcFile = {r.keptSource, 0};
        bool accepted = false;
        Open(t, [&](TTTSDlg& d) {
            // The first row has no edit, and calling an empty function would throw.
            if (r.edit) r.edit(d);
            ClickOk(d);
            accepted = d.result() == QDialog::Accepted;
            // A refused dialog is still open and has to be closed for Edit to return.
            if (!accepted) d.reject();
        });
        // Acceptance and messages must agree: OK goes through exactly when nothing was shown.
        EXPECT_EQ(accepted, r.shown.empty()) << r.what;
        const std::vector<std::string> shown = Shown();
        EXPECT_EQ(std::vector<std::string>(shown.begin() + static_cast<std::ptrdiff_t>(before), shown.end()), r.shown)
            << r.what;
    }
}

// Changes nearly every field in one dialog, then compares what comes back after the element is
// written and read again.
TEST_F(Speech, ValuesRoundTripAndClearedSourceKeepsTheFile) {
    auto& t = NewTts();
    t.SrcFile = {"\"alt\"", 1};
    Open(t, [](TTTSDlg& d) {
        // An emptied source edit means that the old file is kept, so "alt" and its folder 1 must
        // come through although the source becomes an expression.
        Type(d.QuelleDateiEdit, "");
        d.Quelle2RadioButton->click();
        d.QuelleMemo->setPlainText(QStringLiteral("\"Guten Tag\""));
        d.Ziel1RadioButton->click();
        d.OnDiscCheckBox->setChecked(true);
        Type(d.ZielDateiEdit, "\"aus\"");
        d.ZielDateiComboBox->setCurrentIndex(2);
        // No engine is loaded here, so the language is typed into the box and not picked from it.
        d.SpracheComboBox->setEditText(QStringLiteral("\"sprache\""));
        Type(d.SpeedEdit, "7");
        Type(d.PauseEdit, "p");
        d.GenerierungComboBox->setCurrentIndex(2);
        d.FormatComboBox->setCurrentIndex(1);
        d.ParseCheckBox->setChecked(false);
        Type(d.WoerterbuchEdit, "\"woerter\"");
        d.WoerterbuchComboBox->setCurrentIndex(1);
        ClickOk(d);
    });
    EXPECT_EQ(t.SrcFile, (tFileRef{"\"alt\"", 1}));
    // The comparisons below use the element that was read back, so a field that is taken from the
    // dialog but not written fails here.
    auto& back = Reload(t);
    // The second source button is stored as 1 and the first target button as 0.
    EXPECT_EQ(back.Src, 1);
    EXPECT_EQ(back.Dst, 0);
    EXPECT_TRUE(back.StopOnDisconnect);
    EXPECT_EQ(back.SrcFile, (tFileRef{"\"alt\"", 1}));
    EXPECT_EQ(back.SrcExpr, "\"Guten Tag\"");
    EXPECT_EQ(back.DstFile, (tFileRef{"\"aus\"", 2}));
    EXPECT_EQ(back.Language, "\"sprache\"");
    EXPECT_EQ(back.Speed, "7");
    EXPECT_EQ(back.Pause, "p");
    EXPECT_EQ(back.Generate, 2);
    EXPECT_EQ(back.Format, 1);
    EXPECT_FALSE(back.Parse);
    EXPECT_EQ(back.DictFile, (tFileRef{"\"woerter\"", 1}));
    // All the changes of one OK make a single undo step.
    EXPECT_EQ(undo.elements.size(), 1u);
}

// The browser is opened twice from the dialog: first to clear the dictionary, then to choose one
// from the other folder.
TEST_F(Speech, DictionaryBrowser) {
    std::filesystem::create_directories(dir.path() / "misc");
    std::filesystem::create_directories(dir.path() / "commisc");
    // Two dictionaries with the extension in different case, a text file that must not be listed,
    // and one dictionary for the second tab.
    for (const char* f : {"misc/Namen.dcb", "misc/orte.DCB", "misc/notiz.txt", "commisc/spezial.dcb"})
        gui::test::WriteBytes(dir / f, "x");
    auto& t = NewTts();
    // The first folder feeds the tab "Projekt" and the second "Allgemein".
    project.MiscFolders = {dir / "misc", dir / "commisc", "x", "y"};
    // The browser opens from inside the other dialog, so its script is registered before that
    // dialog is opened.
    Drive<tDictBrowserDlg>([](tDictBrowserDlg& b) {
        EXPECT_EQ(b.TabSet1->tabText(0), "Projekt");
        EXPECT_EQ(b.TabSet1->tabText(1), "Allgemein");
        // Three files lie in the folder; the text file is left out.
        EXPECT_EQ(b.ListBox1->count(), 2);
        // Names are shown without their extension and keep their own case.
        EXPECT_EQ(b.ListBox1->item(0)->text(), "Namen");
        EXPECT_EQ(b.ListBox1->item(1)->text(), "orte");
        // OK needs a choice first, and clearing counts as one: it is enabled after the button
        // although no name is selected.
        EXPECT_FALSE(b.OKBtn->isEnabled());
        QTest::mouseClick(b.SpeedButton1, Qt::LeftButton);  // "löschen": no dictionary
        EXPECT_TRUE(b.OKBtn->isEnabled());
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
    });
    Open(t, [](TTTSDlg& d) {
        Type(d.WoerterbuchEdit, "\"orte\"");
        QTest::mouseClick(d.SpeedButton3, Qt::LeftButton);
        // The click returns only after the browser has closed, so the edit can be checked straight
        // away. Clearing leaves an empty literal, two quotes, and not an empty edit.
        EXPECT_EQ(d.WoerterbuchEdit->text(), "\"\"");
        EXPECT_EQ(d.DictBrowser().NameLabel->text(), "");
        d.reject();
    });
    // Replaces the first browser script for the second opening.
    Drive<tDictBrowserDlg>([](tDictBrowserDlg& b) {
        EXPECT_EQ(b.NameLabel->text(), "orte");  // the edit's name, unquoted
        EXPECT_EQ(b.ListBox1->currentItem()->text(), "orte");
        // Changing the tab drops the selected name, which belonged to the other folder, and OK is
        // disabled again.
        b.TabSet1->setCurrentIndex(1);
        EXPECT_TRUE(b.NameLabel->text().isEmpty());
        EXPECT_FALSE(b.OKBtn->isEnabled());
        // The item is used on the next line, so the script must stop if the list is empty.
        ASSERT_EQ(b.ListBox1->count(), 1);
        const QRect r = b.ListBox1->visualItemRect(b.ListBox1->item(0));
        // A list widget gets its mouse clicks through its viewport, and visualItemRect is given in
        // the viewport's coordinates.
        QTest::mouseClick(b.ListBox1->viewport(), Qt::LeftButton, {}, r.center());
        EXPECT_EQ(b.NameLabel->text(), "spezial");
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
    });
    Open(t, [](TTTSDlg& d) {
        Type(d.WoerterbuchEdit, "\"orte\"");
        QTest::mouseClick(d.SpeedButton3, Qt::LeftButton);
        EXPECT_EQ(d.WoerterbuchEdit->text(), "\"spezial\"");
        // The folder box follows the tab the name was chosen on: "Allgemein" is the second tab and
        // gives index 1.
        EXPECT_EQ(d.WoerterbuchComboBox->currentIndex(), 1);
        d.reject();
    });
}

// The first opening stores the values, and the second shows that they are loaded again and that a
// bad file name is refused.
TEST_F(Speech, BackgroundMusic) {
    auto& h = New<tHintergrundElement>(tHintergrundElement::Type, 10, 10);
    Drive<THintergrundDlg>([](THintergrundDlg& d) {
        // The index of this list is what the element stores, so the order matters: 3 stands for
        // "12,5%".
        EXPECT_EQ(Items(d.VolumeComboBox), (QStringList{"100%", "50%", "25%", "12,5%"}));
        Type(d.WaveFileEdit, "\"musik\"");
        d.WaveFileComboBox->setCurrentIndex(2);
        d.VolumeComboBox->setCurrentIndex(3);
        d.AktionComboBox->setCurrentIndex(1);
        // The page follows the action as soon as it is chosen, before OK.
        EXPECT_EQ(d.Notebook1->currentIndex(), 1);
        ClickOk(d);
    });
    EXPECT_TRUE(h.Edit(11, 11));
    EXPECT_EQ(h.Action, 1);
    EXPECT_EQ(h.WaveFile, (tFileRef{"\"musik\"", 2}));
    EXPECT_EQ(h.Volume, 3);
    // Typing a file name must not open a file browser.
    EXPECT_TRUE(browsers.requests.empty());

    bool open = false;
    Drive<THintergrundDlg>([&](THintergrundDlg& d) {
        // The second dialog starts on page 1 because the action stored by the first OK is 1.
        EXPECT_EQ(d.Notebook1->currentIndex(), 1);
        Type(d.WaveFileEdit, "\"a");
        ClickOk(d);
        // This is taken before reject and checked after Edit has returned.
        open = d.result() != QDialog::Accepted;
        d.reject();
    });
    EXPECT_TRUE(h.Edit(11, 11));
    EXPECT_TRUE(open);
    EXPECT_EQ(Shown(), std::vector<std::string>{"Fehlerhafter Ausdruck."});
}

// A number the service fails the element with in every call is refused before OK, with the
// service's own text; a variable or a value inside the range is saved as typed.
TEST_F(Speech, NumbersTheServiceRefusesAreRefusedWithItsText) {
    const std::string speed = "Sprechgeschwindigkeit muss zwischen 1 und 9 liegen";
    const std::string pitch = "Tonh\xF6he muss zwischen 1 und 9 liegen";
    const std::string volume = "Lautst\xE4rke muss zwischen 1 und 9 liegen";
    const std::string pause = "Pause muss zwischen 0 und 9 liegen";
    struct Row {
        // A pointer to a member, because the table is built before any dialog exists. It is
        // applied to the open dialog with d.*r.edit.
        QLineEdit* TTTSDlg::*edit;
        const char* value;
        std::string refusal;  // empty: saved
    };
    // Constant expressions are worked out before the range is checked: "2*5" gives 10 and is
    // refused, "4+5" gives 9 and is saved. An expression with a variable has no value yet and
    // passes. Only Pause may be 0, so "0" is saved there and refused for the speed.
    const Row rows[] = {
        {&TTTSDlg::SpeedEdit, "5+", speed},   {&TTTSDlg::SpeedEdit, "10", speed},
        {&TTTSDlg::SpeedEdit, "0", speed},    {&TTTSDlg::SpeedEdit, "", speed},
        {&TTTSDlg::SpeedEdit, "2*5", speed},  {&TTTSDlg::SpeedEdit, "9/0", speed},
        {&TTTSDlg::PitchEdit, "-1", pitch},   {&TTTSDlg::VolumeEdit, "$10", volume},
        {&TTTSDlg::PauseEdit, "10", pause},   {&TTTSDlg::PauseEdit, "(", pause},
        {&TTTSDlg::SpeedEdit, "9", ""},       {&TTTSDlg::SpeedEdit, "4+5", ""},
        {&TTTSDlg::SpeedEdit, "tempo", ""},   {&TTTSDlg::PauseEdit, "0", ""},
        {&TTTSDlg::VolumeEdit, "laut + 1", ""},
    };
    for (const Row& r : rows) {
        // Adds the value and the expected refusal to any failure in this row.
        SCOPED_TRACE(std::string(r.value) + " -> " + r.refusal);
        const size_t before = Shown().size();
        auto& t = NewTts();
        bool open = false;
        Drive<TTTSDlg>([&](TTTSDlg& d) {
            Type(d.*r.edit, r.value);
            ClickOk(d);
            open = d.isVisible() && d.result() != QDialog::Accepted;
            // An accepted dialog has closed by itself; only a refused one needs reject.
            if (open) d.reject();
        });
        // Drive has only registered the script, so this is still the speed from before the dialog
        // was opened.
        const std::string speedBefore = t.Speed;
        EXPECT_TRUE(t.Edit(t.XPos + 1, t.YPos + 1));
        EXPECT_EQ(open, !r.refusal.empty());
        const std::vector<std::string> all = Shown();
        // Keeps only the messages of this row, as Shown returns those of the earlier rows too.
        const std::vector<std::string> shown(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
        if (r.refusal.empty()) {
            EXPECT_TRUE(shown.empty());
            const tTTSElement& back = Reload(t);
            // Picks the stored field that belongs to the edit of the row, with Pause as the one
            // left over.
            const std::string saved = r.edit == &TTTSDlg::SpeedEdit   ? back.Speed
                                      : r.edit == &TTTSDlg::PitchEdit ? back.Pitch
                                      : r.edit == &TTTSDlg::VolumeEdit ? back.Volume
                                                                       : back.Pause;
            // The text is stored as typed and not as its result: "4+5" stays "4+5".
            EXPECT_EQ(saved, r.value);
        } else {
            // Exactly one message, so the bad number must not set off a second check on the same
            // field.
            EXPECT_EQ(shown, std::vector<std::string>{r.refusal});
            EXPECT_EQ(t.Speed, speedBefore);  // nothing stored
        }
    }
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
