// The HTTP element's dial-up listing and hang-up against a fake dial-up backend.
#include <cstring>

#include "moRas.h"
#include "net_fixture.h"

namespace tavrix::service::nettest {
namespace {

// Exercises the HTTP element's actions 0 and 2 and the dial state texts without a real dial-up
// link. FakeRas writes records in the layout the element reads, returns the codes a test has set
// and notes the handles it was told to hang up. DialTest installs a fresh fake with two entries
// before each test and removes it afterwards; the shared pointer lets a test change the fake's
// answers between runs.
class FakeRas : public runtime::RasBackend {
public:
    std::vector<std::pair<runtime::HRASCONN, std::string>> connections;
    uint32_t enumResult = 0, hangUpResult = 0;
    std::vector<runtime::HRASCONN> hungUp;

    uint32_t EnumConnections(uint8_t* buffer, uint32_t* size, uint32_t* count) override {
        // A set error code returns before the buffer or the count is touched.
        if (enumResult) return enumResult;
        // The size is in bytes and must offer room for 100 records.
        EXPECT_EQ(*size, 100 * runtime::kRasConnSize);
        for (size_t i = 0; i < connections.size(); ++i) {
            uint8_t* e = buffer + i * runtime::kRasConnSize;
            // The handle lies at offset 4 and the zero-ended name at offset 8 of each record, the
            // same offsets ActiveConnections reads.
            std::memcpy(e + 4, &connections[i].first, 4);
            std::strcpy(reinterpret_cast<char*>(e + 8), connections[i].second.c_str());
        }
        *count = static_cast<uint32_t>(connections.size());
        return 0;
    }
    uint32_t HangUp(runtime::HRASCONN c) override {
        // Noted even when the result is an error, so the 668 case below also finds handle 11.
        hungUp.push_back(c);
        return hangUpResult;
    }
    uint32_t GetErrorString(uint32_t error, char* buffer, uint32_t size) override {
        std::snprintf(buffer, size, "fake error %u", error);
        return 0;
    }
};

class DialTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        fake_ = std::make_shared<FakeRas>();
        fake_->connections = {{11, "Work"}, {12, "Home"}};
        runtime::SetRasBackend(fake_);
    }
    void TearDown() override {
        // The backend is held outside the fixture; left in place, it would still answer after this
        // test.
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
    // The second run appends to the list instead of replacing it, so both names appear twice.
    EXPECT_EQ(List("Names!"), (std::vector<std::string>{"Work", "Home", "Work", "Home"}));
    fake_->enumResult = 603;
    Run(e);
    EXPECT_EQ(Error(), "errMiscWin32");
    // Listing reports the bare code, so the reason ends in 603 and not in "fake error 603".
    EXPECT_EQ(Reason(), "error/<556>603");
    // "Names$" is no list name and is refused before the worker starts: text 557 appears although
    // enumResult is still 603.
    Run(Add<tHTTPElement>({{"action", "0"}, {"connvar", "Names$"}}));
    EXPECT_EQ(Reason(), "error/<557>");
}

TEST_F(DialTest, HangUpNamesEntriesExactly) {
    struct Case {
        const char* entry;
        uint32_t hangUpResult;
        const char* reason;
    };
    // The first row differs from the entry only in case and must not match. The successful row
    // comes last because the status text 568 is checked after the loop.
    const Case cases[] = {
        {"work", 0, "error/<570>"},
        {"Work", 668, "error/<569>fake error 668"},
        {"Work", 0, "http/msg/rasdisc/thread/noout"},
    };
    for (const Case& c : cases) {
        fake_->hangUpResult = c.hangUpResult;
        fake_->hungUp.clear();
        Run(Add<tHTTPElement>({{"action", "2"}, {"rasdisconnect", Q(c.entry)}}));
        EXPECT_EQ(Reason(), c.reason) << c.entry;
        if (std::string(c.entry) == "Work") {
            // Handle 11 belongs to "Work"; "Home" with 12 must stay connected.
            EXPECT_EQ(fake_->hungUp, std::vector<runtime::HRASCONN>{11});
        }
    }
    EXPECT_TRUE(Contains(LastStatus(), "<568>")) << LastStatus();
    fake_->enumResult = 610;
    Run(Add<tHTTPElement>({{"action", "2"}, {"rasdisconnect", Q("Work")}}));
    // Unlike listing, a hang-up whose enumeration fails shows the error's text.
    EXPECT_EQ(Reason(), "error/<571>fake error 610");
}

TEST(DialStateTextTest, EveryStateHasItsText) {
    // The last three rows are the first values past each range, 22, 0x1004 and 0x2002, and give an
    // empty text.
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
