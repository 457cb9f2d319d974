#pragma once
// Script variables and their sorted list. The last character of a name picks the type:
// "$" string, "!" list of strings, anything else a 64-bit integer ("Count", "Name$",
// "Items!"). Case is ignored for ASCII letters only.
//
// Sorting by upper-cased name and then by level, highest first, makes a lookup find the
// innermost definition first (a line keeps system variables at 0, globals at 1, the
// main project at 2 and one more per sub-project). The lists lock nothing: callers hold the
// script-state lock (ScriptState.h) while they use a list that other threads can reach.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ScriptValue.h"
#include "Tcoll.h"

namespace tavrix::runtime {

// Longest stored variable name. Longer names are refused (never created): a name stored cut
// could never be found again, so every assignment would create another variable.
inline constexpr size_t MaxVarNameLength = 40;

enum class VarClass { Int, Str, List };

class tVar {
public:
    virtual ~tVar() = default;
    virtual VarClass Class() const = 0;

    const std::string Name;       // as first written
    const std::string UpperName;  // letters a to z made upper case: the sort key
    int Level = 0;
    bool IsConst = false;

protected:
    explicit tVar(std::string_view name);
};

class tIntVar final : public tVar {
public:
    explicit tIntVar(std::string_view name) : tVar(name) {}
    VarClass Class() const override { return VarClass::Int; }
    int64_t Value = 0;
};

class tStrVar final : public tVar {
public:
    explicit tStrVar(std::string_view name) : tVar(name) {}
    VarClass Class() const override { return VarClass::Str; }
    tScriptText Value;
};

class tStrLstVar final : public tVar {
public:
    explicit tStrLstVar(std::string_view name) : tVar(name) {}
    VarClass Class() const override { return VarClass::List; }
    tScriptList Value;
};

// Writes of values made outside the evaluator (elements, outside requests, files): through the
// value type, so a value past its bound is refused and the variable keeps what it held. The
// result is the refusal in the system's words, naming the variable and by (who wrote it);
// empty when written.
[[nodiscard]] std::string WriteText(tStrVar& var, std::string value, std::string_view by);
[[nodiscard]] std::string WriteList(tStrLstVar& var, std::vector<std::string> items, std::string_view by);
[[nodiscard]] std::string AppendToList(tStrLstVar& var, const std::vector<std::string>& items, std::string_view by);

// A new variable of v's name and class holding its value (neither its level nor its flag).
std::unique_ptr<tVar> CopyOfVar(const tVar& v);

inline tIntVar* AsIntVar(tVar* v) { return v && v->Class() == VarClass::Int ? static_cast<tIntVar*>(v) : nullptr; }
inline tStrVar* AsStrVar(tVar* v) { return v && v->Class() == VarClass::Str ? static_cast<tStrVar*>(v) : nullptr; }
inline tStrLstVar* AsListVar(tVar* v) { return v && v->Class() == VarClass::List ? static_cast<tStrLstVar*>(v) : nullptr; }

struct tVarKey {
    std::string UpperName;
    int Level = 0;
};

class tVarList : public tSortedColl<tVar, tVarKey> {
public:
    tVarList() = default;
    ~tVarList() override = default;

    // Deepest-level match, or nullptr.
    tVar* FindVar(std::string_view name) { return FindVarAt(name, INT_MAX); }

    // The variable of the name at exactly `level`, or nullptr.
    tVar* FindVarOfLevel(std::string_view name, int level);

    // Find or create. A name ending in "\N" (either case) asks for the variable of exactly
    // `level`. isConst is the flag for a new variable on input and the found variable's flag
    // on output. Names of no creatable class give what the lookup found, else nullptr.
    virtual tVar* GetVar(std::string_view name, int level, bool& isConst);

    // A new variable at `level`; nullptr when one of that name exists at exactly that level,
    // or the name is of no class this list creates.
    virtual tVar* NewVar(std::string_view name, int level, bool isConst);

protected:
    // Lookup with a search key of `level`: the first variable of the name whose level is not
    // above `level`. FindVar passes INT_MAX. The extended list applies aliases and refreshes
    // computed values here, so GetVar and NewVar see them too.
    virtual tVar* FindVarAt(std::string_view name, int level);
    // Creates a variable of the class the name gives; nullptr for a name of no class.
    virtual std::unique_ptr<tVar> MakeVar(std::string_view name) const;

    tVar* InsertVar(std::unique_ptr<tVar> var, int level, bool isConst);
    tVar* PlainFindVarAt(std::string_view name, int level);

    int Compare(const tVar& item, const tVarKey& key) const override;
    tVarKey KeyOf(const tVar& item) const override { return {item.UpperName, item.Level}; }
};

// Name classes (letters A to Z in either case, digits, "_"; no suffix allowed).
bool IsIdentifier(std::string_view s);     // integer name
bool IsStrVarName(std::string_view s);     // integer name + "$"
bool IsListVarName(std::string_view s);    // integer name + "!"
// The same tests after dropping a "\N" suffix.
bool IsIntVarRef(std::string_view name);
bool IsStrVarRef(std::string_view name);
bool IsListVarRef(std::string_view name);
// True when name ends with "\N" or "\n".
bool HasLevelSuffix(std::string_view name);
std::string_view DropLevelSuffix(std::string_view name);

// Letters a to z made upper case (nothing else); the case rule of names.
std::string UpperAscii(std::string_view s);
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

}  // namespace tavrix::runtime
