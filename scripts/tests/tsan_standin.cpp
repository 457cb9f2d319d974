// Stand-ins for scripts/tests/tsan_supp_test.sh: a data race in our own code that runs below
// third-party frames (an RPC handler's, a queued Qt call's, a Qt thread's). The suppressions
// in scripts/tsan.supp must leave it reported. The first argument picks the caller.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <thread>

namespace grpc {
// A frame named like gRPC's C++ layer, as a handler runs below.
template <class F>
__attribute__((noinline)) void RunHandler(F f) {
    f();
}
}  // namespace grpc

namespace {

int gCount = 0;

__attribute__((noinline)) void OurRacyCode() { gCount = gCount + 1; }

// TSan misses two accesses made at the very same moment, and a side that spins after its access
// can push that access out of the history TSan restores its stack from. So the two sides take
// turns through pipes read and written by raw system calls, which TSan does not intercept: the
// turns order nothing in its eyes, the race stays and the timing goes.
int gToSecond[2];
int gToFirst[2];

// Retried only when a signal cut the call short: a broken pipe must not spin for ever.
void Signal(const int* pipe) {
    const char c = 1;
    while (syscall(SYS_write, pipe[1], &c, 1) != 1 && errno == EINTR) {}
}

void Await(const int* pipe) {
    char c = 0;
    while (syscall(SYS_read, pipe[0], &c, 1) != 1 && errno == EINTR) {}
}

// The first side stays alive until the second has made its access, as a racing thread would.
template <class F>
void First(F access) {
    access();
    Signal(gToSecond);
    Await(gToFirst);
}

template <class F>
void Second(F access) {
    Await(gToSecond);
    access();
    Signal(gToFirst);
}

void Via(const char* how) {
    const std::string_view v(how);
    if (v == "grpc") grpc::RunHandler(OurRacyCode);
    else OurRacyCode();
}

}  // namespace

int main(int argc, char** argv) {
    const char* how = argv[1];
    if (pipe(gToSecond) != 0 || pipe(gToFirst) != 0) return 2;
    if (std::string_view(how) == "slot") {
        // Our code as a functor queued to the main thread's event loop (Qt's slot object runs
        // it), racing the posting thread's own call after the post.
        QCoreApplication app(argc, argv);
        std::thread t([&app] {
            QMetaObject::invokeMethod(&app, [&app] { Second(OurRacyCode); app.quit(); }, Qt::QueuedConnection);
            First(OurRacyCode);
        });
        app.exec();
        t.join();
        return 0;
    }
    if (std::string_view(how) == "qthread") {
        // Our code on a thread Qt started: libQt6Core's frames are below it.
        QThread* t = QThread::create([] { First(OurRacyCode); });
        t->start();
        Second(OurRacyCode);
        t->wait();
        delete t;
        return 0;
    }
    std::thread t([how] { First([how] { Via(how); }); });
    Second([how] { Via(how); });
    t.join();
    return 0;
}
