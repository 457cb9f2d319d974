// tavrix-reg as a user runs it: a separate process on the test's stores.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TempStores.h"

extern char** environ;

namespace tavrix::platform {
namespace {

struct ToolRun {
    int exitCode = -1;
    std::string out, err;
};

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    close(fd);
    return s;
}

ToolRun tool(std::vector<std::string> args) {
    args.insert(args.begin(), TAVRIX_REG_TOOL);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    ToolRun r;
    if (pipe(out) != 0 || pipe(err) != 0) return r;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, TAVRIX_REG_TOOL, &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    if (rc != 0) return r;
    r.out = drain(out[0]);  // outputs here are small: reading one pipe after the other is safe
    r.err = drain(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

using TavrixRegTest = testing::TempStores;

TEST_F(TavrixRegTest, SetListGetAndDelete) {
    ASSERT_EQ(tool({"set", "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\MISC", "CAPILIB", "libcapisim.so"}).exitCode, 0);
    ASSERT_EQ(tool({"set", "-t", "DWORD", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE", "0x1f"}).exitCode, 0);
    ASSERT_EQ(tool({"set", "--type=MULTI_SZ", "hklm\\software\\morvane\\zelo32\\Blacklist", "Nummern",
                    "0301234", "", "Grüße"}).exitCode, 0);
    ToolRun list = tool({"list", "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out,
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\n"
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\Blacklist\n"
              "    Nummern    REG_MULTI_SZ    0301234\\0\\0Grüße\n"
              "HKEY_LOCAL_MACHINE\\Software\\Morvane\\ZELO32\\MISC\n"
              "    CAPILIB    REG_SZ    libcapisim.so\n"
              "    TRACE    REG_DWORD    0x0000001f (31)\n");
    // The store holds Windows-1252 bytes; the terminal gets UTF-8.
    EXPECT_EQ(reg().getMultiSz(RegRoot::LocalMachine, "Software\\Morvane\\ZELO32\\Blacklist", "Nummern"),
              (std::vector<std::string>{"0301234", "", "Gr\xFC\xDF" "e"}));
    EXPECT_EQ(tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "trace"}).out, "31\n");
    EXPECT_EQ(tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\Blacklist", "NUMMERN"}).out, "0301234\n\nGrüße\n");

    EXPECT_EQ(tool({"delete", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE"}).exitCode, 0);
    ToolRun gone = tool({"get", "HKLM\\Software\\Morvane\\ZELO32\\MISC", "TRACE"});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.err.find("no value \"TRACE\""), std::string::npos) << gone.err;
    EXPECT_EQ(tool({"delete", "HKLM\\Software\\Morvane"}).exitCode, 0);
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\Morvane"));
}

TEST_F(TavrixRegTest, RefusesBadInputWithoutWriting) {
    const std::vector<std::vector<std::string>> bad = {
        {"set", "HKLM\\Software\\T", "v", "漢字"},           // not in Windows-1252
        {"set", "-t", "DWORD", "HKLM\\Software\\T", "v", "4294967296"},
        {"set", "-t", "DWORD", "HKLM\\Software\\T", "v", "-1"},
        {"set", "-t", "BINARY", "HKLM\\Software\\T", "v", "0g"},
        {"set", "-t", "QWORD", "HKLM\\Software\\T", "v", "1"},
        {"set", "Software\\T", "v", "1"},                    // no root
        {"set", "HKLM", "v", "1"},
        {"frobnicate"},
    };
    for (const auto& args : bad) {
        ToolRun r = tool(args);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << args.back();
        EXPECT_NE(r.err.find("tavrix-reg: "), std::string::npos);
    }
    EXPECT_FALSE(reg().keyExists(RegRoot::LocalMachine, "Software\\T"));
}

TEST_F(TavrixRegTest, ExportAndImportFiles) {
    ASSERT_TRUE(reg().setString(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK", "Sprache", "Deutsch"));
    ASSERT_TRUE(reg().setDword(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK\\Fenster", "Breite", 800));
    ASSERT_EQ(tool({"export", "HKCU\\Software\\Morvane", path("sdk.reg")}).exitCode, 0);
    ASSERT_TRUE(reg().deleteKey(RegRoot::CurrentUser, "Software\\Morvane"));
    ToolRun r = tool({"import", path("sdk.reg")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(reg().getString(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK", "Sprache"), "Deutsch");
    EXPECT_EQ(reg().getDword(RegRoot::CurrentUser, "Software\\Morvane\\TavrixSDK\\Fenster", "Breite"), 800u);
    EXPECT_EQ(tool({"import", path("missing.reg")}).exitCode, 1);
}

}  // namespace
}  // namespace tavrix::platform
