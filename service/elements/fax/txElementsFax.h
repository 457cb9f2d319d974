#pragma once
// The fax element: sends a list of SFF or text documents, receives into an SFF file, or both,
// on the connected call (switched to fax) or on an own fax call with redials; reports the
// remote station, speed, pages, coding and the transfer's progress.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "txElementsCore.h"

namespace tavrix::service {


// The vertical resolution of an SFF file's first page (0 standard, 1 fine); -1 for a file that
// cannot be read, is no SFF file, is too short for its first page header, or has another
// resolution. Reads the file: for a worker.
int32_t ReadSffResolution(const std::string& nativeFile);

// "send_fax_type"
class tFaxElement : public tElement {
public:
    TX_ELEMENT_CREATE(tFaxElement)
    tFaxElement();
    ~tFaxElement() override;
    bool HandlesDisconnectItself() const override { return true; }
    // The call's end during the library's start of the transfer comes after its answer.
    bool HearsDisconnectAfterWorker() const override { return starter_.Running(); }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool ResolveLinks() override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool PreviewLineEvent(uint16_t) override { return false; }
    bool TimerTick() override;
    bool ErrorExit(const std::string& Reason) override;
    // Leaves a running document check behind: its completion then reaches nothing.
    void Stop() override;
    void EndWorkOnHangUp() override;

    enum : uint8_t { Idle = 0, Switching = 1, Sending = 2, Sent = 3, Dialling = 4, Receiving = 5 };
    // Bits of the options word.
    static constexpr uint32_t OptHighRes = 0x1, OptPolling = 0x2, OptNoMr = 0x2000,
                              OptNoMmr = 0x4000, OptNoEcm = 0x8000;
    static constexpr size_t MaxFiles = 128;
    // The library's completion of a reception, and its result for a file that stopped taking data.
    static constexpr int32_t FaxReceivedKind = 3, FaxWriteError = 33, FaxCannotOpen = 28;

    // The first document's resolution as its check read it (ReadSffResolution), stored in
    // QX_FaxResolution, or the error exit: a file that cannot be opened named with its reason,
    // a file that is no SFF document with text 121. -1 after failing.
    int32_t FirstDocumentResolution(int32_t read, std::string_view errName);

    // Configuration.
    std::string NumberExpr = EmptyExpression;
    std::string MsnExpr = EmptyExpression;
    std::string WaitTimeExpr = "10";
    std::string TimeoutExpr = "20";
    std::string AttemptsExpr = "3";
    bool SwitchMode = true;
    int32_t Rate = 0;
    std::string AlertTimeoutExpr = "20";
    std::string CallingSubExpr = EmptyExpression;
    std::string CalledSubExpr = EmptyExpression;
    std::string RedirNumExpr = EmptyExpression;
    std::string RedirReasonExpr = "QX_CFR_UNKNOWN";
    std::string RedirTypeExpr = "QX_CFT_AUTO";
    tFileRef FaxFile = EmptyExpressionRef();
    std::string StationIdExpr = EmptyExpression;
    std::string HeadlineExpr = EmptyExpression;
    bool TextMode = false;
    std::string SkipLinesExpr = "0";
    std::string UserUserExpr = EmptyExpression;
    bool NoEcm = false, NoMmr = false, NoMr = false;
    bool FaxProgress = false;  // kept for the designer; no effect here
    bool HighRes = true;
    bool RecHighRes = true;
    bool Send = true;
    bool Receive = false;
    tFileRef RecFile = EmptyExpressionRef();
    int32_t RecOutIndex = -1;
    tElement* RecOutElement = nullptr;
    int32_t Convert = 0;
    int32_t NtDest = 0;
    int32_t NtOrig = 0;

    // Per call.
    uint8_t State = Idle;
    std::string Number;  // as dialled, with the exchange prefix
    std::string Msn, CallingSub, CalledSub, RedirNum, UserUser;
    int32_t RedirValue = 0;
    std::string StationId, Headline;
    int32_t WaitTime = 0, Timeout = 0, AlertTimeout = 0, Attempts = 0, SkipLines = 0;
    int32_t AlertCountdown = 0, AnswerCountdown = 0, RedialCountdown = 0, AttemptsLeft = 0;
    uint32_t Options = 0;
    std::vector<std::string> Files;      // native paths handed to the library
    std::vector<std::string> TempFiles;  // the expanded copies this element made
    std::string FileListText;
    std::string RecFileName;             // native
    int32_t ReceiveResult = 0;           // the library's answer to the request to receive
    std::array<int32_t, 4> LastProgress{};

private:
    // What follows the first document's check, which runs on a worker.
    enum class tAfterCheck : uint8_t { Start, Redial };
    void CheckFirstDocument(tAfterCheck after);
    bool FirstDocumentChecked();
    void Begin();
    void Redial();
    bool BuildSendList();
    // The text documents from `first` on expanded into their copies; false after an error exit
    // or while a document that outgrew the engine's slice is expanded on the worker.
    bool PrepareDocuments(size_t first = 0);
    bool DocumentExpanded(size_t i, int result, const std::string& copy);
    void ExpandOnWorker(size_t i, const std::string& copy);
    bool DocumentExpandedOnWorker();
    bool EvaluateTransfer();
    void StartDialling();
    void StartSwitch();
    bool PlaceCall(bool fromStart);
    uint32_t NoCodingBits() const;
    void RestartDisc();
    bool Active();
    bool Disconnected();
    bool Classify(int32_t result);
    void BeginSend();
    void BeginReceive();
    // The library's request that starts the transfer, made on the worker: the document or the
    // file to receive into may be on a disk that does not answer, and the line waits for it
    // while the other lines go on. failText: the element's text when no worker can be had.
    void StartTransfer(kit::tWorkerJob job, std::string_view errName, const std::string& failText);
    bool TransferStarted();
    void SendStarted(int32_t result, int32_t count);
    void ReceiveStarted(int32_t result);
    void ReceiveFailed(int32_t result);
    void ReportProgress(bool sending);
    void DeleteTempFiles();

    std::unique_ptr<kit::tWorkerHandOff> check_;
    kit::tWorkerHandOff starter_;
    std::shared_ptr<int32_t> sendCount_;  // the send request's count, as the library left it
    kit::tWorkerHandOff expander_;
    std::shared_ptr<runtime::tOffloadedEvaluation> expansion_;  // of document expanding_
    size_t expanding_ = 0;
    tAfterCheck afterCheck_ = tAfterCheck::Start;
};

}  // namespace tavrix::service
