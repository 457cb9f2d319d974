#pragma once
// The home-automation bus element (type 39): one command on the net4home bus; the parameters
// of all eleven commands are kept.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tN4HElement : public tFieldElement<tN4HElement> {
public:
    static constexpr int Type = 39;
    // TextOpts bits, one per option box of the text page.
    enum : int32_t { OptClear = 1, OptBlink = 2, OptLightShort = 4, OptLightLong = 8, OptBuzzer = 16, OptNewLine = 32 };
    explicit tN4HElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tN4HElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tN4HElement>> Fields();
    bool Edit(int X, int Y) override;

    int32_t Action = 0;    // 0-10
    int32_t AddrType = 0;  // 0 object, 1 group
    std::string Address = "0";
    std::string ByteVal1 = "0";
    std::string WordVal1 = "0";
    std::string TextVal = EmptyExpression;
    int32_t TextOpts = 0;
    std::string ByteVal2 = "0";
    std::string WordVal2 = "0";
    std::string BlinkVal = "100";
    std::string Result1;
    std::string Type1;
    std::string Result2;
    std::string Type2;
    std::string Formula;
    std::string FreeCmd = EmptyExpression;
    std::string FreeResult;
    std::string Module = "0";
    std::string ObjectAddr = "0";
    bool UseAddress = false;
};

}  // namespace tavrix::designer
