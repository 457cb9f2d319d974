// The outgoing-call element on the real telephony library over the simulated exchange: an
// actively started project dials, the network's script answers, the called party hears the
// announcement and the service hangs up; a busy number takes the element's error exit.
#include "elements_e2e_fixture.h"

namespace tavrix::service::test {
namespace {

// start -> dial 555 from 100 -> announcement -> hang up; errors go to the support point
// "Fehler", which ends the project.
std::string DialProject(const std::string& extra = "") {
    return "voice_version='III/338'\r\nproject 'out'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of connect_type\r\nname='Waehlen'\r\ngoto 3\r\nerrorgoto 5\r\n"
           "number='\"555\"'\r\nmsn='\"100\"'\r\ntimeout='20'\r\nattempts='1'\r\n" + extra +
           "end\r\n\r\n"
           "element 3 of waveout_type\r\nname='Hallo'\r\ngoto 4\r\nspeech='hallo.wav' 0\r\nend\r\n\r\n"
           "element 4 of disconnect_type\r\nname='Ende'\r\ntimeout=1\r\nend\r\n\r\n"
           "element 5 of hold_type\r\nname='Fehler'\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

class DialE2e : public ElementsE2e {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        WriteProject("out/out.trx", DialProject());
        Tone(data_ + "out/wave/hallo.wav", 440, 0.6);
        Number(1, "100", "out\\out.trx", {{"active", "1"}, {"active_id", "7"}});
    }
    // Starts the project actively on a free line; the line's call handle or a negative result.
    int32_t StartProject(TTavrixService& e) { return e.StartActiveProject(7, tActiveStartRequest{}); }
};

TEST_F(DialE2e, AnsweredCallHearsTheAnnouncementAndIsHungUp) {
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "alerting", "answer"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
    const auto placed = Sim().WaitFor("outgoing", -1);
    ASSERT_TRUE(placed.has_value()) << status_.All();
    const int call = placed->value("call", -1);
    const auto req = Sim().Log(0, "CONNECT_REQ");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["fields"].value("CalledPartyNumber", ""), "81353535");  // "555", unknown type
    EXPECT_EQ(req[0]["fields"].value("CallingPartyNumber", ""), "0080313030");  // "100"
    ASSERT_TRUE(Pump([&] { return status_.All().find("Ende") != std::string::npos; }))
        << status_.All();
    EXPECT_TRUE(line.OutgoingCall);
    EXPECT_EQ(line.LineState(), lsConnected);
    const std::string heard = dir_ + "/heard.wav";
    ASSERT_TRUE(Sim().Captured(call, heard).value("ok", false));
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {440, 880}), std::vector<int>{440});
    Tick(2);  // the hang-up element's delay
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    const auto gone = Sim().WaitFor("disconnected", call);
    ASSERT_TRUE(gone.has_value());
    EXPECT_EQ(Sim().Log(0, "DISCONNECT_REQ").size(), 1u);  // the service cleared
}

TEST_F(DialE2e, BusyNumberTakesTheErrorExit) {
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return status_.All().find("Fehler") != std::string::npos; }))
        << status_.All();
    EXPECT_NE(status_.All().find("Waehlen: Fehler errNotConnected"), std::string::npos)
        << status_.All();
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psIdle; })) << status_.All();
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ").size(), 1u);  // one attempt
}

TEST_F(DialE2e, NumberTypeFlagsReachTheNetworkAsTheTypeOctet) {
    // Bit 31 with type 1 and plan 2 (0x80000201): international number, data plan.
    WriteProject("out/out.trx", DialProject("nt_dest -2147483135\r\n"));
    ASSERT_TRUE(Sim().Route("555", {"proceeding", "busy"}));
    TTavrixService& e = Start();
    ASSERT_GT(StartProject(e), 0);
    ASSERT_TRUE(Pump([&] { return !Sim().Log(0, "CONNECT_REQ").empty(); })) << status_.All();
    EXPECT_EQ(Sim().Log(0, "CONNECT_REQ")[0]["fields"].value("CalledPartyNumber", ""), "92353535");
    ASSERT_TRUE(Pump([&] { return e.Lines[0].ProjectState() == psIdle; })) << status_.All();
}

}  // namespace
}  // namespace tavrix::service::test
