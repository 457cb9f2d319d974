// Fuzzes the evaluator: no text may crash it, hang it or read outside its input.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Parser.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"

using namespace tavrix::runtime;

// Runs each input as one expression through the integer and the string evaluator, first in full
// and then with checkOnly set, on freshly built variables. Results and error codes are ignored, so
// only a crash, a hang or a sanitizer report fails a run.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool built = (BuildFunctionTable(), true);
    (void)built;
    tVarListExt vars;
    bool c = false;
    // With b at -1, the quotient of a and b would be 2^63, one more than int64_t can hold.
    AsIntVar(vars.GetVar("a", 2, c))->Value = INT64_MIN;
    AsIntVar(vars.GetVar("b", 2, c))->Value = -1;
    (void)AsStrVar(vars.GetVar("s$", 2, c))->Value.Set("Hallo");
    (void)AsStrVar(vars.GetVar("e$", 2, c))->Value.Set("parsestr(e$)");
    (void)AsListVar(vars.GetVar("l!", 2, c))->Value.Assign({"a=1", "b", "c"});
    const std::string expr(reinterpret_cast<const char*>(data), size);
    for (bool checkOnly : {false, true}) {
        int err = 0;
        EvalIntExpression(expr, &vars, FunctionList, err, checkOnly);
        std::string out;
        err = 0;
        EvalStrExpression(expr, &vars, FunctionList, err, checkOnly, out);
    }
    return 0;
}
