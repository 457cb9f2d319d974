// Stand-ins for scripts/tests/tsan_supp_test.sh: a data race in our own code that runs below
// third-party frames (an RPC handler's, a queued Qt call's, a Qt thread's). The suppressions
// in scripts/tsan.supp must leave it reported. The first argument picks the caller.
#include <QtCore/QCoreApplication>
#include <QtCore/QMetaObject>
#include <QtCore/QThread>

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

void Via(const char* how) {
    const std::string_view v(how);
    if (v == "grpc") grpc::RunHandler(OurRacyCode);
    else OurRacyCode();
}

}  // namespace

int main(int argc, char** argv) {
    const char* how = argv[1];
    if (std::string_view(how) == "slot") {
        // Our code as a functor queued to the main thread's event loop (Qt's slot object runs
        // it), racing the posting thread's own call after the post.
        QCoreApplication app(argc, argv);
        std::thread t([&app] {
            QMetaObject::invokeMethod(&app, [&app] { OurRacyCode(); app.quit(); }, Qt::QueuedConnection);
            OurRacyCode();
        });
        app.exec();
        t.join();
        return 0;
    }
    if (std::string_view(how) == "qthread") {
        // Our code on a thread Qt started: libQt6Core's frames are below it.
        QThread* t = QThread::create([] { OurRacyCode(); });
        t->start();
        OurRacyCode();
        t->wait();
        delete t;
        return 0;
    }
    std::thread t([how] { Via(how); });
    Via(how);
    t.join();
    return 0;
}
