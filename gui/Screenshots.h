#pragma once
// "--screenshots DIR": a program shows each window it registered in turn and writes
// DIR/<program>-<window>.png, for people to look at the layout.
#include <QtCore/QString>
#include <QtCore/QStringList>

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace tavrix::gui {

struct ScreenshotWindow {
    QString name;
    std::function<std::unique_ptr<QWidget>()> make;
};

// The folder after "--screenshots", empty when the option is absent.
QString ScreenshotDir(const QStringList& arguments);
// 0 when every picture was written, else 1 (the failures go to stderr).
int RunScreenshots(const QString& program, const QString& dir, const std::vector<ScreenshotWindow>& windows);

}  // namespace tavrix::gui
