/*
 * Builds the dialog for dial-up, ping and HTTP actions and the small form for the proxy of one
 * request. load copies a data object into the widgets, showing the dialog runs FormShow, which
 * refills both dial-up combos from the phone book without losing the loaded text, and store copies
 * everything back. Fields and Combos pair widgets with data members so that load and store walk
 * the same lists. Proxy settings have no widgets in the main dialog: they wait in GetProxy and
 * PostProxy, which EditProxy lends to the form and MoreChecks reads directly. A page number is
 * also the number of its action.
 */
#include "HttpDlg.h"

#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

#include <cstring>

#include "DesignerUtils.h"
#include "MessageSink.h"
#include "moRas.h"
#include "ServiceRanges.h"

namespace tavrix::designer::dialogs {

namespace {

const QString kHttpFilesFilter = QStringLiteral("Alle Dateien|*");
// The result with which RasEnumEntries asks for a larger buffer; PhoneBookEntries answers it with
// one retry.
constexpr uint32_t kRasBufferTooSmall = 603;
// Numbers handed to Text(). MoreChecks uses none of these four for its own messages, so keep them
// apart when adding a check.
constexpr int kEntryNotCreated = 23, kEntryNotChanged = 24, kDeleteQuestion = 25, kEntryNotDeleted = 26;

// The combo's text is what gets stored and range-checked, not its index. Reordering these names is
// harmless to stored data, but renaming one is not.
QStringList SSLItems() {
    return {QStringLiteral("QX_SSL_DISABLED"), QStringLiteral("QX_SSL_V2"), QStringLiteral("QX_SSL_V23"),
            QStringLiteral("QX_SSL_V3"), QStringLiteral("QX_SSL_TLS")};
}

// The quotes are part of the item: the field holds a string expression, so the entry reads
// "text/html" with its quotes, while a bare text/html would be a different expression.
QStringList ContentTypes() {
    QStringList items;
    for (const char* t : {"application/msword", "application/octet-stream", "application/postscript", "audio/basic",
                          "audio/mpeg", "image/gif", "image/jpeg", "image/png", "image/tiff", "text/html",
                          "text/plain", "text/rtf", "text/xml"})
        items << QStringLiteral("\"%1\"").arg(QLatin1String(t));
    return items;
}

// RAS reads the record size from the first four bytes of the first record to learn which layout
// the caller uses. The buffer must therefore hold at least those four bytes. memcpy writes them
// without relying on the alignment of a byte vector.
void PutSize(std::vector<uint8_t>& buffer) {
    const uint32_t size = runtime::kRasEntryNameSize;
    std::memcpy(buffer.data(), &size, sizeof size);
}

// The phone book's entry names, in its order; empty when it cannot be read.
std::vector<std::string> PhoneBookEntries() {
    std::vector<uint8_t> buffer(runtime::kRasEntryNameSize, 0);
    PutSize(buffer);
    // In and out value: it goes in as the bytes available and comes back as the bytes needed. The
    // first attempt has room for one record.
    uint32_t size = static_cast<uint32_t>(buffer.size());
    uint32_t count = 0;
    uint32_t result = runtime::RasEnumEntries(nullptr, nullptr, buffer.data(), &size, &count);
    // With five entries the first call reports room for five records, and the buffer grows to
    // that. The size comparison keeps the retry from running with a buffer that is no larger than
    // before.
    if (result == kRasBufferTooSmall && size > buffer.size()) {
        buffer.assign(size, 0);
        // assign has just zeroed the whole buffer, so the record size must be written again before
        // the second call.
        PutSize(buffer);
        result = runtime::RasEnumEntries(nullptr, nullptr, buffer.data(), &size, &count);
    }
    std::vector<std::string> names;
    // Covers a failure of either call, also a second "too small" when the phone book grew in
    // between; the combos then simply get no items.
    if (result != 0) return names;
    // Stops at the reported count or at the last record that fits completely, whichever comes
    // first. In a buffer of three records, i = 2 is the last index even if count says more.
    for (uint32_t i = 0; i < count && (i + 1) * runtime::kRasEntryNameSize <= buffer.size(); ++i) {
        // Each record begins with its four-byte size, and the name follows directly after it.
        const char* name = reinterpret_cast<const char*>(buffer.data() + i * runtime::kRasEntryNameSize + 4);
        // Bounds the search for the terminator to 257 bytes, so a name without one cannot run
        // through the rest of the buffer.
        names.emplace_back(name, strnlen(name, 257));
    }
    return names;
}

}  // namespace

// ---- Proxy -----------------------------------------------------------------------------------

TProxyConfForm::TProxyConfForm(DialogContext& ctx)
    : TElementDlg(ctx, QStringLiteral("Proxy konfigurieren"), kHelpId, {}) {
    // The base class brings a name field that this form does not show. Making the form its parent
    // ties its lifetime to the form, and hiding it keeps it from appearing as a loose child
    // outside the layout.
    BezeichnerEdit->setParent(this);
    BezeichnerEdit->hide();
    QWidget* page = AddPage(QStringLiteral("Proxy"));
    auto* form = new QFormLayout;
    proxyserveredit = NewEdit("proxyserveredit", QStringLiteral("Proxy-Server (variabel)"));
    portnumedit = NewEdit("portnumedit", QStringLiteral("Port-Nummer (variabel)"));
    usernameedit = NewEdit("usernameedit", QStringLiteral("Username (variabel)"));
    passwordedit = NewEdit("passwordedit", QStringLiteral("Passwort (variabel)"));
    Label16 = new tClickLabel(QStringLiteral("Passwort (variabel)"));
    Label16->setObjectName(QStringLiteral("Label16"));
    form->addRow(QStringLiteral("Proxy-Server (variabel)"), proxyserveredit);
    form->addRow(QStringLiteral("Port-Nummer (variabel)"), portnumedit);
    form->addRow(QStringLiteral("Username (variabel)"), usernameedit);
    form->addRow(Label16, passwordedit);
    PageLayout(page)->addLayout(form);
    PageLayout(page)->addStretch();
    connect(Label16, &tClickLabel::clicked, this, &TProxyConfForm::Label16Click);
    resize(380, 240);
}

// Applies the mask after the base class has handled the event, so the state in Hidden decides how
// the password looks when the form appears.
void TProxyConfForm::showEvent(QShowEvent* event) {
    TElementDlg::showEvent(event);
    TActionDlg::SetPasswordChar(passwordedit, Hidden ? '*' : 0);
}

// Reads the state back from the edit instead of flipping Hidden itself, so the flag cannot drift
// from what the field shows. EditProxy picks it up when the form closes.
void TProxyConfForm::Label16Click() {
    TActionDlg::ToggleMask(passwordedit);
    Hidden = TActionDlg::PasswordChar(passwordedit) != 0;
}

// ---- HTTP ------------------------------------------------------------------------------------

ThttpDlg::ThttpDlg(DialogContext& ctx)
    : TActionDlg(ctx, QStringLiteral("HTTP etc."), kHelpId, TextListPath("http.txt"), 69,
                 {QStringLiteral("DFÜ-Verbindungen auslesen"), QStringLiteral("DFÜ-Verbindung herstellen"),
                  QStringLiteral("DFÜ-Verbindung trennen"), QStringLiteral("PING-Abfrage"),
                  QStringLiteral("HTTP-Seite abrufen (GET)"), QStringLiteral("HTTP-Daten senden (POST)")},
                 {QStringLiteral("Verbindungstyp feststellen"), QStringLiteral("RAS Verbindung herstellen"),
                  QStringLiteral("RAS Verbindung trennen"), QStringLiteral("PING"), QStringLiteral("2"),
                  QStringLiteral("3")},
                 true) {
    using K = gui::ChooserKind;
    const QString timeout = QStringLiteral("Timeout (variabel)");
    const QString port = QStringLiteral("Port-Nummer (variabel)");
    connvaredit = AddEdit(0, "connvaredit", QStringLiteral("Verbindungs-Variable"));

    // AddBook fills connect_ first; the public pointers below are copies taken from it and would
    // be null if read earlier.
    dialUpControls_.push_back(AddBook(1, connect_, "rasconnectComboBox", "Connect"));
    rasconnectComboBox = connect_.Combo;
    ConnectNewButton = connect_.New;
    ConnectEditButton = connect_.Change;
    ConnectDeleteButton = connect_.Delete;
    rasconnecttimeoutEdit = AddEdit(1, "rasconnecttimeoutEdit", timeout);
    dialUpControls_.push_back(rasconnecttimeoutEdit);
    dialUpControls_.push_back(PageForm(1)->labelForField(rasconnecttimeoutEdit));
    rasconnectipEdit = AddEdit(1, "rasconnectipEdit", QStringLiteral("IP-Adress-Variable"));
    dialUpControls_.push_back(AddBook(2, disconnect_, "RasdisconnectComboBox", "Disconnect"));
    RasdisconnectComboBox = disconnect_.Combo;
    DisconnectNewButton = disconnect_.New;
    DisconnectEditButton = disconnect_.Change;
    DisconnectDeleteButton = disconnect_.Delete;
    // Change and Delete are left out on purpose: they depend on the combo's text as well as on
    // RAS, and FormShow and BookTextChanged switch them.
    dialUpControls_.insert(dialUpControls_.end(), {rasconnectComboBox, RasdisconnectComboBox, ConnectNewButton,
                                                   DisconnectNewButton});

    icmpserverEdit = AddEdit(3, "icmpserverEdit", QStringLiteral("ICMP-Server (variabel)"));
    icmptimeoutEdit = AddEdit(3, "icmptimeoutEdit", timeout);
    delayvarEdit = AddEdit(3, "delayvarEdit", QStringLiteral("Verzögerungs-Variable (Zeit in ms)"));

    httpgetserveredit = AddEdit(4, "httpgetserveredit", QStringLiteral("URL (variabel)"));
    httpgetportedit = AddEdit(4, "httpgetportedit", port);
    httpgettimeoutedit = AddEdit(4, "httpgettimeoutedit", timeout);
    httpgetfileedit = AddFileEdit(4, "httpgetfileedit", QStringLiteral("Zieldatei (variabel)"), "httpgetfilebutton",
                                  K::SaveFile, kHttpFilesFilter);
    httpgetusercheckbox = NewCheck("httpgetusercheckbox", QStringLiteral("Benutzer (variabel)"));
    httpgetuseredit = NewEdit("httpgetuseredit", QStringLiteral("Benutzer (variabel)"));
    PageForm(4)->addRow(httpgetusercheckbox, httpgetuseredit);
    httpgetpasswordedit = AddPasswordEdit(4, "httpgetpasswordedit", QStringLiteral("Passwort"), "Label19");
    // AddPasswordEdit returns the edit alone, so its label is looked up by the object name passed
    // one line above. Both names must agree, because EnableUserAndProxy uses Label19 without a
    // null check.
    Label19 = findChild<tClickLabel*>(QStringLiteral("Label19"));
    httpgetproxycheckbox = NewCheck("httpgetproxycheckbox", QStringLiteral("HTTP Proxy verwenden"));
    ProxyConfigButton = new QPushButton(QStringLiteral("HTTP-Proxy konfigurieren"));
    ProxyConfigButton->setObjectName(QStringLiteral("ProxyConfigButton"));
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a field could
    // then open the proxy form.
    ProxyConfigButton->setAutoDefault(false);
    PageForm(4)->addRow(httpgetproxycheckbox, ProxyConfigButton);
    httpgetredircheckbox = AddCheck(4, "httpgetredircheckbox", QStringLiteral("Umleitungen erlauben (max. 15)"));
    KeepAliveCheckBox = AddCheck(4, "KeepAliveCheckBox", QStringLiteral("\"Keep Alive\""));
    SSLVersionComboBox = AddCombo(4, "SSLVersionComboBox", QStringLiteral("Secure-Socket-Layer"), SSLItems(), true);

    httpputserveredit = AddEdit(5, "httpputserveredit", QStringLiteral("URL (variabel)"));
    httpputportedit = AddEdit(5, "httpputportedit", port);
    httpputtimeoutedit = AddEdit(5, "httpputtimeoutedit", timeout);
    httpputfileedit = AddFileEdit(5, "httpputfileedit", QStringLiteral("Quelldatei (variabel)"), "httpputfilebutton",
                                  K::SaveFile, kHttpFilesFilter);
    httpputfile2Edit = AddFileEdit(5, "httpputfile2Edit", QStringLiteral("Ergebnisdatei (variabel)"), "SpeedButton1",
                                   K::SaveFile, kHttpFilesFilter);
    ContentComboBox = AddCombo(5, "ContentComboBox", QStringLiteral("Inhalts-Typ (variabel)"), ContentTypes(), true);
    httpputuserCheckBox = NewCheck("httpputuserCheckBox", QStringLiteral("Benutzer (variabel)"));
    httpputuserEdit = NewEdit("httpputuserEdit", QStringLiteral("Benutzer (variabel)"));
    PageForm(5)->addRow(httpputuserCheckBox, httpputuserEdit);
    HttpPutPasswordEdit = AddPasswordEdit(5, "HttpPutPasswordEdit", QStringLiteral("Passwort"), "Label23", true);
    Label23 = findChild<tClickLabel*>(QStringLiteral("Label23"));
    HttpPutProxyCheckBox = NewCheck("HttpPutProxyCheckBox", QStringLiteral("HTTP Proxy verwenden"));
    ProxyConfigButton2 = new QPushButton(QStringLiteral("HTTP-Proxy konfigurieren"));
    ProxyConfigButton2->setObjectName(QStringLiteral("ProxyConfigButton2"));
    ProxyConfigButton2->setAutoDefault(false);
    PageForm(5)->addRow(HttpPutProxyCheckBox, ProxyConfigButton2);
    HTTPPutRedirectCheckBox = AddCheck(5, "HTTPPutRedirectCheckBox", QStringLiteral("Umleitungen erlauben (max. 15)"));
    KeepAliveCheckBox2 = AddCheck(5, "KeepAliveCheckBox2", QStringLiteral("\"Keep Alive\""));
    SSLVersionComboBox2 = AddCombo(5, "SSLVersionComboBox2", QStringLiteral("Secure-Socket-Layer"), SSLItems(), true);

    // Connected after both pages are built, because the slot touches widgets of GET and POST
    // whichever box changed.
    for (QCheckBox* box : {httpgetusercheckbox, httpgetproxycheckbox, httpputuserCheckBox, HttpPutProxyCheckBox})
        connect(box, &QCheckBox::toggled, this, &ThttpDlg::EnableUserAndProxy);
    connect(ProxyConfigButton, &QPushButton::clicked, this, &ThttpDlg::ProxyConfigButtonClick);
    connect(ProxyConfigButton2, &QPushButton::clicked, this, &ThttpDlg::ProxyConfigButton2Click);
    // No toggled signal has fired yet, so the dependent fields get their first state here.
    EnableUserAndProxy();
    resize(540, 560);
}

// Adds an editable phone book combo and its three buttons to a page and returns the combo's label,
// which the constructor puts among the dial-up controls. prefix and the button's suffix form the
// object name: "Connect" and "NewButton" give ConnectNewButton.
QWidget* ThttpDlg::AddBook(int page, tBook& book, const char* combo, const char* prefix) {
    const QString label = QStringLiteral("DFÜ-Verbindung (variabel)");
    book.Combo = AddCombo(page, combo, label, {}, true);
    auto button = [prefix](const char* what, const QString& caption) {
        auto* b = new QPushButton(caption);
        b->setObjectName(QString::fromLatin1(prefix) + QString::fromLatin1(what));
        b->setAutoDefault(false);
        return b;
    };
    book.New = button("NewButton", QStringLiteral("Neu..."));
    book.Change = button("EditButton", QStringLiteral("Ändern..."));
    book.Delete = button("DeleteButton", QStringLiteral("Löschen..."));
    auto* row = new QHBoxLayout;
    row->addWidget(book.New);
    row->addWidget(book.Change);
    row->addWidget(book.Delete);
    row->addStretch();
    PageForm(page)->addRow(QString(), row);
    // The lambdas outlive this call, so they keep a pointer to the member rather than to the
    // parameter. Page 1 means connect_ and any other page disconnect_; the book passed in must be
    // that same member, or the buttons would act on the other combo.
    const tBook* b = page == 1 ? &connect_ : &disconnect_;
    connect(book.Combo, &QComboBox::editTextChanged, this, [this, b] { BookTextChanged(*b); });
    connect(book.New, &QPushButton::clicked, this, &ThttpDlg::NewEntry);
    connect(book.Change, &QPushButton::clicked, this, [this, b] { ChangeEntry(*b); });
    connect(book.Delete, &QPushButton::clicked, this, [this, b] { DeleteEntry(*b); });
    return PageForm(page)->labelForField(book.Combo);
}

// Sets all dependent states from the four boxes at once, so it can be called after any change and
// in any order. Disabled fields keep their text, and store still saves it.
void ThttpDlg::EnableUserAndProxy() {
    const bool getUser = httpgetusercheckbox->isChecked();
    httpgetuseredit->setEnabled(getUser);
    httpgetpasswordedit->setEnabled(getUser);
    Label19->setEnabled(getUser);
    const bool putUser = httpputuserCheckBox->isChecked();
    httpputuserEdit->setEnabled(putUser);
    HttpPutPasswordEdit->setEnabled(putUser);
    Label23->setEnabled(putUser);
    ProxyConfigButton->setEnabled(httpgetproxycheckbox->isChecked());
    ProxyConfigButton2->setEnabled(HttpPutProxyCheckBox->isChecked());
}

// Finds the phone book entry the text stands for, ignoring case, or -1. Items carry quotes, so
// typing "office" finds "Office", while office without quotes or a variable name finds nothing.
// The typed text is compared rather than currentIndex, which need not follow what the user types.
int ThttpDlg::MatchingItem(const QComboBox* combo) const {
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(combo->currentText(), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

// Change and Delete need an existing entry; a variable or a free expression names none that could
// be edited here.
void ThttpDlg::BookTextChanged(const tBook& book) {
    const bool known = MatchingItem(book.Combo) >= 0;
    book.Change->setEnabled(known);
    book.Delete->setEnabled(known);
}

// Runs at every show and again after an entry was created or deleted. It first switches Change and
// Delete off, so they stay off when RAS is absent or the text matches no entry.
void ThttpDlg::FormShow() {
    for (const tBook* book : {&connect_, &disconnect_}) {
        book->Change->setEnabled(false);
        book->Delete->setEnabled(false);
    }
    const bool available = runtime::RasAvailable();
    // AddBook and labelForField may have returned no label, so the list can hold null pointers.
    for (QWidget* w : dialUpControls_)
        if (w) w->setEnabled(available);
    if (!available) return;
    const std::vector<std::string> entries = PhoneBookEntries();
    for (const tBook* book : {&connect_, &disconnect_}) {
        // Saved before clear(), because refilling an editable combo changes its text: the first
        // item added to an empty combo becomes the current one. The loaded expression, perhaps a
        // variable, must survive the refill.
        const QString text = book->Combo->currentText();
        // Keeps editTextChanged quiet during the refill. BookTextChanged therefore does not run,
        // which is why a match enables the buttons by hand below.
        const QSignalBlocker block(book->Combo);
        book->Combo->clear();
        for (const std::string& name : entries) book->Combo->addItem(Qs("\"" + name + "\""));
        book->Combo->setEditText(text);
        const int match = MatchingItem(book->Combo);
        if (match >= 0) {
            // Selecting the item also replaces the text with the phone book's spelling, so
            // "office" turns into "Office".
            book->Combo->setCurrentIndex(match);
            book->Change->setEnabled(true);
            book->Delete->setEnabled(true);
        }
    }
}

void ThttpDlg::showEvent(QShowEvent* event) {
    TActionDlg::showEvent(event);
    FormShow();
}

// A nonzero result covers every way in which no entry was made, and the lists then stay as they
// are. After success FormShow reloads both combos, since the new entry belongs in each.
void ThttpDlg::NewEntry() {
    if (runtime::RasCreatePhonebookEntry(this, nullptr) != 0) {
        Warn(Text(kEntryNotCreated));
        return;
    }
    FormShow();
}

void ThttpDlg::ChangeEntry(const tBook& book) {
    const int match = MatchingItem(book.Combo);
    if (match < 0) return;
    // The combo shows the name as a quoted expression, but RAS knows the entry by its bare name.
    // The item's text is used, not the typed one, so the spelling is that of the phone book.
    const std::string name = UnquoteStringExpression(Bytes(book.Combo->itemText(match)));
    if (runtime::RasEditPhonebookEntry(this, nullptr, name.c_str()) != 0) Warn(Text(kEntryNotChanged));
}

// Asks first, then deletes, then reloads both combos. The deleted name stays in the field as text,
// but it no longer matches an item, so Change and Delete go off.
void ThttpDlg::DeleteEntry(const tBook& book) {
    const int match = MatchingItem(book.Combo);
    if (match < 0) return;
    const std::string item = Bytes(book.Combo->itemText(match));
    // The question is the quoted entry name followed directly by the text, so that text has to
    // bring its own leading space or punctuation. Any answer but Yes leaves the phone book
    // untouched.
    if (ctx_.Messages.Show(item + Text(kDeleteQuestion), {}, gui::MsgIcon::Warning, gui::MsgButtons::YesNo) !=
        gui::MsgResult::Yes)
        return;
    const std::string name = UnquoteStringExpression(item);
    if (runtime::RasDeleteEntry(nullptr, name.c_str()) != 0) {
        Warn(Text(kEntryNotDeleted));
        return;
    }
    FormShow();
}

// Edits a copy in the form and writes the four texts back on acceptance, so Cancel leaves them as
// they were. proxy is one of this dialog's two members; the data object sees the change when store
// runs.
void ThttpDlg::EditProxy(tProxy& proxy) {
    TProxyConfForm form(ctx_);
    // Must be set before the form is shown, because its showEvent derives the mask from this flag.
    form.Hidden = proxy.Hidden;
    form.proxyserveredit->setText(Qs(proxy.Server));
    form.portnumedit->setText(Qs(proxy.Port));
    form.usernameedit->setText(Qs(proxy.User));
    form.passwordedit->setText(Qs(proxy.Password));
    SetPasswordChar(form.passwordedit, proxy.Hidden ? '*' : 0);
    if (RunSub(form)) {
        proxy.Server = Bytes(form.proxyserveredit->text());
        proxy.Port = Bytes(form.portnumedit->text());
        proxy.User = Bytes(form.usernameedit->text());
        proxy.Password = Bytes(form.passwordedit->text());
    }
    // A mask switched in the form is kept even when it was cancelled.
    proxy.Hidden = form.Hidden;
}

void ThttpDlg::ProxyConfigButtonClick() { EditProxy(GetProxy); }
void ThttpDlg::ProxyConfigButton2Click() { EditProxy(PostProxy); }

// Pairs each of the dialog's own line edits with the data member of the same name. A field missing
// here would be neither loaded nor stored, and nothing would report it. Both classes are called
// ThttpDlg; D is the data class, not this dialog.
std::vector<std::pair<QLineEdit*, std::string designer::ThttpDlg::*>> ThttpDlg::Fields() const {
    using D = designer::ThttpDlg;
    return {{icmpserverEdit, &D::icmpserverEdit},         {icmptimeoutEdit, &D::icmptimeoutEdit},
            {delayvarEdit, &D::delayvarEdit},             {httpgetserveredit, &D::httpgetserveredit},
            {httpgetportedit, &D::httpgetportedit},       {httpgettimeoutedit, &D::httpgettimeoutedit},
            {httpgetfileedit, &D::httpgetfileedit},       {httpgetuseredit, &D::httpgetuseredit},
            {httpgetpasswordedit, &D::httpgetpasswordedit}, {httpputserveredit, &D::httpputserveredit},
            {httpputportedit, &D::httpputportedit},       {httpputtimeoutedit, &D::httpputtimeoutedit},
            {httpputfileedit, &D::httpputfileedit},       {httpputfile2Edit, &D::httpputfile2Edit},
            {httpputuserEdit, &D::httpputuserEdit},       {HttpPutPasswordEdit, &D::HttpPutPasswordEdit},
            {connvaredit, &D::connvaredit},               {rasconnecttimeoutEdit, &D::rasconnecttimeoutEdit},
            {rasconnectipEdit, &D::rasconnectipEdit}};
}

// These combos are stored by their text, so a variable or expression that matches no item comes
// through a load and store unchanged.
std::vector<std::pair<QComboBox*, std::string designer::ThttpDlg::*>> ThttpDlg::Combos() const {
    using D = designer::ThttpDlg;
    return {{SSLVersionComboBox, &D::SSLVersionComboBox}, {SSLVersionComboBox2, &D::SSLVersionComboBox2},
            {ContentComboBox, &D::ContentComboBox},       {rasconnectComboBox, &D::rasconnectComboBox},
            {RasdisconnectComboBox, &D::RasdisconnectComboBox}};
}

void ThttpDlg::load(const designer::ThttpDlg& d) {
    BezeichnerEdit->setText(Qs(d.BezeichnerEdit));
    OnDiscCheckBox->setChecked(d.OnDiscCheckBox);
    SetAction(d.AktionComboBox);
    for (const auto& [edit, member] : Fields()) edit->setText(Qs(d.*member));
    // Sets text without needing an item. The phone book items arrive later, in FormShow, which
    // keeps this text.
    for (const auto& [combo, member] : Combos()) combo->setEditText(Qs(d.*member));
    SetPasswordChar(httpgetpasswordedit, d.httpgetpasswordeditPasswordChar);
    SetPasswordChar(HttpPutPasswordEdit, d.HttpPutPasswordEditPasswordChar);
    httpgetusercheckbox->setChecked(d.httpgetusercheckbox);
    httpgetproxycheckbox->setChecked(d.httpgetproxycheckbox);
    httpgetredircheckbox->setChecked(d.httpgetredircheckbox);
    KeepAliveCheckBox->setChecked(d.KeepAliveCheckBox);
    httpputuserCheckBox->setChecked(d.httpputuserCheckBox);
    HttpPutProxyCheckBox->setChecked(d.HttpPutProxyCheckBox);
    HTTPPutRedirectCheckBox->setChecked(d.HTTPPutRedirectCheckBox);
    KeepAliveCheckBox2->setChecked(d.KeepAliveCheckBox2);
    // Braces follow the member order of tProxy: server, port, user, password, then the mask flag.
    // Reordering the struct would swap values here without a compile error, as four of them are
    // strings.
    GetProxy = {d.GetProxyServer, d.GetProxyPort, d.GetProxyUser, d.GetProxyPassword, d.GetProxyPasswordHidden};
    PostProxy = {d.PostProxyServer, d.PostProxyPort, d.PostProxyUser, d.PostProxyPassword, d.PostProxyPasswordHidden};
    // setChecked emits toggled only when the state changes, so a box that already had the right
    // value would not have updated its fields.
    EnableUserAndProxy();
}

void ThttpDlg::store(designer::ThttpDlg& d) const {
    d.BezeichnerEdit = Bytes(BezeichnerEdit->text());
    d.OnDiscCheckBox = OnDiscCheckBox->isChecked();
    // Action and page index are saved as the same number; load needs just the action to restore
    // both.
    d.AktionComboBox = d.Notebook1PageIndex = Action();
    for (const auto& [edit, member] : Fields()) d.*member = Bytes(edit->text());
    for (const auto& [combo, member] : Combos()) d.*member = Bytes(combo->currentText());
    // The mask is saved with the data, so a password shown or hidden by a click on its label comes
    // back that way.
    d.httpgetpasswordeditPasswordChar = PasswordChar(httpgetpasswordedit);
    d.HttpPutPasswordEditPasswordChar = PasswordChar(HttpPutPasswordEdit);
    d.httpgetusercheckbox = httpgetusercheckbox->isChecked();
    d.httpgetproxycheckbox = httpgetproxycheckbox->isChecked();
    d.httpgetredircheckbox = httpgetredircheckbox->isChecked();
    d.KeepAliveCheckBox = KeepAliveCheckBox->isChecked();
    d.httpputuserCheckBox = httpputuserCheckBox->isChecked();
    d.HttpPutProxyCheckBox = HttpPutProxyCheckBox->isChecked();
    d.HTTPPutRedirectCheckBox = HTTPPutRedirectCheckBox->isChecked();
    d.KeepAliveCheckBox2 = KeepAliveCheckBox2->isChecked();
    d.GetProxyServer = GetProxy.Server;
    d.GetProxyPort = GetProxy.Port;
    d.GetProxyUser = GetProxy.User;
    d.GetProxyPassword = GetProxy.Password;
    d.GetProxyPasswordHidden = GetProxy.Hidden;
    d.PostProxyServer = PostProxy.Server;
    d.PostProxyPort = PostProxy.Port;
    d.PostProxyUser = PostProxy.User;
    d.PostProxyPassword = PostProxy.Password;
    d.PostProxyPasswordHidden = PostProxy.Hidden;
}

// Builds the list of checks and hands it to Run. The small lambdas return functions that read a
// box, a string or a combo when the check is evaluated, not while the list is built.
void ThttpDlg::MoreChecks(tValidation& v) const {
    const auto ticked = [](const QCheckBox* box) { return [box] { return box->isChecked(); }; };
    // Captures the string by reference, so it must outlive the checks. It is used with the members
    // GetProxy and PostProxy, never with a temporary.
    const auto value = [](const std::string& s) { return [&s] { return TElementDlg::Qs(s); }; };
    const auto comboText = [](const QComboBox* c) { return [c] { return c->currentText(); }; };
    const auto getProxy = ticked(httpgetproxycheckbox);
    const auto putProxy = ticked(HttpPutProxyCheckBox);
    // The service ignores a port outside 1-65535 and quietly takes the URL's own.
    const auto port = [](std::function<QString()> text, int message, std::function<bool()> when = {}) {
        tCheck c = PortCheck(std::move(text), message);
        // An empty function sets no condition, as for the port fields of GET and POST. The proxy
        // ports pass the state of their box, so a port left behind in an unused proxy is not held
        // against the user.
        c.OnlyWhen = std::move(when);
        return c;
    };
    // A GET without a URL or a target file, a POST without a URL or a source file, fails every call.
    const auto required = [](std::function<QString()> text, int message, std::function<bool()> when) {
        tCheck c = RequiredFileCheck(std::move(text), message);
        // Ties the check to its action: an empty URL on the GET page raises message 41 when action
        // 4 is chosen and does not disturb a ping.
        c.OnlyWhen = std::move(when);
        return c;
    };
    // Some fields appear twice because the checks ask different things: the GET port must be an
    // integer expression (5) and lie in the port range (37). User and password count only while
    // their box is ticked. Both dial-up combos share message 21, and the address variable is
    // optional, so it is checked when filled in.
    Run(v,
        {StrExpr(icmpserverEdit, 0), IntExpr(icmptimeoutEdit, 2), Rule(TextOf(delayvarEdit), IsIntVar, 3, ForAction(3)),
         required(TextOf(httpgetserveredit), 41, ForAction(4)), required(TextOf(httpgetfileedit), 42, ForAction(4)),
         required(TextOf(httpputserveredit), 43, ForAction(5)), required(TextOf(httpputfileedit), 44, ForAction(5)),
         StrExpr(httpgetserveredit, 4), IntExpr(httpgetportedit, 5), port(TextOf(httpgetportedit), 37),
         IntExpr(httpgettimeoutedit, 6),
         StrExpr(httpgetfileedit, 7),
         Rule(TextOf(httpgetuseredit), IsStrExpression, 8, ticked(httpgetusercheckbox)),
         Rule(TextOf(httpgetpasswordedit), IsStrExpression, 9, ticked(httpgetusercheckbox)),
         Rule(value(GetProxy.Server), IsStrExpression, 10, getProxy),
         Rule(value(GetProxy.Port), IsIntExpression, 11, getProxy), port(value(GetProxy.Port), 38, getProxy),
         Rule(value(GetProxy.User), IsStrExpression, 28, getProxy),
         Rule(value(GetProxy.Password), IsStrExpression, 29, getProxy), StrExpr(httpputserveredit, 12),
         IntExpr(httpputportedit, 13), port(TextOf(httpputportedit), 39), IntExpr(httpputtimeoutedit, 14),
         StrExpr(httpputfileedit, 15),
         StrExpr(httpputfile2Edit, 36),
         Rule(TextOf(httpputuserEdit), IsStrExpression, 16, ticked(httpputuserCheckBox)),
         Rule(TextOf(HttpPutPasswordEdit), IsStrExpression, 17, ticked(httpputuserCheckBox)),
         Rule(value(PostProxy.Server), IsStrExpression, 18, putProxy),
         Rule(value(PostProxy.Port), IsIntExpression, 19, putProxy), port(value(PostProxy.Port), 40, putProxy),
         Rule(value(PostProxy.User), IsStrExpression, 31, putProxy),
         Rule(value(PostProxy.Password), IsStrExpression, 32, putProxy),
         Rule(TextOf(connvaredit), IsListVar, 20, ForAction(0)),
         Rule(comboText(rasconnectComboBox), IsStrExpression, 21), IntExpr(rasconnecttimeoutEdit, 22),
         Rule(comboText(RasdisconnectComboBox), IsStrExpression, 21),
         Rule(TextOf(rasconnectipEdit), IsStrOrListVar, 27, {}, kOnlyWhenNotEmpty),
         RangeCheck(comboText(SSLVersionComboBox), ranges::HttpTls, 30),
         RangeCheck(comboText(SSLVersionComboBox2), ranges::HttpTls, 33),
         Rule(comboText(ContentComboBox), IsStrExpression, 34)},
        tCheckForm::AllFields);
}

}  // namespace tavrix::designer::dialogs
