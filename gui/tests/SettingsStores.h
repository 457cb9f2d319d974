#pragma once
// A test of the settings stores: all three (machine.db, user.db, secrets.db) in a fresh folder,
// and a part of the test run by a user who may only read the machine store.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "TempFolder.h"
#include "tavrix/platform/Registry.h"

namespace tavrix::gui::test {

class SettingsStoresTest : public ::testing::Test {
protected:
    TempFolder dir;
    void SetUp() override {
        ::setenv("TAVRIX_REGISTRY", (dir / "machine.db").c_str(), 1);
        ::setenv("TAVRIX_USER_REGISTRY", (dir / "user.db").c_str(), 1);
        ::setenv("TAVRIX_SECRETS", (dir / "secrets.db").c_str(), 1);
        platform::Registry::reset();
    }
    void TearDown() override { platform::Registry::reset(); }
    platform::Registry& reg() { return platform::Registry::instance(); }

    // Runs part in a child process with the machine store read-only and no user store, as
    // "nobody" when the test runs as root (whom the file mode would not stop). part's result
    // is the child's exit code; the answer is that code, or -1 when the child did not end
    // normally. The store is writable again afterwards.
    int WithReadOnlyMachineStore(const std::function<int()>& part) {
        platform::Registry::reset();
        ::chmod(dir.path().c_str(), 0755);
        ::chmod((dir / "machine.db").c_str(), 0444);
        const pid_t child = ::fork();
        if (child == 0) {
            if (::geteuid() == 0) {
                const passwd* nobody = ::getpwnam("nobody");
                if (!nobody || ::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0) ::_exit(10);
            }
            ::setenv("TAVRIX_USER_REGISTRY", "/nonexistent/user.db", 1);
            platform::Registry::reset();
            ::_exit(part());
        }
        int status = 0;
        const bool ended = child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status);
        ::chmod((dir / "machine.db").c_str(), 0644);
        return ended ? WEXITSTATUS(status) : -1;
    }
};

}  // namespace tavrix::gui::test
