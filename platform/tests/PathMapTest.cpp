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
