// The registry operations the desktop programs keep their settings with.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>

#include "SettingsStores.h"
#include "TempFolder.h"
#include "registryx.h"
#include "tavrix/platform/Registry.h"
#include "txReg.h"

namespace tavrix::runtime {
namespace {

using platform::Registry;
using platform::RegRoot;
using platform::RegType;
using gui::test::TempFolder;

// Both objects use the same base path under different roots, and the keys given to their methods
// are appended to it: "\\TavrixSDK" means SOFTWARE\\Morvane\\TavrixSDK. The base fixture gives
// each test fresh stores.
class Settings : public gui::test::SettingsStoresTest {
protected:
    const TRegExt user{RegRoot::CurrentUser, "SOFTWARE\\Morvane"};
    const TRegExt machine{RegRoot::LocalMachine, "SOFTWARE\\Morvane"};
};

// The steps build on each other: no key, a key without the value, a value of the wrong type, then
// an integer. The default 127 differs from what is stored, so a fallback can be told from a real
// read.
TEST_F(Settings, ReadIntGivesTheDefaultUnlessAnIntegerIsStored) {
    EXPECT_EQ(user.ReadInt("\\TavrixSDK", "trace", 127), 127);  // no key
    ASSERT_TRUE(user.WriteStr("\\TavrixSDK", "editor", "write"));
    EXPECT_EQ(user.ReadInt("\\TavrixSDK", "trace", 127), 127);  // key, no value
    ASSERT_TRUE(user.WriteStr("\\TavrixSDK", "trace", "255"));
    EXPECT_EQ(user.ReadInt("\\TavrixSDK", "trace", 127), 127);  // a string is no integer
    // A negative number shows that the sign survives storing.
    ASSERT_TRUE(user.WriteInt("\\TavrixSDK", "trace", -2));
    EXPECT_EQ(user.ReadInt("\\TavrixSDK", "trace", 127), -2);
    ASSERT_TRUE(user.WriteBool("\\TavrixSDK", "debug", true));
    // Read past TRegExt, straight from the registry, to pin the stored form: a bool is a DWORD of
    // 1.
    EXPECT_EQ(reg().getDword(RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK", "debug"), 1u);
    EXPECT_TRUE(user.ReadBool("\\TavrixSDK", "debug", false));
}

TEST_F(Settings, WriteStrCreatesTheKeyInTheUsersStoreOnly) {
    ASSERT_TRUE(user.WriteStr("\\TavrixSDK\\window", "name", "x"));
    EXPECT_TRUE(reg().keyExists(RegRoot::CurrentUser, "SOFTWARE\\Morvane\\TavrixSDK\\window"));
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixSDK\\window"));
    std::string v;
    user.ReadStr("\\TavrixSDK\\window", "name", v, "d");
    EXPECT_EQ(v, "x");
}

// A value over the limit is not cut to 79 characters; the caller gets the default, just as for an
// empty value or a missing key.
TEST_F(Settings, ReadHKLMDefaultTakesUpTo79CharactersAndNeverCreatesTheKey) {
    const std::string key = "SOFTWARE\\Morvane\\TavrixSDK\\Path";
    struct Case {
        const char* what;
        bool store;
        std::string value;
        std::string expected;
    };
    const std::string c79(79, 'p'), c80(80, 'p');
    const std::array<Case, 4> cases{{
        {"79 characters", true, c79, c79},
        {"80 characters", true, c80, "dflt"},
        {"empty value", true, "", "dflt"},
        {"missing key", false, "", "dflt"},
    }};
    for (const auto& c : cases) {
        (void)reg().deleteKey(RegRoot::LocalMachine, key);
        if (c.store) {
            ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "", c.value)) << c.what;
        }
        EXPECT_EQ(ReadHKLMDefault("\\TavrixSDK\\Path", "dflt"), c.expected) << c.what;
        // The key is deleted at the start of each row, so it may exist only where the row stored
        // it. For "missing key" this proves that reading made none.
        EXPECT_EQ(reg().keyExists(RegRoot::LocalMachine, key), c.store) << c.what;
    }
}

TEST_F(Settings, MultiStringListRoundTripsAndAMissingOneRaises) {
    const std::vector<std::string> items{"eins", "zw\xE4i", "drei"};
    TRegistryEx w(RegRoot::CurrentUser);
    ASSERT_TRUE(w.OpenKey("SOFTWARE\\Morvane\\TavrixSDK\\lists", true));
    w.WriteMultiSz("recent", items);
    // A second object, opened without the create flag, reads the list back, so the items come from
    // the store and not from the writer's state.
    TRegistryEx r(RegRoot::CurrentUser);
    ASSERT_TRUE(r.OpenKey("SOFTWARE\\Morvane\\TavrixSDK\\lists", false));
    std::vector<std::string> back;
    r.ReadMultiSz("recent", back);
    EXPECT_EQ(back, items);
    try {
        r.ReadMultiSz("missing", back);
        // Reached only when the read did not throw; FAIL() then leaves the test.
        FAIL() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Konnte Daten f\xFCr 'missing' nicht holen");
    }
}

// What the command-line tool shows is what the program stored (texts leave it as UTF-8).
TEST_F(Settings, AValueWrittenIsWhatTavrixRegShows) {
    // The program's strings are Windows-1252: \xF6 is "ö" and \x80 the euro sign. The tool must
    // print both as UTF-8.
    ASSERT_TRUE(user.WriteStr("\\TavrixSDK", "editor", "L\xF6schen \x80"));
    ASSERT_TRUE(user.WriteInt("\\TavrixSDK", "trace", 255));
    Registry::reset();  // the tool is another process: nothing may wait in this one
    // The command goes through a shell, so callers put the key in single quotes to keep its
    // backslashes. If the tool cannot be started the result is empty, which fails the comparison.
    auto get = [](const std::string& args) {
        std::string out;
        FILE* p = ::popen((std::string(TAVRIX_REG_PROGRAM) + " get " + args).c_str(), "r");
        if (!p) return out;
        std::array<char, 256> buf{};
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
        ::pclose(p);
        return out;
    };
    EXPECT_EQ(get("'HKCU\\SOFTWARE\\Morvane\\TavrixSDK' editor"), "Löschen €\n");
    EXPECT_EQ(get("'HKCU\\SOFTWARE\\Morvane\\TavrixSDK' trace"), "255\n");
}

// A machine store the user may only read: reads work, writes say no, the program goes on.
TEST_F(Settings, ReadOnlyMachineStoreRefusesWritesAndStillReads) {
    ASSERT_TRUE(machine.WriteStr("\\TavrixSDK", "path", "/data"));
    // Each failing step has its own exit code, from 11 on, because the helper itself uses 10 when
    // it cannot change the user and returns -1 when the child ends abnormally.
    EXPECT_EQ(WithReadOnlyMachineStore([] {
                  const TRegExt m(RegRoot::LocalMachine, "SOFTWARE\\Morvane");
                  if (m.WriteStr("\\TavrixSDK", "path", "/other")) return 11;
                  // The first write would replace a value; this one would have to create a key as
                  // well.
                  if (m.WriteInt("\\TavrixSDK\\ControlBarPos\\0", "left", 5)) return 12;
                  std::string v;
                  m.ReadStr("\\TavrixSDK", "path", v, "");
                  if (v != "/data") return 13;
                  if (m.ReadInt("\\TavrixSDK", "trace", 127) != 127) return 14;
                  return 0;
              }),
              0);
}

}  // namespace
}  // namespace tavrix::runtime
