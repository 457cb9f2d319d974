#pragma once
// The element dialogs as the designer's main window installs them: the dialog provider with
// its context, and the kit's project chooser and number-type dialog behind the interfaces the
// element dialogs reach them through.
#include <memory>
#include <string>

#include "DesignerDialogs.h"

class QWidget;

namespace tavrix::designer {

class TtxMainForm;
class tDesignerBrowsers;

class tShellDialogs final : public dialogs::NumberTypeEditor,
                            public dialogs::ProjectChooser,
                            public dialogs::FileBrowsers {
public:
    tShellDialogs(TtxMainForm& form, gui::MessageSink& sink, gui::FileChooser* files, gui::DialogRunner run);

    // The browsers are made after the window; until then the dialogs' browse buttons do nothing.
    void SetBrowsers(tDesignerBrowsers* browsers) { browsers_ = browsers; }
    void SetAsrDatabase(int32_t handle) { ctx_.AsrDatabase = handle; }

    dialogs::TDesignerDialogs& Provider() { return provider_; }
    dialogs::DialogContext& Context() { return ctx_; }

    bool Edit(int32_t& numberType) override;
    tDialogResult Execute(TLadenDlg& dlg) override;
    bool Browse(Kind kind, runtime::tFileRef& ref, const std::vector<std::string>& folders) override;
    bool BrowseGlobalVars(std::string& fileName) override;

private:
    TtxMainForm& form_;
    gui::MessageSink& sink_;
    dialogs::DialogContext ctx_;
    dialogs::TDesignerDialogs provider_;
    tDesignerBrowsers* browsers_ = nullptr;
};

}  // namespace tavrix::designer
