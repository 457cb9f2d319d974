/*
 * Posts 20000 messages from four threads to a QtMessageTarget and pumps them on the application's
 * thread, to check that each poster's order is kept and that a handler's exception ends up at the
 * error reporter.
 */
#include <gtest/gtest.h>

#include <QtCore/QCoreApplication>

#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "QtMessageTarget.h"
#include "txRecDef.h"

namespace tavrix::runtime {
namespace {

TEST(QtMessageTarget, OrderKeptAcrossThreadsAndHandlerErrorsReported) {
    // QCoreApplication refers to argc and argv for as long as it lives, so they are declared
    // before it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    std::map<uintptr_t, intptr_t> last;
    bool ordered = true;
    int total = 0;
    std::vector<std::string> errors;
    QtMessageTarget target([&](const Message& m) {
        if (m.id == 99) throw std::runtime_error("boom");
        auto [it, fresh] = last.try_emplace(m.wParam, -1);
        if (m.lParam != it->second + 1) ordered = false;
        it->second = m.lParam;
        ++total;
    });
    target.SetErrorReporter([&](std::string_view what) { errors.emplace_back(what); });
    constexpr int kThreads = 4, kEach = 5000;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t)
        posters.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) target.post(1, static_cast<uintptr_t>(t), i);
        });
    for (auto& p : posters) p.join();
    target.post(99, 0, 0);
    QtMessageTarget::InstallMessagePump();
    // This one call has to deliver all 20001 messages, the throwing one last.
    PumpMessages();
    // Takes the pump off this thread before the application is destroyed.
    SetThreadMessagePump(nullptr, nullptr);
    EXPECT_TRUE(ordered);
    EXPECT_EQ(total, kThreads * kEach);
    EXPECT_EQ(errors, (std::vector<std::string>{"boom"}));
}

}  // namespace
}  // namespace tavrix::runtime
