/*
 * Builds the four browsers together from one stored copy of the environment and frees them
 * together. Calls may come before the browsers exist: a globals folder is remembered and applied
 * when they are created, while a controller change has no effect until then.
 */
#include "txBrowsers.h"

#include "TxbrowseLine.h"

namespace tavrix::designer {

void tDesignerBrowsers::Create(const tBrowserEnv& env, QWidget* owner) {
    env_ = env;
    tWaveBrowserParts parts;
    // Only the line factory is set; the other parts keep their defaults.
    parts.line = MakeTelephoneLine;
    WaveFileBrowserDlg = std::make_unique<TWaveFileBrowserDlg>(env_, std::move(parts), owner);
    TextBrowserDlg = std::make_unique<tTextBrowserDlg>(env_, owner);
    FaxBrowserDlg = std::make_unique<tFaxBrowserDlg>(env_, owner);
    GlobaleVarsBrowserDlg = std::make_unique<tGlobaleVarsBrowserDlg>(env_, owner);
    // Catches up on a folder that was set before this browser existed.
    if (!globalsFolder_.empty()) SetGlobalsFolder(globalsFolder_);
}

void tDesignerBrowsers::Destroy() {
    WaveFileBrowserDlg.reset();
    TextBrowserDlg.reset();
    FaxBrowserDlg.reset();
    GlobaleVarsBrowserDlg.reset();
}

void tDesignerBrowsers::RecreateLine(int controller) {
    if (WaveFileBrowserDlg) WaveFileBrowserDlg->RecreateRecorder(controller);
}

void tDesignerBrowsers::SetGlobalsFolder(const std::string& folder) {
    globalsFolder_ = folder;
    if (GlobaleVarsBrowserDlg) GlobaleVarsBrowserDlg->Folder = NativeFolder(env_, folder);
}

}  // namespace tavrix::designer
