/*
 * Writes a complete dovecot setup under the caller's folder, then starts the server on it as a
 * child process. The constructor does everything in dependency order: port, maildir, ownership,
 * passwd file, configuration, run folders and, last, the process. It does not wait for the server,
 * so a test calls Up() before connecting to port and reads Log() when something fails. The folder
 * must already exist.
 */
#pragma once
// dovecot's POP3 service in the foreground on loopback for tests: plain-text login of "bob" /
// "pw" from a passwd file, the mailbox an empty maildir in the given folder. Mail processes
// never run as root: as root the mailbox belongs to "nobody" and dovecot's own users must reach
// the folder.
#include <pwd.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "LoopbackProcess.h"

namespace tavrix::testsupport {

class DovecotPop3 {
public:
    // extraConf: further top-level settings, one a line.
    DovecotPop3(const std::filesystem::path& dir, const std::string& extraConf) : dir_(dir) {
        namespace fs = std::filesystem;
        port = FreePort();
        maildir = dir_ / "mail" / "bob";
        // Made before the root branch, whose chown walk covers just what exists by then.
        for (const char* sub : {"new", "cur", "tmp"}) fs::create_directories(maildir / sub);
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        std::string loginUser, internalUser;
        if (uid == 0) {
            const passwd* nobody = ::getpwnam("nobody");
            uid = nobody ? nobody->pw_uid : 65534;
            gid = nobody ? nobody->pw_gid : 65534;
            loginUser = "dovenull";
            internalUser = "dovecot";
            // The parent only gains search permission, keeping its other bits, while dir_ itself
            // is set to exactly 0755.
            fs::permissions(dir_.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            fs::permissions(dir_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
            for (const auto& p : fs::recursive_directory_iterator(dir_ / "mail"))
                [[maybe_unused]] int r = ::chown(p.path().c_str(), uid, gid);
            // The recursive walk yields what lies below mail but not mail itself, hence this
            // separate call.
            [[maybe_unused]] int r = ::chown((dir_ / "mail").c_str(), uid, gid);
        } else {
            const passwd* me = ::getpwuid(uid);
            // Without root dovecot cannot switch users, so both of its internal roles run as the
            // current account.
            loginUser = internalUser = me ? me->pw_name : "nobody";
        }
        std::ofstream(dir_ / "passwd") << "bob:{PLAIN}pw:" << uid << ":" << gid << "::" << dir_.string() << "::\n";
        std::ofstream conf(dir_ / "dovecot.conf");
        // mail_location expands %u to the login name, so bob's mail is the folder in maildir.
        // extraConf lands after the general settings, where a repeated setting replaces the
        // earlier value, and must end in a newline because a service block follows directly.
        conf << "base_dir = " << (dir_ / "run").string() << "\n"
             << "state_dir = " << (dir_ / "state").string() << "\n"
             << "log_path = " << (dir_ / "dovecot.log").string() << "\n"
             << "protocols = pop3\nlisten = 127.0.0.1\nssl = no\n"
             << "disable_plaintext_auth = no\nauth_mechanisms = plain\n"
             << "first_valid_uid = 1\n"
             << "default_login_user = " << loginUser << "\n"
             << "default_internal_user = " << internalUser << "\n"
             << "passdb {\n  driver = passwd-file\n  args = scheme=PLAIN " << (dir_ / "passwd").string() << "\n}\n"
             << "userdb {\n  driver = static\n  args = uid=" << uid << " gid=" << gid << " home=" << dir_.string()
             << "\n}\n"
             << "mail_location = maildir:" << (dir_ / "mail" / "%u").string() << "\n"
             << extraConf
             << "service pop3-login {\n  chroot =\n  inet_listener pop3 {\n    address = 127.0.0.1\n    port = "
             << port << "\n  }\n}\n"
             << "service anvil {\n  chroot =\n}\n"
             << "service stats {\n  unix_listener stats-reader {\n    mode = 0666\n  }\n  unix_listener stats-writer {\n"
             << "    mode = 0666\n  }\n}\n";
        // Flushes the configuration to disk before the child starts and reads it.
        conf.close();
        fs::create_directories(dir_ / "run");
        fs::create_directories(dir_ / "state");
        const std::string dovecot = fs::exists("/usr/sbin/dovecot") ? "/usr/sbin/dovecot" : "dovecot";
        // -F keeps dovecot from detaching, so child_ holds the server itself.
        child_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{dovecot, "-F", "-c", (dir_ / "dovecot.conf").string()}, dir_ / "stdout.log");
    }
    // A child that is not ok() returns false at once, without waiting on the port.
    bool Up() { return child_->ok() && WaitListening(port); }
    std::string Log() const { return ReadText(dir_ / "dovecot.log") + ReadText(dir_ / "stdout.log"); }
    int port = 0;
    std::filesystem::path maildir;

protected:
    std::filesystem::path dir_;

private:
    std::unique_ptr<ChildProcess> child_;
};

}  // namespace tavrix::testsupport
