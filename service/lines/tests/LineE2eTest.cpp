// Lines on the real telephony library over the simulated exchange: the refusals with their
// configured causes, an answered call running its project, the call handle sequence and the
// caller hanging up mid-announcement with the call log written once.
#include <gmock/gmock.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <gtest/gtest.h>

#define TAVRIX_SERVICE_E2E 1
#include "ServiceFixture.h"
#include "FileSizeLimit.h"
#include "txElementFactory.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "ScriptState.h"
#include "txServiceConfig.h"
#include "txLineCallFiles.h"

namespace tavrix::service::test {
namespace {

namespace rt = tavrix::runtime;

// Test-only elements until the core elements land: a start that goes on at once and an
// announcement that waits (for its completion or the caller's hang-up).
class GoOnStart : public tstartelement {
public:
    TX_ELEMENT_CREATE(GoOnStart)
    int32_t Start() override {
        // The base start runs first and its result is kept, because GotoElement may already have
        // moved the line on by the time this method returns.
        const int32_t r = tElement::Start();
        ++Starts;
        Line->GotoElement(NextElement);
        return r;
    }
    // Static, because the element factory creates the instances and the tests hold no pointer to
    // one. Atomic, so a waiting condition can read it whatever thread counts.
    static inline std::atomic<int> Starts{0};
};

// Holds a call in its announcement for as long as the test needs. Start does not go on by itself,
// so the project stays running until a line event or the end of the call moves it.
class WaitingPlay : public tElement {
public:
    WaitingPlay() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(WaitingPlay)
    int32_t Start() override {
        const int32_t r = tElement::Start();
        // Start returns without choosing a successor, so the element records itself as the place
        // where the line now stands.
        Line->CurrentElement = this;
        // Counted last: a test that sees the new value knows CurrentElement is already set. The
        // count only grows within a test, so the second call on a line is awaited as 2, not as 1.
        ++Waiting;
        return r;
    }
    bool OnLineEvent(uint16_t code) override {
        // Other codes are reported as not handled and leave the line where it is; only this one
        // continues the project.
        if (code != 6) return false;
        Line->GotoElement(NextElement);
        return true;
    }
    static inline std::atomic<int> Waiting{0};
};

// Proves that the project's hang-up element was reached, and ends the project itself, since
// nothing follows it.
class HangUpRan : public tAufgelegtElement {
public:
    TX_ELEMENT_CREATE(HangUpRan)
    int32_t Start() override {
        const int32_t r = tElement::Start();
        ++Runs;
        // The successor is cleared before the project state becomes psEnd, so the ended project
        // has no element left to go to.
        Line->GotoElement(nullptr);
        Line->SetProjectState(psEnd, "test");
        return r;
    }
    static inline std::atomic<int> Runs{0};
};

// start -> announcement (-> hang-up element when asked).
std::string CallProject(bool withHangUp) {
    // The type names here are the ones SetUp overrides, so loading this text creates the test
    // elements above. Element 1 names its successor with "goto 2"; element 2 has none, so a
    // project does not run past the announcement on its own.
    std::string p =
        "voice_version='III/338'\r\nproject 'call'\r\n\r\n"
        "element 1 of start_type\r\nname='Start'\r\ngoto 2\r\nend\r\n\r\n"
        "element 2 of waveout_type\r\nname='Hello'\r\nend\r\n\r\n";
    // No goto leads to element 3. It can run only because the caller hung up, which is what makes
    // the HangUpRan counter meaningful.
    if (withHangUp) p += "element 3 of disconn_type\r\nname='Gone'\r\nend\r\n\r\n";
    return p + "end_project\r\n\r\n";
}

// Common ground for all tests here: the element overrides, one line on each of two controllers, a
// distinct cause for each kind of refusal, a call-log folder and two projects, one without and one
// with a hang-up element.
class LineE2e : public ServiceFixture {
protected:
    static std::string Hex(const std::string& text) {
        std::string out;
        // Unsigned, so a byte above 0x7F also gives exactly two digits. "50" becomes "3530".
        for (unsigned char c : text) out += fmt::format("{:02X}", c);
        return out;
    }
    void SetUp() override {
        // The base fixture comes first: the settings, files and data folder used below belong to
        // it.
        ServiceFixture::SetUp();
        // Installed before any engine exists, because the elements are created by type name when a
        // project is loaded.
        SetElementTypeOverride("start_type", [] { return std::unique_ptr<tElement>(new GoOnStart); });
        SetElementTypeOverride("waveout_type",
                               [] { return std::unique_ptr<tElement>(new WaitingPlay); });
        SetElementTypeOverride("disconn_type", [] { return std::unique_ptr<tElement>(new HangUpRan); });
        // The counters are static and keep their values from an earlier test in the same process,
        // so each test has to start them at zero.
        GoOnStart::Starts = 0;
        WaitingPlay::Waiting = 0;
        HangUpRan::Runs = 0;
        UseTwoControllers(1);  // one line per controller: an offer reaches exactly one line
        Setting("debug", "1");
        Setting("trace", "255");
        // The four causes differ, so the value that reaches the exchange tells which rule refused
        // the call. They are stored as decimal text: 0x3481 is written as 13441.
        Setting("reject\\WrongNumRej", std::to_string(0x3481));
        Setting("reject\\ExclusiveRej", std::to_string(0x3491));
        Setting("reject\\TooManyRej", std::to_string(0x34A2));
        Setting("reject\\OtherRej", std::to_string(0x34AF));
        Setting("protocol\\dir", "calllog");
        Setting("protocol\\auto", "1");
        Setting("protocol\\auto_type", "2");
        // The folder is made here because CallLogLines iterates over it, and iterating over a
        // folder that does not exist throws.
        fs::create_directories(data_ + "calllog");
        WriteProject("call/call.trx", CallProject(false));
        WriteProject("call/gone.trx", CallProject(true));
    }
    void TearDown() override {
        // The overrides are not tied to the fixture object. Left in place, they would also replace
        // these element types for tests of other fixtures in the same program.
        for (const char* k : {"start_type", "waveout_type", "disconn_type"})
            SetElementTypeOverride(k, nullptr);
        ServiceFixture::TearDown();
    }
    // Number entries, settings and extra folders must be in place before this call. The one tick
    // lets the engine enable its lines. The check is an EXPECT because an ASSERT cannot be used in
    // a function that returns a value.
    TTavrixService& Start() {
        TTavrixService& e = CreateEngine();
        Tick(1);
        EXPECT_TRUE(e.LinesEnabled);
        return e;
    }
    // Runs the engine until pred holds (the library's events arrive on its own thread).
    std::vector<uint32_t> Rejects(uint64_t since = 0) {
        // Collects the Reject value of each CONNECT_RESP the exchange logged, in log order. 0
        // means the call was accepted, and a response without the field also reads as 0. An empty
        // result means that no offer has been answered yet.
        std::vector<uint32_t> out;
        for (const auto& e : Sim().Log(since, "CONNECT_RESP"))
            out.push_back(e["fields"].value("Reject", 0u));
        return out;
    }
    // Counts over the whole log of the exchange, so a test with several calls gets their sum.
    size_t Count(const std::string& cmd) { return Sim().Log(0, cmd).size(); }
    // Returns the exchange's number for the call, which Hangup and the info requests need; the
    // tests take a negative value as a failed offer. The caller's number is the same for every
    // offer, so records can be searched for it.
    int Offer(int ctrl, const std::string& called) {
        return Sim().Offer({{"ctrl", ctrl}, {"called", called}, {"calling", "0301234"}});
    }
    // Both states are needed: the project may be finished while the line is still clearing the
    // call, and only a line idle in both can take the next offer.
    bool IdleAndListening(tLine& line) {
        return line.ProjectState() == psIdle && line.LineState() == lsIdle;
    }
    // The line took the offer and its preparation is done: the projects copied, the offer
    // alerted (unless the entry says not to), the answer delay running.
    static bool Prepared(const tLine& line) {
        // Tests that use an answer delay wait for this before they move the clock. A tick given
        // earlier would pass before the delay has begun and would not count towards it.
        return line.ProjectState() == psAccepting && line.Project != nullptr && !line.Preparation;
    }
    // The line's state changes from the library's trace.
    std::string TraceOf(const std::string& what) {
        // A missing trace file gives an empty text, as the stream then yields no line. That suits
        // the use as extra output of a failed check.
        std::ifstream f(data_ + "trace.txt", std::ios::binary);
        std::string out;
        for (std::string l; std::getline(f, l);)
            if (l.find(what) != std::string::npos) out += l + "\n";
        return out;
    }
    // Once the files of the calls that ended are written.
    std::vector<std::string> CallLogLines() {
        (void)WaitForCallFiles();
        // Each line is returned as file name, colon and content, so one string shows both which
        // file was written and what it holds. The order of files in a folder is not defined, so
        // lines from several files need not follow the order of the calls.
        std::vector<std::string> lines;
        for (const auto& f : fs::directory_iterator(data_ + "calllog")) {
            std::ifstream in(f.path(), std::ios::binary);
            for (std::string l; std::getline(in, l);) lines.push_back(f.path().filename().string() + ":" + l);
        }
        return lines;
    }
};

// One reason for refusing a call, with the settings that bring it about and the cause the exchange
// must then receive.
struct RefusalCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entry;  // number 1's settings
    std::string called;
    bool secondEntry;  // number 2 "200" exclusive, busy on controller 2 first
    // One of the causes configured in SetUp.
    uint32_t cause;
};

class LineRefusal : public LineE2e, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(LineRefusal, EachRefusalSendsItsCauseAndTheLineListensAgain) {
    const RefusalCase& c = GetParam();
    Number(1, "100-199", "call\\call.trx", c.entry);
    // The second entry has its own number, so the call to 150 still matches entry 1. It can only
    // be refused because an exclusive project runs on the other line.
    if (c.secondEntry) Number(2, "200", "call\\call.trx", {{"exclusiv", "1"}});
    TTavrixService& e = Start();
    if (c.secondEntry) {
        const int busy = Offer(2, "200");
        ASSERT_GE(busy, 0);
        // The delay must be running before the clock moves, otherwise the three ticks would not
        // bring the answer.
        ASSERT_TRUE(Pump([&] { return Prepared(e.Lines[1]); }));
        Tick(3);  // the default answer delay
        ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    }
    const int call = Offer(1, c.called);
    ASSERT_GE(call, 0) << Sim().LastReply().dump();
    // Waits for a last value other than 0, not just for any response: with the second entry the
    // log already holds the 0 of the call accepted on controller 2.
    ASSERT_TRUE(Pump([&] { return !Rejects().empty() && Rejects().back() != 0; })) << c.what;
    EXPECT_EQ(Rejects().back(), c.cause) << c.what;
    ASSERT_TRUE(Pump([&] { return IdleAndListening(e.Lines[0]); })) << c.what;
    // Every line listens but the one that runs a call.
    size_t listening = 0;
    // A line counts as listening when its mask is not 0. With one line per controller the full
    // count is 2, and the line that runs the exclusive project brings it down to 1.
    for (const auto& [appl, cip] : ListenMasks()) listening += cip != 0;
    EXPECT_EQ(listening, c.secondEntry ? 1u : 2u) << c.what;
    EXPECT_EQ(e.BusyLines, c.secondEntry ? 1 : 0);
}

// The number 150 lies inside "100-199", so every case that calls it is refused by something other
// than the number. A limit of 0 instances refuses even the first call. In the last case all seven
// day bits are set (127), so only the hour is wrong: 01:00 is before 08:00, and the call gets the
// same cause as a wrong number.
INSTANTIATE_TEST_SUITE_P(
    Admission, LineRefusal,
    ::testing::Values(
        RefusalCase{"wrong number", {}, "555", false, 0x3481},
        RefusalCase{"range bounds are compared as text: 2000 is outside", {}, "2000", false, 0x3481},
        RefusalCase{"project not loaded", {{"project", "call\\missing.trx"}}, "150", false, 0x34AF},
        RefusalCase{"another line runs an exclusive project", {}, "150", true, 0x3491},
        RefusalCase{"instance limit", {{"instanced", "1"}, {"maxinstances", "0"}}, "150", false,
                    0x34A2},
        // The manual clock stands at 01:00 on every day of the week.
        RefusalCase{"outside the time window",
                    {{"time", "1"}, {"days", "127"}, {"starttime", "08:00"}, {"endtime", "18:00"}},
                    "150", false, 0x3481}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// One way of delivering the called number after the offer. The entry's number is also the expected
// QX_CalledNum$.
struct DdiCase {
    const char* what;
    bool variable;
    std::vector<std::string> infos;  // called-party digits, one INFO_IND (0x70) each
    std::string entry;
};

class LineDdi : public LineE2e, public ::testing::WithParamInterface<DdiCase> {};

TEST_P(LineDdi, DigitsCollectedAfterTheOfferChooseTheEntry) {
    const DdiCase& c = GetParam();
    Setting("ddi\\ddi", "1");
    Setting("ddi\\ddivar", c.variable ? "1" : "0");
    // Set for the variable cases too; there "42" is accepted with two digits, so the length does
    // not hold the call back.
    Setting("ddi\\ddilength", "3");
    Number(1, c.entry, "call\\call.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    // Offered with an empty called number, which sends the line into digit collection instead of a
    // search for an entry.
    const int call = Offer(1, "");
    ASSERT_GE(call, 0);
    // The digits are sent only once the line collects them, so that none is lost to an earlier
    // state.
    ASSERT_TRUE(Pump([&] { return line.ProjectState() == psCollectDigits; }));
    // Each part goes out as the byte 80 followed by the digits as characters: "50" is sent as
    // 803530.
    for (const std::string& digits : c.infos)
        ASSERT_TRUE(Sim().Request({{"cmd", "info"}, {"call", call}, {"number", 0x70},
                                   {"element", "80" + Hex(digits)}}).value("ok", false));
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; })) << c.what;
    // Exactly one response, and it accepts: the line must not refuse the call while the number is
    // still incomplete.
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{0}) << c.what;
    EXPECT_EQ(line.StrValue("QX_CalledNum$"), c.entry) << c.what;
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
}

// Fixed length 3: "1" is too short, and "50" completes 150. "1507" arrives in one part and is cut
// to 150. Variable length: "4" alone is not the entry, and with "2" the collected text equals
// "42", so the call is taken without waiting for more digits.
INSTANTIATE_TEST_SUITE_P(
    Digits, LineDdi,
    ::testing::Values(DdiCase{"fixed length: three digits in two parts", false, {"1", "50"}, "150"},
                      DdiCase{"fixed length: extra digits are cut", false, {"1507"}, "150"},
                      DdiCase{"variable: the first matching prefix", true, {"4", "2"}, "42"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// Settings of an entry, and whether its calls should leave a joined extended log behind.
struct ExtLogCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entry;
    bool kept;
};

class LineExtendedLog : public LineE2e, public ::testing::WithParamInterface<ExtLogCase> {};

TEST_P(LineExtendedLog, CallsStatusLinesGoToTheTemporaryLogAndJoinExtprot) {
    const ExtLogCase& c = GetParam();
    auto entry = c.entry;
    entry.push_back({"waittime", "0"});
    Number(1, "100", "call\\call.trx", entry);
    fs::create_directories(data_ + "call/misc");
    // While the call runs its status lines go to this temporary file; at the end it is either
    // joined to extprot.txt or dropped. It has to be gone in both cases.
    const std::string temp = data_ + "call/misc/temp0.tmp";
    const std::string joined = data_ + "call/misc/extprot.txt";
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    // Made by the line's own file work, beside the engine.
    EXPECT_TRUE(Pump([&] { return fs::exists(temp); })) << c.what;
    // The log holds callers' numbers, so users outside the owner and group must not read it even
    // while the call is still running.
    EXPECT_EQ(fs::status(temp).permissions() & fs::perms::others_read, fs::perms::none);
    // A copy, so the values seen during the call stay comparable after the hang-up has reset the
    // line's record.
    const LineRec during = ServiceConfig().LineInfo[0];
    EXPECT_EQ(during.State, 2) << c.what;  // an incoming call
    EXPECT_EQ(during.Msn, "100");
    EXPECT_EQ(during.Anrufer, "00301234");  // national number: the library adds its prefix
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    EXPECT_EQ(ServiceConfig().LineInfo[0].State, 0);
    // The files are finished beside the engine, so an idle line does not yet mean they are on the
    // disk. The checks below would race without this wait.
    ASSERT_TRUE(WaitForCallFiles());
    EXPECT_FALSE(fs::exists(temp)) << c.what;
    ASSERT_EQ(fs::exists(joined), c.kept) << c.what;
    // With nothing joined there is no file to read; the remaining checks concern only the kept
    // log.
    if (!c.kept) return;
    std::ifstream in(joined, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // The checks below index the second line and the last two, which needs four lines. The last
    // check looks between them, so a log without a status line of its own fails there, because the
    // range is empty.
    ASSERT_GE(lines.size(), 4u);
    // rfind with position 0 can only match at the start, so comparing its result with 0 tests for
    // a prefix without searching the whole line.
    EXPECT_EQ(lines.front().rfind(line.Text(20), 0), 0u) << lines.front();
    EXPECT_NE(lines.front().find("Handle=10001"), std::string::npos) << lines.front();
    EXPECT_EQ(lines[1].rfind(line.Text(21) + "100", 0), 0u) << lines[1];
    EXPECT_EQ(lines[lines.size() - 2].rfind(line.Text(18), 0), 0u);
    // The file ends its lines with CR LF and getline removes only the LF, so an empty line reads
    // as a single CR.
    EXPECT_EQ(lines.back(), "\r");  // the empty line after the end
    // Status lines of the call, each with the log's indent.
    EXPECT_TRUE(std::any_of(lines.begin() + 2, lines.end() - 2,
                            [](const std::string& l) { return l.rfind("  ", 0) == 0; }));
}

// Both entries write the temporary log. The second one sets tempprotocol, and as no element of the
// project asks for the log, it is thrown away at the end of the call.
INSTANTIATE_TEST_SUITE_P(
    Kinds, LineExtendedLog,
    ::testing::Values(ExtLogCase{"extended log", {{"protocol", "1"}}, true},
                      ExtLogCase{"kept only on request, nobody asked",
                                 {{"protocol", "1"}, {"tempprotocol", "1"}}, false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A disk that fills up while a call's record is added to the call log or to "extprot.txt":
// the file keeps what it held (no torn record for the next call's to join), the running log
// holds the lost record with the reason, and the next call's record follows whole.
struct TornLogCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> entry;
    std::string file;      // below the data folder; "" = the one call-log file
    // The file's path and the system's reason follow this text in the running log.
    std::string logHead;   // the running log's line on the loss
    bool recordOnItsLine;  // the lost record follows on the same line, else on the next ones
};

class LineTornLog : public LineE2e, public ::testing::WithParamInterface<TornLogCase> {};

TEST_P(LineTornLog, AFailedWriteLeavesTheFileAsItWasAndTheRecordInTheRunningLog) {
    const TornLogCase& c = GetParam();
    auto entry = c.entry;
    entry.push_back({"waittime", "0"});
    Number(1, "100", "call\\call.trx", entry);
    fs::create_directories(data_ + "call/misc");
    // Under this mask a file created with the usual mode would be readable by everybody. The check
    // for owner and group only therefore passes only if the writer itself restricts the mode.
    const mode_t umask = ::umask(022);
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    // One complete call, up to the point where its files are written. It runs three times: to
    // create the file, to fail on the full one and to succeed again.
    auto oneCall = [&] {
        const int call = Offer(1, "100");
        ASSERT_GE(call, 0);
        // The counter runs on over the three calls, so each call waits for one more than the value
        // it found.
        const int before = WaitingPlay::Waiting.load();
        ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == before + 1; }));
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
        ASSERT_TRUE(WaitForCallFiles());
    };
    oneCall();
    // For the call log the name is not known in advance. The folder holds a single file after the
    // first call, so the loop finds it.
    std::string file = data_ + c.file;
    if (c.file.empty())
        for (const auto& f : fs::directory_iterator(data_ + "calllog")) file = f.path().string();
    ASSERT_TRUE(fs::exists(file)) << c.what;
    // Callers' numbers: owner and group read it, nobody else, whatever the file.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
        << c.what;
    ::umask(umask);
    // Earlier records make the file larger than every other file the process writes, so only
    // this one meets the limit.
    std::ofstream(file, std::ios::binary | std::ios::app) << std::string(1 << 20, '.') << "\r\n";
    // Read in binary and as a whole, so the comparison covers every byte, line ends included.
    const auto read = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string kept = read(file);
    {
        // Leaves room for 10 bytes, less than a record. The write can therefore begin and then
        // fail partway, which is the case that would leave a torn record. The block ends the limit
        // before the third call.
        tavrix::test::FileSizeLimit full(kept.size() + 10);
        oneCall();
    }
    EXPECT_EQ(read(file), kept) << c.what;
    const std::vector<std::string> log = RunningLogLines();
    // The line has to start with the message, the path and the text of the system's error, so a
    // loss reported for another file or another reason does not match.
    const auto head = std::find_if(log.begin(), log.end(), [&](const std::string& l) {
        return l.rfind(c.logHead + file + " (File too large)", 0) == 0;
    });
    ASSERT_NE(head, log.end()) << c.what << "\n" << fmt::format("{}", fmt::join(log, "\n"));
    // The call log's record is a single line and stands behind the message. The extended log has
    // several lines, so they follow the message and are joined here for one search.
    const std::string lost = c.recordOnItsLine ? *head : fmt::format("{}", fmt::join(head + 1, log.end(), "\n"));
    EXPECT_NE(lost.find(c.recordOnItsLine ? "301234;100;call\\call;" : "  " + line.Text(21) + "100"), std::string::npos)
        << c.what << "\n" << lost;

    oneCall();
    const std::string after = read(file);
    ASSERT_EQ(after.substr(0, kept.size()), kept) << c.what;
    // The search starts behind the kept part. The first call wrote the same text, and finding that
    // one would prove nothing about the third call.
    EXPECT_NE(after.find(c.recordOnItsLine ? "301234;100;call\\call;" : line.Text(21) + "100", kept.size()), std::string::npos)
        << c.what;
}

// The two logs differ in form, hence the flag: one line per call for the call log, a block of
// lines for the extended log.
INSTANTIATE_TEST_SUITE_P(
    Logs, LineTornLog,
    ::testing::Values(TornLogCase{"call log", {{"stdprotocol", "1"}}, "", "call log not written: ", true},
                      TornLogCase{"extended log", {{"protocol", "1"}}, "call/misc/extprot.txt",
                                  "extended log not written: ", false}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A small file system mounted over a folder for the test's time (a tmpfs: a real full disk).
class SmallDisk {
public:
    // Mounting needs rights that a test machine may not give. A failure is kept with its reason
    // instead of ending the test, so the caller can decide to skip.
    SmallDisk(const std::string& folder, const char* size) : folder_(folder) {
        const std::string options = std::string("size=") + size;
        mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
        // Taken at once, before another library call can change errno.
        if (!mounted_) error_ = std::strerror(errno);
    }
    ~SmallDisk() {
        // Detaching also works while a file below the folder is still open; a plain unmount would
        // then fail as busy and leave the mount behind.
        if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
    }
    bool Mounted() const { return mounted_; }
    const std::string& Error() const { return error_; }
    // Writes until the file system takes nothing more.
    void Fill() const {
        std::FILE* f = std::fopen((folder_ + "/fill").c_str(), "wb");
        if (!f) return;
        const std::string block(4096, 'x');
        // The flush belongs to the condition: fwrite may only fill the stream's buffer, and a full
        // disk shows when the data reaches the file system. With a size of 64k at most 16 blocks
        // of 4096 bytes fit.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size() && std::fflush(f) == 0) {
        }
        std::fclose(f);
    }

private:
    std::string folder_;
    bool mounted_ = false;
    std::string error_;
};

// The project's folder is already full when calls come: each call loses its extended log, and
// the running log says so once per call, with the file and the reason.
TEST_F(LineE2e, AFullDiskLosesTheExtendedLogWithOneRunningLogLinePerCall) {
    // A waiting time of 0 answers the call without a tick, so the loop below needs no clock.
    Number(1, "100", "call\\call.trx", {{"protocol", "1"}, {"waittime", "0"}});
    const std::string misc = data_ + "call/misc";
    // The folder must exist before the small disk can be mounted over it.
    fs::create_directories(misc);
    const SmallDisk disk(misc, "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (" << disk.Error() << "): full disk not tried";
    disk.Fill();
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    for (int n = 1; n <= 2; ++n) {
        const int call = Offer(1, "100");
        ASSERT_GE(call, 0);
        // Reaching the announcement shows that the lost log does not cost the call itself.
        ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == n; }));
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    }
    const std::vector<std::string> log = RunningLogLines();
    const auto count = [&](const std::string& part) {
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.find(part) != std::string::npos; });
    };
    // Two calls, two lines: the loss is neither silent nor repeated for each status line the call
    // could not store. The second count ties both to the file and to the reason given by the
    // system.
    EXPECT_EQ(count("extended log not written: "), 2) << fmt::format("{}", fmt::join(log, "\n"));
    EXPECT_EQ(count("call/misc/temp0.tmp (No space left on device)"), 2) << fmt::format("{}", fmt::join(log, "\n"));
}

// Marks a variable whose value depends on the call or the machine. The fixed values in the table
// run from 0 to 86400, so the marker cannot be taken for one of them.
constexpr int64_t kNoFixedValue = INT64_MIN;

// What a script may rely on for one variable. The kind is not stored, as it can be read from the
// name: "$" ends a string, "!" a list, anything else is an integer.
struct SystemVariable {
    const char* name;
    int64_t fixed;  // the value every call starts with, or kNoFixedValue
    bool writable;
};

// Every system variable a call gets: its kind follows from the name's last character.
const SystemVariable kSystemVariables[] = {
        {"QX_ASRState", kNoFixedValue, true},
        {"QX_TTSState", kNoFixedValue, true},
        {"QX_Error", kNoFixedValue, false},
        {"QX_WaveIndex", kNoFixedValue, false},
        {"QX_WavePos", kNoFixedValue, false},
        {"QX_Time$", kNoFixedValue, false},
        {"QX_Date$", kNoFixedValue, false},
        {"QX_CallingNum$", kNoFixedValue, false},
        {"QX_CallingNum2$", kNoFixedValue, false},
        {"QX_CalledNum$", kNoFixedValue, false},
        {"QX_FaxStationID$", kNoFixedValue, false},
        {"QX_FaxBaudrate", kNoFixedValue, false},
        {"QX_FaxPages", kNoFixedValue, false},
        {"QX_FaxResolution", kNoFixedValue, false},
        {"QX_VoiceDir$", kNoFixedValue, false},
        {"QX_Charges", kNoFixedValue, false},
        {"QX_Duration", kNoFixedValue, false},
        {"QX_TempStr$", kNoFixedValue, false},
        {"QX_Line", kNoFixedValue, false},
        {"QX_LineActive", kNoFixedValue, false},
        {"QX_Day", 86400, false},
        {"QX_Hour", 3600, false},
        {"QX_Minute", 60, false},
        {"QX_Second", 1, false},
        {"QX_RedirNum$", kNoFixedValue, false},
        {"QX_Energy", kNoFixedValue, false},
        {"QX_CallingName$", kNoFixedValue, false},
        {"QX_ConnectedName$", kNoFixedValue, false},
        {"QX_CalledName$", kNoFixedValue, false},
        {"QX_BusyName$", kNoFixedValue, false},
        {"QX_RedirReason", 255, false},
        {"QX_RecordLength", kNoFixedValue, false},
        {"QX_RecordAbort", kNoFixedValue, false},
        {"QX_BearerService", kNoFixedValue, false},
        {"QX_Transferred$", kNoFixedValue, false},
        {"QX_QSigTransferNr$", kNoFixedValue, false},
        {"QX_ConnectedNum$", kNoFixedValue, false},
        {"QX_ChannelID", kNoFixedValue, false},
        {"QX_ControllerID", kNoFixedValue, false},
        {"QX_Cause", kNoFixedValue, false},
        {"QX_RemoteUser$", kNoFixedValue, false},
        {"QX_RemoteSource$", kNoFixedValue, false},
        {"QX_RemoteID", kNoFixedValue, false},
        {"QX_LastEvent$", kNoFixedValue, false},
        {"QX_German", 0, false},
        {"QX_English", 1, false},
        {"QX_French", 2, false},
        {"QX_Italian", 3, false},
        {"QX_Spanish", 4, false},
        {"QX_Portugese", 5, false},
        {"QX_Indonesia", 6, false},
        {"QX_EUR", 0, false},
        {"QX_DEM", 1, false},
        {"QX_USD", 2, false},
        {"QX_JPY", 3, false},
        {"QX_GBP", 4, false},
        {"QX_FRF", 5, false},
        {"QX_ESP", 6, false},
        {"QX_ITL", 7, false},
        {"QX_CHF", 8, false},
        {"QX_ATS", 9, false},
        {"QX_PTE", 10, false},
        {"QX_IDR", 11, false},
        {"QX_AllServices", 0, false},
        {"QX_Speech", 1, false},
        {"QX_UnrestrictedDigitalInformation", 2, false},
        {"QX_Audio3k1Hz", 3, false},
        {"QX_UnrestrictedDigitalInformationWithTonesAndAnnouncements", 4, false},
        {"QX_Telephony3k1Hz", 32, false},
        {"QX_Teletex", 33, false},
        {"QX_TelefaxGroup4Class1", 34, false},
        {"QX_VideotexSyntaxBased", 35, false},
        {"QX_Videotelephony", 36, false},
        {"QX_TelefaxGroup23", 37, false},
        {"QX_Telephony7khz", 38, false},
        {"QX_SSL_DISABLED", 0, false},
        {"QX_SSL_V2", 1, false},
        {"QX_SSL_V23", 2, false},
        {"QX_SSL_V3", 3, false},
        {"QX_SSL_TLS", 4, false},
        {"QX_CFT_AUTO", 0, false},
        {"QX_CFT_REDIR", 1, false},
        {"QX_CFT_LEG2", 2, false},
        {"QX_CFT_ECMA_V1", 3, false},
        {"QX_CFT_ECMA_V2", 4, false},
        {"QX_CFR_UNKNOWN", 0, false},
        {"QX_CFR_BUSY", 1, false},
        {"QX_CFR_NO_REPLY", 2, false},
        {"QX_CFR_UNCONDITIONAL", 3, false},
        {"QX_CFR_DEFLECT", 4, false},
        {"QX_TotalLines", kNoFixedValue, false},
        {"QX_LinesUsed", kNoFixedValue, false},
        {"QX_LocalStarts", kNoFixedValue, false},
        {"QX_GlobalStarts", kNoFixedValue, false},
        {"QX_UpTime", kNoFixedValue, false},
        {"QX_OnlineTime", kNoFixedValue, false},
        {"QX_SystemTime", kNoFixedValue, false},
        {"QX_Handle", kNoFixedValue, false},
        {"QX_Instance", kNoFixedValue, false},
        {"QX_ComputerName$", kNoFixedValue, false},
        {"QX_WAVEDIR$", kNoFixedValue, true},
        {"QX_SFFDIR$", kNoFixedValue, true},
        {"QX_DBDIR$", kNoFixedValue, true},
        {"QX_TEXTDIR$", kNoFixedValue, true},
        {"QX_RecordAbort$", kNoFixedValue, false},
        {"QX_VoiceBuild$", kNoFixedValue, false},
        {"QX_CAPIVersion$", kNoFixedValue, false},
        {"QX_CAPIRelease$", kNoFixedValue, false},
        {"QX_CAPIManufacturer$", kNoFixedValue, false},
        {"QX_CAPISerial$", kNoFixedValue, false},
        {"QX_ZeloVersion$", kNoFixedValue, false},
        {"QX_UserUser$", kNoFixedValue, false},
        {"QX_UserUser!", kNoFixedValue, false},
        {"QX_Display$", kNoFixedValue, false},
        {"QX_CalledSub$", kNoFixedValue, false},
        {"QX_CallingSub$", kNoFixedValue, false},
        {"QX_Progress$", kNoFixedValue, false},
        {"QX_ASRConfidence", kNoFixedValue, false},
        {"QX_GlobalErrors", kNoFixedValue, false},
        {"QX_FaxMaxRx", kNoFixedValue, false},
        {"QX_FaxMaxTx", kNoFixedValue, false},
};

TEST_F(LineE2e, ACallHasEverySystemVariableWithItsKindConstnessAndFixedValue) {
    Number(1, "100", "call\\call.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    // Pins the number of rows, so that one lost while editing the table is noticed instead of
    // quietly shrinking the test.
    EXPECT_EQ(std::size(kSystemVariables), 121u);
    {
        // Held over all the checks, because they use pointers into the line's variables. The block
        // releases it before Pump lets the engine work on the line again.
        rt::ScriptStateLock lock;
        for (const SystemVariable& sv : kSystemVariables) {
            // Adds the variable's name to a failure message, which would otherwise be the same for
            // every row.
            SCOPED_TRACE(sv.name);
            // Names are kept to 40 characters: the longest is found by its first 40 only.
            rt::tVar* v = line.Variables.FindVar(std::string(sv.name).substr(0, 40));
            // Ends the test here if the name is unknown; the checks below dereference the pointer.
            ASSERT_NE(v, nullptr);
            // Taken from the full name, not from the shortened one used for the search, where a
            // cut could remove the character that tells the kind.
            const char last = std::string_view(sv.name).back();
            if (last == '$') EXPECT_NE(rt::AsStrVar(v), nullptr);
            else if (last == '!') EXPECT_NE(rt::AsListVar(v), nullptr);
            else EXPECT_NE(rt::AsIntVar(v), nullptr);
            EXPECT_EQ(v->IsConst, !sv.writable);
            EXPECT_EQ(v->Level, 0);
            if (sv.fixed != kNoFixedValue) {
                ASSERT_NE(rt::AsIntVar(v), nullptr);
                EXPECT_EQ(rt::AsIntVar(v)->Value, sv.fixed);
            }
        }
        // The versions the exchange's controller reports, through the library.
        EXPECT_EQ(line.StrValue("QX_CAPIVersion$"), "2.0");
        EXPECT_EQ(line.StrValue("QX_CAPIRelease$"), "1.0");
        EXPECT_EQ(line.StrValue("QX_CAPIManufacturer$"), "Tavrix simulated exchange");
        EXPECT_EQ(line.StrValue("QX_CAPISerial$"), "0000001");
        EXPECT_THAT(line.StrValue("QX_ZeloVersion$"), ::testing::MatchesRegex("[0-9]+\\.[0-9]+"));
        // The pattern above would also accept 0.0, the look of a version that was not filled in.
        EXPECT_NE(line.StrValue("QX_ZeloVersion$"), "0.0");
        // The error constants: 57 names between 1 and 120, with gaps.
        EXPECT_EQ(line.IntValue("errMiscZelo32"), 97);
        EXPECT_EQ(line.Variables.FindVar("errPlayWave")->IsConst, true);
        EXPECT_EQ(line.Variables.FindVar("errUserCancel") != nullptr, true);
        EXPECT_EQ(line.Variables.FindVar("errCapsMissingFax") != nullptr, true);
    }
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
}

TEST_F(LineE2e, AnsweredCallRunsTheStartElementAndTheCallerHangsUpOnce) {
    // The entry names two numbers, and the second call uses the other one. The waiting time of 2
    // lets the test see the line alert first and answer later.
    Number(1, "150,151", "call\\gone.trx",
           {{"waittime", "2"}, {"connected", "4711"}, {"stdprotocol", "1"}, {"countruns", "1"}});
    Number(2, "100", "call\\call.trx");
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "150");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return Prepared(line); }));
    EXPECT_EQ(Count("ALERT_REQ"), 1u);
    // Alerted but not answered: no CONNECT_RESP may be sent before the waiting time is over. After
    // the first of the two ticks this still holds, and the second tick brings the answer.
    EXPECT_TRUE(Rejects().empty());
    Tick(1);
    EXPECT_TRUE(Rejects().empty());
    Tick(1);
    ASSERT_TRUE(Pump([&] { return !Rejects().empty(); }));
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{0});
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    EXPECT_EQ(GoOnStart::Starts.load(), 1);
    EXPECT_EQ(line.ProjectState(), psRunning);
    EXPECT_EQ(line.IntValue("QX_Handle"), 0x10001);
    EXPECT_EQ(line.StrValue("QX_CalledNum$"), "150");
    EXPECT_EQ(e.BusyLines, 1);

    ASSERT_TRUE(Sim().Hangup(call));
    // Waits for the hang-up element as well as for the idle line, so the counters and the call log
    // below belong to a finished call.
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line) && HangUpRan::Runs.load() == 1; }));
    EXPECT_EQ(e.BusyLines, 0);
    EXPECT_EQ(e.TotalCalls, 1);
    const auto log = CallLogLines();
    ASSERT_EQ(log.size(), 1u);
    // Searched without the leading zeros, so the check does not depend on the prefix the library
    // puts before the caller's number.
    EXPECT_NE(log[0].find("301234;150;call\\gone;"), std::string::npos) << log[0];
    // CallLogLines puts the file name in front, so this checks how the call log's file is named,
    // not how the record begins.
    EXPECT_EQ(log[0].rfind("SPM", 0), 0u) << log[0];
    // Callers' numbers: the owner and its group read the call log, nobody else.
    for (const auto& f : fs::directory_iterator(data_ + "calllog"))
        EXPECT_EQ(fs::status(f.path()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
            << f.path();

    // The second call on the line has the next sequence number.
    const int second = Offer(1, "151");
    ASSERT_GE(second, 0);
    ASSERT_TRUE(Pump([&] { return Prepared(line); }));
    // The sequence number has gone up by one and the line is the same: 0x20001.
    EXPECT_EQ(line.IntValue("QX_Handle"), 0x20001);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 2; }));
    ASSERT_TRUE(Sim().Hangup(second));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    EXPECT_EQ(CallLogLines().size(), 2u);
}

// The call log's folder named in another case than on the disk: the record goes into that
// folder, its name matched as every stored path's is, by the writer of the record.
TEST_F(LineE2e, TheCallLogFolderIsFoundWhateverTheCaseItIsNamedIn) {
    // Replaces the lower-case name from SetUp, while the folder on the disk stays "calllog".
    Setting("protocol\\dir", "CALLLOG");
    Number(1, "100", "call\\call.trx", {{"stdprotocol", "1"}, {"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    // CallLogLines reads the existing lower-case folder. A record written to a new folder named as
    // in the setting would be missing here.
    const auto log = CallLogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("301234;100;call\\call;"), std::string::npos) << log[0];
}

TEST_F(LineE2e, WithoutHangUpElementTheCallEndsQuietly) {
    Number(1, "100", "call\\call.trx", {{"stdprotocol", "1"}, {"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }))
        << line.ProjectState() << " " << line.ProjectStateReason() << " " << TraceOf("state(");
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{0});
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    // This project has no hang-up element, so the count stays 0, and yet the call must be logged
    // once and the line must become free.
    EXPECT_EQ(HangUpRan::Runs.load(), 0);
    EXPECT_EQ(CallLogLines().size(), 1u);
    EXPECT_EQ(e.BusyLines, 0);
}

TEST_F(LineE2e, TheNextCallAndAnActiveStartBeginWithoutThePreviousCallsDisplayAndUserUserText) {
    Number(1, "100", "call\\call.trx", {{"waittime", "0"}});
    // Entry 2 is started by its id 9, without a caller. It serves the last part of the test.
    Number(2, "200", "call\\call.trx", {{"active", "1"}, {"active_id", "9"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int first = Offer(1, "100");
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    ASSERT_TRUE(Sim().Request({{"cmd", "info"}, {"call", first}, {"number", 0x28},
                               {"element", Hex("Anzeige")}}).value("ok", false));
    ASSERT_TRUE(Sim().Request({{"cmd", "info"}, {"call", first}, {"number", 0x7E},
                               {"element", Hex("erster Anruf")}}).value("ok", false));
    // Both texts must have arrived before the hang-up. Otherwise the empty values seen later could
    // simply mean that nothing was ever stored.
    ASSERT_TRUE(Pump([&] {
        return line.StrValue("QX_Display$") == "Anzeige" && !line.StrValue("QX_UserUser$").empty();
    }));
    ASSERT_TRUE(Sim().Hangup(first));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));

    const int second = Offer(1, "100");
    ASSERT_GE(second, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 2; }));
    EXPECT_EQ(line.StrValue("QX_Display$"), "");
    EXPECT_EQ(line.StrValue("QX_UserUser$"), "");
    ASSERT_TRUE(Sim().Hangup(second));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));

    // An active start has no caller: nothing of the last call reaches it (the first start
    // takes the other, higher line).
    ASSERT_EQ(e.StartActiveProject(9, {}), 0x10002);
    ASSERT_EQ(e.StartActiveProject(9, {}), 0x30001);
    // Two calls and two active starts make four announcements.
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 4; }));
    EXPECT_EQ(line.StrValue("QX_Display$"), "");
    EXPECT_EQ(line.StrValue("QX_UserUser$"), "");
    EXPECT_EQ(line.StrValue("QX_CallingNum$"), "");
}

// The counterpart of the refusal outside the window: the clock stands at 01:00, which lies between
// 00:30 and 02:00.
TEST_F(LineE2e, InsideTheTimeWindowTheCallIsTaken) {
    Number(1, "100", "call\\call.trx",
           {{"waittime", "0"}, {"time", "1"}, {"days", "127"}, {"starttime", "00:30"}, {"endtime", "02:00"}});
    TTavrixService& e = Start();
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{0});
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(e.Lines[0]); }));
}

TEST_F(LineE2e, ActiveStartsTakeTheHighestFreeLineUntilAllAreBusy) {
    Number(1, "100", "call\\call.trx", {{"active", "1"}, {"active_id", "9"}});
    TTavrixService& e = Start();
    EXPECT_EQ(e.StartActiveProject(9, {}), 0x10002);
    EXPECT_EQ(e.StartActiveProject(9, {}), 0x10001);
    EXPECT_EQ(e.StartActiveProject(9, {}), -7);
    EXPECT_EQ(e.StartActiveProject(8, {}), -13);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 2; }));
    EXPECT_EQ(e.Lines[1].ProjectState(), psRunning);
    EXPECT_EQ(Count("CONNECT_REQ"), 0u);  // the project has not dialled
}

TEST_F(LineE2e, ActiveStartSkipsLinesOfOtherControllersWhenTheEntryChecks) {
    Number(1, "100", "call\\call.trx",
           {{"active", "1"}, {"active_id", "9"}, {"controller_check", "1"}, {"controller_id", "1"}});
    TTavrixService& e = Start();
    EXPECT_EQ(e.Lines[1].ControllerNo, 2);
    EXPECT_EQ(e.StartActiveProject(9, {}), 0x10001);  // line 2 is on controller 2: skipped
    EXPECT_EQ(e.StartActiveProject(9, {}), -7);  // the only free line refuses: none could
    EXPECT_EQ(e.Lines[1].ProjectState(), psIdle);
    EXPECT_EQ(e.Lines[1].LineState(), lsIdle);
}

TEST_F(LineE2e, NoAlertAnswersWithoutAlerting) {
    Number(1, "100", "call\\call.trx", {{"noalert", "1"}, {"waittime", "0"}});
    TTavrixService& e = Start();
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    EXPECT_EQ(Rejects(), std::vector<uint32_t>{0});
    // The exchange has seen the answer but no alert, so the call went straight from the offer to
    // the connection.
    EXPECT_EQ(Count("ALERT_REQ"), 0u);
    ASSERT_TRUE(Sim().Hangup(call));
    ASSERT_TRUE(Pump([&] { return IdleAndListening(e.Lines[0]); }));
}

// The entry's ring signal: the stored wave of the data folder's "wav" folder, only with
// "signal" on; a player that fails costs the call nothing.
TEST_F(LineE2e, TheRingSignalOfTheTakenEntryPlaysOnTheComputer) {
    // Stands in for the sound device: it notes the file it is asked to play and then reports an
    // error, so the test also shows that the call goes on without the sound.
    struct Recorder : platform::SignalSound {
        platform::Status play(const std::string& file) override {
            played.push_back(file);
            return platform::Status::Error(2, "no sound device");
        }
        void stop() override {}
        std::vector<std::string> played;
    } speaker;
    Number(1, "100", "call\\call.trx", {{"waittime", "0"}, {"signal", "1"}, {"signalwave", "ring"}});
    // This entry names a wave but does not switch the signal on, so its call must not add a second
    // file to the list.
    Number(2, "200", "call\\call.trx", {{"waittime", "0"}, {"signalwave", "quiet"}});
    TTavrixService::tOptions options;
    options.Signal = &speaker;
    // Created directly, as Start passes no options and the player has to be handed in here.
    CreateEngine(std::move(options));
    Tick(1);
    // Both lines register on a loaded machine before a call can reach them.
    ASSERT_TRUE(Pump([&] { return ListeningOn({1, 2}); })) << Sim().Request({{"cmd", "apps"}}).dump();
    for (const auto& [ctrl, called] : {std::pair{1, "100"}, std::pair{2, "200"}}) {
        ASSERT_GE(Offer(ctrl, called), 0);
        // An offer that no line hears would also return a valid call number, and the test would
        // then fail much later, in the wait below.
        ASSERT_GT(Sim().LastReply().value("listeners", 0), 0) << Sim().LastReply().dump();
    }
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 2; }));
    EXPECT_EQ(speaker.played, std::vector<std::string>{data_ + "wav/ring.wav"});
}

TEST_F(LineE2e, AnActiveStartPlaysItsEntrysSignalToo) {
    struct Recorder : platform::SignalSound {
        platform::Status play(const std::string& file) override {
            played.push_back(file);
            return platform::Status::Ok();
        }
        void stop() override {}
        std::vector<std::string> played;
    } speaker;
    Number(1, "100", "call\\call.trx", {{"active", "1"}, {"active_id", "9"}, {"signal", "1"}, {"signalwave", "bell"}});
    Number(2, "200", "call\\call.trx", {{"active", "1"}, {"active_id", "8"}, {"signalwave", "quiet"}});
    TTavrixService::tOptions options;
    options.Signal = &speaker;
    TTavrixService& e = CreateEngine(std::move(options));
    Tick(1);
    // Only the sign matters here: a handle is positive, a refused start is negative.
    EXPECT_GT(e.StartActiveProject(9, {}), 0);
    EXPECT_GT(e.StartActiveProject(8, {}), 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 2; }));
    EXPECT_EQ(speaker.played, std::vector<std::string>{data_ + "wav/bell.wav"});
}

TEST_F(LineE2e, DiscReleasesACallThatRunsPastItsLimit) {
    Number(1, "100", "call\\call.trx", {{"waittime", "0"}, {"disc", "1"}, {"disctime", "3"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    const int call = Offer(1, "100");
    ASSERT_GE(call, 0);
    ASSERT_TRUE(Pump([&] { return WaitingPlay::Waiting.load() == 1; }));
    // Two ticks stay below the limit of 3 and two more pass it, so the test holds whether the
    // release comes at the limit or just after it.
    Tick(2);
    EXPECT_EQ(Count("DISCONNECT_REQ"), 0u);
    Tick(2);
    ASSERT_TRUE(Pump([&] { return Count("DISCONNECT_REQ") == 1 && IdleAndListening(line); }));
    // The exchange must see the end too: here the engine releases the call, not the caller.
    EXPECT_TRUE(Sim().WaitFor("disconnected", call).has_value());
    EXPECT_EQ(CallLogLines().size(), 1u);  // logged once, like any other end
}

TEST_F(LineE2e, CallHandleSequenceWrapsAfter0x7FFF) {
    Number(1, "100", "call\\call.trx", {{"waittime", "0"}});
    TTavrixService& e = Start();
    tLine& line = e.Lines[0];
    line.Sequence = 0x7FFF;
    for (int64_t handle : {int64_t{0x7FFF0001}, int64_t{0x10001}}) {
        const int call = Offer(1, "100");
        ASSERT_GE(call, 0);
        ASSERT_TRUE(Pump([&] { return line.ProjectState() == psRunning; }));
        EXPECT_EQ(line.IntValue("QX_Handle"), handle);
        ASSERT_TRUE(Sim().Hangup(call));
        ASSERT_TRUE(Pump([&] { return IdleAndListening(line); }));
    }
}

}  // namespace
}  // namespace tavrix::service::test
