#pragma once
// The read-out element (type 13): reads a string expression aloud from prompt files, or puts
// the list of those files into a string-list variable. It carries its own prompt tables for
// six languages: characters, number words and currency words.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ElementHost.h"
#include "txelemen.h"

namespace tavrix::designer {

class tVorleseElement : public tFieldElement<tVorleseElement> {
public:
    static constexpr int Type = 13;
    static constexpr int LanguageCount = runtime::LanguageCount;
    // Reading modes, as their codes.
    enum : int32_t { AsChars, AsNumber, AsDate, AsDateWithoutYear, AsTime, AsTimeSec, AsAmount };
    static const char* ModeWord(int32_t mode);
    // The code of a mode word (exact spelling); -1 for none.
    static int32_t ModeOf(std::string_view word);

    explicit tVorleseElement(tElementHost* owner);
    TX_DESIGNER_CREATE(tVorleseElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tVorleseElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool ParseParam(const tTokens& Tokens) override;
    bool Edit(int X, int Y) override;

    bool InList = false;
    bool AlwaysAdd = false;
    bool Female = false;
    tFileRef SpeechRef;
    std::string StringList;
    std::string Expression;
    int32_t Mode = AsChars;
    std::array<std::vector<tReadCharEntry>, LanguageCount> CharLists;
    std::vector<runtime::tZahlen> NumberWords;
    std::vector<runtime::tCurrencies> CurrencyWords;
    // The character lists still hold the settings' copies: the first character line of a
    // file replaces them.
    bool CharListsFromSettings = true;
    std::string Language;
    std::string Currency;
    bool StringListPath = false;

protected:
    void SaveOwnLines(std::ostream& out) const override;

private:
    bool ParseCharLine(const tTokens& t);
    bool ParseTableLine(const tTokens& t);
    void WriteTables(std::ostream& out) const;
    void CopyPromptFilesFrom(const tVorleseElement& source) const;
    // The three phrase tables of all languages as source has them.
    void RestoreTables(const tVorleseElement& source);
};

}  // namespace tavrix::designer
