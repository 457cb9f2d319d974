#pragma once
// The outgoing call element (type 10): dials a number (or opens a virtual connection) with
// its extended dial parameters.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tRufElement : public tFieldElement<tRufElement> {
public:
    static constexpr int Type = 10;
    explicit tRufElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tRufElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tRufElement>> Fields();

    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    int32_t Action = 0;  // 0 normal call, 1 virtual connection; other values from a file are kept
    std::string Number;
    std::string Msn;
    std::string WaitTime;
    std::string Timeout;
    std::string Attempts;
    std::string UserUser;
    std::string AlertTimeout;
    std::string TimeSlot;
    std::string Controller;
    int32_t NtDest = 0;  // number-type words: bit 31 use, bits 0-7 type, 8-15 plan
    int32_t NtOrig = 0;
    bool EarlyB3 = false;
    bool NoDivert = false;
    std::string CallingSub;
    std::string CalledSub;
    std::string RedirNum;
    std::string RedirReason;
    std::string RedirType;
};

}  // namespace tavrix::designer
