// The configuration block against real registry stores in a temporary folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "TDateTime.h"
#include "tavrix/platform/Clock.h"
#include "tavrix/platform/Registry.h"
#include "txServelSettings.h"
#include "txServiceConfig.h"

namespace tavrix::service {
namespace {

using platform::Registry;
using platform::RegRoot;
using Store = std::map<std::string, std::string>;

// Runs the loading and saving of the service's settings against registry stores kept as files in a
// temporary folder, and checks what ends up in the config block, in the stores and in the log. The
// fixture points environment variables at a new folder for each test and then resets the
// process-wide registry, so the order is variables, reset, first access. A test usually seeds keys
// with Set, fills cfg through Load, changes cfg, calls one of the Save functions and compares the
// stores with Get or Dump. Environment and registry instance are shared by the whole process, so
// two of these tests cannot run side by side in one process.
constexpr const char* kServer = "SOFTWARE\\Morvane\\TavrixServer";

// GoogleTest builds a new fixture object for each test, so dir_, clock and cfg start afresh. The
// registry singleton and the environment do not, which is why SetUp and TearDown deal with them
// explicitly.
class ConfigStore : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place and creates the folder, so it needs a
        // writable buffer that ends in them. A string literal would not do.
        std::string tmpl = (std::filesystem::temp_directory_path() / "svcconfig-XXXXXX").string();
        dir_ = ::mkdtemp(tmpl.data());
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir_ / "secrets.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir_ / "user.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.c_str(), 1);
        ::unsetenv("TAVRIX_DATA");  // the stored "path" decides here
        // The reset comes after the variables are set, so that the next access opens the stores in
        // this test's folder and not those of the test before.
        Registry::reset();
    }
    void TearDown() override {
        // The registry lets go of its stores before their files are deleted from under it.
        Registry::reset();
        // With an error code, remove_all reports a failure here instead of throwing out of the
        // teardown.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }

    // Starts from a new block each time, so a value seen after a second Load comes from the stores
    // or the defaults and not from the load before. The old block is destroyed: references taken
    // into cfg end here.
    void Load() {
        cfg = std::make_unique<tServiceConfig>();
        LoadServiceConfig(*cfg, clock);
    }
    // A setting is the unnamed value of a key of its own, so rel is a key path such as "ddi\\ddi"
    // and the value name stays empty. ASSERT_TRUE needs a void function and leaves only Set when
    // it fails; the calling test runs on.
    static void Set(const std::string& rel, const std::string& value, RegRoot root = RegRoot::LocalMachine) {
        ASSERT_TRUE(Registry::instance().setString(root, std::string(kServer) + "\\" + rel, "", value));
    }
    // An empty optional means that no such value is there, which is different from a value holding
    // an empty string.
    static std::optional<std::string> Get(const std::string& rel, RegRoot root = RegRoot::LocalMachine) {
        return Registry::instance().getString(root, std::string(kServer) + "\\" + rel, "");
    }
    // Every default value below the service's key, by relative key path.
    static Store Dump(RegRoot root = RegRoot::LocalMachine) {
        // Walks the key tree depth first and collects the unnamed value of each key. A key without
        // one adds nothing, but its subkeys are still visited.
        Store out;
        std::function<void(const std::string&, const std::string&)> walk = [&](const std::string& key,
                                                                               const std::string& rel) {
            // The service's own key has an empty relative path and is left out, so a value
            // directly on it does not show in the dump.
            if (auto v = Registry::instance().getValue(root, key, ""); v && !rel.empty()) out[rel] = v->data;
            for (const std::string& sub : Registry::instance().subKeys(root, key))
                walk(key + "\\" + sub, rel.empty() ? sub : rel + "\\" + sub);
        };
        walk(kServer, "");
        return out;
    }
    // Both stores, the secrets store's keys marked.
    static Store DumpAll() {
        // The prefix keeps equal paths in the two stores apart: the bus password shows as
        // "SECRETS:n4h\\clientpass", and a copy in the machine store would show as
        // "n4h\\clientpass".
        Store all = Dump();
        for (const auto& [k, v] : Dump(RegRoot::Secrets)) all["SECRETS:" + k] = v;
        return all;
    }
    // Compares in both directions: the first loop finds keys that are new or have another value,
    // the second those that are gone. A key rewritten with the value it already had does not
    // count.
    static std::set<std::string> Changed(const Store& before, const Store& after) {
        std::set<std::string> keys;
        for (const auto& [k, v] : after)
            if (auto it = before.find(k); it == before.end() || it->second != v) keys.insert(k);
        for (const auto& [k, v] : before)
            if (!after.count(k)) keys.insert(k);
        return keys;
    }
    // When no log has been written yet, the stream fails to open and the result is an empty
    // string.
    std::string LogText() const {
        std::ifstream f(dir_ / "TavrixService.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Points both stores at files that cannot be created: every write fails.
    void MakeStoresUnwritable() {
        // A regular file stands where the path needs a folder, so the stores cannot be opened
        // beneath it whatever the user's rights. TAVRIX_LOG still names the real folder, so the
        // failures can be read from the log.
        std::ofstream(dir_ / "plainfile") << "x";
        ::setenv("TAVRIX_REGISTRY", (dir_ / "plainfile" / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir_ / "plainfile" / "secrets.db").c_str(), 1);
        // Without the reset the registry would go on with the stores it has already opened.
        Registry::reset();
    }

    std::filesystem::path dir_;
    // Fixed at 11:00 on 10 March 2026, so results that take in the current day do not depend on
    // when the test runs.
    platform::ManualClock clock{std::chrono::sys_days{std::chrono::year{2026} / 3 / 10} + std::chrono::hours(11)};
    std::unique_ptr<tServiceConfig> cfg;
};

TEST_F(ConfigStore, FirstLoadOnAnEmptyStoreWritesExactlyTheDefaults) {
    Load();
    // The whole map is compared, so a key too many fails the test just as a missing one does. With
    // neither "path" nor TAVRIX_DATA set, the call log folder stays the bare "commisc".
    const Store golden = {
        {"path", ""}, {"msns", "0"}, {"controllers", "1"},
        {"controller1\\used_bchannels", "2"}, {"controller1\\string", ""},
        {"keypadasdtmf", "0"}, {"dialinfoasdtmf", "0"}, {"showproject", "0"}, {"countdown", "4"},
        {"minimize", "0"}, {"maximize", "0"}, {"exchange", ""}, {"exchange_count", "3"},
        {"chargeimp", "1"}, {"editor", "write"}, {"watchdog", "0"}, {"threads\\priority", "1"},
        {"UseASR", "256"}, {"UseTTS", "256"},
        {"reject\\default", "3"}, {"reject\\inactive", "3"}, {"reject\\WrongNumRej", "3"},
        {"reject\\TooManyRej", "3"}, {"reject\\ASRTTSNumRej", "3"}, {"reject\\ASRTTSErrRej", "3"},
        {"reject\\ExclusiveRej", "3"}, {"reject\\OtherRej", "3"},
        {"protocol\\auto", "1"}, {"protocol\\auto_type", "2"}, {"protocol\\auto_mb", "5"},
        {"protocol\\dir", "commisc"},
        {"ddi\\ddi", "0"}, {"ddi\\ddivar", "0"}, {"ddi\\ddilength", "3"}, {"ddi\\dditimeout", "5"},
        {"debug", "0"}, {"trace", "$007f"},
        {"protwindowcount", "2"},
        {"protwindow0\\left", "0"}, {"protwindow0\\top", "110"}, {"protwindow0\\width", "500"},
        {"protwindow0\\height", "100"}, {"protwindow0\\show", "0"},
        {"protwindow1\\left", "0"}, {"protwindow1\\top", "112"}, {"protwindow1\\width", "500"},
        {"protwindow1\\height", "100"}, {"protwindow1\\show", "0"},
        {"left", "0"}, {"top", "0"},
        {"n4h\\enabled", "0"}, {"n4h\\moduleaddress", "0"}, {"n4h\\objectaddress", "0"},
        {"n4h\\tcpaddress", ""}, {"n4h\\tcpport", "3400"}, {"n4h\\cryptpass", "1"},
        {"ip\\replacecrlf", "0"}, {"ip\\loghttp", "0"}, {"ip\\logsmtp", "0"}, {"ip\\logpop3", "0"},
        {"ip\\logftp", "0"},
        {"popup\\port", "6868"}, {"popup\\activatemanagement", "0"}, {"popup\\activatepopup", "0"},
    };
    EXPECT_EQ(Dump(), golden);
    // The bus password is the one setting expected in the secrets store; it is missing from the
    // map above on purpose.
    EXPECT_EQ(Dump(RegRoot::Secrets), (Store{{"n4h\\clientpass", ""}}));
    // Nothing may be written beside the service's key either, which Dump could not see because it
    // starts below that key.
    EXPECT_EQ(Registry::instance().subKeys(RegRoot::LocalMachine, "SOFTWARE\\Morvane"),
              std::vector<std::string>{"TavrixServer"});

    EXPECT_EQ(cfg->NumberCount, 0);
    EXPECT_EQ(cfg->ControllerCount, 1);
    EXPECT_EQ(cfg->ControllerTable[0].used_bchannels, 2);
    EXPECT_EQ(cfg->General.editor, "write");
    EXPECT_EQ(cfg->General.countdown, 4);
    EXPECT_EQ(cfg->General.OtherRej, 3);
    // The default is stored as hexadecimal text: "$007f" is 7 * 16 + 15 = 127.
    EXPECT_EQ(cfg->Debug.trace, 127);
    EXPECT_EQ(cfg->CallLog.dir, "commisc");
    EXPECT_EQ(cfg->LogWindowCount, 2);
    EXPECT_EQ(cfg->LogWindows[1].top, 112);
    EXPECT_EQ(cfg->Popup.port, 6868);
    EXPECT_TRUE(cfg->Popup.PopupAvailable);
    EXPECT_TRUE(cfg->Bus.cryptpass);

    // A second start changes nothing.
    Load();
    // The second load finds the keys of the first and must keep their text, "$007f" included,
    // instead of rewriting it in another form.
    EXPECT_EQ(Dump(), golden);
}

TEST_F(ConfigStore, EachSaverWritesOnlyItsOwnKeys) {
    Load();
    // Three lines make the window saver write protwindow0 to protwindow2 and a count of "3", where
    // the first load had written two windows.
    cfg->LineCount = 3;
    const std::set<std::string> entryKeys = {
        "msn", "project", "comment", "connected", "n4hobjsrc", "n4hobjdest", "n4hbroadcast",
        "active", "nt_called", "exclusiv", "waittime", "active_id", "protocol", "tempprotocol",
        "stdprotocol", "countruns", "counttime", "disc", "disctime", "signal", "signalwave",
        "noalert", "alsodata", "time", "starttime", "endtime", "days", "cyclic", "cycle",
        "cycle_time", "cycle_delayed", "cycle_starttime", "instanced", "maxinstances",
        "mininstances", "controller_check", "controller_id", "paramint", "paramstr", "notifydir",
        "notifyname", "notifysize", "notifytime", "notifysubdir"};
    // Only entry 1 is filled below, so the expected keys are the count and one set of entry keys
    // under "msn1".
    std::set<std::string> numberKeys = {"msns"};
    for (const auto& k : entryKeys) numberKeys.insert("msn1\\" + k);

    // One saver with the change made before it and the exact keys its save may touch. Since
    // Changed sees only differing values, change must move each listed setting away from what the
    // store holds.
    struct Case {
        const char* saver;
        std::function<void(tServiceConfig&)> change;
        std::function<platform::Status(const tServiceConfig&)> save;
        std::set<std::string> keys;
    };
    const Case cases[] = {
        {"SaveNumberTable",
         [](tServiceConfig& c) {
             // The first load left no entries, so all the keys under "msn1" are new here and show
             // as changed whatever their values.
             c.NumberCount = 1;
             ProjektEinstellRec& e = c.NumberTable[0];
             e = {"100", "demo.trx", "demo", "c", "5", "s", "d", true, 1, 2, true, 4, 5, true, true,
                  true, true, true, true, 6, true, "w", true, true, true, 0.25, 0.5, 7, true, 8, 1,
                  true, 46000.75, true, 9, 10, true, "2", 11, "p", "/in", true, true, true, true, 12};
         },
         [](const tServiceConfig& c) { return SaveNumberTable(c); }, numberKeys},
        {"SaveControllers",
         [](tServiceConfig& c) {
             // The first controller must differ from its stored defaults, 2 channels and an empty
             // string, to be seen; the keys of the second are new.
             c.ControllerCount = 2;
             c.ControllerTable[0] = {30, 1, "c1", 0};
             c.ControllerTable[1] = {2, 2, "c2", 0};
         },
         [](const tServiceConfig& c) { return SaveControllers(c); },
         {"controllers", "controller1\\used_bchannels", "controller1\\string",
          "controller2\\used_bchannels", "controller2\\string"}},
        {"SaveGeneralSettings",
         [](tServiceConfig& c) {
             c.General = {true, true, true, true, "0", 4, 9, false, "kate", true, true, true, 2,
                          0x3410, 1, 2, 4, 5, 6, 7, 8, 9, 9, 0x3411, 0x3412, 1};
         },
         [](const tServiceConfig& c) { return SaveGeneralSettings(c); },
         {"keypadasdtmf", "dialinfoasdtmf", "minimize", "maximize", "exchange", "exchange_count",
          "chargeimp", "editor", "watchdog", "threads\\priority", "UseASR", "UseTTS", "showproject",
          "reject\\default", "reject\\inactive", "reject\\WrongNumRej", "reject\\TooManyRej",
          "reject\\ASRTTSNumRej", "reject\\ASRTTSErrRej", "reject\\ExclusiveRej", "reject\\OtherRej"}},
        {"SaveProtocolSettings", [](tServiceConfig& c) { c.CallLog = {false, 3, 7, "/var/log/x"}; },
         [](const tServiceConfig& c) { return SaveProtocolSettings(c); },
         {"protocol\\auto", "protocol\\auto_type", "protocol\\auto_mb", "protocol\\dir"}},
        {"SaveDDISettings", [](tServiceConfig& c) { c.Ddi = {true, true, 4, 9}; },
         [](const tServiceConfig& c) { return SaveDDISettings(c); },
         {"ddi\\ddi", "ddi\\ddivar", "ddi\\ddilength", "ddi\\dditimeout"}},
        {"SaveDebugSettings", [](tServiceConfig& c) { c.Debug = {true, 255, true, "1", "e", "p"}; },
         [](const tServiceConfig& c) { return SaveDebugSettings(c); }, {"debug", "trace"}},
        {"SaveWindowSettings",
         [](tServiceConfig& c) {
             // Window 0 becomes 1, 2, 3, 4 and shown, against the stored 0, 110, 500, 100 and
             // hidden, so each of its five keys differs.
             for (int i = 0; i < 3; ++i) c.LogWindows[i] = {i + 1, i + 2, i + 3, i + 4, true};
             // This position is stored under the plain keys "left" and "top", without a window
             // prefix.
             c.AdminWindow = {10, 20};
         },
         [](const tServiceConfig& c) { return SaveWindowSettings(c); },
         {"protwindowcount", "protwindow0\\left", "protwindow0\\top", "protwindow0\\width",
          "protwindow0\\height", "protwindow0\\show", "protwindow1\\left", "protwindow1\\top",
          "protwindow1\\width", "protwindow1\\height", "protwindow1\\show", "protwindow2\\left",
          "protwindow2\\top", "protwindow2\\width", "protwindow2\\height", "protwindow2\\show",
          "left", "top"}},
        {"SaveN4HSettings",
         [](tServiceConfig& c) { c.Bus = {true, "pw", 1, 2, "10.0.0.1", "3478", "9.9", false}; },
         [](const tServiceConfig& c) { return SaveN4HSettings(c); },
         {"n4h\\enabled", "SECRETS:n4h\\clientpass", "n4h\\moduleaddress", "n4h\\objectaddress",
          "n4h\\tcpaddress", "n4h\\tcpport", "n4h\\cryptpass"}},
        {"SaveIPSettings", [](tServiceConfig& c) { c.Ip = {true, true, true, true, true}; },
         [](const tServiceConfig& c) { return SaveIPSettings(c); },
         {"ip\\replacecrlf", "ip\\loghttp", "ip\\logsmtp", "ip\\logpop3", "ip\\logftp"}},
        {"SavePopupSettings", [](tServiceConfig& c) { c.Popup = {true, true, true, 7000}; },
         [](const tServiceConfig& c) { return SavePopupSettings(c); },
         {"popup\\port", "popup\\activatepopup", "popup\\activatemanagement"}},
    };
    // The cases share one block and one store and build on each other. A saver that also wrote a
    // later section would show up as soon as it created or altered a key outside its list.
    for (const Case& c : cases) {
        c.change(*cfg);
        // Taken after the change, which touches only the block in memory, so the difference below
        // comes from the save alone.
        const Store before = DumpAll();
        ASSERT_TRUE(c.save(*cfg)) << c.saver;
        EXPECT_EQ(Changed(before, DumpAll()), c.keys) << c.saver;
    }
    // The general saver does not list this key, so it keeps the 4 written by the first load.
    EXPECT_EQ(Get("countdown"), "4");
    EXPECT_EQ(Get("protwindowcount"), "3");
}

TEST_F(ConfigStore, ConversionsOfNumbersBooleansAndTimes) {
    Set("trace", "$00ff");
    // 256 is 0x100, whose low byte is 0, so the switch reads as off although the number is not
    // zero.
    Set("keypadasdtmf", "256");  // only the low byte counts
    // Reads as on, since its low byte is not zero, and is saved below in the plain form "1".
    Set("dialinfoasdtmf", "2");
    Set("popup\\port", " 7000 ");
    Set("msns", "1");
    Set("msn1\\starttime", "8:05");
    Set("msn1\\endtime", "17:30:15");
    Set("msn1\\cycle_starttime", "07:30");
    // The entry's name comes from this path without folder and extension: "sub\\demo.trx" gives
    // "demo".
    Set("msn1\\project", "sub\\demo.trx");
    Set("msn1\\nt_called", "$80000102");
    Load();
    EXPECT_EQ(cfg->Debug.trace, 255);
    EXPECT_FALSE(cfg->General.keypadasdtmf);
    EXPECT_TRUE(cfg->General.dialinfoasdtmf);
    EXPECT_EQ(cfg->Popup.port, 7000);
    const ProjektEinstellRec& e = cfg->NumberTable[0];
    // Times are fractions of a day: 8:05 is 29100 seconds of 86400. The comparison is exact, so
    // the expected value is worked out by one division of whole seconds.
    EXPECT_EQ(e.starttime, (8 * 3600 + 5 * 60) / 86400.0);
    EXPECT_EQ(e.endtime, (17 * 3600 + 30 * 60 + 15) / 86400.0);
    const double today = static_cast<double>(runtime::DatePart(runtime::LocalNow(clock)));
    // Unlike the start and end times, this one carries the current day of the clock in front of
    // the fraction; 07:30 adds 7.5 / 24 = 0.3125.
    EXPECT_EQ(e.cycle_starttime, today + 7.5 / 24);
    EXPECT_EQ(e.name, "demo");
    // The mask uses the top bit, so it is compared unsigned; the field itself holds a negative
    // number.
    EXPECT_EQ(static_cast<uint32_t>(e.nt_called), 0x80000102u);
    // Untouched keys of the entry got their defaults: a time of "08:00" is 8/24 of a day.
    EXPECT_EQ(e.waittime, 3);
    EXPECT_TRUE(e.stdprotocol);
    EXPECT_EQ(e.controller_id, "1");

    ASSERT_TRUE(SaveDebugSettings(*cfg));
    ASSERT_TRUE(SaveGeneralSettings(*cfg));
    ASSERT_TRUE(SaveNumberTable(*cfg));
    // The hexadecimal form is accepted on reading but not kept: "$00ff" is saved as decimal.
    EXPECT_EQ(Get("trace"), "255");
    EXPECT_EQ(Get("keypadasdtmf"), "0");
    EXPECT_EQ(Get("dialinfoasdtmf"), "1");
    EXPECT_EQ(Get("msn1\\starttime"), "08:05:00");
    EXPECT_EQ(Get("msn1\\endtime"), "17:30:15");
    EXPECT_EQ(Get("msn1\\cycle_starttime"), "07:30:00");  // the time of day only
    // The same 32 bits as a signed number: 0x80000102 is 2147483906, and less 4294967296 that is
    // -2147483390.
    EXPECT_EQ(Get("msn1\\nt_called"), "-2147483390");
    // The name is derived from the project when loading, so it has no key that could disagree with
    // it.
    EXPECT_FALSE(Get("msn1\\name"));
    EXPECT_FALSE(Get("msn1\\ElementCount"));
}

// The folder the service runs on ends in its own kind of separator, and the call logs default
// into it, whether TAVRIX_DATA or "path" names it.
TEST_F(ConfigStore, TheDataFolderInUseEndsInItsSeparatorAndHoldsTheCallLogs) {
    struct Case {
        const char* env;  // nullptr: unset
        const char* path;
        std::string folder;
    };
    // A path with backslashes gets a backslash and one with slashes a slash, and a separator
    // already there is not doubled. In the last two cases TAVRIX_DATA wins over "path", whether
    // that is filled or empty.
    const Case cases[] = {
        {nullptr, "/srv/tavrix/data", "/srv/tavrix/data/"},
        {nullptr, "/srv/tavrix/data/", "/srv/tavrix/data/"},
        {nullptr, "C:\\Tavrix\\data", "C:\\Tavrix\\data\\"},
        {nullptr, "C:\\Tavrix\\data\\", "C:\\Tavrix\\data\\"},
        {"/x/data", "C:\\Tavrix\\data\\", "/x/data/"},
        {"/x/data/", "", "/x/data/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.env ? c.env : "-") + " " + c.path);
        if (c.env)
            ::setenv("TAVRIX_DATA", c.env, 1);
        else
            ::unsetenv("TAVRIX_DATA");
        Set("path", c.path);
        // The default is written back at a load: the next case starts without it.
        (void)Registry::instance().deleteKey(RegRoot::LocalMachine, std::string(kServer) + "\\protocol\\dir");
        // Comes after both the variable and "path" are set and the old call log key is gone;
        // otherwise the folder written by the case before would be read back as a setting.
        Load();
        EXPECT_EQ(DataFolderInUse(cfg->DataPath), c.folder);
        EXPECT_EQ(cfg->CallLog.dir, c.folder + "commisc");
    }
    ::unsetenv("TAVRIX_DATA");
}

// The default reaches the store as "$007f" at the load, and only a save turns it into decimal
// text.
TEST_F(ConfigStore, DefaultTraceMaskIsHexAndSavedAsDecimal) {
    Load();
    EXPECT_EQ(cfg->Debug.trace, 127);
    ASSERT_TRUE(SaveDebugSettings(*cfg));
    EXPECT_EQ(Get("trace"), "127");
}

// Shows the accepted causes at their edges: 8 and 13312 (0x3400) are kept, while 0, 9 and 13568
// (0x3500) are replaced.
TEST_F(ConfigStore, RejectCausesOutsideTheirRangesFallBackToTheDefaultCause) {
    Set("reject\\default", "9");
    Set("reject\\OtherRej", "13312");
    Set("reject\\inactive", "0");
    Set("reject\\TooManyRej", "13568");  // 0x3500: outside
    Set("reject\\ExclusiveRej", "8");
    Load();
    // Refers into the current block, which the next Load destroys, so the checks after that go
    // through cfg again.
    const AllgEinstellRec& g = cfg->General;
    EXPECT_EQ(g.reject_default, 3);
    EXPECT_EQ(g.OtherRej, 13312);
    // The stored default of 9 is itself out of range and became 3, and that corrected cause is
    // what the others fall back to.
    EXPECT_EQ(g.reject_inactive, 3);
    EXPECT_EQ(g.TooManyRej, 3);
    EXPECT_EQ(g.ExclusiveRej, 8);

    // A valid default cause is the default of the others.
    Registry::instance().deleteKey(RegRoot::LocalMachine, std::string(kServer) + "\\reject").ok();
    // The whole "reject" key was deleted first, because causes written by the load above would
    // count as settings and hide the new default.
    Set("reject\\default", "13346");  // 0x3422
    Load();
    EXPECT_EQ(cfg->General.WrongNumRej, 13346);
    EXPECT_EQ(Get("reject\\WrongNumRej"), "13346");
}

TEST_F(ConfigStore, SavingCausesEqualToTheDefaultLeavesOnlyTheDefaultKey) {
    Set("reject\\OtherRej", "5");
    Load();
    // Now each cause equals the default of 3, so the save has to remove the key with the old 5 as
    // well. Left there, it would come back at the next start.
    cfg->General.OtherRej = 3;
    ASSERT_TRUE(SaveGeneralSettings(*cfg));
    EXPECT_EQ(Registry::instance().subKeys(RegRoot::LocalMachine, std::string(kServer) + "\\reject"),
              std::vector<std::string>{"default"});
    ASSERT_TRUE(SaveGeneralSettings(*cfg));  // deleting keys that are gone already is no failure
    // The next start writes them again with the default cause.
    Load();
    EXPECT_EQ(Get("reject\\OtherRej"), "3");
}

// Entry 300 is created with its defaults and entry 301 is not, so the cap holds for the writing of
// defaults too. The save then stores the capped count.
TEST_F(ConfigStore, NumberCountIsCappedAt300) {
    Set("msns", "500");
    Load();
    EXPECT_EQ(cfg->NumberCount, 300);
    EXPECT_TRUE(Get("msn300\\msn"));
    EXPECT_FALSE(Get("msn301\\msn"));
    ASSERT_TRUE(SaveNumberTable(*cfg));
    EXPECT_EQ(Get("msns"), "300");
}

TEST_F(ConfigStore, ShortDialInTimeoutWorksAsFiveUntilSaved) {
    Set("ddi\\dditimeout", "0");
    Load();
    EXPECT_EQ(cfg->Ddi.dditimeout, 5);
    // The load corrects the value in memory only; the stored text stays as it was set until the
    // section is saved.
    EXPECT_EQ(Get("ddi\\dditimeout"), "0");
    ASSERT_TRUE(SaveDDISettings(*cfg));
    EXPECT_EQ(Get("ddi\\dditimeout"), "5");
}

TEST_F(ConfigStore, MalformedValuesAreLoggedAndTheirDefaultsUsedWithoutWritingThem) {
    struct Case {
        const char* key;
        const char* bad;
    };
    // Each text breaks in its own way: no number, a prefix without digits, trailing letters, more
    // than 32 bits hold, an hour past 23, and a time without minutes.
    const Case cases[] = {{"msns", "abc"}, {"trace", "$"}, {"exchange_count", "12x"},
                          {"popup\\port", "99999999999"}, {"msn1\\endtime", "25:00"},
                          {"msn1\\starttime", "8"}, {"reject\\OtherRej", "three"}};
    for (const Case& c : cases) Set(c.key, c.bad);
    Set("msns", "abc");
    Load();
    EXPECT_EQ(cfg->NumberCount, 0);
    EXPECT_EQ(cfg->Debug.trace, 127);
    EXPECT_EQ(cfg->General.exchange_count, 3);
    EXPECT_EQ(cfg->Popup.port, 6868);
    EXPECT_EQ(cfg->General.OtherRej, 3);
    const std::string log = LogText();
    for (const Case& c : cases) {
        if (std::string(c.key).starts_with("msn1")) continue;  // entry 1 is not loaded: count 0
        // A missing key gets its default written, but a malformed one keeps its text, so the
        // faulty entry can still be found in the store.
        EXPECT_EQ(Get(c.key), c.bad) << c.key;
        // The key must stand in quotation marks in the log, so that a longer path containing the
        // same word does not match.
        EXPECT_NE(log.find(std::string("\"") + c.key + "\""), std::string::npos) << c.key << "\n" << log;
    }

    // With a count of 1 the entry is read at last, and its two bad times, set at the start, give
    // way to 18:00 and 08:00.
    Set("msns", "1");
    Load();
    EXPECT_EQ(cfg->NumberTable[0].endtime, 18.0 / 24);
    EXPECT_EQ(cfg->NumberTable[0].starttime, 8.0 / 24);
    EXPECT_EQ(Get("msn1\\endtime"), "25:00");
    EXPECT_NE(LogText().find("\"msn1\\endtime\""), std::string::npos);
}

TEST_F(ConfigStore, FullLengthNumberSurvivesSaveAndRestartLongerTextsAreCut) {
    Load();
    cfg->NumberCount = 1;
    // 240 characters, the full length of the field. The last one differs from the rest, so a text
    // cut one short or repeated would be noticed.
    cfg->NumberTable[0].msn = std::string(239, '1') + "9";
    ASSERT_TRUE(SaveNumberTable(*cfg));
    // Drops the open stores, so the load below reads what the save really put into the file.
    Registry::reset();
    Load();
    EXPECT_EQ(cfg->NumberTable[0].msn, std::string(239, '1') + "9");

    // Ten characters over the field's 240, and the exchange below is one over its 80; both are cut
    // to fit and named in the log.
    Set("msn1\\msn", std::string(250, '2'));
    Set("exchange", std::string(81, '0'));
    Load();
    EXPECT_EQ(cfg->NumberTable[0].msn, std::string(240, '2'));
    EXPECT_EQ(cfg->General.exchange, std::string(80, '0'));
    const std::string log = LogText();
    EXPECT_NE(log.find("\"msn1\\msn\""), std::string::npos) << log;
    EXPECT_NE(log.find("\"exchange\""), std::string::npos) << log;
    // What was loaded encodes: the record writer never meets a text longer than its field.
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(EncodeRecord(cfg->NumberTable[0], bytes));
}

TEST_F(ConfigStore, BusPasswordLivesOnlyInTheSecretsStoreAndIsNeverLogged) {
    // An older installation kept it in the machine store.
    Set("n4h\\clientpass", "old-Secret-1");
    Load();
    EXPECT_EQ(cfg->Bus.clientpass, "old-Secret-1");
    EXPECT_FALSE(Get("n4h\\clientpass"));
    // Get would also find nothing if an empty key had stayed behind, so the key itself is checked
    // as well.
    EXPECT_FALSE(Registry::instance().keyExists(RegRoot::LocalMachine, std::string(kServer) + "\\n4h\\clientpass"));
    EXPECT_EQ(Get("n4h\\clientpass", RegRoot::Secrets), "old-Secret-1");
    // The machine store no longer has the password, so this load succeeds only if the first one
    // really moved it.
    Load();  // moved once: read from the secrets store now
    EXPECT_EQ(cfg->Bus.clientpass, "old-Secret-1");

    cfg->Bus.clientpass = "n3w-Secret-2";
    ASSERT_TRUE(SaveN4HSettings(*cfg));
    EXPECT_EQ(Get("n4h\\clientpass", RegRoot::Secrets), "n3w-Secret-2");
    // Both passwords contain "Secret", so one search through all the machine values finds either
    // of them under whatever key.
    for (const auto& [k, v] : Dump()) EXPECT_EQ(v.find("Secret"), std::string::npos) << k;

    // A password too long for its field is cut, and only the key is named.
    Set("n4h\\clientpass", std::string(81, 'Q') + "Secret", RegRoot::Secrets);
    Load();
    // The field takes 80 characters. The 81st Q and the word after it are lost, which leaves two
    // marks to look for in the log: the cut part and the kept part.
    EXPECT_EQ(cfg->Bus.clientpass, std::string(80, 'Q'));
    MakeStoresUnwritable();
    // The failing save has the password in hand when it reports, so this puts the error path to
    // the test as well as the cut.
    EXPECT_FALSE(SaveN4HSettings(*cfg));

    const std::string log = LogText();
    EXPECT_NE(log.find("clientpass"), std::string::npos) << log;
    EXPECT_EQ(log.find("Secret"), std::string::npos) << log;
    // Four in a row are enough to catch even a shortened piece of the password.
    EXPECT_EQ(log.find("QQQQ"), std::string::npos) << log;
}

// Each saver's status must name the first key it tries to write, so the order of writing within a
// section is part of what is checked here.
TEST_F(ConfigStore, SaverFailuresAreReportedWithTheKey) {
    Load();
    cfg->LineCount = 2;
    MakeStoresUnwritable();
    struct Case {
        const char* firstKey;
        platform::Status (*save)(const tServiceConfig&);
    };
    const Case cases[] = {
        {"msns", SaveNumberTable},           {"controllers", SaveControllers},
        {"keypadasdtmf", SaveGeneralSettings}, {"protocol\\auto", SaveProtocolSettings},
        {"ddi\\ddi", SaveDDISettings},       {"debug", SaveDebugSettings},
        {"protwindowcount", SaveWindowSettings}, {"n4h\\enabled", SaveN4HSettings},
        {"ip\\replacecrlf", SaveIPSettings}, {"popup\\activatepopup", SavePopupSettings},
    };
    for (const Case& c : cases) {
        const platform::Status st = c.save(*cfg);
        EXPECT_FALSE(st) << c.firstKey;
        EXPECT_NE(st.message().find(std::string("\"") + c.firstKey + "\""), std::string::npos)
            << st.message();
    }
    // The popup saver's status names "popup\\activatepopup", yet the log has to name this later
    // key too: the status carries the first failure and the log the ones after it.
    EXPECT_NE(LogText().find("\"popup\\port\": cannot be written"), std::string::npos) << LogText();
}

// Another program holds the machine store past the store's wait: the save fails whole after
// that one wait, nothing of the section is written once the store is free, and the next save
// writes it all.
TEST_F(ConfigStore, ASaveWhileAnotherProgramHoldsTheStoreFailsWhole) {
    using namespace std::chrono_literals;
    Load();
    cfg->NumberCount = 3;
    for (int k = 0; k < 3; ++k) cfg->NumberTable[k].msn = "old" + std::to_string(k);
    ASSERT_TRUE(SaveNumberTable(*cfg));
    // Old and new texts differ for all three entries, so a save that got only partly through would
    // leave a recognisable mixture.
    for (int k = 0; k < 3; ++k) cfg->NumberTable[k].msn = "new" + std::to_string(k);

    // A connection of its own holds the file's write lock, as another program's would.
    std::promise<void> held, release;
    // The path is fetched on this thread before the holder starts. The holder then opens its own
    // connection instead of using the shared instance, so the two really compete for the file.
    std::thread holder([&, path = Registry::instance().store(RegRoot::LocalMachine)->path()] {
        platform::Status opened;
        auto other = platform::RegistryStore::open(path, &opened);
        (void)other->transaction([&](platform::RegistryStore&) {
            // Signalled from inside the transaction, when the lock is taken; the wait on the next
            // line keeps the transaction, and with it the lock, open.
            held.set_value();
            release.get_future().wait();
            return platform::Status::Ok();
        });
    });
    // The save may start only once the lock is held, or it could finish before there is anything
    // to block it.
    held.get_future().wait();
    // Runs on a thread of its own, so that this one can watch the log and let the lock go while
    // the save is still under way.
    auto saved = std::async(std::launch::async, [&] { return SaveNumberTable(*cfg); });
    // The save gives up, or (written key by key) tells of its first key that failed.
    while (saved.wait_for(10ms) == std::future_status::timeout &&
           LogText().find("cannot be written") == std::string::npos) {
    }
    // Has to come before the join, since the holder waits for it and would otherwise never end. A
    // saver writing key by key would now get its remaining keys through, which the checks below
    // would show.
    release.set_value();
    holder.join();
    const platform::Status st = saved.get();
    EXPECT_FALSE(st);
    EXPECT_NE(st.message().find("locked"), std::string::npos) << st.message();
    EXPECT_EQ(Get("msns"), "3");
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(Get("msn" + std::to_string(k + 1) + "\\msn"), "old" + std::to_string(k)) << LogText();

    // With the lock gone the same block saves completely, so the failed attempt left nothing
    // behind that blocks the next one.
    ASSERT_TRUE(SaveNumberTable(*cfg));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(Get("msn" + std::to_string(k + 1) + "\\msn"), "new" + std::to_string(k));
}

// The guards' settings are DWORD values; the older form, the text of a key of that name, still
// counts when no value is there; a value of another type is said and the default taken.
TEST_F(ConfigStore, TheGuardsAreReadAsDwordValuesAndAnotherTypeIsSaid) {
    using platform::RegType;
    using platform::RegValue;
    // Builds the four bytes with the lowest first: 45 becomes 2D 00 00 00.
    const auto dword = [](uint32_t n) {
        std::string d(4, '\0');
        for (size_t i = 0; i < 4; ++i) d[i] = static_cast<char>((n >> (8 * i)) & 0xFF);
        return d;
    };
    struct Case {
        const char* what;
        std::optional<RegValue> value;
        const char* olderKey;  // nullptr: none
        int32_t expected;
        const char* said;  // nullptr: nothing in the log
    };
    // A DWORD value goes before the older key, and the older key before the default of 60. A value
    // of the wrong type leads straight to 60 even though the older key holds 7, and a DWORD of 0
    // counts as a setting, not as missing.
    const Case cases[] = {
        {"a DWORD", RegValue{"maxsecondsafterhangup", RegType::Dword, dword(45)}, nullptr, 45, nullptr},
        {"a DWORD beside the older key", RegValue{"maxsecondsafterhangup", RegType::Dword, dword(45)}, "7", 45, nullptr},
        {"the older key alone", std::nullopt, "7", 7, nullptr},
        {"nothing", std::nullopt, nullptr, 60, nullptr},
        {"a DWORD of 0 (the bound off)", RegValue{"maxsecondsafterhangup", RegType::Dword, dword(0)}, nullptr, 0, nullptr},
        {"a string", RegValue{"maxsecondsafterhangup", RegType::Sz, "45"}, "7", 60,
         "setting maxsecondsafterhangup in SOFTWARE\\Morvane\\TavrixServer: the value is a string, not a DWORD; 60 is used"},
        {"binary", RegValue{"maxsecondsafterhangup", RegType::Binary, "\x2d"}, nullptr, 60, "the value is binary, not a DWORD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Gives each case an empty folder and new stores, so that neither values nor log lines
        // carry over. The framework's own TearDown clears up after the last case.
        TearDown();
        SetUp();
        if (c.value) {
            Registry& reg = Registry::instance();
            const RegValue& v = *c.value;
            // The type picks the setter, since the stored type is what the test is about; asDword
            // turns the four bytes back into the number that setDword takes.
            ASSERT_TRUE(v.type == RegType::Dword    ? reg.setDword(RegRoot::LocalMachine, kServer, v.name, *v.asDword())
                        : v.type == RegType::Binary ? reg.setBinary(RegRoot::LocalMachine, kServer, v.name, v.data)
                                                    : reg.setString(RegRoot::LocalMachine, kServer, v.name, v.data));
        }
        // The older form is a subkey with this name and an unnamed value, so it can exist beside
        // the named value on the service's key.
        if (c.olderKey) Set("maxsecondsafterhangup", c.olderKey);
        EXPECT_EQ(LoadEngineSettings(clock).MaxSecondsAfterHangUp, c.expected);
        if (c.said) {
            EXPECT_NE(LogText().find(c.said), std::string::npos) << LogText();
        } else {
            // Only the complaint about the type is ruled out; other log lines may be there.
            EXPECT_EQ(LogText().find("not a DWORD"), std::string::npos) << LogText();
        }
    }
}

}  // namespace
}  // namespace tavrix::service
