// The text and fax browsers: listing, choosing, import, rename, delete, editor and viewer start
// and the history of explicit folders.
#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QTabBar>

#include <cstdlib>
#include <filesystem>

#include "BrowserHarness.h"
#include "Txfaxbro.h"
#include "Txumben.h"
#include "txtextbrowse.h"

namespace tavrix::designer {
namespace {

using gui::test::ReadBytes;
using gui::test::WriteBytes;
using test::ClickName;
using test::Items;

// Fixture with four folder classes. A reference's Folder is an index into this list, and the index
// after the last one, 4 here, stands for the explicit folder. Members are destroyed from the
// bottom up, so the dialog goes before the list it points to and the harness it works in.
class TextBrowser : public ::testing::Test {
protected:
    test::Harness h;
    std::vector<std::string> folders{h.Folder("p/misc"), h.Folder("commisc"), h.Folder("p/sff"), h.Folder("comsff")};
    std::unique_ptr<tTextBrowserDlg> dlg;
    // The dialog gets its reference and folder list as plain members after construction, so both
    // have to be set before show() fills the list. Folders is only a pointer: the fixture keeps
    // the list alive.
    void Open(runtime::tFileRef ref = {}) {
        dlg = std::make_unique<tTextBrowserDlg>(h.Env());
        dlg->FileRef = ref;
        dlg->Folders = &folders;
        dlg->show();
    }
};

TEST_F(TextBrowser, ListsNameWithoutLastExtensionAndReturnsIt) {
    // Only the last extension is cut, so "a.b.txt" is listed as "a.b". The .wav file beside it
    // must not appear.
    WriteBytes(folders[0] + "a.b.txt", "x");
    WriteBytes(folders[0] + "other.wav", "x");
    Open();
    EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8("Text-Datei auswählen"));
    EXPECT_EQ(Items(dlg->ListBox1), QStringList{"a.b"});
    EXPECT_FALSE(dlg->Button3->isEnabled());
    ASSERT_TRUE(ClickName(dlg->ListBox1, "a.b"));
    EXPECT_TRUE(dlg->Button3->isEnabled());
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    ASSERT_EQ(h.launched.size(), 1u);
    // The harness records a launch instead of starting it: the program first, then the full path
    // with the extension put back.
    EXPECT_EQ(h.launched[0], (std::vector<std::string>{"write", folders[0] + "a.b.txt"}));
    QTest::mouseClick(dlg->Button3, Qt::LeftButton);
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
    // The reference gets the name as listed and the class index, not a path: "a.b" in class 0.
    EXPECT_EQ(dlg->FileRef.Name, "a.b");
    EXPECT_EQ(dlg->FileRef.Folder, 0);
}

// An editor that does not start is told, naming it, as in the fax browser.
TEST_F(TextBrowser, EditorThatCannotStartIsNamed) {
    WriteBytes(folders[0] + "notiz.txt", "x");
    h.settings.Editor = "/nonexistent/editor";
    // Open() would use the recording launcher. Here the real one is put in, so that the start
    // actually fails and its reason reaches the message.
    auto env = h.Env();
    env.launch = gui::LaunchDetached;
    dlg = std::make_unique<tTextBrowserDlg>(std::move(env));
    dlg->Folders = &folders;
    dlg->show();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "notiz"));
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    // Three lines: the fixed sentence, the program as it stands in the settings, and the reason
    // for the failure.
    EXPECT_EQ(h.sink.shown()[0].text,
              "Das Programm konnte nicht gestartet werden:\n/nonexistent/editor\nDatei oder Ordner nicht vorhanden");
    EXPECT_EQ(h.sink.shown()[0].icon, gui::MsgIcon::Warning);
}

// Nothing can be chosen from an empty list, but clearing counts as a choice of its own: after
// SpeedButton1 OK can be pressed without a file.
TEST_F(TextBrowser, EmptyFolderKeepsOkDisabledUntilClear) {
    Open();
    EXPECT_EQ(dlg->ListBox1->count(), 0);
    EXPECT_FALSE(dlg->Button3->isEnabled());
    QTest::mouseClick(dlg->SpeedButton1, Qt::LeftButton);
    EXPECT_TRUE(dlg->Button3->isEnabled());
}

TEST_F(TextBrowser, ImportOverExistingFileAnsweredNoLeavesIt) {
    WriteBytes(folders[0] + "t.txt", "old");
    WriteBytes(h.dir / "t.txt", "new");
    Open();
    // Answers are queued before the click because the file chooser and the question both run
    // inside it. Each import uses up one chooser answer, so the second needs its own.
    h.chooser.Answer(QString::fromStdString(h.dir / "t.txt"));
    // This answers the first question only. The second import finds no queued answer and goes on
    // as Yes.
    h.sink.Answer(gui::MsgResult::No);
    QTest::mouseClick(dlg->Button1, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    // Message texts are Windows-1252 bytes. The literal is split because the "be" after \xdc would
    // otherwise be read as more hex digits.
    EXPECT_EQ(h.sink.shown()[0].text, "Datei existiert bereits. \xdc" "berschreiben ?");
    EXPECT_EQ(ReadBytes(folders[0] + "t.txt"), "old");
    h.chooser.Answer(QString::fromStdString(h.dir / "t.txt"));
    QTest::mouseClick(dlg->Button1, Qt::LeftButton);  // Yes
    EXPECT_EQ(ReadBytes(folders[0] + "t.txt"), "new");
    EXPECT_EQ(dlg->NameLabel->text(), "t");
}

TEST_F(TextBrowser, RenameIntoExplicitFolder) {
    WriteBytes(folders[1] + "t.txt", "x");
    const std::string target = h.Folder("elsewhere");
    // The reference names class 1, so the dialog starts in folders[1], and the rename dialog is
    // expected to offer that same class.
    Open({"t", 1});
    ASSERT_TRUE(ClickName(dlg->ListBox1, "t"));
    // Queued before the click, since the rename dialog runs inside it. The callback returns
    // Accepted itself, so the dialog's own OK handler is not part of this test.
    h.dialogs.push_back([&](QDialog& d) {
        auto& r = dynamic_cast<TUmbenennenDlg&>(d);
        EXPECT_EQ(r.NewFolder(), 1);
        // The typed extension does not survive: "neu.dat" becomes "neu.txt", because the browser
        // keeps the extension of its own file type.
        r.NeuEdit->setText(QString::fromStdString(target + "neu.dat"));
        // Index 4 follows the four folder classes and is the explicit folder, which the full path
        // in the edit field names.
        r.OrdnerComboBox->setCurrentIndex(4);
        return int(QDialog::Accepted);
    });
    QTest::mouseClick(dlg->Button6, Qt::LeftButton);
    EXPECT_TRUE(std::filesystem::exists(target + "neu.txt"));
    EXPECT_FALSE(std::filesystem::exists(folders[1] + "t.txt"));
    EXPECT_EQ(dlg->NameLabel->text(), "neu");
}

TEST_F(TextBrowser, FolderHistoryKeepsFiveAndWritesThemInListOrder) {
    const std::string names[] = {"A", "B", "C", "D", "E"};
    // Slots 15 to 19 hold A to E. Loading puts the last slot on top, so the list reads E, D, C, B,
    // A.
    for (int i = 0; i < 5; ++i) h.settings.ExplicitPaths[15 + i] = h.Folder(names[i]);
    const std::string missing = h.Folder("F");
    // In the explicit class the reference's name carries the whole path. The dialog splits it: the
    // folder goes into the combo box and "x" into the label.
    Open({missing + "x", 4});
    // The reference's folder goes on top of E, D, C, B, A.
    ASSERT_EQ(dlg->DirComboBox->count(), 6);
    EXPECT_EQ(dlg->DirComboBox->itemText(0).toStdString(), missing);
    EXPECT_EQ(dlg->DirComboBox->itemText(1).toStdString(), h.Folder("E"));
    EXPECT_EQ(dlg->DirComboBox->itemText(5).toStdString(), h.Folder("A"));
    EXPECT_EQ(dlg->NameLabel->text(), "x");
    // A folder chosen with "durchsuchen" keeps the list at five.
    h.chooser.Answer(QString::fromStdString(h.dir / "G"));
    QTest::mouseClick(dlg->DirButton, Qt::LeftButton);
    // Six entries become five with the new one on top: G, F, E, D, C. B and A drop out.
    ASSERT_EQ(dlg->DirComboBox->count(), 5);
    EXPECT_EQ(dlg->DirComboBox->itemText(0).toStdString(), h.dir / "G/");
    // The history is written when the dialog is destroyed, so the settings can be checked only
    // after this. Slot 15 takes the top entry G, 16 takes F and 19 takes C.
    dlg.reset();
    EXPECT_EQ(h.settings.ExplicitPaths[15], h.dir / "G/");
    EXPECT_EQ(h.settings.ExplicitPaths[16], missing);
    EXPECT_EQ(h.settings.ExplicitPaths[19], h.Folder("C"));
}

class FaxBrowser : public ::testing::Test {
protected:
    test::Harness h;
    std::vector<std::string> folders{h.Folder("p/sff"), h.Folder("comsff")};
    std::unique_ptr<tFaxBrowserDlg> dlg;
    // The viewer is stored with an absolute path, which the recorded launch must repeat unchanged.
    // The mode buttons are set before show(), so the dialog first appears in its final form.
    void Open(bool showModes = true) {
        h.settings.PagoraPath = "/usr/bin/pagora";
        dlg = std::make_unique<tFaxBrowserDlg>(h.Env());
        dlg->Folders = &folders;
        dlg->ShowModeButtons(showModes);
        dlg->show();
    }
};

TEST_F(FaxBrowser, FaxOpensInViewerAndTextInEditor) {
    WriteBytes(folders[0] + "fax01.sff", "Sfff");
    WriteBytes(folders[0] + "notiz.txt", "x");
    Open();
    EXPECT_EQ(Items(dlg->ListBox1), QStringList{"fax01"});
    ASSERT_TRUE(ClickName(dlg->ListBox1, "fax01"));
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    // Changing the mode lists the folder again with the other extension. The fax is gone from the
    // list, so the text file has to be clicked anew before it can be opened.
    QTest::mouseClick(dlg->ASCIIRadioButton, Qt::LeftButton);
    EXPECT_EQ(Items(dlg->ListBox1), QStringList{"notiz"});
    ASSERT_TRUE(ClickName(dlg->ListBox1, "notiz"));
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    ASSERT_EQ(h.launched.size(), 2u);
    EXPECT_EQ(h.launched[0], (std::vector<std::string>{"/usr/bin/pagora", folders[0] + "fax01.sff"}));
    EXPECT_EQ(h.launched[1], (std::vector<std::string>{"write", folders[0] + "notiz.txt"}));
}

// "pagora" as stored by default, PATH without it (a build tree): the viewer beside the running
// program starts with the fax; with none anywhere a warning names the program and why.
struct ViewerCase {
    // Becomes the last part of the test's name, so it may hold only characters that are allowed
    // there.
    const char* what;
    bool besideTheProgram;
};

// FaxBrowser already derives from ::testing::Test, so the parameter comes through
// WithParamInterface. TestWithParam would bring in that base a second time.
class FaxViewerLookup : public FaxBrowser, public ::testing::WithParamInterface<ViewerCase> {
protected:
    void SetUp() override {
        // The text is copied before setenv, which may invalidate the pointer from getenv. PATH
        // belongs to the whole process, so TearDown has to put it back for the tests that follow.
        const char* path = std::getenv("PATH");
        oldPath_ = path ? path : "";
        ::setenv("PATH", h.Folder("emptybin").c_str(), 1);
    }
    void TearDown() override { ::setenv("PATH", oldPath_.c_str(), 1); }
    std::string oldPath_;
};

TEST_P(FaxViewerLookup, StoredNameStartsTheViewerBesideTheProgramOrWarns) {
    const std::string programs = h.Folder("bin");
    const std::string seen = h.dir / "viewer-saw";
    if (GetParam().besideTheProgram) {
        // A stand-in viewer that writes its argument aside, then renames it into place.
        // PATH here holds no tools, so it names them for itself.
        WriteBytes(programs + "pagora", "#!/bin/sh\nPATH=/usr/bin:/bin\nprintf '%s' \"$1\" > '" + seen + ".tmp' && mv '" + seen + ".tmp' '" +
                                            seen + "'\n");
        // A freshly written file has no execute permission, and without it the start would fail as
        // if there were no usable viewer.
        std::filesystem::permissions(programs + "pagora", std::filesystem::perms::owner_all);
    }
    WriteBytes(folders[0] + "fax01.sff", "Sfff");
    // Open() does not fit here: it stores an absolute viewer path and keeps the recording
    // launcher. This case needs the bare name, the real launcher and a program folder to look in.
    auto env = h.Env();
    env.launch = gui::LaunchDetached;
    env.programFolder = programs;
    h.settings.PagoraPath = "pagora";
    dlg = std::make_unique<tFaxBrowserDlg>(std::move(env));
    dlg->Folders = &folders;
    dlg->show();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "fax01"));
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    if (GetParam().besideTheProgram) {
        EXPECT_TRUE(h.sink.shown().empty());
        // The viewer runs detached, so its result is polled for up to 1000 times 10 ms, about ten
        // seconds. The script renames a finished file into place, so once it exists its content is
        // complete.
        for (int i = 0; i < 1000 && !std::filesystem::exists(seen); ++i) QTest::qWait(10);
        EXPECT_EQ(ReadBytes(seen), folders[0] + "fax01.sff");
    } else {
        ASSERT_EQ(h.sink.shown().size(), 1u);
        EXPECT_EQ(h.sink.shown()[0].text,
                  "Das Programm konnte nicht gestartet werden:\npagora\nDatei oder Ordner nicht vorhanden");
        EXPECT_EQ(h.sink.shown()[0].caption, "Warnung");
        EXPECT_EQ(h.sink.shown()[0].icon, gui::MsgIcon::Warning);
    }
    // Finding the viewer beside the program must not change the setting: the bare name stays
    // stored.
    EXPECT_EQ(h.settings.PagoraPath, "pagora");
}

INSTANTIATE_TEST_SUITE_P(Viewer, FaxViewerLookup,
                         ::testing::Values(ViewerCase{"Beside", true}, ViewerCase{"Nowhere", false}),
                         [](const auto& info) { return std::string(info.param.what); });

// A text file whose editor cannot start is reported the same way.
TEST_F(FaxBrowser, EditorThatCannotStartIsNamed) {
    WriteBytes(folders[0] + "notiz.txt", "x");
    h.settings.Editor = "/nonexistent/editor";
    auto env = h.Env();
    env.launch = gui::LaunchDetached;
    dlg = std::make_unique<tFaxBrowserDlg>(std::move(env));
    dlg->Folders = &folders;
    // Set before show(), so text files are listed from the start without a click on the radio
    // button.
    dlg->FaxMode = false;
    dlg->show();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "notiz"));
    QTest::mouseClick(dlg->Button2, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown()[0].text,
              "Das Programm konnte nicht gestartet werden:\n/nonexistent/editor\nDatei oder Ordner nicht vorhanden");
}

TEST_F(FaxBrowser, ElementDialogModeHidesRadiosAndDeleteAsks) {
    WriteBytes(folders[0] + "fax01.sff", "Sfff");
    Open(false);
    // isVisible() is false for every child of a window not yet shown, so this check means
    // something only after Open() has shown the dialog.
    EXPECT_FALSE(dlg->FaxRadioButton->isVisible());
    EXPECT_FALSE(dlg->ASCIIRadioButton->isVisible());
    ASSERT_TRUE(ClickName(dlg->ListBox1, "fax01"));
    // Queued first, because the question comes up inside the click. Only after Yes may the file be
    // gone.
    h.sink.Answer(gui::MsgResult::Yes);
    QTest::mouseClick(dlg->Button7, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown()[0].text, "Fax-Datei l\xf6schen: fax01");
    EXPECT_EQ(h.sink.shown()[0].caption, "Achtung");
    EXPECT_FALSE(std::filesystem::exists(folders[0] + "fax01.sff"));
}

}  // namespace
}  // namespace tavrix::designer

namespace tavrix::designer {
namespace {

// A file whose name Windows-1252 cannot hold is listed, but not handed to a project.
TEST_F(TextBrowser, NameWithoutCp1252FormIsRefusedOnOk) {
    WriteBytes(folders[0] + "\xe6\x97\xa5\xe6\x9c\xac.txt", "x");
    Open();
    ASSERT_EQ(dlg->ListBox1->count(), 1);
    // Label and button are set by hand instead of by a click in the list, so the test reaches the
    // check made by OK whatever the selection allows.
    dlg->NameLabel->setText(dlg->ListBox1->item(0)->text());
    dlg->Button3->setEnabled(true);
    QTest::mouseClick(dlg->Button3, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown()[0].text, kNameNotStorable);
    // A refusal leaves the dialog open for another choice, and the reference keeps its empty name.
    EXPECT_TRUE(dlg->isVisible());
    EXPECT_EQ(dlg->FileRef.Name, "");
}

}  // namespace
}  // namespace tavrix::designer
