#pragma once
// The paging element: rings a number, sends a DTMF message in groups with pauses over an own
// call, hands a pager message to a paging service (TAP or UCP, carried out by the library), or
// sends DTMF on the connected call. The own calls are redialled a bounded number of times and
// ended by the element itself.
#include <cstdint>
#include <string>

#include "txElementsCore.h"

namespace tavrix::service {

// "paging_type"
class tPagingElement : public tElement {
public:
    tPagingElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tPagingElement)
    bool HandlesDisconnectItself() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool PreviewLineEvent(uint16_t) override { return false; }
    bool TimerTick() override;
    void Stop() override;

    enum : int32_t { Ring = 0, DtmfMessage = 1, PagerMessage = 2, DtmfOnCall = 3, Sms = 4 };
    enum : uint8_t { Idle = 0, Dialling = 1, Connected = 2, Ringing = 3 };

    // Keeps the DTMF characters of Text up to Max ("0"-"9", "*", "#", "A"-"D"), and pauses
    // "(" digits ")" between them; Count receives their number. False for anything else.
    static bool CheckDtmfMessage(std::string& Text, int32_t Max, int32_t& Count);
    // Takes the next group off Text: its DTMF characters and the seconds of the pause after it.
    static bool SplitDtmfGroup(std::string& Text, std::string& Group, int32_t& Pause);

    // Configuration.
    int32_t Kind = Ring;
    std::string AttemptsExpr = "3";
    std::string AttemptTimeExpr = "20";
    std::string AttemptWaitExpr = "10";
    std::string MsnExpr = EmptyExpression;
    std::string UserUserExpr = EmptyExpression;
    std::string CallingSubExpr = EmptyExpression;
    std::string CalledSubExpr = EmptyExpression;
    std::string RedirNumExpr = EmptyExpression;
    std::string RedirReasonExpr = "QX_CFR_UNKNOWN";
    std::string RedirTypeExpr = "QX_CFT_AUTO";
    std::string AlertTimeoutExpr = "20";
    bool NoBChannel = false;
    // Fixed-network SMS: read and kept; the service sends no SMS.
    int32_t SmsType = 0;
    std::string SmsId = EmptyExpression;
    std::string SmsPdu = EmptyExpression;
    std::string SmsTextDest = EmptyExpression;
    std::string SmsTextData = EmptyExpression;
    std::string SmsTextVar;
    std::string DtmfExpr = EmptyExpression;
    std::string MarkExpr = "0";
    std::string SpaceExpr = "0";
    std::string RingUserExpr = EmptyExpression;
    std::string DtmfAccessExpr = EmptyExpression;
    std::string DtmfMessageExpr = EmptyExpression;
    int32_t DtmfMax = 30;
    std::string PagAccessExpr = EmptyExpression;
    std::string PagUserExpr = EmptyExpression;
    std::string PagMessageExpr = EmptyExpression;
    int32_t PagMax = 30;
    std::string PagUserNameExpr = EmptyExpression;
    std::string PagPasswordExpr = EmptyExpression;
    int32_t PagService = 0;
    int32_t PagProtocol = 0;
    int32_t PagBaud = 5;
    int32_t PagBits = 1;
    int32_t PagParity = 2;
    int32_t PagStopBits = 0;
    int32_t NtDest = 0;
    int32_t NtOrig = 0;

    // Per call.
    uint8_t State = Idle;
    int32_t Attempts = 0, AttemptTime = 0, AttemptWait = 0, AlertTimeout = 0;
    std::string Number;  // dialled, with the exchange prefix
    std::string Msn, UserUser, CallingSub, CalledSub, RedirNum;
    int32_t RedirValue = 0;
    int32_t AnswerCountdown = 0, AlertCountdown = 0, AttemptsLeft = 0, RedialCountdown = 0;
    std::string DtmfRest;
    int32_t PauseCountdown = 0, HangUpCountdown = 0;
    std::string PagUser, PagMessage, PagUserName, PagPassword;
    int32_t PagServiceValue = 0, PagBaudValue = 0, PagBModeValue = 0, PagBitsValue = 0,
            PagParityValue = 0, PagStopValue = 0;
    bool PageDone = false;
    int32_t PageResult = 0;  // the completion's result; non-zero: refused

private:
    void SendOnCall();
    bool EvaluateKind(std::string& numberExpr);
    bool PagerSettings();
    bool PlaceCall(bool redial);
    void RestartDisc();
    bool Answered();
    bool CallEnded();
    void SendGroup(int text);
    void LeaveStopped(const char* reason);
};

}  // namespace tavrix::service
