#pragma once
// Real database servers for the SQL tests, each started by the test program in a folder of its
// own, listening on a free loopback port: PostgreSQL (initdb, pg_ctl), MariaDB
// (mariadb-install-db, mariadbd) and ODBC data sources served by the PostgreSQL and the MariaDB
// ODBC drivers.
// Under root the servers run as their unprivileged accounts. A missing server program is a
// failure with its name, never a silent pass (scripts/setup.sh installs them).
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackProcess.h"

namespace tavrix::service::test::sql {

namespace fs = std::filesystem;

// The passwords of the test accounts: no output of the service may ever show them.
inline const std::string kPgPassword = "Pg-s3cret-7781";
inline const std::string kMariaPassword = "Ma-s3cret-4410";
// A MariaDB account that may read every database (password kMariaPassword): a database it names
// that does not exist is unknown to it, not denied.
inline const std::string kMariaWideUser = "tavrix_wide";
inline const std::string kOdbcDsn = "TavrixShopDsn";
inline const std::string kMariaOdbcDsn = "TavrixMariaDsn";  // the MariaDB server by its ODBC driver
inline const std::string kMariaOdbcLibrary = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
inline constexpr const char* kTestApp = "tavrix-test";

using ::tavrix::testsupport::FreePort;

inline bool IsRoot() { return ::geteuid() == 0; }

// Runs a shell command, its output going to log; true on exit status 0.
inline bool Sh(const std::string& cmd, const std::string& log) {
    const std::string full = "(" + cmd + ") >>'" + log + "' 2>&1";
    return std::system(full.c_str()) == 0;
}

inline std::string ReadAll(const std::string& path) { return ::tavrix::testsupport::ReadText(path); }

inline void OwnTo(const std::string& path, const char* account) {
    if (!IsRoot()) return;
    if (const passwd* pw = ::getpwnam(account)) {
        std::error_code ec;
        for (const auto& e : fs::recursive_directory_iterator(path, ec))
            (void)::chown(e.path().c_str(), pw->pw_uid, pw->pw_gid);
        (void)::chown(path.c_str(), pw->pw_uid, pw->pw_gid);
    }
}

inline std::string PgBin() {
    for (const char* v : {"15", "16", "17", "14", "13"}) {
        const std::string dir = std::string("/usr/lib/postgresql/") + v + "/bin/";
        if (fs::exists(dir + "initdb")) return dir;
    }
    return {};
}

// One QtSql connection of the test itself (on the calling thread).
class Client {
public:
    Client(const std::string& driver, const std::string& host, int port, const std::string& db,
           const std::string& user, const std::string& password, const std::string& socket = {}) {
        static int n = 0;
        name_ = QString::fromStdString("test-client-" + std::to_string(++n));
        QSqlDatabase d = QSqlDatabase::addDatabase(QString::fromStdString(driver), name_);
        d.setHostName(QString::fromStdString(host));
        d.setPort(port);
        d.setDatabaseName(QString::fromStdString(db));
        d.setUserName(QString::fromStdString(user));
        d.setPassword(QString::fromStdString(password));
        if (!socket.empty()) d.setConnectOptions(QString::fromStdString("UNIX_SOCKET=" + socket));
        // The service's own sessions are told apart from the test's by this name.
        if (driver == "QPSQL") d.setConnectOptions(QString::fromStdString("application_name=" + std::string(kTestApp)));
        if (!d.open()) error_ = d.lastError().text().toStdString();
    }
    ~Client() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    bool Ok() const { return error_.empty(); }
    const std::string& Error() const { return error_; }
    // Runs statements; the text of the first failure, empty when all ran.
    std::string Exec(const std::vector<std::string>& statements) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        for (const std::string& s : statements)
            if (!q.exec(QString::fromStdString(s))) return s + ": " + q.lastError().text().toStdString();
        return {};
    }
    // The first column of every row of a SELECT.
    std::vector<std::string> Column(const std::string& select) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        std::vector<std::string> out;
        if (!q.exec(QString::fromStdString(select))) {
            out.push_back("error: " + q.lastError().text().toStdString());
            return out;
        }
        while (q.next()) out.push_back(q.value(0).toString().toStdString());
        return out;
    }

private:
    QString name_;
    std::string error_;
};

// The output of a shell command (its standard output only).
inline std::string Output(const std::string& cmd) {
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[4096];
        while (const size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// Rows of a SELECT as the servers' own command-line clients print them (UTF-8), one per line.
inline std::string PsqlRows(int port, const std::string& select) {
    return Output("PGPASSWORD='" + kPgPassword + "' PGCLIENTENCODING=UTF8 psql -X -q -At -h 127.0.0.1 -p " +
                  std::to_string(port) + " -U tavrix -d shop -c \"" + select + "\" 2>/dev/null");
}
inline std::string MariaRows(int port, const std::string& select) {
    return Output("mariadb --no-defaults --default-character-set=utf8mb4 -N -B -h 127.0.0.1 -P " +
                  std::to_string(port) + " -u tavrix -p'" + kMariaPassword + "' shop -e \"" + select +
                  "\" 2>/dev/null");
}

class PgServer {
public:
    // Database "shop" with the account "tavrix" (password kPgPassword); error says what failed.
    bool Start(const std::string& root, std::string& error) {
        const std::string bin = PgBin();
        if (bin.empty()) return error = "PostgreSQL server programs (initdb) not installed", false;
        dir_ = root + "/pg";
        log_ = root + "/pg.log";
        port_ = FreePort();
        fs::create_directories(dir_);
        std::ofstream(root + "/pgpw") << kPgPassword << "\n";
        OwnTo(dir_, "postgres");
        OwnTo(root + "/pgpw", "postgres");
        as_ = IsRoot() ? "runuser -u postgres -- " : "";
        if (!Sh(as_ + bin + "initdb -D '" + dir_ + "/data' -U tavrix --auth=scram-sha-256 --pwfile='" +
                    root + "/pgpw' -E UTF8 --no-locale",
                log_))
            return error = "initdb failed: " + ReadAll(log_), false;
        const std::string opts = "-c listen_addresses=127.0.0.1 -p " + std::to_string(port_) + " -k " + dir_ +
                                 " -c max_connections=50 -c fsync=off";
        pgctl_ = bin + "pg_ctl";
        if (!Sh(as_ + pgctl_ + " -D '" + dir_ + "/data' -l '" + dir_ + "/server.log' -w -t 120 -o '" + opts +
                    "' start",
                log_))
            return error = "PostgreSQL did not start: " + ReadAll(log_) + ReadAll(dir_ + "/server.log"), false;
        started_ = true;
        Client admin("QPSQL", "127.0.0.1", port_, "postgres", "tavrix", kPgPassword);
        if (!admin.Ok()) return error = "admin login: " + admin.Error(), false;
        if (std::string e = admin.Exec({"CREATE DATABASE shop"}); !e.empty()) return error = e, false;
        return true;
    }
    void Stop() {
        if (started_) Sh(as_ + pgctl_ + " -D '" + dir_ + "/data' -m immediate -w stop", log_);
        started_ = false;
    }
    int Port() const { return port_; }

private:
    std::string dir_, log_, as_, pgctl_;
    int port_ = 0;
    bool started_ = false;
};

class MariaServer {
public:
    // Database "shop" with the account "tavrix" (password kMariaPassword) from loopback.
    bool Start(const std::string& root, std::string& error) {
        if (!fs::exists("/usr/sbin/mariadbd") || !fs::exists("/usr/bin/mariadb-install-db"))
            return error = "MariaDB server programs (mariadbd, mariadb-install-db) not installed", false;
        dir_ = root + "/maria";
        log_ = root + "/maria.log";
        port_ = FreePort();
        fs::create_directories(dir_ + "/data");
        // Its own temporary folder: parallel installs and servers sharing /tmp have removed each
        // other's temporary tables.
        fs::create_directories(dir_ + "/tmp");
        OwnTo(dir_, "mysql");
        const std::string user = IsRoot() ? " --user=mysql" : "";
        if (!Sh("mariadb-install-db --no-defaults --datadir='" + dir_ + "/data' --auth-root-authentication-method=normal"
                " --skip-test-db --tmpdir='" + dir_ + "/tmp'" + user,
                log_))
            return error = "mariadb-install-db failed: " + ReadAll(log_), false;
        socket_ = dir_ + "/sock";
        std::vector<std::string> args = {"/usr/sbin/mariadbd", "--no-defaults", "--datadir=" + dir_ + "/data",
                                         "--socket=" + socket_, "--port=" + std::to_string(port_), "--tmpdir=" + dir_ + "/tmp",
                                         "--bind-address=127.0.0.1", "--pid-file=" + dir_ + "/pid",
                                         "--log-error=" + dir_ + "/server.log", "--skip-name-resolve",
                                         "--innodb-buffer-pool-size=16M", "--innodb-log-file-size=8M"};
        if (IsRoot()) args.push_back("--user=mysql");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t io;
        posix_spawn_file_actions_init(&io);
        posix_spawn_file_actions_addopen(&io, 1, log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&io, 1, 2);
        const int spawned = ::posix_spawn(&pid_, argv[0], &io, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&io);
        if (spawned != 0) return error = "mariadbd could not be started", false;
        // The admin tool retries until the server answers (or gives up).
        if (!Sh("mariadb-admin --no-defaults --socket='" + socket_ + "' -uroot --wait=120 --connect-timeout=5 ping", log_))
            return error = "MariaDB did not start: " + ReadAll(log_) + ReadAll(dir_ + "/server.log"), false;
        Client admin("QMYSQL", "", 0, "", "root", "", socket_);
        if (!admin.Ok()) return error = "admin login: " + admin.Error(), false;
        if (std::string e = admin.Exec({"CREATE DATABASE shop",
                                        "CREATE USER 'tavrix'@'127.0.0.1' IDENTIFIED BY '" + kMariaPassword + "'",
                                        "GRANT ALL ON shop.* TO 'tavrix'@'127.0.0.1'",
                                        "GRANT PROCESS ON *.* TO 'tavrix'@'127.0.0.1'",
                                        "CREATE USER '" + kMariaWideUser + "'@'127.0.0.1' IDENTIFIED BY '" +
                                            kMariaPassword + "'",
                                        "GRANT SELECT ON *.* TO '" + kMariaWideUser + "'@'127.0.0.1'"});
            !e.empty())
            return error = e, false;
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            int st = 0;
            ::waitpid(pid_, &st, 0);
        }
        pid_ = 0;
    }
    int Port() const { return port_; }

private:
    std::string dir_, log_, socket_;
    int port_ = 0;
    pid_t pid_ = 0;
};

// Data sources served by the PostgreSQL and the MariaDB ODBC drivers, in an odbc.ini of the
// test's own.
// extra: more sections for odbc.ini, as they stand.
inline bool WriteOdbcSource(const std::string& root, int pgPort, int mariaPort, std::string& error,
                            const std::string& extra = {}) {
    const std::string driver = "/usr/lib/x86_64-linux-gnu/odbc/psqlodbcw.so";
    const std::string mariaDriver = "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so";
    if (!fs::exists(driver)) return error = "PostgreSQL ODBC driver not installed (" + driver + ")", false;
    if (!fs::exists(mariaDriver)) return error = "MariaDB ODBC driver not installed (" + mariaDriver + ")", false;
    const std::string dir = root + "/odbc";
    fs::create_directories(dir);
    std::ofstream(dir + "/odbcinst.ini") << "";
    std::ofstream(dir + "/odbc.ini") << "[" << kOdbcDsn << "]\nDriver=" << driver
                                     << "\nServername=127.0.0.1\nPort=" << pgPort << "\nDatabase=shop\n"
                                     << "[" << kMariaOdbcDsn << "]\nDriver=" << mariaDriver
                                     << "\nServer=127.0.0.1\nPort=" << mariaPort << "\nDatabase=shop\n" << extra;
    ::setenv("ODBCSYSINI", dir.c_str(), 1);
    ::setenv("ODBCINI", (dir + "/odbc.ini").c_str(), 1);
    return true;
}

// A listener on a free loopback port that completes no exchange: connections are taken into the
// kernel's queue (the client's connect succeeds) and never answered.
class SilentListener {
public:
    SilentListener() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
    }
    ~SilentListener() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// A server that speaks the MySQL protocol far enough to let any login in, and then answers every
// statement by asking the client for a local file (the named one). It counts the file's bytes
// that reach it.
class HostileMySql {
public:
    explicit HostileMySql(std::string file) : file_(std::move(file)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Serve(); });
    }
    ~HostileMySql() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable()) thread_.join();
        ::close(fd_);
    }
    int Port() const { return port_; }
    size_t Received() const { return received_.load(); }
    int Asked() const { return asked_.load(); }

private:
    static bool ReadFull(int fd, void* buf, size_t n) {
        auto* p = static_cast<char*>(buf);
        while (n > 0) {
            const ssize_t r = ::recv(fd, p, n, 0);
            if (r <= 0) return false;
            p += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    static bool ReadPacket(int fd, std::string& payload) {
        unsigned char head[4];
        if (!ReadFull(fd, head, 4)) return false;
        const size_t n = head[0] | (head[1] << 8) | (head[2] << 16);
        payload.assign(n, '\0');
        return n == 0 || ReadFull(fd, payload.data(), n);
    }
    static void Send(int fd, unsigned char seq, const std::string& payload) {
        std::string p(4, '\0');
        p[0] = static_cast<char>(payload.size() & 0xFF);
        p[1] = static_cast<char>((payload.size() >> 8) & 0xFF);
        p[2] = static_cast<char>((payload.size() >> 16) & 0xFF);
        p[3] = static_cast<char>(seq);
        p += payload;
        (void)::send(fd, p.data(), p.size(), MSG_NOSIGNAL);
    }
    static std::string Ok() { return std::string("\x00\x00\x00\x02\x00\x00\x00", 7); }
    static std::string Err() { return std::string("\xFF\x10\x04#HY000not here"); }
    void Serve() {
        while (!stop_) {
            const int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c < 0) return;
            Talk(c);
            ::close(c);
        }
    }
    void Talk(int c) {
        std::string hello("\x0a" "5.7.99-hostile", 15);
        hello += std::string("\0\x01\0\0\0" "abcdefgh" "\0", 14);
        hello += std::string("\x8f\xa2\x21\x02\x00\x0b\x00\x15", 8);
        hello += std::string(10, '\0');
        hello += std::string("ijklmnopqrst\0", 13);
        hello += std::string("mysql_native_password\0", 22);
        Send(c, 0, hello);
        std::string in;
        if (!ReadPacket(c, in)) return;
        Send(c, 2, Ok());
        while (ReadPacket(c, in) && !in.empty()) {
            const unsigned char cmd = static_cast<unsigned char>(in[0]);
            if (cmd == 0x01) return;
            if (cmd != 0x03) {
                Send(c, 1, cmd == 0x0e || cmd == 0x02 ? Ok() : Err());
                continue;
            }
            const std::string text = in.substr(1);
            if (text.rfind("SET", 0) == 0 || text.rfind("set", 0) == 0) {
                Send(c, 1, Ok());
                continue;
            }
            ++asked_;
            Send(c, 1, "\xFB" + file_);
            unsigned char seq = 2;
            for (std::string part; ReadPacket(c, part) && !part.empty(); ++seq) received_ += part.size();
            Send(c, static_cast<unsigned char>(seq + 1), Err());
        }
    }
    std::string file_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> received_{0};
    std::atomic<int> asked_{0};
    std::thread thread_;
};

// The servers of one test program, started once and stopped at its end.
struct Servers {
    std::string root;
    PgServer pg;
    MariaServer maria;
    std::string error;
    bool ok = false;

    static Servers& Get() {
        static Servers s;
        return s;
    }
    bool Start() {
        if (ok || !error.empty()) return ok;
        const std::string pattern = (fs::temp_directory_path() / "tavrix-sql-XXXXXX").string();
        std::string tmpl = pattern;
        root = ::mkdtemp(tmpl.data());
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
        ok = pg.Start(root, error) && maria.Start(root, error) && WriteOdbcSource(root, pg.Port(), maria.Port(), error);
        if (!ok) {
            // A free port can be taken by another program between our probe and the server's
            // bind: one more attempt on new ports and folders.
            const std::string first = error;
            Stop();
            error.clear();
            tmpl = pattern;
            root = ::mkdtemp(tmpl.data());
            fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
            ok = pg.Start(root, error) && maria.Start(root, error) && WriteOdbcSource(root, pg.Port(), maria.Port(), error);
            if (!ok) error = first + "\nagain: " + error;
        }
        return ok;
    }
    void Stop() {
        pg.Stop();
        maria.Stop();
        if (!root.empty()) {
            std::error_code ec;
            fs::remove_all(root, ec);
        }
        root.clear();
        ok = false;
    }
};

}  // namespace tavrix::service::test::sql
