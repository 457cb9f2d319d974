// Text to speech on the connection or into a wave file (on a worker thread).
#include "OffloadedEvaluation.h"
#include "Parser.h"
#include "ScriptBudget.h"
#include "Txparse.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "tavrix/platform/BlockingExceptions.h"
#include "tts.h"
#include "txElementsSpeech.h"
#include "txRecDef.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

namespace {

// The engine's "the wave file cannot be written", as the library hands engine codes on.
constexpr int32_t kEngineFileNotWritten = ZELO32_ERR_NO_TTS + 2;

// The library's result in a reason: ":$" + at least six hexadecimal digits.
std::string Result6(int32_t result) { return ": " + kit::Hex(result, 6); }

}  // namespace

// ---- Text to speech ----

void tTTSElement::CopyFrom(const tElement* Template) {
    tElement::CopyFrom(Template);
    const auto* t = dynamic_cast<const tTTSElement*>(Template);
    if (!t) return;
    // The parameters are copied as written. The values worked out from them, such as Language,
    // Voice and Speed, are not, since a start evaluates them anew.
    SourceKind = t->SourceKind;
    DestKind = t->DestKind;
    SourceFile = t->SourceFile;
    SourceExpr = t->SourceExpr;
    DestFile = t->DestFile;
    LanguageExpr = t->LanguageExpr;
    VoiceExpr = t->VoiceExpr;
    ContextExpr = t->ContextExpr;
    SpeedExpr = t->SpeedExpr;
    PitchExpr = t->PitchExpr;
    VolumeExpr = t->VolumeExpr;
    PauseExpr = t->PauseExpr;
    TextFormat = t->TextFormat;
    Generation = t->Generation;
    ParseTemplate = t->ParseTemplate;
    DictFile = t->DictFile;
}

bool tTTSElement::ParseParam(const tTokens& t, const tParseContext& c) {
    if (tElement::ParseParam(t, c)) return true;
    if (t.empty()) return false;
    const std::string key = LowerAscii(t[0]);
    // Three tokens are a file with its folder number; any other key of that length is refused as
    // unknown.
    if (t.size() == 3) {
        tFileRef* ref = key == "srcfile"    ? &SourceFile
                        : key == "dstfile"  ? &DestFile
                        : key == "dictfile" ? &DictFile
                                            : nullptr;
        if (!ref) return false;
        *ref = tFileRef{Cut(t[1], MaxFileNameLength), ParseInt(t[2])};
        return true;
    }
    if (t.size() != 2) return false;
    // These are kept as expressions and evaluated at the start, so they can use the variables of
    // the call.
    std::string* text = key == "srcexpr"    ? &SourceExpr
                        : key == "language" ? &LanguageExpr
                        : key == "voice"    ? &VoiceExpr
                        : key == "speed"    ? &SpeedExpr
                        : key == "pitch"    ? &PitchExpr
                        : key == "context"  ? &ContextExpr
                        : key == "volume"   ? &VolumeExpr
                        : key == "pause"    ? &PauseExpr
                                            : nullptr;
    if (text) {
        *text = t[1];
        return true;
    }
    if (key == "src") SourceKind = ParseInt(t[1]);
    else if (key == "dst") {
        DestKind = ParseInt(t[1]);
        // The speech on the line stops with the caller; a file is written to its end.
        StopOnDisconnect = DestKind == 1;
    } else if (key == "format") TextFormat = ParseInt(t[1]);
    else if (key == "generate") Generation = ParseInt(t[1]);
    else if (key == "parse") ParseTemplate = ParseInt(t[1]) != 0;
    else return false;
    return true;
}

// Evaluates one numeric setting and writes it out only if it lies in the range. Both failures give
// the same error with the range's own text.
bool tTTSElement::EvalRange(const std::string& expr, const runtime::ranges::tElementRange& range, int32_t& out) {
    int64_t value = 0;
    if (!kit::EvalInt(*Line, expr, value)) return kit::Fail(*this, "errWrongExpr", Line->Text(range.Text));
    // Tested before the cast to 32 bits: 4294967301 would otherwise arrive as 5 and could pass.
    if (!range.Holds(value)) return kit::Fail(*this, "errWrongExpr", Line->Text(range.Text));
    out = static_cast<int32_t>(value);
    return true;
}

// Language, voice and context mode by their exact names in the engine's tables.
bool tTTSElement::ChooseVoice() {
    std::string name;
    if (!kit::EvalStr(*Line, LanguageExpr, name)) return kit::Fail(*this, "errWrongExpr", Line->Text(285));
    // Stands for "not found": an unknown name leaves 0 and fails the test below.
    Language = 0;
    for (const rt::tTtsEngine& engine : rt::TtsEngines())
        if (engine.Name == name) {
            Language = engine.Id;
            break;
        }
    // Also protects the tables below, where the language picks the row.
    if (Language < 1 || Language > static_cast<int32_t>(rt::kTtsMaxEngines))
        return kit::Fail(*this, "errTextToSpeech", Line->Text(286) + name);
    // Engine numbers start at 1 and rows at 0, so engine 2 reads row 1. Voice and mode are
    // searched in that row, since they belong to the engine.
    const auto row = static_cast<size_t>(Language - 1);

    if (!kit::EvalStr(*Line, VoiceExpr, name)) return kit::Fail(*this, "errWrongExpr", Line->Text(287));
    bool found = false;
    for (size_t i = 0; i < rt::kTtsMaxVoices && !found; ++i)
        if (!rt::TtsVoiceNames[row][i].empty() && rt::TtsVoiceNames[row][i] == name) {
            Voice = rt::TtsVoiceIds[row][i];
            found = true;
        }
    if (!found) return kit::Fail(*this, "errTextToSpeech", Line->Text(288) + name);

    if (!kit::EvalStr(*Line, ContextExpr, name)) return kit::Fail(*this, "errWrongExpr", Line->Text(289));
    found = false;
    for (size_t i = 0; i < rt::kTtsMaxModes && !found; ++i)
        if (!rt::TtsModeNames[row][i].empty() && rt::TtsModeNames[row][i] == name) {
            Context = rt::TtsModeIds[row][i];
            found = true;
        }
    if (!found) return kit::Fail(*this, "errTextToSpeech", Line->Text(290) + name);
    return true;
}

// Turns the dictionary file into its place in the list of installed ones, counted from 1: the
// third entry gives 3, and 0 means no dictionary.
bool tTTSElement::ChooseDictionary() {
    Dictionary = 0;
    if (DictFile.Name == EmptyExpression) return true;
    std::string name;
    if (!kit::EvalStr(*Line, DictFile.Name, name)) return kit::Fail(*this, "errWrongExpr", Line->Text(300));
    // Whatever extension the script names, the dictionary is looked up as ".dcb".
    const std::string stored =
        rt::ChangeFileExtension(Line->TextFileName({name, DictFile.Folder}, false), ".dcb");
    const std::string path = kit::NativePath(stored);
    const std::vector<std::string> list = SpeechTables().Dictionaries();
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i] == path) {
            Dictionary = static_cast<int32_t>(i + 1);
            return true;
        }
    return kit::Fail(*this, "errTextToSpeech", Line->Text(301) + path);
}

// Fills SourceText with either the text or the path of a file. Ready lets the caller speak now,
// Expanding leaves that to OnLineEvent, and Failed has already been reported.
tTTSElement::tSource tTTSElement::PrepareSource() {
    Flags = 0;
    if (SourceKind != 0) {
        if (!kit::EvalStr(*Line, SourceExpr, SourceText)) {
            kit::Fail(*this, "errWrongExpr", Line->Text(284));
            return tSource::Failed;
        }
        return tSource::Ready;
    }
    // This flag tells the library that SourceText is a path and not the text itself.
    Flags |= 1;
    std::string name;
    if (!kit::EvalStr(*Line, SourceFile.Name, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(283));
        return tSource::Failed;
    }
    const std::string stored = Line->TextFileName({name, SourceFile.Folder}, false);
    SourceText = kit::NativePath(stored);
    // The original names are kept apart because SourceText may change to the expanded copy, while
    // errors should name the file from the script.
    SourceStored = stored;
    SourceNative = SourceText;
    if (!ParseTemplate) return tSource::Ready;
    // The expanded copy is overwritten by the next one on this line, never deleted.
    const std::string expanded = kit::NativePath(rt::ChangeFileExtension(stored, ".t" + std::to_string(Line->LineIndex)));
    int result = 0;
    {
        // No more than the library would speak; what outgrows a slice goes on on the worker.
        const platform::ScopedAllowBlocking allowed(platform::kEngineTemplate);
        // While this object lives, an expansion that takes longer than its slice may break off,
        // which keeps the line's thread from being held up.
        const rt::tGiveUpAfterSlice mayGiveUp;
        result = rt::ExpandTemplateFile(SourceText, expanded, &Line->Variables, rt::FunctionList, 0,
                                        rt::kEngineTemplateLimit);
    }
    // The result means nothing if the expansion broke off, so this is asked first. The job then
    // repeats the expansion on the worker.
    if (rt::EvaluationGivenUp()) {
        expansion_ = std::make_shared<rt::tOffloadedEvaluation>(
            rt::tOffloadedEvaluation::tTemplate{SourceText, expanded, 0, rt::kEngineTemplateLimit}, &Line->Variables,
            rt::FunctionList);
        // The worker shares ownership of the job, so it stays alive even if the element drops its
        // own pointer meanwhile.
        const auto job = expansion_;
        if (Worker.Start(*this, "", [job](kit::tWorkerResult&) { job->Run(); })) return tSource::Expanding;
        // Must be cleared, because OnLineEvent takes a set pointer as the sign that the worker was
        // expanding a template.
        expansion_.reset();
        kit::FailStart(*this, Worker, "errTextToSpeech", Line->Text(282) + ": " + stored);
        return tSource::Failed;
    }
    return TemplateExpanded(result, expanded) ? tSource::Ready : tSource::Failed;
}

// Used for an expansion here and for one on the worker. On success the expanded copy becomes what
// is spoken.
bool tTTSElement::TemplateExpanded(int result, const std::string& expanded) {
    if (result == 0) {
        SourceText = expanded;
        return true;
    }
    // A source that cannot be read says why; otherwise the expansion itself failed.
    const platform::ScopedAllowBlocking allowed(platform::kEngineTemplate);
    if (const int err = kit::FileRefusal(SourceNative, kit::tFileUse::Read, rt::kEngineTemplateLimit))
        return kit::FailFile(*this, "errTextToSpeech", 1210, SourceStored, err, SourceNative, kit::tFileUse::Read);
    return kit::Fail(*this, "errTextToSpeech", Line->Text(282) + ": " + SourceStored);
}

void tTTSElement::Speak() {
    // The flags add to what PrepareSource set: a file with format 0 and generation 2 gives 1 + 2 +
    // 0x10 = 0x13. Another generation value than 0 or 2 sets neither of its bits.
    if (TextFormat == 0) Flags |= 2;
    if (Generation == 0) Flags |= 0x20;
    if (Generation == 2) Flags |= 0x10;
    // Evaluation stops at the first setting that fails, and that one has reported its error, so
    // nothing more is done here.
    if (!(ChooseVoice() && EvalRange(SpeedExpr, runtime::ranges::TtsSpeed, Speed) &&
          EvalRange(PitchExpr, runtime::ranges::TtsPitch, Pitch) && EvalRange(VolumeExpr, runtime::ranges::TtsVolume, Volume) &&
          EvalRange(PauseExpr, runtime::ranges::TtsPause, Pause) && ChooseDictionary()))
        return;
    if (DestKind == 0) SpeakToFile();
    else SpeakOnLine();
}

// Checks the parameters, takes a channel and prepares the source. The returned index says nothing
// about success; errors go through kit::Fail.
int32_t tTTSElement::Start() {
    if (!Line) return -1;
    // Speech for the line is pointless after a hang-up, but a file is still written.
    if (Line->HungUp && StopOnDisconnect) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (SourceKind != 0 && SourceKind != 1) {
        kit::WrongAction(*this, SourceKind);
        return index;
    }
    if (DestKind != 0 && DestKind != 1) {
        kit::WrongAction(*this, DestKind);
        return index;
    }
    // Writing a file needs no connected caller, though it takes a speech channel just the same.
    if (DestKind == 1 && Line->LineState() != lsConnected) {
        kit::Fail(*this, "errLineStatus", Line->Text(126));
        return index;
    }
    if (!TakeSpeechChannel(*this, true)) return index;
    // An expansion left from an earlier start is given up, so its result is not taken for that of
    // this run.
    if (auto job = std::exchange(expansion_, nullptr)) job->Abandon();
    if (PrepareSource() == tSource::Ready) Speak();
    return index;
}

void tTTSElement::Stop() {
    // Asks the job to stop; OnLineEvent then finds it stopped when the worker reports back.
    if (expansion_) expansion_->Stop();
}

tTTSElement::~tTTSElement() {
    // The worker may still be running the job, which lives on through the worker's own pointer.
    if (expansion_) expansion_->Abandon();
}

void tTTSElement::SpeakToFile() {
    std::string name;
    if (!kit::EvalStr(*Line, DestFile.Name, name)) {
        kit::Fail(*this, "errWrongExpr", Line->Text(295));
        return;
    }
    // The stored name is kept beside the native one, since FailSpeech needs both to explain a
    // refused file.
    DestStored = Line->WaveFileName({name, DestFile.Folder});
    DestFileName = kit::NativePath(DestStored);
    // The worker gets copies: it touches neither the element nor the line.
    const int32_t handle = Line->Handle;
    const std::string text = SourceText, file = DestFileName;
    const int32_t language = Language, voice = Voice, context = Context, speed = Speed,
                  pitch = Pitch, volume = Volume, pause = Pause, dictionary = Dictionary;
    const uint32_t flags = Flags;
    // The lambda uses local copies alone. Its result comes back with event 256, where OnLineEvent
    // goes on or reports the failure.
    const bool started = Worker.Start(
        *this, Name + Line->Text(296) + " : Datei: " + DestFileName, [=](kit::tWorkerResult& r) {
            r.Result = rt::ZELO32_TTS_FILE(handle, text.c_str(), file.c_str(), language, voice, context,
                                           speed, pitch, volume, pause, dictionary, flags);
        });
    if (!started) kit::FailStart(*this, Worker, "errTextToSpeech", Line->Text(282) + Result6(-1));
}

// Starts the speech and returns; the element goes on when the completion event arrives.
void tTTSElement::SpeakOnLine() {
    Status(Name + Line->Text(296));
    const int32_t result = rt::ZELO32_TTS_LINE(Line->Handle, SourceText.c_str(), Language, Voice, Context,
                                               Speed, Pitch, Volume, Pause, Dictionary, Flags);
    Line->LastResult = result;
    if (result != 0) {
        FailSpeech(result);
        return;
    }
    // Set after a successful start, as a refused one has no completion to wait for.
    Line->CurrentElement = this;
}

// Looks for the most telling reason first: a source file that cannot be used, then a wave file
// that cannot be written, and last the bare result code.
void tTTSElement::FailSpeech(int32_t result) {
    // SourceNative belongs to file sources; with a text expression it could still hold a name from
    // elsewhere.
    if (SourceKind == 0)
        if (const int err =
                kit::LibraryFileRefusal(result, SourceNative, kit::tFileUse::Read, ZELO32_TTS_TEXT_FILE_LIMIT)) {
            kit::FailFile(*this, "errTextToSpeech", 1210, SourceStored, err, SourceNative, kit::tFileUse::Read);
            return;
        }
    // The engine writes the wave file itself and answers a refusal with its own code.
    if (DestKind == 0 && result == kEngineFileNotWritten)
        if (const int err = kit::FileRefusal(DestFileName, kit::tFileUse::Write)) {
            kit::FailFile(*this, "errTextToSpeech", 1211, DestStored, err, DestFileName, kit::tFileUse::Write);
            return;
        }
    kit::Fail(*this, "errTextToSpeech", Line->Text(282) + Result6(result));
}

// Handles two endings: the library's completion for speech on the line, and event 256 for work
// done on the worker, which is either an expansion or a written file.
bool tTTSElement::OnLineEvent(uint16_t Code) {
    if (Code == rt::evComplete) {
        if (Line->GetCompleteKind() != 7) return false;  // another element's completion
        Line->CurrentElement = nullptr;
        kit::GoOn(*this, "tts/msg/on_complete/noout");
        return true;
    }
    if (Code != 256) return false;
    kit::tWorkerResult r;
    // Without a result to take, the event still counts as handled.
    if (!Worker.Finish(*this, r)) return true;
    // A set pointer means the worker was expanding a template. It is cleared at once, because the
    // speech started below may use the same worker and its event must be read as a written file.
    if (const auto job = std::exchange(expansion_, nullptr)) {
        // The template, expanded on the worker: the speech goes on as after an expansion here.
        if (job->Stopped()) {
            kit::AfterStoppedEvaluation(*this);
            return true;
        }
        // If the result cannot be applied to the call's variables, a fresh job from Again runs on
        // the worker and ends in this same branch.
        if (!job->Apply(Line->Variables)) {
            expansion_ = job->Again();
            const auto again = expansion_;
            if (!Worker.Start(*this, "", [again](kit::tWorkerResult&) { again->Run(); })) {
                expansion_.reset();
                kit::FailStart(*this, Worker, "errTextToSpeech", Line->Text(282) + ": " + SourceStored);
            }
            return true;
        }
        // Speaking may start the worker once more when the target is a file, so a template written
        // to a file passes through here twice.
        if (TemplateExpanded(job->TemplateResult, job->Template->Dest)) Speak();
        return true;
    }
    // No expansion was open, so this is the result of writing the wave file.
    Line->LastResult = r.Result;
    if (r.Result != 0) {
        FailSpeech(r.Result);
        return true;
    }
    kit::GoOn(*this, "tts/msg/thread/noout");
    return true;
}

}  // namespace tavrix::service
