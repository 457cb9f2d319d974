#pragma once
// What the transfer, park and conference tests share: the element fixture over the simulated
// exchange with the library's trace on, a project in the designer's form around the element
// under test, list variables set while the project waits for the caller's "#", and the
// exchange's events.
#include "elements_e2e_fixture.h"

#include "ScriptState.h"
#include "TxparseVars.h"
#include "txElementsConference.h"
#include "txServelProcess.h"

namespace tavrix::service::test {

class TransferFixture : public ElementsE2e {
protected:
    void SetUp() override {
        // The library's full waits for the exchange's confirmations: shortened to the
        // fixture's twentieth, a hold's confirmation ran out on a loaded machine and the
        // element failed before it dialled. A passing call never waits them out.
        ::setenv("ZELO32_WAIT_SCALE", "1", 0);
        ElementsE2e::SetUp();
        Setting("debug", "1");
        Setting("trace", "255");
        Conferences().FreeAll();
    }
    // The exchange again with one controller of the preset ("bri", "pri") and extra settings;
    // `lines` lines of the service on it. Before Start.
    void UseController(const std::string& preset, int lines, nlohmann::json extra = nlohmann::json::object()) {
        exchange_.Stop();
        extra["preset"] = preset;
        ASSERT_TRUE(exchange_.Start(nlohmann::json{{"controllers", nlohmann::json::array({extra})}}))
            << exchange_.Error();
        exchange_.ExportEnvironment();
        Setting("controller1\\used_bchannels", std::to_string(lines));
    }
    void TearDown() override {
        ElementsE2e::TearDown();
        Conferences().FreeAll();
    }

    // start -> "Warte" (digits until "#") -> the element block -> optional "Danach" (waits for
    // digits); a hang-up element "Aufgelegt".
    static std::string Project(const std::string& type, const std::string& lines, bool after) {
        std::string p = "voice_version='III/338'\r\nproject 'tr'\r\n\r\n"
                        "element 1 of start_type\r\n  name='Start'\r\n  goto 2\r\nend\r\n\r\n"
                        "element 2 of string_type\r\n  name='Warte'\r\n  goto 3\r\n  variable='Pin$'\r\n"
                        "  enddtmf='#'\r\n  end_time='600'\r\n  maxcount='8'\r\nend\r\n\r\n"
                        "element 3 of " + type + "\r\n  name='Element'\r\n" + lines +
                        (after ? "  goto 4\r\n" : "") + "end\r\n\r\n"
                        "element 4 of string_type\r\n  name='Danach'\r\n  variable='Rest$'\r\n"
                        "  enddtmf='#'\r\n  end_time='600'\r\n  maxcount='8'\r\nend\r\n\r\n"
                        "element 5 of disconn_type\r\n  name='Aufgelegt'\r\nend\r\n\r\nend_project\r\n\r\n";
        return p;
    }
    void Install(const std::string& type, const std::string& lines, bool after, int numbers = 1) {
        WriteProject("tr/tr.trx", Project(type, lines, after));
        for (int n = 1; n <= numbers; ++n) Number(n, std::to_string(99 + n), "tr\\tr.trx", {{"waittime", "0"}});
    }
    int Call(const std::string& called = "100") {
        return Sim().Offer({{"ctrl", 1}, {"called", called}, {"calling", "0301234"}});
    }
    // Waits for the project's first step, sets the list variables and lets the element start.
    void Release(tLine& line, int call, const std::map<std::string, std::vector<std::string>>& lists = {}) {
        ASSERT_TRUE(Pump([&] { return CurrentIs(line, "Warte"); })) << status_.All();
        SetLists(line, lists);
        ASSERT_TRUE(Sim().Dtmf(call, "#"));
    }
    static void SetLists(tLine& line, const std::map<std::string, std::vector<std::string>>& lists) {
        runtime::ScriptStateLock lock;
        for (const auto& [name, items] : lists) {
            bool isConst = false;
            auto* v = runtime::AsListVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
            ASSERT_NE(v, nullptr) << name;
            EXPECT_TRUE(v->Value.Assign({items.begin(), items.end()}));
        }
    }
    std::vector<std::string> List(tLine& line, const std::string& name) {
        runtime::ScriptStateLock lock;
        auto* v = runtime::AsListVar(line.Variables.FindVar(name));
        return v ? std::vector<std::string>(v->Value.begin(), v->Value.end()) : std::vector<std::string>{};
    }
    std::string Trace() {
        std::ifstream f(data_ + "trace.txt", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    bool Traced(const std::string& what) { return Trace().find(what) != std::string::npos; }
    bool Shown(const std::string& what) { return status_.All().find(what) != std::string::npos; }
    std::string ErrorOf(tLine& line) { return line.ErrorName(line.IntValue("QX_Error")); }
    // The exchange's events of a type, in order.
    std::vector<nlohmann::json> Events(const std::string& type, int call = -1) {
        nlohmann::json req = {{"cmd", "events"}, {"since", 0}, {"type", type}};
        if (call >= 0) req["call"] = call;
        std::vector<nlohmann::json> out;
        for (const auto& e : Sim().Request(req).value("events", nlohmann::json::array())) out.push_back(e);
        return out;
    }
    // Runs the engine until the exchange reported `count` events of the type (for the call).
    bool Await(const std::string& type, int call = -1, size_t count = 1) {
        return Pump([&] { return Events(type, call).size() >= count; });
    }
    // The next call the system placed (its event with the set-up). When none came: a failure
    // with the line's status lines, and an empty object, so its fields read as their defaults.
    nlohmann::json Outgoing() {
        if (!Await("outgoing", -1, outgoingSeen_ + 1)) {
            ADD_FAILURE() << "the system placed no call number " << outgoingSeen_ + 1 << "\n" << status_.All();
            return nlohmann::json::object();
        }
        return Events("outgoing")[outgoingSeen_++];
    }
    size_t outgoingSeen_ = 0;
    bool Idle(tLine& line) { return line.ProjectState() == psIdle && line.LineState() == lsIdle; }
    std::string Why(tLine& line) { return line.ProjectStateReason() + "\n" + status_.All(); }
};

}  // namespace tavrix::service::test
