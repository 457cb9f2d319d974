/*
 * Reads and writes the fax forwarding settings and the document archive in the current user's
 * registry tree, and checks and repackages them for a transfer. The small helpers at the top each
 * reach one value under FaxSendKey; loading fills a FaxSendSettings through them with a default
 * per value, and saving puts a part of the fields back. CheckTransfer judges a page as typed, with
 * ports still as text, while SettingsMissing judges loaded settings. HttpOf and MailOf cut loaded
 * settings down to what one kind of transfer takes. Nothing is cached here, so a new load asks the
 * store again.
 */
#include "FmailSettings.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <initializer_list>

#include "tavrix/platform/Registry.h"

namespace tavrix::pagora {

namespace {

using platform::RegRoot;
using platform::Registry;

platform::Registry& Reg() { return Registry::instance(); }

std::string Str(const char* name, const std::string& def = {}) {
    return Reg().getString(RegRoot::CurrentUser, FaxSendKey, name).value_or(def);
}
// The stored number is unsigned; the cast brings back a negative one that PutInt wrote, so -1 goes
// out as 0xFFFFFFFF and returns as -1.
int Int(const char* name, int def) {
    const auto v = Reg().getDword(RegRoot::CurrentUser, FaxSendKey, name);
    return v ? static_cast<int>(*v) : def;
}
// A missing value gives an empty list. Without an empty entry the find returns end() and the erase
// removes nothing; {"a", "", "b"} becomes {"a"}.
std::vector<std::string> Multi(const char* name) {
    std::vector<std::string> v = Reg().getMultiSz(RegRoot::CurrentUser, FaxSendKey, name).value_or(std::vector<std::string>{});
    // An empty entry ends the list, as the store's readers agree.
    v.erase(std::find(v.begin(), v.end(), std::string()), v.end());
    return v;
}
// Each write counts into ok: a store that refuses one is reported once, after all were tried.
void PutStr(bool& ok, const char* name, const std::string& v) {
    // The &= does not short-circuit: the write runs even when ok is already false, and a later
    // success cannot turn ok true again.
    ok &= Reg().setString(RegRoot::CurrentUser, FaxSendKey, name, v).ok();
}
void PutInt(bool& ok, const char* name, int v) {
    ok &= Reg().setDword(RegRoot::CurrentUser, FaxSendKey, name, static_cast<uint32_t>(v)).ok();
}
void PutMulti(bool& ok, const char* name, const std::vector<std::string>& v) {
    ok &= Reg().setMultiSz(RegRoot::CurrentUser, FaxSendKey, name, v).ok();
}

}  // namespace

// The defaults given here repeat the member initialisers of FaxSendSettings, so a change to one
// belongs in both places.
FaxSendSettings LoadFaxSend() {
    (void)Reg().createKey(RegRoot::CurrentUser, FaxSendKey);  // a read-only store still reads
    FaxSendSettings s;
    s.TransferType = Int("TransferType", 0);
    s.SMTPServer = Str("SMTPServer");
    s.SMTPPort = Int("SMTPPort", 25);
    s.POP3Server = Str("POP3Server");
    s.POP3Port = Int("POP3Port", 110);
    s.Username = Str("Username");
    s.Password = Str("Password");
    s.Gateway = Str("GateWay");
    s.OwnAddress = Str("OwnAddress");
    s.HTTPServer = Str("HTTPServer");
    s.HTTPPort = Int("HTTPPort", 80);
    s.UseProxy = Int("UseProxy", 0) != 0;
    s.ProxyServer = Str("ProxyServer");
    s.ProxyPort = Int("ProxyPort", 80);
    s.UseAuth = Int("UseAuth", 0) != 0;
    s.SSLVersion = Int("SSLVersion", 0);
    s.AllowRedir = Int("AllowRedir", 1) != 0;
    s.Crypted = Int("Crypted", 1) != 0;
    s.DestDir = Str("DestDir");
    s.Retries = Int("Retries", 80);
    s.DialedNums = Multi("DialedNums");
    s.Headlines = Multi("Headlines");
    s.StationIDs = Multi("StationIDs");
    s.UsedStore = Str("UsedStore");
    // Only a stored 1 sets this flag and the next, unlike the != 0 flags: a stored 2 gives false
    // here but true for UseProxy.
    s.DontShowConfig = Int("DontShowConfig", 0) == 1;
    s.DontChangeIDs = Int("DontChangeIDs", 0) == 1;
    s.VerifyCertificate = Int("VerifyCertificate", 1) != 0;
    s.CAFile = Str("CAFile");
    s.ContactFiles = Multi("ContactFiles");
    return s;
}

// Retries, DontShowConfig, DontChangeIDs, VerifyCertificate, CAFile and ContactFiles are loaded
// but not written here, so a save leaves their stored values as they were. A refused write does
// not undo the others.
bool SaveFaxSend(const FaxSendSettings& s) {
    bool ok = true;
    PutMulti(ok, "DialedNums", s.DialedNums);
    PutMulti(ok, "Headlines", s.Headlines);
    PutMulti(ok, "StationIDs", s.StationIDs);
    PutStr(ok, "UsedStore", s.UsedStore);
    // The name's spelling changes; the store's names are not case sensitive.
    (void)Reg().deleteValue(RegRoot::CurrentUser, FaxSendKey, "GateWay");
    // Must follow the delete: the two names differ only in case, so deleting afterwards would
    // remove the value just written. LoadFaxSend finds it under its own spelling for the same
    // reason.
    PutStr(ok, "Gateway", s.Gateway);
    PutStr(ok, "OwnAddress", s.OwnAddress);
    PutStr(ok, "Username", s.Username);
    PutStr(ok, "Password", s.Password);
    PutStr(ok, "POP3Server", s.POP3Server);
    PutStr(ok, "SMTPServer", s.SMTPServer);
    PutInt(ok, "POP3Port", s.POP3Port);
    PutInt(ok, "SMTPPort", s.SMTPPort);
    PutInt(ok, "HTTPPort", s.HTTPPort);
    PutInt(ok, "ProxyPort", s.ProxyPort);
    PutInt(ok, "SSLVersion", s.SSLVersion);
    PutInt(ok, "AllowRedir", s.AllowRedir ? 1 : 0);
    PutInt(ok, "Crypted", s.Crypted ? 1 : 0);
    PutInt(ok, "UseProxy", s.UseProxy ? 1 : 0);
    PutInt(ok, "UseAuth", s.UseAuth ? 1 : 0);
    PutStr(ok, "HTTPServer", s.HTTPServer);
    PutStr(ok, "ProxyServer", s.ProxyServer);
    PutStr(ok, "DestDir", s.DestDir);
    PutInt(ok, "TransferType", s.TransferType);
    return ok;
}

// False means either that the key does not exist or that the store refused the number.
bool SaveRetries(int retries) {
    if (!Reg().keyExists(RegRoot::CurrentUser, FaxSendKey)) return false;
    bool ok = true;
    PutInt(ok, "Retries", retries);
    return ok;
}

// A handed-in number wins over the stored one, then the range is applied: stored 80 with -1 gives
// 10, handed-in 0 gives 1, handed-in 5 stays 5.
int RetriesField(int stored, int handedIn) { return std::clamp(handedIn != -1 ? handedIn : stored, 1, 10); }

// Tests one decisive field per type, far less than CheckTransfer does. Types 0 to 2 share the
// gateway test with any unknown type.
bool SettingsMissing(const FaxSendSettings& s) {
    switch (s.TransferType) {
    case 3: return s.HTTPServer.empty();
    case 4: return s.DestDir.empty();
    default: return s.Gateway.empty();
    }
}

namespace {

// Accepts an optional sign and one to ten digits whose value fits a 32-bit int; empty text, a lone
// sign and blanks fail.
bool IsNumber(const std::string& s) {
    size_t i = (!s.empty() && (s[0] == '-' || s[0] == '+')) ? 1 : 0;
    // The limit of ten digits comes before the conversion, so stoll below cannot overflow and
    // throw. Leading zeros count as digits.
    if (i >= s.size() || s.size() - i > 10) return false;
    for (; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    // Ten digits can still be too large for an int: "2147483647" passes, "2147483648" does not.
    return std::stoll(s) >= INT32_MIN && std::stoll(s) <= INT32_MAX;
}

// The conditions are worked out while the list is built, so the order of the entries decides only
// which message wins.
struct Check {
    bool failed;
    const char* message;
};

std::optional<std::string> FirstFailure(std::initializer_list<Check> checks) {
    for (const Check& c : checks)
        if (c.failed) return std::string(c.message);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> CheckTransfer(int type, const TransferFields& f, bool strict) {
    // With strict false this lambda is false for any text, which switches off the emptiness checks
    // and leaves the port checks in force.
    const auto empty = [strict](const std::string& s) { return strict && s.empty(); };
    const char* ownEmpty = "Eigene Email-Adresse darf nicht leer sein!";
    const char* gatewayEmpty = "Gateway-Email-Adresse darf nicht leer sein!";
    const char* smtpEmpty = "SMTP-Server darf nicht leer sein!";
    switch (type) {
    case 0:
        return FirstFailure({{!IsNumber(f.SMTPPort), "SMTP-Port fehlerhaft!"}, {empty(f.OwnAddress), ownEmpty},
                             {empty(f.Gateway), gatewayEmpty}, {empty(f.SMTPServer), smtpEmpty}});
    case 1:
        return FirstFailure({{!IsNumber(f.SMTPPort), "SMTP-Port fehlerhaft"}, {empty(f.OwnAddress), ownEmpty},
                             {empty(f.Gateway), gatewayEmpty}, {empty(f.SMTPServer), smtpEmpty}});
    case 2:
        return FirstFailure({{!IsNumber(f.SMTPPort), "SMTP-Port fehlerhaft"},
                             {!IsNumber(f.POP3Port), "POP3-Port fehlerhaft"},
                             {empty(f.OwnAddress), ownEmpty},
                             {empty(f.Gateway), gatewayEmpty},
                             {empty(f.SMTPServer), smtpEmpty},
                             {empty(f.POP3Server), "POP3-Server darf nicht leer sein!"}});
    case 3:
        // Both ports must be numbers even when no proxy is used. The login check fails only if
        // user name and password are both empty; one of them filled in passes.
        return FirstFailure(
            {{!IsNumber(f.HTTPPort), "HTTP-Port fehlerhaft"},
             {!IsNumber(f.ProxyPort), "Proxy-Port fehlerhaft"},
             {f.UseProxy && empty(f.ProxyServer), "Proxy Adresse darf nicht leer sein!"},
             {f.UseAuth && empty(f.Username) && f.Password.empty(), "Username/Passwort dürfen nicht leer sein!"},
             {empty(f.HTTPServer), "Web-Server Adresse darf nicht leer sein!"}});
    case 4:
        return FirstFailure({{empty(f.DestDir), "Ziel-Verzeichnis darf nicht leer sein!"}});
    default:
        return std::nullopt;
    }
}

std::vector<ArchiveEntry> LoadArchive() {
    (void)Reg().createKey(RegRoot::CurrentUser, ArchiveKey);
    std::vector<ArchiveEntry> out;
    // The value's name is the description and its data the file name. Values of another type and
    // the key's unnamed default value are skipped; entries start unticked.
    for (const platform::RegValue& v : Reg().values(RegRoot::CurrentUser, ArchiveKey))
        if (v.type == platform::RegType::Sz && !v.name.empty()) out.push_back({v.name, v.asString(), false});
    return out;
}

bool SaveArchive(const std::vector<ArchiveEntry>& entries) {
    // All or nothing: a store that refuses a write keeps the archive it had.
    auto store = Reg().store(RegRoot::CurrentUser);
    const std::string key = platform::Registry::treeName(RegRoot::CurrentUser) + "\\" + ArchiveKey;
    return store
        ->transaction([&](platform::RegistryStore& st) {
            // Removing the whole key also drops entries no longer in the list. A failed delete
            // counts only if the key is still there, so a first save without an archive key goes
            // on.
            if (platform::Status r = st.deleteKey(key); !r && st.keyExists(key)) return r;
            if (platform::Status r = st.createKey(key); !r) return r;
            for (const ArchiveEntry& e : entries) {
                platform::RegValue v{e.Description, platform::RegType::Sz, e.FileName};
                // Returning the failed status ends the transaction early, and SaveArchive then
                // returns false.
                if (platform::Status r = st.setValue(key, v); !r) return r;
            }
            return platform::Status();
        })
        .ok();
}

HttpTransfer HttpOf(const FaxSendSettings& s) {
    HttpTransfer t;
    t.Server = s.HTTPServer;
    t.Port = s.HTTPPort;
    t.UseProxy = s.UseProxy;
    t.ProxyServer = s.ProxyServer;
    t.ProxyPort = s.ProxyPort;
    t.UseAuth = s.UseAuth;
    t.Username = s.Username;
    t.Password = s.Password;
    t.SSLVersion = s.SSLVersion;
    t.AllowRedir = s.AllowRedir;
    t.VerifyCertificate = s.VerifyCertificate;
    t.CAFile = s.CAFile;
    t.OwnAddress = s.OwnAddress;
    return t;
}

// Type is copied unchanged because SendFaxSMTP picks the kind of login by it.
MailTransfer MailOf(const FaxSendSettings& s) {
    MailTransfer t;
    t.Type = s.TransferType;
    t.SMTPServer = s.SMTPServer;
    t.SMTPPort = s.SMTPPort;
    t.POP3Server = s.POP3Server;
    t.POP3Port = s.POP3Port;
    t.Username = s.Username;
    t.Password = s.Password;
    t.OwnAddress = s.OwnAddress;
    t.Gateway = s.Gateway;
    return t;
}

}  // namespace tavrix::pagora
