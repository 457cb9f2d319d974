#pragma once
// A line that is never registered with the telephony library: it records its status lines
// and the messages it posts to the engine.
#include <string>
#include <vector>

#include "EngineLoop.h"
#include "ParserVars.h"
#include "txLine.h"

namespace tavrix::service::testing {

class RecordingTarget : public runtime::MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override {
        posted.push_back({id, wParam, lParam});
    }
    std::vector<runtime::Message> posted;
};

class TestLine : public tLine {
public:
    explicit TestLine(int32_t lineIndex = 0) : tLine(lineIndex) {
        Window = &engine;
        AddInt("QX_Error", 0, false);
        AddInt("QX_GlobalErrors", 0, false);
        AddInt("QX_Handle", 0x00030001, false);
        AddInt("errPlayWave", 1, true);
        AddInt("errWrongExpr", 7, true);
    }
    ~TestLine() override { Window = nullptr; }  // never registered: nothing to release

    void AddInt(const std::string& name, int64_t value, bool isConst) {
        runtime::AsIntVar(Variables.NewVar(name, 0, isConst))->Value = value;
    }
    void StatusOutput(const std::string& text) override { status.push_back(text); }
    void StatusOutput2(const std::string& text) override { status2.push_back(text); }

    RecordingTarget engine;
    std::vector<std::string> status;
    std::vector<std::string> status2;
};

}  // namespace tavrix::service::testing
