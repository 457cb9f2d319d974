#pragma once
// Dialog records of the event, conference, mail, FTP, bus, HTTP and comment elements: what the
// element puts in and reads back. A password edit's masking is its password character:
// '*' masked, 0 plain.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "txelemenKommentarFont.h"

namespace tavrix::designer {


// Cross-line event element ("Ereignis auslösen").
struct TEreignisDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string aktproidedit, aktprolinevaredit, aktprostredit, aktprointedit;
    std::string evtlineedit, evtidedit, evtstredit, evtintedit;
    std::string disclineedit;
    std::string getvarlineedit, getvarevaredit, getvarlvaredit;
    std::string setvarlineedit, setvarevaredit, setvarlexpredit;
    std::string settimerlineedit, settimerevtedit, settimertimeedit, settimernameedit, settimerstringedit,
        settimerintedit;
    std::string resettimerlineedit, resettimernameedit;
    std::string killalltimerslineedit;
    bool SingleRadioButton = true;
    bool CyclicRadioButton = false;
    bool EventExecuteCheckBox = false;
    bool ImmediateCheckBox = false;
    bool OnDiscCheckBox = false;
};

// External event element ("Auf Ereignis reagieren"). IdTaken answers whether another external
// event element of the diagram being edited already has exactly this id (the edited element
// excepted); InGroup picks the group or the project wording of the refusal.
struct TExtEventDlg {
    std::string BezeichnerEdit;
    std::string IDEdit;
    std::string IntegerEdit;
    std::string StringEdit;
    bool DisableEventsCheckBox = false;
    bool OnDiscCheckBox = false;
    const void* EditedElement = nullptr;
    std::function<bool(const std::string&)> IdTaken;
    bool InGroup = false;
};

// Conference element ("Konferenzen").
struct TKonferenzDlg {
    std::string BezeichnerEdit;
    int AktionComboBox = 0;
    int Notebook1PageIndex = 0;
    std::string InstanzEdit, MainEdit, ConnectedEdit, DiscInstanzenEdit;
    std::string ConfConnNameEdit, ConfConnMainEdit, ConfConnConnEdit, ConfDiscNameEdit;
    std::string ConfVarEdit, confNameEdit, ConfPartVarEdit, IntervallEdit;
    bool OnDiscCheckBox = false;
    bool EchoCheckBox1 = false;
    bool EchoCheckBox2 = false;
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

// Comment element ("Kommentar eingeben"): the memo's lines, font and background colour.
struct TKommentarDlg {
    std::vector<std::string> Text_memo;
    tFontrecord Text_memoFont;
    int32_t Text_memoColor = 16777215;
};

}  // namespace tavrix::designer
