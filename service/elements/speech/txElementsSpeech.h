#pragma once
// The speech elements: word recognition and the word branch (one recognition cycle shared by
// both), text to speech on the line or into a wave file, and the background-music switch.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ElementRanges.h"
#include "txElement.h"
#include "txElementKit.h"
#include "txElementsCore.h"

namespace tavrix::service {

// What the two word elements share for the engine: the speech-recognition context they use.
class tWordContextElement : public tElement {
public:
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool PreviewLineEvent(uint16_t) override { return false; }
    std::string SpeechContext() const override { return Context; }

    std::string Context;  // empty = none
};

// The recognition cycle: announcements, listening with time-outs, help announcements, signal
// tones, the echo canceller, key input and the diagnostic recording. The two word elements
// differ in what an accepted word or key does and in a few texts and reasons.
class tRecognitionCycleElement : public tWordContextElement {
public:
    tRecognitionCycleElement() { StopOnDisconnect = true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool OnLineEvent(uint16_t Code) override;
    bool TimerTick() override;
    void Stop() override;
    bool Recognises() const override { return true; }

    // Phases of a run.
    enum : uint8_t {
        phAnnouncement = 0,
        phListening = 1,
        phTimeoutHelp = 2,
        phErrorHelp = 3,
        phSignal = 4,
        phSuccessTone = 5
    };

    tFileRef PromptFile = EmptyExpressionRef();
    tFileRef SignalFile, Signal2File, TimeoutHelpFile, ErrorHelpFile;
    std::string DtmfSenseExpr = "0";
    std::string WaveOffsetExpr = "0";
    std::string ReactTime = "500";
    int32_t Timeout = 5;
    int32_t Border = 0;
    int32_t MaxError = 3;
    bool BargeIn = false;
    bool EchoCancel = false;

    // Run time.
    int32_t DtmfMask = 0;  // bit n: key code n is taken (0 = keys not used)
    int32_t DtmfSense = 0;
    int32_t ContextIndex = -1;
    std::vector<std::string> WordList;
    std::vector<std::string> Prompts;      // paths as the library takes them
    std::vector<std::string> PromptNames;  // as evaluated
    int32_t WaveOffset = 0;                // bytes
    uint8_t Phase = phAnnouncement;
    int32_t TimeoutCounter = 0;
    int32_t TriesLeft = 0;
    tKeyTrace AsrTrace;

protected:
    // ---- What the two elements tell apart ----
    virtual const char* ReasonPrefix() const = 0;  // "asr" or "asr2"
    virtual int PromptFailText() const = 0;
    virtual int TimeoutHelpFailText() const = 0;
    virtual int ErrorHelpFailText() const = 0;
    virtual const std::string& StopReason() const = 0;
    // Where a success tone's end leads: the element's goto, or the chosen branch.
    virtual tElement* SuccessTarget() const { return NextElement; }
    // Keys count at all.
    virtual bool KeysTaken() const = 0;
    // Whether the line hears that a completion in this phase was taken.
    virtual bool CompletionConsumed(uint8_t phase) const = 0;
    // A word the recogniser gave with a score above the border: true when it was taken.
    virtual bool OnWord(const std::string& word, int32_t score) = 0;
    // Any other result: the status line and the rejection rule.
    virtual void OnRejected(const std::string& word, int32_t score);
    // A key event while keys count.
    virtual void OnKey(uint16_t Code) = 0;
    // The listening time ran out.
    virtual void OnTimeout() { CountTimeout(); }

    // ---- Steps of Start ----
    // Hang-up guard, connection, channel, reaction time, wave offset, counters. False: stop.
    bool StartCommon();
    bool EvalDtmfSense();
    void FindContext();
    // Announcements and the signal tone; false after failing.
    bool CollectPrompts();
    // Plays the collected announcements; false after failing or when the call is gone.
    bool PlayPrompts();
    // Waits for the first word: the time-out counts from the next tick.
    void StartListening();

    // ---- Switches (each remembers whether it is on) ----
    void EchoOn();
    void EchoOff();
    void KeysOn();
    void KeysOff();
    // Recognition on; false after failing (canceller and keys off, recording stopped).
    bool Recognise();
    void RecognitionOff();
    void TraceOn();
    void TraceOff();

    // ---- The cycle ----
    // Listening (again): the time-out restarts; an immediate one is taken at once.
    void Listen();
    // Recognition again after an announcement, help or signal (unless it ran all along).
    void ResumeListening();
    // Recognition, canceller and keys off, playback stopped and noted.
    void StopAll();
    void PromptStop();
    // The tone after a success, else on to target (or the end with reason).
    void SuccessTone(tElement* target, const std::string& reason);
    // Help announcement or signal: false when there is none; else it plays or the element
    // failed with failText.
    bool PlayHelp(const tFileRef& help, int failText, uint8_t phase);
    void FailPlay(int text);
    void GiveUp(const char* errName);
    void CountTimeout();
    void Rejection(int helpFailText);
    void OnComplete();
    void OnResult();
    bool KeyCode(uint16_t Code, int& code);
    std::string Reason(const char* what) const;

    bool EchoActive = false;
    bool KeysActive = false;
    bool Recognising = false;
};

// "word_type"
class tWortErkennenElement : public tRecognitionCycleElement {
public:
    TX_ELEMENT_CREATE(tWortErkennenElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    std::vector<std::string> Words;
    bool DynamicWords = false;
    std::string WordListVar;
    std::string DtmfExpr = "0";
    std::string VariableName;
    bool DelSpace = false;

protected:
    const char* ReasonPrefix() const override { return "asr"; }
    int PromptFailText() const override { return 201; }
    int TimeoutHelpFailText() const override { return 196; }
    int ErrorHelpFailText() const override { return 198; }
    const std::string& StopReason() const override;
    bool KeysTaken() const override { return DtmfMask != 0; }
    bool CompletionConsumed(uint8_t) const override { return false; }
    bool OnWord(const std::string& word, int32_t score) override;
    void OnKey(uint16_t Code) override;
    void OnRejected(const std::string& word, int32_t score) override;

private:
    void StoreResult(const std::string& value);
};

// "word_branch_type"
class tWortVerzweigungElement : public tRecognitionCycleElement {
public:
    static constexpr int Branches = 32;
    TX_ELEMENT_CREATE(tWortVerzweigungElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    bool ResolveLinks() override;
    int32_t Start() override;

    // The branch's character in status lines: "0"-"9", then "a"-"v".
    static char BranchChar(int branch);

    std::array<std::string, Branches> Words{};
    std::array<bool, Branches> Defined{};  // an "on" line named the branch
    std::array<int32_t, Branches> GotoIndexes{};
    std::array<tElement*, Branches> Targets{};
    std::array<int32_t, Branches> DtmfMasks{};
    bool HasDtmf = false;
    int32_t TimeoutType = 0;
    int32_t ErrorType = 0;
    tElement* BranchTarget = nullptr;

    tWortVerzweigungElement() { GotoIndexes.fill(-1); }

protected:
    const char* ReasonPrefix() const override { return "asr2"; }
    int PromptFailText() const override { return 207; }
    int TimeoutHelpFailText() const override { return 202; }
    int ErrorHelpFailText() const override { return 206; }
    const std::string& StopReason() const override;
    tElement* SuccessTarget() const override { return BranchTarget; }
    bool KeysTaken() const override { return HasDtmf; }
    bool CompletionConsumed(uint8_t phase) const override {
        return phase != phListening && phase != phSuccessTone;
    }
    bool OnWord(const std::string& word, int32_t score) override;
    void OnKey(uint16_t Code) override;
    void OnTimeout() override;
    void OnRejected(const std::string& word, int32_t score) override;

private:
    void Chosen(int branch);
};

// "tts_type"
class tTTSElement : public tElement {
public:
    TX_ELEMENT_CREATE(tTTSElement)
    bool Speaks() const override { return true; }
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;
    bool OnLineEvent(uint16_t Code) override;
    void Stop() override;
    void EndWorkOnHangUp() override { Stop(); }
    ~tTTSElement() override;

    int32_t SourceKind = 0;  // 0 text file, 1 string expression
    int32_t DestKind = 1;    // 0 wave file, 1 the connection
    tFileRef SourceFile = EmptyExpressionRef();
    std::string SourceExpr = EmptyExpression;
    tFileRef DestFile = EmptyExpressionRef();
    std::string LanguageExpr = EmptyExpression;
    std::string VoiceExpr = EmptyExpression;
    std::string ContextExpr = "0";
    std::string SpeedExpr = "5";
    std::string PitchExpr = "5";
    std::string VolumeExpr = "5";
    std::string PauseExpr = "5";
    int32_t TextFormat = 0;  // 0 ANSI, 1 OEM
    int32_t Generation = 0;  // 0 normal, 1 spell, 2 word by word
    bool ParseTemplate = true;
    tFileRef DictFile = EmptyExpressionRef();

    // Run time.
    std::string SourceText;    // the text, or the native path of the text file
    std::string DestFileName;  // native path of the wave file
    // The files as the project names them and the source's native path, for a refusal.
    std::string SourceStored, SourceNative, DestStored;
    uint32_t Flags = 0;
    int32_t Language = 0, Voice = 0, Context = 0;
    int32_t Speed = 0, Pitch = 0, Volume = 0, Pause = 0;
    int32_t Dictionary = 0;

private:
    enum class tSource { Failed, Ready, Expanding };
    // The text to speak; a template that outgrows the engine's slice is expanded on the worker.
    tSource PrepareSource();
    // The end of a template's expansion into the copy `expanded`: false after its error exit.
    bool TemplateExpanded(int result, const std::string& expanded);
    // The voice, the ranges and the dictionary, then the speech itself.
    void Speak();
    bool ChooseVoice();
    bool ChooseDictionary();
    bool EvalRange(const std::string& expr, const runtime::ranges::tElementRange& range, int32_t& out);
    void SpeakToFile();
    void SpeakOnLine();
    // The error exit of a failed speech: a refused file named with its reason, else the result.
    void FailSpeech(int32_t result);
    kit::tWorkerHandOff Worker;
    std::shared_ptr<runtime::tOffloadedEvaluation> expansion_;  // the template on the worker
};

// "background_type"
class tHintergrundElement : public tElement {
public:
    TX_ELEMENT_CREATE(tHintergrundElement)
    void CopyFrom(const tElement* Template) override;
    bool ParseParam(const tTokens& Tokens, const tParseContext& Context) override;
    int32_t Start() override;

    int32_t Action = 0;  // 0 on, 1 off, 2 off and on only when that worked
    tFileRef File = EmptyExpressionRef();
    int32_t VolumeStep = 0;
};

// The engine's installed recognition contexts (positions = context numbers) and text-to-speech
// dictionaries (native paths, positions + 1 = dictionary numbers). A test may put its own.
class tSpeechTables {
public:
    virtual ~tSpeechTables() = default;
    virtual std::vector<std::string> Contexts() const = 0;
    virtual std::vector<std::string> Dictionaries() const = 0;
};
const tSpeechTables& SpeechTables();
void SetSpeechTables(const tSpeechTables* tables);  // nullptr: the engine's again

// Takes a speech channel for the call when it holds none (tts: text to speech, else
// recognition); false after failing the element.
bool TakeSpeechChannel(tElement& e, bool tts);

}  // namespace tavrix::service
