// The vocabulary and word dialogs on the real speech engine (pocketsphinx with Debian's English
// model) with a context store in a temporary folder.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QListWidget>

#include <cstdlib>
#include <fstream>

#include "AsrOperations.h"
#include "Codec.h"
#include "DialogsTestSupport.h"
#include "TempFolder.h"
#include "Txcontex.h"
#include "Txword.h"
#include "WordElements.h"
#include "asrapi.h"

namespace tavrix::designer::dialogs::test {
namespace {

class RealAsr : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        ::setenv("TAVRIX_ASR_DATA", (data_.path() / "asr").c_str(), 1);
        ASSERT_EQ(runtime::LoadAsrEngine(ASR_ENGINE_PATH), 0);
        const int32_t db = runtime::asrDbOpen("ASR1500 - Telephone");
        if (db < kAsrFirstHandle) GTEST_SKIP() << "no English model installed: " << db;
        ctx.AsrDatabase = db;
    }
    void TearDown() override {
        if (ctx.AsrDatabase) runtime::asrDbClose(ctx.AsrDatabase);
        runtime::UnloadAsrEngine();
        ::unsetenv("TAVRIX_ASR_DATA");
        DialogsTest::TearDown();
    }
    std::string Grammar(const char* name, const char* text) {
        const std::string path = (data_.path() / name).string();
        std::ofstream(path) << text;
        return path;
    }
    gui::test::TempFolder data_;
};

TEST_F(RealAsr, ContextsWordsAndGrammarsThroughTheDialogs) {
    // "Bestellung" in "English", opened in its word list at once, with "yes" and "no" and a
    // word the dictionary cannot pronounce.
    Drive<tCtxNeuDlg>([](tCtxNeuDlg& n) {
        EXPECT_EQ(n.SpracheComboBox->currentText(), QStringLiteral("English"));
        Type(n.NeuEdit, "Bestellung");
        QTest::mouseClick(n.OKBtn, Qt::LeftButton);
    });
    std::vector<const char*> words = {"yes", "xyzzyq", "no"};
    Drive<TWortBearbeitenDlg>([&](TWortBearbeitenDlg& b) {
        Type(b.OrthoEdit, words.front());
        words.erase(words.begin());
        QTest::mouseClick(b.OKBtn, Qt::LeftButton);
        if (b.result() != QDialog::Accepted) QTest::mouseClick(b.CancelBtn, Qt::LeftButton);
    });
    Drive<TWortschatzDlg>([](TWortschatzDlg& w) {
        for (int i = 0; i < 3; ++i) w.NeuClick();
        QTest::mouseClick(w.OKBtn, Qt::LeftButton);
    });
    TWortschaetzeDlg dlg(ctx);
    dlg.FormShow();
    dlg.NeuClick();
    EXPECT_EQ(Shown(), (std::vector<std::string>{"Wort konnte nicht erstellt werden: "}));
    const tAsrOps ops(ctx.AsrDatabase);
    EXPECT_EQ(ops.Contexts(), (std::vector<std::string>{"Bestellung"}));
    int32_t h = ops.Open("Bestellung", kAsrRead);
    ASSERT_TRUE(tAsrOps::IsHandle(h));
    EXPECT_EQ(tAsrOps::Words(h), (std::vector<std::string>{"yes", "no"}));
    EXPECT_EQ(tAsrOps::Info(h, kAsrInfoClass), "General");

    // While a reader holds it (as the running service does), a write open is refused at once
    // and the word dialog shows the lock text; after it lets go, adding a word works.
    auto& e = Read<tWortErkennenElement>({"  context='Bestellung'", "  variable='erg$'"});
    Drive<TWortDlg>([](TWortDlg& d) {
        QTest::mouseClick(d.BitBtn3, Qt::LeftButton);
        QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
    });
    e.Edit(1, 1);
    EXPECT_EQ(Shown().back(), gui::FromQString(QString::fromUtf8("Der Kontext ist schreibgeschützt. Bitte Tavrix Server schließen")).bytes);
    tAsrOps::Close(h, 0);
    h = ops.Open("Bestellung", kAsrWrite);
    ASSERT_TRUE(tAsrOps::IsHandle(h));
    EXPECT_EQ(tAsrOps::AddWord(h, "English", "maybe"), 0);
    tAsrOps::Close(h, 1);

    // A two-rule grammar imports; one with a syntax error reports the engine's text.
    const std::string good = Grammar("order.bnf", "<start> ::= <drink> | cancel ;\n<drink> ::= [ please ] ( coffee | tea ) ;\n");
    const std::string bad = Grammar("bad.bnf", "<start> ::= yes | no\n<other> ::= tea ;\n");
    for (const std::string& file : {good, bad}) {
        Drive<tctximportDlg>([&](tctximportDlg& i) {
            Type(i.NeuEdit, file == good ? "Getraenk" : "Kaputt");
            Type(i.Edit1, QString::fromStdString(file));
            QTest::mouseClick(i.OKBtn, Qt::LeftButton);
        });
        dlg.ImportClick();
    }
    const auto& shown = sink.shown();
    ASSERT_GE(shown.size(), 2u);
    EXPECT_EQ(shown[shown.size() - 2].text, "Neuer Kontext angelegt: Getraenk");
    EXPECT_EQ(shown.back().text, gui::FromQString(QString::fromUtf8(
                                     "Beim Importieren der Grammatik ist folgender Fehler aufgetreten:\n"
                                     "line 2: expected \";\"")).bytes);
    h = ops.Open("Getraenk", kAsrRead);
    EXPECT_EQ(tAsrOps::Words(h), (std::vector<std::string>{"cancel", "please", "coffee", "tea"}));
    tAsrOps::Close(h, 0);
    EXPECT_EQ(ops.Contexts(), (std::vector<std::string>{"Bestellung", "Getraenk"}));
}

TEST_F(RealAsr, NamesStayInsideTheStore) {
    const tAsrOps ops(ctx.AsrDatabase);
    EXPECT_EQ(ops.CreateContext("English", "General", "../../escape"), 0);
    EXPECT_EQ(ops.Contexts(), (std::vector<std::string>{"../../escape"}));
    EXPECT_FALSE(std::filesystem::exists(data_.path() / "escape.ctx"));
    // Every context file lies inside the store, readable and writable by owner and group only.
    int files = 0;
    for (const auto& f : std::filesystem::recursive_directory_iterator(data_.path() / "asr")) {
        if (!f.is_regular_file()) continue;
        ++files;
        EXPECT_EQ(f.status().permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::group_write)
            << f.path();
    }
    EXPECT_EQ(files, 1);
    EXPECT_NE(ops.CreateContext("English", "General", "../../escape"), 0);  // exists
    EXPECT_NE(ops.CreateContext("Klingonisch", "General", "x"), 0);
    EXPECT_NE(ops.CreateContext("English", "Keine", "x"), 0);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
