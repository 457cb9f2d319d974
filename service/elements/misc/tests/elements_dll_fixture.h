#pragma once
// The DLL and table elements on a line over the library stand-in: the call fixture with the
// error constants these elements set, a message target that worker threads may post to, and
// readers of variables of every kind.
#include <condition_variable>
#include <mutex>

#include "elements_call_fixture.h"
#include "tavrix/platform/SharedLibrary.h"
#include "txElementsDatabase.h"
#include "txElementsDll.h"

namespace tavrix::service::testing {

// Takes posts from any thread; a test waits for the completion it needs.
class WaitingTarget : public runtime::MessageTarget {
public:
    void post(uint32_t id, uintptr_t wParam, intptr_t lParam) override {
        std::lock_guard lock(mu_);
        posted_.push_back({id, wParam, lParam});
        wake_.notify_all();
    }
    // Waits for the next worker completion (event 256) and takes it.
    bool WaitForCompletion() {
        std::unique_lock lock(mu_);
        const bool got = wake_.wait_for(lock, std::chrono::seconds(20), [&] {
            for (const auto& m : posted_)
                if (m.id == runtime::msg::ZELO32MSG && m.wParam == 256) return true;
            return false;
        });
        posted_.clear();
        return got;
    }
    size_t Completions() {
        std::lock_guard lock(mu_);
        size_t n = 0;
        for (const auto& m : posted_) n += m.id == runtime::msg::ZELO32MSG && m.wParam == 256;
        return n;
    }

private:
    std::mutex mu_;
    std::condition_variable wake_;
    std::vector<runtime::Message> posted_;
};

class ElementsDllTest : public CallTest {
protected:
    void SetUp() override {
        CallTest::SetUp();
        int value = 40;
        for (const char* name : {"errDLL", "errUser", "errDatabase", "errRecordNotFound", "errDataChange"})
            line_->AddInt(name, value++, true);
        line_->Window = &target_;
    }

    // A variable at the running project's level, created when missing.
    runtime::tVar* Var(const std::string& name) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        return line_->Variables.GetVar(name, line_->VariableLevel(), isConst);
    }
    void SetInt(const std::string& name, int64_t v) { runtime::AsIntVar(Var(name))->Value = v; }
    void SetStr(const std::string& name, const std::string& v) { EXPECT_TRUE(runtime::AsStrVar(Var(name))->Value.Set(v)); }
    void SetList(const std::string& name, std::vector<std::string> v) {
        EXPECT_TRUE(runtime::AsListVar(Var(name))->Value.Assign(std::move(v)));
    }
    // Any variable's value as text; a list's items joined by "|".
    std::string Value(const std::string& name) {
        runtime::ScriptStateLock lock;
        runtime::tVar* v = line_->Variables.FindVar(name);
        if (auto* i = runtime::AsIntVar(v)) return std::to_string(i->Value);
        if (auto* s = runtime::AsStrVar(v)) return s->Value;
        if (auto* l = runtime::AsListVar(v)) {
            std::string out;
            for (const auto& item : l->Value) out += (out.empty() ? "" : "|") + item;
            return out;
        }
        return "<none>";
    }

    WaitingTarget target_;
};

}  // namespace tavrix::service::testing
