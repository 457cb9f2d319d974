// The administration program against the real service answering calls on the simulated
// exchange (two basic-rate controllers, number 100 bound to the demo project).
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>

#include <filesystem>

#define TAVRIX_SERVICE_E2E 1
#include "AdminHarness.h"
#include "Txprot.h"
#include "rpc_fixture.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;

class AdminExchangeTest : public service::test::RpcFixture {
protected:
    void SetUp() override {
        RpcFixture::SetUp();
        App();
        UseExchange(2);
        Setting("controllers", "2");
        Setting("countdown", "1");
        fs::create_directories(data_ + "demo/wave");
        fs::copy_file(DEMO_PROJECT_FILE, data_ + "demo/demo.trx");
        // Long announcements keep a call in the project until the caller hangs up.
        for (const char* wave : {"begruessung.wav", "menue.wav"})
            service::test::WriteWave(data_ + "demo/wave/" + wave, 8000 * 60, 0x55);
        Number(1, "100", "demo\\demo.trx");
        service::TTavrixService::tOptions options;
        options.Admin = &rpcAdmin_;
        StartEngineThread(std::move(options));
        service::tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        s.CallbackDeadline = std::chrono::seconds(5);
        server_ = std::make_unique<service::tServiceRpcServer>(callback_, rpcAdmin_);
        const auto st = server_->Start(*engine_, s);
        ASSERT_TRUE(st.ok()) << st.message();
        h_ = std::make_unique<Harness>();
    }
    void TearDown() override {
        h_.reset();
        RpcFixture::TearDown();
    }
    bool LinesEnabled() {
        bool on = false;
        OnEngine([&] { on = engine_->LinesEnabled; });
        return on;
    }
    // The row whose number panel shows the call, -1 when none.
    int BusyRow() {
        for (size_t i = 0; i < h_->form->Rows.size(); ++i)
            if (h_->form->Rows[i].child[1]->text() == QStringLiteral("100")) return static_cast<int>(i);
        return -1;
    }
    QColor DiodeColour(int place) {
        return h_->form->Panel4->grab().toImage().pixelColor((place % 30) * 21 + 6 + 8, (place / 30) * 16 + 5 + 8);
    }
    std::unique_ptr<Harness> h_;
};

TEST_F(AdminExchangeTest, ACallOnTheExchangeShowsOnItsRowUntilTheCallerHangsUp) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect()) << ::testing::PrintToString(h_->Texts());
    TServerForm& f = *h_->form;
    ASSERT_EQ(f.Rows.size(), 4u);
    EXPECT_EQ(f.Rows[2].child[0]->text(), QStringLiteral("2-1"));

    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 0; }, 20000));
    const int row = BusyRow();
    EXPECT_LT(row, 2);  // a line of controller 1
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].child[2]->text(), QStringLiteral("demo"));
    // The service shows a national number with its prefix.
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].child[3]->text(), QStringLiteral("00301234"));
    EXPECT_TRUE(f.Rows[static_cast<size_t>(row)].child[4]->text().startsWith(QStringLiteral("[Projektstart: ")));
    EXPECT_EQ(DiodeColour(row), QColor(224, 0, 0));
    EXPECT_EQ(f.TrayHint, QStringLiteral("Tavrix III (1)"));
    EXPECT_EQ(f.Rows[static_cast<size_t>(row)].window->StatusLabel->text(), QStringLiteral("demo:  00301234 -> 100"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Rows[static_cast<size_t>(row)].window->ProtokollListBox->count() > 0; },
                                20000));

    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
    EXPECT_TRUE(f.Rows[static_cast<size_t>(row)].child[4]->text().startsWith(QStringLiteral("[Projektende: ")));
    EXPECT_EQ(DiodeColour(row), QColor(0, 192, 0));
    EXPECT_FALSE(f.AnrufePanel->text().isEmpty());

    // A second call ended from the row's abort button.
    for (auto& r : f.Rows) r.child[1]->clear();
    const int second = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(second, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 0; }, 20000));
    f.Rows[static_cast<size_t>(BusyRow())].abort->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
    EXPECT_TRUE(Sim().WaitFor("disconnected", second).has_value());

    // "Alle Leitungen beenden" ends every busy line once the question is answered Yes.
    const int a = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    const int b = Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (2)"); }, 20000));
    h_->sink.Answer(gui::MsgResult::Yes);
    f.DisconnectAllButton->click();
    EXPECT_EQ(h_->Texts().back(), f.Text(kEndAllLines));
    EXPECT_TRUE(Sim().WaitFor("disconnected", a).has_value());
    EXPECT_TRUE(Sim().WaitFor("disconnected", b).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));

    // Deactivated, the service refuses calls; activated again it takes them.
    auto listening = [&](bool on) {
        const auto masks = ListenMasks();
        return masks.size() == 4 &&
               std::all_of(masks.begin(), masks.end(), [on](const auto& m) { return (m.second != 0) == on; });
    };
    f.ServerAktivButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !LinesEnabled() && listening(false); }, 20000));
    EXPECT_EQ(f.Serverdeaktivieren1->text(), QStringLiteral("Server aktivieren"));
    EXPECT_TRUE(f.ServerAktivButton->isChecked());
    Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 0);  // no line takes the call
    f.ServerAktivButton->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return LinesEnabled() && listening(true); }, 20000));
    for (auto& r : f.Rows) r.child[1]->clear();
    ASSERT_GE(Sim().Offer({{"ctrl", 2}, {"called", "100"}, {"calling", "0301234"}}), 0);
    EXPECT_EQ(Sim().LastReply()["listeners"].get<int>(), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyRow() >= 2; }, 20000));
}

TEST_F(AdminExchangeTest, ReloadedProjectsAnswerTheNextCall) {
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    ASSERT_TRUE(h_->Connect());
    // The project now ends at once after its start: the next call is over without a hang-up.
    WriteProject("demo/demo.trx", service::test::MinimalProject("demo"));
    h_->form->SpeedButton2->click();
    EXPECT_NE(QApplication::overrideCursor(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 20000));
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    EXPECT_TRUE(Sim().WaitFor("disconnected", call, std::chrono::seconds(20)).has_value());
    ASSERT_TRUE(QTest::qWaitFor([&] { return h_->form->TrayHint == QStringLiteral("Tavrix III (0)"); }, 20000));
}

}  // namespace
}  // namespace tavrix::admin::test
