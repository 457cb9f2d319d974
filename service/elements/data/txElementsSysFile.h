#pragma once
// tSysFileElement ("sysfile_type"): reads, writes, deletes and lists registry values and keys
// (roots 0-2 of the registry store) and ini values and sections. Expressions and variables
// are the engine thread's; what waits (a write to the store, which another process may hold,
// and every ini file, whatever its size) runs on a worker, and the result comes back as the
// line's event.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrix/platform/Registry.h"
#include "txElement.h"
#include "txElementKit.h"

namespace tavrix::service {

// The store root of a root index: 0 classes root, 1 current user, 2 local machine. The other
// Windows roots have no store here and, like any other index, give none.
std::optional<platform::RegRoot> RootKeyOf(int32_t Index);
std::string EnsureLeadingBackslash(const std::string& Key);
// Where a bare or relative ini file name lives: the setting "ini\folder" of the service, else
// the data directory (stored forms).
std::string IniFolder();

class tSysFileElement : public tElement {
public:
    TX_ELEMENT_CREATE(tSysFileElement)

    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override { return false; }
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override;

    // What a worker found: a text to fail with (failText, with failDetail after it), or values.
    struct tOutcome {
        int failText = 0;
        std::string failDetail;
        bool fileRefused = false;  // the failure names a file and why
        std::string value;
        int32_t number = 0;
        std::vector<std::string> items;
    };

    int32_t Action = 0;
    int32_t RvrMainKey = 0, RvwMainKey = 0, RvdMainKey = 0, RveMainKey = 0;
    int32_t RkcMainKey = 0, RkdMainKey = 0, RkeMainKey = 0;
    std::string RvrSubKey = EmptyExpression, RvrName = EmptyExpression, RvrVar;
    std::string RvwSubKey = EmptyExpression, RvwName = EmptyExpression, RvwValue = EmptyExpression;
    std::string RvdSubKey = EmptyExpression, RvdName = EmptyExpression;
    std::string RveSubKey = EmptyExpression, RveVar;
    std::string RkcSubKey = EmptyExpression;
    std::string RkdSubKey = EmptyExpression;
    std::string RkeSubKey = EmptyExpression, RkeVar;
    std::string IvrFile = EmptyExpression, IvrSection = EmptyExpression, IvrName = EmptyExpression, IvrVar;
    std::string IvwFile = EmptyExpression, IvwSection = EmptyExpression, IvwName = EmptyExpression,
                IvwValue = EmptyExpression;
    std::string IvdFile = EmptyExpression, IvdSection = EmptyExpression, IvdName = EmptyExpression;
    std::string IveFile = EmptyExpression, IveSection = EmptyExpression, IveVar;
    std::string IsdFile = EmptyExpression, IsdSection = EmptyExpression;
    std::string IseFile = EmptyExpression, IseVar;

private:
    void ReadValue();
    void WriteValue();
    void DeleteValue();
    void ListValues();
    void CreateKey();
    void DeleteKey();
    void ListKeys();
    void ReadIni();
    void WriteIni();
    void DeleteIniValue();
    void ListIniKeys();
    void DeleteIniSection();
    void ListIniSections();

    bool Eval(const std::string& expr, int text, std::string& value);
    // Evaluated (text), then required (required): false after failing.
    bool EvalRequired(const std::string& expr, int text, int required, std::string& value);
    // A registry sub key made ready: evaluated, required, "\" at both ends.
    bool Prepare(const std::string& expr, int text, int required, std::string& key);
    // The native path of an evaluated ini file name; false after failing with openText.
    bool IniPath(const std::string& file, int openText, std::string& native);

    // Runs io on a worker (it owns what it touches: no element, no line, no variable), then
    // done on the engine thread unless io failed. Without a worker, both run here.
    void OffEngine(std::function<void(tOutcome&)> io, std::function<void(tOutcome&)> done);
    std::unique_ptr<kit::tWorkerHandOff> handOff_;
    std::function<void()> finish_;
};

}  // namespace tavrix::service
