#pragma once
// "Popup-Funktion" (messages to pop-up clients, client and group lists) and "ACD-Funktion",
// which has no function of its own yet.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

class TPopupDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4130;
    explicit TPopupDlg(DialogContext& ctx);
    void load(const designer::TPopupDlg& data);
    void store(designer::TPopupDlg& data) const;

    QLineEdit *SendIpEdit, *SendIpMsgEdit, *SendUserEdit, *SendUserMsgEdit, *SendGroupEdit, *SendGroupMsgEdit,
        *SendIDEdit, *SendIDMsgEdit, *EnumAddrGroupEdit, *EnumAddrVarEdit, *EnumGroupVarEdit;

protected:
    void MoreChecks(tValidation& v) const override;

private:
    std::vector<std::pair<QLineEdit*, std::string designer::TPopupDlg::*>> Fields() const;
};

class TACDDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4160;
    explicit TACDDlg(DialogContext& ctx);
    void load(const designer::TACDDlg& data);
    void store(designer::TACDDlg& data) const;
};

}  // namespace tavrix::designer::dialogs
