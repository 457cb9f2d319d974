// The HTTP element's ping: the reply classification fed crafted packets, a real echo of the
// loopback address, and the dial-up actions without a backend.
#include <netdb.h>

#include <cerrno>

#include "net_fixture.h"
#include "moRas.h"
#include "txElementsHttpPing.h"

namespace tavrix::service::nettest {
namespace {

using Bytes = std::vector<uint8_t>;

// A name the resolver cannot turn into an address, or a socket call the system refuses, is told
// in German after the name, with the code where no reason is known.
TEST(NetTexts, UnresolvedNamesAndSystemReasonsAreGerman) {
    // The texts use one byte per umlaut. A literal is split where the next letter would be read as
    // another hex digit of the escape, as with the b after \xFC. The code -999 has no text of its
    // own and takes the fallback that appends the number.
    const std::pair<int, std::string> names[] = {
        {EAI_NONAME, "h.invalid: Der Name ist unbekannt"},
        {EAI_AGAIN, "h.invalid: Der Name kann vor\xFC" "bergehend nicht aufgel\xF6st werden"},
        {EAI_SERVICE, "h.invalid: Der Port ist ung\xFCltig"},
        {-999, "h.invalid: Die Namensaufl\xF6sung ist fehlgeschlagen (-999)"},
    };
    for (const auto& [result, text] : names) EXPECT_EQ(AddressText("h.invalid", result), text) << result;
    // EAI_SYSTEM says only that the reason is in errno, so errno is set directly before the call
    // that turns it into text.
    errno = EHOSTUNREACH;
    EXPECT_EQ(AddressText("h.invalid", EAI_SYSTEM), "h.invalid: Der Rechner ist nicht erreichbar");
    EXPECT_EQ(SystemText(ECONNREFUSED), "Die Gegenstelle weist die Verbindung ab");
    EXPECT_EQ(SystemText(ETIMEDOUT), "Die Gegenstelle antwortet nicht in der Wartezeit");
    EXPECT_EQ(TooLargeText("Die Datei", 1000), "Die Datei ist gr\xF6\xDF" "er als 1000 Bytes");
}

// Takes the output of BuildEchoRequest, overwrites the type in byte 0 and computes the checksum
// anew. For type 0, identifier 7, sequence 3 and the default data, the 16-bit words add up to
// 0x19DE7, which folds to 0x9DE8, and its complement 0x6217 is stored.
Bytes Icmp(uint8_t type, uint16_t id, uint16_t seq, const std::string& data = "Tavrix III") {
    const std::string s = BuildEchoRequest(id, seq, data);
    Bytes b(s.begin(), s.end());
    b[0] = type;
    // The checksum again for the changed type.
    b[2] = b[3] = 0;
    uint32_t sum = 0;
    for (size_t i = 0; i + 1 < b.size(); i += 2) sum += b[i] << 8 | b[i + 1];
    // A last odd byte counts as the high half of a word padded with zero. The ten default data
    // bytes make an even 18, so they skip this.
    if (b.size() & 1) sum += b.back() << 8;
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    b[2] = static_cast<uint8_t>(~sum >> 8), b[3] = static_cast<uint8_t>(~sum);
    return b;
}

// Puts a minimal IPv4 header in front: 0x45 is version 4 with a length of 5 words, so 20 bytes,
// and protocol 1 is ICMP. Lengths, addresses and the header checksum stay zero.
Bytes WithIp(Bytes icmp) {
    Bytes ip(20, 0);
    ip[0] = 0x45;
    ip[9] = 1;
    ip.insert(ip.end(), icmp.begin(), icmp.end());
    return ip;
}

// An error message of type t quoting our request (IP header + its first 8 bytes).
Bytes ErrorFor(uint8_t t, uint16_t id, uint16_t seq) {
    // The error message's own checksum stays zero, so the error cases below pass only if the
    // classifier does not reject them for it.
    Bytes e = {t, 0, 0, 0, 0, 0, 0, 0};
    Bytes quoted = WithIp(Icmp(8, id, seq));
    // 28 is the 20-byte IP header plus the 8 bytes with the type, checksum, identifier and
    // sequence, which is enough to match the error to its request.
    e.insert(e.end(), quoted.begin(), quoted.begin() + 28);
    return e;
}

TEST(EchoReplyTest, EveryKindOfMessageIsClassified) {
    struct Case {
        const char* what;
        Bytes bytes;
        bool header;
        tEchoKind kind;
    };
    // One data bit flips after the checksum was stored, so nothing but the checksum gives the
    // damage away.
    Bytes corrupt = WithIp(Icmp(0, 7, 3));
    corrupt.back() ^= 1;
    // Each case is judged against identifier 7 and sequence 3. An echo reply without an IP header
    // passes with identifier 999, while a raw one with identifier 8 is ignored. Twenty bytes of
    // 0x45 claim a 20-byte header and leave nothing behind it.
    const Case cases[] = {
        {"datagram echo reply", Icmp(0, 999, 3), false, tEchoKind::Reply},
        {"raw echo reply", WithIp(Icmp(0, 7, 3)), true, tEchoKind::Reply},
        {"another sequence", Icmp(0, 7, 4), false, tEchoKind::Ignore},
        {"another identifier (raw)", WithIp(Icmp(0, 8, 3)), true, tEchoKind::Ignore},
        {"our own request seen on loopback", WithIp(Icmp(8, 7, 3)), true, tEchoKind::Ignore},
        {"corrupt reply", corrupt, true, tEchoKind::Error},
        {"truncated", Bytes{0, 0, 0}, false, tEchoKind::Error},
        {"no ICMP behind the header", Bytes(20, 0x45), true, tEchoKind::Error},
        {"unreachable", ErrorFor(3, 7, 3), false, tEchoKind::Unreachable},
        {"unreachable (raw)", WithIp(ErrorFor(3, 7, 3)), true, tEchoKind::Unreachable},
        {"unreachable for another request", ErrorFor(3, 7, 9), false, tEchoKind::Ignore},
        {"time to live exceeded", ErrorFor(11, 7, 3), false, tEchoKind::TtlExceeded},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyEcho(c.bytes.data(), c.bytes.size(), c.header, 7, 3), c.kind) << c.what;
}

TEST(EchoReplyTest, RequestCarriesTheNumbersTheDataAndAValidChecksum) {
    const std::string r = BuildEchoRequest(0x1234, 0xFFFE, "Tavrix III");
    ASSERT_EQ(r.size(), 18u);
    EXPECT_EQ(static_cast<uint8_t>(r[0]), 8);
    EXPECT_EQ(r.substr(4, 4), std::string("\x12\x34\xFF\xFE", 4));
    EXPECT_EQ(r.substr(8), "Tavrix III");
    // Adding the words with the stored checksum included must fold to 0xFFFF. Here the other words
    // give 0x2B80F, folded 0xB811, so the checksum has to be 0x47EE.
    uint32_t sum = 0;
    // Reading r[i + 1] stays in range because the size was asserted to be 18, an even number.
    for (size_t i = 0; i < r.size(); i += 2)
        sum += static_cast<uint8_t>(r[i]) << 8 | static_cast<uint8_t>(r[i + 1]);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    EXPECT_EQ(sum, 0xFFFFu);
}

class PingTest : public NetTest {
protected:
    tHTTPElement& Ping(const std::string& host, const std::string& timeout = "0") {
        return Add<tHTTPElement>({{"action", "3"}, {"icmpserver", Q(host)}, {"icmptimeout", timeout},
                                  {"delayvar", "Delay"}});
    }
    // Gives the result variable a known value before a run, so that a test can tell a written
    // delay from an untouched one.
    void SetDelay(int64_t v) {
        runtime::ScriptStateLock lock;
        bool c = false;
        runtime::AsIntVar(line_->Variables.GetVar("Delay", line_->VariableLevel(), c))->Value = v;
    }
};

TEST_F(PingTest, LoopbackAnswersAllThreeRequests) {
    try {
        // Opening an ICMP socket can need rights the test machine does not grant; the constructor
        // then throws and the test is skipped instead of failing.
        tIcmpEchoClient probe;
    } catch (const std::exception& ex) {
        GTEST_SKIP() << "no ICMP socket here: " << ex.what();
    }
    // No round trip is negative, so a value of 0 or more afterwards proves that the element wrote
    // the delay.
    SetDelay(-5);
    Run(Ping("127.0.0.1", "1"));
    ASSERT_TRUE(Ended("http/msg/ping/thread/noout")) << Reason();
    EXPECT_GE(Int("Delay"), 0);
    EXPECT_EQ(line_->IpTimeout, 2) << "a time-out of 1 becomes 2 s";
    EXPECT_TRUE(Contains(LastStatus(), "E1<537>127.0.0.1")) << LastStatus();
}

TEST_F(PingTest, UnresolvableHostKeepsTheDelay) {
    SetDelay(77);
    // The top-level domain "invalid" is reserved and never resolves, so the run fails before a
    // request goes out. The delay then keeps its 77, unlike a failed request, which stores -1.
    Run(Ping("no-such-host.invalid"));
    EXPECT_EQ(Error(), "errMiscSocket");
    EXPECT_TRUE(Contains(Reason(), "error/<538>")) << Reason();
    EXPECT_GT(Reason().size(), std::string("error/<538>").size()) << "the cause follows the text";
    EXPECT_EQ(Int("Delay"), 77);
    EXPECT_EQ(line_->IpTimeout, 0) << "0 keeps the client's default";
}

TEST_F(PingTest, BadParametersAreRefusedBeforeAnyRequest) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> params;
        const char* reason;
    };
    // Each case spoils one parameter and leaves the others usable, so the reason names the
    // parameter that was refused.
    const Case cases[] = {
        {{{"icmpserver", "1+"}}, "error/<533>"},
        {{{"icmpserver", Q("x")}, {"icmptimeout", "\"a\"+"}}, "error/<535>"},
        {{{"icmpserver", Q("x")}, {"delayvar", "Delay$"}}, "error/<536>"},
    };
    for (const Case& c : cases) {
        auto params = c.params;
        params.insert(params.begin(), {"action", "3"});
        Run(Add<tHTTPElement>(params));
        EXPECT_EQ(Error(), "errWrongExpr");
        EXPECT_EQ(Reason(), c.reason);
        EXPECT_FALSE(Waiting());
    }
}

// A peer that answers each request by a script (silence once it runs out) and keeps the
// sequence numbers it was asked with.
struct EchoScript {
    // Guards both vectors, which the test and the client share.
    std::mutex lock;
    std::vector<tEchoResult> answers;
    std::vector<uint16_t> seqs;
};

class ScriptedEchoClient : public tEchoClient {
public:
    explicit ScriptedEchoClient(std::shared_ptr<EchoScript> s) : s_(std::move(s)) {}
    void Resolve(const std::string&) override {}
    // The sequence number is recorded before the script is consulted, so a request that gets no
    // answer still counts. The time-out is ignored: an exhausted script returns NoReply at once.
    tEchoResult Ping(uint16_t seq, const std::string& data, int) override {
        EXPECT_EQ(data, "Tavrix III");
        std::lock_guard lock(s_->lock);
        s_->seqs.push_back(seq);
        if (s_->answers.empty()) return {tEchoKind::NoReply, 0};
        const tEchoResult r = s_->answers.front();
        s_->answers.erase(s_->answers.begin());
        return r;
    }

private:
    std::shared_ptr<EchoScript> s_;
};

class ScriptedPingTest : public PingTest {
protected:
    void SetUp() override {
        PingTest::SetUp();
        // The factory holds its own reference to the script, and every client it makes draws on
        // the same answers and sequence list.
        SetEchoClientFactory([s = script_] { return std::make_unique<ScriptedEchoClient>(s); });
    }
    void TearDown() override {
        // The factory is global to the process, so it is taken out again or later tests would get
        // scripted clients.
        SetEchoClientFactory(nullptr);
        PingTest::TearDown();
    }
    std::shared_ptr<EchoScript> script_ = std::make_shared<EchoScript>();
};

TEST_F(ScriptedPingTest, EachAnswerReachesTheProjectThroughTheElement) {
    using K = tEchoKind;
    struct Case {
        const char* what;
        std::vector<tEchoResult> answers;
        size_t requests;
        const char* reason;
        int64_t delay;
    };
    // The delay is the last reply's round trip, 9 in the first case, and -1 after any failed
    // request. Both differ from the 55 set before each run.
    const Case cases[] = {
        {"three replies: the last round trip", {{K::Reply, 7}, {K::Reply, 8}, {K::Reply, 9}}, 3,
         "http/msg/ping/thread/noout", 9},
        {"no reply to the second request", {{K::Reply, 7}}, 2, "error/<1050>", -1},
        {"an error", {{K::Error, 0}}, 1, "error/<539>", -1},
        {"destination unreachable", {{K::Unreachable, 0}}, 1, "error/<1051>", -1},
        {"time to live exceeded", {{K::TtlExceeded, 0}}, 1, "error/<1052>", -1},
    };
    // The sequence list grows over all cases, so each case counts only what was added: 3 after the
    // first, 5 after the second, hence 2 requests there.
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetDelay(55);
        {
            // The block ends the lock before Run, because the client takes the same non-recursive
            // mutex in Ping.
            std::lock_guard lock(script_->lock);
            script_->answers = c.answers;
        }
        // An address reserved for documentation; the scripted client's Resolve does nothing, so no
        // packet is sent to it.
        Run(Ping("192.0.2.1"));
        EXPECT_EQ(Reason(), c.reason);
        if (std::string(c.reason).starts_with("error/")) {
            EXPECT_EQ(Error(), "errMiscSocket");
        }
        EXPECT_EQ(Int("Delay"), c.delay);
        std::lock_guard lock(script_->lock);
        EXPECT_EQ(script_->seqs.size() - asked, c.requests) << "the next request only after a reply";
        asked = script_->seqs.size();
    }
    // One counter numbers the requests of every element: consecutive, across elements.
    for (size_t i = 1; i < script_->seqs.size(); ++i)
        EXPECT_EQ(script_->seqs[i], static_cast<uint16_t>(script_->seqs[0] + i)) << i;
}

TEST_F(PingTest, DialUpActionsWithoutABackendGive555) {
    runtime::SetRasBackend(nullptr);
    for (const char* action : {"0", "1", "2"}) {
        // The parameters for all three actions are given each time, so a missing one cannot be the
        // cause of the error.
        Run(Add<tHTTPElement>({{"action", action}, {"connvar", "Names!"}, {"rasconnect", Q("work")},
                               {"rasdisconnect", Q("work")}}));
        EXPECT_EQ(Error(), "errMiscWin32") << action;
        EXPECT_EQ(Reason(), "error/<555>") << action;
    }
}

}  // namespace
}  // namespace tavrix::service::nettest
