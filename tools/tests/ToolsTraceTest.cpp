// The tools program's F5 trace on the real libzelo32.so over the simulated exchange.
#include <gtest/gtest.h>

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "MessageSink.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "Txtools.h"
#include "oisdn32.h"
#include "txReg.h"
#include "txSDKReg.h"
#include "zelo32_e2e_fixture.h"

namespace tavrix::tools {
namespace {
namespace fs = std::filesystem;

// Set during static initialisation, before main runs and any library is bound. The last argument 0
// keeps a value already in the environment; setenv returns 0 in that case too.
const bool kWaitScaleSet = ::setenv("ZELO32_WAIT_SCALE", "0.05", 0) == 0;

// QApplication keeps references to argc and argv, so they are static. The object is created at the
// first call and never deleted, so all tests share it.
QApplication& App() {
    static int argc = 1;
    static char name[] = "tools_trace_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Read(const std::string& path) {
    // Binary mode keeps each "\r\n" as written for the comparison at the end. A file that can't be
    // opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ToolsTrace : public zelo32test::ExchangeFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kWaitScaleSet);
        // Comes before the rest because dir_ and reg() of the base class are used below.
        ExchangeFixture::SetUp();
        App();
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        // Directs the library name to the built file. It must be stored before a window is
        // created, as the constructor binds at once.
        ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries",
                                    "zelo32.dll", ZELO32_LIB_PATH)
                        .ok());
        // Ends in "/" so that file names can be appended directly.
        data_ = dir_ + "/D/";
        fs::create_directories(data_);
        const runtime::TRegExt machine(platform::RegRoot::LocalMachine, designer::SDKRegistryBase);
        ASSERT_TRUE(machine.WriteStr("\\TavrixSDK\\", "path", data_));
        startExchange(nlohmann::json::array({zelo32test::bri()}));
    }
    void TearDown() override {
        // Done before the base class takes its part down. The windows have already unbound the
        // library by then, so this is a repeated call.
        runtime::UnbindTelephonyLibrary();
        ExchangeFixture::TearDown();
    }
    // The trace member is left empty on purpose of this setup: TraceKey then falls back on the
    // bound library's ZELO32_TRACE, which is what the test exercises.
    tToolsEnv Env() {
        tToolsEnv e;
        e.sink = &sink_;
        e.run = [this](QDialog& d) { return next_ ? next_(d) : int(QDialog::Rejected); };
        e.bind = [](const std::string& file, int32_t mask, int32_t& status) {
            return runtime::BindTelephonyLibrary(file, mask, status);
        };
        e.unbind = [] { runtime::UnbindTelephonyLibrary(); };
        e.editor = [] { return std::string("mousepad"); };
        e.launcher = [](const std::vector<std::string>&) { return gui::LaunchResult{}; };
        return e;
    }
    static std::function<int(QDialog&)> StartWith(const QString& flags) {
        return [flags](QDialog& d) {
            auto& dlg = dynamic_cast<gui::TTraceStartDlg&>(d);
            dlg.show();
            dlg.TraceEdit->clear();
            QTest::keyClicks(dlg.TraceEdit, flags);
            QTest::mouseClick(dlg.Button3, Qt::LeftButton);  // "&Neue Datei"
            return dlg.result();
        };
    }
    std::string data_;
    gui::ScriptedMessageSink sink_;
    std::function<int(QDialog&)> next_;
};

TEST_F(ToolsTrace, TraceRunsIntoTheToolsFileAcrossARestart) {
    const std::string file = data_ + "tracetools.txt";
    {
        TToolsMain w(Env());
        ASSERT_EQ(w.LibraryResult, 0);
        next_ = StartWith("$0FFF");
        QTest::keyClick(&w, Qt::Key_F5);
        ASSERT_TRUE(w.Config.Debug);
        EXPECT_EQ(w.Config.Trace, 0x0FFF);
    }  // ends with the trace on: the library is unbound, the trace state saved
    ASSERT_TRUE(fs::exists(file));
    // Measured while the library is unbound, so later growth can only come from the second
    // window's binding.
    const auto firstSize = fs::file_size(file);
    ASSERT_GT(firstSize, 0u);

    TToolsMain w(Env());
    ASSERT_EQ(w.LibraryResult, 0);
    EXPECT_FALSE(w.Debug1Image->isHidden());
    // The library is given up to 20 seconds to write; the wait ends as soon as the file has grown.
    ASSERT_TRUE(QTest::qWaitFor([&] { return fs::file_size(file) > firstSize; }, 20000));  // traced again

    next_ = [](QDialog& d) {
        auto& dlg = dynamic_cast<gui::TTraceStopDlg&>(d);
        dlg.show();
        QTest::mouseClick(dlg.Button1, Qt::LeftButton);
        return dlg.result();
    };
    QTest::keyClick(&w, Qt::Key_F5);
    EXPECT_FALSE(w.Config.Debug);
    const std::string text = Read(file);
    // Only the ending is compared, since the trace before it varies. It is 48 bytes long: 4 for
    // the two line ends, 42 dashes and 2 for the last line end.
    const std::string end = "\r\n\r\n" + std::string(42, '-') + "\r\n";
    // A shorter text would make the unsigned subtraction below wrap round and substr throw.
    ASSERT_GE(text.size(), end.size());
    EXPECT_EQ(text.substr(text.size() - end.size()), end);
    EXPECT_EQ(text.find("Problem: "), std::string::npos);
    EXPECT_TRUE(sink_.shown().empty());
}

}  // namespace
}  // namespace tavrix::tools
