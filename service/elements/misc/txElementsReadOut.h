#pragma once
// The read-out element ("read_type"): a value becomes a chain of prerecorded snippets, played
// as one list after an optional lead-in, or appended to a string-list variable.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "txElement.h"
#include "txRecDefPrompts.h"

namespace tavrix::service {

// The snippet that speaks one character.
struct tCharSnippet {
    char Ch = '\0';
    runtime::tFileRef Ref;
};

class tVorleseElement : public tElement {
public:
    tVorleseElement();
    TX_ELEMENT_CREATE(tVorleseElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;
    int32_t Start() override;
    void Stop() override;

    static constexpr int LanguageCount = runtime::LanguageCount;
    static constexpr size_t MaxFiles = 128;

    bool InList = false;
    std::string ListVariable;
    bool ListWithPath = false;
    bool AlwaysAddMinor = false;
    bool Female = false;
    runtime::tFileRef Speech;  // lead-in; empty name = none
    std::string Expression;
    int32_t Mode = 0;
    std::array<std::vector<tCharSnippet>, LanguageCount> CharLists;
    std::array<std::unique_ptr<runtime::tZahlen>, LanguageCount> NumberTables;
    std::array<std::unique_ptr<runtime::tCurrencies>, LanguageCount> CurrencyTables;
    // The snippets of the last Start, pointing into the tables and lists above.
    std::vector<const runtime::tFileRef*> PlayList;
    std::string LanguageExpr = "QX_German";
    // Not a currency constant: a project must give its own line or define the name.
    std::string CurrencyExpr = "QX_Euro";
    int32_t Language = 0;
    int32_t Currency = 0;

private:
    bool ParseTableLine(const tTokens& t);
    // PlayList from the value; false after failing the element.
    bool Compose(const std::string& value);
    void AppendToList();
    void PlayFiles();
};

}  // namespace tavrix::service
