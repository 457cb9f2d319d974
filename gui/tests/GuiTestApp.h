#pragma once
// One QApplication for the whole test program, created on first use.
#include <QtWidgets/QApplication>

namespace tavrix::gui::test {

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

}  // namespace tavrix::gui::test
