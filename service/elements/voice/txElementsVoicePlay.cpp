// The run-time half of the play and record elements.
#include <sys/statvfs.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "RunningLog.h"
#include "ElementRanges.h"
#include "txElementKit.h"
#include "txElementStart.h"
#include "txElementsVoice.h"
#include "tavrix/platform/BlockingAllowances.h"

namespace tavrix::service {

using namespace voice;

namespace {

// The library's answers to a recording whose file it could not create, or not write whole.
constexpr int32_t kRecordFileNotCreated = 28;
constexpr int32_t kRecordWriteError = 33;

// The completion kind without the held-connection bit.
int32_t CompletionKind(tElementLine& line) { return line.GetCompleteKind() & 0x7FFFFFFF; }

int64_t Seconds(int32_t milliseconds) { return std::lround(milliseconds / 1000.0); }

// Why the library could not write a recording, as far as the folder tells.
std::string RecordFailureReason(const std::string& file, const char* otherwise) {
    const std::string folder = std::filesystem::path(file).parent_path().string();
    const char* dir = folder.empty() ? "." : folder.c_str();
    const platform::ScopedAllowBlocking allowed(platform::kFileRefusalReason);
    struct statvfs fsInfo{};
    if (::statvfs(dir, &fsInfo) != 0) return "the folder cannot be reached";
    if (fsInfo.f_bavail == 0) return "no space left on the disk";
    if (::access(dir, W_OK) != 0) return "the folder cannot be written";
    return otherwise;
}

void LogNotStored(const std::string& file) {
    runtime::RunningLog("recording " + file + " not stored whole: " + RecordFailureReason(file, "the file could not be written"));
}

// A recording that cannot begin leaves no file (the library writes the header before the file
// takes its place), so only this line tells the operator where it went wrong.
void LogRecordStartError(const std::string& file) {
    runtime::RunningLog("recording " + file + " not started: " + RecordFailureReason(file, "the file could not be created"));
}

}  // namespace

// ---- Play ----------------------------------------------------------------------------------

int32_t tWaveOutElement::Start() {
    if (!Line) return -1;
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    if (Line->LineState() != lsConnected) {
        SetError("errLineStatus");
        ErrorExit(Line->Text(72));
        return index;
    }
    tPlayList list;
    AddFixed(*Line, Speech, list);
    if (!AddSource(*this, *Line, WaveSource, Line->Text(73), list) || !CheckPlayList(*this, *Line, list))
        return index;
    if (list.Empty()) {
        GoNext(*this, *Line, "waveout/nowave/nout");
        return index;
    }
    Status(Name + ": " + list.StatusText());
    files_ = std::move(list.Files);
    names_ = std::move(list.Names);
    // The files' disk may be slow or not answer: the worker reads them first, the other lines
    // go on, and the library then finds them at hand. Files read a moment ago for another play
    // are at hand already, and without a worker the engine plays at once.
    const std::vector<std::string> files = files_;
    if (kit::ReadMomentsAgo(files) ||
        !worker_.Start(*this, "", [files](kit::tWorkerResult&) { kit::ReadAhead(files); }))
        PlayRead();
    return index;
}

void tWaveOutElement::PlayRead() {
    tPlayList list;
    list.Files = std::move(files_);
    list.Names = std::move(names_);
    // An operator's abort meanwhile: the line ends the call at its next tick.
    if (Line->ProjectState() == psAborted) return;
    if (StopRequested) {
        LeaveAfterStop(*this, *Line, "waveout/timer");
        return;
    }
    if (Line->HungUp) {
        // The call ended while the files were read: as after a completion, the next element
        // meets the hang-up.
        GoNext(*this, *Line, "waveout/msg");
        return;
    }
    Line->CurrentElement = this;
    tPlayFailure failed;
    const int32_t result = Play(*Line, list, 0, failed);
    if (result != 0 && !DisconnectWillEnd(*Line, result)) {
        Line->CurrentElement = nullptr;
        SetError("errPlayWave");
        ErrorExit(PlayFailureText(*Line, failed, result));
    }
}

bool tWaveOutElement::OnLineEvent(uint16_t Code) {
    if (Code == 256) {
        kit::tWorkerResult done;
        if (!worker_.Finish(*this, done)) return false;
        PlayRead();
        return true;
    }
    if (Code != runtime::evComplete) return false;
    Line->CurrentElement = nullptr;
    GoNext(*this, *Line, "waveout/msg");
    return true;
}

bool tWaveOutElement::TimerTick() {
    // A stop while the files are read is taken when the worker is done.
    if (!StopRequested || worker_.Running()) return false;
    LeaveAfterStop(*this, *Line, "waveout/timer");
    return true;
}

void tWaveOutElement::Stop() {
    StopRequested = true;
    if (!worker_.Running()) StopPlayback(*Line);
    Line->PostForcedTick();
}

// ---- Record --------------------------------------------------------------------------------

int32_t tWaveInElement::Start() {
    if (!Line) return -1;
    if (Line->HungUp) return Line->LineIndex;
    const int32_t index = tElement::Start();
    auto fail = [&](const char* errName, const std::string& reason) {
        SetError(errName);
        ErrorExit(reason);
        return index;
    };
    if (Line->LineState() != lsConnected) return fail("errLineStatus", Line->Text(72));

    if (!EvalStr(*Line, Comment, EvaluatedComment))
        return fail("errWrongExpr", Line->Text(1062) + Comment);
    int64_t value = 0;
    if (!EvalInt(*Line, DtmfSense, value)) return fail("errWrongExpr", Line->Text(834));
    if (!runtime::ranges::RecordSense.Holds(value)) return fail("errWrongInput", Line->Text(runtime::ranges::RecordSense.Text));
    DetectMode = static_cast<int32_t>(value);
    RecordFlags = Format + (SilenceStop ? 4 : 0) + (SilenceCut ? 8 : 0) + (Append ? 2 : 0);
    if (!EvalInt(*Line, Precut, value)) return fail("errWrongExpr", Line->Text(351));
    PrecutMs = static_cast<int32_t>(value);
    value = 0;
    if (MaxTimeGiven && !EvalInt(*Line, MaxTime, value)) return fail("errWrongExpr", Line->Text(78));
    MaxSeconds = static_cast<int32_t>(value);
    if (RecordFile.Name == EmptyExpression || !EvalStr(*Line, RecordFile.Name, RecordName))
        return fail("errWrongExpr", Line->Text(73));
    RecordPath = runtime::NativeFilePath(
        Line->WaveFileName(runtime::tFileRef{Cut(RecordName, MaxFileNameLength), RecordFile.Folder}));

    tPlayList list;
    if (!BuildPlayList(*this, *Line, Speech, Line->Text(745) + Speech.Name, list)) return index;
    if (!list.Empty()) kit::ReadFirst(*Line, list.Files);
    else if (!Signal.Name.empty()) kit::ReadFirst(*Line, {WaveFile(*Line, Signal)});

    if (!list.Empty()) {
        Line->CurrentElement = this;
        Status(Name + ": " + list.StatusText());
        Phase = 0;
        tPlayFailure failed;
        const int32_t result = Play(*Line, list, 0, failed);
        if (result != 0) {
            if (DisconnectWillEnd(*Line, result)) return index;
            Line->CurrentElement = nullptr;
            return fail("errPlayWave", PlayFailureText(*Line, failed, result));
        }
        if (EarlyRecord) StartRecording();
        return index;
    }
    if (!Signal.Name.empty()) {
        Status(Name + ": " + Signal.Name);
        const int32_t result = PlayOne(*Line, Signal);
        if (result != 0) {
            if (DisconnectWillEnd(*Line, result)) return index;
            const std::string file = runtime::NativeFilePath(Line->WaveFileName(Signal));
            kit::FailLibraryFile(*this, "errPlayWave", result, Line->Text(74) + ": ", Signal.Name, file,
                                 kit::tFileUse::Read,
                                 Line->Text(79) + Hex4(result));
            return index;
        }
        Phase = 2;
        Line->CurrentElement = this;
        if (EarlyRecord) StartRecording();
        return index;
    }
    Phase = 1;
    StartRecording();
    return index;
}

void tWaveInElement::StartRecording() {
    Status(Name + Line->Text(77) + RecordName);
    auto job = [handle = Line->Handle, path = RecordPath, maxSeconds = MaxSeconds, silence = SilenceTime,
                flags = RecordFlags, precut = PrecutMs, comment = EvaluatedComment](kit::tWorkerResult& r) {
        r.Result = runtime::tOISDN::RecordWaveOf(handle, path, maxSeconds, silence, flags, precut, comment);
    };
    if (starter_.Start(*this, "", std::move(job))) return;
    kit::FailStart(*this, starter_, "errRecWave", Line->Text(1211) + RecordName);
    if (EarlyRecord) StopPlayback(*Line);
}

void tWaveInElement::RecordingStarted(int32_t result) {
    Line->LastResult = result;
    // An operator's abort meanwhile: the line ends the call, and a recording with it.
    if (Line->ProjectState() == psAborted) return;
    if (StopRequested) {
        if (result == 0) Line->StopRecord(DtmfCut);
        StopPlayback(*Line);
        LeaveAfterStop(*this, *Line, "wavein/timer");
        return;
    }
    if (result != 0) {
        if (DisconnectWillEnd(*Line, result)) {
            // A hang-up taken while the worker ran is served now; one still to come reaches
            // this element.
            if (!Line->HungUp) Line->CurrentElement = this;
            else if (Line->ProjectState() == psRunning) Line->HandleHangUp();
            return;
        }
        if (const int err = kit::LibraryFileRefusal(result, RecordPath, kit::tFileUse::Write)) {
            kit::FailFile(*this, "errRecWave", 1211, RecordName, err, RecordPath, kit::tFileUse::Write);
        } else {
            const std::string code = "$" + Hex4(Line->LastResult);
            SetError("errRecWave");
            if (result == kRecordFileNotCreated) {
                LogRecordStartError(RecordPath);
                ErrorExit(Line->Text(1211) + RecordName + ": " + code);
            } else {
                ErrorExit(code);
            }
        }
        if (EarlyRecord) StopPlayback(*Line);
        return;
    }
    if (!EarlyRecord) Phase = 1;
    Line->CurrentElement = this;
    if (HasStopKey())
        runtime::ZELO32_ON_DTMF(Line->Handle, runtime::tOISDN::DtmfProc, static_cast<uint32_t>(DetectMode));
}

void tWaveInElement::Finish() {
    Line->CurrentElement = nullptr;
    if (HasStopKey()) runtime::ZELO32_ON_DTMF(Line->Handle, nullptr, 0);
    GoNext(*this, *Line, "wavein/continue");
}

// What the library wrote stays a valid file, but not the recording the caller made: a project
// must not go on as if it were stored.
void tWaveInElement::NotStored() {
    if (HasStopKey()) runtime::ZELO32_ON_DTMF(Line->Handle, nullptr, 0);
    if (const int err = kit::FileRefusal(RecordPath, kit::tFileUse::Write)) {
        kit::FailFile(*this, "errRecWave", 1211, RecordName, err, RecordPath, kit::tFileUse::Write);
        return;
    }
    LogNotStored(RecordPath);
    SetError("errRecWave");
    ErrorExit(Line->Text(1211) + RecordName + ": Schreibfehler $" + Hex4(kRecordWriteError));
}

bool tWaveInElement::OnKey(uint16_t Code) {
    char key = '\0';
    if (!ReadKey(*Line, Code, key) || key == '\0') return true;
    if (key == StopKey || StopKey == '?' || StopKey == '\xFF') {
        SetStr(*Line, "QX_RecordAbort$", std::string(1, key));
        Line->StopRecord(DtmfCut);
        StopPlayback(*Line);
        Phase = 3;
    }
    return true;
}

bool tWaveInElement::OnComplete() {
    const int32_t length = Line->GetCompleteValue();
    const int32_t kind = CompletionKind(*Line);
    if (Phase == 3) {
        SetInt(*Line, "QX_RecordAbort", 1);
        SetInt(*Line, "QX_RecordLength", Seconds(length));
        if (kind == 1 && Line->GetCompleteResult() == kRecordWriteError) NotStored();
        else Finish();
        return true;
    }
    if (kind == 1) {
        SetInt(*Line, "QX_RecordLength", Seconds(length));
        switch (Line->GetCompleteResult()) {
        case 26: SetInt(*Line, "QX_RecordAbort", 0); Finish(); break;
        case kRecordWriteError:
            SetInt(*Line, "QX_RecordAbort", 4);
            // A stop of the line is under way: it ends the project, the running log says why.
            if (StopRequested) LogNotStored(RecordPath);
            else NotStored();
            break;
        case 39: SetInt(*Line, "QX_RecordAbort", 2); Finish(); break;
        case 42: SetInt(*Line, "QX_RecordAbort", 3); Phase = 4; break;
        default: break;
        }
        return true;
    }
    if (kind != 0 || (Phase != 0 && Phase != 2)) return false;
    if (Phase == 0 && !Signal.Name.empty()) {
        Status(Name + ": " + Signal.Name);
        kit::PlayWhenRead(*this, {WaveFile(*Line, Signal)}, [this] {
            const int32_t result = PlayOne(*Line, Signal);
            if (result == 0) {
                Phase = 2;
            } else if (!DisconnectWillEnd(*Line, result)) {
                SetError("errPlayWave");
                ErrorExit(Line->Text(75));
            }
        });
        return true;
    }
    if (!StopRequested && !EarlyRecord) StartRecording();
    return true;
}

bool tWaveInElement::OnLineEvent(uint16_t Code) {
    if (Code == 256) {
        kit::tWorkerResult done;
        if (!starter_.Finish(*this, done)) return false;
        RecordingStarted(done.Result);
        return true;
    }
    if (IsKeyEvent(Code)) {
        if ((Phase == 1 || EarlyRecord) && HasStopKey()) return OnKey(Code);
        return false;
    }
    if (Code == runtime::evComplete) return OnComplete();
    if (Code == runtime::evDisconnect && Phase == 4) {
        Line->SetLineState(lsDisconnected, "wavein/msg/on_disc");
        SetInt(*Line, "QX_LineActive", 0);
        Line->HandleHangUp();
        return true;
    }
    return false;
}

bool tWaveInElement::TimerTick() {
    // A stop while the recording starts is taken when the worker is done.
    if (!StopRequested || starter_.Running()) return false;
    // Key reporting that the recording switched on ends with it.
    if (HasStopKey()) runtime::ZELO32_ON_DTMF(Line->Handle, nullptr, 0);
    LeaveAfterStop(*this, *Line, "wavein/timer");
    return true;
}

void tWaveInElement::Stop() {
    StopRequested = true;
    if (!starter_.Running()) {
        StopPlayback(*Line);
        Line->StopRecord(DtmfCut);
    }
    Line->PostForcedTick();
}

}  // namespace tavrix::service
