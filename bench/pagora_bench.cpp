// Peak memory of forwarding a large fax (a sparse file of the given megabytes) by mail and by
// HTTP to sinks on loopback that read and drop what they get. Each forwarding runs in a child
// process; its peak resident size less the size it started with is the counter "peak_MB".
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "FmailHttp.h"
#include "FmailSmtp.h"

namespace {

using namespace tavrix::pagora;

// Lines (up to CR LF) and blocks read from a connection through a buffer.
class Reader {
public:
    // The descriptor is only borrowed; Sink closes it once the serving function has returned.
    explicit Reader(int fd) : fd_(fd) {}
    // The line keeps its CR LF, which the callers compare against, and a lone LF does not end it.
    // At the end of the connection it returns false, even if part of a line was read.
    bool Line(std::string& line) {
        line.clear();
        for (;;) {
            if (pos_ == end_ && !Fill()) return false;
            const char c = buf_[pos_++];
            line += c;
            if (c == '\n' && line.size() >= 2 && line[line.size() - 2] == '\r') return true;
        }
    }
    void Skip(unsigned long long n) {
        while (n > 0 && (pos_ < end_ || Fill())) {
            // Uses up buffered bytes first, since Line may already have read the start of the
            // body. With 500 bytes buffered and n = 100000, it takes 500 and then refills for the
            // rest.
            const size_t take = static_cast<size_t>(std::min<unsigned long long>(n, end_ - pos_));
            pos_ += take;
            n -= take;
        }
    }

private:
    // Called only when the buffer is used up, so overwriting it loses nothing. A read error counts
    // as the end of the connection.
    bool Fill() {
        const ssize_t r = ::read(fd_, buf_, sizeof buf_);
        if (r <= 0) return false;
        pos_ = 0;
        end_ = static_cast<size_t>(r);
        return true;
    }
    int fd_;
    char buf_[65536];
    size_t pos_ = 0, end_ = 0;
};

// The "!" uses the result of write, because a cast to void alone does not quiet GCC's
// unused-result warning.
void Say(int fd, const std::string& s) { (void)!::write(fd, s.data(), s.size()); }

// A listening socket on loopback and a thread that serves each connection with serve.
class Sink {
public:
    explicit Sink(std::function<void(int)> serve) : serve_(std::move(serve)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        // The port stays 0, so the system picks a free one; getsockname reads it back below.
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port = ntohs(a.sin_port);
        thread_ = std::thread([this] {
            for (;;) {
                const int c = ::accept(fd_, nullptr, nullptr);
                if (c < 0 || stop_) break;
                // Connections are served one after another on this thread; the next waits in the
                // listen queue until serve_ returns.
                serve_(c);
                ::close(c);
            }
        });
    }
    ~Sink() {
        // The flag is set first, then shutdown wakes the blocked accept. The descriptor is closed
        // only after the join, so the thread cannot use a number that has been given out again.
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }
    int port = 0;

private:
    std::function<void(int)> serve_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

void ServeSmtp(int c) {
    Say(c, "220 sink\r\n");
    Reader in(c);
    std::string line;
    while (in.Line(line)) {
        if (line.rfind("DATA", 0) == 0) {
            Say(c, "354 go on\r\n");
            // Each line overwrites the last, so the mail is never held whole. SMTP doubles a
            // leading dot in the text, so a lone dot can only be the end.
            while (in.Line(line) && line != ".\r\n") {
            }
            Say(c, "250 taken\r\n");
        } else if (line.rfind("QUIT", 0) == 0) {
            Say(c, "221 bye\r\n");
            return;
        } else if (line.rfind("EHLO", 0) == 0) {
            // A one-line answer offers no extensions, so the client is left with plain SMTP.
            Say(c, "250 sink\r\n");
        } else {
            Say(c, "250 ok\r\n");
        }
    }
}

void ServeHttp(int c) {
    Reader in(c);
    std::string line;
    unsigned long long length = 0;
    while (in.Line(line) && line != "\r\n")
        if (line.rfind("Content-Length:", 0) == 0) length = std::strtoull(line.c_str() + 15, nullptr, 10);
    // The body is drained before answering, because closing a socket with unread data can reset
    // the connection and lose the answer.
    in.Skip(length);
    Say(c, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// A line of /proc/self/status in kilobytes ("VmRSS:", "VmHWM:").
long StatusKb(const char* key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(key, 0) == 0) return std::strtol(line.c_str() + std::strlen(key), nullptr, 10);
    return 0;
}

std::string SparseFax(long megabytes) {
    const std::string path = "/tmp/pagora_bench_" + std::to_string(::getpid()) + ".sff";
    // The temporary stream closes at the end of this statement, so the four bytes are in the file
    // before truncate extends it with a hole that reads as zeros.
    std::ofstream(path, std::ios::binary) << std::string("Sfff", 4);
    if (::truncate(path.c_str(), megabytes << 20) != 0) std::perror("truncate");
    return path;
}

// Runs forward in a child; false when it failed. peakMb: the child's peak resident size less
// the size it started with, as the child itself reads them.
bool InChild(const std::function<bool()>& forward, double& peakMb) {
    int pipe[2];
    if (::pipe(pipe) != 0) return false;
    // The child gets only the calling thread, so the sink keeps running in the parent and its
    // memory is not counted.
    const pid_t pid = ::fork();
    if (pid == 0) {
        const long start = StatusKb("VmRSS:");
        const bool ok = forward();
        const long grown = StatusKb("VmHWM:") - start;
        (void)!::write(pipe[1], &grown, sizeof grown);
        // _exit skips the exit handlers and stream buffers inherited from the parent, whose
        // pending output would otherwise appear twice.
        _exit(ok ? 0 : 1);
    }
    ::close(pipe[1]);
    // The parent's write end is closed by now, so if the child dies before reporting, read returns
    // at once and this stays 0.
    long grown = 0;
    (void)!::read(pipe[0], &grown, sizeof grown);
    ::close(pipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    peakMb = static_cast<double>(grown) / 1024.0;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Forward(benchmark::State& state, bool byMail) {
    const std::string fax = SparseFax(state.range(0));
    // The sink must exist before InChild forks, since the child connects to its port.
    Sink sink(byMail ? ServeSmtp : ServeHttp);
    double peak = 0;
    for (auto _ : state) {
        const bool ok = InChild(
            [&] {
                FaxJob job;
                job.Number = "0301234";
                const auto quiet = [](const std::string&) {};
                if (byMail) {
                    MailTransfer t;
                    t.SMTPServer = "127.0.0.1";
                    t.SMTPPort = sink.port;
                    t.OwnAddress = "me@example.org";
                    t.Gateway = "gw@example.org";
                    return !SendFaxSMTP(t, job, fax, quiet);
                }
                HttpTransfer t;
                t.Server = "http://127.0.0.1/fax";
                t.Port = sink.port;
                return !SendFaxHTTP(t, job, fax, {}, tavrix::platform::Clock::real(), quiet);
            },
            peak);
        if (!ok) state.SkipWithError("the forwarding failed");
    }
    state.counters["peak_MB"] = peak;
    state.counters["fax_MB"] = static_cast<double>(state.range(0));
    std::remove(fax.c_str());
}

void BM_ForwardByMail(benchmark::State& state) { Forward(state, true); }
void BM_ForwardByHttp(benchmark::State& state) { Forward(state, false); }

// One forwarding per size. A peak that grows from 20 to 200 MB along with the fax shows that it is
// held in memory; a level one shows that it is streamed.
BENCHMARK(BM_ForwardByMail)->Arg(20)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForwardByHttp)->Arg(20)->Arg(200)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
