#pragma once
// The park and supplementary-services element: parks or resumes the call, or sends one
// supplementary request (keypad, user-user, message waiting, malicious call identification,
// further digits, explicit transfer, transfer number, display) and goes on.
#include <cstdint>
#include <string>

#include "txElementsCore.h"

namespace tavrix::service {

// "parking_type"
class tParkenElement : public tElement {
public:
    tParkenElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tParkenElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;

    enum : int32_t {
        Park = 0, Resume = 1, Keypad = 2, UserUserInfo = 3, MwiOn = 4, MwiOff = 5, Mcid = 6,
        FurtherDigits = 7, Ect = 8, TransferNumber = 9, Display = 10,
    };
    static constexpr size_t CallIdentityLength = 20;

    int32_t Action = Park;
    tFileRef SuspendSpeech;
    tFileRef ResumeSpeech;
    std::string SuspendNumber = EmptyExpression;
    std::string ResumeNumber = EmptyExpression;
    std::string KeypadExpr = EmptyExpression;
    std::string UserUserExpr = EmptyExpression;
    std::string MwActRecv = EmptyExpression;
    std::string MwActCtrl = "QX_CalledNum$";
    std::string MwActProv = EmptyExpression;
    std::string MwAct = "QX_AllServices";
    std::string MwActMsgNum = "-1";
    std::string MwDeactRecv = EmptyExpression;
    std::string MwDeactCtrl = "QX_CalledNum$";
    std::string MwDeact = "QX_AllServices";
    std::string DialExpr = EmptyExpression;
    std::string EctLine = "0";
    std::string TransferExpr = EmptyExpression;
    int32_t TransferNt = 0;
    std::string DisplayExpr = EmptyExpression;
    // Read and kept; the service does not use them.
    int32_t NtATarget = 0, NtAControl = 0, NtAProvided = 0, NtDControl = 0, NtDTarget = 0, DialNt = 0;

    // Per call.
    std::string CallIdentity;
    bool Parked = false;
    bool Resuming = false;

private:
    void StartPark();
    void StartResume();
    void SingleRequest();
    void MessageWaitingOn();
    void MessageWaitingOff();
    void ExplicitTransfer();
    bool Identity(const std::string& expr);
    bool Suspend(int failText, int statusText);
};

}  // namespace tavrix::service
