// The forwarding settings and the archive in a temporary user store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <functional>

#include "FmailSettings.h"
#include "TestSupport.h"
#include "tavrix/platform/Registry.h"

using namespace tavrix;
using namespace tavrix::pagora;
using platform::RegRoot;

namespace {

// Saves and loads the forwarding settings and the archive through a registry kept in temporary
// files, and checks the rules for typed-in transfer fields. SetUp points the two environment
// variables at the test's own directory and then resets the registry, so that the next use opens
// those files. That order matters, because a registry opened earlier would go on with its old
// store. The tests write through Reg() or the save functions and read back with the load
// functions. The table of transfer checks at the end touches no store.
class FaxSendStore : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir_ / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", user_.c_str(), 1);
        platform::Registry::reset();
    }
    // TearDown runs before the members are destroyed, so the registry is let go while its
    // directory still exists.
    void TearDown() override { platform::Registry::reset(); }
    platform::Registry& Reg() { return platform::Registry::instance(); }

    // Must stand before user_, which is built from it.
    runtime::test::TempDir dir_;
    std::string user_ = dir_ / "user.db";
};

TEST_F(FaxSendStore, DefaultsAndRetries) {
    FaxSendSettings s = LoadFaxSend();
    EXPECT_EQ(s.TransferType, 0);
    EXPECT_EQ(s.SMTPPort, 25);
    EXPECT_EQ(s.POP3Port, 110);
    EXPECT_EQ(s.HTTPPort, 80);
    EXPECT_EQ(s.ProxyPort, 80);
    EXPECT_TRUE(s.AllowRedir);
    EXPECT_TRUE(s.Crypted);
    EXPECT_TRUE(s.VerifyCertificate);
    EXPECT_TRUE(SettingsMissing(s));
    // The second argument is a number of retries given from outside, and -1 means none was given.
    // Further down, a stored 4 gives 4 with -1 and 7 with 7.
    EXPECT_EQ(RetriesField(s.Retries, -1), 10) << "a missing value is 80, shown as 10";
    ASSERT_TRUE(Reg().setDword(RegRoot::CurrentUser, FaxSendKey, "Retries", 4));
    // The name is spelled GateWay here, while SaveFaxSend writes Gateway. A value stored under
    // this spelling must still be loaded.
    ASSERT_TRUE(Reg().setString(RegRoot::CurrentUser, FaxSendKey, "GateWay", "gw@example.org"));
    s = LoadFaxSend();
    EXPECT_EQ(RetriesField(s.Retries, -1), 4);
    EXPECT_EQ(RetriesField(s.Retries, 7), 7);
    EXPECT_EQ(s.Gateway, "gw@example.org");
    // The gateway address is enough for the settings to count as present. The servers and the own
    // address are still empty.
    EXPECT_FALSE(SettingsMissing(s));
}

TEST_F(FaxSendStore, SaveWritesBackAndKeepsThePasswordPrivate) {
    FaxSendSettings s = LoadFaxSend();
    s.Gateway = "gw@example.org";
    s.Password = "geheim";
    s.SSLVersion = 2;
    s.DialedNums = {"1", "2"};
    ASSERT_TRUE(SaveFaxSend(s));
    const FaxSendSettings back = LoadFaxSend();
    EXPECT_EQ(back.Gateway, "gw@example.org");
    EXPECT_EQ(back.Password, "geheim");
    EXPECT_EQ(back.SSLVersion, 2);
    EXPECT_EQ(back.DialedNums, s.DialedNums);
    bool spelled = false;
    // The store is read directly, because loading would not show which spelling was saved.
    for (const auto& v : Reg().values(RegRoot::CurrentUser, FaxSendKey)) spelled |= v.name == "Gateway";
    EXPECT_TRUE(spelled);
    struct stat st{};
    ASSERT_EQ(::stat(user_.c_str(), &st), 0);
    // The mask leaves just the permission bits. The file holds the password, so neither the group
    // nor others may read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the user's store is readable by that user only";
}

TEST_F(FaxSendStore, ArchiveKeepsListOrder) {
    // The first entry is saved ticked, yet it is expected to come back without its tick: the tick
    // is not kept with the archive.
    ASSERT_TRUE(SaveArchive({{"zwei", "/a/2.sff", true}, {"eins", "/a/1.sff", false}}));
    std::vector<ArchiveEntry> a = LoadArchive();
    ASSERT_EQ(a.size(), 2u);
    EXPECT_EQ(a[0].Description, "zwei");
    EXPECT_EQ(a[1].FileName, "/a/1.sff");
    EXPECT_FALSE(a[0].Ticked);
    std::swap(a[0], a[1]);
    // After the swap this removes "zwei". The second save is shorter than the first, so it must
    // also clear the entry left over from before.
    a.pop_back();
    ASSERT_TRUE(SaveArchive(a));
    a = LoadArchive();
    ASSERT_EQ(a.size(), 1u);
    EXPECT_EQ(a[0].Description, "eins");
}

// One row of the table: change spoils fields that were valid before, and message is the first
// complaint expected.
struct CheckCase {
    int type;
    std::function<void(TransferFields&)> change;
    bool strict;
    const char* message;  // nullptr: passes
};

TEST(TransferChecks, OrderAndMessagesPerType) {
    // Fills what types 0 to 4 ask for, so a row fails through its own change alone. The ports keep
    // their defaults, and the user name stays empty.
    const auto full = [] {
        TransferFields f;
        f.OwnAddress = "me@example.org", f.Gateway = "gw@example.org", f.SMTPServer = "smtp", f.POP3Server = "pop";
        f.HTTPServer = "http://gw", f.DestDir = "/spool";
        return f;
    };
    // Where two fields are wrong, the row fixes which is reported first: a bad port comes before
    // an empty address, and the own address before the gateway's. Without strict, empty fields
    // pass but a malformed port is still refused. The ports "11O" and "8o" end in a letter, not a
    // zero. With UseAuth a user name alone is enough, even if the password is empty.
    const CheckCase cases[] = {
        {0, [](TransferFields&) {}, true, nullptr},
        {0, [](TransferFields& f) { f.SMTPPort = "2x5"; f.OwnAddress.clear(); }, true, "SMTP-Port fehlerhaft!"},
        {1, [](TransferFields& f) { f.SMTPPort = ""; }, false, "SMTP-Port fehlerhaft"},
        {0, [](TransferFields& f) { f.OwnAddress.clear(); f.Gateway.clear(); }, true, "Eigene Email-Adresse darf nicht leer sein!"},
        {0, [](TransferFields& f) { f.OwnAddress.clear(); }, false, nullptr},
        {1, [](TransferFields& f) { f.Gateway.clear(); f.SMTPServer.clear(); }, true, "Gateway-Email-Adresse darf nicht leer sein!"},
        {1, [](TransferFields& f) { f.SMTPServer.clear(); }, true, "SMTP-Server darf nicht leer sein!"},
        {2, [](TransferFields& f) { f.POP3Port = "11O"; }, false, "POP3-Port fehlerhaft"},
        {2, [](TransferFields& f) { f.POP3Server.clear(); }, true, "POP3-Server darf nicht leer sein!"},
        {3, [](TransferFields& f) { f.HTTPPort = "8o"; }, false, "HTTP-Port fehlerhaft"},
        {3, [](TransferFields& f) { f.ProxyPort = "x"; }, true, "Proxy-Port fehlerhaft"},
        {3, [](TransferFields& f) { f.UseProxy = true; }, true, "Proxy Adresse darf nicht leer sein!"},
        {3, [](TransferFields& f) { f.UseAuth = true; }, true, "Username/Passwort dürfen nicht leer sein!"},
        {3, [](TransferFields& f) { f.UseAuth = true; f.Username = "alice"; }, true, nullptr},
        {3, [](TransferFields& f) { f.HTTPServer.clear(); }, true, "Web-Server Adresse darf nicht leer sein!"},
        {4, [](TransferFields& f) { f.DestDir.clear(); }, true, "Ziel-Verzeichnis darf nicht leer sein!"},
        {4, [](TransferFields& f) { f.DestDir.clear(); }, false, nullptr},
    };
    for (const CheckCase& c : cases) {
        // Each row starts from a new copy, so changes do not carry over to the next.
        TransferFields f = full();
        c.change(f);
        const auto r = CheckTransfer(c.type, f, c.strict);
        // The word "passes" stands for no complaint on both sides, which keeps a null message out
        // of the comparison.
        EXPECT_EQ(r.value_or("passes"), c.message ? c.message : "passes") << "type " << c.type;
    }
}

}  // namespace
