// The conference element end to end: callers of the simulated exchange on several lines joined
// through the controller's line interconnect (the exchange mixes what each party hears), the
// service's conference list, and the line's energy reports.
#include "transfer_fixture.h"

namespace tavrix::service::test {
namespace {

// Joins callers of the simulated exchange through the conference element and checks the outcome
// from three sides: the exchange's interconnect events, the shared conference list, and the line's
// variables and status texts. Each test writes a project whose first step is "Warte", and only
// then starts the service. Take offers a call and finds the line that reached this step. The test
// then sets the variables the element will read and sends "#" to let that line go on. Calls are
// hung up at the end and the lines must return to idle.
class ConferenceE2e : public TransferFixture {
protected:
    // The base has to run first, since UseController stops the exchange it set up and starts
    // another one. The three lines configured here are also the limit the line-number cases rely
    // on.
    void SetUp() override {
        TransferFixture::SetUp();
        // With the echo canceller.
        UseController("pri", 3, {{"global_options", "0x2D9"}});
    }
    // Meant for a line resting in "Warte": the element reads the variable once "#" lets it start,
    // so a later write would miss it. The script lock is held across lookup and write. A failed
    // ASSERT leaves only this helper, not the calling test.
    void SetInt(tLine& line, const std::string& name, int64_t value) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        auto* v = runtime::AsIntVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
        ASSERT_NE(v, nullptr);
        v->Value = value;
    }
    // Offers a call and returns the line that took it (waiting in "Warte").
    tLine* Take(TTavrixService& e, int& call, std::vector<tLine*>& taken) {
        call = Call();
        if (call < 0) return nullptr;
        tLine* found = nullptr;
        Pump([&] {
            // Lines already in `taken` can still stand in "Warte", as in the list test where
            // nobody has moved on yet. Only a waiting line that is not yet taken can belong to the
            // new call.
            for (tLine& l : e.Lines)
                if (CurrentIs(l, "Warte") && std::find(taken.begin(), taken.end(), &l) == taken.end()) found = &l;
            return found != nullptr;
        });
        // The result of Pump is not looked at: after a timeout `found` is still null, nothing is
        // recorded, and the caller has to assert on the returned pointer.
        if (found) taken.push_back(found);
        return found;
    }
    // Builds one element block. `lines` must bring its own indentation and CRLF. With `next` 0 the
    // goto is left out, so the element has no successor.
    static std::string Step(int n, const std::string& type, const std::string& name, const std::string& lines,
                            int next) {
        return "element " + std::to_string(n) + " of " + type + "\r\n  name='" + name + "'\r\n" + lines +
               (next > 0 ? "  goto " + std::to_string(next) + "\r\n" : "") + "end\r\n\r\n";
    }
    // A step that holds the project until "#" arrives. Its name also names the variable that
    // collects the digits, so "Danach" fills Danach$.
    static std::string Wait(int n, const std::string& name, int next) {
        return Step(n, "string_type", name,
                    "  variable='" + name + "$'\r\n  enddtmf='#'\r\n  end_time='600'\r\n  maxcount='8'\r\n", next);
    }
    // Elements 1 and 2 are written here and "Warte" goes to 3, so the numbering in `steps` has to
    // begin at 3.
    void Write(const std::string& steps) {
        WriteProject("tr/tr.trx", "voice_version='III/338'\r\nproject 'tr'\r\n\r\n"
                                  "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n" +
                                      Wait(2, "Warte", 3) + steps + "end_project\r\n\r\n");
        Number(1, "100", "tr\\tr.trx", {{"waittime", "0"}});
    }
    // Counts switching on and switching off alike, as both arrive as a FACILITY_REQ with selector
    // 8. Three joins with echo2 give 3, and one member leaving afterwards makes it 4.
    size_t EchoRequests() {
        size_t n = 0;
        for (const auto& e : Sim().Log(0, "FACILITY_REQ"))
            if (e.value("dir", "") == "in" && e["fields"].value("FacilitySelector", 0) == 8) ++n;
        return n;
    }
    std::vector<nlohmann::json> Joins(const char* type) { return Events(type); }
};

// Each "#" moves a line one stage on. The first runs the join and the member listing up to
// "Danach"; the second runs leaving and the conference listing up to "Ende".
TEST_F(ConferenceE2e, ThreeCallersMeetInARoomListItAndLeave) {
    Write(Step(3, "conference_type", "Konferenz",
               "  action 2\r\n  confconnname '\"room\"'\r\n  confconnconn 'M'\r\n  echo2\r\n", 4) +
          Step(4, "conference_type", "Mitglieder", "  action 5\r\n  confname '\"room\"'\r\n  confpartvar 'Teil!'\r\n",
               5) +
          Wait(5, "Danach", 6) +
          Step(6, "conference_type", "Gehen", "  action 3\r\n  confdiscname '\"room\"'\r\n", 7) +
          Step(7, "conference_type", "Liste", "  action 4\r\n  confvar 'Konf!'\r\n", 8) + Wait(8, "Ende", 0));
    TTavrixService& e = Start();
    std::vector<tLine*> taken;
    int calls[3];
    tLine* lines[3];
    // Values for M, which the join reads as the member flags. The third differs so that its effect
    // shows both in the path of its connections and in its stored mode.
    const int64_t member[3] = {3, 3, 1};
    for (int i = 0; i < 3; ++i) {
        lines[i] = Take(e, calls[i], taken);
        ASSERT_NE(lines[i], nullptr) << status_.All();
        SetInt(*lines[i], "M", member[i]);
        ASSERT_TRUE(Sim().Dtmf(calls[i], "#"));
        // Waiting here before the next caller is offered fixes the join order. The member
        // positions, the event order and the list in Teil! checked below all depend on it.
        ASSERT_TRUE(Pump([&] { return CurrentIs(*lines[i], "Danach"); })) << Why(*lines[i]);
        EXPECT_TRUE(lines[i]->InConference);
        EXPECT_TRUE(lines[i]->EchoCancelOn);
        if (i == 0) {
            EXPECT_TRUE(Joins("interconnect").empty()) << "the first member gets no library call";
        }
    }
    EXPECT_TRUE(Shown(lines[0]->Text(650) + ": room (0/3)")) << status_.All();
    EXPECT_TRUE(Shown(lines[1]->Text(649) + ": room (0/3)")) << status_.All();
    // Second: one party (the first, both ways); third: two parties, its member flags 1 masking theirs.
    const auto joins = Joins("interconnect");
    // One event per pair: the first join makes none, the second one, the third two, which is 0 + 1
    // + 2 = 3.
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(joins[0].value("path", 0), 3);
    EXPECT_EQ(joins[1].value("path", 0), 1);
    EXPECT_EQ(joins[2].value("path", 0), 1);
    EXPECT_EQ(EchoRequests(), 3u);
    const auto& room = Conferences().Items(0);
    ASSERT_EQ(room.Count, 3);
    EXPECT_EQ(room.Members[2].Mode, 2) << "member flags 1 are stored as mode 2";
    // The list holds line numbers counted from 1 in the order of joining, hence LineIndex + 1.
    EXPECT_EQ(List(*lines[2], "Teil!"),
              (std::vector<std::string>{std::to_string(lines[0]->LineIndex + 1),
                                        std::to_string(lines[1]->LineIndex + 1),
                                        std::to_string(lines[2]->LineIndex + 1)}));

    // The first two hear each other through the exchange's bridge.
    ASSERT_TRUE(Sim().Play(calls[0], {{"kind", "sine"}, {"hz", 500}, {"ms", 600}, {"level", -10}}));
    // The capture is fetched only once the tone has been played to its end. 1000 Hz is asked for
    // as well but was never played, so the result must hold 500 alone.
    ASSERT_TRUE(Await("play_done", calls[0]));
    const std::string heard = dir_ + "/second.wav";
    ASSERT_TRUE(Sim().Captured(calls[1], heard).value("ok", false));
    EXPECT_EQ(TonesHeard(WaveSamples(heard), {500, 1000}), std::vector<int>{500});

    // The third leaves: the other two are released from it, its canceller goes off.
    ASSERT_TRUE(Sim().Dtmf(calls[2], "#"));
    // "Ende" comes after both the leaving and the listing element, so once it is reached the
    // release events and Konf! can be checked without further waiting.
    ASSERT_TRUE(Pump([&] { return CurrentIs(*lines[2], "Ende"); })) << Why(*lines[2]);
    EXPECT_EQ(Joins("interconnect_end").size(), 2u);
    EXPECT_FALSE(lines[2]->EchoCancelOn);
    EXPECT_EQ(EchoRequests(), 4u);
    // The room is still listed because two members remain in it.
    EXPECT_EQ(List(*lines[2], "Konf!"), std::vector<std::string>{"room"});
    EXPECT_TRUE(Shown(lines[2]->Text(651) + ": room"));

    // A member's hang-up only removes its record.
    ASSERT_TRUE(Sim().Hangup(calls[0]));
    ASSERT_TRUE(Pump([&] { return Idle(*lines[0]); })) << Why(*lines[0]);
    // Walks every conference and every member, so the check does not depend on the position the
    // record had.
    for (int k = 0; k < Conferences().Count(); ++k) {
        const auto& conference = Conferences().Items(k);
        for (int m = 0; m < conference.Count; ++m)
            EXPECT_NE(conference.Members[m].LineNumber, lines[0]->LineIndex + 1);
    }
    EXPECT_EQ(Joins("interconnect_end").size(), 2u) << "the others are not released by a library call";
    for (int i : {1, 2}) Sim().Hangup(calls[i]);
    ASSERT_TRUE(Pump([&] { return Idle(*lines[1]) && Idle(*lines[2]); }));
    EXPECT_EQ(Conferences().Count(), 0);    ExpectStatusLinesReadAsSentences();
}

// "Danach" leads back to element 3, so another "#" runs the same join again for a line that is
// already a member.
TEST_F(ConferenceE2e, ASecondJoinUpdatesTheModeAndConnectsAgain) {
    Write(Step(3, "conference_type", "Konferenz", "  action 2\r\n  confconnname '\"room\"'\r\n  confconnconn 'M'\r\n",
               4) +
          Wait(4, "Danach", 3));
    TTavrixService& e = Start();
    std::vector<tLine*> taken;
    int calls[2];
    tLine* lines[2];
    for (int i = 0; i < 2; ++i) {
        lines[i] = Take(e, calls[i], taken);
        ASSERT_NE(lines[i], nullptr) << status_.All();
        SetInt(*lines[i], "M", 3);
        ASSERT_TRUE(Sim().Dtmf(calls[i], "#"));
        ASSERT_TRUE(Pump([&] { return CurrentIs(*lines[i], "Danach"); })) << Why(*lines[i]);
    }
    SetInt(*lines[1], "M", 2);
    ASSERT_TRUE(Sim().Dtmf(calls[1], "#"));
    // Waits for the second event and not for "Danach": the line is already in that step when "#"
    // is sent, so such a wait could succeed before the join has run.
    ASSERT_TRUE(Pump([&] { return Joins("interconnect").size() == 2; })) << Why(*lines[1]);
    EXPECT_EQ(Joins("interconnect")[1].value("path", 0), 2);
    // The count stays at 2, so the repeated join changed the existing record and added none. Flags
    // 2 are stored as mode 1, the mirror of flags 1 stored as mode 2 in the room test.
    ASSERT_EQ(Conferences().Items(0).Count, 2);
    EXPECT_EQ(Conferences().Items(0).Members[1].Mode, 1);
    for (int c : calls) Sim().Hangup(c);
    ASSERT_TRUE(Pump([&] { return Idle(*lines[0]) && Idle(*lines[1]); }));
}

TEST_F(ConferenceE2e, AFullConferenceRefusesTheNextMemberAndRecordsNothing) {
    Write(Step(3, "conference_type", "Konferenz", "  action 2\r\n  confconnname '\"room\"'\r\n", 4) +
          Wait(4, "Danach", 0));
    TTavrixService& e = Start();
    std::vector<runtime::tKonfMember> others;
    // Fills the room directly in the list with 1000 to 1239, which makes 240 members. The numbers
    // lie far above the three real lines, so none of them can be taken for the caller's own
    // record.
    for (int n = 1000; n < 1240; ++n) Conferences().Join("room", n, 3, others);
    std::vector<tLine*> taken;
    int call = -1;
    tLine* line = Take(e, call, taken);
    ASSERT_NE(line, nullptr) << status_.All();
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    // The text ends in the size the conference would have had, 240 + 1 = 241, while the stored
    // count must remain 240.
    ASSERT_TRUE(Pump([&] { return Shown(line->Text(860) + "241"); })) << Why(*line);
    EXPECT_TRUE(Shown(line->Text(65) + "errWrongInput"));
    EXPECT_FALSE(line->InConference);
    EXPECT_EQ(Conferences().Items(0).Count, 240);
    EXPECT_TRUE(Joins("interconnect").empty());
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(*line); }));
}

TEST_F(ConferenceE2e, LinesOfAListAreInterconnectedWithOneRequestAndReleased) {
    Write(Step(3, "conference_type", "Verbinden", "  action 0\r\n  instances 'L!'\r\n", 4) + Wait(4, "Danach", 5) +
          Step(5, "conference_type", "Trennen", "  action 1\r\n  discinstances 'L!'\r\n", 6) + Wait(6, "Ende", 0));
    TTavrixService& e = Start();
    std::vector<tLine*> taken;
    int calls[3];
    tLine* lines[3];
    // No "#" is sent in this loop. The first two lines stay in "Warte" as mere targets, and only
    // the third runs the connecting element.
    for (int i = 0; i < 3; ++i) {
        lines[i] = Take(e, calls[i], taken);
        ASSERT_NE(lines[i], nullptr) << status_.All();
    }
    SetLists(*lines[2], {{"L!", {std::to_string(lines[0]->LineIndex + 1), std::to_string(lines[1]->LineIndex + 1)}}});
    ASSERT_TRUE(Sim().Dtmf(calls[2], "#"));
    ASSERT_TRUE(Pump([&] { return CurrentIs(*lines[2], "Danach"); })) << Why(*lines[2]);
    EXPECT_EQ(Joins("interconnect").size(), 2u);
    const std::string trace = Trace();
    size_t requests = 0;
    // The exchange reports one event per connected line, so events cannot tell one request from
    // two. The requests themselves are counted in the library's trace.
    for (size_t at = trace.find("APPL-> ZELO32_CROSS_CONNECT2"); at != std::string::npos;
         at = trace.find("APPL-> ZELO32_CROSS_CONNECT2", at + 1))
        ++requests;
    EXPECT_EQ(requests, 1u) << "one library call for both lines";
    ASSERT_TRUE(Sim().Dtmf(calls[2], "#"));
    ASSERT_TRUE(Pump([&] { return CurrentIs(*lines[2], "Ende"); })) << Why(*lines[2]);
    EXPECT_EQ(Joins("interconnect_end").size(), 2u);
    for (int c : calls) Sim().Hangup(c);
    ASSERT_TRUE(Pump([&] { return Idle(*lines[0]) && Idle(*lines[1]) && Idle(*lines[2]); }));
}

// `error` is the name expected after text 65. `value` is what must directly follow the text
// numbered `text`; an empty one requires the text alone.
struct ListCase {
    const char* name;
    std::vector<std::string> items;
    const char* error;
    int text;
    const char* value;
};

// Found by googletest through the type's namespace, so failures show the case name and not a dump
// of the struct.
void PrintTo(const ListCase& c, std::ostream* os) { *os << c.name; }

class ConferenceLists : public ConferenceE2e, public ::testing::WithParamInterface<ListCase> {};

TEST_P(ConferenceLists, ABadLineListIsRefused) {
    const ListCase& c = GetParam();
    Write(Step(3, "conference_type", "Verbinden", "  action 0\r\n  instances 'L!'\r\n", 4) + Wait(4, "Danach", 0));
    TTavrixService& e = Start();
    std::vector<tLine*> taken;
    int call = -1;
    tLine* line = Take(e, call, taken);
    ASSERT_NE(line, nullptr) << status_.All();
    SetLists(*line, {{"L!", c.items}});
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return Shown(line->Text(c.text) + c.value); })) << Why(*line);
    EXPECT_TRUE(Shown(line->Text(65) + c.error));
    EXPECT_TRUE(Joins("interconnect").empty());
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(*line); }));
}

// 241 entries are one more than a conference holds. 65536 is 0x10000, whose lower 16 bits are zero
// and so name no line. 4 is the first number beyond the three lines of SetUp.
INSTANTIATE_TEST_SUITE_P(
    Table, ConferenceLists,
    ::testing::Values(ListCase{"TooMany", std::vector<std::string>(241, "1"), "errWrongInput", 860, "241"},
                      ListCase{"NotANumber", {"1", "x"}, "errWrongLine", 347, ": 1 = x"},
                      ListCase{"LineBitsZero", {"65536"}, "errWrongLine", 343, ": 65536"},
                      ListCase{"BeyondTheLines", {"4"}, "errWrongLine", 343, ": 4"},
                      ListCase{"Empty", {}, "errWrongLine", 346, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConferenceE2e, EnergyReportsFillTheVariableUntilSwitchedOff) {
    // Replaces the exchange started in SetUp by one that also reports a manufacturer. This has to
    // happen before Start.
    UseController("pri", 3, {{"global_options", "0x2D9"}, {"manufacturer", "MORVANE IP CAPI"}});
    Write(Step(3, "conference_type", "An", "  action 6\r\n  intervall '100'\r\n", 4) + Wait(4, "Danach", 5) +
          Step(5, "conference_type", "Aus", "  action 7\r\n", 6) + Wait(6, "Ende", 0));
    TTavrixService& e = Start();
    std::vector<tLine*> taken;
    int call = -1;
    tLine* line = Take(e, call, taken);
    ASSERT_NE(line, nullptr) << status_.All();
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    // The level is sent only after the line has passed the element that switches the reports on;
    // sent earlier, it could arrive while they are still off.
    ASSERT_TRUE(Pump([&] { return CurrentIs(*line, "Danach"); })) << Why(*line);
    ASSERT_TRUE(Sim().Request({{"cmd", "energy"}, {"call", call}, {"level", 1234}}).value("ok", false));
    ASSERT_TRUE(Pump([&] { return line->IntValue("QX_Energy") == 1234; })) << Why(*line);
    EXPECT_TRUE(Shown(line->Text(1115) + "100"));
    ASSERT_TRUE(Sim().Dtmf(call, "#"));
    ASSERT_TRUE(Pump([&] { return CurrentIs(*line, "Ende"); })) << Why(*line);
    EXPECT_TRUE(Shown(line->Text(1116)));
    Sim().Hangup(call);
    ASSERT_TRUE(Pump([&] { return Idle(*line); }));
}

}  // namespace
}  // namespace tavrix::service::test
