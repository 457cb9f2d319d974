#pragma once
// The element types a project file can name: type keyword -> element class, and the project
// list flag that creating such an element sets.
#include <memory>
#include <span>
#include <string_view>

#include "txElement.h"

namespace tavrix::service {

enum class tProjectFlag {
    None,
    SpeechRecognition,
    TextToSpeech,
    Conference,
    PopUp,
    ACD,
    HomeBus,
};

struct tElementType {
    int Number;            // the designer's type number, 1..47
    const char* Keyword;   // as in an "element n of <keyword>" line, lower case
    std::unique_ptr<tElement> (*Create)();
    tProjectFlag Flag;
};

// All 47 types in the order of their numbers.
std::span<const tElementType> ElementTypes();
// Tests only: the type of keyword creates its elements through create from now on (nullptr
// restores the class of the table).
void SetElementTypeOverride(std::string_view keyword, std::unique_ptr<tElement> (*create)());
// The type of a keyword (compared in lower case); nullptr for an unknown one.
const tElementType* FindElementType(std::string_view keyword);

}  // namespace tavrix::service
