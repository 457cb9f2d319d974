#pragma once
// The mail dialogs: "SMTP" (log on, log off, send) and "POP3" (log on, log off, count, read
// headers, fetch, delete). Passwords are element values like any other; the label switches
// whether the edit shows them masked.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TSMTPDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3800;
    explicit TSMTPDlg(DialogContext& ctx);
    void load(const designer::TSMTPDlg& data);
    void store(designer::TSMTPDlg& data) const;
    void AuthCheckClick();

    QLineEdit *mailserveredit, *portnredit, *usernameedit, *passwordedit, *timeoutedit, *recvedit, *ccrecvedit,
        *bccrecvedit, *textedit, *subjectedit, *attachedit, *prioedit, *ownaddressedit, *sendtimeoutEdit;
    QCheckBox* AuthCheck;
    tClickLabel* passwordLabel;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    std::vector<std::pair<QLineEdit*, std::string designer::TSMTPDlg::*>> Fields() const;
};

class TPOP3Dlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3770;
    explicit TPOP3Dlg(DialogContext& ctx);
    void load(const designer::TPOP3Dlg& data);
    void store(designer::TPOP3Dlg& data) const;

    QLineEdit *connectserveredit, *connectportedit, *connectuseredit, *connectpassedit, *connecttimeoutEdit;
    QLineEdit *msgnumvaredit, *msgnumtimeoutEdit;
    QLineEdit *headindexEdit, *headtxEdit, *headsendervarEdit, *headsubjectvarEdit, *headtimevarEdit,
        *headpriovarEdit, *headrecvvarEdit, *headccrecvvarEdit, *headrxEdit, *headccEdit, *headtimeoutEdit;
    QLineEdit *bodyindexEdit, *bodyfileEdit, *bodyattachvarEdit, *attachpathEdit, *bodytypevarEdit, *bodytimeoutEdit;
    QLineEdit *deleteindexEdit, *deletetimeoutEdit;
    QCheckBox* bodyallowhtmlCheckBox;
    tClickLabel* Label18;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    std::vector<std::pair<QLineEdit*, std::string designer::TPOP3Dlg::*>> Fields() const;
};

}  // namespace tavrix::designer::dialogs
