/*
 * Gives the tests HTTP, SMTP and POP3 servers and a web proxy, each a child process that ends with
 * its object. The Python servers share a base class that starts a script on an inherited socket;
 * the derived classes add the script and the readers for what it leaves in its folder. The SMTP
 * and POP3 scripts also append to one "events" file in the parent folder, so a test can see the
 * order between them if their folders are siblings. The proxy opens its port itself and has to be
 * waited for with Up().
 */
#pragma once
// Servers on loopback for the forwarding tests (python3's http.server, aiosmtpd). The test binds
// the listening socket itself and hands it over, so requests queue until the server runs and
// no start-up has to be waited for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DovecotPop3.h"
#include "LoopbackProcess.h"

namespace tavrix::pagora::test {

// A python3 server script run with a listening socket the test bound on loopback as fd 3.
class LoopbackServer {
public:
    // Both arguments are passed on even when empty, so a script can test sys.argv[2] without
    // checking the count. The script runs before the derived object is built, which is why the
    // derived classes keep theirs in a static constant.
    LoopbackServer(const std::filesystem::path& dir, const std::string& script, const std::string& arg1 = {},
                   const std::string& arg2 = {})
        : dir_(dir) {
        std::filesystem::create_directories(dir_);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The port stays 0 here, so the kernel picks a free one and servers of parallel tests do
        // not collide.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        const std::string file = (dir_ / "server.py").string();
        // The unnamed stream closes at the semicolon, which puts the whole script on disk before
        // the spawn.
        std::ofstream(file) << script;
        const std::string log = (dir_ / "server.log").string();
        // Debian's interpreter, which has Debian's python modules.
        const char* python = std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
        // The interpreter drops its own name, so the script sees its file as sys.argv[0], the
        // folder as 1 and the two extra arguments as 2 and 3.
        const char* argv[] = {python, file.c_str(), dir_.c_str(), arg1.c_str(), arg2.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // All scripts take their socket with fileno=3. The child keeps this copy when the test
        // closes its own after the spawn.
        posix_spawn_file_actions_adddup2(&fa, fd, 3);
        // Descriptor 2 is stderr, so a Python traceback, such as one for a missing module, ends up
        // in server.log.
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Success is 0 here, any other value an error number. A script that fails later still
        // leaves ok() true.
        ok_ = ::posix_spawnp(&pid_, python, &fa, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fd);
    }
    ~LoopbackServer() {
        // pid_ is -1 if nothing was started, and kill() would take that as every process within
        // reach.
        if (!ok_) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    // A copy would signal and wait for the same process a second time.
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    bool ok() const { return ok_; }
    // Gives an empty string for a file the server has not written, so "nothing arrived" needs no
    // separate check.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    int port = 0;

private:
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

// HTTP: every POST's body and headers kept as post<N>.body / post<N>.head; "/status/<n>"
// answers n, "/redir" answers 302 to "/landed" (GETs are listed in "gets"). With a certificate
// and its key it speaks TLS.
class HttpCapture : public LoopbackServer {
public:
    explicit HttpCapture(const std::filesystem::path& dir, const std::string& cert = {}, const std::string& key = {})
        : LoopbackServer(dir, Script, cert, key) {}
    std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
        return std::string("http://") + host + ":" + std::to_string(port) + path;
    }
    // Counts from 1. POSTs to "/status/" and "/redir" are answered before the counter moves, so
    // after one of each and a plain POST the plain one is number 1.
    std::string Body(int n) const { return Read("post" + std::to_string(n) + ".body"); }
    std::string Head(int n) const { return Read("post" + std::to_string(n) + ".head"); }
    std::string Gets() const { return Read("gets"); }

private:
    // With a certificate the listening socket itself is wrapped, so each accepted connection
    // speaks TLS from its first byte. The files of a POST are closed before the reply goes out, so
    // a client that has its answer can read them. SIGTERM starts shutdown() on another thread,
    // since on the main one it would wait for the loop it had interrupted.
    static constexpr const char* Script = R"(import os, sys, socket, signal, threading
from http.server import HTTPServer, BaseHTTPRequestHandler
out = sys.argv[1]
n = [0]
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def answer(self, code, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", "2")
        self.end_headers()
        self.wfile.write(b"ok")
    def do_GET(self):
        with open(os.path.join(out, "gets"), "a") as f:
            f.write(self.path + "\n")
        self.answer(200)
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path.startswith("/status/"):
            return self.answer(int(self.path[8:]))
        if self.path == "/redir":
            return self.answer(302, [("Location", "/landed")])
        n[0] += 1
        with open(os.path.join(out, "post%d.head" % n[0]), "w") as f:
            f.write(str(self.headers))
        with open(os.path.join(out, "post%d.body" % n[0]), "wb") as f:
            f.write(body)
        self.answer(200)
    def log_message(self, *a):
        pass
s = HTTPServer(("127.0.0.1", 0), H, bind_and_activate=False)
s.socket.close()
s.socket = socket.socket(fileno=3)
if sys.argv[2]:
    import ssl
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(sys.argv[2], sys.argv[3])
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
signal.signal(signal.SIGTERM, lambda *a: threading.Thread(target=s.shutdown).start())
s.serve_forever()
)";
};

// SMTP (aiosmtpd): LOGIN as alice / secret; every message kept as msg<N>.eml with its envelope
// in msg<N>.env; every connection counted in "connections".
class SmtpCapture : public LoopbackServer {
public:
    explicit SmtpCapture(const std::filesystem::path& dir) : LoopbackServer(dir, Script) {}
    std::string Message(int n) const { return Read("msg" + std::to_string(n) + ".eml"); }
    // One "from:" line, then a "rcpt:" line for each recipient in the order they were given.
    std::string Envelope(int n) const { return Read("msg" + std::to_string(n) + ".env"); }
    std::string Log() const { return Read("server.log"); }
    // The file holds the running total and is rewritten for each connection. Before the first it
    // is missing, and atoi() makes 0 of the empty text.
    int Connections() const { return std::atoi(Read("connections").c_str()); }

private:
    // A login is not required, so mail without one is accepted too; each attempt adds its
    // mechanism and True or False to "auth". Message and envelope are written before the 250
    // reply, so they are there once the client sees it. Everything runs on one event loop, so the
    // counters need no lock.
    static constexpr const char* Script = R"(import os, sys, socket, signal, asyncio
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword
out = sys.argv[1]
count = [0]
conns = [0]
def auth(server, session, envelope, mechanism, data):
    ok = mechanism == "LOGIN" and isinstance(data, LoginPassword) and data.login == b"alice" and data.password == b"secret"
    with open(os.path.join(out, "auth"), "a") as f:
        f.write("%s %s\n" % (mechanism, ok))
    return AuthResult(success=ok, handled=False)
class Handler:
    async def handle_DATA(self, server, session, envelope):
        count[0] += 1
        n = count[0]
        with open(os.path.join(out, "msg%d.env" % n), "w") as f:
            f.write("from:%s\n" % envelope.mail_from)
            for r in envelope.rcpt_tos:
                f.write("rcpt:%s\n" % r)
        with open(os.path.join(out, "msg%d.eml" % n), "wb") as f:
            f.write(envelope.original_content)
        with open(os.path.join(out, "..", "events"), "a") as f:
            f.write("smtp data\n")
        return "250 Message accepted for delivery"
def factory():
    conns[0] += 1
    with open(os.path.join(out, "connections"), "w") as f:
        f.write(str(conns[0]))
    return SMTP(Handler(), authenticator=auth, auth_require_tls=False, auth_required=False, hostname="127.0.0.1")
loop = asyncio.new_event_loop()
server = loop.run_until_complete(loop.create_server(factory, sock=socket.socket(fileno=3)))
loop.add_signal_handler(signal.SIGTERM, loop.stop)
loop.run_forever()
)";
};

// POP3: plain USER / PASS login of bob / pw; the logins and QUITs are appended to the
// "events" file beside the server's folder (shared with the SMTP server's deliveries).
class Pop3Stub : public LoopbackServer {
public:
    explicit Pop3Stub(const std::filesystem::path& dir) : LoopbackServer(dir, Script) {}

private:
    // The user name is kept per connection, and PASS is judged against it. Each login is noted
    // before its reply is sent, so the event precedes whatever the client does next. A connection
    // that ends without QUIT leaves "pop3 closed" instead of "pop3 quit". Any other command, STAT
    // included, gets -ERR.
    static constexpr const char* Script = R"(import os, sys, socket, signal, asyncio
out = sys.argv[1]
def event(text):
    with open(os.path.join(out, "..", "events"), "a") as f:
        f.write(text + "\n")
async def client(reader, writer):
    user = None
    writer.write(b"+OK ready\r\n")
    while True:
        line = await reader.readline()
        if not line:
            event("pop3 closed")
            break
        cmd, _, arg = line.decode().strip().partition(" ")
        cmd = cmd.upper()
        if cmd == "USER":
            user = arg
            writer.write(b"+OK\r\n")
        elif cmd == "PASS":
            ok = user == "bob" and arg == "pw"
            event("pop3 login %s" % ("ok" if ok else "refused"))
            writer.write(b"+OK logged in\r\n" if ok else b"-ERR wrong password\r\n")
        elif cmd == "QUIT":
            event("pop3 quit")
            writer.write(b"+OK bye\r\n")
            await writer.drain()
            writer.close()
            break
        else:
            writer.write(b"-ERR unknown\r\n")
        await writer.drain()
loop = asyncio.new_event_loop()
loop.run_until_complete(asyncio.start_server(client, sock=socket.socket(fileno=3)))
loop.add_signal_handler(signal.SIGTERM, loop.stop)
loop.run_forever()
)";
};


using ::tavrix::testsupport::ChildProcess;
using ::tavrix::testsupport::FreePort;
using ::tavrix::testsupport::ReadText;
using ::tavrix::testsupport::WaitListening;

// tinyproxy in the foreground on loopback, without authentication (the viewer sends no proxy
// login); its log names every request it forwarded.
class TinyProxy {
public:
    explicit TinyProxy(const std::filesystem::path& dir) : dir_(dir) {
        namespace fs = std::filesystem;
        fs::create_directories(dir_);
        // The number is chosen before the proxy binds it, unlike the inherited sockets above, so a
        // request sent before Up() may be refused.
        port = FreePort();
        std::ofstream conf(dir_ / "tinyproxy.conf");
        if (::getuid() == 0) {
            // tinyproxy drops root: its user must reach the log.
            conf << "User nobody\nGroup nogroup\n";
            // To reach the log the other user has to pass through the parent folder, for which the
            // execute bit is enough. The proxy's own folder is opened fully, because files are
            // created in it.
            fs::permissions(dir_.parent_path(), fs::perms::others_exec | fs::perms::group_exec, fs::perm_options::add);
            fs::permissions(dir_, fs::perms::all);
        }
        conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
             << "LogFile \"" << (dir_ / "proxy.log").string() << "\"\n"
             << "MaxClients 10\nAllow 127.0.0.1\nDisableViaHeader Yes\n";
        // Flushes the configuration before the proxy reads it.
        conf.close();
        const std::string program = fs::exists("/usr/bin/tinyproxy") ? "/usr/bin/tinyproxy" : "tinyproxy";
        // With -d tinyproxy does not go into the background, so the child held here is the proxy
        // itself.
        child_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-d", "-c", (dir_ / "tinyproxy.conf").string()},
            (dir_ / "stdout.log").string());
    }
    // A start that failed returns false at once, without waiting for the port.
    bool Up() { return child_->ok() && WaitListening(port); }
    // Both outputs are joined, so a message printed before the log file was opened is found as
    // well.
    std::string Log() const { return ReadText(dir_ / "proxy.log") + ReadText(dir_ / "stdout.log"); }
    int port = 0;

private:
    std::filesystem::path dir_;
    std::unique_ptr<ChildProcess> child_;
};

// dovecot's POP3 service in the foreground: login "bob" / "pw", an empty maildir.
class Dovecot : public ::tavrix::testsupport::DovecotPop3 {
public:
    // dovecot normally holds back the answer to a failed login; 0 keeps tests with a wrong
    // password quick.
    explicit Dovecot(const std::filesystem::path& dir) : DovecotPop3(dir, "auth_failure_delay = 0\n") {}
};

}  // namespace tavrix::pagora::test
