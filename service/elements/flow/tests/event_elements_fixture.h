#pragma once
// Cross-line work on four lines: the real telephony library over the simulated exchange with
// two basic-rate controllers of two B channels each, the engine on the manual clock on the
// test's thread, and helpers that run a named element of a line's project and read back what
// it reported.
#include "elements_e2e_fixture.h"

#include "ScriptState.h"

namespace tavrix::service::test {

// Status lines of the lines, with their line numbers.
class LineStatus : public StatusAdmin {
public:
    void Clear() {
        std::lock_guard lock(mu);
        status.clear();
    }
    bool Has(const std::string& part) {
        std::lock_guard lock(mu);
        for (const auto& s : status)
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    int Count(const std::string& part) {
        std::lock_guard lock(mu);
        int n = 0;
        for (const auto& s : status) n += s.find(part) != std::string::npos;
        return n;
    }
};

class FourLines : public ServiceFixture {
protected:
    void SetUp() override {
        ServiceFixture::SetUp();
        UseTwoControllers(2);
    }
    TTavrixService& Start() {
        TTavrixService::tOptions o;
        o.Admin = &status_;
        TTavrixService& e = CreateEngine(o);
        Tick(1);
        EXPECT_TRUE(e.LinesEnabled);
        EXPECT_EQ(e.Lines.Count(), 4);
        return e;
    }
    static bool CurrentIs(tLine& line, const std::string& name) {
        const tElement* current = line.CurrentElement.load();
        return current != nullptr && current->Name == name;
    }
    // The line that runs the project of that name; pumps until one does.
    tLine* LineRunning(TTavrixService& e, const std::string& project) {
        tLine* found = nullptr;
        Pump([&] {
            for (tLine& l : e.Lines)
                if (l.ProjectState() != psIdle && l.Project && l.Project->Name == project) found = &l;
            return found != nullptr;
        });
        return found;
    }
    static tElement* Find(tLine& line, const std::string& name) {
        if (!line.Project) return nullptr;
        for (tElement& e : line.Project->Elements)
            if (e.Name == name) return &e;
        return nullptr;
    }
    // Runs the named element of the line's running project, as a goto to it would, and waits
    // until the line waits at `back` again. QX_Error and the status lines start empty.
    bool Run(tLine& line, const std::string& name, const std::string& back) {
        tElement* e = Find(line, name);
        if (!e) return false;
        line.SetIntValue("QX_Error", 0);
        status_.Clear();
        line.GotoElement(e);
        return Pump([&] { return CurrentIs(line, back); });
    }
    static std::string Error(tLine& line) { return line.ErrorName(line.IntValue("QX_Error")); }
    // The reason of the element's last error exit ("" when none was shown).
    std::string ReasonOf(tLine& line, const std::string& element) {
        const std::string head = element + line.Text(66);
        std::lock_guard lock(status_.mu);
        for (const auto& s : status_.status)
            if (auto at = s.find(head); at != std::string::npos) return s.substr(at + head.size());
        return {};
    }
    static void SetInt(tLine& line, const std::string& name, int64_t value) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        auto* v = runtime::AsIntVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
        ASSERT_NE(v, nullptr) << name;
        v->Value = value;
    }
    static void SetStr(tLine& line, const std::string& name, const std::string& value) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        auto* v = runtime::AsStrVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->Value.Set(value));
    }
    // The list variable of the line's running level, made when missing, holds items.
    static void SetList(tLine& line, const std::string& name, std::vector<std::string> items) {
        runtime::ScriptStateLock lock;
        bool isConst = false;
        auto* v = runtime::AsListVar(line.Variables.GetVar(name, line.VariableLevel(), isConst));
        ASSERT_NE(v, nullptr) << name;
        EXPECT_TRUE(v->Value.Assign(std::move(items)));
    }
    static std::vector<std::string> List(tLine& line, const std::string& name) {
        runtime::ScriptStateLock lock;
        auto* v = runtime::AsListVar(line.Variables.FindVar(name));
        return v ? std::vector<std::string>(v->Value.begin(), v->Value.end())
                 : std::vector<std::string>{"<none>"};
    }
    void Tone(const std::string& file, int hz, double seconds) {
        fs::create_directories(fs::path(file).parent_path());
        const std::string cmd = "sox -D -n -r 8000 -c 1 -e a-law '" + file + "' synth " +
                                std::to_string(seconds) + " sine " + std::to_string(hz) + " vol 0.5";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }

    LineStatus status_;
};

// One element block of a project file.
inline std::string Block(int n, const std::string& type, const std::string& name,
                         const std::vector<std::string>& lines) {
    std::string b = "element " + std::to_string(n) + " of " + type + "\r\n  name='" + name + "'\r\n";
    for (const auto& l : lines) b += "  " + l + "\r\n";
    return b + "end\r\n\r\n";
}

inline std::string ProjectText(const std::string& name, const std::vector<std::string>& blocks) {
    std::string p = "voice_version='III/338'\r\nproject '" + name + "'\r\n\r\n";
    for (const auto& b : blocks) p += b;
    return p + "end_project\r\n\r\n";
}

}  // namespace tavrix::service::test
