/*
 * Tests the registry on two levels: Registry, addressed by root and key, and the RegistryStore
 * below it, whose keys begin with the root's name, such as HKLM. The stores are SQLite files whose
 * places come from environment variables, so a test that changes a variable calls
 * Registry::reset() before it uses the registry again. Questions of locking and file permissions
 * need a second process: a helper program is started, sometimes held at a known point through
 * pipes, and reaped with waitExit before its results are checked.
 */
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "TempStores.h"
#include "tavrix/platform/Registry.h"

extern char** environ;

namespace tavrix::platform {
namespace {

using testing::TempStores;
using RegistryTest = TempStores;

// Builds a string value for calls that go to a store directly, which takes a whole RegValue
// instead of a name and a text.
RegValue sz(std::string name, std::string data) { return RegValue{std::move(name), RegType::Sz, std::move(data)}; }

// Starts the helper program with its own path as argv[0] and args after it. Gives the pid, which
// the caller has to reap with waitExit, or -1 with a test failure recorded if the start fails.
pid_t spawnHelper(std::vector<std::string> args) {
    args.insert(args.begin(), TAVRIX_TEST_HELPER);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so they are collected only after the insert
    // above, which moves the strings. args is a copy owned by this function and outlives the
    // posix_spawn call.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TAVRIX_TEST_HELPER, nullptr, nullptr, argv.data(), environ);
    EXPECT_EQ(rc, 0) << "posix_spawn " << TAVRIX_TEST_HELPER;
    return rc == 0 ? pid : -1;
}

// Gives the exit code, or 128 plus the signal number for a killed process, so SIGKILL (9) comes
// out as 137. A pid of -1 from a failed spawn is caught before waitpid, which would take it to
// mean any child. A comparison with 0 therefore fails for a helper that never started, too.
int waitExit(pid_t pid) {
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(RegistryTest, KeyAndValueNamesMatchIgnoringCaseAndKeepTheirSpelling) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\ZELO32\\MISC", "TraceLevel", "3"));
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "SOFTWARE\\morvane\\zelo32\\misc", "TRACELEVEL"), "3");
    EXPECT_TRUE(reg().keyExists(RegRoot::LocalMachine, "software\\MORVANE"));

    // A write under another spelling changes the same value and keeps the first spelling.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "SOFTWARE\\MORVANE\\ZELO32\\MISC", "tracelevel", "4"));
    auto values = reg().values(RegRoot::LocalMachine, "Software\\Morvane\\ZELO32\\MISC");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].name, "TraceLevel");
    EXPECT_EQ(values[0].data, "4");
    // The parent is asked for in lower case, but the subkey comes back as it was first written.
    EXPECT_EQ(reg().subKeys(RegRoot::LocalMachine, "software"), std::vector<std::string>{"Morvane"});

    // Backslashes at the ends or doubled do not make other keys.
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "\\Software\\\\Morvane\\ZELO32\\MISC\\", "TraceLevel"), "4");
}

TEST_F(RegistryTest, SubKeysSortedAndValuesInCreationOrder) {
    const char* key = "Software\\Order";
    // Chosen to tell the sort orders apart: '_' is 0x5F, after 'Z' (0x5A) but before 'a' (0x61),
    // so a comparison in lower case would put "_x" first, and a plain byte comparison would put
    // "C1" before "b".
    for (const char* sub : {"b", "_x", "C1", "A", "c"}) {
        ASSERT_TRUE(reg().createKey(RegRoot::LocalMachine, std::string(key) + "\\" + sub));
    }
    // Compared as upper case, as the Windows registry sorts: '_' comes after the letters.
    EXPECT_EQ(reg().subKeys(RegRoot::LocalMachine, key),
              (std::vector<std::string>{"A", "b", "c", "C1", "_x"}));

    for (const char* name : {"zeta", "alpha", "Mid", ""}) {
        ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, name, "1"));
    }
    ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, key, "ALPHA", 7));  // rewrite keeps the place
    ASSERT_TRUE(reg().deleteValue(RegRoot::LocalMachine, key, "zeta"));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "Zeta", "2"));  // a new value goes last
    std::vector<std::string> names;
    for (const auto& v : reg().values(RegRoot::LocalMachine, key)) names.push_back(v.name);
    // Of zeta, alpha, Mid and the unnamed value, the first was deleted and came back at the end
    // under its new spelling. alpha kept both place and spelling, although it was rewritten as
    // ALPHA and with another type.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Mid", "", "Zeta"}));
    EXPECT_EQ(reg().getDword(RegRoot::LocalMachine, key, "alpha"), 7u);
}

TEST_F(RegistryTest, TypedValuesRoundTrip) {
    std::string text4k;
    for (int i = 0; i < 4096; ++i) text4k += static_cast<char>(0x20 + i % 0xE0);  // bytes 0x20-0xFF
    std::string binary4k;
    // 7 is odd, so i * 7 modulo 256 runs through all 256 byte values before it repeats.
    for (int i = 0; i < 4096; ++i) binary4k += static_cast<char>(i * 7);  // every byte, 0 included
    const char* key = "Software\\Types";
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "text", text4k));
    ASSERT_TRUE(reg().setBinary(RegRoot::LocalMachine, key, "blob", binary4k));
    ASSERT_TRUE(reg().setDword(RegRoot::LocalMachine, key, "max", 0xFFFFFFFFu));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, key, "", "default"));
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, key, "text"), text4k);
    EXPECT_EQ(reg().getBinary(RegRoot::LocalMachine, key, "blob"), binary4k);
    EXPECT_EQ(reg().getDword(RegRoot::LocalMachine, key, "max"), 0xFFFFFFFFu);
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, key, ""), "default");
    // A typed read of a value of another type finds nothing.
    EXPECT_EQ(reg().getDword(RegRoot::LocalMachine, key, "text"), std::nullopt);
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, key, "max"), std::nullopt);

    // {}, {""} and {"", ""} differ only in their number of empty entries. A stored form that
    // dropped empty entries, or took the first one for the end, would make them alike.
    const std::vector<std::vector<std::string>> lists = {
        {}, {""}, {"", ""}, {"a", "", "b"}, {"", "a"}, {"a", ""}, {"Grüße", std::string(300, 'x')}};
    for (const auto& list : lists) {
        // The same value is overwritten on each turn, so nothing of a longer list may remain when
        // a shorter one follows it.
        ASSERT_TRUE(reg().setMultiSz(RegRoot::LocalMachine, key, "list", list));
        EXPECT_EQ(reg().getMultiSz(RegRoot::LocalMachine, key, "list"), list) << list.size() << " entries";
    }
}

TEST_F(RegistryTest, DeleteKeyRemovesTheWholeTree) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\A\\B\\C", "v", "1"));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\A", "v", "1"));
    // "Software\\AB" begins with the same text as the deleted "Software\\A" but is its sibling. It
    // is lost if the deletion compares plain prefixes instead of whole path parts.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\AB", "v", "keep"));
    ASSERT_TRUE(reg().deleteKey(RegRoot::LocalMachine, "software\\a"));
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\A"));
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\A\\B\\C"));
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Software\\AB", "v"), "keep");
    // Re-created, the key is empty: nothing of the old tree comes back.
    ASSERT_TRUE(reg().createKey(RegRoot::LocalMachine, "Software\\A"));
    EXPECT_TRUE(reg().values(RegRoot::LocalMachine, "Software\\A").empty());
    EXPECT_TRUE(reg().subKeys(RegRoot::LocalMachine, "Software\\A").empty());

    // Deleting what is not there is reported as ENOENT, not passed over as success.
    EXPECT_EQ(reg().deleteKey(RegRoot::LocalMachine, "Software\\Missing").code(), ENOENT);
    EXPECT_EQ(reg().deleteValue(RegRoot::LocalMachine, "Software\\AB", "missing").code(), ENOENT);
    EXPECT_FALSE(reg().deleteKey(RegRoot::LocalMachine, ""));  // the root itself stays
    EXPECT_TRUE(reg().keyExists(RegRoot::CurrentUser, ""));    // and exists even when empty
}

TEST_F(RegistryTest, FailedTransactionChangesNothing) {
    auto store = reg().store(RegRoot::LocalMachine);
    ASSERT_TRUE(store->setValue("HKLM\\T", sz("a", "old")));
    // Both writes succeed inside the transaction; the error returned at its end undoes them
    // together and is handed on as the result of transaction().
    Status s = store->transaction([](RegistryStore& st) {
        EXPECT_TRUE(st.setValue("HKLM\\T", sz("a", "new")));
        EXPECT_TRUE(st.setValue("HKLM\\T\\Sub", sz("b", "new")));
        return Status::Error(EINVAL, "abandoned");
    });
    EXPECT_EQ(s.code(), EINVAL);
    EXPECT_EQ(store->getValue("HKLM\\T", "a")->data, "old");
    EXPECT_FALSE(store->keyExists("HKLM\\T\\Sub"));
}

TEST_F(RegistryTest, RootsLiveInTheirStoresWithTheirModes) {
    // The machine store's folder is shared with group "tavrix": a secrets store there is refused
    // before a byte of it is written; in a folder of its own it is its owner's only.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\X", "v", "machine"));
    // With the fixture's own settings the secrets store would lie in the machine folder. The write
    // to LocalMachine above comes first, so that folder already exists with its shared mode.
    const Status shared = reg().setString(RegRoot::Secrets, "Software\\X", "v", "secret");
    EXPECT_FALSE(shared);
    EXPECT_NE(shared.message().find("secrets store: the folder \"" + path("machine") + "\""), std::string::npos)
        << shared.message();
    EXPECT_FALSE(std::filesystem::exists(path("machine/secrets.db")));
    setenv("TAVRIX_SECRETS", path("secrets/secrets.db").c_str(), 1);
    // Drops the opened stores, so that the next reg() call takes up the new secrets path.
    Registry::reset();
    ASSERT_TRUE(reg().setString(RegRoot::Secrets, "Software\\X", "v", "secret"));
    ASSERT_TRUE(reg().setString(RegRoot::ClassesRoot, "Software\\X", "v", "classes"));
    ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, "Software\\X", "v", "user"));
    // One key and value name under four roots, each with its own data, shows that no root reads
    // another's. LocalMachine and ClassesRoot share one store, so there the two are kept apart
    // inside the same file.
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Software\\X", "v"), "machine");
    EXPECT_EQ(reg().getString(RegRoot::ClassesRoot, "Software\\X", "v"), "classes");
    EXPECT_EQ(reg().getString(RegRoot::CurrentUser, "Software\\X", "v"), "user");
    EXPECT_EQ(reg().getString(RegRoot::Secrets, "Software\\X", "v"), "secret");
    EXPECT_EQ(reg().store(RegRoot::LocalMachine), reg().store(RegRoot::ClassesRoot));
    EXPECT_EQ(reg().store(RegRoot::CurrentUser)->path(), path("user/registry.db"));

    // Masks with 07777 and not 0777, so that the set-group-ID bit in 02770 is compared as well;
    // that bit makes new files in the folder take the folder's group.
    auto mode = [](const std::string& p) {
        struct stat st {};
        EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
        return st.st_mode & 07777;
    };
    EXPECT_EQ(mode(path("machine/registry.db")), 0660u);
    // SQLite's write-ahead log lies beside the database and is written by whoever writes the
    // store, so the group needs the same rights on it.
    EXPECT_EQ(mode(path("machine/registry.db-wal")), 0660u);
    EXPECT_EQ(mode(path("machine")), 02770u);
    EXPECT_EQ(mode(path("secrets/secrets.db")), 0600u);
    EXPECT_EQ(mode(path("secrets")), 0700u);
    EXPECT_EQ(mode(path("user/registry.db")), 0600u);
    EXPECT_EQ(mode(path("user")), 0700u);
}

TEST_F(RegistryTest, StoreThatCannotBeOpenedReadsNothingAndRefusesWrites) {
    // A plain file where the path needs a folder makes the open fail for root as well, whom
    // permission bits would not stop.
    std::filesystem::create_directories(path("blocker"));
    FILE* f = fopen(path("blocker/file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
    setenv("TAVRIX_REGISTRY", path("blocker/file/registry.db").c_str(), 1);  // under a file
    Registry::reset();
    // A read cannot tell a store that failed to open from a missing value; only the status of a
    // write carries the reason and the path.
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Software", "v"), std::nullopt);
    EXPECT_TRUE(reg().subKeys(RegRoot::LocalMachine, "").empty());
    Status s = reg().setString(RegRoot::LocalMachine, "Software", "v", "x");
    EXPECT_FALSE(s);
    EXPECT_NE(s.message().find("blocker/file/registry.db"), std::string::npos) << s.message();
}

TEST_F(RegistryTest, ReadOnlyStoreReadsAndRefusesEveryWrite) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\X", "Name", "value"));
    Status st;
    // A second connection to the same file, opened while the writing one stays open.
    auto ro = RegistryStore::open(reg().store(RegRoot::LocalMachine)->path(), &st, /*readOnly=*/true);
    ASSERT_TRUE(st) << st.message();
    EXPECT_TRUE(ro->readOnly());
    EXPECT_EQ(ro->getValue("HKLM\\software\\x", "name")->data, "value");

    // Still sees what another connection writes afterwards.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\X", "Later", "2"));
    EXPECT_EQ(ro->getValue("HKLM\\Software\\X", "Later")->data, "2");

    // The writes run while this list is built, one after the other, and the loop below only looks
    // at their results. The transaction is refused although its function writes nothing.
    const std::vector<std::pair<const char*, Status>> writes = {
        {"setValue", ro->setValue("HKLM\\Software\\X", sz("Other", "x"))},
        {"createKey", ro->createKey("HKLM\\Software\\Y")},
        {"deleteKey", ro->deleteKey("HKLM\\Software\\X")},
        {"deleteValue", ro->deleteValue("HKLM\\Software\\X", "Name")},
        {"transaction", ro->transaction([](RegistryStore&) { return Status::Ok(); })},
    };
    for (const auto& [what, s] : writes) {
        EXPECT_EQ(s.code(), EROFS) << what;
        EXPECT_NE(s.message().find("read-only"), std::string::npos) << what << ": " << s.message();
    }
    // Read through the writing connection: the refused deleteKey and deleteValue took nothing
    // away.
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Software\\X", "Name"), "value");
}

TEST_F(RegistryTest, StoreWithoutWritePermissionOpensReadOnlyInAnotherProcess) {
    // A store as an installation leaves it: the writer is gone, the reader may only read the
    // file and its folder (as root the helper drops to nobody first).
    std::string db = path("ro/registry.db");
    std::filesystem::create_directories(path("ro"));
    {
        Status st;
        // 0644 lets other users read the file, which the helper needs once it runs as nobody. The
        // store closes at the end of this block, before the modes are changed and the helper
        // starts.
        auto store = RegistryStore::open(db, StoreAccess{0644, false}, &st);
        ASSERT_TRUE(st) << st.message();
        ASSERT_TRUE(store->setValue("HKLM\\Software\\X", sz("Name", "value")));
    }
    // Opens the folder above for passing through, as another user could not reach the store inside
    // it otherwise.
    chmod(dir_.c_str(), 0755);
    // Without root the helper runs as the owner of the files, so the write bits have to go from
    // the file and its folder. Under root, 0755 is enough, as nobody gets no write access from it.
    if (geteuid() != 0) {
        chmod(db.c_str(), 0444);
        chmod(path("ro").c_str(), 0555);
    } else {
        chmod(path("ro").c_str(), 0755);
    }
    EXPECT_EQ(waitExit(spawnHelper({"readonly", db})), 0);
    // Files in a folder of mode 0555 cannot be removed even by its owner, so the write bit comes
    // back for the cleanup.
    chmod(path("ro").c_str(), 0755);
}

TEST_F(RegistryTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kCount = 150;
    std::string db = reg().store(RegRoot::LocalMachine)->path();
    pid_t a = spawnHelper({"write", db, "A", std::to_string(kCount), "B"});
    pid_t b = spawnHelper({"write", db, "B", std::to_string(kCount), "A"});
    // This process reads meanwhile: a value it sees is always whole.
    for (int i = 0; i < 50; ++i) {
        for (const auto& v : reg().values(RegRoot::LocalMachine, "Load\\A")) {
            // substr(1) drops the leading "v" of the name, so v17 has to hold "A-17". Before the
            // helper's first write the list is empty and the loop checks nothing.
            EXPECT_EQ(v.data, "A-" + v.name.substr(1));
        }
    }
    // Both helpers have to be finished before the counts below mean anything.
    EXPECT_EQ(waitExit(a), 0);
    EXPECT_EQ(waitExit(b), 0);
    for (const char* tag : {"A", "B"}) {
        auto values = reg().values(RegRoot::LocalMachine, std::string("Load\\") + tag);
        ASSERT_EQ(values.size(), static_cast<size_t>(kCount)) << tag;
        for (int i = 0; i < kCount; ++i) {
            // Values come in creation order, so number i is found at index i.
            EXPECT_EQ(values[static_cast<size_t>(i)].name, "v" + std::to_string(i));
            EXPECT_EQ(values[static_cast<size_t>(i)].data, std::string(tag) + "-" + std::to_string(i));
        }
    }
    // Every read-modify-write of the shared counter counted.
    EXPECT_EQ(reg().getDword(RegRoot::LocalMachine, "Load", "counter"), 2u * kCount);
}

// Whether the thread is asleep in a timed sleep (SQLite's busy handler between its tries).
bool sleepsInBusyWait(pid_t tid) {
    // On Linux this file begins with the number of the system call the thread is blocked in. For a
    // thread that is running it holds a word instead; the number is then not read, and nr matches
    // neither sleep call.
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long nr = -1;
    in >> nr;
    return nr == SYS_nanosleep || nr == SYS_clock_nanosleep;
}

// While another process holds the store's write lock and a write of this process waits for it,
// the process's other threads read on: what this process committed, not the other's open change.
// Another process holding the store's write lock until `release` is closed.
struct HeldStore {
    // Reaped by the caller with waitExit, after release is closed.
    pid_t pid = -1;
    // The write end of the pipe that is the helper's standard input; closing it gives the helper
    // end of file.
    int release = -1;
};

// Starts the helper on db and returns once it has reported that it holds the lock. The result goes
// into held because ASSERT_ macros can only be used in a function returning void. They leave only
// this function, so callers check HasFatalFailure() afterwards.
void holdStore(const std::string& db, HeldStore& held) {
    int toHelper[2], fromHelper[2];
    // Close-on-exec keeps the original pipe ends out of the helper, which gets only the copies
    // made by adddup2 as descriptors 0 and 1. If it also inherited the write end of its own input,
    // closing release here would never give it end of file.
    ASSERT_EQ(::pipe2(toHelper, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(fromHelper, O_CLOEXEC), 0);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_adddup2(&io, toHelper[0], 0);
    posix_spawn_file_actions_adddup2(&io, fromHelper[1], 1);
    std::string helper = TAVRIX_TEST_HELPER, mode = "hold", file = db;
    char* argv[] = {helper.data(), mode.data(), file.data(), nullptr};
    const int rc = posix_spawn(&held.pid, TAVRIX_TEST_HELPER, &io, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&io);
    ::close(toHelper[0]);
    ::close(fromHelper[1]);
    held.release = toHelper[1];
    ASSERT_EQ(rc, 0);
    char said[5] = {};
    // Waits for the helper's word. This process has closed its own copy of the write end, so a
    // helper that dies early yields a read of 0 bytes and a failed check, not a hang.
    ASSERT_EQ(::read(fromHelper[0], said, 4), 4);
    ::close(fromHelper[0]);
    ASSERT_STREQ(said, "held");
}

TEST_F(RegistryTest, ReadsGoOnWhileAWriteWaitsForAnotherProcess) {
    auto store = reg().store(RegRoot::LocalMachine);
    ASSERT_TRUE(store->setValue("HKLM\\Mine", sz("before", "1")));
    HeldStore held;
    holdStore(store->path(), held);
    const pid_t pid = held.pid;
    const int release = held.release;
    ASSERT_FALSE(HasFatalFailure());

    // Stays 0 until the writing thread runs. It takes the kernel's thread id, since /proc lists
    // threads under that number and not under a std::thread::id.
    std::atomic<pid_t> writerTid{0};
    auto written = std::async(std::launch::async, [&] {
        writerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        return store->setValue("HKLM\\Mine", sz("after", "2"));
    });
    while (writerTid == 0 || !sleepsInBusyWait(writerTid)) std::this_thread::yield();

    // The writer has been seen asleep between its tries, so these reads run while its write is
    // pending.
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Mine", "before"), "1");
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Held"));
    // A wait of zero seconds only asks for the state: timeout means the write is still unfinished
    // after both reads.
    EXPECT_EQ(written.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the read waited until the write gave up";

    ::close(release);  // the helper commits and lets go
    EXPECT_EQ(waitExit(pid), 0);
    // Called only after release is closed; before that, the write could end only by giving up.
    Status st = written.get();
    EXPECT_TRUE(st) << st.message();
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Mine", "after"), "2");
    EXPECT_EQ(reg().getString(RegRoot::LocalMachine, "Held", "by"), "helper");
}

TEST_F(RegistryTest, AWriteHeldOffByAnotherProcessFailsWithEbusyAndChangesNothing) {
#ifndef TAVRIX_TEST_HOOKS
    GTEST_SKIP() << "a short busy wait needs a build with TAVRIX_TEST_HOOKS";
#endif
    ::setenv("TAVRIX_TEST_REGISTRY_BUSY_MS", "20", 1);
    Registry::reset();  // the wait is set when a store opens
    // The store has to open while the variable is still set, so it is fetched before the unset.
    // Stores opened later get the usual wait again.
    auto store = reg().store(RegRoot::LocalMachine);
    ::unsetenv("TAVRIX_TEST_REGISTRY_BUSY_MS");
    ASSERT_TRUE(store->setValue("HKLM\\Mine", sz("before", "1")));
    HeldStore held;
    holdStore(store->path(), held);
    ASSERT_FALSE(HasFatalFailure());
    const Status st = store->setValue("HKLM\\Mine", sz("after", "2"));
    EXPECT_EQ(st.code(), EBUSY) << st.message();
    EXPECT_NE(st.message().find("held by another process"), std::string::npos) << st.message();
    ::close(held.release);
    // The helper has ended by here, so the last write of this test finds the lock free.
    EXPECT_EQ(waitExit(held.pid), 0);
    EXPECT_FALSE(reg().getString(RegRoot::LocalMachine, "Mine", "after").has_value());
    // Let go, the store takes writes again.
    EXPECT_TRUE(store->setValue("HKLM\\Mine", sz("after", "2")));
}

}  // namespace
}  // namespace tavrix::platform
