// The registry and ini-file element against the test's own registry stores and real ini files.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "elements_file_fixture.h"
#include "txElementsSysFile.h"
#include "txElementsSysFileIni.h"

namespace tavrix::service::testing {
namespace {

using platform::Registry;
using platform::RegRoot;
using platform::RegType;
using Items = std::vector<std::string>;

// Runs single registry and ini-file elements and compares what they report with what the registry
// store or the ini file then holds. RunOne does the whole cycle of cleaning up, adding, linking
// and running, and leaves reason, error and status readable until its next call. Script variables
// are not reset by it, so one run can read back what another wrote, and a test can check that a
// failing run left a variable alone. Registry content is prepared and checked through Registry
// itself, past the element. Main key 0 stands for ClassesRoot, 1 for CurrentUser and 2 for
// LocalMachine.
class SysFileTest : public FileElementTest {
protected:
    // Runs one element of these parameter lines from a clean state.
    void RunOne(const std::vector<std::string>& params) {
        // Frees the element of the run before, so that the new one is the only one linked.
        main_->Elements.FreeAll();
        line_->status.clear();
        {
            runtime::ScriptStateLock lock;
            // Otherwise a successful run would still show the error of a failed one before it.
            line_->SetIntValue("QX_Error", 0);
        }
        // The run before has ended the project. Resetting it here and not after the run keeps the
        // end reason readable for the caller.
        line_->SetProjectState(psRunning, "test");
        auto& e = Add<tSysFileElement>(params);
        Link();
        RunAll(e);
    }
    // Reads the store directly, so a mistake made both when the element writes and when it reads
    // cannot hide. The result is empty when the value does not exist.
    static std::optional<platform::RegValue> Value(RegRoot root, const std::string& key, const std::string& name) {
        return Registry::instance().getValue(root, key, name);
    }
};

// ---- Registry ----

TEST_F(SysFileTest, SubKeysWithOrWithoutBackslashesAreOneKey) {
    // Written as "\Software\T\" with the name n, read as "Software\T" with the name N: the outer
    // backslashes and the case of the value's name make no difference.
    RunOne({"action 1", "rvwmainkey 2", Lit("rvwsubkey", "\\Software\\T\\"), Lit("rvwname", "n"), "rvwvalue 42"});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
    RunOne({"action 0", "rvrmainkey 2", Lit("rvrsubkey", "Software\\T"), Lit("rvrname", "N"), "rvrvar i"});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
    EXPECT_EQ(IntAt("i", 2), 42);
    // The status line shows the name as the reading element spells it, not as it was stored.
    EXPECT_TRUE(line_->HasStatus("E1<937>N"));
}

// No parameter names the type; the value's expression decides. The integer 42 becomes a Dword, the
// quoted "42" an Sz and a list a MultiSz.
TEST_F(SysFileTest, ValueKindsFollowTheExpression) {
    SetList("l!", {"a", "b"});
    RunOne({"action 1", "rvwmainkey 1", Lit("rvwsubkey", "K"), Lit("rvwname", "dw"), "rvwvalue 42"});
    RunOne({"action 1", "rvwmainkey 1", Lit("rvwsubkey", "K"), Lit("rvwname", "sz"), "rvwvalue \"42\""});
    RunOne({"action 1", "rvwmainkey 1", Lit("rvwsubkey", "K"), Lit("rvwname", "multi"), "rvwvalue l!"});
    RunOne({"action 1", "rvwmainkey 1", Lit("rvwsubkey", "K"), Lit("rvwname", "neg"), "rvwvalue -1"});
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "dw")->type, RegType::Dword);
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "dw")->asDword(), 42u);
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "sz")->type, RegType::Sz);
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "sz")->data, "42");
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "multi")->type, RegType::MultiSz);
    // A Dword has no sign, so -1 is stored as 4294967295, which is 2^32 - 1. Reading it back into
    // an integer variable below gives -1 again.
    EXPECT_EQ(Value(RegRoot::CurrentUser, "K", "neg")->asDword(), 0xFFFFFFFFu);
    // A multi-string read appends to the list.
    SetList("r!", {"x"});
    RunOne({"action 0", "rvrmainkey 1", Lit("rvrsubkey", "K"), Lit("rvrname", "multi"), "rvrvar r!"});
    // The item x was there before and stays in front.
    EXPECT_EQ(ListAt("r!"), (Items{"x", "a", "b"}));
    RunOne({"action 0", "rvrmainkey 1", Lit("rvrsubkey", "K"), Lit("rvrname", "neg"), "rvrvar i"});
    EXPECT_EQ(IntAt("i", 2), -1);
    // The machine and user roots are different stores.
    EXPECT_FALSE(Value(RegRoot::LocalMachine, "K", "dw").has_value());
}

TEST_F(SysFileTest, RegistryCases) {
    Registry& reg = Registry::instance();
    // The roots 3, 4 and 7 are refused as missing or failing keys, not sent to another root. An
    // empty value name means the key's default value, which is a string: it can be read into s$
    // but neither read into an integer nor written from one. An action above 12 ends without an
    // error here.
    const struct {
        const char* name;
        std::vector<std::string> params;
        const char* error;
        const char* reason;
    } cases[] = {
        {"default value into a string", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "D"), "rvrname \"\"", "rvrvar s$"}, "", "sysfile/start/other/noout"},
        {"default value into an integer", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "D"), "rvrname \"\"", "rvrvar i"}, "errWrongInput", "error/<934>"},
        {"a missing value", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "D"), Lit("rvrname", "none"), "rvrvar s$"}, "errMiscWin32", "error/<936>none"},
        {"a string read as an integer", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "D"), Lit("rvrname", "text"), "rvrvar i"}, "errMiscWin32", "error/<936>text"},
        {"a missing key", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "None"), Lit("rvrname", "x"), "rvrvar s$"}, "errMiscWin32", "error/<935>\\None\\"},
        {"an empty sub key", {"action 0", "rvrmainkey 2", "rvrsubkey \"\"", Lit("rvrname", "x"), "rvrvar s$"}, "errWrongInput", "error/<932>"},
        {"a constant target", {"action 0", "rvrmainkey 2", Lit("rvrsubkey", "D"), Lit("rvrname", "text"), "rvrvar C"}, "errOverwriteConst", "error/C: 10"},
        {"root 3 at the read", {"action 0", "rvrmainkey 3", Lit("rvrsubkey", "D"), Lit("rvrname", "text"), "rvrvar s$"}, "errMiscWin32", "error/<935>\\D\\"},
        {"root 7 at the write", {"action 1", "rvwmainkey 7", Lit("rvwsubkey", "W"), Lit("rvwname", "v"), "rvwvalue 1"}, "errMiscWin32", "error/<943>\\W\\"},
        {"root 4 at create", {"action 4", "rkcmainkey 4", Lit("rkcsubkey", "W")}, "errMiscWin32", "error/<961>\\W\\"},
        {"an integer under the default name", {"action 1", "rvwmainkey 2", Lit("rvwsubkey", "W"), "rvwname \"\"", "rvwvalue 1"}, "errWrongInput", "error/<941>"},
        {"a value of no kind", {"action 1", "rvwmainkey 2", Lit("rvwsubkey", "W"), Lit("rvwname", "v"), "rvwvalue nolist!"}, "errWrongExpr", "error/<942>nolist!"},
        {"a key with sub keys", {"action 5", "rkdmainkey 2", Lit("rkdsubkey", "Tree")}, "errMiscWin32", "error/<965>\\Tree\\"},
        {"a missing key to delete", {"action 5", "rkdmainkey 2", Lit("rkdsubkey", "None")}, "errMiscWin32", "error/<965>\\None\\"},
        {"a missing value to delete", {"action 2", "rvdmainkey 2", Lit("rvdsubkey", "D"), Lit("rvdname", "none")}, "errMiscWin32", "error/<951>none"},
        {"an empty value name to delete", {"action 2", "rvdmainkey 2", Lit("rvdsubkey", "D"), "rvdname \"\""}, "errWrongInput", "error/<949>"},
        {"values into no list", {"action 3", "rvemainkey 2", Lit("rvesubkey", "D"), "rvevar s$"}, "errWrongExpr", "error/<955>s$"},
        {"sub keys of a missing key", {"action 6", "rkemainkey 2", Lit("rkesubkey", "None"), "rkevar k!"}, "errMiscWin32", "error/<970>\\None\\"},
        {"an action outside 0-12", {"action 13"}, "", "sysfile/start/other/noout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store for each case, since the one before may have changed it; the three entries
        // below are then the whole content the cases count on.
        Registry::reset();
        // The empty name makes this the default value of D, which the first two cases read.
        ASSERT_TRUE(reg.setString(RegRoot::LocalMachine, "D", "", "def").ok());
        ASSERT_TRUE(reg.setString(RegRoot::LocalMachine, "D", "text", "abc").ok());
        // Gives Tree a sub key, so that the case which deletes Tree has something to be refused
        // for.
        ASSERT_TRUE(reg.createKey(RegRoot::LocalMachine, "Tree\\Sub").ok());
        RunOne(c.params);
        EXPECT_EQ(Reason(), c.reason);
        if (*c.error) {
            EXPECT_EQ(Error(), c.error);
        }
        // Nothing changed in the store after a failure.
        EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "W"));
        EXPECT_FALSE(reg.keyExists(RegRoot::CurrentUser, "W"));
        EXPECT_TRUE(reg.keyExists(RegRoot::LocalMachine, "Tree\\Sub"));
        // The default value and text. A failed deletion that took one of them would leave 1.
        EXPECT_EQ(reg.values(RegRoot::LocalMachine, "D").size(), 2u);
    }
    // Only the first case reads into s$ with success, so "def" here also shows that the failed
    // reads after it did not touch the variable.
    EXPECT_EQ(StrAt("s$", 2), "def");
}

TEST_F(SysFileTest, AWriteTheStoreRefusesNamesWhyInGerman) {
#ifndef TAVRIX_TEST_HOOKS
    // Without the hooks the variable set below has no effect on the wait, so the test is skipped.
    GTEST_SKIP() << "a short busy wait needs a build with TAVRIX_TEST_HOOKS";
#endif
    ::setenv("TAVRIX_TEST_REGISTRY_BUSY_MS", "20", 1);
    // The stores opened so far keep their wait, so they are dropped first to have the 20 ms taken
    // up.
    Registry::reset();  // the wait is set when a store opens
    Registry& reg = Registry::instance();
    // Getting the path opens the store, and this has to happen while the variable is still set.
    // The second writer needs the path to open the same file.
    const std::string path = reg.store(RegRoot::LocalMachine)->path();
    ::unsetenv("TAVRIX_TEST_REGISTRY_BUSY_MS");
    // The key and the value old must be there before the other writer begins, as this write would
    // be refused afterwards.
    ASSERT_TRUE(reg.createKey(RegRoot::LocalMachine, "W").ok());
    ASSERT_TRUE(reg.setString(RegRoot::LocalMachine, "W", "old", "1").ok());

    // Another writer of the store keeps its write open until released.
    std::mutex mu;
    std::condition_variable cv;
    // Both flags are guarded by mu: held tells the test that the other writer has its transaction,
    // release tells the writer to end it.
    bool held = false, release = false;
    // Until join() is reached the test uses EXPECT only. A failing ASSERT would return with the
    // thread still joinable, and the destructor of std::thread ends the program then.
    std::thread holder([&] {
        auto other = platform::RegistryStore::open(path);
        (void)other->transaction([&](platform::RegistryStore& s) {
            (void)s.setValue("HKLM\\Held", {"by", platform::RegType::Sz, "test"});
            // Comes after the first write, so held is reported only once the transaction has
            // written. Waiting inside the callback keeps the transaction open.
            std::unique_lock lock(mu);
            held = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
            return platform::Status::Ok();
        });
    });
    {
        std::unique_lock lock(mu);
        // Without this wait the cases could run before the store is busy and succeed.
        cv.wait(lock, [&] { return held; });
    }
    const struct {
        const char* name;
        std::vector<std::string> params;
        const char* reason;
    } cases[] = {
        {"a value", {"action 1", "rvwmainkey 2", Lit("rvwsubkey", "W"), Lit("rvwname", "v"), "rvwvalue 1"},
         "error/<944>v (Registrierung ist von einem anderen Programm belegt)"},
        {"a new key", {"action 4", "rkcmainkey 2", Lit("rkcsubkey", "New")},
         "error/<961>\\New\\ (Registrierung ist von einem anderen Programm belegt)"},
        {"a value deleted", {"action 2", "rvdmainkey 2", Lit("rvdsubkey", "W"), Lit("rvdname", "old")},
         "error/<951>old (Registrierung ist von einem anderen Programm belegt)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each write gives up after its short wait and reports that another program has the
        // registry.
        RunOne(c.params);
        EXPECT_EQ(Error(), "errMiscWin32");
        EXPECT_EQ(Reason(), c.reason);
    }
    {
        std::lock_guard lock(mu);
        // Set under the mutex, so the writer cannot miss it between testing the flag and going to
        // sleep.
        release = true;
    }
    cv.notify_all();
    // Once joined, the other transaction is over, so the checks below see the store's final state
    // and the last write finds it free.
    holder.join();
    // The refused deletion has left the value, and the refused creation no key.
    EXPECT_EQ(reg.getString(RegRoot::LocalMachine, "W", "old"), "1");
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "New"));
    // Let go, the same write goes through.
    RunOne({"action 1", "rvwmainkey 2", Lit("rvwsubkey", "W"), Lit("rvwname", "v"), "rvwvalue 1"});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
}

TEST_F(SysFileTest, KeysAreCreatedListedAndDeleted) {
    Registry& reg = Registry::instance();
    // Writing a value also creates its key, so A\B needs no call of its own.
    ASSERT_TRUE(reg.setString(RegRoot::ClassesRoot, "A\\B", "v1", "1").ok());
    ASSERT_TRUE(reg.setDword(RegRoot::ClassesRoot, "A\\B", "v2", 2).ok());
    RunOne({"action 4", "rkcmainkey 0", Lit("rkcsubkey", "A\\C")});
    EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, "A\\C"));
    // The old item shows that listing sub keys replaces the list, whereas reading a multi-string
    // value adds to it.
    SetList("k!", {"old"});
    RunOne({"action 6", "rkemainkey 0", Lit("rkesubkey", "A"), "rkevar k!"});
    EXPECT_EQ(ListAt("k!"), (Items{"B", "C"}));
    RunOne({"action 3", "rvemainkey 0", Lit("rvesubkey", "A\\B"), "rvevar k!"});
    // k! held B and C from the run before, and they are gone too.
    EXPECT_EQ(ListAt("k!"), (Items{"v1", "v2"}));
    // V1 deletes v1: case makes no difference when deleting either.
    RunOne({"action 2", "rvdmainkey 0", Lit("rvdsubkey", "A\\B"), Lit("rvdname", "V1")});
    EXPECT_FALSE(reg.getValue(RegRoot::ClassesRoot, "A\\B", "v1").has_value());
    // A\C has no sub keys, so unlike the case with Tree this deletion is allowed. Its sibling B
    // must survive it.
    RunOne({"action 5", "rkdmainkey 0", Lit("rkdsubkey", "A\\C")});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
    EXPECT_FALSE(reg.keyExists(RegRoot::ClassesRoot, "A\\C"));
    EXPECT_TRUE(reg.keyExists(RegRoot::ClassesRoot, "A\\B"));
    EXPECT_FALSE(reg.keyExists(RegRoot::LocalMachine, "A"));  // its own tree
}

TEST_F(SysFileTest, NoPathReachesTheSecretsStore) {
    Registry& reg = Registry::instance();
    ASSERT_TRUE(reg.setString(RegRoot::Secrets, "Acc", "pw", "secret").ok());
    // The names climb out of the root with "..", more often than there are levels, or spell out
    // the store's own name. Each is tried with main keys 0 to 7, so those that stand for no root
    // are included.
    for (const char* key : {"..\\SECRETS\\Acc", "\\..\\..\\Acc", "SECRETS\\Acc"})
        for (int root = 0; root < 8; ++root) {
            // The read comes before the write with the same key, so it cannot find what that write
            // may create.
            RunOne({"action 0", "rvrmainkey " + std::to_string(root), Lit("rvrsubkey", key), Lit("rvrname", "pw"), "rvrvar s$"});
            EXPECT_EQ(Error(), "errMiscWin32") << key << " " << root;
            // This run's own result is left open. What matters is that the entry checked after the
            // loop still has its value.
            RunOne({"action 1", "rvwmainkey " + std::to_string(root), Lit("rvwsubkey", key), Lit("rvwname", "pw"), "rvwvalue \"x\""});
        }
    EXPECT_EQ(StrAt("s$", 2), "");
    EXPECT_EQ(reg.getString(RegRoot::Secrets, "Acc", "pw"), "secret");
    // Acc is the only key there; a second one would mean that a write had arrived under another
    // name.
    EXPECT_EQ(reg.subKeys(RegRoot::Secrets, "").size(), 1u);
}

// ---- Ini files ----

TEST_F(SysFileTest, AWriteChangesOneLineAndKeepsTheRest) {
    // Mixes what a rewrite could easily disturb: blanks around the equals sign and at a line's
    // end, a comment, an empty line, a line ending in LF only, and a last line with no end at all.
    const std::string before = "; head\r\n[A]\r\nk = v \r\n;z=1\r\n\r\n[b]\r\nx=1\nlast";
    Write(root_ / "t.ini", before);
    RunOne({"action 8", Lit("ivwfile", "t.ini"), Lit("ivwsection", "B"), Lit("ivwname", "X"), "ivwvalue 2"});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
    // Section and name are found regardless of case. The line takes the name as the script spells
    // it, while the header stays [b]. The changed line gets CR LF in place of its LF, and the last
    // line gets one as well.
    EXPECT_EQ(Bytes(root_ / "t.ini"), "; head\r\n[A]\r\nk = v \r\n;z=1\r\n\r\n[b]\r\nX=2\r\nlast\r\n");
    RunOne({"action 8", Lit("ivwfile", "t.ini"), Lit("ivwsection", "a"), Lit("ivwname", "n"), "ivwvalue \"w\""});
    // A new key goes after the last line of its section that is not empty, here the comment ;z=1,
    // so the empty line before [b] stays where it was.
    EXPECT_EQ(Bytes(root_ / "t.ini"), "; head\r\n[A]\r\nk = v \r\n;z=1\r\nn=w\r\n\r\n[b]\r\nX=2\r\nlast\r\n");
    // Neither file nor section exists yet; the write creates both, and the integer is written in
    // decimal with its sign.
    RunOne({"action 8", Lit("ivwfile", "new.ini"), Lit("ivwsection", "S"), Lit("ivwname", "n"), "ivwvalue -7"});
    EXPECT_EQ(Bytes(root_ / "new.ini"), "[S]\r\nn=-7\r\n");
}

TEST_F(SysFileTest, ABareNameLandsInTheConfiguredFolder) {
    fs::create_directories(root_ / "inis");
    // The configured folder is itself relative and is taken from root_, so the file is expected in
    // root_/inis.
    ASSERT_TRUE(Registry::instance()
                    .setString(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\ini", "folder", "inis")
                    .ok());
    RunOne({"action 8", Lit("ivwfile", "c.ini"), Lit("ivwsection", "S"), Lit("ivwname", "n"), "ivwvalue 1"});
    EXPECT_EQ(Bytes(root_ / "inis" / "c.ini"), "[S]\r\nn=1\r\n");
    // A complete path does not go through the configured folder.
    RunOne({"action 8", Lit("ivwfile", (root_ / "abs.ini").string()), Lit("ivwsection", "S"), Lit("ivwname", "n"), "ivwvalue 1"});
    EXPECT_TRUE(fs::exists(root_ / "abs.ini")) << Reason();
    // The first write must have gone to the configured folder alone.
    EXPECT_FALSE(fs::exists(root_ / "c.ini"));
}

TEST_F(SysFileTest, IniCases) {
    // The blanks around Name and Wert are not part of either, so the first case reads "Wert".
    // Hidden sits behind a semicolon and does not exist as a key, and Empty has nothing but a
    // comment, for which deleting it reports it missing.
    const std::string file = "[Main]\r\n Name = Wert \r\n;Hidden=1\r\nNum=12\r\n[Empty]\r\n; only a comment\r\n[Other]\r\nk=v\r\n";
    const struct {
        const char* name;
        std::vector<std::string> params;
        const char* error;
        const char* reason;
    } cases[] = {
        {"names ignore case", {"action 7", Lit("ivrfile", "t.ini"), Lit("ivrsection", "MAIN"), Lit("ivrname", "name"), "ivrvar s$"}, "", "sysfile/start/other/noout"},
        {"a number", {"action 7", Lit("ivrfile", "t.ini"), Lit("ivrsection", "main"), Lit("ivrname", "num"), "ivrvar i"}, "", "sysfile/start/other/noout"},
        {"no number into an integer", {"action 7", Lit("ivrfile", "t.ini"), Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar i"}, "errMiscWin32", "error/<981>Main/Name"},
        {"a comment is no key", {"action 7", Lit("ivrfile", "t.ini"), Lit("ivrsection", "Main"), Lit("ivrname", "Hidden"), "ivrvar s$"}, "errMiscWin32", "error/<981>Main/Hidden"},
        {"a missing file", {"action 7", Lit("ivrfile", "no.ini"), Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar s$"}, "errMiscWin32", "error/<981>Main/Name"},
        {"into a list", {"action 7", Lit("ivrfile", "t.ini"), Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar l!"}, "errWrongExpr", "error/<979>l!"},
        {"an empty file name", {"action 7", "ivrfile \"\"", Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar s$"}, "errWrongInput", "error/<974>"},
        {"a folder as file", {"action 7", Lit("ivrfile", "sub"), Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar s$"}, "errMiscWin32", "error/<980>sub: ist ein Ordner, keine Datei"},
        {"a value that does not evaluate", {"action 8", Lit("ivwfile", "t.ini"), Lit("ivwsection", "Main"), Lit("ivwname", "n"), "ivwvalue nosuch!"}, "errWrongExpr", "error/<989>nosuch!"},
        {"delete a missing value", {"action 9", Lit("ivdfile", "t.ini"), Lit("ivdsection", "Main"), Lit("ivdname", "none")}, "errMiscWin32", "error/<1000>Main/none"},
        {"a section without keys is missing", {"action 11", Lit("isdfile", "t.ini"), Lit("isdsection", "Empty")}, "errMiscWin32", "error/<1015>Empty"},
        {"a missing section", {"action 11", Lit("isdfile", "t.ini"), Lit("isdsection", "None")}, "errMiscWin32", "error/<1015>None"},
        {"keys into no list", {"action 10", Lit("ivefile", "t.ini"), Lit("ivesection", "Main"), "ivevar s$"}, "errWrongExpr", "error/<1006>s$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, so every comparison below starts from the same bytes.
        Write(root_ / "t.ini", file);
        // The folder that one case names as its ini file.
        fs::create_directories(root_ / "sub");
        RunOne(c.params);
        EXPECT_EQ(Reason(), c.reason);
        if (*c.error) {
            EXPECT_EQ(Error(), c.error);
        }
        // The two successful cases only read and the others fail, so the file must be the same to
        // the byte, with no line ends or blanks tidied up.
        EXPECT_EQ(Bytes(root_ / "t.ini"), file);
        // Reading from a missing file must not create it.
        EXPECT_FALSE(fs::exists(root_ / "no.ini"));
    }
    // Wert and 12 come from the first two cases. Later reads into the same variables fail, and a
    // failed read leaves the variable as it was.
    EXPECT_EQ(StrAt("s$", 2), "Wert");
    EXPECT_EQ(IntAt("i", 2), 12);
}

TEST_F(SysFileTest, NoIniFileActionReachesTheSecretsStore) {
    const std::vector<std::string> ways = SecretsWaysIn();
    // Taken once before the loop, so a change made by any of the runs is seen in the comparison
    // after it.
    const std::string secrets = SecretsBytes();
    for (const std::string& way : ways) {
        // Reading and listing could bring content out, writing and deleting could change the file,
        // so both sorts are tried on each path.
        for (const auto& params : std::vector<std::vector<std::string>>{
                 {"action 7", Lit("ivrfile", way), Lit("ivrsection", "Main"), Lit("ivrname", "Name"), "ivrvar s$"},
                 {"action 8", Lit("ivwfile", way), Lit("ivwsection", "S"), Lit("ivwname", "n"), "ivwvalue 1"},
                 {"action 9", Lit("ivdfile", way), Lit("ivdsection", "S"), Lit("ivdname", "n")},
                 {"action 10", Lit("ivefile", way), Lit("ivesection", "S"), "ivevar l!"}}) {
            SCOPED_TRACE(way + " / " + params[0]);
            RunOne(params);
            // The error alone would not do: an action could fail after it had already written,
            // which is why the bytes are compared too.
            EXPECT_EQ(Error(), "errMiscWin32") << Reason();
            EXPECT_EQ(SecretsBytes(), secrets);
        }
    }
}

TEST_F(SysFileTest, IniListsAndDeletes) {
    Write(root_ / "t.ini", "[A]\r\nk1=1\r\n;c=0\r\nk2=2\r\n[B]\r\nx=1\r\n[C]\r\ny=1\r\n");
    // The old item shows that both listings replace what the list held.
    SetList("l!", {"old"});
    RunOne({"action 10", Lit("ivefile", "t.ini"), Lit("ivesection", "a"), "ivevar l!"});
    // The line ;c=0 is a comment and not listed as a key.
    EXPECT_EQ(ListAt("l!"), (Items{"k1", "k2"}));
    RunOne({"action 12", Lit("isefile", "t.ini"), "isevar l!"});
    // Section names keep their spelling and their order in the file, without brackets.
    EXPECT_EQ(ListAt("l!"), (Items{"A", "B", "C"}));
    // K1 finds the key k1, and only that line goes.
    RunOne({"action 9", Lit("ivdfile", "t.ini"), Lit("ivdsection", "A"), Lit("ivdname", "K1")});
    // Deleting the section b takes the header [B] and its keys with it, up to the next header.
    RunOne({"action 11", Lit("isdfile", "t.ini"), Lit("isdsection", "b")});
    EXPECT_EQ(Reason(), "sysfile/start/other/noout");
    // The comment between the two keys of A has stayed although the key above it is gone.
    EXPECT_EQ(Bytes(root_ / "t.ini"), "[A]\r\n;c=0\r\nk2=2\r\n[C]\r\ny=1\r\n");
}

}  // namespace
}  // namespace tavrix::service::testing
