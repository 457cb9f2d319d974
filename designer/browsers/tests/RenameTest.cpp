// Renaming in the announcement, text and fax browsers through the real rename dialog: its OK
// takes a full path into or inside the explicit folder, and still refuses what no file name
// may hold.
#include <gtest/gtest.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTabBar>

#include <filesystem>
#include <functional>

#include "BrowserHarness.h"
#include "SoundDevice.h"
#include "Txbrowse.h"
#include "Txfaxbro.h"
#include "Txumben.h"
#include "txtextbrowse.h"

namespace tavrix::designer {
namespace {

namespace fs = std::filesystem;
using gui::test::WriteBytes;
using test::ClickName;

// One browser under test. The tests use only TFileBrowserBase, so a further browser needs just
// another entry in the table.
struct BrowserCase {
    const char* name;
    const char* extension;
    std::vector<std::string> folders;  // under the data folder, one per class before the explicit one
    std::function<std::unique_ptr<TFileBrowserBase>(test::Harness&)> make;
    // Found by googletest through the argument's type. It prints the case's name where the
    // parameter would otherwise appear as raw bytes.
    friend void PrintTo(const BrowserCase& c, std::ostream* o) { *o << c.name; }
};

const BrowserCase kBrowsers[] = {
    {"announcements", ".wav", {"p/wave", "p/wavein", "comwave"},
     [](test::Harness& h) -> std::unique_ptr<TFileBrowserBase> {
         // The announcement browser needs a sound device and a tick. A scripted device and no
         // timer of its own keep the test independent of hardware and time.
         tWaveBrowserParts parts;
         parts.sound = [] { return std::make_unique<gui::ScriptedSoundDevice>(); };
         parts.ownTimer = false;
         return std::make_unique<TWaveFileBrowserDlg>(h.Env(), parts);
     }},
    {"texts", ".txt", {"p/misc", "commisc", "p/sff", "comsff"},
     [](test::Harness& h) -> std::unique_ptr<TFileBrowserBase> { return std::make_unique<tTextBrowserDlg>(h.Env()); }},
    {"faxes", ".sff", {"p/sff", "comsff"},
     [](test::Harness& h) -> std::unique_ptr<TFileBrowserBase> { return std::make_unique<tFaxBrowserDlg>(h.Env()); }},
};

class BrowserRename : public ::testing::TestWithParam<BrowserCase> {
protected:
    // The dialog is built here but not shown: each test first sets FileRef, which has to be in
    // place when the list is filled.
    void SetUp() override {
        for (const std::string& f : GetParam().folders) folders.push_back(h.Folder(f));
        dlg = GetParam().make(h);
        dlg->Folders = &folders;
    }
    std::string Ext() const { return GetParam().extension; }
    // Answers the rename dialog with text in the folder class cls and presses its OK.
    void Answer(const std::string& text, int cls) {
        // Text and class are captured by value, because the callback runs later, inside the click
        // on the rename button, when Answer() has long returned.
        h.dialogs.push_back([text, cls](QDialog& d) {
            auto& r = dynamic_cast<TUmbenennenDlg&>(d);
            r.NeuEdit->setText(QString::fromStdString(text));
            r.OrdnerComboBox->setCurrentIndex(cls);
            // A real click on OK, so the dialog's own handling of the input takes part. The result
            // it leaves is handed on instead of a fixed Accepted.
            QTest::mouseClick(r.OKBtn, Qt::LeftButton);
            return r.result();
        });
    }
    // The dialog is declared last and so destroyed first, before the folder list it points to and
    // the harness.
    test::Harness h;
    std::vector<std::string> folders;
    std::unique_ptr<TFileBrowserBase> dlg;
};

TEST_P(BrowserRename, IntoTheExplicitFolderWithAFullPath) {
    WriteBytes(folders[0] + "t" + Ext(), "x");
    const std::string target = h.Folder("elsewhere");
    dlg->FileRef = {"t", 0};
    dlg->show();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "t"));
    // The path is typed without an extension and the browser adds its own, for example "neu.wav"
    // for announcements. The explicit class differs by browser, as it follows that browser's own
    // folders, so it is asked for and not written as a number.
    Answer(target + "neu", dlg->ExplicitClass());
    QTest::mouseClick(dlg->Button6, Qt::LeftButton);
    EXPECT_TRUE(h.sink.shown().empty());
    EXPECT_TRUE(fs::exists(target + "neu" + Ext()));
    EXPECT_FALSE(fs::exists(folders[0] + "t" + Ext()));
    EXPECT_EQ(dlg->NameLabel->text(), "neu");
}

TEST_P(BrowserRename, InsideTheExplicitFolder) {
    const std::string folder = h.Folder("eigene");
    WriteBytes(folder + "alt" + Ext(), "x");
    // A reference in the explicit class carries the full path. It makes the dialog open on the
    // explicit tab, with that folder listed.
    dlg->FileRef = {folder + "alt", dlg->ExplicitClass()};
    dlg->show();
    ASSERT_EQ(dlg->TabSet1->currentIndex(), dlg->ExplicitClass());
    ASSERT_TRUE(ClickName(dlg->ListBox1, "alt"));
    Answer(folder + "neu", dlg->ExplicitClass());
    QTest::mouseClick(dlg->Button6, Qt::LeftButton);
    EXPECT_TRUE(h.sink.shown().empty());
    EXPECT_TRUE(fs::exists(folder + "neu" + Ext()));
    EXPECT_FALSE(fs::exists(folder + "alt" + Ext()));
}

TEST_P(BrowserRename, ANameNoFileMayHoldIsStillRefused) {
    WriteBytes(folders[0] + "t" + Ext(), "x");
    dlg->FileRef = {"t", 0};
    dlg->show();
    ASSERT_TRUE(ClickName(dlg->ListBox1, "t"));
    // The asterisk makes the name invalid. Exactly one message may follow, and the file must keep
    // its old name.
    Answer("a*b", 0);
    QTest::mouseClick(dlg->Button6, Qt::LeftButton);
    ASSERT_EQ(h.sink.shown().size(), 1u);
    EXPECT_EQ(h.sink.shown()[0].text, "Ung\xfcltiger Name.");
    EXPECT_TRUE(fs::exists(folders[0] + "t" + Ext()));
}

INSTANTIATE_TEST_SUITE_P(Browsers, BrowserRename, ::testing::ValuesIn(kBrowsers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::designer
