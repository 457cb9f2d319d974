/*
 * Answers the model's requests to edit an element by running the matching widget on the element's
 * record. Most overloads differ just in the widget type and share Show; the database and
 * project-loading requests are passed on to handlers set from outside.
 */
#include "DesignerDialogs.h"

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "SmallDlgs.h"
#include "StartDlg.h"
#include "Txplay.h"

namespace tavrix::designer::dialogs {

// The caller names Widget and Data is deduced, since a widget and its record share one name in two
// namespaces. store runs after acceptance alone, so a cancelled dialog leaves the record as load
// found it.
template <class Widget, class Data>
tDialogResult TDesignerDialogs::Show(Data& data) {
    Widget dlg(ctx_);
    dlg.load(data);
    if (ctx_.Runner(dlg) != QDialog::Accepted) return tDialogResult::Cancel;
    dlg.store(data);
    return tDialogResult::OK;
}

tDialogResult TDesignerDialogs::Execute(designer::TPlayDlg& d) { return Show<TPlayDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TRufBeendenDlg& d) { return Show<TRufBeendenDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TStartDlg& d) { return Show<TStartDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TGruppeDlg& d) { return Show<TGruppeDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TDTMFDlg& d) { return Show<TDTMFDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TRecDlg& d) { return Show<TRecDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TKetteDlg& d) { return Show<TKetteDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TAssignDlg& d) { return Show<TAssignDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TCompareDlg& d) { return Show<TCompareDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TRufDlg& d) { return Show<TRufDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TExecDlg& d) { return Show<TExecDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TTextDlg& d) { return Show<TTextDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TProjektAufrufDlg& d) { return Show<TProjektAufrufDlg>(d); }

// An unset std::function would throw when called, so it is tested first.
tDialogResult TDesignerDialogs::Execute(designer::TDBDlg& d) {
    return DatabaseDialog ? DatabaseDialog(d) : tDialogResult::Cancel;
}

// Projects is optional in the context; without it the request ends as if the user had cancelled.
tDialogResult TDesignerDialogs::Execute(designer::TLadenDlg& d) {
    return ctx_.Projects ? ctx_.Projects->Execute(d) : tDialogResult::Cancel;
}

}  // namespace tavrix::designer::dialogs
