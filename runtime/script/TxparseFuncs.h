#pragma once
// The built-in functions of the expression language: one global table, built when the engine
// starts. Names match ignoring case; "Wochentag", "WochentagStr" and "MonatStr" are aliases
// of "weekday", "weekdaystr" and "monthstr".
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ParserVars.h"
#include "Tcoll.h"

namespace tavrix::runtime {

// Argument types.
inline constexpr uint8_t ArgInt = 1;   // integer expression
inline constexpr uint8_t ArgStr = 2;   // string expression
inline constexpr uint8_t ArgList = 3;  // name of a list variable, passed as written

// One evaluated argument: Int for integer arguments, Str for string and list-name arguments.
struct tFuncArg {
    int64_t Int = 0;
    std::string Str;
};

// Handlers get Err (in: for one-argument functions, the argument's error), the variable list
// (may be nullptr) and the arguments; integer handlers return, string handlers fill Result.
using tIntFunc1 = int64_t (*)(int& err, tVarList* vars, const tFuncArg& a);
using tStrFunc1 = void (*)(int& err, tVarList* vars, const tFuncArg& a, std::string& result);
using tIntFunc2 = int64_t (*)(int& err, tVarList* vars, const tFuncArg& a, const tFuncArg& b);
using tStrFunc2 = void (*)(int& err, tVarList* vars, const tFuncArg& a, const tFuncArg& b,
                           std::string& result);
using tIntFunc3 = int64_t (*)(int& err, tVarList* vars, const tFuncArg& a, const tFuncArg& b,
                              const tFuncArg& c);
using tStrFunc3 = void (*)(int& err, tVarList* vars, const tFuncArg& a, const tFuncArg& b,
                           const tFuncArg& c, std::string& result);

class tFuncObj {
public:
    std::string Name;
    // Result type and arity: 1/4/6 give an integer from 1/2/3 arguments, 2/5/7 a string.
    uint8_t Kind = 0;
    uint8_t ParamType1 = 0, ParamType2 = 0, ParamType3 = 0;
    tIntFunc1 IntFunc1 = nullptr;
    tStrFunc1 StrFunc1 = nullptr;
    tIntFunc2 IntFunc2 = nullptr;
    tStrFunc2 StrFunc2 = nullptr;
    tIntFunc3 IntFunc3 = nullptr;
    tStrFunc3 StrFunc3 = nullptr;

    bool ReturnsInt() const { return Kind == 1 || Kind == 4 || Kind == 6; }
    int ArgCount() const { return Kind <= 2 ? 1 : Kind <= 5 ? 2 : 3; }
    uint8_t ParamType(int i) const { return i == 0 ? ParamType1 : i == 1 ? ParamType2 : ParamType3; }

    static std::unique_ptr<tFuncObj> Int(std::string name, tIntFunc1 f, uint8_t t1);
    static std::unique_ptr<tFuncObj> Str(std::string name, tStrFunc1 f, uint8_t t1);
    static std::unique_ptr<tFuncObj> Int(std::string name, tIntFunc2 f, uint8_t t1, uint8_t t2);
    static std::unique_ptr<tFuncObj> Str(std::string name, tStrFunc2 f, uint8_t t1, uint8_t t2);
    static std::unique_ptr<tFuncObj> Int(std::string name, tIntFunc3 f, uint8_t t1, uint8_t t2, uint8_t t3);
    static std::unique_ptr<tFuncObj> Str(std::string name, tStrFunc3 f, uint8_t t1, uint8_t t2, uint8_t t3);
};

class tFunctionList : public tObjList<tFuncObj> {
public:
    tFunctionList();
    // False (and nothing added) when Find already knows the name.
    bool Add(std::unique_ptr<tFuncObj> func);
    // Alias replaced, then the first function of that name (case ignored); nullptr when none.
    const tFuncObj* Find(std::string_view name) const;

    // "alias=target", sorted.
    std::vector<std::string> Aliases;
};

// The global table the service passes to every evaluation (parsestr and parseint use it).
extern tFunctionList* FunctionList;
void BuildFunctionTable();  // creates FunctionList with the 54 functions (once)
void FreeFunctionTable();
// A table with the 54 functions, in table order.
std::unique_ptr<tFunctionList> MakeFunctionTable();

// ---- Hooks the engine sets -------------------------------------------------------------
// LinesRunning(projectid): the engine's count of busy lines running that project. Called
// under the script-state lock: it must not wait for the engine thread. Unset: 0.
void SetLinesRunningProvider(std::function<int32_t(int32_t projectId)> provider);
// ran(): the generator is seeded once from the time of day; tests fix the seed.
void SetRandomSeed(uint32_t seed);

}  // namespace tavrix::runtime
