/*
 * Checks that registry-style settings kept in database files can be read, written and deleted
 * through the free string routines and the two wrapper classes. Most tests act through one of
 * those and then ask the Registry singleton what was really stored, so a right return value with a
 * wrong store still fails. The fixture sets the paths in environment variables and then resets the
 * singleton, in that order, so that the next instance can pick up the new paths.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "TestSupport.h"
#include "registryx.h"
#include "tavrix/platform/Registry.h"
#include "txReg.h"
#include "txRecDef.h"

namespace tavrix::runtime {
namespace {
using platform::Registry;
using platform::RegRoot;
using platform::RegType;

// Each test gets its own machine and user store.
class RegistryRoutines : public ::testing::Test {
protected:
    // As a member it outlives TearDown, so the registry is reset before the directory object is
    // destroyed.
    test::TempDir dir;
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir / "secrets.db").c_str(), 1);
        Registry::reset();
    }
    void TearDown() override { Registry::reset(); }
    // The subkey must start with a backslash, because it is joined on without a separator:
    // "\\TavrixServer\\path" gives SOFTWARE\Morvane\TavrixServer\path. The empty name means the
    // last part is itself a key, holding its text in the unnamed value.
    static std::optional<platform::RegValue> Stored(const std::string& subKey) {
        return Registry::instance().getValue(RegRoot::LocalMachine, std::string("SOFTWARE\\Morvane") + subKey, "");
    }
};

TEST_F(RegistryRoutines, MissingValueGivesDefaultAndWritesItBack) {
    EXPECT_EQ(ReadRegString("\\TavrixServer\\path", "c:\\data\\"), "c:\\data\\");
    auto v = Stored("\\TavrixServer\\path");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->type, RegType::Sz);
    EXPECT_EQ(v->data, "c:\\data\\");
    // Now stored: another default does not replace it.
    EXPECT_EQ(ReadRegString("\\TavrixServer\\path", "other"), "c:\\data\\");
}

TEST_F(RegistryRoutines, EmptyValueIsReplacedByTheDefaultStoredValueIsKept) {
    EXPECT_EQ(WriteRegString("\\TavrixServer\\empty", ""), "");
    // An empty stored value counts as missing, so the default replaces it; "0" below is not empty
    // and stays.
    EXPECT_EQ(ReadRegString("\\TavrixServer\\empty", "1"), "1");
    EXPECT_EQ(Stored("\\TavrixServer\\empty")->data, "1");
    WriteRegString("\\TavrixServer\\set", "0");
    EXPECT_EQ(ReadRegString("\\TavrixServer\\set", "1"), "0");
}

TEST_F(RegistryRoutines, ValuesOfAnyLengthReadBack) {
    for (size_t n : {239u, 240u, 241u, 1000u, 70000u}) {
        std::string value(n, 'x');
        // A distinct last byte shows that the tail read back is the real end of the value.
        value.back() = 'E';
        WriteRegString("\\TavrixServer\\long", value);
        EXPECT_EQ(ReadRegString("\\TavrixServer\\long", "default"), value) << n;
    }
}

TEST_F(RegistryRoutines, KeyNamesIgnoreCaseAndDeleteRemovesTheTree) {
    WriteRegString("\\TavrixServer\\Popup\\Port", "6868");
    EXPECT_EQ(ReadRegString("\\TAVRIXSERVER\\popup\\PORT", "1"), "6868");
    EXPECT_TRUE(DeleteRegKey("\\tavrixserver\\POPUP"));
    // Must come before the next read, which stores its default and so creates the key again.
    EXPECT_FALSE(Stored("\\TavrixServer\\Popup\\Port"));
    EXPECT_EQ(ReadRegString("\\TavrixServer\\Popup\\Port", "1"), "1");
}

TEST_F(RegistryRoutines, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kPerProcess = 200;
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            Registry::reset();  // own connection in the child
            // Counted, not asserted: a test failure recorded in the child would not reach the
            // parent, so the exit status carries the result.
            int failures = 0;
            for (int i = 0; i < kPerProcess; ++i) {
                // The process number keeps the keys apart, so neither child overwrites the other
                // and all 400 values must survive.
                const std::string key = "\\Race\\p" + std::to_string(p) + "_" + std::to_string(i);
                WriteRegString(key, std::to_string(i));
                if (ReadRegString(key, "lost") != std::to_string(i)) ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
    }
    for (pid_t c : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(c, &status, 0), c);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Both children have ended by now; the parent starts afresh instead of reading through the
    // instance it had before the fork.
    Registry::reset();
    for (int p = 0; p < 2; ++p)
        for (int i = 0; i < kPerProcess; ++i) {
            const std::string key = "\\Race\\p" + std::to_string(p) + "_" + std::to_string(i);
            auto v = Stored(key);
            ASSERT_TRUE(v) << key;
            EXPECT_EQ(v->data, std::to_string(i));
        }
}

TEST_F(RegistryRoutines, RegExtNeverFailsAndCreatesNothing) {
    Registry& reg = Registry::instance();
    ASSERT_TRUE(reg.setString(RegRoot::LocalMachine, "Software\\Morvane\\Pagora\\mail", "server", "smtp.example").ok());
    ASSERT_TRUE(reg.setString(RegRoot::LocalMachine, "Software\\Morvane\\Pagora\\mail", "ssl", "1").ok());
    ASSERT_TRUE(reg.setDword(RegRoot::LocalMachine, "Software\\Morvane\\Pagora\\mail", "auth", 1).ok());
    ASSERT_TRUE(reg.setDword(RegRoot::LocalMachine, "Software\\Morvane\\Pagora\\mail", "off", 0).ok());
    TRegExt r(RegRoot::LocalMachine, "Software\\Morvane\\Pagora");
    std::string s;
    r.ReadStr("\\mail", "server", s, "none");
    EXPECT_EQ(s, "smtp.example");
    r.ReadStr("\\mail", "auth", s, "none");  // not a string
    EXPECT_EQ(s, "none");
    r.ReadStr("\\nokey", "server", s, "none");
    EXPECT_EQ(s, "none");
    // The defaults here and in the next line are the opposite of the expected results, so falling
    // back to one would fail.
    EXPECT_TRUE(r.ReadBool("\\mail", "auth", false));
    EXPECT_FALSE(r.ReadBool("\\mail", "off", true));
    EXPECT_FALSE(r.ReadBool("\\mail", "ssl", false));  // stored as text: the default
    EXPECT_TRUE(r.ReadBool("\\mail", "missing", true));
    // Unlike ReadRegString, the failed read of this key above left no trace.
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "Software\\Morvane\\Pagora\\nokey"));
}

TEST_F(RegistryRoutines, MultiSzRoundTripAndErrors) {
    TRegistryEx reg;
    ASSERT_FALSE(reg.OpenKey("Software\\Morvane\\Lists", false));
    ASSERT_TRUE(reg.OpenKey("Software\\Morvane\\Lists", true));
    reg.WriteMultiSz("numbers", {"0301 1", "0301 2", "0302"});
    reg.WriteMultiSz("empty", {});
    reg.WriteMultiSz("gap", {"a", "", "b"});
    // The old entry shows that ReadMultiSz appends to the vector, which is why it is cleared
    // before the next read.
    std::vector<std::string> out{"kept"};
    reg.ReadMultiSz("numbers", out);
    EXPECT_EQ(out, (std::vector<std::string>{"kept", "0301 1", "0301 2", "0302"}));
    out.clear();
    reg.ReadMultiSz("empty", out);
    EXPECT_TRUE(out.empty());
    // An empty list is still a stored value with its type, not a missing one.
    auto stored = Registry::instance().getValue(RegRoot::CurrentUser, "Software\\Morvane\\Lists", "empty");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->type, RegType::MultiSz);
    reg.ReadMultiSz("gap", out);
    EXPECT_EQ(out, (std::vector<std::string>{"a"}));  // up to the first empty string

    ASSERT_TRUE(Registry::instance().setString(RegRoot::CurrentUser, "Software\\Morvane\\Lists", "text", "x").ok());
    // An absent value and one of another type raise the same message.
    for (const char* name : {"missing", "text"}) {
        try {
            reg.ReadMultiSz(name, out);
            ADD_FAILURE() << name;
        } catch (const ERegistryException& e) {
            // The umlaut is the single byte FC, not UTF-8; the escape ends at "r", which is no hex
            // digit.
            EXPECT_EQ(std::string(e.what()), std::string("Konnte Daten f\xFCr '") + name + "' nicht holen");
        }
    }
}

}  // namespace
}  // namespace tavrix::runtime
