// The start dialog's database page and description text.
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPlainTextEdit>

#include <filesystem>

#include "DialogsTestSupport.h"
#include "GroupElements.h"
#include "StartDlg.h"
#include "TempFolder.h"
#include "tavrix/platform/PathMap.h"
#include "txelemenDatenbank.h"
#include "txelemenSQL.h"
#include "txelemenStart.h"

namespace tavrix::designer::dialogs::test {
namespace {

// Keeps the rows in display order, so a comparison also checks the sorting of the list.
QStringList Lines(const QListWidget* list) {
    QStringList lines;
    for (int i = 0; i < list->count(); ++i) lines << list->item(i)->text();
    return lines;
}

using StartDatabases = DialogsTest;

// One dialog run covers the list, the visibility of the fields and the storing of entries, because
// each step depends on the row selected before it.
TEST_F(StartDatabases, ListsEachNameOncePerKindFromDiagramAndGroups) {
    auto* g = static_cast<tGruppeElement*>(main.CreateElement(16, true, &project.Elements(), &project));
    ASSERT_NE(g, nullptr);
    // Kunden exists as an ODBC database inside the group and, in the next line, as an SQL one. The
    // same name under two kinds has to give two rows, whereas Lager, added twice as ODBC, gives
    // one.
    static_cast<tDatenbankElement*>(main.CreateElement(12, false, &g->Group->Elements, &project))->Alias = "Kunden";
    InProject<tSQLElement>(43).CmdId0 = "Kunden";
    InProject<tDatenbankElement>(12).Alias = "Lager";
    InProject<tDatenbankElement>(12).Alias = "Lager";
    // These two stored entries lead the expected list in their own order. Kunden (ODBC) has no
    // stored entry and follows them.
    project.DBParams.SetParams("Kunden (SQL)", "u", "p", 7, "c", 3306, 2);
    project.DBParams.SetParams("Lager (ODBC)", "lu", "lp", 0, "", 0, 0);
    auto& s = New<tStartElement>(4, 10, 10);
    Drive<TStartDlg>([](TStartDlg& d) {
        d.PageControl1->setCurrentIndex(TStartDlg::kDatabasePage);
        EXPECT_EQ(Lines(d.ListBox1),
                  (QStringList{QStringLiteral("Kunden (SQL)"), QStringLiteral("Lager (ODBC)"),
                               QStringLiteral("Kunden (ODBC)")}));
        // An SQL line of type MySQL shows everything.
        d.ListBox1->setCurrentRow(0);
        // isHidden looks at the control's own state; isVisible would also depend on whether the
        // page and window are on screen.
        EXPECT_FALSE(d.ComboBox1->isHidden());
        EXPECT_FALSE(d.Edit4->isHidden());
        EXPECT_FALSE(d.ComboBox2->isHidden());
        EXPECT_EQ(d.Edit4->text(), QStringLiteral("3306"));
        EXPECT_EQ(d.ComboBox2->currentIndex(), 2);
        // A port that is no number is refused before anything is stored.
        Type(d.Edit4, "x");
        EXPECT_EQ(d.validate().Ids(), std::vector<int>{kBadNumber});
        EXPECT_EQ(d.validate().Messages[0].Text, "Fehlerhafte Zahl: Port");
        // A valid port has to be back before the entry is left. It is changed to 3307 so that the
        // stored value can be told from the initial 3306.
        Type(d.Edit4, "3307");
        // Another SQL type hides port and kind.
        d.ComboBox1->setCurrentIndex(8);
        EXPECT_TRUE(d.Edit4->isHidden());
        EXPECT_TRUE(d.ComboBox2->isHidden());
        // An ODBC line hides the SQL controls.
        d.ListBox1->setCurrentRow(1);
        EXPECT_TRUE(d.ComboBox1->isHidden());
        EXPECT_TRUE(d.Edit3->isHidden());
        EXPECT_EQ(d.Edit1->text(), QStringLiteral("lu"));
        // This row is not left again, so the new password reaches the project only if OK stores
        // the shown entry too.
        Type(d.Edit2, "neu");
        ClickOk(d);
    });
    EXPECT_TRUE(s.Edit(11, 11));
    EXPECT_EQ(project.DBParams[0].DBType, 8);
    // The port is kept although type 8 hides its field.
    EXPECT_EQ(project.DBParams[0].Port, 3307);
    EXPECT_EQ(project.DBParams[1].Password, "neu");
    // Two database entries changed, yet the dialog counts as one undo step.
    EXPECT_EQ(undo.elements.size(), 1u);
}

// Gives the project a path on drive D, which is mapped to a temporary folder, so that the dialog
// works on real files.
class StartDescription : public DialogsTest {
protected:
    void SetUp() override {
        DialogsTest::SetUp();
        mapper.setDriveRoot('D', data.path().string());
        // The project holds a pointer, so the mapper is a member of the fixture and lives through
        // the whole test.
        project.Paths = &mapper;
        project.ProjectFile = "D:\\Demo\\Demo.trx";
        // Only the folder is made, not the description file; each test decides whether there is
        // one.
        std::filesystem::create_directories(data.path() / "Demo" / "misc");
    }
    // Where the stored path D:\Demo\misc\Demo.txt ends up on disk.
    std::string File() const { return (data.path() / "Demo" / "misc" / "Demo.txt").string(); }

    gui::test::TempFolder data;
    platform::PathMapper mapper{"/"};
};

TEST_F(StartDescription, ShownRewrittenAfterTypingAndUntouchedWithout) {
    // The literal is split before the e because a hex escape takes every hex digit that follows,
    // and e is one.
    gui::test::WriteBytes(File(), "Zeile 1\r\nGr\xFC\xDF" "e\r\n");
    EXPECT_EQ(TStartDlg::DescriptionFile(project.ProjectFile), "D:\\Demo\\misc\\Demo.txt");
    auto& s = New<tStartElement>(4, 10, 10);
    Drive<TStartDlg>([](TStartDlg& d) {
        // The bytes FC and DF are shown as Unicode characters, and the final line end does not
        // appear as an extra empty line.
        EXPECT_EQ(d.RichEdit->toPlainText(), QString::fromUtf8("Zeile 1\nGrüße"));
        ClickOk(d);
    });
    EXPECT_TRUE(s.Edit(11, 11));
    // Not typed in: the file keeps its bytes (a last line without line end stays so).
    gui::test::WriteBytes(File(), "ohne Ende");
    Drive<TStartDlg>(ClickOk);
    EXPECT_TRUE(s.Edit(11, 11));
    EXPECT_EQ(gui::test::ReadBytes(File()), "ohne Ende");

    Drive<TStartDlg>([](TStartDlg& d) {
        d.PageControl1->setCurrentIndex(1);
        d.RichEdit->moveCursor(QTextCursor::End);
        QTest::keyClick(d.RichEdit, Qt::Key_Return);
        // The umlaut is sent as the event's text with an unknown key code; the editor inserts the
        // text.
        QTest::sendKeyEvent(QTest::Click, d.RichEdit, Qt::Key_unknown, QStringLiteral("ä"), Qt::NoModifier);
        ClickOk(d);
    });
    EXPECT_TRUE(s.Edit(11, 11));
    // Return ends the old last line with CR LF, the umlaut is written as the single byte E4, and
    // saving closes the last line as well, so the file ends with CR LF although it had no line end
    // before.
    EXPECT_EQ(gui::test::ReadBytes(File()), "ohne Ende\r\n\xE4\r\n");
    EXPECT_TRUE(sink.shown().empty());
}

// The project chooser writes the same file: one changed since the dialog showed it is asked
// about, and "Nein" keeps it.
TEST_F(StartDescription, AFileChangedMeanwhileIsAskedAboutBeforeItIsReplaced) {
    auto& s = New<tStartElement>(4, 10, 10);
    // The file is reset at the start of each round, so the second answer begins from the same
    // state as the first.
    for (const gui::MsgResult answer : {gui::MsgResult::No, gui::MsgResult::Yes}) {
        gui::test::WriteBytes(File(), "alt\r\n");
        sink.Answer(answer);
        Drive<TStartDlg>([this](TStartDlg& d) {
            d.RichEdit->moveCursor(QTextCursor::End);
            QTest::keyClicks(d.RichEdit, QStringLiteral("neu"));
            // The change has to fall between showing the text and OK; that is the span in which
            // another writer can be noticed.
            gui::test::WriteBytes(File(), "anderswo\r\n");
            ClickOk(d);
        });
        EXPECT_TRUE(s.Edit(11, 11));
        ASSERT_FALSE(sink.shown().empty());
        EXPECT_EQ(sink.shown().back().text,
                  "Seit dem Laden von einem anderen Programm ge\xe4ndert, trotzdem \xfc" "berschreiben? " + File());
        EXPECT_EQ(sink.shown().back().buttons, gui::MsgButtons::YesNo);
        // With Yes, the text shown (alt) plus the typed neu is written, and the other content is
        // lost. With No, the other content stays and the typed text is not saved.
        EXPECT_EQ(gui::test::ReadBytes(File()), answer == gui::MsgResult::Yes ? "altneu\r\n" : "anderswo\r\n");
    }
}

// The set-up leaves out the file, so the placeholder text appears instead of an empty editor.
TEST_F(StartDescription, MissingFileShowsNotAvailable) {
    auto& s = New<tStartElement>(4, 10, 10);
    Drive<TStartDlg>([](TStartDlg& d) { EXPECT_EQ(d.RichEdit->toPlainText(), QString::fromUtf8("nicht verfügbar")); });
    EXPECT_TRUE(s.Edit(11, 11));
}

TEST_F(StartDescription, UnwritableFileIsTracedAndReported) {
    // "misc" is a file: nothing can be created below it.
    std::filesystem::remove_all(data.path() / "Demo" / "misc");
    gui::test::WriteBytes((data.path() / "Demo" / "misc").string(), "");
    auto& s = New<tStartElement>(4, 10, 10);
    Drive<TStartDlg>([](TStartDlg& d) {
        QTest::keyClicks(d.RichEdit, QStringLiteral("Text"));
        ClickOk(d);
    });
    EXPECT_TRUE(s.Edit(11, 11));
    // ASSERT protects the index below, and the exact count shows that one failure is traced once.
    ASSERT_EQ(traced.size(), 1u);
    EXPECT_EQ(traced[0], "--- !!!!!!!!!!!!!!!! Rewrite: Beschreibung StartElement: " + std::to_string(ENOTDIR) + ",D:\\Demo\\");
    ASSERT_EQ(sink.shown().size(), 1u);
    EXPECT_EQ(sink.shown()[0].caption, "Warnung");
    // The user is told the real path on disk, while the trace line above carries the stored one.
    EXPECT_NE(sink.shown()[0].text.find(File()), std::string::npos);
    EXPECT_NE(sink.shown()[0].text.find("(Ein Teil des Pfades ist kein Ordner)"), std::string::npos);
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
