// The paging element while its own call runs: alerting and answer, the DTMF groups and their
// pauses, the pager message's completion, redials, a stop from outside and the end of the call.
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementsPaging.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

void tPagingElement::LeaveStopped(const char* reason) {
    Status(Line->Text(350) + Name);
    StopRequested = false;
    Line->CurrentElement = nullptr;
    if (!Line->PendingElement || Line->PendingElement == this) kit::GoOn(*this, reason);
}

bool tPagingElement::OnLineEvent(uint16_t Code) {
    if (Code == rt::evDisconnect && StopRequested) {
        Line->SetLineState(lsDisconnected, "page/msg/on_disc");
        LeaveStopped("page/msg/on_disc/noout");
        return true;
    }
    switch (State) {
    case Dialling:
        if (Code == rt::evDisconnect) {
            AlertCountdown = 0;
            if (--AttemptsLeft > 0) {
                kit::StatusText(*this, 226);
                AnswerCountdown = 0;
                // A pause of 0 redials at the next tick instead of never.
                RedialCountdown = AttemptWait > 0 ? AttemptWait : 1;
            } else {
                Line->CurrentElement = nullptr;
                kit::Fail(*this, "errNotConnected", Line->Text(225));
            }
            return true;
        }
        if (Code == rt::evActive) return Answered();
        if (Code == rt::evProgress && Line->GetProgressKind() == 0) {
            AlertCountdown = 0;
            AnswerCountdown = AttemptTime;
            if (Kind == Ring) State = Ringing;
            return true;
        }
        return false;
    case Connected:
        if (Code == rt::evDisconnect) return CallEnded();
        if (Code == rt::evComplete && Kind == PagerMessage) {
            // A message the centre refused was not sent: the end of the call takes the error exit.
            PageResult = Line->GetCompleteResult();
            PageDone = PageResult == 0;
            if (PageDone) kit::StatusText(*this, 229);
            Line->Disconnect(0);
            return true;
        }
        return false;
    case Ringing:
        if (Code == rt::evDisconnect) {
            Line->CurrentElement = nullptr;
            Line->SetLineState(lsDisconnected, "page/msg/on_disc");
            kit::GoOn(*this, "page/msg/on_disc");
            return true;
        }
        if (Code == rt::evActive) {
            Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
            kit::StatusText(*this, 227);
            Line->Disconnect(0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool tPagingElement::Answered() {
    Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
    State = Connected;
    Line->SetLineState(lsConnected, "page/msg/on_active");
    Line->OutgoingCall = true;
    AlertCountdown = AnswerCountdown = 0;
    kit::StatusText(*this, 220);
    switch (Kind) {
    case Ring:
        kit::StatusText(*this, 227);
        Line->Disconnect(0);
        break;
    case DtmfMessage:
        kit::StatusText(*this, 221);
        PauseCountdown = HangUpCountdown = 0;
        SendGroup(221);
        break;
    case PagerMessage:
        kit::StatusText(*this, 222);
        PageDone = false;
        PageResult = 0;
        Line->LastResult = rt::ZELO32_PAGE_SEND(Line->Handle, PagUserName.c_str(), PagUser.c_str(),
                                                PagMessage.c_str(), 0);
        if (Line->LastResult != 0) {
            // The refusal's code is the reason the end of the call gives.
            PageResult = Line->LastResult;
            kit::StatusText(*this, 223);
            Line->Disconnect(0);
        } else {
            kit::StatusText(*this, 224);
        }
        break;
    default:
        break;
    }
    return true;
}

// Sends the next group of the message; the first (text 221) waits half a second a digit more.
void tPagingElement::SendGroup(int text) {
    std::string group;
    int32_t pause = 0;
    if (!SplitDtmfGroup(DtmfRest, group, pause)) {
        if (text == 221) Line->Disconnect(0);
        else HangUpCountdown = 5;
        return;
    }
    Status(Name + Line->Text(text) + (text == 221 ? ": " : "") + group);
    rt::ZELO32_DTMF_SEND(Line->Handle, group.c_str(), 0, 0);
    if (pause > 0) PauseCountdown = pause;
    else HangUpCountdown = text == 221 ? static_cast<int32_t>(group.size() / 2) + 5 : 5;
}

bool tPagingElement::CallEnded() {
    Line->CurrentElement = nullptr;
    // The call is over whatever kind placed it; a next element must not see it connected.
    Line->SetLineState(lsDisconnected, "page/msg/on_disc");
    Line->Variables.LineActive = 0;
    if (Kind == DtmfMessage && !DtmfRest.empty())
        return kit::Fail(*this, "errPagingNotFinished", Line->Text(228)), true;
    if (Kind == PagerMessage && !PageDone) {
        // The library's code, when it gave one, follows the text as its reason.
        const std::string result = PageResult != 0 ? ": Code " + kit::Hex(PageResult, 4) : std::string();
        return kit::Fail(*this, "errPagingNotFinished", Line->Text(230) + result), true;
    }
    kit::GoOn(*this, "page/msg/on_disc");
    return true;
}

bool tPagingElement::TimerTick() {
    if (StopRequested && (State == Idle || (State == Dialling && RedialCountdown > 0))) {
        RedialCountdown = 0;
        LeaveStopped("page/timer/aborted/noout");
        return true;
    }
    switch (State) {
    case Dialling:
        if (AlertCountdown > 0 && --AlertCountdown == 0) Line->Disconnect(0);
        if (AnswerCountdown > 0 && --AnswerCountdown == 0) {
            Line->Disconnect(0);
            kit::StatusText(*this, 217);
            RedialCountdown = AttemptWait > 0 ? AttemptWait : 1;
        }
        if (RedialCountdown > 0 && --RedialCountdown == 0) {
            if (AttemptsLeft > 0) {
                kit::StatusText(*this, 218, Number);
                RestartDisc();
                PlaceCall(true);
            } else {
                Line->CurrentElement = nullptr;
                kit::Fail(*this, "errNotConnected", "");
            }
            return true;
        }
        return false;
    case Connected:
        if (Kind != DtmfMessage) return false;
        if (HangUpCountdown > 0 && --HangUpCountdown == 0) {
            Line->Disconnect(0);
            return true;
        }
        if (PauseCountdown > 0 && --PauseCountdown == 0) SendGroup(219);
        return false;
    case Ringing:
        if (AnswerCountdown > 0 && --AnswerCountdown == 0) {
            Line->Disconnect(0);
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace tavrix::service
