#pragma once
// What the bus and pop-up element tests share: a line outside the engine (it records its status
// lines and posts) on which an element runs as the engine would run it, with the error
// constants the elements name and language texts that show their numbers ("<852>").
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "ParserVars.h"
#include "ScriptState.h"
#include "ServiceFixture.h"
#include "projects_line_standin.h"
#include "txElementsCore.h"

namespace tavrix::service::test {

class ElementLine : public testing::TestLine {
public:
    explicit ElementLine(int32_t index) : TestLine(index) {
        int value = 40;
        for (const char* name : {"errN4H", "errPopup", "errOverwriteConst", "errWrongInput"})
            AddInt(name, value++, true);
        AddInt("Fixed", 3, true);
        std::vector<std::string> texts;
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language.SetItems(texts);
        Language = &language;
        next.Name = "Next";
        SetLineState(lsConnected, "test");
        SetProjectState(psRunning, "test");
    }
    void HandleHangUp() override { ++hangUps; }

    // A fresh run: running project, no error, no pending element, no status lines.
    void Reset() {
        SetProjectState(psRunning, "test");
        runtime::ScriptStateLock lock;
        SetIntValue("QX_Error", 0);
        PendingElement = nullptr;
        CurrentElement = nullptr;
        status.clear();
    }
    std::string Error() { return ErrorName(IntValue("QX_Error")); }
    std::string Reason() { return ProjectStateReason(); }
    bool WentOn() const { return PendingElement == &next; }
    bool HasStatus(const std::string& s) const {
        for (const auto& l : status)
            if (l == s) return true;
        return false;
    }
    template <class V>
    V* Var(const std::string& name) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        return dynamic_cast<V*>(Variables.GetVar(name, VariableLevel(), isConst));
    }

    runtime::TAnyLanguage language;
    tStuetzElement next;
    int hangUps = 0;
};

// An element of class T for line, configured by its parameter lines (blank-separated tokens).
template <class T>
std::unique_ptr<T> MakeElement(ElementLine& line, const std::vector<std::string>& params,
                               const std::string& name = "E") {
    auto e = std::make_unique<T>();
    tParseContext context;
    for (const std::string& p : params) {
        std::istringstream in(p);
        tTokens tokens;
        for (std::string t; in >> t;) tokens.push_back(t);
        EXPECT_TRUE(e->ParseParam(tokens, context)) << p;
    }
    e->Name = name;
    e->Line = &line;
    e->NextElement = &line.next;
    e->OnStatus = [&line](const std::string& t) { line.StatusOutput(t); };
    return e;
}

}  // namespace tavrix::service::test
