#pragma once
// The element dialogs behind the model's DialogProvider: each Execute fills the real dialog
// from the record (load), shows it through the context's runner and, on OK, writes the
// record back (store). The shell installs one of these as TtxMain::Dialogs.
#include <functional>
#include <memory>

#include "ElementDlg.h"

namespace tavrix::designer::dialogs {

class TWortDlg;
class TWortVerzweigungDlg;

class TDesignerDialogs : public DialogProvider {
public:
    explicit TDesignerDialogs(DialogContext& ctx);
    ~TDesignerDialogs() override;

    tDialogResult Execute(designer::TPlayDlg& d) override;
    tDialogResult Execute(designer::TRufBeendenDlg& d) override;
    tDialogResult Execute(designer::TexchangeDlg& d) override;
    tDialogResult Execute(designer::TnotesDlg& d) override;
    tDialogResult Execute(designer::TACDDlg& d) override;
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
    tDialogResult Execute(designer::TTTSDlg& d) override;
    tDialogResult Execute(designer::THintergrundDlg& d) override;
    tDialogResult Execute(designer::TVorleseDlg& d) override;
    tDialogResult Execute(designer::TExtEventDlg& d) override;
    tDialogResult Execute(designer::TKommentarDlg& d) override;
    tDialogResult Execute(designer::TSQLDlg& d) override;
    tDialogResult Execute(designer::TPopupDlg& d) override;
    tDialogResult Execute(designer::TSysFileDlg& d) override;
    tDialogResult Execute(designer::TDateiDlg& d) override;
    tDialogResult Execute(designer::TEreignisDlg& d) override;
    tDialogResult Execute(designer::TSMTPDlg& d) override;
    tDialogResult Execute(designer::TPOP3Dlg& d) override;
    tDialogResult Execute(designer::TFTPDlg& d) override;
    tDialogResult Execute(designer::TN4HDlg& d) override;
    tDialogResult Execute(designer::ThttpDlg& d) override;
    tDialogResult Execute(designer::TWortDlg& d) override;
    tDialogResult Execute(designer::TWortVerzweigungDlg& d) override;
    tDialogResult Execute(designer::TRufannahmeDlg& d) override;
    tDialogResult Execute(designer::TParkenDlg& d) override;
    tDialogResult Execute(designer::TVermittelnDlg& d) override;
    tDialogResult Execute(designer::TKonferenzDlg& d) override;
    tDialogResult Execute(designer::TFaxSendenDlg& d) override;
    tDialogResult Execute(designer::TPagingDlg& d) override;
    tDialogResult Execute(designer::TGemischtDlg& d) override;
    tDialogResult Execute(designer::TDLLDlg& d) override;
    tDialogResult Execute(designer::TDBDlg& d) override;

    // The database element's dialog lives in the database tools' library, which installs it
    // here; Cancel while none is installed.
    std::function<tDialogResult(designer::TDBDlg&)> DatabaseDialog;

private:
    template <class Widget, class Data>
    tDialogResult Show(Data& data);
    template <class Widget, class Data>
    tDialogResult ShowKept(std::unique_ptr<Widget>& kept, Data& data);
    DialogContext& ctx_;
    // The word dialogs live as long as the provider and are reused for every edit.
    std::unique_ptr<TWortDlg> wortDlg_;
    std::unique_ptr<TWortVerzweigungDlg> wortVerzweigungDlg_;
};

}  // namespace tavrix::designer::dialogs
