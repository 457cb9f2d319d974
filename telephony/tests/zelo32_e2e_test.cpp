// libzelo32.so loaded by name against the simulated exchange: start-up and probing,
// capabilities, registrations across processes, release, put retries, vendor requests.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildFault.h"
#include "tavrix/platform/Registry.h"
#include "tavrix/sim/SimClient.h"
#include "zelo32.h"
#include "zelo32_e2e_fixture.h"

// Each test starts an exchange, writes options to the private registry and then drives the library
// from two sides: in this process through the pointers of Zelo32, and in separate processes
// through Driver, whose steps are command-line arguments and whose answers come back as lines on a
// pipe. Return codes are checked against the exchange's log and events, the trace file and the
// registry. The processes of a test meet in one shared block, which takes its options when it is
// built, so exchange and options have to be set before the first load. The environment, declared
// here for the spawn, carries registry path and block prefix to the children.
extern char** environ;

namespace {

// The library's fixed waits, shortened (builds with test hooks only); set before anything
// reads them. An outer setting wins.
const bool kWaitScaleSet = setenv("ZELO32_WAIT_SCALE", "0.02", 0) == 0;


namespace fs = std::filesystem;
using json = nlohmann::json;
using tavrix::platform::RegRoot;
using tavrix::platform::Registry;
using Clock = std::chrono::steady_clock;

// Has to equal the fixture's kMiscKey: option() writes under that one, while the tests here read
// and delete under this one.
constexpr const char* kMisc = "Software\\Morvane\\ZELO32\\MISC";

// The exports the tests call, bound by name as programs bind them.
struct Zelo32 {
    // Null means not loaded. unload() leaves the entry pointers as they were, so they may be
    // called only between a load() and the next unload().
    void* lib = nullptr;
// The leading :: is needed because the member hides the global function of the same name. decltype
// does not evaluate its operand, so the declaration in zelo32.h gives the type without linking
// against the library.
#define ZELO32_ENTRY(name) decltype(&::name) name = nullptr;
    ZELO32_ENTRY(ZELO32_FREE)
    ZELO32_ENTRY(ZELO32_GETCAPS)
    ZELO32_ENTRY(ZELO32_GETVERSION)
    ZELO32_ENTRY(ZELO32_REGISTER)
    ZELO32_ENTRY(ZELO32_RELEASE)
    ZELO32_ENTRY(ZELO32_VERSION_CAN_RUN)
    ZELO32_ENTRY(ZELO32_TRACE)
    ZELO32_ENTRY(ZELO32_STARTUP_NULL)
    ZELO32_ENTRY(ZELO32_ON_DISCONNECT)
#undef ZELO32_ENTRY

    bool load() {
        // Loading twice without unload() would overwrite the handle and keep a reference that
        // nobody can drop, so a test that reloads unloads first. RTLD_NOW makes an unresolved
        // symbol fail here instead of at the first call.
        lib = dlopen(ZELO32_LIB_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!lib) return false;
// Inside the struct, name is the member, so decltype(name) is already the pointer type; #name is
// the text given to dlsym, which yields null for an export that does not exist.
#define ZELO32_BIND(name) name = reinterpret_cast<decltype(name)>(dlsym(lib, #name));
        ZELO32_BIND(ZELO32_FREE)
        ZELO32_BIND(ZELO32_GETCAPS)
        ZELO32_BIND(ZELO32_GETVERSION)
        ZELO32_BIND(ZELO32_REGISTER)
        ZELO32_BIND(ZELO32_RELEASE)
        ZELO32_BIND(ZELO32_VERSION_CAN_RUN)
        ZELO32_BIND(ZELO32_TRACE)
        ZELO32_BIND(ZELO32_STARTUP_NULL)
        ZELO32_BIND(ZELO32_ON_DISCONNECT)
#undef ZELO32_BIND
        return ZELO32_FREE && ZELO32_STARTUP_NULL;
    }
    // May be called repeatedly: the handle is cleared, so the calls from TearDown and the
    // destructor do nothing after a test has unloaded by itself.
    void unload() {
        if (lib) dlclose(lib);
        lib = nullptr;
    }
    ~Zelo32() { unload(); }
};

// A driver process (zelo32_driver) with its stdin, stdout and stderr on pipes.
class Driver {
public:
    // Each element of steps becomes one argument, so a step with parameters takes several, as in
    // "register", "1", "Tavrix", "1". If a pipe or the spawn fails, pid_ stays -1 and started() is
    // false.
    explicit Driver(const std::vector<std::string>& steps, const std::vector<std::string>& extraEnv = {}) {
        int in[2], out[2], err[2];
        // Close-on-exec keeps the parent's pipe ends out of this child and of drivers started
        // later; an inherited write end would hold back the end of file. The dup2 actions below
        // make copies without that flag, so the child keeps 0, 1 and 2.
        if (pipe2(in, O_CLOEXEC) || pipe2(out, O_CLOEXEC) || pipe2(err, O_CLOEXEC)) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_adddup2(&fa, err[1], 2);
        std::vector<std::string> args = {ZELO32_DRIVER_PATH};
        args.insert(args.end(), steps.begin(), steps.end());
        // argv points into the strings of args, so it is built only after the last insert, which
        // could move them, and args has to live until the spawn. env and envp follow the same
        // rule.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> env = {std::string("ZELO32_LIB=") + ZELO32_LIB_PATH};
        // Copies the environment as it is now, so the registry path, driver library and block
        // prefix set by the fixture or the test reach the child. A setenv after this point does
        // not.
        for (char** e = environ; *e; ++e) env.emplace_back(*e);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // posix_spawn returns an error number and may leave the pid undefined on failure, hence
        // the explicit -1, which also keeps finish() from waiting.
        if (posix_spawn(&pid_, ZELO32_DRIVER_PATH, &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // The parent has to drop its copies of the child's ends: while it held out[1] or err[1],
        // reading would never reach the end of file and finish() would hang.
        close(in[0]);
        close(out[1]);
        close(err[1]);
        stdin_ = in[1];
        stdout_ = out[0];
        stderr_ = err[0];
    }
    ~Driver() {
        // Comes before finish(): a child still reading its stdin gets the end of input, so the
        // waitpid there can return even if a test left early without proceed().
        if (stdin_ >= 0) close(stdin_);
        finish();
        if (stdout_ >= 0) close(stdout_);
        if (stderr_ >= 0) close(stderr_);
    }
    bool started() const { return pid_ > 0; }

    // The next stdout line, "" after the time-out or at the end.
    std::string readLine(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        // The deadline is fixed once, so output arriving in small pieces cannot stretch the
        // time-out.
        auto until = Clock::now() + timeout;
        for (;;) {
            // One read can bring several lines. With "startup 0\ncaps 0 0 1 0 0 0\n" in the buffer
            // the first call returns "startup 0" and the next is served from here without polling.
            if (auto nl = buf_.find('\n'); nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left.count() <= 0) return {};
            pollfd p{stdout_, POLLIN, 0};
            // Zero is the time-out and a negative result an error; both give the empty string, as
            // does the end of file below. An unfinished line stays in buf_ and is not returned.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char chunk[4096];
            ssize_t n = read(stdout_, chunk, sizeof chunk);
            if (n <= 0) return {};
            buf_.append(chunk, static_cast<size_t>(n));
        }
    }
    // One newline lets the driver go on from one "wait" step, so a driver with two of them needs
    // two calls.
    void proceed() {
        ssize_t n = write(stdin_, "\n", 1);
        (void)n;
    }
    // Waits for the end; returns everything it wrote to stderr.
    std::string finish() {
        // Blocks until the child exits, and stdin is still open here, so a driver held in a "wait"
        // step needs proceed() first. The child is collected once; later calls, such as the
        // destructor's, only return the stored text.
        if (pid_ > 0) {
            int status = 0;
            waitpid(pid_, &status, 0);
            const pid_t pid = pid_;
            pid_ = -1;
            char chunk[4096];
            // Ends at the end of file, which comes because the child has exited and the parent
            // closed its own write end in the constructor.
            for (ssize_t n; (n = read(stderr_, chunk, sizeof chunk)) > 0;) err_.append(chunk, static_cast<size_t>(n));
            // The driver runs the library: its crash or sanitizer report is the library's fault.
            // Its exit codes are the steps' own answers, which the tests judge.
            const std::string fault = tavrix::testsupport::ChildFault("zelo32_driver", pid, status, 0, err_,
                                                                      tavrix::testsupport::ExitCode::kIgnored);
            if (!fault.empty()) tavrix_test_child_fault(fault.c_str());
        }
        return err_;
    }

private:
    // Positive only while a child runs that has not been waited for; -1 before a successful spawn
    // and after finish().
    pid_t pid_ = -1;
    int stdin_ = -1, stdout_ = -1, stderr_ = -1;
    // buf_ holds stdout that was read but not yet returned as a line, err_ the whole of stderr
    // once finish() has run.
    std::string buf_, err_;
};

using zelo32test::bri;

class Zelo32E2E : public zelo32test::ExchangeFixture {
protected:
    // The library goes first because the base class stops the exchange and deletes the registry
    // directory that it works with. gtest runs this after a failed ASSERT too, so tests need not
    // unload on every way out.
    void TearDown() override {
        zelo.unload();
        ExchangeFixture::TearDown();
    }
    std::string probeResult() {
        Registry::reset();
        return reg().getString(RegRoot::LocalMachine, kMisc, "PROBERESULT").value_or("<none>");
    }
    void loadLibrary() { ASSERT_TRUE(zelo.load()) << dlerror(); }
    // The exchange reports every release, also those of the start-up probes.
    bool waitReleased(int appl) {
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            // Events of other registrations are passed over. The short wait lets the loop look at
            // its 10 second deadline at least about twice a second.
            auto ev = sim().WaitFor("released", -1, std::chrono::milliseconds(500));
            if (ev && (*ev)["appl"] == appl) return true;
        }
        return false;
    }
    // Takes the last entry of the exchange's list, so call it right after the registration that is
    // meant. -1 stands for a refused request or an empty list; the emptiness test has to precede
    // back().
    int lastAppl() {
        auto apps = sim().Request({{"cmd", "apps"}});
        return apps["ok"] == true && !apps["apps"].empty() ? apps["apps"].back()["appl"].get<int>() : -1;
    }

    Zelo32 zelo;
};

// ---- Start-up ---------------------------------------------------------------------------

TEST_F(Zelo32E2E, EmptyStoreStartsWithDefaultsAndWritesOnlyTheProbeResult) {
    startExchange(json::array({bri()}));
    loadLibrary();
    EXPECT_EQ(zelo.ZELO32_FREE(), 0);
    int32_t count = 0;
    // Controller 0 is asked for the number of controllers only; the outputs that are not wanted
    // are passed as null.
    EXPECT_EQ(zelo.ZELO32_GETCAPS(0, &count, nullptr, nullptr), 0);
    EXPECT_EQ(count, 1);
    Registry::reset();
    auto values = reg().values(RegRoot::LocalMachine, kMisc);
    // Exactly one value proves that reading absent options does not write their defaults back.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "PROBERESULT");
    EXPECT_TRUE(std::regex_match(values[0].asString(), std::regex("waited 0 seconds for 0 ctrls until \\d+")))
        << values[0].asString();
}

// Every case runs in a driver process of its own because a start-up error stays with its process;
// one load in this process could not show five outcomes.
TEST_F(Zelo32E2E, ProbingGivesItsResultTexts) {
    struct Case {
        uint32_t notReady, controllers, seconds;
        const char* result;
        int32_t startup;
    };
    // Rows 3 to 5 show the limits. PROBETIME 0 does not cut off the 2 second wait; PROBETIME 1
    // gives up after 2 seconds and 2 after 3, one more than set each time. The bracketed number is
    // what was found: with 0 of 1 start-up fails, with 1 of 2 it still succeeds.
    const Case cases[] = {
        {0, 0, 0, "waited 0 seconds for 0 ctrls until \\d+", 0},
        {100, 0, 0, "No probing", 0x1009},
        {2, 1, 0, "waited 2 seconds for 1 ctrls until \\d+", 0},
        {100, 1, 1, "aborted after waiting 2 seconds for 1 ctrls \\(0\\) until \\d+", 0x1009},
        {0, 2, 2, "aborted after waiting 3 seconds for 2 ctrls \\(1\\) until \\d+", 0},
    };
    for (const Case& c : cases) {
        startExchange(json::array({bri()}), {{"not_ready", c.notReady}});
        // Together with the options this has to precede the Driver, which builds the block from
        // them.
        newSharedBlock();
        option("PROBECONTROLLERS", c.controllers);
        option("PROBETIME", c.seconds);
        Driver d({"startup"});
        ASSERT_TRUE(d.started());
        // The driver prints decimal numbers, so 0x1009 is expected as "startup 4105".
        EXPECT_EQ(d.readLine(), "startup " + std::to_string(c.startup)) << c.result;
        // The result is read from the registry only after the process has ended.
        d.finish();
        std::string text = probeResult();
        EXPECT_TRUE(std::regex_match(text, std::regex(c.result))) << text << " vs " << c.result;
    }
}

TEST_F(Zelo32E2E, DriverLackingAnEntryFailsStartupForEveryExport) {
    startExchange(json::array({bri()}));
    // Replaces the simulated driver chosen by SetUp with one that lacks the profile function. The
    // next test's SetUp sets the usual one again.
    setenv("TAVRIX_CAPI_LIB", tavrix::sim::CapiSimNoProfileLibrary(), 1);
    option("TRACE", 2 | 8);
    Driver d({"startup", "caps", "register", "1", "Tavrix", "1", "canrun", "Tavrix"}, {"TAVRIX_DEBUG=stderr"});
    EXPECT_EQ(d.readLine(), "startup 127");
    // A caps line holds the controller, the return code, the number of controllers, the channels
    // and the capability bits in hex, then one more field. The step prints a line for controller 0
    // and one for controller 1.
    EXPECT_EQ(d.readLine(), "caps 0 127 0 0 0 0");
    EXPECT_EQ(d.readLine(), "caps 1 127 0 0 0 0");
    EXPECT_EQ(d.readLine(), "register 127 -1");
    EXPECT_EQ(d.readLine(), "canrun 0");
    std::string err = d.finish();
    // 0x7f is the 127 of the lines above: the trace writes codes in hex, the driver's stdout in
    // decimal.
    EXPECT_NE(err.find("INT-> CAPI_GET_PROFILE - could not find: 0x7f"), std::string::npos) << err;
    EXPECT_NE(err.find("[--]:APPL-> ZELO32_REGISTER(): 0x7f"), std::string::npos) << err;
    // Start-up failed before any probing, so not even "No probing" was written.
    EXPECT_EQ(probeResult(), "<none>");
}

TEST_F(Zelo32E2E, UnreadableProfileOfControllerZeroFailsStartupForEveryExport) {
    startExchange(json::array({bri()}), {{"profile0_error", 0x1108}});
    loadLibrary();
    // The driver's 0x1108 is not passed on; every export that returns a code reports 9 instead.
    // This process keeps the library loaded through the rest of the test.
    EXPECT_EQ(zelo.ZELO32_FREE(), 9);
    {
        Driver d({"startup", "caps", "register", "1", "Tavrix", "1", "canrun", "Tavrix"});
        ASSERT_TRUE(d.started());
        EXPECT_EQ(d.readLine(), "startup 9");
        EXPECT_EQ(d.readLine(), "caps 0 9 0 0 0 0");
        EXPECT_EQ(d.readLine(), "caps 1 9 0 0 0 0");
        EXPECT_EQ(d.readLine(), "register 9 -1");
        EXPECT_EQ(d.readLine(), "canrun 0");
    }
    // The failed start-up left no half-filled shared block behind: once the driver answers,
    // the next process builds its own while this one still has the library loaded.
    ASSERT_TRUE(sim().Set({{"profile0_error", 0}}));
    Driver d({"startup", "caps"});
    EXPECT_EQ(d.readLine(), "startup 0");
    EXPECT_EQ(d.readLine(), "caps 0 0 1 0 0 0");
    EXPECT_EQ(zelo.ZELO32_FREE(), 9) << "the start-up error stays with its process";
}

TEST_F(Zelo32E2E, AttachAndDetachGoToTheLogFile) {
    startExchange(json::array({bri()}));
    const std::string log = dir_ + "/zelo32.log";
    // Has to be set before the load, since the attach line is written while the library is being
    // loaded.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, kMisc, "LOGFILE", log).ok());
    loadLibrary();
    zelo.unload();
    std::ifstream f(log);
    std::vector<std::string> lines;
    // getline removes only the line feed. The log's lines end in carriage return and line feed,
    // hence the \r at the end of the pattern.
    for (std::string l; std::getline(f, l);) lines.push_back(l);
    ASSERT_EQ(lines.size(), 2u);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("\\[\\w{3} \\w{3} \\d{2} \\d{2}:\\d{2}:\\d{2} \\d{4}\\] "
                                                      "DLL_PROCESS_ATTACH \\(.*\\)\r")))
        << lines[0];
    // The path is looked for as plain text because it may contain characters that mean something
    // in a regular expression.
    EXPECT_NE(lines[0].find("DLL_PROCESS_ATTACH (" + self + ")"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("DLL_PROCESS_DETACH (" + self + ")"), std::string::npos) << lines[1];
}

TEST_F(Zelo32E2E, LaterProcessesShareTheFirstProcessOptionsUntilItLeaves) {
    startExchange(json::array({bri()}));
    option("WRONGDTMF", 1);
    loadLibrary();
    // Changed after the block was built with 1, so a process reading the registry itself would
    // show DTMF and one using the block would not.
    option("WRONGDTMF", 0);
    // Reads the numbers up to the channels as decimal and the capability bits as hex, then tests
    // the DTMF bit.
    auto dtmfOf = [](const std::string& capsLine) {
        std::istringstream in(capsLine);
        std::string word;
        int c = 0, rc = 0, n = 0, channels = 0;
        uint32_t caps = 0;
        in >> word >> c >> rc >> n >> channels >> std::hex >> caps;
        return (caps & ZELO32_CAP_DTMF) != 0;
    };
    {
        Driver d({"caps"});
        d.readLine();  // controller 0
        EXPECT_FALSE(dtmfOf(d.readLine())) << "the second process must see the block of the first";
    }
    zelo.unload();  // the last process leaves: the block goes
    Driver d({"caps"});
    d.readLine();
    EXPECT_TRUE(dtmfOf(d.readLine())) << "a new block reads the options again";
}

// ---- Capabilities -----------------------------------------------------------------------

TEST_F(Zelo32E2E, CapabilitiesFollowTheControllerProfiles) {
    const uint32_t kBri = 0x47DB57EF;  // the default BRI with its supplementary services 0x9EF
    struct Case {
        const char* what;
        json controller;
        std::vector<std::pair<const char*, uint32_t>> options;
        uint32_t caps;
        int32_t channels;
    };
    // Expected bits are given relative to kBri where only some vanish: the second row is the same
    // controller with the bits of the three options cleared and still 2 channels.
    const Case cases[] = {
        {"default bri", bri(), {}, kBri, 2},
        {"options hide dtmf, ect and bchan", bri(), {{"WRONGDTMF", 1}, {"WRONGECT", 1}, {"WRONGBCHANMODE", 1}},
         kBri & ~(ZELO32_CAP_DTMF | ZELO32_CAP_ECT | ZELO32_CAP_BCHAN), 2},
        {"hold only, no interconnect", bri({{"global_options", 1 | 8 | 16}, {"supplementary_services", 1}}), {},
         0x1807EF, 2},
        {"supplementary services without a mask", bri({{"supplementary_services", 0}}), {},
         kBri & ~(ZELO32_CAP_HOLD | ZELO32_CAP_TP | ZELO32_CAP_ECT | ZELO32_CAP_3PTY | ZELO32_CAP_CD |
                  ZELO32_CAP_MCID | ZELO32_CAP_CCBS | ZELO32_CAP_MWI | ZELO32_CAP_MWI_INTERROGATE),
         2},
        {"voice, handset, echo canceller",
         bri({{"global_options", 2 | 512}, {"b1_support", 2}, {"b2_support", 2}, {"b3_support", 1}}), {},
         ZELO32_CAP_SPEECH | ZELO32_CAP_HANDSET | ZELO32_CAP_EC, 2},
        {"pri", json{{"preset", "pri"}, {"global_options", 1 | 8}}, {}, 0x180767 | ZELO32_CAP_DTMF, 30},
    };
    for (const Case& c : cases) {
        // Drops the library of the previous case, so that loadLibrary() starts it anew against the
        // new exchange and block.
        zelo.unload();
        startExchange(json::array({c.controller}));
        newSharedBlock();
        for (auto& [name, value] : c.options) option(name, value);
        loadLibrary();
        // channels starts at -1, a value no row expects, so an output left unwritten shows up.
        int32_t count = 0, channels = -1;
        uint32_t caps = 0;
        EXPECT_EQ(zelo.ZELO32_GETCAPS(1, &count, &channels, &caps), 0) << c.what;
        EXPECT_EQ(caps, c.caps) << c.what << std::hex << " got 0x" << caps << " want 0x" << c.caps;
        EXPECT_EQ(channels, c.channels) << c.what;
        // The registry outlives the case; without the deletion the hidden capabilities of one row
        // would be missing from the rows after it.
        for (auto& [name, value] : c.options) ASSERT_TRUE(reg().deleteValue(RegRoot::LocalMachine, kMisc, name).ok());
    }
}

TEST_F(Zelo32E2E, UnreadableProfileGivesAnEmptyController) {
    // The error sits on controller 2. Unlike one on controller 0 it does not fail start-up: the
    // controller is counted and reports no channels and no capabilities.
    startExchange(json::array({bri(), bri({{"profile_error", 0x2002}})}));
    loadLibrary();
    int32_t count = 0, channels = -1;
    // Starts non-zero, like channels, so that the zeros below have to come from the library.
    uint32_t caps = 1;
    EXPECT_EQ(zelo.ZELO32_GETCAPS(2, &count, &channels, &caps), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(channels, 0);
    EXPECT_EQ(caps, 0u);
    // Two controllers exist, so 3 is the first number out of range.
    EXPECT_EQ(zelo.ZELO32_GETCAPS(3, &count, &channels, &caps), 15);
}

TEST_F(Zelo32E2E, VersionAndTraceHeaderReportTheDriver) {
    startExchange(json::array({bri({{"manufacturer", "Simulated Morvane CAPI"},
                                    {"serial", "4711"},
                                    {"version", {2, 0, 3, 1}},
                                    {"interconnect_services", 5}})}));
    loadLibrary();
    int32_t major = -1, minor = -1, capiMajor = 0, capiMinor = 0, manuMajor = 0, manuMinor = 0;
    // The call takes no lengths, so the buffers have to hold the longest text the library writes,
    // with its terminating zero.
    char text[16] = {}, manufacturer[80] = {}, serial[32] = {};
    ASSERT_EQ(zelo.ZELO32_GETVERSION(&major, &minor, text, &capiMajor, &capiMinor, &manuMajor, &manuMinor,
                                     manufacturer, serial),
              0);
    EXPECT_EQ(std::string(text), std::to_string(major) + "." + std::to_string(minor));
    // The four numbers given to the exchange, 2, 0, 3, 1, come back as two pairs: 2.0 and, for the
    // manufacturer, 3.1. The trace header writes them as "2.0 (3.1)".
    EXPECT_EQ(capiMajor, 2);
    EXPECT_EQ(capiMinor, 0);
    EXPECT_EQ(manuMajor, 3);
    EXPECT_EQ(manuMinor, 1);
    EXPECT_STREQ(manufacturer, "Simulated Morvane CAPI");
    EXPECT_STREQ(serial, "4711");
    int32_t count = 0, channels = 0, manu = 0;
    uint32_t caps = 0;
    const std::string trace = dir_ + "/trace.txt";
    ASSERT_EQ(zelo.ZELO32_TRACE(0, 2 | 8, trace.c_str()), 0);
    auto lines = traceLines(trace);
    EXPECT_TRUE(contains(lines, "CAPI-> 2.0 (3.1) Simulated Morvane CAPI (4711)")) << ::testing::PrintToString(lines);
    // 0x5 is the interconnect_services value set above; the other fields are defaults of the bri
    // preset, with its two channels.
    EXPECT_TRUE(contains(lines, "CAPI-> SuppServ:0x9ef Switch:0x5 Cn:0x2 Bn:0x2")) << ::testing::PrintToString(lines);
    (void)count;
    (void)channels;
    (void)manu;
    (void)caps;
}

// ---- Registrations ------------------------------------------------------------------------

TEST_F(Zelo32E2E, FiveHundredTwelveRegistrationsAndUniqueHandlesAcrossProcesses) {
    startExchange(json::array({bri()}));
    loadLibrary();
    // Holds its three registrations at the "wait" step while this process fills its own table, so
    // both sets of handles exist at the same time.
    Driver other({"register", "3", "Other", "1", "wait", "release"});
    std::set<int32_t> theirs;
    for (int i = 0; i < 3; ++i) {
        std::istringstream line(other.readLine());
        std::string word;
        int rc = -1, h = 0;
        line >> word >> rc >> h;
        ASSERT_EQ(word, "register");
        ASSERT_EQ(rc, 0);
        theirs.insert(h);
    }
    EXPECT_EQ(other.readLine(), "waiting");
    std::set<int32_t> ours;
    // All 512 succeed although the other process holds three, so the limit counts for each process
    // alone.
    for (int i = 0; i < 512; ++i) {
        int32_t h = 0;
        ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "Line", "", 0, 0, 0, static_cast<uintptr_t>(i)), 0) << i;
        ours.insert(h);
    }
    EXPECT_EQ(ours.size(), 512u);
    int32_t h = 99;
    // The 513th is refused with 3, and the handle is set to 0 instead of keeping the 99.
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "Line", "", 0, 0, 0, 0), 3);
    EXPECT_EQ(h, 0);
    for (int32_t t : theirs) EXPECT_EQ(ours.count(t), 0u) << t;
    other.proceed();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(other.readLine().substr(0, 8), "release ");
    for (int32_t o : ours) ASSERT_EQ(zelo.ZELO32_RELEASE(o), 0);
    EXPECT_EQ(zelo.ZELO32_RELEASE(*ours.begin()), 1);
}

TEST_F(Zelo32E2E, ApplicationKindsExcludeEachOtherAcrossProcesses) {
    startExchange(json::array({bri()}));
    loadLibrary();
    // The second "wait" keeps the process alive after its release, which shows that the
    // registration is what blocks the other kind, not the running process.
    Driver other({"register", "1", "Sorvik 4", "1", "wait", "release", "wait"});
    EXPECT_EQ(other.readLine().substr(0, 11), "register 0 ");
    EXPECT_EQ(other.readLine(), "waiting");
    int32_t h = 5;
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 51);
    EXPECT_EQ(h, 0);
    // The name is compared without regard to case, and the question alone gives the same 51 as a
    // registration. An application of the kind already running gets 0.
    EXPECT_EQ(zelo.ZELO32_VERSION_CAN_RUN("tavrix"), 51);
    EXPECT_EQ(zelo.ZELO32_VERSION_CAN_RUN("Sorvik 4"), 0);
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "Other", "", 0, 0, 0, 0), 0);  // kind 0 is never in the way
    other.proceed();
    EXPECT_EQ(other.readLine().substr(0, 8), "release ");
    EXPECT_EQ(other.readLine(), "waiting");
    EXPECT_EQ(zelo.ZELO32_VERSION_CAN_RUN("TAVRIX"), 0);
    int32_t t = 0;
    EXPECT_EQ(zelo.ZELO32_REGISTER(&t, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    EXPECT_NE(t, 0);
    other.proceed();
    other.finish();
    EXPECT_EQ(zelo.ZELO32_RELEASE(t), 0);
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
}

TEST_F(Zelo32E2E, RegisterFailureOfTheDriverFreesTheSlot) {
    startExchange(json::array({bri()}));
    loadLibrary();
    // The count of 1 makes only the next registration fail, so the second attempt below meets a
    // working driver.
    ASSERT_TRUE(sim().Set({{"register_error", 0x1007}, {"register_error_count", 1}}));
    int32_t h = 7;
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0x1007);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(zelo.ZELO32_VERSION_CAN_RUN("Sorvik 4"), 0);  // the kind was not counted
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
}

// ---- Release ------------------------------------------------------------------------------

TEST_F(Zelo32E2E, ReleaseWakesAndEndsTheReceiveThread) {
    startExchange(json::array({bri()}));
    loadLibrary();
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    auto registered = sim().Log(0, "LISTEN");
    auto t0 = Clock::now();
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
    // The bound shows that the release wakes the thread instead of waiting for a time-out to pass.
    EXPECT_LT(Clock::now() - t0, std::chrono::milliseconds(1000));
    auto listen = sim().Log(0, "LISTEN_REQ");
    // Exactly one request in the whole log: registering sent none, and the release sent this one
    // with all masks at 0.
    ASSERT_EQ(listen.size(), 1u) << listen.dump();
    EXPECT_EQ(listen[0]["fields"]["InfoMask"], 0);
    EXPECT_EQ(listen[0]["fields"]["CIPMask"], 0);
    EXPECT_EQ(listen[0]["fields"]["CIPMask2"], 0);
    EXPECT_TRUE(waitReleased(listen[0]["appl"].get<int>()));
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 1);
    (void)registered;
}

// A second release of the same handle while the first waits for the receive thread returns
// at once with 1; the first completes.
TEST_F(Zelo32E2E, ConcurrentReleaseOfOneHandleGivesOneAtOnce) {
    startExchange(json::array({bri()}));
    loadLibrary();
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    const int appl = lastAppl();
    // Holds back the confirmation so that the first release is still waiting when the second
    // arrives.
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"delay_ms", 300}})["ok"]);
    // launch::async forces a thread of its own; a deferred call would not start until get().
    auto first = std::async(std::launch::async, [&] { return zelo.ZELO32_RELEASE(h); });
    // The first release has sent its LISTEN_REQ and waits for the thread.
    auto until = Clock::now() + std::chrono::seconds(10);
    while (sim().Log(0, "LISTEN_REQ").empty() && Clock::now() < until) std::this_thread::yield();
    auto second = std::async(std::launch::async, [&] { return zelo.ZELO32_RELEASE(h); });
    ASSERT_EQ(second.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "second release hangs";
    EXPECT_EQ(second.get(), 1);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(first.get(), 0);
    // Removed again so that the delay does not touch what follows.
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"clear", true}})["ok"]);
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 1);
    // The receive thread has left the driver before the library is unloaded.
    EXPECT_TRUE(waitReleased(appl));
}

// A released instance's thread still runs when the program unloads the library: its release
// gave up waiting while it waited for the driver's confirmation, or it is still letting go of
// the driver (which has seen the release and is slow to return). The unload waits for its end,
// so none of its steps runs in an unloaded library.
struct UnloadCase {
    const char* name;
    // Chooses where the thread stands at unload: false, still waiting for the delayed
    // confirmation; true, already released at the exchange but not yet back from the driver.
    bool driverSawTheRelease;
};

class Zelo32Unload : public Zelo32E2E, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(Zelo32Unload, WaitsForTheReceiveThreadOfAReleasedInstance) {
    startExchange(json::array({bri()}));
    loadLibrary();
    const std::string trace = dir_ + "/trace.txt";
    ASSERT_EQ(zelo.ZELO32_TRACE(0, 2, trace.c_str()), 0);
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    const int appl = lastAppl();
    // The 300 ms are real time, while the library's own waits are scaled down, so the release
    // gives up before the confirmation comes.
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"delay_ms", 300}})["ok"]);
    // Unsets the variable on every way out, including a failed ASSERT, so that later tests in this
    // process do not inherit the slow release.
    struct Linger {
        Linger() { setenv("TAVRIX_CAPISIM_RELEASE_LINGER_MS", "500", 1); }
        ~Linger() { unsetenv("TAVRIX_CAPISIM_RELEASE_LINGER_MS"); }
    };
    std::optional<Linger> linger;
    // Has to be in the environment before the release, since the thread may reach the driver's
    // release call at once.
    if (GetParam().driverSawTheRelease) linger.emplace();
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);  // gives up waiting for the thread
    if (GetParam().driverSawTheRelease) {
        ASSERT_TRUE(waitReleased(appl));
    }
    zelo.unload();
    // Read straight after the unload, without polling: the thread's last line can be relied on
    // only if the unload waited for it.
    EXPECT_TRUE(contains(traceLines(trace), "INT-> Thread ending")) << ::testing::PrintToString(traceLines(trace));
}

INSTANTIATE_TEST_SUITE_P(Release, Zelo32Unload,
                         ::testing::Values(UnloadCase{"ThreadWaitsForTheConfirmation", false},
                                           UnloadCase{"ThreadLetsGoOfTheDriver", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Zelo32E2E, ReleaseKeepsTheSlotUntilTheThreadHasEnded) {
    startExchange(json::array({bri()}));
    loadLibrary();
    // Fills the table completely, so that the next registration can succeed only in the slot being
    // released.
    std::vector<int32_t> handles(512);
    for (auto& h : handles) ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "Line", "", 0, 0, 0, 0), 0);
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"delay_ms", 1500}})["ok"]);
    const int appl = lastAppl();
    EXPECT_EQ(zelo.ZELO32_RELEASE(handles.back()), 0);  // gives up waiting for the thread
    int32_t h = 1;
    EXPECT_EQ(zelo.ZELO32_REGISTER(&h, 1, "Line", "", 0, 0, 0, 0), 3) << "slot reused while its thread runs";
    // The exchange sees the release before the thread has ended, so the slot may still be taken
    // for a moment; the loop below therefore retries while the answer is 3 and stops at any other.
    ASSERT_TRUE(waitReleased(appl));
    auto until = Clock::now() + std::chrono::seconds(10);
    int32_t rc = 3;
    while (rc == 3 && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        rc = zelo.ZELO32_REGISTER(&h, 1, "Line", "", 0, 0, 0, 0);
    }
    EXPECT_EQ(rc, 0);
    // The old handle is already released; the new one takes its place so that the last loop
    // releases 512 valid handles.
    handles.back() = h;
    // Has to come before the loop, or each of the 512 releases would meet the delay of 1500 ms.
    ASSERT_TRUE(sim().Request({{"cmd", "conf_fault"}, {"command", "LISTEN"}, {"clear", true}})["ok"]);
    for (int32_t x : handles) EXPECT_EQ(zelo.ZELO32_RELEASE(x), 0);
}

// Global because the callback is a plain function without captures. A promise takes one value
// only: a second disconnect would make set_value throw, so the callback must run once per promise.
std::promise<int32_t> lostReason;
int32_t RecordLost(int32_t, int32_t reason, const void*, int32_t, uintptr_t) {
    lostReason.set_value(reason);
    return 0;
}

TEST_F(Zelo32E2E, ReceiveThreadEndsWhenTheDriverFails) {
    startExchange(json::array({bri()}));
    option("TRACE", 2);
    loadLibrary();
    const std::string trace = dir_ + "/trace.txt";
    ASSERT_EQ(zelo.ZELO32_TRACE(0, 2, trace.c_str()), 0);
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    // A fresh promise, since get_future works once for each. Both lines come before the callback
    // is installed, which may then fire at any time.
    lostReason = {};
    auto reason = lostReason.get_future();
    ASSERT_EQ(zelo.ZELO32_ON_DISCONNECT(h, RecordLost), 0);
    const int appl = lastAppl();
    auto r = sim().Request({{"cmd", "wait_error"}, {"appl", appl}, {"code", 0x1101}});
    ASSERT_EQ(r["ok"], true) << r.dump();
    ASSERT_TRUE(waitReleased(appl));
    // The thread releases its registration and then writes its last line.
    auto until = Clock::now() + std::chrono::seconds(5);
    while (!contains(traceLines(trace), "INT-> Thread ending") && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto lines = traceLines(trace);
    EXPECT_TRUE(contains(lines, "INT-> Thread aborting")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, "INT-> Thread ending"));
    // No call was up: the user still gets one disconnect, with the driver's error as reason.
    ASSERT_EQ(reason.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    // The code given to wait_error arrives unchanged as the reason.
    EXPECT_EQ(reason.get(), 0x1101);
    // The handle stays valid after its thread has ended by itself; the program still has to
    // release it and gets 0.
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
}

// ---- Puts, vendor requests, the start-up call ------------------------------------------

TEST_F(Zelo32E2E, PutRetriesOnAFullQueueAtMostPutRetriesTimes) {
    startExchange(json::array({bri()}));
    option("PUTRETRIES", 3);
    loadLibrary();
    const std::string trace = dir_ + "/trace.txt";
    ASSERT_EQ(zelo.ZELO32_TRACE(0, 2, trace.c_str()), 0);
    int32_t a = 0, b = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&a, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    ASSERT_EQ(zelo.ZELO32_REGISTER(&b, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    // Set after both registrations, so that nothing they send uses up the count. With three
    // refusals the first put and retries 1 and 2 fail and retry 3 succeeds, traced as
    // PUT_MESSAGE(3): 0x0; with four, retry 3 fails too and 0x1103 is returned.
    ASSERT_TRUE(sim().Set({{"put_queue_full", 3}}));
    EXPECT_NE(zelo.ZELO32_STARTUP_NULL(a, 0, 0, "01"), 0x1103);
    ASSERT_TRUE(sim().Set({{"put_queue_full", 4}}));
    // Uses the second registration because a handle that already has its start-up call is refused
    // with another code.
    EXPECT_EQ(zelo.ZELO32_STARTUP_NULL(b, 0, 0, "01"), 0x1103);
    auto lines = traceLines(trace);
    EXPECT_TRUE(contains(lines, "INT-> PUT_MESSAGE(3): 0x0")) << ::testing::PrintToString(lines);
    EXPECT_TRUE(contains(lines, "INT-> PUT_MESSAGE(3): 0x1103"));
    EXPECT_EQ(zelo.ZELO32_RELEASE(a), 0);
    EXPECT_EQ(zelo.ZELO32_RELEASE(b), 0);
}

TEST_F(Zelo32E2E, StartupCallCarriesTheChannelMask) {
    startExchange(json::array({bri()}));
    loadLibrary();
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    EXPECT_EQ(zelo.ZELO32_STARTUP_NULL(h, 1, 0, "ff01"), 0);
    auto req = sim().Log(0, "CONNECT_REQ");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["fields"]["CIPValue"], 0);
    // Hex text, two characters a byte. The leading 23 is the length 35: two bytes of channel
    // allocation, two of operation and 31 of mask. The 14 characters compared cover that length
    // byte, the four bytes after it and the two mask bytes passed in.
    std::string add = req[0]["fields"]["AdditionalInfo"];
    // B channel information: channel allocation, operation 0, mask ff 01 and 29 zero bytes.
    EXPECT_EQ(add.substr(0, 14), "2303000000ff01") << add;
    EXPECT_EQ(zelo.ZELO32_STARTUP_NULL(h, 1, 0, "ff01"), 10);  // the call exists now
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
}

TEST_F(Zelo32E2E, EiconAndMakerDriversGetTheSetupRequest) {
    // Only the manufacturer text differs from the default controller; it is what makes the library
    // send the request.
    startExchange(json::array({bri({{"manufacturer", "EICON Diva simulated"}})}));
    loadLibrary();
    int32_t h = 0;
    ASSERT_EQ(zelo.ZELO32_REGISTER(&h, 1, "TAVRIX", "", 0, 0, 0, 0), 0);
    // Polled because the request may reach the exchange's log only after the registration has
    // returned.
    ASSERT_TRUE(eventually([&] { return !sim().Log(0, "MANUFACTURER_REQ").empty(); }));
    auto req = sim().Log(0, "MANUFACTURER_REQ");
    ASSERT_EQ(req.size(), 1u);
    EXPECT_EQ(req[0]["fields"]["ManuID"], 0x44444944);
    EXPECT_EQ(req[0]["fields"]["ManuData"], "090004a0000000");
    EXPECT_EQ(zelo.ZELO32_RELEASE(h), 0);
}

}  // namespace
