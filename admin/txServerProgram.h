#pragma once
// The administration program after its set-up: one instance per user, the main window and the
// message loop. Returns the program's exit code once it ends.
#include <QtCore/QStringList>

namespace tavrix::gui {
class FileChooser;
class MessageSink;
}  // namespace tavrix::gui

namespace tavrix::admin {

// args: the program's arguments ("--minimized" starts it minimised).
int RunServerProgram(const QStringList& args, gui::MessageSink& sink, gui::FileChooser& chooser);

}  // namespace tavrix::admin
