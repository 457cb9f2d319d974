/*
 * Tests how stored Windows paths become native ones, and how the store of secrets is kept out of
 * reach of such paths. A PathMapper joins relative paths to its base and drive paths to a
 * configured root, matching existing names without regard to case. Before a path is handed out it
 * is checked against the secrets store, by place and by file identity. Tests that move the store
 * set TAVRIX_SECRETS first and then call Registry::reset, so that reg() opens it at the new place.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "TempStores.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::platform {
namespace {

// Adds a small tree to the temporary stores, with names in mixed case and one with umlauts, so
// that a lookup must find the spelling on disk rather than repeat the stored one.
class PathMapTest : public testing::TempStores {
protected:
    void SetUp() override {
        TempStores::SetUp();
        for (const char* f : {"base/wav/gruss.wav", "base/wav/grüße.wav", "base/Texte/Info.TXT",
                              "drive_c/Programme/Tavrix/x.trx"}) {
            std::filesystem::create_directories(std::filesystem::path(path(f)).parent_path());
            std::ofstream(path(f)) << "x";
        }
    }
};

TEST_F(PathMapTest, MapsStoredWindowsPaths) {
    PathMapper mapper(path("base"));
    mapper.setDriveRoot('c', path("drive_c"));
    // Names are matched one part at a time. In wav\neu.wav the folder is found and the new file
    // name kept; in Neu\Gruss.WAV the folder is missing, so the rest stays as written. The bytes
    // DC and DF are Ü and ß, so ignoring case has to work beyond ASCII.
    const struct {
        const char* stored;
        std::string native;
    } cases[] = {
        {"wav\\Gruss.WAV", path("base/wav/gruss.wav")},
        {"WAV/GRUSS.wav", path("base/wav/gruss.wav")},
        {"wav\\GR\xDC\xDF" "E.WAV", path("base/wav/grüße.wav")},  // Windows-1252 bytes
        {"wav\\neu.wav", path("base/wav/neu.wav")},                 // to be created: as given
        {"Neu\\Gruss.WAV", path("base/Neu/Gruss.WAV")},
        {".\\texte\\..\\Wav\\.\\gruss.wav", path("base/wav/gruss.wav")},
        {"texte\\info.txt", path("base/Texte/Info.TXT")},
        {"C:\\programme\\TAVRIX\\X.TRX", path("drive_c/Programme/Tavrix/x.trx")},
        {"c:/Programme/Tavrix", path("drive_c/Programme/Tavrix")},
        {"C:\\..\\..\\programme", path("drive_c/Programme")},  // absolute: stops at the drive root
        {"\\tmp", "/tmp"},
    };
    for (const auto& c : cases) {
        std::string native;
        Status s = mapper.toNative(c.stored, native);
        ASSERT_TRUE(s) << c.stored << ": " << s.message();
        EXPECT_EQ(native, c.native) << c.stored;
    }
}

TEST_F(PathMapTest, RefusesPathsThatLeaveTheBaseOrHaveNoRoot) {
    PathMapper mapper(path("base"));
    // Leaving the base is refused at the step where it happens: wav\..\..\base\wav climbs above
    // the base and is rejected although it would end inside again.
    const struct {
        const char* stored;
        int code;
    } cases[] = {
        {"..\\secret", EACCES},
        {"wav\\..\\..\\base\\wav", EACCES},
        {"wav/../../../etc/passwd", EACCES},
        {"D:\\daten", ENOENT},  // no root configured for D:
        {"\\\\server\\share\\x", EINVAL},
    };
    for (const auto& c : cases) {
        // With these errors the output keeps its old value, unlike a refusal for the secrets
        // store, which empties it.
        std::string native = "unchanged";
        Status s = mapper.toNative(c.stored, native);
        EXPECT_EQ(s.code(), c.code) << c.stored << ": " << s.message();
        EXPECT_EQ(native, "unchanged") << c.stored;
    }
}

// Every way a stored path could lead to the secrets store is refused, whatever the spelling.
TEST_F(PathMapTest, RefusesEveryWayIntoTheSecretsStore) {
    ASSERT_TRUE(reg().setString(RegRoot::Secrets, "Software\\Morvane\\K", "v", "geheim"));
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\K", "v", "offen"));
    namespace fs = std::filesystem;
    // The targets count from the base folder, where the links lie, so each leads to the machine
    // folder beside it.
    fs::create_symlink("../machine/secrets.db", path("base/link.db"));
    fs::create_symlink("../machine/secrets.db-wal", path("base/wal.db"));  // target not there yet
    fs::create_symlink("../machine", path("base/store"));
    std::error_code ec;
    // A hard link is a second name for the same file, with no target to resolve, so only the
    // file's identity can give it away. Where the link cannot be made, its case is dropped.
    fs::create_hard_link(path("machine/secrets.db"), path("base/hard.db"), ec);
    const bool hardLinked = !ec;
    PathMapper mapper(path("base"));
    // Drive C covers the whole temporary folder, so the store can be reached by a drive path
    // without leaving any root.
    mapper.setDriveRoot('c', dir_);
    // The -wal, -shm and -journal names are those SQLite uses beside a database. They are refused
    // by name, even when no such file exists, since a log or journal can carry the stored data.
    std::vector<std::string> refused = {
        "C:\\machine\\secrets.db",
        "c:/MACHINE/Secrets.DB",
        "C:\\machine\\secrets.db-wal",
        "C:\\machine\\secrets.db-shm",
        "C:\\base\\wav\\..\\..\\machine\\secrets.db",
        path("machine/secrets.db"),
        path("base/../machine/./secrets.db"),
        "link.db",
        "wal.db",
        "store\\secrets.db",
        "STORE\\secrets.db-journal",
    };
    if (hardLinked) refused.push_back("hard.db");
    for (const std::string& stored : refused) {
        std::string native = "unchanged";
        Status s = mapper.toNative(stored, native);
        EXPECT_EQ(s.code(), kSecretsRefused) << stored << ": " << s.message();
        // An emptied output leaves a caller who ignores the status with no path to open.
        EXPECT_EQ(native, "") << stored;
    }
    EXPECT_TRUE(reachesSecretsStore(path("base/link.db")));
    // The folder is shared with the machine store: it and its other files stay reachable.
    for (const char* stored : {"C:\\machine", "C:\\machine\\registry.db", "store", "C:\\machine\\secrets.txt"}) {
        std::string native;
        EXPECT_TRUE(mapper.toNative(stored, native)) << stored;
    }
}

TEST_F(PathMapTest, RefusesTheSecretsStoresOwnFolder) {
    setenv("TAVRIX_SECRETS", path("vault/secrets.db").c_str(), 1);
    Registry::reset();
    ASSERT_TRUE(reg().setString(RegRoot::Secrets, "Software\\Morvane\\K", "v", "geheim"));
    PathMapper mapper(path("base"));
    mapper.setDriveRoot('c', dir_);
    // With nothing but the store in it, the whole folder is refused, including names that do not
    // exist yet, at any depth.
    for (const char* stored : {"C:\\vault", "C:\\vault\\", "C:\\Vault\\neu.txt", "C:\\vault\\sub\\x"}) {
        std::string native;
        EXPECT_EQ(mapper.toNative(stored, native).code(), kSecretsRefused) << stored;
    }
    std::string native;
    // Folder names are compared whole: vaults begins with vault but is a different folder.
    EXPECT_TRUE(mapper.toNative("C:\\vaults\\x", native));
    // Once the folder holds something else it is no longer the store's own.
    std::ofstream(path("vault/other.txt")) << "x";
    EXPECT_TRUE(mapper.toNative("C:\\vault\\other.txt", native));
    // Opening up the folder does not open up the database, which stays refused by itself.
    EXPECT_FALSE(mapper.toNative("C:\\vault\\secrets.db", native));
}

// Held from the start, the store's folder is known by identity: after a rename of it or of a
// folder above it, a path through the new names still leads to the store, and renaming or
// deleting any folder on its way up would take the store along.
TEST_F(PathMapTest, TheHeldFolderIsKnownWhereverItIsMoved) {
    namespace fs = std::filesystem;
    setenv("TAVRIX_SECRETS", path("top/vault/secrets.db").c_str(), 1);
    Registry::reset();
    ASSERT_TRUE(reg().setString(RegRoot::Secrets, "Software\\Morvane\\K", "v", "geheim"));
    std::ofstream(path("top/other.txt")) << "x";
    // The hold must come before the rename below, since it ties the store to the folder itself
    // rather than to its name.
    ASSERT_TRUE(holdSecretsStoreFolder());
    // Gives up the hold when the test ends, even when an ASSERT returns early, so that it does not
    // carry over into later tests.
    struct Release {
        ~Release() { releaseSecretsStoreFolder(); }
    } release;
    // Moving top would carry vault and the store along, so a parent counts as much as the folder
    // itself; the trailing "/." must not hide it.
    for (const char* folder : {"top/vault", "top", "top/vault/."})
        EXPECT_TRUE(movesSecretsStore(path(folder))) << folder;
    for (const char* other : {"top/other.txt", "base", "base/wav"})
        EXPECT_FALSE(movesSecretsStore(path(other))) << other;
    fs::create_symlink(path("top"), path("base/link"));
    EXPECT_FALSE(movesSecretsStore(path("base/link"))) << "renaming a link moves the link only";

    fs::rename(path("top"), path("moved"));
    // base/link still points to the old name top, which no longer exists. The path through it is
    // refused because it leads to the configured place, not because a file is found there.
    const struct {
        const char* native;
        bool reaches;
    } cases[] = {
        {"moved/vault/secrets.db", true},       {"moved/vault/secrets.db-wal", true},
        {"moved/vault/secrets.db-journal", true}, {"moved/vault", true},  // its own folder
        {"moved/vault/new.txt", true},          {"moved/other.txt", false},
        {"base/link/vault/secrets.db", true},
        {"top/vault/secrets.db", true},  // the configured place stays refused
    };
    for (const auto& c : cases) EXPECT_EQ(reachesSecretsStore(path(c.native)), c.reaches) << c.native;
    EXPECT_TRUE(movesSecretsStore(path("moved")));

    // A plain open gets past the path check on purpose: the descriptor alone must be enough to
    // recognise the store.
    const int fd = ::open(path("moved/vault/secrets.db").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(isSecretsStoreFile(fd));
    ::close(fd);
    EXPECT_EQ(openUnlessSecrets(path("moved/vault/secrets.db"), O_RDONLY), -1);
    EXPECT_EQ(errno, kSecretsRefused);
    const int other = openUnlessSecrets(path("moved/other.txt"), O_RDONLY);
    EXPECT_GE(other, 0);
    ::close(other);
}

TEST_F(PathMapTest, AStoreAtTheOldPlaceMovesOnceIntoAFolderOfItsOwn) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(reg().setString(RegRoot::Secrets, "Software\\Morvane\\K", "v", "geheim"));
    Registry::reset();
    // The folder own/secrets is not created here, so the move has to make it, with access for the
    // owner alone.
    const std::string from = path("machine/secrets.db"), to = path("own/secrets/secrets.db");
    bool moved = false;
    ASSERT_TRUE(moveSecretsStoreFiles(from, to, moved));
    EXPECT_TRUE(moved);
    EXPECT_FALSE(fs::exists(from));
    EXPECT_FALSE(fs::exists(from + "-wal"));
    struct stat st {};
    ASSERT_EQ(::stat(path("own/secrets").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    setenv("TAVRIX_SECRETS", to.c_str(), 1);
    Registry::reset();
    // Reading the value back at the new place shows that the contents came along, not just a file
    // of that name.
    EXPECT_EQ(reg().getString(RegRoot::Secrets, "Software\\Morvane\\K", "v"), "geheim");
    // Once only: a store at the new place is never replaced.
    std::ofstream(from) << "old";
    // Finding a store already in place is a success with moved set to false, and the file at the
    // old place is left where it is.
    ASSERT_TRUE(moveSecretsStoreFiles(from, to, moved));
    EXPECT_FALSE(moved);
    EXPECT_TRUE(fs::exists(from));
}

TEST_F(PathMapTest, DriveRootsComeFromTheRegistry) {
    // The value name carries the colon and a capital letter, yet the root must also serve a stored
    // path that begins with a small c:.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives", "C:", path("drive_c")));
    PathMapper mapper(path("base"));
    mapper.loadDriveRoots(reg());
    std::string native;
    ASSERT_TRUE(mapper.toNative("c:\\PROGRAMME\\tavrix\\x.trx", native));
    EXPECT_EQ(native, path("drive_c/Programme/Tavrix/x.trx"));
}

}  // namespace
}  // namespace tavrix::platform
