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

class tShellDialogs final : public dialogs::NumberTypeEditor, public dialogs::ProjectChooser {
public:
    tShellDialogs(TtxMainForm& form, gui::MessageSink& sink, gui::DialogRunner run);

    DialogProvider& Provider() { return provider_; }
    dialogs::DialogContext& Context() { return ctx_; }

    bool Edit(int32_t& numberType) override;
    tDialogResult Execute(TLadenDlg& dlg) override;

private:
    TtxMainForm& form_;
    gui::MessageSink& sink_;
    dialogs::DialogContext ctx_;
    dialogs::TDesignerDialogs provider_;
};

}  // namespace tavrix::designer
