/*
 * Sends a file for a desktop editor name to the URL opener and passes other calls unchanged to the
 * program launcher.
 */
#include "EditorLauncher.h"

#include <QtCore/QUrl>

#include "txRecDef.h"

namespace tavrix::gui {

bool IsDesktopEditor(const std::string& editor) {
    const std::string e = runtime::LowerAscii(editor);
    return e == "write" || e == "notepad" || e == "notepad.exe";
}

TTraceStopDlg::Launcher EditorLauncher(UrlOpener opener, TTraceStopDlg::Launcher programs) {
    return [opener = std::move(opener), programs = std::move(programs)](const std::vector<std::string>& argv) {
        // The size test comes first, so a short argv is never indexed here.
        if (argv.size() < 2 || !IsDesktopEditor(argv[0])) return programs(argv);
        LaunchResult r;
        if (opener(QUrl::fromLocalFile(QString::fromStdString(argv[1])))) {
            // The opener tells only success or failure, so no process id is known.
            r.pid = 0;
        } else {
            r.error = "no program of the desktop opens this file";
        }
        return r;
    };
}

}  // namespace tavrix::gui
