// Dial-up wrappers with and without a backend.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>

#include "moRas.h"

namespace tavrix::runtime::test {
namespace {

// The backend is shared by the whole process, so clearing it after each test is what lets the next
// one start with `RasAvailable()` false. The first test below depends on this, as it sets no
// backend itself.
class RasTest : public ::testing::Test {
protected:
    void TearDown() override { SetRasBackend(nullptr); }
};

// Every wrapper once, with arguments a wrapper without a backend must leave alone.
struct Calls {
    std::array<uint8_t, kRasDialParamsSize> params{};
    std::array<uint8_t, kRasConnSize> conns{};
    std::array<char, 100> text{};
    // These four start values are repeated in `Untouched()`; change both places together.
    uint32_t size = 1234, count = 5678;
    HRASCONN conn = 42;
    int32_t password = 9;

    // Fills the buffers with marker bytes, then makes the ten calls in the order written, since a
    // braced list is evaluated left to right. Several calls share `conns`, `size` and `count`, so
    // a stray write shows up afterwards but not which call made it.
    std::array<uint32_t, 10> Run() {
        params.fill(0xAB);
        conns.fill(0xCD);
        text.fill('q');
        return {RasDial(nullptr, nullptr, params.data(), 1, nullptr, &conn),
                RasEnumConnections(conns.data(), &size, &count),
                RasGetErrorString(600, text.data(), text.size()),
                RasHangUp(conn),
                RasGetProjectionInfo(conn, kRasProjectionPppIp, conns.data(), &size),
                RasGetEntryDialParams(nullptr, params.data(), &password),
                RasEnumEntries(nullptr, nullptr, conns.data(), &size, &count),
                RasCreatePhonebookEntry(nullptr, nullptr),
                RasEditPhonebookEntry(nullptr, nullptr, "entry"),
                RasDeleteEntry(nullptr, "entry")};
    }
    // Valid only after `Run()`: before it the buffers still hold zeros and the first comparison
    // fails.
    bool Untouched() const {
        for (uint8_t b : params) if (b != 0xAB) return false;
        for (uint8_t b : conns) if (b != 0xCD) return false;
        for (char c : text) if (c != 'q') return false;
        return size == 1234 && count == 5678 && conn == 42 && password == 9;
    }
};

TEST_F(RasTest, WithoutABackendEveryWrapperAnswers599AndTouchesNothing) {
    EXPECT_FALSE(RasAvailable());
    Calls c;
    for (uint32_t result : c.Run()) EXPECT_EQ(result, kRasNotAvailable);
    EXPECT_TRUE(c.Untouched());
}

TEST_F(RasTest, ABackendWithoutAnOperationAnswers599ForIt) {
    // A plain `RasBackend` overrides nothing, so `RasAvailable()` turns true while each operation
    // still answers 599. Being available says only that a backend is set, not that it can do
    // anything.
    SetRasBackend(std::make_shared<RasBackend>());
    EXPECT_TRUE(RasAvailable());
    Calls c;
    for (uint32_t result : c.Run()) EXPECT_EQ(result, kRasNotAvailable);
    EXPECT_TRUE(c.Untouched());
    SetRasBackend(nullptr);
    EXPECT_FALSE(RasAvailable());
}

// A backend that answers each operation with its own code and records what it was given.
class RecordingBackend final : public RasBackend {
public:
    // One record per call, each closed by a semicolon, so a single string comparison checks
    // arguments, order and number of calls. Methods that write no record are checked through their
    // output instead.
    std::string seen;
    // Needs a non-null `phonebook`, because a `std::string` cannot be built from null. `params[0]`
    // is promoted to int, so 0x1C is recorded as 28.
    uint32_t Dial(const void*, const char* phonebook, const uint8_t* params, uint32_t kind,
                  void* notifier, HRASCONN* connection) override {
        seen += "dial " + std::string(phonebook) + " " + std::to_string(params[0]) + " " +
                std::to_string(kind) + (notifier ? " notifier" : "") + ";";
        *connection = 7;
        return 0;
    }
    uint32_t EnumConnections(uint8_t*, uint32_t* size, uint32_t* count) override {
        seen += "enum " + std::to_string(*size) + ";";
        *count = 0;
        return 1;
    }
    uint32_t GetErrorString(uint32_t error, char* buffer, uint32_t size) override {
        std::snprintf(buffer, size, "error %u", error);
        return 2;
    }
    uint32_t HangUp(HRASCONN connection) override {
        seen += "hangup " + std::to_string(connection) + ";";
        return 3;
    }
    uint32_t GetProjectionInfo(HRASCONN connection, uint32_t projection, void*,
                               uint32_t* size) override {
        seen += "projection " + std::to_string(connection) + " " + std::to_string(projection) +
                " " + std::to_string(*size) + ";";
        return 4;
    }
    // Writes through both pointers to prove that the caller's own buffer and flag arrive here, not
    // copies.
    uint32_t GetEntryDialParams(const char*, uint8_t* params, int32_t* password) override {
        params[4] = 'X';
        *password = 1;
        return 5;
    }
};

// Never called; only its address is needed, as a non-null notifier for `Dial`.
void Notify(HRASCONN, uint32_t, uint32_t, uint32_t, uint32_t) {}

TEST_F(RasTest, TheWrappersForwardToTheBackend) {
    // The test keeps its own reference so that it can read `seen` after the calls.
    auto backend = std::make_shared<RecordingBackend>();
    SetRasBackend(backend);
    std::array<uint8_t, kRasDialParamsSize> params{};
    params[0] = 0x1C;
    HRASCONN conn = 0;
    EXPECT_EQ(RasDial(nullptr, "book", params.data(), 1, reinterpret_cast<void*>(&Notify), &conn),
              0u);
    EXPECT_EQ(conn, 7u);
    std::array<uint8_t, kRasConnSize> conns{};
    uint32_t size = kRasConnSize, count = 9;
    EXPECT_EQ(RasEnumConnections(conns.data(), &size, &count), 1u);
    EXPECT_EQ(count, 0u);
    char text[100];
    EXPECT_EQ(RasGetErrorString(633, text, sizeof text), 2u);
    EXPECT_STREQ(text, "error 633");
    EXPECT_EQ(RasHangUp(7), 3u);
    // `EnumConnections` left `size` at 412, so it is set again for the projection record to end in
    // 40.
    size = kRasPppIpSize;
    EXPECT_EQ(RasGetProjectionInfo(7, kRasProjectionPppIp, conns.data(), &size), 4u);
    int32_t password = 0;
    EXPECT_EQ(RasGetEntryDialParams(nullptr, params.data(), &password), 5u);
    EXPECT_EQ(params[4], 'X');
    EXPECT_EQ(password, 1);
    EXPECT_EQ(backend->seen,
              "dial book 28 1 notifier;enum 412;hangup 7;projection 7 32801 40;");
    // Operations the backend leaves out still answer 599.
    EXPECT_EQ(RasDeleteEntry(nullptr, "entry"), kRasNotAvailable);
}

}  // namespace
}  // namespace tavrix::runtime::test
