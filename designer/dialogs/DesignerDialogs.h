#pragma once
// The element dialogs behind the model's DialogProvider: each Execute fills the real dialog
// from the record (load), shows it through the context's runner and, on OK, writes the
// record back (store). The shell installs one of these as TtxMain::Dialogs.
#include <functional>

#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TDesignerDialogs : public DialogProvider {
public:
    explicit TDesignerDialogs(DialogContext& ctx) : ctx_(ctx) {}

    tDialogResult Execute(designer::TPlayDlg& d) override;
    tDialogResult Execute(designer::TRufBeendenDlg& d) override;
    tDialogResult Execute(designer::TexchangeDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(designer::TnotesDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(designer::TACDDlg&) override { return tDialogResult::Cancel; }
    tDialogResult Execute(designer::TStartDlg& d) override;
    tDialogResult Execute(designer::TGruppeDlg& d) override;
    tDialogResult Execute(designer::TLadenDlg& d) override;
    tDialogResult Execute(designer::TDTMFDlg& d) override;
    tDialogResult Execute(designer::TRecDlg& d) override;
    tDialogResult Execute(designer::TKetteDlg& d) override;
    tDialogResult Execute(designer::TAssignDlg& d) override;
    tDialogResult Execute(designer::TCompareDlg& d) override;
    tDialogResult Execute(designer::TRufDlg& d) override;
    tDialogResult Execute(designer::TExecDlg& d) override;
    tDialogResult Execute(designer::TTextDlg& d) override;
    tDialogResult Execute(designer::TProjektAufrufDlg& d) override;
    tDialogResult Execute(designer::TDBDlg& d) override;

    // The database element's dialog lives in the database tools' library, which installs it
    // here; Cancel while none is installed.
    std::function<tDialogResult(designer::TDBDlg&)> DatabaseDialog;

private:
    template <class Widget, class Data>
    tDialogResult Show(Data& data);
    DialogContext& ctx_;
};

}  // namespace tavrix::designer::dialogs
