#pragma once
// "FTP": log on and off, send, fetch, delete and rename files, list, change, create and remove
// folders on an FTP server.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TFTPDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3830;
    explicit TFTPDlg(DialogContext& ctx);
    void load(const designer::TFTPDlg& data);
    void store(designer::TFTPDlg& data) const;

    QLineEdit *hostnameedit, *portnumedit, *usernameedit, *passwordedit, *connecttimeoutEdit;
    QLineEdit *putsourceEdit, *putdestEdit, *puttimeoutEdit, *getsourceEdit, *getdestEdit, *gettimeoutEdit;
    QLineEdit *delnameEdit, *deltimeoutEdit, *renamesourceEdit, *renamedestEdit, *renametimeoutEdit;
    QLineEdit *getdirmaskEdit, *getdirfileEdit, *getdirtimeoutEdit, *changedirEdit, *ChangedirTimeoutEdit;
    QLineEdit *makedirEdit, *makedirtimeoutEdit, *removedirEdit, *removedirtimeoutEdit;
    QCheckBox *PassiveCheckBox, *getdirdetailCheckBox;
    tClickLabel* Label18;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    // The checked fields in the order of their messages 0-24, with their kind (true: integer).
    std::vector<std::pair<QLineEdit*, bool>> Checked() const;
    std::vector<std::pair<QLineEdit*, std::string designer::TFTPDlg::*>> Fields() const;
};

}  // namespace tavrix::designer::dialogs
