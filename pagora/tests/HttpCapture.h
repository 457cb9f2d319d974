/*
 * Runs a Python HTTP server as a child process for as long as the object lives. The constructor
 * binds a listening socket, writes the script into the folder and starts it with that socket as
 * descriptor 3; the destructor ends the process and waits for it. A test checks ok(), sends to
 * Url() and then reads what arrived from files the child wrote.
 */
#pragma once
// An HTTP server on loopback (python3's http.server) that keeps every POST's body and headers
// as post<N>.body / post<N>.head in its folder; "/status/<n>" answers n, "/redir" answers 302 to
// "/landed". The test binds the listening socket itself and hands it over, so requests queue
// until the server runs and no start-up has to be waited for.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

extern char** environ;

namespace tavrix::pagora::test {

class HttpCapture {
public:
    explicit HttpCapture(const std::filesystem::path& dir) : dir_(dir) {
        std::filesystem::create_directories(dir_);
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing leaves the port at 0, which lets the kernel choose a free one; getsockname()
        // below reads it back.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        const std::string script = (dir_ / "server.py").string();
        // The temporary stream is closed at the end of this statement, so the script is complete
        // on disk before the child starts. In the script, shutdown() runs on its own thread
        // because it waits for serve_forever() to end, and the signal handler runs on the thread
        // that is inside that loop.
        std::ofstream(script) << R"(import os, sys, socket, signal, threading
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
signal.signal(signal.SIGTERM, lambda *a: threading.Thread(target=s.shutdown).start())
s.serve_forever()
)";
        const std::string log = (dir_ / "server.log").string();
        const char* argv[] = {"python3", script.c_str(), dir_.c_str(), nullptr};
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The script opens descriptor 3 by number, so the socket has to arrive under exactly that
        // one.
        posix_spawn_file_actions_adddup2(&fa, fd, 3);
        posix_spawn_file_actions_addopen(&fa, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // posix_spawnp() returns an error number rather than -1, so 0 is success. It says that the
        // process started, not that the script runs.
        ok_ = ::posix_spawnp(&pid_, "python3", &fa, nullptr, const_cast<char**>(argv), environ) == 0;
        posix_spawn_file_actions_destroy(&fa);
        ::close(fd);
    }
    ~HttpCapture() {
        // Without a child pid_ is still -1, and kill() with -1 would signal every process the user
        // may signal.
        if (!ok_) return;
        ::kill(pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    HttpCapture(const HttpCapture&) = delete;
    HttpCapture& operator=(const HttpCapture&) = delete;

    bool ok() const { return ok_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port) + path; }
    // Counts from 1, and POSTs to "/status/" and "/redir" take no number. The files are written
    // before the reply, so they can be read once the client has its answer.
    std::string Body(int n) const { return Read("post" + std::to_string(n) + ".body"); }
    std::string Head(int n) const { return Read("post" + std::to_string(n) + ".head"); }
    std::string Gets() const { return Read("gets"); }
    int port = 0;

private:
    // A file that does not exist reads as an empty string.
    std::string Read(const std::string& name) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::filesystem::path dir_;
    pid_t pid_ = -1;
    bool ok_ = false;
};

}  // namespace tavrix::pagora::test
