#pragma once
// Our own pictures of the main window: the row buttons' glyphs, the four diodes, the toolbar
// glyphs, the tray icon and the projects list's entry pictures.
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

namespace tavrix::admin {

enum class Bitmap { Abort = 0, Log, DiodeGreen, DiodeRed, DiodeGrey, DiodeYellow };
QPixmap MakeBitmap(Bitmap which);
QPixmap MakeToolGlyph(int which);  // 0 activation, 1 end all lines, 2 reload, 3 trace indicator
QIcon MakeTrayIcon();
// The 16 x 16 picture of a number entry in the projects list: 2 waits for calls, 3 active and
// cyclic, 4 active, 5 home-automation bus, 6 folder watch; other numbers give none.
QPixmap MakeEntryPicture(int image);

}  // namespace tavrix::admin
