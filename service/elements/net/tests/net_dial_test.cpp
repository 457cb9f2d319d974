// The HTTP element's dial-up actions against a fake dial-up backend whose notifier runs on a
// thread of its own.
#include <cstring>
#include <thread>

#include <algorithm>

#include "moRas.h"
#include "net_fixture.h"

namespace tavrix::service::nettest {
namespace {

// Stands in for the system's dial-up service. Tests set the results it returns, where 0 is
// success, and read back what the element asked of it. Records are written as raw bytes at fixed
// offsets, so those offsets have to match the ones the element reads.
class FakeRas : public runtime::RasBackend {
public:
    // Handle and entry name of each open connection, in the order in which they are enumerated.
    std::vector<std::pair<runtime::HRASCONN, std::string>> connections;
    uint32_t enumResult = 0, hangUpResult = 0;
    // Handles passed to HangUp, in order. Tests compare the whole list, so a second hang-up of the
    // same connection would show.
    std::vector<runtime::HRASCONN> hungUp;

    uint32_t EnumConnections(uint8_t* buffer, uint32_t* size, uint32_t* count) override {
        if (enumResult) return enumResult;
        // The element is expected to offer room for 100 records at once. The fake relies on that
        // and does not check the size again while writing.
        EXPECT_EQ(*size, 100 * runtime::kRasConnSize);
        for (size_t i = 0; i < connections.size(); ++i) {
            uint8_t* e = buffer + i * runtime::kRasConnSize;
            // Within a record the handle is at offset 4 and the zero-terminated name at offset 8.
            std::memcpy(e + 4, &connections[i].first, 4);
            std::strcpy(reinterpret_cast<char*>(e + 8), connections[i].second.c_str());
        }
        *count = static_cast<uint32_t>(connections.size());
        return 0;
    }
    uint32_t HangUp(runtime::HRASCONN c) override {
        // Recorded before the result is returned, so a refused hang-up is listed as well.
        hungUp.push_back(c);
        return hangUpResult;
    }
    uint32_t GetErrorString(uint32_t error, char* buffer, uint32_t size) override {
        // The text carries the number, so a reason such as "fake error 668" proves that the
        // element asked for the error's text.
        std::snprintf(buffer, size, "fake error %u", error);
        return 0;
    }

    // Dialling. The entry "Work" holds the user name "alice".
    uint32_t paramsResult = 0, dialResult = 0;
    std::string paramsEntry, dialledEntry, dialledUser;
    // Differs from the handles 11 and 12 of the open connections, so a test can tell a hang-up of
    // the dialled connection from one of those.
    runtime::HRASCONN handle = 40;
    // Stays null until a dial succeeds; Notify calls it without a check and so needs a successful
    // dial first.
    runtime::RasDialFunc1 notifier = nullptr;
    std::string address = "10.1.2.3";
    uint32_t projectionRoom = runtime::kRasPppIpSize;  // more: the first request is refused as too small
    // Counts every request for the address, including one refused as too small.
    int projections = 0;

    uint32_t GetEntryDialParams(const char* phonebook, uint8_t* params, int32_t* password) override {
        EXPECT_EQ(phonebook, nullptr);
        // The caller has to put the size of the structure into its first four bytes before the
        // call.
        EXPECT_EQ(Get32(params), runtime::kRasDialParamsSize);
        // The entry name is at offset 4 and the user name at offset 519, the same places Dial
        // reads. The name is noted even when the call then fails.
        paramsEntry = reinterpret_cast<const char*>(params + 4);
        if (paramsResult) return paramsResult;
        std::strcpy(reinterpret_cast<char*>(params + 519), "alice");
        *password = 0;
        return 0;
    }
    uint32_t Dial(const void*, const char*, const uint8_t* params, uint32_t kind, void* notify,
                  runtime::HRASCONN* connection) override {
        // Kind 1 says that the pointer is a RasDialFunc1, which the cast below depends on.
        EXPECT_EQ(kind, 1u);
        dialledEntry = reinterpret_cast<const char*>(params + 4);
        dialledUser = reinterpret_cast<const char*>(params + 519);
        *connection = handle;
        // The handle has been handed out before this return, so a refused dial still leaves a
        // connection that the element must hang up.
        if (dialResult) return dialResult;
        notifier = reinterpret_cast<runtime::RasDialFunc1>(notify);
        return 0;
    }
    uint32_t GetProjectionInfo(runtime::HRASCONN c, uint32_t kind, void* buffer, uint32_t* size) override {
        ++projections;
        EXPECT_EQ(c, handle);
        EXPECT_EQ(kind, runtime::kRasProjectionPppIp);
        // Reports the size needed and fails with 603; the caller is meant to come back with a
        // larger buffer.
        if (*size < projectionRoom) {
            *size = projectionRoom;
            return 603;
        }
        auto* record = static_cast<uint8_t*>(buffer);
        EXPECT_EQ(Get32(record), runtime::kRasPppIpSize);
        // The address is text at offset 8 of the record, after the size that the caller filled in.
        std::strcpy(reinterpret_cast<char*>(record + 8), address.c_str());
        return 0;
    }
    // A state change reported from a thread of the backend, as the real ones do.
    void Notify(uint32_t state, uint32_t error = 0) {
        // The join makes the notifier finish before Notify returns. Whatever it posted to the
        // engine is then already counted, and tests can compare counts without waiting.
        std::thread([this, state, error] { notifier(handle, 0xCCCD, state, error, 0); }).join();
    }

private:
    // Copies the bytes instead of casting the pointer, as the buffer need not be aligned for a
    // 32-bit read.
    static uint32_t Get32(const uint8_t* p) {
        uint32_t v = 0;
        std::memcpy(&v, p, 4);
        return v;
    }
};

// Installs the fake for one test, with "Work" as connection 11 and "Home" as 12. The fixture
// shares ownership, so tests can go on reading the records while the element uses the backend.
class DialTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        fake_ = std::make_shared<FakeRas>();
        fake_->connections = {{11, "Work"}, {12, "Home"}};
        runtime::SetRasBackend(fake_);
    }
    void TearDown() override {
        // Takes the fake out again, so that the next test does not start with this one's
        // connections.
        runtime::SetRasBackend(nullptr);
        NetTest::TearDown();
    }
    std::shared_ptr<FakeRas> fake_;
};

TEST_F(DialTest, EnumeratingTwiceAppendsTheNamesTwice) {
    auto& e = Add<tHTTPElement>({{"action", "0"}, {"connvar", "Names!"}});
    Run(e);
    ASSERT_TRUE(Ended("http/msg/rasenum/thread/noout")) << Reason();
    Run(e);
    ASSERT_TRUE(Ended("http/msg/rasenum/thread/noout")) << Reason();
    // The second run adds to the list instead of replacing it, and keeps the order of the
    // enumeration.
    EXPECT_EQ(List("Names!"), (std::vector<std::string>{"Work", "Home", "Work", "Home"}));
    fake_->enumResult = 603;
    Run(e);
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<556>603");
    // A string variable is refused where a list is needed. The enumeration would still fail with
    // 603 here, so the <557> shows that the variable is judged first.
    Run(Add<tHTTPElement>({{"action", "0"}, {"connvar", "Names$"}}));
    EXPECT_EQ(Reason(), "error/<557>");
}

TEST_F(DialTest, HangUpNamesEntriesExactly) {
    struct Case {
        const char* entry;
        uint32_t hangUpResult;
        const char* reason;
    };
    const Case cases[] = {
        {"work", 0, "error/<570>"},
        {"Work", 668, "error/<569>fake error 668"},
        {"Work", 0, "http/msg/rasdisc/thread/noout"},
    };
    // The first row differs from the entry only in case and finds nothing. The second finds
    // connection 11 but has its hang-up refused. The third succeeds, and its status is the one
    // checked after the loop.
    for (const Case& c : cases) {
        fake_->hangUpResult = c.hangUpResult;
        fake_->hungUp.clear();
        Run(Add<tHTTPElement>({{"action", "2"}, {"rasdisconnect", Q(c.entry)}}));
        EXPECT_EQ(Reason(), c.reason) << c.entry;
        if (std::string(c.entry) == "Work") {
            EXPECT_EQ(fake_->hungUp, std::vector<runtime::HRASCONN>{11});
        }
    }
    EXPECT_TRUE(Contains(LastStatus(), "<568>")) << LastStatus();
    // When the enumeration itself fails, this action reports the error's text, where action 0
    // gives the bare number.
    fake_->enumResult = 610;
    Run(Add<tHTTPElement>({{"action", "2"}, {"rasdisconnect", Q("Work")}}));
    EXPECT_EQ(Reason(), "error/<571>fake error 610");
}

class DialUpTest : public DialTest {
protected:
    // Adds an element that dials "Work". A time-out of "0" sets no limit, and an empty ipVar
    // leaves the address parameter out altogether. The caller starts it with Begin, which leaves
    // the dial in progress.
    tHTTPElement& Dial(const std::string& timeout = "0", const std::string& ipVar = "") {
        std::vector<std::pair<std::string, std::string>> params = {
            {"action", "1"}, {"rasconnect", Q("Work")}, {"rasconnecttimeout", timeout}};
        if (!ipVar.empty()) params.push_back({"rasconnectipvar", ipVar});
        return Add<tHTTPElement>(params);
    }
    // A state change from the backend, and the engine thread's turn with what it woke.
    void Report(uint32_t state, uint32_t error = 0) {
        fake_->Notify(state, error);
        // The notifier only wakes the element; the state change is acted on in this turn of the
        // engine thread.
        ASSERT_TRUE(Complete());
    }
    bool Shown(const std::string& status) {
        // Searches the whole history, because later state changes put their own lines after the
        // one looked for.
        return std::find(line_->status.begin(), line_->status.end(), status) != line_->status.end();
    }
    bool Running() {
        // ThreadRunning is shared with other threads and is read under the line's lock.
        std::lock_guard lock(line_->ThreadLock);
        return line_->ThreadRunning;
    }
};

TEST_F(DialUpTest, TheNotifierEndsTheDialOnTheEngineThread) {
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> reports;  // state, error
        const char* ipVar;
        uint32_t projectionRoom;
        const char* reason;
        bool hungUp;
    };
    // State 0x2000 is "Connected" and ends the dial well; a report with an error ends it at any
    // state. The row with room 64 makes the fake refuse a smaller buffer, which sends the element
    // through its second request.
    const Case cases[] = {
        {"connected, address into a string", {{0, 0}, {3, 0}, {0x2000, 0}}, "Ip$", 40,
         "http/msg/resconn/thread/noout", false},
        {"connected, address appended to a list", {{0x2000, 0}}, "Ips!", 64,
         "http/msg/resconn/thread/noout", false},
        {"connected without an address variable", {{0x2000, 0}}, "", 40,
         "http/msg/resconn/thread/noout", false},
        {"failure while connecting", {{0, 0}, {2, 678}}, "Ip$", 40, "error/<564>fake error 678", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_->hungUp.clear();
        fake_->projections = 0;
        fake_->projectionRoom = c.projectionRoom;
        // Both variables get a known value in every round, so a round that should leave them alone
        // can prove it.
        SetStr("Ip$", "before");
        EXPECT_TRUE(List("Ips!").Assign({"earlier"}));
        tHTTPElement& e = Dial("0", c.ipVar);
        Begin(e);
        ASSERT_TRUE(Waiting());
        EXPECT_TRUE(Running()) << "the line counts the dial's time";
        EXPECT_EQ(LastStatus(), e.Name + "<565>Work");
        EXPECT_EQ(fake_->paramsEntry, "Work");
        EXPECT_EQ(fake_->dialledEntry, "Work");
        EXPECT_EQ(fake_->dialledUser, "alice") << "dialled with the entry's stored parameters";
        // Each report gets its own engine turn. The reason is set by the last one, so the earlier
        // ones must have left the dial waiting.
        for (const auto& [state, error] : c.reports) Report(state, error);
        EXPECT_EQ(Reason(), c.reason);
        EXPECT_FALSE(Waiting());
        EXPECT_FALSE(Running());
        for (const auto& [state, error] : c.reports) {
            // A report with an error ends the dial with an error reason, so its plain state text
            // is not looked for.
            if (error) continue;
            EXPECT_TRUE(Shown(e.Name + ": " + DialStateText(state, 0))) << state;
        }
        using Handles = std::vector<runtime::HRASCONN>;
        using Names = std::vector<std::string>;
        EXPECT_EQ(fake_->hungUp, c.hungUp ? Handles{40} : Handles{});
        const bool connected = !c.hungUp;
        const std::string ipVar = c.ipVar;
        // The string variable is overwritten, while the list keeps "earlier" and gets the address
        // behind it.
        EXPECT_EQ(Str("Ip$"), connected && ipVar == "Ip$" ? "10.1.2.3" : "before");
        const Names list = connected && ipVar == "Ips!" ? Names{"earlier", "10.1.2.3"} : Names{"earlier"};
        EXPECT_EQ(List("Ips!"), list);
        if (ipVar.empty()) {
            // Without a variable to fill, the backend is not asked for the address at all.
            EXPECT_EQ(fake_->projections, 0);
        }
        // A connection that was made outlives the call.
        EndLineRuns(*line_);
        // Ending the line's runs leaves a finished connection up, and a failed one that was
        // already hung up is not hung up a second time.
        EXPECT_EQ(fake_->hungUp.size(), c.hungUp ? 1u : 0u);
    }
}

TEST_F(DialUpTest, RefusalsBeforeAndAtTheDial) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> params;
        uint32_t paramsResult, dialResult;
        const char* error;
        const char* reason;
    };
    const Case cases[] = {
        {"bad entry", {{"rasconnect", "1+"}}, 0, 0, "errWrongExpr", "error/<559>1+"},
        {"bad time-out", {{"rasconnecttimeout", "\"a\"+"}}, 0, 0, "errWrongExpr", "error/<560>\"a\"+"},
        {"address variable of another kind", {{"rasconnectipvar", "Ip"}}, 0, 0, "errWrongExpr", "Ip: 11"},
        {"dial parameters unreadable", {}, 623, 0, "errMiscWin32", "error/<561>623"},
        {"dial refused at once", {}, 0, 633, "errMiscWin32", "error/<563>fake error 633"},
    };
    // An integer variable named Ip gives the third row its variable of the wrong kind.
    line_->AddInt("Ip", 0, false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake_->paramsResult = c.paramsResult;
        fake_->dialResult = c.dialResult;
        fake_->hungUp.clear();
        std::vector<std::pair<std::string, std::string>> params = {{"action", "1"}, {"rasconnect", Q("Work")}};
        // The row's own parameters come last, so the "bad entry" row sets rasconnect twice and the
        // later value is the one that counts.
        params.insert(params.end(), c.params.begin(), c.params.end());
        Run(Add<tHTTPElement>(params));
        EXPECT_EQ(Error(), c.error);
        // Only part of the reason is compared, as the row for the variable's kind gives it without
        // the "error/" prefix.
        EXPECT_TRUE(Contains(Reason(), c.reason)) << Reason();
        EXPECT_FALSE(Waiting());
        EXPECT_FALSE(Running());
        // A connection the refused dial had begun is hung up.
        using Handles = std::vector<runtime::HRASCONN>;
        // Rows that fail before the dial have no connection to hang up. The refused dial had been
        // given handle 40, and that has to be released.
        EXPECT_EQ(fake_->hungUp, c.dialResult ? Handles{40} : Handles{});
    }
}

TEST_F(DialUpTest, TimeOutHangsUpAndALateNotificationChangesNothing) {
    SetStr("Ip$", "before");
    tHTTPElement& e = Dial("1", "Ip$");
    Begin(e);
    EXPECT_EQ(line_->IpTimeout, 2) << "a time-out of 1 becomes 2 s";
    // A state change during the dial does not extend the time: the two ticks that follow still end
    // it.
    Report(0);
    Tick();
    EXPECT_TRUE(Waiting());
    // The first tick leaves one of the 2 seconds, and this one uses it up.
    Tick();
    EXPECT_EQ(Error(), "errMiscWin32");
    EXPECT_EQ(Reason(), "error/<524>");
    EXPECT_EQ(fake_->hungUp, std::vector<runtime::HRASCONN>{40});
    EXPECT_FALSE(Waiting());
    EXPECT_FALSE(Running());
    // Taken after the time-out has done its work, so a difference can only come from the late
    // notification.
    const int posted = target_.Posted();
    const size_t shown = line_->status.size();
    // Notify is used directly because Report would insist on an engine turn, and here there must
    // be nothing to do.
    fake_->Notify(0x2000);
    EXPECT_EQ(target_.Posted(), posted) << "nothing reaches the engine after the time-out";
    EXPECT_EQ(Str("Ip$"), "before");
    EXPECT_EQ(line_->status.size(), shown);
    EXPECT_EQ(fake_->projections, 0);
}

TEST_F(DialUpTest, TimeOutZeroLeavesTheEndToTheBackend) {
    Begin(Dial("0"));
    // Five ticks are well past the 2 seconds that end the dial in the time-out test, yet the dial
    // goes on until the backend reports.
    for (int i = 0; i < 5; ++i) Tick();
    EXPECT_TRUE(Waiting());
    Report(0x2000);
    EXPECT_EQ(Reason(), "http/msg/resconn/thread/noout");
}

TEST_F(DialUpTest, TheCallsEndHangsUpADialInProgress) {
    // Connections released while the call goes on: the element hears of it. The call's end:
    // nothing reaches the element any more.
    for (const bool callEnds : {false, true}) {
        SCOPED_TRACE(callEnds ? "call ends" : "connections released");
        fake_->hungUp.clear();
        Begin(Dial("0", "Ip$"));
        // The baseline is taken with the dial in progress, so that the call's end and the late
        // report can each be shown to post nothing.
        const int posted = target_.Posted();
        if (callEnds) {
            EndLineRuns(*line_);
            EXPECT_EQ(target_.Posted(), posted);
            // The backend may still call the notifier after the hang-up; by then the call has gone
            // and the report must be dropped.
            fake_->Notify(0x2000);
            EXPECT_EQ(target_.Posted(), posted);
            // The line stand-in does not end itself: free it for the next round.
            line_->ThreadActive = false;
            line_->CurrentElement = nullptr;
            // ThreadRunning is cleared under the same lock that Running takes to read it.
            std::lock_guard lock(line_->ThreadLock);
            line_->ThreadRunning = false;
        } else {
            // Here the line lives on, so the element is woken and ends with error 631 in the
            // normal way, through an engine turn.
            CloseLineClients(*line_);
            ASSERT_TRUE(Complete());
            EXPECT_EQ(Reason(), "error/<564>fake error 631");
            EXPECT_FALSE(Waiting());
        }
        // Both ways release the dialled connection, and exactly once.
        EXPECT_EQ(fake_->hungUp, std::vector<runtime::HRASCONN>{40});
    }
}

// The states fall into three runs, from 0, from 0x1000 and from 0x2000. The last three rows are
// the first values past each run, 22, 0x1004 and 0x2002, and give an empty text.
TEST(DialStateTextTest, EveryStateHasItsText) {
    const std::pair<uint32_t, const char*> rows[] = {
        {0, "Opening port"}, {1, "Port opened"}, {2, "Connecting device"}, {3, "Device connected"},
        {4, "All devices connected"}, {5, "Start authenticating"}, {6, "Authentication: notify"},
        {7, "Authentication: retry"}, {8, "Authentication: callback"},
        {9, "Authentication: change password"}, {10, "Authentication: projecting"},
        {11, "Authentication: link speed"}, {12, "Authentication: acknowledge"},
        {13, "Authentication: reauthenticate"}, {14, "Authenticated"}, {15, "Preparing for callback"},
        {16, "Waiting for modem reset"}, {17, "Waiting for callback"}, {18, "Projected"},
        {19, "Start authentication"}, {20, "Callback complete"}, {21, "Logging on network"},
        {0x1000, "Interactive"}, {0x1001, "Retry Authentication"}, {0x1002, "Callback set by caller"},
        {0x1003, "Password expired"}, {0x2000, "Connected"}, {0x2001, "Disconnected"},
        {22, ""}, {0x1004, ""}, {0x2002, ""}};
    for (const auto& [state, text] : rows) EXPECT_EQ(DialStateText(state, 0), text) << state;
}

}  // namespace
}  // namespace tavrix::service::nettest
