#pragma once
// The call acceptance element (type 28): accepts, rejects, deflects or alerts an offered call,
// or connects it early.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tAnnehmenElement : public tFieldElement<tAnnehmenElement> {
public:
    static constexpr int Type = 28;
    explicit tAnnehmenElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tAnnehmenElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tAnnehmenElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool IsEqual(const tElement* Other) const override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    // Mode values; the dialog lists accept first and reject second.
    enum : int32_t { Reject = 0, Accept = 1, Deflect = 2, Alert = 3, EarlyConnect = 4 };
    static int ItemOfAction(int32_t action);
    static int32_t ActionOfItem(int item, int32_t current);

    int32_t Action = Accept;
    std::string Number;
    std::string Msn;
    std::string Cause;
    std::string ConnectedNum;
    int32_t DeflectType = 0;
    int32_t InfoType = 0;
    int32_t CFType = 4;
    int32_t DestNumberType = 0;
    int32_t OrigNumberType = 0;
    int32_t CalledNumberType = 0;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
