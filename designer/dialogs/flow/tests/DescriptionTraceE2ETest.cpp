// The start dialog's unwritable description on the real telephony library over the simulated
// exchange: the line goes into the library's trace, and the user is told.
#include <gtest/gtest.h>

#include <QtWidgets/QPlainTextEdit>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "DialogsTestSupport.h"
#include "StartDlg.h"
#include "oisdn32.h"
#include "tavrix/platform/PathMap.h"
#include "txelemenStart.h"
#include "zelo32_e2e_fixture.h"

namespace tavrix::designer::dialogs::test {
namespace {

using json = nlohmann::json;

// Runs during static initialisation, before any test can load the library. The last argument 0
// keeps a value already set outside, and setenv still returns 0 then, so the flag is false only on
// a real failure.
const bool kWaitScaleSet = ::setenv("ZELO32_WAIT_SCALE", "0.05", 0) == 0;

class BoundLibrary : public zelo32test::ExchangeFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kWaitScaleSet);
        // Comes first because the paths and the registry entry below build on the base fixture's
        // dir_ and reg().
        ExchangeFixture::SetUp();
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        ASSERT_TRUE(reg().setString(platform::RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries",
                                    "zelo32.dll", ZELO32_LIB_PATH)
                        .ok());
        startExchange(json::array({zelo32test::bri()}));
    }
    void TearDown() override {
        // Released in reverse order of set-up, while the exchange is still there.
        runtime::UnbindTelephonyLibrary();
        ExchangeFixture::TearDown();
    }
};

// The dialog fixture inside the exchange fixture: only what this case needs.
class Dialogs : public DialogsTest {
public:
    // TestBody is pure virtual in gtest; the empty override allows a plain object of this class
    // inside another test.
    void TestBody() override {}
    using DialogsTest::ctx;
    using DialogsTest::Drive;
    using DialogsTest::main;
    using DialogsTest::project;
    using DialogsTest::sink;
    // gtest calls SetUp only on the test it runs itself, so the nested fixture needs this public
    // way in.
    void Start() { SetUp(); }
    tStartElement& Element() { return New<tStartElement>(4, 10, 10); }
};

TEST_F(BoundLibrary, UnwritableDescriptionGoesToTheLibraryTraceAndToTheUser) {
    const std::string trace = dir_ + "/trace.txt";
    int32_t status = -1;
    ASSERT_EQ(runtime::BindTelephonyLibrary(trace, ZELO32_TRACE_APPL, status), 0);

    Dialogs d;
    d.Start();
    d.ctx.Trace = nullptr;  // the library's own entry
    platform::PathMapper mapper("/");
    // Drive D now stands for dir_, so the stored path D:\Demo\Demo.trx means dir_/Demo/Demo.trx on
    // disk.
    mapper.setDriveRoot('D', dir_);
    d.project.Paths = &mapper;
    d.project.ProjectFile = "D:\\Demo\\Demo.trx";
    std::filesystem::create_directories(dir_ + "/Demo");
    std::ofstream(dir_ + "/Demo/misc") << "";  // a file where the folder should be
    tStartElement& s = d.Element();
    d.Drive<TStartDlg>([](TStartDlg& dlg) {
        // Typing is needed: an unchanged description is not written, and nothing would fail.
        QTest::keyClicks(dlg.RichEdit, QStringLiteral("Text"));
        ClickOk(dlg);
    });
    EXPECT_TRUE(s.Edit(11, 11));
    std::ifstream in(trace, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // The code is ENOTDIR because a component of the path is a plain file. The trace names the
    // stored path, not the mapped one.
    EXPECT_NE(text.find("Rewrite: Beschreibung StartElement: " + std::to_string(ENOTDIR) + ",D:\\Demo\\"),
              std::string::npos)
        << text;
    ASSERT_EQ(d.sink.shown().size(), 1u);
    EXPECT_EQ(d.sink.shown()[0].caption, "Warnung");
}

}  // namespace
}  // namespace tavrix::designer::dialogs::test
