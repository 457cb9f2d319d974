#pragma once
// The text editor of the settings ("editor"), one mapping for every program: the stored names
// "write", "notepad" and "notepad.exe" stand for the desktop's own text editor; any other value
// is a program that is started with the file as its argument.
#include <string>
#include <vector>

#include "HelpLauncher.h"
#include "TraceStopDlg.h"

namespace tavrix::gui {

bool IsDesktopEditor(const std::string& editor);

// Opens argv[1] with argv[0] as the editor: the desktop's editor through opener, else the
// program through programs. A vector of one (a program without a file) always goes to programs.
TTraceStopDlg::Launcher EditorLauncher(UrlOpener opener, TTraceStopDlg::Launcher programs = LaunchDetached);

}  // namespace tavrix::gui
