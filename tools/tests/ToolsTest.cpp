/*
 * Tests TToolsMain with recorders in place of the library, the browsers and the modal dialogs.
 * Env() builds the hooks, which write into the fixture's members, and next_ plays the user by
 * operating the dialog it is given. A test sets next_ before the action that opens a dialog; left
 * empty, it stands for Cancel. A restart is simulated by destroying one window and creating
 * another on the same settings.
 */
#include <QtTest/QTest>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QTreeWidget>
#include <gtest/gtest.h>

#include "GuiTestApp.h"
#include "MessageSink.h"
#include "TempFolder.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "Txladen.h"
#include "Txtools.h"
#include "tavrix/platform/Registry.h"
#include "txReg.h"
#include "txSDKReg.h"

namespace tavrix::tools {
namespace {
namespace fs = std::filesystem;
using gui::test::ReadBytes;
using gui::test::WriteBytes;

struct TraceCall {
    int32_t handle;
    uint32_t mask;
    std::string file;
};
struct BindCall {
    std::string file;
    int32_t mask;
};

// The hooks capture the fixture by pointer, so a window must not outlive it. The tests keep their
// windows as locals for that reason.
class ToolsTest : public ::testing::Test {
protected:
    void SetUp() override {
        gui::test::App();
        // The three stores point into this test's own folder. The variables are set before the
        // reset and before anything here reads or writes a setting, so the machine's real settings
        // stay out of the test.
        setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        setenv("TAVRIX_SECRETS", (dir_ / "secrets.db").c_str(), 1);
        platform::Registry::reset();
        data_ = dir_.path() / "D";
        fs::create_directories(data_ / "Kunde");
        // The open dialog needs a project to list. Folder and file share the name Kunde, which
        // Choose has to tell apart.
        WriteBytes((data_ / "Kunde/Kunde.trx").string(), "project");
        SaveDataPath(data_.string() + "/");
    }
    // Runs before dir_ is destroyed, since gtest calls TearDown ahead of the fixture's destructor.
    void TearDown() override { platform::Registry::reset(); }

    // The data folder is a machine-wide setting.
    static void SaveDataPath(const std::string& path) {
        const runtime::TRegExt machine(platform::RegRoot::LocalMachine, designer::SDKRegistryBase);
        // The assertion returns only from this helper, not from its caller. When it fails within
        // SetUp, gtest still skips the test body.
        ASSERT_TRUE(machine.WriteStr("\\TavrixSDK\\", "path", path));
    }
    // Every call returns fresh hooks that write to the same recorders, so the counts add up over
    // all windows of one test.
    tToolsEnv Env() {
        tToolsEnv e;
        e.sink = &sink_;
        // Takes the place of the modal run: the class name is noted, then next_ works the dialog
        // directly and its result is returned.
        e.run = [this](QDialog& d) {
            dialogs_.push_back(d.metaObject()->className());
            return next_ ? next_(d) : static_cast<int>(QDialog::Rejected);
        };
        // Returns bindResult_ as the failure code, so 0 means bound; a test sets it before
        // creating the window.
        e.bind = [this](const std::string& file, int32_t mask, int32_t& status) {
            binds_.push_back({file, mask});
            status = bindResult_ ? 1 : 0;
            return bindResult_;
        };
        e.unbind = [this] { ++unbinds_; };
        e.trace = [this](int32_t h, uint32_t mask, const char* file) {
            traces_.push_back({h, mask, file ? file : "<none>"});
            return 0;
        };
        e.editor = [] { return std::string("mousepad"); };
        // Reports a default result and starts no program, so stopping a trace opens no editor.
        e.launcher = [](const std::vector<std::string>&) { return gui::LaunchResult{}; };
        // The list is copied, so the record keeps what was handed over even if the window's own
        // list changes later.
        e.showWaves = [this](const runtime::tFileRef& r, const FolderList* f) { shown_.push_back({"waves", r, *f}); };
        e.showDatabases = [this](const runtime::tFileRef& r, const FolderList* f) { shown_.push_back({"db", r, *f}); };
        e.showFaxes = [this](const runtime::tFileRef& r, const FolderList* f, bool faxMode, bool buttons) {
            shown_.push_back({"faxes", r, *f});
            faxMode_ = faxMode;
            faxButtons_ = buttons;
        };
        e.showGlobals = [this](const std::string& name) { globalsName_ = name; };
        e.globalsFolder = [this](const QString& folder) { globalsFolder_ = folder.toStdString(); };
        return e;
    }
    // The open dialog answered with folder\file.
    std::function<int(QDialog&)> Choose(const QString& folder, const QString& file) {
        // Both names are captured by value because the lambda runs after Choose has returned.
        return [folder, file](QDialog& d) {
            auto& laden = dynamic_cast<gui::TLadenDlg&>(d);
            // The dialog is not executed here, so its tree is filled by hand before the search.
            laden.Load();
            for (QTreeWidgetItem* it : laden.TreeView1->findItems(file, Qt::MatchExactly | Qt::MatchRecursive))
                if (it->parent() && it->parent()->text(0) == folder) laden.TreeView1->setCurrentItem(it);
            laden.Button2Click();
            return laden.result();
        };
    }
    std::function<int(QDialog&)> StartTrace(const QString& flags) {
        return [flags](QDialog& d) {
            auto& dlg = dynamic_cast<gui::TTraceStartDlg&>(d);
            dlg.show();
            // Typed keys would otherwise be added to whatever the field already holds.
            dlg.TraceEdit->clear();
            QTest::keyClicks(dlg.TraceEdit, flags);
            QTest::mouseClick(dlg.Button4, Qt::LeftButton);  // "&Anhängen"
            return dlg.result();
        };
    }
    struct Shown {
        std::string which;
        runtime::tFileRef ref;
        FolderList folders;
    };

    gui::test::TempFolder dir_;
    fs::path data_;
    gui::ScriptedMessageSink sink_;
    // Answers every dialog until it is replaced, so it has to match the dialog the next action
    // opens.
    std::function<int(QDialog&)> next_;
    std::vector<std::string> dialogs_;
    std::vector<BindCall> binds_;
    std::vector<TraceCall> traces_;
    std::vector<Shown> shown_;
    int32_t bindResult_ = 0;
    int unbinds_ = 0;
    bool faxMode_ = false, faxButtons_ = false;
    // Starts as "unset" so that the empty name passed by N5Click can be told from a hook that was
    // never called.
    std::string globalsName_ = "unset", globalsFolder_;
};

TEST_F(ToolsTest, OpenAProjectAndHandItsFoldersToTheBrowsers) {
    TToolsMain w(Env());
    EXPECT_EQ(w.windowTitle(), "Tavrix Server Tools");
    EXPECT_EQ(w.DataFolder.toStdString(), data_.string() + "/");
    EXPECT_FALSE(w.Tools1->isEnabled());
    w.FormShow();  // the open dialog comes at once; cancelled here
    EXPECT_EQ(dialogs_, (std::vector<std::string>{"tavrix::gui::TLadenDlg"}));
    EXPECT_EQ(globalsFolder_, data_.string() + "/comglobs/");
    EXPECT_FALSE(w.Tools1->isEnabled());

    next_ = Choose("Kunde", "Kunde");
    // A direct call to the handler; this time the dialog is accepted, so the menu becomes enabled.
    w.Oeffnen1Click();
    ASSERT_TRUE(w.Tools1->isEnabled());
    const std::string d = data_.string() + "/";
    EXPECT_EQ(w.OpenedProject.toStdString(), d + "Kunde/Kunde.trx");
    EXPECT_EQ(w.WaveFolders, (FolderList{d + "Kunde/wave/", d + "Kunde/wavein/", d + "comwave/"}));
    EXPECT_EQ(w.DbFolders, (FolderList{d + "Kunde/db/", d + "comdb/"}));
    EXPECT_EQ(w.FaxFolders, (FolderList{d + "Kunde/sff/", d + "comsff/"}));

    // Going through the actions checks the menu connections as well as the handlers.
    for (QAction* a : {w.AnsageBrowser1, w.Daten1, w.Faxe1, w.N5}) a->trigger();
    // Four actions give three records, because showGlobals stores its name in globalsName_
    // instead.
    ASSERT_EQ(shown_.size(), 3u);
    EXPECT_EQ(shown_[0].which, "waves");
    EXPECT_EQ(shown_[0].folders, w.WaveFolders);
    EXPECT_EQ(shown_[1].folders, w.DbFolders);
    EXPECT_EQ(shown_[2].folders, w.FaxFolders);
    for (const auto& s : shown_) EXPECT_EQ(s.ref, runtime::tFileRef{});  // empty name, folder class 0
    EXPECT_TRUE(faxMode_);
    EXPECT_TRUE(faxButtons_);
    EXPECT_EQ(globalsName_, "");

    // A cancelled later open keeps the project and its lists.
    next_ = nullptr;
    w.Oeffnen1Click();
    EXPECT_TRUE(w.Tools1->isEnabled());
    EXPECT_EQ(w.WaveFolders.size(), 3u);
}

TEST_F(ToolsTest, EmptyDataPathTakesTheCurrentFolder) {
    SaveDataPath("");
    const fs::path before = fs::current_path();
    // The current folder belongs to the whole process, so it is changed only while the constructor
    // reads it and put back before the check.
    fs::current_path(data_);
    TToolsMain w(Env());
    fs::current_path(before);
    EXPECT_EQ(w.DataFolder.toStdString(), data_.string() + "/");
}

TEST_F(ToolsTest, LibraryFailureIsShownOnlyForTheTelephoneLine) {
    bindResult_ = 126;
    for (const bool viaCapi : {false, true}) {
        designer::tSDKKonfig c;
        // Loaded first so that saving changes this one option and keeps the data path written by
        // SetUp.
        designer::LoadSDKSettings(c);
        c.WaveBrowseViaCapi = viaCapi;
        ASSERT_TRUE(designer::SaveSDKSettings(c));
        // Lives for one pass of the loop, so its destructor unbinds each time; that makes the two
        // unbinds counted below.
        TToolsMain w(Env());
        EXPECT_EQ(w.LibraryResult, 126);
    }
    // Both passes fail with 126, but only the second, with the option on, shows a message. 126 is
    // hexadecimal 7E, padded to 007E.
    ASSERT_EQ(sink_.shown().size(), 1u);
    EXPECT_EQ(sink_.shown()[0].text, "ZELO32.DLL konnte nicht geladen werden. Grund: $007E");
    EXPECT_EQ(sink_.shown()[0].caption, "Warnung");
    EXPECT_EQ(unbinds_, 2);
}

TEST_F(ToolsTest, TraceSurvivesARestartAndStopsWithTheNotes) {
    const std::string trace = data_.string() + "/tracetools.txt";
    {
        TToolsMain w(Env());
        ASSERT_EQ(binds_.size(), 1u);
        // With no trace saved, the library is bound without a file and with mask 0.
        EXPECT_EQ(binds_[0].file, "");
        EXPECT_EQ(binds_[0].mask, 0);
        EXPECT_TRUE(w.Debug1Image->isHidden());
        // A mask that is no number: the conversion message, nothing changes.
        next_ = StartTrace("abc");
        QTest::keyClick(&w, Qt::Key_F5);
        EXPECT_EQ(sink_.shown().size(), 1u);
        EXPECT_TRUE(traces_.empty());
        EXPECT_FALSE(w.Config.Debug);

        // The "$" marks a hexadecimal number, so the mask arrives as 255.
        next_ = StartTrace("$00FF");
        QTest::keyClick(&w, Qt::Key_F5);
        ASSERT_EQ(traces_.size(), 1u);
        EXPECT_EQ(traces_[0].handle, 0);
        EXPECT_EQ(traces_[0].mask, 255u);
        EXPECT_EQ(traces_[0].file, trace);
        EXPECT_TRUE(w.Config.Debug);
        EXPECT_FALSE(w.Debug1Image->isHidden());
    }  // exits with the trace on

    // The recorder writes no file, so the library's output is put there by hand for the stop
    // dialog to append to.
    WriteBytes(trace, "library trace\r\n");
    TToolsMain w(Env());
    ASSERT_EQ(binds_.size(), 2u);
    EXPECT_EQ(binds_[1].file, trace);
    // File and mask come from the settings that the first window's destructor saved; this window
    // has had no key press yet.
    EXPECT_EQ(binds_[1].mask, 255);
    EXPECT_FALSE(w.Debug1Image->isHidden());

    next_ = [](QDialog& d) {
        auto& dlg = dynamic_cast<gui::TTraceStopDlg&>(d);
        dlg.show();
        QTest::mouseClick(dlg.Button1, Qt::LeftButton);
        return dlg.result();
    };
    QTest::keyClick(&w, Qt::Key_F5);
    ASSERT_EQ(traces_.size(), 2u);
    // Stopping is a trace call with mask 0 and no file.
    EXPECT_EQ(traces_[1].mask, 0u);
    EXPECT_EQ(traces_[1].file, "<none>");
    EXPECT_FALSE(w.Config.Debug);
    EXPECT_TRUE(w.Debug1Image->isHidden());
    const std::string text = ReadBytes(trace);
    // The earlier content stays, followed by an empty line and a rule of 42 dashes. No note was
    // entered, so no "Problem: " line appears.
    EXPECT_EQ(text, "library trace\r\n\r\n" + std::string(42, '-') + "\r\n");
    EXPECT_EQ(text.find("Problem: "), std::string::npos);
}

}  // namespace
}  // namespace tavrix::tools
