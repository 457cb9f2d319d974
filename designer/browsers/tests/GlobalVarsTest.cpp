// The global-variable editor and browser: loading, writing back unchanged (64-bit values and
// constants kept), refusing bad rows without writing, and a new file's name.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTableWidget>

#include "BrowserHarness.h"
#include "Txglobro.h"
#include "Txneu.h"
#include "txGlobs.h"

namespace tavrix::designer {
namespace {

using gui::test::ReadBytes;
using gui::test::WriteBytes;

class GlobalVars : public ::testing::Test {
protected:
    test::Harness h;
    std::string folder = h.Folder("comglobs");
    std::unique_ptr<TGlobaleVarsEditDlg> dlg;
    std::string file = folder + "G.GLO";  // as the service names the file of "g"
    std::string original;        // what the runtime writes back for the file
    std::string original_input;  // the file as it stands before the editor runs

    void SetUp() override {
        WriteBytes(file, "Zahl '5000000000' CONST\r\nText$ 'a b'\r\nZliste! 'x'\r\n");
        // What the runtime itself writes back for this file.
        runtime::tVarListExt vars;
        ASSERT_EQ(runtime::LoadVarFile(file, vars, true), 3);
        ASSERT_TRUE(runtime::SaveVarFile(folder + "expected", vars));
        original = ReadBytes(folder + "expected");
        std::filesystem::remove(folder + "expected");
        ASSERT_NE(original.find("Zahl '5000000000' CONST"), std::string::npos);
        original_input = ReadBytes(file);
    }
    void Open(const std::string& name) {
        dlg = std::make_unique<TGlobaleVarsEditDlg>(h.Env());
        dlg->Folder = QString::fromStdString(folder);
        dlg->FileName = name;
        dlg->show();
    }
    QString Cell(int r, int c) { return dlg->StringGrid1->item(r, c) ? dlg->StringGrid1->item(r, c)->text() : QString(); }
    void Set(int r, int c, const QString& t) { dlg->StringGrid1->setItem(r, c, new QTableWidgetItem(t)); }
};

TEST_F(GlobalVars, LoadsSortedAndWritesBackUnchanged) {
    Open("g");
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Globale Variablen editieren. Datei: g"));
    EXPECT_EQ(Cell(0, 0), "Text$");
    EXPECT_EQ(Cell(0, 1), "\"a b\"");
    EXPECT_EQ(Cell(1, 0), "Zahl");
    EXPECT_EQ(Cell(1, 1), "5000000000");
    EXPECT_EQ(Cell(2, 0), "Zliste!");
    EXPECT_EQ(Cell(2, 1), "");
    std::filesystem::remove(file);
    EXPECT_TRUE(dlg->OKBtnClick());
    EXPECT_EQ(ReadBytes(file), original);
}

// The service writes these files during calls: a file changed since the editor loaded it is
// asked about; "Nein" keeps what the service wrote, "Ja" writes the grid.
TEST_F(GlobalVars, AFileChangedSinceLoadingIsAskedAboutBeforeItIsReplaced) {
    const std::string byService = "Zahl '5000000001' CONST\r\nText$ 'a b'\r\nZliste! 'x'\r\n";
    for (const gui::MsgResult answer : {gui::MsgResult::No, gui::MsgResult::Yes}) {
        WriteBytes(file, original_input);
        Open("g");
        WriteBytes(file + ".new", byService);
        std::filesystem::rename(file + ".new", file);
        h.sink.Answer(answer);
        const size_t before = h.sink.shown().size();
        EXPECT_EQ(dlg->OKBtnClick(), answer == gui::MsgResult::Yes);
        ASSERT_EQ(h.sink.shown().size(), before + 1);
        EXPECT_EQ(h.sink.shown().back().text,
                  "Die Datei G.GLO wurde seit dem Laden von einem anderen Programm ge\xe4ndert. "
                  "Trotzdem speichern und diese \xc4nderungen \xfc" "berschreiben?");
        EXPECT_EQ(h.sink.shown().back().buttons, gui::MsgButtons::YesNo);
        EXPECT_EQ(ReadBytes(file), answer == gui::MsgResult::Yes ? original : byService);
    }
    // What the editor wrote itself is no change of another program.
    const size_t before = h.sink.shown().size();
    EXPECT_TRUE(dlg->OKBtnClick());
    EXPECT_EQ(h.sink.shown().size(), before);
}

struct BadRow {
    int row;
    const char* name;
    const char* value;
    std::string message;
};

TEST_F(GlobalVars, BadRowIsReportedAndNothingIsWritten) {
    const BadRow cases[] = {
        {1, "Zahl", "12x", "Fehlerhafter Integer-Wert in Zeile 2"},
        {1, "Zahl", "99999999999999999999", "Fehlerhafter Integer-Wert in Zeile 2"},
        {0, "Text$", "abc", "Fehlerhafter String-Wert in Zeile 1"},
        {3, "1abc", "1", "Fehlerhafter Variablenbezeichner in Zeile 4"},
    };
    for (const auto& c : cases) {
        Open("g");
        Set(c.row, 0, c.name);
        Set(c.row, 1, c.value);
        const size_t before = h.sink.shown().size();
        EXPECT_FALSE(dlg->OKBtnClick()) << c.value;
        ASSERT_EQ(h.sink.shown().size(), before + 1) << c.value;
        EXPECT_EQ(h.sink.shown().back().text, c.message);
        EXPECT_EQ(h.sink.shown().back().caption, "Warnung");
        EXPECT_EQ(ReadBytes(file), original_input) << c.value;
    }
}

TEST_F(GlobalVars, LaterRowWinsEmptyNameSkippedLastRowGrows) {
    Open("g");
    const int rows = dlg->StringGrid1->rowCount();
    Set(rows - 1, 0, "Zahl");
    EXPECT_EQ(dlg->StringGrid1->rowCount(), rows + 1);
    Set(rows - 1, 1, "7");
    Set(rows, 1, "8");  // no name: skipped
    ASSERT_TRUE(dlg->OKBtnClick());
    const std::string text = ReadBytes(file);
    EXPECT_NE(text.find("Zahl '7' CONST"), std::string::npos) << text;
    EXPECT_EQ(text.find("'8'"), std::string::npos) << text;
}

TEST_F(GlobalVars, NewFileAsksNameAndCancelWritesNothing) {
    Open("");
    Set(0, 0, "Neu");
    Set(0, 1, "1");
    h.dialogs.push_back([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("neue Datei für globale Variablen."));
        return int(QDialog::Rejected);
    });
    EXPECT_FALSE(dlg->OKBtnClick());
    EXPECT_EQ(std::filesystem::directory_iterator(folder)->path().filename(), "G.GLO");
    h.dialogs.push_back([](QDialog& d) {
        dynamic_cast<TNeuDlg&>(d).NameEdit->setText("neu");
        return int(QDialog::Accepted);
    });
    EXPECT_TRUE(dlg->OKBtnClick());
    EXPECT_EQ(ReadBytes(folder + "NEU.GLO"), "Neu '1'\r\n");
}

// "Neu..." with the name of a file the folder has: asked first, and No leaves the file as it was.
TEST_F(GlobalVars, ANewFileWithAnExistingNameIsAskedAboutBeforeItIsReplaced) {
    for (const gui::MsgResult answer : {gui::MsgResult::No, gui::MsgResult::Yes}) {
        SCOPED_TRACE(answer == gui::MsgResult::Yes ? "yes" : "no");
        Open("");
        Set(0, 0, "Neu");
        Set(0, 1, "1");
        h.dialogs.push_back([](QDialog& d) {
            dynamic_cast<TNeuDlg&>(d).NameEdit->setText("g");
            return int(QDialog::Accepted);
        });
        h.sink.Answer(answer);
        const size_t before = h.sink.shown().size();
        EXPECT_EQ(dlg->OKBtnClick(), answer == gui::MsgResult::Yes);
        ASSERT_EQ(h.sink.shown().size(), before + 1);
        EXPECT_EQ(h.sink.shown().back().text, "Die Datei G.GLO gibt es schon. Ersetzen?");
        EXPECT_EQ(h.sink.shown().back().buttons, gui::MsgButtons::YesNo);
        EXPECT_EQ(ReadBytes(file), answer == gui::MsgResult::Yes ? "Neu '1'\r\n" : original_input);
    }
}

// A file that is there but cannot be read (here a named pipe) is said when it opens, and OK
// never writes the empty grid over it.
TEST_F(GlobalVars, AFileThatCannotBeReadIsSaidAndNeverWrittenOver) {
    const std::string pipe = folder + "p.glo";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    Open("p");
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown().back().text, "Die Datei p.glo kann nicht gelesen werden und bleibt, wie sie ist.");
    Set(0, 0, "Neu");
    Set(0, 1, "1");
    EXPECT_FALSE(dlg->OKBtnClick());
    EXPECT_EQ(h.sink.shown().size(), 2u);
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    std::filesystem::remove(pipe);
}

// The editor opens and writes the file the service reads and writes ("EINS.GLO" for "eins"); a
// file in another case that an earlier editor wrote is read when that one is not there, and
// the values go to the service's file.
TEST_F(GlobalVars, TheEditorAndTheServiceNameTheSameFile) {
    WriteBytes(folder + "EINS.GLO", "I_COUNT '500'\r\nKunde$ 'O''Brien & Co'\r\n");
    Open("eins");
    EXPECT_EQ(Cell(0, 0), "I_COUNT");
    EXPECT_EQ(Cell(0, 1), "500");
    EXPECT_EQ(Cell(1, 1), "\"O'Brien & Co\"");
    Set(0, 1, "22");
    ASSERT_TRUE(dlg->OKBtnClick());
    EXPECT_EQ(ReadBytes(folder + "EINS.GLO"), "I_COUNT '22'\r\nKunde$ 'O''Brien & Co'\r\n");
    EXPECT_FALSE(std::filesystem::exists(folder + "eins.glo"));

    WriteBytes(folder + "alt.glo", "Zahl '3'\r\n");
    Open("alt");
    EXPECT_EQ(Cell(0, 1), "3");
    ASSERT_TRUE(dlg->OKBtnClick());
    EXPECT_EQ(ReadBytes(folder + "ALT.GLO"), "Zahl '3'\r\n");
}

// A text too large for a variable is said when the file opens, and OK never writes the file
// without it.
TEST_F(GlobalVars, ATextOverTheBoundIsSaidAndTheFileNeverWrittenOver) {
    const std::string big = "Gross$ '" + std::string(runtime::MaxStringBytes + 1, 'x') + "'\r\nZahl '1'\r\n";
    WriteBytes(folder + "GROSS.GLO", big);
    Open("gross");
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_NE(h.sink.shown().back().text.find("GROSS.GLO: "), std::string::npos) << h.sink.shown().back().text;
    EXPECT_NE(h.sink.shown().back().text.find("Gross$"), std::string::npos) << h.sink.shown().back().text;
    EXPECT_FALSE(dlg->OKBtnClick());
    EXPECT_TRUE(ReadBytes(folder + "GROSS.GLO") == big);
}

TEST_F(GlobalVars, BrowserListsDeletesAndReturnsName) {
    WriteBytes(folder + "g.glo", "alt '1'\r\n");  // an earlier editor's file beside the service's
    tGlobaleVarsBrowserDlg b(h.Env());
    b.Folder = QString::fromStdString(folder);
    b.FileName = "G";
    b.show();
    EXPECT_EQ(test::Items(b.ListBox1), QStringList{"G"});
    EXPECT_EQ(b.ListBox1->currentRow(), 0);
    h.sink.Answer(gui::MsgResult::Yes);
    QTest::mouseClick(b.Button7, Qt::LeftButton);
    EXPECT_EQ(h.sink.shown().at(0).text, "Die Datei l\xf6schen: G");
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(test::Items(b.ListBox1), QStringList{"g"});  // the other one is still there
    EXPECT_EQ(b.NameLabel->text(), "G");
    QTest::mouseClick(b.Button3, Qt::LeftButton);
    EXPECT_EQ(b.FileName, "G");
}

}  // namespace
}  // namespace tavrix::designer
