/*
 * Opens the matching dialog for a record, chosen at compile time by the overload of Execute.
 * Within this namespace a plain name such as TPlayDlg is the widget, while designer::TPlayDlg is
 * the record it edits. Nearly all overloads go through Show, which builds a fresh widget per call;
 * the two word dialogs go through ShowKept, which reuses one widget. The database and load records
 * are passed on to others instead, and give Cancel when nobody is there to take them.
 */
#include "DesignerDialogs.h"

#include "AssignDlg.h"
#include "DTMFDlg.h"
#include "txdatei.h"
#include "txereignis.h"
#include "txftp.h"
#include "HttpDlg.h"
#include "MailDlg.h"
#include "txn4h.h"
#include "ExtEventDlg.h"
#include "KommentarDlg.h"
#include "PopupDlg.h"
#include "SQLDlg.h"
#include "txsysfile.h"
#include "RecDlg.h"
#include "RufDlg.h"
#include "RufannahmeDlg.h"
#include "VermittelnDlg.h"
#include "Txfax.h"
#include "Txpaging.h"
#include "GemischtDlg.h"
#include "Txdll.h"
#include "ExecDlg.h"
#include "SmallDlgs.h"
#include "TextDlg.h"
#include "StartDlg.h"
#include "Txlesen.h"
#include "Txplay.h"
#include "txhintergrunddlg.h"
#include "txttsdlg.h"
#include "Txword.h"
#include "txword2.h"

namespace tavrix::designer::dialogs {

// Widget must be named by the caller, as it appears in no parameter; Data is deduced from the
// record. The widget lives on the stack, so nothing typed into it survives the call except what
// store copies into data.
template <class Widget, class Data>
tDialogResult TDesignerDialogs::Show(Data& data) {
    Widget dlg(ctx_);
    dlg.load(data);
    // Whatever result other than Accepted counts as Cancel, and store is then skipped.
    if (ctx_.Runner(dlg) != QDialog::Accepted) return tDialogResult::Cancel;
    dlg.store(data);
    return tDialogResult::OK;
}

// Only a reference is kept, so the context must outlive the provider and the word dialogs it
// holds.
TDesignerDialogs::TDesignerDialogs(DialogContext& ctx) : ctx_(ctx) {}
// Defined here because the header only forward-declares the two word dialogs: unique_ptr needs the
// complete type to delete them.
TDesignerDialogs::~TDesignerDialogs() = default;

// Same sequence as Show, but here Widget is deduced from the unique_ptr passed in, so callers name
// no type.
template <class Widget, class Data>
tDialogResult TDesignerDialogs::ShowKept(std::unique_ptr<Widget>& kept, Data& data) {
    // Built at the first edit only. From the second edit on, the widget still holds what the
    // previous one left in it, also after a Cancel, so load has to set every field and not rely on
    // the state of a new widget.
    if (!kept) kept = std::make_unique<Widget>(ctx_);
    kept->load(data);
    if (ctx_.Runner(*kept) != QDialog::Accepted) return tDialogResult::Cancel;
    kept->store(data);
    return tDialogResult::OK;
}

tDialogResult TDesignerDialogs::Execute(designer::TWortDlg& d) { return ShowKept(wortDlg_, d); }
tDialogResult TDesignerDialogs::Execute(designer::TWortVerzweigungDlg& d) {
    return ShowKept(wortVerzweigungDlg_, d);
}

// To add an element, declare its overload in the header and name the widget here; the widget needs
// a constructor taking the context, plus load and store for the record.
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

tDialogResult TDesignerDialogs::Execute(designer::TTTSDlg& d) { return Show<TTTSDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::THintergrundDlg& d) { return Show<THintergrundDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TVorleseDlg& d) { return Show<TVorleseDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TExtEventDlg& d) { return Show<TExtEventDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TKommentarDlg& d) { return Show<TKommentarDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TexchangeDlg& d) { return Show<TexchangeDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TnotesDlg& d) { return Show<TnotesDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TACDDlg& d) { return Show<TACDDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TSQLDlg& d) { return Show<TSQLDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TPopupDlg& d) { return Show<TPopupDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TSysFileDlg& d) { return Show<TSysFileDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TDateiDlg& d) { return Show<TDateiDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TEreignisDlg& d) { return Show<TEreignisDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TSMTPDlg& d) { return Show<TSMTPDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TPOP3Dlg& d) { return Show<TPOP3Dlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TFTPDlg& d) { return Show<TFTPDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TN4HDlg& d) { return Show<TN4HDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::ThttpDlg& d) { return Show<ThttpDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TRufannahmeDlg& d) { return Show<TRufannahmeDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TParkenDlg& d) { return Show<TParkenDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TVermittelnDlg& d) { return Show<TVermittelnDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TKonferenzDlg& d) { return Show<TKonferenzDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TFaxSendenDlg& d) { return Show<TFaxSendenDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TPagingDlg& d) { return Show<TPagingDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TGemischtDlg& d) { return Show<TGemischtDlg>(d); }
tDialogResult TDesignerDialogs::Execute(designer::TDLLDlg& d) { return Show<TDLLDlg>(d); }
// The test comes first because calling an empty std::function throws std::bad_function_call.
tDialogResult TDesignerDialogs::Execute(designer::TDBDlg& d) {
    return DatabaseDialog ? DatabaseDialog(d) : tDialogResult::Cancel;
}

// Handled by the context's Projects object, which gets the record itself; no widget is built here
// and the context's runner is not used. Projects may be null, which ends as Cancel.
tDialogResult TDesignerDialogs::Execute(designer::TLadenDlg& d) {
    return ctx_.Projects ? ctx_.Projects->Execute(d) : tDialogResult::Cancel;
}

}  // namespace tavrix::designer::dialogs
