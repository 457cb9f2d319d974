// The end of a call on the real telephony library over the simulated exchange: however the call
// ended (the caller in each kind of wait, the project, the bound after the call), the exchange
// holds nothing of it afterwards and the next call on the line starts clean: its first key is
// heard.
#include "elements_e2e_fixture.h"

namespace tavrix::service::test {
namespace {

// A key wait without an announcement chooses where the call goes: 1 a menu with an
// announcement, 2 a digit string, 3 a recording with a stop key, 4 the project hangs up,
// 5 a worker that never returns, 6 an element with no way on (the project ends).
std::string EndingsProject() {
    return "voice_version='III/338'\r\nproject 'ends'\r\n\r\n"
           "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
           "element 2 of dtmf_type\r\nname='Wahl'\r\nerrorgoto 9\r\nspeech='' 0\r\n"
           "on 1 goto 3\r\non 2 goto 4\r\non 3 goto 5\r\non 4 goto 6\r\non 5 goto 7\r\non 6 goto 8\r\n"
           "confirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 3 of dtmf_type\r\nname='Menue'\r\nerrorgoto 9\r\nspeech='\"menue.wav\"' 0\r\n"
           "on 1 goto 9\r\nconfirmation off\r\nend_time='999'\r\nmaxerror='3'\r\nend\r\n\r\n"
           "element 4 of string_type\r\nname='Ziffern'\r\ngoto 9\r\nvariable='Pin$'\r\n"
           "enddtmf='#'\r\nend_time='999'\r\nmaxcount='8'\r\nend\r\n\r\n"
           "element 5 of wavein_type\r\nname='Aufnahme'\r\ngoto 9\r\n"
           "wavefile='\"nachricht\"' 0\r\ndtmf='#'\r\nmaxtime='999'\r\nend\r\n\r\n"
           "element 6 of disconnect_type\r\nname='Auflegen'\r\ntimeout=0\r\nend\r\n\r\n"
           "element 7 of dll_type\r\nname='Pause'\r\ngoto 9\r\ndllname='LIBC.DLL'\r\n"
           "function='pause'\r\nthread_execute\r\nend\r\n\r\n"
           "element 8 of hold_type\r\nname='Schluss'\r\nend\r\n\r\n"
           "element 9 of hold_type\r\nname='Fehler'\r\nend\r\n\r\n"
           "end_project\r\n\r\n";
}

enum class Ender { Caller, Project, Bound };

struct EndCase {
    const char* name;
    const char* key;      // the first call's key in the first wait; empty: none
    const char* element;  // where the first call ends
    Ender ender;
};
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class LineEnd : public ElementsE2e, public ::testing::WithParamInterface<EndCase> {
protected:
    void SetUp() override {
        ElementsE2e::SetUp();
        Setting("maxsecondsafterhangup", "3");
        RegText("Software\\Morvane\\Tavrix\\Libraries", "LIBC.DLL", "libc.so.6");
        WriteProject("ends/ends.trx", EndingsProject());
        Tone(data_ + "ends/wave/menue.wav", 520, 3);
        Number(1, "200", "ends\\ends.trx", {{"waittime", "0"}});
    }
    int Offer() { return Sim().Offer({{"ctrl", 1}, {"called", "200"}, {"calling", "0301234"}}); }
    // The exchange's own view: calls it still has up.
    size_t CallsUp() {
        const auto r = Sim().Request({{"cmd", "calls"}});
        return r.value("calls", nlohmann::json::array()).size();
    }
    // A key reaches the service only while the exchange has a listen request for the call.
    bool Press(int call, const std::string& key) {
        return Eventually([&] {
            loop_->RunUntilIdle();
            return Sim().Dtmf(call, key);
        }, 20s);
    }
    bool LineFree(TTavrixService& e) {
        const tLine& line = e.Lines[0];
        return line.ProjectState() == psIdle && line.LineState() == lsIdle && CallsUp() == 0;
    }
};

TEST_P(LineEnd, TheNextCallHearsItsFirstKeyAndTheExchangeHoldsNothing) {
    const EndCase& c = GetParam();
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];

    const int first = Offer();
    ASSERT_GE(first, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    if (*c.key != 0) {
        ASSERT_TRUE(Press(first, c.key)) << status_.All();
    }
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, c.element) || line.ProjectState() == psIdle; }))
        << status_.All();
    switch (c.ender) {
    case Ender::Caller:
        ASSERT_TRUE(Sim().Hangup(first));
        break;
    case Ender::Project:
        break;
    case Ender::Bound:
        ASSERT_TRUE(Pump([&] { return line.ThreadActive; })) << status_.All();
        ASSERT_TRUE(Sim().Hangup(first));
        ASSERT_TRUE(Pump([&] { return line.LineState() == lsDisconnected || line.LineState() == lsIdle; }));
        Tick(3);
        break;
    }
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All() << Sim().Request({{"cmd", "calls"}}).dump();

    // The next call: its first key is heard and the project hangs up on it.
    const int next = Offer();
    ASSERT_GE(next, 0) << Sim().LastReply().dump();
    ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Wahl"); })) << status_.All();
    ASSERT_TRUE(Press(next, "4")) << "the next call listens for no key\n" << status_.All();
    ASSERT_TRUE(Pump([&] { return LineFree(e); })) << status_.All();
    ASSERT_TRUE(Sim().WaitFor("disconnected", next).has_value());
    EXPECT_EQ(e.TotalCalls, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LineEnd,
    ::testing::Values(EndCase{"CallerInAKeyWaitWithoutAnnouncement", "", "Wahl", Ender::Caller},
                      EndCase{"CallerDuringAMenuAnnouncement", "1", "Menue", Ender::Caller},
                      EndCase{"CallerInADigitString", "2", "Ziffern", Ender::Caller},
                      EndCase{"CallerDuringARecording", "3", "Aufnahme", Ender::Caller},
                      EndCase{"ProjectHangsUp", "4", "Auflegen", Ender::Project},
                      EndCase{"GivenUpAfterTheCall", "5", "Pause", Ender::Bound},
                      EndCase{"ProjectRunsOutOfElements", "6", "Schluss", Ender::Project}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tavrix::service::test
