#pragma once
// Dialog records of the network elements: pop-up, mail, FTP, bus and HTTP. A password
// edit's masking is its password character: '*' masked, 0 plain.
#include <string>

#include "ElementDialogs.h"

namespace tavrix::designer {

// Pop-up ("Popup-Funktion"): one page per action.
struct TPopupDlg {
    std::string BezeichnerEdit;
    bool OnDiscCheckBox = false;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string SendIpEdit;
    std::string SendIpMsgEdit;
    std::string SendUserEdit;
    std::string SendUserMsgEdit;
    std::string SendGroupEdit;
    std::string SendGroupMsgEdit;
    std::string SendIDEdit;
    std::string SendIDMsgEdit;
    std::string EnumAddrGroupEdit;
    std::string EnumAddrVarEdit;
    std::string EnumGroupVarEdit;
};

// SMTP element ("SMTP"). The user and password edits (and their labels) are enabled only
// while AuthCheck was set on opening.
struct TSMTPDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string mailserveredit, portnredit, usernameedit, passwordedit, ownaddressedit, timeoutedit,
        sendtimeoutEdit, recvedit, ccrecvedit, bccrecvedit, textedit, subjectedit, attachedit, prioedit;
    bool AuthCheck = false;
    bool AuthEditsEnabled = false;
    char passwordeditPasswordChar = 0;
    bool OnDiscCheckBox = false;
};

// POP3 element ("POP3").
struct TPOP3Dlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string connectserveredit, connectportedit, connectuseredit, connectpassedit, connecttimeoutEdit;
    std::string msgnumvaredit, msgnumtimeoutEdit;
    std::string headindexEdit, headsendervarEdit, headsubjectvarEdit, headtimevarEdit, headpriovarEdit,
        headtimeoutEdit, headrecvvarEdit, headccrecvvarEdit, headrxEdit, headtxEdit, headccEdit;
    std::string bodyindexEdit, bodyattachvarEdit, bodyfileEdit, bodytypevarEdit, bodytimeoutEdit, attachpathEdit;
    std::string deleteindexEdit, deletetimeoutEdit;
    bool bodyallowhtmlCheckBox = false;
    char connectpasseditPasswordChar = 0;
    bool OnDiscCheckBox = false;
};

// FTP element ("FTP").
struct TFTPDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string hostnameedit, portnumedit, usernameedit, passwordedit, connecttimeoutEdit;
    std::string putsourceEdit, putdestEdit, puttimeoutEdit;
    std::string getsourceEdit, getdestEdit, gettimeoutEdit;
    std::string delnameEdit, deltimeoutEdit;
    std::string renamesourceEdit, renamedestEdit, renametimeoutEdit;
    std::string getdirmaskEdit, getdirfileEdit, getdirtimeoutEdit;
    std::string changedirEdit, ChangedirTimeoutEdit;
    std::string makedirEdit, makedirtimeoutEdit;
    std::string removedirEdit, removedirtimeoutEdit;
    bool getdirdetailCheckBox = false;
    bool PassiveCheckBox = false;
    char passwordeditPasswordChar = 0;
    bool OnDiscCheckBox = false;
};

// Home-automation bus element ("Net4Home"). The enabled states are those on opening; the
// dialog keeps them in step with the boxes itself.
struct TN4HDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    int AddressTypeComboBox = 0;
    std::string AddressEdit, Byte1Edit, Word1Edit, Byte2Edit, Word2Edit, TextEdit, BlinkEdit;
    std::string Result1Edit, Type1Edit, Result2Edit, Type2Edit, FormulaEdit;
    std::string FreeCmdEdit, ResultVarEdit, ObjectEdit, ModuleEdit;
    bool ClearCheckBox = false;       // 1
    bool BlinkCheckBox = false;       // 2
    bool LightShortCheckBox = false;  // 4
    bool LightLongCheckBox = false;   // 8
    bool BuzzerCheckBox = false;      // 16
    bool CRLFCheckBox = false;        // 32
    bool AddressCheckBox = false;
    bool BlinkEditEnabled = false;     // with Label5
    bool AddressEditsEnabled = false;  // ObjectLabel, ModuleLabel, ObjectEdit, ModuleEdit
    bool OnDiscCheckBox = false;
};

// HTTP element ("HTTP etc."). The proxy settings are fields of the dialog, edited in its
// proxy sub-dialog.
struct ThttpDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string icmpserverEdit, icmptimeoutEdit, delayvarEdit;
    std::string httpgetserveredit, httpgetportedit, httpgettimeoutedit, httpgetfileedit, httpgetuseredit,
        httpgetpasswordedit;
    std::string httpputserveredit, httpputportedit, httpputtimeoutedit, httpputfileedit, httpputfile2Edit,
        httpputuserEdit, HttpPutPasswordEdit;
    std::string connvaredit, rasconnecttimeoutEdit, rasconnectipEdit;
    std::string SSLVersionComboBox, SSLVersionComboBox2, ContentComboBox, rasconnectComboBox, RasdisconnectComboBox;
    bool httpgetusercheckbox = false, httpgetproxycheckbox = false, httpgetredircheckbox = false,
         KeepAliveCheckBox = false;
    bool httpputuserCheckBox = false, HttpPutProxyCheckBox = false, HTTPPutRedirectCheckBox = false,
         KeepAliveCheckBox2 = false;
    char httpgetpasswordeditPasswordChar = 0;
    char HttpPutPasswordEditPasswordChar = 0;
    std::string GetProxyServer, GetProxyPort, GetProxyUser, GetProxyPassword;
    bool GetProxyPasswordHidden = false;
    std::string PostProxyServer, PostProxyPort, PostProxyUser, PostProxyPassword;
    bool PostProxyPasswordHidden = false;
    bool OnDiscCheckBox = false;
};

}  // namespace tavrix::designer
