// The line's basics: creation, states with their trace, variables and status output.
#include "txLine.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "COLanguage.h"
#include "EngineLoop.h"
#include "oisdn32Entries.h"
#include "tavrix/platform/LogText.h"
#include "txElementsCore.h"
#include "txLineEngine.h"

namespace tavrix::service {

namespace rt = tavrix::runtime;

bool SameEventId(std::string_view a, std::string_view b) { return rt::EqualsIgnoringCase(a, b); }

tLine::tLine(const platform::Clock& clock) : tElementLine(clock), clock_(clock) {}

tLine::tLine(int32_t lineIndex, const platform::Clock& clock) : tLine(clock) {
    LineIndex = lineIndex;
}

tLine::~tLine() {
    // The order matters here: preparation and the closing read are let go first, then the
    // registration, and only then the state the line still holds.
    LetPreparationGo();
    LetClosingReadGo();
    // The library may still call back until the registration is released.
    Destroy();
    // PreviewLock is taken after Destroy and held to the end, so a thread that holds it finishes
    // before the element, the call and the log go away.
    std::lock_guard lock(PreviewLock);
    CurrentElement = nullptr;
    FreeCall();
    TakeCallRecord();
    LetExtendedLogGo();
}

std::shared_ptr<const std::string> tLine::StepName() const {
    const tElement* e = CurrentElement.load();
    // During a hand-over CurrentElement is null, so the name falls back to the element that is
    // about to run.
    if (e == nullptr) e = PendingElement;
    const std::string& project = Project ? Project->FileName : ProjectPath;
    const std::string_view element = e ? std::string_view(e->Name) : std::string_view();
    tStepName& last = stepName_;
    if (last.name && last.line == LineIndex && last.project == project && last.element == element) return last.name;
    last.line = LineIndex;
    last.project = project;
    last.element = element;
    last.name = std::make_shared<const std::string>(
        fmt::format("line {}, project '{}', element '{}'", LineIndex + 1, project, element));
    return last.name;
}

// Callbacks are registered only when Create left a positive handle, but both states go to idle
// either way, and the caller learns of a failure from the result alone. The states are set last
// because Trace drops its text while there is no handle.
int32_t tLine::CreateLine(rt::MessageTarget& window, int32_t controller,
                          const std::string& description) {
    ControllerNo = static_cast<uint16_t>(controller);
    const int32_t result = Create(window, controller, "tavrix", description);
    if (Handle > 0) {
        rt::ZELO32_ON_CHARGE(Handle, ChargeProc);
        rt::ZELO32_ON_DISPLAY(Handle, DisplayProc);
        rt::ZELO32_ON_USERUSER(Handle, UserUserProc);
        if (const tEngineSettings* s = Settings(); s && s->Ddi.ddi) rt::ZELO32_ON_DDI(Handle, DdiProc);
    }
    SetLineState(lsIdle, "create");
    SetProjectState(psIdle, "create");
    return result;
}

// Releases the old registration and runs CreateLine again on the same controller, which also puts
// both states back to idle. CapiLost stays as it was unless the result is 0.
int32_t tLine::RegisterAgain(rt::MessageTarget& window, const std::string& description) {
    if (Handle > 0) rt::ZELO32_RELEASE(Handle);
    // The released handle must not be used again, and every use in this code tests for a value
    // above 0.
    Handle = -1;
    const int32_t result = CreateLine(window, ControllerNo, description);
    if (result == 0) CapiLost = false;
    return result;
}

// Null as long as the line has no engine, so each caller has to check the result.
const tEngineSettings* tLine::Settings() const {
    tLineEngine* e = LineEngine();
    return e ? &e->Settings() : nullptr;
}

// The line's own Language wins over the engine's texts; with neither, the text is empty.
std::string tLine::Text(int index) const {
    if (Language) return Language->Text(index);
    if (tLineEngine* e = LineEngine()) return e->Text(index);
    return {};
}

void tLine::Trace(const std::string& text) {
    if (Handle > 0) rt::ZELO32_COMMENT(Handle, text.c_str());
}

// ---- Disc countdown (the receive thread restarts it) ----

void tLine::SetDiscCountdown(int32_t seconds) {
    std::lock_guard lock(discLock_);
    discCountdown_ = seconds;
}

int32_t tLine::DiscCountdown() const {
    std::lock_guard lock(discLock_);
    return discCountdown_;
}

// ---- Element hand-over ----

void tLine::GotoElement(tElement* element) {
    // The running element is cleared before its successor is stored, and the switch itself is left
    // to whoever handles the posted message. A null element is allowed: the end states use it to
    // leave the line with nothing pending.
    CurrentElement = nullptr;
    PendingElement = element;
    PostNextElement();
}

void tLine::PostNextElement() {
    if (!Window) return;
    // The message carries the value of QX_Handle at the time of posting, not the element, which
    // stays in PendingElement.
    const auto handle = static_cast<uint32_t>(IntValue("QX_Handle"));
    Window->post(rt::msg::TAVRIX_NEXTELEMENT, handle, 0);
}

// ---- States ----

void tLine::SetProjectState(tProjectState state, const std::string& reason) {
    // Traced before the assignment, because the line shows the old state as well as the new one.
    Trace(fmt::format("projectstate({}) {}->{}", reason, static_cast<int>(projectState_),
                      static_cast<int>(state)));
    projectState_ = state;
    projectReason_ = reason;
    if (state == psIdle) CallEnded = false;
    if (state == psEnd || state == psEndQuiet) GotoElement(nullptr);
}

void tLine::CallPlaced() { CallEnded = false; }

namespace {

// Below this a transfer is no progress: a peer that sends a byte now and then would otherwise
// keep the line for hours.
constexpr uint64_t kMinBytesPerSecond = 100;

}  // namespace

// Sets the time and the byte count together, as WorkMovedOn measures both from the same moment.
void tLine::CountFromNow(platform::Clock::SteadyTime now) {
    CallEndedAt = now;
    ProgressSeen = Net ? Net->Progress() : 0;
}

// Tells whether enough was transferred since the last mark. After 5000 ms at least 500 bytes are
// needed; success sets a new mark, while failure keeps the old one, so the required amount goes on
// growing with the time. Without Net the progress is 0 and the answer is false.
bool tLine::WorkMovedOn(platform::Clock::SteadyTime now) {
    const uint64_t progress = Net ? Net->Progress() : 0;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now - CallEndedAt).count();
    // Anything under a second counts as a full one, so at least 100 bytes are needed even right
    // after the mark, and a negative span never reaches the unsigned cast.
    const uint64_t needed = kMinBytesPerSecond * static_cast<uint64_t>(std::max<int64_t>(ms, 1000)) / 1000;
    // A counter that fell below the mark is tested first, since the unsigned subtraction would
    // wrap to a huge value and pass as progress.
    if (progress < ProgressSeen || progress - ProgressSeen < needed) return false;
    CountFromNow(now);
    return true;
}

bool tLine::KeptByItsCall() const {
    if (LineState() == lsConnected || HeldCall || !ParkedCalls.empty()) return true;
    const tElement* e = CurrentElement.load();
    return e && e->WaitsItsOwnTime();
}

void tLine::SetLineState(tLineState state, const std::string& reason) {
    Trace(fmt::format("linestate({}) {}->{}", reason, static_cast<int>(lineState_),
                      static_cast<int>(state)));
    lineState_ = state;
    if (state == lsConnected) CallEnded = false;
}

// ---- Status output ----

namespace {

// The cut leaves room for the three dots, so the result is exactly kMaxStatusText long and the
// repeated call in the output methods does not shorten again.
std::string Shortened(const std::string& text) { return text.substr(0, kMaxStatusText - 3) + "..."; }

}  // namespace

void tLine::StatusOutput(const std::string& raw) {
    if (raw.size() > kMaxStatusText) return StatusOutput(Shortened(raw));
    // Status lines quote what callers and peers sent: each stays one line.
    const std::string text = platform::OneLogLine(raw);
    LastStatus = text;
    // Mode 1 still records LastStatus but sends nothing to the admin side or the extended log.
    if (StatusMode == 1) return;
    const tEngineSettings* s = Settings();
    // Only showproject 1 with ShowStatus off holds the text back here; missing settings count as
    // permission to show. The extended log below does not depend on this test.
    if (ShowStatus || !s || s->General.showproject != 1)
        if (tLineEngine* e = LineEngine()) e->Admin().Statusausgabe(LineIndex, text);
    if (LogProtocol) WriteExtendedLog(StatusPrefix + text);
}

// Unlike StatusOutput, this leaves LastStatus alone, ignores StatusMode and writes nothing to the
// extended log.
void tLine::StatusOutput2(const std::string& raw) {
    if (raw.size() > kMaxStatusText) return StatusOutput2(Shortened(raw));
    const std::string text = platform::OneLogLine(raw);
    const tEngineSettings* s = Settings();
    if (ShowStatus || !s || s->General.showproject != 1)
        if (tLineEngine* e = LineEngine()) e->Admin().Statusausgabe2(LineIndex, text);
}

std::string tLine::StripExchangePrefix(const std::string& number) const {
    const tEngineSettings* s = Settings();
    if (!s || s->General.exchange.empty()) return number;
    const auto count = static_cast<size_t>(std::max(s->General.exchange_count, 0));
    // With prefix "0" and a count of 4, "0123" becomes "123", while "012" is too short and stays
    // whole. A negative count acts as 0, so length no longer matters.
    if (number.size() >= count && number.rfind(s->General.exchange, 0) == 0)
        return number.substr(s->General.exchange.size());
    return number;
}

std::string tLine::AddExchangePrefix(const std::string& number) const {
    const tEngineSettings* s = Settings();
    if (!s) return number;
    const auto count = static_cast<size_t>(std::max(s->General.exchange_count, 0));
    // With prefix "0" and a count of 4, "1234" becomes "01234" and "123" is left alone.
    return number.size() < count ? number : s->General.exchange + number;
}

namespace {

// Only a dot in the file's own name starts its extension.
std::string WithExtension(std::string path, const char* extension) {
    const size_t dot = path.rfind('.');
    const size_t sep = path.find_last_of("\\/");
    // "a.b\msg" keeps its folder and becomes "a.b\msg.wav", while "msg.old" becomes "msg.wav".
    if (dot != std::string::npos && (sep == std::string::npos || dot > sep)) path.erase(dot);
    return path + extension;
}

// The folder of index i in dirs + name, or "" when the project has no such folder.
std::string InFolder(const std::vector<std::string>& dirs, int32_t i, const std::string& name) {
    if (i < 0 || i >= static_cast<int32_t>(dirs.size())) return {};
    // The two parts are joined as they are, so a folder entry has to bring its own trailing
    // separator.
    return dirs[static_cast<size_t>(i)] + name;
}

}  // namespace

// Folders 0 to 2 are looked up in the project, and 3 takes the name as a path of its own. An empty
// result means the reference could not be resolved.
std::string tLine::WaveFileName(const runtime::tFileRef& Ref) {
    std::string path;
    if (Ref.Folder >= 0 && Ref.Folder <= 2) {
        if (!Project) return {};
        path = InFolder(Project->WaveDirs, Ref.Folder, Ref.Name);
        // Without this check a missing folder would come back as the bare name ".wav".
        if (path.empty()) return {};
    } else if (Ref.Folder == 3) {
        path = Ref.Name;
    } else {
        return {};
    }
    return WithExtension(path, ".wav");
}

std::string tLine::FaxFileName(const runtime::tFileRef& Ref, bool AsText) {
    std::string path;
    const bool inList = Project && Ref.Folder >= 0 &&
                        Ref.Folder < static_cast<int32_t>(Project->FaxDirs.size());
    // AsText opens every folder in the project's list, not just 0 and 1. Folder 2 therefore means
    // the third list entry for text if there is one, and otherwise the name as it stands.
    if ((Ref.Folder == 0 || Ref.Folder == 1 || AsText) && inList) {
        path = InFolder(Project->FaxDirs, Ref.Folder, Ref.Name);
    } else if (Ref.Folder == 2) {
        path = Ref.Name;
    } else {
        return {};
    }
    return WithExtension(path, AsText ? ".txt" : ".sff");
}

// Here the project's folders run from 0 to 3 and 4 takes the name as given. KeepExtension returns
// the path untouched; otherwise its extension is replaced by ".txt".
std::string tLine::TextFileName(const runtime::tFileRef& Ref, bool KeepExtension) {
    std::string path;
    if (Ref.Folder >= 0 && Ref.Folder <= 3) {
        if (!Project) return {};
        path = InFolder(Project->TextDirs, Ref.Folder, Ref.Name);
        if (path.empty()) return {};
    } else if (Ref.Folder == 4) {
        path = Ref.Name;
    } else {
        return {};
    }
    return KeepExtension ? path : WithExtension(path, ".txt");
}

void tLine::PostForcedTick() {
    if (Window) Window->post(runtime::msg::TAVRIXMSG, 7, LineIndex);
}


}  // namespace tavrix::service
