#pragma once
// The process environment as a fixture found it, put back when the fixture ends: a test that
// points a variable into its own temporary folder must not leave the next test (in a shuffled or
// repeated run) looking into a folder that is gone, where a store or a runtime folder would then
// be made again.
#include <stdlib.h>

#include <cstring>
#include <map>
#include <string>

extern char** environ;

namespace tavrix::gui::test {

class SavedEnvironment {
public:
    SavedEnvironment() : saved_(Current()) {}
    ~SavedEnvironment() {
        for (const auto& [name, value] : Current())
            if (!saved_.count(name)) ::unsetenv(name.c_str());
        for (const auto& [name, value] : saved_) ::setenv(name.c_str(), value.c_str(), 1);
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    static std::map<std::string, std::string> Current() {
        std::map<std::string, std::string> vars;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (eq) vars.emplace(std::string(*e, static_cast<size_t>(eq - *e)), std::string(eq + 1));
        }
        return vars;
    }

    std::map<std::string, std::string> saved_;
};

}  // namespace tavrix::gui::test
