// The function table: the 54 functions in their fixed order, and the aliases.
#include <algorithm>
#include <mutex>

#include "ParserVars.h"
#include "TxparseFuncsImpl.h"

namespace tavrix::runtime {

namespace {

// Builds the table through which script code finds its built-in functions by name. Each entry is a
// tFuncObj holding a name, a kind, up to three parameter types and one function pointer; the Int
// and Str factories differ only in which kind and pointer they set. MakeFunctionTable fills a
// tFunctionList with these entries, and Find resolves a name, through the aliases first. The
// finished table hangs on the global FunctionList between BuildFunctionTable and
// FreeFunctionTable.
std::unique_ptr<tFuncObj> Make(std::string name, uint8_t kind, uint8_t t1, uint8_t t2, uint8_t t3) {
    auto f = std::make_unique<tFuncObj>();
    f->Name = std::move(name);
    f->Kind = kind;
    f->ParamType1 = t1;
    f->ParamType2 = t2;
    f->ParamType3 = t3;
    return f;
}

}  // namespace

// Kind tells which pointer member is set: 1, 4 and 6 mean an integer result with one, two and
// three parameters, 2, 5 and 7 a text result likewise. A caller must choose the pointer by Kind,
// since the factories fill in just that one.
std::unique_ptr<tFuncObj> tFuncObj::Int(std::string name, tIntFunc1 fn, uint8_t t1) {
    auto f = Make(std::move(name), 1, t1, 0, 0);
    f->IntFunc1 = fn;
    return f;
}
std::unique_ptr<tFuncObj> tFuncObj::Str(std::string name, tStrFunc1 fn, uint8_t t1) {
    auto f = Make(std::move(name), 2, t1, 0, 0);
    f->StrFunc1 = fn;
    return f;
}
std::unique_ptr<tFuncObj> tFuncObj::Int(std::string name, tIntFunc2 fn, uint8_t t1, uint8_t t2) {
    auto f = Make(std::move(name), 4, t1, t2, 0);
    f->IntFunc2 = fn;
    return f;
}
std::unique_ptr<tFuncObj> tFuncObj::Str(std::string name, tStrFunc2 fn, uint8_t t1, uint8_t t2) {
    auto f = Make(std::move(name), 5, t1, t2, 0);
    f->StrFunc2 = fn;
    return f;
}
std::unique_ptr<tFuncObj> tFuncObj::Int(std::string name, tIntFunc3 fn, uint8_t t1, uint8_t t2, uint8_t t3) {
    auto f = Make(std::move(name), 6, t1, t2, t3);
    f->IntFunc3 = fn;
    return f;
}
std::unique_ptr<tFuncObj> tFuncObj::Str(std::string name, tStrFunc3 fn, uint8_t t1, uint8_t t2, uint8_t t3) {
    auto f = Make(std::move(name), 7, t1, t2, t3);
    f->StrFunc3 = fn;
    return f;
}

// Each entry reads alias=target, and the target must be the name of a function in the table, in
// any case: MonatStr leads to monthstr, which matches the entry MonthStr.
tFunctionList::tFunctionList()
    : Aliases{"MonatStr=monthstr", "Wochentag=weekday", "WochentagStr=weekdaystr"} {}

// Refuses a name that Find already resolves and destroys the object passed in; func must not be
// null. Aliases count too: once Weekday is in, adding Wochentag returns false.
bool tFunctionList::Add(std::unique_ptr<tFuncObj> func) {
    if (Find(func->Name)) return false;
    // The qualified call reaches the base class; a plain Add would call this method again.
    tObjList<tFuncObj>::Add(std::move(func));
    return true;
}

// A linear search that ignores case. An alias is replaced once and not followed further, and it
// wins over a function of the same name.
const tFuncObj* tFunctionList::Find(std::string_view name) const {
    for (const std::string& alias : Aliases) {
        const size_t eq = alias.find('=');
        if (EqualsIgnoringCase(std::string_view(alias).substr(0, eq), name)) {
            // The new name is a view into the string held by Aliases, so the loop must keep taking
            // its elements by reference; a copy would be gone before the search below.
            name = std::string_view(alias).substr(eq + 1);
            break;
        }
    }
    for (const tFuncObj& f : *this)
        if (EqualsIgnoringCase(f.Name, name)) return &f;
    return nullptr;
}

std::unique_ptr<tFunctionList> MakeFunctionTable() {
    using namespace funcs;
    auto t = std::make_unique<tFunctionList>();
    // The Arg codes must match the field the function reads, Str or Int, as the compiler checks
    // only the number of parameters and the result type.
    t->Add(tFuncObj::Str("asrreplace", asrreplace, ArgStr, ArgList));            // 1
    t->Add(tFuncObj::Str("guid", guid, ArgInt));                                  // 2
    t->Add(tFuncObj::Str("addslash", addslash, ArgStr));                          // 3
    t->Add(tFuncObj::Str("encodeutf8", encodeutf8, ArgStr));                      // 4
    t->Add(tFuncObj::Str("decodeutf8", decodeutf8, ArgStr));                      // 5
    t->Add(tFuncObj::Str("replaceone", replaceone, ArgStr, ArgStr, ArgStr));      // 6
    t->Add(tFuncObj::Str("replaceall", replaceall, ArgStr, ArgStr, ArgStr));      // 7
    t->Add(tFuncObj::Str("removeslash", removeslash, ArgStr));                    // 8
    t->Add(tFuncObj::Int("power", funcs::power, ArgInt, ArgInt));                        // 9
    t->Add(tFuncObj::Int("min", funcs::min, ArgInt, ArgInt));                            // 10
    t->Add(tFuncObj::Int("max", funcs::max, ArgInt, ArgInt));                            // 11
    t->Add(tFuncObj::Int("pos", funcs::pos, ArgStr, ArgStr));                            // 12
    t->Add(tFuncObj::Str("rep", rep, ArgStr, ArgInt));                            // 13
    t->Add(tFuncObj::Int("ran", ran, ArgInt));                                    // 14
    // parsestr and parseint evaluate their text with the global FunctionList, not with the table
    // being filled here.
    t->Add(tFuncObj::Str("parsestr", parsestr, ArgStr));                          // 15
    t->Add(tFuncObj::Int("parseint", parseint, ArgStr));                          // 16
    t->Add(tFuncObj::Int("Weekday", Weekday, ArgStr));                            // 17
    t->Add(tFuncObj::Str("WeekDayStr", WeekDayStr, ArgStr));                      // 18
    t->Add(tFuncObj::Str("MonthStr", MonthStr, ArgStr));                          // 19
    t->Add(tFuncObj::Int("Length", Length, ArgStr));                              // 20
    t->Add(tFuncObj::Int("DateStrToInt", DateStrToInt, ArgStr));                  // 21
    t->Add(tFuncObj::Int("IsNumeric", IsNumeric, ArgStr));                        // 22
    t->Add(tFuncObj::Int("TimeStrToInt", TimeStrToInt, ArgStr));                  // 23
    t->Add(tFuncObj::Str("IntToDateStr", IntToDateStr, ArgInt));                  // 24
    t->Add(tFuncObj::Str("IntToTimeStr", IntToTimeStr, ArgInt));                  // 25
    t->Add(tFuncObj::Str("Ascii", Ascii, ArgInt));                                // 26
    t->Add(tFuncObj::Str("CalendarWeek", CalendarWeek, ArgStr));                  // 27
    t->Add(tFuncObj::Str("upper", upper, ArgStr));                                // 28
    t->Add(tFuncObj::Str("lower", lower, ArgStr));                                // 29
    t->Add(tFuncObj::Int("abs", funcs::abs, ArgInt));                                    // 30
    t->Add(tFuncObj::Int("sgn", sgn, ArgInt));                                    // 31
    // ArgList because vartype looks up the variable by its name; it accepts other variables than
    // lists.
    t->Add(tFuncObj::Int("vartype", vartype, ArgList));                           // 32
    t->Add(tFuncObj::Int("listcount", listcount, ArgList));                       // 33
    // Order 1 sorts ascending and 2 descending; another value leaves the list alone and still
    // returns its count.
    t->Add(tFuncObj::Int("listsort", listsort, ArgList, ArgInt));                 // 34
    t->Add(tFuncObj::Str("listitem", listitem, ArgList, ArgInt));                 // 35
    t->Add(tFuncObj::Str("listvalue", listvalue, ArgList, ArgStr));               // 36
    t->Add(tFuncObj::Str("listremove", listremove, ArgList, ArgInt));             // 37
    t->Add(tFuncObj::Str("listchange", listchange, ArgList, ArgInt, ArgStr));     // 38
    t->Add(tFuncObj::Int("listinsert", listinsert, ArgList, ArgInt, ArgStr));     // 39
    // The result packs two numbers: the 1-based byte position times 2^32, plus the 0-based item
    // index. A match at the third byte of item 5 gives 3 * 4294967296 + 5 = 12884901893; 0 means
    // no match.
    t->Add(tFuncObj::Int("listpos", listpos, ArgList, ArgStr, ArgInt));           // 40
    t->Add(tFuncObj::Int("shl", shl, ArgInt, ArgInt));                            // 41
    t->Add(tFuncObj::Int("shr", shr, ArgInt, ArgInt));                            // 42
    t->Add(tFuncObj::Str("FormatDateTime", FormatDateTime, ArgStr, ArgStr));      // 43
    // Returns 0 until SetLinesRunningProvider has installed a provider.
    t->Add(tFuncObj::Int("LinesRunning", LinesRunning, ArgInt));                  // 44
    t->Add(tFuncObj::Int("ThisMinute", ThisMinute, ArgStr));                      // 45
    t->Add(tFuncObj::Int("ThisSecond", ThisSecond, ArgStr));                      // 46
    // qxq_add, qxq_remove, qxq_pos and qxq_duration also need the variable QX_Handle, which names
    // the caller; the other queue functions work from the queue's name alone.
    t->Add(tFuncObj::Int("qxq_add", qxq_add, ArgStr, ArgInt));                    // 47
    t->Add(tFuncObj::Int("qxq_remove", qxq_remove, ArgStr));                      // 48
    t->Add(tFuncObj::Int("qxq_count", qxq_count, ArgStr));                        // 49
    t->Add(tFuncObj::Int("qxq_pos", qxq_pos, ArgStr));                            // 50
    t->Add(tFuncObj::Int("qxq_average", qxq_average, ArgStr, ArgInt));            // 51
    t->Add(tFuncObj::Int("qxq_duration", qxq_duration, ArgStr));                  // 52
    t->Add(tFuncObj::Int("qxq_removefirst", qxq_removefirst, ArgStr));            // 53
    // The script name is a C++ keyword, so the function behind it is called charcode.
    t->Add(tFuncObj::Int("char", charcode, ArgStr));                              // 54
    return t;
}

tFunctionList* FunctionList = nullptr;

// A second call keeps the existing table. The global then owns what release() hands over, until
// FreeFunctionTable deletes it.
void BuildFunctionTable() {
    if (!FunctionList) FunctionList = MakeFunctionTable().release();
}

// Resetting the pointer makes a repeated call harmless and lets BuildFunctionTable start afresh.
// Pointers obtained from Find must not be used afterwards.
void FreeFunctionTable() {
    delete FunctionList;
    FunctionList = nullptr;
}

}  // namespace tavrix::runtime
