#include <unistd.h>

#include <fstream>

#include "TempStores.h"
#include "tavrix/platform/PathMap.h"

namespace tavrix::platform {
namespace {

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
    fs::create_symlink("../machine/secrets.db", path("base/link.db"));
    fs::create_symlink("../machine/secrets.db-wal", path("base/wal.db"));  // target not there yet
    fs::create_symlink("../machine", path("base/store"));
    std::error_code ec;
    fs::create_hard_link(path("machine/secrets.db"), path("base/hard.db"), ec);
    const bool hardLinked = !ec;
    PathMapper mapper(path("base"));
    mapper.setDriveRoot('c', dir_);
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
    for (const char* stored : {"C:\\vault", "C:\\vault\\", "C:\\Vault\\neu.txt", "C:\\vault\\sub\\x"}) {
        std::string native;
        EXPECT_EQ(mapper.toNative(stored, native).code(), kSecretsRefused) << stored;
    }
    std::string native;
    EXPECT_TRUE(mapper.toNative("C:\\vaults\\x", native));
    // Once the folder holds something else it is no longer the store's own.
    std::ofstream(path("vault/other.txt")) << "x";
    EXPECT_TRUE(mapper.toNative("C:\\vault\\other.txt", native));
    EXPECT_FALSE(mapper.toNative("C:\\vault\\secrets.db", native));
}

TEST_F(PathMapTest, DriveRootsComeFromTheRegistry) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Drives", "C:", path("drive_c")));
    PathMapper mapper(path("base"));
    mapper.loadDriveRoots(reg());
    std::string native;
    ASSERT_TRUE(mapper.toNative("c:\\PROGRAMME\\tavrix\\x.trx", native));
    EXPECT_EQ(native, path("drive_c/Programme/Tavrix/x.trx"));
}

}  // namespace
}  // namespace tavrix::platform
