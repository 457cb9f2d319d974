// The service's reports on the main window: the stream, its gate and the handlers' effects.
#include <gtest/gtest.h>

#include <QtWidgets/QLabel>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QToolButton>

#include <filesystem>

#include "AdminHarness.h"
#include "FakeService.h"
#include "Txprot.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::admin::test {
namespace {

namespace fs = std::filesystem;
using Kind = rpc::ServerCallbackEvent::CallCase;

// Each test gets its own directory, registry files and fake service, and a form already connected
// to it. Reports reach the form in two ways: most tests call ShowReport directly, which needs no
// waiting, while the last one sends them through fake_.
class AdminReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        // mkdtemp overwrites the six X in place, so the template has to be a writable string and
        // not a literal. The variables set from the result must be in place before the registry,
        // the server and the form are used below.
        std::string tmpl = (fs::temp_directory_path() / "tavrix-admin-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_RUN", dir_.c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ + "/user.db").c_str(), 1);
        ::setenv("TAVRIX_REGISTRY", (dir_ + "/machine.db").c_str(), 1);
        platform::Registry::reset();
        server_ = std::make_unique<FakeServer>(fake_, dir_);
        ASSERT_TRUE(h_.Connect());
    }
    void TearDown() override {
        // Taken down in the reverse order of setup: the form goes while its server still answers,
        // and the directory goes last because the socket and registry paths lie in it.
        h_.form.reset();
        server_.reset();
        platform::Registry::reset();
        // With an error_code, remove_all reports a failure there instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    TServerForm& F() { return *h_.form; }
    // The index is not checked, so the line must be one of the form's rows.
    QListWidget& Log(int line) { return *F().Rows[static_cast<size_t>(line)].window->ProtokollListBox; }
    static rpc::ServerCallbackEvent Status(int line, const std::string& text, bool replace = false) {
        rpc::ServerCallbackEvent e;
        // The calls share a protobuf oneof, and a mutable_ accessor selects its member. The first
        // accessor is therefore not called at all for a replacement, which travels as
        // statusausgabe2.
        auto* s = replace ? nullptr : e.mutable_statusausgabe();
        if (s) {
            s->set_index(line);
            s->set_astr(text);
        } else {
            e.mutable_statusausgabe2()->set_index(line);
            e.mutable_statusausgabe2()->set_astr(text);
        }
        return e;
    }
    // Number, caller and duration are fixed, so a test varies just the line, the state, the call
    // count and the project name.
    static rpc::ServerCallbackEvent Project(int line, int state, int calls, const std::string& project = "demo") {
        rpc::ServerCallbackEvent e;
        auto* p = e.mutable_projektausgabe();
        p->set_index(line);
        p->set_astate(state);
        p->set_msn("100");
        p->set_projekt(project);
        p->set_anrufer("0301");
        p->set_dauer("00:01:00");
        p->set_anrufe(calls);
        return e;
    }
    // Reads the painted pixel from a grab of the panel. Places run thirty to a row, 21 pixels
    // apart across and 16 down; the added 8 moves from the corner into the diode. Place 1 is read
    // at (35, 13), place 30 at (14, 29).
    QColor DiodeColour(int place) {
        return F().Panel4->grab().toImage().pixelColor((place % 30) * 21 + 6 + 8, (place / 30) * 16 + 5 + 8);
    }

    std::string dir_;
    // Declared before server_, which is built on it, so it is also destroyed after it.
    FakeService fake_;
    std::unique_ptr<FakeServer> server_;
    Harness h_;
};

const QColor kGreen(0, 192, 0), kRed(224, 0, 0), kYellow(240, 220, 0);

TEST_F(AdminReportsTest, StatusLinesNewestOnTopAtMostAThousand) {
    F().ShowReport(Status(0, "neu", true));  // an empty log takes no replacement
    EXPECT_EQ(Log(0).count(), 0);
    // One line more than the log holds: 1001 lines go in, "Zeile 1" falls out at the bottom and
    // "Zeile 2" becomes item 999.
    for (int i = 1; i <= 1001; ++i) F().ShowReport(Status(0, "Zeile " + std::to_string(i)));
    ASSERT_EQ(Log(0).count(), 1000);
    EXPECT_EQ(Log(0).item(0)->text(), QStringLiteral("Zeile 1001"));
    EXPECT_EQ(Log(0).item(999)->text(), QStringLiteral("Zeile 2"));
    F().ShowReport(Status(0, "ersetzt", true));
    EXPECT_EQ(Log(0).item(0)->text(), QStringLiteral("ersetzt"));
    EXPECT_EQ(Log(0).count(), 1000);
    F().ShowReport(Status(7, "keine Zeile"));  // no row 7: dropped
    EXPECT_EQ(Log(1).count(), 0);
    // The clipboard text runs the other way round from the list: oldest line first, hence "Zeile
    // 2" before "Zeile 3".
    EXPECT_TRUE(F().Rows[0].window->ClipboardText().startsWith(QStringLiteral("Zeile 2\nZeile 3")));
}

TEST_F(AdminReportsTest, ProjectReportsAsATable) {
    struct Case {
        int state, calls;
        QColor diode;
        QString number, project, caller, hint;
    };
    // The cases build on each other and must stay in this order. State 1 raises the count in the
    // tray hint, state 2 lowers it, the others leave it alone: 1, 1, 1, 1, 0, 1, 1, 0, -1. The
    // arrow that state 6 puts before the caller survives the end of the call and goes with the
    // next start.
    const std::vector<Case> cases = {
        {1, 0, kRed, "100", "demo", "0301", "Tavrix III (1)"},
        {3, 0, kRed, "100", "sub", "0301", "Tavrix III (1)"},
        {5, 0, kYellow, "100", "sub", "0301", "Tavrix III (1)"},
        {6, 0, kRed, "100", "sub", "->0301", "Tavrix III (1)"},
        {2, 0, kGreen, "100", "sub", "->0301", "Tavrix III (0)"},
        {1, 1, kYellow, "100", "demo", "0301", "Tavrix III (1)"},
        {4, 0, kYellow, "100", "sub", "0301", "Tavrix III (1)"},
        {2, 0, kGreen, "100", "sub", "0301", "Tavrix III (0)"},
        {2, 0, kGreen, "100", "sub", "0301", "Tavrix III (-1)"},  // an end without a start
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        F().ShowReport(Project(1, c.state, c.calls, c.state == 1 ? "demo" : "sub"));
        const tLineRow& row = F().Rows[1];
        EXPECT_EQ(DiodeColour(1), c.diode);
        EXPECT_EQ(row.child[1]->text(), c.number);
        EXPECT_EQ(row.child[2]->text(), c.project);
        EXPECT_EQ(row.child[3]->text(), c.caller);
        EXPECT_EQ(F().TrayHint, c.hint);
        if (c.state == 1) {
            EXPECT_TRUE(row.child[4]->text().startsWith(QStringLiteral("[Projektstart: ")));
            EXPECT_EQ(row.window->StatusLabel->text(), QStringLiteral("demo:  0301 -> 100"));
        }
        if (c.state == 2) {
            EXPECT_TRUE(row.child[4]->text().startsWith(QStringLiteral("[Projektende: ")));
            EXPECT_EQ(F().AnrufePanel->text(), QStringLiteral("0"));
            EXPECT_EQ(F().DauerPanel->text(), QStringLiteral("00:01:00"));
        }
    }
    EXPECT_EQ(DiodeColour(0), kGreen);  // the other line is untouched
}

TEST_F(AdminReportsTest, PanelsButtonsAndIndicator) {
    rpc::ServerCallbackEvent e;
    // The one event is reused throughout: each mutable_ call on another member drops the previous
    // one, so ShowReport sees a single call each time.
    e.mutable_countdown()->set_time(7);
    F().ShowReport(e);
    EXPECT_EQ(F().StatusPanel->text(), QStringLiteral("Sekunden bis Server-Aktivierung: 7"));
    // Pressed beforehand, so that the check after a countdown of 0 proves that the report released
    // it.
    F().ServerAktivButton->setChecked(true);
    e.mutable_countdown()->set_time(0);
    F().ShowReport(e);
    EXPECT_FALSE(F().ServerAktivButton->isChecked());
    EXPECT_TRUE(F().StatusPanel->text().isEmpty());

    e.mutable_showlisten()->set_listen(0);
    F().ShowReport(e);
    EXPECT_TRUE(F().ServerDeactivated);
    EXPECT_TRUE(F().ServerAktivButton->isChecked());
    EXPECT_EQ(F().Serverdeaktivieren1->text(), QStringLiteral("Server aktivieren"));
    e.mutable_showlisten()->set_listen(1);
    F().ShowReport(e);
    EXPECT_EQ(F().ServerAktivButton->toolTip(), QStringLiteral("Server deaktivieren"));

    e.mutable_showtrace()->set_trace(1);
    F().ShowReport(e);
    // isVisibleTo asks whether the image would show along with the form, so the answer does not
    // depend on the form itself being on screen.
    EXPECT_TRUE(F().Debug1Image->isVisibleTo(&F()));
    e.mutable_projektpanelausgabe()->set_index(1);
    e.mutable_projektpanelausgabe()->set_astr("Ansage 3");
    F().ShowReport(e);
    EXPECT_EQ(F().Rows[1].child[4]->text(), QStringLiteral("Ansage 3"));
}

TEST_F(AdminReportsTest, TheGateHoldsReportsBackWhileLoading) {
    // A gRPC channel connects only when it is used, and Passes is asked here without any call
    // being made, so no server has to listen on this socket.
    TServerCallback cb(grpc::CreateChannel("unix:" + dir_ + "/none.sock", grpc::InsecureChannelCredentials()));
    const Kind line[] = {Kind::kStatusausgabe, Kind::kStatusausgabe2, Kind::kProjektausgabe};
    const Kind other[] = {Kind::kCountdown, Kind::kShowListen, Kind::kEntkoppleServer, Kind::kMinimieren};
    cb.SetConnecting(true);
    for (Kind k : line) EXPECT_FALSE(cb.Passes(k));
    for (Kind k : other) EXPECT_FALSE(cb.Passes(k));  // no window yet
    cb.SetWindowReady(true);
    for (Kind k : line) EXPECT_FALSE(cb.Passes(k));
    for (Kind k : other) EXPECT_TRUE(cb.Passes(k));
    // Line reports need the connecting phase to be over; the other kinds need only the window,
    // which is why they already passed above.
    cb.SetConnecting(false);
    for (Kind k : line) EXPECT_TRUE(cb.Passes(k));
}

TEST_F(AdminReportsTest, ReportsSentWhileABoxIsOpenAreAnsweredAndShownAfterwards) {
    int answered = 0;
    // Runs while the question is on the screen. All fifty sends must be answered by then, without
    // waiting for the user; the lines themselves appear once the event loop runs again.
    h_.sink.whileOpen = [&](const std::string&) {
        for (int i = 0; i < 50; ++i) answered += fake_.Send(Status(0, "Status " + std::to_string(i)));
    };
    h_.sink.Answer(gui::MsgResult::No);
    F().DisconnectAll();
    EXPECT_EQ(answered, 50);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Log(0).count() == 50; }, 10000));
    EXPECT_EQ(Log(0).item(0)->text(), QStringLiteral("Status 49"));
    // The question was answered with No, so the order to end all projects must not have gone out.
    EXPECT_EQ(fake_.Count("AlleProjekteAbbrechen"), 0);
}

}  // namespace
}  // namespace tavrix::admin::test
