#pragma once
// The text file element (type 15): writes up to five expression lines into a file of the
// project's miscellaneous folders.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tTextElement : public tFieldElement<tTextElement> {
public:
    static constexpr int Type = 15;
    explicit tTextElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tTextElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tTextElement>> Fields();

    bool Edit(int X, int Y) override;

    std::string Expression1;
    std::string Expression2;
    std::string Expression3;
    std::string Expression4;
    std::string Expression5;
    bool Append = false;
    bool DontUseTxt = false;  // keep the file's extension instead of ".txt"
    tFileRef FileRef;         // folder: the project's miscellaneous folders, 4 explicit
};

}  // namespace tavrix::designer
