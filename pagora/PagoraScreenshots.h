#pragma once
// The forwarding windows for "--screenshots": the dialog's three tabs, the number picker with a
// card's properties, the archive description and the print progress window, over demo settings
// in a store of their own (the user's settings stay untouched).
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <vector>

#include "Screenshots.h"

namespace tavrix::pagora {

std::vector<gui::ScreenshotWindow> ForwardingScreenshots(const QString& demoFax, std::shared_ptr<QTemporaryDir> dir);

}  // namespace tavrix::pagora
