// tSysFileElement: registry values and keys in the registry store, ini values and sections
// through the service's own ini reader and writer. Everything runs on the engine thread.
#include "txElementsSysFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "ParserVars.h"
#include "ScriptState.h"
#include "registryx.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementsFileOps.h"
#include "txElementsSysFileIni.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
using platform::Registry;
using platform::RegRoot;
using platform::RegType;

namespace {

struct tSysFileIntKey {
    const char* Key;
    int32_t tSysFileElement::*Field;
};
const tSysFileIntKey kSysFileIntKeys[] = {
    {"action", &tSysFileElement::Action},         {"rvrmainkey", &tSysFileElement::RvrMainKey},
    {"rvwmainkey", &tSysFileElement::RvwMainKey}, {"rvdmainkey", &tSysFileElement::RvdMainKey},
    {"rvemainkey", &tSysFileElement::RveMainKey}, {"rkcmainkey", &tSysFileElement::RkcMainKey},
    {"rkdmainkey", &tSysFileElement::RkdMainKey}, {"rkemainkey", &tSysFileElement::RkeMainKey},
};

struct tSysFileTextKey {
    const char* Key;
    std::string tSysFileElement::*Field;
};
const tSysFileTextKey kSysFileTextKeys[] = {
    {"rvrsubkey", &tSysFileElement::RvrSubKey},   {"rvrname", &tSysFileElement::RvrName},
    {"rvrvar", &tSysFileElement::RvrVar},         {"rvwsubkey", &tSysFileElement::RvwSubKey},
    {"rvwname", &tSysFileElement::RvwName},       {"rvwvalue", &tSysFileElement::RvwValue},
    {"rvdsubkey", &tSysFileElement::RvdSubKey},   {"rvdname", &tSysFileElement::RvdName},
    {"rvesubkey", &tSysFileElement::RveSubKey},   {"rvevar", &tSysFileElement::RveVar},
    {"rkcsubkey", &tSysFileElement::RkcSubKey},   {"rkdsubkey", &tSysFileElement::RkdSubKey},
    {"rkesubkey", &tSysFileElement::RkeSubKey},   {"rkevar", &tSysFileElement::RkeVar},
    {"ivrfile", &tSysFileElement::IvrFile},       {"ivrsection", &tSysFileElement::IvrSection},
    {"ivrname", &tSysFileElement::IvrName},       {"ivrvar", &tSysFileElement::IvrVar},
    {"ivwfile", &tSysFileElement::IvwFile},       {"ivwsection", &tSysFileElement::IvwSection},
    {"ivwname", &tSysFileElement::IvwName},       {"ivwvalue", &tSysFileElement::IvwValue},
    {"ivdfile", &tSysFileElement::IvdFile},       {"ivdsection", &tSysFileElement::IvdSection},
    {"ivdname", &tSysFileElement::IvdName},       {"ivefile", &tSysFileElement::IveFile},
    {"ivesection", &tSysFileElement::IveSection}, {"ivevar", &tSysFileElement::IveVar},
    {"isdfile", &tSysFileElement::IsdFile},       {"isdsection", &tSysFileElement::IsdSection},
    {"isefile", &tSysFileElement::IseFile},       {"isevar", &tSysFileElement::IseVar},
};

// The variable named name at the running project's level, created when missing, of any kind;
// nullptr after failing (missing 3, constant 10).
rt::tVar* ResolveAny(tElement& e, const std::string& name) {
    rt::tVar* v = nullptr;
    bool isConst = false;
    {
        rt::ScriptStateLock lock;
        v = e.Line->Variables.GetVar(name, e.Line->VariableLevel(), isConst);
    }
    if (!v) {
        kit::Fail(e, "errWrongExpr", name + ": " + std::to_string(kit::VarMissing));
        return nullptr;
    }
    if (isConst || v->IsConst) {
        kit::Fail(e, "errOverwriteConst", name + ": " + std::to_string(kit::VarConstant));
        return nullptr;
    }
    return v;
}

// A resolved variable that must be a string list (fails with text and the name otherwise).
rt::tStrLstVar* ResolveList(tElement& e, const std::string& name, int text) {
    rt::tVar* v = ResolveAny(e, name);
    if (!v) return nullptr;
    if (rt::tStrLstVar* list = rt::AsListVar(v)) return list;
    kit::Fail(e, "errWrongExpr", e.Line->Text(text) + name);
    return nullptr;
}

// Decimal text of a 32-bit number, blanks around allowed.
bool ParseDecimal32(const std::string& text, int32_t& value) {
    size_t b = 0, end = text.size();
    while (b < end && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (end > b && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    if (b < end && text[b] == '+') ++b;
    const char* first = text.data() + b;
    const char* last = text.data() + end;
    if (first == last) return false;
    auto [p, ec] = std::from_chars(first, last, value, 10);
    return ec == std::errc() && p == last;
}

// False after failing the element (too many items for a list).
bool ReplaceList(tElement& e, rt::tStrLstVar* list, std::vector<std::string> items) {
    rt::ScriptStateLock lock;
    return kit::PutList(e, list, std::move(items));
}

// The value of an expression that may be a string, an integer or (lists allowed) the name of
// a string-list variable.
struct tValue {
    enum Kind { Str, Int, List } kind = Str;
    std::string text;
    int32_t number = 0;
    std::vector<std::string> items;
};

bool EvalValue(tElementLine& line, const std::string& expr, bool listAllowed, tValue& out) {
    if (kit::EvalStr(line, expr, out.text)) {
        out.kind = tValue::Str;
        return true;
    }
    int64_t n = 0;
    if (kit::EvalInt(line, expr, n)) {
        out.kind = tValue::Int;
        out.number = static_cast<int32_t>(static_cast<uint32_t>(n));
        return true;
    }
    if (!listAllowed) return false;
    rt::ScriptStateLock lock;
    if (rt::tStrLstVar* list = rt::AsListVar(line.Variables.FindVar(expr))) {
        out.kind = tValue::List;
        out.items = list->Value;
        return true;
    }
    return false;
}

}  // namespace

std::optional<RegRoot> RootKeyOf(int32_t Index) {
    switch (Index) {
    case 0: return RegRoot::ClassesRoot;
    case 1: return RegRoot::CurrentUser;
    case 2: return RegRoot::LocalMachine;
    default: return std::nullopt;  // HKU, HKPD, HKCC, HKDD: no store here
    }
}

std::string EnsureLeadingBackslash(const std::string& Key) {
    return !Key.empty() && Key[0] == '\\' ? Key : "\\" + Key;
}

std::string IniFolder() {
    auto folder = Registry::instance().getString(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\ini", "folder");
    if (folder && !folder->empty()) {
        if (folder->back() != '\\' && folder->back() != '/') *folder += '\\';
        return *folder;
    }
    return kit::DataDirectory();
}

void tSysFileElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tSysFileElement*>(Template);
    if (!t) return;
    for (const tSysFileIntKey& k : kSysFileIntKeys) this->*k.Field = t->*k.Field;
    for (const tSysFileTextKey& k : kSysFileTextKeys) this->*k.Field = t->*k.Field;
}

bool tSysFileElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    const bool common = tElement::ParseParam(Tokens, Context);
    if (Tokens.size() != 2) return common;
    const std::string key = LowerAscii(Tokens[0]);
    for (const tSysFileIntKey& k : kSysFileIntKeys)
        if (key == k.Key) {
            this->*k.Field = ParseInt(Tokens[1]);
            return true;
        }
    for (const tSysFileTextKey& k : kSysFileTextKeys)
        if (key == k.Key) {
            this->*k.Field = Tokens[1];
            return true;
        }
    return common;
}

int32_t tSysFileElement::Start() {
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    switch (Action) {
    case 0: ReadValue(); break;
    case 1: WriteValue(); break;
    case 2: DeleteValue(); break;
    case 3: ListValues(); break;
    case 4: CreateKey(); break;
    case 5: DeleteKey(); break;
    case 6: ListKeys(); break;
    case 7: ReadIni(); break;
    case 8: WriteIni(); break;
    case 9: DeleteIniValue(); break;
    case 10: ListIniKeys(); break;
    case 11: DeleteIniSection(); break;
    case 12: ListIniSections(); break;
    default: kit::GoOn(*this, "sysfile/start/other/noout"); break;
    }
    return index;
}

bool tSysFileElement::Eval(const std::string& expr, int text, std::string& value) {
    if (kit::EvalStr(*Line, expr, value)) return true;
    kit::Fail(*this, "errWrongExpr", Line->Text(text) + expr);
    return false;
}

bool tSysFileElement::EvalRequired(const std::string& expr, int text, int required, std::string& value) {
    if (!Eval(expr, text, value)) return false;
    if (!value.empty()) return true;
    kit::Fail(*this, "errWrongInput", Line->Text(required));
    return false;
}

bool tSysFileElement::Prepare(const std::string& expr, int text, int required, std::string& key) {
    if (!EvalRequired(expr, text, required, key)) return false;
    if (key.back() != '\\') key += '\\';
    key = EnsureLeadingBackslash(key);
    return true;
}

// ---- Registry ----

namespace {

bool KeyOpen(std::optional<RegRoot> root, const std::string& key) {
    return root && Registry::instance().keyExists(*root, key);
}

}  // namespace

void tSysFileElement::ReadValue() {
    std::string key, name;
    if (!Prepare(RvrSubKey, 931, 932, key) || !Eval(RvrName, 933, name)) return;
    rt::tVar* v = ResolveAny(*this, RvrVar);
    if (!v) return;
    if (name.empty() && !rt::AsStrVar(v)) {
        kit::Fail(*this, "errWrongInput", Line->Text(934));
        return;
    }
    const auto root = RootKeyOf(RvrMainKey);
    if (!KeyOpen(root, key)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(935) + key);
        return;
    }
    Registry& reg = Registry::instance();
    const auto value = reg.getValue(*root, key, name);
    bool ok = value.has_value();
    if (ok && rt::AsStrVar(v)) {
        ok = value->type == RegType::Sz;
        rt::ScriptStateLock lock;
        if (ok && !kit::PutStr(*this, v, value->data)) return;
    } else if (ok && rt::AsIntVar(v)) {
        const auto dword = value->asDword();
        ok = dword.has_value();
        rt::ScriptStateLock lock;
        if (ok) rt::AsIntVar(v)->Value = static_cast<int32_t>(*dword);
    } else if (ok) {
        rt::TRegistryEx ex(*root);
        std::vector<std::string> items;
        try {
            ex.OpenKey(key, false);
            ex.ReadMultiSz(name, items);
        } catch (const rt::ERegistryException&) {
            ok = false;
        }
        rt::ScriptStateLock lock;
        if (ok && !kit::AppendList(*this, v, items)) return;
    }
    if (!ok) {
        kit::Fail(*this, "errMiscWin32", Line->Text(936) + name);
        return;
    }
    kit::StatusText(*this, 937, name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::WriteValue() {
    std::string key, name;
    if (!Prepare(RvwSubKey, 938, 939, key) || !Eval(RvwName, 940, name)) return;
    tValue value;
    if (!EvalValue(*Line, RvwValue, true, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(942) + RvwValue);
        return;
    }
    if (name.empty() && value.kind != tValue::Str) {
        kit::Fail(*this, "errWrongInput", Line->Text(941));
        return;
    }
    const auto root = RootKeyOf(RvwMainKey);
    Registry& reg = Registry::instance();
    if (!root || (!reg.keyExists(*root, key) && !reg.createKey(*root, key).ok())) {
        kit::Fail(*this, "errMiscWin32", Line->Text(943) + key);
        return;
    }
    bool ok = true;
    switch (value.kind) {
    case tValue::Str: ok = reg.setString(*root, key, name, value.text).ok(); break;
    case tValue::Int: ok = reg.setDword(*root, key, name, static_cast<uint32_t>(value.number)).ok(); break;
    case tValue::List: {
        rt::TRegistryEx ex(*root);
        try {
            ok = ex.OpenKey(key, false);
            if (ok) ex.WriteMultiSz(name, value.items);
        } catch (const rt::ERegistryException&) {
            ok = false;
        }
        break;
    }
    }
    if (!ok) {
        kit::Fail(*this, "errMiscWin32", Line->Text(944) + name);
        return;
    }
    kit::StatusText(*this, 945, name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::DeleteValue() {
    std::string key, name;
    if (!Prepare(RvdSubKey, 946, 947, key) || !EvalRequired(RvdName, 948, 949, name)) return;
    const auto root = RootKeyOf(RvdMainKey);
    if (!KeyOpen(root, key)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(950) + key);
        return;
    }
    Registry& reg = Registry::instance();
    if (!reg.getValue(*root, key, name) || !reg.deleteValue(*root, key, name).ok()) {
        kit::Fail(*this, "errMiscWin32", Line->Text(951) + name);
        return;
    }
    kit::StatusText(*this, 952, name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::ListValues() {
    std::string key;
    if (!Prepare(RveSubKey, 953, 954, key)) return;
    rt::tStrLstVar* list = ResolveList(*this, RveVar, 955);
    if (!list) return;
    const auto root = RootKeyOf(RveMainKey);
    if (!KeyOpen(root, key)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(956) + key);
        return;
    }
    std::vector<platform::RegValue> values;
    if (!Registry::instance().store(*root)->values(Registry::treeName(*root) + key, values).ok()) {
        kit::Fail(*this, "errMiscWin32", Line->Text(957) + key);
        return;
    }
    std::vector<std::string> names;
    for (const auto& v : values) names.push_back(v.name);
    if (!ReplaceList(*this, list, std::move(names))) return;
    kit::StatusText(*this, 958, key);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::CreateKey() {
    std::string key;
    if (!Prepare(RkcSubKey, 959, 960, key)) return;
    const auto root = RootKeyOf(RkcMainKey);
    Registry& reg = Registry::instance();
    if (!root || (!reg.keyExists(*root, key) && !reg.createKey(*root, key).ok())) {
        kit::Fail(*this, "errMiscWin32", Line->Text(961) + key);
        return;
    }
    kit::StatusText(*this, 962, key);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::DeleteKey() {
    std::string key;
    if (!Prepare(RkdSubKey, 963, 964, key)) return;
    const auto root = RootKeyOf(RkdMainKey);
    Registry& reg = Registry::instance();
    // The store deletes whole trees; a key with sub keys is refused here, as Windows does.
    if (!KeyOpen(root, key) || !reg.subKeys(*root, key).empty() || !reg.deleteKey(*root, key).ok()) {
        kit::Fail(*this, "errMiscWin32", Line->Text(965) + key);
        return;
    }
    kit::StatusText(*this, 966, key);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::ListKeys() {
    std::string key;
    if (!Prepare(RkeSubKey, 967, 968, key)) return;
    rt::tStrLstVar* list = ResolveList(*this, RkeVar, 969);
    if (!list) return;
    const auto root = RootKeyOf(RkeMainKey);
    if (!KeyOpen(root, key)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(970) + key);
        return;
    }
    std::vector<std::string> names;
    if (!Registry::instance().store(*root)->subKeys(Registry::treeName(*root) + key, names).ok()) {
        kit::Fail(*this, "errMiscWin32", Line->Text(971) + key);
        return;
    }
    if (!ReplaceList(*this, list, std::move(names))) return;
    kit::StatusText(*this, 972, key);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

// ---- Ini files ----

bool tSysFileElement::OpenIni(const std::string& file, int openText, tIniFile& ini) {
    // A bare or relative name lives in the configured folder.
    const std::string stored = StoredPathIn(IniFolder(), file);
    std::string native;
    int err = 0;
    if (!fileops::MapStoredPath(stored, native) || !ini.Load(native, err)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(openText) + file);
        return false;
    }
    return true;
}

void tSysFileElement::ReadIni() {
    std::string file, section, name;
    if (!EvalRequired(IvrFile, 973, 974, file) || !EvalRequired(IvrSection, 975, 976, section) ||
        !EvalRequired(IvrName, 977, 978, name))
        return;
    rt::tVar* v = ResolveAny(*this, IvrVar);
    if (!v) return;
    if (rt::AsListVar(v)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(979) + IvrVar);
        return;
    }
    tIniFile ini;
    if (!OpenIni(file, 980, ini)) return;
    std::string value;
    bool ok = ini.Read(section, name, value);
    if (ok && value.size() > 2047) value.resize(2047);  // what a profile read returns at most
    int32_t number = 0;
    if (ok && rt::AsIntVar(v)) ok = ParseDecimal32(value, number);
    if (!ok) {
        kit::Fail(*this, "errMiscWin32", Line->Text(981) + section + "/" + name);
        return;
    }
    {
        rt::ScriptStateLock lock;
        if (rt::AsStrVar(v)) {
            if (!kit::PutStr(*this, v, value)) return;
        } else {
            rt::AsIntVar(v)->Value = number;
        }
    }
    kit::StatusText(*this, 982, section + "/" + name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::WriteIni() {
    std::string file, section, name;
    if (!EvalRequired(IvwFile, 983, 984, file) || !EvalRequired(IvwSection, 985, 986, section) ||
        !EvalRequired(IvwName, 987, 988, name))
        return;
    tValue value;
    if (!EvalValue(*Line, IvwValue, false, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(989) + IvwValue);
        return;
    }
    tIniFile ini;
    if (!OpenIni(file, 990, ini)) return;
    ini.Write(section, name, value.kind == tValue::Str ? value.text : std::to_string(value.number));
    int err = 0;
    if (!ini.Save(err)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(991) + section + "/" + name);
        return;
    }
    kit::StatusText(*this, 992, section + "/" + name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::DeleteIniValue() {
    std::string file, section, name;
    if (!EvalRequired(IvdFile, 993, 994, file) || !EvalRequired(IvdSection, 995, 996, section) ||
        !EvalRequired(IvdName, 997, 998, name))
        return;
    tIniFile ini;
    if (!OpenIni(file, 999, ini)) return;
    int err = 0;
    if (!ini.DeleteKey(section, name) || !ini.Save(err)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(1000) + section + "/" + name);
        return;
    }
    kit::StatusText(*this, 1001, section + "/" + name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::ListIniKeys() {
    std::string file, section;
    if (!EvalRequired(IveFile, 1002, 1003, file) || !EvalRequired(IveSection, 1004, 1005, section)) return;
    rt::tStrLstVar* list = ResolveList(*this, IveVar, 1006);
    if (!list) return;
    tIniFile ini;
    if (!OpenIni(file, 1007, ini)) return;
    if (!ReplaceList(*this, list, ini.Keys(section))) return;
    kit::StatusText(*this, 1009, section);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::DeleteIniSection() {
    std::string file, section;
    if (!EvalRequired(IsdFile, 1010, 1011, file) || !EvalRequired(IsdSection, 1012, 1013, section)) return;
    tIniFile ini;
    if (!OpenIni(file, 1014, ini)) return;
    int err = 0;
    // A section without keys counts as missing.
    if (ini.Keys(section).empty() || !ini.EraseSection(section) || !ini.Save(err)) {
        kit::Fail(*this, "errMiscWin32", Line->Text(1015) + section);
        return;
    }
    kit::StatusText(*this, 1016, section);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

void tSysFileElement::ListIniSections() {
    std::string file;
    if (!EvalRequired(IseFile, 1017, 1018, file)) return;
    rt::tStrLstVar* list = ResolveList(*this, IseVar, 1019);
    if (!list) return;
    tIniFile ini;
    if (!OpenIni(file, 1020, ini)) return;
    if (!ReplaceList(*this, list, ini.Sections())) return;
    kit::StatusText(*this, 1022);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

}  // namespace tavrix::service
