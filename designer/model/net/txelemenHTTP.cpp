/*
 * Describes the HTTP element, which also covers ICMP and RAS parameters, to the shared field
 * machinery and connects it to its dialog. Fields() ties file keys to members, and ParseParam adds
 * a few keys that are read but not written, so saving a block turns them into their present form.
 * Edit fills the dialog record from the element and takes it back after OK. GET and PUT have
 * parallel sets of members; a change to one side usually has a counterpart on the other, in the
 * table and in both halves of Edit.
 */
#include "txelemenHTTP.h"

#include "ElementDialogsNet.h"
#include "txelemenMail.h"

namespace tavrix::designer {

// Built once as a static local and shared by all elements of the class, so the span stays valid.
// The order of the entries is the order of the written lines. A TextDefault has to agree with the
// value a new element starts with: lines at their default are left out, and reading a block
// without them gives the starting value.
std::span<const tField<tHTTPElement>> tHTTPElement::Fields() {
    using E = tHTTPElement;
    using F = tLineForm;
    // Skips the empty expression but not the empty text, which differs from it and has to be
    // written to come back.
    constexpr tWriteRule Expr = tWriteRule::UnlessEmptyExpression;
    // Skips the empty text. It serves the three entries that start out empty, delayvar, connvar
    // and rasconnectipvar, which is why they name no TextDefault.
    constexpr tWriteRule Text = tWriteRule::UnlessEmptyText;
    // Compares texts, not numbers: an empty port differs from "80" and is written as httpgetport
    // ''. Both SSL versions use this rule with SslDisabled, so a line appears only for a side with
    // SSL.
    constexpr tWriteRule Def = tWriteRule::UnlessDefault;
    // Every text is searched; the order does not change what a search finds.
    // clang-format off
    static const tField<E> fields[] = {
        {.Key = "action", .Form = F::IntBlank, .Value = &E::Action, .IntDefault = 4},
        {.Key = "icmpserver", .Form = F::QuotedBlank, .Value = &E::IcmpServer, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "icmptimeout", .Form = F::QuotedBlank, .Value = &E::IcmpTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "delayvar", .Form = F::QuotedBlank, .Value = &E::DelayVar, .Written = Text, .SearchOrder = 0},
        {.Key = "httpgetserver", .Form = F::QuotedBlank, .Value = &E::HttpGetServer, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetport", .Form = F::QuotedBlank, .Value = &E::HttpGetPort, .Written = Def, .TextDefault = "80", .SearchOrder = 0},
        {.Key = "httpgettimeout", .Form = F::QuotedBlank, .Value = &E::HttpGetTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "httpgetfile", .Form = F::QuotedBlank, .Value = &E::HttpGetFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetuser", .Form = F::QuotedBlank, .Value = &E::HttpGetUser, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetpassword", .Form = F::QuotedBlank, .Value = &E::HttpGetPassword, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetproxy", .Form = F::QuotedBlank, .Value = &E::HttpGetProxy, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetproxyport", .Form = F::QuotedBlank, .Value = &E::HttpGetProxyPort, .Written = Def, .TextDefault = "80", .SearchOrder = 0},
        {.Key = "httpgetproxyuser", .Form = F::QuotedBlank, .Value = &E::HttpGetProxyUser, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpgetproxypass", .Form = F::QuotedBlank, .Value = &E::HttpGetProxyPass, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputserver", .Form = F::QuotedBlank, .Value = &E::HttpPutServer, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputport", .Form = F::QuotedBlank, .Value = &E::HttpPutPort, .Written = Def, .TextDefault = "80", .SearchOrder = 0},
        {.Key = "httpputtimeout", .Form = F::QuotedBlank, .Value = &E::HttpPutTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "httpputfile", .Form = F::QuotedBlank, .Value = &E::HttpPutFile, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputfile2", .Form = F::QuotedBlank, .Value = &E::HttpPutFile2, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputuser", .Form = F::QuotedBlank, .Value = &E::HttpPutUser, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputpassword", .Form = F::QuotedBlank, .Value = &E::HttpPutPassword, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputproxy", .Form = F::QuotedBlank, .Value = &E::HttpPutProxy, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputproxyport", .Form = F::QuotedBlank, .Value = &E::HttpPutProxyPort, .Written = Def, .TextDefault = "80", .SearchOrder = 0},
        {.Key = "httpputproxyuser", .Form = F::QuotedBlank, .Value = &E::HttpPutProxyUser, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputproxypass", .Form = F::QuotedBlank, .Value = &E::HttpPutProxyPass, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "connvar", .Form = F::QuotedBlank, .Value = &E::ConnVar, .Written = Text, .SearchOrder = 0},
        {.Key = "rasconnect", .Form = F::QuotedBlank, .Value = &E::RasConnect, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "rasconnectipvar", .Form = F::QuotedBlank, .Value = &E::RasConnectIpVar, .Written = Text, .SearchOrder = 0},
        {.Key = "rasconnecttimeout", .Form = F::QuotedBlank, .Value = &E::RasConnectTimeout, .Written = Def, .TextDefault = "0", .SearchOrder = 0},
        {.Key = "rasdisconnect", .Form = F::QuotedBlank, .Value = &E::RasDisconnect, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "sslversion", .Form = F::QuotedBlank, .Value = &E::SslVersion, .Written = Def, .TextDefault = SslDisabled, .SearchOrder = 0},
        {.Key = "sslversion2", .Form = F::QuotedBlank, .Value = &E::SslVersion2, .Written = Def, .TextDefault = SslDisabled, .SearchOrder = 0},
        {.Key = "contenttype", .Form = F::QuotedBlank, .Value = &E::ContentType, .Written = Expr, .TextDefault = EmptyExpression, .SearchOrder = 0},
        {.Key = "httpputuseauth", .Form = F::Flag, .Value = &E::HttpPutUseAuth},
        {.Key = "httpputuseproxy", .Form = F::Flag, .Value = &E::HttpPutUseProxy},
        {.Key = "httpputredir", .Form = F::Flag, .Value = &E::HttpPutRedir},
        {.Key = "httpgetuseauth", .Form = F::Flag, .Value = &E::HttpGetUseAuth},
        {.Key = "httpgetuseproxy", .Form = F::Flag, .Value = &E::HttpGetUseProxy},
        {.Key = "httpgetredir", .Form = F::Flag, .Value = &E::HttpGetRedir},
        {.Key = "httpgetkeepalive", .Form = F::Flag, .Value = &E::HttpGetKeepAlive},
        {.Key = "httpputkeepalive", .Form = F::Flag, .Value = &E::HttpPutKeepAlive},
        {.Key = "hidden", .Form = F::Flag, .Value = &E::Hidden},
        {.Key = "hidden2", .Form = F::Flag, .Value = &E::Hidden2},
        {.Key = "hidden3", .Form = F::Flag, .Value = &E::Hidden3},
        {.Key = "hidden4", .Form = F::Flag, .Value = &E::Hidden4},
    };
    // clang-format on
    return fields;
}

// Reads one parameter line, already split into tokens, and returns false if the line is not
// understood. Keys in the table go first; what it does not take is tried against three further
// keys. Two of them, httpgetusessl and httpputusessl, are flags that become an SSL version, and
// the third, icmpport, is accepted without being stored.
bool tHTTPElement::ParseParam(const tTokens& t) {
    // This has to come first, since it handles the regular keys; the rest sees just the lines the
    // table turned down.
    if (tFieldElement::ParseParam(t)) return true;
    // The key is compared in lower case, so HTTPGETUSESSL works as well. A line without tokens
    // gives an empty key and ends in false below.
    const std::string key = t.empty() ? std::string() : runtime::LowerAscii(t[0]);
    // The value is dropped whatever it is: icmpport '99' and icmpport 7 both succeed, and neither
    // is written again. Refusing the line would make a block that contains it unreadable.
    if (t.size() == 2 && key == "icmpport") return true;
    // The two flags stand alone on their line; one followed by a value, such as httpgetusessl 1,
    // is refused.
    if (t.size() != 1) return false;
    // The flag says only that SSL is on, so it is stored as the general version. The block is then
    // saved with sslversion 'QX_SSL_V23' in place of the flag.
    if (key == "httpgetusessl") SslVersion = SslV23;
    else if (key == "httpputusessl") SslVersion2 = SslV23;
    else return false;
    return true;
}

// Returns whether the position hit the element, also when the dialog is cancelled. What the first
// function puts into the record the second has to take out again unchanged, or an OK without any
// input would count as an edit and record an undo entry.
bool tHTTPElement::Edit(int X, int Y) {
    ThttpDlg dlg;
    return EditWith<ThttpDlg>(
        X, Y, dlg,
        [this](ThttpDlg& d) {
            d.BezeichnerEdit = Name;
            d.AktionComboBox = Action;
            // The action number doubles as the page number, so the dialog opens on the page of the
            // current operation. Only the combo box is read back.
            d.Notebook1PageIndex = Action;
            d.icmpserverEdit = IcmpServer;
            d.icmptimeoutEdit = IcmpTimeout;
            d.delayvarEdit = DelayVar;
            d.httpgetserveredit = HttpGetServer;
            d.httpgetportedit = HttpGetPort;
            d.httpgettimeoutedit = HttpGetTimeout;
            d.httpgetfileedit = HttpGetFile;
            d.httpgetuseredit = HttpGetUser;
            d.httpgetpasswordedit = HttpGetPassword;
            d.httpputserveredit = HttpPutServer;
            d.httpputportedit = HttpPutPort;
            d.httpputtimeoutedit = HttpPutTimeout;
            d.httpputfileedit = HttpPutFile;
            d.httpputfile2Edit = HttpPutFile2;
            d.httpputuserEdit = HttpPutUser;
            d.HttpPutPasswordEdit = HttpPutPassword;
            d.connvaredit = ConnVar;
            d.rasconnecttimeoutEdit = RasConnectTimeout;
            d.rasconnectipEdit = RasConnectIpVar;
            // SslVersion belongs to GET and SslVersion2 to PUT; the numbered combo box follows the
            // same split. The keep-alive boxes further down are paired in the same way.
            d.SSLVersionComboBox = SslVersion;
            d.SSLVersionComboBox2 = SslVersion2;
            d.ContentComboBox = ContentType;
            d.rasconnectComboBox = RasConnect;
            d.RasdisconnectComboBox = RasDisconnect;
            d.httpgetusercheckbox = HttpGetUseAuth;
            d.httpgetproxycheckbox = HttpGetUseProxy;
            d.httpgetredircheckbox = HttpGetRedir;
            d.KeepAliveCheckBox = HttpGetKeepAlive;
            d.httpputuserCheckBox = HttpPutUseAuth;
            d.HttpPutProxyCheckBox = HttpPutUseProxy;
            d.HTTPPutRedirectCheckBox = HttpPutRedir;
            d.KeepAliveCheckBox2 = HttpPutKeepAlive;
            d.OnDiscCheckBox = StopOnDisconnect;
            // The proxy settings have no edit fields in this record. They are handed over as plain
            // values, and those of PUT go by the name Post there.
            d.GetProxyServer = HttpGetProxy;
            d.GetProxyPort = HttpGetProxyPort;
            d.GetProxyUser = HttpGetProxyUser;
            d.GetProxyPassword = HttpGetProxyPass;
            // Four hidden flags guard four passwords: Hidden for GET, Hidden2 for the GET proxy,
            // Hidden3 for PUT and Hidden4 for the PUT proxy. The proxy flags travel as booleans,
            // the other two as mask characters.
            d.GetProxyPasswordHidden = Hidden2;
            d.PostProxyServer = HttpPutProxy;
            d.PostProxyPort = HttpPutProxyPort;
            d.PostProxyUser = HttpPutProxyUser;
            d.PostProxyPassword = HttpPutProxyPass;
            d.PostProxyPasswordHidden = Hidden4;
            // Turns the flag into the mask character of the password field; Masked reverses it
            // when the record is taken back.
            d.httpgetpasswordeditPasswordChar = PasswordChar(Hidden);
            d.HttpPutPasswordEditPasswordChar = PasswordChar(Hidden3);
        },
        [this](const ThttpDlg& d) {
            // The name is cut to its greatest length; the parameters below are stored as typed,
            // without a check.
            Name = Cut(d.BezeichnerEdit, MaxElementNameLength);
            StopOnDisconnect = d.OnDiscCheckBox;
            Action = d.AktionComboBox;
            IcmpServer = d.icmpserverEdit;
            IcmpTimeout = d.icmptimeoutEdit;
            DelayVar = d.delayvarEdit;
            // GET and PUT values are both taken over whatever the action is, so the settings of an
            // operation that is not selected are kept.
            HttpGetServer = d.httpgetserveredit;
            HttpGetPort = d.httpgetportedit;
            HttpGetTimeout = d.httpgettimeoutedit;
            HttpGetFile = d.httpgetfileedit;
            HttpGetUser = d.httpgetuseredit;
            HttpGetPassword = d.httpgetpasswordedit;
            HttpPutServer = d.httpputserveredit;
            HttpPutPort = d.httpputportedit;
            HttpPutTimeout = d.httpputtimeoutedit;
            HttpPutFile = d.httpputfileedit;
            HttpPutFile2 = d.httpputfile2Edit;
            HttpPutUser = d.httpputuserEdit;
            HttpPutPassword = d.HttpPutPasswordEdit;
            ConnVar = d.connvaredit;
            RasConnectTimeout = d.rasconnecttimeoutEdit;
            RasConnectIpVar = d.rasconnectipEdit;
            SslVersion = d.SSLVersionComboBox;
            SslVersion2 = d.SSLVersionComboBox2;
            ContentType = d.ContentComboBox;
            RasConnect = d.rasconnectComboBox;
            RasDisconnect = d.RasdisconnectComboBox;
            HttpGetUseAuth = d.httpgetusercheckbox;
            HttpGetUseProxy = d.httpgetproxycheckbox;
            HttpGetRedir = d.httpgetredircheckbox;
            HttpGetKeepAlive = d.KeepAliveCheckBox;
            HttpPutUseAuth = d.httpputuserCheckBox;
            HttpPutUseProxy = d.HttpPutProxyCheckBox;
            HttpPutRedir = d.HTTPPutRedirectCheckBox;
            HttpPutKeepAlive = d.KeepAliveCheckBox2;
            // These come back even if the user never touched the proxy settings, because the first
            // function put the current values there.
            HttpGetProxy = d.GetProxyServer;
            HttpGetProxyPort = d.GetProxyPort;
            HttpGetProxyUser = d.GetProxyUser;
            HttpGetProxyPass = d.GetProxyPassword;
            Hidden2 = d.GetProxyPasswordHidden;
            HttpPutProxy = d.PostProxyServer;
            HttpPutProxyPort = d.PostProxyPort;
            HttpPutProxyUser = d.PostProxyUser;
            HttpPutProxyPass = d.PostProxyPassword;
            Hidden4 = d.PostProxyPasswordHidden;
            // The user may have unmasked a password during the dialog. A mask character of 0
            // clears the flag, and that counts as a change of the element.
            Hidden = Masked(d.httpgetpasswordeditPasswordChar);
            Hidden3 = Masked(d.HttpPutPasswordEditPasswordChar);
            // No input is refused here, so a confirmed record is always accepted.
            return true;
        });
}

}  // namespace tavrix::designer
