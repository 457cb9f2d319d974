#pragma once
// Small routines the designer's dialogs and commands share: the name inside a one-literal
// expression, and the project's database entries (used flags, copies, comparison).
#include <memory>
#include <string>
#include <string_view>

#include <vector>

#include "Txparse.h"
#include "txRecDefLists.h"

namespace tavrix::designer {

// path with a backslash at its end (added when the last character is none).
std::string IncludeTrailingBackslash(std::string path);

// The text between the quotes when s is exactly one string literal (longer than one
// character, quoted at both ends, no other double quote inside); "" otherwise.
std::string UnquoteStringExpression(std::string_view s);

// The list assignment as the designer checks it: the runtime's, except that the file-list
// form ("mask;folder,order,direction") answers 0 in check mode and when its folder part is
// not one of the known words (err 7).
int EvalStringListAssignment(std::string_view expr, runtime::tVarList* vars, const runtime::tFunctionList* funcs,
                             runtime::tScriptList& target, int& err, bool checkOnly,
                             const std::vector<std::string>& waveFolders,
                             const std::vector<std::string>& faxFolders, std::string& detail);

// Clears the used flag of every entry.
void ClearDBParamUsed(runtime::tDBParams& params);
// Marks the database entry an element refers to (exact, case-sensitive match; first one only).
void MarkDBParamUsed(runtime::tDBParams& params, const std::string& name);

// Replaces to with a copy of every entry of from.
void CopyDBParams(const runtime::tDBParams& from, runtime::tDBParams& to);
std::unique_ptr<runtime::tDBParams> CloneDBParams(const runtime::tDBParams& from);
// True when both lists hold the same entries in the same order; the used flags do not count
// (they are worked out again whenever the project is written).
bool SameDBParams(const runtime::tDBParams& a, const runtime::tDBParams& b);

}  // namespace tavrix::designer
