// Line events through the Qt adapter: posted from a library thread, handled in order on the
// thread of the Qt event loop.
#include <QtCore/QCoreApplication>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>

#include <thread>

#include "QtMessageTarget.h"
#include "oisdn32_fixture.h"

namespace tavrix::runtime::test {
namespace {

// Binds the library but creates no line, since a line needs a Qt target and that can be built only
// after the test has its application object.
class QtLineTest : public BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = -1;
        ASSERT_EQ(BindTelephonyLibrary("", 0, status), 0);
    }
};

class HandlingLine : public tOISDN {
public:
    // Must run before codes and threads are destroyed, as HandleEvent writes to both.
    ~HandlingLine() override { Destroy(); }
    void HandleEvent(uint16_t Code) override {
        codes.push_back(Code);
        threads.push_back(std::this_thread::get_id());
    }
    std::vector<uint16_t> codes;
    std::vector<std::thread::id> threads;
};

TEST_F(QtLineTest, EventsArriveInOrderOnTheQtThread) {
    int argc = 1;
    char name[] = "oisdn32_qt_test";
    char* argv[] = {name, nullptr};
    // Qt keeps references to argc and argv, so both are locals that outlive the application
    // object.
    QCoreApplication app(argc, argv);

    HandlingLine line;
    QEventLoop loop;
    // One incoming call, 500 rounds of three events and one disconnect make 1502.
    constexpr size_t kEvents = 3 * 500 + 2;
    QtMessageTarget target([&](const Message& m) {
        if (m.id != Zelo32MsgId || m.lParam != line.Handle) return;
        line.DeliverEvent(m.wParam);
        if (line.codes.size() == kEvents) loop.quit();
    });
    ASSERT_EQ(line.Create(target, 1, "tavrix", "qt"), 0);
    const FakeZelo32Callbacks cb = fake_->callbacks;
    ASSERT_EQ(line.Listen(0x40000002), 0);
    // Listen installs this callback, so the copy in cb, taken earlier, does not contain it.
    const Zelo32Connect2Proc incoming = fake_->callbacks.connect2;

    std::thread library([&] {
        incoming(line.Handle, 2, "100", "", "0401", "", "", nullptr, cb.user);
        for (int i = 0; i < 500; ++i) {
            cb.active(line.Handle, 1, "", "", nullptr, cb.user);
            cb.complete(line.Handle, 0, 0, 0, cb.user);
            cb.userUser(line.Handle, "x", cb.user);
        }
        cb.disconnect(line.Handle, 0x3490, nullptr, 0, cb.user);
    });
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);  // a safety net, not a timing
    loop.exec();
    // The callbacks use line and cb by reference, so the thread has to end before they go out of
    // scope.
    library.join();

    ASSERT_EQ(line.codes.size(), kEvents);
    EXPECT_EQ(line.codes.front(), evIncomingCall);
    // The first and last events are checked separately. Subtracting 1 skips the incoming call:
    // index 1 expects 3, index 3 expects 14 and index 4 starts again with 3.
    for (size_t i = 1; i + 1 < kEvents; ++i)
        ASSERT_EQ(line.codes[i], (std::vector<uint16_t>{3, 6, 14})[(i - 1) % 3]) << i;
    EXPECT_EQ(line.codes.back(), evDisconnect);
    for (const auto& t : line.threads) EXPECT_EQ(t, std::this_thread::get_id());
    EXPECT_EQ(line.GetCallingNumber(), "0401");
    EXPECT_EQ(line.GetDisconnectReason(), 0x3490);
    line.Destroy();
}

}  // namespace
}  // namespace tavrix::runtime::test
