/*
 * Shows the registered windows one at a time and saves a picture of each, running the event loop
 * by hand in between so that they get painted.
 */
#include "Screenshots.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <cstdio>

namespace tavrix::gui {

// An option given as the last argument, with no folder after it, counts as absent.
QString ScreenshotDir(const QStringList& arguments) {
    const qsizetype at = arguments.indexOf(QStringLiteral("--screenshots"));
    return at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QString();
}

namespace {

void WaitUntilShown(QWidget& w) {
    QElapsedTimer timer;
    timer.start();
    // windowHandle() is null until the native window exists. After three seconds the wait ends and
    // the picture is taken anyway.
    while (timer.elapsed() < 3000 && !(w.windowHandle() && w.windowHandle()->isExposed()))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Let layouts and the first paint settle.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace

int RunScreenshots(const QString& program, const QString& dir, const std::vector<ScreenshotWindow>& windows) {
    QDir().mkpath(dir);
    int failures = 0;
    for (const auto& window : windows) {
        std::unique_ptr<QWidget> w = window.make();
        w->show();
        WaitUntilShown(*w);
        const QString file = QDir(dir).filePath(program + QLatin1Char('-') + window.name + QStringLiteral(".png"));
        // grab() renders the widget itself, not the screen. A failed save is counted and the next
        // window still gets its turn.
        if (!w->grab().save(file)) {
            std::fprintf(stderr, "%s: cannot write %s\n", qPrintable(program), qPrintable(file));
            ++failures;
        }
        w->hide();
    }
    return failures ? 1 : 0;
}

}  // namespace tavrix::gui
