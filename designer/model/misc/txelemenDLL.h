#pragma once
// The DLL call element (type 22): one call into a function of an outside library, with up to
// eight typed parameters and an optional result. The library name is stored as typed.
#include <array>
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tDLLElement : public tFieldElement<tDLLElement> {
public:
    static constexpr int Type = 22;
    static constexpr int ParamCount = 8;
    explicit tDLLElement(tElementHost* owner) : tFieldElement(owner) {
        InitFields();
        ParamSizes.fill("0");
    }
    TX_DESIGNER_CREATE(tDLLElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tDLLElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Search(std::string_view Text) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    std::string DLLName;
    std::string FunctionName;
    std::array<std::string, ParamCount> Params;
    std::string ResultVar;
    int32_t ResultKind = -1;  // -1: no result
    std::array<int32_t, ParamCount> ParamKinds{};
    std::array<std::string, ParamCount> ParamSizes;
    std::string ErrorEval;
    bool ThreadExecute = false;
    int32_t CallType = 0;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
