/*
 * Builds a line with a main project on a fake telephone library and drives script elements on it
 * step by step. Setup leaves the line connected and the project running. A test then adds
 * elements, resolves their links once the targets are in the lists, and starts them directly or
 * through the line. The line holds its projects, their lists hold the elements, and everything
 * else refers to them by plain pointers. References from Add therefore last until the list is
 * freed or TearDown destroys the line.
 */
#pragma once
// Event scripts for the call, sub-project, event, program, text, group and placeholder
// elements: a line registered with the library stand-in, projects built in the test, and
// helpers that run the line's element steps and read back requests, variables and reasons.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "COLanguage.h"
#include "ScriptState.h"
#include "oisdn32_fixture.h"
#include "projects_line_standin.h"
#include "txElementsCall.h"
#include "txElementsCore.h"
#include "txElementsIntegration.h"

namespace tavrix::service::testing {

class CallLine : public TestLine {
public:
    CallLine() {
        // The names get 20 to 28 in list order. The values differ, so Error() can turn a number in
        // QX_Error back into one name.
        int value = 20;
        for (const char* name : {"errLineStatus", "errWrongInput", "errNoCallTransfer", "errMiscZelo32",
                                 "errProject", "errOverwriteConst", "errIntern", "errFile",
                                 "errCantExecute"})
            AddInt(name, value++, true);
        AddInt("QX_BearerService", 1, false);
        // A constant, against which tests check that an event element cannot overwrite it.
        AddInt("C", 5, true);
        Variables.NewVar("QX_ConnectedNum$", 0, false);
    }
    bool DdiMode() const override { return ddi; }
    void ReportCallState(int32_t kind, const std::string& text, int32_t, const std::string&,
                         const std::string&) override {
        reported.push_back(std::to_string(kind) + " " + text);
    }
    // Compares whole status lines, while CountStatus looks for a part and counts a line once
    // however often the part occurs in it.
    bool HasStatus(const std::string& text) const {
        for (const auto& s : status)
            if (s == text) return true;
        return false;
    }
    int CountStatus(const std::string& part) const {
        int n = 0;
        for (const auto& s : status) n += s.find(part) != std::string::npos;
        return n;
    }

    bool ddi = false;
    std::vector<std::string> reported;
};

class CallTest : public runtime::test::BindingFixture {
protected:
    void SetUp() override {
        BindingFixture::SetUp();
        int32_t status = -1;
        ASSERT_EQ(runtime::BindTelephonyLibrary("", 0, status), 0);
        line_ = std::make_unique<CallLine>();
        ASSERT_EQ(line_->Create(line_->engine, 1, "tavrix", "Line 1"), 0);
        std::vector<std::string> texts;
        // Text number i reads "<i>", so expectations such as <1211> check which text an element
        // chose, independent of its wording.
        for (int i = 0; i < 1300; ++i) texts.push_back("<" + std::to_string(i) + ">");
        language_.SetItems(texts);
        line_->Language = &language_;
        main_ = AddProject("p\\main.trx");
        line_->Project = main_;
        line_->SetLineState(lsConnected, "test");
        line_->SetProjectState(psRunning, "test");
        {
            std::lock_guard lock(fake_->mu);
            // Drops the requests recorded during setup, so a test sees only its own. The mutex
            // guards the list.
            fake_->calls.clear();
        }
    }
    void TearDown() override {
        line_.reset();
        BindingFixture::TearDown();
    }

    // A project of the line's list with its folders under its own name.
    tProjektObj* AddProject(const std::string& file) {
        auto p = std::make_unique<tProjektObj>(file);
        // "p\main.trx" gives "p\". Without a backslash, npos + 1 wraps to 0 and the folder is
        // empty.
        const std::string dir = file.substr(0, file.find_last_of('\\') + 1);
        p->WaveDirs = {dir + "wav\\", dir + "wavein\\", "comwav\\"};
        p->FaxDirs = {dir + "sff\\", "comsff\\"};
        p->TextDirs = {dir + "misc\\", "commisc\\", dir + "sff\\", "comsff\\"};
        p->DbDirs = {dir + "db\\"};
        return line_->Projects.Enter(std::move(p));
    }

    // Appends an element of class T to list, configured by its parameter lines.
    template <class T>
    T& Add(tElementList& list, const std::vector<std::string>& params = {}) {
        auto e = std::make_unique<T>();
        T& ref = *e;
        list.Add(std::move(e));
        tParseContext context;
        // The element is already in the list, so the first is E1. The names match the positions
        // that goto counts from 1.
        ref.Name = "E" + std::to_string(list.Count());
        for (const std::string& p : params) {
            std::istringstream in(p);
            tTokens tokens;
            for (std::string t; in >> t;) tokens.push_back(t);
            EXPECT_TRUE(ref.ParseParam(tokens, context)) << p;
        }
        ref.Elements = &list;
        ref.Line = line_.get();
        ref.OnStatus = [this](const std::string& t) { line_->StatusOutput(t); };
        return ref;
    }
    template <class T>
    T& Add(const std::vector<std::string>& params = {}) {
        return Add<T>(main_->Elements, params);
    }
    // Targets are resolved only here, so a goto may name an element added later. Call it again
    // after adding more.
    void Link(tProjektObj* p) {
        p->ForEachElement([](tElement& e) { e.ResolveLinks(); });
    }
    void Link() { Link(main_); }

    // Starts element, then the line's steps as the engine would run them, until nothing waits.
    void Run(tElement& element) {
        line_->GotoElement(&element);
        Steps();
    }
    // One step as the posted "TAVRIX_NEXTELEMENT" runs it, then more while an element waits.
    void Steps() {
        // Runs one step even when nothing is pending, and at most 100, so a script that loops
        // cannot hang the test.
        for (int i = 0; i < 100 && (i == 0 || line_->PendingElement); ++i) {
            runtime::ScriptStateLock lock;
            line_->ExecuteNextElement(0);
        }
    }

    std::string Error() { return line_->ErrorName(line_->IntValue("QX_Error")); }
    std::string Reason() { return line_->ProjectStateReason(); }
    std::vector<FakeZelo32Call> Requests(const std::string& name) { return Calls(name); }
    // Looks at exactly one level, without falling back to others. A missing variable and one of
    // the wrong kind both give -999.
    int64_t IntAt(const std::string& name, int level) {
        runtime::ScriptStateLock lock;
        for (runtime::tVar& v : line_->Variables)
            if (runtime::EqualsIgnoringCase(v.Name, name) && v.Level == level)
                if (auto* i = runtime::AsIntVar(&v)) return i->Value;
        return -999;
    }
    std::string StrAt(const std::string& name, int level) {
        runtime::ScriptStateLock lock;
        for (runtime::tVar& v : line_->Variables)
            if (runtime::EqualsIgnoringCase(v.Name, name) && v.Level == level)
                if (auto* s = runtime::AsStrVar(&v)) return s->Value;
        return "<none>";
    }

    runtime::TAnyLanguage language_;
    std::unique_ptr<CallLine> line_;
    tProjektObj* main_ = nullptr;
};

}  // namespace tavrix::service::testing
