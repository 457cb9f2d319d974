// The paging element over the simulated exchange through the real library: ringing a number
// that alerts and never answers, ringing without B channel with a user-user text, a DTMF
// message with a pause as the exchange hears it, DTMF on the connected call, a pager message handed
// over by TAP or UCP to the simulated paging centre (accepted or refused), a controller without
// the modem the message needs, and an outside event during a redial pause.
#include "elements_e2e_fixture.h"
#include "tavrix/sim/PagingCentre.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementsPaging.h"

namespace tavrix::service::test {
namespace {

using json = nlohmann::json;
using sim::PagingCentre;

class PagingE2e : public ElementsE2e {
protected:
    // start -> the paging element -> "Weiter"; errors -> "Fehler"; each writes one line to a
    // file of the project's misc folder and shows it ("Weiter: ..." / "Fehler: <QX_Error>").
    // An outside event "HALT" leads to "Halt", which writes "halt". With caller the project
    // answers calls to "100" instead of being started.
    void Install(const std::string& lines, bool caller = false) {
        WriteProject("pg/pg.trx",
                     "voice_version='III/338'\r\nproject 'pg'\r\n\r\n"
                     "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                     "element 2 of paging_type\r\nname='Paging'\r\ngoto 3\r\nerrorgoto 4\r\n" + lines +
                         "end\r\n\r\n"
                         "element 3 of text_type\r\nname='Weiter'\r\nfile='\"out\"' 0\r\n"
                         "expression='\"ok\"'\r\nend\r\n\r\n"
                         "element 4 of text_type\r\nname='Fehler'\r\nfile='\"out\"' 0\r\n"
                         "expression='STR(QX_Error)'\r\nend\r\n\r\n"
                         "element 5 of ext_event_type\r\nname='Ereignis'\r\ngoto 6\r\nid HALT\r\nend\r\n\r\n"
                         "element 6 of text_type\r\nname='Halt'\r\nfile='\"out\"' 0\r\n"
                         "expression='\"halt\"'\r\nend\r\n\r\nend_project\r\n\r\n");
        fs::create_directories(data_ + "pg/misc");
        if (caller) Number(1, "100", "pg\\pg.trx", {{"waittime", "0"}});
        else Number(1, "100", "pg\\pg.trx", {{"active", "1"}, {"active_id", "7"}});
    }
    // The exchange again with one controller whose profile lacks the B1 protocols of bits
    // `withoutB1` (the library derives the controller's data capabilities from them). Before Start.
    void UseControllerWithout(uint32_t withoutB1) {
        exchange_.Stop();
        const json controller = {{"preset", "bri"}, {"b1_support", 0x197u & ~withoutB1}};
        ASSERT_TRUE(exchange_.Start(json{{"controllers", json::array({controller})}})) << exchange_.Error();
        exchange_.ExportEnvironment();
    }
    // The exchange's event of the call the element placed: it keeps the call's set-up even
    // when the call is over before the test looks (asking for the call then finds nothing).
    json PlacedEvent(TTavrixService& e) {
        EXPECT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
        EXPECT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
        const auto placed = Sim().WaitFor("outgoing", -1);
        return placed ? *placed : json::object();
    }
    int Placed(TTavrixService& e) { return PlacedEvent(e).value("call", -1); }
    static tPagingElement* PagingOf(tLine& line) { return dynamic_cast<tPagingElement*>(line.CurrentElement.load()); }
    bool AwaitState(tLine& line, uint8_t state) {
        return Pump([&] {
            tPagingElement* p = PagingOf(line);
            return p && p->State == state;
        });
    }
    bool Shown(const std::string& what) { return status_.All().find(what) != std::string::npos; }
    // A pager message to the centre at "7700" for the pager "01712345", sent as user "45".
    void InstallPager(int service, int protocol, const std::string& message, const std::string& extra = "") {
        Install("type=2\r\npag_access='\"7700\"'\r\npag_user='\"01712345\"'\r\npag_message='\"" + message +
                "\"'\r\npag_username='\"45\"'\r\npag_userpassword='\"geheim\"'\r\npag_service=" +
                std::to_string(service) + "\r\npag_prot=" + std::to_string(protocol) + "\r\n" + extra);
        ASSERT_TRUE(Sim().Route("7700", {"proceeding", "alerting", "answer"}));
    }
    // The data call the element placed, once its data connection is up (the centre speaks first).
    int PagingCall(TTavrixService& e) {
        const int call = Placed(e);
        if (call < 0 || !Pump([&] { return Sim().WaitFor("b3_active", call, 1ms).has_value(); })) return -1;
        return call;
    }
    static PagingCentre::Options Centre(PagingCentre::Protocol protocol) {
        PagingCentre::Options o;
        o.protocol = protocol;
        o.password = protocol == PagingCentre::kTap ? "geheim" : "";
        return o;
    }
    // What the project wrote to misc/out.txt: "ok" when it went on, else the error's name.
    std::string Outcome() {
        const std::string path = data_ + "pg/misc/out.txt";
        // The text element's worker makes the file before it writes the line: wait for the line.
        std::string l;
        const auto whole = [&] {
            std::ifstream f(path, std::ios::binary);
            return std::getline(f, l) && !f.eof();
        };
        if (!Pump(whole)) return "";
        if (!l.empty() && l.back() == '\r') l.pop_back();
        return l == "ok" || l == "halt" ? l : ErrorConstantName(std::stoll("0" + l));
    }
    std::string DtmfHeard(int call) {
        std::string digits;
        for (const auto& e : Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", "dtmf_sent"}, {"call", call}})
                                 .value("events", json::array()))
            digits += e.value("digits", std::string());
        return digits;
    }
};

TEST_F(PagingE2e, ARingNeverAnsweredIsClearedAfterTheAttemptTime) {
    Install("type=0\r\nring_user='\"555\"'\r\nattempts_time='3'\r\nmsn='\"100\"'\r\n");
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "wait"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(AwaitState(line, tPagingElement::Ringing)) << status_.All();
    Tick(2);
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_REQ").empty());
    Tick(1);
    ASSERT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: "); })) << status_.All();
    EXPECT_FALSE(Shown("Fehler: "));
}

TEST_F(PagingE2e, ARingWithoutBChannelCarriesTheUserUserText) {
    Install("type=0\r\nring_user='\"555\"'\r\nnobchan\r\nuseruser='\"Hallo\"'\r\n");
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const json placed = PlacedEvent(e);
    ASSERT_GE(placed.value("call", -1), 0);
    const json setup = placed.value("setup", json::object());
    // Neither B nor D channel (CAPI B channel operation 2), the text after its protocol byte.
    EXPECT_EQ(setup.value("bchannel", ""), "0200") << placed.dump();
    EXPECT_EQ(setup.value("useruser", ""), "0448616c6c6f") << placed.dump();
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: ") || Shown("Fehler: "); })) << status_.All();
    EXPECT_TRUE(Shown("Weiter: ")) << status_.All();
    // The ring was answered while it rang: the element hangs up and never takes it for a connection.
    EXPECT_TRUE(Shown("Paging: Gegenstelle hat abgenommen, lege auf\n")) << status_.All();
    EXPECT_FALSE(Shown("Paging: Verbindung aufgebaut")) << status_.All();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

TEST_F(PagingE2e, ADtmfMessageIsHeardGroupByGroupAndTheCallClearedAfterIt) {
    Install("type=1\r\ndtmf_access='\"0800\"'\r\ndtmf_message='\"12(2)34\"'\r\n");
    ASSERT_TRUE(Sim().Route("0800", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(AwaitState(line, tPagingElement::Connected)) << status_.All();
    ASSERT_TRUE(Pump([&] { return DtmfHeard(call) == "12"; })) << DtmfHeard(call);
    Tick(1);
    EXPECT_EQ(DtmfHeard(call), "12");
    Tick(1);
    ASSERT_TRUE(Pump([&] { return DtmfHeard(call) == "1234"; })) << DtmfHeard(call);
    Tick(4);
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_REQ").empty());
    Tick(1);
    ASSERT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: "); })) << status_.All();
    // Each group is announced as it is sent, the second after the pause.
    EXPECT_TRUE(Shown("Paging: sende Tonwahl-Nachricht\n0: Paging: sende Tonwahl-Nachricht: 12\n")) << status_.All();
    EXPECT_TRUE(Shown("Paging: Pause beendet, sende 34\n")) << status_.All();
}

struct PagerCase {
    const char* name;
    int service, protocol;
};

class PagerE2e : public PagingE2e, public ::testing::WithParamInterface<PagerCase> {};

// The centre gets the exact message, the completion clears the call and the project goes on; the
// password reaches the centre's log-on but no status line.
TEST_P(PagerE2e, TheCentreReceivesTheMessageAndTheElementGoesOn) {
    const PagerCase& c = GetParam();
    InstallPager(c.service, c.protocol, "Termin 10 Uhr");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = PagingCall(e);
    ASSERT_GE(call, 0) << status_.All();
    PagingCentre centre(Centre(c.service == 0 ? PagingCentre::kTap : PagingCentre::kUcp));
    ASSERT_TRUE(centre.Start(exchange_.ControlSocket(), call)) << centre.Error();
    ASSERT_TRUE(Pump([&] { return !centre.WaitMessages(1, 1ms).empty(); }))
        << status_.All() << "log-on: " << centre.LogOn() << " " << centre.Error();
    const auto msgs = centre.WaitMessages(1);
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0].recipient, "01712345");
    EXPECT_EQ(msgs[0].text, "Termin 10 Uhr");
    EXPECT_TRUE(msgs[0].checksum_ok);
    if (c.service == 1) {
        EXPECT_EQ(msgs[0].originator, "45");
    }
    if (c.service == 0) {
        EXPECT_EQ(centre.LogOn(), "\x1bPG1geheim\r");
    }
    ASSERT_TRUE(Pump([&] { return Sim().WaitFor("disconnected", call, 1ms).has_value(); })) << status_.All();
    EXPECT_EQ(Outcome(), "ok") << status_.All();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(centre.Error(), "");
    EXPECT_FALSE(Shown("geheim")) << status_.All();
    EXPECT_TRUE(Shown("Paging: \xFC" "bergebe Nachricht an den Rufdienst\n0: Paging: \xDC" "bergabe l\xE4uft, warte auf den Abschluss\n"))
        << status_.All();
    EXPECT_TRUE(Shown("Paging: Nachricht \xFC" "bergeben, lege auf\n")) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(Protocols, PagerE2e,
                         ::testing::Values(PagerCase{"TapX75", 0, 0}, PagerCase{"TapT70", 0, 1},
                                           PagerCase{"TapModem", 0, 3}, PagerCase{"TapV110", 0, 2},
                                           PagerCase{"UcpV110", 1, 2}, PagerCase{"UcpX75", 1, 0},
                                           PagerCase{"UcpModem", 1, 3}, PagerCase{"UcpV120", 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagingE2e, APagerMessageIsCutToPagMax) {
    const std::string fifty = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMN";
    InstallPager(1, 3, fifty, "pag_max=12\r\n");
    TTavrixService& e = Start();
    const int call = PagingCall(e);
    ASSERT_GE(call, 0) << status_.All();
    PagingCentre centre(Centre(PagingCentre::kUcp));
    ASSERT_TRUE(centre.Start(exchange_.ControlSocket(), call)) << centre.Error();
    ASSERT_TRUE(Pump([&] { return !centre.WaitMessages(1, 1ms).empty(); })) << status_.All();
    EXPECT_EQ(centre.WaitMessages(1).at(0).text, fifty.substr(0, 12));
    EXPECT_EQ(Outcome(), "ok") << status_.All();
}

TEST_F(PagingE2e, APagerMessageWithoutCompletionIsNotFinished) {
    // No centre answers: the message goes out, nothing completes, the far end clears the call.
    InstallPager(1, 3, "Hallo");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = PagingCall(e);
    ASSERT_GE(call, 0) << status_.All();
    ASSERT_TRUE(AwaitState(line, tPagingElement::Connected)) << status_.All();
    ASSERT_TRUE(Sim().Hangup(call));
    EXPECT_EQ(Outcome(), "errPagingNotFinished") << status_.All();
    EXPECT_TRUE(Shown(line.Text(230))) << status_.All();
}

struct RefusalCase {
    const char* name;
    PagingCentre::Protocol protocol;
};

class RefusedE2e : public PagingE2e, public ::testing::WithParamInterface<RefusalCase> {};

// A message the centre refuses was not sent: the call is cleared and the element fails with
// the refusal's result instead of going on.
TEST_P(RefusedE2e, ARefusedMessageTakesTheErrorExitWithItsResult) {
    const RefusalCase& c = GetParam();
    InstallPager(c.protocol == PagingCentre::kTap ? 0 : 1, 0, "Termin 10 Uhr");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = PagingCall(e);
    ASSERT_GE(call, 0) << status_.All();
    PagingCentre::Options o = Centre(c.protocol);
    o.answers = {PagingCentre::kRefuse};
    PagingCentre centre(o);
    ASSERT_TRUE(centre.Start(exchange_.ControlSocket(), call)) << centre.Error();
    ASSERT_TRUE(Pump([&] { return !centre.WaitMessages(1, 1ms).empty(); })) << status_.All() << centre.Error();
    EXPECT_EQ(Outcome(), "errPagingNotFinished") << status_.All();
    EXPECT_TRUE(Shown(line.Text(230) + ": Code " + kit::Hex(ZELO32_ERR_PAGE_REFUSED, 4))) << status_.All();
    EXPECT_FALSE(Shown(line.Text(229))) << status_.All();
    EXPECT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

INSTANTIATE_TEST_SUITE_P(Protocols, RefusedE2e,
                         ::testing::Values(RefusalCase{"Tap", PagingCentre::kTap},
                                           RefusalCase{"Ucp", PagingCentre::kUcp}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PagingE2e, WithoutAModemOnTheControllerAModemPageFailsBeforeAnyCall) {
    UseControllerWithout(1u << 7);  // B1 modem with negotiation
    InstallPager(0, 3, "Hallo");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
    EXPECT_EQ(Outcome(), "errCapsMissing") << status_.All();
    EXPECT_TRUE(Shown(line.Text(241))) << status_.All();
    EXPECT_TRUE(Sim().Log(0, "CONNECT_REQ").empty());
}

TEST_F(PagingE2e, DtmfOnTheConnectedCallIsHeardByTheCaller) {
    Install("type=3\r\ndtmf='\"12#\"'\r\nmark='80'\r\nspace='80'\r\n", true);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Sim().Offer({{"ctrl", 1}, {"called", "100"}, {"calling", "0301234"}});
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return DtmfHeard(call) == "12#"; })) << DtmfHeard(call) << status_.All();
    EXPECT_EQ(Outcome(), "ok") << status_.All();
    EXPECT_TRUE(Shown("12#")) << status_.All();
    (void)line;
}

// An outside event while the element waits to redial: the call is not placed again, the element
// leaves at the next tick and the project goes on at the event's element.
TEST_F(PagingE2e, AnOutsideEventDuringARedialPauseLeavesAtTheNextTick) {
    Install("type=0\r\nring_user='\"555\"'\r\nattempts='3'\r\nattempts_waittime='5'\r\n");
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] {
        tPagingElement* p = PagingOf(line);
        return p && p->RedialCountdown > 0;
    })) << status_.All();
    // The busy attempt reads as a failed one, not as an answer.
    EXPECT_TRUE(Shown("Paging: keine Verbindung, neuer Versuch nach der Wartezeit\n")) << status_.All();
    EXPECT_EQ(e.SendLineEvent(1, "halt", 0, "", "", "", 0), 0);
    loop_->RunUntilIdle();
    EXPECT_FALSE(Shown(line.Text(350))) << status_.All();
    Tick(1);
    EXPECT_EQ(Outcome(), "halt") << status_.All();
    EXPECT_TRUE(Shown(line.Text(350) + "Paging")) << status_.All();
    Tick(6);
    loop_->RunUntilIdle();
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ").size(), 1u);
}

}  // namespace
}  // namespace tavrix::service::test
