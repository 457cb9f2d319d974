// The pop-up element with the real TCP command server on 127.0.0.1 and clients that log in,
// join groups and switch pop-ups on as users do; the engine runs on a thread of its own and
// the element on a line outside it, started on the engine thread.
#include <gtest/gtest.h>

#include <map>

#include "bus_element_fixture.h"
#include "popup_client.h"
#include "txElementsPopUp.h"
#include "txTcpServer.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;
using Lines = std::vector<std::string>;
// Received stops at a line equal to this text, so no test message may contain it as a line.
constexpr const char* kMark = "--mark--";

TEST(PopUpLinesTest, EveryLineBreakStartsALine) {
    EXPECT_EQ(PopUpLines({"a\r\nb"}), (Lines{"a", "b"}));
    EXPECT_EQ(PopUpLines({"a\nb\rc", "d"}), (Lines{"a", "b", "c", "d"}));
    // CR LF is one break, but two CRs are two breaks with an empty line between them.
    EXPECT_EQ(PopUpLines({"a\r\rb"}), (Lines{"a", "", "b"}));
    // An empty text still makes one empty line, whereas an empty list makes none.
    EXPECT_EQ(PopUpLines({""}), Lines{""});
    EXPECT_EQ(PopUpLines({}), Lines{});
}

// Fixture in which SetUp writes settings and accounts, Start then launches the service, and
// Connect needs the running server for its port.
class PopUpCase : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseFakeLibrary(1, 1);
        Setting("countdown", "0");
        Setting("controller1\\used_bchannels", "1");
        Setting("popup\\activatepopup", "1");
        // Connect logs in with this same password, so the two must change together.
        for (const char* user : {"anna", "bert", "carl", "dora", "erik", "sam"})
            ASSERT_TRUE(SetTcpAccount(user, "pw", "$6$", 1000).ok());
    }
    // The clients hang up before the service goes down, and the line is released only after the
    // base teardown, since elements run on it from the engine thread.
    void TearDown() override {
        clients_.clear();
        ServiceFixture::TearDown();
        line_.reset();
    }
    void Start(size_t maxQueued = 256 * 1024) {
        tTcpServerOptions o;
        o.BindAddress = "127.0.0.1";
        o.MaxQueuedBytes = maxQueued;
        factory_ = std::make_unique<tTcpCommandServerFactory>(o, true);
        TTavrixService::tOptions opt;
        // The options take a plain pointer, so factory_ has to outlive the service that uses it.
        opt.Tcp = factory_.get();
        StartEngineThread(std::move(opt));
        ASSERT_NE(factory_->Last(), nullptr);
        line_ = std::make_unique<ElementLine>(0);
    }
    // A client past the greeting; logged in (when user is given), in the groups, pop-ups on or off.
    PopUpClient& Connect(const std::string& name, const std::string& user, const Lines& groups,
                         bool popups, bool logout = false) {
        auto c = std::make_unique<PopUpClient>(factory_->Last()->Port());
        EXPECT_TRUE(c->Connected());
        // The greeting must be read here, or Ask would return it as the first line of the login
        // reply.
        EXPECT_TRUE(c->Read().has_value());
        if (!user.empty()) {
            EXPECT_EQ(c->Ask("login " + user + " pw"), Lines{"OK"});
        }
        for (const auto& g : groups) {
            EXPECT_EQ(c->Ask("group add " + g), Lines{"OK"});
        }
        if (popups) {
            EXPECT_EQ(c->Ask("popup on"), Lines{"OK"});
        }
        // Logging out comes last because the groups and the pop-up switch are set while logged in.
        if (logout) {
            EXPECT_EQ(c->Ask("logout"), Lines{"OK"});
        }
        // The map owns the client. The returned reference ends with TearDown or when another
        // client is stored under the same name.
        return *(clients_[name] = std::move(c));
    }
    // Clients A ("anna", "sales"), B ("bert", "sales" and "dev") and C take part; D has pop-ups
    // off and E switched them on but logged out.
    void Five() {
        Connect("A", "anna", {"sales"}, true);
        Connect("B", "bert", {"sales", "dev"}, true);
        Connect("C", "carl", {}, true);
        Connect("D", "dora", {"sales"}, false);
        Connect("E", "erik", {"sales"}, true, true);
    }
    // Looks up the server's number for a logged-in user by walking its connections, reading each
    // name under that user's lock. The result is 0 when nobody matches.
    uint64_t IdOf(const std::string& user) {
        uint64_t id = 0;
        factory_->Last()->WalkClients([&](tTcpConnection& c) {
            std::lock_guard lock(c.User.Lock);
            if (c.User.UserName == user) id = c.ClientId;
        });
        return id;
    }
    std::unique_ptr<tPopUpElement> Element(const std::vector<std::string>& params) {
        // The name "Pop" is the prefix the status texts are checked for, as in "Pop<1027>2".
        return MakeElement<tPopUpElement>(*line_, params, "Pop");
    }
    void Run(tPopUpElement& e) {
        // Clears what the previous run left on the line, so that the checks afterwards speak of
        // this run only.
        line_->Reset();
        OnEngine([&] { e.Start(); });
    }
    void SetList(const std::string& name, const Lines& items) {
        auto* v = line_->Var<rt::tStrLstVar>(name);
        ASSERT_NE(v, nullptr);
        // The script state is locked only for the assignment. The assertion above leaves just this
        // helper when the variable is missing, not the calling test.
        rt::ScriptStateLock lock;
        EXPECT_TRUE(v->Value.Assign(items));
    }
    void SetStr(const std::string& name, const std::string& value) {
        auto* v = line_->Var<rt::tStrVar>(name);
        ASSERT_NE(v, nullptr);
        rt::ScriptStateLock lock;
        EXPECT_TRUE(v->Value.Set(value));
    }
    // A message to every client that takes part, then what each of A, B and C got before it.
    std::map<std::string, Lines> Received() {
        // With no senduser given, the marker goes to every participating client. Frames reach a
        // client in order, so whatever was sent earlier stands before the marker, and a client
        // that got nothing is known without waiting for a deadline.
        auto mark = Element({"action 1", std::string("sendusermsg \"") + kMark + "\""});
        Run(*mark);
        std::map<std::string, Lines> got;
        for (const char* name : {"A", "B", "C"}) {
            Lines lines;
            while (auto l = clients_[name]->Read()) {
                if (*l == kMark) break;
                lines.push_back(*l);
            }
            // For one message "hello" the lines read are its header, "hello" and the marker's
            // header; dropping the last leaves exactly the message.
            if (!lines.empty()) lines.pop_back();  // the marker's own header
            got[name] = lines;
        }
        return got;
    }
    std::string Status() { return line_->status.empty() ? "" : line_->status.back(); }

    std::unique_ptr<tTcpCommandServerFactory> factory_;
    std::map<std::string, std::unique_ptr<PopUpClient>> clients_;
    std::unique_ptr<ElementLine> line_;
};

// The action doubles as the index into the two key tables in the test: 0 address, 1 user, 2 group,
// 3 identifier.
struct TargetCase {
    const char* name;
    int action;
    std::string target;  // an expression, or "T!" for the list below
    Lines list;
    std::vector<std::string> reached;
};

TEST_F(PopUpCase, MessagesReachTheClientsTheTargetNames) {
    Start();
    Five();
    // Built only after Five, because IdOf needs the clients logged in. An empty target, text or
    // list, means everyone. A single user name is compared with its case, while names in a list
    // are not.
    const std::vector<TargetCase> cases = {
        {"EmptyTargetReachesAll", 1, "\"\"", {}, {"A", "B", "C"}},
        {"EmptyListReachesAll", 2, "T!", {}, {"A", "B", "C"}},
        {"User", 1, "\"anna\"", {}, {"A"}},
        {"SingleTextCountsCase", 1, "\"ANNA\"", {}, {}},
        {"ListIgnoresCase", 1, "T!", {"nobody", "ANNA"}, {"A"}},
        {"Group", 2, "\"sales\"", {}, {"A", "B"}},
        {"GroupListIgnoresCase", 2, "T!", {"DEV"}, {"B"}},
        {"Address", 0, "\"127.0.0.1\"", {}, {"A", "B", "C"}},
        {"OtherAddress", 0, "\"127.0.0.2\"", {}, {}},
        {"Id", 3, "\"" + std::to_string(IdOf("carl")) + "\"", {}, {"C"}},
        {"IdList", 3, "T!", {std::to_string(IdOf("bert"))}, {"B"}},
    };
    static const char* const kKeys[] = {"sendip", "senduser", "sendgroup", "sendid"};
    static const char* const kMsgKeys[] = {"sendipmsg", "sendusermsg", "sendgroupmsg", "sendidmsg"};
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Set in every case, even where the target is a text, so no list is left over from the
        // case before.
        SetList("T!", c.list);
        // For the case "Group" this gives action 2, sendgroup "sales" and sendgroupmsg "hello".
        auto e = Element({"action " + std::to_string(c.action), std::string(kKeys[c.action]) + " " + c.target,
                          std::string(kMsgKeys[c.action]) + " \"hello\""});
        Run(*e);
        EXPECT_TRUE(line_->WentOn()) << line_->Reason();
        // Has to be checked before Received, whose marker run adds a status of its own.
        EXPECT_EQ(Status(), "Pop<1027>" + std::to_string(c.reached.size()));
        const auto got = Received();
        for (const char* name : {"A", "B", "C"}) {
            const bool reached = std::find(c.reached.begin(), c.reached.end(), name) != c.reached.end();
            EXPECT_EQ(got.at(name), (reached ? Lines{"++ 127.0.0.1 1", "hello"} : Lines{})) << name;
        }
    }
    // Nothing ever reached the client with pop-ups off or the one not logged in.
    EXPECT_EQ(clients_["D"]->Ask("popup"), (Lines{"popups deactivated", "OK"}));
    // Ask returns lines in the order they arrived, so a pop-up sent earlier would show up ahead of
    // this reply and break the comparison.
    EXPECT_EQ(clients_["E"]->Ask("popup"), (Lines{"ERROR - you must login first"}));
}

TEST_F(PopUpCase, EveryLineOfAMessageIsCountedInItsHeader) {
    Start();
    Connect("A", "anna", {"sales"}, true);
    Connect("B", "bert", {}, true);
    Connect("C", "carl", {}, true);
    SetList("M!", {"one", "two", "three"});
    auto list = Element({"action 1", "senduser \"anna\"", "sendusermsg M!"});
    Run(*list);
    EXPECT_EQ(Received().at("A"), (Lines{"++ 127.0.0.1 3", "one", "two", "three"}));

    // A value holding line breaks cannot make a client see a frame of its own.
    SetStr("S$", "a\r\nb\n++ 127.0.0.1 1\rforged");
    auto text = Element({"action 1", "senduser \"anna\"", "sendusermsg S$"});
    Run(*text);
    EXPECT_EQ(Received().at("A"), (Lines{"++ 127.0.0.1 4", "a", "b", "++ 127.0.0.1 1", "forged"}));
}

TEST_F(PopUpCase, ListsOfClientsAndGroupsComeSorted) {
    Start();
    Five();
    // Joins "Sales" with a capital, to show that the filter and the group list treat it as the
    // same group as "sales".
    Connect("F", "sam", {"Sales", "zoo"}, true);
    auto clients = Element({"action 4", "enumaddrgroup \"SALES\"", "enumaddrvar C!"});
    Run(*clients);
    EXPECT_TRUE(line_->WentOn()) << line_->Reason();
    Lines expected;
    for (const char* user : {"anna", "bert", "sam"})
        expected.push_back(std::to_string(IdOf(user)) + " 127.0.0.1 " + user);
    // The order is that of the texts, not of the numbers: a line starting with 10 comes before one
    // starting with 9.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(line_->Var<rt::tStrLstVar>("C!")->Value, expected);
    EXPECT_EQ(Status(), "Pop<1030>3");

    auto all = Element({"action 4", "enumaddrvar C!"});
    Run(*all);
    // Without a filter these are anna, bert, carl and sam; dora has pop-ups off and erik is logged
    // out.
    EXPECT_EQ(line_->Var<rt::tStrLstVar>("C!")->Value.size(), 4u);

    auto groups = Element({"action 5", "enumgroupvar G!"});
    Run(*groups);
    EXPECT_EQ(line_->Var<rt::tStrLstVar>("G!")->Value, (Lines{"dev", "sales", "zoo"}));
    EXPECT_EQ(Status(), "Pop<1031>3");
}

struct FailCase {
    const char* name;
    std::vector<std::string> params;
    std::string error, reason;
};

TEST_F(PopUpCase, FailuresSendNothing) {
    Start();
    Connect("A", "anna", {}, true);
    Connect("B", "bert", {}, true);
    Connect("C", "carl", {}, true);
    // BadUser, BadGroup and BadId give no message at all, and the reason still names the target.
    const std::vector<FailCase> cases = {
        {"MissingTargetList", {"action 1", "senduser Missing!", "sendusermsg \"x\""}, "errWrongExpr", "Missing!: 3"},
        {"BadTarget", {"action 0", "sendip +", "sendipmsg \"x\""}, "errWrongExpr", "<1024>+"},
        {"BadUser", {"action 1", "senduser +"}, "errWrongExpr", "<1036>+"},
        {"BadGroup", {"action 2", "sendgroup +"}, "errWrongExpr", "<1025>+"},
        {"BadId", {"action 3", "sendid +"}, "errWrongExpr", "<1037>+"},
        {"BadMessage", {"action 1", "sendusermsg +"}, "errWrongExpr", "<1026>+"},
        {"MissingMessageList", {"action 1", "sendusermsg M!"}, "errWrongExpr", "M!: 3"},
        {"BadFilter", {"action 4", "enumaddrgroup +", "enumaddrvar C!"}, "errWrongExpr", "<1028>+"},
        {"ListIntoText", {"action 4", "enumaddrvar X$"}, "errWrongExpr", "<1029>X$"},
        {"GroupsIntoConstant", {"action 5", "enumgroupvar Fixed"}, "errOverwriteConst", "Fixed: 10"},
    };
    for (const FailCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto e = Element(c.params);
        Run(*e);
        EXPECT_EQ(line_->Error(), c.error);
        EXPECT_EQ(line_->Reason(), "error/" + c.reason);
    }
    // One marker after all the failures is enough: a message sent by any of them would stand
    // before it.
    const auto got = Received();
    for (const auto& [name, lines] : got) EXPECT_EQ(lines, Lines{}) << name;

    // The service is already running, so the setting is changed on the engine thread, and the next
    // element started must see it.
    OnEngine([&] { engine_->EditSettings().ActivatePopup = false; });
    auto off = Element({"action 1", "sendusermsg \"x\""});
    Run(*off);
    EXPECT_EQ(line_->Error(), "errPopup");
    EXPECT_EQ(line_->Reason(), "error/<1035>");

    // Switched on again, or the unknown action would end in errPopup as well.
    OnEngine([&] { engine_->EditSettings().ActivatePopup = true; });
    auto other = Element({"action 6"});
    // Without a following element the line has nowhere to go on to, which the "noout" in the
    // reason shows.
    other->NextElement = nullptr;
    Run(*other);
    EXPECT_EQ(line_->Reason(), "popup/start/other/noout");
}

TEST_F(PopUpCase, AClientThatStopsReadingHoldsUpNothing) {
    // A limit of 64 KiB instead of the default 256 KiB lets the silent client's queue fill up
    // sooner.
    Start(64 * 1024);
    Connect("A", "anna", {}, true);
    Connect("B", "bert", {}, true);
    Connect("C", "carl", {}, true);
    Connect("S", "sam", {}, true);  // never reads again
    SetStr("Big$", std::string(4000, 'z'));
    auto e = Element({"action 1", "sendusermsg Big$"});
    // Far more than the slow client's queue and socket buffers hold: the element never waits
    // for it, and the others get every message.
    constexpr int kMessages = 400;
    // Each message takes 16 bytes of header and 4002 of text with their line ends, so 400 of them
    // come to about 1.6 MB for the client that does not read.
    for (int i = 0; i < kMessages; ++i) {
        Run(*e);
        // The three readers empty their connection in every round, so their own queues stay far
        // below the limit.
        for (const char* name : {"A", "B", "C"}) {
            ASSERT_EQ(clients_[name]->Read(), "++ 127.0.0.1 1") << name << " " << i;
            ASSERT_EQ(clients_[name]->Read()->size(), 4000u);
        }
    }
}

}  // namespace
}  // namespace tavrix::service::test
