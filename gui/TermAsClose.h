#pragma once
// A desktop program ended with SIGTERM (a session's end, `kill`, a test) ends as its user ends
// it: the handler only wakes the event loop, which closes the dialogs in front (each as a
// cancel) and runs the window's own close there, so the program leaves QApplication::exec() and
// returns from main, freeing what it holds on the way. Made as soon as the application is, so
// that a box at the start is closed too; a SIGTERM before the window stands is kept (Requested)
// for the program to end before it enters its loop. One at a time; the signal's earlier
// disposition comes back when it goes.
#include <QtCore/QObject>

#include <csignal>
#include <functional>

class QSocketNotifier;

namespace tavrix::gui {

class TermAsClose : public QObject {
public:
    explicit TermAsClose(QObject* parent = nullptr);
    ~TermAsClose() override;
    TermAsClose(const TermAsClose&) = delete;
    TermAsClose& operator=(const TermAsClose&) = delete;

    // `close`: what a close of the program's window does, run on the GUI thread at each SIGTERM
    // from now on, and at once when one came already.
    void CloseWith(std::function<void()> close);
    // Whether a SIGTERM came.
    bool Requested() const { return requested_; }

private:
    void Woken();
    void CloseFront();

    std::function<void()> close_;
    QSocketNotifier* notifier_ = nullptr;
    struct sigaction before_ {};
    bool requested_ = false;
};

}  // namespace tavrix::gui
