/*
 * Tests the text form of the registry: rooted key names, export and import, deletions, and texts
 * that are refused. A text starts with the line REGEDIT4, followed by key lines in brackets with
 * their value lines below. Results are read back through reg(), so an import is judged by what the
 * stores hold afterwards. A text with an error is expected to leave no trace, even of the lines
 * before the error.
 */
#include "TempStores.h"
#include "tavrix/platform/RegistryText.h"

namespace tavrix::platform {
namespace {

using RegistryTextTest = testing::TempStores;

TEST_F(RegistryTextTest, RootedKeyNames) {
    // Root names are accepted in long and short form and in any case. Doubled and trailing
    // backslashes are dropped from the key, and a root alone gives the empty key, which stands for
    // the root itself.
    const struct {
        const char* text;
        RegRoot root;
        const char* key;
    } cases[] = {
        {"HKEY_LOCAL_MACHINE\\Software\\Morvane", RegRoot::LocalMachine, "Software\\Morvane"},
        {"hklm\\Software\\\\Morvane\\", RegRoot::LocalMachine, "Software\\Morvane"},
        {"HKCR\\.trx", RegRoot::ClassesRoot, ".trx"},
        {"HKEY_CURRENT_USER", RegRoot::CurrentUser, ""},
        {"SECRETS\\Bus", RegRoot::Secrets, "Bus"},
    };
    for (const auto& c : cases) {
        auto k = parseRootedKey(c.text);
        ASSERT_TRUE(k) << c.text;
        EXPECT_EQ(k->root, c.root) << c.text;
        EXPECT_EQ(k->key, c.key) << c.text;
    }
    // An unknown root and a path without a root are both refused; no default root is put in.
    EXPECT_FALSE(parseRootedKey("HKEY_USERS\\x"));
    EXPECT_FALSE(parseRootedKey("Software\\Morvane"));
}

TEST_F(RegistryTextTest, ExportThenImportGivesBackEveryValue) {
    const char* key = "Software\\Morvane\\Text";
    std::string binary;
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>(i * 13);
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "", "default"));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "quote\"back\\slash", "C:\\Tavrix\\\"x\""));
    // The format is made of lines, so a line end inside a value has to be written in some other
    // way or it would cut the value line in two.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "lines", "one\r\ntwo\t\x01"));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "empty", ""));
    // \xFC and \xDF are single bytes and not valid UTF-8; they have to come back unchanged. The
    // literal is split because the "e" would otherwise count as a hex digit of the escape before
    // it.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "umlaut", "Gr\xFC\xDF" "e"));
    ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, key, "dword", 0x80000001u));
    ASSERT_TRUE(reg().setBinary(RegRoot::LocalMachine, key, "blob", binary));
    ASSERT_TRUE(reg().setMultiSz(RegRoot::LocalMachine, key, "list", {"", "a", ""}));
    // An empty list has to stay different from a list of empty entries.
    ASSERT_TRUE(reg().setMultiSz(RegRoot::LocalMachine, key, "nolist", {}));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, std::string(key) + "\\Sub\\Deeper", "x", "1"));
    // A key with neither values nor subkeys survives only if the export writes a line for the key
    // itself.
    ASSERT_TRUE(reg().createKey(RegRoot::LocalMachine, std::string(key) + "\\Empty"));
    auto before = reg().values(RegRoot::LocalMachine, key);

    std::string text;
    ASSERT_TRUE(exportRegistryText(reg(), {RegRoot::LocalMachine, "software\\morvane\\text"}, text));
    // With the key gone, whatever is found after the import comes from the text alone.
    ASSERT_TRUE(reg().deleteKey(RegRoot::LocalMachine, key));
    Status s = importRegistryText(reg(), text);
    ASSERT_TRUE(s) << s.message() << "\n" << text;

    auto after = reg().values(RegRoot::LocalMachine, key);
    ASSERT_EQ(after.size(), before.size());
    // Compared by index, so the import has to create the values in their old order too.
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(after[i].name, before[i].name);
        EXPECT_EQ(after[i].type, before[i].type) << before[i].name;
        EXPECT_EQ(after[i].data, before[i].data) << before[i].name;
    }
    EXPECT_EQ(reg().subKeys(RegRoot::LocalMachine, key), (std::vector<std::string>{"Empty", "Sub"}));
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, std::string(key) + "\\Sub\\Deeper", "x"), "1");
    std::string again;
    ASSERT_TRUE(exportRegistryText(reg(), {RegRoot::LocalMachine, key}, again));
    EXPECT_TRUE(again == text) << "a second export differs";
    EXPECT_NE(text.find("[HKEY_LOCAL_MACHINE\\Software\\Morvane\\Text]"), std::string::npos)
        << "keys are exported as they are spelled";
}

TEST_F(RegistryTextTest, ImportAppliesDeletionsAcrossStores) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Old\\Sub", "v", "1"));
    ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, "Software\\Keep", "gone", "1"));
    // One text changes two roots. "[-key]" removes a key with its subkeys, "=-" removes a single
    // value, 0000002a is hexadecimal for 42, and a backslash at the end of a line continues the
    // hex bytes on the next.
    ASSERT_TRUE(importRegistryText(reg(),
                                   "REGEDIT4\n\n"
                                   "; a comment\n"
                                   "[-HKEY_LOCAL_MACHINE\\Software\\Old]\n"
                                   "[HKCU\\Software\\Keep]\n"
                                   "\"gone\"=-\n"
                                   "\"new\"=dword:0000002a\n"
                                   "\"wrapped\"=hex:01,02,\\\n"
                                   "  03\n")
                    .ok());
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\Old"));
    EXPECT_EQ(reg().getString(RegRoot::CurrentUser, "Software\\Keep", "gone"), std::nullopt);
    EXPECT_EQ(reg().getDword(RegRoot::CurrentUser, "Software\\Keep", "new"), 42u);
    EXPECT_EQ(reg().getBinary(RegRoot::CurrentUser, "Software\\Keep", "wrapped"), "\x01\x02\x03");
}

TEST_F(RegistryTextTest, BadTextNamesTheLineAndChangesNothing) {
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {"[HKLM\\Software\\New]\n", "line 1: the text must start with \"REGEDIT4\""},
        {"REGEDIT4\n\"v\"=\"1\"\n", "line 2: a value line outside a key"},
        {"REGEDIT4\n[HKEY_USERS\\x]\n", "line 2: unknown root key"},
        {"REGEDIT4\n[HKLM\\Software\\New]\n\"v\"=dword:1g\n", "line 3: dword needs hex digits"},
        {"REGEDIT4\n[HKLM\\Software\\New]\n\"v\"=hex:1,zz\n", "line 3: hex data"},
        {"REGEDIT4\n[HKLM\\Software\\New]\n\"v\"=\"open\n", "line 3: unterminated"},
        {"REGEDIT4\n[HKLM\\Software\\New]\n\"v\"=hex(2):00\n", "line 3: value type (2) is not supported"},
        {"REGEDIT4\n[HKLM\\Software\\New\n", "line 2: a key line must end with ']'"},
        {"REGEDIT4\n[-HKLM]\n", "line 2: a root key cannot be deleted"},
    };
    for (const auto& c : cases) {
        Status s = importRegistryText(reg(), c.text);
        EXPECT_FALSE(s) << c.text;
        EXPECT_NE(s.message().find(c.error), std::string::npos) << s.message();
        EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\New")) << c.text;
    }
}

}  // namespace
}  // namespace tavrix::platform
