#pragma once
// The program execution element (type 14): starts a command line given as an expression.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tExecElement : public tFieldElement<tExecElement> {
public:
    static constexpr int Type = 14;
    explicit tExecElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tExecElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tExecElement>> Fields();

    bool Edit(int X, int Y) override;

    std::string CommandLine;
    bool Interactive = false;  // run on the interactive desktop when there is one
};

}  // namespace tavrix::designer
