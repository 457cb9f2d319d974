// The recognition cycle the two word elements share, and the taking of a speech channel.
#include <unistd.h>

#include <cstdlib>

#include "ScriptState.h"
#include "ElementRanges.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "txElementRules.h"
#include "txElementService.h"
#include "txElementStart.h"
#include "txElementsSpeech.h"
#include "txElementsVoice.h"
#include "txRecDef.h"

namespace tavrix::service {

void tWordContextElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    // A template of another type leaves the context unchanged.
    if (const auto* t = dynamic_cast<const tWordContextElement*>(Template)) Context = t->Context;
}

bool tWordContextElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (!IsKeyValue(t, "context")) return false;
    Context = t[2];
    return true;
}

namespace rt = tavrix::runtime;
using namespace voice;

bool TakeSpeechChannel(tElement& e, bool tts) {
    tElementLine& line = *e.Line;
    const char* state = tts ? "QX_TTSState" : "QX_ASRState";
    // The value 2 means the call already holds this kind of channel, so a second speech element
    // takes no further slot. Recognition and speech output are tracked in separate variables.
    if (line.IntValue(state) == 2) return true;
    // Whatever else the variable holds, the call has no channel yet.
    const tSpeechSlotStep step = SpeechSlotRule(1, 2, tts, line.SpeechEngineReady(tts),
                                                line.FreeSpeechSlots(tts) > 0);
    // A refusal returns before the slot count or the variable is touched, so a failed attempt
    // leaves nothing to give back. The two "not ready" texts get a leading "1" in the reason.
    if (step.Fail) {
        const bool notReady = step.Text == 878 || step.Text == 879;
        return kit::Fail(e, "errSpeech", (notReady ? "1" : "") + line.Text(step.Text));
    }
    // The shared slot count and the call's own variable change together; if one were left out,
    // later elements would misjudge what the call holds.
    line.ChangeSpeechSlots(tts, step.SlotDelta);
    line.SetIntValue(state, step.Value);
    kit::StatusText(e, step.Text);
    return true;
}

// ---- Parameters ----

void tRecognitionCycleElement::CopyFrom(const tElement* Template) {
    tWordContextElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tRecognitionCycleElement*>(Template);
    if (!t) return;
    PromptFile = t->PromptFile;
    SignalFile = t->SignalFile;
    Signal2File = t->Signal2File;
    TimeoutHelpFile = t->TimeoutHelpFile;
    ErrorHelpFile = t->ErrorHelpFile;
    DtmfSenseExpr = t->DtmfSenseExpr;
    WaveOffsetExpr = t->WaveOffsetExpr;
    ReactTime = t->ReactTime;
    Timeout = t->Timeout;
    Border = t->Border;
    MaxError = t->MaxError;
    BargeIn = t->BargeIn;
    EchoCancel = t->EchoCancel;
}

// The number of tokens picks the form: four for a file with its folder ("speech = hello.wav 2"),
// three for a single value, one for a switch. Returning false leaves the line to the caller as
// unknown.
bool tRecognitionCycleElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tWordContextElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    if (t.size() == 4 && t[1] == "=") {
        tFileRef* ref = key == "speech"         ? &PromptFile
                        : key == "signal"       ? &SignalFile
                        : key == "signal2"      ? &Signal2File
                        : key == "timeout_help" ? &TimeoutHelpFile
                        : key == "error_help"   ? &ErrorHelpFile
                                                : nullptr;
        if (!ref) return false;
        *ref = tFileRef{Cut(t[2], MaxFileNameLength), ParseInt(t[3])};
        return true;
    }
    if (t.size() == 3 && t[1] == "=") {
        if (key == "dtmfsense") DtmfSenseExpr = t[2];
        else if (key == "waveoffset") WaveOffsetExpr = t[2];
        else if (key == "reacttime") ReactTime = t[2];
        else if (key == "timeout") Timeout = ParseInt(t[2]);
        else if (key == "border") Border = ParseInt(t[2]);
        else if (key == "maxerror") MaxError = ParseInt(t[2]);
        else return false;
        return true;
    }
    // The switches can be set here but not cleared; a line that is absent leaves the value as it
    // was.
    if (t.size() == 1) {
        if (key == "bark_in") BargeIn = true;
        else if (key == "echo_cancel") EchoCancel = true;
        else return false;
        return true;
    }
    return false;
}

std::string tRecognitionCycleElement::Reason(const char* what) const {
    return std::string(ReasonPrefix()) + "/" + what;
}

// ---- Start ----

bool tRecognitionCycleElement::StartCommon() {
    if (Line->HungUp) return false;  // the hang-up handling runs, whatever the element's mark
    tElement::Start();
    Phase = phAnnouncement;
    // The Off methods do nothing while their flag is false, so a new run begins with cleared flags
    // and each On method sets its own again.
    EchoActive = KeysActive = Recognising = false;
    AsrTrace = {};
    if (Line->LineState() != lsConnected) return kit::Fail(*this, "errLineStatus", Line->Text(126));
    if (!TakeSpeechChannel(*this, false)) return false;
    // Text that does not begin with a number gives 0, with no error raised.
    auto react = static_cast<int32_t>(std::strtol(ReactTime.c_str(), nullptr, 10));
    rt::ZELO32_ASR_PARAM(Line->Handle, 4, &react, 4);
    int64_t offset = 0;
    if (!kit::EvalInt(*Line, WaveOffsetExpr, offset))
        return kit::Fail(*this, "errWrongExpr", Line->Text(898) + WaveOffsetExpr);
    // The script's offset is multiplied by 8 for the library, and PromptStop divides by 8 on the
    // way back: 500 becomes 4000 here, and a position of 4000 is stored as 500.
    WaveOffset = static_cast<int32_t>(offset) * 8;
    TimeoutCounter = 0;
    // At least one try is granted. The count is lowered before it is tested, so 3 allows two
    // failed tries to be followed by another prompt and the third gives up.
    TriesLeft = MaxError < 1 ? 1 : MaxError;
    return true;
}

// Has to run before KeysOn, which hands DtmfSense to the library. An expression that cannot be
// evaluated and a value out of range are reported as different errors.
bool tRecognitionCycleElement::EvalDtmfSense() {
    int64_t sense = 0;
    if (!kit::EvalInt(*Line, DtmfSenseExpr, sense))
        return kit::Fail(*this, "errWrongExpr", Line->Text(835));
    if (!runtime::ranges::SpeechSense.Holds(sense)) return kit::Fail(*this, "errWrongInput", Line->Text(runtime::ranges::SpeechSense.Text));
    DtmfSense = static_cast<int32_t>(sense);
    return true;
}

// Finds the position of the context among the installed ones, ignoring case; the first match wins.
// An unknown context is no error here: ContextIndex stays -1 and is passed to AsrStart as it is.
void tRecognitionCycleElement::FindContext() {
    ContextIndex = -1;
    const std::vector<std::string> installed = SpeechTables().Contexts();
    for (size_t i = 0; i < installed.size(); ++i)
        if (rt::EqualsIgnoringCase(installed[i], Context)) {
            ContextIndex = static_cast<int32_t>(i);
            return;
        }
}

// Builds one play list with the announcements first and the signal last. On false the caller must
// still switch echo cancelling off, since it was switched on before.
bool tRecognitionCycleElement::CollectPrompts() {
    tPlayList list;
    // The announcements and the signal together must fit one request of the library.
    if (!AddSource(*this, *Line, PromptFile, Line->Text(164), list)) return false;
    AddFixed(*Line, SignalFile, list);
    if (!CheckPlayList(*this, *Line, list)) return false;
    Prompts = std::move(list.Files);
    PromptNames = std::move(list.Names);
    // Their disk may not answer: the worker reads them first, and the start runs again.
    kit::ReadFirst(*Line, Prompts);
    return true;
}

// Starts the list at WaveOffset. On false the caller has only to return: either the call is gone,
// or the switches are off and the error has been reported.
bool tRecognitionCycleElement::PlayPrompts() {
    std::string names;
    for (size_t i = 0; i < PromptNames.size(); ++i) names += (i ? "," : "") + PromptNames[i];
    Status(Name + ": " + names);
    auto count = static_cast<int32_t>(Prompts.size());
    int32_t position = WaveOffset;
    const int32_t result = Line->SendWaveList(count, Prompts, 0, position);
    if (result == 0) {
        Line->CurrentElement = this;
        Phase = phAnnouncement;
        return true;
    }
    // A call that has ended is no playback error, so nothing is reported here.
    if (kit::CallGone(*Line, result)) return false;
    EchoOff();
    KeysOff();
    RecognitionOff();
    TraceOff();
    std::string reason = Line->Text(PromptFailText());
    // The count starts as the size of the list, which is no valid index. A file name is therefore
    // added to the reason only if the request brought the count down to the position of a file.
    if (count >= 0 && count < static_cast<int32_t>(Prompts.size()))
        reason += ": " + Prompts[static_cast<size_t>(count)] + " ";
    kit::Fail(*this, "errPlayWave", reason + Hex4(result));
    return false;
}

// Used when the start has nothing to play. Unlike Listen it leaves an immediate time-out to the
// next tick, so Start returns before the time-out is handled.
void tRecognitionCycleElement::StartListening() {
    Line->CurrentElement = this;
    TimeoutCounter = Timeout < 1 ? 1 : Timeout;  // immediate: the next tick
    Phase = phListening;
}

// ---- Switches ----

void tRecognitionCycleElement::EchoOn() {
    if (!EchoCancel) return;
    // Set before the replay check, because a repeated start has cleared the flag while the library
    // still has echo cancelling on; otherwise EchoOff would skip it.
    EchoActive = true;
    // A start that runs again after its prompts were read switched it on the first time.
    if (kit::ReplayingStart(*Line)) return;
    const int32_t result = rt::ZELO32_ECHO_CANCEL(Line->Handle, 1, 8, 0, 0);
    // A failure is noted in the status line and the cycle goes on without echo cancelling.
    if (result != 0) Status(Name + Line->Text(840) + Hex4(result));
}

// May be called at any point: without an earlier EchoOn it does nothing, and a second call has no
// effect.
void tRecognitionCycleElement::EchoOff() {
    if (!EchoActive) return;
    EchoActive = false;
    rt::ZELO32_ECHO_CANCEL(Line->Handle, 0, 0, 0, 0);
}

void tRecognitionCycleElement::KeysOn() {
    KeysActive = true;
    rt::ZELO32_ON_DTMF(Line->Handle, rt::tOISDN::DtmfProc, static_cast<uint32_t>(DtmfSense));
}

void tRecognitionCycleElement::KeysOff() {
    // The null callback goes to the library just once per KeysOn, so the several paths that end a
    // cycle can each call this.
    if (!KeysActive) return;
    KeysActive = false;
    rt::ZELO32_ON_DTMF(Line->Handle, nullptr, 0);
}

// Starts the recogniser with the context and word list of this run. A failure switches off the
// rest and is reported here, so callers simply return on false.
bool tRecognitionCycleElement::Recognise() {
    if (Line->AsrStart(ContextIndex, WordList) == 0) {
        Recognising = true;
        return true;
    }
    EchoOff();
    KeysOff();
    TraceOff();
    return kit::Fail(*this, "errSpeech", kit::Hex(Line->LastResult, 4));
}

void tRecognitionCycleElement::RecognitionOff() {
    // The recogniser is stopped only if this element started it.
    if (!Recognising) return;
    Recognising = false;
    Line->AsrStop();
}

// The run recorded into a new file of the folder the service names; the name goes to the
// status line and to the library's trace.
void tRecognitionCycleElement::TraceOn() {
    const std::string folder = Line->AsrRecordPath();
    // An empty folder means no recording is wanted, and a recording already running is not started
    // a second time.
    if (folder.empty() || AsrTrace.Recording) return;
    const std::string native = rt::NativeFilePath(folder + "QXXXXXXX.tmp");
    // mkstemps writes the chosen name into its argument, so it needs a writable buffer with a
    // closing zero.
    std::vector<char> pattern(native.begin(), native.end());
    pattern.push_back('\0');
    // The 4 is the length of ".tmp". The six X before it are replaced, giving a name such as
    // QXa1B2c3.tmp, and the file is created at once so that no other line can get the same name.
    const int fd = ::mkstemps(pattern.data(), 4);
    // The recording is an extra: if no file can be made, recognition runs without it.
    if (fd < 0) return;
    ::close(fd);
    const std::string file(pattern.data());
    const platform::ScopedAllowBlocking allowed(platform::kTraceRecordingStart);
    if (Line->RecordWave(file, 0, 0, 0, 0, "") != 0) {
        ::unlink(file.c_str());
        return;
    }
    AsrTrace.File = file;
    // Set after the recording has really begun, so TraceOff has nothing to stop after a failed
    // start.
    AsrTrace.Recording = true;
    Status("[" + file + "]");
    rt::ZELO32_COMMENT(Line->Handle, ("ASRTrace: " + file).c_str());
}

void tRecognitionCycleElement::TraceOff() {
    if (!AsrTrace.Recording) return;
    AsrTrace.Recording = false;
    Line->StopRecord(0);
}

// ---- The cycle ----

void tRecognitionCycleElement::PromptStop() {
    TraceOff();
    // While listening no prompt is playing, so the position variables keep what the last
    // interrupted playback left in them.
    if (Phase == phListening) return;
    int32_t index = 0;
    int32_t position = 0;
    StopPlayback(*Line, &index, &position);
    SetInt(*Line, "QX_WaveIndex", index);
    SetInt(*Line, "QX_WavePos", position / 8);
}

// Ends the run in whatever phase it is, since each switch checks its own flag. It must be called
// before a success tone starts, because PromptStop would stop that too.
void tRecognitionCycleElement::StopAll() {
    RecognitionOff();
    EchoOff();
    KeysOff();
    PromptStop();
}

void tRecognitionCycleElement::Listen() {
    Line->CurrentElement = this;
    Phase = phListening;
    TimeoutCounter = Timeout;
    if (Timeout < 1) {
        // The tick brings the counter from 1 to 0 and runs OnTimeout inside this call. When Listen
        // returns, help may already be playing or the element may have given up.
        TimeoutCounter = 1;
        TimerTick();  // the time-out now
    }
}

void tRecognitionCycleElement::ResumeListening() {
    // With barge-in the recogniser has been running through the prompt. Without it, it must start
    // now, and if that fails the error is already reported.
    if (!BargeIn && !Recognise()) return;
    Listen();
}

void tRecognitionCycleElement::SuccessTone(tElement* target, const std::string& reason) {
    // Held by value, because it may run after this method has returned, once the tone's file has
    // been read.
    const auto goOn = [this, target, reason] {
        Line->CurrentElement = nullptr;
        if (target) Line->GotoElement(target);
        else Line->SetProjectState(psEnd, reason);
    };
    // Without a tone the call moves on at once; with one, OnComplete moves it on when the tone
    // ends, using SuccessTarget.
    if (Signal2File.Name.empty()) {
        goOn();
        return;
    }
    Phase = phSuccessTone;
    kit::PlayWhenRead(*this, {WaveFile(*Line, Signal2File)}, [this, goOn] {
        if (PlayOne(*Line, Signal2File) == 0) return;
        // A tone that cannot start never completes: on as without it.
        goOn();
    });
}

// Switches off before reporting, so that the next element does not inherit echo cancelling, keys,
// recognition or recording from this one.
void tRecognitionCycleElement::FailPlay(int text) {
    EchoOff();
    KeysOff();
    RecognitionOff();
    TraceOff();
    kit::Fail(*this, "errPlayWave", Line->Text(text));
}

// False means that no file is named, and the caller tries its next step. True means the prompt was
// taken on, even if playing it fails later: the callback reports that itself.
bool tRecognitionCycleElement::PlayHelp(const tFileRef& help, int failText, uint8_t phase) {
    if (help.Name.empty()) return false;
    // Without barge-in the caller must not be recognised over the prompt; ResumeListening starts
    // the recogniser again afterwards.
    if (!BargeIn) RecognitionOff();
    Status(Name + ": " + help.Name);
    kit::PlayWhenRead(*this, {WaveFile(*Line, help)}, [this, help, failText, phase] {
        const int32_t result = PlayOne(*Line, help);
        // If the call has gone, the refused playback is not turned into an error.
        if (result != 0 && !kit::CallGone(*Line, result)) {
            FailPlay(failText);
            return;
        }
        Phase = phase;
    });
    return true;
}

void tRecognitionCycleElement::GiveUp(const char* errName) {
    EchoOff();
    KeysOff();
    RecognitionOff();
    TraceOff();
    // The element lets go of the line before the error is raised.
    Line->CurrentElement = nullptr;
    kit::Fail(*this, errName, "");
}

void tRecognitionCycleElement::CountTimeout() {
    // Time-outs and rejections share this count: with MaxError 2, one of each is enough to give
    // up.
    if (--TriesLeft < 1) {
        GiveUp("errSpeechTimeout");
        return;
    }
    // The help comes first and is followed by the signal in OnComplete; with no help file the
    // signal plays alone.
    if (PlayHelp(TimeoutHelpFile, TimeoutHelpFailText(), phTimeoutHelp)) return;
    if (PlayHelp(SignalFile, 197, phSignal)) return;
    // Recognition goes on; only the time-out starts again (never again after an immediate one).
    if (Timeout > 0) TimeoutCounter = Timeout;
}

void tRecognitionCycleElement::Rejection(int helpFailText) {
    if (--TriesLeft < 1) {
        GiveUp("errSpeechNotRec");
        return;
    }
    if (PlayHelp(ErrorHelpFile, helpFailText, phErrorHelp)) return;
    if (PlayHelp(SignalFile, 197, phSignal)) return;
    // With nothing to play, listening starts again with the full time-out. If Timeout is below 1
    // this runs the time-out at once, which spends another try.
    Listen();
}

// Moves the cycle on when a playback ends: help leads to the signal, the signal or announcement
// leads to listening, and the success tone leads out of the element.
void tRecognitionCycleElement::OnComplete() {
    switch (Phase) {
    case phAnnouncement:
    case phSignal: ResumeListening(); return;
    case phTimeoutHelp:
    case phErrorHelp:
        // Without a signal file the step is skipped and listening resumes directly after the help.
        if (PlayHelp(SignalFile, 197, phSignal)) return;
        ResumeListening();
        return;
    case phSuccessTone:
        Line->CurrentElement = nullptr;
        if (SuccessTarget()) Line->GotoElement(SuccessTarget());
        else Line->SetProjectState(psEnd, Reason("msg/signal2/noout"));
        return;
    default: return;
    }
}

void tRecognitionCycleElement::OnResult() {
    const std::string word = Line->GetAsrWord();
    const int32_t score = Line->GetAsrScore();
    // The two marks are not words, and the score must exceed the border: with Border 50, a score
    // of 50 is rejected and 51 goes to OnWord, which may still refuse the word.
    const bool candidate = word != "###" && word != "---" && score > Border;
    if (candidate && OnWord(word, score)) return;
    // The recogniser ends with each result it reports: for the caller's next try it starts again,
    // whether a prompt follows (it may be spoken over) or listening goes straight on; else the
    // next word would go unheard until the time-out.
    if (!Recognise()) return;
    // Comes after the restart, so that a prompt without barge-in can switch the recogniser off
    // again.
    OnRejected(word, score);
}

void tRecognitionCycleElement::OnRejected(const std::string& word, int32_t score) {
    Status(Line->Text(1099) + word + " (" + std::to_string(score) + ")");
    Rejection(ErrorHelpFailText());
}

bool tRecognitionCycleElement::KeyCode(uint16_t Code, int& code) {
    char key = '\0';
    if (!ReadKey(*Line, Code, key)) return false;
    code = rt::DTMFCharToCode(key);
    return code >= 0;
}

bool tRecognitionCycleElement::OnLineEvent(uint16_t Code) {
    switch (Code) {
    case rt::evComplete: {
        // Kept first, because OnComplete may change the phase, and the answer depends on the phase
        // that has just ended.
        const uint8_t phase = Phase;
        OnComplete();
        return CompletionConsumed(phase);
    }
    case rt::evAsrResult: OnResult(); return true;
    case rt::evDTMF:
    case rt::evDDI:
    case rt::evKeypad:
        // Key events count as handled even when the element does not take keys at the moment.
        if (KeysTaken()) OnKey(Code);
        return true;
    default: return false;
    }
}

bool tRecognitionCycleElement::TimerTick() {
    // Second half of Stop. The request is cleared first so that it is carried out once.
    if (StopRequested) {
        Status(Line->Text(350) + Name);
        StopRequested = false;
        Line->CurrentElement = nullptr;
        // If another element is already waiting to take over, going on from here would get in its
        // way.
        if (!Line->PendingElement || Line->PendingElement == this) kit::GoOn(*this, StopReason());
        return true;
    }
    if (Phase != phListening || TimeoutCounter <= 0) return false;
    // A Timeout of 3 runs out on the third tick. At 0 the counter rests until the cycle sets it
    // again, so OnTimeout comes once per wait.
    if (--TimeoutCounter == 0) OnTimeout();
    return true;
}

// Silences the line at once but does not go on itself: the forced tick makes TimerTick finish the
// stop.
void tRecognitionCycleElement::Stop() {
    StopPlayback(*Line);
    EchoOff();
    KeysOff();
    RecognitionOff();
    StopRequested = true;
    TraceOff();
    Line->PostForcedTick();
}

// ---- The engine's tables ----

namespace {

// Asks the service anew at every call. Without a service the lists are empty, so no context is
// found and a named dictionary is refused.
class tEngineSpeechTables : public tSpeechTables {
public:
    std::vector<std::string> Contexts() const override {
        kit::tElementService* e = kit::Service();
        return e ? e->InstalledSpeechContexts() : std::vector<std::string>();
    }
    std::vector<std::string> Dictionaries() const override {
        kit::tElementService* e = kit::Service();
        return e ? e->TtsModels() : std::vector<std::string>();
    }
};

const tEngineSpeechTables gEngineTables;
const tSpeechTables* gTables = &gEngineTables;

}  // namespace

const tSpeechTables& SpeechTables() { return *gTables; }
// Null brings back the engine's own tables. The pointer is kept without ownership, so the tables
// passed in must outlive their use.
void SetSpeechTables(const tSpeechTables* tables) { gTables = tables ? tables : &gEngineTables; }

}  // namespace tavrix::service
