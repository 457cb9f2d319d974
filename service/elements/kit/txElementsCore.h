#pragma once
// The ten core elements of the service: play, record, DTMF menu, digit string, start, hang-up,
// support point, assignment, compare and outgoing call. Here: their configured fields, how they
// read their parameter lines, copy themselves and resolve their branch targets; their run-time
// fields are declared with them.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "txElement.h"
#include "txElementKit.h"

namespace tavrix::runtime {
class tVar;
struct tFolderListing;
class tOffloadedEvaluation;
}

namespace tavrix::service {

using runtime::tFileRef;

// A tFileRef whose name is the empty string literal.
inline tFileRef EmptyExpressionRef() { return tFileRef{EmptyExpression, 0}; }

// The diagnostic recording of key input while a key-reading element waits.
struct tKeyTrace {
    std::string File;
    bool Recording = false;
};

class tWaveOutElement : public tElement {
public:
    tWaveOutElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tWaveOutElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;

    tFileRef Speech;
    tFileRef WaveSource;

private:
    // The list the worker reads ahead, played once it is done.
    void PlayRead();
    kit::tWorkerHandOff worker_;
    std::vector<std::string> files_, names_;
};

class tWaveInElement : public tElement {
public:
    tWaveInElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tWaveInElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;

    tFileRef Speech = EmptyExpressionRef();
    tFileRef Signal;
    // The designer leaves out an emptied file; its block then means the empty expression in the
    // recordings' folder, which fails at the start like a written one.
    tFileRef RecordFile{EmptyExpression, 1};
    int32_t Format = 0;
    std::string Precut = "0";
    std::string MaxTime = "30";
    bool MaxTimeGiven = false;
    bool SilenceStop = false;
    bool Append = false;
    bool SilenceCut = false;
    int32_t SilenceTime = 3;
    char StopKey = '#';
    int32_t DtmfCut = 100;
    std::string Comment = EmptyExpression;
    std::string DtmfSense = "0";
    bool EarlyRecord = false;

    // Run time.
    uint8_t Phase = 0;
    std::string EvaluatedComment;
    std::string RecordPath;
    std::string RecordName;
    int32_t MaxSeconds = 0;
    int32_t RecordFlags = 0;
    int32_t PrecutMs = 0;
    int32_t DetectMode = 0;

private:
    bool HasStopKey() const { return StopKey != '\0' && StopKey != '-'; }
    // The library's start of the recording, made on the worker: the file may be on a disk that
    // does not answer, and the line waits for it while the other lines go on.
    void StartRecording();
    // The start's result, on event 256: the recording runs, or the element leaves.
    void RecordingStarted(int32_t result);
    void Finish();
    // The library could not store the whole recording: the error exit with the file and why.
    void NotStored();
    bool OnKey(uint16_t Code);
    bool OnComplete();
    kit::tWorkerHandOff starter_;
};

inline constexpr int DtmfCodeCount = 17;  // "0"-"9", "*", "#", "A"-"D", "X"
inline constexpr int KeySpeechCount = 16;

class tDTMFElement : public tElement {
public:
    tDTMFElement();
    TX_ELEMENT_CREATE(tDTMFElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool ResolveLinks() override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;

    std::array<tElement*, DtmfCodeCount> Branch{};
    std::array<int32_t, DtmfCodeCount> BranchIndex{};
    tFileRef Speech = EmptyExpressionRef();
    std::array<tFileRef, KeySpeechCount> KeySpeech{};
    bool Confirmation = false;
    int32_t EndTime = 0;
    std::string EndTimeText = "5";
    uint8_t EndMode = 1;
    tFileRef EndSpeech;
    tFileRef ErrorSpeech;
    int32_t MaxErrors = 0;
    std::string MaxErrorText = "3";
    bool CountErrors = true;
    uint8_t Phase = 0;
    int32_t Countdown = 0;
    tElement* ChosenBranch = nullptr;
    int32_t ErrorsLeft = 0;
    int32_t DetectMode = 0;
    int32_t StartPosition = 0;
    std::string DtmfSenseText = "0";
    std::string WaveOffsetText = "0";
    tKeyTrace KeyTrace;

private:
    void Finish();
    // SendWave of an announcement of the menu once the worker read it; a failure is reported.
    void PlayAnnouncement(const tFileRef& ref);
    void CountTimeoutError(bool fromHelp);
    void NoteStopPosition();
    bool OnKey(uint16_t Code);
    bool OnComplete();
};

class tKetteElement : public tElement {
public:
    tKetteElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tKetteElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool ResolveLinks() override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;

    tFileRef Speech = EmptyExpressionRef();
    std::string VariableName;
    char DeleteKey = '*';
    char EndKey = '#';
    char CancelKey = 'a';
    bool AbortWave = false;
    bool Confirmation = false;
    std::array<tFileRef, KeySpeechCount> KeySpeech{};
    std::string MinCountText = "0";
    std::string MaxCountText = "0";
    int32_t MinCount = 0;
    int32_t MaxCount = 0;
    tFileRef MinSpeech;
    tFileRef MaxSpeech;
    bool MaxEnd = false;
    int32_t EndTime = 0;
    std::string EndTimeText = "10";
    int32_t EndTimeType = 0;
    tFileRef EndSpeech;
    int32_t MaxErrors = 0;
    std::string MaxErrorText = "3";
    bool EndOut = false;
    tElement* EndOutElement = nullptr;
    int32_t EndOutIndex = -1;
    std::string Digits;
    int32_t Countdown = 0;
    uint8_t Phase = 0;
    int32_t ErrorsLeft = 0;
    runtime::tVar* Target = nullptr;
    int32_t DetectMode = 0;
    std::string DtmfSenseText = "0";
    tKeyTrace KeyTrace;

private:
    void Finish();
    bool OnKey(uint16_t Code);
    bool OnComplete();
    // Wrong length or a time-out: count the error and play announcement or wait again.
    void InputError(const tFileRef& speech, uint8_t phase, bool parenthesised);
    bool Complete(char key);
    void StoreOnTimeout();
    // The confirmation of a key, if the element plays one.
    const tFileRef* ConfirmationOf(char key) const;
    // Plays it once the worker read it; after the last key (last) the element goes on when it
    // ended. A failure leaves through the error exit.
    void PlayConfirmation(const tFileRef& speech, bool last);
    bool KeyIsDigitTarget() const;
};

class tstartelement : public tElement {
public:
    TX_ELEMENT_CREATE(tstartelement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    int32_t ShowProject = 0;
    std::string GlobalVarFileName;
    tFileRef Speech;
    std::string IntVar;
    std::string StrVar;
    bool DllServerStart = false;
    tProjektObj* Project = nullptr;  // only valid while loading; a per-call copy never carries it
};

class tRufBeendenElement : public tElement {
public:
    tRufBeendenElement() { StopOnDisconnect = true; }
    TX_ELEMENT_CREATE(tRufBeendenElement)
    // Its own hang-up (or the caller's during its wait) ends here, never at the hang-up entry.
    bool HandlesDisconnectItself() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool TimerTick() override;
    bool OnLineEvent(uint16_t Code) override;

    int32_t Timeout = 0;
    int32_t Countdown = 0;
};

// The support point ("hold_type"): a junction that only passes on.
class tStuetzElement : public tElement {
public:
    TX_ELEMENT_CREATE(tStuetzElement)
    int32_t Start() override;
};

class tZuweisungElement : public tElement {
public:
    TX_ELEMENT_CREATE(tZuweisungElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    void Stop() override;
    void EndWorkOnHangUp() override { Stop(); }
    ~tZuweisungElement() override;

    std::vector<std::string> VarNames;
    std::vector<std::string> Expressions;
    bool DeleteSpeech = false;
    tFileRef SpeechFile;

private:
    // The pairs from `first` on; a file-name list hands its folder read to the worker and the
    // pairs after it go on when the worker is done.
    void AssignFrom(size_t first);
    // The error exit of pair i when err is set; false then.
    bool PairSucceeded(size_t i, int err);
    // The variable pair i assigns to; nullptr after its error exit.
    runtime::tVar* PairVariable(size_t i);
    // Gives pair i's value (or its error) to its text or number variable; false when the
    // step ended there.
    bool ApplyPair(size_t i, runtime::tVar& var, int err, std::string text, int64_t number);
    // Pair i outgrew its slice: it is evaluated again on the worker, the line waiting.
    void Offload(size_t i, std::shared_ptr<runtime::tOffloadedEvaluation> job);
    // What a list assignment of pair i did, as the status line tells.
    void ListStatus(size_t i, int code, const std::string& detail);
    void Conclude();
    // The speech file named by the evaluated name (err its evaluation's code) is deleted.
    void DeleteSpeechFile(int err, const std::string& file);

    kit::tWorkerHandOff worker_;
    kit::tTempNames tempNames_;
    std::shared_ptr<runtime::tFolderListing> listing_;
    size_t listingPair_ = 0;
    size_t resumeAt_ = 0;  // the pair a paused step goes on with
    std::shared_ptr<runtime::tOffloadedEvaluation> offload_;  // of pair resumeAt_
    std::string deletedSpeech_;  // the speech file the worker deletes, as the call named it
    bool deletingSpeech_ = false;  // the worker's job is that delete, not a paused step
};

inline constexpr int MaxConditions = 12;

class tVergleichElement : public tElement {
public:
    tVergleichElement();
    TX_ELEMENT_CREATE(tVergleichElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool ResolveLinks() override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    void Stop() override;
    void EndWorkOnHangUp() override { Stop(); }
    ~tVergleichElement() override;

    std::array<std::string, MaxConditions> Conditions{std::string("0")};  // the first defaults to "0"
    std::array<int32_t, MaxConditions> CaseIndex{};
    std::array<tElement*, MaxConditions> CaseElement{};
    int32_t ConditionCount = 0;

private:
    // The conditions from `first` on; a step that outgrows its slice pauses and goes on later.
    void CompareFrom(int first);
    // Condition i's outcome: false when the step ended there (its case taken or its error).
    bool Decided(int i, int err, int64_t value);
    // Condition i, given up on the engine, evaluated on the worker while the line waits.
    void Offload(int i, std::shared_ptr<runtime::tOffloadedEvaluation> job);

    kit::tWorkerHandOff worker_;
    kit::tTempNames tempNames_;
    int resumeAt_ = 0;
    std::shared_ptr<runtime::tOffloadedEvaluation> offload_;  // of condition resumeAt_
};

class tRufElement : public tElement {
public:
    TX_ELEMENT_CREATE(tRufElement)
    bool HandlesDisconnectItself() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool PreviewLineEvent(uint16_t Code) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;
    bool WaitsItsOwnTime() const override { return RetryCountdown > 0; }

    std::string Number = EmptyExpression;
    std::string Msn = EmptyExpression;
    std::string WaitTime = "10";
    std::string Timeout = "20";
    std::string Attempts = "3";
    std::string UserUser = EmptyExpression;
    std::string AlertTimeout = "20";
    std::string TimeSlot = EmptyExpression;
    std::string Controller = "0";
    std::string CallingSub = EmptyExpression;
    std::string CalledSub = EmptyExpression;
    std::string RedirNum = EmptyExpression;
    std::string RedirReason = "QX_CFR_UNKNOWN";
    std::string RedirType = "QX_CFT_AUTO";
    int32_t Action = 0;
    int32_t NtDest = 0;
    int32_t NtOrig = 0;
    bool EarlyB3 = false;
    bool NoDivert = false;

    // Run time.
    int32_t RedirMode = 0;
    int32_t ConnectCountdown = 0;
    int32_t AlertCountdown = 0;
    int32_t RetryCountdown = 0;
    int32_t AttemptsLeft = 0;
    // The values evaluated at Start.
    std::string NumberValue;  // with the exchange prefix
    std::string MsnValue;
    std::string UserUserValue;
    std::string CallingSubValue;
    std::string CalledSubValue;
    std::string RedirNumValue;
    int32_t WaitTimeValue = 0;
    int32_t TimeoutValue = 0;
    int32_t AlertTimeoutValue = 0;

private:
    bool StartUp();
    bool EvaluateCall();
    bool Dial(int32_t lineSelect);
};

}  // namespace tavrix::service
