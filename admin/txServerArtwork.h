#pragma once
// Our own pictures of the main window: the row buttons' glyphs, the four diodes, the toolbar
// glyphs and the tray icon.
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace tavrix::admin {

enum class Bitmap { Abort = 0, Log, DiodeGreen, DiodeRed, DiodeGrey, DiodeYellow };
QPixmap MakeBitmap(Bitmap which);
QPixmap MakeToolGlyph(int which);  // 0 activation, 1 end all lines, 2 reload, 3 trace indicator
QIcon MakeTrayIcon();

}  // namespace tavrix::admin
