#pragma once
// "HTTP etc.": dial-up connections (list, connect, hang up, with the phone book edited in
// place), ping, HTTP GET and POST; and "Proxy konfigurieren", the proxy of one request.
#include "ActionDlg.h"

namespace tavrix::designer::dialogs {

// The proxy of one request: server, port, user and password; the label "Passwort (variabel)"
// switches the mask.
class TProxyConfForm : public TElementDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 4040;
    explicit TProxyConfForm(DialogContext& ctx);
    void Label16Click();

    QLineEdit *proxyserveredit, *portnumedit, *usernameedit, *passwordedit;
    tClickLabel* Label16;
    bool Hidden = false;  // the mask state, taken back also on Cancel

protected:
    void showEvent(QShowEvent* event) override;
};

class ThttpDlg : public TActionDlg {
    Q_OBJECT
public:
    static constexpr int kHelpId = 3950;
    explicit ThttpDlg(DialogContext& ctx);
    void load(const designer::ThttpDlg& data);
    void store(designer::ThttpDlg& data) const;

    // Phone book: the entries into both combos, the change and delete buttons by the texts.
    void FormShow();
    void ProxyConfigButtonClick();
    void ProxyConfigButton2Click();
    void EnableUserAndProxy();

    QLineEdit *connvaredit, *rasconnecttimeoutEdit, *rasconnectipEdit, *icmpserverEdit, *icmptimeoutEdit,
        *delayvarEdit;
    QLineEdit *httpgetserveredit, *httpgetportedit, *httpgettimeoutedit, *httpgetfileedit, *httpgetuseredit,
        *httpgetpasswordedit;
    QLineEdit *httpputserveredit, *httpputportedit, *httpputtimeoutedit, *httpputfileedit, *httpputfile2Edit,
        *httpputuserEdit, *HttpPutPasswordEdit;
    QComboBox *rasconnectComboBox, *RasdisconnectComboBox, *SSLVersionComboBox, *SSLVersionComboBox2,
        *ContentComboBox;
    QCheckBox *httpgetusercheckbox, *httpgetproxycheckbox, *httpgetredircheckbox, *KeepAliveCheckBox;
    QCheckBox *httpputuserCheckBox, *HttpPutProxyCheckBox, *HTTPPutRedirectCheckBox, *KeepAliveCheckBox2;
    QPushButton *ConnectNewButton, *ConnectEditButton, *ConnectDeleteButton;
    QPushButton *DisconnectNewButton, *DisconnectEditButton, *DisconnectDeleteButton;
    QPushButton *ProxyConfigButton, *ProxyConfigButton2;
    tClickLabel *Label19, *Label23;

    struct tProxy {
        std::string Server, Port, User, Password;
        bool Hidden = false;
    };
    tProxy GetProxy, PostProxy;

protected:
    void MoreChecks(tValidation& v) const override;
    void showEvent(QShowEvent* event) override;

private:
    struct tBook {
        QComboBox* Combo;
        QPushButton *New, *Change, *Delete;
    };
    QWidget* AddBook(int page, tBook& book, const char* combo, const char* prefix);
    void BookTextChanged(const tBook& book);
    int MatchingItem(const QComboBox* combo) const;
    void NewEntry();
    void ChangeEntry(const tBook& book);
    void DeleteEntry(const tBook& book);
    void EditProxy(tProxy& proxy);
    std::vector<std::pair<QLineEdit*, std::string designer::ThttpDlg::*>> Fields() const;
    std::vector<std::pair<QComboBox*, std::string designer::ThttpDlg::*>> Combos() const;

    tBook connect_{}, disconnect_{};
    std::vector<QWidget*> dialUpControls_;
};

}  // namespace tavrix::designer::dialogs
