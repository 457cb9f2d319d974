#include "TermAsClose.h"

#include <fcntl.h>
#include <unistd.h>

#include <QtCore/QPointer>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QWidget>

#include <cerrno>
#include <csignal>

namespace tavrix::gui {
namespace {

// The self-pipe the handler writes to; -1 while no TermAsClose lives.
int wake[2] = {-1, -1};

extern "C" void OnTerm(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: the byte may go.
    [[maybe_unused]] const ssize_t n = ::write(wake[1], &byte, 1);
    errno = saved;
}

}  // namespace

TermAsClose::TermAsClose(QObject* parent) : QObject(parent) {
    Q_ASSERT(wake[0] < 0);
    // Both ends close on exec: a program this one starts keeps SIGTERM's default.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake[0] = wake[1] = -1;
        return;
    }
    notifier_ = new QSocketNotifier(wake[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TermAsClose::Woken);
    struct sigaction sa {};
    sa.sa_handler = OnTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, &before_);
}

TermAsClose::~TermAsClose() {
    if (wake[0] < 0) return;
    ::sigaction(SIGTERM, &before_, nullptr);
    delete notifier_;
    ::close(wake[0]);
    ::close(wake[1]);
    wake[0] = wake[1] = -1;
}

void TermAsClose::CloseWith(std::function<void()> close) {
    close_ = std::move(close);
    if (requested_ && close_) close_();
}

void TermAsClose::Woken() {
    char bytes[64];
    while (::read(wake[0], bytes, sizeof bytes) > 0) {
    }
    requested_ = true;
    CloseFront();
}

void TermAsClose::CloseFront() {
    // Dialogs in front of the window close as their user would close them (a cancel), the front
    // one first; the next one only once the loop has come back to it, since the code that asked
    // the front question goes on first. A question that cannot be closed stays for its user.
    if (QPointer<QWidget> modal = QApplication::activeModalWidget()) {
        modal->close();
        if (modal && modal->isVisible()) return;
        QTimer::singleShot(0, this, &TermAsClose::CloseFront);
        return;
    }
    if (close_) close_();
}

}  // namespace tavrix::gui
