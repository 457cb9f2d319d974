/*
 * Carries the designer's settings between tSDKKonfig and the registry store. LoadSDKSettings takes
 * them from the user's hive, the data folder from the machine's, and fills gaps with defaults;
 * SaveSDKSettings writes under the same keys, value names and index formulas, so a change in one
 * needs the same change in the other. LoadOldSDKSettings reads a layout where a value is a key of
 * its own and puts it over what is already set. Lists are kept either as a count with numbered
 * values or as a fixed row of numbered slots. Nothing is cached here: each call works on the store
 * and on the object it is given.
 */
#include "txSDKReg.h"

#include <string_view>

#include "txRecDef.h"
#include "txReg.h"

namespace tavrix::designer {

using platform::RegRoot;
using runtime::tFileRef;
using runtime::TRegExt;

namespace {

// The keys hang below SDKRegistryBase, which has no backslash at its end, so each one brings its
// own at the front. ReadChars builds on kSdk and relies on the backslash at the end as well.
constexpr const char* kSdk = "\\TavrixSDK\\";
constexpr const char* kWaveBrowse = "\\TavrixSDK\\wavebrowse\\";
constexpr const char* kFax = "\\TavrixSDK\\fax\\";
constexpr const char* kRecSignal = "\\TavrixSDK\\recsignal\\";
constexpr const char* kConfirmations = "\\TavrixSDK\\confirmations\\";
constexpr const char* kExplicitPath = "\\TavrixSDK\\explicitpath\\";
constexpr const char* kHistory = "\\TavrixSDK\\history\\";
constexpr const char* kWindow = "\\TavrixSDK\\window\\";
constexpr const char* kOpenDoc = "\\TavrixSDK\\opendoc\\";
// Bounds the loops over languages and the range check in DefaultReadChars. The keys readchars0 to
// readchars5 follow from it, so one language more needs a suffix below and a slot in
// tSDKKonfig::ReadChars.
constexpr int kLanguages = 6;
// The installed fax viewer, found on the program path.
constexpr const char* kDefaultPagora = "pagora";

// The position is the stored number: entry 10, Stern, is the default for the value name10, and
// entry 12, a, the one for name12. Another order would change the defaults of values not yet
// stored.
const char* const kConfirmationNames[16] = {"0", "1", "2",     "3",     "4", "5", "6", "7",
                                            "8", "9", "Stern", "Raute", "a", "b", "c", "d"};
// A name plus a digit 0 to 4 is the value name, and the order here fixes the place in
// ExplicitPaths: dbdirs3 has k = 2 and i = 3 and lands at 2 * 5 + 3 = 13.
const char* const kExplicitNames[4] = {"wavedirs", "faxdirs", "dbdirs", "textdirs"};
const char* const kLanguageSuffix[kLanguages] = {"", "_E", "_F", "_IT", "_ES", "_PT"};

// The limit counts bytes, and a text of exactly max bytes stays whole.
std::string Cut(std::string s, size_t max) {
    if (s.size() > max) s.resize(max);
    return s;
}

// Language 2 gives "\TavrixSDK\readchars2\", the key that holds the count and the numbered char,
// name and folder values of that list.
std::string ReadChars(int language) { return std::string(kSdk) + "readchars" + std::to_string(language) + "\\"; }

// Turns the out-parameter of ReadStr into a result, so that a value can be read in the middle of
// an expression or an initializer list.
std::string Str(const TRegExt& reg, std::string_view key, std::string_view name, std::string_view def = {}) {
    std::string v;
    reg.ReadStr(key, name, v, def);
    return v;
}

void AddDigits(std::vector<tReadCharEntry>& list, std::string_view suffix) {
    // Adds to whatever the list already holds; with the suffix "_F" the digit 7 gets the name
    // "7_F".
    for (char c = '0'; c <= '9'; ++c)
        list.push_back({c, {std::string(1, c) + std::string(suffix), tFileRef::CommonAnnouncements}});
}

// An older-layout number: decimal, or hexadecimal after "$"; def when it is neither.
int32_t OldInt(std::string_view key, std::string_view def) {
    // The number is read as text and parsed here, so "$007f" gives 127. The default is parsed the
    // same way, and one that is no number would throw out of the handler; the callers pass
    // literals that parse.
    const std::string text = runtime::ReadHKLMDefault(key, def);
    try {
        return runtime::ParseInt(text);
    } catch (const runtime::tFormatError&) {
        return runtime::ParseInt(def);
    }
}
std::string OldStr(std::string_view key, std::string_view def = {}) { return runtime::ReadHKLMDefault(key, def); }

void LoadReadChars(const TRegExt& user, tSDKKonfig& s) {
    for (int j = 0; j < kLanguages; ++j) {
        auto& list = s.ReadChars[j];
        list.clear();
        const std::string key = ReadChars(j);
        const int32_t count = user.ReadInt(key, "count", -1);
        // A count of -1 stands for a list that was not stored and brings the defaults. A stored 0
        // is a real, empty list and stays empty, because the loop below does not run.
        if (count == -1) {
            list = DefaultReadChars(j);
            continue;
        }
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const std::string ch = Str(user, key, "char" + n);
            // An empty char value becomes the NUL character, the reverse of what SaveSDKSettings
            // writes for it.
            list.push_back({ch.empty() ? '\0' : ch[0],
                            {Cut(Str(user, key, "name" + n), tSDKKonfig::MaxFileName), user.ReadInt(key, "folder" + n, 0)}});
        }
    }
}

}  // namespace

std::vector<tReadCharEntry> DefaultReadChars(int language) {
    std::vector<tReadCharEntry> list;
    // Has to come before kLanguageSuffix is indexed: an unknown language gets an empty list
    // instead of a read beyond the table.
    if (language < 0 || language >= kLanguages) return list;
    AddDigits(list, kLanguageSuffix[language]);
    const char* star = nullptr;
    const char* hash = nullptr;
    // The comma makes both assignments one statement, so the if governs the pair and star alone
    // tells later whether both names exist. Languages 2 to 4 keep null and end with ten entries;
    // 0, 1 and 5 get twelve.
    if (language == 0) star = "Stern", hash = "Raute";
    if (language == 1) star = "Star", hash = "Hash";
    if (language == 5) star = "Asterisco_PT", hash = "Cardinal_PT";
    if (star) {
        list.push_back({'*', {star, tFileRef::CommonAnnouncements}});
        list.push_back({'#', {hash, tFileRef::CommonAnnouncements}});
    }
    return list;
}

void LoadSDKSettings(tSDKKonfig& s) {
    const TRegExt user(RegRoot::CurrentUser, SDKRegistryBase);
    const TRegExt machine(RegRoot::LocalMachine, SDKRegistryBase);

    s.PagoraPath = Str(user, kSdk, "Pagoraer");
    // The order of the three sources matters: the user's value, this single key, then
    // kDefaultPagora further down. With the default set earlier the text would no longer be empty
    // and this key would not be asked.
    if (s.PagoraPath.empty()) s.PagoraPath = runtime::ReadRegString("\\TavrixSDK\\Pagoraer", "");
    s.DataPath = Str(machine, kSdk, "path");
    // After both sources DataPath may still be empty. No default is set, so a caller can tell that
    // no data folder is configured.
    if (s.DataPath.empty()) s.DataPath = runtime::ReadRegString("\\TavrixServer\\Path", "");
    if (s.PagoraPath.empty()) s.PagoraPath = kDefaultPagora;

    s.Trace = user.ReadInt(kSdk, "trace", 127);
    s.Debug = user.ReadBool(kSdk, "debug", false);
    s.Editor = Str(user, kSdk, "editor", "write");
    s.Tips = user.ReadBool(kSdk, "tips", true);
    s.ReloadServer = user.ReadBool(kSdk, "reloadserver", true);
    s.AckConnectionDeletion = user.ReadBool(kSdk, "ackconnectiondeletion", false);
    s.UseController = user.ReadInt(kSdk, "usecontroller", 1);

    s.WaveBrowseNumber = Str(user, kWaveBrowse, "number");
    s.WaveBrowseFormat = user.ReadInt(kWaveBrowse, "format", 0);
    s.WaveBrowseViaCapi = user.ReadBool(kWaveBrowse, "viacapi", false);
    s.WaveBrowseChargeTrap = user.ReadInt(kWaveBrowse, "chargetrap", 120);
    s.WaveBrowseConnectTimer = user.ReadInt(kWaveBrowse, "connecttimer", 20);
    s.WaveBrowseMsn = Str(user, kWaveBrowse, "msn");

    // The default is a text of two quotation marks, not an empty one.
    s.FaxStationId = Cut(Str(user, kFax, "stationid", "\"\""), tSDKKonfig::MaxFaxStationId);
    s.FaxHeadline = Cut(Str(user, kFax, "headline", "\"\""), tSDKKonfig::MaxFaxHeadline);
    s.RecSignal = {Cut(Str(user, kRecSignal, "name"), tSDKKonfig::MaxFileName), user.ReadInt(kRecSignal, "folder", 0)};

    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        s.Confirmations[i] = {Str(user, kConfirmations, "name" + n, kConfirmationNames[i]),
                              user.ReadInt(kConfirmations, "folder" + n, tFileRef::CommonAnnouncements)};
    }
    LoadReadChars(user, s);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 5; ++i)
            s.ExplicitPaths[k * 5 + i] = Str(user, kExplicitPath, kExplicitNames[k] + std::to_string(i));

    // Cleared first, so that a second load does not double the list. Empty slots are skipped and
    // the rest close up: with his0 and his2 filled and his1 empty, the entries become 0 and 1.
    s.History.clear();
    for (size_t i = 0; i < tSDKKonfig::MaxHistory; ++i) {
        std::string his = Str(user, kHistory, "his" + std::to_string(i));
        if (!his.empty()) s.History.push_back(std::move(his));
    }
    s.WindowState = user.ReadInt(kWindow, "windowstate", 0);
    s.WindowLeft = user.ReadInt(kWindow, "left", 0);
    s.WindowTop = user.ReadInt(kWindow, "top", 0);
    s.WindowWidth = user.ReadInt(kWindow, "width", 640);
    s.WindowHeight = user.ReadInt(kWindow, "height", 480);

    s.OpenDocs.clear();
    const int32_t docs = user.ReadInt(kOpenDoc, "count", 0);
    // Here the count decides, not the content: a document value that is missing still takes its
    // place as an empty text.
    for (int32_t i = 0; i < docs; ++i) s.OpenDocs.push_back(Str(user, kOpenDoc, "doc" + std::to_string(i)));
}

bool SaveSDKSettings(const tSDKKonfig& s) {
    const TRegExt user(RegRoot::CurrentUser, SDKRegistryBase);
    bool ok = true;
    // The write on the right of &= runs whatever ok holds, so one refused value makes the result
    // false but does not stop the writes after it. A form with && would skip them.
    auto str = [&](std::string_view key, std::string_view name, std::string_view v) { ok &= user.WriteStr(key, name, v); };
    auto num = [&](std::string_view key, std::string_view name, int32_t v) { ok &= user.WriteInt(key, name, v); };
    auto flag = [&](std::string_view key, std::string_view name, bool v) { ok &= user.WriteBool(key, name, v); };

    str(kSdk, "Pagoraer", s.PagoraPath);
    str(kSdk, "path", s.DataPath);
    num(kSdk, "trace", s.Trace);
    flag(kSdk, "debug", s.Debug);
    str(kSdk, "editor", s.Editor);
    flag(kSdk, "tips", s.Tips);
    flag(kSdk, "reloadserver", s.ReloadServer);
    flag(kSdk, "ackconnectiondeletion", s.AckConnectionDeletion);
    num(kSdk, "usecontroller", s.UseController);

    str(kWaveBrowse, "number", s.WaveBrowseNumber);
    num(kWaveBrowse, "format", s.WaveBrowseFormat);
    flag(kWaveBrowse, "viacapi", s.WaveBrowseViaCapi);
    num(kWaveBrowse, "chargetrap", s.WaveBrowseChargeTrap);
    num(kWaveBrowse, "connecttimer", s.WaveBrowseConnectTimer);
    str(kWaveBrowse, "msn", s.WaveBrowseMsn);

    str(kFax, "stationid", s.FaxStationId);
    str(kFax, "headline", s.FaxHeadline);
    str(kRecSignal, "name", s.RecSignal.Name);
    num(kRecSignal, "folder", s.RecSignal.Folder);

    for (int i = 0; i < 16; ++i) {
        const std::string n = std::to_string(i);
        str(kConfirmations, "name" + n, s.Confirmations[i].Name);
        num(kConfirmations, "folder" + n, s.Confirmations[i].Folder);
    }
    for (int j = 0; j < kLanguages; ++j) {
        const std::string key = ReadChars(j);
        const auto& list = s.ReadChars[j];
        // Written for an empty list too: without a stored 0 the next LoadReadChars would find no
        // count and bring the defaults back.
        num(key, "count", static_cast<int32_t>(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            const std::string n = std::to_string(i);
            str(key, "char" + n, list[i].Char == '\0' ? std::string() : std::string(1, list[i].Char));
            str(key, "name" + n, list[i].Ref.Name);
            num(key, "folder" + n, list[i].Ref.Folder);
        }
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 5; ++i) str(kExplicitPath, kExplicitNames[k] + std::to_string(i), s.ExplicitPaths[k * 5 + i]);
    for (size_t i = 0; i < s.History.size(); ++i) str(kHistory, "his" + std::to_string(i), s.History[i]);
    num(kWindow, "windowstate", s.WindowState);
    num(kWindow, "left", s.WindowLeft);
    num(kWindow, "top", s.WindowTop);
    num(kWindow, "width", s.WindowWidth);
    num(kWindow, "height", s.WindowHeight);
    num(kOpenDoc, "count", static_cast<int32_t>(s.OpenDocs.size()));
    for (size_t i = 0; i < s.OpenDocs.size(); ++i) str(kOpenDoc, "doc" + std::to_string(i), s.OpenDocs[i]);
    return ok;
}

void LoadOldSDKSettings(tSDKKonfig& s) {
    // History, open documents, window place, UseController and AckConnectionDeletion are not
    // touched in this function and keep what the object held before.
    const std::string cfg = "\\TavrixSDK\\config\\";
    s.PagoraPath = OldStr("\\TavrixSDK\\Pagoraer", kDefaultPagora);
    s.DataPath = OldStr("\\TavrixSDK\\Path");
    s.Tips = OldInt("\\TavrixSDK\\Tips", "1") != 0;
    // No key is read for this one, nor for WaveBrowseConnectTimer below; both constants equal the
    // defaults in LoadSDKSettings.
    s.ReloadServer = true;
    s.WaveBrowseNumber = OldStr(cfg + "wavebrowse\\number");
    s.WaveBrowseFormat = OldInt(cfg + "wavebrowse\\format", "0");
    s.WaveBrowseViaCapi = OldInt(cfg + "wavebrowse\\viacapi", "0") != 0;
    s.WaveBrowseChargeTrap = OldInt(cfg + "wavebrowse\\chargetrap", "120");
    s.WaveBrowseMsn = OldStr(cfg + "wavebrowse\\msn");
    s.Editor = OldStr(cfg + "editor", "notepad.exe");
    s.WaveBrowseConnectTimer = 20;
    s.FaxStationId = Cut(OldStr(cfg + "fax\\stationid", "\"\""), tSDKKonfig::MaxFaxStationId);
    s.FaxHeadline = Cut(OldStr(cfg + "fax\\headline", "\"\""), tSDKKonfig::MaxFaxHeadline);
    s.RecSignal = {OldStr(cfg + "recsignal\\name"), OldInt(cfg + "recsignal\\folder", "0")};
    for (int i = 0; i < 16; ++i) {
        const std::string key = cfg + "confirm" + std::to_string(i);
        s.Confirmations[i] = {OldStr(key + "\\name", kConfirmationNames[i]), OldInt(key + "\\folder", "2")};
    }
    // "$007f" is 127 in hexadecimal, the same default that LoadSDKSettings uses for trace.
    s.Trace = OldInt("\\TavrixSDK\\trace", "$007f");
    s.Debug = OldInt("\\TavrixSDK\\debug", "0") != 0;

    for (int j = 0; j < kLanguages; ++j) {
        auto& list = s.ReadChars[j];
        // The count is a key beside the list's own, readcharscount0 next to readchars0, and -1
        // again stands for a list that was not stored.
        const int32_t count = OldInt(cfg + "readcharscount" + std::to_string(j), "-1");
        if (count == -1) {
            AddDigits(list, j == 0 ? "" : "_E");
            if (j == 0) {
                list.push_back({'*', {"Stern", tFileRef::CommonAnnouncements}});
                list.push_back({'#', {"Raute", tFileRef::CommonAnnouncements}});
            }
            continue;
        }
        const std::string key = cfg + "readchars" + std::to_string(j) + "\\";
        for (int32_t i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            const std::string ch = OldStr(key + "char" + n);
            list.push_back({ch.empty() ? '\0' : ch[0], {OldStr(key + "name" + n), OldInt(key + "folder" + n, "0")}});
        }
    }
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 5; ++i)
            s.ExplicitPaths[k * 5 + i] = OldStr(cfg + "explcit\\" + kExplicitNames[k] + std::to_string(i));
}

}  // namespace tavrix::designer
