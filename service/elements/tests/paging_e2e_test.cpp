// The paging element over the simulated exchange through the real library: ringing a number
// that alerts and never answers, ringing without B channel with a user-user text, a DTMF
// message with a pause as the exchange hears it, and DTMF on the connected call.
#include "elements_e2e_fixture.h"
#include "txElementsPaging.h"

namespace tavrix::service::test {
namespace {

using json = nlohmann::json;

// Runs a small project through the service and checks what the simulated exchange sees of the
// paging element. Install writes four elements in which only the paging parameters differ between
// tests; the tests call it and set the route before Start. Placed then triggers the call and
// returns its number, which the later checks use to follow disconnection and digits. The status
// text shows which exit the element took, "Weiter" for the normal one and "Fehler" for the error
// one.
class PagingE2e : public ElementsE2e {
protected:
    // start -> the paging element -> "Weiter"; errors -> "Fehler"; each writes one line to a
    // file of the project's misc folder and shows it ("Weiter: ..." / "Fehler: <QX_Error>").
    void Install(const std::string& lines) {
        // The lines land inside element 2 directly before its "end", so the last of them must
        // close with its own line break.
        WriteProject("pg/pg.trx",
                     "voice_version='III/338'\r\nproject 'pg'\r\n\r\n"
                     "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
                     "element 2 of paging_type\r\nname='Paging'\r\ngoto 3\r\nerrorgoto 4\r\n" + lines +
                         "end\r\n\r\n"
                         "element 3 of text_type\r\nname='Weiter'\r\nfile='\"out\"' 0\r\n"
                         "expression='\"ok\"'\r\nend\r\n\r\n"
                         "element 4 of text_type\r\nname='Fehler'\r\nfile='\"out\"' 0\r\n"
                         "expression='STR(QX_Error)'\r\nend\r\n\r\nend_project\r\n\r\n");
        fs::create_directories(data_ + "pg/misc");
        // The active_id 7 is the number Placed passes to StartActiveProject.
        Number(1, "100", "pg\\pg.trx", {{"active", "1"}, {"active_id", "7"}});
    }
    // Gives -1 when no outgoing call is reported. The checks inside do not stop the test, so
    // callers assert that the result is not negative.
    int Placed(TTavrixService& e) {
        EXPECT_GT(e.StartActiveProject(7, tActiveStartRequest{}), 0);
        EXPECT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
        const auto placed = Sim().WaitFor("outgoing", -1);
        return placed ? placed->value("call", -1) : -1;
    }
    // Null when the line has no current element or is in one of another class.
    static tPagingElement* PagingOf(tLine& line) { return dynamic_cast<tPagingElement*>(line.CurrentElement.load()); }
    bool AwaitState(tLine& line, uint8_t state) {
        // The element is fetched anew on each check, because the line may have moved on in
        // between.
        return Pump([&] {
            tPagingElement* p = PagingOf(line);
            return p && p->State == state;
        });
    }
    bool Shown(const std::string& what) { return status_.All().find(what) != std::string::npos; }
    std::string DtmfHeard(int call) {
        std::string digits;
        // Asks from the first event each time and joins the groups, so the result grows from "12"
        // to "1234" during a call.
        for (const auto& e : Sim().Request({{"cmd", "events"}, {"since", 0}, {"type", "dtmf_sent"}, {"call", call}})
                                 .value("events", json::array()))
            digits += e.value("digits", std::string());
        return digits;
    }
};

TEST_F(PagingE2e, ARingNeverAnsweredIsClearedAfterTheAttemptTime) {
    Install("type=0\r\nring_user='\"555\"'\r\nattempts_time='3'\r\nmsn='\"100\"'\r\n");
    // The route stops at "wait" after alerting, so only the attempt time can end the call.
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "wait"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(AwaitState(line, tPagingElement::Ringing)) << status_.All();
    // With attempts_time 3 the call must still stand after two ticks; the third one clears it.
    Tick(2);
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_REQ").empty());
    Tick(1);
    ASSERT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    // An unanswered ring leaves by the normal exit, not by the error exit.
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: "); })) << status_.All();
    EXPECT_FALSE(Shown("Fehler: "));
}

TEST_F(PagingE2e, ARingWithoutBChannelCarriesTheUserUserText) {
    Install("type=0\r\nring_user='\"555\"'\r\nnobchan\r\nuseruser='\"Hallo\"'\r\n");
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    const json setup = Sim().Request({{"cmd", "call"}, {"call", call}});
    // Neither B nor D channel (CAPI B channel operation 2), the text after its protocol byte.
    EXPECT_EQ(setup["setup"].value("bchannel", ""), "0200") << setup.dump();
    // After the byte 04 come 48 61 6c 6c 6f, the ASCII codes of "Hallo".
    EXPECT_EQ(setup["setup"].value("useruser", ""), "0448616c6c6f") << setup.dump();
    // Waiting for either exit lets a wrong one show at the next check instead of running out the
    // wait.
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: ") || Shown("Fehler: "); })) << status_.All();
    EXPECT_TRUE(Shown("Weiter: ")) << status_.All();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
}

TEST_F(PagingE2e, ADtmfMessageIsHeardGroupByGroupAndTheCallClearedAfterIt) {
    // The message means: send 12, pause for 2, send 34.
    Install("type=1\r\ndtmf_access='\"0800\"'\r\ndtmf_message='\"12(2)34\"'\r\n");
    ASSERT_TRUE(Sim().Route("0800", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Placed(e);
    ASSERT_GE(call, 0);
    ASSERT_TRUE(AwaitState(line, tPagingElement::Connected)) << status_.All();
    // The first group must have been heard before time is moved on, so that the ticks below fall
    // into the pause.
    ASSERT_TRUE(Pump([&] { return DtmfHeard(call) == "12"; })) << DtmfHeard(call);
    Tick(1);
    // One tick into the pause of two, the second group must not have started.
    EXPECT_EQ(DtmfHeard(call), "12");
    Tick(1);
    ASSERT_TRUE(Pump([&] { return DtmfHeard(call) == "1234"; })) << DtmfHeard(call);
    // After the last digits the call is held for four more ticks and cleared on the fifth.
    Tick(4);
    EXPECT_TRUE(Sim().Log(0, "DISCONNECT_REQ").empty());
    Tick(1);
    ASSERT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    ASSERT_TRUE(Pump([&] { return Shown("Weiter: "); })) << status_.All();
}

}  // namespace
}  // namespace tavrix::service::test
