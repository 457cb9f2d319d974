// The designer's start against the simulated exchange: the library bound with its controllers,
// the message of a missing CAPI, the trace that was running at the last exit, and the
// controller choice of the general settings.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtCore/QRegularExpression>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>

#include <filesystem>
#include <map>

#include "Codec.h"
#include "MessageSink.h"
#include "SplashForm.h"
#include "oisdn32.h"
#include "tavrix/platform/PathMap.h"
#include "txAllgSDK.h"
#include "txdeveloForm.h"
#include "ShellHarness.h"
#include "zelo32_e2e_fixture.h"

namespace tavrix::designer::test {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;
using platform::RegRoot;

// Runs during static initialisation, so the scale is in the environment before a test body starts.
// The last argument 0 leaves a value set by the caller alone, and setenv returns 0 then too, so
// the flag is false only when the call failed.
const bool kWaitScaleSet = ::setenv("ZELO32_WAIT_SCALE", "0.05", 0) == 0;

// Puts a main window on top of the exchange fixture. A test starts the exchange or withholds the
// library, stores its settings and then calls Start(), which builds the window from raw pointers
// to the members below. form_ is declared last, so it is destroyed before the splash, clock, sink
// and mapper it points to.
class ShellExchange : public zelo32test::ExchangeFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kWaitScaleSet);
        App();
        ExchangeFixture::SetUp();
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        // The trailing slash belongs to the value: file names are appended to it directly, as in
        // data_ + "tracesdk.txt".
        data_ = dir_ + "/data/";
        fs::create_directories(data_);
        Lib("zelo32.dll", ZELO32_LIB_PATH);
        Lib("ASR32313.DLL", FAKE_ASR_PATH);
        Lib("RSMGR10.DLL", FAKE_TTS_PATH);
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixSDK", "path", data_).ok());
        User("", "tips", 0);
    }
    void TearDown() override {
        // The window goes before the library it was started with is unbound, and the exchange
        // behind the library goes last.
        form_.reset();
        runtime::UnbindTelephonyLibrary();
        ExchangeFixture::TearDown();
    }
    void Lib(const char* dll, const std::string& file) {
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", dll, file).ok());
    }
    void User(const std::string& key, const char* name, uint32_t v) {
        ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK" + key, name, v).ok());
    }
    TtxMainForm& Start() {
        splash_ = std::make_unique<gui::TSplashForm>();
        shown_.clear();
        // Each reading moves the clock by 10 ms, so the text on the splash at that moment is
        // credited with 10. A text that stands for 800 ms is read 80 times.
        clock_.onRead = [this] { shown_[splash_->StatusLabel->text().toStdString()] += 10; };
        tDesignerEnv e;
        e.sink = &sink_;
        e.clock = &clock_;
        e.paths = &mapper_;
        e.splash = splash_.get();
        e.run = [this](QDialog& d) { return runDialog_ ? runDialog_(d) : int(QDialog::Rejected); };
        e.recreateBrowserLine = [this](int c) { recreated_.push_back(c); };
        form_ = std::make_unique<TtxMainForm>(std::move(e));
        // Counting ends with the constructor. Later clock readings would otherwise be added to
        // whatever text the splash was left with.
        clock_.onRead = nullptr;
        return *form_;
    }
    // Messages that stood on the splash for the start's 800 ms.
    std::vector<std::string> Messages() {
        // shown_ is a map, so the result comes in the order of the texts and not of their
        // appearance. The graphics text is left out because it stands that long in a normal start
        // as well.
        std::vector<std::string> out;
        for (const auto& [text, ms] : shown_)
            if (ms >= 800 && text != "Initialisiere Grafik") out.push_back(text);
        return out;
    }

    std::string data_;
    platform::PathMapper mapper_{"/"};
    gui::ScriptedMessageSink sink_;
    SteppingClock clock_;
    std::unique_ptr<gui::TSplashForm> splash_;
    std::map<std::string, int> shown_;
    std::function<int(QDialog&)> runDialog_;
    std::vector<int> recreated_;
    std::unique_ptr<TtxMainForm> form_;
};

TEST_F(ShellExchange, TheStartBindsTheLibraryAndTheSettingsOfferItsControllers) {
    startExchange(json::array({zelo32test::bri(), zelo32test::bri()}));
    TtxMainForm& f = Start();
    EXPECT_EQ(f.LibraryResult, 0);
    EXPECT_TRUE(runtime::TelephonyReady);
    EXPECT_EQ(runtime::ControllerCount, 2);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(f.Debug1Action->isVisible() == false);

    // Set after Start(), so only the settings dialog meets these checks.
    runDialog_ = [](QDialog& d) {
        auto& dlg = dynamic_cast<TAllgemeineEinstellungDlg&>(d);
        EXPECT_TRUE(dlg.ControllerComboBox->isEnabled());
        EXPECT_EQ(dlg.ControllerComboBox->count(), 2);
        EXPECT_EQ(dlg.ControllerComboBox->itemText(0), QStringLiteral("Controller 1"));
        EXPECT_EQ(dlg.ControllerComboBox->itemText(1), QStringLiteral("Controller 2"));
        EXPECT_EQ(dlg.ControllerComboBox->currentIndex(), 0);
        dlg.ControllerComboBox->setCurrentIndex(1);
        QTest::mouseClick(dlg.Button2, Qt::LeftButton);
        return dlg.result();
    };
    f.AllgemeineEinstellungen1Click();
    // The box counts from 0 and the setting from 1: index 1 is "Controller 2", stored as 2, and
    // the same 2 is passed to recreateBrowserLine once.
    EXPECT_EQ(f.Config().UseController, 2);
    EXPECT_EQ(recreated_, std::vector<int>{2});
    expectExchangeUpWithoutViolations();
}

TEST_F(ShellExchange, AMissingCapiIsShownOnlyWhenTheBrowserUsesTheLine) {
    for (const bool viaCapi : {true, false}) {
        SCOPED_TRACE(viaCapi ? "via the line" : "sound card");
        newSharedBlock();
        ::setenv("TAVRIX_CAPI_LIB", (dir_ + "/missing-capi.so").c_str(), 1);
        User("\\wavebrowse", "viacapi", viaCapi ? 1 : 0);
        TtxMainForm& f = Start();
        // The load fails in both passes; the viacapi setting decides only whether the splash says
        // so.
        EXPECT_NE(f.LibraryResult, 0);
        const auto messages = Messages();
        if (viaCapi) {
            ASSERT_EQ(messages.size(), 1u);
            const QString text = QString::fromStdString(messages[0]);
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^ZELO32\\.DLL konnte nicht geladen werden\\. Grund: \\$[0-9A-F]{4,}$"))
                            .match(text)
                            .hasMatch())
                << messages[0];
        } else {
            EXPECT_TRUE(messages.empty());
        }
        EXPECT_TRUE(sink_.shown().empty());
        form_.reset();  // the program ran on without lines and ends normally
        // Without this the second pass would start on the binding state of the first, as
        // TearDown() unbinds only after the loop.
        runtime::UnbindTelephonyLibrary();
    }
}

TEST_F(ShellExchange, ATraceRunningAtTheLastExitStartsAgain) {
    startExchange(json::array({zelo32test::bri()}));
    // Both values must be stored before Start(), since the trace is expected to run without a
    // further call.
    User("", "debug", 1);
    User("", "trace", 0x7F);
    TtxMainForm& f = Start();
    ASSERT_EQ(f.LibraryResult, 0);
    EXPECT_TRUE(f.Debug1Action->isVisible());
    const std::string trace = data_ + "tracesdk.txt";
    ASSERT_TRUE(zelo32test::ExchangeFixture::eventually([&] { return fs::exists(trace) && fs::file_size(trace) > 0; }));
    // Taken once the file has content, so that the growth checked below is measured from a trace
    // already being written.
    const auto before = fs::file_size(trace);
    runtime::ZELO32_COMMENT(0, "designer test");
    EXPECT_TRUE(zelo32test::ExchangeFixture::eventually([&] { return fs::file_size(trace) > before; }));
}

}  // namespace
}  // namespace tavrix::designer::test
