// tSysFileElement: registry values and keys in the registry store, ini values and sections
// through the service's own ini reader and writer. Reads of the store run on the engine thread
// (the store's log lets a reader go on while another process writes); writes and ini files on
// a worker.
#include "txElementsSysFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "ParserVars.h"
#include "RunningLog.h"
#include "ScriptState.h"
#include "registryx.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementStart.h"
#include "txElementsFileOps.h"
#include "txElementsSysFileIni.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;
using platform::Registry;
using platform::RegRoot;
using platform::RegType;

namespace {

// Why the store refused a write, in German, in brackets after the name; nothing when it did not.
std::string RegistryRefusal(const platform::Status& st) {
    // An empty return lets callers append the result to a name without checking first.
    if (st) return {};
    const char* why = nullptr;
    switch (st.code()) {
    case EBUSY: why = "Registrierung ist von einem anderen Programm belegt"; break;
    case EROFS: why = "Registrierung kann nur gelesen werden"; break;
    case ENOSPC:
    // Both errors share one text. The umlauts are single-byte escapes. A hex escape swallows every
    // hex digit after it, so the letter that follows must not be 0-9 or a-f; here it is g, and l
    // and s further down.
    case EDQUOT: why = "Datentr\xE4ger ist voll"; break;
    case EIO: why = "Ein-/Ausgabefehler"; break;
    case EACCES:
    case EPERM: why = "keine Berechtigung"; break;
    case ENOENT: why = "ist nicht vorhanden"; break;
    case EINVAL: why = "ung\xFCltiger Schl\xFCssel oder Speicher"; break;
    // An unlisted code still reaches the user as a number, e.g. code 5000 gives " (Fehler der
    // Registrierung: Code 5000)".
    default: return " (Fehler der Registrierung: Code " + std::to_string(st.code()) + ")";
    }
    return std::string(" (") + why + ")";
}

// Ties a parameter name to the member it fills. ParseParam and CopyFrom both walk these tables, so
// one entry makes a field both loadable and copied.
struct tSysFileIntKey {
    const char* Key;
    int32_t tSysFileElement::*Field;
};
// Keys must be lower case here, because ParseParam lowers the incoming name before it compares. A
// field left out would keep its default in each copy of a template.
const tSysFileIntKey kSysFileIntKeys[] = {
    {"action", &tSysFileElement::Action},         {"rvrmainkey", &tSysFileElement::RvrMainKey},
    {"rvwmainkey", &tSysFileElement::RvwMainKey}, {"rvdmainkey", &tSysFileElement::RvdMainKey},
    {"rvemainkey", &tSysFileElement::RveMainKey}, {"rkcmainkey", &tSysFileElement::RkcMainKey},
    {"rkdmainkey", &tSysFileElement::RkdMainKey}, {"rkemainkey", &tSysFileElement::RkeMainKey},
};

// The same pairing for text members. They hold expressions and variable names as written;
// expressions are evaluated only when the element runs.
struct tSysFileTextKey {
    const char* Key;
    std::string tSysFileElement::*Field;
};
// One flat list for all thirteen actions. An element carries the fields of every action, though a
// run reads only those of its own.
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
        // Only the lookup needs the lock; it is released before a failure is reported.
        rt::ScriptStateLock lock;
        v = e.Line->Variables.GetVar(name, e.Line->VariableLevel(), isConst);
    }
    if (!v) {
        kit::Fail(e, "errWrongExpr", name + ": " + std::to_string(kit::VarMissing));
        return nullptr;
    }
    // A constant can show up in two ways, from the lookup or on the variable itself, and either
    // one forbids the write.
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
    // The failure for a missing or constant variable has been raised by ResolveAny already, so
    // only the wrong kind is reported below.
    if (rt::tStrLstVar* list = rt::AsListVar(v)) return list;
    kit::Fail(e, "errWrongExpr", e.Line->Text(text) + name);
    return nullptr;
}

// Decimal text of a 32-bit number, blanks around allowed.
bool ParseDecimal32(const std::string& text, int32_t& value) {
    // Trims by moving two indexes, so no copy is made. " +42 " leaves b at the 4 and end behind
    // the 2, which gives 42.
    size_t b = 0, end = text.size();
    while (b < end && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (end > b && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
    // from_chars does not accept a leading plus, so it is skipped by hand.
    if (b < end && text[b] == '+') ++b;
    const char* first = text.data() + b;
    const char* last = text.data() + end;
    // Empty text, blanks alone or a lone "+" are not a number.
    if (first == last) return false;
    auto [p, ec] = std::from_chars(first, last, value, 10);
    // The whole text must be used up: "12a" stops at the a and fails, and "2147483648" fails as
    // out of range. value may have been changed even when the result is false, as with "12a", so
    // callers must go by the result.
    return ec == std::errc() && p == last;
}

// False after failing the element (too many items for a list).
bool ReplaceList(tElement& e, rt::tStrLstVar* list, std::vector<std::string> items) {
    // The lock covers the exchange of the items and ends on return, so callers show their status
    // and go on without holding it.
    rt::ScriptStateLock lock;
    return kit::PutList(e, list, std::move(items));
}

// The value of an expression that may be a string, an integer or (lists allowed) the name of
// a string-list variable.
struct tValue {
    // kind says which member counts: text for Str, number for Int, items for List. items is null
    // for the other two kinds.
    enum Kind { Str, Int, List } kind = Str;
    std::string text;
    int32_t number = 0;
    // Shared, not copied: a list of 2^20 items is copied once, beside the engine.
    std::shared_ptr<const std::vector<std::string>> items;
};

// Tries the kinds in a fixed order: string, integer, then list. The first that evaluates wins, and
// the caller reports the failure when none does.
bool EvalValue(tElementLine& line, const std::string& expr, bool listAllowed, tValue& out) {
    if (kit::EvalStr(line, expr, out.text)) {
        out.kind = tValue::Str;
        return true;
    }
    int64_t n = 0;
    if (kit::EvalInt(line, expr, n)) {
        out.kind = tValue::Int;
        // Keeps the low 32 bits, so an unsigned DWORD can be written as a plain number: 4294967295
        // becomes -1 here, and WriteValue casts it back to the same bits for the store.
        out.number = static_cast<int32_t>(static_cast<uint32_t>(n));
        return true;
    }
    if (!listAllowed) return false;
    // The copy is taken now, on the engine thread, so the worker later reads its own items and
    // never the live variable. Null means expr does not name a usable list.
    out.items = kit::CopyList(line, expr);
    if (!out.items) return false;
    out.kind = tValue::List;
    return true;
}

}  // namespace

// Callers must test the result before they dereference it, since the index comes straight from a
// parameter and may be any number.
std::optional<RegRoot> RootKeyOf(int32_t Index) {
    switch (Index) {
    case 0: return RegRoot::ClassesRoot;
    case 1: return RegRoot::CurrentUser;
    case 2: return RegRoot::LocalMachine;
    default: return std::nullopt;  // HKU, HKPD, HKCC, HKDD: no store here
    }
}

// Adds a backslash only where none leads: "Software" becomes "\Software", "\Software" stays, and
// an empty key becomes a single backslash.
std::string EnsureLeadingBackslash(const std::string& Key) {
    return !Key.empty() && Key[0] == '\\' ? Key : "\\" + Key;
}

// The setting is looked up on each call, so a changed folder applies from the next ini action on.
std::string IniFolder() {
    auto folder = Registry::instance().getString(RegRoot::LocalMachine, "SOFTWARE\\Morvane\\TavrixServer\\ini", "folder");
    if (folder && !folder->empty()) {
        // The result has to end in a separator because a file name is put behind it; either slash
        // counts, and a backslash is added when both are missing.
        if (folder->back() != '\\' && folder->back() != '/') *folder += '\\';
        return *folder;
    }
    // Reached when the setting is missing, unreadable as a string, or empty.
    return kit::DataDirectory();
}

// Copies the configuration only. The pending worker and its callback belong to one run and are
// deliberately not in the tables.
void tSysFileElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // A template of another type contributes just the common fields, which the base class has
    // copied by now.
    const auto* t = dynamic_cast<const tSysFileElement*>(Template);
    if (!t) return;
    for (const tSysFileIntKey& k : kSysFileIntKeys) this->*k.Field = t->*k.Field;
    for (const tSysFileTextKey& k : kSysFileTextKeys) this->*k.Field = t->*k.Field;
}

// Offers the tokens to the base class first, then looks for the name in both tables. A match here
// counts as handled whatever the base said; otherwise the base's answer stands.
bool tSysFileElement::ParseParam(const tTokens& Tokens, const tParseContext& Context) {
    const bool common = tElement::ParseParam(Tokens, Context);
    // An entry is exactly a name and one value; any other count can only be the base's.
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

// Runs the one operation that Action selects. Registry reads finish inside this call; the others
// may only have started a worker when it returns, and then end through OnLineEvent.
int32_t tSysFileElement::Start() {
    // The caller is gone and the element is set to stop then, so nothing is evaluated, read or
    // written.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    // Taken before the action runs, as an action that ends at once already moves the line on.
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
    // An unknown action is no error: the element does nothing and the line continues.
    default: kit::GoOn(*this, "sysfile/start/other/noout"); break;
    }
    return index;
}

// Second half of OffEngine: takes the worker's result on the engine thread and runs the stored
// callback. With no hand-off pending, such as after Stop, the event is not this element's and
// false is returned.
bool tSysFileElement::OnLineEvent(uint16_t Code) {
    if (Code != 256 || !handOff_) return false;
    kit::tWorkerResult done;
    // Not finished for this run: the hand-off and the callback stay in place for a later event.
    if (!handOff_->Finish(*this, done)) return false;
    // Both members are cleared before the callback runs, because it moves the line on and nothing
    // it sets off should find this run still pending. The callback is moved to a local first, so
    // it stays alive while it executes.
    handOff_.reset();
    const std::function<void()> finish = std::move(finish_);
    finish_ = nullptr;
    if (finish) finish();
    return true;
}

// Does nothing unless a worker is under way. Otherwise it drops the hand-off and moves the line on
// itself, since the callback that would have done so is discarded. A write already begun is not
// undone.
void tSysFileElement::Stop() {
    if (!handOff_ || !handOff_->Running()) return;
    // The worker finishes on its own; its result no longer reaches this run.
    handOff_.reset();
    finish_ = nullptr;
    // The line must be released before the next element is posted, or it would still point at this
    // one as the current element.
    Line->ThreadActive = false;
    Line->CurrentElement = nullptr;
    Line->PostNextElement();
}

// io must capture by value all it needs, because it can outlive this run. done may use the element
// and its variables, and must end by failing or going on, as nothing else moves the line forward.
void tSysFileElement::OffEngine(std::function<void(tOutcome&)> io, std::function<void(tOutcome&)> done) {
    // Shared by the worker's closure and the callback. After a Stop the worker still holds its own
    // reference and can fill the outcome without touching freed memory.
    auto out = std::make_shared<tOutcome>();
    auto finish = [this, out, done = std::move(done)] {
        // A text number other than 0 is the failure signal, so io must set failText whenever it
        // gives up; failDetail alone would pass as success.
        if (out->failText != 0) {
            const std::string reason = Line->Text(out->failText) + out->failDetail;
            // A file the element could not use is kept in the running log too, as every file refusal is.
            if (out->fileRefused) rt::RunningLog("line " + std::to_string(Line->LineIndex + 1) + ": " + Name + ": " + reason);
            kit::Fail(*this, "errMiscWin32", reason);
            return;
        }
        done(*out);
    };
    handOff_ = std::make_unique<kit::tWorkerHandOff>();
    // Stored before the worker starts, so the callback is in place when its event comes in.
    finish_ = finish;
    if (handOff_->Start(*this, "", [io, out](kit::tWorkerResult&) { io(*out); })) return;
    // No worker could be started. The members are cleared first, so that the element does not look
    // busy while the same two steps run here in order.
    handOff_.reset();
    finish_ = nullptr;
    io(*out);
    finish();
}

// Evaluates a string expression. On failure the message is the given text followed by the
// expression as it was written, not a value.
bool tSysFileElement::Eval(const std::string& expr, int text, std::string& value) {
    if (kit::EvalStr(*Line, expr, value)) return true;
    kit::Fail(*this, "errWrongExpr", Line->Text(text) + expr);
    return false;
}

// Two failures with separate texts: for the registry read, 931 reports a sub key that cannot be
// evaluated and 932 one that evaluates to nothing.
bool tSysFileElement::EvalRequired(const std::string& expr, int text, int required, std::string& value) {
    if (!Eval(expr, text, value)) return false;
    if (!value.empty()) return true;
    kit::Fail(*this, "errWrongInput", Line->Text(required));
    return false;
}

// Turns "Software\Demo" into "\Software\Demo\". The calls on the store and the messages both use
// this form.
bool tSysFileElement::Prepare(const std::string& expr, int text, int required, std::string& key) {
    if (!EvalRequired(expr, text, required, key)) return false;
    // back() needs a non-empty string, which EvalRequired has made sure of.
    if (key.back() != '\\') key += '\\';
    key = EnsureLeadingBackslash(key);
    return true;
}

// ---- Registry ----

namespace {

// A missing root gives false before it is dereferenced, so callers may use *root once this has
// returned true.
bool KeyOpen(std::optional<RegRoot> root, const std::string& key) {
    return root && Registry::instance().keyExists(*root, key);
}

}  // namespace

// Runs wholly on the engine thread. The kind of the target variable decides how the value is read:
// string, integer or, for what remains, list.
void tSysFileElement::ReadValue() {
    std::string key, name;
    if (!Prepare(RvrSubKey, 931, 932, key) || !Eval(RvrName, 933, name)) return;
    rt::tVar* v = ResolveAny(*this, RvrVar);
    if (!v) return;
    // An empty name stands for the key's default value, which is accepted only for a string
    // variable here.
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
        // A string variable takes the plain string type only; a number or a list is not converted
        // but fails below with 936.
        ok = value->type == RegType::Sz;
        rt::ScriptStateLock lock;
        // PutStr is given the element and a refusal ends the run at once, so the general failure
        // below is not raised as well.
        if (ok && !kit::PutStr(*this, v, value->data)) return;
    } else if (ok && rt::AsIntVar(v)) {
        const auto dword = value->asDword();
        ok = dword.has_value();
        rt::ScriptStateLock lock;
        // The bits are kept, so a stored 0xFFFFFFFF arrives as -1, matching what WriteValue stores
        // for -1.
        if (ok) rt::AsIntVar(v)->Value = static_cast<int32_t>(*dword);
    } else if (ok) {
        // Multi-string values are read through the class that splits them into items. Its
        // exception is turned into ok = false, so all three kinds end in the same message.
        rt::TRegistryEx ex(*root);
        std::vector<std::string> items;
        try {
            ex.OpenKey(key, false);
            ex.ReadMultiSz(name, items);
        } catch (const rt::ERegistryException&) {
            ok = false;
        }
        rt::ScriptStateLock lock;
        // The items are added to what the list already holds, unlike ListValues and ListKeys,
        // which replace the content.
        if (ok && !kit::AppendList(*this, v, items)) return;
    }
    if (!ok) {
        kit::Fail(*this, "errMiscWin32", Line->Text(936) + name);
        return;
    }
    kit::StatusText(*this, 937, name);
    kit::GoOn(*this, "sysfile/start/other/noout");
}

// Evaluates everything on the engine thread, then lets the worker create the key if needed and
// store the value under the type its kind calls for.
void tSysFileElement::WriteValue() {
    std::string key, name;
    if (!Prepare(RvwSubKey, 938, 939, key) || !Eval(RvwName, 940, name)) return;
    tValue value;
    if (!EvalValue(*Line, RvwValue, true, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(942) + RvwValue);
        return;
    }
    // The default value can only be written as a string, the same limit that ReadValue sets.
    if (name.empty() && value.kind != tValue::Str) {
        kit::Fail(*this, "errWrongInput", Line->Text(941));
        return;
    }
    const auto root = RootKeyOf(RvwMainKey);
    if (!root) {
        kit::Fail(*this, "errMiscWin32", Line->Text(943) + key);
        return;
    }
    // All values are captured by copy. For a list only the shared pointer is copied, not the
    // items.
    OffEngine(
        [root = *root, key, name, value](tOutcome& out) {
            Registry& reg = Registry::instance();
            // A missing key is created on the way. If the write then fails, the new key remains.
            if (!reg.keyExists(root, key)) {
                if (platform::Status st = reg.createKey(root, key); !st) {
                    out.failText = 943;
                    out.failDetail = key + RegistryRefusal(st);
                    return;
                }
            }
            platform::Status st;
            switch (value.kind) {
            case tValue::Str: st = reg.setString(root, key, name, value.text); break;
            case tValue::Int: st = reg.setDword(root, key, name, static_cast<uint32_t>(value.number)); break;
            case tValue::List: st = reg.setMultiSz(root, key, name, *value.items); break;
            }
            if (!st) {
                out.failText = 944;
                out.failDetail = name + RegistryRefusal(st);
            }
        },
        [this, name](tOutcome&) {
            kit::StatusText(*this, 945, name);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// The name is required here, so the default value of a key cannot be deleted by this action.
void tSysFileElement::DeleteValue() {
    std::string key, name;
    if (!Prepare(RvdSubKey, 946, 947, key) || !EvalRequired(RvdName, 948, 949, name)) return;
    const auto root = RootKeyOf(RvdMainKey);
    if (!root) {
        kit::Fail(*this, "errMiscWin32", Line->Text(950) + key);
        return;
    }
    OffEngine(
        [root = *root, key, name](tOutcome& out) {
            Registry& reg = Registry::instance();
            // Key and value are checked first, so a missing key (950) and a missing value (951)
            // get their own texts. Only a refusal by the store adds a reason in brackets.
            if (!reg.keyExists(root, key)) {
                out.failText = 950;
                out.failDetail = key;
            } else if (!reg.getValue(root, key, name)) {
                out.failText = 951;
                out.failDetail = name;
            } else if (platform::Status st = reg.deleteValue(root, key, name); !st) {
                out.failText = 951;
                out.failDetail = name + RegistryRefusal(st);
            }
        },
        [this, name](tOutcome&) {
            kit::StatusText(*this, 952, name);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Lists the names of a key's values. The variable is checked before the store is read, so a wrong
// one fails without any lookup.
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
    // Asks the store directly for its status, which tells a failed read (957) from a key that
    // simply has no values. The store needs the full path, so the root's tree name goes in front
    // of the key.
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

// Succeeds as well when the key is already there, so it can be repeated.
void tSysFileElement::CreateKey() {
    std::string key;
    if (!Prepare(RkcSubKey, 959, 960, key)) return;
    const auto root = RootKeyOf(RkcMainKey);
    if (!root) {
        kit::Fail(*this, "errMiscWin32", Line->Text(961) + key);
        return;
    }
    OffEngine(
        [root = *root, key](tOutcome& out) {
            Registry& reg = Registry::instance();
            // Leaving failText at 0 reports success, and the status text is the same as for a new
            // key.
            if (reg.keyExists(root, key)) return;
            if (platform::Status st = reg.createKey(root, key); !st) {
                out.failText = 961;
                out.failDetail = key + RegistryRefusal(st);
            }
        },
        [this, key](tOutcome&) {
            kit::StatusText(*this, 962, key);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Removes one key that has no sub keys; values in it do not prevent that.
void tSysFileElement::DeleteKey() {
    std::string key;
    if (!Prepare(RkdSubKey, 963, 964, key)) return;
    const auto root = RootKeyOf(RkdMainKey);
    if (!root) {
        kit::Fail(*this, "errMiscWin32", Line->Text(965) + key);
        return;
    }
    OffEngine(
        [root = *root, key](tOutcome& out) {
            Registry& reg = Registry::instance();
            // The store deletes whole trees; a key with sub keys is refused here, as Windows does.
            if (!reg.keyExists(root, key) || !reg.subKeys(root, key).empty()) {
                out.failText = 965;
                out.failDetail = key;
            } else if (platform::Status st = reg.deleteKey(root, key); !st) {
                out.failText = 965;
                out.failDetail = key + RegistryRefusal(st);
            }
        },
        [this, key](tOutcome&) {
            kit::StatusText(*this, 966, key);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// The counterpart of ListValues for the direct sub keys: same checks, same order, and the list is
// replaced.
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

bool tSysFileElement::IniPath(const std::string& file, int openText, std::string& native) {
    // A bare or relative name lives in the configured folder.
    const std::string stored = StoredPathIn(IniFolder(), file);
    // stored is the service's own form of the path; native, filled below, is what the file calls
    // use.
    kit::MapFirst(*Line, {{stored}});
    if (fileops::MapStoredPath(stored, native)) return true;
    // The mapping only says yes or no and gives no error code, so the refusal is reported as
    // EACCES.
    kit::FailFile(*this, "errMiscWin32", openText, file, EACCES, native, kit::tFileUse::Read);
    return false;
}

namespace {

// On the worker: the ini file loaded, or the outcome failing with openText.
bool LoadIni(const std::string& native, int openText, const std::string& file, tIniFile& ini,
             tSysFileElement::tOutcome& out) {
    int err = 0;
    // Every ini action starts here, so reading a missing file ends in "entry not found" or an
    // empty list, not in a file error.
    if (ini.Load(native, err)) return true;  // a missing file reads as an empty one
    // When no code was given, EIO stands in, so that the message always has a reason. fileRefused
    // makes OffEngine log it too.
    out.failText = openText;
    out.failDetail = kit::RefusedFile("", file, err == 0 ? EIO : err, native, kit::tFileUse::Read);
    out.fileRefused = true;
    return false;
}

// After a failed save: the file and why, behind the entry the element could not change.
std::string SaveRefusal(const std::string& file, int err, const tIniFile& ini) {
    // err is still 0 when the entry was not found and no save was tried; then the message names
    // the entry alone.
    if (err == 0) return {};
    return " (" + kit::RefusedFile("", file, err, ini.Path(), kit::tFileUse::Write) + ")";
}

}  // namespace

// Checks the variable before the worker starts and looks it up again when the value is back.
void tSysFileElement::ReadIni() {
    std::string file, section, name, native;
    if (!EvalRequired(IvrFile, 973, 974, file) || !EvalRequired(IvrSection, 975, 976, section) ||
        !EvalRequired(IvrName, 977, 978, name))
        return;
    rt::tVar* v = ResolveAny(*this, IvrVar);
    if (!v) return;
    if (rt::AsListVar(v)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(979) + IvrVar);
        return;
    }
    if (!IniPath(file, 980, native)) return;
    // Worked out here because the worker must not touch variables; it gets only this flag.
    const bool wantNumber = rt::AsIntVar(v) != nullptr;
    OffEngine(
        [native, file, section, name, wantNumber](tOutcome& out) {
            tIniFile ini;
            if (!LoadIni(native, 980, file, ini, out)) return;
            bool ok = ini.Read(section, name, out.value);
            // The cut comes before the number is parsed, so text and number are based on the same
            // characters.
            if (ok && out.value.size() > 2047) out.value.resize(2047);  // what a profile read returns at most
            if (ok && wantNumber) ok = ParseDecimal32(out.value, out.number);
            if (!ok) {
                out.failText = 981;
                out.failDetail = section + "/" + name;
            }
        },
        [this, section, name](tOutcome& out) {
            // The script may have gone on changing variables meanwhile, so the earlier pointer is
            // not kept; a target that no longer resolves fails the element.
            rt::tVar* target = ResolveAny(*this, IvrVar);
            if (!target) return;
            {
                // The lock ends with this block, before the status is shown and the line moves on.
                rt::ScriptStateLock lock;
                if (rt::AsStrVar(target)) {
                    if (!kit::PutStr(*this, target, std::move(out.value))) return;
                } else if (auto* i = rt::AsIntVar(target)) {
                    i->Value = out.number;
                }
            }
            kit::StatusText(*this, 982, section + "/" + name);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Loads the whole file, changes one entry in memory and saves it all again. A missing file is
// created by the save.
void tSysFileElement::WriteIni() {
    std::string file, section, name, native;
    if (!EvalRequired(IvwFile, 983, 984, file) || !EvalRequired(IvwSection, 985, 986, section) ||
        !EvalRequired(IvwName, 987, 988, name))
        return;
    tValue value;
    if (!EvalValue(*Line, IvwValue, false, value)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(989) + IvwValue);
        return;
    }
    if (!IniPath(file, 990, native)) return;
    // Ini files hold text only, so an integer is written in decimal, e.g. -5 as "-5".
    const std::string text = value.kind == tValue::Str ? value.text : std::to_string(value.number);
    OffEngine(
        [native, file, section, name, text](tOutcome& out) {
            tIniFile ini;
            if (!LoadIni(native, 990, file, ini, out)) return;
            ini.Write(section, name, text);
            int err = 0;
            if (!ini.Save(err)) {
                out.failText = 991;
                out.failDetail = section + "/" + name + SaveRefusal(file, err, ini);
            }
        },
        [this, section, name](tOutcome&) {
            kit::StatusText(*this, 992, section + "/" + name);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Unlike WriteIni, it never creates a file: with no such entry the save is not reached.
void tSysFileElement::DeleteIniValue() {
    std::string file, section, name, native;
    if (!EvalRequired(IvdFile, 993, 994, file) || !EvalRequired(IvdSection, 995, 996, section) ||
        !EvalRequired(IvdName, 997, 998, name))
        return;
    if (!IniPath(file, 999, native)) return;
    OffEngine(
        [native, file, section, name](tOutcome& out) {
            tIniFile ini;
            if (!LoadIni(native, 999, file, ini, out)) return;
            int err = 0;
            // The order matters: Save runs only after an entry was removed, so a missing entry
            // leaves the file as it is.
            if (!ini.DeleteKey(section, name) || !ini.Save(err)) {
                out.failText = 1000;
                out.failDetail = section + "/" + name + SaveRefusal(file, err, ini);
            }
        },
        [this, section, name](tOutcome&) {
            kit::StatusText(*this, 1001, section + "/" + name);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// A missing file or section gives an empty list and counts as success. Only a file that cannot be
// read fails.
void tSysFileElement::ListIniKeys() {
    std::string file, section, native;
    if (!EvalRequired(IveFile, 1002, 1003, file) || !EvalRequired(IveSection, 1004, 1005, section)) return;
    if (!ResolveList(*this, IveVar, 1006)) return;
    if (!IniPath(file, 1007, native)) return;
    OffEngine(
        [native, file, section](tOutcome& out) {
            tIniFile ini;
            if (LoadIni(native, 1007, file, ini, out)) out.items = ini.Keys(section);
        },
        [this, section](tOutcome& out) {
            // Resolved a second time, as in ReadIni, because time has passed since the first
            // check.
            rt::tStrLstVar* list = ResolveList(*this, IveVar, 1006);
            if (!list) return;
            if (!ReplaceList(*this, list, std::move(out.items))) return;
            kit::StatusText(*this, 1009, section);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Removes a section with its header, comments and blank lines.
void tSysFileElement::DeleteIniSection() {
    std::string file, section, native;
    if (!EvalRequired(IsdFile, 1010, 1011, file) || !EvalRequired(IsdSection, 1012, 1013, section)) return;
    if (!IniPath(file, 1014, native)) return;
    OffEngine(
        [native, file, section](tOutcome& out) {
            tIniFile ini;
            if (!LoadIni(native, 1014, file, ini, out)) return;
            int err = 0;
            // A section without keys counts as missing.
            if (ini.Keys(section).empty() || !ini.EraseSection(section) || !ini.Save(err)) {
                out.failText = 1015;
                out.failDetail = section + SaveRefusal(file, err, ini);
            }
        },
        [this, section](tOutcome&) {
            kit::StatusText(*this, 1016, section);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

// Returns the names in file order. A name that heads two sections appears twice.
void tSysFileElement::ListIniSections() {
    std::string file, native;
    if (!EvalRequired(IseFile, 1017, 1018, file)) return;
    if (!ResolveList(*this, IseVar, 1019)) return;
    if (!IniPath(file, 1020, native)) return;
    OffEngine(
        [native, file](tOutcome& out) {
            tIniFile ini;
            if (LoadIni(native, 1020, file, ini, out)) out.items = ini.Sections();
        },
        [this](tOutcome& out) {
            rt::tStrLstVar* list = ResolveList(*this, IseVar, 1019);
            if (!list) return;
            if (!ReplaceList(*this, list, std::move(out.items))) return;
            kit::StatusText(*this, 1022);
            kit::GoOn(*this, "sysfile/start/other/noout");
        });
}

}  // namespace tavrix::service
