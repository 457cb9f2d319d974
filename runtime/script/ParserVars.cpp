/*
 * Stores script variables in a list sorted by upper-cased name and level, and gives the text and
 * list writers that report refused values. Lookups build a key from the name and a level, let
 * Compare place it, then check that the item there really has that name. GetVar and NewVar start
 * from such a lookup and, when nothing fits, pass the name through MakeVar, which picks the class,
 * and InsertVar, which stamps level and flag before the sorted insert.
 */
#include "ParserVars.h"

namespace tavrix::runtime {

namespace {

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }
char UpperAsciiChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

}  // namespace

std::string UpperAscii(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = UpperAsciiChar(c);
    return r;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAsciiChar(a[i]) != UpperAsciiChar(b[i])) return false;
    return true;
}

tVar::tVar(std::string_view name) : Name(name), UpperName(UpperAscii(name)) {}

bool IsIdentifier(std::string_view s) {
    if (s.empty() || !IsNameStart(s[0])) return false;
    for (char c : s)
        if (!IsNameChar(c)) return false;
    return true;
}

// The size test refuses a lone "$"; "Name$" passes because "Name" is an identifier.
bool IsStrVarName(std::string_view s) { return s.size() > 1 && s.back() == '$' && IsIdentifier(s.substr(0, s.size() - 1)); }
bool IsListVarName(std::string_view s) { return s.size() > 1 && s.back() == '!' && IsIdentifier(s.substr(0, s.size() - 1)); }

bool HasLevelSuffix(std::string_view name) {
    // A bare "\N" also counts as a suffix; dropping it leaves an empty name, which IsIdentifier
    // refuses.
    return name.size() >= 2 && name[name.size() - 2] == '\\' && (name.back() == 'N' || name.back() == 'n');
}

std::string_view DropLevelSuffix(std::string_view name) {
    return HasLevelSuffix(name) ? name.substr(0, name.size() - 2) : name;
}

bool IsIntVarRef(std::string_view name) { return IsIdentifier(DropLevelSuffix(name)); }
bool IsStrVarRef(std::string_view name) { return IsStrVarName(DropLevelSuffix(name)); }
bool IsListVarRef(std::string_view name) { return IsListVarName(DropLevelSuffix(name)); }

int tVarList::Compare(const tVar& item, const tVarKey& key) const {
    const int c = item.UpperName.compare(key.UpperName);  // byte-wise (unsigned)
    if (c != 0) return c < 0 ? -1 : 1;
    if (item.Level == key.Level) return 0;
    // With COUNT stored at levels 3 and 1, a key of level 2 falls after the 3 and before the 1, so
    // the search lands on level 1, the highest not above the key.
    return item.Level > key.Level ? -1 : 1;  // higher level first
}

tVar* tVarList::PlainFindVarAt(std::string_view name, int level) {
    if (name.size() > MaxVarNameLength) return nullptr;
    int index = 0;
    Search(tVarKey{UpperAscii(name), level}, index);
    // A key that sorts after all items gives an index past the end.
    if (index >= Count()) return nullptr;
    tVar& v = Items(index);
    // Without an exact match the slot can hold the next name in order, so the name is compared
    // again; the level is left to the caller.
    return EqualsIgnoringCase(v.Name, name) ? &v : nullptr;
}

tVar* tVarList::FindVarAt(std::string_view name, int level) { return PlainFindVarAt(name, level); }

std::unique_ptr<tVar> CopyOfVar(const tVar& v) {
    switch (v.Class()) {
    case VarClass::Int: {
        auto c = std::make_unique<tIntVar>(v.Name);
        c->Value = static_cast<const tIntVar&>(v).Value;
        return c;
    }
    case VarClass::Str: {
        auto c = std::make_unique<tStrVar>(v.Name);
        c->Value = static_cast<const tStrVar&>(v).Value;
        return c;
    }
    case VarClass::List: {
        auto c = std::make_unique<tStrLstVar>(v.Name);
        c->Value = static_cast<const tStrLstVar&>(v).Value;
        return c;
    }
    }
    return nullptr;
}

tVar* tVarList::FindVarOfLevel(std::string_view name, int level) {
    // FindVarAt may return a lower level, hence the equality test.
    tVar* v = FindVarAt(name, level);
    return v && v->Level == level ? v : nullptr;
}

std::unique_ptr<tVar> tVarList::MakeVar(std::string_view name) const {
    if (name.size() > MaxVarNameLength) return nullptr;
    if (IsIdentifier(name)) return std::make_unique<tIntVar>(name);
    if (IsStrVarName(name)) return std::make_unique<tStrVar>(name);
    // A "!" name ends here too, so list variables are created by name only where an override of
    // MakeVar does it.
    return nullptr;
}

tVar* tVarList::InsertVar(std::unique_ptr<tVar> var, int level, bool isConst) {
    // Level is part of the sort key, so it must be set before Insert.
    var->Level = level;
    var->IsConst = isConst;
    tVar* raw = var.get();
    Insert(var);
    return raw;
}

tVar* tVarList::GetVar(std::string_view name, int level, bool& isConst) {
    const bool exactLevel = HasLevelSuffix(name);
    const std::string_view base = DropLevelSuffix(name);
    // For "Count\N" at level 3 with Count stored only at 1, the lookup finds level 1, the test
    // below rejects it, and a new Count is made at 3. Plain "Count" would return the one at 1.
    tVar* found = FindVarAt(base, exactLevel ? level : INT_MAX);
    if (found && (!exactLevel || found->Level == level)) {
        isConst = found->IsConst;
        return found;
    }
    if (auto var = MakeVar(base)) return InsertVar(std::move(var), level, isConst);
    // Reached when MakeVar refuses the name: found is then nullptr or, after a "\N" request, a
    // variable of a lower level, and isConst keeps its input value.
    return found;
}

tVar* tVarList::NewVar(std::string_view name, int level, bool isConst) {
    tVar* found = FindVarAt(name, level);
    // A variable of a lower level does not block creation; the new one hides it from FindVar.
    if (found && found->Level == level) return nullptr;
    if (auto var = MakeVar(name)) return InsertVar(std::move(var), level, isConst);
    return nullptr;
}

namespace {

std::string VarWhere(const tVar& var, std::string_view by) {
    return "Variable " + var.Name + (by.empty() ? std::string() : " (" + std::string(by) + ")");
}

size_t BytesOf(const std::vector<std::string>& items) {
    size_t bytes = 0;
    for (const std::string& item : items) bytes += item.size();
    return bytes;
}

}  // namespace

std::string WriteText(tStrVar& var, std::string value, std::string_view by) {
    // Measured before the move, since value can't be relied on for its size afterwards.
    const size_t size = value.size();
    if (var.Value.Set(std::move(value))) return {};
    return TextTooLarge(size, VarWhere(var, by));
}

std::string WriteList(tStrLstVar& var, std::vector<std::string> items, std::string_view by) {
    const size_t count = items.size(), bytes = BytesOf(items);
    if (var.Value.Assign(std::move(items))) return {};
    return ListTooLarge(count, bytes, VarWhere(var, by));
}

std::string AppendToList(tStrLstVar& var, const std::vector<std::string>& items, std::string_view by) {
    if (var.Value.AppendAll(items)) return {};
    // Reports the totals the list would have reached: 90 items held plus 20 refused gives 110.
    return ListTooLarge(var.Value.size() + items.size(), var.Value.Bytes() + BytesOf(items), VarWhere(var, by));
}

}  // namespace tavrix::runtime
