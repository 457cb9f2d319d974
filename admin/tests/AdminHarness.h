#pragma once
// What every test of the administration program needs: one offscreen QApplication, a scripted
// message sink, a dialog runner that hands each dialog to the case, and the main window with an
// end flag in place of the program's exit.
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "FileChooser.h"
#include "MessageSink.h"
#include "txServerForm.h"

namespace tavrix::admin::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "admin_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// A sink that records like the scripted one and may run the case's code while a box is "open".
class HookSink : public gui::ScriptedMessageSink {
public:
    gui::MsgResult Show(const std::string& text, const std::string& caption, gui::MsgIcon icon,
                        gui::MsgButtons buttons) override {
        if (whileOpen) whileOpen(text);
        return gui::ScriptedMessageSink::Show(text, caption, icon, buttons);
    }
    std::function<void(const std::string&)> whileOpen;
};

class Harness {
public:
    explicit Harness(std::string shutdownLog = {}) {
        App();
        env.sink = &sink;
        env.chooser = &chooser;
        env.pollInterval = std::chrono::milliseconds(1);
        env.timerInterval = std::chrono::hours(1);
        env.callDeadline = std::chrono::seconds(10);
        env.shutdownLog = std::move(shutdownLog);
        env.quit = [this] { ended = true; };
        env.run = [this](QDialog& d) {
            dialogs.push_back(d.metaObject()->className());
            return onDialog ? onDialog(d) : static_cast<int>(QDialog::Rejected);
        };
    }
    ~Harness() { form.reset(); }

    TServerForm& Make() {
        form = std::make_unique<TServerForm>(env);
        QObject::connect(form.get(), &TServerForm::ConnectFinished, [this] { connected = true; });
        return *form;
    }
    // Shows the window and waits until it is connected or the program ended.
    bool Connect() {
        if (!form) Make();
        form->show();
        return QTest::qWaitFor([this] { return connected || ended; }, 30000) && connected;
    }
    bool WaitEnded() { return QTest::qWaitFor([this] { return ended; }, 30000); }
    // Texts of the boxes shown so far.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& s : sink.shown()) t.push_back(s.text);
        return t;
    }

    HookSink sink;
    gui::ScriptedFileChooser chooser;
    tServerFormEnv env;
    std::function<int(QDialog&)> onDialog;
    std::vector<std::string> dialogs;
    std::unique_ptr<TServerForm> form;
    bool connected = false;
    bool ended = false;
};

}  // namespace tavrix::admin::test
