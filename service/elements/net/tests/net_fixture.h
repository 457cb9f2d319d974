/*
 * Runs small real servers as child processes, so that network code can be tested on loopback. Each
 * server class writes its script or configuration into a folder of its own, picks a free port and
 * starts the process in its constructor; a test then checks Up() before it talks to the port.
 * Results come back through files the process writes, which the accessors read again on each call.
 * NetTest adds a registry and log folder per test to the mail fixture, and named constants to its
 * line.
 */
#pragma once
// The HTTP and FTP elements on a test line against real servers started on loopback in a
// temporary folder: a small HTTP(S) server on python3's http.server, tinyproxy, pyftpdlib, and
// the scripted peer of the mail tests for silence.
#include <cstdlib>

#include "mail_fixture.h"
#include "tavrix/platform/Registry.h"
#include "txElementsFtp.h"
#include "txElementsHttp.h"
#include "txRecDef.h"

namespace tavrix::service::nettest {

using namespace mailtest;

// The absolute path comes first because the FTP tests look for pyftpdlib in /usr/bin/python3;
// another python3 found by name might lack it.
inline std::string Python() { return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

// GET /file/<name> serves the file of the server's folder; /secret needs Basic alice:secret;
// /redir/<n> redirects n times before it answers "landed"; /status/<n> answers with that
// status; POST keeps the raw body and its Content-Type as post<N>.body / post<N>.type. Every
// connection that carries a request counts into "connections". With a certificate it speaks TLS.
class HttpServer {
public:
    // The folder takes its number from a FreePort() call of its own, so that several servers can
    // live under one dir; it need not equal the port listened on. Without cert the script gets an
    // empty argument and skips the TLS wrapping.
    HttpServer(const fs::path& dir, const fs::path& cert = {}, const fs::path& key = {})
        : dir_(dir / ("http" + std::to_string(FreePort()))) {
        fs::create_directories(dir_ / "files");
        port = FreePort();
        const fs::path script = dir_ / "server.py";
        // A handler object lives as long as its connection, so counted makes several requests on a
        // kept-alive connection count once, while lock guards the totals shared by the connection
        // threads. The count and the bodies are written as .tmp and then renamed, so a reader does
        // not see half of one. On SIGTERM shutdown needs a thread of its own: it waits for
        // serve_forever to end, which cannot happen while the signal handler holds up that loop's
        // thread. /redir/2 leads over /redir/1 to /redir/0.
        std::ofstream(script) << R"(import os, sys, ssl, signal, threading, base64
from http.server import ThreadingHTTPServer, BaseHTTPRequestHandler
port, out, cert, key = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
lock = threading.Lock()
state = {"conns": 0, "posts": 0}
class H(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    counted = False
    def count(self):
        # Connections that carried a request (not the start-up probe).
        if self.counted:
            return
        self.counted = True
        with lock:
            state["conns"] += 1
            with open(os.path.join(out, "connections.tmp"), "w") as f:
                f.write(str(state["conns"]))
            os.replace(os.path.join(out, "connections.tmp"), os.path.join(out, "connections"))
    def answer(self, code, body, headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        self.count()
        with open(os.path.join(out, "requests"), "a") as f:
            f.write(self.path + " " + str(self.headers.get("Accept")) + "\n")
        p = self.path.split("?")[0]
        if p.startswith("/file/"):
            name = os.path.join(out, "files", os.path.basename(p[6:]))
            if not os.path.exists(name):
                return self.answer(404, b"missing")
            with open(name, "rb") as f:
                return self.answer(200, f.read())
        if p == "/secret":
            want = "Basic " + base64.b64encode(b"alice:secret").decode()
            if self.headers.get("Authorization") != want:
                return self.answer(401, b"no", [("WWW-Authenticate", 'Basic realm="t"')])
            return self.answer(200, b"top secret")
        if p.startswith("/redir/"):
            n = int(p[7:])
            if n == 0:
                return self.answer(200, b"landed")
            return self.answer(302, b"", [("Location", "/redir/%d" % (n - 1))])
        if p.startswith("/status/"):
            return self.answer(int(p[8:]), b"status body")
        self.answer(404, b"unknown")
    def do_POST(self):
        self.count()
        n = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(n)
        with lock:
            state["posts"] += 1
            k = state["posts"]
        with open(os.path.join(out, "post%d.type" % k), "w") as f:
            f.write(self.headers.get("Content-Type", ""))
        with open(os.path.join(out, "post%d.tmp" % k), "wb") as f:
            f.write(body)
        os.replace(os.path.join(out, "post%d.tmp" % k), os.path.join(out, "post%d.body" % k))
        self.answer(200, b"received %d" % n)
    def log_message(self, *a):
        pass
s = ThreadingHTTPServer(("127.0.0.1", port), H)
s.daemon_threads = True
if cert:
    ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    ctx.load_cert_chain(cert, key)
    s.socket = ctx.wrap_socket(s.socket, server_side=True)
signal.signal(signal.SIGTERM, lambda *a: threading.Thread(target=s.shutdown).start())
s.serve_forever()
)";
        child_ = std::make_unique<Child>(
            std::vector<std::string>{Python(), script.string(), std::to_string(port), dir_.string(),
                                     cert.string(), key.string()},
            dir_ / "server.log");
    }
    bool Up() { return child_->ok() && Listening(port); }
    // Takes a plain file name, as the server keeps just the last part of the requested path. The
    // file is read at each GET, so Put also works while the server runs.
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_ / "files" / name, std::ios::binary) << bytes;
    }
    int Connections() const { return std::atoi(ReadAll(dir_ / "connections").c_str()); }
    std::string Requests() const { return ReadAll(dir_ / "requests"); }
    // n starts at 1. The server stores type and body before it answers, so both are complete once
    // the client has its response.
    std::string PostBody(int n) const { return ReadAll(dir_ / ("post" + std::to_string(n) + ".body")); }
    std::string PostType(int n) const { return ReadAll(dir_ / ("post" + std::to_string(n) + ".type")); }
    // The port is not part of the result and has to be given separately. With the certificate of
    // TestCa the host must be localhost, the one name it carries.
    std::string Url(const std::string& path, const char* scheme = "http", const char* host = "127.0.0.1") const {
        return std::string(scheme) + "://" + host + path;
    }
    int port = 0;

private:
    fs::path dir_;
    std::unique_ptr<Child> child_;
};

// tinyproxy in the foreground with Basic authentication (proxy / pw) and its log.
class Proxy {
public:
    explicit Proxy(const fs::path& dir) : dir_(dir / "proxy") {
        fs::create_directories(dir_);
        port = FreePort();
        std::ofstream conf(dir_ / "tinyproxy.conf");
        // Started by root, tinyproxy changes to nobody, which then has to pass through dir and
        // create proxy.log in dir_. Hence execute without read or write for others on dir, and
        // full access on dir_.
        if (::getuid() == 0) {
            conf << "User nobody\nGroup nogroup\n";
            fs::permissions(dir, fs::perms::owner_all | fs::perms::others_exec | fs::perms::group_exec);
            fs::permissions(dir_, fs::perms::all);
        }
        conf << "Port " << port << "\nListen 127.0.0.1\nTimeout 30\nLogLevel Info\n"
             << "LogFile \"" << (dir_ / "proxy.log").string() << "\"\n"
             << "MaxClients 10\nAllow 127.0.0.1\nBasicAuth proxy pw\nDisableViaHeader Yes\n";
        // conf lives until the constructor returns, so it is closed by hand; otherwise buffered
        // text might not be in the file yet when tinyproxy reads it.
        conf.close();
        const std::string program = fs::exists("/usr/bin/tinyproxy") ? "/usr/bin/tinyproxy" : "tinyproxy";
        child_ = std::make_unique<Child>(
            std::vector<std::string>{program, "-d", "-c", (dir_ / "tinyproxy.conf").string()},
            dir_ / "stdout.log");
    }
    bool Up() { return child_->ok() && Listening(port); }
    std::string Log() const { return ReadAll(dir_ / "proxy.log") + ReadAll(dir_ / "stdout.log"); }
    int port = 0;

private:
    fs::path dir_;
    std::unique_ptr<Child> child_;
};

// pyftpdlib with the user carol / pw on a root folder; a masquerade address makes its
// PASV answers name another host.
class FtpServer {
public:
    // The folder name is fixed, so one dir has room for one FTP server. An empty masquerade is
    // still passed, because the script reads sys.argv[3] in any case.
    explicit FtpServer(const fs::path& dir, const std::string& masquerade = {}) : dir_(dir / "ftp") {
        root = dir_ / "root";
        fs::create_directories(root);
        port = FreePort();
        const fs::path script = dir_ / "server.py";
        std::ofstream(script) << R"(import sys, signal, threading
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer
port, root, masq = int(sys.argv[1]), sys.argv[2], sys.argv[3]
a = DummyAuthorizer()
a.add_user("carol", "pw", root, perm="elradfmwMT")
class H(FTPHandler):
    pass
H.authorizer = a
if masq:
    H.masquerade_address = masq
s = FTPServer(("127.0.0.1", port), H)
signal.signal(signal.SIGTERM, lambda *a: s.close_all())
s.serve_forever()
)";
        child_ = std::make_unique<Child>(
            std::vector<std::string>{Python(), script.string(), std::to_string(port), root.string(), masquerade},
            dir_ / "server.log");
    }
    bool Up() { return child_->ok() && Listening(port); }
    std::string Log() const { return ReadAll(dir_ / "server.log"); }
    int port = 0;
    fs::path root;

private:
    fs::path dir_;
    std::unique_ptr<Child> child_;
};

// A test CA, a certificate for "localhost" signed by it, and one signed by nobody known.
struct TestCa {
    // srv.pem gets its host name through the ext file, since openssl x509 -req does not take
    // extensions over from the request by default. The steps are joined by &&, so the first
    // failure stops the rest.
    explicit TestCa(const fs::path& dir) : dir_(dir / "ca") {
        fs::create_directories(dir_);
        const std::string d = dir_.string();
        const std::string script =
            "cd '" + d + "' && "
            "openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=TavrixTestCA && "
            "openssl req -newkey rsa:2048 -nodes -keyout srv.key -out srv.csr -subj /CN=localhost && "
            "printf 'subjectAltName=DNS:localhost\\n' > ext && "
            "openssl x509 -req -in srv.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out srv.pem -days 2 "
            "-extfile ext";
        // The parentheses make the redirection cover the output of all steps. The paths below are
        // set whether or not openssl succeeded, so ok has to be checked before they are used.
        ok = std::system(("(" + script + ") >'" + d + "/openssl.log' 2>&1").c_str()) == 0;
        ca = dir_ / "ca.pem";
        cert = dir_ / "srv.pem";
        key = dir_ / "srv.key";
    }
    bool ok = false;
    fs::path ca, cert, key;

private:
    fs::path dir_;
};

class NetTest : public MailTest {
protected:
    void SetUp() override {
        MailTest::SetUp();
        ::setenv("TAVRIX_REGISTRY", (dir_.path() / "registry.db").c_str(), 1);
        ::setenv("TAVRIX_LOG", dir_.path().c_str(), 1);
        // Here and in TearDown the reset follows the change of the variables, since a registry
        // kept from before would belong to another folder.
        platform::Registry::reset();
        int value = 60;
        for (const char* name : {"errMiscWin32"}) line_->AddInt(name, value++, true);
        // The position in the list sets the value: QX_SSL_DISABLED is 0, QX_SSL_V2 1, QX_SSL_V23
        // 2, QX_SSL_V3 3 and QX_SSL_TLS 4. Inserting a name shifts those after it.
        int v = 0;
        for (const char* name : {"QX_SSL_DISABLED", "QX_SSL_V2", "QX_SSL_V23", "QX_SSL_V3", "QX_SSL_TLS"})
            line_->AddInt(name, v++, true);
    }
    void TearDown() override {
        MailTest::TearDown();
        ::unsetenv("TAVRIX_REGISTRY");
        ::unsetenv("TAVRIX_LOG");
        platform::Registry::reset();
    }
    static void Setting(const std::string& name, const std::string& value) {
        runtime::WriteRegString("\\TavrixServer\\ip\\" + name, value);
    }
    std::string File(const std::string& name) { return (dir_.path() / name).string(); }
    std::string RunningLog() { return ReadAll(dir_.path() / "TavrixService.log"); }
    // The reason of the error exit: the last status line.
    std::string LastStatus() { return line_->status.empty() ? "" : line_->status.back(); }
    // Puts a line end after each status line, for searches over the whole run where LastStatus
    // would miss earlier texts.
    std::string AllStatus() {
        std::string all;
        for (const std::string& s : line_->status) all += s + "\n";
        return all;
    }
};

}  // namespace tavrix::service::nettest
