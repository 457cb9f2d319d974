#pragma once
// The park and supplementary services element (type 25): parks and resumes the call, sends
// keypad or user-to-user data, message waiting, malicious call id, dialling after the
// connection, explicit call transfer, transfer number and display text.
#include <span>

#include "txelemen.h"

namespace tavrix::designer {

class tParkenElement : public tFieldElement<tParkenElement> {
public:
    static constexpr int Type = 25;
    explicit tParkenElement(tElementHost* owner) : tFieldElement(owner) { InitFields(); }
    TX_DESIGNER_CREATE(tParkenElement)
    int ClassType() const override { return Type; }
    static std::span<const tField<tParkenElement>> Fields();

    void Assign(const tElement* Source, bool WithProject) override;
    bool Edit(int X, int Y) override;
    bool ParseParam(const tTokens& Tokens) override;

    int32_t Action = 0;  // 0-10
    tFileRef SuspendSpeech;
    tFileRef ResumeSpeech;
    std::string SuspendNumber;
    std::string ResumeNumber;
    std::string KeypadExpr;
    std::string UserUserExpr;
    std::string MwiActReceiver;
    std::string MwiActControl;
    std::string MwiActProvided;
    std::string MwiActService;
    std::string MwiDeactReceiver;
    std::string MwiDeactControl;
    std::string MwiDeactService;
    std::string MwiMessageCount;
    int32_t ActControlNumberType = 0;
    int32_t ActProvidedNumberType = 0;
    int32_t ActTargetNumberType = 0;
    int32_t DeactControlNumberType = 0;
    int32_t DeactTargetNumberType = 0;
    std::string DialExpr;
    int32_t DialNumberType = 0;
    int32_t TransferNumberType = 0;
    std::string TransferNumber;
    std::string EctLine;
    std::string DisplayText;

protected:
    void SaveOwnLines(std::ostream& out) const override;
};

}  // namespace tavrix::designer
