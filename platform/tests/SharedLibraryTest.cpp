/*
 * Checks how a stored DLL name becomes an ordered list of shared-library files, how such a file is
 * opened, and how its entries are looked up. The fixture gives each test its own registry, so
 * entries put in the Libraries table through reg() stay within that test. Name mapping is compared
 * as a plain list, while loading is judged by the returned pointer together with the Status it
 * fills. Expected load failures carry kLibraryLoadError and a message that names the files tried
 * or the reason.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "TempStores.h"
#include "tavrix/platform/SharedLibrary.h"

namespace tavrix::platform {
namespace {

using SharedLibraryTest = testing::TempStores;

// The table entry is written as "Custom.DLL" and looked up below as "custom.dll", so the match
// must ignore case.
TEST_F(SharedLibraryTest, StoredDllNamesMapToSharedLibraries) {
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries",
                                "Custom.DLL", "/opt/tavrix/libcustom.so"));
    // A shipped library: each shipped folder first, then the loader's search.
    const auto shipped = [](const std::string& so) {
        // With folders A and B, shipped("libzelo32.so") gives A/libzelo32.so, B/libzelo32.so,
        // libzelo32.so. The vectors are compared element by element, so a change in search order
        // fails the test too.
        std::vector<std::string> files;
        for (const std::string& folder : shippedLibraryFolders()) files.push_back(folder + "/" + so);
        files.push_back(so);
        return files;
    };
    // A name that is neither shipped nor in the table is tried as written, then as lib + stem +
    // .so, then in lower case. "plugin" has two candidates because its lower-case form would
    // repeat the second. Such a name keeps its directory, unlike a shipped one.
    const struct {
        const char* dll;
        std::vector<std::string> files;
    } cases[] = {
        {"zelo32.dll", shipped("libzelo32.so")},
        {"ZELO32.DLL", shipped("libzelo32.so")},
        {"TTSMGR60.DLL", shipped("libtavrix-tts.so")},
        {"rsmgr10.dll", shipped("libtavrix-tts.so")},
        {"ASR32313.DLL", shipped("libtavrix-asr.so")},
        {"n4h2.dll", shipped("libtavrix-bus.so")},
        {"custom.dll", {"/opt/tavrix/libcustom.so"}},                  // the table wins
        {"MyExt.DLL", {"MyExt.DLL", "libMyExt.so", "libmyext.so"}},
        {"plugin", {"plugin", "libplugin.so"}},
        {"/usr/lib/Zelo32.dll", shipped("libzelo32.so")},                  // directory ignored
        {"/opt/x/Tool.dll", {"/opt/x/Tool.dll", "/opt/x/libTool.so", "/opt/x/libtool.so"}},
    };
    for (const auto& c : cases) EXPECT_EQ(libraryCandidates(c.dll, reg()), c.files) << c.dll;
}

TEST_F(SharedLibraryTest, ShippedLibrariesAreFoundInTheBuildsLibraryFolderWithoutATableEntry) {
    const auto folders = shippedLibraryFolders();
    // The search below compares whole strings, so the build folder is brought to its canonical
    // spelling first; a symbolic link or ".." in it would otherwise hide a match.
    const std::string build = std::filesystem::weakly_canonical(TAVRIX_BUILD_LIB_FOLDER).string();
    EXPECT_NE(std::find(folders.begin(), folders.end(), build), folders.end()) << build;
    // A shipped library that is missing: the message names every folder it was looked for in.
    // Every shipped library is built in a full build: the test names one that none holds.
#ifdef TAVRIX_TEST_HOOKS
    ::setenv("TAVRIX_TEST_SHIPPED_LIBRARY", "TESTLOST.DLL=libtavrix-test-lost.so", 1);
    Status s;
    // The hook's entry is in capitals and the request in mixed case. The variable is removed right
    // after the call, so later tests in this process do not see the extra library.
    EXPECT_EQ(SharedLibrary::openDll("TestLost.dll", reg(), &s), nullptr);
    ::unsetenv("TAVRIX_TEST_SHIPPED_LIBRARY");
    EXPECT_EQ(s.code(), kLibraryLoadError);
    for (const std::string& folder : folders)
        EXPECT_NE(s.message().find(folder + "/libtavrix-test-lost.so"), std::string::npos) << s.message();
#else
    // The folder check above has already run, so skipping drops just the missing-library half.
    GTEST_SKIP() << "the missing library needs a build with TAVRIX_TEST_HOOKS";
#endif
}

TEST_F(SharedLibraryTest, LoadingReportsMissingEntriesAndFailures) {
    Status s;
    auto lib = SharedLibrary::open("libm.so.6", &s);
    ASSERT_TRUE(lib) << s.message();
    void* cosEntry = nullptr;
    // Starts as a non-null value, so the null check below proves that bind() cleared it.
    void* missingEntry = reinterpret_cast<void*>(1);
    // bind() writes each address through the given pointer and returns the names it could not
    // find.
    auto missing = lib->bind({{"cos", &cosEntry}, {"no_such_entry", &missingEntry}});
    EXPECT_EQ(missing, std::vector<std::string>{"no_such_entry"});
    ASSERT_NE(cosEntry, nullptr);
    EXPECT_EQ(missingEntry, nullptr);
    // Calling the entry shows that the address really is cos, as cos(0) is exactly 1.
    EXPECT_EQ(reinterpret_cast<double (*)(double)>(cosEntry)(0.0), 1.0);

    EXPECT_EQ(SharedLibrary::open("libtavrix-does-not-exist.so", &s), nullptr);
    EXPECT_EQ(s.code(), kLibraryLoadError);
    EXPECT_NE(s.message().find("libtavrix-does-not-exist.so"), std::string::npos) << s.message();

    // Without a table entry the candidates are NoSuch.DLL, libNoSuch.so and libnosuch.so; the
    // message must name the second, not just the stored name.
    EXPECT_EQ(SharedLibrary::openDll("NoSuch.DLL", reg(), &s), nullptr);
    EXPECT_EQ(s.code(), kLibraryLoadError);
    EXPECT_NE(s.message().find("libNoSuch.so"), std::string::npos) << s.message();

    // The table may also hold a bare file name, which is left to the loader's search.
    ASSERT_TRUE(reg().setString(RegRoot::LocalMachine, "Software\\Morvane\\Tavrix\\Libraries", "MATH.DLL",
                                "libm.so.6"));
    auto viaTable = SharedLibrary::openDll("math.dll", reg(), &s);
    ASSERT_TRUE(viaTable) << s.message();
    EXPECT_NE(viaTable->symbol("sin"), nullptr);
}

// A library named by its path passes the file gate: the loader's own open of a named pipe would
// wait for a writer for ever, on the engine thread of the service.
TEST_F(SharedLibraryTest, ALibraryPathThatIsNoRegularFileIsRefusedWithoutWaiting) {
    const std::string pipe = path("libpipe.so");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const std::string socketPath = path("libsocket.so");
    // Binding is enough to create the socket's file; nothing listens, since only the file type
    // matters here.
    const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socketPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        std::string file, said;
    };
    // Each case pairs a path with the words the message must use for that kind of file.
    for (const Case& c : {Case{pipe, "a named pipe"}, Case{socketPath, "a socket"},
                          Case{"/dev/zero", "a character device"}, Case{dir_, "a folder"}}) {
        Status s;
        // If open() waited on the pipe, the test would hang here instead of failing.
        EXPECT_EQ(SharedLibrary::open(c.file, &s), nullptr) << c.file;
        EXPECT_EQ(s.code(), kLibraryLoadError) << c.file;
        EXPECT_NE(s.message().find(c.said), std::string::npos) << s.message();
        // The name of a DLL element leads there too.
        EXPECT_EQ(SharedLibrary::openDll(c.file, reg(), &s), nullptr) << c.file;
    }
    ::close(sock);
}

}  // namespace
}  // namespace tavrix::platform
