#pragma once
// The call transfer element: greets the caller, holds the call, dials a list of numbers in
// passes and joins the caller with the party that answers by one of five techniques.
#include <cstdint>
#include <string>
#include <vector>

#include "txElementsCore.h"

namespace tavrix::service {

class tElementLine;

// The capability word of the line's controller as the library reported it (0 when unknown).
int32_t LineCapabilities(const tElementLine& line);
// Announcement tables handed to the library hold at most this many names.
inline constexpr size_t MaxAnnouncementFiles = 128;

// "calltransfer_type"
class tVermittelnElement : public tElement {
public:
    tVermittelnElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tVermittelnElement)
    bool HandlesDisconnectItself() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool PreviewLineEvent(uint16_t) override { return false; }
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;

    enum : int32_t { ByRelease = 0, ImplicitEct = 1, ExplicitEct = 2, ThreeParty = 3, Interconnect = 4 };
    // Which dial of the element: the failure and status texts differ.
    enum class tDial { FromStart, AfterGreeting, NextNumber, NewPass };

    // Configuration.
    std::string Numbers = EmptyExpression;
    std::string Msn = EmptyExpression;
    std::string AlertTimeout = "20";
    std::string Attempts = "3";
    std::string AttemptsTime = "20";
    std::string AttemptsBreak = "10";
    std::string HuntMask = "0";
    std::string UserUser = EmptyExpression;
    std::string CallingSub = EmptyExpression;
    std::string CalledSub = EmptyExpression;
    std::string RedirNum = EmptyExpression;
    std::string RedirReason = "QX_CFR_UNKNOWN";
    std::string RedirType = "QX_CFT_AUTO";
    tFileRef Speech = EmptyExpressionRef();
    tFileRef AttemptsSpeech;
    tFileRef Intro = EmptyExpressionRef();
    tFileRef HoldMusic = EmptyExpressionRef();
    int32_t Technique = ByRelease;
    int32_t Flags1 = 3;
    int32_t Flags2 = 0;
    int32_t NtDest = 0;
    int32_t NtOrig = 0;
    uint8_t TransferWhen = 0;
    bool Exclusive = false;
    bool LineHunt = false;
    bool UseHoldMusic = false;

    // Per call.
    std::vector<std::string> NumberList;
    int32_t NumberIndex = 0;
    int32_t AlertTimer = 0, RingTimer = 0, PauseTimer = 0;
    int32_t PassesLeft = 0;
    uint8_t State = 0;
    bool Dialling = false, Transferred = false, Retrieving = false, HoldMusicPlaying = false;
    bool OutgoingGone = false, HeldGone = false;
    // A hold that waits for other lines of the controller to finish theirs.
    bool WaitingForHold = false;
    std::vector<std::string> IntroFiles, HoldMusicFiles;
    int32_t IntroRemaining = 0;
    std::string ErrorText;
    std::string MsnValue, UserUserValue, CallingSubValue, CalledSubValue, RedirNumValue;
    int32_t RedirMode = 0;
    int32_t AlertTimeoutValue = 0, AttemptsTimeValue = 0, AttemptsBreakValue = 0, AttemptsValue = 0;
    int32_t HuntMaskValue = 0;

private:
    bool Evaluate();
    bool Announcements(const tFileRef& ref, int exprText, bool keepEmpty,
                       std::vector<std::string>& files);
    void AfterHold();
    bool DialNumber(int32_t k, tDial kind);
    // The first number dialled, the hold music read first when it will start (current: the element
    // stays the line's current one after a dial that went out).
    void DialWithMusic(tDial kind, bool current);
    int32_t LineSelection() const;
    int32_t PlayHoldMusic(std::string& failure);
    // 0 held; 1 waits for another line of the controller; 2 failed (nothing more to do).
    int HoldCaller();
    bool OtherHoldActive() const;
    void HoldEnd();
    bool RetrieveCaller();
    void JoinCalls();
    void Finish(bool byHeldRelease);
    void PassEnded();
    void StartPause();
    void PauseHeld();
    void ContinueHeld();
    void PlayAttemptsSpeech();
    void StopHoldMusic();
    std::string CurrentNumber() const;
    bool OnDisconnect();
    bool OnActive();
    bool OnComplete();
    bool OnHeldDisconnect();
    bool OnHeldComplete();
    void RunningLog(const char* text) const;

    uint8_t HoldNext = 0;  // what follows once a waiting hold succeeds
};

}  // namespace tavrix::service
