// The administration program against the real service: its engine (stand-in telephony library,
// two controllers of two lines) and its gRPC server on a temporary socket and TLS port, in this
// process.
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QTreeWidget>

#include "AdminHarness.h"
#include "TraceStartDlg.h"
#include "TraceStopDlg.h"
#include "Txprot.h"
#include "rpc_admin_program.h"
#include "rpc_fixture.h"
#include "Txctrls.h"
#include "Txstell.h"
#include "txKommEinrichten.h"
#include "txCapiInf.h"
#include "txServerEinrichten.h"
#include "txprots.h"
#include "Txladen.h"
#include "txProjektDlg.h"
#include "txprojekte.h"

namespace tavrix::admin::test {
namespace {

using service::test::FakeAdminProgram;
using service::test::tTestCa;

// Here the form talks to a real engine and server, so a check can look at both ends: at the
// widgets, and at the service's own state through a separate stub or on the engine's thread. Each
// test calls StartService4 first, and the harness is made when H() is first used.
class AdminServiceTest : public service::test::RpcFixture {
protected:
    void SetUp() override {
        RpcFixture::SetUp();
        App();
    }
    void TearDown() override {
        // The program goes first, while the service it is logged on to still runs.
        h_.reset();
        RpcFixture::TearDown();
    }
    // The service with two controllers of two B channels each.
    void StartService4() {
        UseFakeLibrary(2, 2);
        service::TTavrixService::tOptions options;
        options.Admin = &rpcAdmin_;
        StartEngineThread(std::move(options));
        // Issued for "localhost" because the remote test connects under that name and the client
        // checks it against the certificate.
        const service::test::tPem server = ca_.Issue("localhost", true);
        Write("ca.pem", ca_.Ca.Cert);
        Write("server.pem", server.Cert);
        Write("server.key", server.Key);
        service::tRpcSettings s;
        s.SocketPath = run_ + "/service.sock";
        // Port 0 lets the system pick a free port; TcpPort() tells which one it was.
        s.TcpAddress = "127.0.0.1:0";
        s.CaFile = dir_ + "/ca.pem";
        s.CertFile = dir_ + "/server.pem";
        s.KeyFile = dir_ + "/server.key";
        s.CallbackDeadline = std::chrono::seconds(2);
        OnEngine([&] { engine_->EnableLines(true); });
        server_ = std::make_unique<service::tServiceRpcServer>(callback_, rpcAdmin_);
        // A request to close the service is merely counted, so it cannot end the test process.
        server_->CloseService = [this] { ++closeRequests_; };
        const auto st = server_->Start(*engine_, s);
        ASSERT_TRUE(st.ok()) << st.message();
    }
    // Makes a new harness whenever there is none, so resetting h_ and calling H() again plays a
    // second start of the program. References taken before the reset are then dead.
    Harness& H() {
        if (!h_) h_ = std::make_unique<Harness>(dir_ + "/QXshutdown.log");
        return *h_;
    }
    // Asks the service itself over a channel of its own, not the program under test. A failed call
    // counts as not attached.
    bool Attached() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Teste_AnmeldungReply r;
        return stub->Teste_Anmeldung(Ctx().get(), {}, &r).ok() && r.server_angemeldet();
    }
    service::DebugRec Debug() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Hole_DebugRecReply r;
        stub->Hole_DebugRec(Ctx().get(), {}, &r);
        service::DebugRec d;
        (void)service::DecodeRecord(r.debugrec(), d);
        return d;
    }
    // The flag is read through OnEngine because it belongs to the engine's thread. The local is
    // filled by reference, so this relies on OnEngine returning only after the function has run.
    bool LinesEnabled() {
        bool on = false;
        OnEngine([&] { on = engine_->LinesEnabled; });
        return on;
    }
    // The same grid as the form paints: thirty places to a row, 21 by 16 pixels each. Place 4 is
    // read at (98, 13).
    QColor DiodeColour(TServerForm& f, int place) {
        return f.Panel4->grab().toImage().pixelColor((place % 30) * 21 + 6 + 8, (place / 30) * 16 + 5 + 8);
    }
    std::string ReadFile(const std::string& path) {
        // Binary mode keeps the \r\n pairs as written. A file that does not exist yet gives an
        // empty string, so callers can poll with this.
        std::ifstream f(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    }

    std::unique_ptr<Harness> h_;
};

TEST_F(AdminServiceTest, ConnectsShowsTheLinesAndTheirReports) {
    StartService4();
    ASSERT_TRUE(H().Connect()) << ::testing::PrintToString(H().Texts());
    TServerForm& f = *H().form;
    EXPECT_EQ(f.windowTitle(), QStringLiteral("Tavrix III Server [lokal]"));
    ASSERT_EQ(f.Rows.size(), 4u);
    // Controller and channel, both counted from 1; the rows follow the service's line order, two
    // channels of the first controller before those of the second.
    const char* names[] = {"1-1", "1-2", "2-1", "2-2"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(f.Rows[static_cast<size_t>(i)].child[0]->text(), QString::fromLatin1(names[i]));
        EXPECT_EQ(f.Rows[static_cast<size_t>(i)].panel->y(), i * 38);
        EXPECT_EQ(DiodeColour(f, i), QColor(0, 192, 0));
    }
    // Place 4 is the first one behind the four lines and is painted grey.
    EXPECT_EQ(DiodeColour(f, 4), QColor(160, 160, 160));
    // Four rows of 38 and a fixed 96 make 248. Each further row of diodes adds 16: up to 30
    // available lines the division gives 0, from 31 on it gives 1.
    EXPECT_EQ(f.Client->height(), 4 * 38 + 96 + ((f.AvailableLines - 1) / 30) * 16);
    EXPECT_TRUE(Attached());
    EXPECT_EQ(f.VoiceDir.back(), '/');

    ASSERT_TRUE(callback_.Projektausgabe(0, 1, "100", "demo", "0301 1234", "", 0));
    ASSERT_TRUE(callback_.Statusausgabe(0, "Ansage"));
    ASSERT_TRUE(callback_.Statusausgabe(0, "Warte auf Taste"));
    // The wait is for the reports sent last. They are shown in the order sent, so once both status
    // lines are there the project start before them has been handled too.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.Rows[0].window->ProtokollListBox->count() == 2; }, 10000));
    EXPECT_EQ(f.Rows[0].child[1]->text(), QStringLiteral("100"));
    EXPECT_EQ(DiodeColour(f, 0), QColor(224, 0, 0));
    EXPECT_EQ(f.TrayHint, QStringLiteral("Tavrix III (1)"));
    EXPECT_EQ(f.Rows[0].window->ProtokollListBox->item(0)->text(), QStringLiteral("Warte auf Taste"));
    EXPECT_EQ(f.Rows[0].window->StatusLabel->text(), QStringLiteral("demo:  0301 1234 -> 100"));

    ASSERT_TRUE(callback_.Projektausgabe(0, 2, "100", "demo", "0301 1234", "00:00:12", 1));
    // An end is reported with state 2, and the hint going back to 0 shows that it has arrived; the
    // panels are read after that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.TrayHint == QStringLiteral("Tavrix III (0)"); }, 10000));
    EXPECT_EQ(DiodeColour(f, 0), QColor(0, 192, 0));
    EXPECT_EQ(f.AnrufePanel->text(), QStringLiteral("1"));
    EXPECT_EQ(f.DauerPanel->text(), QStringLiteral("00:00:12"));
    EXPECT_TRUE(f.Rows[0].child[4]->text().startsWith(QStringLiteral("[Projektende: ")));
}

// The system page names what the service runs on: the kernel and the table layer.
TEST_F(AdminServiceTest, TheSystemPageShowsTheKernelAndTheTableLayer) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    struct utsname u {};
    ASSERT_EQ(::uname(&u), 0);
    unsigned major = 0, minor = 0;
    // Only the first two numbers of the release are compared: a release such as "6.1.0-13" has to
    // appear as "Linux 6.1".
    ASSERT_EQ(std::sscanf(u.release, "%u.%u", &major, &minor), 2);
    QString version, layer;
    // The handler stands in for the user. It copies the texts out, since the dialog need not
    // outlive it, and the cast to a reference throws if another dialog opens.
    H().onDialog = [&](QDialog& d) {
        auto& info = dynamic_cast<TCapiInfoDlg&>(d);
        version = info.VPanel->text();
        layer = info.BDEPanel->text();
        return static_cast<int>(QDialog::Accepted);
    };
    H().form->SystemInfoAction->trigger();
    // The trigger does not wait for the dialog. The handler fills both strings in one go on this
    // thread, so a filled version means that the layer is there as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !version.isEmpty(); }, 10000));
    EXPECT_EQ(version, QStringLiteral("Linux %1.%2").arg(major).arg(minor));
    EXPECT_EQ(layer, QString::fromStdString(service::DatabaseLayerText()));
    EXPECT_TRUE(layer.startsWith(QStringLiteral("Tavrix dBase "))) << layer.toStdString();
}

TEST_F(AdminServiceTest, ActivationEndAllAndTrace) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    TServerForm& f = *H().form;
    ASSERT_FALSE(f.ServerDeactivated);
    // The button and the menu item work the same switch: the button turns the lines off, the menu
    // item turns them on again. The caption names what the next use will do, not the present
    // state.
    f.ServerAktivButton->click();
    ASSERT_TRUE(Eventually([&] { return !LinesEnabled(); }));
    EXPECT_EQ(f.Serverdeaktivieren1->text(), QStringLiteral("Server aktivieren"));
    f.Serverdeaktivieren1->trigger();
    ASSERT_TRUE(Eventually([&] { return LinesEnabled(); }));
    EXPECT_EQ(f.Serverdeaktivieren1->text(), QStringLiteral("Server deaktivieren"));

    H().sink.Answer(gui::MsgResult::Yes);
    const size_t before = H().Texts().size();  // a fresh service reports changed controllers
    f.DisconnectAllButton->click();
    ASSERT_EQ(H().Texts().size(), before + 1);
    EXPECT_EQ(H().Texts().back(), f.Text(kEndAllLines));

    // One handler serves both dialogs. The pointer cast gives null for the stop dialog, which then
    // falls through to the second part; the text "$0003" has to reach the service as 3.
    H().onDialog = [](QDialog& d) {
        if (auto* start = dynamic_cast<gui::TTraceStartDlg*>(&d)) {
            start->TraceEdit->setText(QStringLiteral("$0003"));
            return static_cast<int>(gui::TTraceStartDlg::NewFile);
        }
        auto& stop = dynamic_cast<gui::TTraceStopDlg&>(d);
        stop.TelefonEdit->setText(QStringLiteral("0301 1234"));
        return static_cast<int>(QDialog::Accepted);
    };
    f.TraceAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Debug().debug; }, 10000));
    EXPECT_EQ(Debug().trace, 3);
    EXPECT_TRUE(f.Debug1Image->isVisibleTo(&f));
    // The same action now stops the trace. The wait covers both ends, the image on the form and
    // the flag in the service.
    f.TraceAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !f.Debug1Image->isVisibleTo(&f) && !Debug().debug; }, 10000));
    // The service's request thread appends the note after the engine has switched the trace off.
    const std::string note = "Telefon: 0301 1234\r\n" + std::string(42, '-');
    EXPECT_TRUE(QTest::qWaitFor([&] { return ReadFile(data_ + "trace.txt").find(note) != std::string::npos; }, 10000))
        << ReadFile(data_ + "trace.txt");
}

TEST_F(AdminServiceTest, ReportsSentWhileABoxIsOpenAllAppearAndTheProgramStaysAttached) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    int answered = 0;
    // Called while the question is open. Each report that the program acknowledges adds one, so 50
    // means that none had to wait for the box to be closed.
    H().sink.whileOpen = [&](const std::string&) {
        for (int i = 0; i < 50; ++i) answered += callback_.Statusausgabe(3, "Zeile " + std::to_string(i));
    };
    H().sink.Answer(gui::MsgResult::No);
    H().form->DisconnectAllButton->click();  // the box of the question
    EXPECT_EQ(answered, 50);
    TProtokollForm& w = *H().form->Rows[3].window;
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.ProtokollListBox->count() == 50; }, 10000));
    EXPECT_EQ(w.ProtokollListBox->item(0)->text(), QStringLiteral("Zeile 49"));
    // The service still counts the program as logged on, so the open box did not cost it the
    // connection.
    EXPECT_TRUE(Attached());
}

TEST_F(AdminServiceTest, TakeOverByASecondProgram) {
    StartService4();
    // Set before Connect, which builds the form, so that the form starts with the short interval
    // and the test does not wait long.
    H().env.timerInterval = std::chrono::milliseconds(50);
    ASSERT_TRUE(H().Connect());
    QString shownName;
    H().onDialog = [&](QDialog& d) {
        shownName = dynamic_cast<TEntkoppelDlg&>(d).Label4->text();
        return static_cast<int>(QDialog::Accepted);
    };
    // The second program logs on to the same service as "PC2". The first one has to show that name
    // in a dialog and then end by itself.
    FakeAdminProgram second(LocalChannel(), "PC2", [](const rpc::ServerCallbackEvent&) { return 0; });
    ASSERT_TRUE(H().WaitEnded());
    EXPECT_EQ(shownName, QStringLiteral("PC2"));
    ASSERT_TRUE(callback_.Statusausgabe(0, "an den zweiten"));
    const auto events = second.WaitFor(3);
    // The status line is looked for among all events received, since other reports may reach the
    // second program before it.
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const auto& e) { return e.has_statusausgabe(); }));
}

TEST_F(AdminServiceTest, DecliningTheTakeOverLeavesTheFirstAttached) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    Harness other;
    other.sink.Answer(gui::MsgResult::No);
    // Connect would expect success, so the second program is only made and shown; it asks its one
    // question, gets No and ends.
    other.Make().show();
    ASSERT_TRUE(other.WaitEnded());
    EXPECT_EQ(other.Texts(), std::vector<std::string>{other.form->Text(kTakeOver)});
    // A report still arriving in the first program proves that the refused start took nothing away
    // from it.
    ASSERT_TRUE(callback_.Statusausgabe(1, "noch da"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return H().form->Rows[1].window->ProtokollListBox->count() == 1; }, 10000));
    EXPECT_FALSE(H().ended);
}

TEST_F(AdminServiceTest, CloseLogsOffAndTheNextStartRestoresThePlaces) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    H().form->move(40, 50);
    H().form->Rows[2].window->move(200, 210);
    H().form->Rows[2].log->setChecked(true);
    // Kept in a local because the form is destroyed before the comparison.
    const QSize size = H().form->Rows[2].window->size();
    H().form->close();
    ASSERT_TRUE(H().WaitEnded());
    EXPECT_FALSE(Attached());
    // Without the reset H() would return the closed program. The new one can know the places only
    // from what was stored at closing.
    h_.reset();

    ASSERT_TRUE(H().Connect());
    EXPECT_EQ(H().form->pos(), QPoint(40, 50));
    const TProtokollForm& w = *H().form->Rows[2].window;
    EXPECT_EQ(w.pos(), QPoint(200, 210));
    EXPECT_EQ(w.size(), size);
    EXPECT_TRUE(w.isVisible());
    // The log was switched on for row 2 alone, so only that row's window comes back; a window
    // whose log was off stays hidden.
    EXPECT_FALSE(H().form->Rows[1].window->isVisible());
}

TEST_F(AdminServiceTest, RemoteConnectionNeedsAnAdminCertificateAndTheRightServer) {
    StartService4();
    tTestCa otherCa;
    Write("other-ca.pem", otherCa.Ca.Cert);
    struct Case {
        std::string commonName, caFile;
        bool connects;
    };
    // Only the first case may connect. "ext1" has a certificate of the right authority but not an
    // administrator's name; the empty name stands for an "admin1" issued by the other authority;
    // with other-ca.pem it is the program that cannot verify the server; "-" offers no
    // certificate.
    for (const Case& c : {Case{"admin1", "ca.pem", true}, Case{"ext1", "ca.pem", false},
                          Case{"", "ca.pem", false}, Case{"admin1", "other-ca.pem", false},
                          Case{"-", "ca.pem", false}}) {
        SCOPED_TRACE(c.commonName + " " + c.caFile);
        tConnectionSettings s;
        s.Remote = true;
        s.RemoteComputer = "localhost";
        s.RemotePort = server_->TcpPort();
        s.RemoteDir = data_;
        s.CaFile = dir_ + "/" + c.caFile;
        // Without a certificate of its own the program presents an unrelated key pair.
        const auto pem = (c.commonName.empty() ? otherCa : ca_).Issue(c.commonName.empty() ? "admin1" : c.commonName, false);
        Write("client.pem", pem.Cert);
        Write("client.key", pem.Key);
        s.CertFile = c.commonName == "-" ? "" : dir_ + "/client.pem";  // "-": none configured
        s.KeyFile = c.commonName == "-" ? "" : dir_ + "/client.key";
        // The harness reads its settings from the store, so they are saved before it is made.
        // Every case sets all the fields again, and nothing carries over from the case before.
        ASSERT_TRUE(s.Save());
        Harness h;
        if (c.connects) {
            ASSERT_TRUE(h.Connect()) << ::testing::PrintToString(h.Texts());
            EXPECT_EQ(h.form->windowTitle(), QStringLiteral("Tavrix III Server [remote: localhost]"));
            EXPECT_EQ(h.form->Rows.size(), 4u);
            // Closed and waited for, so that this program is no longer logged on when the next
            // case starts.
            h.form->close();
            ASSERT_TRUE(h.WaitEnded());
            continue;
        }
        h.Make().show();
        ASSERT_TRUE(h.WaitEnded());
        ASSERT_EQ(h.sink.shown().size(), 1u);
        // rfind with position 0 tests for a prefix: the message has to begin with the known text,
        // and what follows it is left open.
        EXPECT_EQ(h.sink.shown()[0].text.rfind(h.form->Text(kNoConnection), 0), 0u) << h.sink.shown()[0].text;
    }
}

// The settings records as the service holds them, fetched straight from it.
struct tHeld {
    // Raw bytes as the service sends them, not decoded, so a shifted or lost byte shows up even in
    // a part that no field covers.
    std::string n4h, ip, popup, general, prot, c0, c1;
    bool operator==(const tHeld&) const = default;
};

TEST_F(AdminServiceTest, SettingsDialogsSendBackWhatTheyGot) {
    StartService4();
    ASSERT_TRUE(H().Connect());
    TServerForm& f = *H().form;
    // Fetches every record anew on each call, so the result can be compared or polled. The call
    // results are not looked at; a call that fails leaves its string empty.
    auto held = [&] {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        tHeld h;
        rpc::Hole_N4HReply n;
        stub->Hole_N4H(Ctx().get(), {}, &n);
        h.n4h = n.n4h();
        rpc::Hole_IP_KonfigReply i;
        stub->Hole_IP_Konfig(Ctx().get(), {}, &i);
        h.ip = i.ipkonfig();
        rpc::Hole_Popup_KonfigReply p;
        stub->Hole_Popup_Konfig(Ctx().get(), {}, &p);
        h.popup = p.popupkonfig();
        rpc::Hole_AllgEinstellRecReply a;
        stub->Hole_AllgEinstellRec(Ctx().get(), {}, &a);
        h.general = a.allgeinstellrec();
        rpc::Hole_ProtRecReply r;
        stub->Hole_ProtRec(Ctx().get(), {}, &r);
        h.prot = r.protrec();
        for (int c = 0; c < 2; ++c) {
            rpc::Hole_ControllerRequest q;
            q.set_index(c);
            rpc::Hole_ControllerReply cr;
            stub->Hole_Controller(Ctx().get(), q, &cr);
            (c == 0 ? h.c0 : h.c1) = cr.controller();
        }
        return h;
    };
    // The mark is queued behind the calls already waiting, so when it runs those have been made.
    // False means that ten seconds were not enough.
    auto settle = [&] {
        bool done = false;
        f.Service()->AfterQueued([&] { done = true; });
        return QTest::qWaitFor([&] { return done; }, 10000);
    };
    const tHeld before = held();
    ASSERT_EQ(before.n4h.size(), service::N4H::kSize);
    // Confirms each dialog unchanged. The button is found by its text, as the dialogs do not agree
    // on the spelling.
    H().onDialog = [](QDialog& d) {
        for (QPushButton* b : d.findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("OK") || b->text() == QStringLiteral("Ok")) b->click();
        return d.result();
    };
    for (QAction* a : {f.KommunikationAction, f.ControllerAction, f.AllgemeinAction, f.ProtokolleAction}) {
        // The number of dialogs seen tells when this one has been opened; settling afterwards
        // makes sure that what it sent is in the service before the next one loads.
        const size_t dialogs = H().dialogs.size();
        a->trigger();
        ASSERT_TRUE(QTest::qWaitFor([&] { return H().dialogs.size() == dialogs + 1; }, 10000));
        ASSERT_TRUE(settle());
    }
    EXPECT_EQ(H().dialogs.size(), 4u);
    const auto texts = H().Texts();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), f.Text(0)), 1);  // the controllers' OK only
    const tHeld after = held();
    EXPECT_EQ(after.n4h, before.n4h);
    EXPECT_EQ(after.ip, before.ip);
    EXPECT_EQ(after.popup, before.popup);
    EXPECT_EQ(after.general, before.general);
    EXPECT_EQ(after.prot, before.prot);
    EXPECT_EQ(after.c0, before.c0);
    EXPECT_EQ(after.c1, before.c1);

    // one changed field lands at its offset and nowhere else
    H().onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TKommEinrichtenDlg&>(d);
        dlg.PopupPortEdit->setText(QStringLiteral("6900"));  // the service's own default is 6868
        dlg.OKBtn->click();
        return dlg.result();
    };
    f.KommunikationAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().popup != before.popup; }, 10000))
        << ::testing::PrintToString(H().Texts()) << ::testing::PrintToString(H().dialogs);
    std::string expected = before.popup;
    // 6900 is 0x1AF4 and the port is stored low byte first: F4 at offset 3, 1A at offset 4.
    expected[3] = '\xF4';
    expected[4] = '\x1A';
    EXPECT_EQ(held().popup, expected);

    H().onDialog = [](QDialog& d) {
        auto& dlg = dynamic_cast<TCtrlForm&>(d);
        dlg.BKanaeleComboBox->setCurrentIndex(1);
        dlg.KennungEdit->setText(QStringLiteral("ABCDEFGHIJKLMN"));
        dlg.Button3->click();
        return dlg.result();
    };
    f.ControllerAction->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held().c0 != before.c0; }, 10000));
    std::string c0 = before.c0;
    // The chosen index 1 is a four-byte number at offset 4, low byte first. The length is given
    // explicitly because the zeros would otherwise end the string.
    c0.replace(4, 4, std::string("\x01\0\0\0", 4));
    // A length byte and then the characters: of the fourteen typed, twelve fit, so 0x0c and A to L
    // fill 13 bytes. The literal is split because A to F would otherwise be read as part of the
    // hex escape.
    c0.replace(8, 13, std::string("\x0c" "ABCDEFGHIJKL"));
    EXPECT_EQ(held().c0, c0);
    EXPECT_EQ(held().c1, before.c1);
}

// The number table and the direct-dial-in settings against the real service.
class AdminNumbersTest : public AdminServiceTest {
protected:
    void SetUp() override {
        AdminServiceTest::SetUp();
        // The project and the number table have to be on disk before the service starts and reads
        // them.
        WriteProject("demo/demo.trx", service::test::MinimalProject("demo"));
        Number(1, "100", "demo\\demo.trx", {{"active_id", "7"}, {"comment", "erste"}});
        StartService4();
        OnEngine([&] { engine_->ReloadProjects(); });  // as the end of the start countdown does
        ASSERT_TRUE(H().Connect());
        H().form->ProjekteAction->trigger();
        p_ = H().form->Projekte;
        bool loaded = false;
        // The window exists only after the trigger, so its signal can be connected no earlier.
        // Tests may touch the list only after Loaded.
        QObject::connect(p_, &TProjekteForm::Loaded, p_, [&] { loaded = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return loaded; }, 10000));
    }
    // Until the calls the window queued have run, and those their answers queued in turn (a
    // changed entry is checked first and sent from that answer): each round's mark is queued
    // after every answer delivered before the last mark.
    void Settle() {
        for (int round = 0; round < 2; ++round) {
            bool done = false;
            H().form->Service()->AfterQueued([&] { done = true; });
            ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
        }
    }
    // The undecoded record, for comparisons byte by byte; Entry() decodes the same bytes for
    // checks on single fields.
    std::string HeldEntry(int index) {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Hole_ProjektRequest q;
        q.set_index(index);
        rpc::Hole_ProjektReply r;
        EXPECT_TRUE(stub->Hole_Projekt(Ctx().get(), q, &r).ok());
        return r.projekteinstellrec();
    }
    service::ProjektEinstellRec Entry(int index) {
        service::ProjektEinstellRec e;
        EXPECT_TRUE(service::DecodeRecord(HeldEntry(index), e).ok());
        return e;
    }
    std::string HeldDdi() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Hole_DDIRecReply r;
        EXPECT_TRUE(stub->Hole_DDIRec(Ctx().get(), {}, &r).ok());
        return r.ddirec();
    }
    int Entries() {
        auto stub = rpc::IServiceCOM::NewStub(LocalChannel());
        rpc::Hole_Anzahl_ProjekteReply r;
        EXPECT_TRUE(stub->Hole_Anzahl_Projekte(Ctx().get(), {}, &r).ok());
        return r.anzahl();
    }
    // The entry dialog: change, then (for a new entry) the demo project from the chooser, then OK.
    void Drive(std::function<void(TProjektDlg&)> change, bool chooseProject = false) {
        // Captured by value, because the handler stays installed after Drive has returned and
        // serves every dialog until it is replaced.
        H().onDialog = [change, chooseProject](QDialog& d) -> int {
            // The chooser opens from inside the entry dialog: the click on Button1 below brings
            // this handler in a second time while the first call is still running.
            if (auto* laden = dynamic_cast<gui::TLadenDlg*>(&d)) {
                EXPECT_TRUE(laden->Load());
                const auto found = laden->TreeView1->findItems(QStringLiteral("demo"), Qt::MatchExactly);
                // Without the "demo" node there is nothing to select, so the chooser is cancelled
                // instead of indexing an empty list.
                if (found.isEmpty()) return QDialog::Rejected;
                laden->TreeView1->setCurrentItem(found[0]->child(0));
                laden->Button2->click();
                return laden->result();
            }
            auto& dlg = dynamic_cast<TProjektDlg&>(d);
            if (change) change(dlg);
            if (chooseProject) dlg.Button1->click();
            dlg.Button3->click();
            return dlg.result();
        };
    }
    TProjekteForm* p_ = nullptr;
};

TEST_F(AdminNumbersTest, EntryAndDirectDialInComeBackAsTheyWereAndOneChangeLandsAtItsOffset) {
    ASSERT_GT(Entry(0).ElementCount, 0);
    const std::string entry = HeldEntry(0), ddi = HeldDdi();
    ASSERT_EQ(entry.size(), 1983u);
    ASSERT_EQ(ddi.size(), 10u);
    // An empty function changes nothing, so the dialog is only opened and confirmed. Both records
    // must then come back byte for byte.
    Drive({});
    // Button4 works on the selected entry, so a row has to be current first.
    p_->ListView1->setCurrentItem(p_->ListView1->topLevelItem(0));
    p_->Button4->click();
    p_->Button1->click();  // "&Übernehmen"
    Settle();
    EXPECT_EQ(HeldEntry(0), entry);
    EXPECT_EQ(HeldDdi(), ddi);

    Drive([](TProjektDlg& d) { d.AnnehmenZeitEdit->setText(QStringLiteral("9")); });
    p_->Button4->click();
    p_->DDiLaengeEdit->setText(QStringLiteral("6"));
    p_->Button1->click();
    Settle();
    std::string changed = entry;
    // The 9 is a four-byte number, low byte first, at offsets 1097 to 1100; all the other bytes of
    // the 1983 must be the old ones.
    changed.replace(1097, 4, std::string("\x09\0\0\0", 4));
    EXPECT_EQ(HeldEntry(0), changed);
    std::string changedDdi = ddi;
    // The length 6 fills offsets 2 to 5 of the ten-byte record in the same way.
    changedDdi.replace(2, 4, std::string("\x06\0\0\0", 4));
    EXPECT_EQ(HeldDdi(), changedDdi);
}

TEST_F(AdminNumbersTest, ATakenProjectIdIsOfferedAFreeOne) {
    // Adds an entry that asks for ID 7, which the first entry already has, and answers the
    // question that follows. The added entry is waited for in the service, and then the remaining
    // calls are allowed to finish.
    auto newActiveEntry = [&](gui::MsgResult answer) {
        Drive([](TProjektDlg& d) {
            d.AktionComboBox->setCurrentIndex(1);
            d.ApplyType();
            d.ProjektIDEdit->setText(QStringLiteral("7"));
        }, true);
        const int before = Entries();
        H().sink.Answer(answer);
        p_->Button2->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Entries() == before + 1; }, 10000));
        Settle();
    };
    newActiveEntry(gui::MsgResult::Yes);
    const std::string asked = H().Texts().back();
    const std::string head = "Die ausgew\xe4hlte Projekt-ID wird bereits verwendet.  Neu zugewiesene nutzen? [";
    ASSERT_EQ(asked.substr(0, head.size()), head);
    ASSERT_EQ(asked.back(), ']');
    // stoi stops at the closing bracket: the rest "8]" would give 8.
    const int offered = std::stoi(asked.substr(head.size()));
    EXPECT_NE(offered, 7);
    EXPECT_EQ(Entry(1).active_id, offered);
    EXPECT_EQ(Entry(1).project, "demo\\demo.trx");

    newActiveEntry(gui::MsgResult::No);
    // No keeps the ID that was typed, even though the first entry has it too.
    EXPECT_EQ(Entry(2).active_id, 7);  // the service holds both
    EXPECT_EQ(Entry(0).active_id, 7);
    EXPECT_EQ(p_->ListView1->topLevelItemCount(), 3);
}

TEST_F(AdminNumbersTest, DirectDialInFieldsAndTheTimeoutThatIsNoTimeout) {
    TProjekteForm& p = *p_;
    p.DDIFixRadio->click();
    // A fixed length needs both fields, plain numbers need neither, and a variable length needs
    // only the timeout. Each label goes with its field.
    EXPECT_TRUE(p.DDiLaengeEdit->isVisibleTo(&p) && p.Label1->isVisibleTo(&p));
    EXPECT_TRUE(p.DDITimeoutEdit->isVisibleTo(&p) && p.Label2->isVisibleTo(&p));
    p.MSNRadio->click();
    EXPECT_FALSE(p.DDiLaengeEdit->isVisibleTo(&p) || p.DDITimeoutEdit->isVisibleTo(&p));
    p.DDIVarRadio->click();
    EXPECT_FALSE(p.DDiLaengeEdit->isVisibleTo(&p));
    EXPECT_TRUE(p.DDITimeoutEdit->isVisibleTo(&p));

    p.DDIFixRadio->click();
    // 0 is below the smallest timeout of 1. One message has to appear, and the service must
    // receive the default of 5 instead of the 0.
    p.DDITimeoutEdit->setText(QStringLiteral("0"));
    const size_t shown = H().sink.shown().size();
    p.Button1->click();
    Settle();
    // The text is compared in Latin-1 bytes. The literal is broken after the second \xfc because
    // the following c would count as another hex digit.
    const std::string note =
        "Der Timeout f\xfcr DDI wurde kleiner als Eins konfiguriert und daher auf den Standardwert zur\xfc" "ckgesetzt!";
    ASSERT_EQ(H().sink.shown().size(), shown + 1);
    EXPECT_EQ(H().Texts().back(), note);
    service::DDIRec held;
    ASSERT_TRUE(service::DecodeRecord(HeldDdi(), held).ok());
    EXPECT_EQ(held.dditimeout, 5);
    // The fixed-length choice is stored as two flags: direct dial-in on, variable length off.
    EXPECT_TRUE(held.ddi);
    EXPECT_FALSE(held.ddivar);
}

}  // namespace
}  // namespace tavrix::admin::test
