// The shared run-time half of the voice elements: play lists, playback, key reading and the
// diagnostic recording of key input.
#include "txElementsVoice.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <unordered_map>

#include "Parser.h"
#include "ScriptState.h"
#include "tavrix/platform/BlockingAllowances.h"
#include "TxparseFuncs.h"
#include "TxparseVars.h"
#include "txElementKit.h"
#include "txRecDef.h"

namespace tavrix::service::voice {

// Names are joined by bare commas, as in "hello,f0,f1"; an empty list gives an empty text.
std::string tPlayList::StatusText() const {
    std::string out;
    for (size_t i = 0; i < Names.size(); ++i) out += (i ? "," : "") + Names[i];
    return out;
}

namespace {

// Adds to Names and Files together, so that one index means the same entry in both. Play relies on
// this when it turns the library's index into a name. The path is built from the name after
// cutting, so both describe the same file.
void AddName(tElementLine& line, const std::string& name, int32_t folder, tPlayList& list) {
    const std::string cut = Cut(name, MaxFileNameLength);
    list.Names.push_back(cut);
    list.Files.push_back(runtime::NativeFilePath(line.WaveFileName(runtime::tFileRef{cut, folder})));
}

// Returns false so that a caller can report and give up in one statement. The element has already
// taken its error exit by then, so the caller must not go on with it.
bool Fail(tElement& e, const char* errName, const std::string& reason) {
    e.SetError(errName);
    e.ErrorExit(reason);
    return false;
}

}  // namespace

// The name is used literally, neither evaluated nor looked up as a variable; an empty one adds
// nothing.
void AddFixed(tElementLine& line, const runtime::tFileRef& ref, tPlayList& list) {
    if (!ref.Name.empty()) AddName(line, ref.Name, ref.Folder, list);
}

// A source is either the name of a list variable, whose entries are all added, or else a string
// expression that yields one name. True means no error, not that something was added. On false the
// error exit has been taken.
bool AddSource(tElement& e, tElementLine& line, const runtime::tFileRef& source,
               const std::string& exprErrorText, tPlayList& list) {
    // No source line at all yields nothing as well.
    if (source.Name.empty() || source.Name == EmptyExpression) return true;
    // Held until the function returns, because entries points into the line's variables and the
    // loop reads them.
    runtime::ScriptStateLock lock;
    if (runtime::tStrLstVar* entries = runtime::AsListVar(line.Variables.FindVar(source.Name))) {
        const auto count = static_cast<int32_t>(entries->Value.size());
        // Counts this list alone, before adding any of it. Names already in the play list are left
        // to CheckPlayList.
        if (count > MaxPlayListNames)
            return Fail(e, "errWrongInput", line.Text(858) + std::to_string(count));
        for (const std::string& name : entries->Value) AddName(line, name, source.Folder, list);
        return true;
    }
    std::string name;
    // An expression that fails is an error, but one that evaluates to an empty string simply adds
    // nothing.
    if (!EvalStr(line, source.Name, name)) return Fail(e, "errWrongExpr", exprErrorText);
    if (!name.empty()) AddName(line, name, source.Folder, list);
    return true;
}

bool CheckPlayList(tElement& e, tElementLine& line, const tPlayList& list) {
    // A fixed announcement ahead of a full list is more than one request takes: refused here
    // with the project's own error, never with the library's argument error.
    const auto count = static_cast<int32_t>(list.Files.size());
    if (count > MaxPlayListNames)
        return Fail(e, "errWrongInput", line.Text(858) + std::to_string(count));
    // A path exactly as long as the limit is refused too, and the first one found is named in the
    // error.
    for (size_t i = 0; i < list.Files.size(); ++i)
        if (list.Files[i].size() >= MaxLibraryPathLength)
            return Fail(e, "errWrongInput", line.Text(74) + ": " + list.Names[i]);
    return true;
}

bool BuildPlayList(tElement& e, tElementLine& line, const runtime::tFileRef& source,
                   const std::string& exprErrorText, tPlayList& list) {
    // The second check must not run after a failed first one, as the error exit would then be
    // taken twice.
    return AddSource(e, line, source, exprErrorText, list) && CheckPlayList(e, line, list);
}

// Returns the library's result and, on failure, describes the file it stopped at. It takes no
// error exit; that is up to the caller.
int32_t Play(tElementLine& line, const tPlayList& list, int32_t position, tPlayFailure& failed) {
    // Goes in as the number of files and comes back as an index: with two files and 1 returned on
    // failure, the failing one is Names[1]. The value is checked against the sizes before use,
    // since an index at or past the end names no file.
    auto count = static_cast<int32_t>(list.Files.size());
    const int32_t result = line.SendWaveList(count, list.Files, 0, position);
    failed = {};
    if (result != 0 && count >= 0 && count < static_cast<int32_t>(list.Names.size()))
        failed.Name = list.Names[static_cast<size_t>(count)];
    if (result != 0 && count >= 0 && count < static_cast<int32_t>(list.Files.size()))
        failed.File = list.Files[static_cast<size_t>(count)];
    return result;
}

std::string WaveFile(tElementLine& line, const runtime::tFileRef& ref) {
    return runtime::NativeFilePath(line.WaveFileName(ref));
}

int32_t PlayOne(tElementLine& line, const runtime::tFileRef& ref) {
    const std::string file = WaveFile(line, ref);
    if (file.size() >= MaxLibraryPathLength) return 28;  // cannot be opened, as a missing file
    int32_t position = 0;
    return line.SendWave(file, 0, position);
}

// Either pointer may be null when the caller has no use for the value.
void StopPlayback(tElementLine& line, int32_t* index, int32_t* position) {
    int32_t count = 0;
    int32_t pos = 0;
    line.StopWave(false, false, count, pos);
    if (index) *index = count;
    if (position) *position = pos;
}

// With no next element the project ends, and the reason tells why, as in "waveout/nowave/nout".
void GoNext(tElement& e, tElementLine& line, const std::string& reason) {
    if (e.NextElement) line.GotoElement(e.NextElement);
    else line.SetProjectState(psEnd, reason);
}

void LeaveAfterStop(tElement& e, tElementLine& line, const std::string& reason) {
    if (e.OnStatus) e.OnStatus(line.Text(350) + e.Name);
    e.StopRequested = false;
    line.CurrentElement = nullptr;
    // A pending element was chosen by someone else before the stop was taken and keeps its
    // precedence; going on here would replace it.
    if (!line.PendingElement) GoNext(e, line, reason);
}

void SetInt(tElementLine& line, std::string_view name, int64_t value) {
    runtime::ScriptStateLock lock;
    line.SetIntValue(name, value);
}

// Only the low 16 bits are shown, with at least four digits: 28 becomes 001C and -1 becomes FFFF.
std::string Hex4(int32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return buf;
}

// Prefers the system's reason for the refused file, if the result and the file yield one.
// Otherwise the text ends with the result in hex, such as "f1 001C" for 28, or just the number
// when no file is known.
std::string PlayFailureText(tElementLine& line, const tPlayFailure& failed, int32_t result) {
    if (!failed.Name.empty())
        if (const int err = kit::LibraryFileRefusal(result, failed.File, kit::tFileUse::Read))
            return kit::RefusedFile(line.Text(74) + ": ", failed.Name, err, failed.File, kit::tFileUse::Read);
    return line.Text(74) + ": " + (failed.Name.empty() ? "" : failed.Name + " ") + Hex4(result);
}

bool EvalInt(tElementLine& line, const std::string& expr, int64_t& value) { return kit::EvalInt(line, expr, value); }

bool EvalStr(tElementLine& line, const std::string& expr, std::string& value) { return kit::EvalStr(line, expr, value); }

// False if the variable is missing, is no string variable or refuses the value; WriteText answers
// with an empty text when it has written.
bool SetStr(tElementLine& line, std::string_view name, const std::string& value) {
    runtime::ScriptStateLock lock;
    runtime::tStrVar* v = runtime::AsStrVar(line.Variables.FindVar(name));
    return v && runtime::WriteText(*v, value, "").empty();
}

// The return value tells whether the event counts as key input, not whether there is a key: with
// an empty keypad or no dialled digits it is true and key is '\0', which callers have to expect.
bool ReadKey(tElementLine& line, uint16_t code, char& key) {
    switch (code) {
    case runtime::evDTMF:
        key = line.PopDTMF();
        return true;
    case runtime::evKeypad: {
        if (!line.KeypadAsDtmf()) return false;
        const std::string text = line.GetKeypad();
        key = text.empty() ? '\0' : text[0];
        return true;
    }
    case runtime::evDDI: {
        // Asked before TakeDDI, so that on a line that does not count them the digits stay where
        // they are.
        if (!line.DialInfoAsDtmf()) return false;
        const std::string digits = line.TakeDDI();  // the further digits are dropped
        key = digits.empty() ? '\0' : digits[0];
        return true;
    }
    default:
        return false;
    }
}

// Switches key reporting on and, if the line has a folder for it, starts the diagnostic recording
// first. Each failure on the way to the recording just skips it, so key input works without it. A
// trace that already records is left running, so a repeated call starts no second one.
void StartKeyInput(tElement& e, tElementLine& line, int32_t mode, tKeyTrace& trace) {
    const std::string folder = line.DtmfRecordPath();
    if (!folder.empty() && !trace.Recording) {
        // A unique "QX....tmp" in the folder, created empty so no other recording takes it.
        const std::string native = runtime::NativeFilePath(folder + "QXXXXXXX.tmp");
        // mkstemps writes the unique name into its argument, so it needs a writable copy ending in
        // a zero. The 4 is the length of ".tmp", which stays as it is.
        std::vector<char> pattern(native.begin(), native.end());
        pattern.push_back('\0');
        const int fd = mkstemps(pattern.data(), 4);
        if (fd >= 0) {
            ::close(fd);
            const std::string file(pattern.data());
            const platform::ScopedAllowBlocking allowed(platform::kTraceRecordingStart);
            if (line.RecordWave(file, 0, 0, 0, 0, "") == 0) {
                trace.File = file;
                trace.Recording = true;
                if (e.OnStatus) e.OnStatus("[" + file + "]");
                runtime::ZELO32_COMMENT(line.Handle, ("DTMFTrace: " + file).c_str());
            }
        }
    }
    runtime::ZELO32_ON_DTMF(line.Handle, runtime::tOISDN::DtmfProc, static_cast<uint32_t>(mode));
}

// The flag is cleared before the stop, so a further call does nothing and cannot end a recording
// that was started by someone else in the meantime.
void StopKeyTrace(tElementLine& line, tKeyTrace& trace) {
    if (!trace.Recording) return;
    trace.Recording = false;
    line.StopRecord(0);
}

// Can be called whether or not a trace was started; reporting is switched off in either case.
void StopKeyInput(tElementLine& line, tKeyTrace& trace) {
    runtime::ZELO32_ON_DTMF(line.Handle, nullptr, 0);
    StopKeyTrace(line, trace);
}

}  // namespace tavrix::service::voice
