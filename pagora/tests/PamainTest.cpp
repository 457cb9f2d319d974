// The fax viewer's window driven with QTest: showing files, paging, zoom and rotation state,
// settings, information, saving, dropping and damaged files. No modal loop is entered.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolButton>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "FaxImage.h"
#include "FaxInfoDlg.h"
#include "FileChooser.h"
#include "GuiTestApp.h"
#include "MessageSink.h"
#include "SmallFileSystem.h"
#include "Pamain.h"
#include "PagoraFixtures.h"
#include "TestSupport.h"
#include "TextLists.h"
#include "tavrix/platform/Registry.h"
#include "txRecDef.h"
#include "txReg.h"

using namespace tavrix;
using namespace tavrix::pagora;
using namespace tavrix::pagora::test;
namespace fs = std::filesystem;

namespace {

// Reads the bytes unchanged. A file that cannot be opened gives an empty string.
std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Gives each test its own folder, registry files and two-page fax, and stands in for everything
// the window would ask a user: message boxes, file choosers, dialogs and the end of the program.
class MainForm : public ::testing::Test {
protected:
    void SetUp() override {
        gui::test::App();
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        platform::Registry::reset();
        // The first page has 30 rows in fine resolution, the second 50 rows in standard resolution
        // (the 0), which the viewer reports as 100 lines.
        two_ = WriteSff(dir_ / "two.sff", {PageOf(MarkedRows(30)), PageOf(MarkedRows(50), 0)});
    }
    // Both variables are global and are set from the settings when a window is made, so they are
    // put back for the next test.
    void TearDown() override {
        platform::Registry::reset();
        service::ShowErroneous = 0;
        service::OutputMode = 1;
    }
    // The lambdas hold the fixture, so a window made with these services must not outlive the
    // test.
    MainFormServices Services() {
        MainFormServices s;
        s.Sink = &sink_;
        s.Chooser = &chooser_;
        // Takes the planned answers in order, one for each save. An empty list acts as a cancelled
        // dialog.
        s.ChooseSave = [this](QWidget*) -> std::optional<SaveChoice> {
            if (saves_.empty()) return std::nullopt;
            SaveChoice c = saves_.front();
            saves_.erase(saves_.begin());
            return c;
        };
        // Notes the title and copies the label texts while the dialog still exists, then answers
        // as if OK had been pressed.
        s.Run = [this](QDialog& d) {
            shownDialogs_.push_back(d.windowTitle());
            if (auto* info = qobject_cast<TFaxInfoDlg*>(&d))
                info_ = {info->DateiLabel->text(), info->BreiteLabel->text(), info->HoeheLabel->text(),
                         info->FehlerLabel->text(), info->AufloesungLabel->text()};
            return int(QDialog::Accepted);
        };
        // Only counts, so a test can see that the program would have ended and still go on.
        s.Terminate = [this] { ++terminated_; };
        return s;
    }
    // A file among the arguments is opened at the start, so its messages are in sink_ when this
    // returns.
    std::unique_ptr<TPAMainForm> Make(std::vector<std::string> args) {
        auto f = std::make_unique<TPAMainForm>(ParseCommandLine(args), Services());
        f->resize(800, 600);
        f->show();
        return f;
    }
    static QString Q(const std::string& s) { return QString::fromStdString(s); }
    // Sends the release alone, because that is the event on which the mouse's back and forward
    // buttons turn the page.
    void Release(TPAMainForm& f, Qt::MouseButton button) {
        QMouseEvent e(QEvent::MouseButtonRelease, QPointF(5, 5), f.FaxImage->viewport()->mapToGlobal(QPointF(5, 5)),
                      button, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(f.FaxImage->viewport(), &e);
    }

    runtime::test::TempDir dir_;
    std::string two_;
    gui::ScriptedMessageSink sink_;
    gui::ScriptedFileChooser chooser_;
    std::vector<SaveChoice> saves_;
    std::vector<QString> shownDialogs_;
    std::vector<QString> info_;
    int terminated_ = 0;
    runtime::TRegExt machine_{platform::RegRoot::LocalMachine, runtime::CompanyKey};
    runtime::TRegExt user_{platform::RegRoot::CurrentUser, runtime::CompanyKey};
};

TEST_F(MainForm, TextListsLoad) { EXPECT_TRUE(gui::BrokenTextLists().isEmpty()) << gui::BrokenTextLists().join("; ").toStdString(); }

TEST_F(MainForm, ShowsAFileAndPagesThroughIt) {
    auto f = Make({});
    EXPECT_EQ(f->windowTitle(), "ISDNPagora");
    EXPECT_FALSE(f->SpeichernButton->isEnabled());
    EXPECT_FALSE(f->SeitenComboBox->isEnabled());
    EXPECT_FALSE(f->AnsichtMenu->isEnabled());
    EXPECT_TRUE(f->OeffnenButton->isEnabled());

    chooser_.Answer(Q(two_));
    f->DateiOeffnenItem->trigger();
    // The title separates program name and file by two spaces. Pages count from 0 in CurrentPage()
    // and from 1 in the combo box.
    EXPECT_EQ(f->windowTitle(), "ISDNPagora  " + Q(two_));
    ASSERT_EQ(f->SeitenComboBox->count(), 2);
    EXPECT_EQ(f->SeitenComboBox->itemText(0), " Seite 1");
    EXPECT_EQ(f->SeitenComboBox->itemText(1), " Seite 2");
    EXPECT_FALSE(f->RueckSpeedButton->isEnabled());
    EXPECT_TRUE(f->VorSpeedButton->isEnabled());
    for (QWidget* w : std::initializer_list<QWidget*>{f->SpeichernButton, f->DruckenButton, f->InfoButton, f->ZoomComboBox,
                                                      f->SpeedButton90, f->InvertButton, f->ZoomButton})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_TRUE(f->AnsichtMenu->isEnabled());

    QTest::mouseClick(f->VorSpeedButton, Qt::LeftButton);
    EXPECT_EQ(f->FaxImage->CurrentPage(), 1);
    EXPECT_EQ(f->SeitenComboBox->currentIndex(), 1);
    EXPECT_TRUE(f->RueckSpeedButton->isEnabled());
    EXPECT_FALSE(f->VorSpeedButton->isEnabled());
    f->VorItem->trigger();  // "Seite vor" at the last page
    EXPECT_EQ(f->FaxImage->CurrentPage(), 1);

    Release(*f, Qt::BackButton);
    EXPECT_EQ(f->FaxImage->CurrentPage(), 0);
    EXPECT_FALSE(f->RueckSpeedButton->isEnabled());
    // Going back on the first page changes nothing, as going forward on the last one did above.
    Release(*f, Qt::BackButton);
    EXPECT_EQ(f->FaxImage->CurrentPage(), 0);
    Release(*f, Qt::ForwardButton);
    EXPECT_EQ(f->FaxImage->CurrentPage(), 1);
    // A jump by number has to update the page buttons just as stepping does.
    f->GoToPage(0);
    EXPECT_EQ(f->FaxImage->CurrentPage(), 0);
    EXPECT_TRUE(f->VorSpeedButton->isEnabled());
}

// The buttons count their angle in the other direction from Rotation(): the one named 90 gives 360
// - 90 = 270 and checks menu entry 3, while menu entry 1 gives 90 and checks the button named 270.
TEST_F(MainForm, RotationButtonsAndMenuNameTheTurnsTheOtherWay) {
    auto f = Make({two_});
    QTest::mouseClick(f->SpeedButton90, Qt::LeftButton);
    EXPECT_EQ(f->FaxImage->Rotation(), 270);
    EXPECT_TRUE(f->RotationItems[3]->isChecked());
    EXPECT_FALSE(f->RotationItems[0]->isChecked());
    f->RotationItems[1]->trigger();  // "&90°"
    EXPECT_EQ(f->FaxImage->Rotation(), 90);
    EXPECT_TRUE(f->SpeedButton270->isChecked());
    f->StretchItem(StretchKeepWhite);
    EXPECT_TRUE(f->WeissButton->isChecked());
    EXPECT_TRUE(f->WeissItem->isChecked());
    EXPECT_EQ(f->FaxImage->StretchMode(), StretchKeepWhite);
}

// Combo box and menu share one index: 1 is 50 percent, 2 is 75, 6 the page width and 7 the page
// height. A new user starts at 3.
TEST_F(MainForm, ZoomComboAndMenuFollowEachOtherAndTheNextStartKeepsTheZoom) {
    {
        auto f = Make({two_});
        EXPECT_EQ(f->ZoomComboBox->currentIndex(), 3);
        EXPECT_TRUE(f->ZoomItems[3]->isChecked());
        ASSERT_EQ(f->ZoomComboBox->count(), 8);
        EXPECT_EQ(f->ZoomComboBox->itemText(7), QString::fromUtf8("Seitenhöhe"));
        f->ZoomItems[6]->trigger();
        EXPECT_EQ(f->ZoomComboBox->currentIndex(), 6);
        EXPECT_EQ(f->FaxImage->Zoom(), ZoomPageWidth);
        // The magnifier is off while the zoom follows the page width and comes back with a fixed
        // percentage.
        EXPECT_FALSE(f->ZoomButton->isEnabled());
        f->ZoomItem(1);
        EXPECT_TRUE(f->ZoomItems[1]->isChecked());
        EXPECT_FALSE(f->ZoomItems[6]->isChecked());
        EXPECT_TRUE(f->ZoomButton->isEnabled());
        // The magnifier steps 50 -> 75: combo and menu follow.
        QTest::mouseClick(f->ZoomButton, Qt::LeftButton);
        QTest::mouseClick(f->FaxImage->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        EXPECT_EQ(f->FaxImage->Zoom(), 75);
        EXPECT_EQ(f->ZoomComboBox->currentIndex(), 2);
        EXPECT_TRUE(f->ZoomItems[2]->isChecked());
    }
    // The index is stored, not the percentage. The block above has destroyed the first window, so
    // the second can take its 75 percent only from the registry.
    EXPECT_EQ(user_.ReadInt("\\ISDNPagora\\Zoom", "", -1), 2);
    auto again = Make({});
    EXPECT_EQ(again->ZoomComboBox->currentIndex(), 2);
    EXPECT_EQ(again->FaxImage->Zoom(), 75);
}

// LoadSave 0 switches off opening and saving even while a fax is shown, but leaves printing on.
TEST_F(MainForm, SettingsAreReadWithoutCreatingKeys) {
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\LoadSave", "", "0"));
    ASSERT_TRUE(machine_.WriteStr("\\ISDNPagora\\ShowErroneous", "", "0"));
    auto f = Make({two_});
    EXPECT_EQ(f->LoadSave(), 0);
    EXPECT_FALSE(f->OeffnenButton->isEnabled());
    EXPECT_FALSE(f->DateiOeffnenItem->isEnabled());
    EXPECT_FALSE(f->SpeichernButton->isEnabled());
    EXPECT_FALSE(f->SeiteSpeichernItem->isEnabled());
    EXPECT_TRUE(f->DruckenButton->isEnabled());
    EXPECT_EQ(service::ShowErroneous, 0);
    // OutputMode was not set above, so the window works with the default of 1.
    EXPECT_EQ(service::OutputMode, 1);
    std::string v = "<missing>";
    // The fallback text comes back only if the value does not exist, which shows that using the
    // default did not write it.
    machine_.ReadStr("\\ISDNPagora\\OutputMode", "", v, "<missing>");
    EXPECT_EQ(v, "<missing>");
}

TEST_F(MainForm, InformationShowsThePage) {
    auto f = Make({two_});
    f->InfoButton->click();
    ASSERT_EQ(info_.size(), 5u);
    EXPECT_EQ(info_[0], Q(two_));
    EXPECT_EQ(info_[1], "1728");
    EXPECT_EQ(info_[2], "30");
    EXPECT_EQ(info_[3], "0");
    EXPECT_EQ(info_[4], "Fein (196 dpi)");
    f->NextPage();
    f->EigenschaftenItem->trigger();
    // Standard resolution has half as many rows per inch, so the 50 rows of the second page count
    // as 100.
    EXPECT_EQ(info_[2], "100");
    EXPECT_EQ(info_[4], "Standard (98 dpi)");
    f->InfoItem->trigger();
    EXPECT_EQ(shownDialogs_.back(), QString::fromUtf8("Informationen über Tavrix III"));
}

TEST_F(MainForm, SavesThePageAsBitmapOrOnePageSff) {
    auto f = Make({two_});
    f->ToggleInverted();
    // The number picks the format, 1 for a bitmap and 2 for SFF. The names have no extension, so
    // the window has to add .bmp and .sff itself.
    saves_ = {{Q(dir_ / "page"), 1}, {Q(dir_ / "page2"), 2}};
    f->SavePage();
    QImage saved(Q(dir_ / "page.bmp"));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.depth(), 1);
    // The saved file must show the page as the inverted view does, while PageBitmap() stays as it
    // was read. The copy keeps invertPixels() away from the window's own image.
    QImage expected = f->FaxImage->PageBitmap().copy();
    expected.invertPixels();
    // Both go through RGB32 so that colours are compared; two 1-bit images can look alike with
    // their colour tables swapped.
    EXPECT_EQ(saved.convertToFormat(QImage::Format_RGB32), expected.convertToFormat(QImage::Format_RGB32));

    f->NextPage();
    f->SeiteSpeichernItem->trigger();
    service::tPageList pages;
    ASSERT_TRUE(service::ReadSffPageIndex(dir_ / "page2.sff", pages));
    // Only the current page is written. Its 50 rows are again counted as 100, and the resolution 0
    // is carried over.
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_EQ((*pages)[0].LineCount, 100);
    EXPECT_EQ((*pages)[0].Resolution, 0);
}

// A page saved over the shown fax, by its name or another way to it, would leave one page in the
// file the window still reads its other pages from: refused with a box, the fax stays whole.
TEST_F(MainForm, APageIsNeverSavedOverTheShownFax) {
    // The link points back at its own folder, so "link/./two.sff" is the fax under a different
    // path text.
    std::filesystem::create_directory_symlink(dir_.path(), dir_ / "link");
    std::filesystem::create_hard_link(two_, dir_ / "hard.sff");
    auto f = Make({two_});
    const std::string before = ReadAll(two_);
    // Four ways to the same file: its own path, the linked folder, a hard link whose .sff is still
    // to be added, and its own name with the bitmap format. Comparing path texts would miss the
    // second and third.
    saves_ = {{Q(two_), 2}, {Q(dir_ / "link/./two.sff"), 2}, {Q(dir_ / "hard"), 2}, {Q(dir_ / "two.sff"), 1}};
    for (size_t i = 0; i < 4; ++i) f->SavePage();
    ASSERT_EQ(sink_.shown().size(), 4u);
    // The literal is split after \xfc because a hex escape takes in every hex digit that follows,
    // and the "b" of "ber" is one. The messages are in Latin-1.
    for (const auto& shown : sink_.shown())
        EXPECT_TRUE(shown.text.starts_with("Die Seite wird nicht \xfc" "ber das angezeigte Fax gespeichert: ")) << shown.text;
    EXPECT_EQ(ReadAll(two_), before);
    EXPECT_EQ(f->FaxImage->PageCount(), 2);
}

// A save onto a full disk says so with its reason and leaves the old file whole; with room
// the same save replaces it.
TEST_F(MainForm, AFailedSaveIsSaidAndKeepsTheOldFile) {
    testsupport::SmallFileSystem disk(512);
    if (!disk.ok()) GTEST_SKIP() << disk.skipReason;
    auto f = Make({two_});
    // This is neither a valid fax nor a valid bitmap, which does not matter: the test only asks
    // that the bytes stay the same.
    const std::string old(60000, 'o');
    for (const char* name : {"page.sff", "page.bmp"}) std::ofstream(disk.path / name, std::ios::binary) << old;
    disk.Fill();
    // One save for each format, since both have to keep the old file. The boxes are then checked
    // in this order.
    saves_ = {{Q(disk.path / "page"), 2}, {Q(disk.path / "page"), 1}};
    f->SavePage();
    f->SavePage();
    ASSERT_EQ(sink_.shown().size(), 2u);
    for (const auto& [shown, name] : {std::pair{sink_.shown()[0], "page.sff"}, std::pair{sink_.shown()[1], "page.bmp"}}) {
        EXPECT_EQ(shown.text, "Datei kann nicht gespeichert werden: " + (disk.path / name).string() +
                                  " (Kein Platz mehr auf dem Datentr\xe4ger)");
        EXPECT_EQ(ReadAll(disk.path / name), old) << name;
    }
    disk.Empty();
    saves_ = {{Q(disk.path / "page"), 2}};
    f->SavePage();
    // Still two boxes, so the third save ran without a message.
    EXPECT_EQ(sink_.shown().size(), 2u);
    service::tPageList pages;
    ASSERT_TRUE(service::ReadSffPageIndex(disk.path / "page.sff", pages));
    EXPECT_EQ(pages->size(), 1u);
}

TEST_F(MainForm, DroppedFileIsShown) {
    auto f = Make({});
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(Q(two_))});
    // Qt delivers a drop only to a widget that accepted the drag before it. Here both events are
    // sent by hand, so the acceptance is checked on its own.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(f.get(), &drop);
    EXPECT_EQ(f->ShownFile(), Q(two_));
    EXPECT_EQ(f->SeitenComboBox->count(), 2);
}

TEST_F(MainForm, BadFiles) {
    const std::string junk = dir_ / "junk.sff";
    sfftest::Write(junk, {'n', 'o', ' ', 'f', 'a', 'x'});
    {
        // The inner block removes this window before the next one opens, and the message it leaves
        // is the first of the three counted below.
        auto f = Make({junk});
        ASSERT_EQ(sink_.shown().size(), 1u);
        EXPECT_EQ(sink_.shown()[0].text, "Ung\xFCltige SFF-Datei: " + junk);
        EXPECT_EQ(sink_.shown()[0].caption, "Warnung");
        EXPECT_EQ(terminated_, 1) << "started with a file: the program ends";
    }
    auto f = Make({});
    chooser_.Answer(Q(two_));
    f->OpenFile();
    chooser_.Answer(Q(junk));
    f->OpenFile();
    // The good file adds no message and the junk one adds the second. The title and page count
    // below show that the failed open left the earlier fax in place.
    EXPECT_EQ(sink_.shown().size(), 2u);
    EXPECT_EQ(terminated_, 1) << "opened from the dialog: the viewer stays";
    EXPECT_EQ(f->windowTitle(), "ISDNPagora  " + Q(two_));
    EXPECT_EQ(f->FaxImage->PageCount(), 2);

    // The false leaves out the mark that ends the document. Such a file gets a warning, but its
    // page is shown and it replaces the fax that was open.
    const std::string open = WriteSff(dir_ / "open.sff", {PageOf(MarkedRows(10))}, false);
    chooser_.Answer(Q(open));
    f->OpenFile();
    ASSERT_EQ(sink_.shown().size(), 3u);
    EXPECT_EQ(sink_.shown()[2].text, "SFF-Datei vermutlich fehlerhaft: " + open);
    EXPECT_EQ(f->FaxImage->PageCount(), 1);
    EXPECT_EQ(f->windowTitle(), "ISDNPagora  " + Q(open));
}

// Root opens any file by its override capabilities. Without them in this thread's effective
// set (the viewer opens files on the thread that asks), a file without permissions is closed to
// root as to anyone else, as for an operator and a fax of another group.
class WithoutFileOverride {
public:
    // Clears the two capabilities in the effective set only. They stay in the permitted set, which
    // is what allows the destructor to raise them again.
    WithoutFileOverride() {
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, saved_, sizeof reduced);
        // Both capabilities have numbers below 32, so their bits are in the first of the two
        // words.
        reduced[0].effective &= ~(CAP_TO_MASK(CAP_DAC_OVERRIDE) | CAP_TO_MASK(CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    // Puts the old set back only if it was changed; after a failed capget() there would be nothing
    // valid to restore.
    ~WithoutFileOverride() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    WithoutFileOverride(const WithoutFileOverride&) = delete;
    WithoutFileOverride& operator=(const WithoutFileOverride&) = delete;
    bool dropped() const { return dropped_; }

private:
    // The 0 stands for the calling thread. This version of the interface uses two data blocks,
    // hence the arrays of two.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

// A file the viewer cannot read is reported as such with the reason, not as a broken fax; the
// program started with it ends, the viewer opened from the dialog keeps its document.
TEST_F(MainForm, UnreadableFilesSayWhy) {
    struct Case {
        std::string file, reason;
        bool asArgument = false;  // only a regular file is a fax argument; others come by the dialog
        bool locked = false;      // opened without root's override
    };
    // The first file is never created, so that opening it fails for exactly that reason.
    std::vector<Case> cases{{dir_ / "missing.sff", "Datei oder Ordner nicht vorhanden"},
                            {dir_ / "folder.sff", "Das ist ein Ordner"},
                            {dir_ / "pipe.sff", "Das ist eine benannte Pipe, keine Datei"}};
    std::filesystem::create_directory(dir_ / "folder.sff");
    // Opening a pipe for reading normally waits until something writes to it. Nothing does here,
    // so a viewer that opened it that way would hang the test.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.sff").c_str(), 0600), 0);
    // A fax of another group: no permissions for anyone.
    const std::string locked = WriteSff(dir_ / "locked.sff", {PageOf(MarkedRows(10))});
    // The permissions go after the content is written, since nothing could be written through them
    // later.
    std::filesystem::permissions(locked, std::filesystem::perms::none);
    cases.push_back({locked, "Zugriff verweigert", true, true});
    for (const Case& c : cases) {
        // Lives until the end of this round, so both the start with the file and the opening by
        // dialog happen without the override. For a user other than root the missing permissions
        // are enough.
        std::optional<WithoutFileOverride> asOperator;
        if (c.locked && ::geteuid() == 0) {
            asOperator.emplace();
            ASSERT_TRUE(asOperator->dropped()) << "root's override capabilities could not be set aside";
        }
        const std::string expected = "Datei kann nicht gelesen werden: " + c.file + " (" + c.reason + ")";
        // Only a start with the file ends the program. For the other cases the count stays the
        // same through the whole round.
        const int terminated = terminated_ + (c.asArgument ? 1 : 0);
        if (c.asArgument) {
            const size_t before = sink_.shown().size();
            auto started = Make({c.file});
            ASSERT_EQ(sink_.shown().size(), before + 1) << c.file;
            EXPECT_EQ(sink_.shown().back().text, expected);
            EXPECT_EQ(sink_.shown().back().caption, "Warnung");
            EXPECT_EQ(terminated_, terminated) << c.file;
        }
        // Taken again because the start above may have added a message; the dialog has to add
        // exactly one more.
        const size_t before = sink_.shown().size();
        auto viewer = Make({});
        // A good fax is opened first, so that there is a document the failed open could have lost.
        chooser_.Answer(Q(two_));
        viewer->OpenFile();
        chooser_.Answer(Q(c.file));
        viewer->OpenFile();
        ASSERT_EQ(sink_.shown().size(), before + 1) << c.file;
        EXPECT_EQ(sink_.shown().back().text, expected);
        EXPECT_EQ(terminated_, terminated) << c.file;
        EXPECT_EQ(viewer->windowTitle(), "ISDNPagora  " + Q(two_));
        EXPECT_EQ(viewer->FaxImage->PageCount(), 2);
    }
}

}  // namespace
