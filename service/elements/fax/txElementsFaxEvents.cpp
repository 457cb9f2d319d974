// The fax element while its call runs: the own call's alerting, answer and redial countdowns,
// the fax connection (send or receive), the transfer's progress and the end of the call.
#include <cstring>
#include <filesystem>
#include <utility>

#include "RunningLog.h"
#include "oisdn32Entries.h"
#include "txElementKit.h"
#include "txElementLine.h"
#include "txElementRules.h"
#include "txElementService.h"
#include "txElementsFax.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// The parts of the library's fax information block that the element uses, filled by Decode both
// when the connection comes up and when it ends.
struct tFaxInfoFields {
    std::string StationId;
    uint16_t Options = 0, Rate = 0, Pages = 0, Result = 0;
};

// Reads fixed offsets, so the block must hold at least 168 bytes. The words are stored low byte
// first: 0x11 at offset 166 and 0x33 at 167 give the result 0x3311.
tFaxInfoFields Decode(const rt::tFaxInfo& b) {
    tFaxInfoFields f;
    const auto* id = reinterpret_cast<const char*>(b.data());
    // A station ID that fills all 32 bytes has no terminating zero; the bound keeps the read from
    // running into the bytes behind it.
    f.StationId.assign(id, strnlen(id, 32));
    auto word = [&b](size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    f.Options = word(160);
    f.Rate = word(162);
    f.Pages = word(164);
    f.Result = word(166);
    return f;
}

std::string Coding(uint16_t options) {
    std::string s = (options & tFaxElement::OptHighRes) ? "(196lpi" : "(98lpi";
    if ((options & tFaxElement::OptNoEcm) == 0) s += "/ECM";
    if (options & tFaxElement::OptNoMmr) s += "/MMR)";
    else if (options & tFaxElement::OptNoMr) s += "/MR)";
    else s += "/MH)";
    return s;
}

}  // namespace

// A countdown of 0 is switched off and one that reaches 0 in this tick fires, so a value of 1
// fires at the next tick. The countdowns run for an own call in state Dialling, which also covers
// the pause between two attempts.
bool tFaxElement::TimerTick() {
    bool acted = false;
    if (!SwitchMode && State == Dialling) {
        // Expiry just hangs up. The attempt is counted and the redial or failure chosen in
        // Disconnected(), when the disconnect event arrives.
        if (AlertCountdown > 0 && --AlertCountdown == 0) {
            Line->Disconnect(0);
            acted = true;
        }
        if (AnswerCountdown > 0 && --AnswerCountdown == 0) {
            Line->Disconnect(0);
            acted = true;
        }
        if (RedialCountdown > 0 && --RedialCountdown == 0) {
            if (!TextMode) {
                // The document may have gone or changed during the pause.
                Line->CurrentElement = nullptr;
                // The check runs on a worker, so the redial does not follow here but when event
                // 256 brings its completion. Text mode has no such check and redials within this
                // tick.
                CheckFirstDocument(tAfterCheck::Redial);
                return acted;
            }
            // Set afresh rather than added to, since Redial() only ORs further bits in and those
            // of an earlier attempt would otherwise remain.
            Options = HighRes ? OptHighRes : 0;
            Redial();
            return true;
        }
    }
    if (State == Sending) ReportProgress(true);
    else if (State == Receiving) ReportProgress(false);
    return acted;
}

void tFaxElement::Redial() {
    Options |= NoCodingBits();
    kit::StatusText(*this, 105, Number);
    RestartDisc();
    Line->ReportCallState(6, Msn, 0, Number, "");
    PlaceCall(false);
}

// Returns false for an event that does not fit the present state, which leaves that event
// unhandled here.
bool tFaxElement::OnLineEvent(uint16_t Code) {
    switch (Code) {
    // The document check, the text expansion and the transfer start all complete through this one
    // event. The first that recognises the completion as its own ends the chain.
    case 256: return FirstDocumentChecked() || DocumentExpandedOnWorker() || TransferStarted();
    case rt::evProgress:
        if (State != Dialling) return false;
        if (Line->GetProgressKind() == 0) {
            kit::StatusText(*this, 1070);
            AlertCountdown = 0;
            // From here the wait is for the answer instead of the alerting. A Timeout of 0 leaves
            // the countdown off, so the element then sets no limit.
            AnswerCountdown = Timeout;
            return true;
        }
        if (Line->GetProgressKind() == 2) {
            kit::StatusText(*this, 1071);
            // With AttemptsLeft at 0 the disconnect that follows counts down to -1, which is not
            // above 0, so the element fails instead of dialling again.
            RedialCountdown = AttemptsLeft = AnswerCountdown = 0;
            return true;
        }
        return false;
    case rt::evActive:
        // A call being switched accepts the event in whatever B-channel mode it reports; an own
        // call accepts modes 2 and 4 alone.
        if (State == Switching || (State == Dialling && (Line->GetActiveBMode() == 2 || Line->GetActiveBMode() == 4)))
            return Active();
        return false;
    case rt::evComplete:
        if (State == Sending) {
            ReportProgress(true);
            // Disconnected() relies on this step: a call that ends with result 0 is a success in
            // Sent but a transmission error in Sending.
            State = Sent;
            return true;
        }
        if (State == Receiving) {
            ReportProgress(false);
            // The top bit of the kind is masked off before comparing. Other outcomes of a
            // reception are left for the disconnect to judge.
            if ((Line->GetCompleteKind() & 0x7FFFFFFF) == FaxReceivedKind &&
                Line->GetCompleteResult() == FaxWriteError)
                ReceiveFailed(Line->GetCompleteResult());
            return true;
        }
        return false;
    case rt::evDisconnect:
        return Disconnected();
    default:
        return false;
    }
}

bool tFaxElement::Active() {
    Line->SetStrValue("QX_ConnectedNum$", Line->GetActiveNumber1());
    rt::tFaxInfo block{};
    Line->GetActiveFaxInfo(block);
    const tFaxInfoFields info = Decode(block);
    Line->SetStrValue("QX_FaxStationID$", info.StationId);
    Line->SetIntValue("QX_FaxBaudrate", info.Rate);
    Line->SetIntValue("QX_FaxPages", info.Pages);
    Line->SetIntValue("QX_FaxResolution", info.Options);
    kit::StatusText(*this, 356, "\"" + info.StationId + "\" -> " + std::to_string(info.Rate) + " " +
                                    Coding(info.Options));
    const bool polls = (info.Options & OptPolling) != 0;
    // An own call sends regardless of the polling bit. On a switched call the direction decides:
    // an incoming call sends if the bit is set, an outgoing one if it is clear, and the other two
    // cases receive.
    const bool send = !SwitchMode || (!Line->OutgoingCall && polls) || (Line->OutgoingCall && !polls);
    if (send) BeginSend();
    else BeginReceive();
    return true;
}

void tFaxElement::BeginSend() {
    if (!Send) {
        kit::Fail(*this, "errFaxNoPolling", "");
        DeleteTempFiles();
        return;
    }
    kit::StatusText(*this, Files.size() == 1 ? 107 : 108, FileListText);
    Status(Name);
    LastProgress = {};
    // Must be set before the transfer is started, because TransferStarted() picks the handler for
    // the library's answer by the state.
    State = Sending;
    // Shared between the element and the job, so the count stays valid for the worker even if the
    // element lets go of it first. It goes in as the number of files and comes back as the library
    // left it.
    sendCount_ = std::make_shared<int32_t>(static_cast<int32_t>(Files.size()));
    // The job captures copies of the handle and the file list, so the worker does not read the
    // element's members while the line goes on.
    StartTransfer([handle = Line->Handle, files = Files, count = sendCount_](kit::tWorkerResult& r) {
        r.Result = rt::tOISDN::SendFaxOf(handle, *count, files);
    }, "errFaxSending", Line->Text(109));
}

void tFaxElement::SendStarted(int32_t result, int32_t count) {
    if (result == 0) return;
    std::string reason = Line->Text(109) + kit::Hex(result, 4);
    // The returned count serves as the index of the refused document: with three files, 1 names
    // the second. An unchanged 3, or -1 when there was no count, names none.
    if (count >= 0 && static_cast<size_t>(count) < Files.size()) {
        // Any document of the list, not only the first, is named with why it could not be read.
        const std::string& file = Files[static_cast<size_t>(count)];
        reason += ", " + file;
        if (const int err = kit::LibraryFileRefusal(result, file, kit::tFileUse::Read))
            reason += ": " + kit::FileReason(err, file, kit::tFileUse::Read);
    }
    kit::Fail(*this, "errFaxSending", reason);
    DeleteTempFiles();
}

void tFaxElement::BeginReceive() {
    if (!Receive) {
        kit::Fail(*this, "errFaxNoPolling", "");
        DeleteTempFiles();
        return;
    }
    // The status shows the bare name: a path ending in fax1.sff appears as fax1.
    kit::StatusText(*this, 110, std::filesystem::path(RecFileName).stem().string());
    Status(Name);
    LastProgress = {};
    State = Receiving;
    StartTransfer([handle = Line->Handle, file = RecFileName, skip = SkipLines](kit::tWorkerResult& r) {
        r.Result = rt::ZELO32_RECFAX2(handle, file.c_str(), skip);
    }, "errFaxFileError", Line->Text(1211) + RecFileName);
}

void tFaxElement::ReceiveStarted(int32_t result) {
    // A connection that already ended is the disconnect's to report; it finds the result here.
    // A file that could not take the fax fails at once, ended call or not: the library answers
    // a late request with the fax the connection left, stored or not.
    ReceiveResult = result;
    const bool fileFailed = result == FaxWriteError || result == FaxCannotOpen;
    if (result != 0 && (fileFailed || !kit::CallGone(*Line, result))) ReceiveFailed(result);
}

// Returns at once when a worker takes the job; the library's answer then arrives through
// TransferStarted(). Without a worker the element fails here and its expanded copies are deleted.
void tFaxElement::StartTransfer(kit::tWorkerJob job, std::string_view errName, const std::string& failText) {
    if (starter_.Start(*this, {}, std::move(job))) return;
    kit::FailStart(*this, starter_, errName, failText);
    DeleteTempFiles();
}

bool tFaxElement::TransferStarted() {
    kit::tWorkerResult done;
    if (!starter_.Finish(*this, done)) return false;
    Line->LastResult = done.Result;
    // Taken out before the abort test, so the count of this request cannot be left over for a
    // later one.
    const std::shared_ptr<int32_t> count = std::exchange(sendCount_, nullptr);
    // An operator's abort meanwhile: the line ends the call, and the transfer with it.
    if (Line->ProjectState() == psAborted) return true;
    // The transfer's events come to this element, as they did before its worker.
    Line->CurrentElement = this;
    if (State == Sending) SendStarted(done.Result, count ? *count : -1);
    else ReceiveStarted(done.Result);
    return true;
}

// The fax could not be stored: the element leaves at once and the running log keeps why, as
// the sender goes on and will report a fax that was sent.
void tFaxElement::ReceiveFailed(int32_t result) {
    DeleteTempFiles();
    // A reason found by testing the file itself is preferred. Failing that, the library's result
    // code is logged and reported in hex.
    if (const int err = kit::FileRefusal(RecFileName, kit::tFileUse::Write)) {
        kit::FailFile(*this, "errFaxFileError", 1211, RecFileName, err, RecFileName, kit::tFileUse::Write);
        return;
    }
    const std::string reason = Line->Text(1211) + RecFileName + ": " + kit::Hex(result, 4);
    rt::RunningLog("line " + std::to_string(Line->LineIndex + 1) + ": " + Name + ": " + reason);
    kit::Fail(*this, "errFaxFileError", reason);
}

// The fax variables are overwritten before the state is looked at, so this happens in Idle too,
// although the event is then reported as unhandled and the line state stays as it was.
bool tFaxElement::Disconnected() {
    rt::tFaxInfo block{};
    Line->GetDisconnectFaxInfo(block);
    const tFaxInfoFields info = Decode(block);
    Line->SetStrValue("QX_FaxStationID$", info.StationId);
    Line->SetIntValue("QX_FaxBaudrate", info.Rate);
    Line->SetIntValue("QX_FaxPages", info.Pages);
    Line->SetIntValue("QX_Cause", info.Result);
    auto ended = [this](const char* reason) {
        Line->SetLineState(lsDisconnected, reason);
        Line->Variables.LineActive = 0;
    };
    switch (State) {
    case Switching:
        ended("fax/msg/on_disc/switch");
        SetError("errFaxSending");
        DeleteTempFiles();
        ErrorExit(Line->Text(111));
        return true;
    case Sending:
        ended("fax/msg/on_disc/send");
        // No completion event came before the call ended, so even result 0 counts as a failure.
        if (info.Result != 0) return Classify(info.Result);
        SetError("errFaxTransmission");
        DeleteTempFiles();
        ErrorExit(Line->Text(115));
        return true;
    case Sent:
        ended("fax/msg/on_disc/sended");
        if (info.Result != 0) return Classify(info.Result);
        DeleteTempFiles();
        kit::StatusText(*this, Files.size() == 1 ? 116 : 117);
        kit::GoOn(*this, "fax/msg/on_disc/sended/noout");
        return true;
    case Dialling:
        ended("fax/msg/on_disc/conn");
        AlertCountdown = 0;
        kit::StatusText(*this, 112);
        // With AttemptsLeft at 3, the first and second disconnects lead to a redial and the third
        // fails. The expanded copies are kept until then, as the next attempt sends them.
        if (--AttemptsLeft > 0) {
            // The state stays Dialling during the pause, so a countdown left running would hang up
            // in the middle of it.
            AnswerCountdown = 0;
            // A pause of 0 redials at the next tick instead of never.
            RedialCountdown = WaitTime > 0 ? WaitTime : 1;
            kit::StatusText(*this, 114);
        } else {
            DeleteTempFiles();
            kit::Fail(*this, "errNotConnected", Line->Text(113));
        }
        return true;
    case Receiving:
        ended("fax/msg/on_disc/record");
        DeleteTempFiles();
        // The result of the connection takes precedence over the stored answer to the receive
        // request; both must be 0 for the reception to count as successful.
        if (info.Result != 0) return Classify(info.Result);
        // The call ended before the reception could start: nothing was stored.
        if (ReceiveResult != 0) return Classify(ReceiveResult);
        kit::StatusText(*this, 118);
        if (Send) GoOn(*this, RecOutElement, "fax/msg/on_disc/record/send/noout");
        else GoOn(*this, NextElement, "fax/msg/on_disc/record/noout");
        return true;
    default:
        return false;
    }
}

// Chooses the error exit by range: 0x3312 is a connection error, 0x3316 a transmission error, and
// 0x3320 falls back to the sending error. Returns true so that callers can pass it straight on as
// the handled event.
bool tFaxElement::Classify(int32_t result) {
    const char* error = "errFaxSending";
    if (result >= 0x3311 && result <= 0x3313) error = "errFaxConnect";
    else if (result >= 0x3314 && result <= 0x3318) error = "errFaxTransmission";
    SetError(error);
    DeleteTempFiles();
    ErrorExit(kit::Hex(result, 4));
    return true;
}

void tFaxElement::ReportProgress(bool sending) {
    int32_t a = 0, b = 0, c = 0, d = 0;
    if (rt::ZELO32_GETPROGRESS(Line->Handle, &a, &b, &c, &d) != 0) return;
    const std::array<int32_t, 4> now{a, b, c, d};
    // Unchanged figures end here, so RestartDisc() below runs only when the transfer has moved. As
    // LastProgress starts at zeros, a first reading of all zeros is not reported either.
    if (now == LastProgress) return;
    LastProgress = now;
    Line->SetStrValue("QX_Progress$", std::to_string(a) + "/" + std::to_string(b) + "/" + std::to_string(c) +
                                          "/" + std::to_string(d));
    // The third figure counts from 0 and is shown from 1. When sending, 5000, 1200 and 0 as the
    // first three give 1, then text 106, then 1200/5000 Bytes.
    const std::string text = sending ? Name + ": " + std::to_string(c + 1) + Line->Text(106) + std::to_string(b) +
                                           "/" + std::to_string(a) + " Bytes"
                                     : Name + ": " + std::to_string(b) + " Bytes";
    if (OnStatus2) OnStatus2(text);
    if (kit::tElementService* engine = kit::Service()) engine->ProjektPanelAusgabe(Line->LineIndex, text);
    RestartDisc();
}

}  // namespace tavrix::service
