#pragma once
// The browsers a program creates once at start and reuses: the announcement, text, fax and
// global-variable browsers. The program hands its hooks over before the main window exists
// (the line's controller, the global-variable folder) and creates the browsers once the
// telephony library is bound and the settings are loaded.
#include <memory>
#include <string>

#include "Txbrowse.h"
#include "Txfaxbro.h"
#include "Txglobro.h"
#include "txtextbrowse.h"

namespace tavrix::designer {

class tDesignerBrowsers {
public:
    // env: the program's surroundings; the announcement browser's line comes from the bound
    // telephony library.
    void Create(const tBrowserEnv& env, QWidget* owner = nullptr);

    // Frees the browsers; they write their folder histories into the settings, so this runs
    // before the program saves them.
    void Destroy();

    // The general settings moved the line to another controller.
    void RecreateLine(int controller);
    // The folder of the global-variable files (stored or native form).
    void SetGlobalsFolder(const std::string& folder);

    std::unique_ptr<TWaveFileBrowserDlg> WaveFileBrowserDlg;
    std::unique_ptr<tTextBrowserDlg> TextBrowserDlg;
    std::unique_ptr<tFaxBrowserDlg> FaxBrowserDlg;
    std::unique_ptr<tGlobaleVarsBrowserDlg> GlobaleVarsBrowserDlg;

private:
    tBrowserEnv env_;
    std::string globalsFolder_;
};

}  // namespace tavrix::designer
