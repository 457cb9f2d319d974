// The project chooser over a temporary data folder, and removing a folder tree.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>

#include <filesystem>

#include "FolderTree.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "SmallFileSystem.h"
#include "TempFolder.h"
#include "Txladen.h"

namespace tavrix::gui {
namespace {

namespace fs = std::filesystem;
using test::ReadBytes;
using test::TempFolder;
using test::WriteBytes;

class Laden : public ::testing::Test {
protected:
    void SetUp() override {
        test::App();
        data = dir / "data";
        // Demo has two projects and Solo one, which decides whether a delete takes the file or the
        // folder. Empty and misc hold no project and must not show up.
        for (const char* f : {"data/Demo/misc", "data/Solo/wave", "data/Solo/misc", "data/alpha", "data/Empty",
                              "data/misc", "outside"})
            fs::create_directories(dir / f);
        WriteBytes(data + "/Demo/Demo.trx", "x");
        WriteBytes(data + "/Demo/Zweit.TRX", "x");
        // Descriptions are stored in single-byte characters with CR LF: \xfc is "ü" and \xdf is
        // "ß".
        WriteBytes(data + "/Demo/misc/Demo.txt", "Begr\xfc\xdfung\r\nZeile 2\r\n");
        WriteBytes(data + "/Solo/Solo.trx", "x");
        WriteBytes(data + "/Solo/wave/a.wav", "x");
        WriteBytes(data + "/alpha/a.trx", "x");
        WriteBytes(data + "/Empty/notes.txt", "x");
        WriteBytes(data + "/root.trx", "x");
        WriteBytes(dir / "parent.trx", "x");  // beside the data folder: never listed
        WriteBytes(dir / "outside/o1.trx", "x");
        WriteBytes(dir / "outside/o2.trx", "x");
        fs::create_directory_symlink(dir / "outside", data + "/linked");
        // Built here and not as a plain member, because test::App() has to run before a widget
        // exists.
        dlg = std::make_unique<TLadenDlg>(sink, "Warnung", "Achtung");
        dlg->Folder = QString::fromStdString(data);
        // On success the path is really removed, so the disk matches what the dialog then shows.
        // With trashWorks false nothing is touched and the dialog gets a failed result.
        dlg->Trash = [this](const QString& path) {
            trashed.push_back(path.toStdString());
            TrashResult r;
            r.ok = trashWorks;
            if (r.ok) fs::remove_all(path.toStdString());
            return r;
        };
    }
    // Looks for the exact text, projects without their extension. An empty file name means the
    // folder node itself; nullptr means not in the tree. Nodes found before a Load() should be
    // looked up again, since loading refills the tree.
    QTreeWidgetItem* Find(const QString& folder, const QString& file = {}) {
        for (int i = 0; i < dlg->TreeView1->topLevelItemCount(); ++i) {
            QTreeWidgetItem* f = dlg->TreeView1->topLevelItem(i);
            if (f->text(0) != folder) continue;
            if (file.isEmpty()) return f;
            for (int j = 0; j < f->childCount(); ++j)
                if (f->child(j)->text(0) == file) return f->child(j);
        }
        return nullptr;
    }
    QStringList Folders() const {
        QStringList out;
        for (int i = 0; i < dlg->TreeView1->topLevelItemCount(); ++i) out << dlg->TreeView1->topLevelItem(i)->text(0);
        return out;
    }
    // Changing the current item is what makes the dialog show a description and save the one typed
    // before, so the tests use this to trigger a save. A missing node fails the test but ends only
    // this helper.
    void Select(const QString& folder, const QString& file) {
        QTreeWidgetItem* item = Find(folder, file);
        ASSERT_NE(item, nullptr) << folder.toStdString() << "\\" << file.toStdString();
        dlg->TreeView1->setCurrentItem(item);
    }
    // Answers the question and presses "Löschen" on the selected node.
    void Delete(MsgResult answer = MsgResult::Yes) {
        // The answer has to be queued first, because the question is asked while click() is still
        // running.
        sink.Answer(answer);
        dlg->Button1->click();
    }
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : sink.shown()) t.push_back(s.text);
        return t;
    }

    TempFolder dir;
    std::string data;
    ScriptedMessageSink sink;
    std::unique_ptr<TLadenDlg> dlg;
    std::vector<std::string> trashed;
    bool trashWorks = true;
};

// The order ignores case: "alpha" comes before "Demo", although "D" precedes "a" by character
// code. The base folder appears as ".".
TEST_F(Laden, TreeOfProjectFoldersSortedWithoutTheParent) {
    ASSERT_TRUE(dlg->Load());
    // "linked" leads out of the data folder: its projects are not the data folder's.
    EXPECT_EQ(Folders(), (QStringList{".", "alpha", "Demo", "Solo"}));
    QTreeWidgetItem* demo = Find("Demo");
    ASSERT_EQ(demo->childCount(), 2);
    EXPECT_EQ(demo->child(0)->text(0), QStringLiteral("Demo"));
    EXPECT_EQ(demo->child(1)->text(0), QStringLiteral("Zweit"));  // "*.trx" ignores case
    EXPECT_EQ(Find(".")->child(0)->text(0), QStringLiteral("root"));
    // Without a preset project nothing is selected, and both OK and delete are disabled until
    // something is.
    EXPECT_EQ(dlg->TreeView1->currentItem(), nullptr);
    EXPECT_FALSE(dlg->Button2->isEnabled());
    EXPECT_FALSE(dlg->Button1->isEnabled());
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Projekt laden"));
}

TEST_F(Laden, PreselectedProjectWithItsDescription) {
    dlg->ProjectFile = "demo\\DEMO.trx";  // compared ignoring case
    ASSERT_TRUE(dlg->Load());
    QTreeWidgetItem* item = dlg->TreeView1->currentItem();
    ASSERT_EQ(item, Find("Demo", "Demo"));
    // The folder is opened, as the preselected entry would otherwise be hidden under it.
    EXPECT_TRUE(item->parent()->isExpanded());
    EXPECT_EQ(dlg->NameEdit->text(), QStringLiteral("Demo\\Demo"));
    // Each CR LF becomes one line break, and the one at the end adds no empty line.
    EXPECT_EQ(dlg->Richedit->toPlainText(), QString::fromUtf8("Begrüßung\nZeile 2"));
    EXPECT_TRUE(dlg->Button2->isEnabled());
    EXPECT_FALSE(dlg->DescriptionChanged);

    // Demo/misc has no Zweit.txt, so the field shows a notice in place of a description.
    Select("Demo", "Zweit");
    EXPECT_EQ(dlg->Richedit->toPlainText(), QString::fromUtf8("Keine Beschreibung verfügbar"));
    Select("Demo", QString());
    EXPECT_EQ(dlg->TreeView1->currentItem(), Find("Demo"));
}

// A description that is there but cannot be read (too large, a named pipe) is named with why,
// cannot be edited, and stays as it was when another project is chosen.
TEST_F(Laden, ADescriptionThatCannotBeReadIsNamedAndLeftAsItIs) {
    const std::string description = data + "/alpha/misc/a.txt";
    fs::create_directories(data + "/alpha/misc");
    for (const bool pipe : {false, true}) {
        SCOPED_TRACE(pipe ? "pipe" : "large");
        // Clears the file of the round before; in the first round there is none, which is no
        // error.
        fs::remove(description);
        if (pipe) {
            // Opening a pipe without a writer for reading normally blocks, so a dialog that did so
            // would hang this test.
            ASSERT_EQ(::mkfifo(description.c_str(), 0600), 0);
        } else {
            WriteBytes(description, "x");
            // Grows the file to 33 MiB, 34603008 bytes, without writing that much data.
            fs::resize_file(description, (std::uintmax_t{33} << 20));
        }
        ASSERT_TRUE(dlg->Load());
        Select("alpha", "a");
        EXPECT_TRUE(dlg->Richedit->toPlainText().startsWith(QStringLiteral("Beschreibung kann nicht gelesen werden: ")))
            << dlg->Richedit->toPlainText().toStdString();
        EXPECT_TRUE(dlg->Richedit->isReadOnly());
        QTest::keyClicks(dlg->Richedit, QStringLiteral("neu"));
        EXPECT_FALSE(dlg->DescriptionChanged);
        // Leaving the project is the moment a changed description would be saved, so the file's
        // kind and size are checked after it.
        Select("Demo", "Demo");
        EXPECT_EQ(fs::is_fifo(description), pipe);
        if (!pipe) {
            EXPECT_EQ(fs::file_size(description), std::uintmax_t{33} << 20);
        }
    }
    fs::remove(description);
}

TEST_F(Laden, TypedDescriptionIsSavedWhenAnotherProjectIsChosenNotOnCancel) {
    dlg->ProjectFile = "Demo\\Demo.trx";
    ASSERT_TRUE(dlg->Load());
    // The cursor goes to the end of "Zeile 2", and Return starts the new line there. On saving,
    // the last line gets its CR LF back and "Ä" becomes the single byte \xc4.
    QTest::keyClick(dlg->Richedit, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(dlg->Richedit, Qt::Key_Return);
    QTest::keyClicks(dlg->Richedit, QString::fromUtf8("Änderung"));
    EXPECT_TRUE(dlg->DescriptionChanged);
    Select("alpha", "a");
    EXPECT_EQ(ReadBytes(data + "/Demo/misc/Demo.txt"), "Begr\xfc\xdfung\r\nZeile 2\r\n\xc4nderung\r\n");
    // a typed text goes nowhere when nothing is shown for it
    Select("Demo", QString());
    EXPECT_TRUE(dlg->Richedit->isReadOnly());

    Select("Demo", "Demo");
    QTest::keyClicks(dlg->Richedit, QStringLiteral("verworfen"));
    // Button3 is Cancel: the text typed just before is dropped, while the one saved on the earlier
    // change of project stays on disk.
    dlg->Button3->click();
    EXPECT_EQ(dlg->result(), QDialog::Rejected);
    EXPECT_EQ(ReadBytes(data + "/Demo/misc/Demo.txt"), "Begr\xfc\xdfung\r\nZeile 2\r\n\xc4nderung\r\n");
    EXPECT_EQ(dlg->ProjectFile, "Demo\\Demo.trx");  // the input again
    EXPECT_EQ(dlg->ProjectName, "");
}

// A description that cannot be written (a full disk) is said with its reason; the old one stays.
TEST_F(Laden, ADescriptionThatCannotBeWrittenIsSaid) {
    testsupport::SmallFileSystem disk(data + "/Demo/misc", 64);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    WriteBytes(data + "/Demo/misc/Demo.txt", "alt\r\n");
    // The old description is written before the space is used up, so there is something to
    // preserve when saving the new one fails.
    disk.Fill();
    dlg->ProjectFile = "Demo\\Demo.trx";
    ASSERT_TRUE(dlg->Load());
    QTest::keyClicks(dlg->Richedit, QStringLiteral("neu"));
    Select("alpha", "a");
    ASSERT_EQ(Texts().size(), 1u);
    EXPECT_EQ(Texts()[0], "Beschreibung nicht gespeichert: " + data + "/Demo/misc/Demo.txt\nKein Platz mehr auf dem Datentr\xe4ger");
    EXPECT_EQ(ReadBytes(data + "/Demo/misc/Demo.txt"), "alt\r\n");
}

// A description of any length is shown whole and saved whole.
TEST_F(Laden, DescriptionsAreReadAndWrittenWhole) {
    // Long enough that a limit on the number of lines or on the length would show in the
    // comparison at the end.
    std::string text;
    for (int i = 1; i <= 1500; ++i) text += "L" + std::to_string(i) + "\r\n";
    WriteBytes(data + "/Solo/misc/Solo.txt", text);
    dlg->ProjectFile = "Solo\\Solo.trx";
    ASSERT_TRUE(dlg->Load());
    // 1500 lines end in CR LF, yet there is no 1501st block: the last line end starts no new line.
    EXPECT_EQ(dlg->Richedit->blockCount(), 1500);
    QTest::keyClick(dlg->Richedit, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClicks(dlg->Richedit, QStringLiteral("X"));
    // OK saves the description too, not only a change of project. The one typed "X" must be the
    // sole difference in the file.
    dlg->Button2->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(ReadBytes(data + "/Solo/misc/Solo.txt"), "X" + text);
}

// The designer's start dialog writes the same file: one changed since it was shown is asked
// about, and "Nein" keeps it.
TEST_F(Laden, ADescriptionChangedMeanwhileIsAskedAboutBeforeItIsReplaced) {
    ASSERT_TRUE(dlg->Load());
    for (const MsgResult answer : {MsgResult::No, MsgResult::Yes}) {
        // Each round starts from the same file. The round before ended on "alpha", so selecting
        // Solo again loads it afresh.
        WriteBytes(data + "/Solo/misc/Solo.txt", "alt\r\n");
        Select("Solo", "Solo");
        QTest::keyClick(dlg->Richedit, Qt::Key_Home, Qt::ControlModifier);
        QTest::keyClicks(dlg->Richedit, QStringLiteral("X"));
        // Written behind the dialog's back, between its reading the description and its saving the
        // edited one.
        WriteBytes(data + "/Solo/misc/Solo.txt", "anderswo ge\xe4ndert\r\n");
        sink.Answer(answer);
        // The sink keeps the messages of both rounds, so the new question is counted from here.
        const size_t before = Texts().size();
        Select("alpha", "a");
        ASSERT_EQ(Texts().size(), before + 1);
        // The literal is split after \xfc because "b" is a hex digit and would be read as part of
        // the escape.
        EXPECT_EQ(Texts().back(), "Seit dem Laden von einem anderen Programm ge\xe4ndert, trotzdem \xfc" "berschreiben? " +
                                      data + "/Solo/misc/Solo.txt");
        // "Ja" stores what the dialog held, "Xalt", and so replaces the other program's text; the
        // two are not merged.
        EXPECT_EQ(ReadBytes(data + "/Solo/misc/Solo.txt"),
                  answer == MsgResult::Yes ? "Xalt\r\n" : "anderswo ge\xe4ndert\r\n");
    }
}

TEST_F(Laden, OkAndDoubleClickHandBackTheChoice) {
    ASSERT_TRUE(dlg->Load());
    // The button is disabled at this point, so click() does nothing.
    dlg->Button2->click();  // nothing chosen: stays open
    EXPECT_NE(dlg->result(), QDialog::Accepted);
    Select("Demo", "Zweit");
    dlg->Button2->click();
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The extension is handed back as ".trx", although the file on disk is Zweit.TRX.
    EXPECT_EQ(dlg->ProjectFile, "Demo\\Zweit.trx");
    EXPECT_EQ(dlg->ProjectName, "Demo\\Zweit");

    // Takes back the Accepted from above, which would otherwise satisfy the check after the double
    // click.
    dlg->setResult(QDialog::Rejected);
    dlg->show();  // showing fills the tree again
    // An entry under a closed folder has no rectangle to click on.
    dlg->TreeView1->expandAll();
    const QRect r = dlg->TreeView1->visualItemRect(Find(".", "root"));
    // visualItemRect() counts from the viewport, which is also the widget that receives an item
    // view's mouse events.
    QTest::mouseClick(dlg->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(dlg->TreeView1->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    EXPECT_EQ(dlg->ProjectFile, ".\\root.trx");
    // For a project in the base folder the "." stays in ProjectFile but is left out of the name.
    EXPECT_EQ(dlg->ProjectName, "root");  // the bare name
}

TEST_F(Laden, DeletingFilesAndFolders) {
    ASSERT_TRUE(dlg->Load());
    // The only file of a folder takes the whole project folder.
    Select("Solo", "Solo");
    Delete();
    EXPECT_EQ(Texts().back(), "Soll das Projektverzeichnis wirklich gel\xf6scht werden?");
    EXPECT_EQ(sink.shown().back().caption, "Achtung");
    // Comparing the whole list shows that the folder went in one move and the project file was not
    // moved separately.
    EXPECT_EQ(trashed, std::vector<std::string>{data + "/Solo"});
    EXPECT_EQ(Find("Solo"), nullptr);
    // With its node gone nothing is selected any more, so a second press cannot act on the deleted
    // project.
    EXPECT_TRUE(dlg->NameEdit->text().isEmpty());
    EXPECT_FALSE(dlg->Button2->isEnabled());

    // A file beside others goes alone, by its name on disk.
    Select("Demo", "Zweit");
    Delete();
    EXPECT_EQ(Texts().back(), "Soll die Projektdatei wirklich gel\xf6scht werden?");
    EXPECT_EQ(trashed.back(), data + "/Demo/Zweit.TRX");
    EXPECT_EQ(Find("Demo")->childCount(), 1);

    // No keeps everything.
    Select("alpha", "a");
    Delete(MsgResult::No);
    // Still the two moves from before: after "Nein" the trash is not even asked.
    EXPECT_EQ(trashed.size(), 2u);
    EXPECT_NE(Find("alpha", "a"), nullptr);

    // A folder node by the Delete key in the tree.
    dlg->TreeView1->setCurrentItem(Find("alpha"));
    sink.Answer(MsgResult::Yes);
    QTest::keyClick(dlg->TreeView1, Qt::Key_Delete);
    EXPECT_EQ(Texts().back(), "Soll das Projektverzeichnis wirklich gel\xf6scht werden?");
    EXPECT_EQ(trashed.back(), data + "/alpha");
    EXPECT_EQ(Find("alpha"), nullptr);
    EXPECT_TRUE(fs::exists(data));
}

TEST_F(Laden, TheBaseFolderAndWhatLiesOutsideItAreNeverDeleted) {
    ASSERT_TRUE(dlg->Load());
    // The only project in the base folder: the file goes, the folder stays.
    Select(".", "root");
    // Solo's only project took its folder along; the same rule applied to "." would remove the
    // whole data folder.
    Delete();
    EXPECT_EQ(Texts().back(), "Soll die Projektdatei wirklich gel\xf6scht werden?");
    EXPECT_EQ(trashed, std::vector<std::string>{data + "/root.trx"});
    // The node goes with its last project, though the folder itself remains.
    EXPECT_EQ(Find("."), nullptr);
    EXPECT_TRUE(fs::exists(data + "/Demo/Demo.trx"));

    // The "." node only exists while a project lies in the base folder, so the file is put back
    // and the tree loaded again.
    WriteBytes(data + "/root.trx", "x");
    ASSERT_TRUE(dlg->Load());
    dlg->TreeView1->setCurrentItem(Find("."));
    // No answer is queued, as the dialog is expected to refuse with a warning and not to ask.
    dlg->Button1->click();
    EXPECT_EQ(Texts().back(), "Verzeichnis konnte nicht gel\xf6scht werden");
    EXPECT_EQ(sink.shown().back().caption, "Warnung");

    // A file reached through a link to a folder elsewhere is not the data folder's: never
    // offered, so never deleted.
    EXPECT_EQ(Find("linked"), nullptr);
    // Only root.trx from the first part was moved, so the refusal came before the trash was
    // called.
    EXPECT_EQ(trashed.size(), 1u);
    EXPECT_TRUE(fs::exists(dir / "outside/o1.trx"));
}

// The folder case and the file case have separate messages. In both, the nodes must stay, since
// the tree may only lose what the disk has lost.
TEST_F(Laden, AFailedMoveChangesNothing) {
    trashWorks = false;
    ASSERT_TRUE(dlg->Load());
    Select("Solo", "Solo");
    Delete();
    EXPECT_EQ(Texts().back(), "Verzeichnis konnte nicht gel\xf6scht werden");
    Select("Demo", "Demo");
    Delete();
    EXPECT_EQ(Texts().back(), "Datei konnte nicht gel\xf6scht werden!");
    EXPECT_NE(Find("Solo", "Solo"), nullptr);
    EXPECT_EQ(Find("Demo")->childCount(), 2);
    EXPECT_TRUE(fs::exists(data + "/Solo/Solo.trx"));
}

TEST_F(Laden, TheDesktopTrashTakesTheFolderWithItsSubfolders) {
    const std::string home = dir / "xdg";
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    dlg->Trash = MoveToTrash;
    ASSERT_TRUE(dlg->Load());
    Select("Solo", "Solo");
    Delete();
    unsetenv("XDG_DATA_HOME");
    EXPECT_FALSE(fs::exists(data + "/Solo"));
    // A file two levels down shows that the folder was moved with its contents; "Trash/files" is
    // where the desktop trash keeps them.
    EXPECT_TRUE(fs::exists(home + "/Trash/files/Solo/wave/a.wav"));
    EXPECT_EQ(Find("Solo"), nullptr);
}

TEST_F(Laden, AnUnusableFolderLeavesOnlyCancel) {
    dlg->Folder = QString::fromStdString(dir / "missing");
    EXPECT_FALSE(dlg->Load());
    EXPECT_EQ(Texts(), std::vector<std::string>{"Verzeichnis ung\xfcltig."});
    EXPECT_EQ(dlg->TreeView1->topLevelItemCount(), 0);
    EXPECT_FALSE(dlg->Button2->isEnabled());
    EXPECT_FALSE(dlg->Button1->isEnabled());
    // Button3 is Cancel, the one way left to end the dialog.
    EXPECT_TRUE(dlg->Button3->isEnabled());
}

// The link inside the tree has to be removed as a link. Following it would empty "keep", which
// lies outside the tree.
TEST(FolderTree, NestedTreeGoesLinkedFolderStays) {
    TempFolder dir;
    fs::create_directories(dir / "tree/a/b/c");
    fs::create_directories(dir / "keep");
    WriteBytes(dir / "tree/f", "x");
    WriteBytes(dir / "tree/a/b/c/g", "x");
    WriteBytes(dir / "keep/k", "x");
    fs::create_directory_symlink(dir / "keep", dir / "tree/a/link");
    DeleteFolderTree(QString::fromStdString(dir / "tree"));
    EXPECT_FALSE(fs::exists(dir / "tree"));
    EXPECT_TRUE(fs::exists(dir / "keep/k"));
    DeleteFolderTree(QString::fromStdString(dir / "missing"));  // nothing to do, no error
}

}  // namespace
}  // namespace tavrix::gui
