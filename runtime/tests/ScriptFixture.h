/*
 * Gives a test its own variable list and evaluates expression text against it. A test fills the
 * list through SetInt, SetStr and List, then calls Int or Str, which zero the caller's error code
 * before evaluating, so codes do not carry over between calls.
 */
#pragma once
// A line-like variable list and the function table for the script-language tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Parser.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"

namespace tavrix::runtime::test {

class ScriptTest : public ::testing::Test {
protected:
    ScriptTest() { BuildFunctionTable(); }

    void SetInt(const std::string& name, int64_t v, int level = 2, bool isConst = false) {
        bool c = isConst;
        AsIntVar(vars.GetVar(name, level, c))->Value = v;
    }
    void SetStr(const std::string& name, const std::string& v, int level = 2) {
        bool c = false;
        EXPECT_TRUE(AsStrVar(vars.GetVar(name, level, c))->Value.Set(v));
    }
    // Hands out a reference into the stored variable, so a test can fill the list and later see
    // what an expression did to it.
    tavrix::runtime::tScriptList& List(const std::string& name) {
        bool c = false;
        return AsListVar(vars.GetVar(name, 2, c))->Value;
    }
    int64_t Int(const std::string& expr, int& err, bool checkOnly = false) {
        err = 0;
        return EvalIntExpression(expr, &vars, FunctionList, err, checkOnly);
    }
    std::string Str(const std::string& expr, int& err, bool checkOnly = false) {
        err = 0;
        std::string r;
        EvalStrExpression(expr, &vars, FunctionList, err, checkOnly, r);
        return r;
    }

    tVarListExt vars;
};

}  // namespace tavrix::runtime::test
